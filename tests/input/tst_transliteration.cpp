/*
 * Checks the transliteration schemes from three sides: their tables, their output for chosen
 * words, and their agreement with a second implementation on random words. The table tests take
 * Hindi as the base and compare other schemes with it, either directly or after moving its code
 * points into another Unicode block. The word tests show how those entries work together with the
 * two final flags, the final forms and the rule that the longest key wins. The tests only read the
 * shared list of schemes, so they don't depend on each other's order.
 */
#include "common/test_main.h"
#include "editor_core/input/transliteration.h"
#include "editor_core/input/transliteration_reference.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <initializer_list>

namespace {

// Text from code points; ASCII characters may be written as character literals.
QString cps(std::initializer_list<char32_t> codePoints) {
    QString text;
    for (char32_t c : codePoints)
        text += QChar::fromUcs4(c);
    return text;
}

// "U+0915 U+094D U+0937": failures then show code points, comparable with the code charts.
QString codePoints(const QString& text) {
    // toUcs4 joins surrogate pairs, so U+1F600 is one entry and not two. The width of four is a
    // minimum; longer values are written in full.
    QStringList parts;
    for (char32_t c : text.toUcs4())
        parts << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

const TransliterationScheme& schemeNamed(const QString& name) {
    const int index = transliterationSchemeIndex(name);
    // A misspelt name in a row ends the whole run here, before the index -1 could reach at().
    if (index < 0)
        qFatal("no scheme named %s", qPrintable(name));
    return transliterationSchemes().at(index);
}

QStringList keyStrings(std::span<const QLatin1String> keys) {
    QStringList list;
    for (QLatin1String key : keys)
        list << QString(key);
    return list;
}

QString shifted(const QString& devanagari, char16_t offset) {
    QString text = devanagari;
    for (QChar& c : text) {
        // Only code points of the Devanagari block move, each by itself: with offset 0x80, U+0915
        // becomes U+0995. Anything else in an entry stays as it is.
        if (c.unicode() >= 0x0900 && c.unicode() <= 0x097F)
            c = QChar(char16_t(c.unicode() + offset));
    }
    return text;
}

// The keys whose entry in map is not the Devanagari entry moved by offset: changed, missing
// or added.
QStringList differingKeys(const TransliterationScheme::KeyMap& map,
                          const TransliterationScheme::KeyMap& devanagari, char16_t offset) {
    // The first pass finds keys that are missing from map or have another value, the second finds
    // keys that only map has.
    QSet<QString> keys;
    for (auto it = devanagari.cbegin(); it != devanagari.cend(); ++it) {
        if (!map.contains(it.key()) || map.value(it.key()) != shifted(it.value(), offset))
            keys.insert(it.key());
    }
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!devanagari.contains(it.key()))
            keys.insert(it.key());
    }
    // A QSet has no fixed order, so the keys are sorted to be comparable as a list.
    QStringList sorted = keys.values();
    sorted.sort();
    return sorted;
}

// Both sides of a comparison go through the same sort, so the data rows may list their keys in
// whatever order is handy.
QStringList sortedKeys(QStringList keys) {
    keys.sort();
    return keys;
}

} // namespace

class TransliterationTest : public QObject {
    Q_OBJECT

private slots:
    void schemesInIndexOrder() {
        // With finalAMatra, an "a" that ends the word after a consonant is written as the long
        // sign. With finalVirama, a consonant that ends the word without a vowel gets the virama.
        // Tamil has both flags; Manipuri, Odia and Santali have neither.
        struct Row {
            const char* name;
            bool finalAMatra;
            bool finalVirama;
        };
        const Row expected[] = {
            {"Assamese", true, false},  {"Bengali", true, false},   {"Bodo", true, false},
            {"Dogri", true, false},     {"Gujarati", true, false},  {"Hindi", true, false},
            {"Kannada", false, true},   {"Konkani", true, false},   {"Maithili", true, false},
            {"Malayalam", false, true}, {"Manipuri", false, false}, {"Marathi", true, false},
            {"Nepali", true, false},    {"Odia", false, false},     {"Punjabi", true, false},
            {"Sanskrit", false, true},  {"Santali", false, false},  {"Tamil", true, true},
            {"Telugu", false, true},
        };
        const QList<TransliterationScheme>& schemes = transliterationSchemes();
        // QCOMPARE leaves the function when it fails, so the loop below can't run past the end of
        // expected.
        QCOMPARE(schemes.size(), qsizetype(std::size(expected)));
        for (qsizetype i = 0; i < schemes.size(); ++i) {
            QCOMPARE(schemes[i].name(), QString::fromLatin1(expected[i].name));
            QCOMPARE(schemes[i].finalAMatra(), expected[i].finalAMatra);
            QCOMPARE(schemes[i].finalVirama(), expected[i].finalVirama);
            // This also shows that the names are unique: with two equal names, the lookup could
            // match only one of the two indexes.
            QCOMPARE(transliterationSchemeIndex(schemes[i].name()), int(i));
        }
    }

