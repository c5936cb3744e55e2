/*
 * Checks how Markdown source is split into styled stretches and how these end up as formats on a
 * text document. The scan tests call the scanner directly; the others attach a highlighter, change
 * the text and read the formats back through describeDocument. Both sides are compared as short
 * strings of style, start and length, counted in UTF-16 units. Field scope treats the whole text
 * as one piece, while document scope splits it at blank lines, headings and fences and colours the
 * range given to highlightVisible.
 */
#include "common/test_main.h"
#include "editor/markdown_highlighting_controller.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <climits>

namespace {

const char* styleName(MarkdownStyle style) {
    // There is no default label, so a compiler that checks enum switches can point out a style
    // that is missing here.
    switch (style) {
    case MarkdownStyle::Marker:
        return "marker";
    case MarkdownStyle::Code:
        return "code";
    case MarkdownStyle::BoldItalic:
        return "bolditalic";
    case MarkdownStyle::Bold:
        return "bold";
    case MarkdownStyle::Italic:
        return "italic";
    case MarkdownStyle::Strikethrough:
        return "strike";
    case MarkdownStyle::Highlight:
        return "highlight";
    }
    return "?";
}

// "marker 0+2, bold 2+4, marker 6+2": style, start and length of each range.
QString describe(const std::vector<MarkdownStyleRange>& ranges) {
    // No ranges give an empty string, which the tables write as "".
    QStringList parts;
    for (const auto& r : ranges)
        parts << QStringLiteral("%1 %2+%3")
                     .arg(QLatin1String(styleName(r.style)))
                     .arg(r.start)
                     .arg(r.length);
    return parts.join(QStringLiteral(", "));
}

// The formats the highlighter put on the document's lines, as ranges in document positions;
// neighbouring runs of one style (a piece over a line break) are joined.
QString describeDocument(const QTextDocument& document,
                         const MarkdownHighlightingController& highlighter) {
    std::vector<MarkdownStyleRange> ranges;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            std::optional<MarkdownStyle> style;
            // Formats carry no style of their own, so the style is found by comparing with the
            // format of each one. This relies on Highlight being the last enumerator, and on no
            // two styles looking the same: the later one would win.
            for (int s = 0; s <= int(MarkdownStyle::Highlight); ++s) {
                if (highlighter.formatFor(MarkdownStyle(s)) == range.format)
                    style = MarkdownStyle(s);
            }
            // A format that matches no style ends the description at once, so the failing
            // comparison shows where it is.
            if (!style)
                return QStringLiteral("unknown format at %1").arg(block.position() + range.start);
            // Format ranges count from the start of their line; adding the block position turns
            // them into document positions.
            const int start = block.position() + range.start;
            // A piece over a line break is stored as one range per line. For "**a\nb**" the bold
            // ranges are 2+1 and 4+1; since 2 + 1 + 1 = 4 they are joined to 2+3, the extra one
            // being the break itself. Markers are left apart, so that two of them on neighbouring
            // lines stay visible as two.
            if (*style != MarkdownStyle::Marker && !ranges.empty() &&
                ranges.back().style == *style &&
                ranges.back().start + ranges.back().length + 1 == start &&
                block.previous().isValid() && start == block.position() + 0)
                ranges.back().length += range.length + 1; // across the line break
            else
                ranges.push_back({start, range.length, *style});
        }
    }
    return describe(ranges);
}

} // namespace

// Markdown source colouring: which stretches of a block's source or a whole document are drawn
// as markers, code, bold, italic, struck out or highlighted.
class MarkdownHighlightingTest : public QObject {
    Q_OBJECT

