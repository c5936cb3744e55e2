/*
 * Draws a row of toggle segments whose highlight mirrors flags kept elsewhere. A click only runs
 * the mode's toggle callback; the look changes when refresh asks the isOn callbacks again and
 * passes the answers to setSelected. Each segment then animates _amount between 0 and 1, and its
 * painting blends fill, text colour and weight from that number. The switch itself paints the
 * frame and the glow beneath the segments.
 */
#include "shell/mode_switch.h"

#include "theme/application_fonts.h"
#include "theme/glass_painting.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kSegmentRadius = 7;
constexpr QMargins kSegmentPadding(11, 5, 11, 5);
} // namespace

ModeSegment::ModeSegment(const QString& label, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    // Clicking a segment leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    QFont font = bodyFont(12);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    _animation = new QVariantAnimation(this);
    _animation->setDuration(180);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _amount = value.toReal();
        update();
    });
}

// Fades from the current _amount, not from an end point: switched off while at 0.4, the segment
// runs from 0.4 to 0, still over the full 180 ms, so quick toggling does not make it jump.
void ModeSegment::setSelected(bool selected) {
    if (selected == _selected)
        return;
    _selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("on") : QStringLiteral("off"));
    _animation->stop();
    // A hidden segment takes its final look at once. This covers the refresh in the ModeSwitch
    // constructor, so the first display starts without a fade.
    if (!isVisible()) {
        _amount = selected ? 1 : 0;
        update();
        return;
    }
    _animation->setStartValue(_amount);
    _animation->setEndValue(selected ? 1.0 : 0.0);
    _animation->start();
}

// Measures with the demi-bold font set in the constructor, although paintEvent uses medium up to
// an _amount of 0.5, so the size stays the same in both states. A label 40 pixels wide gives 40 +
// 11 + 11 = 62.
QSize ModeSegment::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + kSegmentPadding.left() + kSegmentPadding.right(),
            metrics.height() + kSegmentPadding.top() + kSegmentPadding.bottom()};
}

void ModeSegment::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_amount > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(VestrelColors::withOpacity(colors.accent(), _amount));
        painter.drawRoundedRect(QRectF(rect()), kSegmentRadius, kSegmentRadius);
    }
    QFont font = this->font();
    font.setWeight(_amount > 0.5 ? QFont::DemiBold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(VestrelColors::lerpColor(colors.faint(), colors.onAccent(), _amount));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ModeSwitch::ModeSwitch(QList<Mode> modes, QWidget* parent)
    : QWidget(parent), _modes(std::move(modes)) {
    setObjectName(QStringLiteral("modeSwitch"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    // Iterates over the member because the parameter has been moved from. Segments are appended in
    // the same order, and refresh relies on equal indexes in both lists.
    for (const Mode& mode : std::as_const(_modes)) {
        auto* segment = new ModeSegment(mode.label, mode.toggle, this);
        // A squeezed segment would cut its label: the switch keeps its size or steps aside.
        segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        _segments.append(segment);
        row->addWidget(segment);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            qOverload<>(&QWidget::update));
}

void ModeSwitch::refresh() {
    for (int i = 0; i < _modes.size(); ++i)
        _segments[i]->setSelected(_modes[i].isOn && _modes[i].isOn());
    update();
}

void ModeSwitch::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.hairline(), 1));
    painter.setBrush(colors.isDark() ? QColor(0, 0, 0, qRound(0.22 * 255))
                                     : VestrelColors::withOpacity(colors.foreground(), 0.05));
    // The half-pixel inset centres the 1 pixel outline on whole pixels and keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The glow of the highlighted segments, under them.
    for (ModeSegment* segment : std::as_const(_segments)) {
        // Painted here because a segment cannot draw outside its own rectangle, and child widgets
        // are painted after their parent. The glow follows the selected flag, so it switches at
        // once while the fill still fades.
        if (segment->isSelected())
            paintShadow(painter, QRectF(segment->geometry()), kSegmentRadius,
                        GlassShadow{colors.glow(), QPointF(0, 0), 10, -3});
    }
}
