#pragma once

#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <span>

// Phonetic typing of one Indic language on a Latin keyboard. A scheme maps Latin keys to the
// letters of the language's script and converts one typed word at a time with transliterate().
//
// Keys are matched case-sensitively against three fixed key lists (modifierKeys(),
// consonantKeys(), vowelKeys()); a key takes part only when the scheme's map for its list has
// an entry for it. A character that starts no such key is copied unchanged.
class TransliterationScheme {
public:
    using KeyMap = QHash<QString, QString>;

    // The mapping of one scheme. A key missing from vowelSigns (normally "a") adds no sign after
    // a consonant, leaving the consonant's inherent vowel.
    struct Tables {
        KeyMap consonants;
        KeyMap vowels;
        KeyMap vowelSigns;
        KeyMap modifiers;  // "M" anusvara, "H" visarga, "~" chandrabindu, where the script has them
        QString virama;    // may be empty (an alphabet: consonants simply follow each other)
        KeyMap finalForms; // consonant key -> the form it takes at the end of a word
    };

    TransliterationScheme(QString name, Tables tables, bool finalAMatra, bool finalVirama);

    // The language name shown to the user and stored in the settings.
    const QString& name() const { return _name; }
    const KeyMap& consonants() const { return _tables.consonants; }
    const KeyMap& vowels() const { return _tables.vowels; }
    const KeyMap& vowelSigns() const { return _tables.vowelSigns; }
    const KeyMap& modifiers() const { return _tables.modifiers; }
    const QString& virama() const { return _tables.virama; }
    const KeyMap& finalForms() const { return _tables.finalForms; }
    // An "a" that ends the word is written with the long-a sign (the sign of "aa").
    bool finalAMatra() const { return _finalAMatra; }
    // A consonant that ends the word gets the virama.
    bool finalVirama() const { return _finalVirama; }

    // Converts one Latin word. Pure; accepts any text, copying what no key covers.
    QString transliterate(QStringView word) const;

    // The three fixed key lists, in matching order (longer keys before shorter ones).
    static std::span<const QLatin1String> modifierKeys();
    static std::span<const QLatin1String> consonantKeys();
    static std::span<const QLatin1String> vowelKeys();

private:
    struct Matcher;

    QString _name;
    Tables _tables;
    bool _finalAMatra;
    bool _finalVirama;
    // Built once from the tables; shared between copies of the scheme.
    std::shared_ptr<const Matcher> _matcher;
};

// The nineteen schemes, in the order the application refers to them by index.
const QList<TransliterationScheme>& transliterationSchemes();

// The index of the scheme with exactly this name, or -1 when there is none.
int transliterationSchemeIndex(QStringView name);

// The scheme used when typing is switched on for the first time: "Hindi" (0 if it were absent).
int defaultTransliterationSchemeIndex();
