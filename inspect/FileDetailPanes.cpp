// The panes of a file, made when the first file is shown, and their order for Tab.
#include "FileDetail.h"

#include "ChunkMap.h"
#include "HexView.h"
#include "WaveformView.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace wavpeek::inspect {

void TFileDetail::Build()
{
    auto* Body = new QWidget;
    Title = new QLabel;
    Title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is shortened in the middle, never widening the window.
    Title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Title->setMinimumWidth(1);
    Wave = new TWaveformView;
    Chunks = new QTreeWidget;
    Chunks->setAccessibleName(tr("Chunks"));
    Chunks->setHeaderLabels({tr("Chunk"), tr("Offset"), tr("Size"), tr("Stated size"), tr("Pad")});
    Chunks->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Fields = new QPlainTextEdit;
    Fields->setReadOnly(true);
    Fields->setAccessibleName(tr("Decoded fields"));
    Fields->setLineWrapMode(QPlainTextEdit::NoWrap);
    Diagnostics = new QTreeWidget;
    Diagnostics->setAccessibleName(tr("Diagnostics"));
    Diagnostics->setRootIsDecorated(false);
    Diagnostics->setHeaderLabels({tr("Severity"), tr("Code"), tr("Offset"), tr("Message")});
    Hex = new THexView;

    auto* Left = new QSplitter(Qt::Vertical);
    Left->addWidget(Chunks);
    Left->addWidget(Fields);
    auto* Right = new QSplitter(Qt::Vertical);
    Right->addWidget(Diagnostics);
    Right->addWidget(Hex);
    auto* Both = new QSplitter(Qt::Horizontal);
    Both->addWidget(Left);
    Both->addWidget(Right);
    auto* Layout = new QVBoxLayout(Body);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Title);
    Layout->addWidget(Map);
    Layout->addWidget(Wave);
    Layout->addWidget(Both, 1);
    Hint->hide();
    Outer->addWidget(Body);
    Map->show();
    // At once rather than from the event loop: the panes are used as soon as they exist.
    Body->show();
    Outer->activate();

    connect(Chunks, &QTreeWidget::currentItemChanged, this, &TFileDetail::ChunkChosen);
    connect(Diagnostics, &QTreeWidget::currentItemChanged, this, &TFileDetail::DiagnosticChosen);
    connect(Map, &TChunkMapView::BandChosen, this, &TFileDetail::BandChosen);
    connect(Hex, &THexView::Stale, this, &TFileDetail::Changed);
    emit PanesMade();
}

QList<QWidget*> TFileDetail::Panes() const
{
    if (Wave == nullptr)
        return {};
    return {Map, Wave, Chunks, Fields, Diagnostics, Hex};
}

}  // namespace wavpeek::inspect
