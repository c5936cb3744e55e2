#pragma once

// Probes shared by the editor and start-up benchmarks: the first frame that paints the editor
// area of the window while it shows a document, whatever view the shell puts there.

#include "editor/empty_editor.h"
#include "shell/app_shell.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

// Calls back once, on the turn of the event loop after the first paint of a widget that `counts`
// accepts (so the frame has been drawn and flushed).
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(std::function<bool(QWidget*)> counts, std::function<void()> painted)
        : _counts(std::move(counts)), _painted(std::move(painted)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            _counts(static_cast<QWidget*>(watched))) {
            _seen = true;
            qApp->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this] { _painted(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QWidget*)> _counts;
    std::function<void()> _painted;
    bool _seen = false;
};

// Whether widget belongs to the view the shell shows for a document (not the empty-window
// prompt): the block editor, the source field or the read view, whichever it is.
inline bool isInShownEditor(QWidget* widget) {
    AppShell* shell = nullptr;
    for (QWidget* w = widget; w && !shell; w = w->parentWidget())
        shell = dynamic_cast<AppShell*>(w);
    if (!shell)
        return false;
    auto* stack = qobject_cast<QStackedWidget*>(shell->editorArea());
    QWidget* shown = stack ? stack->currentWidget() : nullptr;
    if (!shown || shown == shell->emptyEditor())
        return false;
    return shown == widget || shown->isAncestorOf(widget);
}

// The resident set size of a process in kilobytes (Linux), or -1.
inline long residentKilobytes(const QString& pid = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
