/*
 * Renders a document to the bytes of an A4 PDF with Qt's text engine. The fonts are loaded first,
 * on the calling thread; renderPdf then decodes the local images, lets Layout fill a
 * QTextDocument, and prints that to a QPdfWriter over a memory buffer. Layout's methods share one
 * cursor and a flag telling whether the block under it is still unused. Callers get both steps in
 * one call, in the background or directly, or call prepare and then render. A font problem fails
 * the export, while an image that cannot be loaded becomes a line of text.
 */
#include "export/pdf_exporter.h"

#include "theme/application_fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPromise>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// Applied to all four sides. A4 is 595 by 842 points, so about 499 by 746 points are left for
// content.
constexpr qreal kMarginPoints = 48;
const QColor kLinkColor(0x19, 0x76, 0xD2);
const QColor kQuoteColor(0x9E, 0x9E, 0x9E);
// The last number is the alpha: 17 of 255 is about 7 percent, a faint tint over the white page.
const QColor kCodeBackground(0, 0, 0, 17);
const QColor kCalloutBackground(0x00, 0x66, 0xCC, 17);

// Level 6 and any level outside 1 to 5 get 13 points, still larger than the 12-point body text.
constexpr qreal headingPoints(int level) {
    switch (level) {
    case 1:
        return 26;
    case 2:
        return 22;
    case 3:
        return 18;
    case 4:
        return 16;
    case 5:
        return 14;
    default:
        return 13;
    }
}

// Loads every font asset the export needs; any missing or unreadable file fails the export.
void loadFonts() {
    QStringList assets = {bodyFontAsset(), monoFontAsset()};
    assets += fallbackFontAssets();
    for (const QString& asset : assets) {
        // Opening the file is just a check that it is there and not empty;
        // registerApplicationFonts below does the registering. The message leaves out the first
        // two characters of the path, so ":/fonts/a.ttf" would appear as "fonts/a.ttf".
        QFile file(asset);
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
            throw PdfExportError(
                QStringLiteral("cannot load the font %1").arg(asset.mid(2)).toStdString());
    }
    if (!registerApplicationFonts())
        throw PdfExportError("cannot register the application fonts");
}

// A relative source is taken from the document's folder: "img/a.png" in "/docs/b.md" gives
// "/docs/img/a.png". An absolute source, or any source of a document without a path, comes back
// unchanged; a relative one is then resolved against the working directory when it is opened.
QString resolveImagePath(const QString& source, const std::optional<QString>& documentPath) {
    if (QFileInfo(source).isAbsolute() || !documentPath || documentPath->isEmpty())
        return source;
    const QString folder = QFileInfo(QDir::fromNativeSeparators(*documentPath)).absolutePath();
    return QDir(folder).filePath(source);
}

// The decoded images of the top-level image blocks that are local files, by source text.
QHash<QString, QImage> loadImages(const VestrelDocument& document) {
    QHash<QString, QImage> images;
    for (const BlockPtr& block : document.blocks) {
        const auto* image = block->as<ImageBlock>();
        // Addresses starting with "http" are not loaded, so an export needs no network. A source
        // that occurs twice is decoded once.
        if (!image || image->url().startsWith(u"http") || images.contains(image->url()))
            continue;
        QFile file(resolveImagePath(image->url(), document.filePath));
        // A file that cannot be opened, or below cannot be decoded, is just left out of the map;
        // Layout::image takes the missing entry as its cue to write a placeholder.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QImage decoded;
        if (decoded.loadFromData(file.readAll()))
            images.insert(image->url(), decoded);
    }
    return images;
}

// Lays the blocks out into a QTextDocument. Each cursor position is either a block that already
// holds content or a fresh empty block (the first block of a frame or cell, or the block Qt puts
// after a frame) that the next element takes over.
class Layout {
public:
    // The content size arrives in writer pixels and is kept in 96-dpi pixels, the unit of the text
    // formats. At 1200 dpi the scale is 12.5, and a width of 499 points, about 8317 writer pixels,
    // becomes about 665. The image map is held by reference and must outlive the layout.
    Layout(QTextDocument& document, qreal dpi, qreal contentWidth, qreal contentHeight,
           const QHash<QString, QImage>& images)
        : _document(document), _deviceScale(dpi / 96.0), _contentWidth(contentWidth * 96.0 / dpi),
          _contentHeight(contentHeight * 96.0 / dpi), _images(images), _cursor(&document) {
        _bodyFamilies = bodyFontFamilies();
        _monoFamilies = monoFontFamilies();
    }

