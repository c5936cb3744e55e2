#pragma once

#include <QEasingCurve>

// The ease-out curve of the glass controls' transitions: a cubic Bézier through (0, 0) and
// (0.58, 1), fast at first and settling gently.
inline QEasingCurve easeOutCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}
