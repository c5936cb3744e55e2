/*
 * Turns a tree of styled runs into laid-out text that a widget paints, measures and hit-tests. New
 * content is flattened depth first into one string with formats, where an embed becomes a single
 * U+FFFC backed by a nested layout of the same class. Lines are broken lazily, when a size, a
 * position or a paint asks for them, and Qt then calls back through the document layout for the
 * size and drawing of embeds. Size requests and painting share one layout object, so code that
 * needs geometry at the widget's width brings it back to that width first.
 */
#include "editor/styled_text_view.h"

#include "editor/block_text.h"
#include "editor/math_image.h"
#include "editor/script_service.h"
#include "theme/application_fonts.h"
#include "theme/vestrel_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRawFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QToolTip>

#include <cmath>
#include <vector>

namespace {
// Object types from UserObject upwards are free for applications. A format with this type sends
// its character to the handler registered under the same number, and the index property tells the
// handler which entry of _embeds is meant.
constexpr int kEmbedObjectType = QTextFormat::UserObject + 17;
constexpr int kEmbedIndexProperty = QTextFormat::UserProperty + 17;

// Sub- and superscripts and footnote markers sit this far (in base sizes) off the baseline.
constexpr qreal kSubscriptDrop = 0.18;
// At the base size of 17 the subscript drop is 3.06 px, this raise 6.12 px and the footnote raise
// 5.61 px. They scale with the embed's baseSize, not with the font size of its content.
constexpr qreal kSuperscriptRaise = 0.36;
constexpr qreal kFootnoteRaise = 0.33;
constexpr qreal kKbdScale = 0.82;

// A width no line reaches: lines break only at hard breaks.
constexpr qreal kUnboundedWidth = 1e6;
} // namespace

// Declared ahead because the document layout below keeps a pointer to it. The two overrides that
// call through that pointer are defined after the class is complete.
class StyledTextLayout;

namespace {
// The document layout of the text's one block. It lays nothing out itself (StyledTextLayout
// drives the block's QTextLayout); it is there so that QTextLayout treats U+FFFC as an inline
// object and asks us for the object's size and drawing.
class EmbedDocumentLayout : public QAbstractTextDocumentLayout, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    // The owner pointer stays valid because the owner holds the document, and the document holds
    // this layout, so this object goes no later than its owner.
    EmbedDocumentLayout(QTextDocument* document, StyledTextLayout* owner)
        : QAbstractTextDocumentLayout(document), _owner(owner) {
        registerHandler(kEmbedObjectType, this);
    }

    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }
    // Edits to the document start no layout pass here: lines are made in
    // StyledTextLayout::_layoutAt.
    void documentChanged(int, int, int) override {}

    void resizeInlineObject(QTextInlineObject item, int, const QTextFormat& format) override;
    void positionInlineObject(QTextInlineObject, int, const QTextFormat&) override {}
    void drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject, int,
                          const QTextFormat& format) override;

    // QTextObjectInterface: only needed to be registered; sizes come from resizeInlineObject.
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return {}; }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}

private:
    StyledTextLayout* _owner;
};
} // namespace

// Lays out one styled run tree with QTextLayout: embeds are inline objects whose content is
// laid out by nested StyledTextLayouts.
class StyledTextLayout {
public:
    // Filled in three stages: _prepare builds inner or math when the content is set, _measure sets
    // the sizes and innerOrigin while Qt shapes the block, and _layoutAt sets rect once the lines
    // have their final places. Reading rect before a pass gives an old or empty box.
    struct Embed {
        StyledRun run;
        RunStyle style; // the effective style at the embed
        int position = 0;
        std::unique_ptr<StyledTextLayout> inner;
        MathImage math;
        // While a formula is pending, inner shows its TeX; after a failure, inner shows the TeX in
        // the error style. With both flags false the picture in math is drawn and inner is null.
        bool mathPending = false;
        bool mathFailed = false;
        // Laid out: size, and where inner content starts relative to (left, baseline).
        qreal width = 0;
        qreal ascent = 0;
        qreal descent = 0;
        QPointF innerOrigin;
        // Relative to the layout's origin.
        QRectF rect;
    };

    // Values are measured from the top of the layout, baseline included: it is not relative to
    // top. Entry i describes line i of the QTextLayout, and several methods index one by the
    // other.
    struct Line {
        qreal top = 0;
        qreal height = 0;
        qreal baseline = 0;
    };

    // The requester is passed on to nested layouts and goes along with formula requests to the
    // script service. It is held as a bare pointer, so it has to outlive this layout.
    explicit StyledTextLayout(const QObject* requester) : _requester(requester) {
        registerApplicationFonts();
    }

    // Has to run before any other method that reaches textLayout(), since it creates what that
    // returns: afterwards exactly one of _plain and _doc is set. The results of the last pass are
    // dropped first. A _laidWidth of -1 can't equal a requested width, because layout() raises
    // those to at least 1, so the next request lays out again.
    void setContent(const StyledRun& root, const ParagraphStyle& paragraph) {
        _root = root;
        _paragraph = paragraph;
        _embeds.clear();
        _raised.clear();
        _laidWidth = -1;
        _laidUnbounded = false;
        _ideal.reset();
        // Must be known before _collect runs, which compares the font of each text run with it to
        // decide whether the run's format can leave the font out.
        _rootStyle = RunStyle{}.merged(root.style);
        std::vector<Piece> pieces;
        _text.clear();
        _collect(pieces, root, RunStyle{});
        if (_embeds.empty()) {
            // Text alone needs no document: a plain QTextLayout with format ranges.
            _doc.reset();
            _plain = std::make_unique<QTextLayout>(_text, _rootStyle.font());
            QList<QTextLayout::FormatRange> ranges;
            ranges.reserve(qsizetype(pieces.size()));
            // Pieces lie end to end, so a running sum gives their places: pieces of 2 and 3
            // characters become the ranges {0, 2} and {2, 3}.
            int at = 0;
            for (const Piece& piece : pieces) {
                ranges.append({at, int(piece.text.size()), piece.format});
                at += int(piece.text.size());
            }
            _plain->setFormats(ranges);
            // QTextLayout otherwise discards most of its shaping data at endLayout(), and would
            // have to rebuild it for painting and cursor positions.
            _plain->setCacheEnabled(true);
        } else {
            // Embeds are inline objects, which QTextLayout only knows inside a document whose
            // layout has object handlers.
            _plain.reset();
            // The document and its layout object are kept for later content that also has embeds;
            // such content just refills them.
            if (!_doc) {
                _doc = std::make_unique<QTextDocument>();
                _doc->setUndoRedoEnabled(false);
                _doc->setDocumentMargin(0);
                // The document takes ownership. The handler has to be in place before text is
                // shaped, or the U+FFFC characters would get no size from us.
                _doc->setDocumentLayout(new EmbedDocumentLayout(_doc.get(), this));
            }
            _doc->setDefaultFont(_rootStyle.font());
            _doc->clear();
            QTextCursor cursor(_doc.get());
            cursor.beginEditBlock();
            cursor.setBlockCharFormat(_rootStyle.charFormat());
            // insertText starts a new block at a line feed or paragraph separator, while
            // textLayout() reads the first block alone. Pieces therefore have to arrive without
            // such characters.
            for (const Piece& piece : pieces)
                cursor.insertText(piece.text, piece.format);
            cursor.endEditBlock();
        }
        // Also true for a right-to-left paragraph without any right-to-left letters. It makes the
        // selection go character by character and keeps layout() from reusing the unbounded pass.
        _mixedDirections = _paragraph.direction == Qt::RightToLeft ||
                           std::any_of(_text.begin(), _text.end(), [](QChar c) {
                               const QChar::Direction d = c.direction();
                               return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE ||
                                      d == QChar::DirRLO || d == QChar::DirRLI;
                           });
        // One such letter is enough to have the ink of all lines measured after a bounded pass,
        // and to rule out reusing the unbounded pass, which skips that correction.
        _overhangs = std::any_of(_text.begin(), _text.end(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) ||
                   (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
        });
    }

