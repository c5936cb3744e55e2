/*
 * Holds a close request back until the exit question is answered: an answer that is already there
 * is acted on at once, while a later yes sets _confirmed and calls close() again, which then
 * passes straight through.
 */
#include "shell/vestrel_window.h"

#include "platform/owned_future.h"

#include <QAction>
#include <QCloseEvent>

VestrelWindow::VestrelWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Yorv"));
    auto* quit = new QAction(QStringLiteral("Quit"), this);
    quit->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addAction(quit);
}

void VestrelWindow::closeEvent(QCloseEvent* event) {
    if (_confirmed || !_exitQuestion) {
        event->accept();
        return;
    }
    event->ignore();
    // A further request while the question is open is only refused, so the user is not asked
    // twice.
    if (_asking)
        return;
    QFuture<bool> answer = _exitQuestion();
    if (answer.isFinished() && answer.result()) {
        _confirmed = true;
        emit exitConfirmed();
        event->accept();
        return;
    }
    if (answer.isFinished())
        return;
    _asking = true;
    onOwner(this, answer).then([this](bool quit) {
        _asking = false;
        if (!quit)
            return;
        _confirmed = true;
        emit exitConfirmed();
        close();
    });
}
