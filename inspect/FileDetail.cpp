/*
 * Shows one checked file as a chunk tree, a list of diagnostics, decoded fields, a chunk map, a
 * waveform and a hex view. The panes other than the map are built on the first Show. Show checks
 * the file once and keeps the result in Checked, and the tree items and map bands point into its
 * chunks by address. Choosing a chunk, a band or a diagnostic moves the other panes to the same
 * bytes. Before the file is reread, StillSame compares its stamp with the one taken at Show and
 * queues Changed when they differ.
 */
#include "FileDetail.h"
#include "FileRow.h"

#include "CheckBodies.h"
#include "ChunkMap.h"
#include "Diagnostics.h"
#include "Errors.h"
#include "FileDetailXml.h"
#include "HexView.h"
#include "WaveformView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <sstream>

namespace wavpeek::inspect {

namespace {

using namespace wavpeek::check;

// The item's chunk, kept by address in the result the detail holds.
constexpr int ChunkRole = Qt::UserRole;
// The offset a diagnostic row points to, read back by DiagnosticChosen.
constexpr int OffsetRole = Qt::UserRole + 1;

QString IdText(const TFourCC& Id)
{
    QString Text;
    for (const std::uint8_t B : Id)
        Text += B >= 0x20 && B < 0x7f ? QString(QLatin1Char(static_cast<char>(B)))
                                      : QStringLiteral("\\x%1").arg(B, 2, 16, QLatin1Char('0'));
    return Text;
}

QString Latin(std::string_view Text)
{
    return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}

QString Number(std::uint64_t N)
{
    return QString::number(static_cast<qulonglong>(N));
}

// The bytes the chunk spans in the file: header, body as walked, pad byte.
std::uint64_t Span(const TChunk& C)
{
    // A 5-byte body walked with a pad byte spans 8 + 5 + 1 = 14 bytes; the other pad states add
    // nothing.
    return 8 + C.BodyInFile + (C.Pad == TPad::Zero || C.Pad == TPad::NonZero ? 1 : 0);
}

QIcon SeverityIcon(TSeverity Severity)
{
    QStyle* Style = QApplication::style();
    switch (Severity) {
    case TSeverity::Note: return Style->standardIcon(QStyle::SP_MessageBoxInformation);
    case TSeverity::Warning: return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TSeverity::Error: return Style->standardIcon(QStyle::SP_MessageBoxCritical);
    }
    // Reached only for a value outside the three severities.
    return {};
}

}  // namespace

TFileDetail::TFileDetail(QWidget* Parent) : QWidget(Parent)
{
    Outer = new QVBoxLayout(this);
    Outer->setContentsMargins(0, 0, 0, 0);
    Hint = new QLabel(tr("Choose a file in the table to see its chunk map, waveform, chunks, decoded fields, "
                         "diagnostics and bytes."));
    Hint->setAlignment(Qt::AlignCenter);
    Hint->setWordWrap(true);
    Hint->setForegroundRole(QPalette::PlaceholderText);
    Outer->addWidget(Hint);
    // Made at once, since the window's menu exports its bands; empty, it costs nothing.
    Map = new TChunkMapView(this);
    Map->hide();
}

void TFileDetail::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    ElideTitle();
}

void TFileDetail::ElideTitle()
{
    if (Title == nullptr)
        return;
    // Long paths are cut in the middle to fit the width, and the full text goes to the tooltip
    // only when the title was cut.
    const int Room = std::max(1, width() - 4);
    Title->setText(Title->fontMetrics().elidedText(TitleText, Qt::ElideMiddle, Room));
    Title->setToolTip(Title->text() != TitleText ? TitleText : QString());
}

bool TFileDetail::StillSame()
{
    // When no file is shown, or the stamp is unchanged, the file counts as the same. Changed is
    // queued, so whatever reacts to it runs after the current event.
    if (Path.empty() || StampOf(Path) == Stamp)
        return true;
    QMetaObject::invokeMethod(this, &TFileDetail::Changed, Qt::QueuedConnection);
    return false;
}

