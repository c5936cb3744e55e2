/*
 * Turns a document tree into the bytes of a .docx package: a set of XML parts, zipped in memory
 * with libzip. exportDocument calls parts and then zipParts; parts walks the blocks through
 * blockToOoxml, which passes inline content to runs and gives lists, code and tables to their own
 * helpers. One Numbering is shared by the whole walk and gains an instance for each list, so the
 * body has to be built before the numbering part is written. A failure in the zip step comes back
 * as empty bytes, which exportDocument turns into a DocxExportError.
 */
#include "plugins/bundled/docx_exporter.h"

#include "plugins/bundled/front_matter_fields.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

// These URIs are identifiers that readers compare as exact strings, not locations to fetch: one
// changed character makes the elements or relationships that use it unrecognisable.
const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kCT = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
const QString kPR = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString kCP =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
const QString kDC = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kEP =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
const QString kMC = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");
const QString kWPC =
    QStringLiteral("http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas");
const QString kW14 = QStringLiteral("http://schemas.microsoft.com/office/word/2010/wordml");
const QString kROfficeDocument = QStringLiteral(
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
const QString kRCoreProperties = QStringLiteral(
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties");
const QString kRExtendedProperties = QStringLiteral(
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties");
const QString kRStyles =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
const QString kRNumbering =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering");

// XML allows the declaration only at the very start of a part, so nothing may be put before it,
// not even a blank line.
const QString kXmlDeclaration =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

// Replaces every "{NAME}" placeholder of the fixed parts by its namespace URI.
QString withNamespaces(QString text) {
    // The closing brace belongs to each key, so "{W}" cannot match the start of "{WPC}" or
    // "{W14}", and the order of this table has no effect.
    static const std::pair<QString, QString> names[] = {
        {QStringLiteral("{W}"), kW},
        {QStringLiteral("{CT}"), kCT},
        {QStringLiteral("{PR}"), kPR},
        {QStringLiteral("{CP}"), kCP},
        {QStringLiteral("{DC}"), kDC},
        {QStringLiteral("{EP}"), kEP},
        {QStringLiteral("{MC}"), kMC},
        {QStringLiteral("{WPC}"), kWPC},
        {QStringLiteral("{W14}"), kW14},
        {QStringLiteral("{R-officeDocument}"), kROfficeDocument},
        {QStringLiteral("{R-core-properties}"), kRCoreProperties},
        {QStringLiteral("{R-extended-properties}"), kRExtendedProperties},
        {QStringLiteral("{R-styles}"), kRStyles},
        {QStringLiteral("{R-numbering}"), kRNumbering},
    };
    for (const auto& [placeholder, uri] : names)
        text.replace(placeholder, uri);
    return text;
}

QString joinLines(const QStringList& lines) {
    return withNamespaces(lines.join(u'\n'));
}

// The numbering instances, one per list converted, in document order.
class Numbering {
public:
    // Returns the number that the list's paragraphs must carry. Numbers start at 1 because a numId
    // of 0 means "no numbering" in WordprocessingML. If the second list is ordered and starts at
    // 5, the entry {1, 5} is stored and 2 is returned. Bullets, and ordered lists with a start
    // below 1, are stored with start 1.
    int allocate(bool ordered, qint64 start) {
        _entries.append({ordered ? 1 : 0, ordered && start >= 1 ? start : 1});
        return int(_entries.size());
    }

    // Must run after the last allocate, or the body would refer to instances that are not defined
    // here. The schema wants both abstract definitions before the first w:num.
    QString toXml() const {
        QString out = kXmlDeclaration + QStringLiteral("\n<w:numbering xmlns:w=\"") + kW +
                      QStringLiteral("\">");
        out += abstractNum(0, false);
        out += abstractNum(1, true);
        // k + 1 repeats the number that allocate returned for this entry. The start override makes
        // each list begin at its own number; without it, lists sharing an abstract definition
        // would count on from one another.
        for (qsizetype k = 0; k < _entries.size(); ++k) {
            out += QStringLiteral("<w:num w:numId=\"") + QString::number(k + 1) +
                   QStringLiteral("\"><w:abstractNumId w:val=\"") +
                   QString::number(_entries[k].abstractId) +
                   QStringLiteral("\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"") +
                   QString::number(_entries[k].start) +
                   QStringLiteral("\"/></w:lvlOverride></w:num>");
        }
        out += QStringLiteral("</w:numbering>");
        return out;
    }

private:
    // Describes one family of nine levels: id 0 for bullets, id 1 for numbers. Every list instance
    // points at one of the two.
    static QString abstractNum(int abstractId, bool ordered) {
        static const char16_t* const bullets[] = {u"\u2022", u"\u25E6", u"\u25AA"};
        static const char16_t* const formats[] = {u"decimal", u"lowerLetter", u"lowerRoman"};
        QString out =
            QStringLiteral("<w:abstractNum w:abstractNumId=\"") + QString::number(abstractId) +
            QStringLiteral("\"><w:multiLevelType w:val=\"") +
            (ordered ? QStringLiteral("multilevel") : QStringLiteral("hybridMultilevel")) +
            QStringLiteral("\"/>");
        for (int i = 0; i < 9; ++i) {
            // Three markers repeat over the nine levels. For i = 4, r is 1, so an ordered level
            // uses lowerLetter, the text "%5." and a left indent of 3600 twips.
            const int r = i % 3;
            const QString format =
                ordered ? QString::fromUtf16(formats[r]) : QStringLiteral("bullet");
            // "%5" is a placeholder that the reader fills with the current number of the fifth
            // level: it counts levels from 1, whereas w:ilvl counts from 0.
            const QString text =
                ordered ? u'%' + QString::number(i + 1) + u'.' : QString::fromUtf16(bullets[r]);
            // Each level moves the text another 720 twips (half an inch) to the right, and the
            // hanging indent sets its marker 360 twips to the left of that text.
            out += QStringLiteral("<w:lvl w:ilvl=\"") + QString::number(i) +
                   QStringLiteral("\"><w:start w:val=\"1\"/><w:numFmt w:val=\"") + format +
                   QStringLiteral("\"/><w:lvlText w:val=\"") + text +
                   QStringLiteral("\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"") +
                   QString::number(720 * (i + 1)) +
                   QStringLiteral("\" w:hanging=\"360\"/></w:pPr></w:lvl>");
        }
        out += QStringLiteral("</w:abstractNum>");
        return out;
    }

    // An entry's position plus one is its numId, so entries may only be appended: numbers already
    // handed out are written into the body.
    struct Entry {
        int abstractId;
        qint64 start;
    };
    QList<Entry> _entries;
};

// Expects text that is already escaped, since it goes into the markup as it stands. The preserve
// attribute keeps leading and trailing spaces, without which words in neighbouring runs would join
// up. The properties element is left out when no formatting is asked for.
QString run(const QString& text, bool bold = false, bool italic = false, bool strike = false,
            bool underline = false, const QString& vertAlign = {}) {
    QString properties;
    if (bold)
        properties += QStringLiteral("<w:b/>");
    if (italic)
        properties += QStringLiteral("<w:i/>");
    if (underline)
        properties += QStringLiteral("<w:u w:val=\"single\"/>");
    if (strike)
        properties += QStringLiteral("<w:strike/>");
    if (!vertAlign.isEmpty())
        properties += QStringLiteral("<w:vertAlign w:val=\"") + vertAlign + QStringLiteral("\"/>");
    if (!properties.isEmpty())
        properties = QStringLiteral("<w:rPr>") + properties + QStringLiteral("</w:rPr>");
    return QStringLiteral("<w:r>") + properties + QStringLiteral("<w:t xml:space=\"preserve\">") +
           text + QStringLiteral("</w:t></w:r>");
}

// Leaves both w:r and w:t open: whoever uses it must append escaped text and then close the two
// elements in reverse order.
const QString kCourierRunStart =
    QStringLiteral("<w:r><w:rPr><w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/></w:rPr>"
                   "<w:t xml:space=\"preserve\">");

// Makes exactly one run per node, so formatting nested inside a node is flattened: italic text
// within bold comes out as bold only. A link keeps its text, underlined, but not its address.
QString inlineToRun(const InlineNode& node) {
    using X = DocxExporter;
    // A lambda rather than a value, because it dereferences childList(): call it only in the cases
    // for kinds that have child nodes.
    auto plain = [&] { return X::escapeXml(plainText(*node.childList())); };
    switch (node.kind()) {
    case InlineKind::Text:
        return run(X::escapeXml(node.as<TextNode>()->text()));
    case InlineKind::Bold:
        return run(plain(), true);
    case InlineKind::Italic:
        return run(plain(), false, true);
    case InlineKind::Underline:
        return run(plain(), false, false, false, true);
    case InlineKind::Strikethrough:
        return run(plain(), false, false, true);
    case InlineKind::Superscript:
        return run(plain(), false, false, false, false, QStringLiteral("superscript"));
    case InlineKind::Subscript:
        return run(plain(), false, false, false, false, QStringLiteral("subscript"));
    case InlineKind::Highlight:
        return run(plain());
    case InlineKind::Link:
        return run(plain(), false, false, false, true);
    // The alias is shown when there is one, otherwise the target; either is escaped here because
    // it bypasses plain().
    case InlineKind::WikiLink: {
        const auto& wiki = *node.as<WikiLinkNode>();
        return run(X::escapeXml(wiki.alias() ? *wiki.alias() : wiki.target()), false, false, false,
                   true);
    }
    case InlineKind::CodeSpan:
        return kCourierRunStart + X::escapeXml(node.as<CodeSpanNode>()->code()) +
               QStringLiteral("</w:t></w:r>");
    // The formula stays as TeX source between dollar signs; it is not converted to equation
    // markup.
    case InlineKind::MathSpan:
        return run(u'$' + X::escapeXml(node.as<MathSpanNode>()->tex()) + u'$');
    case InlineKind::Kbd:
        return run(u'[' + X::escapeXml(node.as<KbdNode>()->text()) + u']');
    case InlineKind::FootnoteRef:
        return run(X::escapeXml(node.as<FootnoteRefNode>()->label()), false, false, false, false,
                   QStringLiteral("superscript"));
    case InlineKind::ImageInline:
        return run(X::escapeXml(u'[' + node.as<ImageInlineNode>()->alt() + u']'));
    }
    // Reached only by a kind without a case above. The switch has no default label, so compilers
    // that warn about unhandled enumerators can point out a newly added kind.
    return {};
}

QString runs(const InlineList& nodes) {
    QString out;
    for (const InlinePtr& node : nodes)
        out += inlineToRun(*node);
    return out;
}

// The style id is inserted unescaped and must be one that stylesXml defines, or the paragraph
// loses its intended look.
QString para(const InlineList& nodes, const QString& styleId) {
    return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"") + styleId +
           QStringLiteral("\"/></w:pPr>") + runs(nodes) + QStringLiteral("</w:p>");
}

// Takes raw text, unlike run: the temporary TextNode is escaped on its way through inlineToRun.
// Text escaped beforehand would be escaped twice, with "&" ending up as "&amp;amp;".
QString paraOfText(const QString& text, const QString& styleId) {
    return para({std::make_shared<TextNode>(text)}, styleId);
}

// The numbering part defines nine levels; deeper items stay at the ninth.
constexpr int kDeepestLevel = 8;

// The whole list, nested items included, uses one numbering instance; items differ only in w:ilvl.
// levels runs parallel to the items, so both are read with the same index. An item at level 10 is
// written with level 8.
QString list(const ListBlock& block, Numbering& numbering) {
    const int instance = numbering.allocate(block.ordered(), block.start());
    const QList<int> levels = itemLevels(block.items());
    QString out;
    for (qsizetype k = 0; k < block.items().size(); ++k) {
        out += QStringLiteral(
                   "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"") +
               QString::number(std::min(levels[k], kDeepestLevel)) +
               QStringLiteral("\"/><w:numId w:val=\"") + QString::number(instance) +
               QStringLiteral("\"/></w:numPr></w:pPr>") + runs(block.items()[k].inlines()) +
               QStringLiteral("</w:p>");
    }
    return out;
}

// Task items are paragraphs with a box; a nested one is indented as far as a list item of
// its level.
QString taskList(const TaskListBlock& block) {
    // Task lists take nothing from Numbering: the box is ordinary text, so they do not shift the
    // numbers given to real lists.
    const QList<int> levels = itemLevels(block.items());
    QString out;
    for (qsizetype k = 0; k < block.items().size(); ++k) {
        const TaskItem& item = block.items()[k];
        // The box becomes a text node in front of the item's own nodes, so a single call to runs
        // writes both; the space after it separates it from the text.
        InlineList nodes{std::make_shared<TextNode>(item.checked ? QStringLiteral("\u2611 ")
                                                                 : QStringLiteral("\u2610 "))};
        nodes += item.inlines();
        const int level = std::min(levels[k], kDeepestLevel);
        if (level == 0) {
            out += para(nodes, QStringLiteral("Normal"));
            continue;
        }
        // Written out by hand because para has no way to set an indent. Level 2 gives 1440 twips,
        // and the cap at level 8 limits the indent to 5760.
        out += QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:ind w:left=\"") +
               QString::number(720 * level) + QStringLiteral("\"/></w:pPr>") + runs(nodes) +
               QStringLiteral("</w:p>");
    }
    return out;
}

QString codeBlock(const QString& code) {
    QString out;
    // Each line needs its own paragraph, since a line feed inside w:t is not shown as a line
    // break. "a\n\nb" gives three paragraphs, the middle one holding a single space in the code
    // font. Empty code still gives one paragraph. The views point into code, which outlives the
    // loop.
    for (QStringView line : QStringView(code).split(u'\n')) {
        out += QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr>") + kCourierRunStart +
               (line.isEmpty() ? QStringLiteral(" ") : DocxExporter::escapeXml(line)) +
               QStringLiteral("</w:t></w:r></w:p>");
    }
    return out;
}

// The page the document declares is US Letter, 12240 twips wide; with the customary one-inch
// margins on either side its text is 9360 twips wide.
constexpr int kTextWidthTwips = 12240 - 2 * 1440;

// Rows need not have equal numbers of cells, but a table's grid has one column per cell of its
// widest row, and every row must fill the grid: shorter rows are padded with empty cells, as
// the table reads in the editor.
QString tableOoxml(const TableBlock& block) {
    const QList<TableRow> rows = block.rows();
    if (rows.isEmpty())
        return {};
    // Starting at 1 guarantees at least one grid column, and the padding below then gives even a
    // row without cells its one cell.
    qsizetype columns = 1; // a row without cells would leave the table ill-formed
    for (const TableRow& row : rows)
        columns = std::max(columns, row.size());
    QString out = QStringLiteral("<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/>"
                                 "<w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>");
    // The remainder goes to the leftmost columns, one twip each. With 7 columns, 9360 / 7 is 1337
    // with 1 left over, so the first is 1338 wide and the other six 1337.
    for (qsizetype column = 0; column < columns; ++column) {
        // Equal widths that add up to the text width exactly.
        const qsizetype width =
            kTextWidthTwips / columns + (column < kTextWidthTwips % columns ? 1 : 0);
        out +=
            QStringLiteral("<w:gridCol w:w=\"") + QString::number(width) + QStringLiteral("\"/>");
    }
    out += QStringLiteral("</w:tblGrid>");
    for (const TableRow& row : rows) {
        out += QStringLiteral("<w:tr>");
        // Cells are reduced to plain text, so bold, links and other inline formatting do not reach
        // the table.
        for (const InlineList& cell : row)
            out += QStringLiteral("<w:tc><w:p><w:r><w:t>") +
                   DocxExporter::escapeXml(plainText(cell)) +
                   QStringLiteral("</w:t></w:r></w:p></w:tc>");
        // A cell must hold at least one paragraph even when it is empty, hence the bare w:p. A row
        // of two cells in a three-column table gets one such cell.
        for (qsizetype missing = row.size(); missing < columns; ++missing)
            out += QStringLiteral("<w:tc><w:p/></w:tc>");
        out += QStringLiteral("</w:tr>");
    }
    out += QStringLiteral("</w:tbl>");
    return out;
}

// Calls itself for container blocks and passes the same numbering down, so a list inside a quote
// takes its number in document order along with top-level lists. The result may be empty, as for
// front matter without a title.
QString blockToOoxml(const Block& block, Numbering& numbering) {
    auto childXml = [&](const BlockList& children) {
        QString out;
        for (const BlockPtr& child : children)
            out += blockToOoxml(*child, numbering);
        return out;
    };
    switch (block.kind()) {
    case BlockKind::Paragraph:
        return para(block.as<ParagraphBlock>()->inlines(), QStringLiteral("Normal"));
    // The level becomes part of the style id, and stylesXml defines Heading1 to Heading6, so
    // levels are expected to lie in that range.
    case BlockKind::Heading: {
        const auto& heading = *block.as<HeadingBlock>();
        return para(heading.inlines(),
                    QStringLiteral("Heading") + QString::number(heading.level()));
    }
    // Only the title appears on the page; title and author go into the document properties through
    // coreXml.
    case BlockKind::FrontMatter: {
        const QString title =
            frontMatterValue(block.as<FrontMatterBlock>()->raw(), QStringLiteral("title"));
        return title.isEmpty() ? QString() : paraOfText(title, QStringLiteral("Title"));
    }
    case BlockKind::List:
        return list(*block.as<ListBlock>(), numbering);
    case BlockKind::TaskList:
        return taskList(*block.as<TaskListBlock>());
    case BlockKind::Code:
        return codeBlock(block.as<CodeBlock>()->code());
    // The diagram is not drawn: its source text is laid out line by line like code.
    case BlockKind::Diagram:
        return codeBlock(block.as<DiagramBlock>()->source());
    case BlockKind::Math:
        return paraOfText(QStringLiteral("[ Math: ") + block.as<MathBlock>()->tex() +
                              QStringLiteral(" ]"),
                          QStringLiteral("Code"));
    // The URL stands in only when there is no alt text at all; an alt text that is present but
    // empty is used as it is.
    case BlockKind::Image: {
        const auto& image = *block.as<ImageBlock>();
        return paraOfText(QStringLiteral("[Image: ") + image.alt().value_or(image.url()) + u']',
                          QStringLiteral("Normal"));
    }
    case BlockKind::Table:
        return tableOoxml(*block.as<TableBlock>());
    // Quotes and callouts leave no trace of their own: their children are written as if they stood
    // directly in the document.
    case BlockKind::Quote:
        return childXml(block.as<QuoteBlock>()->children());
    case BlockKind::Callout:
        return childXml(block.as<CalloutBlock>()->children());
    // A toggle is always written out in full, its title as a level 4 heading followed by its
    // children, which may be blocks of any kind handled here.
    case BlockKind::Toggle: {
        const auto& toggle = *block.as<ToggleBlock>();
        return paraOfText(toggle.title(), QStringLiteral("Heading4")) + childXml(toggle.children());
    }
    // The rule is an empty paragraph with a bottom border. Border sizes count eighths of a point,
    // so 6 is 0.75 pt.
    case BlockKind::HorizontalRule:
        return QStringLiteral("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" "
                              "w:space=\"1\"/></w:pBdr></w:pPr></w:p>");
    }
    return {};
}

// Fills numbering as a side effect. Placeholders are expanded in the fixed opening before any
// block is appended, so a document that itself contains "{W}" keeps it as written. Each prefix
// named in mc:Ignorable must be declared, which is why w14 and wpc appear although the body does
// not use them.
QString buildDocumentXml(const VestrelDocument& document, Numbering& numbering) {
    QString out =
        kXmlDeclaration + withNamespaces(QStringLiteral(
                              "\n<w:document xmlns:wpc=\"{WPC}\" xmlns:mc=\"{MC}\" xmlns:w=\"{W}\" "
                              "xmlns:w14=\"{W14}\" mc:Ignorable=\"w14 wpc\">\n<w:body>"));
    for (const BlockPtr& block : document.blocks)
        out += blockToOoxml(*block, numbering);
    // The section properties have to be the last child of the body, after all the blocks.
    out += QStringLiteral(
        "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body>\n</w:document>");
    return out;
}

// Gives a content type to every part, by extension or by full name. Names here start with a slash,
// while the same names in parts() do not; a part added, renamed or removed there needs the
// matching change here.
QString contentTypesXml() {
    return joinLines({
        kXmlDeclaration,
        "<Types xmlns=\"{CT}\">",
        "  <Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>",
        "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>",
        "  <Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>",
        "  <Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/"
        ">",
        "  <Override PartName=\"/word/numbering.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>",
        "  <Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>",
        "  <Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>",
        "</Types>",
    });
}

// The entry point of the package: readers find the main document through these relationships.
// Targets are relative to the package root, and the ids need to be unique only within this part.
QString packageRelsXml() {
    return joinLines({
        kXmlDeclaration,
        "<Relationships xmlns=\"{PR}\">",
        "  <Relationship Id=\"rId1\" Type=\"{R-officeDocument}\" Target=\"word/document.xml\"/>",
        "  <Relationship Id=\"rId2\" Type=\"{R-core-properties}\" Target=\"docProps/core.xml\"/>",
        "  <Relationship Id=\"rId3\" Type=\"{R-extended-properties}\" "
        "Target=\"docProps/app.xml\"/>",
        "</Relationships>",
    });
}

// Targets here are relative to the folder of word/document.xml, so "styles.xml" means
// word/styles.xml. Without these two entries the style ids and list numbers in the body would lead
// nowhere.
QString documentRelsXml() {
    return joinLines({
        kXmlDeclaration,
        "<Relationships xmlns=\"{PR}\">",
        "  <Relationship Id=\"rId1\" Type=\"{R-styles}\" Target=\"styles.xml\"/>",
        "  <Relationship Id=\"rId2\" Type=\"{R-numbering}\" Target=\"numbering.xml\"/>",
        "</Relationships>",
    });
}

QString appXml() {
    return joinLines({
        kXmlDeclaration,
        "<Properties xmlns=\"{EP}\">",
        "  <Application>Yorv</Application>",
        "</Properties>",
    });
}

// Defines the style ids that the body uses, so an id changed here must change in blockToOoxml and
// its helpers too. The other paragraph styles build on Normal and state only what differs.
QString stylesXml() {
    QStringList lines = {
        kXmlDeclaration,
        "<w:styles xmlns:w=\"{W}\">",
        "  <w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>",
        "    <w:pPr><w:spacing w:after=\"160\"/></w:pPr>",
        "    <w:rPr><w:sz w:val=\"24\"/></w:rPr>",
        "  </w:style>",
    };
    // Sizes are in half-points and indexed by n - 1: a level 1 heading has 48, which is 24 pt.
    const int sizes[] = {48, 36, 30, 26, 24, 24};
    for (int n = 1; n <= 6; ++n) {
        const QString number = QString::number(n);
        lines << QStringLiteral("  <w:style w:type=\"paragraph\" w:styleId=\"Heading") + number +
                     QStringLiteral("\"><w:name w:val=\"heading ") + number +
                     QStringLiteral("\"/>");
        lines << QStringLiteral("    <w:basedOn w:val=\"Normal\"/>");
        // Level 6 has the same size as level 5, so the grey colour is what tells them apart.
        if (n == 6)
            lines << QStringLiteral(
                "    <w:rPr><w:b/><w:color w:val=\"666666\"/><w:sz w:val=\"24\"/></w:rPr>");
        else
            lines << QStringLiteral("    <w:rPr><w:b/><w:sz w:val=\"") +
                         QString::number(sizes[n - 1]) + QStringLiteral("\"/></w:rPr>");
        lines << QStringLiteral("  </w:style>");
    }
    // In ListParagraph, contextualSpacing drops the gap inherited from Normal between neighbouring
    // items of the same style, which keeps lists compact.
    lines << QStringList{
        "  <w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/>",
        "    <w:basedOn w:val=\"Normal\"/>",
        "    <w:rPr><w:b/><w:sz w:val=\"56\"/></w:rPr>",
        "  </w:style>",
        "  <w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/>",
        "    <w:basedOn w:val=\"Normal\"/>",
        "    <w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F5F5F5\"/></w:pPr>",
        "    <w:rPr><w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/><w:sz "
        "w:val=\"20\"/></w:rPr>",
        "  </w:style>",
        "  <w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List "
        "Paragraph\"/>",
        "    <w:basedOn w:val=\"Normal\"/>",
        "    <w:pPr><w:contextualSpacing/></w:pPr>",
        "  </w:style>",
        "  <w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>",
        "    <w:tblPr><w:tblBorders>",
        "      <w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" w:sz=\"4\"/>",
        "      <w:bottom w:val=\"single\" w:sz=\"4\"/><w:right w:val=\"single\" w:sz=\"4\"/>",
        "      <w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/>",
        "    </w:tblBorders></w:tblPr>",
        "  </w:style>",
        "</w:styles>",
    };
    return joinLines(lines);
}

// Title and author come from the user's front matter, so both are escaped; when empty they leave
// empty elements. The 19 spaces line the second namespace up under the first, as both belong to
// one start tag.
QString coreXml(const FrontMatterFields& fields) {
    return joinLines({
        kXmlDeclaration,
        "<cp:coreProperties xmlns:cp=\"{CP}\"",
        QString(19, u' ') + QStringLiteral("xmlns:dc=\"{DC}\">"),
        QStringLiteral("  <dc:title>") + DocxExporter::escapeXml(fields.title) +
            QStringLiteral("</dc:title>"),
        QStringLiteral("  <dc:creator>") + DocxExporter::escapeXml(fields.author) +
            QStringLiteral("</dc:creator>"),
        "</cp:coreProperties>",
    });
}

// The characters XML 1.0 allows: among control characters below 0x20 only tab, line feed and
// carriage return. Surrogates, 0xFFFE and 0xFFFF fall between the ranges.
constexpr bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// libzip sources are reference counted, so this gives up one reference and does not necessarily
// destroy the source.
struct ZipSourceDeleter {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// Builds the archive wholly in memory and returns empty bytes on failure, without a reason.
// Entries keep the order of parts.
QByteArray zipParts(const QList<DocxExporter::Part>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    // An initially empty buffer that libzip writes the finished archive into. It has to survive
    // zip_close to be read back, so this pointer needs a reference of its own besides the
    // archive's.
    std::unique_ptr<zip_source_t, ZipSourceDeleter> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        return {};
    // If opening fails, the archive has not taken over the source, so the unique_ptr still frees
    // it correctly.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    zip_source_keep(buffer.get()); // the archive releases its reference when closed

    // libzip reads the entry data when the archive is closed: keep it alive until then.
    QList<QByteArray> contents;
    // The pointers handed to libzip lead into each array's own heap data, so the arrays must be
    // neither changed nor dropped before the close.
    contents.reserve(parts.size());
    bool ok = true;
    for (const DocxExporter::Part& part : parts) {
        contents.append(part.text.toUtf8());
        // The final 0 tells libzip not to free the data, which contents owns.
        zip_source_t* entry =
            zip_source_buffer(archive, contents.last().constData(), contents.last().size(), 0);
        if (!entry) {
            ok = false;
            break;
        }
        const zip_int64_t index =
            zip_file_add(archive, part.name.toUtf8().constData(), entry, ZIP_FL_ENC_UTF_8);
        // A successful add passes ownership of entry to the archive; only after a failed one is it
        // still ours to free.
        if (index < 0) {
            zip_source_free(entry);
            ok = false;
            break;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    // Discarding closes the archive without writing it and frees the entries added so far.
    if (!ok) {
        zip_discard(archive);
        return {};
    }
    // Compression and writing happen in this call, so most errors surface here. A failed close
    // leaves the archive open, and it must then be discarded.
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        return {};
    }

    QByteArray bytes;
    if (zip_source_open(buffer.get()) < 0)
        return {};
    // The size is found by seeking to the end, and the second seek returns to the start for
    // reading. A failed tell gives a negative size, which skips the read and leaves bytes empty.
    zip_source_seek(buffer.get(), 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer.get());
    zip_source_seek(buffer.get(), 0, SEEK_SET);
    if (size > 0) {
        bytes.resize(size);
        // A short read is treated as a failure, so that a truncated archive is not passed on as a
        // document.
        if (zip_source_read(buffer.get(), bytes.data(), zip_uint64_t(size)) != size)
            bytes.clear();
    }
    zip_source_close(buffer.get());
    return bytes;
}

} // namespace

// Makes text fit for both element content and quoted attributes, in one pass over UTF-16 units:
// a<b & "c" becomes a&lt;b &amp; &quot;c&quot;. Characters that XML cannot hold are dropped
// silently, so the result may also be shorter than the input.
QString DocxExporter::escapeXml(QStringView text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Each continue here belongs to the for loop, not the switch, so a replaced character
        // skips the checks below.
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            continue;
        case u'<':
            out += QStringLiteral("&lt;");
            continue;
        case u'>':
            out += QStringLiteral("&gt;");
            continue;
        case u'"':
            out += QStringLiteral("&quot;");
            continue;
        case u'\'':
            out += QStringLiteral("&apos;");
            continue;
        default:
            break;
        }
        // A valid pair is copied whole before the next test, which drops single surrogates.
        // U+1F600 arrives as D83D DE00; both units are kept and i skips the second.
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[i + 1];
            ++i;
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(c.unicode()))
            continue; // forbidden in XML 1.0: the part would be refused
        out += c;
    }
    return out;
}

QList<DocxExporter::Part> DocxExporter::parts(const VestrelDocument& document) {
    Numbering numbering;
    // Must come before the list below: this call fills numbering, and toXml would otherwise
    // describe no lists.
    const QString documentXml = buildDocumentXml(document, numbering);
    return {
        {QStringLiteral("[Content_Types].xml"), contentTypesXml()},
        {QStringLiteral("_rels/.rels"), packageRelsXml()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRelsXml()},
        {QStringLiteral("word/document.xml"), documentXml},
        {QStringLiteral("word/styles.xml"), stylesXml()},
        {QStringLiteral("word/numbering.xml"), numbering.toXml()},
        {QStringLiteral("docProps/app.xml"), appXml()},
        {QStringLiteral("docProps/core.xml"), coreXml(frontMatterFields(document))},
    };
}

// Even an empty document yields all the fixed parts, so empty bytes can only mean that zipping
// failed.
QByteArray DocxExporter::exportDocument(const VestrelDocument& document) {
    const QByteArray bytes = zipParts(parts(document));
    if (bytes.isEmpty())
        throw DocxExportError("DOCX export failed: could not build the .docx archive.");
    return bytes;
}
