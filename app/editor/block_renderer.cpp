/*
 * Turns a document block into the widget that shows it, and a click on that widget back into a
 * caret offset in the block's Markdown. buildBlock picks an edit field or a read view, wraps it in
 * a BlockRow and names it for screen readers; _blockIn picks the view by kind and is called again
 * by quotes and callouts, handing their text style down to their children. Settings sit in one
 * shared constant Data, so a renderer copies cheaply and the callbacks that outlast a call capture
 * a copy of it. A click travels the other way: the row asks tapSourceOffset for an offset and
 * hands it to the focus controller, and buildBlock makes a field for the block that controller
 * reports as focused. Code, formulas and images may change after they are built, once a
 * highlighter, TeX or an image load has answered.
 */
#include "editor/block_renderer.h"

#include "editor/block_edit_field.h"

#include "editor/block_views.h"
#include "editor/code_highlight.h"
#include "editor/controllers/block_focus_controller.h"
#include "editor/controllers/document_controller.h"
#include "editor/inline_renderer.h"
#include "editor/mermaid_diagram_view.h"
#include "editor/script_service.h"
#include "editor/styled_text_view.h"
#include "editor/video_embed_view.h"
#include "editor_core/editing/block_edit.h"
#include "editor_core/serializer/markdown_serializer.h"
#include "theme/application_fonts.h"
#include "theme/font_catalogue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

// The base class is initialised before the member, so `inlines` reads colors, footnotes and
// linkHandler from the inputs already moved into place. Reading them from `in` instead would find
// moved-from values. Missing footnotes become an empty map and a missing handler one that does
// nothing.
struct VestrelBlockRenderer::Data : VestrelBlockRenderer::Inputs {
    explicit Data(Inputs in)
        : Inputs(std::move(in)),
          inlines(colors, footnotes ? *footnotes : FootnoteMap{},
                  linkHandler ? linkHandler : LinkHandler([](const QString&) {})) {}
    InlineRenderer inlines;
};
// The first character that decides wins: the Arabic ranges below give right to left, an ASCII
// letter gives left to right. Digits, spaces, punctuation and letters of other scripts are passed
// over, so "12 سلام abc" is right to left although it ends in Latin. Text with no deciding
// character, empty text included, is left to right.
Qt::LayoutDirection detectParagraphDirection(QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        // A surrogate pair is read as one code point and its second half skipped. The ranges
        // tested all lie below 0x10000, so such a character decides nothing and the scan goes on;
        // an unpaired half matches no range either.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if ((cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) ||
            (cp >= 0xFB50 && cp <= 0xFDFF))
            return Qt::RightToLeft;
        if ((cp >= u'A' && cp <= u'Z') || (cp >= u'a' && cp <= u'z'))
            return Qt::LeftToRight;
    }
    return Qt::LeftToRight;
}

// The level is clamped to 1..6 before it indexes the table: 0 and below give the first entry, 7
// and above the last. The table is static, so the returned reference stays valid. Its sizes are
// for a body size of 17, and both headingStyle and editFieldSettings scale them by the actual
// size.
const HeadingMetrics& headingMetrics(int level) {
    static const HeadingMetrics table[6] = {
        {32, -0.8, 800, 1.2, 28, 2, 14}, {27, -0.4, 800, 1.3, 22, 6, 15},
        {23, -0.2, 700, 1.3, 14, 6, 6},  {20, 0, 700, 1.3, 14, 6, 6},
        {18, 0, 700, 1.3, 14, 6, 6},     {17, 0, 700, 1.3, 14, 6, 6},
    };
    return table[std::clamp(level, 1, 6) - 1];
}

// Yields either a network URL or a cleaned path, with `network` telling which. Nothing here checks
// that the image exists; ImageView reports a failed load through the callback that _image gives
// it.
ImageSource resolveImageSource(const QString& url, const std::optional<QString>& documentPath) {
    ImageSource source;
    // The prefix covers https as well.
    if (url.startsWith(QLatin1String("http"))) {
        source.network = true;
        source.url = QUrl(url);
        return source;
    }
    QString path = url;
    if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl fileUrl(url);
        // When QUrl does not take the text for a local file, whatever follows the five characters
        // of "file:" is used as the path.
        path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : url.mid(5);
    }
    // Relative paths count from the folder of the document, not from the working directory:
    // "img/../a.png" in /notes/x.md becomes /notes/img/../a.png, which cleanPath shortens to
    // /notes/a.png. A document without a path leaves them relative.
    if (QDir::isRelativePath(path) && documentPath && !documentPath->isEmpty())
        path = QFileInfo(*documentPath).dir().filePath(path);
    source.path = QDir::cleanPath(path);
    return source;
}

// Gathers text for screen readers only one level deep: plain text, and the text directly inside
// bold or italic. Other inline kinds and deeper nesting are left out, so "a **b _c_**" gives "a b
// ". The child list of a bold or italic node is dereferenced unchecked, so those kinds must have
// one.
QString VestrelBlockRenderer::_inlineText(const InlineList& nodes) {
    QString out;
    for (const InlinePtr& node : nodes) {
        if (const auto* text = node->as<TextNode>()) {
            out += text->text();
        } else if (node->kind() == InlineKind::Bold || node->kind() == InlineKind::Italic) {
            for (const InlinePtr& child : *node->childList()) {
                if (const auto* inner = child->as<TextNode>())
                    out += inner->text();
            }
        }
    }
    return out;
}

// The accessible name of a row, set when buildBlock makes it and again when BlockRow::setBlock
// changes its block. Text blocks are read out in full, while containers give only their kind, with
// an item count for lists.
QString VestrelBlockRenderer::_semanticLabel(const Block& block) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        return _inlineText(block.as<ParagraphBlock>()->inlines());
    case BlockKind::Heading: {
        const auto* heading = block.as<HeadingBlock>();
        return QStringLiteral("Heading level %1: ").arg(heading->level()) +
               _inlineText(heading->inlines());
    }
    case BlockKind::Code: {
        const auto* code = block.as<CodeBlock>();
        QString label = QStringLiteral("Code block");
        if (!code->language().isEmpty())
            label += QStringLiteral(" (") + code->language() + u')';
        const qsizetype end = code->code().indexOf(u'\n');
        // Only the first line of the code is read out. indexOf gives -1 for code without a line
        // break, and then the whole text is that line.
        return label + QStringLiteral(": ") + (end < 0 ? code->code() : code->code().left(end));
    }
    case BlockKind::Math:
        return QStringLiteral("Math block: ") + block.as<MathBlock>()->tex();
    case BlockKind::Quote:
        return QStringLiteral("Quote block");
    case BlockKind::List: {
        const auto* list = block.as<ListBlock>();
        return (list->ordered() ? QStringLiteral("Numbered list, %1 items")
                                : QStringLiteral("Bullet list, %1 items"))
            .arg(list->items().size());
    }
    case BlockKind::TaskList:
        return QStringLiteral("Task list, %1 items").arg(block.as<TaskListBlock>()->items().size());
    case BlockKind::Callout:
        return QString(valueName(block.as<CalloutBlock>()->type())) + QStringLiteral(" callout");
    case BlockKind::HorizontalRule:
        return QStringLiteral("Divider");
    case BlockKind::Image: {
        const auto* image = block.as<ImageBlock>();
        // The URL stands in only when there is no alt text at all; an alt text that is present but
        // empty is used as it is.
        return QStringLiteral("Image: ") + image->alt().value_or(image->url());
    }
    // These kinds share the general label after the switch. There is no default case, so a
    // compiler that checks switches over enums can point out a kind that was added but not listed.
    case BlockKind::Table:
    case BlockKind::Diagram:
    case BlockKind::FrontMatter:
    case BlockKind::Toggle:
        break;
    }
    return QStringLiteral("Block");
}

