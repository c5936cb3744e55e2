/*
 * Paints a translucent rounded panel around one child widget: shadows, blurred surroundings,
 * gradient fill, highlight and border, in that order. The widget is larger than the visible box
 * when its shadows need room; boxRect() and the layout margins both build on shadowMargins(),
 * which keeps the child inside the painted box. Colours are read at paint time, so a theme change
 * needs only a repaint and a fresh backdrop. The blurred backdrop is cached and dropped when the
 * panel moves, resizes or is shown.
 */
#include "theme/glass_panel.h"

#include "theme/vestrel_theme.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

// color is left alone: resolvedColor() looks the hairline colour up at paint time, so the border
// follows the theme.
GlassBorder GlassBorder::hairline(Qt::Edges edges) {
    GlassBorder border;
    border.edges = edges;
    border.followsHairline = true;
    return border;
}

QColor GlassBorder::resolvedColor(const VestrelColors& colors) const {
    return followsHairline ? colors.hairline() : color;
}

GlassPanel::GlassPanel(QWidget* child, QWidget* parent) : QWidget(parent) {
    _layout = new QVBoxLayout(this);
    _layout->setSpacing(0);
    updateMargins();
    if (child)
        setChild(child);
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        invalidateBackdrop();
        update();
    });
}

// The panel owns its child: a replaced one is deleted once control returns to the event loop, and
// null leaves the panel empty. Without the check for the same pointer, the child would be deleted
// while still in use.
void GlassPanel::setChild(QWidget* child) {
    if (child == _child)
        return;
    if (_child) {
        _layout->removeWidget(_child);
        _child->deleteLater();
    }
    _child = child;
    if (_child)
        _layout->addWidget(_child);
}

void GlassPanel::setBorderRadius(qreal radius) {
    _borderRadius = std::max<qreal>(0, radius);
    update();
}

void GlassPanel::setBlur(qreal blur) {
    _blur = std::max<qreal>(0, blur);
    _backdrop.invalidate();
    update();
}

void GlassPanel::setOpacity(qreal opacity) {
    _opacity = opacity;
    update();
}

void GlassPanel::setBorder(std::optional<GlassBorder> border) {
    _border = std::move(border);
    update();
}

// The backdrop covers the whole widget rather than the box, so it stays valid. The widget's
// geometry is not adjusted, so a box placed with setBoxGeometry() has to be placed again.
void GlassPanel::setShadows(const QList<GlassShadow>& shadows) {
    _shadows = shadows;
    updateMargins();
    update();
}

void GlassPanel::setInset(const QMargins& inset) {
    _inset = inset;
    updateMargins();
}

// Shadows overlap rather than add up, so each side takes the largest extent.
QMargins GlassPanel::shadowMargins() const {
    QMargins margins;
    for (const GlassShadow& shadow : _shadows) {
        const QMargins e = shadowExtent(shadow);
        margins =
            QMargins(std::max(margins.left(), e.left()), std::max(margins.top(), e.top()),
                     std::max(margins.right(), e.right()), std::max(margins.bottom(), e.bottom()));
    }
    return margins;
}

QRect GlassPanel::boxRect() const {
    return rect().marginsRemoved(shadowMargins());
}

// Inverse of boxRect(): with shadow margins of 23, a box of 100 by 50 at (40, 40) gives a widget
// of 146 by 96 at (17, 17).
void GlassPanel::setBoxGeometry(const QRect& box) {
    setGeometry(box.marginsAdded(shadowMargins()));
}

void GlassPanel::invalidateBackdrop() {
    _backdrop.invalidate();
    update();
}

void GlassPanel::updateMargins() {
    _layout->setContentsMargins(shadowMargins() + _inset);
}

// The fill thins out towards the end: opacity 0.5 gives 0.56, 0.50 and 0.36.
GlassPanel::FillStops GlassPanel::fillStops(const VestrelColors& colors, qreal opacity) {
    return FillStops{VestrelColors::withOpacity(colors.surfaceHigh(), opacity + 0.06),
                     VestrelColors::withOpacity(colors.surface(), opacity),
                     VestrelColors::withOpacity(colors.surface(), opacity - 0.14)};
}

