/*
 * Paints blurred drop shadows and captures a blurred picture of what lies behind a widget. Both
 * paths end in blurredImage(), which imitates a Gaussian with three box blurs, each run along rows
 * and then along columns. paintShadow() draws the box into an image with transparent room around
 * it and blurs that, while BackdropCache::backdrop() blurs what renderBehind() collects and crops
 * it to the widget. Callers work in logical pixels and multiply the deviation by the device pixel
 * ratio before blurring.
 */
#include "theme/glass_painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// A blur of 12 gives 12 * 0.57735 + 0.5 = 7.43. Zero or less means a hard-edged shadow, which
// paintShadow() fills without blurring.
qreal shadowSigma(qreal blurRadius) {
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// Three deviations hold nearly all of a Gaussian. A negative spread is not subtracted, which only
// makes the result larger than needed. Blur 12, spread -2 and offset (0, 8) give 23 left and
// right, 15 at the top and 31 at the bottom.
QMargins shadowExtent(const GlassShadow& shadow) {
    const int reach =
        int(std::ceil(3 * shadowSigma(shadow.blur) + std::max<qreal>(0, shadow.spread)));
    return QMargins(std::max(0, reach - int(std::floor(shadow.offset.x()))),
                    std::max(0, reach - int(std::floor(shadow.offset.y()))),
                    std::max(0, reach + int(std::ceil(shadow.offset.x()))),
                    std::max(0, reach + int(std::ceil(shadow.offset.y()))));
}

namespace {
// Box sizes whose three passes approximate a Gaussian of deviation sigma.
std::array<int, 3> boxesForGauss(qreal sigma) {
    // Sizes have to be odd so that a window has a centre pixel. For sigma 3 the ideal width is
    // sqrt(37) = 6.08, so lower is 5 and upper 7; mIdeal is 1.5, rounded to 2, which gives 5, 5
    // and 7.
    const int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double mIdeal =
        (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const long m = std::lround(mIdeal);
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i)
        sizes[i] = i < m ? lower : upper;
    return sizes;
}

// One box pass along lines of the image: count lines of length pixels, step between pixels of a
// line, lineStep between lines. Pixels outside the line repeat the edge pixel.
void boxPass(const quint32* src, quint32* dst, int lines, int length, qsizetype step,
             qsizetype lineStep, int radius) {
    // A box of size 1 changes nothing, but the caller goes on with dst, so the pixels still have
    // to be copied.
    if (radius <= 0) {
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < length; ++i)
                dst[l * lineStep + i * step] = src[l * lineStep + i * step];
        return;
    }
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        const quint32* in = src + l * lineStep;
        quint32* out = dst + l * lineStep;
        auto at = [&](int i) { return in[qsizetype(std::clamp(i, 0, length - 1)) * step]; };
        std::array<qint64, 4> sum{};
        // The first window is summed in full. After that each step adds the pixel entering and
        // drops the one leaving, so the cost per pixel does not grow with the radius.
        for (int i = -radius; i <= radius; ++i) {
            const quint32 p = at(i);
            for (int c = 0; c < 4; ++c)
                sum[c] += (p >> (8 * c)) & 0xFF;
        }
        for (int i = 0; i < length; ++i) {
            quint32 value = 0;
            // Adding half the window rounds to nearest. An average of bytes stays within 255, so
            // no channel spills into the next.
            for (int c = 0; c < 4; ++c)
                value |= quint32((sum[c] + window / 2) / window) << (8 * c);
            out[qsizetype(i) * step] = value;
            const quint32 added = at(i + radius + 1);
            const quint32 removed = at(i - radius);
            for (int c = 0; c < 4; ++c)
                sum[c] += qint64((added >> (8 * c)) & 0xFF) - qint64((removed >> (8 * c)) & 0xFF);
        }
    }
}
} // namespace

