#pragma once

#include <QSlider>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QLabel;

// Gives a scroll area slim scroll bars in the theme's colours, without arrow buttons (the
// platform's bars are wide and grey in a glass panel). They follow later theme changes.
void useSlimScrollBars(QAbstractScrollArea* area);

// A slider over a fixed number of equal steps. The stored value of step i is computed exactly
// as (minUnits + i * stepUnits) / denominator, so 1.2 + 1 step of 0.1 stores 1.3 and never
// 1.3000000000000003. A stored value off the steps or outside the range shows as stored while
// the thumb stands on the nearest step (an end when outside).
struct SliderSpec {
    QString label;
    int minUnits = 0;
    int stepUnits = 1;
    int steps = 1;
    int denominator = 1;
    // The value beside the slider and the one in the bubble while dragging.
    std::function<QString(double)> shown;
    std::function<QString(double)> dragged;
    // The width of the box holding the shown value (0: as wide as the text).
    int valueBoxWidth = 0;

    double valueAt(int step) const;
    // The step nearest to value, within 0..steps.
    int stepFor(double value) const;
    double minimum() const { return valueAt(0); }
    double maximum() const { return valueAt(steps); }
};

// A slider whose wheel moves one step per notch.
class StepSlider : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int _wheelRemainder = 0;
};

// A slider row: label, slider and the shown value. Writes through onChanged only when the user
// moves the slider (drag, keys, wheel, clicks on the groove), never when setValue shows a value.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 122;

    SliderRow(SliderSpec spec, std::function<void(double)> onChanged, QWidget* parent = nullptr);

    // Shows a stored value: the thumb on its nearest step, the text as stored.
    void setValue(double value);
    double shownValue() const { return _value; }
    QString valueText() const;
    QString dragText() const;
    QSlider* slider() const { return _slider; }
    const SliderSpec& spec() const { return _spec; }

private:
    void _moved(int step);
    void _showBubble();
    void _restyle();

    SliderSpec _spec;
    std::function<void(double)> _onChanged;
    QLabel* _label = nullptr;
    StepSlider* _slider = nullptr;
    QLabel* _valueLabel = nullptr;
    double _value = 0;
};

// A row of tabs: the selected label and its underline in the accent colour, the others faint.
// A click or the arrow keys call onSelect with the index; setCurrent shows the selection.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    TabStrip(const QStringList& labels, std::function<void(int)> onSelect,
             QWidget* parent = nullptr);

    int current() const { return _current; }
    void setCurrent(int index);
    const QStringList& labels() const { return _labels; }
    QRect tabRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList _labels;
    std::function<void(int)> _onSelect;
    int _current = 0;
};
