/*
 * Checks that the parser and the serializer agree on which underscores are marks and which are
 * text. One test parses a line and compares a textual description of its inlines, one parses a
 * text and writes it back, and one starts from a text node built by hand, so that nothing was read
 * before the writing. That last test also parses what it wrote, so a lost or needless escape shows
 * up as a changed description. Rows are independent and share no state.
 */
#include "common/test_main.h"
#include "describe.h"
#include "editor_core/parser/inline_parser.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"
#include "round_trip.h"

#include <QTest>

// Underscores inside words belong to the words: identifiers, file names and URLs read as text
// and are written back as they were, while "_" and "__" at word boundaries stay emphasis.
class IntrawordUnderscoreTest : public QObject {
    Q_OBJECT

private slots:
    void reads_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, const char* input, const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(expected);
        };
        row("identifier", "snake_case_word", "\"snake_case_word\"");
        row("identifier and bracketed file name",
            "A snake_case_word and [VERSION_11_UPGRADE.md] here.",
            "\"A snake_case_word and [VERSION_11_UPGRADE.md] here.\"");
        row("file name with digits", "file_name_v2.md", "\"file_name_v2.md\"");
        row("digits grouped", "2_000_000", "\"2_000_000\"");
        row("letters beyond ASCII", "привет_мир_друг café_au_lait",
            "\"привет_мир_друг café_au_lait\"");
        // The bold letters lie above U+FFFF and take two UTF-16 units each in a QString, so the
        // unit beside an underscore is half of a surrogate pair and counts as a letter only when
        // the pair is read whole.
        row("letters outside the basic plane", "𝐀_x_𝐁", "\"𝐀_x_𝐁\"");
        row("doubled inside a word", "a__b__c", "\"a__b__c\"");
        row("tripled inside a word", "a___b___c", "\"a___b___c\"");
        row("bare URL", "see https://example.com/some_path_name?x_y=1 now",
            "\"see https://example.com/some_path_name?x_y=1 now\"");
        row("link destination", "[guide](https://example.com/a_b_c)",
            "Link(\"https://example.com/a_b_c\",-)(\"guide\")");
        row("link label", "[the_read_me_file](u)", "Link(\"u\",-)(\"the_read_me_file\")");
        // The last underscore could close, but the first follows a letter and cannot open, which
        // leaves both as text.
        row("opening after a word never pairs", "a_b_ c", "\"a_b_ c\"");
        row("closing before a word is no closing", "_a_b", "\"_a_b\"");
        row("italic spans an identifier", "_snake_case_", "I(\"snake_case\")");
        row("bold spans an identifier", "__snake_case__", "B(\"snake_case\")");
        // The first underscore opens after a space, the one between "b" and "c" is text, and the
        // last closes after "d".
        row("italic closes after the word", "a _b_c d_", "\"a \" I(\"b_c d\")");
        // The parser is given a\_b_ here: the escape takes the first underscore out of pairing and
        // loses its backslash, so the last one has nothing to close.
        row("escaped underscore before a run", "a\\_b_", "\"a_b_\"");
        row("italic at word boundaries", "an _italic_ word", "\"an \" I(\"italic\") \" word\"");
        row("bold at word boundaries", "a __bold__ word", "\"a \" B(\"bold\") \" word\"");
        row("bold italic", "___both___", "B(I(\"both\"))");
        row("in parentheses", "(_x_)", "\"(\" I(\"x\") \")\"");
        row("before a full stop", "_x_.", "I(\"x\") \".\"");
        // The character before the underscore is "*", not the letter "b", so the run can still
        // open.
        row("after punctuation", "**b**_x_", "B(\"b\") I(\"x\")");
        // A run at the start of a word opens and one followed by a full stop closes.
        row("dunder name then extension", "__init__.py", "B(\"init\") \".py\"");
        row("dunder name in a sentence", "call __init__ now", "\"call \" B(\"init\") \" now\"");
        row("dunder after a letter", "x__init__", "\"x__init__\"");
        row("asterisks inside a word", "un*frigging*believable",
            "\"un\" I(\"frigging\") \"believable\"");
        row("underscores inside a word", "un_frigging_believable", "\"un_frigging_believable\"");
        row("asterisks around an identifier", "*snake_case*", "I(\"snake_case\")");
    }

    void reads() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(testdescribe::inlines(InlineParser().parse(input)), expected);
    }

    // Reading then writing: the text itself wherever it holds no emphasis, else the emphasis
    // in its canonical marks. It is the same whether or not the writer may fall back on the
    // text the blocks were read from.
    void writes_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        auto same = [](const char* name, const char* input) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(input);
        };
        auto row = [](const char* name, const char* input, const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(input) << QString::fromUtf8(expected);
        };
        same("identifier and bracketed file name",
             "A snake_case_word and [VERSION_11_UPGRADE.md] here.");
        same("file name", "file_name_v2.md");
        same("URLs", "See https://example.com/some_path_name and "
                     "[guide](https://example.com/a_b_c).");
        same("heading", "# The snake_case_heading");
        same("list", "- item_one\n- item_two_b");
        same("table", "| col_a | col_b |\n| --- | --- |\n| x_1 | y_2_z |");
        same("emphasis around identifiers", "*in snake_case* and **very_long_name**");
        same("numbers and other scripts", "2_000_000 and привет_мир_друг");
        same("doubled inside words", "a__b__c and a___b___c");
        same("asterisks inside a word", "un*frigging*believable");
        row("underscore emphasis", "_italic_ and __bold__", "*italic* and **bold**");
        row("dunder name", "__init__.py", "**init**.py");
        row("in parentheses", "(_x_)", "(*x*)");
        // Where "*" cannot be used, "_" is only chosen away from letters and digits.
        same("italic opening a bold word", "__*x*y__");
        same("bold closing an italic word", "_y**x**_");
        // The closing "*" of the italic and the opening "**" of the bold meet as "***"; the letter
        // "y" before the italic rules out "_" there.
        row("italic and bold inside a word", "y*x*__z__", "y*x***z**");
    }

    void writes() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const BlockList read = MarkdownParser().parse(input).blocks;
        QCOMPARE(MarkdownSerializer().serialize(read), expected);
        // Without their source text the blocks leave the writer to work out the marks by itself,
        // and the result must be the same.
        QCOMPARE(MarkdownSerializer().serialize(roundtrip::withoutSources(read)), expected);
        // The check returns a description of the problem, so an empty string means that it passed.
        QCOMPARE(roundtrip::check(input, roundtrip::Sources::Dropped), QString());
    }

    // Text made by an edit is written with no escapes where its underscores cannot pair, and
    // with escapes that keep it text where they could.
    void writesTextNodes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asIs");
        QTest::newRow("identifier") << QStringLiteral("snake_case_word") << true;
        QTest::newRow("bracketed file name") << QStringLiteral("[VERSION_11_UPGRADE.md]") << true;
        QTest::newRow("URL") << QStringLiteral("https://example.com/a_b_c?d_e=f_g") << true;
        // The first run could open, but the second stands between "a" and "b" and cannot close, so
        // no escape is needed.
        QTest::newRow("doubled") << QStringLiteral("__a__b") << true;
        QTest::newRow("pairs at word boundaries") << QStringLiteral("an _x_ y") << false;
        // The second run is followed by a full stop and can close, so without escapes this would
        // read back as a bold "init".
        QTest::newRow("dunder name") << QStringLiteral("__init__.py") << false;
    }

    void writesTextNodes() {
        QFETCH(QString, text);
        QFETCH(bool, asIs);
        const InlineList inlines{std::make_shared<const TextNode>(text)};
        const BlockList blocks{std::make_shared<const ParagraphBlock>(inlines)};
        const QString written = MarkdownSerializer().serialize(blocks);
        // Only whether the text changed is compared; where the escapes go is left open.
        QCOMPARE(written == text, asIs);
        // Applies to both kinds of row: whatever was written must read back as the one text node
        // it came from.
        QCOMPARE(testdescribe::inlines(InlineParser().parse(written)),
                 testdescribe::inlines(inlines));
    }
};

YORV_TEST(IntrawordUnderscoreTest)
#include "tst_intraword_underscores.moc"
