/*
 * Builds the small controls of the settings panels: slim scroll bars, slider rows and a tab strip.
 * SliderSpec converts between the whole steps a slider can stand on and the double a setting
 * stores; SliderRow keeps that double itself, because a stored value may lie between two steps. A
 * user's move runs from the slider's valueChanged through _moved to the row's callback. TabStrip
 * paints and hit-tests with the same rectangles and only reports a choice: the selection moves
 * when setCurrent is called. Colours are written into the style sheets as text, so a theme change
 * has to build them again.
 */
#include "settings/panels/settings_rows.h"

#include "theme/application_fonts.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

void styleSlimBar(QScrollBar* bar) {
    const VestrelColors colors = VestrelColors::of(bar);
    const QString handle =
        VestrelColors::css(VestrelColors::withOpacity(colors.foreground(), 0.22));
    const QString hover = VestrelColors::css(VestrelColors::withOpacity(colors.foreground(), 0.4));
    bar->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical{background:transparent;border:none;width:10px;margin:2px 2px 2px "
            "0;}"
            "QScrollBar:horizontal{background:transparent;border:none;height:10px;"
            "margin:0 2px 2px 2px;}"
            "QScrollBar::handle:vertical{background:%1;border-radius:4px;min-height:28px;}"
            "QScrollBar::handle:horizontal{background:%1;border-radius:4px;min-width:28px;}"
            "QScrollBar::handle:hover,QScrollBar::handle:pressed{background:%2;}"
            "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0;border:none;"
            "background:none;}"
            "QScrollBar::add-page,QScrollBar::sub-page{background:none;}")
            .arg(handle, hover));
}

} // namespace

void useSlimScrollBars(QAbstractScrollArea* area) {
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        styleSlimBar(bar);
        // The bar is the context of the connection, which therefore ends with the bar, and the
        // captured pointer is not used after that.
        QObject::connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, bar,
                         [bar] { styleSlimBar(bar); });
    }
}

double SliderSpec::valueAt(int step) const {
    // The sum stays in whole numbers and is divided once, so no rounding error builds up: with
    // minUnits 12, stepUnits 1 and denominator 10, step 1 gives 13 / 10, the same double as the
    // literal 1.3.
    return double(minUnits + step * stepUnits) / double(denominator);
}

int SliderSpec::stepFor(double value) const {
    // NaN and both infinities go to step 0, since lround has no defined result for them.
    if (!std::isfinite(value))
        return 0;
    // With minUnits 10, stepUnits 1 and denominator 10, the value 1.26 gives 12.6 - 10 = 2.6 and
    // so step 3. stepUnits must not be 0, nor steps negative, as clamp needs ordered bounds.
    const double step = (value * denominator - minUnits) / stepUnits;
    return int(std::clamp(std::lround(step), 0L, long(steps)));
}

void StepSlider::wheelEvent(QWheelEvent* event) {
    // A notch is 120 units, but fine wheels and touchpads send less per event, so the rest is
    // carried over: three events of 50 add up to 150, which makes one step and leaves 30. Downward
    // turns work alike, as / and % both cut towards zero.
    _wheelRemainder += event->angleDelta().y();
    const int notches = _wheelRemainder / 120;
    _wheelRemainder %= 120;
    if (notches != 0)
        setValue(value() + (invertedControls() ? -notches : notches));
    // Accepted even when no whole notch came together, so that a surrounding scroll area does not
    // scroll along.
    event->accept();
}

SliderRow::SliderRow(SliderSpec spec, std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), _spec(std::move(spec)), _onChanged(std::move(onChanged)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    _label = new QLabel(_spec.label, this);
    _label->setFont(bodyFont(14));
    // The sliders of all rows start at one edge, whatever their labels' lengths.
    _label->setMinimumWidth(kLabelWidth);
    row->addWidget(_label);
    _slider = new StepSlider(Qt::Horizontal, this);
    _slider->setRange(0, _spec.steps);
    _slider->setSingleStep(1);
    _slider->setPageStep(1);
    // With tracking, valueChanged arrives during a drag and not just at its end; the text, the
    // bubble and the setting follow the thumb through it.
    _slider->setTracking(true);
    _slider->setAccessibleName(_spec.label);
    _slider->setFocusPolicy(Qt::StrongFocus);
    _slider->setCursor(Qt::PointingHandCursor);
    row->addWidget(_slider, 1);
    _valueLabel = new QLabel(this);
    _valueLabel->setFont(bodyFont(12));
    _valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (_spec.valueBoxWidth > 0)
        _valueLabel->setFixedWidth(_spec.valueBoxWidth);
    row->addWidget(_valueLabel);
    // Values set from code emit valueChanged too; those arrive under a signal blocker.
    connect(_slider, &QSlider::valueChanged, this, &SliderRow::_moved);
    connect(_slider, &QSlider::sliderPressed, this, &SliderRow::_showBubble);
    connect(_slider, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &SliderRow::_restyle);
    _restyle();
}

