/*
 * Checks how inline markdown is split into nodes. Each input goes through InlineParser, and
 * testdescribe::inlines turns the resulting nodes into one line of text, so a whole tree is
 * compared as a string. The second test parses a sample alone and again behind long padding, and
 * requires both results to agree apart from the padding.
 */
#include "common/test_main.h"
#include "describe.h"
#include "editor_core/parser/inline_parser.h"

#include <QTest>

class InlineParserTest : public QObject {
    Q_OBJECT

private slots:
    void parses_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, const char* input, const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(expected);
        };
        row("plain", "hello", "\"hello\"");
        row("empty", "", "");
        // Escaped characters join the text around them, so no extra node appears.
        row("escaped asterisks are one text node", "\\*a\\*", "\"*a*\"");
        // The description doubles each backslash, so the result is a, one backslash, b: the
        // backslash before a is dropped and the pair gives one.
        row("any character may be escaped", "\\a\\\\b", "\"a\\\\b\"");
        row("lone trailing backslash", "a\\", "\"a\\\\\"");
        row("triple asterisks", "***w***", "B(I(\"w\"))");
        row("triple underscores", "___w___", "B(I(\"w\"))");
        row("double asterisks", "**w**", "B(\"w\")");
        row("double underscores", "__w__", "B(\"w\")");
        row("strike", "~~s~~", "S(\"s\")");
        row("subscript", "H~2~O", "\"H\" Sub(\"2\") \"O\"");
        row("superscript", "x^2^", "\"x\" Sup(\"2\")");
        row("highlight", "==w==", "H:yellow(\"w\")");
        row("green highlight", "=={green}w==", "H:green(\"w\")");
        // Colour tags are matched with case; one that does not match stays in the highlighted
        // text.
        row("capitalised colour stays yellow", "=={Green}w==", "H:yellow(\"{Green}w\")");
        row("colour tag needs content", "=={green}==", "\"=={green}==\"");
        // The opening dollar must not stand before a space, but the closing one may follow one, so
        // "5 and " is math.
        row("dollar prices make math", "costs $5 and $10 now",
            "\"costs \" Math(\"5 and \") \"10 now\"");
        row("dollar before space is text", "$ x$", "\"$ x$\"");
        // The first dollar stays text and the second one opens the math.
        row("double dollars inline", "$$w$$", "\"$\" Math(\"w\") \"$\"");
        row("lone dollar", "a $5", "\"a $5\"");
        row("wiki link", "see [[Note]]", "\"see \" Wiki(\"Note\",-)");
        row("wiki alias", "[[Note|Other name]]", "Wiki(\"Note\",\"Other name\")");
        row("wiki alias keeps later bars", "[[a|b|c]]", "Wiki(\"a\",\"b|c\")");
        row("footnote", "x[^1]", "\"x\" Fn(\"1\")");
        row("empty footnote label", "[^]", "Fn(\"\")");
        row("link", "[x](http://u)", "Link(\"http://u\",-)(\"x\")");
        row("link title", "[x](http://u \"The title\")", "Link(\"http://u\",\"The title\")(\"x\")");
        // A title needs both quotes; a single one belongs to the destination.
        row("lone quote is no title", "[x](u \")", "Link(\"u \\\"\",-)(\"x\")");
        row("destination with spaces", "[x]( a b )", "Link(\"a b\",-)(\"x\")");
        row("nested brackets in label", "[a [b] c](u)", "Link(\"u\",-)(\"a [b] c\")");
        row("parentheses in destination", "[a](b(c)d)", "Link(\"b(c)d\",-)(\"a\")");
        row("label is parsed", "[**b**](u)", "Link(\"u\",-)(B(\"b\"))");
        row("bracket without destination", "[a] b", "\"[a] b\"");
        row("image", "![alt text](img.png)", "Img(\"img.png\",\"alt text\")");
        row("image title dropped", "![a](i.png \"t\")", "Img(\"i.png\",\"a\")");
        row("image alt as written", "![*a*](i)", "Img(\"i\",\"*a*\")");
        // No ( follows ![a], so it stays text, and parsing goes on to find the link.
        row("failed image leaves text and link", "![a] [b](c)", "\"![a] \" Link(\"c\",-)(\"b\")");
        row("underline with bold", "<u>plain **bold**</u>", "U(\"plain \" B(\"bold\"))");
        row("underline unclosed", "<u>a", "\"<u>a\"");
        // The first closing tag ends the underline, so the inner <u> is plain text and the last
        // </u> is left over.
        row("underline takes first closing", "<u>a<u>b</u>c</u>", "U(\"a<u>b\") \"c</u>\"");
        row("kbd", "<kbd>Ctrl</kbd>+<kbd>S</kbd>", "Kbd(\"Ctrl\") \"+\" Kbd(\"S\")");
        row("kbd is raw", "<kbd>*a*</kbd>", "Kbd(\"*a*\")");
        row("code span", "`co*de`", "Code(\"co*de\")");
        row("empty code span", "``", "Code(\"\")");
        row("unclosed backtick", "`a", "\"`a\"");
        row("code span untrimmed", "` a `", "Code(\" a \")");
        row("four asterisks", "****", "\"****\"");
        row("single asterisk between spaces", "a * b", "\"a * b\"");
        // Unlike in CommonMark, an asterisk before a space may open emphasis, provided that a
        // closing one follows; the row above has none.
        row("two spaced asterisks", "a * b * c", "\"a \" I(\" b \") \" c\"");
        // Underscores inside a word do not open emphasis.
        row("identifier underscores", "snake_case_name", "\"snake_case_name\"");
        // At the start only ** is tried. It finds no closing **, so one * becomes text, and the
        // next * opens a span that the last one closes.
        row("only first delimiter is tried", "**a*", "\"*\" I(\"a\")");
        row("single closed by double", "*a**", "I(\"a\") \"*\"");
        // The asterisk inside the code span is passed over, or the emphasis would end there.
        row("closing skips code spans", "*`*`*", "I(Code(\"*\"))");
        row("closing skips escapes", "*a\\*b*", "I(\"a*b\")");
        row("nested emphasis", "**a *b* c**", "B(\"a \" I(\"b\") \" c\")");
        row("span needs a character", "** a", "\"** a\"");
        row("newline kept", "a\nb", "\"a\\nb\"");
        // The backslash goes and the line break stays as part of the text.
        row("escaped newline", "a\\\nb", "\"a\\nb\"");
        // CommonMark allows no link inside a link; this parser nests them.
        row("deep link nesting", "[[a](b)](c)", "Link(\"c\",-)(Link(\"b\",-)(\"a\"))");
    }

    void parses() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(testdescribe::inlines(InlineParser().parse(input)), expected);
    }

    // Long texts take the indexed path; it must agree with the direct scan used for short ones.
    void longTextsParseLikeShortOnes_data() {
        // The units mix closed and unclosed marks, and each begins with plain text so that the
        // padding joins its first text node.
        QTest::addColumn<QString>("unit");
        QTest::newRow("links") << QStringLiteral("s [a [b]](c) [x] \\[ y](z) [q](r");
        QTest::newRow("code and math") << QStringLiteral("s `a` $b$ c` $ d");
        QTest::newRow("wiki and footnotes") << QStringLiteral("s [[w]] [^f] [[x|y]] ] [[ [^");
        QTest::newRow("tags") << QStringLiteral("s <u>u</u> <kbd>k</kbd> <u> <kbd>");
        // Two backslashes escape each other, so the first [ still opens a link; a single backslash
        // escapes the bracket after it.
        QTest::newRow("escaped brackets") << QStringLiteral("s \\\\[a](b) \\[c](d) [e\\](f)");
        QTest::newRow("nested links") << QStringLiteral("s [[a](b) [c](d)](e) [f [g](h)");
        QTest::newRow("delimiters") << QStringLiteral("s *a `*` b* **c ~~d~~ __e");
    }

    void longTextsParseLikeShortOnes() {
        QFETCH(QString, unit);
        // P is no delimiter, so the 600 characters lengthen the input without changing its
        // structure.
        const QString pad(600, u'P');
        const QString shortForm = testdescribe::inlines(InlineParser().parse(unit));
        const QString longForm = testdescribe::inlines(InlineParser().parse(pad + unit));
        QVERIFY(shortForm.startsWith(u'"'));
        // mid(1) drops the opening quote of the short form, and the quote and padding go in front.
        // The first text node thus grows by 600 characters, and everything after it must be equal.
        QCOMPARE(longForm, u'"' + pad + shortForm.mid(1));
    }
};

YORV_TEST(InlineParserTest)
#include "tst_inline_parser.moc"
