/*
 * Converts words typed in Latin letters into the scripts of Indian languages. A table function for
 * each script maps Latin keys to letters, vowel signs, modifiers and word-final forms; scripts
 * laid out like Devanagari start from its tables, shifted by an offset, and then overwrite or drop
 * entries. The TransliterationScheme constructor turns those maps into key tables indexed by first
 * character, and transliterate reads a word against them from left to right. The schemes are built
 * once, in a shared list, and are found by name or position.
 */
#include "editor_core/input/transliteration.h"

#include <array>
#include <initializer_list>
#include <vector>

namespace {

// The three key lists decide what can be matched: a map entry whose key is missing from its list
// has no effect on transliterate.
const QLatin1String kModifierKeys[] = {QLatin1String("M"), QLatin1String("H"), QLatin1String("~")};

// Among keys with the same first letter the longer must come first, because the first match wins.
// With "ch" ahead of "chh", the text "chh" would be read as "ch" and then "h".
const QLatin1String kConsonantKeys[] = {
    QLatin1String("chh"), QLatin1String("kh"), QLatin1String("gh"), QLatin1String("ch"),
    QLatin1String("jh"),  QLatin1String("ny"), QLatin1String("ng"), QLatin1String("Th"),
    QLatin1String("Dh"),  QLatin1String("th"), QLatin1String("dh"), QLatin1String("ph"),
    QLatin1String("bh"),  QLatin1String("sh"), QLatin1String("Sh"), QLatin1String("zh"),
    QLatin1String("Rh"),  QLatin1String("jn"), QLatin1String("Gy"), QLatin1String("k"),
    QLatin1String("g"),   QLatin1String("c"),  QLatin1String("j"),  QLatin1String("T"),
    QLatin1String("D"),   QLatin1String("N"),  QLatin1String("t"),  QLatin1String("d"),
    QLatin1String("n"),   QLatin1String("p"),  QLatin1String("b"),  QLatin1String("m"),
    QLatin1String("y"),   QLatin1String("r"),  QLatin1String("R"),  QLatin1String("l"),
    QLatin1String("L"),   QLatin1String("v"),  QLatin1String("w"),  QLatin1String("s"),
    QLatin1String("h"),   QLatin1String("z"),  QLatin1String("q"),  QLatin1String("x"),
    QLatin1String("f"),
};

// The same order rule holds here: "aa", "ai" and "au" stand before "a", or "kai" would be read as
// "ka" followed by a separate "i".
const QLatin1String kVowelKeys[] = {
    QLatin1String("RRi"), QLatin1String("aa"), QLatin1String("ii"), QLatin1String("uu"),
    QLatin1String("ee"),  QLatin1String("oo"), QLatin1String("ai"), QLatin1String("au"),
    QLatin1String("E"),   QLatin1String("O"),  QLatin1String("a"),  QLatin1String("i"),
    QLatin1String("u"),   QLatin1String("e"),  QLatin1String("o"),
};

using KeyMap = TransliterationScheme::KeyMap;
using Tables = TransliterationScheme::Tables;

// Text from code points, so the tables below read like the code charts.
QString cp(std::initializer_list<char32_t> codePoints) {
    QString text;
    for (char32_t c : codePoints)
        text += QChar::fromUcs4(c);
    return text;
}

// Gives all the keys the same text. A key already in the map gets the new text, which is how the
// script functions override shifted Devanagari entries.
void put(KeyMap& map, std::initializer_list<const char*> keys, const QString& text) {
    for (const char* key : keys)
        map.insert(QString::fromLatin1(key), text);
}

// Without its entry a key is no longer matched, and its characters are read as shorter keys or
// copied as typed: with "Rh" gone but "R" kept, "Rh" is read as "R" and then "h".
void drop(KeyMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        map.remove(QString::fromLatin1(key));
}

// Sets a vowel's independent letter and its sign together.
void putVowel(Tables& t, std::initializer_list<const char*> keys, const QString& letter,
              const QString& sign) {
    // Both maps need the key: the vowel matcher is built from the letters, and a sign is only
    // reached through a key found there.
    put(t.vowels, keys, letter);
    put(t.vowelSigns, keys, sign);
}

void dropVowel(Tables& t, std::initializer_list<const char*> keys) {
    drop(t.vowels, keys);
    drop(t.vowelSigns, keys);
}

// ---------------------------------------------------------------------------------------------
// Devanagari, shared by eight schemes and the source of the "moved" tables.

Tables devanagariTables() {
    Tables t;
    put(t.consonants, {"k"}, cp({0x0915}));
    put(t.consonants, {"kh"}, cp({0x0916}));
    put(t.consonants, {"g"}, cp({0x0917}));
    put(t.consonants, {"gh"}, cp({0x0918}));
    put(t.consonants, {"ng"}, cp({0x0919}));
    // Plain "ch" is the same letter as "c"; the aspirated letter needs "chh".
    put(t.consonants, {"c", "ch"}, cp({0x091A}));
    put(t.consonants, {"chh"}, cp({0x091B}));
    put(t.consonants, {"j"}, cp({0x091C}));
    put(t.consonants, {"jh"}, cp({0x091D}));
    put(t.consonants, {"ny"}, cp({0x091E}));
    put(t.consonants, {"T"}, cp({0x091F}));
    put(t.consonants, {"Th"}, cp({0x0920}));
    put(t.consonants, {"D"}, cp({0x0921}));
    put(t.consonants, {"Dh"}, cp({0x0922}));
    put(t.consonants, {"N"}, cp({0x0923}));
    put(t.consonants, {"t"}, cp({0x0924}));
    put(t.consonants, {"th"}, cp({0x0925}));
    put(t.consonants, {"d"}, cp({0x0926}));
    put(t.consonants, {"dh"}, cp({0x0927}));
    put(t.consonants, {"n"}, cp({0x0928}));
    put(t.consonants, {"p"}, cp({0x092A}));
    put(t.consonants, {"ph"}, cp({0x092B}));
    put(t.consonants, {"b"}, cp({0x092C}));
    put(t.consonants, {"bh"}, cp({0x092D}));
    put(t.consonants, {"m"}, cp({0x092E}));
    put(t.consonants, {"y"}, cp({0x092F}));
    put(t.consonants, {"r"}, cp({0x0930}));
    put(t.consonants, {"l"}, cp({0x0932}));
    put(t.consonants, {"L"}, cp({0x0933}));
    put(t.consonants, {"v", "w"}, cp({0x0935}));
    put(t.consonants, {"s"}, cp({0x0938}));
    put(t.consonants, {"sh"}, cp({0x0936}));
    put(t.consonants, {"Sh"}, cp({0x0937}));
    put(t.consonants, {"h"}, cp({0x0939}));
    // The next five entries are a base letter followed by the nukta U+093C, so one key gives two
    // code units. The order matters, as the nukta modifies the letter before it.
    put(t.consonants, {"z"}, cp({0x091C, 0x093C}));
    put(t.consonants, {"f"}, cp({0x092B, 0x093C}));
    put(t.consonants, {"q"}, cp({0x0915, 0x093C}));
    put(t.consonants, {"R"}, cp({0x0921, 0x093C}));
    put(t.consonants, {"Rh"}, cp({0x0922, 0x093C}));
    // A ready-made conjunct: the letter of "k", the virama, then the letter of "Sh".
    put(t.consonants, {"x"}, cp({0x0915, 0x094D, 0x0937}));
    put(t.consonants, {"jn", "Gy"}, cp({0x091C, 0x094D, 0x091E}));

    put(t.vowels, {"a"}, cp({0x0905})); // no sign: the inherent vowel
    putVowel(t, {"aa"}, cp({0x0906}), cp({0x093E}));
    putVowel(t, {"i"}, cp({0x0907}), cp({0x093F}));
    // Doubled "ee" is the long i, and "oo" below is the long u; neither is a lengthened "e" or
    // "o".
    putVowel(t, {"ii", "ee"}, cp({0x0908}), cp({0x0940}));
    putVowel(t, {"u"}, cp({0x0909}), cp({0x0941}));
    putVowel(t, {"uu", "oo"}, cp({0x090A}), cp({0x0942}));
    // "e" and "E" share a letter here, as do "o" and "O". Tamil, Telugu, Kannada and Malayalam
    // later override only the small keys with the short vowels, which leaves the capitals as the
    // long ones.
    putVowel(t, {"e", "E"}, cp({0x090F}), cp({0x0947}));
    putVowel(t, {"ai"}, cp({0x0910}), cp({0x0948}));
    putVowel(t, {"o", "O"}, cp({0x0913}), cp({0x094B}));
    putVowel(t, {"au"}, cp({0x0914}), cp({0x094C}));
    putVowel(t, {"RRi"}, cp({0x090B}), cp({0x0943}));

    // Anusvara, visarga and candrabindu, in this order.
    put(t.modifiers, {"M"}, cp({0x0902}));
    put(t.modifiers, {"H"}, cp({0x0903}));
    put(t.modifiers, {"~"}, cp({0x0901}));
    t.virama = cp({0x094D});
    return t;
}

// The scripts laid out like Devanagari, by the offset of their Unicode block from U+0900.
constexpr char16_t kBengaliOffset = 0x80;
constexpr char16_t kGurmukhiOffset = 0x100;
constexpr char16_t kGujaratiOffset = 0x180;
constexpr char16_t kOriyaOffset = 0x200;
constexpr char16_t kTamilOffset = 0x280;
constexpr char16_t kTeluguOffset = 0x300;
constexpr char16_t kKannadaOffset = 0x380;
constexpr char16_t kMalayalamOffset = 0x400;

// Shifts only characters of the Devanagari block and leaves others alone. With the Bengali offset,
// U+0915 becomes U+0995; a conjunct such as "x" is shifted unit by unit, virama included.
QString moved(const QString& devanagari, char16_t offset) {
    QString text = devanagari;
    for (QChar& c : text) {
        if (c.unicode() >= 0x0900 && c.unicode() <= 0x097F)
            c = QChar(char16_t(c.unicode() + offset));
    }
    return text;
}

// The Latin keys stay the same; only the texts are shifted.
KeyMap moved(const KeyMap& devanagari, char16_t offset) {
    KeyMap map;
    for (auto it = devanagari.cbegin(); it != devanagari.cend(); ++it)
        map.insert(it.key(), moved(it.value(), offset));
    return map;
}

// Every Devanagari entry moved into the script's block; the exceptions are applied after.
Tables movedDevanagari(char16_t offset) {
    const Tables deva = devanagariTables();
    Tables t;
    t.consonants = moved(deva.consonants, offset);
    t.vowels = moved(deva.vowels, offset);
    t.vowelSigns = moved(deva.vowelSigns, offset);
    t.modifiers = moved(deva.modifiers, offset);
    t.virama = moved(deva.virama, offset);
    // The final forms are left empty, as Devanagari has none; Tamil and Malayalam add their own
    // afterwards.
    return t;
}

Tables bengaliTables() {
    Tables t = movedDevanagari(kBengaliOffset);
    // With no shorter key to fall back on, "L" and "q" now come out as typed.
    drop(t.consonants, {"L", "q"});
    // "RRi" is now read as "R", "R" and "i", which gives a conjunct of two "R" letters with the
    // sign for "i".
    dropVowel(t, {"RRi"});
    // Bengali has no separate letter for "v" and "w", so both take the letter of "b".
    put(t.consonants, {"v", "w"}, cp({0x09AC}));
    put(t.consonants, {"z"}, cp({0x099C}));
    put(t.consonants, {"f"}, cp({0x09AB})); // no nukta
    return t;
}

Tables assameseTables() {
    // Starts from the finished Bengali tables, so the "v" and "w" set there are replaced again
    // below.
    Tables t = bengaliTables();
    put(t.consonants, {"r"}, cp({0x09F0}));
    put(t.consonants, {"v", "w"}, cp({0x09F1}));
    return t;
}

Tables punjabiTables() {
    Tables t = movedDevanagari(kGurmukhiOffset);
    // "jn" now falls back to "j" and "n" joined by the virama, while the "G" of "Gy" and a lone
    // "x" are copied as typed.
    drop(t.consonants, {"Rh", "x", "jn", "Gy"});
    dropVowel(t, {"RRi"});
    // Written as the letter of "l" with a nukta, replacing the single shifted code point; "sh" and
    // "Sh" are built the same way on the letter of "s".
    put(t.consonants, {"L"}, cp({0x0A32, 0x0A3C}));
    put(t.consonants, {"sh", "Sh"}, cp({0x0A38, 0x0A3C}));
    put(t.consonants, {"q"}, cp({0x0A15}));
    put(t.consonants, {"R"}, cp({0x0A5C}));
    return t;
}

Tables gujaratiTables() {
    Tables t = movedDevanagari(kGujaratiOffset);
    // With "R" gone too, it is copied as typed, but "RRi" still works because it is a vowel key
    // with its own entry.
    drop(t.consonants, {"q", "R", "Rh"});
    // "z" shares the letter of "jh" here, where Bengali, Odia, Tamil, Telugu, Kannada and
    // Malayalam use that of "j".
    put(t.consonants, {"z"}, cp({0x0A9D}));
    put(t.consonants, {"f"}, cp({0x0AAB}));
    return t;
}

Tables odiaTables() {
    Tables t = movedDevanagari(kOriyaOffset);
    drop(t.consonants, {"q"});
    // "v" takes the letter of "b" while "w" has a letter of its own, so the two keys are set
    // apart.
    put(t.consonants, {"v"}, cp({0x0B2C}));
    put(t.consonants, {"w"}, cp({0x0B71}));
    put(t.consonants, {"z"}, cp({0x0B1C}));
    put(t.consonants, {"f"}, cp({0x0B2B}));
    return t;
}

// Tamil has no aspirated or voiced stops: they fall back to the plain letter.
Tables tamilTables() {
    Tables t = movedDevanagari(kTamilOffset);
    drop(t.consonants, {"jh", "q", "Rh", "Gy"});
    dropVowel(t, {"RRi"});
    // "M" and "~" are then copied as typed; "H" keeps its shifted entry.
    drop(t.modifiers, {"M", "~"});
    // The aspirated keys are overwritten, not dropped. Without an entry, "gh" would be read as "g"
    // and "h" joined by a virama.
    put(t.consonants, {"kh", "g", "gh"}, cp({0x0B95}));
    put(t.consonants, {"chh"}, cp({0x0B9A}));
    put(t.consonants, {"Th", "D", "Dh"}, cp({0x0B9F}));
    put(t.consonants, {"th", "d", "dh"}, cp({0x0BA4}));
    put(t.consonants, {"ph", "b", "bh", "f"}, cp({0x0BAA}));
    put(t.consonants, {"sh"}, cp({0x0BB7}));
    put(t.consonants, {"z"}, cp({0x0B9C}));
    put(t.consonants, {"R"}, cp({0x0BB1}));
    putVowel(t, {"e"}, cp({0x0B8E}), cp({0x0BC6}));
    putVowel(t, {"o"}, cp({0x0B92}), cp({0x0BCA}));
    // The Devanagari tables have no "zh", so this adds a key. Where it is missing, "zh" is read as
    // "z" and then "h".
    put(t.consonants, {"zh"}, cp({0x0BB4}));
    // The virama is part of this text because transliterate adds none after a final form.
    // Elsewhere in a word "n" keeps its shifted letter U+0BA8.
    put(t.finalForms, {"n"}, cp({0x0BA9, 0x0BCD}));
    return t;
}

Tables teluguTables() {
    Tables t = movedDevanagari(kTeluguOffset);
    drop(t.consonants, {"q", "Rh"});
    put(t.consonants, {"z"}, cp({0x0C1C}));
    put(t.consonants, {"f"}, cp({0x0C2B}));
    // Replaces the shifted letter-and-nukta pair with one letter.
    put(t.consonants, {"R"}, cp({0x0C31}));
    putVowel(t, {"e"}, cp({0x0C0E}), cp({0x0C46}));
    putVowel(t, {"o"}, cp({0x0C12}), cp({0x0C4A}));
    return t;
}

Tables kannadaTables() {
    Tables t = movedDevanagari(kKannadaOffset);
    drop(t.consonants, {"q", "R", "Rh"});
    // A "~" in the input is then copied to the output.
    drop(t.modifiers, {"~"});
    put(t.consonants, {"z"}, cp({0x0C9C}));
    put(t.consonants, {"f"}, cp({0x0CAB}));
    putVowel(t, {"e"}, cp({0x0C8E}), cp({0x0CC6}));
    putVowel(t, {"o"}, cp({0x0C92}), cp({0x0CCA}));
    return t;
}

Tables malayalamTables() {
    Tables t = movedDevanagari(kMalayalamOffset);
    drop(t.consonants, {"q", "Rh"});
    drop(t.modifiers, {"~"});
    put(t.consonants, {"z"}, cp({0x0D1C}));
    put(t.consonants, {"f"}, cp({0x0D2B}));
    put(t.consonants, {"R"}, cp({0x0D31}));
    putVowel(t, {"e"}, cp({0x0D0E}), cp({0x0D46}));
    putVowel(t, {"o"}, cp({0x0D12}), cp({0x0D4A}));
    // Only the sign is replaced; the independent letter keeps its shifted value U+0D14.
    put(t.vowelSigns, {"au"}, cp({0x0D57}));
    put(t.consonants, {"zh"}, cp({0x0D34}));
    // The chillu letters, and the anusvara for a final m.
    put(t.finalForms, {"n"}, cp({0x0D7B}));
    put(t.finalForms, {"N"}, cp({0x0D7A}));
    put(t.finalForms, {"r"}, cp({0x0D7C}));
    put(t.finalForms, {"l"}, cp({0x0D7D}));
    put(t.finalForms, {"L"}, cp({0x0D7E}));
    put(t.finalForms, {"m"}, cp({0x0D02}));
    return t;
}

// ---------------------------------------------------------------------------------------------
// Scripts with their own layout.

// Meetei Mayek. No entries for "L", "q", "R", "Rh", "x", "jn", "Gy", "zh", "RRi".
Tables manipuriTables() {
    Tables t;
    put(t.consonants, {"k"}, cp({0xABC0}));
    put(t.consonants, {"kh"}, cp({0xABC8}));
    put(t.consonants, {"g"}, cp({0xABD2}));
    put(t.consonants, {"gh"}, cp({0xABD8}));
    put(t.consonants, {"ng"}, cp({0xABC9}));
    put(t.consonants, {"c", "ch", "chh"}, cp({0xABC6}));
    put(t.consonants, {"j", "z"}, cp({0xABD6}));
    put(t.consonants, {"jh"}, cp({0xABD3}));
    // Retroflex and dental keys share letters in this script, so "T" and "t" give the same output,
    // and likewise for the pairs below.
    put(t.consonants, {"T", "t"}, cp({0xABC7}));
    put(t.consonants, {"Th", "th"}, cp({0xABCA}));
    put(t.consonants, {"D", "d"}, cp({0xABD7}));
    put(t.consonants, {"Dh", "dh"}, cp({0xABD9}));
    put(t.consonants, {"N", "n", "ny"}, cp({0xABC5}));
    put(t.consonants, {"p"}, cp({0xABC4}));
    put(t.consonants, {"ph", "f"}, cp({0xABD0}));
    put(t.consonants, {"b"}, cp({0xABD5}));
    put(t.consonants, {"bh"}, cp({0xABDA}));
    put(t.consonants, {"m"}, cp({0xABC3}));
    put(t.consonants, {"y"}, cp({0xABCC}));
    put(t.consonants, {"r"}, cp({0xABD4}));
    put(t.consonants, {"l"}, cp({0xABC2}));
    put(t.consonants, {"v", "w"}, cp({0xABCB}));
    put(t.consonants, {"s", "sh", "Sh"}, cp({0xABC1}));
    put(t.consonants, {"h"}, cp({0xABCD}));

    put(t.vowels, {"a"}, cp({0xABD1})); // no sign: the inherent vowel
    // Apart from "i" and "u" and their variants, an independent vowel is the letter U+ABD1
    // carrying the same sign that would follow a consonant.
    putVowel(t, {"aa"}, cp({0xABD1, 0xABE5}), cp({0xABE5}));
    putVowel(t, {"i", "ii", "ee"}, cp({0xABCF}), cp({0xABE4}));
    putVowel(t, {"u", "uu", "oo"}, cp({0xABCE}), cp({0xABE8}));
    putVowel(t, {"e", "E"}, cp({0xABD1, 0xABE6}), cp({0xABE6}));
    putVowel(t, {"ai"}, cp({0xABD1, 0xABE9}), cp({0xABE9}));
    putVowel(t, {"o", "O"}, cp({0xABD1, 0xABE3}), cp({0xABE3}));
    putVowel(t, {"au"}, cp({0xABD1, 0xABE7}), cp({0xABE7}));

    put(t.modifiers, {"M"}, cp({0xABEA}));
    t.virama = cp({0xABED});

    // Final forms are found by key, not by letter: "t" ends a word as U+ABE0, while "T", which has
    // the same ordinary letter, keeps that letter.
    put(t.finalForms, {"k"}, cp({0xABDB}));
    put(t.finalForms, {"l"}, cp({0xABDC}));
    put(t.finalForms, {"m"}, cp({0xABDD}));
    put(t.finalForms, {"p"}, cp({0xABDE}));
    put(t.finalForms, {"n"}, cp({0xABDF}));
    put(t.finalForms, {"t"}, cp({0xABE0}));
    put(t.finalForms, {"ng"}, cp({0xABE1}));
    return t;
}

// Ol Chiki, an alphabet: no virama (consonants simply follow each other), no modifiers, no final
// forms, and every vowel written out, "a" included. No entries for "L", "q", "Rh", "x", "jn",
// "Gy", "zh", "z", "RRi".
Tables santaliTables() {
    Tables t;
    put(t.consonants, {"k"}, cp({0x1C60}));
    // Aspirates are the plain letter followed by U+1C77, here and for the other keys that have
    // one.
    put(t.consonants, {"kh"}, cp({0x1C60, 0x1C77}));
    put(t.consonants, {"g"}, cp({0x1C5C}));
    put(t.consonants, {"gh"}, cp({0x1C5C, 0x1C77}));
    put(t.consonants, {"ng"}, cp({0x1C5D}));
    put(t.consonants, {"c", "ch"}, cp({0x1C6A}));
    put(t.consonants, {"chh"}, cp({0x1C6A, 0x1C77}));
    put(t.consonants, {"j"}, cp({0x1C61}));
    put(t.consonants, {"jh"}, cp({0x1C61, 0x1C77}));
    put(t.consonants, {"ny"}, cp({0x1C67}));
    put(t.consonants, {"T"}, cp({0x1C74}));
    put(t.consonants, {"Th"}, cp({0x1C74, 0x1C77}));
    put(t.consonants, {"D"}, cp({0x1C70}));
    put(t.consonants, {"Dh"}, cp({0x1C70, 0x1C77}));
    put(t.consonants, {"N"}, cp({0x1C6C}));
    put(t.consonants, {"d"}, cp({0x1C6B}));
    put(t.consonants, {"n"}, cp({0x1C71}));
    put(t.consonants, {"p"}, cp({0x1C6F}));
    put(t.consonants, {"ph", "f"}, cp({0x1C6F, 0x1C77}));
    put(t.consonants, {"b"}, cp({0x1C75}));
    put(t.consonants, {"bh"}, cp({0x1C75, 0x1C77}));
    put(t.consonants, {"m"}, cp({0x1C62}));
    put(t.consonants, {"y"}, cp({0x1C6D}));
    put(t.consonants, {"r"}, cp({0x1C68}));
    put(t.consonants, {"R"}, cp({0x1C72}));
    put(t.consonants, {"l"}, cp({0x1C5E}));
    put(t.consonants, {"v", "w"}, cp({0x1C63}));
    put(t.consonants, {"s", "sh", "Sh"}, cp({0x1C65}));
    put(t.consonants, {"h"}, cp({0x1C66}));
    put(t.consonants, {"t"}, cp({0x1C5B}));
    put(t.consonants, {"th"}, cp({0x1C5B, 0x1C77}));
    put(t.consonants, {"dh"}, cp({0x1C6B, 0x1C77}));

    // Letter and sign alike.
    putVowel(t, {"a", "aa"}, cp({0x1C5F}), cp({0x1C5F}));
    putVowel(t, {"i", "ii", "ee"}, cp({0x1C64}), cp({0x1C64}));
    putVowel(t, {"u", "uu", "oo"}, cp({0x1C69}), cp({0x1C69}));
    putVowel(t, {"e", "E"}, cp({0x1C6E}), cp({0x1C6E}));
    putVowel(t, {"o"}, cp({0x1C5A}), cp({0x1C5A}));
    putVowel(t, {"O"}, cp({0x1C73}), cp({0x1C73}));
    // The diphthongs are spelled out as the letter of "a" followed by that of "y", or of "w" for
    // "au".
    putVowel(t, {"ai"}, cp({0x1C5F, 0x1C6D}), cp({0x1C5F, 0x1C6D}));
    putVowel(t, {"au"}, cp({0x1C5F, 0x1C63}), cp({0x1C5F, 0x1C63}));
    return t;
}

// By default a final "a" is written with the long sign and a bare final consonant gets no virama.
// Sanskrit is the one scheme that passes the opposite of both.
TransliterationScheme deva(const char* name, bool finalAMatra = true, bool finalVirama = false) {
    return TransliterationScheme(QString::fromLatin1(name), devanagariTables(), finalAMatra,
                                 finalVirama);
}

TransliterationScheme scheme(const char* name, Tables tables, bool finalAMatra, bool finalVirama) {
    return TransliterationScheme(QString::fromLatin1(name), std::move(tables), finalAMatra,
                                 finalVirama);
}

// Decides where a word ends after "a". Digits, punctuation and letters outside ASCII all count as
// an end.
bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Matching. For each key list, the keys the scheme has an entry for are grouped by their first
// character (all keys are ASCII), keeping list order within a group, so a match at a position
// tries only the two or three keys that start with the character found there.

struct TransliterationScheme::Matcher {
    // One struct serves all three key lists, and fields that do not apply stay empty. The key is a
    // view of a string literal, so it owns nothing and stays valid.
    struct Entry {
        QLatin1String key;
        QString text;      // consonant, independent vowel or modifier
        QString sign;      // vowels: the sign after a consonant (empty when none)
        QString finalForm; // consonants: the form at the end of a word
        bool hasFinalForm = false;
    };

