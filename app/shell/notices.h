#pragma once

#include "plugin_api/plugin_messages.h"

#include <QColor>
#include <QPointer>
#include <QQueue>
#include <QWidget>

class VestrelColors;

// The background of a notice: the theme's notice colour for info, then a dark green, a dark
// orange and a dark red for success, warning and error.
QColor noticeColor(NotificationType type, const VestrelColors& colors);
// The text colour on that background.
QColor noticeTextColor(NotificationType type, const VestrelColors& colors);

// One floating message at the bottom of the window.
class Notice : public QWidget {
    Q_OBJECT
public:
    Notice(const QString& message, NotificationType type, QWidget* window);

    QString message() const { return _message; }
    NotificationType type() const { return _type; }
    QColor background() const;
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString _message;
    NotificationType _type;
};

// Shows notices in a window one after another, each for 3 seconds.
class NoticeHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 3000;

    explicit NoticeHost(QWidget* window);

    // The window's host, created on first use.
    static NoticeHost* of(QWidget* window);

    void show(const QString& message, NotificationType type);
    // The notice on screen, or none.
    Notice* current() const { return _current; }
    int queued() const { return static_cast<int>(_queue.size()); }
    void setDurationForTesting(int ms) { _durationMs = ms; }

signals:
    void noticeShown(Notice* notice);

private:
    void showNext();

    QPointer<QWidget> _window;
    QPointer<Notice> _current;
    QQueue<QPair<QString, NotificationType>> _queue;
    int _durationMs = kDurationMs;
};

// Shows message after the next frame of window has been drawn; dropped if the window is gone
// or hidden by then.
void showNoticeAfterFrame(QWidget* window, const QString& message, NotificationType type);