    const QString& text() const { return _text; }
    const std::vector<std::unique_ptr<Embed>>& embeds() const { return _embeds; }
    const std::vector<Line>& lines() const { return _lines; }
    qreal height() const { return _height; }
    qreal laidWidth() const { return _laidWidth; }
    qreal currentMaxWidth() const { return _laidWidth; }
    QTextLayout* textLayout() const { return _plain ? _plain.get() : _doc->firstBlock().layout(); }

    // The minimum height of a line: h x the root font size.
    qreal minimumLineHeight() const {
        // The paragraph's value wins even when it is 0, which is how nested layouts switch the
        // minimum off. Of the tree, the root's height counts and those of the runs below it don't.
        // A factor of 1.5 at 17 px gives 25.5, which _layoutAt rounds up to a box of 26.
        const std::optional<qreal> h =
            _paragraph.lineHeight ? _paragraph.lineHeight : _rootStyle.height;
        return h ? *h * _rootStyle.fontSizeOr() : 0;
    }

    void layout(qreal width) {
        width = std::max<qreal>(width, 1);
        if (width == _laidWidth && !_laidUnbounded)
            return;
        if (_laidUnbounded && fitsUnbounded(width)) {
            // The lines break only at hard breaks at this width too, and start at the left
            // edge either way: the unbounded pass is this one.
            _laidWidth = width;
            _laidUnbounded = false;
            return;
        }
        _layoutAt(width);
    }

    // Whether the text at width lies out as it does unbounded: it is no wider than its ideal
    // width and its lines start at the left edge whatever the width.
    bool fitsUnbounded(qreal width) const {
        // With an ideal width of 121, a request for 300 can keep the unbounded lines and one for
        // 120 can't. Centred, right-aligned, justified or right-to-left text would start elsewhere
        // at another width, and Arabic-script ink may need shifting, so these get a pass of their
        // own.
        if (!_ideal || width < *_ideal || _mixedDirections || _overhangs ||
            _paragraph.direction != Qt::LeftToRight)
            return false;
        // The horizontal mask contains AlignAbsolute as well. Taking it out lets plain left and
        // absolute left compare alike.
        const Qt::Alignment horizontal =
            _paragraph.alignment & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
        return horizontal == 0 || horizontal == Qt::AlignLeft;
    }

    // Lays the text out with lines ending only at hard breaks, left to right from x = 0.
    void layoutUnbounded() {
        if (_laidUnbounded)
            return;
        _layoutAt(kUnboundedWidth, true);
        // Rounded up so that a width of whole pixels holds the widest line: 120.3 becomes 121. The
        // height is stored apart because the next pass at a width overwrites _height.
        _ideal = std::ceil(_naturalWidth());
        _idealHeight = _height;
    }
    bool isUnbounded() const { return _laidUnbounded; }

    // The widest line when only hard breaks end lines.
    // Every pass shapes the text afresh, so the one at a width waits until it is asked for
    // (layout() lays out again after this).
    qreal idealWidth() {
        // The first call after new content leaves the lines unbounded. Code that needs them at a
        // width has to call layout() afterwards, not before.
        if (!_ideal)
            layoutUnbounded();
        return *_ideal;
    }
    bool knowsIdealWidth() const { return _ideal.has_value(); }
    // The height at idealWidth(): one line per hard break.
    qreal idealHeight() {
        idealWidth();
        return _idealHeight;
    }

    // Re-asks for pending formulas; true when one changed.
    bool refreshMath() {
        // Goes down into nested layouts, so a formula inside a link is found too. A formula that
        // arrives changes sizes but not the text, where it stays one character, so positions and
        // selections remain valid while the widths and heights are thrown away.
        bool changed = false;
        for (auto& embed : _embeds) {
            if (embed->run.embed == EmbedKind::math && embed->mathPending) {
                _prepareMath(*embed);
                changed |= !embed->mathPending;
            }
            if (embed->inner && embed->inner->refreshMath())
                changed = true;
        }
        if (changed) {
            _laidWidth = -1;
            _laidUnbounded = false;
            _ideal.reset();
        }
        return changed;
    }

    bool hasPendingMath() const {
        for (const auto& embed : _embeds)
            if ((embed->run.embed == EmbedKind::math && embed->mathPending) ||
                (embed->inner && embed->inner->hasPendingMath()))
                return true;
        return false;
    }

    // selStart and selEnd are positions in text(). The selection goes underneath the glyphs.
    // Nested layouts are drawn without one, because an embed is selected as a whole through its
    // single character in the outer text.
    void draw(QPainter* painter, const QPointF& origin, int selStart = 0, int selEnd = 0,
              const QColor& selectionColor = {}) const {
        // The selection is painted here rather than by QTextLayout, which draws selected inline
        // objects twice (their translucent parts would darken).
        if (selEnd > selStart && selectionColor.isValid())
            painter->fillPath(_selectionPath(selStart, selEnd).translated(origin), selectionColor);
        textLayout()->draw(painter, origin);
    }