    // Also used for the children of quotes, callouts and toggles, which continue at the current
    // cursor.
    void addBlocks(const BlockList& blocks) {
        for (const BlockPtr& block : blocks)
            addBlock(*block);
    }

private:
    // Lengths in text formats are in pixels of a 96-dpi screen; the layout scales them to the
    // writer's resolution.
    static qreal pt(qreal points) { return points * 96.0 / 72.0; }

    QTextCharFormat plainFormat(qreal points = 12) const {
        QTextCharFormat format;
        format.setFontFamilies(_bodyFamilies);
        format.setFontPointSize(points);
        format.setForeground(Qt::black);
        return format;
    }

    // Changes only the family and the shaping, so the size, weight and colour of the format passed
    // in survive: code inside a bold link stays bold and blue. Without shaping, sequences such as
    // "->" are not joined into ligatures.
    QTextCharFormat monoFormat(QTextCharFormat format) const {
        format.setFontFamilies(_monoFamilies);
        format.setFontStyleStrategy(QFont::PreferNoShaping);
        return format;
    }

    QTextBlockFormat blockFormat(qreal spaceBelow = 8) const {
        QTextBlockFormat format;
        format.setBottomMargin(pt(spaceBelow));
        return format;
    }

    // A list item's paragraph: each level 18 points further in. The layout takes a block's
    // left margin in the writer's own pixels, unscaled.
    QTextBlockFormat itemFormat(int level, qreal spaceBelow) const {
        QTextBlockFormat format = blockFormat(spaceBelow);
        // Level 2 is 36 points, which is 48 pixels at 96 dpi and 600 at a writer resolution of
        // 1200, half an inch in each case.
        format.setLeftMargin(pt(18 * level) * _deviceScale);
        return format;
    }

    // Every paragraph begins here. A fresh block is taken over by formatting it in place;
    // inserting another would leave an empty line at the start of the document, box or cell.
    // Clearing the flag makes the next call insert a block of its own.
    void startBlock(const QTextBlockFormat& blockFormat, const QTextCharFormat& charFormat) {
        if (_fresh) {
            _cursor.setBlockFormat(blockFormat);
            // The block's character format covers the block itself, even when it stays empty; the
            // cursor's format applies to text typed into it next.
            _cursor.setBlockCharFormat(charFormat);
            _cursor.setCharFormat(charFormat);
            _fresh = false;
        } else {
            _cursor.insertBlock(blockFormat, charFormat);
        }
    }

    // Soft line breaks stay inside the paragraph.
    void insertText(QString text, const QTextCharFormat& format) {
        text.replace(u'\n', QChar::LineSeparator);
        _cursor.insertText(text, format);
    }

    // One paragraph of uniformly formatted text. Through insertText even a many-line code block
    // stays a single block, so the space below comes once, after its last line.
    void textBlock(const QString& text, const QTextCharFormat& format, qreal spaceBelow = 8) {
        startBlock(blockFormat(spaceBelow), format);
        insertText(text, format);
    }

    // Styles add up on the way down: each level changes its own copy and hands it to its children,
    // so a link inside bold text is bold and blue, and the parent's style is untouched for the
    // next sibling.
    void spans(const InlineList& nodes, const QTextCharFormat& style) {
        for (const InlinePtr& node : nodes) {
            switch (node->kind()) {
            case InlineKind::Text:
                insertText(node->as<TextNode>()->text(), style);
                break;
            case InlineKind::Bold: {
                QTextCharFormat bold = style;
                bold.setFontWeight(QFont::Bold);
                spans(*node->childList(), bold);
                break;
            }
            case InlineKind::Italic: {
                QTextCharFormat italic = style;
                italic.setFontItalic(true);
                spans(*node->childList(), italic);
                break;
            }
            case InlineKind::Underline:
            case InlineKind::Strikethrough:
            case InlineKind::Highlight:
            case InlineKind::Superscript:
            case InlineKind::Subscript:
                // These kinds pass the style on as it is, so their text appears like the text
                // around it.
                spans(*node->childList(), style);
                break;
            case InlineKind::Link: {
                QTextCharFormat link = style;
                link.setForeground(kLinkColor);
                spans(*node->childList(), link);
                break;
            }
            case InlineKind::WikiLink: {
                const auto& wiki = *node->as<WikiLinkNode>();
                QTextCharFormat link = style;
                link.setForeground(kLinkColor);
                insertText(wiki.alias() ? *wiki.alias() : wiki.target(), link);
                break;
            }
            case InlineKind::CodeSpan:
                insertText(node->as<CodeSpanNode>()->code(), monoFormat(style));
                break;
            case InlineKind::MathSpan:
                insertText(node->as<MathSpanNode>()->tex(), monoFormat(style));
                break;
            case InlineKind::Kbd:
                insertText(node->as<KbdNode>()->text(), monoFormat(style));
                break;
            case InlineKind::FootnoteRef:
                insertText(node->as<FootnoteRefNode>()->label(), style);
                break;
            case InlineKind::ImageInline:
                // Inline images are represented by their alternative text; pictures are drawn only
                // for image blocks.
                insertText(node->as<ImageInlineNode>()->alt(), style);
                break;
            }
        }
    }

