/*
 * Shows short messages at the bottom of a window, one at a time. NoticeHost::show queues a message
 * and starts it if none is on screen; showNext creates the Notice, and a timer later removes it
 * and calls showNext again until the queue is empty. A Notice works out its own size and position
 * and follows the window's resizing through an event filter. showNoticeAfterFrame is the deferred
 * way in, reaching the host by way of NoticeHost::of.
 */
#include "shell/notices.h"

#include "theme/application_fonts.h"
#include "theme/vestrel_colors.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kBottomMargin = 24;
constexpr int kSideMargin = 16;
constexpr int kMaxWidth = 560;
constexpr QMargins kPadding(18, 12, 18, 12);
} // namespace

QColor noticeColor(NotificationType type, const VestrelColors& colors) {
    switch (type) {
    case NotificationType::info:
        // The usual notice look: the theme's own colours, inverted.
        return VestrelColors::alphaBlend(VestrelColors::withOpacity(colors.foreground(), 0.92),
                                         colors.background());
    case NotificationType::success:
        return QColor(0x2E, 0x7D, 0x32);
    case NotificationType::warning:
        return QColor(0xA8, 0x4C, 0x00);
    case NotificationType::error:
        return QColor(0xB7, 0x1C, 0x1C);
    }
    // Reached only by a value outside the four cases above.
    return colors.foreground();
}

// Info swaps the theme's colours, so its text takes the background colour; the fixed dark colours
// of the other types carry white text.
QColor noticeTextColor(NotificationType type, const VestrelColors& colors) {
    return type == NotificationType::info ? colors.background() : QColor(Qt::white);
}

Notice::Notice(const QString& message, NotificationType type, QWidget* window,
               NoticeOptions options)
    : QWidget(window), _message(message), _type(type), _options(options),
      _durationMs(options.durationMs > 0 ? options.durationMs : NoticeHost::kDurationMs) {
    setObjectName(QStringLiteral("notice"));
    // Clicks pass through to whatever lies beneath the notice.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Must precede place(), which measures the message with this font.
    setFont(bodyFont(14));
    if (window)
        window->installEventFilter(this);
    place();
}

QColor Notice::background() const {
    return noticeColor(_type, VestrelColors::of(this));
}

// Wraps the message at a fixed width and grows the height to fit. In a window 800 pixels wide with
// no width option, available is 768 and the width 560, which leaves 524 for text and puts x at
// 120; text 20 pixels high makes the notice 44 high. A requested width of 700 in a 600 pixel
// window is cut to 568.
void Notice::place() {
    QWidget* window = parentWidget();
    if (!window)
        return;
    const int available = std::max(120, window->width() - 2 * kSideMargin);
    const int width = std::min(_options.width > 0 ? _options.width : kMaxWidth, available);
    const QFontMetrics metrics(font());
    // The height of 10000 is only room for wrapping; the returned rectangle has the height the
    // text really needs.
    const QRect text = metrics.boundingRect(
        QRect(0, 0, width - kPadding.left() - kPadding.right(), 10000), Qt::TextWordWrap, _message);
    const int height = text.height() + kPadding.top() + kPadding.bottom();
    setGeometry((window->width() - width) / 2, window->height() - kBottomMargin - height, width,
                height);
    raise();
}

bool Notice::eventFilter(QObject* watched, QEvent* event) {
    // The window already has its new size when this event arrives, so place() reads current
    // values.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void Notice::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(noticeColor(_type, colors));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    painter.setPen(noticeTextColor(_type, colors));
    // Uses the same padding and word wrap as place(), so the lines break as they were measured.
    painter.drawText(rect().marginsRemoved(kPadding),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _message);
}

NoticeHost::NoticeHost(QWidget* window) : QObject(window), _window(window) {
    // The name is what of() searches for; changing one without the other would create a new host
    // on each call.
    setObjectName(QStringLiteral("noticeHost"));
}

NoticeHost* NoticeHost::of(QWidget* window) {
    if (!window)
        return nullptr;
    // Going to the top-level widget gives all widgets of one window the same host, and so one
    // queue.
    QWidget* root = window->window();
    if (auto* host =
            root->findChild<NoticeHost*>(QStringLiteral("noticeHost"), Qt::FindDirectChildrenOnly))
        return host;
    return new NoticeHost(root);
}

void NoticeHost::show(const QString& message, NotificationType type, NoticeOptions options) {
    _queue.enqueue({message, type, options});
    if (!_current)
        showNext();
}

void NoticeHost::showNext() {
    if (!_window || _queue.isEmpty())
        return;
    const Pending next = _queue.dequeue();
    auto* notice = new Notice(next.message, next.type, _window, next.options);
    // Without its own duration the notice starts with the built-in constant, so the host's current
    // default is applied here, before the timer reads it.
    if (next.options.durationMs <= 0)
        notice->setDurationMs(_durationMs);
    _current = notice;
    notice->show();
    emit noticeShown(notice);
    // The notice is the timer's context object: if it is destroyed first, the callback does not
    // run.
    QTimer::singleShot(notice->durationMs(), notice, [this, notice] {
        const QString message = notice->message();
        notice->hide();
        // Deferred, since this callback still runs in the notice's context.
        notice->deleteLater();
        _current = nullptr;
        emit noticeHidden(message);
        showNext();
    });
}

void showNoticeAfterFrame(QWidget* window, const QString& message, NotificationType type,
                          NoticeOptions options) {
    // The guarded pointer becomes null if the window is deleted before the timer fires.
    QPointer<QWidget> target(window);
    if (target)
        target->update();
    // The paint requested above is handled before this zero-time timer fires.
    QTimer::singleShot(0, [target, message, type, options] {
        if (!target || !target->isVisible())
            return;
        NoticeHost::of(target)->show(message, type, options);
    });
}