    VestrelColors colors() const {
        return VestrelColors(QColor(0xFF, 0xFF, 0xFF), QColor(0x1A, 0x1A, 0x1A),
                             QColor(0x25, 0x63, 0xEB));
    }

private slots:
    void scan_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "just words"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bold") << "a **bold** b"
                              << "marker 2+2, bold 4+4, marker 8+2";
        QTest::newRow("italic") << "an *it* x"
                                << "marker 3+1, italic 4+2, marker 6+1";
        QTest::newRow("bold italic") << "***bi***"
                                     << "marker 0+3, bolditalic 3+2, marker 5+3";
        QTest::newRow("inline code") << "x `a b` y"
                                     << "marker 2+1, code 3+3, marker 6+1";
        // The star at 6 touches the closing backtick at 7, so together they are the marker 6+2.
        // The star at 4 has code on both sides and stays code.
        QTest::newRow("markers inside code recede with its ends")
            << "x `a*b*` y"
            << "marker 2+1, code 3+3, marker 6+2";
        QTest::newRow("empty code is not code") << "``"
                                                << "";
        QTest::newRow("strike") << "~~gone~~"
                                << "marker 0+2, strike 2+4, marker 6+2";
        QTest::newRow("highlight") << "==hi=="
                                   << "marker 0+2, highlight 2+2, marker 4+2";
        QTest::newRow("wiki link: only brackets recede") << "[[Page]]"
                                                         << "marker 0+2, marker 6+2";
        // Just "[" at 4 and ")" at 19 are drawn faint; the "](" and the address between them get
        // no format.
        QTest::newRow("link: opening bracket and closing parenthesis") << "see [text](http://x) ok"
                                                                       << "marker 4+1, marker 19+1";
        // With no text in between, "[](" forms the opening run and ")" the closing one.
        QTest::newRow("empty link text: all markers") << "[]()"
                                                      << "marker 0+3, marker 3+1";
        QTest::newRow("underscores are not emphasis") << "_a_ __b__"
                                                      << "";
        // The underscore is no marker itself and does not keep the bold piece right after it from
        // being found.
        QTest::newRow("scan stops at underscore") << "a_**b**"
                                                  << "marker 2+2, bold 4+1, marker 5+2";
        // The star at 1 follows another star and cannot open italic. The one at 3 can, and it
        // closes at 6, so the italic text is " b" with its space.
        QTest::newRow("italic needs no star before") << "**a* b*"
                                                     << "marker 3+1, italic 4+2, marker 6+1";
        // The star at 2 is followed by another star, so it cannot close the one at 0.
        QTest::newRow("italic needs no star after") << "*a**"
                                                    << "";
        QTest::newRow("unclosed bold") << "**open"
                                       << "";
        // The space after the hashes belongs to the marker: two hashes and one space make 3.
        QTest::newRow("heading marker") << "## Title"
                                        << "marker 0+3";
        // The heading marker and the bold marker touch at 2 but stay two ranges.
        QTest::newRow("heading then bold") << "# **x**"
                                           << "marker 0+2, marker 2+2, bold 4+1, marker 5+2";
        // Headings end at six hashes.
        QTest::newRow("seven hashes: no marker") << "####### x"
                                                 << "";
        QTest::newRow("hash without space") << "#tag"
                                            << "";
        QTest::newRow("piece over a line break") << "**a\nb**"
                                                 << "marker 0+2, bold 2+3, marker 5+2";
        // The bracket at 2 joins the stars before it, and the one at 4 the stars after it, which
        // leaves just the "x" as bold text.
        QTest::newRow("bold marker runs take brackets") << "**[x]**"
                                                        << "marker 0+3, bold 3+1, marker 4+3";
        // The stars inside the backticks join the markers at both ends, but the text between them
        // is code, not bold.
        QTest::newRow("code wins over bold") << "`**x**`"
                                             << "marker 0+3, code 3+1, marker 4+3";
        // The emoji takes positions 0 and 1, so the space is at 2 and the star at 3, which matches
        // the positions used by QTextDocument.
        QTest::newRow("surrogate pairs count as two") << "😀 *a*"
                                                      << "marker 3+1, italic 4+1, marker 5+1";
    }
    void scan() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(scanMarkdownSource(text)), expected);
    }

    void headingOnlyWhenAsked() {
        // The second argument turns heading detection off; the table above relies on it being on
        // by default.
        QCOMPARE(describe(scanMarkdownSource(u"# x", false)), QString());
    }

    // A field's text: the whole text is one piece, whatever its lines.
    void fieldDocument_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bold over two lines") << "**a\nb** c"
                                             << "marker 0+2, bold 2+3, marker 5+2";
        // The field is one piece, so a hash on its second line is not at the start and marks
        // nothing.
        QTest::newRow("heading only at the start") << "x\n# y"
                                                   << "";
        QTest::newRow("italic in a list") << "- *a*\n- b"
                                          << "marker 2+1, italic 3+1, marker 4+1";
        QTest::newRow("link over lines") << "[a\nb](u)"
                                         << "marker 0+1, marker 7+1";
    }
    void fieldDocument() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QTextDocument document;
        auto* highlighter = new MarkdownHighlightingController(&document, colors());
        // The highlighter is attached before the text arrives, and the result is read without
        // running the event loop, so the change itself has to trigger the colouring.
        document.setPlainText(text);
        QCOMPARE(describeDocument(document, *highlighter), expected);
    }

    // The source-mode document: paragraphs, headings and fenced code.
    void documentScope_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("heading on any line") << "para\n\n## Head"
                                             << "marker 6+3";
        QTest::newRow("pieces stop at a blank line") << "**a\n\nb**"
                                                     << "";
        QTest::newRow("pieces cross a line break") << "**a\nb**"
                                                   << "marker 0+2, bold 2+3, marker 5+2";
        // The heading starts a new piece, so the star at 0 never meets the one at the end; what
        // remains is the heading marker at 3.
        QTest::newRow("a heading ends a paragraph") << "*a\n# b*"
                                                    << "marker 3+2";
        // The opening fence is a marker with its language name, 3 + 2 = 5 characters. The code
        // line gets no format at all, and normal scanning resumes after the closing fence.
        QTest::newRow("fenced code stays as typed")
            << "```js\n**x**\n```\n*y*"
            << "marker 0+5, marker 12+3, marker 16+1, italic 17+1, marker 18+1";
        QTest::newRow("tilde fence needs tildes to close") << "~~~\n```\n*x*\n~~~"
                                                           << "marker 0+3, marker 12+3";
        // A closing fence may be longer than the opening one; all five backticks are one marker.
        QTest::newRow("longer closing fence")
            << "```\n*a*\n`````\n*b*"
            << "marker 0+3, marker 8+5, marker 14+1, italic 15+1, marker 16+1";
    }
    void documentScope() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QTextDocument document;
        auto* highlighter = new MarkdownHighlightingController(
            &document, colors(), MarkdownHighlightingController::Scope::Document);
        // Document scope colours the visible lines, so the range is opened to cover any text. One
        // below INT_MAX still leaves room for adding one without overflow.
        highlighter->highlightVisible(0, INT_MAX - 1);
        document.setPlainText(text);
        QCOMPARE(describeDocument(document, *highlighter), expected);
    }

    // Typing the closing markers on a later line colours the opening ones above it.
    void typingBelowColoursTheLinesAbove_data() {
        QTest::addColumn<int>("scope");
        // The scope travels through the table as an int and is cast back in the test.
        QTest::newRow("field") << int(MarkdownHighlightingController::Scope::Field);
        QTest::newRow("document") << int(MarkdownHighlightingController::Scope::Document);
    }
    void typingBelowColoursTheLinesAbove() {
        QFETCH(int, scope);
        QTextDocument document;
        auto* highlighter = new MarkdownHighlightingController(
            &document, colors(), MarkdownHighlightingController::Scope(scope));
        highlighter->highlightVisible(0, 100);
        document.setPlainText(QStringLiteral("**a\nb\nc"));
        QCOMPARE(describeDocument(document, *highlighter), QString());
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("**"));
        // The new stars sit at 7 and 8. The bold text runs from 2 to 6, with the two line breaks
        // counted.
        QCOMPARE(describeDocument(document, *highlighter),
                 QStringLiteral("marker 0+2, bold 2+5, marker 7+2"));
        // Taking one star away undoes it on every line.
        cursor.deletePreviousChar();
        QCOMPARE(describeDocument(document, *highlighter), QString());
        // A paragraph below is coloured on its own.
        cursor.movePosition(QTextCursor::End);
        // One star is left at 7, so the first star typed completes the pair again. The new
        // paragraph starts at 11, which puts its "z" at 12.
        cursor.insertText(QStringLiteral("*\n\n*z*"));
        const QString before = describeDocument(document, *highlighter);
        QVERIFY(before.endsWith(QLatin1String("italic 12+1, marker 13+1")));
    }

    void monospaceHighlightsNothing() {
        QTextDocument document;
        auto* highlighter = new MarkdownHighlightingController(&document, colors());
        document.setPlainText(QStringLiteral("**bold** `code`"));
        // Makes sure there is something to clear; otherwise the empty result below would prove
        // nothing.
        QVERIFY(!describeDocument(document, *highlighter).isEmpty());
        highlighter->setMonospace(true);
        QCOMPARE(describeDocument(document, *highlighter), QString());
        highlighter->setMonospace(false);
        // The same text is coloured again without being edited, so the switch itself has to start
        // a new pass.
        QCOMPARE(
            describeDocument(document, *highlighter),
            QStringLiteral("marker 0+2, bold 2+4, marker 6+2, marker 9+1, code 10+4, marker 14+1"));
    }

    void stylesAsDrawn() {
        QTextDocument document;
        auto* highlighter = new MarkdownHighlightingController(&document, colors());
        const QColor faint = highlighter->formatFor(MarkdownStyle::Marker).foreground().color();
        QCOMPARE(faint.rgb(), colors().foreground().rgb());
        // 0.68 × 255 = 173.4, rounded to 173.
        QCOMPARE(faint.alpha(), qRound(0.68 * 255));
        // The value is written as alpha, red, green, blue: alpha 0x66 is 102 of 255, or 40 %.
        QCOMPARE(highlighter->formatFor(MarkdownStyle::Highlight).background().color().rgba(),
                 0x66FFE066u);
        QCOMPARE(highlighter->formatFor(MarkdownStyle::Bold).fontWeight(), 700);
        QVERIFY(highlighter->formatFor(MarkdownStyle::BoldItalic).fontItalic());
        QVERIFY(highlighter->formatFor(MarkdownStyle::Strikethrough).fontStrikeOut());
        QVERIFY(
            !highlighter->formatFor(MarkdownStyle::Code).fontFamilies().toStringList().isEmpty());
        // A new theme recolours the markers already drawn.
        document.setPlainText(QStringLiteral("*a*"));
        const VestrelColors dark(QColor(0x10, 0x10, 0x10), QColor(0xEE, 0xEE, 0xEE),
                                 QColor(0x25, 0x63, 0xEB));
        highlighter->setColors(dark);
        const auto formats = document.firstBlock().layout()->formats();
        QVERIFY(!formats.isEmpty());
        // The first range is the opening star. Alpha is left out of the comparison because markers
        // are drawn translucent.
        QCOMPARE(formats.first().format.foreground().color().rgb(), dark.foreground().rgb());
    }

    // Source mode colours what it shows; lines far below are coloured once scrolled to.
    void documentScopeColoursWhatIsShown() {
        QPlainTextEdit edit;
        auto* highlighter = new MarkdownHighlightingController(
            edit.document(), colors(), MarkdownHighlightingController::Scope::Document);
        QStringList lines;
        for (int i = 0; i < 5000; ++i)
            lines << QStringLiteral("line **%1**").arg(i) << QString();
        edit.setPlainText(lines.join(u'\n'));
        highlighter->highlightVisible(0, 10);
        QVERIFY(!edit.document()->findBlockByNumber(0).layout()->formats().isEmpty());
        QVERIFY(edit.document()->findBlockByNumber(9000).layout()->formats().isEmpty());
        highlighter->highlightVisible(8990, 9010);
        // Opening marker, bold number and closing marker make three ranges.
        QCOMPARE(edit.document()->findBlockByNumber(9000).layout()->formats().size(), 3);
    }
};

YORV_TEST(MarkdownHighlightingTest)
#include "tst_markdown_highlighting.moc"
