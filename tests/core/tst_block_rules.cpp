/*
 * Runs every scanner and its regular expression over the same random lines, turns both results
 * into a short string and stops at the first difference. The data function names the scanner and
 * supplies the characters to draw from; the name then picks the branch that builds both strings.
 * Splitting table rows and reading alignments have no pattern to compare with, so they are tested
 * on fixed examples.
 */
#include "common/test_main.h"
#include "editor_core/document/text_scan.h"
#include "editor_core/parser/block_rules.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

// The reader's line patterns are hand-written scanners. Each is checked here against the
// pattern it stands for, written for PCRE2 with ECMAScript's meaning of "\s", "." and "$", on
// many random lines made of the characters that matter to it.

using namespace blockrules;

namespace {

// Spelled out because PCRE2's own "\s" covers only ASCII white space by default, while
// ECMAScript's also takes the no-break space, the line and paragraph separators and U+FEFF.
const QString kSpace = QStringLiteral(
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}]");
const QString kDot = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");

// Translates a pattern on first use and caches it under its untranslated source. The reference
// points into the cache, where a later insertion may move entries, so use it before the next call.
// "\s" becomes a bracketed class and so must not stand inside another one, and a dot is translated
// only in the exact form "(.*)".
const QRegularExpression& pattern(const QString& source) {
    static QHash<QString, QRegularExpression> cache;
    auto found = cache.find(source);
    if (found != cache.end())
        return *found;
    QString text = source;
    text.replace(QStringLiteral("\\s"), kSpace);
    text.replace(QStringLiteral("(.*)"), u'(' + kDot + QStringLiteral("*)"));
    text.replace(QStringLiteral("\\d"), QStringLiteral("[0-9]"));
    // In PCRE2 a final "$" also matches before a line feed at the end of the text; "\z" matches
    // only at the very end.
    if (text.endsWith(u'$'))
        text = text.chopped(1) + QStringLiteral("\\z");
    QRegularExpression re(text);
    Q_ASSERT(re.isValid());
    return *cache.insert(source, re);
}

QString randomLine(QRandomGenerator& random, const QString& alphabet, int maxLength) {
    QString line;
    // The bound is exclusive, so adding 1 makes maxLength itself possible. Empty lines occur as
    // well.
    const int length = int(random.bounded(maxLength + 1));
    for (int i = 0; i < length; ++i)
        line += alphabet[int(random.bounded(alphabet.size()))];
    return line;
}

// U+0085 is here because QChar::isSpace accepts it while kSpace does not: a scanner relying on
// isSpace would be caught. The carriage return and U+2028 are both white space and line
// terminators, which "(.*)" cannot cross.
const QString kSpaces = QStringLiteral(" \t\r\u00a0\u2028\u0085\u3000");

} // namespace

