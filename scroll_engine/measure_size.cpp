#include "scroll_engine/measure_size.h"

#include <QEvent>
#include <QResizeEvent>

MeasureSize::MeasureSize(Callback onChange, QWidget* child, QWidget* parent)
    : QWidget(parent), _onChange(std::move(onChange)) {
    if (child)
        setChild(child);
}

void MeasureSize::setChild(QWidget* child) {
    if (_child == child)
        return;
    if (_child)
        delete _child.data();
    _child = child;
    if (_child) {
        _child->setParent(this);
        _child->setGeometry(rect());
        _child->show();
    }
    _checkSize();
}

int MeasureSize::childHeightForWidth(int width) const {
    if (!_child)
        return 0;
    int height = _child->hasHeightForWidth() ? _child->heightForWidth(width) : -1;
    if (height < 0)
        height = _child->sizeHint().height();
    return std::max({height, _child->minimumHeight(), 0});
}

QSize MeasureSize::sizeHint() const {
    return _child ? _child->sizeHint() : QSize(0, 0);
}

bool MeasureSize::hasHeightForWidth() const {
    return true;
}

int MeasureSize::heightForWidth(int width) const {
    return childHeightForWidth(width);
}

void MeasureSize::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_child)
        _child->setGeometry(rect());
    _checkSize();
}

bool MeasureSize::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        emit childGeometryChanged();
        return true;
    }
    if (event->type() == QEvent::ParentChange && _pending) {
        // The window may have changed: wait for the new one's frame.
        _stopWaiting();
        _waitForFrame();
    }
    return QWidget::event(event);
}

void MeasureSize::_checkSize() {
    const QSize size = _child ? _child->size() : QSize(0, 0);
    if (size == _lastSize)
        return;
    _lastSize = size;
    _waitForFrame();
}

void MeasureSize::_waitForFrame() {
    _pending = true;
    if (_watched)
        return;
    // Every frame of a widget window starts with an update request to its top-level widget;
    // the report is queued from there, so it runs once that frame has been painted.
    QWidget* top = window();
    _watched = top;
    top->installEventFilter(this);
    // Ask for a frame even when this row lies outside the visible area (nothing of it would be
    // repainted then): one pixel of the window is enough.
    if (top->isVisible())
        top->update(QRect(0, 0, 1, 1));
}

void MeasureSize::_stopWaiting() {
    if (_watched)
        _watched->removeEventFilter(this);
    _watched = nullptr;
}

bool MeasureSize::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watched && event->type() == QEvent::UpdateRequest) {
        _stopWaiting();
        QMetaObject::invokeMethod(this, &MeasureSize::_report, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void MeasureSize::_report() {
    if (!_pending)
        return;
    _pending = false;
    // A size that went back to the one reported last before the frame is no change.
    if (_lastSize == _reportedSize)
        return;
    _reportedSize = _lastSize;
    if (_onChange)
        _onChange(_lastSize);
}
