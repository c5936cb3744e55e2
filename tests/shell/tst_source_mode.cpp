/*
 * Checks when text typed into the Markdown source field reaches the open document, and when it
 * must leave the document alone. An edit arms a commit through a CommitScheduler; the commit, run
 * by the scheduler or forced by destroying the view, writes the field's text back. The tests then
 * read the controller's Markdown and revision and the tab's dirty flag to see what happened. Where
 * timing matters, a hand-fired scheduler replaces the real timer, so the state before and after a
 * commit can be inspected without waiting.
 */
#include "common/test_main.h"
#include "editor/source_mode_view.h"
#include "shell_fixture.h"

#include <QPlainTextEdit>
#include <QTest>

namespace {

// A commit timer the test fires by hand.
class ManualScheduler : public CommitScheduler {
public:
    // The delay is written through a pointer to the caller's int, which therefore has to outlive
    // this scheduler.
    explicit ManualScheduler(int* lastDelay) : _lastDelay(lastDelay) {}
    void start(int delayMs, std::function<void()> callback) override {
        *_lastDelay = delayMs;
        // A new start replaces the callback still waiting, so however many edits came before, one
        // fire runs one commit.
        _callback = std::move(callback);
        ++starts;
    }
    void cancel() override { _callback = {}; }
    // Pending is derived from the stored callback, so start, cancel and fire need no separate flag
    // to keep in step.
    bool isPending() const override { return bool(_callback); }
    void fire() {
        // The callback is taken out before it runs, so isPending is already false inside it and a
        // start made from within it is not lost. With nothing pending, fire does nothing.
        if (auto callback = std::exchange(_callback, {}))
            callback();
    }
    int starts = 0;

private:
    int* _lastDelay;
    std::function<void()> _callback;
};

// A source view over the first tab of a fresh state, committed only when the test says so,
// with the caret at the end of the text.
struct ManualView {
    ManualView() {
        f.init();
        tab = f.state->tabs().first();
        auto scheduler = std::make_unique<ManualScheduler>(&delay);
        // The raw pointer is taken before the move, which leaves the unique_ptr empty. It is
        // usable only while the scheduler handed to the view lives.
        timer = scheduler.get();
        view = std::make_unique<SourceModeView>(tab, std::move(scheduler));
        view->field()->moveCursor(QTextCursor::End);
    }

    // Members are destroyed in reverse order, so the fixture goes last and delay outlives the
    // view. As the scheduler holds the address of delay, a ManualView must stay where it was
    // built.
    ShellFixture f;
    std::shared_ptr<OpenDocument> tab;
    int delay = 0;
    ManualScheduler* timer = nullptr;
    std::unique_ptr<SourceModeView> view; // goes first, while its tab still exists
};

} // namespace

