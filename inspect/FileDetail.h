#pragma once

// One file looked at closely: its chunk tree, the decoded fields of the chunk chosen,
// its diagnostics and its bytes. Choosing a diagnostic chooses the chunk it is in.

#include "WavCheck.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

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
    void Clear();

    const std::optional<check::TCheckResult>& Result() const { return Checked; }
    QTreeWidget* ChunkTree() const { return Chunks; }
    QTreeWidget* DiagnosticList() const { return Diagnostics; }
    QPlainTextEdit* FieldView() const { return Fields; }
    THexView* HexView() const { return Hex; }
    TChunkMapView* ChunkMap() const { return Map; }
    TWaveformView* Waveform() const { return Wave; }
    // The chunk chosen in the tree; null when none is.
    const check::TChunk* SelectedChunk() const;

private:
    void ChunkChosen();
    void DiagnosticChosen();
    void BandChosen(int Band);
    void AddChunks(const std::vector<check::TChunk>& List, QTreeWidgetItem* Parent);
    QTreeWidgetItem* ItemHolding(std::uint64_t Offset) const;

    QLabel* Title;
    TChunkMapView* Map;
    TWaveformView* Wave;
    QTreeWidget* Chunks;
    QPlainTextEdit* Fields;
    QTreeWidget* Diagnostics;
    THexView* Hex;
    std::string Path;
    std::optional<check::TCheckResult> Checked;
};

}  // namespace wavpeek::inspect