void TFileDetail::Clear()
{
    // Wave is null until Build has run, so before the first Show there is nothing to clear.
    if (Wave == nullptr)
        return;
    Map->SetBands({});  // before the chunks they point into go
    Wave->Clear();
    Checked.reset();
    Path.clear();
    Stamp.reset();
    Failed.clear();
    TitleText.clear();
    Title->clear();
    Chunks->clear();
    Diagnostics->clear();
    Fields->clear();
    Hex->Close();
}

void TFileDetail::Show(const std::string& NewPath)
{
    if (Wave == nullptr)
        Build();
    Clear();
    Path = NewPath;
    // The stamp is taken before the check, so a change made during checking is caught by the next
    // StillSame.
    Stamp = StampOf(Path);
    try {
        Checked = CheckFile(Path, CheckOptionsFor(ArchivePolicy));
    } catch (const TError& E) {
        Failed = QString::fromStdString(E.what());
        TitleText = QString::fromStdString(Path) + QStringLiteral(": ") + Failed;
        ElideTitle();
        return;
    }
    TitleText = QString::fromStdString(Path);
    ElideTitle();
    Map->SetBands(MapBands(*Checked));
    Wave->Show(Path, *Checked);
    // Blocked, so that building the tree does not choose chunks one by one.
    const QSignalBlocker Quiet(Chunks);
    AddChunks(Checked->Chunks, nullptr);
    Chunks->expandAll();
    for (const TDiagnostic& D : Checked->Diagnostics) {
        auto* Item = new QTreeWidgetItem(
            Diagnostics, {Latin(SeverityName(D.Severity)), Latin(CodeKey(D.Code)), Number(D.Offset), Latin(D.Message)});
        Item->setIcon(0, SeverityIcon(D.Severity));
        // The column may cut a long message short.
        Item->setToolTip(3, Item->text(3));
        Item->setData(0, OffsetRole, static_cast<qulonglong>(D.Offset));
    }
    AddPolicyFailures();
    Hex->Open(Path);
}

// The rules of the archive's policy this file does not meet, as diagnostics of their own.
void TFileDetail::AddPolicyFailures()
{
    if (ArchivePolicy == nullptr)
        return;
    // Each rule that did not pass becomes a row. A rule not evaluated says so; otherwise the row
    // shows what was found or that nothing was. Entries with no rule are skipped.
    const policy::TVerdict Verdict = policy::Evaluate(*ArchivePolicy, {*Checked, Path});
    for (const policy::TEntry& Entry : Verdict.Entries) {
        if (Entry.Rule == nullptr || Entry.Outcome == policy::TOutcome::Pass)
            continue;
        const policy::TRule& Rule = *Entry.Rule;
        QString Message = QString::fromStdString(
            policy::FieldPath(Rule) + " " + std::string(policy::OperatorText(Rule.Operator)) + " " + Rule.Requested);
        Message += Entry.Outcome == policy::TOutcome::NotEvaluated ? tr("; not evaluated")
                   : Entry.Found ? tr("; found %1").arg(QString::fromStdString(Entry.Found->Text))
                                 : tr("; absent");
        // When the found value has no offset, 0 is stored and the offset column is left empty, so
        // choosing the row points at the start of the file.
        const std::uint64_t Offset = Entry.Found && Entry.Found->Offset ? *Entry.Found->Offset : 0;
        auto* Item = new QTreeWidgetItem(Diagnostics,
                                         {tr("policy %1").arg(Latin(policy::OutcomeName(Entry.Outcome))),
                                          QString::fromStdString(Rule.Name),
                                          Entry.Found && Entry.Found->Offset ? Number(Offset) : QString(), Message});
        Item->setData(0, OffsetRole, static_cast<qulonglong>(Offset));
    }
}

