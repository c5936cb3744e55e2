#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

// Wraps one child widget, which it keeps filling, and reports the child's laid-out size
// through a callback whenever it differs from the size reported last. The report comes after
// the next frame of the window has been drawn, never from inside a layout pass, so that a
// listener may move or resize rows without re-entering the layout that caused it. A wrapper
// without a child measures as zero. While the window is hidden, reports wait for it to show.
class MeasureSize : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(const QSize& size)>;

    explicit MeasureSize(Callback onChange, QWidget* child = nullptr, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Takes ownership of child (the previous one is deleted) and lays it out to fill the wrapper.
    void setChild(QWidget* child);

    // The size last reported (or about to be); invalid before the first layout.
    QSize lastSize() const { return _lastSize; }
    // Whether a report waits for the next frame.
    bool hasPendingReport() const { return _pending; }

    // The child's height at a width: its height-for-width, else its size hint's height.
    int childHeightForWidth(int width) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    // The child asked for a new geometry (its content changed size); the owner lays the
    // wrapper out again.
    void childGeometryChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _checkSize();
    void _waitForFrame();
    void _stopWaiting();
    void _report();

    Callback _onChange;
    QPointer<QWidget> _child;
    QSize _lastSize;
    QSize _reportedSize;
    bool _pending = false;
    QPointer<QObject> _watched;
};
