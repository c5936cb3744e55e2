/*
 * Turns MathJax's SVG text into a form QtSvg can draw, then measures and paints it at a given font
 * size and colour. fromSvg reads the XML into a small node tree, settles the view box, rewrites
 * nested viewports as groups and writes the tree back to text. That text and the box are kept in
 * data shared between copies. The measurements come from the box alone; drawing puts the colour
 * into the text and goes through a renderer cached for the last colour. An image without data
 * measures zero and draws nothing.
 */
#include "editor/math_image.h"

#include <QList>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace {

// MathJax's units: 1000 per em, and its ex is the font's x-height.
constexpr qreal kUnitsPerEm = 1000.0;
// One ex is 0.442 em here. Sizes written in ex are multiplied by this to share the view box's
// units.
constexpr qreal kUnitsPerEx = 442.0;

// Serves for elements and for text. A text node keeps its characters in name and leaves both lists
// empty. Attributes are a list, not a map, so they are written back in the order they were read.
struct Node {
    bool isText = false;
    QString name; // element name, or the text
    QList<QPair<QString, QString>> attributes;
    QList<Node> children;

    QString attr(const QString& key) const {
        for (const auto& [k, v] : attributes)
            if (k == key)
                return v;
        // A missing attribute reads like an empty one; use hasAttr where the difference matters.
        return {};
    }
    bool hasAttr(const QString& key) const {
        for (const auto& a : attributes)
            if (a.first == key)
                return true;
        return false;
    }
    // Replaces the value in place when the key exists, because the same attribute twice on one
    // element would be malformed XML.
    void setAttr(const QString& key, const QString& value) {
        for (auto& a : attributes)
            if (a.first == key) {
                a.second = value;
                return;
            }
        attributes.append({key, value});
    }
    void removeAttr(const QString& key) {
        attributes.removeIf([&](const QPair<QString, QString>& a) { return a.first == key; });
    }
};

// Builds the tree with a stack of the open elements; the last entry receives the next child. Fails
// on malformed XML, on a second root element and on nesting deeper than 512. Comments and other
// tokens are dropped.
bool readTree(QXmlStreamReader& reader, Node* root) {
    QList<Node*> stack;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            Node node;
            node.name = reader.name().toString();
            // The reader does not list namespace declarations among the attributes, which is why
            // fromSvg sets xmlns again before writing.
            for (const QXmlStreamAttribute& a : reader.attributes())
                node.attributes.append({a.qualifiedName().toString(), a.value().toString()});
            if (stack.isEmpty()) {
                if (haveRoot)
                    return false;
                *root = std::move(node);
                haveRoot = true;
                stack.append(root);
            } else {
                // Appending may move the children of this list in memory, but the stack holds no
                // pointer to them: earlier siblings were closed and removed before this element
                // started. The pointer to the new child is taken after the append.
                stack.last()->children.append(std::move(node));
                stack.append(&stack.last()->children.last());
            }
            // writeNode, flattenAll and findPath call themselves once per level, so this limit
            // also bounds their recursion.
            if (stack.size() > 512)
                return false;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (stack.isEmpty())
                return false;
            stack.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // Whitespace between elements is dropped. Text that has other characters too is kept
            // whole, with its spaces.
            if (!stack.isEmpty() && !reader.isWhitespace()) {
                Node text;
                text.isText = true;
                text.name = reader.text().toString();
                stack.last()->children.append(std::move(text));
            }
            break;
        default:
            break;
        }
    }
    // A parse error also ends the loop above, so it has to be told apart from a normal end here.
    return haveRoot && !reader.hasError();
}

// The reverse of readTree. The writer escapes special characters itself, so the nodes hold plain,
// unescaped text.
void writeNode(QXmlStreamWriter& writer, const Node& node) {
    if (node.isText) {
        writer.writeCharacters(node.name);
        return;
    }
    writer.writeStartElement(node.name);
    for (const auto& [k, v] : node.attributes)
        writer.writeAttribute(k, v);
    for (const Node& c : node.children)
        writeNode(writer, c);
    writer.writeEndElement();
}

