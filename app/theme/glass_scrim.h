#pragma once

#include "theme/glass_painting.h"

#include <QWidget>

// The layer behind a modal panel: covers its parent widget entirely (following its size) and
// shows what lies behind blurred (strength 12) under black at 22 %. A press on it emits pressed(),
// which modal panels take as a click outside them.
class GlassScrim : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBlur = 12;
    static constexpr qreal kDimOpacity = 0.22;

    explicit GlassScrim(QWidget* parent);

    void invalidateBackdrop();

signals:
    void pressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    BackdropCache _backdrop;
};
