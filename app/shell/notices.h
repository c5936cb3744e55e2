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

// How one notice is shown. Zero keeps the defaults: as wide as the message needs (up to 560
// pixels) and NoticeHost's duration (3 seconds).
struct NoticeOptions {
    int width = 0;
    int durationMs = 0;
};

// One floating message at the bottom of the window.
class Notice : public QWidget {
    Q_OBJECT
public:
    Notice(const QString& message, NotificationType type, QWidget* window,
           NoticeOptions options = {});

    QString message() const { return _message; }
    NotificationType type() const { return _type; }
    NoticeOptions options() const { return _options; }
    // How long it stays on screen.
    int durationMs() const { return _durationMs; }
    void setDurationMs(int ms) { _durationMs = ms; }
    QColor background() const;
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString _message;
    NotificationType _type;
    NoticeOptions _options;
    int _durationMs = 0;
};

// Shows notices in a window one after another, each for 3 seconds unless it asks otherwise.
class NoticeHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 3000;

    explicit NoticeHost(QWidget* window);

    // The window's host, created on first use.
    static NoticeHost* of(QWidget* window);

    void show(const QString& message, NotificationType type, NoticeOptions options = {});
    // The notice on screen, or none.
    Notice* current() const { return _current; }
    int queued() const { return static_cast<int>(_queue.size()); }
    // Replaces the default duration (notices that set their own keep it).
    void setDurationForTesting(int ms) { _durationMs = ms; }

signals:
    void noticeShown(Notice* notice);
    // The notice left the screen; the next one (if any) follows.
    void noticeHidden(const QString& message);

private:
    void showNext();

    QPointer<QWidget> _window;
    QPointer<Notice> _current;
    struct Pending {
        QString message;
        NotificationType type;
        NoticeOptions options;
    };
    QQueue<Pending> _queue;
    int _durationMs = kDurationMs;
};

// Shows message after the next frame of window has been drawn; dropped if the window is gone
// or hidden by then.
void showNoticeAfterFrame(QWidget* window, const QString& message, NotificationType type,
                          NoticeOptions options = {});
