/*
 * Draws the icons from SVG fragments kept in the code. A name passes through outline() and
 * svgFor() once, and the parsed renderer then stays in a cache shared by both public functions.
 * yorvIcon() wraps the name in an icon engine that renders afresh at each requested size, while
 * tintedIcon() hands the renderer to tintedSvg() with a colour. The cache has no lock, so calls
 * must come from one thread.
 */
#include "editor/editor_icons.h"

#include "theme/line_icons.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

// Outlines on a 24 × 24 grid, stroked 2 pixels wide with round ends.
const char* outline(IconName name) {
    // The fragments inherit colour, line width and round ends from the root element in svgFor(),
    // and an attribute on a single shape overrides them. Coordinates need room for half the line
    // width: the sidebar frame runs from x 3 to 21, so its ink reaches from 2 to 22.
    switch (name) {
    case IconName::sidebar:
        return "<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M9 4v16'/>";
    case IconName::bookOpen:
        return "<path d='M2 5h6a4 4 0 0 1 4 4v11a3 3 0 0 0-3-3H2z'/>"
               "<path d='M22 5h-6a4 4 0 0 0-4 4v11a3 3 0 0 1 3-3h7z'/>";
    case IconName::pencil:
        return "<path d='M16 3l5 5L8 21H3v-5z'/><path d='M13 6l5 5'/>";
    case IconName::terminal:
        return "<path d='M4 17l6-5-6-5'/><path d='M12 19h8'/>";
    case IconName::search:
        return "<circle cx='11' cy='11' r='7'/><path d='M21 21l-5-5'/>";
    case IconName::newNote:
        return "<path d='M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z'/>"
               "<path d='M14 3v6h6'/><path d='M12 12v6'/><path d='M9 15h6'/>";
    case IconName::folderOpen:
        return "<path d='M3 18V6a2 2 0 0 1 2-2h4l2 2h7a2 2 0 0 1 2 2v2'/>"
               "<path d='M3 18l2.4-6.6A2 2 0 0 1 7.3 10H21a1 1 0 0 1 .95 1.3l-2.3 7.3A2 2 0 0 1 "
               "17.7 20H5a2 2 0 0 1-2-2z'/>";
    case IconName::save:
        return "<path d='M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z'/>"
               "<path d='M7 3v5h8'/><path d='M7 21v-7h10v7'/>";
    case IconName::share:
        return "<circle cx='18' cy='5' r='3'/><circle cx='6' cy='12' r='3'/>"
               "<circle cx='18' cy='19' r='3'/><path d='M8.6 13.5l6.8 4'/><path d='M15.4 6.5l-6.8 "
               "4'/>";
    case IconName::gear:
        // The teeth start where the ring ends: the ring of radius 7 around 12 has its top at y 5,
        // and the upper tooth runs from y 2 to 5. A change of the radius has to move the teeth
        // too.
        return "<circle cx='12' cy='12' r='3'/><circle cx='12' cy='12' r='7'/>"
               "<path d='M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1"
               "M4.9 19.1l2.1-2.1M17 7l2.1-2.1'/>";
    case IconName::undo:
        return "<path d='M9 14L4 9l5-5'/><path d='M4 9h11a5 5 0 0 1 0 10h-3'/>";
    case IconName::redo:
        return "<path d='M15 14l5-5-5-5'/><path d='M20 9H9a5 5 0 0 0 0 10h3'/>";
    case IconName::bold:
        // The heavier stroke overrides the inherited 2. Both bowls are half circles of radius 4,
        // so they span y 4 to 12 and 12 to 20 and share the middle line.
        return "<path stroke-width='2.6' d='M7 4h6a4 4 0 0 1 0 8H7z'/>"
               "<path stroke-width='2.6' d='M7 12h7a4 4 0 0 1 0 8H7z'/>";
    case IconName::italic:
        return "<path d='M19 4h-9'/><path d='M14 20H5'/><path d='M15 4L9 20'/>";
    case IconName::underline:
        return "<path d='M6 4v6a6 6 0 0 0 12 0V4'/><path d='M4 21h16'/>";
    case IconName::strikethrough:
        return "<path d='M16 5H10a3 3 0 0 0-2.6 4.5'/><path d='M14 12a4 4 0 0 1 0 8H7'/>"
               "<path d='M4 12h16'/>";
    case IconName::code:
        return "<path d='M16 18l6-6-6-6'/><path d='M8 6l-6 6 6 6'/>";
    case IconName::highlighter:
        return "<path d='M9 11l-6 6v3h9l3-3'/>"
               "<path d='M22 12l-4.6 4.6a2 2 0 0 1-2.8 0l-5.2-5.2a2 2 0 0 1 0-2.8L14 4'/>";
    case IconName::titleLetter:
        return "<path d='M5 5h14'/><path d='M12 5v14'/><path d='M9 19h6'/>";
    case IconName::textFields:
        return "<path d='M3 6h11'/><path d='M8.5 6v13'/><path d='M14 12h7'/><path d='M17.5 12v7'/>";
    case IconName::quote:
        return "<path d='M5 18c2.5-1 4-3 4-6V7H4v5h5'/><path d='M15 18c2.5-1 4-3 4-6V7h-5v5h5'/>";
    case IconName::bulletList:
        // Each bullet is a line only 0.01 long. The inherited round ends turn it into a dot as
        // wide as its stroke, here 3; the dots in the notice icons work the same way.
        return "<path d='M9 6h12M9 12h12M9 18h12'/>"
               "<path stroke-width='3' d='M4 6h.01M4 12h.01M4 18h.01'/>";
    case IconName::numberedList:
        return "<path d='M10 6h11M10 12h11M10 18h11'/><path stroke-width='1.6' d='M4 4h1v5'/>"
               "<path stroke-width='1.6' d='M3.5 14h2.5l-2.5 4h2.5'/>";
    case IconName::checklist:
        return "<path d='M3 6l2 2 3-3'/><path d='M3 16l2 2 3-3'/><path d='M12 7h9'/>"
               "<path d='M12 17h9'/>";
    case IconName::horizontalLine:
        return "<path d='M3 12h18'/>";
    case IconName::image:
        return "<rect x='3' y='3' width='18' height='18' rx='2'/><circle cx='9' cy='9' r='2'/>"
               "<path d='M21 15l-5-5L5 21'/>";
    case IconName::plus:
        return "<path d='M12 5v14'/><path d='M5 12h14'/>";
    case IconName::editNote:
        return "<path d='M4 6h10M4 11h7M4 16h4'/>"
               "<path d='M18.5 8.5a2.1 2.1 0 0 1 3 3L14 19l-4 1 1-4z'/>";
    case IconName::copy:
        // The rear sheet is an open path that stops at (5,15) and (15,5). Nothing is filled, so a
        // closed outline would show through the front sheet.
        return "<rect x='9' y='9' width='12' height='12' rx='2'/>"
               "<path d='M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1'/>";
    case IconName::infoOutline:
        return "<circle cx='12' cy='12' r='9'/><path d='M12 11v5'/>"
               "<path stroke-width='2.6' d='M12 7.5h.01'/>";
    case IconName::warningSign:
        return "<path d='M10.3 3.9L2.4 17.5A2 2 0 0 0 4.1 20.5h15.8a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 "
               "0 0-3.4 0z'/><path d='M12 9v4'/><path stroke-width='2.6' d='M12 17h.01'/>";
    case IconName::checkCircle:
        return "<circle cx='12' cy='12' r='9'/><path d='M8 12.5l2.8 2.8L16.5 9.5'/>";
    case IconName::errorOutline:
        return "<path d='M8.3 3h7.4L21 8.3v7.4L15.7 21H8.3L3 15.7V8.3z'/><path d='M12 8v5'/>"
               "<path stroke-width='2.6' d='M12 16.5h.01'/>";
    case IconName::notePencil:
        return "<path d='M11 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-5'/>"
               "<path d='M17.5 2.5a2.1 2.1 0 0 1 3 3L12 14l-4 1 1-4z'/>";
    case IconName::lightbulb:
        return "<path d='M9 18h6'/><path d='M10 21h4'/>"
               "<path d='M12 3a6 6 0 0 0-3.6 10.8c.7.6 1.1 1.3 1.1 2.2h5c0-.9.4-1.6 1.1-2.2A6 6 0 "
               "0 0 "
               "12 3z'/>";
    case IconName::helpCircle:
        // Adjacent literals join without a separator, so the space that ends a piece matters.
        // Without it "-2.4" and "2.2" would merge into "-2.42.2", which reads as -2.42 and .2.
        return "<circle cx='12' cy='12' r='9'/><path d='M9.6 9.2a2.5 2.5 0 0 1 4.8.8c0 1.7-2.4 "
               "2.2-2.4 3.6'/><path stroke-width='2.6' d='M12 17h.01'/>";
    case IconName::tree:
        return "<rect x='9' y='3' width='6' height='5' rx='1'/><rect x='3' y='16' width='6' "
               "height='5' rx='1'/><rect x='15' y='16' width='6' height='5' rx='1'/>"
               "<path d='M12 8v4M6 16v-4h12v4'/>";
    case IconName::timeline:
        // The circles sit on the bends of the line: from (3,17) a step of 5,-6 leads to (8,11),
        // and one of 5,4 to (13,15). Move them together.
        return "<path d='M3 17l5-6 5 4 8-9'/><circle cx='8' cy='11' r='1.6'/>"
               "<circle cx='13' cy='15' r='1.6'/>";
    case IconName::dataObject:
        // The second brace mirrors the first about x 12, so matching x values add up to 24, such
        // as 8 and 16.
        return "<path d='M8 4H7a2 2 0 0 0-2 2v4a2 2 0 0 1-2 2 2 2 0 0 1 2 2v4a2 2 0 0 0 2 2h1'/>"
               "<path d='M16 4h1a2 2 0 0 1 2 2v4a2 2 0 0 0 2 2 2 2 0 0 0-2 2v4a2 2 0 0 1-2 2h-1'/>";
    case IconName::chevronRight:
        return "<path d='M10 7l5 5-5 5'/>";
    case IconName::chevronDown:
        return "<path d='M7 10l5 5 5-5'/>";
    case IconName::checkboxChecked:
        // A filled box with the tick cut out of it.
        return "<path stroke='none' fill='black' fill-rule='evenodd' d='M5 3h14a2 2 0 0 1 2 "
               "2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M6.3 12.4L7.7 11l3 3 "
               "5.6-5.6 1.4 1.4-7 7z'/>";
    case IconName::checkboxBlank:
        // With half the stroke outside the rectangle, the ink spans 3 to 21, the same as the
        // filled box of checkboxChecked, so the box keeps its size when its state changes.
        return "<rect x='4' y='4' width='16' height='16' rx='2'/>";
    case IconName::formatQuote:
        // Filled shapes turn the inherited stroke off, which would otherwise thicken them. The
        // second mark is the first moved 9 to the right.
        return "<path stroke='none' fill='black' d='M4 17.5h4.5l2.5-5V5H4v7.5h3zM13 "
               "17.5h4.5l2.5-5V5h-7v7.5h3z'/>";
    }
    // Every enumerator returns above, so only a value cast from outside the list arrives here.
    // Leaving out a default label lets a compiler warn when a new icon has no case.
    return "";
}