    // Upper and lower case and a trailing space count. An unknown name, the empty one included,
    // gives -1. The default index 5 is that of Hindi.
    void lookupByExactName() {
        QCOMPARE(transliterationSchemeIndex(u"Hindi"), 5);
        QCOMPARE(transliterationSchemeIndex(u"Telugu"), 18);
        QCOMPARE(transliterationSchemeIndex(u"hindi"), -1);
        QCOMPARE(transliterationSchemeIndex(u"Hindi "), -1);
        QCOMPARE(transliterationSchemeIndex(u""), -1);
        QCOMPARE(transliterationSchemeIndex(u"off"), -1);
        QCOMPARE(defaultTransliterationSchemeIndex(), 5);
    }

    void fixedKeyListsInMatchingOrder() {
        QCOMPARE(keyStrings(TransliterationScheme::modifierKeys()), QStringList({"M", "H", "~"}));
        // Longer keys stand before shorter ones, so "chh" comes before "ch" and "ch" before "c".
        // The first key that matches in this order is therefore also the longest.
        QCOMPARE(
            keyStrings(TransliterationScheme::consonantKeys()),
            QStringList({"chh", "kh", "gh", "ch", "jh", "ny", "ng", "Th", "Dh", "th", "dh", "ph",
                         "bh",  "sh", "Sh", "zh", "Rh", "jn", "Gy", "k",  "g",  "c",  "j",  "T",
                         "D",   "N",  "t",  "d",  "n",  "p",  "b",  "m",  "y",  "r",  "R",  "l",
                         "L",   "v",  "w",  "s",  "h",  "z",  "q",  "x",  "f"}));
        QCOMPARE(keyStrings(TransliterationScheme::vowelKeys()),
                 QStringList({"RRi", "aa", "ii", "uu", "ee", "oo", "ai", "au", "E", "O", "a", "i",
                              "u", "e", "o"}));
    }

    // As the tables are equal, a different result for the same word, such as "kya" in Hindi and in
    // Sanskrit, can come only from the final flags.
    void devanagariSchemesShareOneTable() {
        const TransliterationScheme& hindi = schemeNamed("Hindi");
        for (const char* name :
             {"Bodo", "Dogri", "Konkani", "Maithili", "Marathi", "Nepali", "Sanskrit"}) {
            const TransliterationScheme& s = schemeNamed(QString::fromLatin1(name));
            QCOMPARE(s.consonants(), hindi.consonants());
            QCOMPARE(s.vowels(), hindi.vowels());
            QCOMPARE(s.vowelSigns(), hindi.vowelSigns());
            QCOMPARE(s.modifiers(), hindi.modifiers());
            QCOMPARE(s.virama(), hindi.virama());
            QVERIFY(s.finalForms().isEmpty());
        }
        QCOMPARE(hindi.consonants().size(), 44); // every consonant key but "zh"
        QVERIFY(!hindi.consonants().contains("zh"));
        QCOMPARE(hindi.vowels().size(), 15);
        // A consonant already carries the vowel a, so there is nothing to write for it after a
        // consonant.
        QCOMPARE(hindi.vowelSigns().size(), 14); // no sign for "a"
        QVERIFY(!hindi.vowelSigns().contains("a"));
    }

