/*
 * Exercises the application state against an in-memory file service, without widgets or real
 * documents on disk. A test opens or edits tabs through the fixture, triggers an action, and then
 * compares the tabs, the fake service's contents and the lists filled by the callbacks.
 * Asynchronous calls are either awaited directly or, when a picker or a held write stands in
 * between, started first, answered by the test and awaited last. Settings decide the autosave and
 * transliteration behaviour under test.
 */
#include "common/await.h"
#include "common/test_main.h"
#include "editor_core/input/transliteration.h"
#include "fakes/test_file_service.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using yorvtest::await;

namespace {

// Plays the part of an edit field with uncommitted text: onCommit writes that text into the
// document when the state flushes, and commits counts the flushes. Tests keep it on the stack, so
// they unregister it before it goes out of scope.
struct RecordingTarget : BlockEditTarget {
    std::function<void()> onCommit;
    int commits = 0;
    void commitPending() override {
        ++commits;
        if (onCommit)
            onCommit();
    }
};

// What the program writes for a document of this Markdown.
QString saved(const QString& markdown) {
    // Parsing and writing the expected text again spares the tests from spelling out how the
    // writer formats a document.
    return VestrelDocument::fromMarkdown(markdown).toMarkdown();
}

QStringList markdownOf(const OpenDocument& tab) {
    // Only top-level blocks are listed, one string each, so an empty block shows up as an empty
    // string.
    QStringList out;
    for (const BlockPtr& block : tab.controller().blocks())
        out << block->toMarkdown();
    return out;
}

// The application state over the in-memory file service, recording every callback.
struct Fixture {
    Fixture() {
        // This callback is a member of the state and not a constructor argument, so it is set once
        // the state exists.
        state.onLocalSave = [this](const QString& path) { localSaves << path; };
    }
    TestFileService files;
    // A settings file of its own: updates write it like the application does.
    QTemporaryDir settingsDir;
    VestrelSettings settings{SettingsValues{}, settingsDir.filePath("settings.json")};
    QStringList errors;
    QList<OpenDocument*> opened;
    QList<OpenDocument*> saved;
    QStringList localSaves;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the files,
    // the settings and the lists the callbacks append to exist before the state and outlive it.
    AppState state{files, [this](OpenDocument& tab) { opened << &tab; },
                   [this](OpenDocument& tab) { saved << &tab; },
                   [this](const QString& message) { errors << message; }, settings};

    OpenDocument& tab(int i) { return *state.tabs().at(i); }
    // Needs an open tab, since activeTab() is null when there is none.
    OpenDocument& active() { return *state.activeTab(); }
    QStringList titles() const {
        QStringList out;
        for (const auto& tab : state.tabs())
            out << tab->title();
        return out;
    }
    // Opens files named a.md, b.md, ... that hold "# A", "# B", ...
    void openFiles(int count) {
        for (int i = 0; i < count; ++i) {
            const QChar letter = QChar('a' + i);
            const QString path = QStringLiteral("/docs/%1.md").arg(letter);
            files.files.insert(path, QStringLiteral("# ") + letter.toUpper());
            // Each opened file becomes the active tab, so openFiles(3) leaves a.md, b.md and c.md
            // with index 2 active. Several tests count on that starting point.
            await(state.openPath(path));
        }
    }
    void edit(OpenDocument& tab, const QString& markdown) {
        // Replaces the first block only, which is the whole document for the one-heading files
        // from openFiles. The document must have at least one block.
        tab.controller().setBlockRaw(tab.controller().blocks().first()->id(), markdown);
    }
};

} // namespace

// Each test builds its own state, so none depends on the order in which they run. Qt calls a slot
// ending in _data first and then runs its namesake once per row.
class AppStateTest : public QObject {
    Q_OBJECT

private slots:
    void untitledStart() {
        Fixture f;
        await(f.state.init());
        QCOMPARE(f.state.tabs().size(), 1);
        QCOMPARE(f.state.activeIndex(), 0);
        OpenDocument& tab = f.active();
        QCOMPARE(tab.title(), QStringLiteral("Untitled"));
        QVERIFY(!tab.path);
        QCOMPARE(markdownOf(tab), (QStringList{"# Untitled Document", ""}));
        QCOMPARE(tab.controller().blocks().first()->kind(), BlockKind::Heading);
        QVERIFY(!tab.dirty());
        // A new document starts with a heading and an empty block after it; the focus belongs in
        // the empty one.
        const QString last = tab.controller().blocks().last()->id();
        QVERIFY(tab.focus().isFocused(last));
        QCOMPARE(tab.focus().takePendingFocus(last), std::optional<int>(0));
        QVERIFY(f.opened.isEmpty()); // untitled tabs are not reported
        QVERIFY(f.errors.isEmpty());
    }

