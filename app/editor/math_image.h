#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <memory>

class QPainter;
class QSvgRenderer;

// A formula as MathJax drew it, made fit for QtSvg and measured in em: the size comes from the
// viewBox at 1000 units per em (MathJax writes its width and height in ex), nested <svg>
// viewports are flattened into transformed groups (QtSvg ignores them, which breaks stretchy
// braces and arrows), and a tagged display formula, which has no viewBox, gets one made from
// its parts. The colour is applied when drawing; nothing here depends on theme or size.
//
// Callers draw display formulas at the body size + 3 and inline ones at the run's size. Copies
// share the parsed picture; use them on the UI thread.
class MathImage {
public:
    MathImage() = default;
    // Parses MathJax's SVG; isNull() when it cannot be used.
    static MathImage fromSvg(const QByteArray& svg);

    bool isNull() const { return !_data; }

    // Size in em; ascent above and descent below the baseline, in em.
    QSizeF sizeEm() const;
    qreal ascentEm() const;
    qreal descentEm() const;

    // Logical size in pixels at a font pixel size, scaled down (never up) to maxWidth when
    // maxWidth > 0. descent() is scaled alike.
    QSizeF size(qreal fontPixelSize, qreal maxWidth = -1) const;
    qreal descent(qreal fontPixelSize, qreal maxWidth = -1) const;
    qreal ascent(qreal fontPixelSize, qreal maxWidth = -1) const;

    // The SVG QtSvg draws, with currentColor replaced by color.
    QByteArray svgFor(const QColor& color) const;

    // Draws into target (logical pixels) in color, keeping the aspect ratio. The picture is
    // parsed once per colour, not per paint.
    void paint(QPainter* painter, const QRectF& target, const QColor& color) const;
    // A picture at the pixel ratio: logical size as size(fontPixelSize, maxWidth), device pixel
    // ratio set, transparent background.
    QImage render(qreal fontPixelSize, const QColor& color, qreal devicePixelRatio,
                  qreal maxWidth = -1) const;

private:
    struct Data;
    std::shared_ptr<const Data> _data;
};
