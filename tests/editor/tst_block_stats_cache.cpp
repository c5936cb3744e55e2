/*
 * Drives a document through scripted edits and checks that the cached word, character and
 * reading-time counts and the cached footnotes equal values computed directly from the current
 * blocks. The data-driven test feeds each script to runStep, which acts on the document and find
 * controller held by Fixture, and compares after every step. Its caches live as long as the
 * script, so a result left over from an earlier state shows up as a mismatch. The remaining tests
 * look at the caches' sizes: which blocks get entries, how far edits can make a cache grow, and
 * what a repeated count adds.
 */
#include "common/test_main.h"
#include "editor/controllers/document_controller.h"
#include "editor/controllers/find_controller.h"
#include "editor_core/document/document.h"
#include "editor_core/parser/markdown_parser.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Member order matters: find takes the address of document and finished listens to find, so they
// are built in that order and destroyed in reverse.
struct Fixture {
    explicit Fixture(const QString& markdown)
        : document(VestrelDocument::fromMarkdown(markdown), {}),
          find(&document, [](const QString&, int) {}),
          finished(&find, &FindController::searchFinished) {}

    bool search(const QString& pattern) {
        // Counted before the update because the search may finish inside the call; wait() only
        // notices later signals and would then run into its timeout.
        const qsizetype before = finished.size();
        find.update({.pattern = pattern});
        return finished.size() > before || finished.wait(yorvtest::budgetMs(10000));
    }
    bool settle() {
        return QTest::qWaitFor([this] { return !find.searching(); }, yorvtest::budgetMs(10000));
    }
    // Ids are looked up by current position at each use, since a step may change which block
    // stands there. The index must be within the list.
    QString id(int i) const { return document.blocks().at(i)->id(); }

    DocumentController document;
    FindController find;
    QSignalSpy finished;
};

// Runs one step of a script on the document: "raw I TEXT" sets block I's source, "split I AT"
// splits block I's source, "merge I" joins block I to the one before, "undo", "redo", "load
// TEXT" replaces the whole content, "replaceAll FROM TO" replaces every hit through the find
// controller. Each step is applied separately, so that typing steps do not merge.
bool runStep(Fixture& f, const QString& step) {
    // Only the first space ends the verb, so "raw 0 one two x" gives "raw" and "0 one two x"; the
    // text keeps its own spaces.
    const QString verb = step.section(' ', 0, 0);
    const QString rest = step.section(' ', 1);
    if (verb == QLatin1String("raw")) {
        const int i = rest.section(' ', 0, 0).toInt();
        // Scripts write a line break as a backslash and an n, so "- a\n- b c" arrives here on one
        // line and becomes a two-line source.
        f.document.setBlockRaw(f.id(i), rest.section(' ', 1).replace(QLatin1String("\\n"), "\n"));
    } else if (verb == QLatin1String("split")) {
        const int i = rest.section(' ', 0, 0).toInt();
        const int at = rest.section(' ', 1, 1).toInt();
        const QString source = f.document.blocks().at(i)->toMarkdown();
        // The two halves together are the whole source: "split 0 4" on "left right" passes "left"
        // and " right", with the space kept.
        f.document.splitRaw(f.id(i), source.left(at), source.mid(at));
    } else if (verb == QLatin1String("merge")) {
        f.document.mergeWithPrevious(f.id(rest.toInt()));
    } else if (verb == QLatin1String("undo")) {
        f.document.undo();
    } else if (verb == QLatin1String("redo")) {
        f.document.redo();
    } else if (verb == QLatin1String("load")) {
        // "load " with nothing after the space leaves rest empty and so loads an empty document.
        // The copy is needed because replace() changes its string in place and rest is const.
        f.document.loadMarkdown(QString(rest).replace(QLatin1String("\\n"), "\n"));
    } else if (verb == QLatin1String("replaceAll")) {
        const QString from = rest.section(' ', 0, 0);
        // Both words end at a space, so neither the text sought nor its replacement can contain
        // one.
        const QString to = rest.section(' ', 1, 1);
        const QString before = VestrelDocument(f.document.blocks()).toMarkdown();
        // No hits counts as a failed step, so a script cannot pass by replacing nothing.
        if (!f.search(from) || f.find.matchCount() == 0)
            return false;
        f.find.replaceAll(to);
        // The new text may appear only after replaceAll returns, so this polls until the Markdown
        // differs from the snapshot. A replacement equal to the text found would never differ and
        // would fail at the timeout.
        if (!QTest::qWaitFor(
                [&] { return VestrelDocument(f.document.blocks()).toMarkdown() != before; },
                yorvtest::budgetMs(10000)))
            return false;
        // Waits until the find controller is no longer searching, so the next step does not start
        // in the middle of a search.
        return f.settle();
    } else {
        return false;
    }
    return true;
}

} // namespace

