/*
 * Draws a faint circle with an arc over it and advances the arc by a timer that runs from show to
 * hide.
 */
#include "theme/progress_ring.h"

#include <QPainter>
#include <QTimerEvent>

ProgressRing::ProgressRing(QWidget* parent, int size, qreal stroke)
    : QWidget(parent), _size(size), _stroke(stroke) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressRing::setColor(const QColor& color) {
    _color = color;
    update();
}

QColor ProgressRing::color() const {
    return _color.isValid() ? _color : palette().color(QPalette::ButtonText);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = color();
    // The pen straddles its path, so half the stroke is taken off each side to keep the ring
    // within the widget.
    const QRectF box =
        QRectF(rect()).adjusted(_stroke / 2, _stroke / 2, -_stroke / 2, -_stroke / 2);
    QColor track = ink;
    track.setAlphaF(0.25 * ink.alphaF());
    p.setPen(QPen(track, _stroke));
    p.drawEllipse(box);
    p.setPen(QPen(ink, _stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise; the negated start makes the 100
    // degree arc run clockwise.
    p.drawArc(box, -_angle * 16, 100 * 16);
}

void ProgressRing::showEvent(QShowEvent*) {
    if (!_timer)
        _timer = startTimer(16);
}

void ProgressRing::hideEvent(QHideEvent*) {
    if (_timer)
        killTimer(_timer);
    _timer = 0;
}

void ProgressRing::timerEvent(QTimerEvent* event) {
    if (event->timerId() != _timer)
        return;
    // Sixty steps of 6 degrees at 16 ms make a turn in about a second.
    _angle = (_angle + 6) % 360;
    update();
}
