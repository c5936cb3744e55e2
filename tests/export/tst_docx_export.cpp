/*
 * Checks the DOCX exporter in two ways: by comparing the XML text of its parts, and by letting
 * python-docx open a finished package. The helpers rebuild a document's parts to fetch one of
 * them, and put together the markup a case expects. The data-driven slots feed small documents,
 * built from blocks or parsed from Markdown, into one comparison each. The last slot writes a real
 * file, runs a Python script on it and compares the JSON it prints, so it also covers the
 * packaging that the text comparisons leave out.
 */
#include "common/test_main.h"
#include "doc_builders.h"
#include "plugins/bundled/docx_exporter.h"
#include "external_tools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace build;

namespace {

// Builds the document's parts afresh on each call and picks one by its full name inside the
// package. An unknown name gives an empty string, so a misspelt name shows up as a failed
// comparison and not as an error of its own.
QString part(const VestrelDocument& document, const QString& name) {
    for (const DocxExporter::Part& p : DocxExporter::parts(document)) {
        if (p.name == name)
            return p.text;
    }
    return {};
}

// Cuts out what lies between the opening body tag and the section properties, so the body cases
// need not repeat the fixed frame around them. The 8 is the length of the opening tag, brackets
// included. Document text cannot end the cut early, because its angle brackets are escaped in the
// XML.
QString bodyOf(const VestrelDocument& document) {
    const QString xml = part(document, QStringLiteral("word/document.xml"));
    const qsizetype start = xml.indexOf(QStringLiteral("<w:body>")) + 8;
    const qsizetype end = xml.indexOf(QStringLiteral("<w:sectPr>"));
    return xml.mid(start, end - start);
}

// Reads a .docx back with python-docx: paragraphs (style and text), title, creator, and each
// table through the library's own cell access, which places cells by the table's column grid,
// together with the grid's column widths in twips.
const char* const kReader = "import json, sys, docx\n"
                            "d = docx.Document(sys.argv[1])\n"
                            "print(json.dumps({\n"
                            "  'paragraphs': [[p.style.name, p.text] for p in d.paragraphs],\n"
                            "  'tables': [{'columns': len(t.columns),\n"
                            "              'widths': [c.width.twips for c in t.columns],\n"
                            "              'rows': [[c.text for c in r.cells] for r in t.rows]}\n"
                            "             for t in d.tables],\n"
                            "  'levels': [[p.text, p.paragraph_format.left_indent.twips\n"
                            "              if p.paragraph_format.left_indent is not None else 0,\n"
                            "              p._p.pPr.numPr.ilvl.val if p._p.pPr is not None and\n"
                            "              p._p.pPr.numPr is not None else -1]\n"
                            "             for p in d.paragraphs],\n"
                            "  'title': d.core_properties.title,\n"
                            "  'author': d.core_properties.author}))\n";

// Both arguments are inserted as they are, so callers pass finished grid columns and rows. The
// result is compared as exact text, which makes even the order of attributes count.
QString tableXml(const QString& grid, const QString& rows) {
    return QStringLiteral("<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" "
                          "w:type=\"auto\"/></w:tblPr><w:tblGrid>") +
           grid + QStringLiteral("</w:tblGrid>") + rows + QStringLiteral("</w:tbl>");
}

// The width is in twips. The widths of one table add up to 9360, so two columns get 4680 each and
// three get 3120 each.
QString gridCol(int width) {
    return QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(width);
}

// The text goes in unescaped, so a caller must write the escaped form itself. Unlike the runs of a
// paragraph, the text element of a cell is expected without xml:space.
QString cellXml(const QString& text) {
    return QStringLiteral("<w:tc><w:p><w:r><w:t>") + text +
           QStringLiteral("</w:t></w:r></w:p></w:tc>");
}

// Even a padding cell holds an empty paragraph, because WordprocessingML requires a cell to end
// with one.
const QString kEmptyCell = QStringLiteral("<w:tc><w:p/></w:tc>");

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot that has a partner
// ending in _data runs once for each row the partner adds, and a failed check leaves the current
// slot at once.
class DocxExportTest : public QObject {
    Q_OBJECT
private slots:
    void partsInOrder() {
        // The whole list is compared, so an added, missing or moved part fails. An empty document
        // still gets all eight parts, numbering included, although it has no list.
        QStringList names;
        for (const DocxExporter::Part& p : DocxExporter::parts(doc({})))
            names << p.name;
        QCOMPARE(names,
                 (QStringList{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                              "word/document.xml", "word/styles.xml", "word/numbering.xml",
                              "docProps/app.xml", "docProps/core.xml"}));
    }

