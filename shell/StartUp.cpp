#include "StartUp.h"

#include "EnterClick.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>

namespace wavpeek {

namespace {

// Gives the program its icon once Window has first been painted. Finding the icon means
// reading the icon theme's index (hundreds of folders) and turning the icon into the
// sizes a title bar takes: about as much as the rest of the window's start-up above that
// of a bare window, and nothing the first picture needs.
class TIconAfterFirstPaint final : public QObject {
public:
    explicit TIconAfterFirstPaint(QWidget& Window) : QObject(&Window) { Window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint) {
            Watched->removeEventFilter(this);
            // After the paint has reached the screen.
            QTimer::singleShot(0, this, [this] {
                QApplication::setWindowIcon(ProgramIcon());
                deleteLater();
            });
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<TForm1> ShowMainWindow(QApplication& App)
{
    // One face for the window and its dialogs. Set before the window is built, it also
    // spares the report a first layout in the desktop's face.
    QApplication::setFont(TForm1::FormFont());
    qt::InstallEnterClicksButton(App);
    auto Form1 = std::make_unique<TForm1>();
    new TIconAfterFirstPaint(*Form1);
    Form1->show();
    // Qt draws the focus frame only once the keyboard has moved the focus, and showing
    // a window forgets that it has; a keyboard user should see from the start where
    // Enter goes.
    Form1->setAttribute(Qt::WA_KeyboardFocusChange);
    return Form1;
}

QIcon ProgramIcon()
{
    QIcon Icon = QIcon::fromTheme(QStringLiteral("wavpeek"));
    if (!Icon.isNull())
        return Icon;
    const QDir BuiltIn(QStringLiteral(":/wavpeek/icons"));
    for (const QString& Name : BuiltIn.entryList(QDir::Files))
        Icon.addFile(BuiltIn.filePath(Name));
    return Icon;
}

}  // namespace wavpeek
