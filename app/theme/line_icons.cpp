/*
 * Turns short SVG path fragments into tinted pixmaps. outline() supplies the paths of an icon,
 * rendererFor() wraps them in a complete SVG document and keeps the parsed renderer, and
 * tintedSvg() draws it and replaces its colour. Only the renderers are cached; the pixmap is drawn
 * anew on each call. The cache has no lock, so lineIcon() should stay on the GUI thread, where
 * QPixmap belongs too.
 */
#include "theme/line_icons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

// Shared by the four cloud icons, which append their own strokes after it and so draw them on top.
constexpr const char* kCloud =
    "<path d='M7 18.5h10.5a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.4 9.1 4.7 4.7 0 0 0 7 18.5z'/>";

// Outlines on a 24 × 24 grid, stroked 2 pixels wide with round ends.
QByteArray outline(LineIcon icon) {
    switch (icon) {
    case LineIcon::cloudDone:
        return QByteArray(kCloud) + "<path d='M9.2 13.6l2 2 3.8-3.9'/>";
    case LineIcon::cloudOff:
        return QByteArray(kCloud) + "<path d='M3 3l18 18'/>";
    case LineIcon::cloudUpload:
        return QByteArray(kCloud) +
               "<path d='M12 16.5v-5.5'/><path d='M9.5 13.2L12 10.7l2.5 2.5'/>";
    case LineIcon::cloudSync:
        // The stroke width given here overrides the 2 inherited from the root element, keeping the
        // small arrows inside the cloud from running together.
        return QByteArray(kCloud) + "<path stroke-width='1.6' d='M9.3 13a2.8 2.8 0 0 1 5-1.3'/>"
                                    "<path stroke-width='1.6' d='M14.6 10.4v1.6H13'/>"
                                    "<path stroke-width='1.6' d='M14.7 14.2a2.8 2.8 0 0 1-5 1.1'/>"
                                    "<path stroke-width='1.6' d='M9.4 16.8v-1.6H11'/>";
    case LineIcon::newFolder:
        return "<path d='M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 "
               "1-2-2z'/><path d='M12 10.5v5'/><path d='M9.5 13h5'/>";
    case LineIcon::folder:
        return "<path d='M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 "
               "1-2-2z'/>";
    case LineIcon::save:
        return "<path d='M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z'/>"
               "<path d='M7 3v5h8'/><path d='M7 21v-7h10v7'/>";
    case LineIcon::login:
        return "<path d='M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4'/><path d='M10 16l4-4-4-4'/>"
               "<path d='M14 12H4'/>";
    case LineIcon::sync:
        return "<path d='M20 11a8 8 0 0 0-14.3-4.3'/><path d='M5 3v4h4'/>"
               "<path d='M4 13a8 8 0 0 0 14.3 4.3'/><path d='M19 21v-4h-4'/>";
    case LineIcon::extension:
        return "<path d='M10 4.5a2 2 0 0 1 4 0V6h4a1 1 0 0 1 1 1v4h-1.5a2 2 0 0 0 0 4H19v4a1 1 0 "
               "0 1-1 1h-4v-1.5a2 2 0 0 0-4 0V20H6a1 1 0 0 1-1-1v-4h1.5a2 2 0 0 0 0-4H5V7a1 1 0 "
               "0 1 1-1h4z'/>";
    case LineIcon::close:
        return "<path d='M6 6l12 12'/><path d='M18 6L6 18'/>";
    case LineIcon::chevronUp:
        return "<path d='M7 14l5-5 5 5'/>";
    case LineIcon::chevronDown:
        return "<path d='M7 10l5 5 5-5'/>";
    case LineIcon::dataObject:
        return "<path d='M8 4H7a2 2 0 0 0-2 2v4a2 2 0 0 1-2 2 2 2 0 0 1 2 2v4a2 2 0 0 0 2 2h1'/>"
               "<path d='M16 4h1a2 2 0 0 1 2 2v4a2 2 0 0 0 2 2 2 2 0 0 0-2 2v4a2 2 0 0 1-2 "
               "2h-1'/>";
    }
    // Reached only by a value outside the enumeration, which then yields an SVG without any
    // drawing.
    return {};
}

std::shared_ptr<QSvgRenderer> rendererFor(LineIcon icon) {
    static QHash<int, std::shared_ptr<QSvgRenderer>> cache;
    // The lookup inserts a null pointer the first time an icon is asked for. slot refers into the
    // hash, so nothing may be inserted into it before slot is filled and returned.
    auto& slot = cache[static_cast<int>(icon)];
    if (!slot)
        slot = std::make_shared<QSvgRenderer>(
            QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
                       "stroke='black' stroke-width='2' stroke-linecap='round' "
                       "stroke-linejoin='round'>") +
            outline(icon) + "</svg>");
    return slot;
}

} // namespace

QPixmap tintedSvg(QSvgRenderer& renderer, const QColor& color, int size, qreal devicePixelRatio) {
    // A size of 16 at a ratio of 1.5 gives 24 pixels. The lower bound of 1 avoids a null image,
    // which could not be painted on.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and leftover alpha would show up in the tint.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // SourceIn keeps the alpha already drawn and takes the colour from the fill, so smooth edges
    // survive: a pixel half covered by a stroke ends up half opaque in an opaque color. The black
    // of the outlines never shows.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Marks the 24 pixels of the example as 16 logical ones; without it the icon would be laid out
    // too large.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap lineIcon(LineIcon icon, const QColor& color, int size, qreal devicePixelRatio) {
    return tintedSvg(*rendererFor(icon), color, size, devicePixelRatio);
}