// Takes four finite numbers separated by spaces or commas, such as "0 -750 500 1000". The result
// is written only on success, so a caller's earlier value survives a failure.
bool parseViewBox(const QString& text, QRectF* out) {
    static const QRegularExpression sep(QStringLiteral("[\\s,]+"));
    const QStringList parts = text.trimmed().split(sep, Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return false;
    qreal v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(v[i]))
            return false;
    }
    // Callers divide by the width and height, so a box with no area counts as unusable.
    if (v[2] <= 0 || v[3] <= 0)
        return false;
    *out = QRectF(v[0], v[1], v[2], v[3]);
    return true;
}

// A length in user units; percentages and other units are not lengths here.
bool parseNumber(const QString& text, qreal* out) {
    // Text that is no number, such as "100%", leaves the result as it was. flattenNestedSvg relies
    // on this: a missing x or y stays 0.
    bool ok = false;
    const qreal v = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v))
        *out = v;
    return ok;
}

// A length written in ex, as MathJax writes the root's size ("2.262ex"), in MathJax units.
bool parseEx(const QString& text, qreal* out) {
    QString t = text.trimmed();
    if (!t.endsWith(QLatin1String("ex")))
        return false;
    // "2.262ex" becomes 2.262, and times 442 about 999.8 units, close to one em.
    t.chop(2);
    qreal v = 0;
    if (!parseNumber(t, &v))
        return false;
    *out = v * kUnitsPerEx;
    return true;
}

// Eight significant digits, so 1234.56789 is written as 1234.5679. QString::number ignores the
// user's locale, so the decimal sign is a point, as SVG needs.
QString num(qreal v) {
    return QString::number(v, 'g', 8);
}

// A nested viewport QtSvg would ignore, as a group with the same transform: the viewBox scaled
// into (x, y, width, height) as preserveAspectRatio says (default: centred, whole box shown).
void flattenNestedSvg(Node* node) {
    qreal x = 0, y = 0, w = 0, h = 0;
    parseNumber(node->attr(QStringLiteral("x")), &x);
    parseNumber(node->attr(QStringLiteral("y")), &y);
    QRectF box;
    // Without a usable viewBox, width and height the group gets this shift alone, and its contents
    // keep their scale.
    QString transform = QStringLiteral("translate(%1,%2)").arg(num(x), num(y));
    if (parseViewBox(node->attr(QStringLiteral("viewBox")), &box) &&
        parseNumber(node->attr(QStringLiteral("width")), &w) &&
        parseNumber(node->attr(QStringLiteral("height")), &h) && w > 0 && h > 0) {
        const QString aspect = node->attr(QStringLiteral("preserveAspectRatio")).trimmed();
        qreal sx = w / box.width();
        qreal sy = h / box.height();
        qreal tx = 0, ty = 0;
        if (aspect != QLatin1String("none")) {
            // The smaller scale shows the whole box; "slice" takes the larger and fills the
            // viewport. A 100 x 200 box in a 400 x 400 viewport has scales 4 and 2, so 2 is used;
            // the picture is 200 wide, and half of the 200 spare units becomes tx = 100.
            const bool slice = aspect.contains(QLatin1String("slice"));
            const qreal s = slice ? std::max(sx, sy) : std::min(sx, sy);
            const qreal spareX = w - box.width() * s;
            const qreal spareY = h - box.height() * s;
            const QString align = aspect.isEmpty() ? QStringLiteral("xMidYMid") : aspect;
            tx = align.contains(QLatin1String("xMin"))   ? 0
                 : align.contains(QLatin1String("xMax")) ? spareX
                                                         : spareX / 2;
            ty = align.contains(QLatin1String("YMin"))   ? 0
                 : align.contains(QLatin1String("YMax")) ? spareY
                                                         : spareY / 2;
            sx = sy = s;
        }
        // SVG applies the list from right to left: the box's corner moves to the origin, is
        // scaled, is shifted by its alignment, and last goes to x and y. Another order would scale
        // the shifts too.
        transform += QStringLiteral(" translate(%1,%2) scale(%3,%4) translate(%5,%6)")
                         .arg(num(tx), num(ty), num(sx), num(sy), num(-box.x()), num(-box.y()));
    }
    node->name = QStringLiteral("g");
    // The viewport attributes have done their work in the transform and would have no such meaning
    // on a group.
    node->attributes.clear();
    node->setAttr(QStringLiteral("transform"), transform);
}

