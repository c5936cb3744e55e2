/*
 * Exports documents to PDF and judges the result from outside, using poppler's command line tools.
 * The helper readBack writes the bytes to out.pdf in a test's temporary folder and collects the
 * text, the font listing and the page count, on which the tests then assert. Indentation is
 * checked through the text layout, where distance from the left edge becomes a column in the line.
 * The tests cover block content, embedded fonts, page breaks, list nesting, repeated table headers
 * and images.
 */
#include "common/test_main.h"
#include "doc_builders.h"
#include "export/pdf_exporter.h"
#include "external_tools.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "common/await.h"

using namespace build;

namespace {

// If the PDF could not be written this stays at its defaults, with empty strings and zero pages,
// so checks for expected text or pages then fail.
struct PdfFacts {
    QString text;  // pdftotext -layout
    QString fonts; // pdffonts listing
    int pages = 0;
};

// Exports, writes the file and reads it back with poppler's tools.
PdfFacts readBack(const QByteArray& pdf, const QString& folder) {
    PdfFacts facts;
    // The name is fixed, so a second call with the same folder overwrites the earlier PDF.
    const QString path = QDir(folder).filePath("out.pdf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return facts;
    file.write(pdf);
    // The tools below open the file by path from other processes, so the data must be flushed
    // first.
    file.close();
    // The final dash sends the text to standard output instead of a file.
    facts.text = QString::fromUtf8(runTool("pdftotext", {"-layout", path, "-"}).out);
    facts.fonts = QString::fromUtf8(runTool("pdffonts", {path}).out);
    const QString info = QString::fromUtf8(runTool("pdfinfo", {path}).out);
    // For a line such as "Pages:   3" the group captures 3; if pdfinfo printed no such line the
    // count is 0.
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    facts.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    return facts;
}

// The embedded-font lines of a pdffonts listing whose name contains family.
bool fontEmbedded(const QString& listing, const QString& family) {
    for (const QString& line : listing.split(u'\n')) {
        // A substring test is used because an embedded subset carries a tag before the font name,
        // as in ABCDEF+VestrelBody.
        if (!line.contains(family))
            continue;
        // Columns: name type encoding emb sub uni object ID
        const QStringList columns =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The column is counted from the end because a type such as "CID TrueType" splits into two
        // words. In "ABCDEF+VestrelBody CID TrueType Identity-H yes yes yes 12 0" there are 9
        // parts, and 9 - 5 = 4 is the emb value; after it come sub, uni and the two numbers of the
        // object ID. The size check keeps short lines from being indexed.
        if (columns.size() >= 7 && columns[columns.size() - 5] == u"yes")
            return true;
    }
    return false;
}

} // namespace

class PdfExportTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so a missing tool is
    // reported once by name rather than as lost text in each test.
    void initTestCase() {
        QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(),
                 "pdftotext is missing; scripts/install-deps.sh installs poppler-utils");
        QVERIFY(!QStandardPaths::findExecutable("pdffonts").isEmpty());
    }

    void latinAndDevanagari() {
        QTemporaryDir dir;
        const VestrelDocument document = doc({
            heading(1, "Quarterly Report"),
            para({text("Plain words, "), bold({text("bold words")}), text(" and "),
                  italic({text("italic words")}), text(" then "), strike({text("struck")}),
                  text(" and "), code("mono_code"), text(".")}),
            para(QStringLiteral("Hindi: \u0928\u092e\u0938\u094d\u0924\u0947 "
                                "\u0926\u0941\u0928\u093f\u092f\u093e")),
            list(true, 5, {"fifth", "sixth", "seventh"}),
            list(false, 1, {"bullet item"}),
            tasks({{true, "done task"}, {false, "open task"}}),
            codeBlock("c", "int main() { return 0; }"),
            mathBlock("E = mc^2"),
            diagram("graph TD"),
            table({{"Name", "Value"}, {"alpha", "1"}, {"beta"}}),
            quote({para("quoted text")}),
            callout(CalloutType::info, QStringLiteral("Callout title"), {para("callout text")}),
            toggle("Toggle title", {para("toggle text")}),
            rule(),
            heading(6, "Small heading"),
            frontMatter("title: x"),
        });
        // This test goes through exportDocument and waits for its result; the others call
        // exportDocumentNow, which hands over the bytes directly.
        const QByteArray pdf = yorvtest::await(PdfExporter::exportDocument(document));
        QVERIFY(pdf.startsWith("%PDF-"));
        const PdfFacts facts = readBack(pdf, dir.path());
        // The sample is meant to fit one page, so adding blocks to it can break this check.
        QCOMPARE(facts.pages, 1);
        for (const char* expected : {"Quarterly Report",
                                     "bold words",
                                     "italic words",
                                     "struck",
                                     "mono_code",
                                     "bullet item",
                                     "[x] done task",
                                     "[ ] open task",
                                     "int main() { return 0; }",
                                     "E = mc^2",
                                     "graph TD",
                                     "Name",
                                     "alpha",
                                     "beta",
                                     "quoted text",
                                     "Callout title",
                                     "callout text",
                                     "Toggle title",
                                     "toggle text",
                                     "Small heading"})
            QVERIFY2(
                facts.text.contains(QString::fromUtf8(expected)),
                qPrintable(QString::fromUtf8(expected) + QStringLiteral("\n---\n") + facts.text));
        // The list starts at 5, and unlike the LaTeX export the PDF keeps that. The pattern spans
        // line ends, so it also proves the order of the items.
        QVERIFY(facts.text.contains(
            QRegularExpression("5\\.\\s+fifth\\s+6\\.\\s+sixth\\s+7\\.\\s+seventh")));
        // The gap after the bullet may come out of pdftotext as one space or two, depending on how
        // it maps widths to columns.
        QVERIFY(facts.text.contains(QString::fromUtf8("\u2022 bullet item")) ||
                facts.text.contains(QString::fromUtf8("\u2022  bullet item")));
        // Body text, code and Hindi each use their own font; the Hindi line is checked only by its
        // font, not by its extracted text.
        QVERIFY2(fontEmbedded(facts.fonts, "VestrelBody"), qPrintable(facts.fonts));
        QVERIFY2(fontEmbedded(facts.fonts, "VestrelMono"), qPrintable(facts.fonts));
        QVERIFY2(fontEmbedded(facts.fonts, "NotoSansDevanagari"), qPrintable(facts.fonts));
        // Every font in the file is embedded (the "emb" column of each listed font).
        const QStringList fontLines = facts.fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
        // The first two lines, the column titles and the dashes under them, were cut off by
        // mid(2). An empty rest would let the loop below pass without checking a thing.
        QVERIFY(!fontLines.isEmpty());
        for (const QString& line : fontLines) {
            const QStringList columns =
                line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            QVERIFY2(columns.size() >= 7 && columns[columns.size() - 5] == u"yes",
                     qPrintable(line));
        }
    }

    void noDevanagariFontWithoutDevanagari() {
        QTemporaryDir dir;
        const PdfFacts facts =
            readBack(PdfExporter::exportDocumentNow(doc({para("Only Latin text")})), dir.path());
        // This also proves the PDF was written and read; with an empty font listing the next check
        // would pass for nothing.
        QVERIFY(facts.text.contains("Only Latin text"));
        QVERIFY(!facts.fonts.contains("NotoSansDevanagari"));
    }

    // A code block or a table longer than a page flows on to the next pages.
    void blocksTallerThanAPageFlow_data() {
        QTest::addColumn<VestrelDocument>("document");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QStringList lines;
        for (int i = 1; i <= 200; ++i)
            lines << QStringLiteral("code line %1").arg(i);
        QTest::newRow("code block") << doc({codeBlock("", lines.join(u'\n'))}) << "code line 1"
                                    << "code line 200";
        QList<QStringList> rows = {{"Key", "Value"}};
        for (int i = 1; i <= 150; ++i)
            rows << QStringList{QStringLiteral("row%1").arg(i), QStringLiteral("v%1").arg(i)};
        QTest::newRow("table") << doc({table(rows)}) << "row1"
                               << "row150";
        // A quote holds blocks of its own, so this row checks that a container can break between
        // its children, not just between lines or table rows.
        BlockList paragraphs;
        for (int i = 1; i <= 120; ++i)
            paragraphs << para(QStringLiteral("quoted paragraph %1").arg(i));
        QTest::newRow("quote") << doc({quote(paragraphs)}) << "quoted paragraph 1"
                               << "quoted paragraph 120";
    }
    void blocksTallerThanAPageFlow() {
        QFETCH(VestrelDocument, document);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QTemporaryDir dir;
        const PdfFacts facts = readBack(PdfExporter::exportDocumentNow(document), dir.path());
        // Two pages show that the block was broken, and finding its last entry shows that the rest
        // was not cut off at the foot of the first page.
        QVERIFY2(facts.pages >= 2, qPrintable(QString::number(facts.pages)));
        QVERIFY(facts.text.contains(first));
        QVERIFY(facts.text.contains(last));
    }

    // Nested items are set further in per level, with the marker of their level; levels are
    // relative, so 2, 3 and 4 columns and tabs nest alike.
    void nestedListsIndent_data() {
        QTest::addColumn<VestrelDocument>("document");
        QTest::addColumn<QStringList>("words"); // one per item, outermost first
        QTest::addColumn<QStringList>("markers");
        // The source uses the same dash at each level; the bullet, the hollow bullet and the small
        // square are chosen by depth.
        QTest::newRow("bullets of two spaces") << markdown("- alpha\n  - bravo\n    - charlie")
                                               << QStringList{"alpha", "bravo", "charlie"}
                                               << QStringList{"\u2022", "\u25E6", "\u25AA"};
        // Each level is written as "1." in the source, and depth turns the numbering into digits,
        // letters and then roman numerals.
        QTest::newRow("numbers of three spaces")
            << markdown("1. alpha\n   1. bravo\n      1. charlie")
            << QStringList{"alpha", "bravo", "charlie"} << QStringList{"1.", "a.", "i."};
        // Tasks have no marker per depth; the box shows only whether the item is done.
        QTest::newRow("tasks of tabs")
            << markdown("- [x] alpha\n\t- [ ] bravo\n\t\t- [x] charlie")
            << QStringList{"alpha", "bravo", "charlie"} << QStringList{"[x]", "[ ]", "[x]"};
    }
    void nestedListsIndent() {
        QFETCH(VestrelDocument, document);
        QFETCH(QStringList, words);
        QFETCH(QStringList, markers);
        QTemporaryDir dir;
        const PdfFacts facts = readBack(PdfExporter::exportDocumentNow(document), dir.path());
        // Starting at -1 lets the outermost item sit at any column, while each later one must lie
        // strictly further right than the one before.
        qsizetype previous = -1;
        for (qsizetype k = 0; k < words.size(); ++k) {
            QString found;
            for (const QString& line : facts.text.split(u'\n')) {
                if (line.contains(words[k]))
                    found = line;
            }
            QVERIFY2(!found.isEmpty(), qPrintable(facts.text));
            const qsizetype column = found.indexOf(words[k]);
            QVERIFY2(column > previous, qPrintable(facts.text));
            // The part of the line before the word must hold the marker: for "   a. bravo" the
            // column is 6 and the first six characters contain "a.".
            QVERIFY2(found.left(column).contains(markers[k]), qPrintable(found));
            previous = column;
        }
    }

    void tableHeaderRepeatsOnEveryPage() {
        QList<QStringList> rows = {{"HeaderKey", "HeaderValue"}};
        for (int i = 1; i <= 150; ++i)
            rows << QStringList{QStringLiteral("row%1").arg(i), QStringLiteral("v%1").arg(i)};
        QTemporaryDir dir;
        const PdfFacts facts =
            readBack(PdfExporter::exportDocumentNow(doc({table(rows)})), dir.path());
        QVERIFY(facts.pages >= 2);
        // The table is the document's only content, so each page holds a piece of it and must show
        // the header exactly once. The page check above rules out a match of zero with zero.
        QCOMPARE(facts.text.count("HeaderKey"), facts.pages);
    }

    // Local images are embedded, a relative path taken from the document's folder; remote,
    // missing and nested images print as placeholders.
    void images() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("notes/pics"));
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dir.filePath("notes/pics/red.png")));
        // The nested picture does exist on disk, so its placeholder below comes from being inside
        // a quote and not from a missing file.
        QVERIFY(picture.save(dir.filePath("notes/pics/nested.png")));
        VestrelDocument document = doc({
            image("pics/red.png", QStringLiteral("local alt")),
            image("https://example.com/x.png", QStringLiteral("remote alt")),
            image("pics/missing.png"),
            quote({image("pics/nested.png", QStringLiteral("nested alt"))}),
        });
        // Only the folder of this path matters, as doc.md itself is not created: pics/red.png is
        // looked up as notes/pics/red.png in the temporary folder.
        document.filePath = dir.filePath("notes/doc.md");
        const QByteArray pdf = PdfExporter::exportDocumentNow(document);
        const PdfFacts facts = readBack(pdf, dir.path());
        // Alt text is printed only in a placeholder, so its absence means the picture was drawn.
        QVERIFY(!facts.text.contains("local alt"));
        QVERIFY(facts.text.contains("[image: remote alt]"));
        // Without alt text the placeholder shows the path as it was written in the document.
        QVERIFY(facts.text.contains("[image: pics/missing.png]"));
        QVERIFY(facts.text.contains("[image: nested alt]"));
        // This reads the out.pdf left by readBack, so it has to run before the second readBack
        // below replaces that file.
        const ToolResult listed = runTool("pdfimages", {"-list", dir.filePath("out.pdf")});
        QVERIFY(listed.started);
        // The listing has width and height side by side, so the 300 by 200 size of the test
        // picture identifies it.
        QVERIFY2(QString::fromUtf8(listed.out).contains(QRegularExpression("\\b300\\s+200\\b")),
                 listed.out.constData());

        // Unsaved, the same relative path is looked up from the current folder.
        document.filePath.reset();
        const PdfFacts unsaved = readBack(PdfExporter::exportDocumentNow(document), dir.path());
        // The test counts on the current folder having no pics/red.png; the picture embedded above
        // then turns into a placeholder with its alt text.
        QVERIFY(unsaved.text.contains("[image: local alt]"));
    }
};

YORV_TEST(PdfExportTest)
#include "tst_pdf_export.moc"