    // The area of [start, end): the line boxes' height, the characters' width; per character
    // where the text mixes directions.
    QPainterPath _selectionPath(int start, int end) const {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        QTextLayout* tl = textLayout();
        for (int i = 0; i < tl->lineCount() && i < int(_lines.size()); ++i) {
            const QTextLine line = tl->lineAt(i);
            // The range is cut to each line: [2, 8) over lines holding 0 to 5 and 5 to 10 gives 2
            // to 5 on the first and 5 to 8 on the second.
            const int from = std::max(start, line.textStart());
            const int to = std::min(end, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const Line& box = _lines[i];
            const auto span = [&](qreal a, qreal b) {
                if (a != b)
                    path.addRect(QRectF(std::min(a, b), box.top, std::abs(b - a), box.height));
            };
            if (!_mixedDirections) {
                span(line.cursorToX(from), line.cursorToX(to));
                continue;
            }
            // In mixed text, neighbouring positions may lie far apart on the line, and a box from
            // the first to the last would cover characters outside the range.
            for (int c = from; c < to; ++c)
                span(line.cursorToX(c), line.cursorToX(c + 1));
        }
        // Merges touching and overlapping boxes into one outline, so that a translucent colour is
        // laid on once and no seams show between characters.
        return path.simplified();
    }

    // The position nearest to point inside a line's box; with onCharacter, the position of the
    // character under point instead.
    std::optional<int> positionAt(const QPointF& point, bool onCharacter = false) const {
        // A point outside the laid-out width, or above or below the lines, has no position. One
        // beside a short line but within the width snaps to that line's nearest end.
        if (point.x() < 0 || point.x() > _laidWidth)
            return std::nullopt;
        QTextLayout* tl = textLayout();
        for (int i = 0; i < int(_lines.size()); ++i) {
            const Line& line = _lines[i];
            if (point.y() >= line.top && point.y() < line.top + line.height)
                return tl->lineAt(i).xToCursor(point.x(), onCharacter
                                                              ? QTextLine::CursorOnCharacter
                                                              : QTextLine::CursorBetweenCharacters);
        }
        return std::nullopt;
    }

    // The position nearest to point, also above, below or beside the text.
    int nearestPosition(const QPointF& point) const {
        QTextLayout* tl = textLayout();
        if (_lines.empty())
            return 0;
        if (point.y() < _lines.front().top)
            return 0;
        if (point.y() >= _lines.back().top + _lines.back().height)
            return int(_text.size());
        // Lines stack without gaps and points above the first were handled before, so the first
        // line whose lower edge is below the point is the right one.
        for (int i = 0; i < int(_lines.size()); ++i) {
            const Line& line = _lines[i];
            if (point.y() < line.top + line.height)
                return tl->lineAt(i).xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
        }
        return int(_text.size());
    }

    QRectF cursorRect(int position) const {
        QTextLayout* tl = textLayout();
        // Out-of-range positions are pulled to the start or end of the text. Without a valid line
        // the result is a one-pixel bar as tall as the whole layout.
        position = std::clamp(position, 0, int(_text.size()));
        const QTextLine line = tl->lineForTextPosition(position);
        if (!line.isValid() || _lines.empty())
            return QRectF(0, 0, 1, _height);
        const Line& box = _lines[line.lineNumber()];
        const qreal x = line.cursorToX(position);
        return QRectF(x, box.top, 1, box.height);
    }

    // The embed under point and point in its inner content's coordinates.
    const Embed* embedAt(const QPointF& point, QPointF* innerPoint = nullptr) const {
        // Inner coordinates start at the embed's left edge and baseline plus innerOrigin. For a
        // keycap at (40, 10) with ascent 15 and origin (9, -13), the content begins at (49, 12),
        // so the point (55, 20) becomes (6, 8) inside.
        for (const auto& embed : _embeds) {
            if (embed->rect.contains(point)) {
                if (innerPoint)
                    *innerPoint =
                        point - (QPointF(embed->rect.left(), embed->rect.top() + embed->ascent) +
                                 embed->innerOrigin);
                return embed.get();
            }
        }
        return nullptr;
    }

    // The link embed under point, at any depth.
    const Embed* linkAt(const QPointF& point) const {
        // The search stops at the outermost link. The pointer leads into this layout or a nested
        // one and is good until the next setContent, which rebuilds the embeds.
        QPointF inner;
        const Embed* embed = embedAt(point, &inner);
        if (!embed)
            return nullptr;
        if (embed->run.embed == EmbedKind::link)
            return embed;
        return embed->inner ? embed->inner->linkAt(inner) : nullptr;
    }

    // The tooltip at point and, in area, the box it belongs to.
    std::optional<QString> toolTipAt(const QPointF& point, QRectF* area = nullptr) const {
        QPointF inner;
        const Embed* embed = embedAt(point, &inner);
        if (!embed)
            return std::nullopt;
        if (embed->run.embed == EmbedKind::footnote) {
            if (area)
                *area = embed->rect;
            return embed->run.target;
        }
        if (embed->inner) {
            if (std::optional<QString> tip = embed->inner->toolTipAt(inner, area)) {
                // The nested call reports the box in its own coordinates. Each level on the way
                // out adds its content's offset, so the caller gets it in the coordinates of the
                // layout it asked.
                if (area)
                    area->translate(QPointF(embed->rect.left(), embed->rect.top() + embed->ascent) +
                                    embed->innerOrigin);
                return tip;
            }
        }
        return std::nullopt;
    }

    // Sizes one inline object while the block is shaped.
    void resizeEmbed(QTextInlineObject item, const QTextFormat& format) {
        // Runs inside _layoutAt, as Qt shapes the text, so it relies on _currentWidth being set
        // already. An index outside _embeds leaves the object's size alone.
        const int index = format.intProperty(kEmbedIndexProperty);
        if (index < 0 || index >= int(_embeds.size()))
            return;
        Embed& embed = *_embeds[index];
        _measure(embed);
        item.setWidth(embed.width);
        item.setAscent(embed.ascent);
        item.setDescent(embed.descent);
    }

    void drawEmbed(QPainter* painter, const QRectF& rect, const QTextFormat& format) const {
        const int index = format.intProperty(kEmbedIndexProperty);
        if (index < 0 || index >= int(_embeds.size()))
            return;
        const Embed& embed = *_embeds[index];
        // The object's rectangle starts at its top, and its ascent leads down to the baseline.
        // Content is placed from there with the same innerOrigin that hit testing uses, so what is
        // drawn and what is clicked agree.
        const qreal baseline = rect.top() + embed.ascent;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        switch (embed.run.embed) {
        case EmbedKind::kbd:
            _drawKbd(painter, embed, rect.left(), baseline);
            break;
        case EmbedKind::math:
            // A formula that is pending or failed has no picture to paint and falls through to the
            // default branch, which draws its TeX from inner.
            if (!embed.math.isNull() && !embed.mathFailed && !embed.mathPending) {
                const QColor color = embed.style.color.value_or(embed.run.colors.foreground());
                embed.math.paint(painter,
                                 QRectF(rect.left(), baseline - embed.ascent, embed.width,
                                        embed.ascent + embed.descent),
                                 color);
                break;
            }
            [[fallthrough]];
        default:
            if (embed.inner)
                embed.inner->draw(painter, QPointF(rect.left(), baseline) + embed.innerOrigin);
            break;
        }
        painter->restore();
    }

private:
    // One stretch of text in one format; an embed is U+FFFC in an object format.
    struct Piece {
        QString text;
        QTextCharFormat format;
    };

    // Walks the tree in reading order. Styles are merged on the way down, and _text, pieces,
    // _raised and _embeds grow together, so the size of _text before an append is the position of
    // what comes next.
    void _collect(std::vector<Piece>& pieces, const StyledRun& run, const RunStyle& inherited) {
        const RunStyle style = inherited.merged(run.style);
        switch (run.kind) {
        case StyledRun::Kind::span:
            for (const StyledRun& child : run.children)
                _collect(pieces, child, style);
            break;
        case StyledRun::Kind::text:
            if (!run.text.isEmpty()) {
                QString text = layoutRunText(run.text);
                // A run shifted up by 6 with a font ascent of 15 reaches 21 px above the baseline.
                // That value is kept for _layoutAt, which makes room for it. The entry is recorded
                // before the text is appended, since it takes its position from the current
                // length.
                if (style.baselineShift && *style.baselineShift > 0) {
                    // Raised glyphs (footnote labels) need room above the line's own ascent.
                    const qreal top = *style.baselineShift + QFontMetricsF(style.font()).ascent();
                    _raised.push_back({int(_text.size()), int(text.size()), top});
                }
                _text += text;
                // Text in the root's font leaves the font to the layout, which then finds its
                // font engine once rather than for every run in every pass.
                pieces.push_back({std::move(text), style.charFormat(!style.sameFont(_rootStyle))});
            }
            break;
        case StyledRun::Kind::embed: {
            auto embed = std::make_unique<Embed>();
            embed->run = run;
            embed->style = style;
            embed->position = int(_text.size());
            _prepare(*embed);
            QTextCharFormat format = style.charFormat();
            format.setObjectType(kEmbedObjectType);
            // The index is the size before the push_back below; storing it afterwards would point
            // one entry too far.
            format.setProperty(kEmbedIndexProperty, int(_embeds.size()));
            // Decorations belong to the content, not to the object character.
            format.setFontUnderline(false);
            format.setFontStrikeOut(false);
            format.clearBackground();
            // Sub- and superscripts get their offset from _measure, so the object character itself
            // has to stay on the baseline.
            format.setVerticalAlignment(QTextCharFormat::AlignNormal);
            _embeds.push_back(std::move(embed));
            _text += QChar(QChar::ObjectReplacementCharacter);
            pieces.push_back({QString(QChar::ObjectReplacementCharacter), format});
            break;
        }
        }
    }

    // Nested content takes over the paragraph's direction. Without a given line height an explicit
    // 0 is set rather than nothing: the embed's style has inherited the surrounding height factor,
    // and an unset value would let it stretch keycaps and footnote labels.
    std::unique_ptr<StyledTextLayout> _innerLayout(const StyledRun& root,
                                                   std::optional<qreal> lineHeight = {}) {
        auto inner = std::make_unique<StyledTextLayout>(_requester);
        ParagraphStyle paragraph;
        paragraph.direction = _paragraph.direction;
        paragraph.lineHeight = lineHeight ? lineHeight : std::optional<qreal>(0.0);
        inner->setContent(root, paragraph);
        return inner;
    }

    void _prepare(Embed& embed) {
        const StyledRun& run = embed.run;
        switch (run.embed) {
        case EmbedKind::link: {
            // A link may wrap over several lines, so it gets the surrounding line height and its
            // lines keep the spacing of the text around it.
            const std::optional<qreal> h =
                _paragraph.lineHeight ? _paragraph.lineHeight : _rootStyle.height;
            // The children are put under a new span with the effective style. What they inherited
            // in the outer tree would be lost otherwise, as the nested layout starts from an empty
            // style.
            embed.inner = _innerLayout(StyledRun::span(run.children, embed.style), h);
            break;
        }
        case EmbedKind::subscript:
        case EmbedKind::superscript:
            embed.inner = _innerLayout(StyledRun::span(run.children, embed.style));
            break;
        case EmbedKind::footnote:
            embed.inner = _innerLayout(StyledRun::textRun(run.text, embed.style));
            break;
        case EmbedKind::kbd: {
            RunStyle key = embed.style;
            key.families = monoFontFamilies();
            // Normally 17 x 0.82 = 13.94 px. A base of 5 would give 4.1 and is held at 6.
            key.fontSize = std::max<qreal>(run.baseSize * kKbdScale, 6);
            key.color = run.colors.foreground();
            key.weight = 400;
            key.italic = false;
            key.underline = false;
            key.lineThrough = false;
            key.background.reset();
            key.baselineShift.reset();
            key.letterSpacing.reset();
            embed.inner = _innerLayout(StyledRun::textRun(run.text, key));
            break;
        }
        case EmbedKind::math:
            _prepareMath(embed);
            break;
        case EmbedKind::none:
            break;
        }
    }

    // The service answers with nothing while it is still working, else with a result that may have
    // failed. The embed ends up pending, failed or drawn, and a result that yields no picture
    // counts as failed even if it was marked ok.
    void _prepareMath(Embed& embed) {
        const QString& tex = embed.run.text;
        const std::optional<MathResult> result =
            ScriptService::instance().math(tex, false, _requester);
        // Asking again while nothing has changed must not rebuild inner, which would throw its
        // finished layout away.
        if (!result && embed.mathPending && embed.inner)
            return; // still on its way; the TeX stays as it is shown
        embed.mathPending = !result.has_value();
        embed.mathFailed = false;
        embed.math = {};
        if (result && result->ok)
            embed.math = MathImage::fromSvg(result->svg);
        if (result && embed.math.isNull())
            embed.mathFailed = true;
        if (embed.mathFailed) {
            RunStyle error = embed.style;
            error.families = monoFontFamilies();
            error.color = QColor::fromRgba(0xFFE5484D);
            embed.inner = _innerLayout(StyledRun::textRun(tex, error));
        } else if (embed.mathPending) {
            embed.inner = _innerLayout(StyledRun::textRun(tex, embed.style));
        } else {
            // A finished formula needs no text content, and a null inner also ends the recursion
            // of the methods that walk nested layouts.
            embed.inner.reset();
        }
    }

    void _measure(Embed& embed) {
        // The width of the pass now running. In an unbounded pass it is huge, so content that
        // could wrap stays on one line per hard break.
        const qreal maxWidth = _currentWidth > 0 ? _currentWidth : kUnboundedWidth;
        embed.innerOrigin = {};
        // Lays the inner content out on one line per hard break, or, when wraps is set and
        // that is wider than the line, wrapped at the line's width.
        const auto measureInner = [&](bool wraps) {
            StyledTextLayout& inner = *embed.inner;
            // Each is a no-op when the inner layout is already as needed.
            const qreal ideal = inner.idealWidth();
            if (wraps && ideal > maxWidth)
                inner.layout(maxWidth);
            else
                inner.layoutUnbounded();
            // The object lines up with its surroundings by the first line of its content, and
            // further lines hang below as descent. With a first baseline at 14 and a height of 46,
            // the ascent is 14 and the descent 32.
            const qreal baseline = inner.lines().empty() ? 0 : inner.lines().front().baseline;
            // Content that had to wrap takes the whole line: an ideal width of 340 on a line of
            // 200.5 wraps at 200.5 and is reported as 200, so the object still fits.
            embed.width = inner.isUnbounded() ? ideal : std::floor(maxWidth);
            embed.ascent = baseline;
            embed.descent = std::max<qreal>(inner.height() - baseline, 0);
            embed.innerOrigin = QPointF(0, -baseline);
        };
        switch (embed.run.embed) {
        case EmbedKind::link:
            measureInner(true);
            break;
        case EmbedKind::subscript: {
            measureInner(false);
            const qreal drop = embed.run.baseSize * kSubscriptDrop;
            // The content moves down and the box follows: what is added to the descent is taken
            // from the ascent, which stops at 0 when the drop is larger.
            embed.innerOrigin.ry() += drop;
            embed.descent += drop;
            embed.ascent = std::max<qreal>(embed.ascent - drop, 0);
            break;
        }
        case EmbedKind::superscript:
        case EmbedKind::footnote: {
            measureInner(false);
            const qreal raise =
                embed.run.baseSize *
                (embed.run.embed == EmbedKind::footnote ? kFootnoteRaise : kSuperscriptRaise);
            // The mirror image of the subscript. With a base of 17 and a descent of 4, the raise
            // of 6.12 lifts the content clear of the baseline and the descent becomes 0 rather
            // than negative.
            embed.innerOrigin.ry() -= raise;
            embed.ascent += raise;
            embed.descent = std::max<qreal>(embed.descent - raise, 0);
            break;
        }
        case EmbedKind::kbd: {
            measureInner(false);
            // 2 outer, 1 border and 6 inner pixels each side; 1 border and 1 inner above and
            // below, and the shadow's pixel underneath.
            embed.innerOrigin.rx() += 2 + 1 + 6;
            // Content 10 px wide makes an object of 28. _drawKbd takes the 2 outer pixels off each
            // side again and draws a box of 24.
            embed.width += 2 * (2 + 1 + 6);
            embed.ascent += 2;
            embed.descent += 2 + 1;
            break;
        }
        case EmbedKind::math: {
            if (!embed.math.isNull() && !embed.mathPending && !embed.mathFailed) {
                const qreal px = embed.style.fontSizeOr();
                // The size, the ascent and the descent are asked for with the same font size and
                // limit, since the picture may be scaled to fit the line and all three have to
                // describe the same scale.
                const QSizeF size = embed.math.size(px, maxWidth);
                embed.width = size.width();
                embed.ascent = embed.math.ascent(px, maxWidth);
                embed.descent = embed.math.descent(px, maxWidth);
            } else if (embed.inner) {
                measureInner(true);
            }
            break;
        }
        case EmbedKind::none:
            embed.width = embed.ascent = embed.descent = 0;
            break;
        }
    }

    void _drawKbd(QPainter* painter, const Embed& embed, qreal left, qreal baseline) const {
        const VestrelColors& colors = embed.run.colors;
        // The box has to undo what _measure added: 2 px on each side, and one at the bottom that
        // is left for the shadow.
        const QRectF box(left + 2, baseline - embed.ascent, embed.width - 4,
                         embed.ascent + embed.descent - 1);
        const qreal radius = 4;
        QPainterPath boxPath;
        boxPath.addRoundedRect(box, radius, radius);
        // The shadow shows only below the box, whose fill is translucent.
        QPainterPath shadow;
        shadow.addRoundedRect(box.translated(0, 1), radius, radius);
        painter->fillPath(shadow.subtracted(boxPath),
                          VestrelColors::withOpacity(colors.foreground(), 0.12));
        painter->fillPath(boxPath, VestrelColors::withOpacity(colors.foreground(), 0.05));
        painter->setPen(QPen(colors.hairline(), 1));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path. Moving the path in by half a pixel keeps the
        // whole border inside the box and on full pixels.
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        if (embed.inner)
            embed.inner->draw(painter, QPointF(left, baseline) + embed.innerOrigin);
    }

    qreal _naturalWidth() const {
        // Reads the width the text itself takes up, not the line width, which is huge in the
        // unbounded pass this is used after.
        qreal widest = 0;
        QTextLayout* tl = textLayout();
        for (int i = 0; i < tl->lineCount(); ++i)
            widest = std::max(widest, tl->lineAt(i).naturalTextWidth());
        return widest;
    }

    // Nastaliq glyphs reach past their advance, at the start of a right-aligned line beyond the
    // view's edge: such lines move inwards so that no ink is cut off.
    void _keepInkInside(qreal width) {
        // Works on finished lines by adding up the outline boxes of their glyphs. Moving a line
        // changes its x alone, so the boxes in _lines stay correct.
        QTextLayout* tl = textLayout();
        for (int i = 0; i < tl->lineCount(); ++i) {
            QTextLine line = tl->lineAt(i);
            QRectF ink;
            for (const QGlyphRun& run : line.glyphRuns()) {
                const QRawFont font = run.rawFont();
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g)
                    ink |= font.boundingRect(glyphs[g]).translated(positions[g]);
            }
            if (ink.isEmpty())
                continue;
            // Outlines are measured unhinted; a pixel of room covers hinting and antialiasing.
            ink.adjust(-1, 0, 1, 0);
            qreal dx = 0;
            // Ink ending at 304.2 in a width of 300 moves the line by floor(-4.2) = -5. Otherwise
            // ink starting at -3.4 moves it right by 4, limited by the room left on that side. The
            // right edge is tested first and wins if both stick out.
            if (ink.right() > width)
                dx = std::floor(width - ink.right());
            else if (ink.left() < 0)
                dx = std::ceil(std::min(-ink.left(), width - ink.right()));
            if (dx != 0)
                line.setPosition(line.position() + QPointF(dx, 0));
        }
    }

