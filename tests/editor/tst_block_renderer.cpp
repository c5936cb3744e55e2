/*
 * Checks how markdown blocks turn into labels, edit settings, image sources and on-screen rows.
 * The early tests call the renderer's functions directly; the later ones build widgets, usually by
 * parsing markdown with firstBlock, taking inputs from editInputs and putting the row in a real
 * window with showRow, then click it or read its texts, colours and geometry. The window and the
 * focus controller are members shared between helpers and tests, and cleanup drops both after each
 * data row, so focus or selection does not carry over. editInputs creates the controller, so it
 * has to run before a test touches it.
 */
#include "common/test_main.h"
#include "editor/block_renderer.h"
#include "editor/block_views.h"
#include "editor/controllers/block_focus_controller.h"
#include "editor/styled_text_view.h"
#include "editor_core/document/blocks.h"
#include "editor_core/document/document.h"
#include "editor_core/document/document_json.h"
#include "theme/theme_def.h"
#include "theme/vestrel_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Blocks after the first are dropped, so a front matter sample yields the front matter and not the
// paragraph below it. The shared pointer keeps the block alive after the local document is gone.
// The result is null when the markdown gives no blocks.
BlockPtr firstBlock(const QString& markdown) {
    const VestrelDocument document = VestrelDocument::fromMarkdown(markdown);
    return document.blocks.isEmpty() ? nullptr : document.blocks.first();
}

// The search goes through all depths below the widget but leaves out the widget itself. Callers
// take value(0), which gives null for an empty list where first() would assert.
QList<StyledTextView*> textsOf(QWidget* widget) {
    return widget->findChildren<StyledTextView*>();
}

// The PNG is encoded in memory, since the buffer writes straight into the returned array. The
// tests look at the picture's size, not at its colour.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A point on the leading part of character `index` of a laid-out text (nearer its start than
// its end), in the text view's coordinates.
QPoint charCentre(StyledTextView* text, int index) {
    // With left edges at 10 and 18 the point lies at x = 12, so a hit test that picks the nearest
    // caret gives `index` and not `index + 1`. Both carets have to be on the same line for this to
    // hold.
    const QRectF a = text->cursorRect(index);
    const QRectF b = text->cursorRect(index + 1);
    return QPointF(a.left() + (b.left() - a.left()) / 4, a.center().y()).toPoint();
}

} // namespace

