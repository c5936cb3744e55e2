#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

// The scroll position of one tab. It outlives the tab's view: the view binds to it while it is
// on screen (attach, reporting the scroll range and user scrolling), and the model keeps the
// offset for when the tab is shown again. Programmatic scrolls (jumps to a block) go through
// jumpTo or animateTo; the view follows offsetChanged.
class ScrollPosition : public QObject {
    Q_OBJECT
public:
    explicit ScrollPosition(QObject* parent = nullptr);

    double offset() const { return _offset; }
    double maxExtent() const { return _maxExtent; }
    // Whether a view shows this position now.
    bool isAttached() const { return _attached; }

    // For the view.
    void attach();
    void detach();
    void setMaxExtent(double extent);
    // The user scrolled: stops an animation and takes the offset.
    void setOffsetFromView(double offset);

    // Moves at once, within the scroll range.
    void jumpTo(double offset);
    // Moves smoothly to offset (clamped to the range) over durationMs.
    void animateTo(double offset, int durationMs = 250,
                   QEasingCurve curve = QEasingCurve::OutCubic);
    bool isAnimating() const { return _animation.state() == QAbstractAnimation::Running; }
    // Where the running animation ends, else the offset.
    double targetOffset() const {
        return isAnimating() ? _animation.endValue().toDouble() : _offset;
    }

    // Stops animations and drops every listener; the tab is gone.
    void dispose();

signals:
    void offsetChanged(double offset);
    void attachedChanged(bool attached);

private:
    double _clamp(double offset) const;
    void _set(double offset);

    double _offset = 0;
    double _maxExtent = 0;
    bool _attached = false;
    QVariantAnimation _animation;
};