    // Pins which keys of each moved scheme differ from the Devanagari table moved into the
    // script's block: exactly the exceptions, nothing else.
    void movedTablesDifferOnlyByTheirExceptions_data() {
        // The offset is the distance from the Devanagari block at U+0900 to the block of the
        // script, so 0x80 leads to U+0980. The last column is no list of differences but names all
        // keys that have a final form.
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("consonants");
        QTest::addColumn<QStringList>("vowels");
        QTest::addColumn<QStringList>("signs");
        QTest::addColumn<QStringList>("modifiers");
        QTest::addColumn<QStringList>("finalForms");

        // L and q are listed because they have no entry here, while v, w, z and f have one that
        // differs from the moved entry.
        QTest::newRow("Bengali") << "Bengali" << 0x80 << QStringList{"L", "q", "v", "w", "z", "f"}
                                 << QStringList{"RRi"} << QStringList{"RRi"} << QStringList{}
                                 << QStringList{};
        QTest::newRow("Assamese") << "Assamese" << 0x80
                                  << QStringList{"L", "q", "v", "w", "z", "f", "r"}
                                  << QStringList{"RRi"} << QStringList{"RRi"} << QStringList{}
                                  << QStringList{};
        QTest::newRow("Punjabi") << "Punjabi" << 0x100
                                 << QStringList{"Rh", "x", "jn", "Gy", "L", "sh", "Sh", "q", "R"}
                                 << QStringList{"RRi"} << QStringList{"RRi"} << QStringList{}
                                 << QStringList{};
        QTest::newRow("Gujarati") << "Gujarati" << 0x180 << QStringList{"q", "R", "Rh", "z", "f"}
                                  << QStringList{} << QStringList{} << QStringList{}
                                  << QStringList{};
        QTest::newRow("Odia") << "Odia" << 0x200 << QStringList{"q", "v", "w", "z", "f"}
                              << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        // Many keys share the letter of a plain stop. Moving the Hindi "g", U+0917, would give
        // U+0B97, but the entry is U+0B95, the letter of "k".
        QTest::newRow("Tamil") << "Tamil" << 0x280
                               << QStringList{"jh", "q", "Rh", "Gy", "kh", "g",  "gh", "chh",
                                              "Th", "D", "Dh", "th", "d",  "dh", "ph", "b",
                                              "bh", "f", "sh", "z",  "R",  "zh"}
                               << QStringList{"RRi", "e", "o"} << QStringList{"RRi", "e", "o"}
                               << QStringList{"M", "~"} << QStringList{"n"};
        // The Hindi sign for "e" is U+0947 and would move to U+0C47. Telugu has the short U+0C46
        // for this key, so it counts as an exception.
        QTest::newRow("Telugu") << "Telugu" << 0x300 << QStringList{"q", "Rh", "z", "f", "R"}
                                << QStringList{"e", "o"} << QStringList{"e", "o"} << QStringList{}
                                << QStringList{};
        QTest::newRow("Kannada") << "Kannada" << 0x380 << QStringList{"q", "R", "Rh", "z", "f"}
                                 << QStringList{"e", "o"} << QStringList{"e", "o"}
                                 << QStringList{"~"} << QStringList{};
        // "au" is an exception among the signs only: the independent vowel is the moved U+0D14,
        // but the sign is U+0D57.
        QTest::newRow("Malayalam")
            << "Malayalam" << 0x400 << QStringList{"q", "Rh", "z", "f", "R", "zh"}
            << QStringList{"e", "o"} << QStringList{"e", "o", "au"} << QStringList{"~"}
            << QStringList{"n", "N", "r", "l", "L", "m"};
    }

    void movedTablesDifferOnlyByTheirExceptions() {
        QFETCH(QString, scheme);
        QFETCH(int, offset);
        QFETCH(QStringList, consonants);
        QFETCH(QStringList, vowels);
        QFETCH(QStringList, signs);
        QFETCH(QStringList, modifiers);
        QFETCH(QStringList, finalForms);
        const TransliterationScheme& deva = schemeNamed("Hindi");
        const TransliterationScheme& s = schemeNamed(scheme);
        const char16_t off = char16_t(offset);
        QCOMPARE(differingKeys(s.consonants(), deva.consonants(), off), sortedKeys(consonants));
        QCOMPARE(differingKeys(s.vowels(), deva.vowels(), off), sortedKeys(vowels));
        QCOMPARE(differingKeys(s.vowelSigns(), deva.vowelSigns(), off), sortedKeys(signs));
        QCOMPARE(differingKeys(s.modifiers(), deva.modifiers(), off), sortedKeys(modifiers));
        QCOMPARE(sortedKeys(s.finalForms().keys()), sortedKeys(finalForms));
        // The virama allows no exception: U+094D moved by 0x80 must be U+09CD.
        QCOMPARE(s.virama(), shifted(deva.virama(), off));
    }

