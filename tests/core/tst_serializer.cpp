/*
 * Pins down the two ways a parsed document is written: `serialize` gives one canonical form,
 * `serializePreserving` reuses the text kept in `readSource` for blocks still held as read. Most
 * tests are Qt data pairs: a `_data` slot fills the rows and the slot it is named after runs once
 * per row. They parse Markdown, sometimes replace, move or drop blocks, write, compare exact text
 * and often parse again. A block is tied to its text by being the same object, so even an equal
 * replacement loses it until `readSourceFor` ties it anew.
 */
#include "common/test_main.h"
#include "editor_core/document/equality.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>
#include <QTest>

namespace {
// Wraps a UTF-8 C string as one text node without parsing it, so syntax characters in the argument
// stay plain text of that node.
InlineList text(const char* s) {
    return {std::make_shared<const TextNode>(QString::fromUtf8(s))};
}
} // namespace

class SerializerTest : public QObject {
    Q_OBJECT

private slots:
    // Reading then writing: the canonical form of what was read.
    void formats_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The row strings are C literals, so two backslashes below stand for one in the Markdown:
        // `"\\*a"` is the three characters backslash, asterisk, a.
        auto row = [](const char* name, const char* input, const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(expected);
        };
        row("empty", "", "");
        // Front matter is the exception to the blank line between blocks: its closing line is
        // followed directly by the next block.
        row("front matter then paragraph", "---\nk: v\n---\n\ntext", "---\nk: v\n---\ntext");
        row("toml front matter", "+++\na = 1\n+++\n# H", "+++\na = 1\n+++\n# H");
        // The fence is one backtick longer than the longest run inside the code, here three, so
        // four; a fence of three would be closed by the code's own line.
        row("code with three backticks", "~~~\na\n```\n~~~", "````\na\n```\n````");
        row("code without backticks", "```py\nx\n```", "```py\nx\n```");
        row("flowchart written as flow", "```flowchart\nst\n```", "```flow\nst\n```");
        row("table aligns", "|a|b|\n|:-|-|", "| a | b |\n| :--- | --- |");
        // The body row has two cells under a header of four and stays at two: short rows are not
        // padded.
        row("all aligns", "a|b|c|d\n:-:|-:|:-|-\n1|2",
            "| a | b | c | d |\n| :---: | ---: | :--- | --- |\n| 1 | 2 |");
        // The first item's number sets the start and the rest count up from it: 3 and 1 as typed
        // become 3 and 4.
        row("ordered from 3", "3. a\n1. b", "3. a\n4. b");
        row("bullets", "* a\n+ b", "- a\n- b");
        row("tasks", "* [X] a\n- [ ] b", "- [x] a\n- [ ] b");
        // At the end of the text an empty item loses the space after its marker, and an item
        // holding just escaped spaces shrinks the same way. Between other items the escaped space
        // is kept, as the middle item row shows.
        row("empty last item", "- a\n- ", "- a\n-");
        row("empty nested last item", "- a\n  - ", "- a\n  -");
        row("space-only last item", "- a\n- \\ ", "- a\n-");
        row("space-only last ordered item", "1. a\n2. \\ ", "1. a\n2.");
        row("space-only last task", "- [ ] a\n- [x] \\ ", "- [ ] a\n- [x]");
        row("space-only middle item", "- a\n- \\ \n- b", "- a\n- \\ \n- b");
        row("escaped space then spaces", "- a\n- \\ \\ ", "- a\n-");
        row("last item ending in escaped space", "- a\n- b\\ ", "- a\n- b");
        row("callout without title", "> [!warn]\n> para", "> [!WARNING]\n> para");
        row("callout with title", "> [!tip] Read this\n> x", "> [!TIP] Read this\n> x");
        // With no children the callout still gets an empty quoted line after its title line.
        row("callout without children", "> [!NOTE]", "> [!NOTE]\n> ");
        row("toggle", "> [!toggle]\n> x", "> [!TOGGLE] Toggle\n> x");
        // A `> ` line stands between quoted children where joining them would change what is read:
        // `> a` directly above `> b` would be a single paragraph. A list marker starts a block by
        // itself, so the next row needs no such line.
        row("quoted paragraphs kept apart", "> a\n>\n> b", "> a\n> \n> b");
        row("quoted paragraph and list joined", "> a\n>\n> - b", "> a\n> - b");
        // Two bullet lists in a row would merge, so they are kept apart even though both are now
        // written with `-`. The ordered list is of another kind and can follow at once.
        row("quoted lists of a kind kept apart", "> - a\n>\n> * b\n>\n> 1. c",
            "> - a\n> \n> - b\n> 1. c");
        row("quoted table then paragraph", "> a|b\n> -|-\n>\n> c",
            "> | a | b |\n> | --- | --- |\n> \n> c");
        row("nested quotes kept apart", "> > a\n>\n> > b", "> > a\n> \n> > b");
        // The nested quote ends at the first line with fewer marks, so `> b` can follow `> > a`
        // directly without becoming part of it.
        row("nested quote", "> > a\n>\n> b", "> > a\n> b");
        row("quoted empty line", "> ```\n> a\n>\n> b\n> ```", "> ```\n> a\n> \n> b\n> ```");
        row("link title", "[x](u   \"t\")", "[x](u \"t\")");
        row("heading", "###   h  ", "### h");
        row("math", "$$\nx\n$$", "$$\nx\n$$");
        row("empty math has no blank line", "$$\n\n$$", "$$\n$$");
        row("quoted children settle", ">>>\n>\n>>\n>\n>>>", "> > > \n> \n> > \n> \n> > > ");
        // A callout marker counts on the quote's first line. The empty line before it therefore
        // has to be written, or the plain text `[!warn] x` would come back as a callout.
        row("callout marker read from a later line stays there", ">\n> [!warn] x",
            "> \n> [!warn] x");
        row("image block", "![a](b.png)", "![a](b.png)");
        row("image without alt", "![](b.png)", "![](b.png)");
        row("rule", "a\n\n***", "a\n\n---");
        // A first line of `---` with another such line further down would read as front matter, so
        // the first rule gets a fourth dash. A `---` line inside a code block is enough to close
        // it, as a row below shows; with no such line, three dashes stay. The same is done at the
        // start of a quote.
        row("first rule cannot open front matter", "***\n\ntext\n\n---", "----\n\ntext\n\n---");
        row("first quoted rule", "> ***\n> a\n> ***", "> ----\n> a\n> ---");
        row("first quoted rule with no rule after it", "> ---\n> a", "> ---\n> a");
        row("first rule alone", "---", "---");
        row("first rule before code holding a fence line", "***\n\n```\n---\n```",
            "----\n\n```\n---\n```");
        row("first rule before math", "***\n\n$$\nx\n$$", "---\n\n$$\nx\n$$");
        row("highlights", "==a== =={pink}b==", "==a== =={pink}b==");
        row("underscores become asterisks", "__a__ _b_ ___c___", "**a** *b* ***c***");
        row("blocks separated by blank lines", "a\n# b\n- c", "a\n\n# b\n\n- c");
        // Escapes keep syntax-looking text as text.
        row("escaped asterisks", "\\*a\\*", "\\*a\\*");
        // A character that could open syntax but has no partner is written bare. Escapes go to
        // pairs that would otherwise be read: in the next row `\*a\*` keeps its backslashes while
        // the asterisk in `5 * 3` has none.
        row("lone syntax characters stay", "5 * 3, a_b and $5", "5 * 3, a_b and $5");
        row("lone character beside escaped pair", "\\*a\\* and 5 * 3", "\\*a\\* and 5 * 3");
        row("escaped bar in a cell", "a \\| b | c\n---|---", "| a \\| b | c |\n| --- | --- |");
        row("backslashes", "C:\\\\Users\\\\me", "C:\\\\Users\\\\me");
        row("text ending in a backslash", "trailing \\", "trailing \\");
        row("heading ending in a backslash", "# a \\", "# a \\");
        row("items ending in a backslash", "- a\\\n- b\\", "- a\\\n- b\\");
        // The escaped pair shrinks to a single backslash because nothing follows for it to escape,
        // and a final backslash reads as itself. Inside text, as in the path row above, the pair
        // stays.
        row("escaped backslash at the end", "a\\\\", "a\\");
        row("quoted paragraph ending in a backslash", "> a\\\n>\n> b", "> a\\\n> \n> b");
        row("quoted paragraph before math ending in a backslash", "> a\\\n>\n> $$\n> x\n> $$",
            "> a\\\n> \n> $$\n> x\n> $$");
        // A backtick without a partner opens no code span, so the bar after it still ends the
        // cell. The row must give two cells, with the backtick written unescaped.
        row("cell with an unpaired backtick", "| a`b | c |\n|---|---|",
            "| a`b | c |\n| --- | --- |");
        row("cell with a lone backtick", "| `a | b |\n|---|---|\n| c | d |",
            "| `a | b |\n| --- | --- |\n| c | d |");
        row("cell with a backtick and an escaped bar", "x | a\\|b`\n---|---",
            "| x | a\\|b` |\n| --- | --- |");
        // In this row and the ones after it the backslash stands where a block marker would be
        // read. Dropping it would turn the text into a heading, list, quote, rule, callout or
        // task.
        row("escaped heading", "\\# a", "\\# a");
        row("escaped list marker", "\\- a", "\\- a");
        row("escaped ordered marker", "1\\. a", "1\\. a");
        row("escaped quote", "\\> a", "\\> a");
        row("escaped rule line", "a\n\\---", "a\n\\---");
        row("escaped callout marker", "> \\[!NOTE] x", "> \\[!NOTE] x");
        row("escaped task box", "- \\[ ] a", "- \\[ ] a");
        row("escaped image", "\\![a](b)", "\\![a](b)");
        // Bold inside italic takes underscores, since `***a***` is how italic inside bold is
        // written and would swap the nesting. Italic inside italic alternates too: `**x**` would
        // read as bold.
        row("emphasis inside emphasis", "_**a**_", "*__a__*");
        row("italic inside italic", "*_x_*", "*_x_*");
        // The info string starts with a backtick, so a space sets it off from the fence. Without
        // it the opening fence would count four backticks and the closing three could not end the
        // block.
        row("code info starting with backtick", "~~~`x\nc\n~~~", "``` `x\nc\n```");
        row("carriage return before line end", "a\r\r\nb", "a\r\r\nb");
        row("carriage return in quote", "> a\r\r\r\n> b", "> a\r\r\r\n> b");
    }

    void formats() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Checks the text of one pass only; the output is not parsed again here. Whether saved
        // text reads back as the same blocks is checked by the edit and nesting tests below.
        QCOMPARE(MarkdownSerializer().serialize(MarkdownParser().parse(input)), expected);
    }

    // A save of an unedited document writes the bytes it was read from.
    void preservingSaveOfUneditedText_data() {
        QTest::addColumn<QString>("input");
        auto row = [](const char* name, const char* input) {
            QTest::newRow(name) << QString::fromUtf8(input);
        };
        row("empty", "");
        // Text made of nothing but line ends and spaces must come back too, so a save cannot rely
        // on the text of blocks alone.
        row("blank lines only", "\n\n  \n");
        row("markers and emphasis as written", "* a\n+ b\n\n__x__ and _y_\n");
        row("numbering as written", "1. a\n1. b\n1. c");
        row("padded table and blank lines", "|a|  b |\n|-|-|\n| c | d|\n\n\n\ntext\n");
        row("leading blank lines", "\n\n# H\n");
        row("front matter", "---\nk: v\n---\n\n# H\n");
        row("quote with an empty quoted line", "> a\n>\n> b\n");
        row("nested lists of tabs", "- a\n\t- b\n\t\t1. c\n");
        row("empty last item", "- a\n- \n");
        row("trailing spaces", "a  \nb   \n\n\n");
        row("crlf", "# T\r\n\r\n* a\r\n* b\r\n");
        row("setext-looking lines", "Title\n=====\n");
        row("tilde fence", "~~~\ncode\n~~~\n");
        // No closing fence is added, although the canonical form would write one. The edit rows
        // below show that form for the same kind of input once a block follows the open fence.
        row("unclosed fence", "text\n\n```\ncode");
        row("escapes as written", "\\*a\\* 5 * 3 \\_\n");
        // The mark is the three bytes EF BB BF. A hex escape in a C++ literal runs on through
        // every hex digit after it, so the character following `\xBF` must not be one; `#` is
        // fine.
        row("byte-order mark", "\xEF\xBB\xBF# T\n\n* a\n");
        row("byte-order mark alone", "\xEF\xBB\xBF");
    }
    void preservingSaveOfUneditedText() {
        QFETCH(QString, input);
        QCOMPARE(MarkdownSerializer().serializePreserving(MarkdownParser().parse(input)), input);
    }

    // An edit changes the edited block's lines only; where that would read back differently the
    // save is canonical. The edit replaces block `index` (appends when it is the block count,
    // removes when the replacement is empty).
    void preservingSaveAfterEdit_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, const char* input, int index, const char* replacement,
                      const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << index
                                << QString::fromUtf8(replacement) << QString::fromUtf8(expected);
        };
        row("first", "* a\n\n__b__\n\n+ c\n", 0, "x", "x\n\n__b__\n\n+ c\n");
        row("middle, blank lines kept", "* a\n\n\n__b__\n\n+ c\n", 1, "*x*",
            "* a\n\n\n*x*\n\n+ c\n");
        // A replaced paragraph keeps the Markdown it was typed in: `__b__` is not turned into
        // `**b**`. Lists behave differently, as the row for the last block shows, where a typed `+
        // d` is written `- d`.
        row("paragraph as typed", "* a\n\n__b__ c\nd\n\n+ e\n", 1, "__b__ x\nd",
            "* a\n\n__b__ x\nd\n\n+ e\n");
        row("byte-order mark kept", "\xEF\xBB\xBF# T\n\n* a\n", 0, "# U",
            "\xEF\xBB\xBF# U\n\n* a\n");
        // The input has two blocks, so index 2 appends. Left open, the fence would swallow the new
        // paragraph, so the whole save turns canonical: `__a__` becomes `**a**` and the fence is
        // closed. Only the byte-order mark survives from the text read.
        row("byte-order mark of a canonical save", "\xEF\xBB\xBF__a__\n\n```\ncode", 2, "x",
            "\xEF\xBB\xBF**a**\n\n```\ncode\n```\n\nx");
        row("last", "* a\n\n__b__\n\n+ c", 2, "+ d", "* a\n\n__b__\n\n- d");
        // The new block goes before the final line end, with a blank line as separator: `* a` and
        // its line end become `* a`, a blank line, `b` and one line end.
        row("appended", "* a\n", 1, "b", "* a\n\nb\n");
        row("removed", "* a\n\n# h\n\n+ b\n", 1, "", "* a\n\n+ b\n");
        // The replacement is typed with bare line feeds but written with the document's `\r\n`,
        // between its own lines as well as after it.
        row("crlf kept", "a\r\n\r\n* b\r\n* c\r\n", 1, "- d\n  - e", "a\r\n\r\n- d\r\n  - e\r\n");
        // Front matter is block 0, so the heading under it has index 1.
        row("after front matter", "---\nk: v\n---\n# H\n", 1, "# I", "---\nk: v\n---\n# I\n");
        // `text` directly above `para` would be one paragraph, so a blank line is put between
        // them. The fallback goes no further than that: `* a` keeps the asterisk it was read with.
        row("would merge with the next: canonical separators", "# H\npara\n\n* a\n", 0, "text",
            "text\n\npara\n\n* a\n");
        row("typed with crlf into crlf", "a\r\n\r\nc\r\n", 0, "x\r\ny", "x\r\ny\r\n\r\nc\r\n");
        row("typed with lf into crlf", "a\r\n\r\nc\r\n", 0, "x\ny", "x\r\ny\r\n\r\nc\r\n");
        // `- b` and `- x` parse to one list with two items, so a single block replaces the old
        // one.
        row("two blocks typed into one", "a\n\n* b\n\nc\n", 1, "- b\n- x", "a\n\n- b\n- x\n\nc\n");
        row("after an open fence: canonical", "__a__\n\n```\ncode", 2, "x",
            "**a**\n\n```\ncode\n```\n\nx");
    }
    void preservingSaveAfterEdit() {
        QFETCH(QString, input);
        QFETCH(int, index);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        VestrelDocument document = MarkdownParser().parse(input);
        const BlockList added = MarkdownParser().parse(replacement).blocks;
        // This test has to come first, as an index equal to the block count lies past the end of
        // the list. Appending takes all parsed blocks, replacing just the first, so a replacing
        // row should parse to one block.
        if (index == document.blocks.size())
            document.blocks.append(added);
        else if (added.isEmpty())
            document.blocks.removeAt(index);
        else
            document.blocks[index] = added.front();
        const QString saved = MarkdownSerializer().serializePreserving(document);
        QCOMPARE(saved, expected);
        // Guards the meaning of the edit apart from its spelling: if the new block merged with a
        // neighbour in the saved text, the block lists would differ here.
        QVERIFY(sameBlocks(MarkdownParser().parse(saved).blocks, document.blocks));
    }

    // Lists of different kinds nested in one another keep every item's indent: read, written
    // canonically and read again; saved unedited as typed; and with one of the lists edited.
    void mixedNestingKeepsLevels_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kinds");      // the kinds of the blocks read, in order
        QTest::addColumn<QList<int>>("indents"); // every item's indent, in document order
        auto row = [](const char* name, const char* input, const char* kinds, QList<int> indents) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(kinds) << indents;
        };
        // A task box under a plain bullet does not start a task list: all four items belong to one
        // list block, hence the single `L`.
        row("tasks under a bullet", "- a\n  - [ ] t\n  - [x] u\n- b\n", "L", {0, 2, 2, 0});
        // Nested lists are not children of an item. A change between ordered and bullet starts a
        // new block at the same level of the document, and the indent alone carries the nesting,
        // so this input gives three blocks.
        row("bullets under an ordered item", "1. a\n   - b\n   - c\n2. d\n", "LLL", {0, 3, 3, 0});
        // The bullet under the task starts a plain list, and that list then takes the item with a
        // box as well, which gives `TL` and not `TLT`.
        row("bullets under a task", "- [ ] a\n  - b\n  - [x] c\n", "TL", {0, 2, 2});
        row("three kinds, three levels", "- a\n  1. b\n     - [ ] c\n", "LLT", {0, 2, 5});
        // Tabs count as four columns each: one before `1.` gives indent 4 and two before `- c`
        // give 8.
        row("tab-indented ordered under bullets", "- a\n\t1. b\n\t\t- c\n- d\n", "LLL",
            {0, 4, 8, 0});
        row("five levels of mixed bullets", "* a\n  + b\n    - c\n      * d\n        + e\n", "L",
            {0, 2, 4, 6, 8});
        row("ordered levels numbered apart", "1. a\n   1. b\n   2. c\n2. d\n", "L", {0, 3, 3, 0});
    }
    void mixedNestingKeepsLevels() {
        QFETCH(QString, input);
        QFETCH(QString, kinds);
        QFETCH(QList<int>, indents);
        // Flattens the blocks into one letter per block and one indent per item. A block that is
        // no list adds `?`, so an item misread as a paragraph shows up in the comparison of kinds.
        const auto shape = [](const BlockList& blocks, QString* kindsOut, QList<int>* indentsOut) {
            for (const BlockPtr& block : blocks) {
                if (const auto* list = block->as<ListBlock>()) {
                    *kindsOut += u'L';
                    for (const ListItem& item : list->items())
                        *indentsOut << item.indent;
                } else if (const auto* tasks = block->as<TaskListBlock>()) {
                    *kindsOut += u'T';
                    for (const TaskItem& item : tasks->items())
                        *indentsOut << item.indent;
                } else {
                    *kindsOut += u'?';
                }
            }
        };
        const VestrelDocument read = MarkdownParser().parse(input);
        QString readKinds;
        QList<int> readIndents;
        shape(read.blocks, &readKinds, &readIndents);
        QCOMPARE(readKinds, kinds);
        QCOMPARE(readIndents, indents);
        const QString canonical = MarkdownSerializer().serialize(read);
        // Compares blocks and not text, since the canonical form may differ from the input: `+ b`
        // comes out as `- b`. The written text serves as the failure message.
        QVERIFY2(sameBlocks(MarkdownParser().parse(canonical).blocks, read.blocks),
                 qPrintable(canonical));
        QCOMPARE(MarkdownSerializer().serializePreserving(read), input);
        // The last list replaced by a copy read from its canonical form: a changed block.
        VestrelDocument edited = read;
        // The copy is equal in content but is a new object, so the save has no text read for it
        // and must write it afresh. Its indent has to survive that: for `LLT` the replaced task
        // list must still come back at 5.
        edited.blocks.last() = MarkdownParser().parse(read.blocks.last()->toMarkdown()).blocks[0];
        const QString saved = MarkdownSerializer().serializePreserving(edited);
        QString savedKinds;
        QList<int> savedIndents;
        shape(MarkdownParser().parse(saved).blocks, &savedKinds, &savedIndents);
        QCOMPARE(savedKinds, kinds);
        QCOMPARE(savedIndents, indents);
    }

    // A document whose blocks were replaced by equal ones read again (a reload) keeps the text
    // read for those that match from either end; the others are written anew, and the text of
    // a block no longer there is never written.
    void readSourceForBlocksReadAgain_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("current"); // the blocks the document holds now, as Markdown
        QTest::addColumn<QString>("expected");
        // The current blocks are spelled canonically, yet equal to those read, so the save returns
        // to `* a` and `__b__` with both blank lines between them.
        QTest::newRow("same blocks") << "* a\n\n\n__b__\n\n+ c\n"
                                     << "- a\n\n**b**\n\n- c"
                                     << "* a\n\n\n__b__\n\n+ c\n";
        // Matching runs inward from both ends: the first block and the last find their text, and
        // the changed one between them is written anew. The blank lines around it stay as read.
        QTest::newRow("middle changed") << "* a\n\n\n__b__\n\n+ c\n"
                                        << "- a\n\n__x__\n\n- c"
                                        << "* a\n\n\n__x__\n\n+ c\n";
        QTest::newRow("middle gone") << "* a\n\n\n__b__\n\n+ c\n"
                                     << "- a\n\n- c"
                                     << "* a\n\n+ c\n";
        QTest::newRow("one added at the end") << "* a\n\n__b__\n"
                                              << "- a\n\n**b**\n\nnew"
                                              << "* a\n\n__b__\n\nnew\n";
    }
    void readSourceForBlocksReadAgain() {
        QFETCH(QString, input);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        const VestrelDocument read = MarkdownParser().parse(input);
        VestrelDocument now = MarkdownParser().parse(current);
        // Parsing gave `now` a read source of its own, made from `current`. It must be replaced
        // before saving, or the save would simply give `current` back.
        now.readSource = readSourceFor(read, now.blocks);
        QVERIFY(now.readSource);
        const QString saved = MarkdownSerializer().serializePreserving(now);
        QCOMPARE(saved, expected);
        QVERIFY(sameBlocks(MarkdownParser().parse(saved).blocks, now.blocks));
        // The text of each block kept, as the file has it.
        QCOMPARE(textAsRead(*now.readSource, *now.blocks.first()), QStringLiteral("* a"));
        // Equality is not enough for a lookup: this block equals the first one read, but it is not
        // the object that `read` holds, so its source yields a null string.
        QVERIFY(textAsRead(*read.readSource, *now.blocks.first()).isNull());
    }

    // Blocks moved out of the order read are written in canonical form with canonical separators;
    // those still in order keep their text and the blank lines between neighbours read together.
    void preservingSaveOfMovedBlocks_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QString>("expected");
        // Two blank lines on both sides of `__b__` tell separators read from the text apart from
        // canonical ones, which have one.
        const QString input = QStringLiteral("* a\n\n\n__b__\n\n\n+ c\n");
        QTest::newRow("last to the front")
            << input << QList<int>{2, 0, 1} << QStringLiteral("- c\n\n* a\n\n\n__b__\n");
        // Blocks 0 and 2 are still in rising order and keep `* a` and `+ c`; block 1 moved ahead
        // and becomes `**b**`. Since 0 and 2 were not neighbours when read, one blank line
        // separates them.
        QTest::newRow("first two swapped")
            << input << QList<int>{1, 0, 2} << QStringLiteral("**b**\n\n* a\n\n+ c\n");
        QTest::newRow("first to the end")
            << input << QList<int>{1, 2, 0} << QStringLiteral("__b__\n\n\n+ c\n\n- a\n");
        QTest::newRow("unmoved") << input << QList<int>{0, 1, 2} << input;
    }
    void preservingSaveOfMovedBlocks() {
        QFETCH(QString, input);
        QFETCH(QList<int>, order);
        QFETCH(QString, expected);
        VestrelDocument document = MarkdownParser().parse(input);
        // A separate copy of the list is needed because the loop overwrites `document.blocks` in
        // place. With order 2, 0, 1 the first step replaces block 0, which the second step still
        // has to fetch.
        const BlockList read = document.blocks;
        for (qsizetype i = 0; i < order.size(); ++i)
            document.blocks[i] = read[order[i]];
        const QString saved = MarkdownSerializer().serializePreserving(document);
        QCOMPARE(saved, expected);
        QVERIFY(sameBlocks(MarkdownParser().parse(saved).blocks, document.blocks));
    }

    // Real documents: the Markdown files of the system's documentation. An unedited save
    // writes each file's text; an edit of its middle block changes that block's text only, or
    // the save is canonical, and either way the saved text reads back as the document.
    void preservingSaveOfRealDocuments() {
        QDirIterator it(QStringLiteral("/usr/share/doc"), {QStringLiteral("*.md")}, QDir::Files,
                        QDirIterator::Subdirectories);
        int files = 0;
        int keptAround = 0;
        while (it.hasNext()) {
            QFile file(it.next());
            // Files above 2 MiB are passed over before being opened, and unreadable ones are
            // skipped without failing the test.
            if (file.size() > 2 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            QStringDecoder decoder(QStringDecoder::Utf8);
            // Assigning to a `QString` is what runs the decoding, so `hasError` has a meaning only
            // after this line. Files that are not valid UTF-8 are left out, as their text could
            // not match their bytes.
            const QString text = decoder.decode(bytes);
            if (decoder.hasError())
                continue;
            ++files;
            VestrelDocument document = MarkdownParser().parse(text);
            // A plain comparison inside `QVERIFY2` lets the message name the file instead of
            // printing two long texts.
            QVERIFY2(MarkdownSerializer().serializePreserving(document) == text,
                     qPrintable(file.fileName()));
            // Such a file has already been counted in `files` but cannot add to `keptAround`, so
            // it weighs against the ratio checked at the end.
            if (document.blocks.isEmpty())
                continue;
            const qsizetype middle = document.blocks.size() / 2;
            // Spans run parallel to the blocks as parsed, so the same index fits both. The range
            // is half-open: `from` is the first byte of the block, `to` the one after its last.
            const ReadSource::Span span = document.readSource->spans[middle];
            document.blocks[middle] =
                MarkdownParser().parse(QStringLiteral("An edited paragraph.")).blocks.front();
            const QString saved = MarkdownSerializer().serializePreserving(document);
            QVERIFY2(sameBlocks(MarkdownParser().parse(saved).blocks, document.blocks),
                     qPrintable(file.fileName()));
            // The spans count bytes of the text as UTF-8.
            const QByteArray utf8 = text.toUtf8();
            const QByteArray savedUtf8 = saved.toUtf8();
            // Everything before and after the edited block must be unchanged. For a text of `# a`,
            // a blank line and `b`, the middle is block 1 with span 5 to 6: the save must start
            // with the first five bytes and end with the final line end.
            if (savedUtf8.startsWith(utf8.first(span.from)) &&
                savedUtf8.endsWith(utf8.sliced(span.to)))
                ++keptAround;
        }
        // Without a minimum, a machine that has no documentation installed would pass having
        // tested nothing.
        QVERIFY2(files >= 20, "too few Markdown files under /usr/share/doc");
        // The totals are logged first, so they appear even if the ratio then fails. That check
        // avoids division: of 20 files, 18 kept gives 180 against 180 and passes, while 17 gives
        // 170 and fails.
        qInfo("%d files saved unedited as read; %d of them edited in one block changed only it",
              files, keptAround);
        // Only an edit that changes how its neighbours read falls back to the canonical form.
        QVERIFY2(keptAround * 10 >= files * 9,
                 qPrintable(QStringLiteral("%1 of %2").arg(keptAround).arg(files)));
    }

    // The text read is kept once, as UTF-8, shared by the saves and the blocks' sources; the
    // spans count its bytes, whatever the characters (two bytes for "é", four for a character
    // beyond the Basic Multilingual Plane, three for a byte-order mark).
    void readSourceSharesTheText() {
        const QString text = QString::fromUtf8("# a\n\nb\n");
        const VestrelDocument document = MarkdownParser().parse(text);
        QVERIFY(document.readSource);
        QCOMPARE(document.readSource->text, text.toUtf8());
        QCOMPARE(document.readSource->spans.size(), 2);
        // `# a` takes bytes 0 to 2 and the two line ends 3 and 4, so `b` starts at 5 and ends
        // before 6. Line ends lie outside the spans.
        QCOMPARE(document.readSource->spans[1].from, 5);
        QCOMPARE(document.readSource->spans[1].to, 6);
        QCOMPARE(document.blocks[1]->as<ParagraphBlock>()->source().utf8().data(),
                 document.readSource->text.constData() + 5);

        const QString wide = QChar(0xFEFF) + QString::fromUtf8("# \xC3\xA9\xF0\x9F\x98\x80\n\n"
                                                               "x \xF0\x9F\x98\x80 *\xC3\xA9*\n");
        const VestrelDocument read = MarkdownParser().parse(wide);
        QCOMPARE(read.readSource->text, wide.toUtf8());
        QVERIFY(read.readSource->text.startsWith("\xEF\xBB\xBF"));
        // The mark fills bytes 0 to 2, so the heading starts at 3. Its `# ` takes two bytes, the
        // accented letter two and the emoji four, ending at 11. Two line ends lead to 13, and the
        // paragraph's 2 + 4 + 2 + 2 + 1 bytes end at 24.
        QCOMPARE(read.readSource->spans[0].from, 3);
        QCOMPARE(read.readSource->spans[0].to, 11);
        QCOMPARE(read.readSource->spans[1].from, 13);
        QCOMPARE(read.readSource->spans[1].to, 24);
        QCOMPARE(read.blocks[0]->as<HeadingBlock>()->source().text(),
                 QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80"));
        QCOMPARE(read.blocks[1]->as<ParagraphBlock>()->source().text(),
                 QString::fromUtf8("x \xF0\x9F\x98\x80 *\xC3\xA9*"));
        QCOMPARE(textAsRead(*read.readSource, *read.blocks[1]),
                 QString::fromUtf8("x \xF0\x9F\x98\x80 *\xC3\xA9*"));
        QCOMPARE(MarkdownSerializer().serializePreserving(read), wide);
        // Further on, U+FEFF is a character of the text, kept in the block's source.
        const QString inner = QStringLiteral("a\n\n") + QChar(0xFEFF) + QStringLiteral("b\n");
        const VestrelDocument innerRead = MarkdownParser().parse(inner);
        QCOMPARE(innerRead.blocks[1]->as<ParagraphBlock>()->source().text(),
                 QChar(0xFEFF) + QStringLiteral("b"));
        QCOMPARE(MarkdownSerializer().serializePreserving(innerRead), inner);
        // A lone surrogate reads as the replacement character.
        const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
        // UTF-8 has no form for half a surrogate pair, so the original code unit cannot be
        // recovered from the text kept.
        QCOMPARE(MarkdownParser().parse(lone).blocks[0]->as<ParagraphBlock>()->source().text(),
                 QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b"));
        // A document built by code is written canonically.
        QCOMPARE(MarkdownSerializer().serializePreserving(VestrelDocument(document.blocks)),
                 QStringLiteral("# a\n\nb"));
    }

    void writesBuiltBlocks() {
        // These blocks come from constructors, not from the parser, so what is written depends on
        // their fields alone. The callout has no title and the first table no cells in need of
        // escaping.
        const BlockList blocks = {
            std::make_shared<const CalloutBlock>(
                CalloutType::warning, std::nullopt,
                BlockList{std::make_shared<const ParagraphBlock>(text("p"))}),
            std::make_shared<const ListBlock>(
                true, 3, QList<ListItem>{{InlineList{text("a")}}, {InlineList{text("b")}}}),
            std::make_shared<const TableBlock>(
                QList<TableRow>{{text("a"), text("b")}},
                QList<TableAlign>{TableAlign::left, TableAlign::none}),
            std::make_shared<const ParagraphBlock>(InlineList{std::make_shared<const LinkNode>(
                QStringLiteral("u"), QStringLiteral("t"), text("x"))}),
            std::make_shared<const TableBlock>(QList<TableRow>{}, QList<TableAlign>{}),
            std::make_shared<const CodeBlock>(QString(), QStringLiteral("a\n```\nb")),
        };
        // The table without rows writes nothing but keeps its place between separators, which is
        // why four line ends stand before the code fence. A start of 3 numbers the list 3 and 4.
        QCOMPARE(MarkdownSerializer().serialize(blocks),
                 QStringLiteral("> [!WARNING]\n> p\n\n3. a\n4. b\n\n| a | b |\n| :--- | --- |\n\n"
                                "[x](u \"t\")\n\n\n\n````\na\n```\nb\n````"));
        QCOMPARE(blocks[1]->toMarkdown(), QStringLiteral("3. a\n4. b"));
        QCOMPARE(std::make_shared<const HorizontalRuleBlock>()->toMarkdown(),
                 QStringLiteral("---"));
    }

    void fences_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("fence");
        // A fence has at least three backticks and is one longer than the longest run in the code:
        // none and two both give three, three gives four and five gives six.
        QTest::newRow("none") << "abc"
                              << "```";
        QTest::newRow("two") << "a``b"
                             << "```";
        QTest::newRow("three") << "```"
                               << "````";
        QTest::newRow("five") << "x`````y"
                              << "``````";
    }

    void fences() {
        QFETCH(QString, code);
        QFETCH(QString, fence);
        QCOMPARE(backtickFence(code), fence);
    }

    void inlineNodesWriteThemselves() {
        // Italic inside bold uses asterisks for both, giving three in a row. The opposite nesting
        // needs underscores for the inner pair, as the emphasis rows of `formats_data` show.
        const auto bold = std::make_shared<const BoldNode>(
            InlineList{std::make_shared<const ItalicNode>(text("w"))});
        QCOMPARE(bold->toMarkdown(), QStringLiteral("***w***"));
        QCOMPARE(
            std::make_shared<const HighlightNode>(HighlightColor::green, text("g"))->toMarkdown(),
            QStringLiteral("=={green}g=="));
        QCOMPARE(std::make_shared<const WikiLinkNode>(QStringLiteral("a"), QStringLiteral("b"))
                     ->toMarkdown(),
                 QStringLiteral("[[a|b]]"));
        QCOMPARE(std::make_shared<const KbdNode>(QStringLiteral("K"))->toMarkdown(),
                 QStringLiteral("<kbd>K</kbd>"));
        QCOMPARE(std::make_shared<const FootnoteRefNode>(QStringLiteral("1"))->toMarkdown(),
                 QStringLiteral("[^1]"));
        QCOMPARE(std::make_shared<const UnderlineNode>(text("u"))->toMarkdown(),
                 QStringLiteral("<u>u</u>"));
    }
};

YORV_TEST(SerializerTest)
#include "tst_serializer.moc"