// Rewrites nested svg elements at any depth, children before parents. The root is left out because
// it must stay the document's svg element. fixTaggedFormula has to run before this, since it looks
// for svg elements and reads their attributes.
void flattenAll(Node* node, bool isRoot) {
    if (node->isText)
        return;
    for (Node& c : node->children)
        flattenAll(&c, false);
    if (!isRoot && node->name == QLatin1String("svg"))
        flattenNestedSvg(node);
}

// Finds the first element for which pred holds, depth first; its chain of ancestors in *path.
template <typename Pred> bool findPath(Node* node, Pred pred, QList<Node*>* path) {
    if (node->isText)
        return false;
    // On success the path runs from the start node to the match, so the entry before the last is
    // the match's parent. On failure each call takes its own node off again and the path ends as
    // it began.
    path->append(node);
    if (pred(*node))
        return true;
    for (Node& c : node->children)
        if (findPath(&c, pred, path))
            return true;
    path->removeLast();
    return false;
}

// A display formula with \tag: MathJax makes it 100 % wide with no viewBox, the equation in a
// viewport centred on the line and the tag in one aligned right. Laid out here at the formula's
// minimum width: the equation centred and the tag at the right edge, in MathJax units.
bool fixTaggedFormula(Node* root, QRectF* viewBox) {
    QList<Node*> path;
    auto isTable = [](const Node& n) {
        return n.name == QLatin1String("svg") && n.hasAttr(QStringLiteral("data-table"));
    };
    // The parent is needed to reach the table's siblings, which hold the tags; a path of one node
    // has no parent.
    if (!findPath(root, isTable, &path) || path.size() < 2)
        return false;
    Node* wrapper = path[path.size() - 2];
    QRectF tableBox;
    if (!parseViewBox(path.last()->attr(QStringLiteral("viewBox")), &tableBox))
        return false;
    // The equation's own width: its viewBox is 1 unit wide around the centre of the equation.
    const qreal equationWidth = 2 * tableBox.x() + tableBox.width();
    // Measured to the right edge of the widest tag box. It stays 0 when there is no usable one.
    qreal labelWidth = 0;
    for (const Node& c : wrapper->children) {
        QRectF box;
        if (c.name == QLatin1String("svg") && c.hasAttr(QStringLiteral("data-labels")) &&
            parseViewBox(c.attr(QStringLiteral("viewBox")), &box))
            labelWidth = std::max(labelWidth, box.x() + box.width());
    }
    qreal minWidth = 0;
    static const QRegularExpression minWidthRe(QStringLiteral("min-width:\\s*([0-9.]+)ex"));
    // The minimum width is found in the root's style, which fromSvg removes later.
    const QRegularExpressionMatch m = minWidthRe.match(root->attr(QStringLiteral("style")));
    if (m.hasMatch())
        minWidth = m.captured(1).toDouble() * kUnitsPerEx;
    // A table box starting at x = 1499.5 and 1 wide means an equation of 3000. With a tag of 500
    // the width is 3000 + 2 * 500 + 1000 = 5000. The tag is counted on both sides because the
    // equation is centred, and one em is left as a gap. A larger minimum width wins.
    const qreal width =
        std::max({minWidth, equationWidth + 2 * labelWidth + kUnitsPerEm, equationWidth});

    // The viewports become groups placed in the fixed width; the transforms around them, which
    // only undo each other's scaling for the 100 % layout, go.
    for (Node& c : wrapper->children) {
        QRectF box;
        if (c.name != QLatin1String("svg") ||
            !parseViewBox(c.attr(QStringLiteral("viewBox")), &box))
            continue;
        const QString aspect = c.attr(QStringLiteral("preserveAspectRatio"));
        // The anchor is a place on the line and boxAnchor the matching point of the box; their
        // difference is the shift. In a width of 5000, an equation centred at 1500 moves by 1000
        // and covers 1000 to 4000. A tag box from 0 to 500 aligned right moves by 4500. Nothing is
        // scaled or moved vertically, so the table's own y and height serve for the whole picture.
        const qreal anchor = aspect.contains(QLatin1String("xMax"))   ? width
                             : aspect.contains(QLatin1String("xMin")) ? 0
                                                                      : width / 2;
        const qreal boxAnchor = aspect.contains(QLatin1String("xMax"))   ? box.right()
                                : aspect.contains(QLatin1String("xMin")) ? box.left()
                                                                         : box.center().x();
        c.name = QStringLiteral("g");
        c.attributes.clear();
        c.setAttr(QStringLiteral("transform"),
                  QStringLiteral("translate(%1,0)").arg(num(anchor - boxAnchor)));
    }
    wrapper->removeAttr(QStringLiteral("transform"));
    if (!root->children.isEmpty() && !root->children.first().isText)
        root->children.first().removeAttr(QStringLiteral("transform"));
    *viewBox = QRectF(0, tableBox.y(), width, tableBox.height());
    return true;
}

} // namespace