QColor GlassPanel::defaultBorderColor() {
    return VestrelColors::withOpacity(Qt::white, VestrelTheme::current().isDark() ? 0.10 : 0.60);
}

void GlassPanel::moveEvent(QMoveEvent* event) {
    _backdrop.invalidate();
    QWidget::moveEvent(event);
}

void GlassPanel::resizeEvent(QResizeEvent* event) {
    _backdrop.invalidate();
    QWidget::resizeEvent(event);
}

// What lies behind may have changed while the panel was hidden.
void GlassPanel::showEvent(QShowEvent* event) {
    _backdrop.invalidate();
    QWidget::showEvent(event);
}

void GlassPanel::paintEvent(QPaintEvent* event) {
    const VestrelColors colors = VestrelColors::of(this);
    const QRectF box = boxRect();
    if (box.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    for (const GlassShadow& shadow : _shadows)
        paintShadow(painter, box, _borderRadius, shadow);

    QPainterPath shape;
    shape.addRoundedRect(box, _borderRadius, _borderRadius);

    if (_blur > 0) {
        // A repaint of the whole panel is the moment to look behind it again.
        const bool whole = event->rect().contains(rect());
        // _blur serves directly as the deviation, without shadowSigma(). A partial repaint, such
        // as one for a child, can reuse the cached picture. renderBehind() leaves this panel out,
        // so a refresh does not paint it again.
        const QPixmap& backdrop = _backdrop.backdrop(this, _blur, whole);
        painter.save();
        painter.setClipPath(shape);
        // The pixmap spans the widget's full rect, hence the origin; the clip keeps it out of the
        // shadow margins.
        painter.drawPixmap(QPointF(0, 0), backdrop);
        painter.restore();
    }

    const FillStops stops = fillStops(colors, _opacity);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, stops.start);
    fill.setColorAt(0.5, stops.middle);
    fill.setColorAt(1, stops.end);
    painter.fillPath(shape, fill);

    // The highlight along the top edge, inside the rounded outline.
    {
        painter.save();
        painter.setClipPath(shape);
        QLinearGradient highlight(box.topLeft(), box.topRight());
        const QColor white(Qt::white);
        highlight.setColorAt(0, VestrelColors::withOpacity(white, 0));
        highlight.setColorAt(
            0.5, VestrelColors::withOpacity(white, VestrelTheme::current().isDark() ? 0.20 : 0.85));
        highlight.setColorAt(1, VestrelColors::withOpacity(white, 0));
        painter.fillRect(QRectF(box.left(), box.top(), box.width(), 1), highlight);
        painter.restore();
    }

    // Border: all edges follow the rounded outline; single edges are straight lines.
    const GlassBorder border = _border.value_or(GlassBorder{defaultBorderColor()});
    const QColor borderColor = border.resolvedColor(colors);
    // With no border set, the default one is drawn; a border of width 0 or without edges draws
    // nothing.
    if (border.width > 0 && borderColor.alpha() > 0 && border.edges) {
        const Qt::Edges all = Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge;
        const qreal half = border.width / 2;
        if (border.edges == all) {
            QPen pen(borderColor, border.width);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // Width 1 on radius 10 puts the pen's centre 0.5 inside with radius 9.5, so the stroke
            // stays within the box and parallel to its outline.
            const qreal r = std::max<qreal>(0, _borderRadius - half);
            painter.drawRoundedRect(box.adjusted(half, half, -half, -half), r, r);
        } else {
            // These lines run the full length of a side and ignore the corner radius; without
            // antialiasing they stay sharp.
            painter.setRenderHint(QPainter::Antialiasing, false);
            const qreal w = border.width;
            if (border.edges & Qt::TopEdge)
                painter.fillRect(QRectF(box.left(), box.top(), box.width(), w), borderColor);
            if (border.edges & Qt::BottomEdge)
                painter.fillRect(QRectF(box.left(), box.bottom() - w, box.width(), w), borderColor);
            if (border.edges & Qt::LeftEdge)
                painter.fillRect(QRectF(box.left(), box.top(), w, box.height()), borderColor);
            if (border.edges & Qt::RightEdge)
                painter.fillRect(QRectF(box.right() - w, box.top(), w, box.height()), borderColor);
        }
    }
}