    void richBlock(const InlineList& nodes, const QTextCharFormat& style, qreal spaceBelow = 8) {
        startBlock(blockFormat(spaceBelow), style);
        spans(nodes, style);
    }

    // A full-width box; the cursor moves into it.
    QTextFrame* openBox(const QColor& background, qreal padding) {
        QTextFrameFormat format;
        format.setBackground(background);
        format.setPadding(pt(padding));
        format.setBorder(0);
        format.setMargin(0);
        format.setBottomMargin(pt(8));
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        // insertFrame leaves the cursor in the frame's own first block, which is empty, so the
        // first element in the box takes it over.
        QTextFrame* frame = _cursor.insertFrame(format);
        _fresh = true;
        return frame;
    }

    // Leaves a frame or table: one past its last position is the block Qt keeps after it. Callers
    // must ask for lastPosition() after filling the box, since each insertion moves it.
    void closeAfter(int lastPosition) {
        _cursor.setPosition(lastPosition + 1);
        _fresh = true;
    }

    void image(const ImageBlock& block) {
        const auto found = _images.constFind(block.url());
        // Reached for remote, unreadable and undecodable sources. The map holds top-level images
        // only, so an image nested in a quote gets the placeholder too unless the same source also
        // occurs at the top level.
        if (found == _images.constEnd()) {
            QTextCharFormat format = monoFormat(plainFormat());
            format.setForeground(kQuoteColor);
            textBlock(QStringLiteral("[image: ") + block.alt().value_or(block.url()) + u']',
                      format);
            return;
        }
        const QImage& picture = *found;
        // The image format below refers to the picture by this name, so it must equal the
        // resource's. The counter gives each image block its own name, even when two show the same
        // picture.
        const QString name = QStringLiteral("yorv-image:%1").arg(++_imageCount);
        _document.addResource(QTextDocument::ImageResource, QUrl(name), picture);
        // Natural size at 72 dots per inch, shrunk to fit the content area.
        qreal width = pt(picture.width());
        qreal height = pt(picture.height());
        // The 1.0 keeps small pictures from being enlarged. A picture 1000 pixels wide measures
        // 1333 units; with a content width of 665 the scale is about 0.5, and the height shrinks
        // by the same factor. The height may take at most 98 percent of the content area.
        const qreal scale = std::min({1.0, _contentWidth / width, _contentHeight * 0.98 / height});
        QTextBlockFormat format = blockFormat();
        format.setAlignment(Qt::AlignHCenter);
        startBlock(format, plainFormat());
        QTextImageFormat imageFormat;
        imageFormat.setName(name);
        imageFormat.setWidth(width * scale);
        imageFormat.setHeight(height * scale);
        _cursor.insertImage(imageFormat);
    }