struct MathImage::Data {
    // Still has currentColor in it; svgFor replaces that in a copy.
    QByteArray svg;
    QRectF viewBox; // in MathJax units, 1000 per em; y = 0 is the baseline
    // The parsed picture for the colour last drawn in, so repainting does not parse again.
    mutable QColor rendererColor;
    // Mutable because images hold their data as const, yet painting fills this cache. There is one
    // slot for all copies, so drawing in two colours by turns parses at each change.
    mutable std::unique_ptr<QSvgRenderer> renderer;
};

MathImage MathImage::fromSvg(const QByteArray& svg) {
    // Input that is empty or above 64 MiB gives a null image before any parsing.
    if (svg.isEmpty() || svg.size() > 64 * 1024 * 1024)
        return {};
    QXmlStreamReader reader(svg);
    Node root;
    if (!readTree(reader, &root) || root.name != QLatin1String("svg"))
        return {};

    QRectF viewBox;
    if (!parseViewBox(root.attr(QStringLiteral("viewBox")), &viewBox)) {
        // Tried only when the root has no usable viewBox. On success it has also changed the tree,
        // so it must run before the tree is written.
        if (!fixTaggedFormula(&root, &viewBox)) {
            // No viewBox and not a tagged formula: take the size MathJax wrote in ex.
            qreal w = 0, h = 0;
            if (!parseEx(root.attr(QStringLiteral("width")), &w) ||
                !parseEx(root.attr(QStringLiteral("height")), &h) || w <= 0 || h <= 0)
                return {};
            // With no baseline known, the box ends at y = 0: the whole height counts as ascent and
            // the descent is 0.
            viewBox = QRectF(0, -h, w, h);
        }
    }
    flattenAll(&root, true);

    // The root is sized by its viewBox; the em-based size is applied when drawing.
    root.setAttr(QStringLiteral("viewBox"), QStringLiteral("%1 %2 %3 %4")
                                                .arg(num(viewBox.x()), num(viewBox.y()),
                                                     num(viewBox.width()), num(viewBox.height())));
    // Plain numbers equal to the viewBox replace sizes in ex or percent, so one user unit has one
    // size throughout the document.
    root.setAttr(QStringLiteral("width"), num(viewBox.width()));
    root.setAttr(QStringLiteral("height"), num(viewBox.height()));
    root.removeAttr(QStringLiteral("style"));
    root.setAttr(QStringLiteral("xmlns"), QStringLiteral("http://www.w3.org/2000/svg"));

    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    writeNode(writer, root);
    writer.writeEndDocument();

    auto data = std::make_shared<Data>();
    data->svg = out;
    data->viewBox = viewBox;
    // Data is attached only after all steps have succeeded, so a half-built image cannot be
    // returned.
    MathImage image;
    image._data = std::move(data);
    return image;
}

