// Converts a 1 MB run of ASCII letters with several schemes and compares the time with two peers
// run on the same input in the same process:
//  - "naive scan": a longest-prefix matcher that, at every position, walks each key list from
//    the start and compares every key the scheme has (no allocation, no first-character table);
//  - "literal rules" (transliterateByRescanning): the rules read literally, making and looking up
//    a string for every candidate key; so slow that it runs on the first 32 KB only.
//
//   bench_transliteration [MEGABYTES]

#include "editor_core/input/transliteration.h"
#include "editor_core/input/transliteration_reference.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Best of three runs, in milliseconds; result receives the converted text.
double bestMs(const std::function<QString()>& convert, QString* result) {
    // Larger than any measured time, so the first run always replaces it.
    double best = 1e300;
    // The least of the three times is the one least disturbed by other work on the machine. Each
    // run overwrites result, so it ends up holding the text of the last one.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        *result = convert();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// Typed-looking text: keys of the three lists drawn at random, consonants followed by vowels
// more often than not.
QString typedLetters(qsizetype size, QRandomGenerator& random) {
    QStringList consonants, vowels;
    for (QLatin1String key : TransliterationScheme::consonantKeys())
        consonants << key;
    for (QLatin1String key : TransliterationScheme::vowelKeys())
        vowels << key;
    QString text;
    text.reserve(size + 3);
    while (text.size() < size) {
        // The casts to int settle which overload of bounded is called.
        text += consonants.at(random.bounded(int(consonants.size())));
        // True for three draws in four, so a vowel follows a consonant in about 75% of the rounds.
        if (random.bounded(4) != 0)
            text += vowels.at(random.bounded(int(vowels.size())));
        // About one round in forty adds M, H or ~; bounded(3) gives 0 to 2, so the string's
        // closing null is never picked.
        if (random.bounded(40) == 0)
            text += QLatin1Char("MH~"[random.bounded(3)]);
    }
    // The last round can run past size by part of a key or more, so a key may be cut short at the
    // end.
    text.truncate(size);
    return text;
}

// Any ASCII letters, uniformly.
QString anyLetters(qsizetype size, QRandomGenerator& random) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QString text;
    text.reserve(size);
    // The array has 53 elements with its closing null; bounded(52) stops at index 51, the letter
    // z.
    for (qsizetype i = 0; i < size; ++i)
        text += QLatin1Char(letters[random.bounded(52)]);
    return text;
}

// The naive peer: the same conversion rules, with each key list scanned in full at every
// position.
class NaiveScanner {
public:
    // Copies the scheme's texts into flat lists once, so convert does no map lookups. The scheme
    // itself is kept by reference and must outlive the scanner.
    explicit NaiveScanner(const TransliterationScheme& scheme) : _scheme(scheme) {
        add(_modifiers, TransliterationScheme::modifierKeys(), scheme.modifiers());
        add(_consonants, TransliterationScheme::consonantKeys(), scheme.consonants());
        add(_vowels, TransliterationScheme::vowelKeys(), scheme.vowels());
        // A vowel without a sign gets an empty string, which adds nothing after a consonant.
        for (Key& vowel : _vowels)
            vowel.sign = scheme.vowelSigns().value(vowel.key);
        for (Key& consonant : _consonants) {
            // Kept apart from finalForm so that a final form that is empty still counts as one.
            consonant.hasFinal = scheme.finalForms().contains(consonant.key);
            consonant.finalForm = scheme.finalForms().value(consonant.key);
        }
        _aSign = scheme.vowelSigns().value(QStringLiteral("a"));
        _aaSign = scheme.vowelSigns().value(QStringLiteral("aa"));
    }

    // Each round consumes one modifier, one consonant with the vowel after it if there is one, one
    // vowel standing alone, or one unmatched character. With keys k and aa, "kaa" takes k, then
    // aa, and writes the text of k and the sign of aa in a single round.
    QString convert(QStringView word) const {
        QString out;
        out.reserve(word.size() * 2);
        qsizetype p = 0;
        while (p < word.size()) {
            // Tried first, so a modifier key wins even over a longer consonant or vowel key at the
            // same position.
            if (const Key* m = match(_modifiers, word, p)) {
                out += m->text;
                p += m->key.size();
                continue;
            }
            const Key* c = match(_consonants, word, p);
            const Key* v = match(_vowels, word, p);
            // The longer key wins and a tie goes to the consonant; a vowel is taken here only when
            // its key is strictly longer.
            if (c && (!v || c->key.size() >= v->key.size())) {
                p += c->key.size();
                // p is already past the consonant, so this looks at what follows it. A vowel found
                // here is written as a sign, not as its independent text.
                if (const Key* v2 = match(_vowels, word, p)) {
                    out += c->text;
                    p += v2->key.size();
                    // Only the key "a" depends on what comes next. p has moved past it, so the
                    // test below sees the character after the vowel: at the end of the input or
                    // before anything but an ASCII letter, a scheme with finalAMatra gets the sign
                    // of "aa" instead.
                    if (v2->key != QLatin1String("a"))
                        out += v2->sign;
                    else if (_scheme.finalAMatra() && (p >= word.size() || !isAsciiLetter(word[p])))
                        out += _aaSign;
                    else
                        out += _aSign;
                } else if (match(_consonants, word, p)) {
                    // The following consonant is only looked at, not consumed: p stays on it and
                    // the next round converts it.
                    out += c->text;
                    out += _scheme.virama();
                } else if (c->hasFinal) {
                    // Reached when neither a vowel nor a consonant follows, so a modifier, a space
                    // or the end of the input all count as final.
                    out += c->finalForm;
                } else {
                    out += c->text;
                    if (_scheme.finalVirama())
                        out += _scheme.virama();
                }
            } else if (v) {
                out += v->text;
                p += v->key.size();
            } else {
                // Moving on by one character even without a match is what makes the loop end.
                out += word[p++];
            }
        }
        return out;
    }

private:
    // sign is filled for vowels only, finalForm and hasFinal for consonants only.
    struct Key {
        QString key, text, sign, finalForm;
        bool hasFinal = false;
    };

