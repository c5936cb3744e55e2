/*
 * Checks the exact text that PlainTextExporter::exportDocument returns for small documents. Each
 * data row pairs a document, put together from helper calls or parsed from Markdown, with its
 * expected string, and Qt Test runs the one check for each row. The rows also fix the separators:
 * an empty line between top-level blocks, but a single line break between the children of a quote
 * or callout.
 */
#include "common/test_main.h"
#include "doc_builders.h"
#include "export/plain_text_exporter.h"

#include <QTest>

using namespace build;

class PlainTextExportTest : public QObject {
    Q_OBJECT
private slots:
    void exportsDocument_data() {
        QTest::addColumn<VestrelDocument>("document");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty document") << doc({}) << QString();
        QTest::newRow("level-1 heading underlined, no final break")
            << doc({heading(1, "Title")}) << QStringLiteral("Title\n=====");
        QTest::newRow("level-2 heading underlined with dashes")
            << doc({heading(2, "Sub")}) << QStringLiteral("Sub\n---");
        QTest::newRow("level-3 heading alone")
            << doc({heading(3, "Low"), para("x")}) << QStringLiteral("Low\n\nx");
        QTest::newRow("ordered list from 9, marker not padded")
            << doc({list(true, 9, {"a", "b"})}) << QStringLiteral("9. a\n10. b");
        QTest::newRow("ordered list from 3")
            << doc({list(true, 3, {"x"})}) << QStringLiteral("3. x");
        QTest::newRow("bullet list")
            << doc({list(false, 1, {"a", "b"})}) << QStringLiteral("\u2022 a\n\u2022 b");
        // The bullet sign depends on the depth and starts over after three levels: d, on the
        // fourth level, has the same sign as a, behind 3 x 3 = 9 spaces.
        QTest::newRow("nested bullets indented three spaces a level")
            << markdown("- a\n  - b\n    - c\n      - d\n        - e\n- f")
            << QStringLiteral("\u2022 a\n   \u25E6 b\n      \u25AA c\n         \u2022 d\n"
                              "            \u25E6 e\n\u2022 f");
        // The depth picks the style, whatever the source says: numbers, then letters, then small
        // roman numerals. The start number 3 is kept, and the list under e begins again at a.
        QTest::newRow("nested numbers per level")
            << markdown("3. a\n   1. b\n   2. c\n      1. d\n4. e\n   1. f")
            << QStringLiteral("3. a\n   a. b\n   b. c\n      i. d\n4. e\n   a. f");
        QTest::newRow("nested tasks of tabs")
            << markdown("- [x] a\n\t- [ ] b\n- [ ] c") << QStringLiteral("[x] a\n   [ ] b\n[ ] c");
        QTest::newRow("task list") << doc({tasks({{true, "done"}, {false, "open"}})})
                                   << QStringLiteral("[x] done\n[ ] open");
        QTest::newRow("table rows joined with pipes, unequal rows")
            << doc({table({{"a", "b"}, {"c"}, {"d", "e", "f"}})})
            << QStringLiteral("a | b\nc\nd | e | f");
        QTest::newRow("code without language: bare fence")
            << doc({codeBlock("", "x = 1\ny = 2")}) << QStringLiteral("```\nx = 1\ny = 2\n```");
        QTest::newRow("code with language")
            << doc({codeBlock("python", "pass")}) << QStringLiteral("```python\npass\n```");
        QTest::newRow("quote of a two-line paragraph")
            << doc({quote({para("one\ntwo"), para("three")})})
            << QStringLiteral("> one\n> two\n> three");
        QTest::newRow("rule") << doc({rule()}) << QStringLiteral("---");
        QTest::newRow("front matter only") << doc({frontMatter("title: x")}) << QString();
        QTest::newRow("front matter keeps its empty line")
            << doc({frontMatter("title: x"), para("body")}) << QStringLiteral("\nbody");
        // An image without alt text still counts as a block. Its empty text stands between two
        // separators of two breaks each, hence the four breaks before "end".
        QTest::newRow("image gives its alt text")
            << doc({image("a.png", QStringLiteral("Alt")), image("b.png"), para("end")})
            << QStringLiteral("Alt\n\n\n\nend");
        // The link keeps its text and loses its target, the footnote mark leaves nothing, and the
        // wiki link shows its alias instead of the page name.
        QTest::newRow("inline formatting dropped")
            << doc({para({text("a "), bold({text("b")}), text(" "), link("http://x", {text("c")}),
                          footnote("1"), wiki("Page", QStringLiteral("Alias"))})})
            << QStringLiteral("a b cAlias");
        QTest::newRow("callout: title line then children")
            << doc({callout(CalloutType::warning, QStringLiteral("T"), {para("in")})})
            << QStringLiteral("T\nin");
        QTest::newRow("math and diagram as plain text")
            << doc({mathBlock("x^2"), diagram("graph TD")}) << QStringLiteral("x^2\n\ngraph TD");
        // The trim works on the joined text: "a  ", two breaks and " " come down to "a", so the
        // separator disappears together with the blank last block.
        QTest::newRow("trailing white space of the whole text removed")
            << doc({para("a  "), para(" ")}) << QStringLiteral("a");
    }
    void exportsDocument() {
        QFETCH(VestrelDocument, document);
        QFETCH(QString, expected);
        QCOMPARE(PlainTextExporter::exportDocument(document), expected);
    }
};

YORV_TEST(PlainTextExportTest)
#include "tst_plain_text_export.moc"
