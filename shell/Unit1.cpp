#include "Unit1.h"

#include "CentreOnScreen.h"
#include "ErrorReport.h"
#include "Errors.h"
#include "WavReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>

namespace wavpeek {

namespace {

// The report goes to Memo1 and the warning to Label1. Lines are gathered and added in
// one go: a file of many small chunks would otherwise lay out the memo once per line.
// Past MaxReportLines one line says how many more there were; the reader still walks
// the whole file and loads its data.
class TMemoReport final : public TReportSink {
public:
    TMemoReport(QPlainTextEdit& Memo, QLabel& Warning) : Memo(Memo), Warning(Warning) {}

    void AppendLine(std::string_view Line) override
    {
        if ((++Calls & 1023) == 0)
            KeepPainting();
        if (Lines.size() == TForm1::MaxReportLines) {
            ++LeftOut;
            return;
        }
        // Each byte one character, with no other translation.
        Lines.append(QString::fromLatin1(Line.data(), static_cast<qsizetype>(Line.size())));
    }

    void AppendRepeated(std::string_view First, std::string_view Second, std::uint64_t Count) override
    {
        KeepPainting();
        for (; Count > 0 && Lines.size() < TForm1::MaxReportLines; --Count) {
            AppendLine(First);
            AppendLine(Second);
        }
        LeftOut += 2 * Count;
    }

    void ShowWarning(std::uint32_t, std::int64_t) override { Warning.show(); }

    void DataLoading(std::uint64_t, std::uint32_t) override { KeepPainting(); }

    void Flush()
    {
        if (LeftOut > 0)
            Lines.append(
                LeftOut == 1
                    ? QStringLiteral("... 1 more line not shown (wavpeek-cli read shows it)")
                    : QStringLiteral("... %1 more lines not shown (wavpeek-cli read shows them)").arg(LeftOut));
        LeftOut = 0;
        if (Lines.isEmpty())
            return;
        Memo.appendPlainText(Lines.join(QLatin1Char('\n')));
        Lines.clear();
        // The caret ends behind the last line, which brings it into view.
        Memo.moveCursor(QTextCursor::End);
    }

private:
    // A long read runs on the event thread; the window repaints every tenth of a second
    // meanwhile. Input waits until the read is done, so no click starts another one.
    void KeepPainting()
    {
        if (Clock.elapsed() < 100)
            return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        Clock.restart();
    }

    QPlainTextEdit& Memo;
    QLabel& Warning;
    QStringList Lines;
    std::uint64_t LeftOut = 0;
    std::uint64_t Calls = 0;
    QElapsedTimer Clock = [] {
        QElapsedTimer Started;
        Started.start();
        return Started;
    }();
};

// The size warning. Its width is settled when it is first shown: measuring it loads the
// bold face, which a start-up without a warning never needs.
class TWarningLabel final : public QLabel {
public:
    using QLabel::QLabel;

    void setVisible(bool Visible) override
    {
        if (Visible && !Fitted) {
            Fitted = true;
            Fit();
        }
        QLabel::setVisible(Visible);
    }

private:
    void Fit()
    {
        QFont Narrowed = font();
        // A stand-in family may run wider than the one the window was drawn for; narrow it
        // so that the warning still ends where the report does.
        const int Room = 345;
        const int Natural = QFontMetrics(Narrowed).horizontalAdvance(text());
        if (Natural > Room)
            Narrowed.setStretch(100 * Room / Natural);
        setFont(Narrowed);
        adjustSize();
    }

    bool Fitted = false;
};

// The part of a path after its last "/".
std::string NamePart(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

}  // namespace

TForm1::TForm1(std::unique_ptr<qt::TOpenDialogBase> Dialog, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("  RIFF"));
    setFixedSize(361, 287);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(FormFont());

    Button1 = new QPushButton(QStringLiteral("Read wav"), this);
    Button1->setGeometry(8, 248, 105, 33);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(8, 8, 345, 209);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Memo1->setTabChangesFocus(true);

    OpenDialog1 = Dialog ? std::move(Dialog) : std::make_unique<qt::TOpenDialog>(this);

    Button2 = new QPushButton(QStringLiteral("Write wav"), this);
    Button2->setGeometry(248, 248, 105, 33);

    Label1 = new TWarningLabel(QStringLiteral("Несоответствие указанного размера с размером файла"), this);
    QFont Bold = Label1->font();
    Bold.setBold(true);
    Label1->setFont(Bold);
    // Inherited from the form, the text role would follow its button-face background.
    Label1->setForegroundRole(QPalette::WindowText);
    QPalette Red = Label1->palette();
    Red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Label1->setPalette(Red);
    Label1->move(8, 224);
    Label1->hide();

    setTabOrder(Button1, Memo1);
    setTabOrder(Memo1, Button2);
    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

    qt::CentreOnScreen(*this);
}

TForm1::~TForm1() = default;

QFont TForm1::FormFont()
{
    QFont Font;
    // The family the window was drawn for. Where it is missing, the font configuration's
    // sans-serif face stands in, and Qt merges in whatever face carries a glyph the
    // stand-in lacks (the warning is Cyrillic). No list of stand-ins: naming more
    // families makes Qt look up fallbacks for every one of them at start-up.
    Font.setFamilies({QStringLiteral("MS Sans Serif")});
    Font.setStyleHint(QFont::SansSerif);
    Font.setPointSize(8);
    return Font;
}

void TForm1::Button1Click()
{
    qt::RunGuarded([this] {
        Memo1->clear();
        Label1->hide();
        if (!OpenDialog1->Execute())
            return;
        const std::string Path = OpenDialog1->FileName();
        setWindowTitle(QStringLiteral("  ") + QFile::decodeName(QByteArray::fromStdString(NamePart(Path))));
        TWavInfo Info;
        TReadDetails Details;
        TMemoReport Report(*Memo1, *Label1);
        try {
            ReadWavFile(Path, Info, Report, Details);
        } catch (...) {
            Report.Flush();
            throw;
        }
        Report.Flush();
        // The words of wavpeek-cli read: the box says why the report ends short.
        if (Details.MemoryRefused)
            throw TError(Details.BytesRequested == 0 ? std::string("memory ran out")
                                                     : "memory ran out: the sample data needs " +
                                                           std::to_string(Details.BytesRequested) + " bytes");
    });
}

}  // namespace wavpeek
