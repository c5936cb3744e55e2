/*
 * Checks the values a parsed document yields: word, character and minute counts, the plain text of
 * blocks, footnotes, list levels with their markers, and the printed names of enumerations. The
 * table-driven tests share one path: a slot ending in _data fills the rows, Qt Test runs the slot
 * of the same name once per row, and that slot parses the markdown with
 * VestrelDocument::fromMarkdown and compares the results. The tests share no state, so their order
 * does not matter.
 */
#include "common/test_main.h"
#include "editor_core/document/enums.h"
#include "editor_core/parser/markdown_parser.h"

#include <QTest>

#include <limits>

// Q_OBJECT in a .cpp file needs the moc include at the end of the file; without it the class does
// not link.
class DocumentTest : public QObject {
    Q_OBJECT

private slots:
    // Column names and types must match the QFETCH lines in statistics(), which look them up at
    // run time.
    void statistics_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("minutes");
        // Even an empty document takes one minute to read.
        QTest::newRow("empty") << "" << 0 << 0 << 1;
        // Each kanji is a word of its own: 3 + 1 = 4 words, and 3 kanji + 1 space + 4 letters = 8
        // characters.
        QTest::newRow("kanji and a word") << "\u6f22\u5b57\u8a9e word" << 4 << 8 << 1;
        QTest::newRow("kana runs") << "\u3072\u3089\u304c\u306a" << 4 << 4 << 1;
        // Zero-width joiners tie the three emoji into one grapheme cluster, and characters are
        // counted by cluster, not by code point.
        QTest::newRow("family emoji")
            << "\U0001F468\u200D\U0001F469\u200D\U0001F467" << 1 << 1 << 1;
        QTest::newRow("combining mark") << "e\u0301" << 1 << 1 << 1;
        QTest::newRow("blocks add nothing") << "ab\n\ncd" << 2 << 4 << 1;
        // The text left after parsing is "a b" and "c": 3 + 1 = 4 characters.
        QTest::newRow("syntax is not counted") << "# **a** b\n\n- c" << 3 << 4 << 1;
        // The space after the last word counts, hence 900. At 200 words a minute, 450 / 200 = 2.25
        // gives 2, while the 500 words of a later row give 2.5 and round up to 3.
        QTest::newRow("450 words") << QStringLiteral("w ").repeated(450) << 450 << 900 << 2;
        // A single Devanagari letter among 450 words lifts the time from 2 minutes to 3, so the
        // script of the text affects the reading rate.
        QTest::newRow("450 words one Indic")
            << (QStringLiteral("w ").repeated(449) + QStringLiteral("\u0928")) << 450 << 899 << 3;
        QTest::newRow("half rounds up") << QStringLiteral("w ").repeated(500) << 500 << 1000 << 3;
        QTest::newRow("white space kinds") << "a\u00a0b\u3000c\u0085d" << 4 << 7 << 1;
        QTest::newRow("next line splits words") << "a\u0085b" << 2 << 3 << 1;
        // The Bengali word has five code points but two clusters; the thumb with its skin tone
        // adds one, so 3 characters.
        QTest::newRow("emoji with modifier after Bengali")
            << "\u09AC\u09BE\u0982\u09B2\u09BE\U0001F44D\U0001F3FD" << 1 << 3 << 1;
        QTest::newRow("emoji after Bengali") << "\u0995\U0001F44D\U0001F44D" << 1 << 3 << 1;
        QTest::newRow("family emoji after Bengali")
            << "\u0995\U0001F468\u200D\U0001F469\u200D\U0001F467" << 1 << 2 << 1;
        // One letter, a keycap built from three code points and a flag built from two make 3
        // clusters, plus 2 spaces = 5.
        QTest::newRow("keycap and flag after Devanagari")
            << "\u0915 1\uFE0F\u20E3 \U0001F1EE\U0001F1F3" << 3 << 5 << 1;
        QTest::newRow("emoji with modifier") << "\U0001F44D\U0001F3FD" << 1 << 1 << 1;
        // 4 + 5 + 5 characters and two spaces = 16; the punctuation around the last word does not
        // make another word.
        QTest::newRow("Latin-1 letters") << "caf\u00e9 na\u00efve \u00bfqu\u00e9?" << 3 << 16 << 1;
        QTest::newRow("combining mark after a Latin-1 letter")
            << "\u00e9\u0301t\u00e9" << 1 << 3 << 1;
    }

    void statistics() {
        QFETCH(QString, markdown);
        QFETCH(int, words);
        QFETCH(int, characters);
        QFETCH(int, minutes);
        const VestrelDocument doc = VestrelDocument::fromMarkdown(markdown);
        QCOMPARE(doc.wordCount(), words);
        QCOMPARE(doc.characterCount(), characters);
        QCOMPARE(doc.readingTimeMinutes(), minutes);
    }

    void plainTexts_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("plain");
        // Cells are joined by a space and rows by a line break; the delimiter row leaves nothing.
        QTest::newRow("table") << "| a | b |\n|---|---|\n| c | d |"
                               << "a b\nc d";
        // The title line stays as an empty first line when there is no title, unlike a toggle,
        // which falls back to the text "Toggle".
        QTest::newRow("callout without title") << "> [!note]\n> x"
                                               << "\nx";
        QTest::newRow("callout with title") << "> [!note] T\n> x\n>\n> - y"
                                            << "T\nx\ny";
        QTest::newRow("toggle") << "> [!toggle]"
                                << "Toggle\n";
        QTest::newRow("quote") << "> a\n> > b"
                               << "a\nb";
        // The footnote reference adds no text, which leaves the two spaces around it side by side.
        // A wiki link gives its alias if it has one, else its target.
        QTest::newRow("inlines")
            << "*a* `c` $t$ [l](u) ![alt](i) [[w]] [[w|al]] [^f] <kbd>K</kbd> <u>u</u> ==h=="
            << "a c t l alt w al  K u h";
        QTest::newRow("list") << "1. a\n2. **b**"
                              << "a\nb";
        QTest::newRow("tasks") << "- [x] a\n- [ ] b"
                               << "a\nb";
        QTest::newRow("code") << "```js\nx\n```"
                              << "x";
        QTest::newRow("image block") << "![alt](p.png)"
                                     << "alt";
        // The URL does not stand in for an absent alt text.
        QTest::newRow("image without alt") << "![](p.png)"
                                           << "";
        QTest::newRow("rule") << "---"
                              << "";
        QTest::newRow("front matter") << "---\na: 1\n---"
                                      << "";
        QTest::newRow("diagram") << "```mermaid\ng\n```"
                                 << "g";
    }

    void plainTexts() {
        QFETCH(QString, markdown);
        QFETCH(QString, plain);
        const VestrelDocument doc = VestrelDocument::fromMarkdown(markdown);
        // A failed QCOMPARE returns from the slot, so front() is not reached on an empty list.
        QCOMPARE(doc.blocks.size(), 1);
        QCOMPARE(doc.blocks.front()->plainText(), plain);
    }

    void footnotes() {
        // Of the five lines written as definitions, the quoted one and the one with an empty label
        // give no entry, and the two for n share one.
        const VestrelDocument doc = VestrelDocument::fromMarkdown(QStringLiteral(
            "[^n]: x\n\n[^m]: other\n\ntext[^n]\n\n> [^q]:   quoted\n\n[^n]: y\n\n[^]: none"));
        const FootnoteMap notes = doc.footnotes();
        QCOMPARE(notes.size(), 2);
        // The later definition of n replaces the text, yet n keeps the place of its first
        // definition, ahead of m.
        QCOMPARE(notes[0], std::make_pair(QStringLiteral("n"), QStringLiteral("y")));
        QCOMPARE(notes[1], std::make_pair(QStringLiteral("m"), QStringLiteral("other")));
        QVERIFY(VestrelDocument().footnotes().isEmpty());
        // A quoted definition is "> [^q]..." after trimming: not a definition.
        const VestrelDocument list =
            VestrelDocument::fromMarkdown(QStringLiteral("[^a]:b\n[^c]: d"));
        QCOMPARE(list.footnotes().size(), 2);
    }

    // Levels are relative to the items above: 2, 3 and 4 columns nest alike; numbers count per
    // level and start again at 1 under a new parent; markers cycle per level.
    void itemLevelsAndMarkers_data() {
        // Levels and markers hold one entry per item, joined by spaces, so one string comparison
        // covers a whole list.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("levels");
        QTest::addColumn<QString>("markers");
        // The first written number sets the start: the list begins at 3 and the next item is 4,
        // though the text says 1.
        QTest::newRow("flat") << "3. a\n1. b"
                              << "0 0"
                              << "3. 4.";
        QTest::newRow("two spaces") << "1. a\n  1. b\n  1. c\n1. d"
                                    << "0 1 1 0"
                                    << "1. a. b. 2.";
        QTest::newRow("three then four spaces") << "1. a\n   1. b\n       1. c"
                                                << "0 1 2"
                                                << "1. a. i.";
        QTest::newRow("restarts under a new parent") << "1. a\n   1. b\n2. c\n   1. d"
                                                     << "0 1 0 1"
                                                     << "1. a. 2. a.";
        // Indents are 0, 4, 2, 4. The 2 is less than the 4 above it but deeper than the first
        // item, so level 1; the last 4 is deeper than that 2, so level 2.
        QTest::newRow("back to a level between two")
            << "- a\n    - b\n  - c\n    - d"
            << "0 1 1 2" << QStringLiteral("\u2022 \u25E6 \u25E6 \u25AA");
        // An indented first item has no item above to nest under, so it is level 0.
        QTest::newRow("first item deeper than the next")
            << "  - a\n- b"
            << "0 0" << QStringLiteral("\u2022 \u2022");
        // Decimal, letter and roman markers repeat every three levels, so level 3 is decimal
        // again.
        QTest::newRow("five levels of tabs") << "1. a\n\t1. b\n\t\t1. c\n\t\t\t1. d\n\t\t\t\t1. e"
                                             << "0 1 2 3 4"
                                             << "1. a. i. 1. a.";
        QTest::newRow("numbers written on nested items are not kept") << "1. a\n  27. b"
                                                                      << "0 1"
                                                                      << "1. a.";
    }
    void itemLevelsAndMarkers() {
        QFETCH(QString, markdown);
        QFETCH(QString, levels);
        QFETCH(QString, markers);
        const VestrelDocument doc = VestrelDocument::fromMarkdown(markdown);
        QCOMPARE(doc.blocks.size(), 1);
        const auto* list = doc.blocks.front()->as<ListBlock>();
        // A block of another kind would make this pointer null, and the lines below dereference
        // it.
        QVERIFY(list);
        const QList<int> found = itemLevels(list->items());
        // Numbers are worked out from the levels, so itemLevels must run first. The start value
        // applies to the top level; nested levels begin at 1.
        const QList<qint64> numbers = itemNumbers(found, list->start());
        QStringList levelTexts, markerTexts;
        for (qsizetype k = 0; k < found.size(); ++k) {
            levelTexts << QString::number(found[k]);
            markerTexts << levelMarker(list->ordered(), found[k], numbers[k]);
        }
        QCOMPARE(levelTexts.join(u' '), levels);
        QCOMPARE(markerTexts.join(u' '), markers);
    }

    void markerStyles() {
        // Letters go on like spreadsheet columns: 26 is z, 27 is aa, and 52 = 26 + 26 is az.
        QCOMPARE(levelMarker(true, 1, 27), QStringLiteral("aa."));
        QCOMPARE(levelMarker(true, 1, 52), QStringLiteral("az."));
        QCOMPARE(levelMarker(true, 2, 1994), QStringLiteral("mcmxciv."));
        // 4000 has no plain roman form and 0 has no letter, so both fall back to decimal.
        QCOMPARE(levelMarker(true, 2, 4000), QStringLiteral("4000."));
        QCOMPARE(levelMarker(true, 1, 0), QStringLiteral("0."));
        QCOMPARE(levelMarker(true, 3, 7), QStringLiteral("7."));
        QCOMPARE(levelMarker(false, 5, 1), QStringLiteral("\u25AA"));
        // Numbering past the largest qint64 wraps to the smallest; a plain signed addition would
        // overflow, which is undefined in C++.
        QCOMPARE(itemNumbers({0, 0}, std::numeric_limits<qint64>::max()),
                 (QList<qint64>{std::numeric_limits<qint64>::max(),
                                std::numeric_limits<qint64>::min()}));
    }

    void enumerationsPrint() {
        QCOMPARE(printed(CalloutType::warning), QStringLiteral("CalloutType.warning"));
        QCOMPARE(printed(TableAlign::none), QStringLiteral("TableAlign.none"));
        QCOMPARE(printed(DiagramType::sequence), QStringLiteral("DiagramType.sequence"));
        QCOMPARE(printed(FrontMatterFormat::toml), QStringLiteral("FrontMatterFormat.toml"));
        QCOMPARE(printed(HighlightColor::purple), QStringLiteral("HighlightColor.purple"));
        QCOMPARE(highlightColorFromName(u"pink"),
                 std::optional<HighlightColor>(HighlightColor::pink));
        // Colour names are matched with case, so "Pink" gives no value.
        QCOMPARE(highlightColorFromName(u"Pink"), std::nullopt);
    }
};

YORV_TEST(DocumentTest)
#include "tst_document.moc"