    static bool isAsciiLetter(QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    }

    static void add(std::vector<Key>& keys, std::span<const QLatin1String> list,
                    const TransliterationScheme::KeyMap& map) {
        // Keeps the order of list, which match relies on: it returns the first hit, so a longer
        // key must stand before its own prefixes ("aa" before "a") for the longest one to win.
        for (QLatin1String key : list) {
            if (map.contains(key))
                keys.push_back({key, map.value(key), {}, {}});
        }
    }

    static const Key* match(const std::vector<Key>& keys, QStringView word, qsizetype p) {
        // p may equal the size of word after the last key; sliced allows that and gives an empty
        // view.
        const QStringView rest = word.sliced(p);
        for (const Key& key : keys) {
            if (rest.startsWith(key.key))
                return &key;
        }
        return nullptr;
    }

    const TransliterationScheme& _scheme;
    std::vector<Key> _modifiers, _consonants, _vowels;
    QString _aSign, _aaSign;
};

} // namespace

int main(int argc, char** argv) {
    // atof gives 0 for text that is not a number, which is raised to 0.001, or 1048 letters.
    const double megabytes = argc > 1 ? std::max(0.001, std::atof(argv[1])) : 1.0;
    const qsizetype size = qsizetype(megabytes * 1024 * 1024);
    const qsizetype literalSize = std::min<qsizetype>(size, 32 * 1024);
    // A fixed seed gives the same inputs on every run, so times can be compared between runs.
    QRandomGenerator random(7);
    // Braced initializers run from left to right, so the two texts draw from the shared generator
    // in a fixed order.
    const QString inputs[] = {typedLetters(size, random), anyLetters(size, random)};
    const char* inputNames[] = {"typed keys", "any letters"};

    std::printf("transliteration of one run of %lld ASCII letters (best of 3)\n"
                "ours: first-character key table (TransliterationScheme::transliterate)\n"
                "naive scan: longest-prefix match walking each key list at every position\n"
                "literal rules: transliterateByRescanning, on the first %lld letters only\n\n",
                static_cast<long long>(size), static_cast<long long>(literalSize));
    std::printf("%-10s %-12s %9s %9s %7s | %9s %9s %7s | %4s\n", "scheme", "input", "ours ms",
                "naive ms", "ratio", "ours ms", "rules ms", "ratio", "same");
    bool allSame = true;
    double worstMs = 0;
    for (const char* name : {"Hindi", "Sanskrit", "Tamil", "Malayalam", "Manipuri", "Santali"}) {
        const TransliterationScheme& scheme =
            transliterationSchemes().at(transliterationSchemeIndex(QString::fromLatin1(name)));
        const NaiveScanner naive(scheme);
        for (int i = 0; i < 2; ++i) {
            const QString& input = inputs[i];
            // Our conversion is timed again on this shorter text, so the second ratio compares
            // equal work.
            const QString head = input.left(literalSize);
            QString ours, peer, oursHead, literal;
            const double oursMs = bestMs([&] { return scheme.transliterate(input); }, &ours);
            const double naiveMs = bestMs([&] { return naive.convert(input); }, &peer);
            const double oursHeadMs = bestMs([&] { return scheme.transliterate(head); }, &oursHead);
            // The literal rules are timed once rather than as the best of three, to keep the whole
            // run short enough to use.
            QElapsedTimer timer;
            timer.start();
            literal = transliterateByRescanning(scheme, head);
            const double literalMs = timer.nsecsElapsed() / 1e6;
            // The full text is checked against the naive scan, but only its head against the
            // literal rules.
            const bool same = ours == peer && oursHead == literal;
            allSame = allSame && same;
            worstMs = std::max(worstMs, oursMs);
            // Both ratios divide the peer's time by ours: 10 ms against 2 ms prints 5.0x, and
            // above 1 ours is faster.
            std::printf("%-10s %-12s %9.1f %9.1f %6.1fx | %9.2f %9.1f %6.0fx | %4s\n", name,
                        inputNames[i], oursMs, naiveMs, naiveMs / oursMs, oursHeadMs, literalMs,
                        literalMs / oursHeadMs, same ? "yes" : "NO");
        }
    }
    std::printf("\nslowest conversion of %.2f MB: %.1f ms\n", megabytes, worstMs);
    // Any mismatch fails the process; the times never do.
    return allSame ? 0 : 1;
}