QSizeF MathImage::sizeEm() const {
    // A box of 1500 x 750 units gives 1.5 x 0.75 em.
    return _data ? _data->viewBox.size() / kUnitsPerEm : QSizeF(0, 0);
}

qreal MathImage::ascentEm() const {
    // In SVG y grows downwards, so the top of a formula is negative: -750 gives an ascent of 0.75
    // em. Descent takes the bottom as it is, and the two add up to the height.
    return _data ? -_data->viewBox.top() / kUnitsPerEm : 0;
}

qreal MathImage::descentEm() const {
    return _data ? _data->viewBox.bottom() / kUnitsPerEm : 0;
}

namespace {
// Shrinks but does not enlarge: a width of 600 with a limit of 300 gives 0.5, and 200 gives 1. A
// limit of zero or less means no limit.
qreal fitScale(QSizeF full, qreal maxWidth) {
    return maxWidth > 0 && full.width() > maxWidth ? maxWidth / full.width() : 1.0;
}
} // namespace

QSizeF MathImage::size(qreal fontPixelSize, qreal maxWidth) const {
    const QSizeF full = sizeEm() * fontPixelSize;
    return full * fitScale(full, maxWidth);
}

qreal MathImage::descent(qreal fontPixelSize, qreal maxWidth) const {
    const QSizeF full = sizeEm() * fontPixelSize;
    // The factor comes from the width and is applied to the descent too, so a shrunken formula
    // still sits on the text's baseline.
    return descentEm() * fontPixelSize * fitScale(full, maxWidth);
}

qreal MathImage::ascent(qreal fontPixelSize, qreal maxWidth) const {
    const QSizeF full = sizeEm() * fontPixelSize;
    return ascentEm() * fontPixelSize * fitScale(full, maxWidth);
}

QByteArray MathImage::svgFor(const QColor& color) const {
    if (!_data)
        return {};
    QByteArray out = _data->svg;
    // The colour is written as #rrggbb, without its alpha, so a translucent colour needs the step
    // below.
    out.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    if (color.alpha() < 255) {
        // The colour's opacity applies to the whole formula.
        const qsizetype at = out.indexOf("<svg");
        // The first "<svg" is the root, as the writer puts it ahead of its children. The attribute
        // goes right after those four characters; an alpha of 128 is written as 0.502.
        if (at >= 0)
            out.insert(at + 4, " opacity=\"" + QByteArray::number(color.alphaF(), 'g', 4) + "\"");
    }
    return out;
}

void MathImage::paint(QPainter* painter, const QRectF& target, const QColor& color) const {
    if (!_data || target.isEmpty())
        return;
    if (!_data->renderer || _data->rendererColor != color) {
        _data->renderer = std::make_unique<QSvgRenderer>(svgFor(color));
        _data->renderer->setAspectRatioMode(Qt::KeepAspectRatio);
        _data->rendererColor = color;
    }
    // A renderer that could not load the text stays in the cache, so it draws nothing and is not
    // parsed again for the same colour.
    if (_data->renderer->isValid())
        _data->renderer->render(painter, target);
}

QImage MathImage::render(qreal fontPixelSize, const QColor& color, qreal devicePixelRatio,
                         qreal maxWidth) const {
    if (!_data || fontPixelSize <= 0 || devicePixelRatio <= 0)
        return {};
    const QSizeF logical = size(fontPixelSize, maxWidth);
    // Rounded up so that the edge is not cut off: 20.3 logical pixels at ratio 2 are 40.6, so 41.
    // At least one pixel each way keeps the image from being null.
    const QSize pixels(std::max(1, int(std::ceil(logical.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(logical.height() * devicePixelRatio))));
    // The product is taken in 64 bits because two large ints could overflow. Above 67,108,864
    // pixels, or 256 MiB at four bytes each, the result is a null image.
    if (qint64(pixels.width()) * pixels.height() > 64 * 1024 * 1024)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before the painter is created, so that the painter works in logical pixels and the
    // logical size below is the right target.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(&painter, QRectF(QPointF(0, 0), logical), color);
    return image;
}
