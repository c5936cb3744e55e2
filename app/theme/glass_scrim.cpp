/*
 * Keeps a dimmed overlay exactly as large as its parent and paints a cached, blurred backdrop
 * under it. The cache is dropped on a parent resize, on showing and on request, so the next paint
 * asks for it again.
 */
#include "theme/glass_scrim.h"

#include "theme/vestrel_colors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

GlassScrim::GlassScrim(QWidget* parent) : QWidget(parent) {
    if (parent) {
        setGeometry(parent->rect());
        // A child widget is not told when its parent is resized, so the scrim watches the parent's
        // events.
        parent->installEventFilter(this);
    }
}

void GlassScrim::invalidateBackdrop() {
    _backdrop.invalidate();
    update();
}

bool GlassScrim::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _backdrop.invalidate();
    }
    return QWidget::eventFilter(watched, event);
}

void GlassScrim::showEvent(QShowEvent* event) {
    _backdrop.invalidate();
    QWidget::showEvent(event);
}

void GlassScrim::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const bool whole = event->rect().contains(rect());
    painter.drawPixmap(QPointF(0, 0), _backdrop.backdrop(this, kBlur, whole));
    painter.fillRect(rect(), VestrelColors::withOpacity(Qt::black, kDimOpacity));
}

void GlassScrim::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from travelling on to the parent widget.
    event->accept();
    emit pressed();
}
