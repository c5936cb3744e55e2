/*
 * Tests pattern matching on its own, then a find controller on a live document: searching,
 * stepping, replacing, and what edits do to the hits. Results arrive through the event loop, so a
 * test starts a search, waits for searchFinished and only then reads hits, counter and error text;
 * replacements are waited for by polling the document. A fixture ties document, controller and
 * signal spy together, and hits are compared as short strings of block index and offsets.
 */
#include "common/test_main.h"
#include "editor/controllers/document_controller.h"
#include "editor/controllers/find_controller.h"
#include "editor_core/editing/block_edit.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// "s-e,s-e" for the ranges, "invalid" when the pattern does not compile.
QString describe(const FindRanges& ranges) {
    QStringList parts;
    for (const auto& [start, end] : ranges)
        parts << QStringLiteral("%1-%2").arg(start).arg(end);
    return parts.join(',');
}

// Blocks are written by their index in the document as it is at the time of the call, so expected
// strings need no ids. "1:2-3" is a hit in the second block from offset 2 up to, but not
// including, 3.
QString describeHits(const DocumentController& document, const QList<FindHit>& hits) {
    QStringList parts;
    for (const FindHit& hit : hits)
        parts << QStringLiteral("%1:%2-%3")
                     .arg(document.indexOf(hit.blockId))
                     .arg(hit.start)
                     .arg(hit.end);
    return parts.join(',');
}

struct Fixture {
    explicit Fixture(const QString& markdown)
        : document(VestrelDocument::fromMarkdown(markdown), {}),
          find(&document,
               [this](const QString& id, int offset) { revealed << qMakePair(id, offset); }),
          finished(&find, &FindController::searchFinished) {}

    // Sets the options and waits for the search's result.
    bool search(const FindController::Update& update) {
        // The count is taken before update, because a result reported within update itself would
        // be missed by wait, which looks only for a further signal. False means the time ran out.
        const qsizetype before = finished.size();
        find.update(update);
        return finished.size() > before || finished.wait(yorvtest::budgetMs(10000));
    }
    // Unlike search, this needs no new signal: it returns at once when no search is under way,
    // which suits a replace that may or may not have started one.
    bool settle() {
        return QTest::qWaitFor([this] { return !find.searching(); }, yorvtest::budgetMs(10000));
    }
    QString hits() const { return describeHits(document, find.hits()); }
    QString markdown(int i) const { return document.blocks().at(i)->toMarkdown(); }

    // The order of these members matters. The controller holds the document's address and a
    // callback that appends to revealed, and the spy watches the controller, so each is built
    // after what it uses and destroyed before it.
    DocumentController document;
    // Places the controller asked to have shown, as block id and offset, oldest first.
    QList<QPair<QString, int>> revealed;
    FindController find;
    QSignalSpy finished;
};

} // namespace