    // QTextLayout reads alignment as absolute: leading and trailing are turned into left and
    // right here by the paragraph's direction.
    Qt::Alignment _visualAlignment() const {
        Qt::Alignment alignment = _paragraph.alignment;
        // In a right-to-left paragraph, left means leading and becomes right, right becomes left,
        // and no horizontal flag at all becomes right. Centred, justified and absolute alignments
        // pass through unchanged.
        if (_paragraph.direction == Qt::RightToLeft && !(alignment & Qt::AlignAbsolute)) {
            if (alignment & Qt::AlignJustify)
                return alignment;
            if (alignment & Qt::AlignLeft)
                alignment = (alignment & ~Qt::AlignLeft) | Qt::AlignRight;
            else if (alignment & Qt::AlignRight)
                alignment = (alignment & ~Qt::AlignRight) | Qt::AlignLeft;
            else if (!(alignment & Qt::AlignHCenter))
                alignment |= Qt::AlignRight;
        }
        return alignment;
    }

    // One full pass: breaks the lines, stacks their boxes from y = 0 and then places the embeds.
    // It always shapes again, so callers check first whether the present lines will do.
    void _layoutAt(qreal width, bool unbounded = false) {
        QTextLayout* tl = textLayout();
        QTextOption option;
        option.setTextDirection(_paragraph.direction);
        option.setAlignment(unbounded ? Qt::AlignLeft | Qt::AlignAbsolute : _visualAlignment());
        option.setWrapMode(_paragraph.wrap && !unbounded ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                         : QTextOption::ManualWrap);
        option.setUseDesignMetrics(true);
        tl->setTextOption(option);
        // Has to be set before the lines are created, because shaping calls resizeEmbed, and
        // _measure wraps content at this width.
        _currentWidth = width;
        const qreal minimum = minimumLineHeight();
        _lines.clear();
        qreal y = 0;
        tl->beginLayout();
        for (;;) {
            QTextLine line = tl->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            qreal ascent = line.ascent();
            // Looks for raised runs that share at least one character with the line. Both ranges
            // exclude their end, so a run at 10 to 12 touches a line ending at 11 but not one
            // starting at 12.
            for (const Raised& raised : _raised) {
                if (raised.position < line.textStart() + line.textLength() &&
                    raised.position + raised.length > line.textStart())
                    ascent = std::max(ascent, raised.top);
            }
            const qreal natural = ascent + line.descent();
            const qreal box = std::ceil(std::max(natural, minimum));
            // Centres the text in its box, then moves the line down by the room raised glyphs
            // need. Ascent 15, descent 5 and a minimum of 25.5 give a box of 26 with the text 3 px
            // down. A raised run reaching 21 makes the natural height 26, and the line starts 6 px
            // down.
            const qreal top = y + std::round((box - natural) / 2) + (ascent - line.ascent());
            line.setPosition(QPointF(0, top));
            _lines.push_back({y, box, top + line.ascent()});
            y += box;
        }
        tl->endLayout();
        // Comes before the embeds are placed, because their x is read from the lines and has to
        // include the shift.
        if (_overhangs && !unbounded)
            _keepInkInside(width);
        _height = y;
        _laidWidth = width;
        _laidUnbounded = unbounded;
        for (const auto& embed : _embeds) {
            const QTextLine line = tl->lineForTextPosition(embed->position);
            if (!line.isValid()) {
                embed->rect = {};
                continue;
            }
            // In right-to-left text the position after the object lies to its left, so the smaller
            // x is the left edge. The sizes are those _measure set during this pass.
            const qreal x1 = line.cursorToX(embed->position);
            const qreal x2 = line.cursorToX(embed->position + 1);
            const qreal baseline = line.y() + line.ascent();
            embed->rect = QRectF(std::min(x1, x2), baseline - embed->ascent, embed->width,
                                 embed->ascent + embed->descent);
        }
    }

