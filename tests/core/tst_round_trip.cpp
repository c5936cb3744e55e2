#include "common/test_main.h"
#include "round_trip.h"

#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

QString visible(const QString& s) {
    QString out = s;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'\n', QStringLiteral("\\n"));
    out.replace(u'\r', QStringLiteral("\\r"));
    out.replace(u'\t', QStringLiteral("\\t"));
    return out;
}

// Tricky inputs: syntax that must survive a save as what it was.
// clang-format off
const char* const kTricky[] = {
    "\\*a\\*",
    "5 * 3 and a_b and $5",
    "\\*a\\* and 5 * 3",
    "a \\| b | c\n---|---\nd \\| e | f",
    "`a|b` | \\` | c\n---|---|---",
    "---\n\ntext\n\n---",
    "> ---\n> \n> x\n> ---",
    "***\n\nx\n\n---",
    "C:\\\\Users\\\\me",
    "trailing \\\\",
    "\\# not a heading\n\n\\- not a list\n\n1\\. not ordered\n\n\\> not a quote",
    "a\n\\- b\n\\# c\n\\> d\n\\---",
    "\\---\n\n\\***\n\n\\+++\nx\n+++",
    "\\$$\nx",
    "a|b\n\\-",
    "\\```\ncode",
    "\\~~~",
    "\\[[w]] \\[^1] \\[l](u) \\![i](u)",
    "\\<u>u\\</u> \\<kbd>k\\</kbd>",
    "\\=={green}x==",
    "==\\{green}x==",
    "*a **b***",
    "_**a**_",
    "*_x_*",
    "**__x__**",
    "***__x__***",
    "*a*b*c*",
    "\\`code\\`",
    "`a\\` b`",
    "| `a\\`` | x |\n|---|---|",
    "[a\\]b](u)",
    "[\\^a](u)",
    "[a](u \"t\")",
    "[a](u \"a\\)\")",
    "- a\n- \\[ ] b",
    "- \\[ ] b\n- c",
    "- [ ] \\[x] y",
    "1. a\n1. b\n3. c",
    "# \\ a",
    "- \\ a",
    "| \\ a | b |\n|---|---|",
    "> \\[!NOTE] x",
    "> [!NOTE]\n> \\[!TIP] y",
    "a\\\n\\\nb",
    "\\ \nb",
    "a\r\r\nb",
    "```\na\r\r\n```",
    "> a\r\r\n> b",
    "> > a\r\r\n> > b\r\r\nc",
    "$$\nx\r\r\n$$",
    "```` `x\ncode\n````",
    "~~~`x\ncode\n~~~",
    "<u></u>",
    "[](u)",
    "==a== ==b==",
    "~a~~b~",
    "**a***b*",
    "[[a]]]",
    "a\u00a0\n\\\u00a0\nb",
    "\u2028x",
    "# a\u2028b",
    "- a\u2028b",
    "\\\\*a*",
    "*\\\\*",
    "![a](b) \\\nc",
    "!\\[a](b)",
    "x\n\n![a](b)\n\n![a[b]](c)",
    "=={pink}x== =={Pink}y==",
    "h~2~o and x^2^",
    "$a$b$ $$c$$",
    "[x](y) [[z|w]] [^n]: note",
    "[^1]: first\n\n[^1]: second",
    // Found by fuzzing: emphasis nested three deep, alternating marks.
    "__** ***__z_z__*** *a \"*b**_",
    "_**a**_ *_x_G $*__** ***__z_z__*** *a \"*b**_",
    "*\\***_a_b***",
    // Found by fuzzing: marks that only a choice made for the whole run of spans can keep.
    "__** *a*_*_**__",     // two italics side by side inside two bolds
    "_**** *a***_",        // an italic opening right after "***"
    "_ **** *a***_",       // ... whose "*" would start a list item
    "_\n*\\ *\n_ ",        // a mark starting a line before a space: the space is escaped
    "**\n**_\n_ ",         // marks forming a rule on a line of their own
    "**\n**_\n_ \n_ \n_ ", // ... and list markers on three lines
    "**\n**_\n_ _\n_ _\n_ ", // list markers on many lines: each span's mark found at once
    "**\n**_\n_**\n****_\n**_\n_**\n**_\n_", // rules on many lines: neighbours kept apart
    "***_\n_\n***_\n_",    // a rule made of the marks of a span and its grandchild
    "_*\n***\\\n**_",       // a rule of marks only, kept a paragraph line by escaping its line feed
    "**\n*****_\n_\n***_\n_*\n****_\n__***\n***_\n_\n***_", // ... on many lines
    "**_\n$`**$`_**",      // "**" in math that a backtick pair hides from the search for "**"
    "_$`$*_$`$`_`*_",      // italics nested three deep, their marks hidden by backticks in math
    "_$`$***z****a**b**_$`$`_`*_", // ... among seven spans: text backticks must stay raw
    "**_\n$`$***_*_***_*$*_`_**",  // ... and a backtick in math pairing with one in text
    "_*$\n*_*$\n**_$\n_**2**$`$*_*$\n**_$\n_**`*_`_", // ... eleven spans, marks on their own lines
    "_*$`$*$\n**_x_***$\n**_$\n_*_y_** *`*_*-**-**-*", // ... thirteen spans
    "**_z_***$`$*$\n**_x_***$\n**_$\n_*_y_** *`*_*-**-**-*_", // ... sixteen
    // Found by fuzzing: images, link labels and lists.
    "![](b\n)",            // an image alone in a paragraph, not an image block
    "![]( ()\\\n\\",       // text that looks like an image block
    "[*[\\*`]`]()",        // a text "[" in a label balancing the "]" of a code span
    "[\\[[`]`]()",         // one text "[" of two doing so
    "[\\[[\\[[`]]`]()",    // text "[" raw and escaped in turn: two raw ones would open a wiki link
    "[[`][`]`]()_*_",      // ... and two raw ones that no "]]" follows
    "_*[*_[[`][`]`]()",    // ... after nested italics that need their marks planned
    "[[[`](]`\\[]()",      // brackets in a label's code count: two text "[" raw, one escaped
    "_[`[`]`]()_*\n*_`_",  // ... with text backticks raw and the italic's marks chosen with them
    "* \n* \n* ",          // empty items: one less with every save, until none is left
    "* x\n* \n* ",         // ... after a full item, the bare marker left becomes a paragraph
    "* * \n* \n* ",        // ... and then the space ending the item before them
    "* |\n* \n* >",        // a bar in the first item over an empty one: not a table
    "* |\n* | -\n* x",     // ... over one that would read as a delimiter row
    "x | `[^a|b]\n---|---", // a last cell that ends inside what the row splitter takes for code
    "[\\[]()[[`][`]`]()",    // two labels: a "[" after the opening escaped in one, raw in the other
    ">>\n>>[!warn]*~_+_",    // a callout marker read from a quote's second line, escaped once written
    // Quoted children joined by one line feed: the text settles in one save.
    ">>>\n>\n>>\n>\n>>>",    // an empty quote between two, read as the blank line parting them
    ">- \n>$$",             // an empty last item, then empty math whose fence the text takes
    "> a\n>\n> $$",         // a paragraph, then empty math
};

