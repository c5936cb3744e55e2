/*
 * Turns pointer enter and leave events into an eased hover amount and forwards clicks to a
 * callback. Each animation step stores the amount and asks for a repaint.
 */
#include "theme/hover_button.h"

#include "theme/theme_easing.h"

#include <QVariantAnimation>

HoverButton::HoverButton(std::function<void()> onTap, int transitionMs, QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    _animation = new QVariantAnimation(this);
    _animation->setDuration(transitionMs);
    _animation->setEasingCurve(easeOutCurve());
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _hover = value.toReal();
        update();
    });
}

// Flips _hovered at once while _hover follows gradually. Starting from the current amount avoids a
// jump: a pointer that leaves at 0.4 fades from 0.4 to 0.
void HoverButton::animateHover(bool hovered) {
    _hovered = hovered;
    _animation->stop();
    _animation->setStartValue(_hover);
    _animation->setEndValue(hovered ? 1.0 : 0.0);
    _animation->start();
}

void HoverButton::enterEvent(QEnterEvent* event) {
    animateHover(true);
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    animateHover(false);
    QAbstractButton::leaveEvent(event);
}
