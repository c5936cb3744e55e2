/*
 * Provides the font helper and the small self-painted widgets of the side panel: a label that
 * elides, a clickable row and a one-pixel divider. Theme colours are looked up during painting, so
 * a repaint is enough to follow a theme change, except for a label given its own colour. A row
 * derives its margins, size and look from its Item, and both mouse clicks and outside callers run
 * its action through tap().
 */
#include "shell/panel_widgets.h"

#include "theme/application_fonts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using VC = VestrelColors;

QFont panelFont(qreal pixelSize, int weight, qreal letterSpacing) {
    QFont font = bodyFont(pixelSize);
    font.setWeight(QFont::Weight(weight));
    // The spacing is in pixels between letters; zero leaves whatever spacing the body font already
    // has.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// ---- ElidedLabel ----

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFont(panelFont(13));
}

void ElidedLabel::setText(const QString& text) {
    if (text == _text)
        return;
    _text = text;
    // The size hint depends on the text width, so the layout must be told as well as the painter.
    // A colour change needs only the repaint.
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    if (color == _color)
        return;
    _color = color;
    update();
}

void ElidedLabel::setTextFont(const QFont& font) {
    setFont(font);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

// Painting uses this same result, so callers see exactly what is drawn, including the ellipsis.
QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(_text, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    return QSize(fm.horizontalAdvance(_text) + m.left() + m.right(),
                 fm.height() + m.top() + m.bottom());
}

// Leaves the text width out, so a layout may shrink the label down to its margins and the text is
// elided rather than pushing its neighbours aside.
QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An unset colour is invalid and means the theme's foreground.
    p.setPen(_color.isValid() ? _color : VC::of(this).foreground());
    p.setFont(font());
    p.drawText(contentsRect(), int(_alignment), shownText());
}

// ---- SidebarRow ----

SidebarRow::SidebarRow(const Item& item, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _item(item), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Indentation is part of the left margin: depth 2 starts at 8 + 14 * 2 = 36 pixels.
    setContentsMargins(baseIndent + depthIndent * item.depth, 7, 8, 7);
    setToolTip(item.key);
}

void SidebarRow::setItem(const Item& item) {
    if (item == _item)
        return;
    _item = item;
    // The new item may sit at another depth, because rows are reused for whatever entry now falls
    // on their place.
    setContentsMargins(baseIndent + depthIndent * item.depth, 7, 8, 7);
    setToolTip(item.key);
    update();
}

void SidebarRow::tap() {
    // A copy: the action may redraw the list, which gives this line a new action.
    const std::function<void()> action = _onTap;
    if (action)
        action();
}

QSize SidebarRow::sizeHint() const {
    // Active rows are semi-bold and therefore wider, so measuring must pick the same font as
    // painting.
    const QFontMetrics fm(panelFont(13, _item.active ? QFont::DemiBold : QFont::Normal));
    const QMargins m = contentsMargins();
    return QSize(m.left() + iconSize + iconGap + fm.horizontalAdvance(_item.label) + m.right(),
                 m.top() + qMax(iconSize, fm.height()) + m.bottom());
}

QSize SidebarRow::minimumSizeHint() const {
    return QSize(contentsMargins().left() + iconSize + contentsMargins().right(),
                 sizeHint().height());
}

void SidebarRow::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VC::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the one-pixel border on whole pixels: a row 200 wide gets a box
    // from 0.5 to 199.5. The active look wins over the hover look.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_item.active) {
        p.setBrush(colors.accentSoft());
        p.setPen(QPen(VC::withOpacity(colors.accent(), 0.25), 1));
        p.drawRoundedRect(box, 8, 8);
    } else if (_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(VC::withOpacity(colors.foreground(), 0.05));
        p.drawRoundedRect(box, 8, 8);
    }

    const QRect content = contentsRect();
    const QColor iconColor =
        _item.active ? colors.accent() : VC::withOpacity(colors.foreground(), 0.68);
    // QRect::center rounds down for even heights, which the added 1 makes up for: content from y 7
    // with height 16 has its centre at 14, and 14 - 8 + 1 puts the icon back at 7.
    const QRect iconRect(content.left(), content.center().y() - iconSize / 2 + 1, iconSize,
                         iconSize);
    // Rendered at the screen's pixel ratio so that the icon stays sharp on high-density displays.
    p.drawPixmap(iconRect, panelPixmap(_item.icon, iconColor, iconSize, devicePixelRatioF()));

    const QFont font = panelFont(13, _item.active ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    p.setPen(_item.active ? colors.foreground() : VC::withOpacity(colors.foreground(), 0.85));
    const QRect textRect = content.adjusted(iconSize + iconGap, 0, 0, 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(_item.label, Qt::ElideRight, textRect.width()));
}

void SidebarRow::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void SidebarRow::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// ---- HairlineDivider ----

HairlineDivider::HairlineDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    // The orientation is the direction of the line, so a horizontal divider is one pixel high and
    // grows in width.
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void HairlineDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), VC::of(this).hairline());
}
