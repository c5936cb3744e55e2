/*
 * Converts the word in one loop whose cursor p moves past whatever was just handled. At each
 * position a modifier key is tried first, then the matching consonant and vowel keys are compared,
 * and a character that starts none of them is copied. A consonant also looks one key ahead,
 * because what follows it decides between vowel sign, virama and final form.
 */
#include "editor_core/input/transliteration_reference.h"

#include <QRegularExpression>

#include <optional>

namespace {

// The first key of the list, in list order, that the map contains and that stands in the text
// at the position.
std::optional<QString> matchKey(const QString& text, qsizetype position,
                                std::span<const QLatin1String> keys,
                                const TransliterationScheme::KeyMap& map) {
    for (const QLatin1String key : keys) {
        const QString keyText = key;
        if (map.contains(keyText) && QStringView(text).sliced(position).startsWith(keyText))
            return keyText;
    }
    return std::nullopt;
}

} // namespace

QString transliterateByRescanning(const TransliterationScheme& scheme, const QString& word) {
    static const QRegularExpression letter(QStringLiteral("^[A-Za-z]$"));
    const auto consonantKeys = TransliterationScheme::consonantKeys();
    const auto vowelKeys = TransliterationScheme::vowelKeys();
    QString out;
    qsizetype p = 0;
    while (p < word.size()) {
        if (const auto mod =
                matchKey(word, p, TransliterationScheme::modifierKeys(), scheme.modifiers())) {
            out += scheme.modifiers().value(*mod);
            p += mod->size();
            continue;
        }
        const auto c = matchKey(word, p, consonantKeys, scheme.consonants());
        const auto v = matchKey(word, p, vowelKeys, scheme.vowels());
        // On equal length the consonant wins; the vowel is written as an independent letter only
        // when its key is longer or no consonant key fits.
        if (c && (!v || c->size() >= v->size())) {
            p += c->size();
            if (const auto v2 = matchKey(word, p, vowelKeys, scheme.vowels())) {
                out += scheme.consonants().value(*c);
                p += v2->size();
                // With finalAMatra, "ka" at the end of the word gets the sign of "aa", while in
                // "kam" the letter after the "a" selects the sign of "a", normally none. A digit
                // or punctuation mark counts as the end too.
                if (*v2 != QLatin1String("a") || !scheme.finalAMatra())
                    out += scheme.vowelSigns().value(*v2);
                else if (p < word.size() && letter.match(word.mid(p, 1)).hasMatch())
                    out += scheme.vowelSigns().value(*v2);
                else
                    out += scheme.vowelSigns().value(QStringLiteral("aa"));
            } else if (matchKey(word, p, consonantKeys, scheme.consonants())) {
                out += scheme.consonants().value(*c) + scheme.virama();
            } else if (scheme.finalForms().contains(*c)) {
                // Also reached before a digit or a modifier, not just at the very end. A final
                // form takes the place of the virama.
                out += scheme.finalForms().value(*c);
            } else {
                out += scheme.consonants().value(*c);
                if (scheme.finalVirama())
                    out += scheme.virama();
            }
        } else if (!v) {
            out += word.mid(p, 1);
            p += 1;
        } else {
            out += scheme.vowels().value(*v);
            p += v->size();
        }
    }
    return out;
}