    void table(const TableBlock& block) {
        const QList<TableRow>& rows = block.rows();
        if (rows.isEmpty())
            return;
        // The widest row sets the column count; shorter rows leave their remaining cells empty.
        // With no rows or no columns nothing is inserted, because insertTable would return null
        // and the cell access below would fail.
        int columns = 0;
        for (const TableRow& row : rows)
            columns = std::max(columns, int(row.size()));
        if (columns == 0)
            return;
        QTextTableFormat format;
        format.setBorder(pt(1));
        format.setBorderBrush(Qt::black);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(pt(5));
        // Qt repeats the header row at the top of each page the table continues on.
        format.setHeaderRowCount(1);
        format.setBottomMargin(pt(8));
        format.setAlignment(Qt::AlignLeft);
        QTextTable* table = _cursor.insertTable(int(rows.size()), columns, format);
        QTextCharFormat header = plainFormat(11);
        header.setFontWeight(QFont::Bold);
        const QTextCharFormat body = plainFormat(11);
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows[r].size(); ++c) {
                // Cells are filled through cursors of their own, so the main cursor and the fresh
                // flag are not involved until closeAfter.
                QTextCursor cell = table->cellAt(r, c).firstCursorPosition();
                QTextBlockFormat cellBlock;
                cellBlock.setAlignment(r == 0 ? Qt::AlignHCenter : Qt::AlignLeft);
                cell.setBlockFormat(cellBlock);
                // Cell content is flattened to plain text, so bold, links and code inside a cell
                // lose their formatting.
                QString text = plainText(rows[r][c]);
                text.replace(u'\n', QChar::LineSeparator);
                cell.insertText(text, r == 0 ? header : body);
            }
        }
        closeAfter(table->lastPosition());
    }

    // A table of three columns: a narrow grey one is the rule at the left, an empty one the
    // spacing, the third holds the quoted blocks; rows split across pages, so long quotes flow.
    void quote(const QuoteBlock& block) {
        QTextTableFormat format;
        format.setBorder(0);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
        format.setCellSpacing(0);
        format.setBottomMargin(pt(8));
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, pt(2)),
                                          QTextLength(QTextLength::FixedLength, pt(10)),
                                          QTextLength(QTextLength::VariableLength, 0)});
        QTextTable* table = _cursor.insertTable(1, 3, format);
        QTextTableCellFormat rule;
        rule.setBackground(kQuoteColor);
        // Cell 0 is filled with the rule's colour, cell 1 stays empty as the gap, and cell 2
        // receives the content.
        table->cellAt(0, 0).setFormat(rule);
        QTextTableCell body = table->cellAt(0, 2);
        // The main cursor itself moves into the cell, so nested blocks, further quotes included,
        // are laid out there by the ordinary methods.
        _cursor = body.firstCursorPosition();
        _fresh = true;
        addBlocks(block.children());
        closeAfter(table->lastPosition());
    }

    // Appends one block at the cursor. Kinds drawn in a box or table have to end with closeAfter,
    // or the following blocks would land inside them.
    void addBlock(const Block& block) {
        switch (block.kind()) {
        case BlockKind::Paragraph:
            richBlock(block.as<ParagraphBlock>()->inlines(), plainFormat());
            break;
        case BlockKind::Heading: {
            const auto& heading = *block.as<HeadingBlock>();
            QTextCharFormat style = plainFormat(headingPoints(heading.level()));
            style.setFontWeight(QFont::Bold);
            richBlock(heading.inlines(), style);
            break;
        }
        case BlockKind::List: {
            const auto& list = *block.as<ListBlock>();
            const QTextCharFormat style = plainFormat();
            // No Qt list is created: markers are ordinary text and nesting is a left margin.
            // Levels must be worked out first, since the numbering depends on them.
            const QList<int> levels = itemLevels(list.items());
            const QList<qint64> numbers = itemNumbers(levels, list.start());
            for (qsizetype i = 0; i < list.items().size(); ++i) {
                const bool last = i + 1 == list.items().size();
                // The last item carries the larger gap that separates the list from what follows,
                // 10 points instead of 2.
                startBlock(itemFormat(levels[i], last ? 10 : 2), style);
                const QString marker = levelMarker(list.ordered(), levels[i], numbers[i]);
                insertText(marker + QStringLiteral("  "), style);
                spans(list.items()[i].inlines(), style);
            }
            break;
        }
        case BlockKind::TaskList: {
            const QList<TaskItem>& items = block.as<TaskListBlock>()->items();
            const QList<int> levels = itemLevels(items);
            for (qsizetype i = 0; i < items.size(); ++i) {
                const bool last = i + 1 == items.size();
                startBlock(itemFormat(levels[i], last ? 8 : 0), plainFormat());
                // Unlike list items, task items are flattened to plain text, so inline formatting
                // is not kept.
                insertText((items[i].checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
                               plainText(items[i].inlines()),
                           plainFormat());
            }
            break;
        }
        case BlockKind::Code: {
            QTextFrame* box = openBox(kCodeBackground, 10);
            textBlock(block.as<CodeBlock>()->code(), monoFormat(plainFormat(11)), 0);
            closeAfter(box->lastPosition());
            break;
        }
        case BlockKind::Math:
            textBlock(block.as<MathBlock>()->tex(), monoFormat(plainFormat()));
            break;
        case BlockKind::Diagram:
            // A diagram is not drawn here; its plain text stands in its place.
            textBlock(block.plainText(), plainFormat());
            break;
        case BlockKind::Image:
            image(*block.as<ImageBlock>());
            break;
        case BlockKind::Table:
            table(*block.as<TableBlock>());
            break;
        case BlockKind::Quote:
            quote(*block.as<QuoteBlock>());
            break;
        case BlockKind::Callout: {
            const auto& callout = *block.as<CalloutBlock>();
            QTextFrame* box = openBox(kCalloutBackground, 10);
            if (callout.title()) {
                QTextCharFormat bold = plainFormat();
                bold.setFontWeight(QFont::Bold);
                textBlock(*callout.title(), bold);
            }
            addBlocks(callout.children());
            // The children may have added any number of blocks or nested boxes, so the end of the
            // box is looked up only now.
            closeAfter(box->lastPosition());
            break;
        }
        case BlockKind::Toggle: {
            const auto& toggle = *block.as<ToggleBlock>();
            QTextCharFormat bold = plainFormat();
            bold.setFontWeight(QFont::Bold);
            // A page cannot fold, so a toggle is written open: its title in bold, then its
            // children at the same indentation. There is no frame and hence nothing to close.
            textBlock(toggle.title(), bold);
            addBlocks(toggle.children());
            break;
        }
        case BlockKind::HorizontalRule: {
            QTextBlockFormat rule = blockFormat();
            // The rule is a property of an otherwise empty block. startBlock marks that block as
            // used, so the next paragraph gets its own instead of replacing the rule.
            rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                             QTextLength(QTextLength::PercentageLength, 100));
            startBlock(rule, plainFormat());
            break;
        }
        case BlockKind::FrontMatter:
            break;
        }
    }

    QTextDocument& _document;
    const qreal _deviceScale; // writer pixels per 96-dpi pixel
    const qreal _contentWidth;
    const qreal _contentHeight;
    const QHash<QString, QImage>& _images;
    QStringList _bodyFamilies;
    QStringList _monoFamilies;
    QTextCursor _cursor;
    // Starts true because a new QTextDocument already contains one empty block.
    bool _fresh = true;
    int _imageCount = 0;
};

