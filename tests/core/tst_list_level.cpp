/*
 * Checks how far one step in or out moves a list item, given its raw line and the lines above it
 * from top to bottom. Each row names the expected line, or none when the item has to stay. After a
 * successful move with lines above, the test steps the other way and compares all but the outer
 * whitespace.
 */
#include "common/test_main.h"
#include "editor_core/editing/list_level.h"

#include <QTest>

// Lets the enum travel through the QVariant-based columns of QTest.
Q_DECLARE_METATYPE(LevelStep)

// Tab and Shift+Tab on a list or task item's raw line.
class ListLevelTest : public QObject {
    Q_OBJECT

private slots:
    void itemAtNextLevel_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<LevelStep>("step");
        QTest::addColumn<QStringList>("above");
        QTest::addColumn<QString>("expected"); // a null string: the item cannot move
        const auto row = [](const char* name, const char* line, LevelStep step, QStringList above,
                            const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(line) << step << above
                                << (expected ? QString::fromUtf8(expected) : QString());
        };
        const LevelStep in = LevelStep::In;
        const LevelStep out = LevelStep::Out;
        row("under a bullet", "- b", in, {"- a"}, "  - b");
        row("under a numbered item", "- b", in, {"1. a"}, "   - b");
        // The new indent is the column where the text above starts: "10. " is four wide, so four
        // spaces.
        row("under a two-digit number", "1. b", in, {"10. a"}, "    1. b");
        row("task under a bullet", "- [ ] t", in, {"- a"}, "  - [ ] t");
        row("bullet under a task keeps its checkbox column", "- b", in, {"- [x] a"}, "  - b");
        row("under a nested item", "- c", in, {"- a", "  - b"}, "    - c");
        // The tab reaches column 4 and "- " adds two, which gives six spaces.
        row("under a tab-indented item", "- c", in, {"- a", "\t- b"}, "      - c");
        row("already under the item above", "  - b", in, {"- a"}, nullptr);
        row("first item", "- a", in, {}, nullptr);
        row("no item", "text", in, {"- a"}, nullptr);
        row("out to the parent", "    - c", out, {"- a", "  - b"}, "  - c");
        // The sibling "c" at the same indent is passed over, and "d" lands at the indent of its
        // parent "b".
        row("out past siblings", "    - d", out, {"- a", "  - b", "    - c"}, "  - d");
        row("out to the top", "  - b", out, {"- a"}, "- b");
        row("out of a tab", "\t- b", out, {"- a"}, "- b");
        row("out without a parent above", "  1. b", out, {}, "1. b");
        row("task out", "   - [x] t", out, {"1. a"}, "- [x] t");
        row("at the top already", "- a", out, {}, nullptr);
    }
    void itemAtNextLevel() {
        QFETCH(QString, line);
        QFETCH(LevelStep, step);
        QFETCH(QStringList, above);
        QFETCH(QString, expected);
        QList<QStringView> views;
        for (const QString& a : above)
            views << QStringView(a);
        // The leading "::" is needed because the test slot of the same name hides the free
        // function.
        const std::optional<QString> moved = ::itemAtNextLevel(line, step, views);
        if (expected.isNull()) {
            QVERIFY(!moved);
            return;
        }
        QVERIFY(moved);
        QCOMPARE(*moved, expected);
        // With an item above, a step the other way moves it again and keeps the rest of the line.
        if (views.isEmpty())
            return;
        const std::optional<QString> back = ::itemAtNextLevel(
            *moved, step == LevelStep::In ? LevelStep::Out : LevelStep::In, views);
        QVERIFY(back);
        // The indent may differ after both steps: "\t- b" goes out to "- b" and comes back with
        // two spaces.
        QCOMPARE(back->trimmed(), line.trimmed());
    }
};

YORV_TEST(ListLevelTest)
#include "tst_list_level.moc"
