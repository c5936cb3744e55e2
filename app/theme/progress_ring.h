#pragma once

#include <QColor>
#include <QWidget>

// A small spinning ring that stands for work in progress: a faint full circle with a bright arc
// running round it. It turns only while visible.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr, int size = 16, qreal stroke = 2);

    QSize sizeHint() const override { return QSize(_size, _size); }

    // The ring's colour; without one it follows the palette's button text.
    void setColor(const QColor& color);
    QColor color() const;

    bool isTurning() const { return _timer != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int _size;
    qreal _stroke;
    int _angle = 0;
    int _timer = 0;
    QColor _color;
};