    void convertsWords_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        // The row name joins scheme and word, as in "Hindi kya". The word is read as UTF-8 because
        // one row contains an emoji.
        auto row = [](const char* scheme, const char* word, std::initializer_list<char32_t> cp) {
            QTest::addRow("%s %s", scheme, word)
                << QString::fromLatin1(scheme) << QString::fromUtf8(word) << cps(cp);
        };

        // Hindi: inherent vowels, conjuncts, the final long a, independent vowels.
        row("Hindi", "namaste", {0x0928, 0x092E, 0x0938, 0x094D, 0x0924, 0x0947});
        // The virama U+094D joins k and y, and the closing "a" becomes the sign U+093E because
        // Hindi has finalAMatra.
        row("Hindi", "kya", {0x0915, 0x094D, 0x092F, 0x093E});
        // Without finalAMatra the same word ends at U+092F. The written "a" also keeps the final
        // virama away, which "ram" gets further down.
        row("Sanskrit", "kya", {0x0915, 0x094D, 0x092F});
        row("Hindi", "ram", {0x0930, 0x092E});
        row("Hindi", "raam", {0x0930, 0x093E, 0x092E});
        row("Sanskrit", "ram", {0x0930, 0x092E, 0x094D});
        // Keys are taken from the left, the longest first: "aa" and then "i", not "a" and then
        // "ai".
        row("Hindi", "aai", {0x0906, 0x0907});
        row("Hindi", "x", {0x0915, 0x094D, 0x0937});
        // Read as k, sh and a, which gives U+0936, whereas the single key "x" above ends in
        // U+0937.
        row("Hindi", "ksha", {0x0915, 0x094D, 0x0936, 0x093E});
        row("Hindi", "kh", {0x0916});
        row("Hindi", "khaanaa", {0x0916, 0x093E, 0x0928, 0x093E});
        row("Hindi", "chhat", {0x091B, 0x0924});
        row("Hindi", "jnaan", {0x091C, 0x094D, 0x091E, 0x093E, 0x0928});
        row("Hindi", "Gyaan", {0x091C, 0x094D, 0x091E, 0x093E, 0x0928});
        // One key can give two code points: "z" is U+091C with U+093C. Between n and d stands a
        // virama, and "ii" after g becomes the sign U+0940.
        row("Hindi", "zindagii", {0x091C, 0x093C, 0x093F, 0x0928, 0x094D, 0x0926, 0x0917, 0x0940});
        // A letter that starts no key is copied; around it the word seems to end and begin.
        row("Hindi", "raBam", {0x0930, 'B', 0x0905, 0x092E});
        // A letter without a key still prevents the long sign, so the "a" adds nothing here.
        // Before the digit in "ka1" the sign U+093E does appear.
        row("Hindi", "kaB", {0x0915, 'B'});
        // The final virama, unlike the long sign, is also added before such a letter.
        row("Sanskrit", "kB", {0x0915, 0x094D, 'B'});
        row("Hindi", "ka1", {0x0915, 0x093E, '1'});
        // The emoji takes two UTF-16 units, which must be copied together. Like the digit, it lets
        // the "a" before it become the long sign.
        row("Hindi", "ka\U0001F600m", {0x0915, 0x093E, 0x1F600, 0x092E});
        row("Hindi", "", {});
        // Consonant against vowel: the longer key wins, a tie goes to the consonant.
        row("Hindi", "RRi", {0x090B});
        // "RRi" is longer than the consonant "R" and wins. After k it is the sign U+0943, while
        // alone, as above, it is the letter U+090B.
        row("Hindi", "kRRi", {0x0915, 0x0943});
        row("Hindi", "R", {0x0921, 0x093C});
        row("Hindi", "Ra", {0x0921, 0x093C, 0x093E});
        row("Hindi", "kRa", {0x0915, 0x094D, 0x0921, 0x093C, 0x093E});
        // Modifiers are converted wherever they stand, before any other key.
        row("Hindi", "kaMsa", {0x0915, 0x0902, 0x0938, 0x093E});
        row("Hindi", "duHkha", {0x0926, 0x0941, 0x0903, 0x0916, 0x093E});
        row("Hindi", "~a", {0x0901, 0x0905});
        // M follows the "a", so the "a" doesn't end the word and no long sign is written.
        row("Hindi", "haM", {0x0939, 0x0902});
        row("Hindi", "kM", {0x0915, 0x0902});
        // With finalVirama a consonant that has only a modifier behind it is closed first, so the
        // virama stands before U+0902.
        row("Sanskrit", "kM", {0x0915, 0x094D, 0x0902});
        row("Hindi", "MHM", {0x0902, 0x0903, 0x0902});
        // "zh" has no Devanagari entry: "z" is taken and "h" follows it in a conjunct.
        for (const char* name :
             {"Bodo", "Dogri", "Hindi", "Konkani", "Maithili", "Marathi", "Nepali"})
            row(name, "zh", {0x091C, 0x093C, 0x094D, 0x0939});
        // The h ends the word, so Sanskrit adds a second virama after it.
        row("Sanskrit", "zh", {0x091C, 0x093C, 0x094D, 0x0939, 0x094D});
        for (const char* name :
             {"Bodo", "Dogri", "Hindi", "Konkani", "Maithili", "Marathi", "Nepali"})
            row(name, "sukha", {0x0938, 0x0941, 0x0916, 0x093E});
        row("Sanskrit", "sukha", {0x0938, 0x0941, 0x0916});
        row("Sanskrit", "dharma", {0x0927, 0x0930, 0x094D, 0x092E});