// Inlines whose canonical form the writer's search for marks does not find: they are written
// as they were read.
const char* const kKeptAsRead[] = {
    // seventeen spans, their marks hidden by backticks in math pairing with later ones
    "***_]_*\n**\n*_$`$*_$`$`_`*__\n_*_\n_*\n****_* __* *___ _",
    // ... in a heading, a list item and a table cell
    "# ***_]_* ** *_$`$*_$`$`_`*__ _*_ _* ****_* __* *___ _",
    "- ***_]_* ** *_$`$*_$`$`_`*__ _*_ _* ****_* __* *___ _\n- b",
    "a | ***_]_* ** *_$`$*_$`$`_`*__ _*_ _* ****_* __* *___ _\n---|---",
    // a link address read across a line feed: on one line, with a bar, over a row of code
    // that reads as a table's delimiter row
    "[a](\nb) `|\n|-|\nc`",
    // nested labels a quote's second line, kept as read after an empty first line
    ">>\n>>[!warn][\\[[[`][`]*]()]()",
};
// clang-format on

// Nested lists: each item keeps its indent, and ordered items are numbered per level.
struct NestedList {
    const char* input;
    const char* written;
};
const NestedList kNestedLists[] = {
    {"- a\n  - b\n- c", "- a\n  - b\n- c"},
    {"1. a\n   1. b\n      1. c\n2. d", "1. a\n   1. b\n      1. c\n2. d"},
    {"- a\n   - b\n      - c", "- a\n   - b\n      - c"},
    {"- a\n    - b\n        - c\n            - d\n                - e",
     "- a\n    - b\n        - c\n            - d\n                - e"},
    {"- a\n\t- b\n\t\t- c\n\t\t\t- d\n\t\t\t\t- e",
     "- a\n    - b\n        - c\n            - d\n                - e"},
    {"- a\n  - b\n    - c\n      - d\n        - e\n- f",
     "- a\n  - b\n    - c\n      - d\n        - e\n- f"},
    {"* a\n  + b\n    - c", "- a\n  - b\n    - c"},
    {"1. a\n   7. b\n   8. c\n2. d\n   4. e", "1. a\n   1. b\n   2. c\n2. d\n   1. e"},
    {"5. a\n   1. b\n      9. c\n   3. d\n9. e", "5. a\n   1. b\n      1. c\n   2. d\n6. e"},
    {"1. a\n   - b\n   - c\n2. d\n   1. e", "1. a\n\n   - b\n   - c\n\n2. d\n   1. e"},
    {"- a\n  1. b\n  2. c\n- d", "- a\n\n  1. b\n  2. c\n\n- d"},
    {"- a\n  - [ ] b\n  - [x] c\n- d", "- a\n  - [ ] b\n  - [x] c\n- d"},
    {"- [ ] a\n  - [x] b\n    - [ ] c\n- [X] d", "- [ ] a\n  - [x] b\n    - [ ] c\n- [x] d"},
    {"- [ ] a\n\t- b", "- [ ] a\n\n    - b"},
    {"  - a\n- b\n    - c", "  - a\n- b\n    - c"},
    {"- a\n    - b\n  - c", "- a\n    - b\n  - c"},
    {"> - a\n>   - b\n>     1. c", "> - a\n>   - b\n>     1. c"},
    {"- a|b\n  * | -", "- a|b\n  * | -"},
    {"- \\ a\n  - \\ b", "- \\ a\n  - \\ b"},
};

} // namespace