// How rendered blocks read, point and are announced.
class BlockRendererTest : public QObject {
    Q_OBJECT

private slots:
    // The expected values describe a scan for the first deciding character: digits, emoji,
    // punctuation and even Devanagari letters are passed over, Latin decides for left-to-right and
    // Arabic script for right-to-left. Hebrew is expected to come out left-to-right, as is text
    // with nothing that decides, such as an empty string.
    void paragraphDirection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("digits then Arabic") << QStringLiteral("2024 مرحبا بالعالم") << true;
        QTest::newRow("Urdu") << QStringLiteral("یہ اردو ہے") << true;
        QTest::newRow("Devanagari then Urdu") << QStringLiteral("नमस्ते دنیا") << true;
        QTest::newRow("emoji then Arabic") << QStringLiteral("😀 مرحبا") << true;
        QTest::newRow("punctuation then Arabic presentation form") << QStringLiteral("« ﷲ") << true;
        QTest::newRow("Latin then Arabic") << QStringLiteral("Hello مرحبا") << false;
        QTest::newRow("Hebrew") << QStringLiteral("שלום עולם") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("digits only") << QStringLiteral("12 34") << false;
        QTest::newRow("Arabic supplement") << QStringLiteral("ݐ") << true;
        // The unpaired surrogate is built from a QChar because a string literal cannot spell one.
        // A scan that took the next unit as the second half of a pair would swallow the Arabic
        // letter and answer left-to-right.
        QTest::newRow("lone high surrogate then Arabic")
            << (QString(QChar(0xD83D)) + QStringLiteral("م")) << true;
    }
    void paragraphDirection() {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        QCOMPARE(detectParagraphDirection(text), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    }

    // These are the labels that name a row for accessibility. Code and math give their first line
    // only, lists give their item count, and kinds without a wording of their own fall back to
    // "Block".
    void semanticLabel_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("label");
        // The label comes out as if the source were split into `*a *`, `*b*` and a literal `**`:
        // "a " + "b" + "**".
        QTest::newRow("paragraph, marks read as italics") << "*a **b***"
                                                          << "a b**";
        // The link and the inline code add nothing, but the plain spaces around them stay: "one "
        // + "two" + " " + " ". The two trailing spaces are therefore part of the expected label,
        // and trimming it would fail this row.
        QTest::newRow("paragraph with bold and link") << "one **two** [three](x) `four`"
                                                      << "one two  ";
        QTest::newRow("heading") << "## Hello *there*"
                                 << "Heading level 2: Hello there";
        QTest::newRow("code with language") << "```python\nprint(1)\nprint(2)\n```"
                                            << "Code block (python): print(1)";
        QTest::newRow("code without language") << "```\nx = 1\n```"
                                               << "Code block: x = 1";
        QTest::newRow("math") << "$$\nx^2\n$$"
                              << "Math block: x^2";
        QTest::newRow("quote") << "> quoted"
                               << "Quote block";
        QTest::newRow("bullet list") << "- a\n- b\n- c"
                                     << "Bullet list, 3 items";
        // The list starts at 3, which shows that the label counts items and does not take up the
        // start number.
        QTest::newRow("numbered list") << "3. a\n4. b"
                                       << "Numbered list, 2 items";
        QTest::newRow("task list") << "- [ ] a\n- [x] b"
                                   << "Task list, 2 items";
        QTest::newRow("callout") << "> [!warning]\n> careful"
                                 << "warning callout";
        QTest::newRow("rule") << "---"
                              << "Divider";
        QTest::newRow("image with alt") << "![A cat](cat.png)"
                                        << "Image: A cat";
        // Without alt text the label uses the address as written. The visible placeholder of a
        // broken image differs here: it shows the word "image".
        QTest::newRow("image without alt") << "![](cat.png)"
                                           << "Image: cat.png";
        QTest::newRow("table") << "| a | b |\n|---|---|\n| 1 | 2 |"
                               << "Block";
        QTest::newRow("diagram") << "```mermaid\ngraph TD\n```"
                                 << "Block";
        QTest::newRow("front matter") << "---\ntitle: x\n---\n\ntext"
                                      << "Block";
    }
    // The label is compared once by hand before QCOMPARE, because a failing QCOMPARE leaves the
    // function at once. The parsed document has to be printed first to show whether the parser or
    // the label is at fault.
    void semanticLabel() {
        QFETCH(QString, markdown);
        QFETCH(QString, label);
        const BlockPtr block = firstBlock(markdown);
        QVERIFY(block);
        if (VestrelBlockRenderer::_semanticLabel(*block) != label)
            qDebug() << documentToJson(VestrelDocument(BlockList{block}));
        QCOMPARE(VestrelBlockRenderer::_semanticLabel(*block), label);
    }

    // Only plain text directly inside bold and italic counts: bold inside italic adds nothing.
    void semanticLabelOfNestedEmphasis() {
        // The nodes are built by hand because the parser does not nest the marks this way: the
        // first row of semanticLabel_data shows how it reads `*a **b***`. Here "b" sits inside
        // bold inside italic and is left out of the label.
        const InlineList nodes{std::make_shared<ItalicNode>(
            InlineList{std::make_shared<TextNode>(QStringLiteral("a")),
                       std::make_shared<BoldNode>(
                           InlineList{std::make_shared<TextNode>(QStringLiteral("b"))})})};
        QCOMPARE(VestrelBlockRenderer::_semanticLabel(ParagraphBlock(nodes)), QStringLiteral("a"));
    }

    void semanticLabelOfToggle() {
        // The toggle is built directly with the title "More", and the title does not get into the
        // label.
        const auto toggle = std::make_shared<ToggleBlock>(QStringLiteral("More"), BlockList{});
        QCOMPARE(VestrelBlockRenderer::_semanticLabel(*toggle), QStringLiteral("Block"));
    }

    // Three groups show up in the values. Paragraphs take size and line height from the inputs;
    // headings scale a base size by fontSize / 17, so heading 1 gives 32 * 20 / 17, about 37.6;
    // the other kinds keep fixed values of 14 or 17 with line height 1.65. Live editing and the
    // space above and below belong to the first two groups, with non-zero space for headings
    // alone.
    void editFieldSettings_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<bool>("liveEdit");
        QTest::addColumn<bool>("monospace");
        QTest::addColumn<bool>("transliterates");
        QTest::addColumn<double>("spaceAbove");
        QTest::addColumn<double>("spaceBelow");
        // At font size 20 and line height 1.8.
        QTest::newRow("paragraph")
            << "text" << 20.0 << 400 << 1.8 << true << false << true << 0.0 << 0.0;
        // The edit field for a level 1 heading is expected at weight 700, while the drawn heading
        // is expected at 800 in headingsScaleWithTheFontSize. The two are set separately, so
        // changing one does not move the other.
        QTest::newRow("heading 1")
            << "# T" << 32 * 20 / 17.0 << 700 << 1.2 << true << false << true << 28.0 << 14.0;
        QTest::newRow("heading 2")
            << "## T" << 27 * 20 / 17.0 << 700 << 1.3 << true << false << true << 22.0 << 15.0;
        QTest::newRow("heading 5")
            << "##### T" << 18 * 20 / 17.0 << 700 << 1.3 << true << false << true << 14.0 << 6.0;
        QTest::newRow("code") << "```\nx\n```" << 14.0 << 400 << 1.65 << false << true << false
                              << 0.0 << 0.0;
        QTest::newRow("math") << "$$\nx\n$$" << 14.0 << 400 << 1.65 << false << true << false << 0.0
                              << 0.0;
        QTest::newRow("diagram") << "```mermaid\ngraph\n```" << 14.0 << 400 << 1.65 << false << true
                                 << false << 0.0 << 0.0;
        QTest::newRow("list") << "- a" << 17.0 << 400 << 1.65 << false << false << true << 0.0
                              << 0.0;
        QTest::newRow("table") << "| a |\n|---|\n| 1 |" << 17.0 << 400 << 1.65 << false << false
                               << true << 0.0 << 0.0;
    }
    void editFieldSettings() {
        QFETCH(QString, markdown);
        QFETCH(double, fontSize);
        QFETCH(int, weight);
        QFETCH(double, lineHeight);
        QFETCH(bool, liveEdit);
        QFETCH(bool, monospace);
        QFETCH(bool, transliterates);
        QFETCH(double, spaceAbove);
        QFETCH(double, spaceBelow);
        // Any non-null scheme pointer stands for the active scheme: it is only passed along.
        const auto* scheme = reinterpret_cast<const TransliterationScheme*>(this);
        VestrelBlockRenderer::Inputs inputs;
        // 20 and 1.8 differ from the fixed 17 and 1.65 that lists and tables expect. If both pairs
        // were equal, a value wrongly taken from the inputs could not be told from a fixed one.
        inputs.fontSize = 20;
        inputs.lineHeight = 1.8;
        inputs.activeScheme = scheme;
        const VestrelBlockRenderer renderer(inputs);
        const BlockPtr block = firstBlock(markdown);
        QVERIFY(block);
        const EditFieldSettings s = renderer.editFieldSettings(*block);
        // QCOMPARE compares doubles approximately, so quotients such as 32 * 20 / 17.0 need not
        // match to the last bit.
        QCOMPARE(s.fontSize, fontSize);
        QCOMPARE(s.weight, weight);
        QCOMPARE(s.lineHeight, lineHeight);
        QCOMPARE(s.liveEdit, liveEdit);
        QCOMPARE(s.monospace, monospace);
        // The pointers are compared by identity. Code, math and diagrams must give null even
        // though a scheme is active, so that typing in them is not transliterated.
        QCOMPARE(s.transliteration, transliterates ? scheme : nullptr);
        QCOMPARE(s.spaceAbove, spaceAbove);
        QCOMPARE(s.spaceBelow, spaceBelow);
    }

    // The `where` column holds the full address when `network` is true and a file path otherwise.
    // An empty `document` stands for a document that has not been saved to a file.
    void imageSource_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("where");
        QTest::newRow("relative to the document")
            << "images/a.png"
            << "/home/u/notes/doc.md" << false << "/home/u/notes/images/a.png";
        QTest::newRow("parent folder") << "../a.png"
                                       << "/home/u/notes/doc.md" << false << "/home/u/a.png";
        QTest::newRow("untitled keeps the path") << "images/a.png"
                                                 << "" << false << "images/a.png";
        QTest::newRow("absolute") << "/srv/a.png"
                                  << "/home/u/doc.md" << false << "/srv/a.png";
        // The escape `%20` has to become a real space, because the result is used as a file path
        // and not as an address.
        QTest::newRow("file URL") << "file:///srv/pics/a%20b.png"
                                  << "/home/u/doc.md" << false << "/srv/pics/a b.png";
        // A file URL without a leading slash is treated like a relative path: "pics/a.png" is
        // joined to the document's folder, /home/u.
        QTest::newRow("relative file URL") << "file:pics/a.png"
                                           << "/home/u/doc.md" << false << "/home/u/pics/a.png";
        QTest::newRow("http") << "http://127.0.0.1:8/a.png"
                              << "/home/u/doc.md" << true << "http://127.0.0.1:8/a.png";
        QTest::newRow("https") << "https://example.org/a.png"
                               << "" << true << "https://example.org/a.png";
    }
    void imageSource() {
        QFETCH(QString, url);
        QFETCH(QString, document);
        QFETCH(bool, network);
        QFETCH(QString, where);
        // The data table has no way to hold a missing value in a QString column, so the empty
        // string is turned into nullopt here.
        const ImageSource source = resolveImageSource(
            url, document.isEmpty() ? std::nullopt : std::optional<QString>(document));
        QCOMPARE(source.network, network);
        // Only the member that fits the kind of source is compared; the other one is left
        // unchecked.
        QCOMPARE(network ? source.url.toString() : source.path, where);
    }

    // ---- Rendered rows --------------------------------------------------------------------

    void cleanup() {
        // Qt Test calls this after each data row as well as after each plain test. The window goes
        // first because its rows were built with a raw pointer to the controller and must not
        // outlive it.
        _window.reset();
        _focus.reset();
    }

    // A tap on a rendered block focuses it at the tapped offset of its source; a tap outside
    // the text, or on a kind without a text offset, puts the caret at the end.
    void tapPlacesTheCaret_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("character"); // -1: below the text, in the row's padding
        QTest::addColumn<int>("caret");     // -1: none (the end of the source)
        // The rendered text lacks the marker, so the caret is the tapped offset plus the marker's
        // length: 0 + 3 for "## ".
        QTest::newRow("H2 first letter") << "## Hello" << 0 << 3;
        // The marker "#### " is five characters long, so the third letter gives 5 + 2 = 7.
        QTest::newRow("H4 third letter") << "#### Hello" << 2 << 7;
        QTest::newRow("paragraph") << "plain words" << 3 << 3;
        // The tapped letter is the "d" of "ab cd ef", at rendered offset 4. In the source it
        // stands at 6, behind the two asterisks, but paragraphs pass the rendered offset on as it
        // is.
        QTest::newRow("paragraph with bold, rendered offset") << "ab **cd** ef" << 4 << 4;
        QTest::newRow("paragraph outside the text") << "ab **cd** ef" << -1 << -1;
        // Lists put the caret after the tapped item's marker: "- " then two characters in.
        QTest::newRow("list item") << "- item one" << 2 << 4;
        // The marker "- [ ] " takes six characters, so a tap one character into the first item
        // gives 6 + 1 = 7.
        QTest::newRow("task item") << "- [ ] one\n- [x] two" << 1 << 7;
        QTest::newRow("list outside the text") << "- item one" << -1 << -1;
        // The tap does hit a character, yet code reports no offset, so the block is focused
        // without a caret position.
        QTest::newRow("code") << "```\nsome code\n```" << 2 << -1;
    }
    void tapPlacesTheCaret() {
        QFETCH(QString, markdown);
        QFETCH(int, character);
        QFETCH(int, caret);
        const BlockPtr block = firstBlock(markdown);
        QVERIFY(block);
        BlockRow* row = showRow(block, editInputs());
        // A code row can hold the language label as its first text, so the code itself is looked
        // up by its object name. For the other kinds the first text is the one to tap.
        auto* text = block->kind() == BlockKind::Code
                         ? row->findChild<StyledTextView*>(QStringLiteral("codeText"))
                         : textsOf(row).value(0);
        QVERIFY(text);
        // The last pixel line of the row lies in its bottom margin: still inside the row, so the
        // tap counts, but below every text.
        const QPoint at = character >= 0 ? text->mapTo(row, charCentre(text, character))
                                         : QPoint(row->width() / 2, row->height() - 1);
        // The click goes to the window and not to the row, so Qt finds the widget under the point
        // and passes the event on as for a real mouse. Sent straight to the row, it would bypass
        // the text view that works out the offset.
        QTest::mouseClick(row->window()->windowHandle(), Qt::LeftButton, {},
                          row->mapTo(row->window(), at));
        QCOMPARE(_focus->focusedBlockId(), std::optional<QString>(block->id()));
        // An absent caret is read as -1 to match the data column. It tells "no position given"
        // from a real caret at 0.
        QCOMPARE(_focus->pendingCaret().value_or(-1), caret);
    }

    void linkTapReachesTheHandlerWithoutFocusing() {
        const BlockPtr block =
            firstBlock(QStringLiteral("see [the site](https://example.org) now"));
        QStringList opened;
        VestrelBlockRenderer::Inputs inputs = editInputs();
        inputs.linkHandler = [&opened](const QString& target) { opened << target; };
        BlockRow* row = showRow(block, inputs);
        StyledTextView* text = textsOf(row).value(0);
        QVERIFY(text);
        // The link is laid out as one embedded object, for which the text holds the object
        // replacement character U+FFFC. "see " stands before it, so its index must be above 0; -1
        // would mean that no object was laid out.
        const int link = int(text->layoutText().indexOf(QChar(0xFFFC)));
        QVERIFY(link > 0);
        const QPoint at = text->mapTo(row->window(), charCentre(text, link));
        QTest::mouseClick(row->window()->windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(opened, QStringList{QStringLiteral("https://example.org")});
        QCOMPARE(_focus->focusedBlockId(), std::nullopt);
        // The same tap beside the link focuses the block.
        QTest::mouseClick(row->window()->windowHandle(), Qt::LeftButton, {},
                          text->mapTo(row->window(), charCentre(text, 1)));
        QCOMPARE(_focus->focusedBlockId(), std::optional<QString>(block->id()));
        // The second click must not reach the handler again, so the list still holds the one
        // address from the first.
        QCOMPARE(opened.size(), 1);
    }

    // In read mode the text can be selected instead, and the same click that focuses a block while
    // editing leaves the controller without a focused block.
    void readModeHasNoTap() {
        const BlockPtr block = firstBlock(QStringLiteral("## Read me"));
        VestrelBlockRenderer::Inputs inputs = editInputs();
        inputs.readMode = true;
        BlockRow* row = showRow(block, inputs);
        StyledTextView* text = textsOf(row).value(0);
        QVERIFY(text->isSelectable());
        QTest::mouseClick(row->window()->windowHandle(), Qt::LeftButton, {},
                          text->mapTo(row->window(), charCentre(text, 1)));
        QCOMPARE(_focus->focusedBlockId(), std::nullopt);
    }

    void rowIsOneGroupNamedByItsLabel() {
        const BlockPtr block = firstBlock(QStringLiteral("### Title *here*"));
        BlockRow* row = showRow(block, editInputs());
        QCOMPARE(row->accessibleName(), QStringLiteral("Heading level 3: Title here"));
        // The accessibility interface is asked as well as the widget, since that is what a screen
        // reader gets: one grouping node that carries the whole label.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Grouping);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Heading level 3: Title here"));
        // imageFromFiles relies on the side margins of 28 when it works out the width left for a
        // picture, so a change here affects that test too.
        QCOMPARE(row->layout()->contentsMargins(), QMargins(28, 4, 28, 4));
    }

    void focusModeDimsOtherBlocks_data() {
        QTest::addColumn<bool>("focusMode");
        QTest::addColumn<int>("focused"); // index of the focused block, -1 for none
        QTest::addColumn<QList<bool>>("dimmed");
        // Focus mode alone dims nothing. There has to be a focused block for the others to step
        // back from.
        QTest::newRow("focus mode, nothing focused") << true << -1 << QList<bool>{false, false};
        QTest::newRow("focus mode, first focused") << true << 0 << QList<bool>{false, true};
        QTest::newRow("no focus mode") << false << 1 << QList<bool>{false, false};
    }
    void focusModeDimsOtherBlocks() {
        QFETCH(bool, focusMode);
        QFETCH(int, focused);
        QFETCH(QList<bool>, dimmed);
        const VestrelDocument document =
            VestrelDocument::fromMarkdown(QStringLiteral("one\n\ntwo"));
        VestrelBlockRenderer::Inputs inputs = editInputs();
        inputs.focusMode = focusMode;
        // The controller exists by now because editInputs has run. The focus is set before the
        // rows are built, as the dimming is read straight after the build without running the
        // event loop.
        if (focused >= 0)
            _focus->focus(document.blocks[focused]->id());
        const VestrelBlockRenderer renderer(inputs);
        for (int i = 0; i < 2; ++i) {
            // No window is needed here. buildBlock returns a widget without a parent, so the
            // unique_ptr owns it and deletes it at the end of each round.
            std::unique_ptr<QWidget> row(renderer.buildBlock(document.blocks[i]));
            auto* blockRow = qobject_cast<BlockRow*>(row.get());
            QVERIFY(blockRow);
            QCOMPARE(blockRow->isDimmed(), dimmed[i]);
            // A row at full strength must carry no graphics effect at all, not merely one that is
            // set to be fully opaque.
            QCOMPARE(blockRow->graphicsEffect() != nullptr, dimmed[i]);
        }
    }

    // The row is built once and has to follow the controller's changes by itself, both when the
    // selection comes and when it goes.
    void wholeDocumentSelectionTintsRows() {
        const BlockPtr block = firstBlock(QStringLiteral("text"));
        BlockRow* row = showRow(block, editInputs());
        QVERIFY(!row->isTinted());
        _focus->selectAllDocument();
        QVERIFY(row->isTinted());
        const QImage image = row->grab().toImage();
        const QColor corner = image.pixelColor(image.width() / 2, 1);
        QVERIFY2(corner != VestrelColors::of().background(), qPrintable(corner.name()));
        _focus->clearDocumentSelection();
        QVERIFY(!row->isTinted());
    }

    void listNumbersCountFromStart_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("dots");
        QTest::newRow("from 3") << "3. a\n4. b\n5. c" << QStringList{"3.", "4.", "5."} << 0;
        // The second item says "1." in the source but is shown as "2.": the first number sets the
        // start and the later ones are ignored.
        QTest::newRow("from 1") << "1. a\n1. b" << QStringList{"1.", "2."} << 0;
        QTest::newRow("bullets") << "- a\n- b" << QStringList{} << 2;
    }
    void listNumbersCountFromStart() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, labels);
        QFETCH(int, dots);
        BlockRow* row = showRow(firstBlock(markdown), editInputs());
        // The labels are compared in the order in which findChildren returns them, so this also
        // expects them to have been created in item order.
        QStringList shown;
        for (NumberLabel* label : row->findChildren<NumberLabel*>())
            shown << label->text();
        QCOMPARE(shown, labels);
        QCOMPARE(int(row->findChildren<BulletDot*>().size()), dots);
    }

    // `marks` lists what is drawn before each item from top to bottom, and `steps` how many levels
    // the item is moved in. Bullets change shape with depth, and nested numbers turn into letters.
    void nestedItemsAreDrawnAStepInPerLevel_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("bullets, two spaces")
            << "- a\n  - b\n    - c\n- d" << QStringList{"disc", "circle", "square", "disc"}
            << QList<int>{0, 1, 2, 0};
        QTest::newRow("bullets, four spaces are one level too")
            << "- a\n    - b" << QStringList{"disc", "circle"} << QList<int>{0, 1};
        // The item "e" gets "a." and not "c.", since each parent starts a new count. Back at the
        // outer level the count goes on from 3 to 4.
        QTest::newRow("numbers restart under a new parent")
            << "3. a\n   1. b\n   2. c\n4. d\n   1. e" << QStringList{"3.", "a.", "b.", "4.", "a."}
            << QList<int>{0, 1, 1, 0, 1};
        QTest::newRow("tasks under tasks")
            << "- [ ] a\n  - [x] b" << QStringList{"box", "box"} << QList<int>{0, 1};
    }
    void nestedItemsAreDrawnAStepInPerLevel() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, marks);
        QFETCH(QList<int>, steps);
        BlockRow* row = showRow(firstBlock(markdown), editInputs());
        QStringList shown;
        QList<int> indents;
        // Each item row is a direct child of the list column, its level in its left margin.
        QWidget* list = row->findChild<QWidget*>(QStringLiteral("list"));
        // Task lists use a different object name for their column, so the lookup tries both before
        // giving up.
        if (!list)
            list = row->findChild<QWidget*>(QStringLiteral("taskList"));
        QVERIFY(list);
        // children() also returns the column's own layout, which is no widget. The cast and the
        // layout test leave just the item rows.
        for (QObject* child : list->children()) {
            auto* item = qobject_cast<QWidget*>(child);
            if (!item || !item->layout())
                continue;
            // The margin divided by the step gives the level: two steps of margin give 2. This is
            // an integer division, so an offset smaller than one step would go unnoticed.
            indents << item->layout()->contentsMargins().left() /
                           VestrelBlockRenderer::kListLevelStep;
            // The dot's shape is used as an index, so the enum has to keep the order disc, circle,
            // square from 0. An item with neither a number nor a dot is taken to be a task box.
            if (auto* number = item->findChild<NumberLabel*>())
                shown << number->text();
            else if (auto* dot = item->findChild<BulletDot*>())
                shown << QStringList{"disc", "circle", "square"}[int(dot->shape())];
            else
                shown << QStringLiteral("box");
        }
        QCOMPARE(shown, marks);
        QCOMPARE(indents, steps);
    }

    // Icons are matched to items by position: the checked one takes the accent colour and the open
    // one the faint colour.
    void taskBoxesFollowTheirItems() {
        BlockRow* row = showRow(firstBlock(QStringLiteral("- [x] done\n- [ ] open")), editInputs());
        const QList<IconView*> icons = row->findChildren<IconView*>();
        QCOMPARE(icons.size(), 2);
        QCOMPARE(icons[0]->icon(), IconName::checkboxChecked);
        QCOMPARE(icons[0]->color(), VestrelColors::of().accent());
        QCOMPARE(icons[1]->icon(), IconName::checkboxBlank);
        QCOMPARE(icons[1]->color(), VestrelColors::of().faint());
    }

    // Without a title of its own the callout shows its kind in capitals; a written title replaces
    // that and keeps its case. The colours are ARGB values with the alpha in the top byte.
    void calloutTitle_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("warning, no title") << "> [!warning]\n> careful"
                                           << "WARNING" << 0xFFE0A100u;
        QTest::newRow("tip, no title") << "> [!tip]\n> x"
                                       << "TIP" << 0xFF13A4A4u;
        QTest::newRow("note with title") << "> [!note] Heads up\n> x"
                                         << "Heads up" << 0xFF8B7CF6u;
    }
    void calloutTitle() {
        QFETCH(QString, markdown);
        QFETCH(QString, title);
        QFETCH(QRgb, color);
        BlockRow* row = showRow(firstBlock(markdown), editInputs());
        auto* titleView = row->findChild<StyledTextView*>(QStringLiteral("calloutTitle"));
        QVERIFY(titleView);
        QCOMPARE(titleView->layoutText(), title);
        QCOMPARE(titleView->content().style.weight.value_or(0), 700);
        QCOMPARE(row->findChild<IconView*>()->color(), QColor::fromRgba(color));
    }

    // The toggle is built from nodes, with one paragraph as its content, to follow it from folded
    // to open and through a second build.
    void toggleIsCollapsedAtEveryBuild() {
        const auto child = std::make_shared<ParagraphBlock>(
            InlineList{std::make_shared<TextNode>(QStringLiteral("inside"))});
        const BlockPtr toggle =
            std::make_shared<ToggleBlock>(QStringLiteral("More"), BlockList{child});
        BlockRow* row = showRow(toggle, editInputs());
        auto* view = row->findChild<ToggleView*>();
        QVERIFY(view);
        QVERIFY(view->isCollapsed());
        // While folded there is no body at all, not just a hidden one, so the content is built on
        // opening.
        QVERIFY(!view->body());
        QTest::mouseClick(view->header(), Qt::LeftButton);
        QVERIFY(!view->isCollapsed());
        QVERIFY(view->body() && view->body()->isVisible());
        // The content is set in by 24 pixels from the left.
        QCOMPARE(view->body()->layout()->contentsMargins().left(), 24);
        QCOMPARE(textsOf(view->body()).value(0)->layoutText(), QStringLiteral("inside"));
        QCOMPARE(view->findChild<IconView*>()->icon(), IconName::chevronDown);
        // The open state lives in the view only: a new build starts folded.
        BlockRow* again = showRow(toggle, editInputs());
        // The second showRow has deleted the first window, so `row` and `view` are no longer valid
        // and only `again` may be used from here on.
        QVERIFY(again->findChild<ToggleView*>()->isCollapsed());
        // The click on the header was used up by the toggle and did not focus the block for
        // editing.
        QCOMPARE(_focus->focusedBlockId(), std::nullopt);
    }

    // The header has two cells, the first body row one and the second three. The widest row sets
    // the column count, and shorter rows are filled up with empty cells.
    void raggedTablesKeepEveryCell() {
        const BlockPtr block =
            firstBlock(QStringLiteral("| a | b |\n|:-:|--:|\n| 1 |\n| x | y | z |"));
        QCOMPARE(block->kind(), BlockKind::Table);
        BlockRow* row = showRow(block, editInputs());
        auto* table = row->findChild<TableView*>();
        QVERIFY(table);
        // The line of dashes and colons is not a row: the header and two body rows make three.
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->columnCount(), 3);
        const auto cellText = [table](int r, int c) {
            QWidget* cell = table->cell(r, c);
            return cell ? textsOf(cell).value(0)->layoutText() : QStringLiteral("<none>");
        };
        QCOMPARE(cellText(0, 0), QStringLiteral("a"));
        QCOMPARE(cellText(1, 0), QStringLiteral("1"));
        QCOMPARE(cellText(1, 1), QString());
        QCOMPARE(cellText(1, 2), QString());
        QCOMPARE(cellText(2, 2), QStringLiteral("z"));
        QCOMPARE(textsOf(table->cell(0, 0)).value(0)->content().style.weight.value_or(0), 700);
        // A body cell may leave its weight unset or set it to 400; both pass.
        QCOMPARE(textsOf(table->cell(1, 0)).value(0)->content().style.weight.value_or(400), 400);
        // The alignments come from the delimiter line: `:-:` centres the first column and `--:`
        // puts the second to the right. The third column has no entry there and falls back to the
        // left.
        QCOMPARE(textsOf(table->cell(2, 0)).value(0)->paragraphStyle().alignment,
                 Qt::Alignment(Qt::AlignHCenter));
        QCOMPARE(textsOf(table->cell(2, 1)).value(0)->paragraphStyle().alignment,
                 Qt::Alignment(Qt::AlignRight));
        QCOMPARE(textsOf(table->cell(2, 2)).value(0)->paragraphStyle().alignment,
                 Qt::Alignment(Qt::AlignLeft));
        // The header row lies on a tint and hairlines part the rows and the columns, also after
        // the list asked the row for its height at another width.
        row->heightForWidth(row->width() / 2);
        const QImage image = table->grab().toImage();
        const QColor background = image.pixelColor(table->cell(1, 0)->geometry().center());
        // This header cell is one of the filled-in ones and has no text, so its centre shows the
        // tint and not a glyph.
        const QPoint inHeader = table->cell(0, 2)->geometry().center();
        QVERIFY2(image.pixelColor(inHeader) != background,
                 qPrintable(image.pixelColor(inHeader).name()));
        // The hairlines are expected on the cell's first pixel line and first pixel column, so the
        // samples are taken at its top and left edges, midway along each.
        const QRect second = table->cell(1, 0)->geometry();
        QVERIFY2(image.pixelColor(second.center().x(), second.top()) != background,
                 "a line between rows");
        QVERIFY2(image.pixelColor(second.left(), second.center().y()) != background,
                 "a line between columns");
        // Every cell is laid out side by side, equally wide.
        QCOMPARE(table->cell(2, 2)->width(), table->cell(2, 0)->width());
        // Equal width alone would also hold for cells lying on top of each other, so the order
        // from left to right is checked as well.
        QVERIFY(table->cell(2, 2)->x() > table->cell(2, 1)->x());
    }

    // The first row has its Arabic script split by bold marks. Headings do not run the detection:
    // an Urdu heading is still expected left-to-right.
    void paragraphsChooseTheirDirection_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Urdu paragraph") << "یہ **اردو** ہے" << true;
        QTest::newRow("Latin paragraph") << "plain" << false;
        QTest::newRow("Hebrew paragraph") << "שלום" << false;
        QTest::newRow("Urdu heading stays left-to-right") << "## اردو" << false;
    }
    void paragraphsChooseTheirDirection() {
        QFETCH(QString, markdown);
        QFETCH(bool, rightToLeft);
        BlockRow* row = showRow(firstBlock(markdown), editInputs());
        QCOMPARE(textsOf(row).value(0)->paragraphStyle().direction,
                 rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    }

    // The base sizes hold at font size 17 and grow in proportion: level 1 goes from 32 to 64 at
    // 34, and level 3 gives 23 * 20 / 17, about 27.1, at 20.
    void headingsScaleWithTheFontSize_data() {
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("H1 at 17") << 17.0 << 1 << 32.0 << 800;
        QTest::newRow("H1 at 34") << 34.0 << 1 << 64.0 << 800;
        QTest::newRow("H3 at 20") << 20.0 << 3 << 23 * 20 / 17.0 << 700;
        QTest::newRow("H6 at 17") << 17.0 << 6 << 17.0 << 700;
    }
    void headingsScaleWithTheFontSize() {
        QFETCH(double, fontSize);
        QFETCH(int, level);
        QFETCH(double, size);
        QFETCH(int, weight);
        VestrelBlockRenderer::Inputs inputs = editInputs();
        inputs.fontSize = fontSize;
        BlockRow* row =
            showRow(firstBlock(QString(level, u'#') + QStringLiteral(" Title")), inputs);
        const RunStyle style = textsOf(row).value(0)->content().style;
        QCOMPARE(style.fontSize.value_or(0), size);
        QCOMPARE(style.weight.value_or(0), weight);
        // Level 1 is centred, while the others start at the leading edge.
        QCOMPARE(textsOf(row).value(0)->paragraphStyle().alignment,
                 Qt::Alignment(level == 1 ? Qt::AlignHCenter : Qt::AlignLeading));
        // Levels 1 and 2 carry one gradient line; deeper levels have none.
        QCOMPARE(row->findChildren<GradientLine*>().size(), level <= 2 ? 1 : 0);
    }

    void imageFromFiles_data() {
        QTest::addColumn<QString>("url");      // %DIR% is the document's folder
        QTest::addColumn<bool>("titled");      // the document has a file
        QTest::addColumn<int>("pictureWidth"); // 0: broken
        QTest::addColumn<int>("shownWidth");
        QTest::newRow("relative to the document") << "pics/small.png" << true << 60 << 60;
        // Without a document folder the relative path is left alone, so the picture in the
        // temporary folder is not found and the row ends up broken.
        QTest::newRow("untitled keeps the path as written") << "pics/small.png" << false << 0 << 0;
        QTest::newRow("file URL") << "file://%DIR%/pics/small.png" << true << 60 << 60;
        // The window is 556 pixels wide and the row has margins of 28 on both sides, which leaves
        // 556 - 56 = 500 for the picture.
        QTest::newRow("wide picture scales down") << "pics/wide.png" << true << 1600 << 500;
        QTest::newRow("missing file") << "pics/none.png" << true << 0 << 0;
        QTest::newRow("not a picture") << "pics/notes.txt" << true << 0 << 0;
    }
    void imageFromFiles() {
        QFETCH(QString, url);
        QFETCH(bool, titled);
        QFETCH(int, pictureWidth);
        QFETCH(int, shownWidth);
        // Pictures kept from an earlier data row could hide a failed load, so each row starts with
        // an empty cache.
        ImageView::clearCache();
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("pics")));
        // QVERIFY returns from the function it stands in, which here is the lambda. A failed open
        // marks the test as failed, but the test body goes on.
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(QStringLiteral("pics/small.png"), pngBytes(60, 40));
        write(QStringLiteral("pics/wide.png"), pngBytes(1600, 400));
        write(QStringLiteral("pics/notes.txt"), "not a picture");
        // The folder's name is known only at run time. Its absolute path supplies the third slash
        // of the file URL.
        url.replace(QStringLiteral("%DIR%"), dir.path());
        VestrelBlockRenderer::Inputs inputs = editInputs();
        if (titled)
            inputs.documentPath = dir.filePath(QStringLiteral("doc.md"));
        BlockRow* row = showRow(firstBlock(QStringLiteral("![A cat](") + url + u')'), inputs, 556);
        // A failed load shows up later, when the image view is replaced by the placeholder. Both
        // checks therefore poll: the box must appear and the view must be gone.
        if (pictureWidth == 0) {
            QTRY_VERIFY(row->findChild<BlockBox*>(QStringLiteral("brokenImage")));
            QTRY_VERIFY(!row->findChild<ImageView*>());
            auto* broken = row->findChild<BlockBox*>(QStringLiteral("brokenImage"));
            QCOMPARE(broken->height(), 120);
            QCOMPARE(textsOf(broken).value(0)->layoutText(), QStringLiteral("🖼  A cat"));
            return;
        }
        auto* view = row->findChild<ImageView*>();
        QVERIFY(view);
        QTRY_VERIFY(view->isLoaded());
        QCOMPARE(view->image().width(), pictureWidth);
        // The small picture keeps its 60 pixels and is not stretched to the row. The wide one
        // shrinks from 1600 by 400 to 500 by 125, as 400 * 500 / 1600 = 125.
        QTRY_COMPARE(view->width(), shownWidth);
        // The height follows the width at the next layout.
        QTRY_COMPARE(view->height(),
                     qCeil(double(view->image().height()) * shownWidth / pictureWidth));
    }

    void brokenImageWithoutAlt() {
        BlockRow* row =
            showRow(firstBlock(QStringLiteral("![](/no/such/picture.png)")), editInputs());
        QTRY_VERIFY(row->findChild<BlockBox*>(QStringLiteral("brokenImage")));
        QCOMPARE(textsOf(row->findChild<BlockBox*>(QStringLiteral("brokenImage")))
                     .value(0)
                     ->layoutText(),
                 QStringLiteral("🖼  image"));
    }

    // The two failing rows break at different stages: the missing route fails with its status,
    // while the garbage arrives as a successful PNG reply and fails when it is decoded.
    void imageFromTheNetwork_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("loads");
        QTest::newRow("picture") << "/pic.png" << true;
        QTest::newRow("404") << "/missing.png" << false;
        QTest::newRow("garbage") << "/garbage.png" << false;
        QTest::newRow("redirect to the picture") << "/moved.png" << true;
    }
    void imageFromTheNetwork() {
        QFETCH(QString, route);
        QFETCH(bool, loads);
        ImageView::clearCache();
        // The server answers from this thread's own event loop, so a request is served only while
        // events are processed. The QTRY macros below do that; a plain blocking wait would never
        // see a reply.
        QHttpServer server;
        const QByteArray png = pngBytes(80, 30);
        server.route(QStringLiteral("/pic.png"),
                     [png] { return QHttpServerResponse("image/png", png); });
        server.route(QStringLiteral("/garbage.png"), [] {
            return QHttpServerResponse("image/png", QByteArray("\x89PNG garbage bytes"));
        });
        // The Location header holds a path without a host, so the loader has to follow the
        // redirect and resolve it against the first address.
        server.route(QStringLiteral("/moved.png"), [] {
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.setHeader("Location", "/pic.png");
            return response;
        });
        // Port 0 lets the system choose a free port, so parallel runs do not collide.
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port > 0);
        const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(route);
        BlockRow* row = showRow(firstBlock(QStringLiteral("![net](") + url + u')'), editInputs());
        if (loads) {
            auto* view = row->findChild<ImageView*>();
            QVERIFY(view);
            QTRY_VERIFY(view->isLoaded());
            QCOMPARE(view->image().size(), QSize(80, 30));
            // 80 pixels fit into the row, so the picture is shown unscaled at its own height of
            // 30.
            QTRY_COMPARE(view->height(), 30);
        } else {
            QTRY_VERIFY(row->findChild<BlockBox*>(QStringLiteral("brokenImage")));
        }
    }

    // What is copied is the content between the fences, without the fences, the language or a line
    // break at the end.
    void copyButtonPutsTheCodeOnTheClipboard_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("copied");
        QTest::newRow("code") << "```python\nprint('hi')\nx = 1\n```"
                              << "print('hi')\nx = 1";
        QTest::newRow("math") << "$$\nx^2 + y^2\n$$"
                              << "x^2 + y^2";
    }
    void copyButtonPutsTheCodeOnTheClipboard() {
        QFETCH(QString, markdown);
        QFETCH(QString, copied);
        // The clipboard is shared by the whole application, so it is emptied first; otherwise text
        // left by an earlier row could pass for a copy.
        QGuiApplication::clipboard()->clear();
        struct Shown {
            QWidget* window;
            QString message;
            int width;
            int durationMs;
        };
        QList<Shown> notices;
        // The presenter is static and so serves every copy button. It writes to the local list,
        // which is why the last line of the test puts an empty one in its place.
        CopyButton::setNoticePresenter(
            [&notices](QWidget* window, const QString& message, int width, int durationMs) {
                notices.append({window, message, width, durationMs});
            });
        BlockRow* row = showRow(firstBlock(markdown), editInputs());
        auto* button = row->findChild<CopyButton*>();
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("Copy"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].window, row->window());
        QCOMPARE(notices[0].message, QStringLiteral("Copied to clipboard"));
        QCOMPARE(notices[0].width, 220);
        QCOMPARE(notices[0].durationMs, 1000);
        // A button no longer on screen copies without a notice.
        row->hide();
        // Emptied again, so the text found afterwards can only come from the second click.
        QGuiApplication::clipboard()->clear();
        // click() triggers the button directly, which works while it is hidden and needs no mouse
        // event.
        button->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(notices.size(), 1);
        CopyButton::setNoticePresenter({});
    }

    void codeShowsItsLanguageAndColours_data() {
        QTest::addColumn<bool>("highlighting");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("coloured");
        QTest::newRow("python, highlighting on") << true << "python" << true;
        QTest::newRow("python, highlighting off") << false << "python" << false;
        // The language name is still shown for "jsx"; only the colours are missing.
        QTest::newRow("unknown language stays plain") << true << "jsx" << false;
    }
    void codeShowsItsLanguageAndColours() {
        QFETCH(bool, highlighting);
        QFETCH(QString, language);
        QFETCH(bool, coloured);
        VestrelBlockRenderer::Inputs inputs = editInputs();
        inputs.syntaxHighlighting = highlighting;
        const QString markdown = QStringLiteral("```") + language +
                                 QStringLiteral("\ndef f(x):\n    return 'a'  # c\n```");
        BlockRow* row = showRow(firstBlock(markdown), inputs);
        const QList<StyledTextView*> texts = textsOf(row);
        // The two texts are the language label, which comes first, and the code.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0]->layoutText(), language);
        auto* code = row->findChild<StyledTextView*>(QStringLiteral("codeText"));
        QVERIFY(code);
        QCOMPARE(code->isSelectable(), inputs.readMode);
        // Line breaks are laid out as line separators.
        QCOMPARE(code->layoutText().replace(QChar(0x2028), u'\n'),
                 QStringLiteral("def f(x):\n    return 'a'  # c"));
        QCOMPARE(code->content().style.fontSize.value_or(0), 14.0);
        // Drawn code is set at line height 1.55, while its edit field is expected at 1.65 in
        // editFieldSettings_data.
        QCOMPARE(code->content().style.height.value_or(0), 1.55);
        // Counts the distinct colours over the code's runs. Runs without a colour share one value,
        // so plain code counts as 1.
        const auto colours = [code] {
            QSet<QRgb> seen;
            for (const StyledRun& run : code->content().children)
                seen.insert(run.style.color.value_or(QColor()).rgba());
            return seen.size();
        };
        // Highlighting arrives after the row is built, so the coloured case polls for up to 20
        // seconds.
        if (coloured)
            QTRY_VERIFY_WITH_TIMEOUT(colours() > 1, 20000);
        else
            QCOMPARE(colours(), 1);
    }

    void longCodeIsLaidOutAndColouredInSlices() {
        // Two and a half slices of lines, each slice its own view; joined back they are the code.
        // The colours arrive slice by slice, never all in one turn of the event loop.
        const int perSlice = VestrelBlockRenderer::kCodeSliceLines;
        QStringList lines;
        for (int i = 0; i < perSlice * 5 / 2; ++i)
            lines << QStringLiteral("x_%1 = %1  # line %1").arg(i);
        const QString code = lines.join(u'\n');
        BlockRow* row =
            showRow(firstBlock(QStringLiteral("```python\n") + code + QStringLiteral("\n```")),
                    editInputs());
        // These pointers are kept while events run, so the colouring has to change the views in
        // place; replacing them would leave the list pointing at deleted widgets.
        const QList<StyledTextView*> slices =
            row->findChildren<StyledTextView*>(QStringLiteral("codeText"));
        QCOMPARE(slices.size(), 3);
        QStringList joined;
        for (StyledTextView* slice : slices)
            joined << slice->content().plainText();
        // The line break between two slices belongs to neither view, so joining with a newline
        // must restore the code exactly.
        QCOMPARE(joined.join(u'\n'), code);
        // If a slice held 100 lines, there would be 250 in all, split into 100, 100 and 50. The
        // first view then has 99 line breaks and the last 49.
        QCOMPARE(slices[0]->content().plainText().count(u'\n'), perSlice - 1);
        QCOMPARE(slices[2]->content().plainText().count(u'\n'), perSlice / 2 - 1);
        const auto coloured = [](StyledTextView* view) {
            QSet<QRgb> seen;
            for (const StyledRun& run : view->content().children)
                seen.insert(run.style.color.value_or(QColor()).rgba());
            return seen.size() > 1;
        };
        bool seenPartly = false;
        QElapsedTimer clock;
        clock.start();
        // The loop ends once the last slice is coloured or the time budget is spent. In the second
        // case the check after the loop fails, so the test cannot hang.
        while (!coloured(slices[2]) && clock.elapsed() < yorvtest::budgetMs(20000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Events are handled one at a time, so between two turns the first slice may be
            // coloured while the last is not.
            if (coloured(slices[0]) && !coloured(slices[2]))
                seenPartly = true;
            QCoreApplication::sendPostedEvents();
        }
        QVERIFY(coloured(slices[0]) && coloured(slices[1]) && coloured(slices[2]));
        QVERIFY(seenPartly);
    }

    void brokenMathShowsTheError() {
        // The brace is left open on purpose, so the formula cannot be typeset.
        BlockRow* row = showRow(firstBlock(QStringLiteral("$$\n\\frac{a\n$$")), editInputs());
        QTRY_VERIFY_WITH_TIMEOUT(row->findChild<BlockBox*>(QStringLiteral("mathError")), 20000);
        auto* error = row->findChild<BlockBox*>(QStringLiteral("mathError"));
        const QList<StyledTextView*> texts = textsOf(error);
        // The box shows the source as written and below it the typesetter's message. The message
        // is only required to be non-empty, so its wording may change.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0]->layoutText(), QStringLiteral("\\frac{a"));
        QVERIFY2(!texts[1]->layoutText().isEmpty(), "TeX's message");
        QCOMPARE(error->look().border, QColor::fromRgba(0xFFE5484D));
    }

    void goodMathIsDrawn() {
        BlockRow* row =
            showRow(firstBlock(QStringLiteral("$$\nx^2 + \\frac{1}{2}\n$$")), editInputs());
        auto* formula = row->findChild<MathFormulaView*>();
        QVERIFY(formula);
        // The image is produced after the row is built, so this waits for it. The failure flag is
        // read after that, when the outcome is settled.
        QTRY_VERIFY_WITH_TIMEOUT(formula->hasImage(), 20000);
        QVERIFY(!formula->failed());
        QTRY_VERIFY(formula->height() > 10);
        // The formula has to be a direct child of its box: with another widget between them the
        // cast would give null.
        auto* box = qobject_cast<BlockBox*>(formula->parentWidget());
        QVERIFY(box);
        QCOMPARE(box->look().leftBorder, QColor::fromRgba(0xFFF59E0B));
        QCOMPARE(box->layout()->contentsMargins(), QMargins(16, 36, 16, 14));
    }

private:
    // Owns the window and through it the row under test. A row pointer from showRow is valid until
    // the next showRow or cleanup.
    std::unique_ptr<QMainWindow> _window;
    // Null until editInputs runs for the first time in a test.
    std::unique_ptr<BlockFocusController> _focus;

    // The controller is made once per test and then reused, so rows built from several calls share
    // one focus state and the test can read it through the member.
    VestrelBlockRenderer::Inputs editInputs() {
        if (!_focus)
            _focus = std::make_unique<BlockFocusController>();
        VestrelBlockRenderer::Inputs inputs;
        inputs.focus = _focus.get();
        inputs.colors = VestrelColors::of();
        return inputs;
    }

    // Shows the block's row alone in a window, the row `width` pixels wide.
    BlockRow* showRow(const BlockPtr& block, const VestrelBlockRenderer::Inputs& inputs,
                      int width = 600) {
        // Replacing the window deletes the previous one together with its row. The renderer is a
        // local too and is gone on return, so the row has to work without it.
        _window = std::make_unique<QMainWindow>();
        const VestrelBlockRenderer renderer(inputs);
        auto* row = qobject_cast<BlockRow*>(renderer.buildBlock(block));
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        // Without margins the row gets exactly the window's width, which the image test counts on.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row);
        // The stretch takes up the rest of the 800 pixels. Without it the row would be drawn out
        // to the window's height, and checks that depend on its own height would go wrong.
        layout->addStretch(1);
        // The window takes ownership of the holder, and the layout has already made the row a
        // child of the holder, so nothing here is deleted by hand.
        _window->setCentralWidget(holder);
        _window->resize(width, 800);
        _window->show();
        // Waiting for exposure lets the window be laid out and mapped before tests send clicks to
        // its handle or grab pixels. The row is returned in either case.
        if (!QTest::qWaitForWindowExposed(_window.get()))
            return row;
        return row;
    }
};

YORV_TEST(BlockRendererTest)
#include "tst_block_renderer.moc"