        // Bengali: no "L", "q" or "RRi"; v/w, z and f without the nukta.
        row("Bengali", "namaste", {0x09A8, 0x09AE, 0x09B8, 0x09CD, 0x09A4, 0x09C7});
        row("Bengali", "vaz", {0x09AC, 0x099C});
        row("Bengali", "wafa", {0x09AC, 0x09AB, 0x09BE});
        row("Bengali", "La", {'L', 0x0985});
        row("Bengali", "qaaL", {'q', 0x0986, 'L'});
        // Without an entry for "RRi", the text is read as R, R and i: U+09A1 U+09BC twice, joined
        // by U+09CD, and then the sign U+09BF.
        row("Bengali", "RRi", {0x09A1, 0x09BC, 0x09CD, 0x09A1, 0x09BC, 0x09BF});
        row("Bengali", "Ra", {0x09A1, 0x09BC, 0x09BE});
        row("Bengali", "x", {0x0995, 0x09CD, 0x09B7});
        // Assamese: the Bengali changes, then its own ra and wa.
        row("Assamese", "ram", {0x09F0, 0x09AE});
        row("Assamese", "vaw", {0x09F1, 0x09F1});
        row("Assamese", "zf", {0x099C, 0x09CD, 0x09AB});
        row("Assamese", "La", {'L', 0x0985});
        row("Assamese", "RRi", {0x09A1, 0x09BC, 0x09CD, 0x09A1, 0x09BC, 0x09BF});

        // Gujarati: no "q", "R", "Rh"; z and f as plain letters.
        row("Gujarati", "fiz", {0x0AAB, 0x0ABF, 0x0A9D});
        row("Gujarati", "qa", {'q', 0x0A85});
        // "Rh" and "R" have no entry, so R is copied. The h is then an ordinary consonant, and its
        // final "a" gives U+0ABE.
        row("Gujarati", "Rha", {'R', 0x0AB9, 0x0ABE});
        row("Gujarati", "RRi", {0x0A8B});
        row("Gujarati", "kya", {0x0A95, 0x0ACD, 0x0AAF, 0x0ABE});

