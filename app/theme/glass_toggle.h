#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;

// An on/off switch: a 34 × 19 track (accent when on, foreground at 18 % when off) with a white
// knob that slides to the right end when on. A click, or Space or Enter while it has keyboard
// focus, calls onChanged with the opposite value; the knob and track animate over 160 ms.
// Without onChanged the switch is disabled: drawn at 40 %, not focusable, no hand pointer.
// Accessibility services see a checkable button with its state.
class GlassToggle : public QAbstractButton {
    Q_OBJECT
public:
    using OnChanged = std::function<void(bool)>;

    static constexpr int kTrackWidth = 34;
    static constexpr int kTrackHeight = 19;
    static constexpr int kKnobSize = 15;
    static constexpr int kAnimationMs = 160;

    explicit GlassToggle(bool value = false, OnChanged onChanged = {}, QWidget* parent = nullptr);

    bool value() const { return isChecked(); }
    // Shows value (animated when visible) without calling onChanged.
    void setValue(bool value);
    void setOnChanged(OnChanged onChanged);

    // Knob position from 0 (left, off) to 1 (right, on), as currently drawn.
    qreal knobPosition() const { return _position; }
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateTo(bool on);
    QRectF trackRect() const;

    OnChanged _onChanged;
    qreal _position = 0;
    QVariantAnimation* _animation = nullptr;
};