// Tells the edit field how to look and behave for a kind. Only paragraphs and headings are live,
// meaning they write each change through; the rest keep the default and hand their text over on
// commit. Whatever a case leaves unset keeps the default of EditFieldSettings.
EditFieldSettings VestrelBlockRenderer::editFieldSettings(const Block& block) const {
    EditFieldSettings s;
    switch (block.kind()) {
    case BlockKind::Paragraph:
        s.fontSize = _in->fontSize;
        s.lineHeight = _in->lineHeight;
        s.liveEdit = true;
        s.transliteration = _in->activeScheme;
        break;
    case BlockKind::Heading: {
        const int level = block.as<HeadingBlock>()->level();
        const HeadingMetrics& m = headingMetrics(level);
        // The same scaling as in headingStyle, so that the text keeps its size when a heading
        // turns from view to field: at a body size of 17 the table's size is used unchanged, at 34
        // it is doubled. The weight is a flat 700 here, while the view takes it from the table.
        s.fontSize = m.size * _in->fontSize / 17.0;
        s.weight = 700;
        s.lineHeight = level == 1 ? 1.2 : 1.3;
        s.liveEdit = true;
        s.transliteration = _in->activeScheme;
        s.spaceAbove = m.spaceAbove;
        s.spaceBelow = m.spaceBelowEditField;
        break;
    }
    case BlockKind::Code:
    case BlockKind::Math:
    case BlockKind::Diagram:
        s.fontSize = 14;
        // Monospace does more than choose a font: BlockEditField::acceptsMarkdown is false for
        // such a field. No typing scheme is set either, so words typed in code, TeX or diagram
        // source are not converted.
        s.monospace = true;
        break;
    default:
        s.transliteration = _in->activeScheme;
        break;
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// The renderer

namespace {

constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kErrorRed = 0xFFE5484D;

// The colour is ARGB with full alpha. _callout uses it as it is for the left bar, the icon and the
// title, and at 8% opacity for the fill.
struct CalloutLook {
    QRgb color;
    IconName icon;
};

// A pull quote has no look of its own and would fall back to that of info; _blockIn sends it to
// _pullQuote instead, which draws neither box nor header.
CalloutLook calloutLook(CalloutType type) {
    switch (type) {
    case CalloutType::info:
        return {0xFF4A90D9, IconName::infoOutline};
    case CalloutType::warning:
        return {0xFFE0A100, IconName::warningSign};
    case CalloutType::success:
        return {0xFF2EA44F, IconName::checkCircle};
    case CalloutType::error:
        return {0xFFE5484D, IconName::errorOutline};
    case CalloutType::note:
        return {0xFF8B7CF6, IconName::notePencil};
    case CalloutType::tip:
        return {0xFF13A4A4, IconName::lightbulb};
    case CalloutType::question:
        return {0xFFE17055, IconName::helpCircle};
    case CalloutType::pullquote:
        break;
    }
    return {0xFF4A90D9, IconName::infoOutline};
}

QColor withOpacity(const QColor& color, double opacity) {
    return VestrelColors::withOpacity(color, opacity);
}

// A column (or row) without margins or spacing.
QBoxLayout* bareLayout(QWidget* owner, QBoxLayout::Direction direction) {
    auto* layout = new QBoxLayout(direction, owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A plain widget with a vertical bareLayout, so that layoutOf can be used on it. The margins given
// replace the zero ones bareLayout sets.
QWidget* column(QWidget* parent, const QMargins& margins = {}) {
    auto* widget = new QWidget(parent);
    bareLayout(widget, QBoxLayout::TopToBottom)->setContentsMargins(margins);
    return widget;
}

// The cast is unchecked: the widget must have got its layout from column or bareLayout.
QBoxLayout* layoutOf(QWidget* widget) {
    return static_cast<QBoxLayout*>(widget->layout());
}

// Keeps a child pinned to the top-right corner of its parent, at a distance.
class CornerPin : public QObject {
public:
    // The pin is owned by the child and goes when the child does. The child must already have a
    // parent, because the event filter is put on that parent here: it is the parent's resizing
    // that moves the corner.
    CornerPin(QWidget* child, int top, int right)
        : QObject(child), _child(child), _top(top), _right(right) {
        child->parentWidget()->installEventFilter(this);
        place();
    }
    // Returning false lets the parent handle the event as usual. Only the parent's events are
    // watched, so a later change in the child's own width takes effect at the parent's next resize
    // or show.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            place();
        return false;
    }

private:
    void place() {
        const QWidget* parent = _child->parentWidget();
        // Measured from the right edge: with a parent 300 wide, a child 20 wide and a distance of
        // 4, x is 276. Raising the child keeps siblings that were added later from covering it.
        _child->move(parent->width() - _right - _child->width(), _top);
        _child->raise();
    }
    QWidget* _child;
    int _top;
    int _right;
};

// Qt asks installed factories by class name. A row is exposed as a grouping, so that its label
// stands for the whole block; null for other classes lets Qt go on looking.
QAccessibleInterface* rowAccessibility(const QString& className, QObject* object) {
    if (className == QLatin1String("BlockRow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    return nullptr;
}

// buildBlock calls this for each block, but the initialiser of the static runs just once in the
// process, so the factory is registered a single time.
void installRowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessibility);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// Delegates to the other constructor so that `_in` is set here too; the methods dereference it
// without a test.
VestrelBlockRenderer::VestrelBlockRenderer() : VestrelBlockRenderer(Inputs{}) {}

VestrelBlockRenderer::VestrelBlockRenderer(Inputs inputs) {
    if (!inputs.linkHandler) {
        // Tapping a link goes to _openLink; the renderer is a value, so it holds nothing.
        inputs.linkHandler = [](const QString&) {
            // _openLink's work, done without a renderer at hand: nothing yet.
        };
    }
    // From here on the inputs are constant and shared by all copies of this renderer. A changed
    // setting therefore needs a new renderer, and rows and callbacks that hold a copy keep the
    // settings they were made with.
    _in = std::make_shared<const Data>(std::move(inputs));
}

const VestrelBlockRenderer::Inputs& VestrelBlockRenderer::inputs() const {
    return *_in;
}

void VestrelBlockRenderer::_openLink(const QString&) const {}

bool VestrelBlockRenderer::_isVideo(const QString& url) {
    return VideoEmbedView::isVideo(url);
}

StyledRun VestrelBlockRenderer::_withSearchHighlights(const QString&, const StyledRun& styled,
                                                      const QString&) const {
    return styled;
}

// Puts the chosen family into the style's list, starting from the body fonts when the style has
// none. If that changes nothing the style comes back untouched, and an unset list stays unset
// rather than being filled with the defaults.
RunStyle VestrelBlockRenderer::_applyFont(const QString& family, const RunStyle& style) {
    const QStringList current = style.families.value_or(bodyFontFamilies());
    const QStringList chosen = applyFontFamilies(family, current);
    if (chosen == current)
        return style;
    RunStyle out = style;
    out.families = chosen;
    return out;
}

// The style of plain body text and the root of the styles passed down through _blockIn. _heading
// also compares against its colour to find out whether a surrounding block has changed it.
RunStyle VestrelBlockRenderer::baseStyle() const {
    RunStyle style;
    style.fontSize = _in->fontSize;
    style.height = _in->lineHeight;
    style.color = _in->colors.foreground();
    return _applyFont(_in->bodyFont, style);
}

// The heading font is applied on top of the list the body font has already shaped. Size, weight,
// line height and letter spacing are then replaced, not multiplied onto the base: a table size of
// 32 becomes about 37.6 at a body size of 20.
RunStyle VestrelBlockRenderer::headingStyle(int level) const {
    const HeadingMetrics& m = headingMetrics(level);
    RunStyle style = _applyFont(_in->headingFont, baseStyle());
    style.fontSize = m.size * _in->fontSize / 17.0;
    style.weight = m.weight;
    style.height = m.lineHeight;
    style.letterSpacing = m.letterSpacing;
    return style;
}

// Code stays at 14 whatever the body size, which matches the size editFieldSettings gives its
// field.
RunStyle VestrelBlockRenderer::codeStyle() const {
    RunStyle style;
    style.families = monoFontFamilies();
    style.fontSize = 14;
    style.height = 1.55;
    style.color = _in->colors.foreground();
    return _applyFont(_in->codeFont, style);
}

StyledRun VestrelBlockRenderer::inlineRun(const InlineList& nodes, const RunStyle& style) const {
    return _in->inlines.build(nodes, style);
}

// The result is a StyledTextView in every case, and _code relies on that when it casts it back.
// Leave `selectable` out to follow the mode; pass false for text that belongs to a control.
QWidget* VestrelBlockRenderer::_text(const StyledRun& run, const ParagraphStyle& paragraph,
                                     QWidget* parent, std::optional<bool> selectable) const {
    auto* view = new StyledTextView(run, paragraph, parent);
    // In read mode text is for reading and copying; elsewhere a tap edits the block.
    view->setSelectable(selectable.value_or(_in->readMode));
    view->setSelectionColor(withOpacity(_in->colors.accent(), 0.3));
    return view;
}

// Builds the content without a parent and lets the new row adopt it. The row is always there, in
// read mode too, so padding, dimming and the accessible name do not depend on how the block is
// shown.
QWidget* VestrelBlockRenderer::buildBlock(const BlockPtr& block, QWidget* parent) const {
    installRowAccessibility();
    // Both controllers are tested before a field is chosen because _editField dereferences them. A
    // renderer without either one shows views only.
    const bool editing =
        !_in->readMode && _in->focus && _in->controller && _in->focus->isFocused(block->id());
    QWidget* content = editing ? _editField(block) : _viewWithTap(block, nullptr);
    auto* row = new BlockRow(block, content, *this, parent);
    row->setAccessibleName(_semanticLabel(*block));
    return row;
}

QWidget* VestrelBlockRenderer::_viewWithTap(const BlockPtr& block, QWidget* parent) const {
    // The tap itself is taken by the row around the view (see BlockRow); in read mode there is
    // none.
    return _block(*block, parent);
}

std::optional<int> VestrelBlockRenderer::_caretAt(QWidget* view, const QPoint& point) {
    if (!view)
        return std::nullopt;
    // Depth first, parents before children: the first laid-out text whose own bounds hold the
    // point decides; text that does not hold it is not searched further.
    QList<QWidget*> stack{view};
    // The stack replaces recursion. A widget hidden inside the view is dropped before its children
    // are pushed, so nothing beneath it can answer; the view passed in is searched whatever its
    // own visibility.
    while (!stack.isEmpty()) {
        QWidget* widget = stack.takeLast();
        if (!widget->isVisibleTo(view) && widget != view)
            continue;
        if (auto* text = qobject_cast<StyledTextView*>(widget)) {
            const QPoint local = text->mapFrom(view, point);
            if (!text->rect().contains(local))
                continue;
            // A text that holds the point but has no position for it does not end the search, and
            // the next text on the stack is tried.
            if (std::optional<int> position = text->plainPositionAt(local))
                return position;
            continue;
        }
        const QObjectList& children = widget->children();
        // Children are pushed last to first so that they are popped in their own order: for A and
        // B the stack receives B, then A, and A is looked at first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if ((*it)->isWidgetType())
                stack.append(static_cast<QWidget*>(*it));
        }
    }
    return std::nullopt;
}

// Without an offset the block can still be focused, just with no particular caret place. This is
// the case for kinds other than paragraphs and headings, and for a point that lies on no text.
std::optional<int> VestrelBlockRenderer::tapOffset(const Block& block, QWidget* view,
                                                   const QPoint& point) {
    if (block.kind() == BlockKind::Paragraph)
        return _caretAt(view, point);
    if (const auto* heading = block.as<HeadingBlock>()) {
        // The view shows no "#" signs, so they and the space after them are added: in "## Title" a
        // click after "Ti" is position 2 in the view and 2 + 2 + 1 = 5 in the source.
        if (std::optional<int> offset = _caretAt(view, point))
            return *offset + heading->level() + 1;
    }
    return std::nullopt;
}

// Counts everything before an item's text: indentation, bullet or number, the blanks after it and
// a task box. "  - [x] buy" gives 8, "12. a" gives 4 and a lone "-" gives 1, while "-a" is no item
// and gives -1. A match has at least one character, so 0 does not occur, and callers test for a
// negative result.
int VestrelBlockRenderer::itemMarkerLength(QStringView line) {
    static const QRegularExpression marker(
        QStringLiteral("^[ \\t]*(?:[-*+]|\\d{1,9}[.)])(?:[ \\t]+(?:\\[[ xX]\\][ \\t]+)?|$)"));
    const QRegularExpressionMatch match = marker.match(line);
    return match.hasMatch() ? int(match.capturedLength()) : -1;
}

// For lists, an offset in one item's shown text has to be turned into an offset in the source of
// the whole block. The item is found by its place: the i-th text in the view belongs to the i-th
// source line that starts with a marker. A change to _list or _taskList that adds other laid-out
// texts would break this pairing.
std::optional<int> VestrelBlockRenderer::tapSourceOffset(const Block& block, QWidget* view,
                                                         const QPoint& point) const {
    if (!isItemList(block.kind()))
        return tapOffset(block, view, point);
    if (!view)
        return std::nullopt;
    // Each item's text is one laid-out text, in item order; the markers are drawn apart.
    const QList<StyledTextView*> items = view->findChildren<StyledTextView*>();
    for (qsizetype i = 0; i < items.size(); ++i) {
        StyledTextView* text = items[i];
        const QPoint local = text->mapFrom(view, point);
        if (!text->isVisibleTo(view) || !text->rect().contains(local))
            continue;
        // Unlike _caretAt, this gives up when the text under the point has no position, since
        // another item's text would lead to the wrong line.
        const std::optional<int> position = text->plainPositionAt(local);
        if (!position)
            return std::nullopt;
        // The i-th line that starts an item, in the source the field shows.
        const QString source = editSource(block);
        qsizetype lineStart = 0;
        qsizetype seen = 0;
        // The comparison includes the end of the source, so that an empty source or an empty last
        // line still gets its turn. The loop ends because lineStart then moves to one past the
        // size.
        while (lineStart <= source.size()) {
            qsizetype lineEnd = source.indexOf(u'\n', lineStart);
            if (lineEnd < 0)
                lineEnd = source.size();
            const int marker =
                itemMarkerLength(QStringView(source).mid(lineStart, lineEnd - lineStart));
            // `seen` goes up only on lines with a marker, so continuation lines are not counted.
            // In "- one\n- two" a click after the "t" of the second item has i = 1 and position 1:
            // the line starts at 6 and its marker is 2 long, giving 6 + 2 + 1 = 9. The result is
            // held to the end of that line so it cannot slip into the next item.
            if (marker >= 0 && seen++ == i)
                return int(std::min<qsizetype>(lineStart + marker + *position, lineEnd));
            lineStart = lineEnd + 1;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The entry for a block that inherits no style. A toggle's children come through here too, so they
// start from the body style even when the toggle sits in a quote.
QWidget* VestrelBlockRenderer::_block(const Block& block, QWidget* parent) const {
    return _blockIn(block, baseStyle(), parent);
}

// `base` is how a container colours its contents: quotes pass on an italic, paler style and
// callouts the one they were given. Code, math, images, rules, front matter and toggles take no
// base and look the same wherever they stand.
QWidget* VestrelBlockRenderer::_blockIn(const Block& block, const RunStyle& base,
                                        QWidget* parent) const {
    switch (block.kind()) {
    case BlockKind::Paragraph: {
        const auto* paragraph = block.as<ParagraphBlock>();
        const QString plain = block.plainText();
        const StyledRun run =
            _withSearchHighlights(block.id(), inlineRun(paragraph->inlines(), base), plain);
        ParagraphStyle style;
        // The direction comes from the plain text, so markup characters have no say in it. Only
        // paragraphs get it this way; headings, list items and table cells leave ParagraphStyle's
        // direction at its default.
        style.direction = detectParagraphDirection(plain);
        return _text(run, style, parent);
    }
    case BlockKind::Heading:
        return _heading(*block.as<HeadingBlock>(), base, parent);
    case BlockKind::Code:
        return _code(*block.as<CodeBlock>(), parent);
    case BlockKind::Math:
        return _math(*block.as<MathBlock>(), parent);
    case BlockKind::Diagram:
        return _diagramBlock(*block.as<DiagramBlock>(), base, parent);
    case BlockKind::FrontMatter:
        return _frontMatter(*block.as<FrontMatterBlock>(), parent);
    case BlockKind::HorizontalRule:
        return _rule(parent);
    case BlockKind::Toggle:
        return new ToggleView(*block.as<ToggleBlock>(), *this, parent);
    case BlockKind::Callout: {
        const auto* callout = block.as<CalloutBlock>();
        return callout->type() == CalloutType::pullquote ? _pullQuote(*callout, base, parent)
                                                         : _callout(*callout, base, parent);
    }
    case BlockKind::Quote:
        return _quote(*block.as<QuoteBlock>(), base, parent);
    case BlockKind::List:
        return _list(*block.as<ListBlock>(), base, parent);
    case BlockKind::TaskList:
        return _taskList(*block.as<TaskListBlock>(), base, parent);
    case BlockKind::Image:
        return _image(*block.as<ImageBlock>(), parent);
    case BlockKind::Table:
        return _table(*block.as<TableBlock>(), base, parent);
    }
    // Reached only by a value that has no case above. An empty widget, not null, keeps callers
    // free to use the result without a test.
    return new QWidget(parent);
}

QWidget* VestrelBlockRenderer::_heading(const HeadingBlock& heading, const RunStyle& base,
                                        QWidget* parent) const {
    const HeadingMetrics& m = headingMetrics(heading.level());
    // The style is built from the level and not from `base`, which is why the two traits a quote
    // sets must be copied over afterwards. A callout hands its base on unchanged, so at the top
    // level its headings look like ordinary ones.
    RunStyle style = headingStyle(heading.level());
    // A heading inside a quote keeps the quote's slant and colour.
    if (base.italic)
        style.italic = base.italic;
    // A colour that differs from the body colour must have been set by a surrounding block, so it
    // wins over the heading's.
    if (base.color != baseStyle().color)
        style.color = base.color;
    const StyledRun run = _withSearchHighlights(heading.id(), inlineRun(heading.inlines(), style),
                                                heading.plainText());
    QWidget* box = column(parent, QMargins(0, int(m.spaceAbove), 0, int(m.spaceBelow)));
    ParagraphStyle paragraph;
    paragraph.alignment = heading.level() == 1 ? Qt::AlignHCenter : Qt::AlignLeading;
    layoutOf(box)->addWidget(_text(run, paragraph, box));
    // Levels 1 and 2 have a line under the text, inside the same column, so the space below the
    // heading comes after the line. The first fades out at both ends; the second is solid for 60%
    // of the width and fades only to the right. Deeper levels have none.
    if (heading.level() == 1) {
        layoutOf(box)->addSpacing(10);
        const QColor accent = _in->colors.accent();
        layoutOf(box)->addWidget(new GradientLine(2,
                                                  {{0, withOpacity(accent, 0)},
                                                   {0.5, withOpacity(accent, 0.8)},
                                                   {1, withOpacity(accent, 0)}},
                                                  1, box));
    } else if (heading.level() == 2) {
        layoutOf(box)->addSpacing(8);
        const QColor hairline = _in->colors.hairline();
        layoutOf(box)->addWidget(new GradientLine(
            1, {{0, hairline}, {0.6, hairline}, {1, withOpacity(hairline, 0)}}, 0, box));
    }
    return box;
}

namespace {

// The code's runs as styled text: coloured by group where the highlighter gave runs.
StyledRun codeRun(const QString& code, const RunStyle& style, const CodeRuns* runs, bool dark) {
    // Used both before the highlighter has answered and when it found nothing to colour: the code
    // becomes one plain run.
    if (!runs || runs->isEmpty())
        return StyledRun::span({StyledRun::textRun(code, style)}, style);
    QList<StyledRun> parts;
    int at = 0;
    for (const CodeRun& run : *runs) {
        // Both ends are clamped to what is not yet written and to the end of the code, so
        // overlapping or overlong runs neither repeat nor lose text. With 5 characters done, a run
        // at 3 of length 4 colours only characters 5 and 6. The parts joined together are the code
        // itself, whatever the runs say.
        const int from = std::clamp(run.offset, at, int(code.size()));
        const int to = std::clamp(run.offset + run.length, from, int(code.size()));
        if (from > at)
            parts.append(StyledRun::textRun(code.mid(at, from - at), style));
        if (to > from) {
            RunStyle coloured = style;
            // A negative group means the run has no colour of its own; it may still be italic.
            if (run.group >= 0)
                coloured.color = CodeHighlight::groupColor(run.group, dark);
            if (run.italic)
                coloured.italic = true;
            parts.append(StyledRun::textRun(code.mid(from, to - from), coloured));
        }
        at = to;
    }
    // What follows the last run is plain: for "int x;" with a run over "int" the rest, " x;", is
    // added here.
    if (at < code.size())
        parts.append(StyledRun::textRun(code.mid(at), style));
    return StyledRun::span(std::move(parts), style);
}

constexpr int kCodeSliceLines = VestrelBlockRenderer::kCodeSliceLines;

struct CodeSlice {
    int from = 0;
    int length = 0;
};

// Cuts code at every kCodeSliceLines-th line break and leaves that break out of both slices, since
// stacking the views already starts a new line. If the limit were 2, "a\nb\nc" would give {0, 3}
// and {4, 1}. The list is never empty: empty code gives one slice of length 0.
QList<CodeSlice> codeSlices(const QString& code) {
    QList<CodeSlice> slices;
    int start = 0;
    int lines = 0;
    for (int i = 0; i < code.size(); ++i) {
        // The counter moves only when the character is a line break, because the second test runs
        // only then.
        if (code[i] != u'\n' || ++lines < kCodeSliceLines)
            continue;
        slices.append({start, i - start});
        start = i + 1;
        lines = 0;
    }
    slices.append({start, int(code.size()) - start});
    return slices;
}

// Colours the slices of a code block one per turn of the event loop once the highlighter has
// answered, so a long block never holds the window while its colours arrive.
class CodeColouring : public QObject {
public:
    // Views and slices are parallel lists, paired by index. The owner is the widget that holds the
    // views, so destroying it also removes the connection and any pending timer; the views are
    // held weakly as well.
    CodeColouring(QWidget* owner, QList<StyledTextView*> views, QList<CodeSlice> slices,
                  QString code, QString language, RunStyle style, bool dark)
        : QObject(owner), _slices(std::move(slices)), _code(std::move(code)),
          _language(std::move(language)), _style(std::move(style)), _dark(dark) {
        for (StyledTextView* view : views)
            _views.append(view);
    }

    // Colours every slice now (the runs were cached when the block was built).
    void applyAll(const CodeRuns& runs) {
        for (qsizetype i = 0; i < _views.size(); ++i)
            applySlice(i, runs);
    }

    // Waits for the highlighter, then colours a slice a turn.
    void waitForRuns() {
        // The signal goes out for every finished piece of code, so each block picks its own by
        // code and language. Two blocks with the same code both accept the same answer.
        connect(&ScriptService::instance(), &ScriptService::codeReady, this,
                [this](const QString& code, const QString& language) {
                    if (code != _code || language != _language)
                        return;
                    // Disconnecting first makes this a single response, so a later signal for the
                    // same code cannot start the colouring again while steps are still pending.
                    disconnect(&ScriptService::instance(), &ScriptService::codeReady, this,
                               nullptr);
                    // The owner asks again, so a request whose views are gone is dropped.
                    const std::optional<CodeRuns> runs =
                        ScriptService::instance().codeRuns(_code, _language, parent());
                    // With no runs to be had, the code stays in the plain style it was built with.
                    if (!runs)
                        return;
                    _runs = *runs;
                    _next = 0;
                    step();
                });
    }

private:
    void applySlice(qsizetype i, const CodeRuns& runs) {
        if (StyledTextView* view = _views[i]) {
            const CodeSlice& slice = _slices[i];
            // codeRun is given only the slice's text and counts offsets from its start, so the
            // runs must first be narrowed to the slice. Each view keeps its own paragraph style,
            // so only the characters' look changes.
            const CodeRuns inside = CodeHighlight::runsIn(runs, slice.from, slice.length);
            view->setContent(codeRun(_code.mid(slice.from, slice.length), _style, &inside, _dark),
                             view->paragraphStyle());
        }
    }

    // One slice per call, with a zero timer in between so that input and painting get their turn.
    // Three slices take this call and two timers. The timer has this object as its context and is
    // dropped if the object goes first.
    void step() {
        if (_next >= _views.size())
            return;
        applySlice(_next++, _runs);
        if (_next < _views.size())
            QTimer::singleShot(0, this, [this] { step(); });
    }

    QList<QPointer<StyledTextView>> _views;
    QList<CodeSlice> _slices;
    QString _code;
    QString _language;
    RunStyle _style;
    bool _dark;
    CodeRuns _runs;
    qsizetype _next = 0;
};

} // namespace

QWidget* VestrelBlockRenderer::_code(const CodeBlock& block, QWidget* parent) const {
    BlockBox::Look look;
    look.border = _in->colors.hairline();
    look.borderWidth = 1;
    std::fill(std::begin(look.radii), std::end(look.radii), 10.0);
    auto* box = new BlockBox(look, QMargins(16, 16, 16, 16), Qt::Vertical, parent);
    box->setObjectName(QStringLiteral("codeBlock"));

    auto* header = new QWidget(box);
    QBoxLayout* row = bareLayout(header, QBoxLayout::LeftToRight);
    const QColor faint = _in->colors.faint();
    if (!block.language().isEmpty()) {
        row->addWidget(new IconView(IconName::code, faint, 13, header), 0, Qt::AlignVCenter);
        row->addSpacing(5);
        RunStyle label;
        label.families = monoFontFamilies();
        label.fontSize = 11;
        label.color = faint;
        label.letterSpacing = 0.4;
        ParagraphStyle oneLine;
        oneLine.wrap = false;
        row->addWidget(_text(StyledRun::textRun(block.language(), label), oneLine, header, false),
                       0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    // The button gets the whole code, as the views hold only slices of it, without the line breaks
    // between them.
    row->addWidget(_copyButton(block.code(), header), 0, Qt::AlignVCenter);
    box->box()->addWidget(header);
    box->box()->addSpacing(6);

    const RunStyle style = codeStyle();
    const bool dark = _in->colors.isDark();
    const QString code = block.code();
    const QString language = block.language();
    // Each slice has a view of its own, so colouring one does not lay out the others again. Line
    // breaks inside a slice are kept and the column supplies those between slices.
    const QList<CodeSlice> slices = codeSlices(code);
    QWidget* lines = column(box);
    QList<StyledTextView*> views;
    for (const CodeSlice& slice : slices) {
        auto* text = static_cast<StyledTextView*>(
            _text(codeRun(code.mid(slice.from, slice.length), style, nullptr, dark),
                  ParagraphStyle{}, lines));
        text->setObjectName(QStringLiteral("codeText"));
        layoutOf(lines)->addWidget(text);
        views.append(text);
    }
    // Without a language there is nothing to ask the highlighter, and the block keeps its plain
    // text. Otherwise cached runs are applied before the block is first shown, and only a missing
    // result makes it wait.
    if (_in->syntaxHighlighting && !language.isEmpty()) {
        // Plain until the worker has coloured it.
        auto* colouring = new CodeColouring(lines, views, slices, code, language, style, dark);
        if (std::optional<CodeRuns> runs =
                ScriptService::instance().codeRuns(code, language, lines))
            colouring->applyAll(*runs);
        else
            colouring->waitForRuns();
    }
    box->box()->addWidget(lines);
    return box;
}

QWidget* VestrelBlockRenderer::_copyButton(const QString& text, QWidget* parent) const {
    return new CopyButton(text, _in->colors.faint(), parent);
}

QWidget* VestrelBlockRenderer::_math(const MathBlock& block, QWidget* parent) const {
    // The holder swaps the formula for the error box when TeX refuses it.
    QWidget* holder = column(parent);
    holder->setObjectName(QStringLiteral("mathBlock"));
    const QString tex = block.tex();
    BlockBox::Look look;
    look.fill = withOpacity(QColor::fromRgba(kAmber), _in->colors.isDark() ? 0.1 : 0.05);
    look.leftBorder = QColor::fromRgba(kAmber);
    look.leftBorderWidth = 3;
    std::fill(std::begin(look.radii), std::end(look.radii), 8.0);
    // The top margin of 36 leaves a strip above the formula for the copy button, which is pinned 4
    // pixels from the top right corner and is not part of the layout.
    auto* box = new BlockBox(look, QMargins(16, 36, 16, 14), Qt::Vertical, holder);
    // The callback may run after this call has returned, when the renderer it was built by may be
    // gone. It therefore holds a copy of the renderer and weak pointers to the widgets.
    const VestrelBlockRenderer self = *this;
    QPointer<QWidget> guard(holder);
    QPointer<BlockBox> boxGuard(box);
    auto* formula = new MathFormulaView(
        tex, _in->fontSize + 3, _in->colors.foreground(),
        [self, guard, boxGuard, tex](const QString& message) {
            if (!guard || !boxGuard)
                return;
            // The message comes from a child of this box, so the box must outlive the call and is
            // deleted later. Hiding it at once takes it out of the layout, so that it and the
            // error box do not show together.
            boxGuard->hide();
            boxGuard->deleteLater();
            layoutOf(guard)->addWidget(self._mathError(tex, message, guard));
        },
        box);
    if (formula->failed()) {
        delete box;
        layoutOf(holder)->addWidget(_mathError(tex, formula->errorMessage(), holder));
        return holder;
    }
    box->box()->addWidget(formula);
    auto* copy = _copyButton(tex, box);
    new CornerPin(copy, 4, 4);
    layoutOf(holder)->addWidget(box);
    return holder;
}

// Shows the TeX as it was written above TeX's own message, so the source can still be read when no
// formula can be drawn.
QWidget* VestrelBlockRenderer::_mathError(const QString& tex, const QString& message,
                                          QWidget* parent) const {
    BlockBox::Look look;
    look.border = QColor::fromRgba(kErrorRed);
    look.borderWidth = 1;
    std::fill(std::begin(look.radii), std::end(look.radii), 6.0);
    auto* box = new BlockBox(look, QMargins(12, 12, 12, 12), Qt::Vertical, parent);
    box->setObjectName(QStringLiteral("mathError"));
    RunStyle source;
    source.families = monoFontFamilies();
    source.fontSize = 14;
    source.color = _in->colors.foreground();
    // The source is selectable in every mode, while the message below follows the mode as other
    // text does.
    box->box()->addWidget(_text(StyledRun::textRun(tex, source), ParagraphStyle{}, box, true));
    box->box()->addSpacing(4);
    RunStyle error = baseStyle();
    error.fontSize = 12;
    // Clears the line height inherited from the body style, which is meant for running text and
    // not for a small note.
    error.height.reset();
    error.color = QColor::fromRgba(kErrorRed);
    box->box()->addWidget(_text(StyledRun::textRun(message, error), ParagraphStyle{}, box));
    return box;
}

QWidget* VestrelBlockRenderer::_diagramBlock(const DiagramBlock& diagram, const RunStyle&,
                                             QWidget* parent) const {
    const QColor accent = _in->colors.accent();
    const bool dark = _in->colors.isDark();
    const QColor background = withOpacity(accent, dark ? 0.1 : 0.05);
    BlockBox::Look look;
    look.fill = background;
    look.border = withOpacity(accent, 0.3);
    look.borderWidth = 1;
    std::fill(std::begin(look.radii), std::end(look.radii), 10.0);
    auto* box = new BlockBox(look, QMargins(1, 1, 1, 1), Qt::Vertical, parent);
    box->setObjectName(QStringLiteral("diagramBlock"));
    box->box()->setSpacing(0);
    // The tree icon stands for every type other than flow and sequence.
    IconName icon = IconName::tree;
    if (diagram.type() == DiagramType::flow)
        icon = IconName::share;
    else if (diagram.type() == DiagramType::sequence)
        icon = IconName::timeline;
    const QString label = QString(valueName(diagram.type()));
    // The header's buttons reach the view through the controller they share.
    auto controller = std::make_shared<MermaidExportController>();
    auto* expand = new DiagramHeaderButton(DiagramHeaderButton::Glyph::expand, accent,
                                           QStringLiteral("Expand — zoom & pan"));
    expand->setObjectName(QStringLiteral("diagramExpand"));
    // The button is the context of its own connection, so the raw pointer in the handler cannot
    // outlive it.
    QObject::connect(expand, &QAbstractButton::clicked, expand, [expand, controller, label] {
        showDiagramFullscreen(expand, controller, label);
    });
    QWidget* png = _diagramPngButton(label, controller, accent);
    QWidget* copy = _copyButton(diagram.source(), nullptr);
    box->box()->addWidget(new DiagramHeader(icon, label, accent, {expand, png, copy}, box));
    // Drawn over the page colour, so that the picture is opaque.
    auto* view = new MermaidDiagramView(
        diagram.source(), dark, VestrelColors::alphaBlend(background, _in->colors.background()),
        accent, _in->colors.foreground(), controller, box);
    // One less than the box's radius of 10, because the view lies inside the border of width 1 and
    // its corners must follow the inner edge.
    view->setBottomRadius(9);
    box->box()->addWidget(view);
    return box;
}

QWidget*
VestrelBlockRenderer::_diagramPngButton(const QString& label,
                                        const std::shared_ptr<MermaidExportController>& controller,
                                        const QColor& color) const {
    auto* button = new DiagramHeaderButton(DiagramHeaderButton::Glyph::download, color,
                                           QStringLiteral("Download as PNG"));
    button->setObjectName(QStringLiteral("diagramPng"));
    // The handler holds its own reference to the controller, and the connection ends with the
    // button.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button, controller, label] { saveDiagramPng(button, controller, label); });
    return button;
}

// Only a label with the format's name is drawn, in one faint line; the content of the front matter
// is not shown in the view.
QWidget* VestrelBlockRenderer::_frontMatter(const FrontMatterBlock& block, QWidget* parent) const {
    BlockBox::Look look;
    look.fill = withOpacity(_in->colors.foreground(), 0.05);
    std::fill(std::begin(look.radii), std::end(look.radii), 6.0);
    auto* box = new BlockBox(look, QMargins(12, 8, 12, 8), Qt::Horizontal, parent);
    box->setObjectName(QStringLiteral("frontMatter"));
    const QColor faint = _in->colors.faint();
    box->box()->addWidget(new IconView(IconName::dataObject, faint, 16, box), 0, Qt::AlignVCenter);
    box->box()->addSpacing(8);
    RunStyle style = baseStyle();
    style.fontSize = 13;
    style.height.reset();
    style.color = faint;
    const QString text =
        QString(valueName(block.format())).toUpper() + QStringLiteral(" front matter");
    box->box()->addWidget(_text(StyledRun::textRun(text, style), ParagraphStyle{}, box), 1,
                          Qt::AlignVCenter);
    return box;
}

QWidget* VestrelBlockRenderer::_rule(QWidget* parent) const {
    QWidget* box = column(parent, QMargins(0, 20, 0, 20));
    box->setObjectName(QStringLiteral("rule"));
    const QColor hairline = _in->colors.hairline();
    layoutOf(box)->addWidget(new GradientLine(1,
                                              {{0, withOpacity(hairline, 0)},
                                               {0.15, hairline},
                                               {0.85, hairline},
                                               {1, withOpacity(hairline, 0)}},
                                              0, box));
    return box;
}

QWidget* VestrelBlockRenderer::_callout(const CalloutBlock& callout, const RunStyle& base,
                                        QWidget* parent) const {
    const CalloutLook kind = calloutLook(callout.type());
    const QColor color = QColor::fromRgba(kind.color);
    BlockBox::Look look;
    look.fill = withOpacity(color, 0.08);
    look.leftBorder = color;
    look.leftBorderWidth = 3;
    std::fill(std::begin(look.radii), std::end(look.radii), 6.0);
    auto* box = new BlockBox(look, QMargins(12, 12, 12, 12), Qt::Vertical, parent);
    box->setObjectName(QStringLiteral("callout"));
    auto* header = new QWidget(box);
    QBoxLayout* row = bareLayout(header, QBoxLayout::LeftToRight);
    row->addWidget(new IconView(kind.icon, color, 18, header), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    RunStyle titleStyle = base;
    titleStyle.weight = 700;
    titleStyle.color = color;
    // A title that is missing or empty is replaced by the type's name in capitals, so the header
    // always has text beside its icon.
    const QString title = callout.title() && !callout.title()->isEmpty()
                              ? *callout.title()
                              : QString(valueName(callout.type())).toUpper();
    QWidget* titleView = _text(StyledRun::textRun(title, titleStyle), ParagraphStyle{}, header);
    titleView->setObjectName(QStringLiteral("calloutTitle"));
    row->addWidget(titleView, 1, Qt::AlignVCenter);
    box->box()->addWidget(header);
    if (!callout.children().isEmpty())
        box->box()->addSpacing(4);
    // Children go through _blockIn with the callout's own base, so a callout inside a quote keeps
    // the quote's slant and colour.
    for (const BlockPtr& child : callout.children())
        box->box()->addWidget(_blockIn(*child, base, box));
    return box;
}

QWidget* VestrelBlockRenderer::_pullQuote(const CalloutBlock& callout, const RunStyle& base,
                                          QWidget* parent) const {
    auto* outer = new QWidget(parent);
    outer->setObjectName(QStringLiteral("pullQuote"));
    QBoxLayout* row = bareLayout(outer, QBoxLayout::LeftToRight);
    QWidget* inner = column(outer);
    // Ignoring the text's preferred width leaves the stretch factors in charge: 15, 70 and 15 add
    // up to 100, so 1000 pixels are split into 150, 700 and 150, however long the quotation is.
    inner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addStretch(15);
    row->addWidget(inner, 70);
    row->addStretch(15);
    layoutOf(inner)->addWidget(
        new IconView(IconName::formatQuote, withOpacity(_in->colors.accent(), 0.4), 32, inner), 0,
        Qt::AlignHCenter);
    // The children are reduced to their plain text, one per line, so formatting within a pull
    // quote is not shown.
    QStringList lines;
    for (const BlockPtr& child : callout.children())
        lines << child->plainText();
    RunStyle style = base;
    style.italic = true;
    // Scaled from the surrounding text and not from the body size: 17 becomes 23.8.
    style.fontSize = base.fontSizeOr() * 1.4;
    style.height = 1.4;
    ParagraphStyle centred;
    centred.alignment = Qt::AlignHCenter;
    layoutOf(inner)->addWidget(_text(StyledRun::textRun(lines.join(u'\n'), style), centred, inner));
    return outer;
}

QWidget* VestrelBlockRenderer::_quote(const QuoteBlock& quote, const RunStyle& base,
                                      QWidget* parent) const {
    const QColor accent = _in->colors.accent();
    BlockBox::Look look;
    look.fill = withOpacity(accent, _in->colors.isDark() ? 0.06 : 0.04);
    look.leftBorder = withOpacity(accent, 0.6);
    look.leftBorderWidth = 3.5;
    look.radii[1] = 8;
    look.radii[2] = 8;
    auto* box = new BlockBox(look, QMargins(16, 12, 12, 12), Qt::Vertical, parent);
    box->setObjectName(QStringLiteral("quote"));
    // The colour is taken afresh from the foreground and not from `base`, so a quote within a
    // quote is no paler than the outer one. Italic and colour are also the two traits _heading
    // looks for.
    RunStyle inner = base;
    inner.italic = true;
    inner.color = withOpacity(_in->colors.foreground(), 0.75);
    for (const BlockPtr& child : quote.children())
        box->box()->addWidget(_blockIn(*child, inner, box));
    return box;
}

// Adopts both widgets, which may come without a parent. The leading column is fixed at 28 and
// followed by a gap of 8, so the texts of one level line up 36 pixels in from their indentation,
// whatever the width of their marks.
QWidget* VestrelBlockRenderer::_listRow(QWidget* text, QWidget* leading, bool centerLeading,
                                        QWidget* parent, int level) const {
    auto* row = new QWidget(parent);
    QBoxLayout* layout = bareLayout(row, QBoxLayout::LeftToRight);
    layout->setContentsMargins(level * kListLevelStep, kListItemPadding, 0, kListItemPadding);
    leading->setParent(row);
    leading->setFixedWidth(28);
    // Bullets and numbers are given the height of one line and sit at the top, beside the first
    // line of a wrapped item. Checkboxes are centred on the whole item.
    layout->addWidget(leading, 0, centerLeading ? Qt::AlignVCenter : Qt::AlignTop);
    layout->addSpacing(8);
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

QWidget* VestrelBlockRenderer::_list(const ListBlock& list, const RunStyle& base,
                                     QWidget* parent) const {
    QWidget* box = column(parent);
    box->setObjectName(QStringLiteral("list"));
    const QColor fg = base.color.value_or(_in->colors.foreground());
    // The height of one line of text, rounded up: 17 at a line height of 1.6 is 27.2 and gives 28.
    // A style without a line height counts as 1.2.
    const int lineHeight = qCeil(base.fontSizeOr() * base.height.value_or(1.2));
    // Items indented under others are drawn one step in per level, each level with its own
    // marks (disc, circle, square; 1., a., i.).
    const QList<int> levels = itemLevels(list.items());
    const QList<qint64> numbers = itemNumbers(levels, list.start());
    for (qsizetype i = 0; i < list.items().size(); ++i) {
        const ListItem& item = list.items()[i];
        QWidget* text = _text(inlineRun(item.inlines(), base), ParagraphStyle{}, nullptr);
        QWidget* leading;
        if (list.ordered()) {
            leading = new NumberLabel(levelMarker(true, levels[i], numbers[i]), base.font(),
                                      withOpacity(fg, 0.5), lineHeight);
        } else {
            static constexpr BulletDot::Shape shapes[] = {
                BulletDot::Shape::disc, BulletDot::Shape::circle, BulletDot::Shape::square};
            // The three shapes repeat, so level 3 is a disc again.
            leading =
                new BulletDot(_in->colors.accent(), lineHeight, nullptr, shapes[levels[i] % 3]);
        }
        layoutOf(box)->addWidget(_listRow(text, leading, false, box, levels[i]));
    }
    return box;
}

QWidget* VestrelBlockRenderer::_taskList(const TaskListBlock& list, const RunStyle& base,
                                         QWidget* parent) const {
    QWidget* box = column(parent);
    box->setObjectName(QStringLiteral("taskList"));
    const QList<int> levels = itemLevels(list.items());
    for (qsizetype i = 0; i < list.items().size(); ++i) {
        const TaskItem& item = list.items()[i];
        QWidget* text = _text(inlineRun(item.inlines(), base), ParagraphStyle{}, nullptr);
        // Outside read mode a click on the box ticks it in place, as one undoable change,
        // without giving the block the caret.
        QWidget* leading = nullptr;
        DocumentController* controller = _in->controller;
        // Only a list that the controller itself can find by id has boxes to click, since the
        // handler replaces the block by that id. In read mode, or for any other list, the box is
        // just drawn.
        if (!_in->readMode && controller && controller->indexOf(list.id()) >= 0) {
            const QString id = list.id();
            QPointer<DocumentController> guard(controller);
            // The handler keeps the id and the item's index, not the list, because the document
            // may have replaced the block by the time of the click. It looks the block up again
            // and does nothing if it is gone, is no longer a task list or has become too short.
            leading = new TapArea([guard, id, i] {
                const BlockPtr current = guard ? guard->byId(id) : nullptr;
                const auto* tasks = current ? current->as<TaskListBlock>() : nullptr;
                if (!tasks || i >= tasks->items().size())
                    return;
                // Works on a copy of the items. The changed list is turned back into text and
                // parsed by the controller under the same id, so ticking takes the same path as an
                // edit of the source.
                QList<TaskItem> items = tasks->items();
                items[i].checked = !items[i].checked;
                guard->replaceWithParsed(
                    id, editableText(std::make_shared<TaskListBlock>(std::move(items), id)));
            });
            leading->setObjectName(QStringLiteral("taskCheckbox"));
            leading->setCursor(Qt::PointingHandCursor);
        } else {
            leading = new QWidget;
        }
        // The layout goes on after the branch, so clickable and plain boxes are placed alike;
        // adding the icon to it gives the icon its parent.
        QBoxLayout* inner = bareLayout(leading, QBoxLayout::LeftToRight);
        inner->addWidget(item.checked
                             ? new IconView(IconName::checkboxChecked, _in->colors.accent(), 18)
                             : new IconView(IconName::checkboxBlank, _in->colors.faint(), 18),
                         0, Qt::AlignLeft | Qt::AlignVCenter);
        layoutOf(box)->addWidget(_listRow(text, leading, true, box, levels[i]));
    }
    return box;
}

QWidget* VestrelBlockRenderer::_image(const ImageBlock& image, QWidget* parent) const {
    QWidget* holder = column(parent);
    holder->setObjectName(QStringLiteral("image"));
    // Videos use the image syntax too, so they are picked out by URL before anything is loaded as
    // a picture.
    if (_isVideo(image.url())) {
        layoutOf(holder)->addWidget(new VideoEmbedView(image.url(), image.alt().value_or(QString()),
                                                       _in->documentPath, holder));
        return holder;
    }
    const VestrelBlockRenderer self = *this;
    QPointer<QWidget> guard(holder);
    const std::optional<QString> alt = image.alt();
    auto* view = new ImageView(
        image.url(), _in->documentPath, withOpacity(_in->colors.foreground(), 0.05),
        [self, guard, alt] {
            if (!guard)
                return;
            // The callback is handed to the view's constructor, before there is a pointer to
            // capture, so the view is looked up through the holder. It is hidden at once and
            // deleted later because the call comes from the view itself.
            if (auto* old = guard->findChild<ImageView*>()) {
                old->hide();
                old->deleteLater();
            }
            layoutOf(guard)->addWidget(self._brokenImage(alt, guard));
        },
        holder);
    if (!image.alt().value_or(QString()).isEmpty())
        view->setToolTip(*image.alt());
    // Left alignment keeps the picture from being stretched over the whole column.
    layoutOf(holder)->addWidget(view, 0, Qt::AlignLeft);
    return holder;
}

QWidget* VestrelBlockRenderer::_brokenImage(const std::optional<QString>& alt,
                                            QWidget* parent) const {
    BlockBox::Look look;
    look.fill = withOpacity(_in->colors.foreground(), 0.05);
    std::fill(std::begin(look.radii), std::end(look.radii), 8.0);
    auto* box = new BlockBox(look, QMargins(12, 0, 12, 0), Qt::Vertical, parent);
    box->setObjectName(QStringLiteral("brokenImage"));
    // The height is fixed, so the placeholder takes the same room whatever the length of its
    // label.
    box->setFixedHeight(120);
    RunStyle style = baseStyle();
    style.color = _in->colors.faint();
    style.height.reset();
    ParagraphStyle centred;
    centred.alignment = Qt::AlignHCenter;
    // An empty alt text counts as missing here, and the word "image" is shown instead.
    const QString label =
        QStringLiteral("🖼  ") + (alt && !alt->isEmpty() ? *alt : QStringLiteral("image"));
    box->box()->addWidget(_text(StyledRun::textRun(label, style), centred, box), 0,
                          Qt::AlignVCenter);
    return box;
}

QWidget* VestrelBlockRenderer::_table(const TableBlock& table, const RunStyle& base,
                                      QWidget* parent) const {
    const QList<TableRow> tableRows = table.rows();
    // Rows may differ in length, so the widest one sets the number of columns. Each row is then
    // filled up to it, which gives TableView a cell at every crossing to take its lines from.
    int columns = 0;
    for (const TableRow& row : tableRows)
        columns = std::max(columns, int(row.size()));
    const int rows = int(tableRows.size());
    // A table without cells still gets one column, so the grid does not have zero of them.
    auto* view = new TableView(rows, std::max(columns, 1), _in->colors.hairline(),
                               withOpacity(_in->colors.foreground(), 0.05), parent);
    view->setObjectName(QStringLiteral("table"));
    for (int r = 0; r < rows; ++r) {
        const TableRow& cells = tableRows[r];
        RunStyle style = base;
        if (r == 0)
            style.weight = 700;
        for (int c = 0; c < columns; ++c) {
            // Columns beyond the alignment list have none set, which is drawn as left.
            const TableAlign align =
                c < table.aligns().size() ? table.aligns()[c] : TableAlign::none;
            ParagraphStyle paragraph;
            paragraph.alignment = align == TableAlign::center  ? Qt::AlignHCenter
                                  : align == TableAlign::right ? Qt::AlignRight
                                                               : Qt::AlignLeft;
            // A short row ends in empty cells.
            const InlineList nodes = c < cells.size() ? cells[c] : InlineList{};
            QWidget* cell = column(view, QMargins(12, 8, 12, 8));
            layoutOf(cell)->addWidget(_text(inlineRun(nodes, style), paragraph, cell));
            view->setCell(r, c, cell);
        }
    }
    return view;
}

// ---------------------------------------------------------------------------------------------
// Rows, toggles and tables

namespace {

// A row's one view inside its padding. Its height is the view's height for the width; unlike a
// box layout it never asks the view for its size hint (the width the view would like on one
// line, which text finds only by laying itself out a second time), since a row's view always
// takes the row's width.
class RowLayout : public QLayout {
public:
    explicit RowLayout(QWidget* owner) : QLayout(owner) { setSpacing(0); }

    QWidget* content() const { return _content; }
    // addChildWidget makes the widget a child of the row, and invalidate has the row measured
    // anew. The previous content is not removed here; BlockRow::setBlock hides and deletes it.
    void setContent(QWidget* content) {
        _content = content;
        if (content)
            addChildWidget(content);
        invalidate();
    }

    // QLayout demands the item methods, but this layout holds its widget directly and reports no
    // items. An item handed in belongs to the layout, so it is deleted. Code that walks a layout
    // by count() finds nothing here and must use content().
    void addItem(QLayoutItem* item) override { delete item; }
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override { return 0; }

    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const QSize padding(m.left() + m.right(), m.top() + m.bottom());
        if (!_content || _content->isHidden())
            return padding;
        return _content->sizeHint().expandedTo(_content->minimumSize()) + padding;
    }
    // Only the padding is required, so a row can be made narrower than its content would like.
    QSize minimumSize() const override {
        const QMargins m = contentsMargins();
        return QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    QSize maximumSize() const override { return QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // Measures the content at the width left between the margins: with margins of 10 at the sides,
    // 600 asks it for 580. A row narrower than its margins asks for 0, not a negative width.
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        if (!_content || _content->isHidden())
            return m.top() + m.bottom();
        const int inner = std::max(0, width - m.left() - m.right());
        // -1 marks content whose height does not depend on its width, or that returned no height;
        // its size hint is used instead. The result is then kept within the content's own limits,
        // as setGeometry does when it places it.
        int height = _content->hasHeightForWidth() ? _content->heightForWidth(inner) : -1;
        if (height < 0)
            height = _content->sizeHint().height();
        height = std::clamp(height, _content->minimumHeight(), _content->maximumHeight());
        return height + m.top() + m.bottom();
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        if (!_content)
            return;
        const QRect inner = rect.marginsRemoved(contentsMargins());
        // The maximum is applied before the minimum, so the minimum wins if the two disagree.
        _content->setGeometry(QRect(
            inner.topLeft(),
            inner.size().boundedTo(_content->maximumSize()).expandedTo(_content->minimumSize())));
    }

private:
    // Weak, because the widget can be deleted without the layout being told; the methods then
    // treat the row as empty.
    QPointer<QWidget> _content;
};

} // namespace

// The row owns its content from here on and listens to the focus controller, if there is one. The
// state is also read once at the end, because a row built while another block has the focus would
// otherwise stay undimmed until the next change.
BlockRow::BlockRow(const BlockPtr& block, QWidget* content, const VestrelBlockRenderer& renderer,
                   QWidget* parent)
    : QWidget(parent), _block(block), _content(content), _renderer(renderer),
      _focus(renderer.inputs().focus) {
    setObjectName(QStringLiteral("blockRow"));
    auto* layout = new RowLayout(this);
    layout->setContentsMargins(
        VestrelBlockRenderer::kRowPaddingH, VestrelBlockRenderer::kRowPaddingV,
        VestrelBlockRenderer::kRowPaddingH, VestrelBlockRenderer::kRowPaddingV);
    content->setParent(this);
    layout->setContent(content);
    if (_focus)
        connect(_focus, &BlockFocusController::changed, this, &BlockRow::refreshFocusState);
    refreshFocusState();
}

// Runs on each focus change in every row, so it acts only when this row's own state differs from
// before. Without a controller the focused block comes from the renderer's inputs.
void BlockRow::refreshFocusState() {
    const VestrelBlockRenderer::Inputs& in = _renderer.inputs();
    const std::optional<QString> focused = _focus ? _focus->focusedBlockId() : in.focusedId;
    // While no block is focused nothing is dimmed, even in focus mode.
    const bool dimmed = in.focusMode && focused && *focused != _block->id();
    const bool tinted = _focus && _focus->wholeDocumentSelected();
    if (dimmed != _dimmed) {
        _dimmed = dimmed;
        if (dimmed) {
            auto* effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(VestrelBlockRenderer::kDimmedOpacity);
            // The widget owns its effect and deletes the old one when another, or null, is set, so
            // there is no pointer to keep.
            setGraphicsEffect(effect);
        } else {
            setGraphicsEffect(nullptr);
        }
    }
    if (tinted != _tinted) {
        _tinted = tinted;
        update();
    }
}

// The tint lies behind the content, since a widget is painted before its children.
void BlockRow::paintEvent(QPaintEvent*) {
    if (!_tinted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VestrelColors& colors = _renderer.inputs().colors;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors.accent(), colors.isDark() ? 0.2 : 0.14));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

// Prefers the text as it was read from the source over text written anew from the block. A null
// string means there is no such text; an empty one is a real answer and is returned.
// tapSourceOffset counts in this same string, so both must go on using this method.
QString VestrelBlockRenderer::editSource(const Block& block) const {
    if (_in->readSource) {
        const QString asRead = textAsRead(*_in->readSource, block);
        if (!asRead.isNull())
            return asRead;
    }
    return editableText(block);
}

// Both controllers must be set, which buildBlock makes sure of. The field has no parent until the
// row takes it.
QWidget* VestrelBlockRenderer::_editField(const BlockPtr& block) const {
    return new BlockEditField(block, *_in->controller, *_in->focus, *this);
}

// Passing null or the present content keeps the widget and changes only the block and its label.
// Otherwise the old widget is hidden at once and deleted later, as the change can come from within
// one of its own event handlers.
void BlockRow::setBlock(const BlockPtr& block, QWidget* content) {
    _block = block;
    if (content && content != _content) {
        _content->hide();
        _content->deleteLater();
        // The constructor installs a RowLayout, which is what makes the cast valid.
        static_cast<RowLayout*>(layout())->setContent(content);
        _content = content;
    }
    setAccessibleName(VestrelBlockRenderer::_semanticLabel(*block));
}

bool BlockRow::isEditing() const {
    return qobject_cast<BlockEditField*>(_content) != nullptr;
}

// A press and release in one step, for callers that have only a point. The point is in the row's
// coordinates and is mapped to the content's before the offset is looked up.
void BlockRow::tap(const QPoint& point) {
    if (_renderer.inputs().readMode || !_focus)
        return;
    _focus->focus(_block->id(),
                  _renderer.tapSourceOffset(*_block, _content, _content->mapFrom(this, point)));
}

void BlockRow::mousePressEvent(QMouseEvent* event) {
    // Read mode has no tap; a press no view inside took is a tap on the block.
    if (_renderer.inputs().readMode || event->button() != Qt::LeftButton || !_focus) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The offset is taken at the press, so a small movement before the release does not shift the
    // caret. Accepting the event makes this row the one that receives the release.
    _pressed = true;
    _tapOffset = _renderer.tapSourceOffset(*_block, _content,
                                           _content->mapFrom(this, event->position().toPoint()));
    event->accept();
}

void BlockRow::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _pressed = false;
    event->accept();
    // Releasing outside the row cancels the tap. The focus controller is tested again because it
    // may have gone since the press.
    if (_focus && rect().contains(event->position().toPoint()))
        _focus->focus(_block->id(), _tapOffset);
}

// Keeps the child blocks and a copy of the renderer but builds only the header; setCollapsed makes
// the body when the toggle is first opened. The contents of a toggle that is never opened cost no
// widgets.
ToggleView::ToggleView(const ToggleBlock& toggle, const VestrelBlockRenderer& renderer,
                       QWidget* parent)
    : QWidget(parent), _children(toggle.children()), _renderer(renderer) {
    setObjectName(QStringLiteral("toggle"));
    QBoxLayout* layout = bareLayout(this, QBoxLayout::TopToBottom);
    auto* header = new TapArea([this] { setCollapsed(!_collapsed); }, this);
    header->setObjectName(QStringLiteral("toggleHeader"));
    _header = header;
    QBoxLayout* row = bareLayout(header, QBoxLayout::LeftToRight);
    const VestrelColors& colors = renderer.inputs().colors;
    _chevron = new IconView(IconName::chevronRight, colors.faint(), 20, header);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    RunStyle title = renderer.baseStyle();
    title.weight = 600;
    // The title is the header's tap target, so it is not selectable.
    QWidget* text =
        renderer._text(StyledRun::textRun(toggle.title(), title), ParagraphStyle{}, header, false);
    text->setCursor(Qt::PointingHandCursor);
    row->addWidget(text, 1, Qt::AlignVCenter);
    layout->addWidget(header);
}

void ToggleView::setCollapsed(bool collapsed) {
    if (collapsed == _collapsed)
        return;
    _collapsed = collapsed;
    const VestrelColors& colors = _renderer.inputs().colors;
    // A new icon is made instead of changing the old one. The old chevron must still be in the
    // layout when replaceWidget looks for it, and so is deleted only after that.
    auto* chevron = new IconView(collapsed ? IconName::chevronRight : IconName::chevronDown,
                                 colors.faint(), 20, _header);
    // The layout hands back the old chevron's item, which is ours to delete.
    delete static_cast<QBoxLayout*>(_header->layout())->replaceWidget(_chevron, chevron);
    delete _chevron;
    _chevron = chevron;
    // The body is built once and afterwards only shown or hidden, so opening a toggle again does
    // not rebuild its children.
    if (!collapsed && !_body) {
        _body = column(this, QMargins(24, 0, 0, 0));
        _body->setObjectName(QStringLiteral("toggleBody"));
        for (const BlockPtr& child : _children)
            layoutOf(_body)->addWidget(_renderer._block(*child, _body));
        layout()->addWidget(_body);
    }
    if (_body)
        _body->setVisible(!collapsed);
}

// Equal stretch for the columns, together with the ignored widths set in setCell, makes them
// equally wide: a table 602 wide with 3 columns has 600 inside its frame and gives each 200.
TableView::TableView(int rows, int columns, const QColor& line, const QColor& headerFill,
                     QWidget* parent)
    : QWidget(parent), _grid(new QGridLayout(this)), _rows(rows), _columns(columns), _line(line),
      _headerFill(headerFill) {
    // One pixel of frame all round; the lines between cells are painted over the cells' edges.
    _grid->setContentsMargins(1, 1, 1, 1);
    _grid->setSpacing(0);
    for (int c = 0; c < columns; ++c)
        _grid->setColumnStretch(c, 1);
}

// Ignoring the preferred width keeps a long cell from taking room from the others; its text wraps
// and the row grows taller.
void TableView::setCell(int row, int column, QWidget* cell) {
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _grid->addWidget(cell, row, column);
}

// Null where no cell was set or the position lies outside the grid, so paintEvent tests each
// result.
QWidget* TableView::cell(int row, int column) const {
    QLayoutItem* item = _grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

void TableView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel, so that a pen of width 1 covers whole pixels along the edge and is
    // not cut off.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 6, 6);
    // Positions come from the cells themselves: the grid's own cell rectangles go stale when
    // the list asks for heights at other widths.
    if (QWidget* header = cell(0, 0)) {
        // The clip keeps the header's fill inside the rounded corners. It is undone by restore, as
        // the lines and the outline drawn next must not be clipped.
        painter.save();
        painter.setClipPath(outline);
        // QRect::bottom() is the last row inside the rectangle, hence the 1: a header cell at y =
        // 1 with a height of 40 has bottom 40, and the fill is 41 high.
        painter.fillRect(QRectF(0, 0, width(), header->geometry().bottom() + 1), _headerFill);
        painter.restore();
    }
    // Straight lines are drawn without smoothing to stay one sharp pixel wide. Smoothing is turned
    // on again for the rounded outline, which comes last and covers the edges of the fill.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(_line, 1));
    for (int r = 1; r < _rows; ++r) {
        if (QWidget* first = cell(r, 0))
            painter.drawLine(QPointF(1, first->y()), QPointF(width() - 2, first->y()));
    }
    // Each line takes its x from the first row's cell and runs from 1 to height - 2, so it stops
    // short of the frame.
    for (int c = 1; c < _columns; ++c) {
        if (QWidget* top = cell(0, c))
            painter.drawLine(QPointF(top->x(), 1), QPointF(top->x(), height() - 2));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}