    void fixedParts() {
        const VestrelDocument empty = doc({});
        QCOMPARE(part(empty, "docProps/app.xml"),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<Properties xmlns=\"http://schemas.openxmlformats.org/"
                                "officeDocument/2006/extended-properties\">\n"
                                "  <Application>Yorv</Application>\n</Properties>"));
        // Without front matter the title falls back to Untitled, while the creator element is
        // written but left empty.
        QCOMPARE(
            part(empty, "docProps/core.xml"),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/"
                           "package/2006/metadata/core-properties\"\n"
                           "                   xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                           "  <dc:title>Untitled</dc:title>\n"
                           "  <dc:creator></dc:creator>\n</cp:coreProperties>"));
        const QString styles = part(empty, "word/styles.xml");
        // Sizes are in half-points, so 24 is 12 pt. Heading6 has a colour between bold and size;
        // the Heading3 check that follows goes straight from bold to size, so a colour written
        // there would fail it.
        QVERIFY(styles.contains(QStringLiteral(
            "  <w:style w:type=\"paragraph\" w:styleId=\"Heading6\"><w:name w:val=\"heading 6\"/>\n"
            "    <w:basedOn w:val=\"Normal\"/>\n"
            "    <w:rPr><w:b/><w:color w:val=\"666666\"/><w:sz w:val=\"24\"/></w:rPr>\n  "
            "</w:style>\n")));
        QVERIFY(
            styles.contains(QStringLiteral("w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/>\n"
                                           "    <w:basedOn w:val=\"Normal\"/>\n"
                                           "    <w:rPr><w:b/><w:sz w:val=\"30\"/></w:rPr>")));
        QVERIFY(styles.endsWith(QStringLiteral("  </w:style>\n</w:styles>")));
        // Each of the six heading styles takes four lines, and the rest of the part takes 27. That
        // makes 27 + 24 = 51 lines, and since the last one has no line break, 50 breaks are
        // counted.
        QCOMPARE(styles.count(u'\n'), 27 + 4 * 6 - 1);
        const QString document = part(empty, "word/document.xml");
        // With no blocks, the section properties directly follow the opening body tag. They are
        // also the end mark that bodyOf looks for.
        QVERIFY(document.endsWith(
            QStringLiteral("<w:body><w:sectPr><w:pgSz w:w=\"12240\" "
                           "w:h=\"15840\"/></w:sectPr></w:body>\n</w:document>")));
    }

    // Each row pairs a document with the w:num elements expected after the two definitions. Every
    // list gets an instance with its own start, which keeps a second ordered list from counting on
    // from the first.
    void numbering_data() {
        QTest::addColumn<VestrelDocument>("document");
        QTest::addColumn<QString>("instances");
        QTest::newRow("no lists: both definitions, no instances") << doc({para("x")}) << "";
        // Ids run from 1 in document order, while both instances point at definition 1. The second
        // list starts at 4, so its override says 4 but its id is 2.
        QTest::newRow("two ordered lists give instances 1 and 2")
            << doc({list(true, 1, {"a"}), para("x"), list(true, 4, {"b"})})
            << "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
               "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>"
               "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
               "<w:startOverride w:val=\"4\"/></w:lvlOverride></w:num>";
        QTest::newRow("bullet list points at definition 0, start 1")
            << doc({list(false, 1, {"a"})})
            << "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
               "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>";
        // A start of 0 is raised to 1 in the override.
        QTest::newRow("ordered list from 0 restarts at 1")
            << doc({list(true, 0, {"a"})})
            << "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
               "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>";
        // The bullet list inside the quote takes id 1 and the later ordered list id 2, so ids are
        // given out by going into nested blocks. Items in the body must be counted in the same
        // order, or they would point at another list's instance.
        QTest::newRow("lists inside a quote count in document order")
            << doc({quote({list(false, 1, {"a"})}), list(true, 9, {"b"})})
            << "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
               "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>"
               "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
               "<w:startOverride w:val=\"9\"/></w:lvlOverride></w:num>";
    }
    // The definitions do not depend on the document, so they are checked by fragments in every
    // row. Only the tail, which does depend on it, is compared in full.
    void numbering() {
        QFETCH(VestrelDocument, document);
        QFETCH(QString, instances);
        const QString xml = part(document, "word/numbering.xml");
        const QString head = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"hybridMultilevel\"/>"
            "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText "
            "w:val=\"\u2022\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"720\" "
            "w:hanging=\"360\"/></w:pPr></w:lvl>");
        QVERIFY2(xml.startsWith(head), qPrintable(xml.left(600)));
        QVERIFY(xml.contains(QStringLiteral(
            "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"multilevel\"/>")));
        // Levels count from 0, so 8 is the ninth and last one of the ordered definition. Its
        // indent is 9 × 720 = 6480 twips, against 720 at level 0, and %9 stands for the number of
        // the ninth level.
        QVERIFY(xml.contains(QStringLiteral(
            "<w:lvl w:ilvl=\"8\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerRoman\"/>"
            "<w:lvlText w:val=\"%9.\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"6480\" "
            "w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>")));
        QVERIFY(xml.contains(
            QStringLiteral("<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\u25E6\"/>")));
        // The instances have to come after the definitions, an order the format itself demands.
        // The 16 is the length of the closing tag, so the rest starts right behind it; for a
        // document without lists only the end of the numbering element remains.
        const qsizetype afterDefinitions = xml.lastIndexOf(QStringLiteral("</w:abstractNum>")) + 16;
        QCOMPARE(xml.mid(afterDefinitions), instances + QStringLiteral("</w:numbering>"));
    }

    void body_data() {
        QTest::addColumn<VestrelDocument>("document");
        QTest::addColumn<QString>("expected");
        // Both prefixes leave their paragraph open, and codeLine leaves its run and text element
        // open as well. Each expectation therefore has to add the closing tags.
        const QString normal = QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>");
        const QString codeLine =
            QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr><w:r><w:rPr><w:rFonts "
                           "w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/></w:rPr><w:t "
                           "xml:space=\"preserve\">");
        // Takes text that is already escaped. When there are no properties, the w:rPr element must
        // be missing altogether and not merely empty.
        auto run = [](const QString& t, const QString& props = {}) {
            return (props.isEmpty()
                        ? QStringLiteral("<w:r>")
                        : QStringLiteral("<w:r><w:rPr>") + props + QStringLiteral("</w:rPr>")) +
                   QStringLiteral("<w:t xml:space=\"preserve\">") + t +
                   QStringLiteral("</w:t></w:r>");
        };
        QTest::newRow("apostrophe and other escapes")
            << doc({para("it's <a> & \"b\"")})
            << normal + run("it&apos;s &lt;a&gt; &amp; &quot;b&quot;") + "</w:p>";
        // Only the outer formatting is kept. The nested text is flattened into it, so the italic
        // on b is lost and the two pieces come out as one run.
        QTest::newRow("bold with an italic word is one bold run")
            << doc({para({bold({text("a "), italic({text("b")})})})})
            << normal + run("a b", "<w:b/>") + "</w:p>";
        // Each inline element gives a run of its own. A highlight keeps just its text, a link its
        // text and an underline, and the wiki link shows A and not T. Maths, keys and inline
        // images become plain text with marks around it, such as [K] and [alt].
        QTest::newRow("run properties in order")
            << doc({para({underline({text("u")}), strike({text("s")}), sup({text("p")}),
                          sub({text("d")}), highlight({text("h")}), link("x", {text("l")}),
                          wiki("T", QStringLiteral("A")), code("c<"), math("x<"), kbd("K"),
                          footnote("1"), inlineImage("i", "alt")})})
            << normal + run("u", "<w:u w:val=\"single\"/>") + run("s", "<w:strike/>") +
                   run("p", "<w:vertAlign w:val=\"superscript\"/>") +
                   run("d", "<w:vertAlign w:val=\"subscript\"/>") + run("h") +
                   run("l", "<w:u w:val=\"single\"/>") + run("A", "<w:u w:val=\"single\"/>") +
                   "<w:r><w:rPr><w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/></w:rPr>"
                   "<w:t xml:space=\"preserve\">c&lt;</w:t></w:r>" +
                   run("$x&lt;$") + run("[K]") + run("1", "<w:vertAlign w:val=\"superscript\"/>") +
                   run("[alt]") + "</w:p>";
        QTest::newRow("heading") << doc({heading(2, "H")})
                                 << "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr>" +
                                        run("H") + "</w:p>";
        // Each line of code becomes a paragraph, so there are three here. The empty middle line is
        // written as a single space.
        QTest::newRow("code block with an empty line")
            << doc({codeBlock("c", "a\n\nb")})
            << codeLine + "a</w:t></w:r></w:p>" + codeLine + " </w:t></w:r></w:p>" + codeLine +
                   "b</w:t></w:r></w:p>";
        // The quotes belong to the YAML value and are dropped. A title is the one thing front
        // matter adds to the body in these cases; the key in the next row leaves no trace there.
        QTest::newRow("front matter with a title")
            << doc({frontMatter("title: 'T'")})
            << "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr>" + run("T") + "</w:p>";
        QTest::newRow("front matter without a title writes nothing")
            << doc({frontMatter("a: b")}) << "";
        // Without alternative text the image's path takes its place. Either way the body holds
        // only a line of text, not the picture.
        QTest::newRow("image without alt")
            << doc({image("pic.png")}) << normal + run("[Image: pic.png]") + "</w:p>";
        QTest::newRow("image with alt") << doc({image("pic.png", QStringLiteral("A"))})
                                        << normal + run("[Image: A]") + "</w:p>";
        QTest::newRow("math block") << doc({mathBlock("a&b")})
                                    << "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr>" +
                                           run("[ Math: a&amp;b ]") + "</w:p>";
        // The box is a run of its own in front of the text. The paragraph is in the Normal style
        // and carries no numbering, unlike an ordinary list item.
        QTest::newRow("task list") << doc({tasks({{true, "d"}, {false, "o"}})})
                                   << normal + run("\u2611 ") + run("d") + "</w:p>" + normal +
                                          run("\u2610 ") + run("o") + "</w:p>";
        // Both items share list id 1. The start of 3 does not appear in the body, because it
        // belongs to the override in word/numbering.xml.
        QTest::newRow("list items")
            << doc({list(true, 3, {"a", "b"})})
            << "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/>"
               "<w:numId w:val=\"1\"/></w:numPr></w:pPr>" +
                   run("a") +
                   "</w:p>"
                   "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/>"
                   "<w:numId w:val=\"1\"/></w:numPr></w:pPr>" +
                   run("b") + "</w:p>";
        // The two numbers are filled in before the text is joined on, so a percent sign in the
        // text could never be taken for a placeholder.
        const auto item = [&](int level, int numId, const QString& t) {
            return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr>"
                                  "<w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr></w:pPr>")
                       .arg(level)
                       .arg(numId) +
                   run(t) + "</w:p>";
        };
        // A nested list gets no id of its own. All four items use id 1 and differ only in level,
        // which goes back to 0 for d.
        QTest::newRow("nested items take their level")
            << markdown("- a\n  - b\n    - c\n- d")
            << item(0, 1, "a") + item(1, 1, "b") + item(2, 1, "c") + item(0, 1, "d");
        // The level follows the nesting and not the number of columns: b is indented by 3 columns
        // and c by 4 more, yet each is one level deeper than its parent.
        QTest::newRow("levels are relative: 3 and 4 columns nest alike")
            << markdown("1. a\n   1. b\n       1. c")
            << item(0, 1, "a") + item(1, 1, "b") + item(2, 1, "c");
        // The definitions end at level 8, so the tenth item, which would be level 9, is held at 8
        // and ends up beside its parent.
        QTest::newRow("ten levels stay at the ninth")
            << markdown("- 0\n - 1\n  - 2\n   - 3\n    - 4\n     - 5\n      - 6\n       - 7\n"
                        "        - 8\n         - 9")
            << item(0, 1, "0") + item(1, 1, "1") + item(2, 1, "2") + item(3, 1, "3") +
                   item(4, 1, "4") + item(5, 1, "5") + item(6, 1, "6") + item(7, 1, "7") +
                   item(8, 1, "8") + item(8, 1, "9");
        // A task has no numbering to take an indent from, so its paragraph carries one: 720 twips
        // at level 1. At level 0 the w:ind element is left out.
        QTest::newRow("nested tasks indented as list levels")
            << markdown("- [x] a\n  - [ ] b")
            << normal + run("\u2611 ") + run("a") + "</w:p>" +
                   "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:ind w:left=\"720\"/></w:pPr>" +
                   run("\u2610 ") + run("b") + "</w:p>";
        // The widest row sets the grid, here two columns. The row with one cell gets an empty one
        // added, since it would otherwise cover fewer columns than the grid has.
        QTest::newRow("table of unequal rows: the short row is padded to the grid")
            << doc({table({{"a"}, {"b", "c'"}})})
            << tableXml(gridCol(4680) + gridCol(4680), "<w:tr>" + cellXml("a") + kEmptyCell +
                                                           "</w:tr><w:tr>" + cellXml("b") +
                                                           cellXml("c&apos;") + "</w:tr>");
        QTest::newRow("table of one row: header cells only, one column each")
            << doc({table({{"x", "y", "z"}})})
            << tableXml(gridCol(3120) + gridCol(3120) + gridCol(3120),
                        "<w:tr>" + cellXml("x") + cellXml("y") + cellXml("z") + "</w:tr>");
        // 9360 divided by 7 is 1337 with 1 left over, and the first column takes the remainder:
        // 1338 + 6 × 1337 = 9360.
        QTest::newRow("grid widths add up to the text width")
            << doc({table({{"1", "2", "3", "4", "5", "6", "7"}})})
            << tableXml(gridCol(1338) + gridCol(1337) + gridCol(1337) + gridCol(1337) +
                            gridCol(1337) + gridCol(1337) + gridCol(1337),
                        "<w:tr>" + cellXml("1") + cellXml("2") + cellXml("3") + cellXml("4") +
                            cellXml("5") + cellXml("6") + cellXml("7") + "</w:tr>");
        // The widest row has no cells, yet the grid keeps a minimum of one column. That column
        // takes the full 9360, and each row is padded with one empty cell.
        QTest::newRow("rows without cells still fill a one-column grid")
            << doc({table(QList<QStringList>{QStringList(), QStringList()})})
            << tableXml(gridCol(9360),
                        "<w:tr>" + kEmptyCell + "</w:tr><w:tr>" + kEmptyCell + "</w:tr>");
        QTest::newRow("table without rows") << doc({table({})}) << "";
        // The callout's type and its title T are lost in the export, and neither container leaves
        // a paragraph or a style of its own around its children.
        QTest::newRow("quote and callout: children only")
            << doc({quote({para("q")}),
                    callout(CalloutType::info, QStringLiteral("T"), {para("c")})})
            << normal + run("q") + "</w:p>" + normal + run("c") + "</w:p>";
        QTest::newRow("toggle title as Heading4")
            << doc({toggle("T", {para("x")})})
            << "<w:p><w:pPr><w:pStyle w:val=\"Heading4\"/></w:pPr>" + run("T") + "</w:p>" + normal +
                   run("x") + "</w:p>";
        QTest::newRow("rule") << doc({rule()})
                              << QStringLiteral(
                                     "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" "
                                     "w:sz=\"6\" w:space=\"1\"/></w:pBdr></w:pPr></w:p>");
        // The literal is split because a hex escape takes in every hex digit that follows, so
        // \x01b would be read as one character. Both control characters, U+FFFE and the lone
        // surrogate are dropped, while the tab stays because XML allows it.
        QTest::newRow("characters XML forbids are dropped")
            << doc({para(QStringLiteral("a\x01"
                                        "b\x0b"
                                        "c\tz") +
                         QChar(0xFFFE) + QChar(0xD800) + "!")})
            << normal + run("abc\tz!") + "</w:p>";
        // A QString stores such a character as two surrogates. The filter has to recognise the
        // pair, because dropping each half like the lone surrogate in the row above would lose the
        // character.
        QTest::newRow("characters outside the basic plane are kept")
            << doc({para(QString::fromUtf8("\xF0\x9F\x98\x80"))})
            << normal + run(QString::fromUtf8("\xF0\x9F\x98\x80")) + "</w:p>";
    }
    void body() {
        QFETCH(VestrelDocument, document);
        QFETCH(QString, expected);
        QCOMPARE(bodyOf(document), expected);
    }

    void titleAndCreator() {
        // The double quotes around the author are YAML syntax and go, while the apostrophe inside
        // them is kept and escaped. Below, the control character is dropped from the title, so the
        // metadata follows the same rule as the body text.
        const QString core =
            part(doc({frontMatter("title: A & B\nauthor: \"O'Neil\"")}), "docProps/core.xml");
        QVERIFY(core.contains(QStringLiteral("<dc:title>A &amp; B</dc:title>")));
        QVERIFY(core.contains(QStringLiteral("<dc:creator>O&apos;Neil</dc:creator>")));
        const QString forbidden =
            part(doc({frontMatter(QStringLiteral("title: a\x02z"))}), "docProps/core.xml");
        QVERIFY(forbidden.contains(QStringLiteral("<dc:title>az</dc:title>")));
    }

    // python-docx opens the package and reads back what a user would see in Word.
    void readBackWithPythonDocx() {
        // The last two blocks hold the same tasks. In the first they share a list with ordinary
        // items, so their boxes stay as literal [ ] and [x] text in a numbered list. In the second
        // the whole list consists of tasks and is written with box characters. Each blocks[0]
        // takes the list out of its parsed document.
        const VestrelDocument document = doc({
            frontMatter("title: \"Report\"\nauthor: Ann"),
            heading(1, "Intro & more"),
            para({text("Plain "), bold({text("bold")}),
                  text(" it's \x01"
                       "fine")}),
            list(true, 3, {"three", "four"}),
            list(false, 1, {"dot"}),
            tasks({{true, "done"}}),
            codeBlock("", "x = 1\n\ny = 2"),
            table({{"h1", "h2"}, {"c1"}}),
            table({{"one"}, {"a", "b", "c"}, {"d", "e"}}),
            quote({para("quoted")}),
            image("https://example.com/a.png"),
            markdown("- top\n  - middle\n    - bottom\n- [ ] task\n  - [x] subtask").blocks[0],
            markdown("- [ ] task\n  - [x] subtask").blocks[0],
        });
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("out.docx");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // QFile buffers what is written, so the file must be closed before the reader starts.
        // Otherwise Python could open an incomplete package.
        file.write(DocxExporter::exportDocument(document));
        file.close();

        // python3-docx belongs to the system's interpreter (not one a version manager put first).
        const QString python = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // With -c, Python puts "-c" itself in sys.argv[0], so path is the sys.argv[1] that the
        // script opens.
        const ToolResult result = runTool(python, {"-c", kReader, path});
        // This check tells a missing interpreter from a failing script. If the script fails, for
        // example because the docx module cannot be imported, the next check shows its traceback.
        QVERIFY2(result.started, "python3 is missing; scripts/install-deps.sh installs it");
        QVERIFY2(result.exitCode == 0, result.err.constData());
        // Output that is not valid JSON gives an empty object here, so the comparisons below fail
        // on missing values.
        const QJsonObject read = QJsonDocument::fromJson(result.out).object();
        QCOMPARE(read["title"].toString(), QStringLiteral("Report"));
        QCOMPARE(read["author"].toString(), QStringLiteral("Ann"));
        QStringList paragraphs;
        for (const QJsonValue& p : read["paragraphs"].toArray())
            paragraphs << p.toArray()[0].toString() + u'|' + p.toArray()[1].toString();
        // The script lists only the paragraphs directly in the body, so no text from table cells
        // appears here. python-docx reports the style stored as "heading 1" under the name
        // "Heading 1". The third entry joins three runs, and its control character is gone.
        QCOMPARE(paragraphs, (QStringList{
                                 "Title|Report",
                                 "Heading 1|Intro & more",
                                 "Normal|Plain bold it's fine",
                                 "List Paragraph|three",
                                 "List Paragraph|four",
                                 "List Paragraph|dot",
                                 "Normal|\u2611 done",
                                 "Code|x = 1",
                                 "Code| ",
                                 "Code|y = 2",
                                 "Normal|quoted",
                                 "Normal|[Image: https://example.com/a.png]",
                                 "List Paragraph|top",
                                 "List Paragraph|middle",
                                 "List Paragraph|bottom",
                                 "List Paragraph|[ ] task",
                                 "List Paragraph|[x] subtask",
                                 "Normal|\u2610 task",
                                 "Normal|\u2611 subtask",
                             }));
        // Nested items read back at their levels; nested tasks are indented.
        QStringList levels;
        // Keeps only nested paragraphs, which have a list level of 1 or more or an indent of their
        // own. The script reports -1 for a paragraph without numbering, so plain text and
        // top-level items at level 0 are left out.
        for (const QJsonValue& p : read["levels"].toArray()) {
            const QJsonArray entry = p.toArray();
            if (entry[2].toInt() >= 1 || entry[1].toInt() > 0)
                levels << entry[0].toString() + u'|' + QString::number(entry[1].toInt()) + u'|' +
                              QString::number(entry[2].toInt());
        }
        // The list items show an indent of 0 because theirs comes from the numbering definition
        // and not from the paragraph. The subtask is the reverse: 720 twips of its own and no
        // numbering, hence -1.
        QCOMPARE(levels, (QStringList{"middle|0|1", "bottom|0|2", "[x] subtask|0|1",
                                      "\u2611 subtask|720|-1"}));
        // The grid has one column per cell of the widest row, and every row reads back with
        // its cells in their own columns.
        const QJsonArray tables = read["tables"].toArray();
        QCOMPARE(tables.size(), 2);
        // Turns the JSON rows of a table into string lists that QCOMPARE can check at once. A
        // padding cell becomes an empty string, so a row that lacks its padding would differ in
        // length.
        auto rowsOf = [](const QJsonValue& table) {
            QList<QStringList> rows;
            for (const QJsonValue& row : table["rows"].toArray()) {
                QStringList cells;
                for (const QJsonValue& cell : row.toArray())
                    cells << cell.toString();
                rows << cells;
            }
            return rows;
        };
        QCOMPARE(tables[0]["columns"].toInt(), 2);
        QCOMPARE(rowsOf(tables[0]), (QList<QStringList>{{"h1", "h2"}, {"c1", ""}}));
        QCOMPARE(tables[1]["columns"].toInt(), 3);
        // The widest row is not the first one here. The second row sets three columns, so the row
        // before it gains two empty cells and the row after it gains one.
        QCOMPARE(rowsOf(tables[1]),
                 (QList<QStringList>{{"one", "", ""}, {"a", "b", "c"}, {"d", "e", ""}}));
        // Two columns of 4680 and three of 3120 both have to come back as 9360 in total.
        for (const QJsonValue& table : tables) {
            int total = 0;
            for (const QJsonValue& width : table["widths"].toArray())
                total += width.toInt();
            QCOMPARE(total, 9360);
        }
    }
};

// The .moc include has to come after the class. A Q_OBJECT class declared in a .cpp file gets its
// generated meta-object code compiled into that same file.
YORV_TEST(DocxExportTest)
#include "tst_docx_export.moc"