class BlockRulesTest : public QObject {
    Q_OBJECT

private slots:
    void scannersMatchTheirPatterns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("alphabet");
        // Repeating a character makes it more likely. With "##a" and the seven spaces, a hash is
        // drawn 2 times in 10, so runs of hashes turn up often enough to matter.
        QTest::newRow("heading") << "heading" << (QStringLiteral("##a") + kSpaces);
        QTest::newRow("fence") << "fence" << (QStringLiteral("``~a") + kSpaces);
        QTest::newRow("rule") << "rule" << (QStringLiteral("---**__a") + kSpaces);
        QTest::newRow("delimiter row") << "delimiter" << (QStringLiteral("||::---a") + kSpaces);
        QTest::newRow("list") << "list" << (QStringLiteral("-*+12.a") + kSpaces);
        QTest::newRow("task") << "task" << (QStringLiteral("-*+[[]] xXa") + kSpaces);
        QTest::newRow("image") << "image" << (QStringLiteral("!![]()a") + kSpaces);
        QTest::newRow("callout") << "callout" << (QStringLiteral("[!]aZ1") + kSpaces);
    }

    void scannersMatchTheirPatterns() {
        QFETCH(QString, name);
        QFETCH(QString, alphabet);
        // The fixed seed gives the same lines on every run, so a failure can be reproduced.
        QRandomGenerator random(1234);
        for (int n = 0; n < 40000; ++n) {
            const QString line = randomLine(random, alphabet, 9);
            // An empty string stands for no match. Each match yields at least one character, such
            // as "1|" for a heading without text, so the two cannot be confused.
            QString got;
            QString want;
            if (name == u"heading") {
                const auto m = pattern(QStringLiteral("^(#{1,6})\\s+(.*)$")).match(line);
                // The text is compared untrimmed, so white space at its end is still there for the
                // caller to remove. "# a\r" is no heading at all, because the text may not contain
                // a carriage return.
                const auto h = matchHeading(line);
                got = h ? QString::number(h->level) + u'|' + h->text.toString() : QString();
                want = m.hasMatch() ? QString::number(m.captured(1).size()) + u'|' + m.captured(2)
                                    : QString();
            } else if (name == u"fence") {
                const auto m = pattern(QStringLiteral("^(\\s*)(`{3,}|~{3,})(.*)$")).match(line);
                want = m.hasMatch()
                           ? m.captured(2) + u'|' + textscan::trim(m.captured(3)).toString()
                           : QString();
                const auto f = matchFence(line);
                got = f ? f->run.toString() + u'|' + f->info.toString() : QString();
            } else if (name == u"rule") {
                const QString trimmed = textscan::trim(line).toString();
                want = pattern(QStringLiteral("^(-{3,}|\\*{3,}|_{3,})$")).match(trimmed).hasMatch()
                           ? QStringLiteral("y")
                           : QString();
                got = isHorizontalRule(line) ? QStringLiteral("y") : QString();
            } else if (name == u"delimiter") {
                // The outer bars are optional and one dash is enough, so a line holding just "-"
                // matches. Whether it really belongs to a table depends on the line above it.
                want = pattern(QStringLiteral(
                                   "^\\s*\\|?\\s*:?-{1,}:?\\s*(\\|\\s*:?-{1,}:?\\s*)*\\|?\\s*$"))
                               .match(line)
                               .hasMatch()
                           ? QStringLiteral("y")
                           : QString();
                got = isTableDelimiterRow(line) ? QStringLiteral("y") : QString();
            } else if (name == u"list") {
                // Two patterns are needed because a line can start a list item although its
                // remaining text holds a line terminator. For "- a\rb" the first matches and the
                // second does not, and both sides then show "#" in place of the text.
                const auto lineMatch =
                    pattern(QStringLiteral("^\\s*([-*+]|\\d+\\.)\\s+")).match(line);
                const auto item =
                    pattern(QStringLiteral("^\\s*([-*+]|\\d+\\.)\\s+(.*)$")).match(line);
                want = lineMatch.hasMatch()
                           ? lineMatch.captured(1) + u'|' +
                                 (item.hasMatch() ? item.captured(2) : QStringLiteral("#"))
                           : QString();
                const auto l = matchListLine(line);
                // The result does not tell which bullet was used, so it is read from the first
                // character after the indentation. For a number the dot is added back to match the
                // capture.
                got = l ? (l->ordered ? l->number.toString() + u'.'
                                      : QString(textscan::trimStart(line).front())) +
                              u'|' +
                              (l->restHasLineTerminator ? QStringLiteral("#") : l->text.toString())
                        : QString();
            } else if (name == u"task") {
                const auto lineMatch =
                    pattern(QStringLiteral("^\\s*[-*+]\\s+\\[[ xX]\\]\\s+")).match(line);
                const auto item =
                    pattern(QStringLiteral("^\\s*[-*+]\\s+\\[([ xX])\\]\\s+(.*)$")).match(line);
                want = lineMatch.hasMatch()
                           ? (item.hasMatch() ? item.captured(1) + u'|' + item.captured(2)
                                              : QStringLiteral("#"))
                           : QString();
                const auto t = matchTaskItem(line);
                got = t ? (t->restHasLineTerminator
                               ? QStringLiteral("#")
                               : QString(t->checked ? QStringLiteral("x") : QStringLiteral(" ")) +
                                     u'|' + t->text.toString())
                        : QString();
                // The scanner reports only checked or not, so a captured "X" is lowered to "x"
                // before comparing: "X|a" becomes "x|a".
                if (item.hasMatch() && item.captured(1) == u"X")
                    want.replace(0, 1, u'x');
            } else if (name == u"image") {
                // The alternative text may be empty, but the destination needs at least one
                // character. The negated classes, unlike "(.*)", also accept a carriage return or
                // U+2028.
                const auto m =
                    pattern(QStringLiteral("^\\s*!\\[([^\\]]*)\\]\\(([^)]+)\\)\\s*$")).match(line);
                want = m.hasMatch() ? m.captured(1) + u'|' + m.captured(2) : QString();
                const auto i = matchImageBlock(line);
                got = i ? i->alt.toString() + u'|' + i->url.toString() : QString();
            } else if (name == u"callout") {
                const QString trimmed = textscan::trim(line).toString();
                const auto m =
                    pattern(QStringLiteral("^\\[!([A-Za-z]+)\\]\\s*(.*)$")).match(trimmed);
                want = m.hasMatch()
                           ? m.captured(1) + u'|' + textscan::trim(m.captured(2)).toString()
                           : QString();
                const auto c = matchCalloutMarker(line);
                // The word is compared as written, so upper and lower case are not made equal at
                // this level.
                got = c ? c->word.toString() + u'|' + c->title.toString() : QString();
            }
            if (got != want) {
                QString shown = line;
                // A raw carriage return could overwrite the start of the printed message, so it is
                // shown as an escape.
                shown.replace(u'\r', QStringLiteral("\\r"));
                QFAIL(qPrintable(
                    QStringLiteral("line '%1': scanner '%2', pattern '%3'").arg(shown, got, want)));
            }
        }
    }

    void splitsTableRows_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("plain") << "| a | b |" << QStringList{"a", "b"};
        QTest::newRow("no outer bars") << "a|b" << QStringList{"a", "b"};
        // Splitting leaves the backslash in the cell; it goes only when the cell's content is
        // read, where the same text becomes "a | b".
        QTest::newRow("escaped bar") << "| a \\| b | c |" << QStringList{"a \\| b", "c"};
        QTest::newRow("bar in code") << "| `a|b` | c |" << QStringList{"`a|b`", "c"};
        QTest::newRow("empty cells") << "| | |" << QStringList{"", ""};
        // A single bar gives one empty cell, not an empty row.
        QTest::newRow("only bar") << "|" << QStringList{""};
        QTest::newRow("trailing backslash") << "| a\\" << QStringList{"a\\"};
        // An escaped backtick opens no code span, so the bar after it still separates cells. The
        // row before this one has a backslash with no character after it, which must stay as text.
        QTest::newRow("escaped backtick") << "| \\` | b |" << QStringList{"\\`", "b"};
    }

    void splitsTableRows() {
        QFETCH(QString, line);
        QFETCH(QStringList, cells);
        QStringList got;
        for (QStringView cell : splitTableRow(line))
            got << cell.toString();
        QCOMPARE(got, cells);
    }

    void parsesAlignments_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("align");
        QTest::newRow("left") << ":--" << int(TableAlign::left);
        QTest::newRow("right") << "--:" << int(TableAlign::right);
        QTest::newRow("center") << " :-: " << int(TableAlign::center);
        // The one colon counts as both the first and the last character, so the cell is centred.
        QTest::newRow("lone colon") << ":" << int(TableAlign::center);
        QTest::newRow("none") << "---" << int(TableAlign::none);
    }

    void parsesAlignments() {
        QFETCH(QString, cell);
        QFETCH(int, align);
        QCOMPARE(int(parseAlign(cell)), align);
    }
};

YORV_TEST(BlockRulesTest)
#include "tst_block_rules.moc"