// SVG fills shapes with black unless told otherwise, so without fill='none' closed outlines would
// become solid. The viewBox maps the 24-unit grid onto whatever rectangle is rendered.
QByteArray svgFor(IconName name) {
    return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
                      "stroke='black' stroke-width='2' stroke-linecap='round' "
                      "stroke-linejoin='round'>") +
           outline(name) + "</svg>";
}

// Looking up a new name inserts a null pointer, which the test then fills, so each name is parsed
// on first use. Entries are not removed, which limits the cache to one renderer per icon.
std::shared_ptr<QSvgRenderer> rendererFor(IconName name) {
    static QHash<int, std::shared_ptr<QSvgRenderer>> cache;
    auto& slot = cache[static_cast<int>(name)];
    if (!slot)
        slot = std::make_shared<QSvgRenderer>(svgFor(name));
    return slot;
}

// Holds just the name and ignores mode and state, so a disabled or checked icon looks like the
// normal one unless the view changes it.
class OutlineIconEngine : public QIconEngine {
public:
    explicit OutlineIconEngine(IconName name) : _name(name) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        rendererFor(_name)->render(painter, rect);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels; without this fill, leftovers would show around
        // the lines.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, image.rect(), mode, state);
        // Painting has to finish before the image is converted, as the painter is still active on
        // it until then.
        painter.end();
        return QPixmap::fromImage(image);
    }

    // QIcon calls this when it needs an engine of its own, and the caller owns the result. Copying
    // the name suffices because the renderers are shared.
    QIconEngine* clone() const override { return new OutlineIconEngine(_name); }

private:
    IconName _name;
};

} // namespace

QIcon yorvIcon(IconName name) {
    // QIcon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new OutlineIconEngine(name));
}

// Shares the cached renderer with the black icons, so asking for another colour or size does not
// parse the outline again.
QPixmap tintedIcon(IconName name, const QColor& color, int size, qreal devicePixelRatio) {
    return tintedSvg(*rendererFor(name), color, size, devicePixelRatio);
}