    const QObject* _requester;
    // The text's layout: a plain one without embeds, else the one block of a document.
    std::unique_ptr<QTextLayout> _plain;
    std::unique_ptr<QTextDocument> _doc;
    StyledRun _root;
    RunStyle _rootStyle;
    ParagraphStyle _paragraph;
    QString _text;
    std::vector<std::unique_ptr<Embed>> _embeds;
    std::vector<Line> _lines;
    // Runs drawn above the baseline: where they are and how far above it their glyphs reach.
    struct Raised {
        int position;
        int length;
        qreal top;
    };
    std::vector<Raised> _raised;
    qreal _height = 0;
    // The width of the last pass, or -1 when there is none to reuse.
    qreal _laidWidth = -1;
    bool _laidUnbounded = false;
    // Set as a pass starts and read by _measure; _laidWidth changes after the lines are done.
    qreal _currentWidth = -1;
    // Unset until an unbounded pass has run for the present content and formulas.
    std::optional<qreal> _ideal;
    qreal _idealHeight = 0;
    // The text has Arabic-script letters, whose ink may reach past the line's ends.
    bool _overhangs = false;
    // The text runs right to left somewhere.
    bool _mixedDirections = false;
};

void EmbedDocumentLayout::resizeInlineObject(QTextInlineObject item, int,
                                             const QTextFormat& format) {
    _owner->resizeEmbed(item, format);
}