// The whole-document source view: written back only after a quiet pause, and when it goes away.
class SourceModeTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheDocumentAsMarkdown() {
        ShellFixture f;
        f.init();
        SourceModeView view(f.state->tabs().first());
        QCOMPARE(view.field()->toPlainText(),
                 f.state->tabs().first()->controller().document().toMarkdown());
        // Guards against the comparison above passing merely because both texts are empty.
        QVERIFY(view.field()->toPlainText().startsWith(QStringLiteral("# Untitled Document")));
    }

    void typingReachesTheDocumentAfterQuiet() {
        ManualView m;
        const auto& tab = m.tab;
        ManualScheduler* timer = m.timer;
        SourceModeView& view = *m.view;
        const int& delay = m.delay;
        const QString before = tab->controller().document().toMarkdown();
        view.show();
        QTest::keyClick(view.field(), Qt::Key_Return);
        QTest::keyClicks(view.field(), "Hello world");
        QCOMPARE(delay, SourceModeView::kCommitDelayMs);
        // Return is one change and "Hello world" eleven more, which makes 12. The check is a lower
        // bound, as one key press may cause more than one change.
        QVERIFY(timer->starts >= 12); // every change restarts the countdown
        QVERIFY(view.commitPending());
        // Until the timer fires, the edit exists only in the field: neither the Markdown nor the
        // dirty flag may have moved.
        QCOMPARE(tab->controller().document().toMarkdown(), before);
        QVERIFY(!tab->dirty());
        timer->fire();
        QVERIFY(tab->controller().document().toMarkdown().contains(QStringLiteral("Hello world")));
        QVERIFY(tab->dirty());
        // Typing kept the field's own text and caret.
        QVERIFY(view.field()->toPlainText().endsWith(QStringLiteral("Hello world")));
    }

    void leavingWithinThePauseStillCommits() {
        ShellFixture f;
        f.init();
        const auto tab = f.state->tabs().first();
        int delay = 0;
        // Allocated by hand so the test chooses the moment of destruction. This scheduler never
        // fires by itself, so text found in the document after the delete can only have been
        // committed by the view going away.
        auto* view = new SourceModeView(tab, std::make_unique<ManualScheduler>(&delay));
        view->field()->moveCursor(QTextCursor::End);
        QTest::keyClicks(view->field(), "Typed just now");
        QVERIFY(view->commitPending());
        QVERIFY(!tab->controller().document().toMarkdown().contains(QStringLiteral("Typed")));
        delete view;
        QVERIFY(
            tab->controller().document().toMarkdown().contains(QStringLiteral("Typed just now")));
    }

    // A new tab shown and left without typing stays unmodified, although its empty last
    // paragraph does not survive a re-reading of its text.
    void leavingUntouchedKeepsTheTabClean() {
        ShellFixture f;
        f.init();
        f.state->newDocument();
        const auto tab = f.state->tabs().last();
        QVERIFY(!tab->dirty());
        // The revision is compared too, since it would reveal a write that the dirty flag alone
        // might not show.
        const qint64 revision = tab->controller().revision();
        delete new SourceModeView(tab);
        QCOMPARE(tab->controller().revision(), revision);
        QVERIFY(!tab->dirty());
    }

    void realTimerCommitsAfterItsDelay() {
        ShellFixture f;
        f.init();
        const auto tab = f.state->tabs().first();
        SourceModeView view(tab);
        view.field()->moveCursor(QTextCursor::End);
        QTest::keyClicks(view.field(), "Later");
        QVERIFY(view.commitPending());
        // QTRY_VERIFY keeps the event loop running while it polls, which the real timer needs in
        // order to fire.
        QTRY_VERIFY(tab->controller().document().toMarkdown().contains(QStringLiteral("Later")));
        QVERIFY(!view.commitPending());
    }

    void sameMarkdownAddsNoUndoStep() {
        ManualView m;
        const auto& tab = m.tab;
        ManualScheduler* timer = m.timer;
        SourceModeView& view = *m.view;
        QTest::keyClicks(view.field(), "Text");
        timer->fire();
        // The first commit made the tab dirty. Marking it clean gives the final checks a known
        // starting point.
        tab->controller().markClean();
        const qint64 revision = tab->controller().revision();
        // Typing "y" and deleting it restores the text but still arms a commit. Firing that commit
        // must find the same Markdown and leave the revision as it was.
        QTest::keyClicks(view.field(), "y");
        QTest::keyClick(view.field(), Qt::Key_Backspace);
        QVERIFY(view.commitPending());
        timer->fire();
        QCOMPARE(tab->controller().revision(), revision);
        QVERIFY(!tab->dirty());
    }

    void outsideChangesShowWhenNotTyping() {
        ManualView m;
        const auto& tab = m.tab;
        ManualScheduler* timer = m.timer;
        SourceModeView& view = *m.view;
        QTest::keyClicks(view.field(), "Draft");
        // Committing first makes "Draft" a step that undo can take back, and leaves no edit
        // pending when the document changes from outside.
        timer->fire();
        tab->controller().undo();
        QVERIFY(!view.field()->toPlainText().contains(QStringLiteral("Draft")));
        // Saving (marking clean) does not rewrite what the user sees.
        QTest::keyClicks(view.field(), "x  y");
        timer->fire();
        // Captured after the commit and just before markClean, so any difference would come from
        // marking clean and not from the commit.
        const QString shown = view.field()->toPlainText();
        tab->controller().markClean();
        QCOMPARE(view.field()->toPlainText(), shown);
    }
};

YORV_TEST(SourceModeTest)
#include "tst_source_mode.moc"