    void initialFileIsOpened() {
        Fixture f;
        f.files.files.insert("/docs/start.md", "# Start");
        f.files.files.insert("/docs/old.md", "old");
        // The stored list names old.md, which exists, and gone.md, which does not. After start-up
        // the missing entry is dropped and the opened file is put in front.
        f.files.storedRecent = {"/docs/old.md", "/docs/gone.md"};
        await(f.state.init(QString("/docs/start.md")));
        QCOMPARE(f.titles(), QStringList{"start.md"});
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.state.recent(), (QStringList{"/docs/start.md", "/docs/old.md"}));
    }

    void initialFileThatFailsGivesUntitled() {
        Fixture f;
        // A failed start file must still leave a usable tab, so the error is reported and an
        // untitled document takes its place.
        await(f.state.init(QString("/docs/missing.md")));
        QCOMPARE(f.titles(), QStringList{"Untitled"});
        QCOMPARE(f.errors, QStringList{"Could not open \"/docs/missing.md\": No such file"});
    }

    void openingAnOpenFileSwitchesToItsTab() {
        Fixture f;
        f.openFiles(2);
        QCOMPARE(f.state.activeIndex(), 1);
        await(f.state.openPath("/docs/a.md"));
        QCOMPARE(f.state.tabs().size(), 2);
        QCOMPARE(f.state.activeIndex(), 0);
        // Switching to a tab that is already open does not reorder the recent files: b.md stays
        // first although a.md was asked for last. The opened callback is not repeated either.
        QCOMPARE(f.state.recent(), (QStringList{"/docs/b.md", "/docs/a.md"}));
        QCOMPARE(f.opened.size(), 2);
    }

    void openWithDisplayName() {
        Fixture f;
        f.files.files.insert("C:\\notes\\x.md", "x");
        await(f.state.openPath("C:\\notes\\x.md", QString("Shown")));
        QCOMPARE(f.active().title(), QStringLiteral("Shown"));
        f.active().displayName = QString();
        QCOMPARE(f.active().title(), QStringLiteral("x.md")); // backslashes separate too
    }

    void readFailureLeavesTabsUnchanged() {
        Fixture f;
        f.openFiles(2);
        // Selecting the first tab makes an unwanted switch visible, because a successful open
        // would have moved the active index away from 0.
        f.state.selectTab(0);
        f.files.files.insert("/docs/bad.md", "x");
        f.files.readErrors.insert("/docs/bad.md", "Not valid UTF-8 text");
        await(f.state.openPath("/docs/bad.md"));
        QCOMPARE(f.errors, QStringList{"Could not open \"/docs/bad.md\": Not valid UTF-8 text"});
        QCOMPARE(f.titles(), (QStringList{"a.md", "b.md"}));
        QCOMPARE(f.state.activeIndex(), 0);
    }

    void closeTab_data() {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("closed");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<QString>("expectedTitle");
        // Closing index 0 shifts c.md from 2 to 1, so the active index must drop by one to stay on
        // the same document.
        QTest::newRow("before the active one") << 2 << 0 << 1 << "c.md";
        // The next tab slides into the freed position, so the index stays 1 but now means c.md.
        QTest::newRow("the active middle one") << 1 << 1 << 1 << "c.md";
        // Nothing follows the last tab, so the index falls back from 2 to 1, the new last one.
        QTest::newRow("the active last one") << 2 << 2 << 1 << "b.md";
        QTest::newRow("after the active one") << 0 << 2 << 0 << "a.md";
        // Index 5 does not exist among three tabs; the call changes nothing.
        QTest::newRow("outside the list") << 1 << 5 << 1 << "b.md";
    }
    void closeTab() {
        QFETCH(int, active);
        QFETCH(int, closed);
        QFETCH(int, expectedIndex);
        QFETCH(QString, expectedTitle);
        Fixture f;
        f.openFiles(3);
        f.state.selectTab(active);
        f.state.closeTab(closed);
        QCOMPARE(f.state.activeIndex(), expectedIndex);
        QCOMPARE(f.active().title(), expectedTitle);
    }

    void closingEveryTabLeavesNone() {
        Fixture f;
        f.openFiles(2);
        const auto first = f.state.tabs().first(); // kept alive by the test only
        QSignalSpy changed(&f.state, &AppState::changed);
        f.state.closeTab(0);
        QVERIFY(first->isClosed());
        QVERIFY(!first->isWatched());
        // After the first close b.md has moved to index 0, so the same index closes the remaining
        // tab.
        f.state.closeTab(0);
        QCOMPARE(f.state.activeIndex(), -1);
        QCOMPARE(f.state.activeTab(), nullptr);
        QCOMPARE(changed.count(), 2);
        f.state.nextTab(); // nothing to do
        QCOMPARE(f.state.activeIndex(), -1);
    }

    void tabsWrapAround() {
        Fixture f;
        // Three files leave index 2 active: forward wraps to 0, back wraps to 2, and one more step
        // back gives 1.
        f.openFiles(3);
        f.state.nextTab();
        QCOMPARE(f.state.activeIndex(), 0);
        f.state.prevTab();
        QCOMPARE(f.state.activeIndex(), 2);
        f.state.prevTab();
        QCOMPARE(f.state.activeIndex(), 1);
    }

    void tabNotificationsReachListeners() {
        Fixture f;
        f.openFiles(1);
        OpenDocument& tab = f.active();
        // The spy is created after opening, so it counts just the edit and the focus move, one
        // notification each.
        QSignalSpy changed(&f.state, &AppState::changed);
        f.edit(tab, "# Changed");
        QCOMPARE(changed.count(), 1);
        tab.focus().focus(tab.controller().blocks().first()->id());
        QCOMPARE(changed.count(), 2);
    }

    void saveAsProposesUntitledMd() {
        Fixture f;
        await(f.state.init());
        f.edit(f.active(), "# Notes");
        // The save cannot finish before the picker is answered. The test therefore keeps the
        // future, waits for the request, answers it and only then awaits; awaiting here would
        // stall.
        auto save = f.state.saveActive();
        QTRY_COMPARE(f.files.pickers.size(), 1);
        const auto& request = f.files.pickers.first();
        QCOMPARE(request.kind, TestFileService::PickerKind::save);
        QCOMPARE(request.suggestedName, QStringLiteral("Untitled.md"));
        QCOMPARE(request.extensions, (QStringList{"md", "markdown", "txt"}));
        // The picker request already carries the document as UTF-8, so the content is settled
        // before a path is chosen.
        QCOMPARE(request.bytes, f.active().controller().document().toMarkdown().toUtf8());
        QVERIFY(request.bytes.startsWith("# Notes"));
        f.files.answerPicker(QString("/docs/notes.md"));
        await(save);
        OpenDocument& tab = f.active();
        QCOMPARE(tab.title(), QStringLiteral("notes.md"));
        QCOMPARE(tab.path, std::optional<QString>("/docs/notes.md"));
        QVERIFY(!tab.dirty());
        QVERIFY(tab.isWatched());
        // Taking on a path also starts watching it, and exactly once, so later outside changes are
        // noticed.
        QCOMPARE(f.files.watchCount("/docs/notes.md"), 1);
        QCOMPARE(f.saved, QList<OpenDocument*>{&tab});
        QCOMPARE(f.localSaves, QStringList{"/docs/notes.md"});
        QCOMPARE(f.state.recent(), QStringList{"/docs/notes.md"});
        QVERIFY(f.errors.isEmpty());
    }

    void cancelledSaveAsIsSilent() {
        Fixture f;
        await(f.state.init());
        f.edit(f.active(), "text");
        auto save = f.state.saveActive();
        QTRY_COMPARE(f.files.pickers.size(), 1);
        // An empty answer means the user cancelled. That is no error, and the tab keeps its
        // unsaved state and its missing path.
        f.files.answerPicker(std::nullopt);
        await(save);
        QVERIFY(f.errors.isEmpty());
        QVERIFY(f.active().dirty());
        QVERIFY(!f.active().path);
        QVERIFY(f.saved.isEmpty());
    }

    void saveWritesTheFile() {
        Fixture f;
        f.openFiles(1);
        f.edit(f.active(), "# Saved *now*");
        await(f.state.saveActive());
        QCOMPARE(f.files.files.value("/docs/a.md"), saved("# Saved *now*"));
        QVERIFY(!f.active().dirty());
        QCOMPARE(f.saved.size(), 1);
        QCOMPARE(f.localSaves, QStringList{"/docs/a.md"});
    }

    void editingDuringSlowSaveStaysDirty() {
        Fixture f;
        f.openFiles(1);
        f.edit(f.active(), "first");
        // A held write stays in heldWrites until the test completes or fails it, which opens a gap
        // between taking the text and finishing the save.
        f.files.holdWrites = true;
        auto save = f.state.saveActive();
        QTRY_COMPARE(f.files.heldWrites.size(), 1);
        f.edit(f.active(), "second"); // typed while the disk was busy
        f.files.completeWrite();
        await(save);
        QCOMPARE(f.files.files.value("/docs/a.md"), saved("first"));
        // The disk now has "first" while the document says "second". Clearing the dirty mark just
        // because a write succeeded would hide the unsaved edit. The save itself still counts as
        // done and is reported.
        QVERIFY(f.active().dirty());
        QCOMPARE(f.saved.size(), 1);
    }

    void failedSaveIsReportedAndStaysDirty() {
        Fixture f;
        f.openFiles(1);
        f.edit(f.active(), "changed");
        f.files.holdWrites = true;
        auto save = f.state.saveActive();
        QTRY_COMPARE(f.files.heldWrites.size(), 1);
        f.files.failWrite("No space left on device");
        await(save);
        QCOMPARE(f.errors, QStringList{"Could not save \"a.md\": No space left on device"});
        QVERIFY(f.active().dirty());
        QVERIFY(f.saved.isEmpty());
        // Neither callback may fire, as nothing was written; the document stays dirty so the user
        // can try again.
        QVERIFY(f.localSaves.isEmpty());
    }

    void failedSaveAsKeepsTheTabUntitled() {
        Fixture f;
        await(f.state.init());
        f.files.failWritesWith = "Permission denied";
        auto save = f.state.saveActive();
        QTRY_COMPARE(f.files.pickers.size(), 1);
        f.files.answerPicker(QString("/root/x.md"));
        await(save);
        QCOMPARE(f.errors, QStringList{"Could not save \"Untitled\": Permission denied"});
        // The chosen path is adopted only after a successful write. Until then the tab is still
        // untitled, which is also the name used in the error.
        QVERIFY(!f.active().path);
    }

    void autosaveDelayComesFromTheSettings_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("intervalMs");
        // Settings hold seconds and the controller milliseconds, so 9 becomes 9000, while -3 is
        // raised to 0.
        QTest::newRow("9 s") << 9 << 9000;
        QTest::newRow("0 s") << 0 << 0;
        // A negative delay written by hand saves at once instead of never.
        QTest::newRow("negative") << -3 << 0;
    }
    void autosaveDelayComesFromTheSettings() {
        QFETCH(int, delay);
        QFETCH(int, intervalMs);
        Fixture f;
        f.openFiles(1);
        // The delay is changed before the edit, so the countdown that the edit starts uses it.
        f.settings.update([&] { f.settings.autoSaveDelay = delay; });
        f.edit(f.active(), "x");
        QCOMPARE(f.active().controller().autosaveInterval(), std::chrono::milliseconds(intervalMs));
    }

    void autosave_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("delay");
        // A delay of zero lets the countdown end at the next chance, so the test need not wait for
        // seconds.
        QTest::newRow("on") << true << 0;
        QTest::newRow("off") << false << 0;
        QTest::newRow("on, negative delay") << true << -5;
    }
    void autosave() {
        QFETCH(bool, enabled);
        QFETCH(int, delay);
        Fixture f;
        f.openFiles(1);
        f.settings.update([&] {
            f.settings.autoSave = enabled;
            f.settings.autoSaveDelay = delay;
        });
        f.edit(f.active(), "# Typed");
        // The countdown starts even with autosave off. The switch only decides whether a write
        // follows when it runs out, which is why the off row expects the old "# A" and a dirty
        // tab.
        QVERIFY(f.active().controller().autosavePending());
        QTRY_VERIFY(!f.active().controller().autosavePending()); // the countdown ran out
        QTRY_COMPARE(f.files.files.value("/docs/a.md"),
                     enabled ? saved("# Typed") : QStringLiteral("# A"));
        QCOMPARE(f.active().dirty(), !enabled);
        QCOMPARE(f.localSaves, enabled ? QStringList{"/docs/a.md"} : QStringList{});
        QVERIFY(f.saved.isEmpty()); // plugins hear only of explicit saves
    }

    void autosaveFailureIsReported() {
        Fixture f;
        f.openFiles(1);
        f.files.failWritesWith = "Disk full";
        f.edit(f.active(), "x");
        // Calling autosave directly keeps the test independent of the countdown. The failure has
        // its own wording, so the user can tell it from a save they asked for.
        await(f.state.autosave(f.active()));
        QCOMPARE(f.errors, QStringList{"Autosave failed for \"a.md\": Disk full"});
        QVERIFY(f.active().dirty());
    }

    void autosaveSkipsUntitledTabs() {
        Fixture f;
        await(f.state.init());
        f.settings.update([&] { f.settings.autoSaveDelay = 0; });
        f.edit(f.active(), "x");
        // Once the countdown is over, an untitled tab has nowhere to be written. Autosave must not
        // open a picker by itself, so neither a write nor a request appears.
        QTRY_VERIFY(!f.active().controller().autosavePending());
        QCOMPARE(f.files.writeCount, 0);
        QVERIFY(f.files.pickers.isEmpty());
    }

    void autosaveFlushesTheActiveField() {
        Fixture f;
        f.openFiles(1);
        OpenDocument& tab = f.active();
        const QString id = tab.controller().blocks().first()->id();
        RecordingTarget field;
        field.onCommit = [&] { tab.controller().setBlockRaw(id, "# From the field"); };
        tab.focus().focus(id);
        tab.focus().registerTarget(id, &field);
        // The document holds "# Before" while the field still has newer text. Autosave must commit
        // the field before it takes the document's text, or the older heading would reach the
        // disk.
        f.edit(tab, "# Before");
        await(f.state.autosave(tab));
        QCOMPARE(field.commits, 1);
        QCOMPARE(f.files.files.value("/docs/a.md"), saved("# From the field"));
        QVERIFY(!tab.dirty());
        // The focus holds a pointer to a local object, which must be withdrawn before that object
        // is destroyed.
        tab.focus().unregisterTarget(&field);
    }

    void outsideChangeReloadsACleanTab() {
        Fixture f;
        f.openFiles(1);
        f.files.changeOnDisk("/docs/a.md", QString("# Rewritten\n\nby another program"));
        // The reload reads the file asynchronously, so the result is polled. The blank line in the
        // new text yields two blocks.
        QTRY_COMPARE(markdownOf(f.active()), (QStringList{"# Rewritten", "by another program"}));
        QVERIFY(!f.active().dirty());
        QVERIFY(f.errors.isEmpty());
    }

    void outsideChangeToADirtyTabWarnsAndKeepsTheText() {
        Fixture f;
        f.openFiles(1);
        f.edit(f.active(), "# Mine");
        f.files.changeOnDisk("/docs/a.md", QString("# Theirs"));
        QTRY_COMPARE(f.errors.size(), 1);
        QCOMPARE(f.errors.first(),
                 QStringLiteral("\"a.md\" changed on disk while you have unsaved edits — save to "
                                "keep yours, or reopen to load the external version."));
        // Reloading would discard the user's edit, so the outside text is not loaded and the
        // choice is left to the user.
        QCOMPARE(markdownOf(f.active()), QStringList{"# Mine"});
        QVERIFY(f.active().dirty());
    }

    void deletionWarnsAndKeepsTheTab() {
        Fixture f;
        f.openFiles(1);
        // A missing value in place of content stands for deletion. The tab stays open with its
        // text, and is not marked dirty.
        f.files.changeOnDisk("/docs/a.md", std::nullopt);
        QCOMPARE(f.errors, QStringList{"\"a.md\" was deleted on disk."});
        QCOMPARE(f.state.tabs().size(), 1);
        QVERIFY(!f.active().dirty());
    }

    void ownSaveEchoIsNotAnOutsideChange() {
        Fixture f;
        f.openFiles(1);
        f.edit(f.active(), "first");
        f.files.holdWrites = true;
        auto save = f.state.saveActive();
        QTRY_COMPARE(f.files.heldWrites.size(), 1);
        f.edit(f.active(), "second");
        // The watcher sees the program's own write while the tab is dirty.
        const QString written = f.files.heldWrites.first().content;
        // The disk now holds "first" and the document "second", which looks just like a conflict.
        // The state has to recognise its own text, even before the write is reported complete, or
        // it would warn about itself.
        f.files.changeOnDisk("/docs/a.md", written);
        f.files.completeWrite();
        await(save);
        QVERIFY(f.errors.isEmpty());
        QCOMPARE(markdownOf(f.active()), QStringList{"second"});
        // A later outside change is still noticed, and a return to the saved text too.
        f.files.changeOnDisk("/docs/a.md", QString("theirs"));
        QTRY_COMPARE(f.errors.size(), 1);
        // This text equals the earlier save, but "theirs" came in between, so it is an outside
        // change again and the errors go from 1 to 2. Ignoring that text forever would miss it.
        f.files.changeOnDisk("/docs/a.md", written);
        QTRY_COMPARE(f.errors.size(), 2);
    }

    void changesOfClosedTabsAreDropped() {
        Fixture f;
        f.openFiles(2);
        f.edit(f.tab(0), "x");
        f.files.holdWrites = true;
        f.state.selectTab(0);
        auto save = f.state.saveActive();
        QTRY_COMPARE(f.files.heldWrites.size(), 1);
        auto closed = f.state.tabs().first(); // kept alive by the test only
        // The tab is closed while its write is still held, so the save finishes for a tab that is
        // no longer in the list.
        f.state.closeTab(0);
        f.files.completeWrite();
        await(save);
        QVERIFY(closed->isClosed());
        // Completion leaves the closed tab untouched: it stays dirty and the saved callback is not
        // called.
        QVERIFY(closed->dirty());
        QVERIFY(f.saved.isEmpty());
        QCOMPARE(f.localSaves, QStringList{"/docs/a.md"}); // the disk did change
        f.files.changeOnDisk("/docs/a.md", QString("later"));
        QVERIFY(f.errors.isEmpty());
    }

    void reloadTabIfClean() {
        Fixture f;
        f.openFiles(2);
        // Filling the map directly changes the content without a watch event, so any reload seen
        // below comes from the explicit call.
        f.files.files.insert("/docs/a.md", "# Synced A");
        f.files.files.insert("/docs/b.md", "# Synced B");
        f.edit(f.tab(1), "# Dirty B");
        await(f.state.reloadTabIfClean("/docs/a.md"));
        await(f.state.reloadTabIfClean("/docs/b.md"));
        await(f.state.reloadTabIfClean("/docs/none.md"));
        QCOMPARE(markdownOf(f.tab(0)), QStringList{"# Synced A"});
        QCOMPARE(markdownOf(f.tab(1)), QStringList{"# Dirty B"});
        // A read failure in this kind of reload is silent, whereas openPath reports one.
        f.files.readErrors.insert("/docs/a.md", "gone");
        await(f.state.reloadTabIfClean("/docs/a.md"));
        QVERIFY(f.errors.isEmpty());
    }

    void flushActiveEditBeforeSavingAndSwitching() {
        Fixture f;
        f.openFiles(2);
        OpenDocument& tab = f.active();
        const QString id = tab.controller().blocks().first()->id();
        RecordingTarget field;
        field.onCommit = [&] { tab.controller().setBlockRaw(id, "# Committed"); };
        tab.focus().focus(id);
        tab.focus().registerTarget(id, &field);
        // The new text exists only in the field, so finding it in the file proves that the save
        // committed the field first.
        await(f.state.saveActive());
        QCOMPARE(field.commits, 1);
        QCOMPARE(f.files.files.value("/docs/b.md"), saved("# Committed"));
        f.state.toggleSourceMode();
        // Switching to source mode and selecting a tab each commit the field once more, taking the
        // count from 1 to 2 and then 3.
        QCOMPARE(field.commits, 2);
        f.state.selectTab(0);
        QCOMPARE(field.commits, 3);
        f.state.nextTab(); // does not flush
        QCOMPARE(field.commits, 3);
        tab.focus().unregisterTarget(&field);
    }

    void openFromPicker() {
        Fixture f;
        f.openFiles(1);
        f.files.files.insert("/docs/picked.md", "# Picked");
        auto cancelled = f.state.openFromPicker();
        f.files.answerPicker(std::nullopt);
        await(cancelled);
        auto picked = f.state.openFromPicker();
        f.files.answerPicker(QString("/docs/picked.md"));
        await(picked);
        QCOMPARE(f.titles(), (QStringList{"a.md", "picked.md"}));
        QCOMPARE(f.state.recent().first(), QStringLiteral("/docs/picked.md"));
        // Picking a file that is already open switches to its tab, so the count stays at 2 and
        // index 0 becomes active.
        auto again = f.state.openFromPicker();
        f.files.answerPicker(QString("/docs/a.md"));
        await(again);
        QCOMPARE(f.state.tabs().size(), 2);
        QCOMPARE(f.state.activeIndex(), 0);
        auto failing = f.state.openFromPicker();
        f.files.answerPicker(QString("/docs/vanished.md"));
        await(failing);
        QCOMPARE(f.errors, QStringList{"Could not open file: No such file"});
        QCOMPARE(f.state.tabs().size(), 2);
    }

    void openExternal() {
        Fixture f;
        // The stored content differs from the text handed over, so the check below shows that the
        // tab uses the given text and does not read the path.
        f.files.files.insert("/shared/in.md", "x");
        await(f.state.openExternal("# Handed over", "From mail", "/shared/in.md"));
        QCOMPARE(f.titles(), QStringList{"From mail"});
        QCOMPARE(markdownOf(f.active()), QStringList{"# Handed over"});
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.state.recent(), QStringList{"/shared/in.md"});
        // The path identifies the document: a second call with another text and name adds no tab.
        await(f.state.openExternal("other", "Again", "/shared/in.md"));
        QCOMPARE(f.state.tabs().size(), 1);
    }

    void welcomeDocumentShowsEveryBlockKind() {
        Fixture f;
        await(f.state.init());
        f.state.openWelcome();
        QCOMPARE(f.state.tabs().size(), 2);
        QCOMPARE(f.state.activeIndex(), 1);
        OpenDocument& tab = f.active();
        QVERIFY(!tab.path);
        QCOMPARE(tab.title(), QStringLiteral("Untitled"));
        // A document without a path has nothing to reopen, so it leaves no trace in the recent
        // files.
        QVERIFY(f.state.recent().isEmpty());
        QSet<BlockKind> kinds;
        // A work list of blocks: children are appended as their parent is taken out, so kinds that
        // occur only inside lists, quotes or other containers are found too.
        QList<BlockPtr> pending(tab.controller().blocks().begin(), tab.controller().blocks().end());
        while (!pending.isEmpty()) {
            const BlockPtr block = pending.takeFirst();
            kinds.insert(block->kind());
            if (const BlockList* children = block->childList())
                pending << *children;
        }
        for (BlockKind kind :
             {BlockKind::Paragraph, BlockKind::Heading, BlockKind::Code, BlockKind::Table,
              BlockKind::Image, BlockKind::Math, BlockKind::Diagram, BlockKind::List,
              BlockKind::TaskList, BlockKind::Quote, BlockKind::Callout, BlockKind::Toggle,
              BlockKind::HorizontalRule, BlockKind::FrontMatter})
            QVERIFY2(kinds.contains(kind), qPrintable(QString(kindName(kind))));
    }

    void viewModes() {
        Fixture f;
        await(f.state.init());
        QVERIFY(f.state.showSidebar());
        // The sidebar is hidden first, so that toggling the outline has to bring it back.
        f.state.toggleSidebar();
        QVERIFY(!f.state.showSidebar());
        f.state.toggleOutline(); // the outline lives in the sidebar
        QVERIFY(f.state.showOutline());
        QVERIFY(f.state.showSidebar());
        QVERIFY(f.active().focus().focusedBlockId().has_value());
        f.state.toggleReadMode();
        QVERIFY(f.state.readMode());
        // Read mode drops the focus that the start-up had placed, so no block remains in editing.
        QVERIFY(!f.active().focus().focusedBlockId().has_value());
        f.state.toggleFocusMode();
        f.state.toggleTypewriterMode();
        QVERIFY(f.state.focusMode() && f.state.typewriterMode());
        f.state.toggleSourceMode();
        QVERIFY(f.state.sourceMode());
    }

    void setFolder() {
        Fixture f;
        // The trailing separator must not produce an empty name; the last real part, "vault", is
        // used.
        f.state.setFolder("C:\\Users\\ana\\vault\\");
        QCOMPARE(f.state.folderName(), std::optional<QString>("vault"));
        // A given name wins over the one derived from the path, which would be "notes".
        f.state.setFolder("/home/ana/notes", QString("My notes"));
        QCOMPARE(f.state.folderPath(), std::optional<QString>("/home/ana/notes"));
        QCOMPARE(f.state.folderName(), std::optional<QString>("My notes"));
    }

    void scrollToBlock() {
        Fixture f;
        f.files.files.insert("/docs/long.md", "# A\n\nb\n\nc");
        await(f.state.openPath("/docs/long.md"));
        OpenDocument& tab = f.active();
        const QString target = tab.controller().blocks().at(2)->id();
        const auto offsetOf = [&](qsizetype i) {
            return tab.heights().offsetOf(tab.controller().blocks(), i);
        };
        // The scroll is not attached yet, so the call must neither move it nor change the focus.
        f.state.scrollToBlock(target, offsetOf); // not on screen: nothing
        QVERIFY(!tab.focus().isFocused(target));
        tab.scroll().attach();
        tab.scroll().setMaxExtent(1000);
        f.state.scrollToBlock("gone", offsetOf);
        QVERIFY(!tab.scroll().isAnimating());
        f.state.scrollToBlock(target, offsetOf);
        QVERIFY(tab.focus().isFocused(target));
        QCOMPARE(tab.focus().takePendingFocus(target), std::optional<int>(0));
        // The target is set at once, while the offset gets there by animation and has to be
        // polled. For the third block it is 24 + 53 + 44 = 121, well inside the extent of 1000.
        QCOMPARE(tab.scroll().targetOffset(), 24.0 + 53.0 + 44.0);
        QTRY_COMPARE(tab.scroll().offset(), 24.0 + 53.0 + 44.0);
    }

    void transliterationCyclesBetweenOffAndHindi() {
        Fixture f;
        QCOMPARE(f.settings.transliterationLanguage, QStringLiteral("off"));
        QCOMPARE(f.state.activeScheme(), nullptr);
        f.state.cycleTransliteration();
        QVERIFY(f.state.activeScheme());
        QCOMPARE(f.state.activeScheme()->name(), QStringLiteral("Hindi"));
        QCOMPARE(f.settings.transliterationLanguage, QStringLiteral("Hindi"));
        f.state.cycleTransliteration();
        // Index -1 means that no scheme is active.
        QCOMPARE(f.state.transliterationIndex(), -1);
        QCOMPARE(f.settings.transliterationLanguage, QStringLiteral("off"));
        // The last scheme used comes back.
        const int tamil = transliterationSchemeIndex(u"Tamil");
        QVERIFY(tamil >= 0);
        f.state.setTransliteration(tamil);
        QCOMPARE(f.settings.transliterationLanguage, QStringLiteral("Tamil"));
        // The first step switches Tamil off and the second brings it back, not the Hindi that a
        // fresh state starts with.
        f.state.cycleTransliteration();
        f.state.cycleTransliteration();
        QCOMPARE(f.state.transliterationIndex(), tamil);
        f.state.setTransliteration(1000); // no such scheme
        QCOMPARE(f.state.transliterationIndex(), tamil);
    }

    void transliterationRestoredFromTheSettings_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("last");
        QTest::newRow("off") << "off"
                             << ""
                             << "Hindi";
        // An empty, unknown or wrongly cased name counts as off, and Hindi is then the scheme that
        // cycling would turn on.
        QTest::newRow("empty") << ""
                               << ""
                               << "Hindi";
        QTest::newRow("a scheme") << "Bengali"
                                  << "Bengali"
                                  << "Bengali";
        QTest::newRow("unknown") << "Klingon"
                                 << ""
                                 << "Hindi";
        QTest::newRow("case matters") << "bengali"
                                      << ""
                                      << "Hindi";
    }
    void transliterationRestoredFromTheSettings() {
        QFETCH(QString, stored);
        QFETCH(QString, active);
        QFETCH(QString, last);
        TestFileService files;
        SettingsValues values;
        values.transliterationLanguage = stored;
        VestrelSettings settings(values);
        // Built without the fixture because the stored language must be in the settings before the
        // state is constructed. The callbacks can stay empty, as no document is opened.
        AppState state(files, {}, {}, {}, settings);
        QCOMPARE(state.activeScheme() ? state.activeScheme()->name() : QString(), active);
        // The last-used index is valid even while transliteration is off, so it can be looked up
        // without a check.
        QCOMPARE(transliterationSchemes().at(state.lastTransliterationIndex()).name(), last);
    }

    void disposeClosesEveryTab() {
        Fixture f;
        f.openFiles(2);
        // A copy of the list, which keeps the tabs alive so they can be examined after the state
        // has let go of them.
        const auto tabs = f.state.tabs();
        f.state.dispose();
        for (const auto& tab : tabs)
            QVERIFY(tab->isClosed() && !tab->isWatched());
    }
};

// The class is declared in a source file, so the moc output has to be included below for its
// meta-object code to be built.
YORV_TEST(AppStateTest)
#include "tst_app_state.moc"
