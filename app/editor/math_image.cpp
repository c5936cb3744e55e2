#include "editor/math_image.h"

#include <QPainter>
#include <QSvgRenderer>

struct MathImage::Data {
    QByteArray svg;
    QRectF viewBox; // in MathJax units, 1000 per em; y = 0 is the baseline
};

MathImage MathImage::fromSvg(const QByteArray& svg) {
    Q_UNUSED(svg);
    return {};
}

QSizeF MathImage::sizeEm() const {
    return _data ? _data->viewBox.size() / 1000.0 : QSizeF();
}

qreal MathImage::ascentEm() const {
    return _data ? -_data->viewBox.top() / 1000.0 : 0;
}

qreal MathImage::descentEm() const {
    return _data ? _data->viewBox.bottom() / 1000.0 : 0;
}

QSizeF MathImage::size(qreal fontPixelSize, qreal maxWidth) const {
    QSizeF s = sizeEm() * fontPixelSize;
    if (maxWidth > 0 && s.width() > maxWidth)
        s *= maxWidth / s.width();
    return s;
}

qreal MathImage::descent(qreal fontPixelSize, qreal maxWidth) const {
    const QSizeF full = sizeEm() * fontPixelSize;
    const qreal scale = maxWidth > 0 && full.width() > maxWidth ? maxWidth / full.width() : 1.0;
    return descentEm() * fontPixelSize * scale;
}

qreal MathImage::ascent(qreal fontPixelSize, qreal maxWidth) const {
    return size(fontPixelSize, maxWidth).height() - descent(fontPixelSize, maxWidth);
}

QByteArray MathImage::svgFor(const QColor& color) const {
    if (!_data)
        return {};
    QByteArray out = _data->svg;
    out.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return out;
}

void MathImage::paint(QPainter* painter, const QRectF& target, const QColor& color) const {
    if (!_data)
        return;
    QSvgRenderer renderer(svgFor(color));
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(painter, target);
}

QImage MathImage::render(qreal fontPixelSize, const QColor& color, qreal devicePixelRatio,
                         qreal maxWidth) const {
    if (!_data)
        return {};
    const QSizeF logical = size(fontPixelSize, maxWidth);
    const QSize pixels = (logical * devicePixelRatio).toSize().expandedTo(QSize(1, 1));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(&painter, QRectF(QPointF(0, 0), logical), color);
    return image;
}
