/*
 * Draws a sliding switch on top of the checked state that QAbstractButton keeps. Changes made in
 * code arrive through checkStateSet() and clicks through nextCheckState(); both hand over to
 * animateTo(). The animation writes _position, and paintEvent() derives both the track colour and
 * the knob place from that one value, so they move together.
 */
#include "theme/glass_toggle.h"

#include "theme/actionable.h"
#include "theme/glass_painting.h"
#include "theme/theme_easing.h"
#include "theme/vestrel_colors.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
// Room around the track for the focus ring.
constexpr int kRingMargin = 2;
constexpr int kInnerSpace = 2;
} // namespace

GlassToggle::GlassToggle(bool value, OnChanged onChanged, QWidget* parent)
    : QAbstractButton(parent) {
    // The animation must exist before setChecked(), which can reach animateTo() through
    // checkStateSet() and would otherwise use a null pointer.
    _animation = new QVariantAnimation(this);
    _animation->setDuration(kAnimationMs);
    _animation->setEasingCurve(easeOutCurve());
    setCheckable(true);
    setChecked(value);
    _position = value ? 1 : 0;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _position = v.toReal();
        update();
    });
    // QAbstractButton emits clicked for user clicks and click() but not for setChecked(), which is
    // why setValue() leaves the callback alone. The state has already flipped here, so checked is
    // the new value.
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) {
        if (_onChanged)
            _onChanged(checked);
    });
    setOnChanged(std::move(onChanged));
}

void GlassToggle::setOnChanged(OnChanged onChanged) {
    _onChanged = std::move(onChanged);
    setActionable(this, bool(_onChanged));
    update();
}

void GlassToggle::setValue(bool value) {
    setChecked(value);
}

bool GlassToggle::isAnimating() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void GlassToggle::checkStateSet() {
    QAbstractButton::checkStateSet();
    animateTo(isChecked());
}

// A click changes the state with checkStateSet() blocked, so the change is picked up here too.
void GlassToggle::nextCheckState() {
    QAbstractButton::nextCheckState();
    animateTo(isChecked());
}

// Moves the knob towards the end that belongs to on. A slide already heading there is left
// running, since restarting it would stretch it. A hidden switch jumps straight to the end.
void GlassToggle::animateTo(bool on) {
    const qreal target = on ? 1 : 0;
    if (_animation->state() == QAbstractAnimation::Running && _animation->endValue() == target)
        return;
    _animation->stop();
    if (!isVisible()) {
        _position = target;
        update();
        return;
    }
    // Starting from the drawn position avoids a jump on reversal: switched off at 0.6, the knob
    // runs from 0.6 to 0, still taking the full duration.
    _animation->setStartValue(_position);
    _animation->setEndValue(target);
    _animation->start();
}

QSize GlassToggle::sizeHint() const {
    // With a margin of 2 on each side this gives 38 × 23.
    return QSize(kTrackWidth + 2 * kRingMargin, kTrackHeight + 2 * kRingMargin);
}

QRectF GlassToggle::trackRect() const {
    const QSizeF track(kTrackWidth, kTrackHeight);
    return QRectF(QPointF((width() - track.width()) / 2, (height() - track.height()) / 2), track);
}

bool GlassToggle::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void GlassToggle::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // click() takes the same route as the pointer, through nextCheckState() and the clicked
        // signal, so the callback runs as well.
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GlassToggle::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);

    const QRectF track = trackRect();
    const QColor off = VestrelColors::withOpacity(colors.foreground(), 0.18);
    const QColor trackColor = VestrelColors::lerpColor(off, colors.accent(), _position);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, 10, 10);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(VestrelColors::withOpacity(colors.accent(), 0.6), 1.5));
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), 11.5, 11.5);
    }

    // The knob can travel 34 − 4 − 15 = 15 pixels: its left edge lies 2 pixels into the track when
    // off and 17 when on, which leaves 2 pixels free at the right.
    const qreal travel = kTrackWidth - 2 * kInnerSpace - kKnobSize;
    const QRectF knob(track.left() + kInnerSpace + travel * _position, track.top() + kInnerSpace,
                      kKnobSize, kKnobSize);
    // The shadow goes first so that the knob covers its middle.
    paintShadow(painter, knob, kKnobSize / 2.0,
                GlassShadow{VestrelColors::withOpacity(Qt::black, 0.25), QPointF(0, 1), 2, 0});
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}