void EmbedDocumentLayout::drawInlineObject(QPainter* painter, const QRectF& rect, QTextInlineObject,
                                           int, const QTextFormat& format) {
    _owner->drawEmbed(painter, rect, format);
}

// ---------------------------------------------------------------------------------------------

StyledTextView::StyledTextView(QWidget* parent)
    : QWidget(parent), _layout(std::make_unique<StyledTextLayout>(this)) {
    // Makes parent layouts ask heightForWidth, as the height depends on where lines break.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without tracking, moves arrive only while a button is down, and the cursor wouldn't change
    // over links.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _selectionColor = VestrelTheme::current().selectionColor();
    // Gives the layout something to answer from before any content is set. _hasContent stays
    // false, so the first setContent is carried out even if it equals the default content.
    _layout->setContent(_content, _paragraph);
}

StyledTextView::StyledTextView(const StyledRun& content, const ParagraphStyle& paragraph,
                               QWidget* parent)
    : StyledTextView(parent) {
    setContent(content, paragraph);
}

// Defined here, where StyledTextLayout is complete, as the unique_ptr holding it requires.
StyledTextView::~StyledTextView() = default;

void StyledTextView::setContent(const StyledRun& content, const ParagraphStyle& paragraph) {
    if (_hasContent && paragraph == _paragraph && content == _content)
        return;
    _hasContent = true;
    // A copy taken before the layout is refilled. If the text turns out the same, as after a mere
    // change of colours, the selected positions still mean the same characters and the selection
    // is kept.
    const QString before = _layout->text();
    _content = content;
    _paragraph = paragraph;
    _layout->setContent(_content, _paragraph);
    _heightCache.clear();
    if (_layout->text() != before && hasSelection()) {
        _selStart = _selEnd = 0;
        emit selectionChanged();
    }
    // A single connection serves however many formulas are pending. Formulas here are requested
    // with display false, so results for display formulas are passed over.
    if (_layout->hasPendingMath() && !_mathConnection) {
        _mathConnection = connect(&ScriptService::instance(), &ScriptService::mathReady, this,
                                  [this](const QString&, bool display) {
                                      if (!display)
                                          _mathArrived();
                                  });
    }
    updateGeometry();
    update();
}

