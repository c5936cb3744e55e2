/*
 * Draws an icon button whose colours glide from one look to the next, with a glow painted outside
 * its rectangle by a graphics effect. Changes of state end in stateChanged(), which asks
 * targetLook() for the new colours and starts the animation from whatever is on screen. Animation
 * ticks move _progress, and paintEvent() and the glow take their colours from currentLook().
 * _from, _to and _progress belong together and have to be updated as one. A hidden button and a
 * theme change skip the transition.
 */
#include "theme/glass_icon_button.h"

#include "theme/actionable.h"
#include "theme/glass_painting.h"
#include "theme/theme_easing.h"
#include "theme/vestrel_theme.h"

#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
// The colour stays unset because draw() fills it in. A blur of 12 gives a deviation of about 7.43,
// so shadowExtent() reports ceil(22.28) = 23 pixels on each side.
const GlassShadow kGlowShape{QColor(), QPointF(0, 0), 12, -2};
} // namespace

// Paints the active button's glow around it: the box shadow reaches beyond the button's own
// rectangle, which only an effect may paint into.
class GlowEffect : public QGraphicsEffect {
public:
    explicit GlowEffect(GlassIconButton* button) : QGraphicsEffect(button), _button(button) {}

    // A fully transparent glow switches the effect off, so the button is then painted directly.
    void setColor(const QColor& color) {
        if (color == _color)
            return;
        _color = color;
        setEnabled(color.alpha() > 0);
        update();
    }

    // Has to cover everything draw() paints: paintShadow() reaches 23 pixels beyond a box already
    // shrunk by 2.
    QRectF boundingRectFor(const QRectF& rect) const override {
        const QMargins extent = shadowExtent(kGlowShape);
        return rect.marginsAdded(QMarginsF(extent));
    }

protected:
    void draw(QPainter* painter) override {
        if (_color.alpha() > 0) {
            GlassShadow glow = kGlowShape;
            glow.color = _color;
            // Same rectangle as the button's private boxRect(); the two have to change together,
            // or the glow drifts off the box.
            const QRectF box =
                QRectF(_button->rect())
                    .adjusted(GlassIconButton::kMargin, 0, -GlassIconButton::kMargin, 0);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            paintShadow(*painter, box, GlassIconButton::kRadius, glow);
            painter->restore();
        }
        drawSource(painter);
    }

private:
    GlassIconButton* _button;
    QColor _color;
};

GlassIconButton::GlassIconButton(const QIcon& icon, const QString& tooltip, OnPressed onPressed,
                                 bool active, QWidget* parent)
    : QAbstractButton(parent), _active(active) {
    setIcon(icon);
    setIconSize(QSize(kIconSize, kIconSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setTooltipText(tooltip);
    _glow = new GlowEffect(this);
    _glow->setEnabled(false);
    setGraphicsEffect(_glow);
    _animation = new QVariantAnimation(this);
    _animation->setDuration(160);
    _animation->setEasingCurve(easeOutCurve());
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        _glow->setColor(currentLook().glow);
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onPressed)
            _onPressed();
    });
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        // A new theme shows at once, without a transition from the old colours.
        _animation->stop();
        // Stopping the animation leaves _progress where it was, so both ends and the progress are
        // set by hand.
        _to = _from = targetLook(VestrelColors::of(this));
        _progress = 1;
        _glow->setColor(_to.glow);
        update();
    });
    // Has to be in place before setOnPressed(), which leads to stateChanged() and its comparison
    // with _to.
    _to = _from = targetLook(VestrelColors::of(this));
    _glow->setColor(_to.glow);
    setOnPressed(std::move(onPressed));
}

void GlassIconButton::setOnPressed(OnPressed onPressed) {
    _onPressed = std::move(onPressed);
    setActionable(this, bool(_onPressed));
    stateChanged();
}

void GlassIconButton::setActive(bool active) {
    if (active == _active)
        return;
    _active = active;
    stateChanged();
}

void GlassIconButton::setTooltipText(const QString& text) {
    setToolTip(text);
    setAccessibleName(text);
}