class FindControllerTest : public QObject {
    Q_OBJECT

private slots:
    void buildsPatterns_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Plain text stands for itself.
        QTest::newRow("plain dot") << "a.b" << false << false << false << "axb a.b"
                                   << "4-7";
        // Brackets and plus are ordinary characters here: the hit starts at 3, after "aa ", and is
        // four long, hence 3-7. Read as a regex, the pattern would have hit the "aa" as well.
        QTest::newRow("plain group") << "(a+)" << false << false << false << "aa (a+)"
                                     << "3-7";
        // In Perl-style patterns \E closes a \Q quotation, so a plain pattern merely wrapped in
        // that pair would break off at this text. All four characters have to match, from 1 to 5.
        QTest::newRow("plain backslash E") << "\\E.x" << false << false << false << "q\\E.x"
                                           << "1-5";
        QTest::newRow("plain dollar") << "$1" << false << false << false << "a $1"
                                      << "2-4";
        QTest::newRow("plain tab") << "a\tb" << false << false << false << "a\tb"
                                   << "0-3";
        QTest::newRow("plain spaces") << "a  b" << false << false << false << "a b a  b"
                                      << "4-8";
        // A decomposed pattern finds the precomposed text (the document side is normalised by
        // the controller).
        QTest::newRow("plain NFC")
            << QString("e\u0301") << false << false << false << QString("caf\u00e9") << "3-4";
        QTest::newRow("regex as written") << "a.b" << true << false << false << "axb"
                                          << "0-3";
        // Case.
        QTest::newRow("insensitive") << "ABC" << false << false << false << "abc"
                                     << "0-3";
        QTest::newRow("insensitive accent") << QString("\u00c9") << false << false << false
                                            << QString("\u00e9t\u00e9") << "0-1,2-3";
        QTest::newRow("sensitive") << "ABC" << false << true << false << "abc ABC"
                                   << "4-7";
        // Whole words: letters, digits and "_" on either side stop a hit, in every script.
        QTest::newRow("whole word")
            << "cat" << false << false << true
            << QString("cat concat cat_ \u00e9cat cat\u00e9 cat1 cat") << "0-3,31-34";
        QTest::newRow("whole word accent") << QString("\u00e9") << false << false << true
                                           << QString("\u00e9 caf\u00e9 \u00e9") << "0-1,7-8";
        // The word check has to hold for the whole alternation, not just its outer ends. In "ab"
        // the a is refused for the b after it and the b for the a before it, which leaves the
        // single letters at 3 and 5.
        QTest::newRow("whole word regex") << "a|b" << true << false << true << "ab a b"
                                          << "3-4,5-6";
        // Anchors hold at the block's ends only; "$" never before a final line break.
        QTest::newRow("start anchor") << "^a" << true << false << false << "a\na"
                                      << "0-1";
        QTest::newRow("end anchor") << "b$" << true << false << false << "b\nab"
                                    << "3-4";
        QTest::newRow("end anchor before newline") << "b$" << true << false << false << "ab\n"
                                                   << "";
        // "." stops at line breaks of every kind.
        QTest::newRow("dot LF") << "a.b" << true << false << false << "a\nb"
                                << "";
        QTest::newRow("dot CR") << "a.b" << true << false << false << "a\rb"
                                << "";
        QTest::newRow("dot LS") << "a.b" << true << false << false << QString("a\u2028b") << "";
        // Offsets count UTF-16 units, so one character outside the basic plane is a hit two units
        // long.
        QTest::newRow("dot astral")
            << "." << true << false << false << QString("\U0001F600") << "0-2";
        // Empty matches are skipped; the non-empty ones are still found.
        QTest::newRow("star") << "x*" << true << false << false << "axxbx"
                              << "1-3,4-5";
        QTest::newRow("only empty") << "(?:)" << true << false << false << "abc"
                                    << "";
        QTest::newRow("lookahead empty") << "(?=a)" << true << false << false << "aa"
                                         << "";
        QTest::newRow("unicode class")
            << "\\p{Lu}+" << true << true << false << QString("ab\u00c9\u00c9c") << "2-4";
        // A lone surrogate in the text is no error; it never matches.
        QTest::newRow("lone surrogate") << "b" << false << false << false
                                        << QString::fromUtf16(u"a\xD800"
                                                              "b")
                                        << "2-3";
        QTest::newRow("lone surrogate dot") << "." << true << false << false
                                            << QString::fromUtf16(u"\xDC00"
                                                                  "x")
                                            << "1-2";
        // A null text here and an empty one in the next row both give no ranges and an ok status.
        QTest::newRow("empty text") << "a" << false << false << false << QString() << "";
        QTest::newRow("empty text regex") << "x*" << true << false << false << ""
                                          << "";
        QTest::newRow("unbalanced") << "(a" << true << false << false << "a"
                                    << "invalid";
        QTest::newRow("bad class") << "[z-a]" << true << false << false << "a"
                                   << "invalid";
        // The same "(a" that fails to compile as a regex two rows up is just two characters to
        // find here.
        QTest::newRow("plain unbalanced") << "(a" << false << false << false << "(a"
                                          << "0-2";
    }

    void buildsPatterns() {
        QFETCH(QString, pattern);
        QFETCH(bool, regex);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, wholeWord);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The fields are filled by position. The three flags are all bool, so changing their order
        // in the struct would still compile and silently mix them up.
        const FindPattern::Built built =
            FindPattern::build({pattern, regex, caseSensitive, wholeWord});
        // A pattern that fails to compile gives a null pattern together with an error text. The
        // test ends here, as there is nothing to build a matcher from.
        if (expected == QLatin1String("invalid")) {
            QVERIFY(!built.pattern);
            QVERIFY(!built.error.isEmpty());
            return;
        }
        QVERIFY2(built.pattern, qPrintable(built.error));
        FindPattern::Matcher matcher(built.pattern);
        FindRanges ranges;
        // The status is checked apart from the ranges: a match that gave up could otherwise look
        // like a text without hits.
        QCOMPARE(matcher.findAll(text, ranges), FindPattern::Status::ok);
        QCOMPARE(describe(ranges), expected);
    }

    void emptyPatternCompilesToNothing() {
        // An empty pattern is a third outcome, neither compiled nor an error, so a null pattern
        // alone does not tell a caller that something is wrong.
        const FindPattern::Built built = FindPattern::build({});
        QVERIFY(!built.pattern);
        QVERIFY(built.error.isEmpty());
    }

    void searchesTheSourceInDocumentOrder() {
        Fixture f("A link to [the e docs](http://e.example) here.\n\n# Heading e\n\n```\nee\n```");
        QVERIFY(f.search({.pattern = "e"}));
        // The source is searched: the link target counts too.
        const QString source = editableText(f.document.blocks().at(0));
        // The first block is counted from its source without regard to case, as the search ignores
        // case by default. The other two add 2 each: the heading has an e in "Heading" and one
        // after it, the code block has "ee".
        QCOMPARE(f.find.matchCount(), int(source.count('e', Qt::CaseInsensitive)) + 2 + 2);
        // The display counts from 1, and the first hit becomes current without any step.
        QCOMPARE(f.find.currentDisplay(), 1);
        QVERIFY(f.find.errorText().isEmpty());
        // Ordered by block, then offset.
        const QList<FindHit> hits = f.find.hits();
        for (int i = 1; i < hits.size(); ++i) {
            QVERIFY(hits[i - 1].blockIndex < hits[i].blockIndex ||
                    (hits[i - 1].blockIndex == hits[i].blockIndex &&
                     hits[i - 1].start < hits[i].start));
        }
    }

    void stepsWrapAround() {
        Fixture f("a\n\nb a\n\na");
        QVERIFY(f.search({.pattern = "a"}));
        QCOMPARE(f.hits(), QStringLiteral("0:0-1,1:2-3,2:0-1"));
        // With three hits and the first current, prev wraps from 1 to 3 and next from 3 back to 1.
        // A step also reveals its hit: the second is at offset 2 of "b a". The last two steps go
        // by way of 3 to 1 again.
        f.find.prev();
        QCOMPARE(f.find.currentDisplay(), 3);
        f.find.next();
        QCOMPARE(f.find.currentDisplay(), 1);
        f.find.next();
        QCOMPARE(f.find.currentDisplay(), 2);
        QCOMPARE(f.revealed.last(), qMakePair(f.document.blocks().at(1)->id(), 2));
        f.find.next();
        f.find.next();
        QCOMPARE(f.find.currentDisplay(), 1);
    }

    void noHitsNoSteps() {
        Fixture f("abc");
        QVERIFY(f.search({.pattern = "z"}));
        // Steps without hits must leave the display at 0, which stands for no current hit, and
        // must not call the reveal callback.
        f.find.next();
        f.find.prev();
        QCOMPARE(f.find.currentDisplay(), 0);
        QCOMPARE(f.find.matchCount(), 0);
        QVERIFY(f.revealed.isEmpty());
    }

    void decomposedTextFoundAndStoredNormalised() {
        Fixture f(QString("Cafe\u0301 and cafe\u0301"));
        // The text holds e plus a combining accent, the pattern the single composed letter. Both
        // words are found, the first with its capital C because case is ignored by default.
        QVERIFY(f.search({.pattern = QString("caf\u00e9")}));
        QCOMPARE(f.find.matchCount(), 2);
        f.find.replaceAll(QStringLiteral("tea"));
        QTRY_COMPARE(f.markdown(0), QStringLiteral("tea and tea"));
        // The replacement changes the document, which calls for another search; the count is read
        // once that has ended, so that it belongs to the new text.
        QVERIFY(f.settle());
        QCOMPARE(f.find.matchCount(), 0);
    }

    void replacedBlockIsStoredInNfc() {
        Fixture f(QString("Cafe\u0301 x"));
        QVERIFY(f.search({.pattern = "x"}));
        // The hit is nowhere near the accent, yet the stored block comes out with the composed
        // letter, because the whole block is written back from its normalised source.
        f.find.replaceCurrent(QStringLiteral("y"));
        QTRY_COMPARE(f.markdown(0), QString("Caf\u00e9 y"));
    }

    void afterReplace_data() {
        // steps is how often next is called before the replace, expectedCurrent a zero-based index
        // into the new hits. In "same block" one step makes the first a of "a a" current; the
        // block becomes "x a", and its remaining a at 2-3 is hit 1. In "inserted text" the block
        // becomes "aa a": the hits at 0 and 1 lie within the new "aa", so the one at 3, index 2,
        // is current.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expectedHits");
        QTest::addColumn<int>("expectedCurrent");
        // The first hit after the inserted text in the same block.
        QTest::newRow("same block") << "a\n\na a\n\nz a" << 1 << "x"
                                    << "0:0-1,1:2-3,2:2-3" << 1;
        // Else the first hit of a later block.
        QTest::newRow("later block") << "a\n\na b\n\nz a" << 1 << "x"
                                     << "0:0-1,2:2-3" << 1;
        // Else the first hit of the document.
        QTest::newRow("wraps") << "a\n\nz a" << 1 << "x"
                               << "0:0-1" << 0;
        // Hits inside the inserted text are passed over.
        QTest::newRow("inserted text") << "a a" << 0 << "aa"
                                       << "0:0-1,0:1-2,0:3-4" << 2;
    }

    void afterReplace() {
        QFETCH(QString, markdown);
        QFETCH(int, steps);
        QFETCH(QString, replacement);
        QFETCH(QString, expectedHits);
        QFETCH(int, expectedCurrent);
        Fixture f(markdown);
        QVERIFY(f.search({.pattern = "a"}));
        for (int i = 0; i < steps; ++i)
            f.find.next();
        f.find.replaceCurrent(replacement);
        // Waits for the search that follows the replacement, as the new current hit is chosen from
        // its result.
        QVERIFY(f.finished.wait(yorvtest::budgetMs(10000)));
        QCOMPARE(f.hits(), expectedHits);
        QCOMPARE(f.find.current(), expectedCurrent);
        // Each row leaves at least one hit, so there is a current one to read. It must also have
        // been revealed at its start.
        const FindHit current = *f.find.currentHit();
        QCOMPARE(f.revealed.last(), qMakePair(current.blockId, current.start));
    }

    void replaceIsLiteral() {
        Fixture f("ab\n\nab\n\nab");
        QVERIFY(f.search({.pattern = "(a)b", .useRegex = true}));
        // The pattern has a group, so a replacement that expanded references would put "a" here
        // instead of the two characters "$1".
        f.find.replaceCurrent(QStringLiteral("$1"));
        QTRY_COMPARE(f.markdown(0), QStringLiteral("$1"));
        QVERIFY(f.settle());
        // Block 0 now holds "$1", which the pattern no longer matches, so only blocks 1 and 2
        // change. The reference to the whole match must stay literal too.
        f.find.replaceAll(QStringLiteral("$&"));
        QTRY_COMPARE(f.markdown(2), QStringLiteral("$&"));
        QCOMPARE(f.markdown(1), QStringLiteral("$&"));
        QCOMPARE(f.markdown(0), QStringLiteral("$1"));
    }

    void replaceAllIsOneUndo() {
        Fixture f("a1\n\nb\n\na2\n\n> a3");
        QVERIFY(f.search({.pattern = "a"}));
        QCOMPARE(f.find.matchCount(), 3);
        // Three blocks change but the history grows by one entry, so the single undo below has to
        // bring all of them back. Only the first block is polled for; the others are compared at
        // once because they change in the same go. The quote keeps its marker.
        const qsizetype before = f.document.history().undoDepth();
        f.find.replaceAll(QStringLiteral("z"));
        QTRY_COMPARE(f.markdown(0), QStringLiteral("z1"));
        QCOMPARE(f.markdown(2), QStringLiteral("z2"));
        QCOMPARE(f.markdown(3), QStringLiteral("> z3"));
        QCOMPARE(f.document.history().undoDepth(), before + 1);
        QVERIFY(f.settle());
        QCOMPARE(f.find.matchCount(), 0);
        f.document.undo();
        QCOMPARE(f.markdown(0), QStringLiteral("a1"));
        QCOMPARE(f.markdown(2), QStringLiteral("a2"));
        QCOMPARE(f.markdown(3), QStringLiteral("> a3"));
        // The hits come back with the text.
        QTRY_COMPARE(f.find.matchCount(), 3);
    }

    void staleResultsAreDropped() {
        Fixture f("one\n\ntwo");
        f.find.update({.pattern = "o"});
        // Nothing runs the event loop between update and the edit below, so the first result
        // cannot be taken in before the document changes.
        QVERIFY(f.find.searching());
        // The document changes before the first result is taken in: only the newer one counts.
        f.document.setBlockRaw(f.document.blocks().at(0)->id(), QStringLiteral("ooo"));
        QVERIFY(f.finished.wait(yorvtest::budgetMs(10000)));
        // One signal for two searches: the outdated one is dropped without a report. The hits are
        // those of "ooo" and of the o at offset 2 in "two".
        QCOMPARE(f.finished.size(), 1);
        QCOMPARE(f.hits(), QStringLiteral("0:0-1,0:1-2,0:2-3,1:2-3"));
        // A newer pattern wins over an older one in flight.
        f.find.update({.pattern = "t"});
        f.find.update({.pattern = "w"});
        QVERIFY(f.finished.wait(yorvtest::budgetMs(10000)));
        // "t" would have given 1:0-1, so this string shows which of the two patterns won.
        QCOMPARE(f.hits(), QStringLiteral("1:1-2"));
        QVERIFY(!f.finished.wait(50)); // the dropped "t" search reports nothing
        QCOMPARE(f.finished.size(), 2);
    }

    void stepsAskedDuringASearchRunWhenItEnds() {
        Fixture f("a a a");
        f.find.update({.pattern = "a"});
        // The counter keeps its value until the result arrives; the steps wait for it.
        QCOMPARE(f.find.currentDisplay(), 0);
        // The result makes hit 1 current, then the two waiting steps move on to 2 and 3. Were they
        // dropped, the display would stay at 1.
        f.find.next();
        f.find.next();
        QVERIFY(f.settle());
        QCOMPARE(f.find.currentDisplay(), 3);
    }

    void currentHitStaysAcrossEdits() {
        Fixture f("a\n\na\n\na");
        QVERIFY(f.search({.pattern = "a"}));
        f.find.next();
        QCOMPARE(f.find.currentDisplay(), 2);
        // Typing elsewhere keeps the current hit where it was.
        f.document.setBlockRaw(f.document.blocks().at(0)->id(), QStringLiteral("a a"));
        QVERIFY(f.finished.wait(yorvtest::budgetMs(10000)));
        // Block 0 now has two hits, so the list is 0:0-1, 0:2-3 and one each in blocks 1 and 2.
        // Keeping the current hit by its number, index 1, would move it into block 0; it has to
        // follow its place in block 1 instead.
        QCOMPARE(f.find.matchCount(), 4);
        QCOMPARE(f.find.currentHit()->blockId, f.document.blocks().at(1)->id());
    }

    void invalidPatternAndRecovery() {
        Fixture f("(a) a");
        QVERIFY(f.search({.pattern = "(a", .useRegex = true}));
        QCOMPARE(f.find.matchCount(), 0);
        QCOMPARE(f.find.currentDisplay(), 0);
        QVERIFY(!f.find.compiledPattern());
        QVERIFY(f.find.overlay().isEmpty());
        QVERIFY2(f.find.errorText().startsWith(QStringLiteral("Invalid pattern: ")),
                 qPrintable(f.find.errorText()));
        // The prefix is 17 characters long, so more than 20 means that some description of the
        // fault follows it.
        QVERIFY(f.find.errorText().size() > 20);
        // A replace does nothing.
        const qint64 revision = f.document.revision();
        f.find.replaceAll(QStringLiteral("x"));
        f.find.replaceCurrent(QStringLiteral("x"));
        QVERIFY(f.settle());
        QCOMPARE(f.document.revision(), revision);
        // An update changes only the fields it names. The regex option is still on, so "(a)" is a
        // group that matches both letters of "(a) a". The next update turns just that option off,
        // and the same pattern, now plain text, is found once.
        QVERIFY(f.search({.pattern = "(a)"}));
        QVERIFY(f.find.errorText().isEmpty());
        QCOMPARE(f.find.matchCount(), 2);
        QVERIFY(f.search({.useRegex = false}));
        QCOMPARE(f.find.matchCount(), 1);
    }

    void catastrophicPatternStops() {
        // "(a+)+$" backtracks without end on a long run of "a" that ends otherwise.
        Fixture f(QString(40, 'a') + QStringLiteral("!\n\nplain a"));
        QVERIFY(f.search({.pattern = "(a+)+$", .useRegex = true}));
        QCOMPARE(f.find.errorText(), FindController::kTooComplexText);
        // The second block ends in a and would match by itself, but one block reaching the limit
        // voids the result for the whole document.
        QCOMPARE(f.find.matchCount(), 0);
        QVERIFY(f.find.overlay().isEmpty());
        const qint64 revision = f.document.revision();
        f.find.replaceAll(QStringLiteral("x"));
        QVERIFY(f.settle());
        QCOMPARE(f.document.revision(), revision);
        QCOMPARE(f.find.errorText(), FindController::kTooComplexText);
        // A sound pattern afterwards works again.
        QVERIFY(f.search({.pattern = "a$"}));
        // The regex option has stayed on, so "a$" is an anchor: the first block ends in "!", and
        // only "plain a" counts.
        QVERIFY(f.find.errorText().isEmpty());
        QCOMPARE(f.find.matchCount(), 1);
    }

    void searchesOffTheUiThread() {
        // A large document and a pattern that stops at the limit: update() returns at once, with
        // the search still under way, and the result arrives through the event loop.
        QStringList blocks;
        for (int i = 0; i < 200; ++i)
            blocks << QStringLiteral("word ") + QString(28, 'a') + QStringLiteral("!");
        Fixture f(blocks.join(QStringLiteral("\n\n")));
        // Each a can be taken by either branch, so 28 of them allow up to 2^28, some 268 million,
        // ways to try before the "!" rules out a match.
        f.find.update({.pattern = "(a|a)+$", .useRegex = true});
        QVERIFY(f.find.searching());
        // Read before the event loop has run, so no result can have been delivered yet, however
        // fast the worker is.
        QCOMPARE(f.finished.size(), 0);
        QCOMPARE(f.find.currentDisplay(), 0);
        QVERIFY(f.finished.wait(yorvtest::budgetMs(30000)));
        QCOMPARE(f.find.errorText(), FindController::kTooComplexText);
        QCOMPARE(f.find.matchCount(), 0);
    }

    void disposingLeavesNoSearchRunning() {
        QStringList blocks;
        for (int i = 0; i < 20000; ++i)
            blocks << QStringLiteral("paragraph %1 with some words in it").arg(i);
        // Enough blocks that the search is still under way when the controller is deleted. The
        // document is declared first and outlives the controller.
        DocumentController document(VestrelDocument::fromMarkdown(blocks.join("\n\n")), {});
        auto* find = new FindController(&document, {});
        QSignalSpy finished(find, &FindController::searchFinished);
        find->update({.pattern = "w"});
        // The counter is asked for on the class, not on an object, so it can still be read once
        // the controller is gone.
        QVERIFY(FindController::runningSearches() > 0);
        delete find;
        // The worker notices between blocks and stops; nothing comes back.
        QTRY_COMPARE(FindController::runningSearches(), 0);
        // The polling above ran the event loop, so a late result would have had its chance to show
        // up here.
        QCOMPARE(finished.size(), 0);
    }

    void editDuringReplaceAllBuildsAgain() {
        Fixture f("a\n\nb");
        QVERIFY(f.search({.pattern = "a"}));
        // When this is called only block 0 has a hit. The a typed into block 1 afterwards must be
        // replaced too, which shows that the texts are built from the changed document and not
        // from the hits known at the call.
        f.find.replaceAll(QStringLiteral("c"));
        // The document changes while the texts are built: they are built again for it.
        f.document.setBlockRaw(f.document.blocks().at(1)->id(), QStringLiteral("ba"));
        QTRY_COMPARE(f.markdown(1), QStringLiteral("bc"));
        QCOMPARE(f.markdown(0), QStringLiteral("c"));
    }

    void loneSurrogateInDocument() {
        // The escape ends at y, which is no hex digit. Before a letter such as b the literal must
        // be split, as in the pattern rows, or the letter would be read as part of the number.
        // Both x must be found, the one before the unpaired surrogate and the one after it.
        Fixture f(QString::fromUtf16(u"x\xD800y and x"));
        QVERIFY(f.search({.pattern = "x"}));
        QVERIFY(f.find.errorText().isEmpty());
        QCOMPARE(f.find.matchCount(), 2);
    }

    // Hits are found in the source but painted over the rendered text, so offsets have to be
    // translated. In the first block foo is at 22-25 as typed; without the link's brackets and
    // target it is at 17-20. In the heading the "# " falls away, and 2-5 becomes 0-3.
    void overlayHitsAreInPlainText() {
        Fixture f("See [the docs](u) for foo\n\n# foo heading\n\n```\nfoo\n```\n\n> foo quoted");
        QVERIFY(f.search({.pattern = "foo"}));
        // The hit in the code block counts here although it gets no overlay below.
        QCOMPARE(f.find.matchCount(), 4);
        const auto id = [&](int i) { return f.document.blocks().at(i)->id(); };
        // "See the docs for foo": the link counts by its text.
        QCOMPARE(describe(f.find.overlayHits(id(0))), QStringLiteral("17-20"));
        QCOMPARE(describe(f.find.overlayHits(id(1))), QStringLiteral("0-3"));
        // Code is not overlaid; a quote's paragraph is, under its own id.
        QVERIFY(f.find.overlayHits(id(2)).isEmpty());
        const QString quoted = f.document.blocks().at(3)->childList()->first()->id();
        QCOMPARE(describe(f.find.overlayHits(quoted)), QStringLiteral("0-3"));
        QVERIFY(f.find.isCurrentHitBlock(id(0)));
        // Stepping changes the colour of two blocks only.
        QSignalSpy overlay(&f.find, &FindController::overlayChanged);
        f.find.next();
        // One signal names both blocks, the one that loses the current hit and the one that gains
        // it. The ids are sorted before comparing, so their order in the signal does not matter.
        QCOMPARE(overlay.size(), 1);
        QStringList touched = overlay.first().first().toStringList();
        touched.sort();
        QStringList expected{id(0), id(1)};
        expected.sort();
        QCOMPARE(touched, expected);
        QVERIFY(f.find.isCurrentHitBlock(id(1)));
        // An edit of one block re-announces that block only.
        overlay.clear();
        f.document.setBlockRaw(id(1), QStringLiteral("# foo foo"));
        QVERIFY(f.finished.wait(yorvtest::budgetMs(10000)));
        QCOMPARE(overlay.size(), 1);
        QCOMPARE(overlay.first().first().toStringList(), QStringList{id(1)});
    }

    void cachedSourcesFollowEdits() {
        Fixture f("a\n\nb a\n\nc\n\nd a");
        QVERIFY(f.search({.pattern = "a"}));
        QCOMPARE(f.hits(), QStringLiteral("0:0-1,1:2-3,3:2-3"));
        // A block inserted near the top shifts the others; their cached sources still match.
        f.document.insertBlock(std::make_shared<ParagraphBlock>(InlineList{
                                   std::make_shared<const TextNode>(QStringLiteral("xa a"))}),
                               f.document.blocks().at(0)->id());
        QVERIFY(f.finished.wait(yorvtest::budgetMs(10000)));
        // The new block takes index 1 and adds hits at 1 and 3 of "xa a". Those below keep their
        // offsets and move down by one: 1:2-3 becomes 2:2-3, and 3:2-3 becomes 4:2-3.
        QCOMPARE(f.hits(), QStringLiteral("0:0-1,1:1-2,1:3-4,2:2-3,4:2-3"));
        // Index 3 is the old "c" block, moved down by the insertion. It had no hit and now gets
        // one at 1-2.
        f.document.setBlockRaw(f.document.blocks().at(3)->id(), QStringLiteral("ca"));
        QVERIFY(f.finished.wait(yorvtest::budgetMs(10000)));
        QCOMPARE(f.hits(), QStringLiteral("0:0-1,1:1-2,1:3-4,2:2-3,3:1-2,4:2-3"));
        // The first undo takes back "ca", the second the inserted block. The hits are polled for
        // because either undo may start a search whose result is overtaken.
        f.document.undo();
        f.document.undo();
        QTRY_COMPARE(f.hits(), QStringLiteral("0:0-1,1:2-3,3:2-3"));
        // A second controller on the same document starts from the same cache.
        FindController again(&f.document, {});
        QSignalSpy done(&again, &FindController::searchFinished);
        again.update({.pattern = "a"});
        QVERIFY(done.wait(yorvtest::budgetMs(10000)));
        // The sources seen here must be those after the undos; one left over from "ca" or "xa a"
        // would show as an extra hit.
        QCOMPARE(describeHits(f.document, again.hits()), QStringLiteral("0:0-1,1:2-3,3:2-3"));
    }

    void firstHitAtOrAfter() {
        Fixture f("a a\n\nb\n\na");
        QVERIFY(f.search({.pattern = "a"}));
        const auto id = [&](int i) { return f.document.blocks().at(i)->id(); };
        // The result is an index into the hit list, here 0:0-1, 0:2-3 and 2:0-1. Offset 1 in block
        // 0 is past the first start, so it gives 1; offset 3 is past both and gives 2, as does
        // block 1, which has no hit. Past the last hit the answer wraps to 0, which is also the
        // answer for an unknown id. With no hits at all it is -1.
        QCOMPARE(f.find._firstHitAtOrAfter(id(0), 0), 0);
        QCOMPARE(f.find._firstHitAtOrAfter(id(0), 1), 1);
        QCOMPARE(f.find._firstHitAtOrAfter(id(0), 3), 2);
        QCOMPARE(f.find._firstHitAtOrAfter(id(1), 0), 2);
        QCOMPARE(f.find._firstHitAtOrAfter(id(2), 1), 0);
        QCOMPARE(f.find._firstHitAtOrAfter(QStringLiteral("gone"), 0), 0);
        QVERIFY(f.search({.pattern = "zz"}));
        QCOMPARE(f.find._firstHitAtOrAfter(id(0), 0), -1);
    }
};

YORV_TEST(FindControllerTest)
#include "tst_find_controller.moc"
