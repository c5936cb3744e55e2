/*
 * Parses Markdown snippets and compares a compact text description of the resulting blocks with an
 * expected string, one data row for each syntax rule. The tests after that table cover what the
 * description leaves out: the form of block ids, the index from id to position, the source text
 * that blocks keep, and inline nodes being read from that text on demand. Most of them go through
 * MarkdownParser and then inspect the typed blocks. The comparison tests also rebuild a block from
 * its nodes, so that a block reading on use is set against one holding its nodes.
 */
#include "common/test_main.h"
#include "describe.h"
#include "editor_core/parser/markdown_parser.h"

#include "editor_core/document/block_id.h"
#include "editor_core/document/block_id_index.h"
#include "editor_core/document/equality.h"
#include "editor_core/editing/block_edit.h"
#include "editor_core/parser/inline_parser.h"

#include <QSet>
#include <QTest>
#include <QUuid>

// A copy of a block that keeps its inline nodes instead of reading them on use.
static BlockPtr keepingNodes(const Block& block) {
    if (const auto* p = block.as<ParagraphBlock>())
        return std::make_shared<const ParagraphBlock>(p->inlines());
    if (const auto* h = block.as<HeadingBlock>())
        return std::make_shared<const HeadingBlock>(h->level(), h->inlines());
    if (const auto* l = block.as<ListBlock>()) {
        QList<ListItem> items;
        // Handing over the nodes instead of the item's content is what makes the new item hold
        // them; copying the item itself would carry its read-on-use state along.
        for (const ListItem& item : l->items())
            items.append(ListItem{item.inlines(), item.indent});
        return std::make_shared<const ListBlock>(l->ordered(), l->start(), items);
    }
    if (const auto* t = block.as<TaskListBlock>()) {
        QList<TaskItem> items;
        for (const TaskItem& item : t->items())
            items.append(TaskItem{item.checked, item.inlines(), item.indent});
        return std::make_shared<const TaskListBlock>(items);
    }
    // Precondition: the block is one of the five kinds that hold inlines. Whatever is none of the
    // four kinds above is taken for a table, and the pointer is used without a test.
    const auto* table = block.as<TableBlock>();
    return std::make_shared<const TableBlock>(table->rows(), table->aligns());
}