// Works from the current state alone, whatever a running transition shows. Absent borders and
// glows keep their hue at opacity 0, so both ends of a fade share one colour.
GlassIconButton::Look GlassIconButton::targetLook(const VestrelColors& colors) const {
    using VC = VestrelColors;
    const bool enabled = isEnabled();
    Look look;
    // Active wins over hover and still shows while disabled; hover needs an enabled button.
    if (_active)
        look.background = colors.accentSoft();
    else if (enabled && _hovered)
        look.background = VC::withOpacity(colors.foreground(), 0.06);
    else
        look.background = VC::withOpacity(colors.foreground(), 0);

    if (hasFocus())
        look.border = colors.accent();
    else if (_active)
        look.border = VC::withOpacity(colors.accent(), 0.30);
    else
        look.border = VC::withOpacity(colors.accent(), 0);

    look.glow = _active ? colors.glow() : VC::withOpacity(colors.glow(), 0);

    if (!enabled)
        look.icon = VC::withOpacity(colors.foreground(), 0.35);
    else if (_active || _hovered)
        look.icon = colors.accent();
    else
        look.icon = colors.faint();
    return look;
}

GlassIconButton::Look GlassIconButton::currentLook() const {
    if (_progress >= 1)
        return _to;
    auto mix = [this](const QColor& a, const QColor& b) {
        return VestrelColors::lerpColor(a, b, _progress);
    };
    return Look{mix(_from.background, _to.background), mix(_from.border, _to.border),
                mix(_from.icon, _to.icon), mix(_from.glow, _to.glow)};
}

bool GlassIconButton::isAnimating() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void GlassIconButton::stateChanged() {
    if (!_animation)
        return; // still constructing
    const Look target = targetLook(VestrelColors::of(this));
    if (target == _to)
        return;
    // Has to be read before _to and _progress change: if the pointer leaves while a hover fade
    // stands at 0.4, the way back starts from those mixed colours instead of jumping.
    _from = currentLook();
    _to = target;
    _animation->stop();
    // No transition is needed while hidden, so the final look is taken at once.
    if (!isVisible()) {
        _progress = 1;
        _glow->setColor(_to.glow);
        update();
        return;
    }
    _progress = 0;
    _animation->start();
}

// The box is 18 + 2 * 7 = 32 pixels, so the hint is 34 by 32 with the side margins.
QSize GlassIconButton::sizeHint() const {
    const int box = kIconSize + 2 * kPadding;
    return QSize(box + 2 * kMargin, box);
}

QRectF GlassIconButton::boxRect() const {
    return QRectF(rect()).adjusted(kMargin, 0, -kMargin, 0);
}

// Return goes through the same clicked signal as the mouse, so _onPressed is run from one place.
// Other keys, Space included, are left to QAbstractButton.
void GlassIconButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GlassIconButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    stateChanged();
    QAbstractButton::enterEvent(event);
}

void GlassIconButton::leaveEvent(QEvent* event) {
    _hovered = false;
    stateChanged();
    QAbstractButton::leaveEvent(event);
}

// hasFocus() already gives the new value when Qt delivers a focus event, so the target can be
// computed here.
void GlassIconButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    stateChanged();
}

void GlassIconButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    stateChanged();
}

// Also reached when a parent is enabled or disabled, which does not pass through setOnPressed().
void GlassIconButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        stateChanged();
}

void GlassIconButton::paintEvent(QPaintEvent*) {
    const Look look = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    if (look.background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.background);
        painter.drawRoundedRect(box, kRadius, kRadius);
    }
    // The pen straddles its path, so the path moves in by half a pixel: in a 32 by 32 box it
    // measures 31 by 31 with radius 9.5, and the stroke stays inside.
    if (look.border.alpha() > 0) {
        painter.setPen(QPen(look.border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    }
    if (icon().isNull())
        return;
    // The icon is used as a mask and filled with the look's colour.
    const qreal dpr = devicePixelRatioF();
    QImage image = icon()
                       .pixmap(QSize(kIconSize, kIconSize), dpr)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&image);
        // SourceIn keeps the alpha of the icon's pixels and replaces their colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), look.icon);
    }
    image.setDevicePixelRatio(dpr);
    // Measured from the image because an icon may deliver a smaller pixmap than asked for. At a
    // ratio of 2, a 36 by 36 image is drawn as 18 by 18.
    const QSizeF drawn = QSizeF(image.size()) / dpr;
    painter.drawImage(
        QPointF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2),
        image);
}
