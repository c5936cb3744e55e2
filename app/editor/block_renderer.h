#pragma once

#include "editor/styled_text.h"
#include "editor/styled_text_view.h"
#include "editor_core/document/blocks.h"
#include "editor_core/document/document.h"
#include "theme/vestrel_colors.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class BlockFocusController;
class DocumentController;
class FindController;
class InlineRenderer;
struct ReadSource;
class MermaidExportController;
class QWidget;
class TransliterationScheme;

// Right-to-left when the first Arabic-script letter (U+0600–U+06FF, U+0750–U+077F,
// U+FB50–U+FDFF) comes before any ASCII letter; left-to-right otherwise, also for empty text.
// Other right-to-left scripts are not looked for, so Hebrew reads left-to-right.
Qt::LayoutDirection detectParagraphDirection(QStringView text);

// The settings of the edit field that shows a focused block's source.
struct EditFieldSettings {
    double fontSize = 17;
    int weight = 400;
    double lineHeight = 1.65;
    bool liveEdit = false;
    bool monospace = false;
    // The typing scheme the field converts with; none for code, math and diagrams.
    const TransliterationScheme* transliteration = nullptr;
    // Space kept above and below the field (headings only).
    double spaceAbove = 0;
    double spaceBelow = 0;

    bool operator==(const EditFieldSettings&) const = default;
};

// How a heading of one level is drawn, before scaling by the font size.
struct HeadingMetrics {
    double size;
    double letterSpacing;
    int weight;
    double lineHeight;
    double spaceAbove;
    double spaceBelow;          // rendered
    double spaceBelowEditField; // around the edit field
};

// Levels outside 1..6 are clamped.
const HeadingMetrics& headingMetrics(int level);

// Where a picture comes from: the network, or a file on disk.
struct ImageSource {
    bool network = false;
    QUrl url;     // for the network
    QString path; // for files

    bool operator==(const ImageSource&) const = default;
};

// "http…" addresses load from the network. Anything else is a file: "file:" URLs name a local
// path, and a relative path is taken from the document's folder (an untitled document keeps
// the path as written).
ImageSource resolveImageSource(const QString& url, const std::optional<QString>& documentPath);

// Turns the blocks of one document into views. A renderer is an immutable value made afresh
// from the tab, the modes and the settings whenever any of them changes; it holds no state of
// its own (a toggle's collapsed flag lives in its view). Copies are cheap and share the inputs.
class VestrelBlockRenderer {
public:
    using LinkHandler = std::function<void(const QString& target)>;

    struct Inputs {
        DocumentController* controller = nullptr;
        BlockFocusController* focus = nullptr;
        bool focusMode = false;
        std::optional<QString> focusedId;
        bool readMode = false;
        const TransliterationScheme* activeScheme = nullptr;
        // Label to definition; computed once per document revision and shared.
        std::shared_ptr<const FootnoteMap> footnotes;
        QString bodyFont = QStringLiteral("Inter");
        QString headingFont = QStringLiteral("Inter");
        QString codeFont = QStringLiteral("JetBrains Mono");
        double fontSize = 17;
        double lineHeight = 1.65;
        bool syntaxHighlighting = true;
        FindController* find = nullptr;
        // The text the tab's file was read from, for the edit field to show a block as written.
        std::shared_ptr<const ReadSource> readSource;
        // The tab's file, for pictures given by relative paths.
        std::optional<QString> documentPath;
        VestrelColors colors;
        // Called with a link's target when a link is tapped; defaults to _openLink.
        LinkHandler linkHandler;
    };

    // The row's space to the left and right, and above and below.
    static constexpr int kRowPaddingH = 28;
    static constexpr int kRowPaddingV = 4;
    // Long code is laid out in slices of this many lines, each its own text view: laying out or
    // colouring a slice is the most the window waits for at a time.
    static constexpr int kCodeSliceLines = 25;
    // How far in each nested level of a list is drawn.
    static constexpr int kListLevelStep = 24;
    // Space above and below each list and task item's text.
    static constexpr int kListItemPadding = 3;
    // Whether a block of this kind is drawn as items (bulleted, numbered or task list).
    static bool isItemList(BlockKind kind) {
        return kind == BlockKind::List || kind == BlockKind::TaskList;
    }
    // The length of the item marker a source line starts with ("  - [ ] " is 8, "-" alone is
    // 1), or -1 when the line starts no list or task item.
    static int itemMarkerLength(QStringView line);
    static constexpr double kDimmedOpacity = 0.25;

    VestrelBlockRenderer();
    explicit VestrelBlockRenderer(Inputs inputs);

    const Inputs& inputs() const;

    // The view of one row of the block list: the rendered block (the focused block's edit
    // field outside read mode), with the row's padding, focus-mode dimming, the whole-document tint
    // and one accessible node named by _semanticLabel.
    QWidget* buildBlock(const BlockPtr& block, QWidget* parent = nullptr) const;

