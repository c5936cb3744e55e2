#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPixmap>
#include <QPointF>
#include <QRect>

class QPainter;
class QWidget;

// A drop shadow of a glass box: blur is the blur radius in pixels (as in CSS box shadows),
// spread grows (or, negative, shrinks) the box before blurring.
struct GlassShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;

    bool operator==(const GlassShadow&) const = default;
};

// The Gaussian deviation matching a shadow's blur radius.
qreal shadowSigma(qreal blurRadius);

// How far beyond the box a shadow reaches on each side.
QMargins shadowExtent(const GlassShadow& shadow);

// Paints shadow for a rounded box.
void paintShadow(QPainter& painter, const QRectF& box, qreal radius, const GlassShadow& shadow);

// A Gaussian blur (three box passes, edges extended) of the image with deviation sigma in
// device pixels; large deviations are computed on a reduced copy.
QImage blurredImage(const QImage& source, qreal sigma);

// What lies behind widget within rect (widget coordinates): the widget's window and every
// widget beneath this one in stacking order, and, for a translucent top-level window with a
// parent, that parent's window. The widget itself and anything above it are left out.
QImage renderBehind(const QWidget* widget, const QRect& rect);

// A blurred copy of what lies behind a widget, kept until the widget moves, resizes or is
// invalidated.
class BackdropCache {
public:
    // The blurred backdrop for widget's rect (widget coordinates, device pixel ratio set).
    const QPixmap& backdrop(const QWidget* widget, qreal sigma, bool forceRefresh);
    void invalidate() { _valid = false; }

private:
    QPixmap _pixmap;
    QRect _windowRect;
    qreal _sigma = -1;
    bool _valid = false;
};
