#pragma once

// One file looked at closely: its chunk tree, the decoded fields of the chunk chosen,
// its diagnostics and its bytes. Choosing a diagnostic chooses the chunk it is in. The
// panes are made when the first file is shown, so that the window opens without them;
// until then a line says what choosing a file shows. A file that changes while it is
// shown is noticed when it is read again, and Changed says so.

#include "FileStamp.h"
#include "Policy.h"
#include "WavCheck.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace wavpeek::inspect {

class TChunkMapView;
class THexView;
class TWaveformView;

class TFileDetail final : public QWidget {
    Q_OBJECT

public:
    explicit TFileDetail(QWidget* Parent = nullptr);

    // Checks the file at Path again and shows it; an unreadable file shows why.
    void Show(const std::string& Path);
    // The archive's policy whose failing rules join the diagnostics; none when null.
    void SetPolicy(const policy::TPolicy* Policy) { ArchivePolicy = Policy; }
    void Clear();
    // The path shown; empty when none is.
    const std::string& Shown() const { return Path; }
    // Why the file shown could not be checked; empty when it was.
    const QString& Failure() const { return Failed; }

    // The space the panes will want, before they are made.
    QSize sizeHint() const override { return {800, 480}; }

    const std::optional<check::TCheckResult>& Result() const { return Checked; }
    // The panes but the map: null until the first file is shown.
    QTreeWidget* ChunkTree() const { return Chunks; }
    QTreeWidget* DiagnosticList() const { return Diagnostics; }
    QPlainTextEdit* FieldView() const { return Fields; }
    THexView* HexView() const { return Hex; }
    TChunkMapView* ChunkMap() const { return Map; }
    TWaveformView* Waveform() const { return Wave; }
    // The chunk chosen in the tree; null when none is.
    const check::TChunk* SelectedChunk() const;
    // The line naming the file, its full path shortened to fit.
    QLabel* TitleLabel() const { return Title; }
    // The panes in the order Tab walks them; empty until the first file is shown.
    QList<QWidget*> Panes() const;

signals:
    // The file shown is no longer the one checked (replaced, written, cut or gone).
    void Changed();
    // The panes were made, for the window to put them in its Tab order.
    void PanesMade();

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Build();
    void ChunkChosen();
    void DiagnosticChosen();
    void BandChosen(int Band);
    void AddChunks(const std::vector<check::TChunk>& List, QTreeWidgetItem* Parent);
    void AddPolicyFailures();
    QTreeWidgetItem* ItemHolding(std::uint64_t Offset) const;
    // False, and Changed emitted, when the file is not the one checked any more.
    bool StillSame();
    void ElideTitle();

    QVBoxLayout* Outer;
    QLabel* Hint;
    QLabel* Title = nullptr;
    QString TitleText;
    TChunkMapView* Map = nullptr;
    TWaveformView* Wave = nullptr;
    QTreeWidget* Chunks = nullptr;
    QPlainTextEdit* Fields = nullptr;
    QTreeWidget* Diagnostics = nullptr;
    const policy::TPolicy* ArchivePolicy = nullptr;
    THexView* Hex = nullptr;
    std::string Path;
    std::optional<TFileStamp> Stamp;  // of the file as checked
    QString Failed;
    std::optional<check::TCheckResult> Checked;
};

}  // namespace wavpeek::inspect