QImage blurredImage(const QImage& source, qreal sigma) {
    if (source.isNull() || sigma <= 0)
        return source;
    // Work on a reduced copy once the deviation is large: the result is smooth anyway.
    const qreal scale = sigma > 3 ? 3.0 / sigma : 1.0;
    QImage work = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize fullSize = work.size();
    // With sigma 12 the scale is 0.25: a 200 by 100 image is blurred at 50 by 25 with deviation 3
    // and enlarged again at the end.
    if (scale < 1) {
        const QSize reduced(std::max(1, int(std::ceil(fullSize.width() * scale))),
                            std::max(1, int(std::ceil(fullSize.height() * scale))));
        work = work.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const int w = work.width();
    const int h = work.height();
    std::vector<quint32> a(qsizetype(w) * h);
    std::vector<quint32> b(a.size());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const quint32*>(work.constScanLine(y)), w,
                    a.data() + qsizetype(y) * w);
    // Rows go from a to b and columns from b back to a, so each round leaves its result in a.
    // Exchanging step and lineStep turns rows into columns.
    for (int size : boxesForGauss(sigma * scale)) {
        const int radius = (size - 1) / 2;
        boxPass(a.data(), b.data(), h, w, 1, w, radius);
        boxPass(b.data(), a.data(), w, h, w, 1, radius);
    }
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        std::copy_n(a.data() + qsizetype(y) * w, w, reinterpret_cast<quint32*>(result.scanLine(y)));
    if (scale < 1)
        result = result.scaled(fullSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.setDevicePixelRatio(source.devicePixelRatio());
    return result;
}

void paintShadow(QPainter& painter, const QRectF& box, qreal radius, const GlassShadow& shadow) {
    if (shadow.color.alpha() == 0)
        return;
    const qreal sigma = shadowSigma(shadow.blur);
    const QRectF shape = box.adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread)
                             .translated(shadow.offset);
    if (shape.isEmpty())
        return;
    const qreal shapeRadius = std::max<qreal>(0, radius + shadow.spread);
    if (sigma <= 0) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow.color);
        painter.drawRoundedRect(shape, shapeRadius, shapeRadius);
        painter.restore();
        return;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Room for the blur to fade out; without it the shadow would end abruptly at the image's
    // border.
    const int margin = int(std::ceil(3 * sigma));
    const QRectF area = shape.adjusted(-margin, -margin, margin, margin);
    QImage image((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow.color);
        p.drawRoundedRect(QRectF(QPointF(margin, margin), shape.size()), shapeRadius, shapeRadius);
    }
    // The image is measured in device pixels, hence sigma * dpr. Setting the ratio afterwards
    // makes it draw at its logical size.
    QImage blurred = blurredImage(image, sigma * dpr);
    blurred.setDevicePixelRatio(dpr);
    painter.drawImage(area.topLeft(), blurred);
}

// Works from the window inwards: at each level the ancestor paints itself without its children,
// then the children below the path to the widget follow one by one. A widget that is itself a
// window has a chain of one and yields a transparent image.
QImage renderBehind(const QWidget* widget, const QRect& rect) {
    const qreal dpr = widget->devicePixelRatioF();
    QImage image((QSizeF(rect.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    if (rect.isEmpty())
        return image;
    QPainter painter(&image);

    // Ancestors from the window down to the widget.
    std::vector<QWidget*> chain;
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.insert(chain.begin(), w);
    QWidget* window = chain.front();

    // A translucent top-level window (a frameless dialog) shows its parent window through it.
    if (window != widget && window->testAttribute(Qt::WA_TranslucentBackground) &&
        window->parentWidget()) {
        QWidget* under = window->parentWidget()->window();
        const QPoint topLeft = under->mapFromGlobal(widget->mapToGlobal(rect.topLeft()));
        under->render(&painter, QPoint(), QRegion(QRect(topLeft, rect.size())),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }

    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        QWidget* ancestor = chain[i];
        QWidget* next = chain[i + 1];
        const QRect area(widget->mapTo(ancestor, rect.topLeft()), rect.size());
        // Only an opaque window fills in its background here; doing so for deeper ancestors would
        // cover what is already painted.
        ancestor->render(&painter, QPoint(), QRegion(area),
                         i == 0 && !ancestor->testAttribute(Qt::WA_TranslucentBackground)
                             ? QWidget::DrawWindowBackground
                             : QWidget::RenderFlags());
        for (QObject* object : ancestor->children()) {
            if (object == next)
                break; // the rest lie above the widget
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || !child->isVisible())
                continue;
            const QRect part = area.intersected(child->geometry());
            if (part.isEmpty())
                continue;
            // part is in the ancestor's coordinates: the offset places it in the image, and the
            // region is moved into the child's own coordinates.
            child->render(&painter, part.topLeft() - area.topLeft(),
                          QRegion(part.translated(-child->pos())), QWidget::DrawChildren);
        }
    }
    return image;
}

// The returned reference is to the cache's own pixmap, which the next refresh replaces. Comparing
// the rectangle within the window also catches moves of an ancestor, which send this widget no
// move event.
const QPixmap& BackdropCache::backdrop(const QWidget* widget, qreal sigma, bool forceRefresh) {
    const QRect inWindow(widget->mapTo(widget->window(), QPoint()), widget->size());
    if (_valid && !forceRefresh && inWindow == _windowRect && sigma == _sigma)
        return _pixmap;
    // Render a margin around the widget so the blur near its edges sees real neighbours.
    const int margin = int(std::ceil(2 * sigma));
    const QRect windowBounds = widget->window()->rect();
    QRect area = inWindow.adjusted(-margin, -margin, margin, margin);
    if (!widget->isWindow())
        area = area.intersected(windowBounds);
    const QRect local = area.translated(-inWindow.topLeft());
    const QImage behind = renderBehind(widget, local);
    const qreal dpr = behind.devicePixelRatio();
    QImage blurred = blurredImage(behind, sigma * dpr);
    // A widget at (10, 50) with margin 40 asks for an area from (-30, 10), which the window clips
    // to (0, 10). local then starts at (-10, -40), so the widget's own pixels begin at (10, 40)
    // times the ratio.
    const QRect crop((QPointF(-local.topLeft()) * dpr).toPoint(),
                     (QSizeF(widget->size()) * dpr).toSize());
    _pixmap = QPixmap::fromImage(blurred.copy(crop));
    _pixmap.setDevicePixelRatio(dpr);
    _windowRect = inWindow;
    _sigma = sigma;
    _valid = true;
    return _pixmap;
}