// The status bar's counts and the editor's footnotes come from caches of per-block results that
// follow the document through its changes; they must always equal those gathered afresh.
class BlockStatsCacheTest : public QObject {
    Q_OBJECT

private slots:
    void cachedTotalsEqualFreshCounts_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("typing") << "one two\n\nthree"
                                << QStringList{"raw 0 one two x", "raw 0 one two xy",
                                               "raw 1 three four"};
        QTest::newRow("typing then undo and redo")
            << "alpha\n\nbeta gamma"
            << QStringList{"raw 1 beta gamma delta", "undo", "redo", "undo"};
        QTest::newRow("split and merge")
            << "left right\n\nnext" << QStringList{"split 0 4", "merge 1", "undo", "redo"};
        QTest::newRow("a paragraph becomes a list and a heading")
            << "a\n\nb" << QStringList{"raw 0 - a\\n- b c", "raw 1 # b", "undo", "undo"};
        QTest::newRow("replace all") << "cat dog\n\n> cat\n\ncats and cat"
                                     << QStringList{"replaceAll cat bird", "undo", "redo"};
        QTest::newRow("replace all then the whole content")
            << "a b\n\na" << QStringList{"replaceAll a z", "load x y\\n\\nz", "undo", "undo"};
        // Covers text where code units, code points and visible characters differ: the joined
        // emoji is one visible sign made of three code points, or five UTF-16 units.
        QTest::newRow("wide and combining characters")
            << QString("\u6f22\u5b57 word\n\ne\u0301")
            << QStringList{QString("raw 1 e\u0301\u0928 w"), "raw 0 \U0001F468\u200D\U0001F469",
                           "undo"};
        // The first undo restores "two" after "raw 2" overwrote it; without that, "replaceAll two
        // three" would find nothing and fail.
        QTest::newRow("footnote definitions edited, repeated and removed")
            << "a [^n] b [^m]\n\n[^n]: one\n\n[^m]: two"
            << QStringList{"raw 1 [^n]: uno", "raw 2 [^n]: again",    "undo",
                           "merge 2",         "replaceAll two three", "undo",
                           "load [^x]: only"};
        QTest::newRow("everything removed") << "a\n\nb" << QStringList{"load ", "undo"};
    }

    void cachedTotalsEqualFreshCounts() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, steps);
        Fixture f(markdown);
        BlockStatsCache cache;
        FootnoteCache notes;
        // A failed QVERIFY2 returns only from this lambda, so callers must ask currentTestFailed()
        // before going on.
        const auto check = [&](const QString& after) {
            const BlockList& blocks = f.document.blocks();
            QVERIFY2(notes.footnotes(blocks) == footnotes(blocks), qPrintable(after));
            const BlockStatsCache::Totals totals = cache.totals(blocks);
            QVERIFY2(totals.words == wordCount(blocks), qPrintable(after));
            QVERIFY2(totals.characters == characterCount(blocks), qPrintable(after));
            QVERIFY2(totals.readingMinutes == readingTimeMinutes(blocks), qPrintable(after));
        };
        check(QStringLiteral("start"));
        if (QTest::currentTestFailed())
            return;
        for (const QString& step : steps) {
            const qint64 revision = f.document.revision();
            QVERIFY2(runStep(f, step), qPrintable(step));
            // Each step must move the revision, or the check after it would only compare the same
            // state again.
            QVERIFY2(f.document.revision() != revision, qPrintable(step));
            check(step);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The footnote cache keeps entries only for blocks that define footnotes; a block found to
    // define none is known as such by any cache, and a new cache finds the definitions again.
    void footnoteCacheKeepsDefiningBlocks() {
        const BlockList blocks =
            MarkdownParser().parse(QStringLiteral("a [^n] b\n\n[^n]: one\n\nc\n\n- x\n")).blocks;
        FootnoteCache first;
        const FootnoteMap expected{{QStringLiteral("n"), QStringLiteral("one")}};
        QCOMPARE(first.footnotes(blocks), expected);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.footnotes(blocks), expected);
        FootnoteCache second;
        QCOMPARE(second.footnotes(blocks), expected);
        QCOMPARE(second.size(), 1);
    }

    // Blocks edited away are dropped once they outnumber the current ones.
    void cacheStaysBounded() {
        Fixture f(QStringLiteral("a\n\nb"));
        BlockStatsCache cache;
        for (int i = 1; i <= 300; ++i) {
            // Every pass writes a different source, from 2 letters up to 301, so no edit repeats
            // an earlier text.
            f.document.setBlockRaw(f.id(0), QStringLiteral("a").repeated(i + 1));
            cache.totals(f.document.blocks());
            // With two blocks the limit is 2 * 2 + 64 = 68 entries, far below the 300 edits, so a
            // cache that never dropped anything would fail.
            QVERIFY(cache.size() <= 2 * f.document.blocks().size() + 64);
        }
        // The last pass wrote 301 letters into the first block, and the untouched "b" adds one.
        QCOMPARE(cache.totals(f.document.blocks()).characters, 301 + 1);
    }

    // The same list counted twice counts no block again and gives the same totals.
    void unchangedListReusesCounts() {
        const VestrelDocument document =
            VestrelDocument::fromMarkdown(QStringLiteral("one two\n\n- three\n- four\n\n# five"));
        BlockStatsCache cache;
        const BlockStatsCache::Totals first = cache.totals(document.blocks);
        const qsizetype cached = cache.size();
        QCOMPARE(cached, document.blocks.size());
        const BlockStatsCache::Totals second = cache.totals(document.blocks);
        QCOMPARE(cache.size(), cached);
        QCOMPARE(second.words, first.words);
        QCOMPARE(second.characters, first.characters);
        // Comparing with the document's own totals catches counts that are repeatable but wrong.
        QCOMPARE(first.words, document.wordCount());
        QCOMPARE(first.characters, document.characterCount());
    }
};

YORV_TEST(BlockStatsCacheTest)
#include "tst_block_stats_cache.moc"