void SliderRow::_restyle() {
    // An accent track and a round accent thumb: the platform's grey thumb is hard to see on
    // dark themes. The style sheet also places the handle, so clicks and the drag bubble agree
    // with what is drawn.
    const VestrelColors colors = VestrelColors::of(this);
    const QColor accent = colors.accent();
    _slider->setStyleSheet(
        QStringLiteral(
            "QSlider{min-height:22px;background:transparent;}"
            "QSlider::groove:horizontal{height:4px;border-radius:2px;background:%1;}"
            "QSlider::sub-page:horizontal{height:4px;border-radius:2px;background:%2;}"
            "QSlider::add-page:horizontal{height:4px;border-radius:2px;background:%1;}"
            "QSlider::handle:horizontal{width:16px;height:16px;margin:-6px 0;border-radius:8px;"
            "background:%2;border:2px solid %3;}"
            "QSlider::handle:horizontal:hover,QSlider::handle:horizontal:focus{border-color:%4;}"
            "QSlider::sub-page:horizontal:disabled,QSlider::handle:horizontal:disabled{"
            "background:%5;}")
            .arg(VestrelColors::css(
                     VestrelColors::withOpacity(accent, colors.isDark() ? 0.28 : 0.22)),
                 VestrelColors::css(accent), VestrelColors::css(colors.background()),
                 VestrelColors::css(VestrelColors::withOpacity(accent, 0.45)),
                 VestrelColors::css(colors.faint())));
}

void SliderRow::setValue(double value) {
    _value = value;
    // Without the blocker, a stored 1.26 on steps of 0.1 would move the thumb to 1.3, and _moved
    // would write that 1.3 back over the stored value.
    const QSignalBlocker quiet(_slider);
    _slider->setValue(_spec.stepFor(value));
    _valueLabel->setText(valueText());
}

QString SliderRow::valueText() const {
    return _spec.shown ? _spec.shown(_value) : QString::number(_value);
}

QString SliderRow::dragText() const {
    return _spec.dragged ? _spec.dragged(_value) : valueText();
}

void SliderRow::_moved(int step) {
    const double value = _spec.valueAt(step);
    if (value == _value)
        return;
    // Set before the texts and the callback: valueText and dragText read _value, not the slider.
    _value = value;
    _valueLabel->setText(valueText());
    // Keys and the wheel also end up here, but the bubble belongs to a drag.
    if (_slider->isSliderDown())
        _showBubble();
    if (_onChanged)
        _onChanged(value);
}

void SliderRow::_showBubble() {
    QStyleOptionSlider option;
    // QSlider::initStyleOption is protected, so the fields that place the handle are filled in by
    // hand and the style is asked for its rectangle.
    option.initFrom(_slider);
    option.orientation = Qt::Horizontal;
    option.minimum = _slider->minimum();
    option.maximum = _slider->maximum();
    option.sliderPosition = _slider->sliderPosition();
    option.sliderValue = _slider->value();
    const QRect handle = _slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                          QStyle::SC_SliderHandle, _slider);
    const QPoint at = _slider->mapToGlobal(QPoint(handle.center().x() - 12, handle.top() - 34));
    QToolTip::showText(at, dragText(), _slider);
}

// ---- TabStrip ----

TabStrip::TabStrip(const QStringList& labels, std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent), _labels(labels), _onSelect(std::move(onSelect)) {
    QFont font = bodyFont(13.5);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void TabStrip::setCurrent(int index) {
    _current = index;
    update();
}

QRect TabStrip::tabRect(int index) const {
    const int count = std::max<int>(1, int(_labels.size()));
    // Whole-pixel widths: three tabs in 400 px get 133 px each, and the last pixel belongs to
    // none. The count is at least 1, so an empty strip does not divide by zero.
    const int width = this->width() / count;
    return QRect(index * width, 0, width, height());
}

void TabStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VestrelColors colors = VestrelColors::of(this);
    p.setFont(font());
    for (int i = 0; i < _labels.size(); ++i) {
        const QRect box = tabRect(i);
        const bool selected = i == _current;
        p.setPen(selected ? colors.accent() : colors.faint());
        p.drawText(box, Qt::AlignCenter, _labels[i]);
        if (selected) {
            const int textWidth = QFontMetrics(font()).horizontalAdvance(_labels[i]);
            // The underline reaches 6 px past the text on both sides: 60 px of text centred at 100
            // gives a bar from 64 to 136.
            const QRectF bar(box.center().x() - textWidth / 2.0 - 6, height() - 3, textWidth + 12,
                             3);
            p.setPen(Qt::NoPen);
            p.setBrush(colors.accent());
            p.drawRoundedRect(bar, 1.5, 1.5);
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(VestrelColors::withOpacity(colors.accent(), 0.6), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // The half pixels put the 1 px line on pixel centres, which keeps it sharp under
        // antialiasing.
        p.drawRoundedRect(QRectF(tabRect(_current)).adjusted(6.5, 6.5, -6.5, -6.5), 6, 6);
    }
    p.fillRect(QRect(0, height() - 1, width(), 1), colors.hairline());
}

void TabStrip::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < _labels.size(); ++i) {
        if (tabRect(i).contains(event->position().toPoint())) {
            _onSelect(i);
            return;
        }
    }
}

void TabStrip::keyPressEvent(QKeyEvent* event) {
    // The selection does not wrap: at either end the key goes to the base class, which leaves it
    // to the parent.
    if (event->key() == Qt::Key_Left && _current > 0)
        _onSelect(_current - 1);
    else if (event->key() == Qt::Key_Right && _current + 1 < _labels.size())
        _onSelect(_current + 1);
    else
        QWidget::keyPressEvent(event);
}