// The signal may concern another view's formula, in which case nothing here changes. Once no
// formula is pending the connection is dropped and cleared, so that a later setContent can make a
// new one.
void StyledTextView::_mathArrived() {
    if (!_layout->refreshMath())
        return;
    _heightCache.clear();
    if (!_layout->hasPendingMath()) {
        disconnect(_mathConnection);
        _mathConnection = {};
    }
    updateGeometry();
    update();
}

QString StyledTextView::layoutText() const {
    return _layout->text();
}

void StyledTextView::setSelectable(bool selectable) {
    _selectable = selectable;
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    if (!selectable)
        clearSelection();
}

void StyledTextView::setSelectionColor(const QColor& color) {
    _selectionColor = color;
    update();
}

void StyledTextView::setSelection(int start, int end) {
    const int length = int(_layout->text().size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    // An empty selection is stored as 0, 0 wherever it was, so (5, 5) after (0, 0) counts as no
    // change and emits nothing. start may be larger than end: a backward drag passes its anchor
    // first.
    if (start == end)
        start = end = 0;
    if (start == _selStart && end == _selEnd)
        return;
    _selStart = start;
    _selEnd = end;
    update();
    emit selectionChanged();
}

QString StyledTextView::selectedText() const {
    if (!hasSelection())
        return {};
    // The same reading of the content as a selection across rows uses for rows not built.
    return RunText(_content).copyText(selectionStart(), selectionEnd());
}

void StyledTextView::copy() const {
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

// Needed before every geometry query, since heightForWidth, sizeHint and idealWidth may have left
// the lines at another width. It is a no-op when the width already matches.
void StyledTextView::_ensureLayout() const {
    _layout->layout(std::max(width(), 1));
}

std::optional<int> StyledTextView::positionAt(const QPoint& point) const {
    if (!rect().contains(point))
        return std::nullopt;
    _ensureLayout();
    // Tests the middle of the pixel: the pixel (10, 4) becomes the point (10.5, 4.5).
    return _layout->positionAt(QPointF(point) + QPointF(0.5, 0.5));
}

int StyledTextView::nearestPositionAt(const QPoint& point) const {
    _ensureLayout();
    return _layout->nearestPosition(QPointF(point) + QPointF(0.5, 0.5));
}

std::optional<int> StyledTextView::plainPositionAt(const QPoint& point) const {
    const std::optional<int> position = positionAt(point);
    if (!position)
        return std::nullopt;
    // The two offsets differ after an embed: a link takes one position in the layout, but its
    // whole label in the plain text.
    return layoutToPlainOffset(_content, *position);
}

QRectF StyledTextView::cursorRect(int position) const {
    _ensureLayout();
    return _layout->cursorRect(position);
}

QRectF StyledTextView::embedRect(int position) const {
    _ensureLayout();
    // Looks at the embeds of the outer text; those nested in a link have positions of their own
    // and aren't searched.
    for (const auto& embed : _layout->embeds())
        if (embed->position == position)
            return embed->rect;
    return {};
}

std::optional<QString> StyledTextView::linkAt(const QPoint& point) const {
    _ensureLayout();
    if (const StyledTextLayout::Embed* embed = _layout->linkAt(QPointF(point) + QPointF(0.5, 0.5)))
        return embed->run.target;
    return std::nullopt;
}

std::optional<QString> StyledTextView::toolTipAt(const QPoint& point) const {
    _ensureLayout();
    return _layout->toolTipAt(QPointF(point) + QPointF(0.5, 0.5));
}

int StyledTextView::lineCount() const {
    _ensureLayout();
    return int(_layout->lines().size());
}

QList<QRectF> StyledTextView::lineRects() const {
    _ensureLayout();
    QList<QRectF> rects;
    for (const StyledTextLayout::Line& line : _layout->lines())
        rects.append(QRectF(0, line.top, _layout->laidWidth(), line.height));
    return rects;
}

qreal StyledTextView::firstBaseline() const {
    _ensureLayout();
    return _layout->lines().empty() ? 0 : _layout->lines().front().baseline;
}

qreal StyledTextView::idealWidth() const {
    return _layout->idealWidth();
}

// Heights are cached by width until the content or a formula changes, as parent layouts tend to
// ask for the same widths repeatedly. A miss below the ideal width moves the shared layout to that
// width, and _ensureLayout moves it back before painting.
int StyledTextView::heightForWidth(int width) const {
    width = std::max(width, 1);
    const auto it = _heightCache.constFind(width);
    if (it != _heightCache.constEnd())
        return *it;
    // As wide as the text or wider, lines break only at hard breaks: the height is the one at
    // the ideal width, known without a pass at this width once the ideal width is known.
    if (_layout->knowsIdealWidth() && width >= _layout->idealWidth()) {
        const int height = int(std::ceil(_layout->idealHeight()));
        _heightCache.insert(width, height);
        return height;
    }
    _layout->layout(width);
    const int height = int(std::ceil(_layout->height()));
    _heightCache.insert(width, height);
    return height;
}

QSize StyledTextView::sizeHint() const {
    // At its ideal width the text breaks only at hard breaks: the unbounded pass that found the
    // width has the height too, without a pass of its own.
    const int width = std::max(1, int(std::ceil(idealWidth())));
    return QSize(width, int(std::ceil(_layout->idealHeight())));
}

QSize StyledTextView::minimumSizeHint() const {
    return QSize(0, 0);
}

namespace {

// The text leaves of a run tree with their place in the laid-out and the plain text.
void mapFindHits(const StyledRun& run, int& layout, int& plain, const QList<QPair<int, int>>& hits,
                 QList<QPair<int, int>>& out) {
    // layout and plain are running offsets shared by the whole walk. For the text "ab", a link
    // "cde" and the text "fg", the hit [1, 7) gives [1, 2) in "ab". The link then adds 1 to layout
    // and 3 to plain, and "fg" gives [3, 5).
    switch (run.kind) {
    case StyledRun::Kind::span:
        for (const StyledRun& child : run.children)
            mapFindHits(child, layout, plain, hits, out);
        return;
    case StyledRun::Kind::embed:
        // Its share of the plain text moves the offset; it is never painted.
        layout += 1;
        plain += run.plainLength();
        return;
    case StyledRun::Kind::text: {
        // Counts the run's own characters, so the results match the laid-out text as long as
        // layoutRunText keeps the length.
        const int length = int(run.text.size());
        if (run.inPlainText) {
            for (const auto& [start, end] : hits) {
                const int from = std::max(start, plain);
                const int to = std::min(end, plain + length);
                if (from < to)
                    out.append({layout + from - plain, layout + to - plain});
            }
            plain += length;
        }
        // Decoration missing from the plain text still takes up room in the layout, so this offset
        // advances either way.
        layout += length;
        return;
    }
    }
}

} // namespace

void StyledTextView::setFindHits(const QList<QPair<int, int>>& plainRanges, const QColor& color) {
    // Empty and reversed ranges are dropped, and without hits the colour is cleared too, so
    // clearing twice with different colours repaints once at most. The ranges stay plain offsets
    // and are mapped at painting time against the content of that moment.
    QList<QPair<int, int>> hits;
    for (const auto& range : plainRanges)
        if (range.second > range.first)
            hits.append(range);
    const QColor used = hits.isEmpty() ? QColor() : color;
    if (hits == _findHits && used == _findHitColor)
        return;
    _findHits = hits;
    _findHitColor = used;
    update();
}

QList<QPair<int, int>> StyledTextView::findHitLayoutRanges() const {
    QList<QPair<int, int>> out;
    if (_findHits.isEmpty())
        return out;
    int layout = 0;
    int plain = 0;
    mapFindHits(_content, layout, plain, _findHits, out);
    return out;
}

void StyledTextView::paintEvent(QPaintEvent*) {
    _ensureLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!_findHits.isEmpty() && _findHitColor.isValid()) {
        // Hits are gathered in one path and filled once, so overlapping ones don't darken. They
        // lie beneath the selection, which draw() paints next, and the text goes on top.
        QPainterPath hits;
        hits.setFillRule(Qt::WindingFill);
        for (const auto& [start, end] : findHitLayoutRanges())
            hits.addPath(_layout->_selectionPath(start, end));
        painter.fillPath(hits, _findHitColor);
    }
    _layout->draw(&painter, QPointF(0, 0), selectionStart(), selectionEnd(), _selectionColor);
}

void StyledTextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void StyledTextView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Links come before selection. The press merely remembers the target; the tap is decided
        // on release.
        if (const std::optional<QString> link = linkAt(point)) {
            _pressedLink = link;
            event->accept();
            return;
        }
        if (_selectable) {
            if (const std::optional<int> position = positionAt(point)) {
                _selecting = true;
                _anchor = *position;
                if (event->modifiers() & Qt::ShiftModifier && hasSelection())
                    setSelection(_selStart, *position);
                else
                    clearSelection();
                // Needed for the copy and select-all keys to reach this widget.
                setFocus(Qt::MouseFocusReason);
                event->accept();
                return;
            }
        }
    }
    // An ignored press goes on to the parent widget, as does a click below or beside the text.
    event->ignore();
}

