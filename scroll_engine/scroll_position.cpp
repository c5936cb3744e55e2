/*
 * Keeps one offset and announces it only when it really changes. Jumps, user scrolls, animation
 * steps and a shrinking range all end in _set, which stores the value before emitting, so a
 * listener that reads offset() sees the new one.
 */
#include "scroll_engine/scroll_position.h"

#include <algorithm>

ScrollPosition::ScrollPosition(QObject* parent) : QObject(parent) {
    connect(&_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _set(value.toDouble()); });
}

void ScrollPosition::attach() {
    if (_attached)
        return;
    _attached = true;
    emit attachedChanged(true);
}

void ScrollPosition::detach() {
    if (!_attached)
        return;
    // The offset stays where the animation had got to, ready for the next view.
    _animation.stop();
    _attached = false;
    emit attachedChanged(false);
}

void ScrollPosition::setMaxExtent(double extent) {
    _maxExtent = std::max(0.0, extent);
    if (_offset > _maxExtent)
        _set(_maxExtent);
}

void ScrollPosition::setOffsetFromView(double offset) {
    _animation.stop();
    _set(_clamp(offset));
}

void ScrollPosition::jumpTo(double offset) {
    _animation.stop();
    _set(_clamp(offset));
}

void ScrollPosition::animateTo(double offset, int durationMs, QEasingCurve curve) {
    _animation.stop();
    const double target = _clamp(offset);
    // With no distance or no time to cover, the offset is set directly and no animation runs.
    if (target == _offset || durationMs <= 0) {
        _set(target);
        return;
    }
    _animation.setStartValue(_offset);
    _animation.setEndValue(target);
    _animation.setDuration(durationMs);
    _animation.setEasingCurve(curve);
    _animation.start();
}

void ScrollPosition::dispose() {
    _animation.stop();
    // This cuts the connections from this object's signals; the animation's connection into it
    // stays.
    disconnect(this, nullptr, nullptr, nullptr);
}

double ScrollPosition::_clamp(double offset) const {
    return std::clamp(offset, 0.0, _maxExtent);
}

void ScrollPosition::_set(double offset) {
    if (offset == _offset)
        return;
    _offset = offset;
    emit offsetChanged(offset);
}