class BlockParserTest : public QObject {
    Q_OBJECT

private slots:
    void parses_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Input and expected text are decoded as UTF-8, so characters outside ASCII, such as the
        // no-break space in a row below, reach the parser as one character.
        auto row = [](const char* name, const char* input, const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(expected);
        };
        // An empty expected string means that no block is made at all, not one empty paragraph.
        // Lines holding only white space give the same result.
        row("empty", "", "");
        row("blank lines", "\n  \n\t\n", "");
        row("paragraph lines", "a\nb", "Para(\"a\\nb\")");
        // A carriage return is dropped only where a line feed follows it. On its own it neither
        // ends the line nor disappears, as the row after this one shows.
        row("crlf", "a\r\nb\r\n\r\nc", "Para(\"a\\nb\"), Para(\"c\")");
        row("lone cr stays", "a\rb", "Para(\"a\rb\")");
        row("front matter", "---\ntitle: x\n---\n# H", "FM:yaml(\"title: x\"), H1(\"H\")");
        // Everything up to the closing fence is raw text, so the blank line does not end the front
        // matter and "# b" does not become a heading.
        row("front matter anything", "---\na\n\n# b\n---\nc",
            "FM:yaml(\"a\\n\\n# b\"), Para(\"c\")");
        row("empty front matter", "---\n---", "FM:yaml(\"\")");
        // Without a closing fence the opening line is read again by the ordinary rules. "---" is
        // then a horizontal rule, while "+++" has no other meaning and becomes paragraph text.
        row("unclosed front matter is a rule", "---\ntext", "HR, Para(\"text\")");
        row("toml front matter", "+++\na = 1\n+++", "FM:toml(\"a = 1\")");
        row("unclosed toml is text", "+++\na", "Para(\"+++\\na\")");
        row("front matter only at line 0", "x\n\n---\na\n---", "Para(\"x\"), HR, Para(\"a\"), HR");
        // The trailing space keeps the first line from opening front matter, but a rule is
        // recognised with outer white space ignored. So both fences become rules around a
        // paragraph.
        row("front matter fence must be exact", "--- \na\n---", "HR, Para(\"a\"), HR");
        row("heading", "## Two words", "H2(\"Two words\")");
        row("heading keeps closing hashes", "# a #", "H1(\"a #\")");
        row("heading trailing space", "# a  ", "H1(\"a\")");
        // White space after the hashes is what makes a heading: "# " is a heading without inlines,
        // while a lone "#" stays text.
        row("hash space", "# ", "H1()");
        row("lone hash", "#", "Para(\"#\")");
        row("hash and letter", "#a", "Para(\"#a\")");
        row("seven hashes", "####### x", "Para(\"####### x\")");
        // A heading must start in the first column, and the space stays in the paragraph's text.
        // Lists, images and closing fences do accept indentation.
        row("indented heading", " # x", "Para(\" # x\")");
        row("fence", "```js\nlet a;\n  b\n```", "Code(\"js\",\"let a;\\n  b\")");
        // A shorter run does not close a fence: three backticks inside a fence of four are
        // content. Nor do backticks close a fence opened with tildes.
        row("four backtick fence", "````\n```\n````", "Code(\"\",\"```\")");
        row("tilde fence", "~~~\n```\n~~~", "Code(\"\",\"```\")");
        row("closing fence indented", "```\na\n  ```  \nb", "Code(\"\",\"a\"), Para(\"b\")");
        // An unclosed fence runs to the end of the input, blank lines included, so nothing after
        // it is read as Markdown.
        row("unclosed fence", "```\ncode\n\nmore", "Code(\"\",\"code\\n\\nmore\")");
        row("mermaid any case", "```MerMaid\ngraph\n```", "Diagram(mermaid,\"graph\")");
        row("flowchart", "```flowchart\nst\n```", "Diagram(flow,\"st\")");
        row("sequence diagram", "```sequenceDiagram\nA\n```", "Diagram(sequence,\"A\")");
        row("two-word info", "```js linenums\nx\n```", "Code(\"js linenums\",\"x\")");
        row("math", "$$\nx^2\n$$", "Math(\"x^2\")");
        row("unclosed math", "$$\nx\ny", "Math(\"x\\ny\")");
        // A rule needs an unbroken run of one character. "- - -" therefore falls to the list rule:
        // the first dash is the marker and "- -" the item's text.
        row("rule kinds", "***\n\n___\n\n- - -", "HR, HR, UL([\"- -\"])");
        // A line of dashes under text ends the paragraph and stands as a rule; it does not turn
        // the text above into a heading.
        row("paragraph ended by rule", "a\n---", "Para(\"a\"), HR");
        row("quote", "> a\n> b", "Quote(Para(\"a\\nb\"))");
        row("quote ends at blank", "> a\n\nb", "Quote(Para(\"a\")), Para(\"b\")");
        row("no lazy continuation", "> a\nb", "Quote(Para(\"a\")), Para(\"b\")");
        // Taking one marker off each line leaves "> a" and "b", which read as a quote and a
        // separate paragraph, because a line without its own marker does not continue the inner
        // quote.
        row("nested quote", "> > a\n> b", "Quote(Quote(Para(\"a\")), Para(\"b\"))");
        // Several words lead to one callout kind: "warn" gives warning, and "Danger" in the next
        // row gives error. A callout without a title is described by "-".
        row("callout", "> [!warn] Title\n> word", "Callout:warning(\"Title\")(Para(\"word\"))");
        row("callout any case", "> [!Danger]\n> x", "Callout:error(-)(Para(\"x\"))");
        // With an unknown word the block is an ordinary quote, and the marker line stays in its
        // text so that nothing is lost.
        row("unknown callout word", "> [!foo] x\n> y", "Quote(Para(\"[!foo] x\\ny\"))");
        // A toggle without a title gets the title "Toggle", and it may have no children.
        row("toggle alone", "> [!TOGGLE]", "Toggle(\"Toggle\")()");
        row("toggle", "> [!toggle] More\n> - a", "Toggle(\"More\")(UL([\"a\"]))");
        row("quoted front matter", "> ---\n> a: 1\n> ---\n> text",
            "Quote(FM:yaml(\"a: 1\"), Para(\"text\"))");
        // Rows are neither padded nor cut to the header's width: the second row keeps three cells
        // under two columns. The alignments come from the delimiter row alone, which is not itself
        // a row of the table.
        row("table", "a | b\n--- | :-:\nc | d | e",
            "Table([\"a\" | \"b\"] [\"c\" | \"d\" | \"e\"]; none,center)");
        row("table escaped bar", "a \\| b | c\n---|---", "Table([\"a | b\" | \"c\"]; none,none)");
        row("table code span bar", "`a|b` | c\n---|---",
            "Table([Code(\"a|b\") | \"c\"]; none,none)");
        row("table narrow row", "|a|b|\n|-|-|\n|c|", "Table([\"a\" | \"b\"] [\"c\"]; none,none)");
        row("table extra aligns", "a|\n-|-|:-", "Table([\"a\"]; none,none,left)");
        // One dash is enough for a delimiter row, and the missing second column still gets an
        // alignment of none.
        row("lone dash under bar", "a|b\n-", "Table([\"a\" | \"b\"]; none,none)");
        row("table ends at line without bar", "a|b\n-|-\nc|d\ne",
            "Table([\"a\" | \"b\"] [\"c\" | \"d\"]; none,none), Para(\"e\")");
        row("aligns", "a|b|c|d\n:-|-:|:-:|-",
            "Table([\"a\" | \"b\" | \"c\" | \"d\"]; left,right,center,none)");
        row("tasks", "- [ ] a\n- [x] b\n* [X] c", "Tasks([ \"a\"] [x \"b\"] [x \"c\"])");
        // The first item decides the kind of list. A bullet list keeps a later "[ ] b" as plain
        // text, whereas a task list ends at a bullet without a checkbox and a new list begins.
        row("task after bullets", "- a\n- [ ] b", "UL([\"a\"] [\"[ ] b\"])");
        row("bullet after tasks", "- [ ] a\n- b", "Tasks([ \"a\"]), UL([\"b\"])");
        row("ordered then bullet", "1. a\n2. b\n- c", "OL1([\"a\"] [\"b\"]), UL([\"c\"])");
        // Only the first item's number is kept, as the start of the list; the 9 leaves no trace.
        row("ordered start", "3. a\n9. b", "OL3([\"a\"] [\"b\"])");
        row("ordered leading zeros", "007. a", "OL7([\"a\"])");
        // A number too large to hold gives a start of 1 instead of failing or wrapping around.
        row("ordered huge number", "99999999999999999999. a", "OL1([\"a\"])");
        row("flat indentation", "  - a\n- b", "UL([2:\"a\"] [\"b\"])");
        row("nested item keeps its indent", "- a\n  - b", "UL([\"a\"] [2:\"b\"])");
        // A tab moves to the next multiple of 4 instead of adding 4. In " \t- c" the space reaches
        // column 1 and the tab column 4, while in "\t - d" the tab reaches 4 and the space 5.
        row("tab indent to next multiple of 4", "- a\n\t- b\n \t- c\n\t - d",
            "UL([\"a\"] [4:\"b\"] [4:\"c\"] [5:\"d\"])");
        row("indent of other white space", "- a\n\u00a0 - b", "UL([\"a\"] [2:\"b\"])");
        row("nested ordered", "1. a\n   1. b\n   2. c\n2. d",
            "OL1([\"a\"] [3:\"b\"] [3:\"c\"] [\"d\"])");
        row("nested tasks", "- [ ] a\n    - [x] b", "Tasks([ \"a\"] [x 4:\"b\"])");
        row("task under bullet", "- a\n  - [ ] b", "UL([\"a\"] [2:\"[ ] b\"])");
        // Indentation does not nest one list kind inside another. The bullet ends the numbered
        // list, and "2. c" then opens a third list whose start is 2, so the numbering survives.
        row("bullet under number is a list of its own", "1. a\n   - b\n2. c",
            "OL1([\"a\"]), UL([3:\"b\"]), OL2([\"c\"])");
        row("indented continuation is a paragraph", "- a\n  more", "UL([\"a\"]), Para(\"  more\")");
        row("mixed bullets", "- a\n* b\n+ c", "UL([\"a\"] [\"b\"] [\"c\"])");
        row("empty item", "- a\n- ", "UL([\"a\"] [])");
        row("list item with carriage return", "- a\rb", "UL([\"a\rb\"])");
        row("image block", "![a](b.png)", "Image(\"b.png\",\"a\")");
        // The destination is kept whole, with the quoted title still inside it, instead of being
        // split into address and title.
        row("image block without alt", "  ![](b.png \"t\")  ", "Image(\"b.png \\\"t\\\"\",-)");
        row("image with text is paragraph", "![a](b) c", "Para(Img(\"b\",\"a\") \" c\")");
        // Math and tables do not interrupt a paragraph, so their lines are joined to it here and
        // in the next row. Headings, quotes, lists, fences and rules do interrupt one.
        row("math line in paragraph", "para\n$$", "Para(\"para\\n$$\")");
        row("table line in paragraph", "p\na|b\n-|-", "Para(\"p\\na|b\\n-|-\")");
        row("paragraph ended by heading", "a\n# b", "Para(\"a\"), H1(\"b\")");
        row("paragraph ended by quote", "a\n> b", "Para(\"a\"), Quote(Para(\"b\"))");
        row("paragraph ended by list", "a\n1. b", "Para(\"a\"), OL1([\"b\"])");
        row("paragraph ended by fence", "a\n```\nb", "Para(\"a\"), Code(\"\",\"b\")");
    }

    void parses() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const VestrelDocument doc = MarkdownParser().parse(input);
        QCOMPARE(testdescribe::blocks(doc.blocks), expected);
    }

    void crlfGivesTheSameDocumentAsLf() {
        const QString lf = QStringLiteral(
            "# T\n\n> [!note] x\n> a\n\n| a | b |\n|---|---|\n| c | d |\n\n- a\n- b\n```\nc\n```");
        QString crlf = lf;
        crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        // Descriptions are compared because each parse gives its blocks new ids, which the
        // description does not contain.
        QCOMPARE(testdescribe::blocks(MarkdownParser().parse(crlf).blocks),
                 testdescribe::blocks(MarkdownParser().parse(lf).blocks));
    }

    void keepsPathAndGivesFreshIds() {
        const VestrelDocument doc =
            VestrelDocument::fromMarkdown(QStringLiteral("a\n\nb"), QStringLiteral("C:\\x.md"));
        QCOMPARE(doc.filePath, std::optional<QString>(QStringLiteral("C:\\x.md")));
        QCOMPARE(doc.blocks.size(), 2);
        // A UUID without braces has 32 hexadecimal digits and 4 hyphens. The version digit follows
        // groups of 8 and 4 digits with their hyphens, hence position 8 + 1 + 4 + 1 = 14.
        QCOMPARE(doc.blocks[0]->id().size(), 36);
        QVERIFY(doc.blocks[0]->id() != doc.blocks[1]->id());
        QCOMPARE(doc.blocks[0]->id(), doc.blocks[0]->id().toLower());
        QCOMPARE(doc.blocks[0]->id()[14], QChar(u'4'));
    }

    // The id index finds each block's position, the first of blocks sharing an id, and nothing
    // for an id no block has; blocks replaced by blocks of the same ids keep their places.
    void idIndexFindsPositions() {
        // An index that was never built must answer -1 rather than fail.
        BlockIdIndex empty;
        QCOMPARE(empty.indexOf({}, u"x"), -1);
        BlockList blocks = MarkdownParser().parse(QStringLiteral("a\n\nb\n\nc")).blocks;
        for (int i = 0; i < 2000; ++i)
            blocks.append(std::make_shared<const ParagraphBlock>(InlineList{}));
        blocks.append(cloneWithId(blocks[1], blocks[0]->id())); // a second block named like 0
        BlockIdIndex index;
        index.build(blocks);
        // The last block is left out of the loop because it repeats the id of block 0. Looking up
        // that id must give 0, the first position, which the line after the loop checks.
        for (qsizetype i = 0; i + 1 < blocks.size(); ++i)
            QCOMPARE(index.indexOf(blocks, blocks[i]->id()), i);
        QCOMPARE(index.indexOf(blocks, blocks.last()->id()), 0);
        QCOMPARE(index.indexOf(blocks, u"no such id"), -1);
        QCOMPARE(index.indexOf(blocks, QStringView()), -1);
        // The index is deliberately not rebuilt here. The new block has the content of block 0 but
        // the id of block 2, so the old entry for position 2 must still hold.
        blocks[2] = cloneWithId(blocks[0], blocks[2]->id());
        QCOMPARE(index.indexOf(blocks, blocks[2]->id()), 2);
        // After clear() the id is still in the list but is no longer found, so a lookup depends on
        // the index having been built.
        index.clear();
        QCOMPARE(index.indexOf(blocks, blocks[2]->id()), -1);
    }

    void blockIdsAreVersion4Uuids() {
        QSet<QString> seen;
        for (int i = 0; i < 2000; ++i) {
            const QString id = newBlockId();
            QCOMPARE(id.size(), 36);
            const QUuid uuid(id);
            QVERIFY(!uuid.isNull());
            QCOMPARE(uuid.version(), QUuid::Random);
            QCOMPARE(uuid.variant(), QUuid::DCE);
            // Writing the parsed UUID back must give the same characters, which also rules out
            // braces and upper-case digits.
            QCOMPARE(uuid.toString(QUuid::WithoutBraces), id);
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 2000);
    }

    // Every kind holding inlines keeps the text they were read from, without the block's own
    // syntax, and that text outlives the string it was read from.
    void keepsTheTextInlinesWereReadFrom() {
        BlockList blocks;
        {
            const QString text = QStringLiteral(
                "a *b*\nc\n\n# T *x*  \n\n> q\n> r\n\n| h | `i|j` |\n|---|---|\n| k |\n\n"
                "- l\n- m\n\n- [x] n\r\n");
            blocks = MarkdownParser().parse(text).blocks;
        }
        QCOMPARE(blocks.size(), 6);
        QCOMPARE(blocks[0]->as<ParagraphBlock>()->source().text(), QStringLiteral("a *b*\nc"));
        QCOMPARE(blocks[1]->as<HeadingBlock>()->source().text(), QStringLiteral("T *x*"));
        const auto* quoted = blocks[2]->as<QuoteBlock>()->children()[0]->as<ParagraphBlock>();
        // The quote markers are gone from the kept text, so the paragraph's source is two lines
        // joined by a line feed and not a plain slice of the input.
        QCOMPARE(quoted->source().text(), QStringLiteral("q\nr"));
        const auto* table = blocks[3]->as<TableBlock>();
        QCOMPARE(table->cellSource(0, 0), QStringLiteral("h"));
        QCOMPARE(table->cellSource(0, 1), QStringLiteral("`i|j`"));
        QCOMPARE(table->cellSource(1, 0), QStringLiteral("k"));
        // A null string tells a missing cell from one that is present but empty.
        QVERIFY(table->cellSource(1, 1).isNull()); // the row has no second cell
        QCOMPARE(blocks[4]->as<ListBlock>()->items()[1].source().text(), QStringLiteral("m"));
        QCOMPARE(blocks[5]->as<TaskListBlock>()->items()[0].source().text(), QStringLiteral("n"));

        // Kept by a copy with a new id, and no part of what the block is.
        const BlockPtr copy = cloneWithId(blocks[0], QStringLiteral("x"));
        QCOMPARE(copy->as<ParagraphBlock>()->source().text(), QStringLiteral("a *b*\nc"));
        // A paragraph built from nodes alone has no source, yet must equal the parsed one:
        // sameBlocks looks at neither ids nor source text.
        const auto bare =
            std::make_shared<const ParagraphBlock>(blocks[0]->as<ParagraphBlock>()->inlines());
        QVERIFY(bare->source().isNull());
        QVERIFY(sameBlocks({bare}, {blocks[0]}));
    }

    // Blocks read from a file keep their text and read inline nodes from it on each use; they
    // compare equal to blocks built with the same nodes, and differ where the nodes differ.
    void readsInlinesOnUse_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("sameNodes");  // other Markdown reading as the same nodes
        QTest::addColumn<QString>("otherNodes"); // Markdown of the same kind with other nodes
        QTest::newRow("paragraph") << "a *b* `c`"
                                   << "a _b_ `c`"
                                   << "a *b* `d`";
        QTest::newRow("heading") << "## T **x**"
                                 << "## T __x__"
                                 << "## T **y**";
        QTest::newRow("list") << "- a *b*\n  - c"
                              << "- a _b_\n  - c"
                              << "- a *b*\n  - d";
        QTest::newRow("tasks") << "- [x] a *b*"
                               << "- [x] a _b_"
                               << "- [x] a *c*";
        QTest::newRow("table") << "| h | *i* |\n|---|---|\n| k |"
                               << "| h | _i_ |\n|--|--|\n| k |"
                               << "| h | *j* |\n|---|---|\n| k |";
    }
    void readsInlinesOnUse() {
        QFETCH(QString, markdown);
        QFETCH(QString, sameNodes);
        QFETCH(QString, otherNodes);
        const BlockPtr block = MarkdownParser().parse(markdown).blocks.front();
        const BlockPtr same = MarkdownParser().parse(sameNodes).blocks.front();
        const BlockPtr other = MarkdownParser().parse(otherNodes).blocks.front();
        // Each kind reads its nodes on use, and reads the same nodes each time.
        const InlineParser inlines;
        if (const auto* p = block->as<ParagraphBlock>()) {
            QVERIFY(p->content().isReadOnUse());
            // Parsing the kept source separately must give the nodes the block reports, which ties
            // inlines() to source().
            QVERIFY(sameInlines(p->inlines(), inlines.parse(p->source().text())));
        } else if (const auto* h = block->as<HeadingBlock>()) {
            QVERIFY(h->content().isReadOnUse());
            QVERIFY(sameInlines(h->inlines(), inlines.parse(h->source().text())));
        } else if (const auto* l = block->as<ListBlock>()) {
            for (const ListItem& item : l->items())
                QVERIFY(item.content.isReadOnUse());
        } else if (const auto* t = block->as<TaskListBlock>()) {
            QVERIFY(t->items().front().content.isReadOnUse());
        } else {
            const auto* table = block->as<TableBlock>();
            QVERIFY(table->isReadOnUse());
            // The header and one body row; the delimiter row is not counted. Cell 1 of the header
            // is "*i*", so its first node is italic.
            QCOMPARE(table->rowCount(), 2);
            QCOMPARE(table->rows()[0][1].front()->kind(), InlineKind::Italic);
            QCOMPARE(table->rows()[1].size(), 1);
        }
        // Describing the block twice makes it produce its nodes twice, which must not change the
        // result.
        QCOMPARE(testdescribe::block(*block), testdescribe::block(*block));
        // A block built from the nodes keeps them and is the same block.
        const BlockPtr built = keepingNodes(*block);
        QCOMPARE(testdescribe::block(*built), testdescribe::block(*block));
        // The pairs mix blocks that hold nodes with blocks that read them. In the pair block and
        // same the source texts differ, as "*b*" and "_b_" do, so comparing the texts alone would
        // wrongly tell them apart.
        QVERIFY(sameBlock(*block, *built));
        QVERIFY(!sameBlock(*built, *other));
        QVERIFY(sameBlock(*block, *same));
        QVERIFY(!sameBlock(*block, *other));
        QVERIFY(!sameBlock(*other, *same));
        // Equal nodes are written alike, whichever marker the source used.
        QCOMPARE(same->toMarkdown(), block->toMarkdown());
    }

    // A text that does not own its characters is copied, not shared.
    void copiesTextItDoesNotOwn() {
        QString characters = QString::fromUtf8("a *b*"); // owns its characters
        // fromRawData points at the characters without sharing ownership. The write below
        // therefore happens in place, and a block that had merely shared the text would now read
        // "z *b*".
        const QString raw = QString::fromRawData(characters.constData(), characters.size());
        const BlockList blocks = MarkdownParser().parse(raw).blocks;
        characters[0] = u'z';
        QCOMPARE(blocks[0]->as<ParagraphBlock>()->source().text(), QStringLiteral("a *b*"));
    }

    void toggleIsCollapsed() {
        const VestrelDocument doc = VestrelDocument::fromMarkdown(QStringLiteral("> [!TOGGLE] t"));
        QVERIFY(doc.blocks[0]->as<ToggleBlock>()->collapsed());
    }
};

YORV_TEST(BlockParserTest)
#include "tst_block_parser.moc"