void StyledTextView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (_selecting) {
        _ensureLayout();
        // Takes the nearest position rather than an exact one, so a drag beyond the edges still
        // extends the selection to the start or end.
        setSelection(_anchor, nearestPositionAt(point));
        event->accept();
        return;
    }
    _updateCursor(point);
    event->ignore();
}

void StyledTextView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (_pressedLink) {
        const QString pressed = *_pressedLink;
        _pressedLink.reset();
        event->accept();
        _ensureLayout();
        const StyledTextLayout::Embed* embed = _layout->linkAt(QPointF(point) + QPointF(0.5, 0.5));
        // Letting go elsewhere cancels the tap. Targets are compared, not embeds, so content
        // rebuilt between press and release still counts if the same target is under the pointer.
        if (!embed || embed->run.target != pressed)
            return;
        // Holds the handler before the signal goes out, because a slot may set new content and
        // destroy the embed. From here on, embed must not be used.
        const std::shared_ptr<const LinkHandler> handler = embed->run.onTap;
        emit linkTapped(pressed);
        if (handler && *handler)
            (*handler)(pressed);
        return;
    }
    if (_selecting) {
        _selecting = false;
        event->accept();
        return;
    }
    event->ignore();
}

void StyledTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The second click of a double click on a link is swallowed here without setting _pressedLink,
    // so its release causes no second tap.
    if (linkAt(point)) {
        event->accept();
        return;
    }
    if (_selectable) {
        _ensureLayout();
        if (const std::optional<int> position =
                _layout->positionAt(QPointF(point) + QPointF(0.5, 0.5), true)) {
            // The word (or run of spaces or punctuation) holding the character under the point.
            const QString& text = _layout->text();
            const int at = std::clamp(*position, 0, std::max(int(text.size()) - 1, 0));
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
            // The end is sought from behind the character and the start from the character itself.
            // In "hello world", index 7 gives the end 11 and the start 6. On the last letter,
            // index 10, position 11 already is a boundary and is kept.
            finder.setPosition(at + 1);
            int end = at + 1;
            if (!finder.isAtBoundary())
                end = int(finder.toNextBoundary());
            finder.setPosition(at);
            int start = at;
            if (!finder.isAtBoundary())
                start = int(finder.toPreviousBoundary());
            // The finder returns -1 when there is no further boundary, and then nothing is
            // selected.
            if (start >= 0 && end > start)
                setSelection(start, end);
            _selecting = false;
            event->accept();
            return;
        }
    }
    event->ignore();
}

void StyledTextView::keyPressEvent(QKeyEvent* event) {
    if (_selectable && event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    if (_selectable && event == QKeySequence::SelectAll) {
        setSelection(0, int(_layout->text().size()));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool StyledTextView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        _ensureLayout();
        QRectF area;
        if (const std::optional<QString> tip =
                _layout->toolTipAt(QPointF(help->pos()) + QPointF(0.5, 0.5), &area)) {
            // The tip goes once the pointer leaves the marker.
            QToolTip::showText(help->globalPos(), *tip, this, area.toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    // Accepting the override makes Qt deliver the keys as a normal key press instead of triggering
    // a shortcut such as a window's copy action. With nothing selected the shortcut goes ahead.
    if (event->type() == QEvent::ShortcutOverride && _selectable && hasSelection()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void StyledTextView::focusOutEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Focus lost for other reasons, such as an opening menu or a switch to another window, keeps
    // the selection.
    if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
        reason == Qt::BacktabFocusReason)
        clearSelection();
    QWidget::focusOutEvent(event);
}

void StyledTextView::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

void StyledTextView::_updateCursor(const QPoint& point) {
    // Checked in the order mousePressEvent uses, so the cursor shows what a press at this point
    // would do.
    if (linkAt(point))
        setCursor(Qt::PointingHandCursor);
    else if (_selectable && positionAt(point))
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
}

void StyledTextView::_relayout() {
    _heightCache.clear();
    updateGeometry();
    update();
}

#include "styled_text_view.moc"