void TFileDetail::AddChunks(const std::vector<TChunk>& List, QTreeWidgetItem* Parent)
{
    for (const TChunk& C : List) {
        QString Id = IdText(C.Id);
        if (C.IsList)
            Id += QLatin1Char(' ') + IdText(C.ListType);
        const QStringList Columns{Id, Number(C.Offset), Number(C.Size), Number(C.SizeField), Latin(PadName(C.Pad))};
        auto* Item = Parent != nullptr ? new QTreeWidgetItem(Parent, Columns) : new QTreeWidgetItem(Chunks, Columns);
        // The item keeps the chunk's address inside Checked; SelectedChunk, BandChosen and
        // ItemHolding read it back.
        Item->setData(0, ChunkRole, QVariant::fromValue(static_cast<const void*>(&C)));
        AddChunks(C.Children, Item);
    }
}

const TChunk* TFileDetail::SelectedChunk() const
{
    const QTreeWidgetItem* Item = Chunks == nullptr ? nullptr : Chunks->currentItem();
    return Item == nullptr ? nullptr : static_cast<const TChunk*>(Item->data(0, ChunkRole).value<const void*>());
}

void TFileDetail::ChunkChosen()
{
    const TChunk* C = SelectedChunk();
    if (C == nullptr) {
        Fields->clear();
        return;
    }
    // The XML pane reads the file again: it must be the file the tree was built from.
    if (!StillSame())
        return;
    std::ostringstream Out;
    Out << IdText(C->Id).toStdString();
    // Fields shows the chunk id, then the body as the report library decodes it, then the XML
    // pane's text for the chunk.
    report::WriteChunkBody(*C, 0, Out);
    Fields->setPlainText(Latin(Out.str()) + XmlPane(Path, *C));
    // The hex view selects header, body and pad byte together.
    Hex->Select(C->Offset, Span(*C));
    Map->SelectOffset(C->Offset);
}

void TFileDetail::BandChosen(int Index)
{
    const TBand& Band = Map->Bands()[static_cast<std::size_t>(Index)];
    // The tree item is found by comparing its stored address with the band's chunk; bands with no
    // chunk skip the search.
    for (QTreeWidgetItemIterator It(Chunks); Band.Chunk != nullptr && *It != nullptr; ++It) {
        if ((*It)->data(0, ChunkRole).value<const void*>() == Band.Chunk) {
            Chunks->setCurrentItem(*It);
            break;
        }
    }
    // Header, gap, pad byte, overrun: the bytes themselves.
    if (Band.Kind != TBand::TKind::Chunk)
        Hex->Select(Band.Offset, Band.Length);
}

QTreeWidgetItem* TFileDetail::ItemHolding(std::uint64_t Offset) const
{
    // The innermost chunk whose bytes hold Offset.
    QTreeWidgetItem* Found = nullptr;
    std::function<void(QTreeWidgetItem*)> Look = [&](QTreeWidgetItem* Item) {
        for (int I = 0; I < Item->childCount(); ++I) {
            QTreeWidgetItem* Child = Item->child(I);
            const auto* C = static_cast<const TChunk*>(Child->data(0, ChunkRole).value<const void*>());
            // A chunk holds Offset if it lies within the larger of the chunk's walked span and its
            // declared 8 + Size. A chunk at 12 with Size 100 and 40 bytes walked spans 48, yet
            // offset 100 is held since 88 < 108. The search goes into the first child that holds
            // Offset and stops there, so it ends at the innermost.
            if (Offset >= C->Offset && Offset - C->Offset < std::max<std::uint64_t>(Span(*C), 8 + C->Size)) {
                Found = Child;
                Look(Child);
                return;
            }
        }
    };
    Look(Chunks->invisibleRootItem());
    return Found;
}

void TFileDetail::DiagnosticChosen()
{
    const QTreeWidgetItem* Item = Diagnostics->currentItem();
    if (Item == nullptr)
        return;
    // Policy rows with no offset carry 0.
    const std::uint64_t Offset = Item->data(0, OffsetRole).toULongLong();
    if (QTreeWidgetItem* Chunk = ItemHolding(Offset))
        Chunks->setCurrentItem(Chunk);
    // The hex view points at the offset even when no chunk holds it.
    Hex->Point(Offset);
}

}  // namespace wavpeek::inspect
