#pragma once

#include <QObject>

class QCoreApplication;

namespace wavpeek::qt {

// Enter or Return clicks the push button that has the keyboard focus, in windows that
// are not dialogs (Qt does this only inside dialogs). Dialogs keep their own handling.
class TEnterClicksButton final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// Installs one TEnterClicksButton for every widget of the application.
void InstallEnterClicksButton(QCoreApplication& App);

}  // namespace wavpeek::qt
