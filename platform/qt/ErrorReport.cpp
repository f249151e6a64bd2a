#include "ErrorReport.h"

#include "Errors.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <exception>
#include <new>

namespace wavpeek::qt {

namespace {

TErrorReport& CurrentReport()
{
    static TErrorReport Report;
    return Report;
}

void Report(const std::string& Message) noexcept
{
    try {
        if (const TErrorReport& Custom = CurrentReport())
            Custom(Message);
        else
            ShowErrorBox(Message);
    } catch (...) {
        // Nothing is left to tell the user with; the window carries on.
    }
}

}  // namespace

void ShowErrorBox(const std::string& Message)
{
    QMessageBox Box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromLocal8Bit(ErrorBoxText(Message)), QMessageBox::Ok);
    // File names may look like markup; the box shows them as they are.
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}

TErrorReport SetErrorReport(TErrorReport Report)
{
    TErrorReport Previous = std::move(CurrentReport());
    CurrentReport() = std::move(Report);
    return Previous;
}

void RunGuarded(const std::function<void()>& Body) noexcept
{
    try {
        Body();
    } catch (const std::bad_alloc&) {
        Report("Out of memory");
    } catch (const std::exception& Error) {
        Report(Error.what());
    } catch (...) {
        Report("Unknown error");
    }
}

}  // namespace wavpeek::qt