        // Kannada: no "q", "R", "Rh", "~"; short e and o; final virama, no final long a.
        row("Kannada", "ke", {0x0C95, 0x0CC6});
        row("Kannada", "kE", {0x0C95, 0x0CC7});
        row("Kannada", "eO", {0x0C8E, 0x0C93});
        row("Kannada", "kol", {0x0C95, 0x0CCA, 0x0CB2, 0x0CCD});
        row("Kannada", "fez", {0x0CAB, 0x0CC6, 0x0C9C, 0x0CCD});
        row("Kannada", "a~", {0x0C85, '~'});
        row("Kannada", "kaM", {0x0C95, 0x0C82});
        row("Kannada", "Ra", {'R', 0x0C85});
        row("Kannada", "qa", {'q', 0x0C85});
        // The flags are those of Sanskrit: the final "a" adds no sign, yet it keeps the virama
        // from following y.
        row("Kannada", "kya", {0x0C95, 0x0CCD, 0x0CAF});

        // Malayalam: chillu final forms, the anusvara for a final m, zh, short e and o, the au
        // length mark, no "q", "Rh", "~".
        row("Malayalam", "avan", {0x0D05, 0x0D35, 0x0D7B});
        row("Malayalam", "kaN", {0x0D15, 0x0D7A});
        row("Malayalam", "avar", {0x0D05, 0x0D35, 0x0D7C});
        row("Malayalam", "paal", {0x0D2A, 0x0D3E, 0x0D7D});
        row("Malayalam", "avaL", {0x0D05, 0x0D35, 0x0D7E});
        row("Malayalam", "maram", {0x0D2E, 0x0D30, 0x0D02});
        // A final form is used only at the end of a word: n before t stays U+0D28 and is joined by
        // U+0D4D. The t has no final form and gets the virama instead.
        row("Malayalam", "ant", {0x0D05, 0x0D28, 0x0D4D, 0x0D24, 0x0D4D});
        row("Malayalam", "vazhi", {0x0D35, 0x0D34, 0x0D3F});
        row("Malayalam", "kaR", {0x0D15, 0x0D31, 0x0D4D});
        row("Malayalam", "ke", {0x0D15, 0x0D46});
        row("Malayalam", "ko", {0x0D15, 0x0D4A});
        row("Malayalam", "kO", {0x0D15, 0x0D4B});
        row("Malayalam", "kau", {0x0D15, 0x0D57});
        row("Malayalam", "au", {0x0D14});
        row("Malayalam", "zf", {0x0D1C, 0x0D4D, 0x0D2B, 0x0D4D});
        row("Malayalam", "a~", {0x0D05, '~'});
        // Here only "Rh" is absent and "R" exists, so R and h form a conjunct instead of R being
        // copied as in Gujarati.
        row("Malayalam", "Rha", {0x0D31, 0x0D4D, 0x0D39});

        // Manipuri (Meetei Mayek): own letters, final forms, only "M" as a modifier.
        row("Manipuri", "kam", {0xABC0, 0xABDD});
        row("Manipuri", "lak", {0xABC2, 0xABDB});
        // The same key gives U+ABC9 at the start of the word and the final form U+ABE1 at its end.
        row("Manipuri", "ngang", {0xABC9, 0xABE1});
        row("Manipuri", "kap", {0xABC0, 0xABDE});
        row("Manipuri", "pan", {0xABC4, 0xABDF});
        row("Manipuri", "mit", {0xABC3, 0xABE4, 0xABE0});
        row("Manipuri", "mal", {0xABC3, 0xABDC});
        row("Manipuri", "kaa", {0xABC0, 0xABE5});
        // An independent vowel is made of the letter U+ABD1 and the sign that would follow a
        // consonant, here U+ABE5 as in "kaa".
        row("Manipuri", "aa", {0xABD1, 0xABE5});
        row("Manipuri", "ai", {0xABD1, 0xABE9});
        row("Manipuri", "kya", {0xABC0, 0xABED, 0xABCC});
        row("Manipuri", "kaM", {0xABC0, 0xABEA});
        row("Manipuri", "aH~", {0xABD1, 'H', '~'});
        row("Manipuri", "kh", {0xABC8});
        row("Manipuri", "xL", {'x', 'L'});
        // z has no final form and the scheme no final virama, so its letter stands unchanged at
        // the end.
        row("Manipuri", "fuz", {0xABD0, 0xABE8, 0xABD6});