    // The rendered view of a block; also used for the children of quotes, callouts and toggles.
    QWidget* _block(const Block& block, QWidget* parent = nullptr) const;

    // The rendered view with a tap that focuses the block at the tapped offset; in read mode
    // the rendered view alone.
    QWidget* _viewWithTap(const BlockPtr& block, QWidget* parent = nullptr) const;

    // The edit field of the focused block.
    QWidget* _editField(const BlockPtr& block) const;

    // The source the focused block's edit field shows: the block as the file has it while it
    // is untouched, else its canonical Markdown.
    QString editSource(const Block& block) const;

    // The settings of the focused block's edit field.
    EditFieldSettings editFieldSettings(const Block& block) const;

    // The text offset under point (in view's coordinates): the first laid-out text, parents
    // before children, whose bounds hold the point. None when there is none.
    static std::optional<int> _caretAt(QWidget* view, const QPoint& point);
    // The source offset a tap at point gives for block: paragraphs use _caretAt, headings add
    // their "## " prefix, every other kind gives none (the end of the source).
    static std::optional<int> tapOffset(const Block& block, QWidget* view, const QPoint& point);
    // As tapOffset, and in a bulleted, numbered or task list the tapped item's line of the
    // source the field will show, after its marker: the caret lands in the item tapped.
    std::optional<int> tapSourceOffset(const Block& block, QWidget* view,
                                       const QPoint& point) const;

    // What assistive technology announces for a row.
    static QString _semanticLabel(const Block& block);
    // The text of plain nodes and of plain nodes directly inside bold and italic ones.
    static QString _inlineText(const InlineList& nodes);

    // Opening links arrives later: a tapped link does nothing yet.
    void _openLink(const QString& target) const;

    // A YouTube or Vimeo address, or a video file (VideoEmbedView::isVideo).
    static bool _isVideo(const QString& url);

    // Find hits arrive later: the styled text is returned unchanged.
    StyledRun _withSearchHighlights(const QString& blockId, const StyledRun& styled,
                                    const QString& plain) const;

    // "Inter" leaves the style as it is (the body family), "JetBrains Mono" gives the
    // application's monospace family, any other family comes from the font catalogue once it
    // is available (the style is unchanged until then and when it cannot be had).
    static RunStyle _applyFont(const QString& family, const RunStyle& style);

    // The base text style of every block: the body font at fontSize and lineHeight in the
    // foreground colour.
    RunStyle baseStyle() const;
    // A heading's text style at its level (sizes scaled by fontSize / 17).
    RunStyle headingStyle(int level) const;
    // Code: the code font at 14 pixels, line height 1.55.
    RunStyle codeStyle() const;

    // The runs of a block's inline content in a style.
    StyledRun inlineRun(const InlineList& nodes, const RunStyle& style) const;

private:
    struct Data;
    QWidget* _blockIn(const Block& block, const RunStyle& base, QWidget* parent) const;
    QWidget* _text(const StyledRun& run, const ParagraphStyle& paragraph, QWidget* parent,
                   std::optional<bool> selectable = std::nullopt) const;
    QWidget* _heading(const HeadingBlock& heading, const RunStyle& base, QWidget* parent) const;
    QWidget* _code(const CodeBlock& code, QWidget* parent) const;
    QWidget* _math(const MathBlock& math, QWidget* parent) const;
    QWidget* _mathError(const QString& tex, const QString& message, QWidget* parent) const;
    QWidget* _diagramBlock(const DiagramBlock& diagram, const RunStyle& base,
                           QWidget* parent) const;
    // The "Download as PNG" header button of a diagram.
    QWidget* _diagramPngButton(const QString& label,
                               const std::shared_ptr<MermaidExportController>& controller,
                               const QColor& color) const;
    QWidget* _frontMatter(const FrontMatterBlock& block, QWidget* parent) const;
    QWidget* _rule(QWidget* parent) const;
    QWidget* _callout(const CalloutBlock& callout, const RunStyle& base, QWidget* parent) const;
    QWidget* _pullQuote(const CalloutBlock& callout, const RunStyle& base, QWidget* parent) const;
    QWidget* _quote(const QuoteBlock& quote, const RunStyle& base, QWidget* parent) const;
    QWidget* _list(const ListBlock& list, const RunStyle& base, QWidget* parent) const;
    QWidget* _taskList(const TaskListBlock& list, const RunStyle& base, QWidget* parent) const;
    QWidget* _listRow(QWidget* text, QWidget* leading, bool centerLeading, QWidget* parent,
                      int level = 0) const;
    QWidget* _image(const ImageBlock& image, QWidget* parent) const;
    QWidget* _brokenImage(const std::optional<QString>& alt, QWidget* parent) const;
    QWidget* _table(const TableBlock& table, const RunStyle& base, QWidget* parent) const;
    QWidget* _copyButton(const QString& text, QWidget* parent) const;

    friend class ToggleView;
    std::shared_ptr<const Data> _in;
};
