/*
 * An application-wide event filter turns an unmodified Return or Enter press on a focused, enabled
 * push button outside dialogs into a click, and swallows the key; other events pass on untouched.
 */
#include "EnterClick.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace wavpeek::qt {

bool TEnterClicksButton::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress)
        return false;
    auto* Button = qobject_cast<QPushButton*>(Watched);
    if (Button == nullptr || !Button->hasFocus() || !Button->isEnabled() ||
        qobject_cast<QDialog*>(Button->window()) != nullptr)
        return false;
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter)
        return false;
    // The keypad modifier is ignored, so keypad Enter counts. Any other modifier lets the key
    // through.
    if ((Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A held key would otherwise click again as soon as the command returns.
    if (!Key->isAutoRepeat())
        Button->click();
    // Auto-repeats are swallowed too, without clicking.
    return true;
}

void InstallEnterClicksButton(QCoreApplication& App)
{
    App.installEventFilter(new TEnterClicksButton(&App));
}

}  // namespace wavpeek::qt