        // Odia: no "q"; v, w, z and f have their own letters; no final long a.
        row("Odia", "vana", {0x0B2C, 0x0B28});
        row("Odia", "wa", {0x0B71});
        row("Odia", "zf", {0x0B1C, 0x0B4D, 0x0B2B});
        row("Odia", "qa", {'q', 0x0B05});
        row("Odia", "Ra", {0x0B21, 0x0B3C});

        // Punjabi: no "Rh", "x", "jn", "Gy", "RRi"; own L, sh, q and R.
        row("Punjabi", "shaam", {0x0A38, 0x0A3C, 0x0A3E, 0x0A2E});
        row("Punjabi", "Sh", {0x0A38, 0x0A3C});
        row("Punjabi", "La", {0x0A32, 0x0A3C, 0x0A3E});
        // q gives U+0A15, the same letter as k.
        row("Punjabi", "qalam", {0x0A15, 0x0A32, 0x0A2E});
        row("Punjabi", "Rh", {0x0A5C, 0x0A4D, 0x0A39});
        row("Punjabi", "jna", {0x0A1C, 0x0A4D, 0x0A28, 0x0A3E});
        // G by itself starts no key and is copied; "ya" is then converted like the start of a
        // word.
        row("Punjabi", "Gya", {'G', 0x0A2F, 0x0A3E});
        row("Punjabi", "x", {'x'});
        row("Punjabi", "zf", {0x0A1C, 0x0A3C, 0x0A4D, 0x0A2B, 0x0A3C});

        // Santali (Ol Chiki): every vowel written out, no virama, no modifiers.
        row("Santali", "kam", {0x1C60, 0x1C5F, 0x1C62});
        // Consonants simply follow one another without a joining sign, and "a" is a letter of its
        // own, U+1C5F, at the end as well as inside a word.
        row("Santali", "kya", {0x1C60, 0x1C6D, 0x1C5F});
        row("Santali", "khO", {0x1C60, 0x1C77, 0x1C73});
        row("Santali", "raR", {0x1C68, 0x1C5F, 0x1C72});
        row("Santali", "za", {'z', 0x1C5F});
        row("Santali", "kaM", {0x1C60, 0x1C5F, 'M'});
        row("Santali", "bai", {0x1C75, 0x1C5F, 0x1C6D});
        row("Santali", "Lo", {'L', 0x1C5A});

        // Tamil: unvoiced stops only, final n, zh, short e and o, only "H" as a modifier.
        row("Tamil", "avan", {0x0B85, 0x0BB5, 0x0BA9, 0x0BCD});
        // Both n stand inside the word and give U+0BA8. Only the last n of "avan" is U+0BA9, and
        // even this final form takes the virama.
        row("Tamil", "anna", {0x0B85, 0x0BA8, 0x0BCD, 0x0BA8, 0x0BBE});
        row("Tamil", "bhaarat", {0x0BAA, 0x0BBE, 0x0BB0, 0x0BA4, 0x0BCD});
        row("Tamil", "tamizh", {0x0BA4, 0x0BAE, 0x0BBF, 0x0BB4, 0x0BCD});
        row("Tamil", "gaDi", {0x0B95, 0x0B9F, 0x0BBF});
        row("Tamil", "chhe", {0x0B9A, 0x0BC6});
        row("Tamil", "dhO", {0x0BA4, 0x0BCB});
        row("Tamil", "o", {0x0B92});
        // "jh" differs from the moved table by having no entry, so j and h are taken one after the
        // other and joined.
        row("Tamil", "jha", {0x0B9C, 0x0BCD, 0x0BB9, 0x0BBE});
        row("Tamil", "Shsh", {0x0BB7, 0x0BCD, 0x0BB7, 0x0BCD});
        row("Tamil", "Ru", {0x0BB1, 0x0BC1});
        row("Tamil", "aH", {0x0B85, 0x0B83});
        row("Tamil", "aM", {0x0B85, 'M'});
        // M has no entry and is copied as a plain letter, so the "a" before it gets no long sign
        // although Tamil has finalAMatra.
        row("Tamil", "kaM", {0x0B95, 'M'});
        row("Tamil", "a~", {0x0B85, '~'});
        row("Tamil", "RRi", {0x0BB1, 0x0BCD, 0x0BB1, 0x0BBF});