    struct KeyTable {
        // The extra slot past 127 lets begin[c + 1] be read for the last ASCII character.
        std::array<quint16, 129> begin{}; // entries starting with c: [begin[c], begin[c + 1])
        std::vector<Entry> entries;

        // Finds the first entry, in list order, whose key starts at the position. It gives nullptr
        // at the end of the word, so transliterate can look past a key without a bounds check of
        // its own. The pointer refers into entries and holds while the table is unchanged.
        const Entry* match(QStringView word, qsizetype position) const {
            if (position >= word.size())
                return nullptr;
            const char16_t c = word[position].unicode();
            // Must come before begin is indexed, as the array covers ASCII only.
            if (c >= 128)
                return nullptr;
            const QStringView rest = word.sliced(position);
            for (quint16 i = begin[c]; i < begin[c + 1]; ++i) {
                if (rest.startsWith(entries[i].key))
                    return &entries[i];
            }
            return nullptr;
        }
    };

    // The keys of the list that map has, grouped by first character, with their sign and
    // final form where signs and finalForms have one.
    static KeyTable build(std::span<const QLatin1String> keys, const KeyMap& map,
                          const KeyMap& signs = {}, const KeyMap& finalForms = {}) {
        KeyTable table;
        for (int c = 0; c < 128; ++c) {
            // Set before the entries of c are added; a character without keys gets an empty range.
            // For Devanagari modifiers the entries are "H", "M" and "~", so begin['M'] is 1 and
            // begin['M' + 1] is 2.
            table.begin[c] = quint16(table.entries.size());
            for (const QLatin1String key : keys) {
                if (key.front() != QLatin1Char(char(c)))
                    continue;
                const QString keyText = key;
                const auto found = map.constFind(keyText);
                // Leaving out keys the scheme lacks is what lets a shorter key in the same group
                // match instead.
                if (found == map.cend())
                    continue;
                Entry entry;
                entry.key = key;
                entry.text = *found;
                // A key without a sign gives an empty string, as "a" does in Devanagari.
                entry.sign = signs.value(keyText);
                const auto final = finalForms.constFind(keyText);
                if (final != finalForms.cend()) {
                    entry.hasFinalForm = true;
                    entry.finalForm = *final;
                }
                table.entries.push_back(std::move(entry));
            }
        }
        // Closes the range of the last character.
        table.begin[128] = quint16(table.entries.size());
        return table;
    }