class RoundTripTest : public QObject {
    Q_OBJECT

private slots:
    void trickyInputs_data() {
        QTest::addColumn<QString>("input");
        for (const char* input : kTricky)
            QTest::newRow(qPrintable(visible(QString::fromUtf8(input))))
                << QString::fromUtf8(input);
    }

    // Written both from what was read and from the same inlines without their source text:
    // the writer finds these forms by itself.
    void trickyInputs() {
        QFETCH(QString, input);
        for (const auto sources : {roundtrip::Sources::Kept, roundtrip::Sources::Dropped}) {
            const QString problem = roundtrip::check(input, sources);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            const QString unstable = roundtrip::checkIdempotent(input, sources);
            QVERIFY2(unstable.isEmpty(), qPrintable(unstable));
        }
    }

    void nestedLists_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");
        for (const NestedList& list : kNestedLists)
            QTest::newRow(qPrintable(visible(QString::fromUtf8(list.input))))
                << QString::fromUtf8(list.input) << QString::fromUtf8(list.written);
    }

    // Read, written at their levels and read again unchanged; written once more, unchanged.
    void nestedLists() {
        QFETCH(QString, input);
        QFETCH(QString, written);
        const VestrelDocument read = MarkdownParser().parse(input);
        QCOMPARE(MarkdownSerializer().serialize(read), written);
        for (const auto sources : {roundtrip::Sources::Kept, roundtrip::Sources::Dropped}) {
            const QString problem = roundtrip::check(input, sources);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            const QString unstable = roundtrip::checkIdempotent(input, sources);
            QVERIFY2(unstable.isEmpty(), qPrintable(unstable));
        }
        QCOMPARE(MarkdownSerializer().serialize(MarkdownParser().parse(written)), written);
    }

    void keptAsRead_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept"); // what must be written as it was read
        for (const char* input : kKeptAsRead) {
            const QString text = QString::fromUtf8(input);
            QString kept = text;
            if (text.startsWith(u'>'))
                kept = text.section(u'\n', -1).sliced(2);
            else if (text.startsWith(u'#') || text.startsWith(u'-'))
                kept = text.sliced(2).section(u'\n', 0, 0);
            else if (text.contains(u'|'))
                kept = text.section(u'\n', 0, 0).section(QStringLiteral(" | "), 1);
            QTest::newRow(qPrintable(visible(text))) << text << kept;
        }
    }

    // The text the inlines were read from is what is written, and it reads back.
    void keptAsRead() {
        QFETCH(QString, input);
        QVERIFY2(roundtrip::check(input, roundtrip::Sources::Dropped) != QString(),
                 "the writer's own search now finds this form: move it to the tricky inputs");
        const QString problem = roundtrip::check(input);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString unstable = roundtrip::checkIdempotent(input);
        QVERIFY2(unstable.isEmpty(), qPrintable(unstable));
        QFETCH(QString, kept);
        const QString written = MarkdownSerializer().serialize(MarkdownParser().parse(input));
        QVERIFY2(written.contains(kept), qPrintable(written));
    }

    // Short random texts over the syntax characters: every one must survive a save.
    void randomSyntaxSoup() {
        static const QString alphabet =
            QStringLiteral("*_~=^$`[]()!<>|\\#-+.:{}  \n\n\rax1ugkbd/\u00a0");
        QRandomGenerator random(20260101);
        int failures = 0;
        QString firstProblem;
        for (int n = 0; n < 20000; ++n) {
            const int length = 1 + int(random.bounded(24));
            QString text;
            for (int i = 0; i < length; ++i)
                text += alphabet[int(random.bounded(alphabet.size()))];
            const QString problem = roundtrip::checkBoth(text);
            if (!problem.isEmpty() && failures++ == 0)
                firstProblem = QStringLiteral("input: %1\n%2").arg(visible(text), visible(problem));
        }
        QVERIFY2(
            failures == 0,
            qPrintable(QStringLiteral("%1 failures; first:\n%2").arg(failures).arg(firstProblem)));
    }

    // Generated documents mixing every construct.
    void generatedDocuments() {
        static const char* const inlineBits[] = {"word",
                                                 "two words",
                                                 "*it*",
                                                 "**bold**",
                                                 "***both***",
                                                 "_u_",
                                                 "__uu__",
                                                 "~~s~~",
                                                 "~sub~",
                                                 "^sup^",
                                                 "==hi==",
                                                 "=={green}g==",
                                                 "<u>under</u>",
                                                 "`code`",
                                                 "$x^2$",
                                                 "[link](http://x.y \"T\")",
                                                 "![img](p.png)",
                                                 "[[Wiki|alias]]",
                                                 "[^1]",
                                                 "<kbd>Ctrl</kbd>",
                                                 "\\*",
                                                 "\\_",
                                                 "\\\\",
                                                 "\\|",
                                                 "|",
                                                 "*",
                                                 "_",
                                                 "$",
                                                 "`",
                                                 "[",
                                                 "]",
                                                 "#",
                                                 "- ",
                                                 "1. ",
                                                 "> ",
                                                 "---",
                                                 "+++",
                                                 "\u65e5\u672c",
                                                 "\u0928\u092e",
                                                 " ",
                                                 "  ",
                                                 "\U0001F468\u200D\U0001F469\u200D\U0001F467"};
        QRandomGenerator random(7);
        auto inlineText = [&](int maxBits) {
            QString s;
            const int bits = 1 + int(random.bounded(maxBits));
            for (int i = 0; i < bits; ++i)
                s += QString::fromUtf8(inlineBits[random.bounded(int(std::size(inlineBits)))]);
            return s;
        };
        auto block = [&](auto& self, int depth) -> QString {
            switch (random.bounded(depth > 2 ? 12 : 15)) {
            case 0:
                return QStringLiteral("#").repeated(1 + int(random.bounded(6))) + u' ' +
                       inlineText(4);
            case 1:
                return QStringLiteral("```js\n") + inlineText(3) + QStringLiteral("\n```");
            case 2:
                return QStringLiteral("$$\n") + inlineText(2) + QStringLiteral("\n$$");
            case 3:
                return QStringLiteral("- ") + inlineText(3) + QStringLiteral("\n- ") +
                       inlineText(3);
            case 4:
                return QStringLiteral("3. ") + inlineText(3) + QStringLiteral("\n4. ") +
                       inlineText(3);
            case 5:
                return QStringLiteral("- [ ] ") + inlineText(3) + QStringLiteral("\n- [x] ") +
                       inlineText(3);
            case 6:
                return QStringLiteral("| ") + inlineText(2) + QStringLiteral(" | ") +
                       inlineText(2) + QStringLiteral(" |\n|:--|--:|\n| ") + inlineText(2) +
                       QStringLiteral(" |");
            case 7:
                return QStringLiteral("---");
            case 8:
                return QStringLiteral("![alt](a.png)");
            case 9:
                return QStringLiteral("```mermaid\ngraph TD\n```");
            case 10:
            case 11:
                return inlineText(6) + u'\n' + inlineText(6);
            default: {
                QString inner = self(self, depth + 1);
                if (random.bounded(2))
                    inner += QStringLiteral("\n\n") + self(self, depth + 1);
                QString quoted;
                static const char* const headers[] = {"", "[!WARNING] Careful\n",
                                                      "[!TOGGLE] More\n", "[!note]\n"};
                quoted += QString::fromUtf8(headers[random.bounded(4)]);
                quoted += inner;
                QStringList lines = quoted.split(u'\n');
                for (QString& line : lines)
                    line.prepend(QStringLiteral("> "));
                return lines.join(u'\n');
            }
            }
        };
        int failures = 0;
        QString firstProblem;
        for (int n = 0; n < 1500; ++n) {
            QString doc;
            if (random.bounded(4) == 0)
                doc += QStringLiteral("---\ntitle: x\n---\n");
            const int blocks = 1 + int(random.bounded(6));
            for (int b = 0; b < blocks; ++b) {
                if (b > 0)
                    doc += QStringLiteral("\n\n");
                doc += block(block, 0);
            }
            QString problem = roundtrip::check(doc);
            if (problem.isEmpty())
                problem = roundtrip::checkIdempotent(doc);
            if (!problem.isEmpty() && failures++ == 0)
                firstProblem = QStringLiteral("input: %1\n%2").arg(visible(doc), visible(problem));
        }
        QVERIFY2(
            failures == 0,
            qPrintable(QStringLiteral("%1 failures; first:\n%2").arg(failures).arg(firstProblem)));
    }
};

YORV_TEST(RoundTripTest)
#include "tst_round_trip.moc"