        // Telugu: no "q", "Rh"; own z, f, R; short e and o; final virama.
        row("Telugu", "ke", {0x0C15, 0x0C46});
        row("Telugu", "kO", {0x0C15, 0x0C4B});
        row("Telugu", "o", {0x0C12});
        row("Telugu", "Ru", {0x0C31, 0x0C41});
        row("Telugu", "zf", {0x0C1C, 0x0C4D, 0x0C2B, 0x0C4D});
        row("Telugu", "ram", {0x0C30, 0x0C2E, 0x0C4D});
        row("Telugu", "qa", {'q', 0x0C05});
        row("Telugu", "a~", {0x0C05, 0x0C01});
    }

    void convertsWords() {
        QFETCH(QString, scheme);
        QFETCH(QString, word);
        QFETCH(QString, expected);
        const QString actual = schemeNamed(scheme).transliterate(word);
        // The first comparison makes a failure readable as code points; the second compares the
        // strings themselves.
        QCOMPARE(codePoints(actual), codePoints(expected));
        QCOMPARE(actual, expected);
    }

    // The first-character key table must agree with the rules read literally, for every scheme,
    // on words mixing keys, stray capitals, digits and punctuation.
    void agreesWithTheLiteralRulesOnRandomWords() {
        QStringList pieces;
        for (auto keys :
             {TransliterationScheme::modifierKeys(), TransliterationScheme::consonantKeys(),
              TransliterationScheme::vowelKeys()})
            pieces += keyStrings(keys);
        // None of these starts a key, so they bring copied characters between converted ones. The
        // last two are not ASCII, and one of them is already a Devanagari letter.
        pieces << "B"
               << "Z"
               << "1"
               << "-"
               << "\u00E9"
               << "\u0915";
        // The fixed seed gives the same words on every run, so a failure can be repeated.
        QRandomGenerator random(20240615);
        for (const TransliterationScheme& scheme : transliterationSchemes()) {
            for (int n = 0; n < 600; ++n) {
                QString word;
                // The upper bound is not included, so a word has one to eight pieces.
                const int count = random.bounded(1, 9);
                for (int i = 0; i < count; ++i)
                    word += pieces.at(random.bounded(int(pieces.size())));
                const QString fast = scheme.transliterate(word);
                const QString literal = transliterateByRescanning(scheme, word);
                // Compared by hand so that the message can name the scheme and the word, and so
                // that the code points are built only after a mismatch.
                if (fast != literal)
                    QFAIL(qPrintable(
                        QStringLiteral("%1 %2: %3 but expected %4")
                            .arg(scheme.name(), word, codePoints(fast), codePoints(literal))));
            }
        }
    }

    void convertsALongRunOfLetters() {
        QString word;
        // This makes one word of 20000 x 7 = 140000 letters. Repeating the single result is
        // correct because "e" gives the same sign inside the run as at its end, and an n after a
        // vowel needs no virama.
        for (int i = 0; i < 20000; ++i)
            word += QStringLiteral("namaste");
        const QString once = schemeNamed("Hindi").transliterate(u"namaste");
        QString expected;
        // Inside the run each word's final e is followed by the next word's n.
        for (int i = 0; i < 20000; ++i)
            expected += once;
        QCOMPARE(schemeNamed("Hindi").transliterate(word), expected);
    }

    void copiesOfASchemeConvertAlike() {
        // The copy must bring its tables along: "avan" uses the vowels, the consonants, the final
        // form of n and the virama.
        const TransliterationScheme copy = schemeNamed("Tamil");
        QCOMPARE(copy.name(), QStringLiteral("Tamil"));
        QCOMPARE(copy.transliterate(u"avan"), cps({0x0B85, 0x0BB5, 0x0BA9, 0x0BCD}));
    }
};

YORV_TEST(TransliterationTest)
#include "tst_transliteration.moc"