    KeyTable modifiers;
    KeyTable consonants;
    KeyTable vowels;
    // What follows a consonant for "a": empty where the vowel is inherent, but the letter U+1C5F
    // in Santali, which writes it out.
    QString aSign;
    QString aaSign;
};

TransliterationScheme::TransliterationScheme(QString name, Tables tables, bool finalAMatra,
                                             bool finalVirama)
    : _name(std::move(name)), _tables(std::move(tables)), _finalAMatra(finalAMatra),
      _finalVirama(finalVirama) {
    // Built from the member _tables, because the parameter has already been moved from. The maps
    // stay in use afterwards for the virama.
    auto matcher = std::make_shared<Matcher>();
    matcher->modifiers = Matcher::build(modifierKeys(), _tables.modifiers);
    matcher->consonants =
        Matcher::build(consonantKeys(), _tables.consonants, {}, _tables.finalForms);
    matcher->vowels = Matcher::build(vowelKeys(), _tables.vowels, _tables.vowelSigns);
    matcher->aSign = _tables.vowelSigns.value(QStringLiteral("a"));
    matcher->aaSign = _tables.vowelSigns.value(QStringLiteral("aa"));
    _matcher = std::move(matcher);
}

std::span<const QLatin1String> TransliterationScheme::modifierKeys() {
    return kModifierKeys;
}
std::span<const QLatin1String> TransliterationScheme::consonantKeys() {
    return kConsonantKeys;
}
std::span<const QLatin1String> TransliterationScheme::vowelKeys() {
    return kVowelKeys;
}

// Each round reads a modifier, a consonant with the vowel after it, a lone vowel, or one character
// to copy. In Hindi "namaste" gives U+0928, U+092E, then U+0938 with the virama U+094D because "t"
// follows, then U+0924 with the sign U+0947.
QString TransliterationScheme::transliterate(QStringView word) const {
    const Matcher& m = *_matcher;
    QString out;
    // An estimate only: "x" alone gives three units in Devanagari, and the string grows when
    // needed.
    out.reserve(word.size() * 2);
    const qsizetype n = word.size();
    qsizetype p = 0;
    while (p < n) {
        // Modifiers are converted wherever they stand, before any other key.
        if (const Matcher::Entry* modifier = m.modifiers.match(word, p)) {
            out += modifier->text;
            p += modifier->key.size();
            continue;
        }
        // Both are looked up because "R" and "RRi" can start at the same place.
        const Matcher::Entry* consonant = m.consonants.match(word, p);
        const Matcher::Entry* vowel = m.vowels.match(word, p);
        // A consonant wins a tie; a longer vowel key ("RRi" against "R") wins over it.
        if (consonant && (!vowel || consonant->key.size() >= vowel->key.size())) {
            p += consonant->key.size();
            // The vowel is tried before a second consonant, so "kRRi" gives the letter of "k" with
            // the vowel sign and not a conjunct with "R".
            if (const Matcher::Entry* sign = m.vowels.match(word, p)) {
                out += consonant->text;
                p += sign->key.size();
                if (sign->key == QLatin1String("a")) {
                    // Hindi "rama" ends in U+092E U+093E, since its last "a" closes the word,
                    // while the first adds nothing. In Sanskrit, where _finalAMatra is false, the
                    // last one adds nothing either.
                    const bool endsWord = p >= n || !isAsciiLetter(word[p]);
                    out += _finalAMatra && endsWord ? m.aaSign : m.aSign;
                } else {
                    out += sign->sign;
                }
            } else if (m.consonants.match(word, p)) {
                out += consonant->text; // a conjunct with the consonant that follows
                // Empty for Santali, whose consonants simply stand side by side.
                out += _tables.virama;
            } else if (consonant->hasFinalForm) {
                // Reached when neither a vowel nor a consonant key follows, so also before a digit
                // or a modifier. Malayalam "avan" ends in U+0D7B, with no virama added even though
                // _finalVirama is set.
                out += consonant->finalForm;
            } else {
                out += consonant->text;
                // Sanskrit "tat" ends in U+0924 U+094D, Hindi "tat" in U+0924 alone.
                if (_finalVirama)
                    out += _tables.virama;
            }
        } else if (vowel) {
            // A vowel that does not directly follow a consonant takes its independent letter: in
            // Hindi "bhaai" the "i" after "aa" becomes U+0907.
            out += vowel->text;
            p += vowel->key.size();
        } else {
            // Copies one UTF-16 unit, so both halves of a surrogate pair pass through in order.
            out += word[p];
            ++p;
        }
    }
    return out;
}

const QList<TransliterationScheme>& transliterationSchemes() {
    // Built on the first call and kept until the program ends, so references to it stay valid. The
    // two flags are finalAMatra and finalVirama, in that order. Positions serve as indexes, so
    // inserting a scheme shifts those after it.
    static const QList<TransliterationScheme> schemes = {
        scheme("Assamese", assameseTables(), true, false),
        scheme("Bengali", bengaliTables(), true, false),
        deva("Bodo"),
        deva("Dogri"),
        scheme("Gujarati", gujaratiTables(), true, false),
        deva("Hindi"),
        scheme("Kannada", kannadaTables(), false, true),
        deva("Konkani"),
        deva("Maithili"),
        scheme("Malayalam", malayalamTables(), false, true),
        scheme("Manipuri", manipuriTables(), false, false),
        deva("Marathi"),
        deva("Nepali"),
        scheme("Odia", odiaTables(), false, false),
        scheme("Punjabi", punjabiTables(), true, false),
        deva("Sanskrit", false, true),
        scheme("Santali", santaliTables(), false, false),
        scheme("Tamil", tamilTables(), true, true),
        scheme("Telugu", teluguTables(), false, true),
    };
    return schemes;
}

// The name must match exactly, case included: "Hindi" gives 5, "hindi" gives -1.
int transliterationSchemeIndex(QStringView name) {
    const QList<TransliterationScheme>& schemes = transliterationSchemes();
    for (qsizetype i = 0; i < schemes.size(); ++i) {
        if (schemes[i].name() == name)
            return int(i);
    }
    return -1;
}

int defaultTransliterationSchemeIndex() {
    const int hindi = transliterationSchemeIndex(u"Hindi");
    // Position 0 is a valid fallback because the list is not empty.
    return hindi >= 0 ? hindi : 0;
}
