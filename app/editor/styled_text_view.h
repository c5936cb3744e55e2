#pragma once

#include "editor/styled_text.h"

#include <QHash>
#include <QPoint>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

class StyledTextLayout;

// How a paragraph of styled text is laid out.
struct ParagraphStyle {
    // The caller decides: paragraphs use detectParagraphDirection, all else left-to-right.
    Qt::LayoutDirection direction = Qt::LeftToRight;
    // Qt::AlignLeading (start), Qt::AlignHCenter, Qt::AlignTrailing (end), Qt::AlignLeft or
    // Qt::AlignRight (absolute), or Qt::AlignJustify.
    Qt::Alignment alignment = Qt::AlignLeading;
    // Lines are at least this multiple of the root style's font size tall; the root style's
    // height when unset; the fonts' own line height when neither is set.
    std::optional<qreal> lineHeight;
    // Wrap at the view's width (true) or keep one line per hard break.
    bool wrap = true;

    bool operator==(const ParagraphStyle&) const = default;
};

// Lays out and draws one styled run tree as a paragraph: wrapping, alignment, explicit
// direction, embedded views drawn inline on the baseline, a minimum line height, selection by
// mouse or programmatically, Ctrl+C copying plain text, a hand pointer over links and
// footnote tooltips.
//
// Taps on a link call its handler and are consumed: the press is accepted here and never
// reaches the parent (linkTapped is emitted too). Other presses are ignored, so they reach the
// parent (a row that focuses on tap), unless the view is selectable: then a press on the text
// starts a selection and is accepted.
//
// Positions are in layoutText() of the content: one per character, one per embed.
class StyledTextView : public QWidget {
    Q_OBJECT
public:
    explicit StyledTextView(QWidget* parent = nullptr);
    StyledTextView(const StyledRun& content, const ParagraphStyle& paragraph,
                   QWidget* parent = nullptr);
    ~StyledTextView() override;

    // Replaces the content (also after a setting or theme change). Keeps the selection when the
    // laid-out text is unchanged.
    void setContent(const StyledRun& content, const ParagraphStyle& paragraph = {});
    const StyledRun& content() const { return _content; }
    const ParagraphStyle& paragraphStyle() const { return _paragraph; }
    // The laid-out text (U+FFFC for each embed).
    QString layoutText() const;

    // Selection by mouse (drag, double click for a word, Shift+click to extend) and keyboard
    // copy and select-all. Off by default. A selection made here goes when the user moves the
    // focus elsewhere with the mouse or Tab.
    void setSelectable(bool selectable);
    bool isSelectable() const { return _selectable; }
    void setSelectionColor(const QColor& color);
    QColor selectionColor() const { return _selectionColor; }

    // Selects [start, end) of the laid-out text (clamped, either order); start == end clears.
    void setSelection(int start, int end);
    void clearSelection() { setSelection(0, 0); }
    bool hasSelection() const { return _selStart != _selEnd; }
    int selectionStart() const { return std::min(_selStart, _selEnd); }
    int selectionEnd() const { return std::max(_selStart, _selEnd); }
    // Find hits, painted under the text like the selection: [start, end) pairs in the content's
    // plain text (StyledRun::plainText()), all in one colour. Only text is painted, never an
    // embedded view (a link, keycap or formula), even where a hit covers its share of the plain
    // text. Setting the same hits again does nothing; empty ranges clear them.
    void setFindHits(const QList<QPair<int, int>>& plainRanges, const QColor& color);
    void clearFindHits() { setFindHits({}, QColor()); }
    const QList<QPair<int, int>>& findHits() const { return _findHits; }
    QColor findHitColor() const { return _findHitColor; }
    // The hits as ranges of the laid-out text.
    QList<QPair<int, int>> findHitLayoutRanges() const;

    // The selection as plain text: embeds by their content, line breaks as "\n".
    QString selectedText() const;
    // Puts the selection (or nothing when there is none) on the clipboard as plain text.
    void copy() const;

    // The position nearest to point (widget coordinates) when it lies inside a laid-out line's
    // box (the full width of the view at that line's height); nullopt outside the text.
    std::optional<int> positionAt(const QPoint& point) const;
    // The position nearest to point wherever it lies: 0 above the text, the end below it, the
    // line's nearest position beside it (for drags that leave the text).
    int nearestPositionAt(const QPoint& point) const;
    // The same position mapped to the content's plain text (StyledRun::plainText()).
    std::optional<int> plainPositionAt(const QPoint& point) const;
    // The caret rectangle before position, in widget coordinates.
    QRectF cursorRect(int position) const;
    // The box of the embedded view at position (in widget coordinates); empty when no embed
    // stands there.
    QRectF embedRect(int position) const;
    // The target of the link under point (widget coordinates), searching embedded content too.
    std::optional<QString> linkAt(const QPoint& point) const;
    // The tooltip text shown at point (a footnote's definition), if any.
    std::optional<QString> toolTipAt(const QPoint& point) const;

    // Laid-out facts at the current width.
    int lineCount() const;
    // Bounds of the line boxes, in widget coordinates.
    QList<QRectF> lineRects() const;
    // Y of the first line's baseline.
    qreal firstBaseline() const;
    // Width of the widest line without wrapping.
    qreal idealWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A tap on a link reached its handler; the tap must not focus the row.
    void linkTapped(const QString& target);
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _ensureLayout() const;
    void _updateCursor(const QPoint& point);
    void _relayout();
    void _mathArrived();

    StyledRun _content;
    ParagraphStyle _paragraph;
    std::unique_ptr<StyledTextLayout> _layout;
    bool _selectable = false;
    QColor _selectionColor;
    int _selStart = 0;
    int _selEnd = 0;
    // The link pressed on, until release.
    std::optional<QString> _pressedLink;
    bool _selecting = false;
    int _anchor = 0;
    bool _hasContent = false;
    // Heights by width, for heightForWidth.
    mutable QHash<int, int> _heightCache;
    QList<QPair<int, int>> _findHits;
    QColor _findHitColor;
    // Listens for formulas still being rendered.
    QMetaObject::Connection _mathConnection;
};