// Expects the fonts to be registered already. The document, writer and buffer are local to the
// call, so it can run on a worker thread.
QByteArray renderPdf(const VestrelDocument& document) {
    const QHash<QString, QImage> images = loadImages(document);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into `bytes` and has to be open before the writer starts to
    // produce output.
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait,
        QMarginsF(kMarginPoints, kMarginPoints, kMarginPoints, kMarginPoints), QPageLayout::Point));
    const qreal dpi = writer.resolution();
    // The area inside the margins, in writer pixels. It serves both as the limits for Layout and
    // as the page size for pagination, so the two agree.
    const QSizeF content = writer.pageLayout().paintRectPixels(writer.resolution()).size();

    QTextDocument text;
    text.setUndoRedoEnabled(false);
    // The writer's page layout already supplies the margins; Qt's own document margin would come
    // on top.
    text.setDocumentMargin(0);
    QFont base;
    base.setFamilies(bodyFontFamilies());
    base.setPointSizeF(12);
    text.setDefaultFont(base);

    // The content is built before the layout exists: laying out a growing table after every
    // cell would take quadratic time.
    Layout layout(text, dpi, content.width(), content.height(), images);
    layout.addBlocks(document.blocks);
    // The first call to documentLayout() creates the layout. It measures with the writer's
    // resolution from here on, which has to be set for the page size in writer pixels to mean the
    // right length.
    text.documentLayout()->setPaintDevice(&writer);
    // With a page size set, print() uses this pagination as it is. Without one, Qt would print a
    // repaginated copy with its own margins and page numbers.
    text.setPageSize(content);
    text.print(&writer);
    buffer.close();
    return bytes;
}

} // namespace

// Fonts load on the calling thread before this returns; only the rendering is moved to a worker. A
// font error is not thrown but put into the returned future, so callers handle failure in one
// place.
QFuture<QByteArray> PdfExporter::exportDocument(const VestrelDocument& document) {
    try {
        loadFonts();
    } catch (...) {
        QPromise<QByteArray> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        return failed.future();
    }
    // The lambda holds its own copy of the document, because the reference may no longer be valid
    // when the worker gets to run.
    return QtConcurrent::run([document] { return renderPdf(document); });
}

// Does both steps on the calling thread and blocks until the PDF is done. A font failure is thrown
// as PdfExportError instead of arriving in a future.
QByteArray PdfExporter::exportDocumentNow(const VestrelDocument& document) {
    loadFonts();
    return renderPdf(document);
}

// The first half of an export split in two: it has to succeed before render is called, and it
// throws PdfExportError when a font is missing.
void PdfExporter::prepare() {
    loadFonts();
}

// The second half: it loads no fonts itself, so text would fall back to other families if prepare
// had not run. It may be called from a worker thread.
QByteArray PdfExporter::render(const VestrelDocument& document) {
    return renderPdf(document);
}
