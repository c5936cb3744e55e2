/*
 * Edits blocks through the active tab's controller and checks the view after each change: its
 * footnotes must equal those worked out afresh from the blocks, and its scan counter must have
 * risen just where a row expects it. A view is opened first. Nothing waits between an edit or undo
 * and the checks, so the view has to be up to date when the call returns.
 */
#include "common/test_main.h"
#include "editor/editor_view.h"
#include "editor_core/document/document.h"
#include "editor_fixture.h"
#include "state/app_state.h"
#include "state/open_document.h"

#include <QTest>

// The footnotes the editor view renders with follow every change, while a keystroke in a block
// that defines no footnote (before or after it) never looks through the whole document.
class EditorViewFootnotesTest : public QObject, yorvtest::EditorFixture {
    Q_OBJECT

private:
    DocumentController& document() { return _state->activeTab()->controller(); }

private slots:
    void cleanup() { tearDown(); }

    void footnotesFollowEdits_data() {
        QTest::addColumn<QStringList>("steps"); // "I TEXT": block I's source becomes TEXT
        QTest::addColumn<QList<bool>>("scans"); // whether each step looks through the document
        QTest::newRow("typing where no note is defined")
            << QStringList{"1 plain text", "1 plain text typed", "0 See[^1] and[^2] here."}
            << QList<bool>{false, false, false};
        // The first step scans because block 1 gains a definition, the third because it loses one.
        // The fourth has none before or after, so it must not scan.
        QTest::newRow("a definition typed, edited and typed away")
            << QStringList{"1 [^2]: Second", "1 [^2]: Second note", "1 no note now", "1 still none"}
            << QList<bool>{true, true, true, false};
        QTest::newRow("the defining block edited")
            << QStringList{"2 [^1]: Changed", "2 [^1]: Changed again", "2 gone"}
            << QList<bool>{true, true, true};
        QTest::newRow("a line break makes a block")
            << QStringList{"1 plain\\n\\nnew block"} << QList<bool>{true};
    }

    void footnotesFollowEdits() {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, scans);
        openView(QStringLiteral("See[^1] here.\n\nplain\n\n[^1]: The note."));
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString& step = steps.at(i);
            const int index = step.section(' ', 0, 0).toInt();
            // A row writes a line break as a backslash and an n, made real here. Splitting at the
            // first space only keeps later ones: "1 [^2]: Second note" gives index 1 and "[^2]:
            // Second note".
            const QString text =
                step.section(' ', 1).replace(QLatin1String("\\n"), QLatin1String("\n"));
            const int before = _view->footnoteScans();
            const qint64 revision = document().revision();
            document().setBlockRaw(document().blocks().at(index)->id(), text);
            // Without this, an edit that changed nothing would pass for one that needed no scan.
            QVERIFY2(document().revision() != revision, qPrintable(step));
            QCOMPARE(_view->footnoteScans() > before, scans.at(i));
            const auto shown = _view->renderer().inputs().footnotes;
            QVERIFY2(shown, qPrintable(step));
            QVERIFY2(*shown == footnotes(document().blocks()), qPrintable(step));
        }
    }

    // Undo takes back a typed definition, and the footnotes with it.
    void undoOfADefinition() {
        openView(QStringLiteral("See[^1] here.\n\nplain"));
        const QString id = document().blocks().at(1)->id();
        document().setBlockRaw(id, QStringLiteral("[^1]: Typed note"));
        QCOMPARE(_view->renderer().inputs().footnotes->size(), 1);
        document().undo();
        QVERIFY(_view->renderer().inputs().footnotes->isEmpty());
        QVERIFY(*_view->renderer().inputs().footnotes == footnotes(document().blocks()));
    }
};

YORV_TEST(EditorViewFootnotesTest)
#include "tst_editor_view_footnotes.moc"
