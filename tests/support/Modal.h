// For window tests: the modal windows a click opens (file dialogs, message boxes),
// driven as a user would drive them. Header-only: it needs Qt's widgets, which the
// support library does not link.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace wavpeek::test {

// Runs Action on the modal window of type T as soon as it is shown; the watch ends
// after ten seconds, or once the caller deletes the timer returned.
template <class T>
QPointer<QTimer> OnModal(std::function<void(T*)> Action)
{
    auto* Poll = new QTimer(qApp);
    auto Deadline = std::make_shared<QDeadlineTimer>(10000);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Action, Deadline] {
        auto* Window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (Window == nullptr || !Window->isVisible()) {
            if (Deadline->hasExpired())
                Poll->deleteLater();
            return;
        }
        Poll->stop();
        Poll->deleteLater();
        QPointer<T> Guard(Window);
        Action(Window);
        // A failed check must not leave a modal window waiting for a user forever.
        if (Guard && Guard->isVisible())
            Guard->reject();
    });
    Poll->start(10);
    return Poll;
}

// Types Text into the dialog's file-name box and presses Return, as a user would.
inline void TypeIntoDialog(QFileDialog* Dialog, const QString& Text)
{
    auto* Edit = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(Edit != nullptr);
    // Typing happens with the focus in the box; the dialog relies on that to drop what
    // was selected in its list before.
    Dialog->activateWindow();
    QTRY_VERIFY(Dialog->isActiveWindow());
    Edit->setFocus();
    QVERIFY(Edit->hasFocus());
    Edit->setText(Text);
    QTest::keyClick(Edit, Qt::Key_Return);
}

}  // namespace wavpeek::test
