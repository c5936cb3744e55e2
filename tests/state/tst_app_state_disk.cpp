#include "common/await.h"
#include "common/test_main.h"
#include "platform/desktop_file_service.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"
#include "state/state_test_util.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>

using namespace statetest;
using yorvtest::await;

namespace {

// The desktop file service, counting the reads that finished (the watcher's reloads read).
class CountingFileService : public DesktopFileService {
public:
    using DesktopFileService::DesktopFileService;
    std::atomic<int> readsDone{0};
    QFuture<QString> readFile(const QString& path) override {
        return DesktopFileService::readFile(path).then([this](const QString& content) {
            ++readsDone;
            return content;
        });
    }
};

QStringList markdownOf(const OpenDocument& tab) {
    QStringList out;
    for (const BlockPtr& block : tab.controller().blocks())
        out << block->toMarkdown();
    return out;
}

} // namespace

// The application state on real files in a temporary folder.
class AppStateDiskTest : public QObject {
    Q_OBJECT

    struct Fixture {
        explicit Fixture(const QString& folder)
            : settings(SettingsValues{}, QDir(folder).filePath("settings.json")), files([&] {
                  DesktopFileService::Options options;
                  options.preferencesFile = folder + "/prefs.ini";
                  return options;
              }()) {}
        VestrelSettings settings;
        CountingFileService files;
        QStringList errors;
        AppState state{files, {}, {}, [this](const QString& m) { errors << m; }, settings};
    };

    // Another program saves the way most editors do: a new file renamed over the old one.
    static bool saveByRename(const QString& path, const QByteArray& bytes) {
        return writeBytes(path + ".other-editor~", bytes) &&
               fileops::replaceFile(path + ".other-editor~", path);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void openFailuresLeaveTabsUnchanged_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not utf-8") << "latin1"
                                   << "Not valid UTF-8 text";
        QTest::newRow("binary") << "binary"
                                << "Not a text file: it holds binary data";
        QTest::newRow("a folder") << "folder"
                                  << "Is a folder, not a file";
        QTest::newRow("no read permission") << "unreadable"
                                            << "Permission denied";
        QTest::newRow("vanished") << "vanished"
                                  << "No such file";
    }
    void openFailuresLeaveTabsUnchanged() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFile::Permissions(0x7755));
        Fixture f(dir.path());
        const QString good = dir.filePath("good.md");
        QVERIFY(writeBytes(good, "# Good"));
        await(f.state.openPath(good));
        f.state.newDocument();
        f.state.selectTab(0);

        const QString path = dir.filePath("doc.md");
        if (kind == "latin1")
            QVERIFY(writeBytes(path, "na\xEFve"));
        else if (kind == "binary")
            QVERIFY(writeBytes(path, QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 14)));
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "unreadable") {
            QVERIFY(writeBytes(path, "secret"));
            QVERIFY(QFile::setPermissions(path, QFile::Permissions()));
        } else {
            QVERIFY(writeBytes(path, "soon gone"));
            QVERIFY(QFile::remove(path));
        }
        {
            AsOrdinaryUser user;
            await(f.state.openPath(path));
        }
        QCOMPARE(f.errors, QStringList{"Could not open \"" + path + "\": " + reason});
        QCOMPARE(f.state.tabs().size(), 2);
        QCOMPARE(f.state.activeIndex(), 0);
        QCOMPARE(f.state.activeTab()->path, std::optional<QString>(good));
        QCOMPARE(f.state.recent(), QStringList{good});
        // What could not be read is left as it was.
        if (kind == "latin1")
            QCOMPARE(readBytes(path), QByteArray("na\xEFve"));
    }

    // Source mode shows what a save writes, and what is typed there is saved as typed, also
    // where the typing left the blocks as they were; undo goes back to the blocks before.
    void sourceModeTextIsSavedAsTyped() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        const QString path = dir.filePath("doc.md");
        const QByteArray original = "* a\n\n\n__b__\n";
        QVERIFY(writeBytes(path, original));
        await(f.state.openPath(path));
        OpenDocument& tab = *f.state.activeTab();
        QCOMPARE(tab.savedText().toUtf8(), original);

        const QString typed = QStringLiteral("* a\n\n\n__b__ and _c_\n\n+ d\n+ e\n");
        tab.loadTypedText(typed);
        QCOMPARE(markdownOf(tab), QStringList({"- a", "**b** and *c*", "- d\n- e"}));
        QCOMPARE(tab.savedText(), typed);
        await(f.state.saveActive());
        QCOMPARE(readBytes(path), typed.toUtf8());

        // The same blocks typed another way: nothing changes but the text saved.
        const QString respaced = QStringLiteral("* a\n__b__ and _c_\n\n\n+ d\n+ e");
        tab.loadTypedText(respaced);
        QVERIFY(!tab.dirty());
        QCOMPARE(tab.savedText(), respaced);

        tab.controller().undo();
        QCOMPARE(markdownOf(tab), QStringList({"- a", "**b**"}));
        QVERIFY(f.errors.isEmpty());
    }

    // A file that begins with a byte-order mark keeps it through edits and saves.
    void byteOrderMarkIsKept() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        const QString path = dir.filePath("doc.md");
        QVERIFY(writeBytes(path, "\xEF\xBB\xBF# One\n\ntext\n"));
        await(f.state.openPath(path));
        OpenDocument& tab = *f.state.activeTab();
        QCOMPARE(markdownOf(tab), QStringList({"# One", "text"}));
        tab.controller().setBlockRaw(tab.controller().blocks().first()->id(), "# Two");
        await(f.state.saveActive());
        QCOMPARE(readBytes(path), QByteArray("\xEF\xBB\xBF# Two\n\ntext\n"));
        QVERIFY(f.errors.isEmpty());
    }

    void renameOverByAnotherProgramReloadsAndWatchingGoesOn() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        const QString path = dir.filePath("doc.md");
        QVERIFY(writeBytes(path, "# One"));
        await(f.state.openPath(path));
        OpenDocument& tab = *f.state.activeTab();
        QVERIFY(saveByRename(path, "# Two"));
        QTRY_COMPARE(markdownOf(tab), QStringList{"# Two"});
        QVERIFY(!tab.dirty());
        QVERIFY(saveByRename(path, "# Three"));
        QTRY_COMPARE(markdownOf(tab), QStringList{"# Three"});
        QVERIFY(writeBytes(path, "# Four")); // rewritten in place
        QTRY_COMPARE(markdownOf(tab), QStringList{"# Four"});
        QVERIFY(f.errors.isEmpty());
    }

    void renameOverADirtyTabWarns() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        const QString path = dir.filePath("doc.md");
        QVERIFY(writeBytes(path, "# One"));
        await(f.state.openPath(path));
        OpenDocument& tab = *f.state.activeTab();
        tab.controller().setBlockRaw(tab.controller().blocks().first()->id(), "# Mine");
        QVERIFY(saveByRename(path, "# Theirs"));
        QTRY_COMPARE(f.errors.size(), 1);
        QCOMPARE(f.errors.first(),
                 QStringLiteral("\"doc.md\" changed on disk while you have unsaved edits — save "
                                "to keep yours, or reopen to load the external version."));
        QCOMPARE(markdownOf(tab), QStringList{"# Mine"});
    }

    void deletionIsReported() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        const QString path = dir.filePath("doc.md");
        QVERIFY(writeBytes(path, "# One"));
        await(f.state.openPath(path));
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE(f.errors, QStringList{"\"doc.md\" was deleted on disk."});
        QCOMPARE(f.state.tabs().size(), 1);
    }

    void ownSavesCauseNoReloadAndNoWarning() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        const QString path = dir.filePath("doc.md");
        QVERIFY(writeBytes(path, "# One"));
        await(f.state.openPath(path));
        OpenDocument& tab = *f.state.activeTab();
        const QString id = tab.controller().blocks().first()->id();
        tab.controller().setBlockRaw(id, "# Saved");
        auto save = f.state.saveActive();
        // Typed while saving: the tab is still dirty when the save's echo comes.
        tab.controller().setBlockRaw(id, "# Typing after the save");
        await(save);
        QVERIFY(tab.dirty());
        QTRY_VERIFY(f.files.readsDone >= 2); // the open, and the watcher's look at the save
        // The read's continuations run on the reading thread and then post to this one.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(f.errors.isEmpty());
        // Another program's change afterwards is the only thing reported.
        QVERIFY(saveByRename(path, "# Theirs"));
        QTRY_COMPARE(f.errors.size(), 1);
        QVERIFY(f.errors.first().startsWith("\"doc.md\" changed on disk"));
        QCOMPARE(markdownOf(tab), QStringList{"# Typing after the save"});
    }

    // A save writes the blocks the user has not changed as they were read: an unedited save
    // gives the file's bytes, an edit changes that block's lines only, and undoing it and
    // saving again gives the bytes read.
    void savesKeepTheTextAsRead() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        const QString path = dir.filePath("doc.md");
        const QByteArray original = "Title\r\n=====\r\n\r\n* a\r\n  + b\r\n\r\n__x__\r\n";
        QVERIFY(writeBytes(path, original));
        await(f.state.openPath(path));
        OpenDocument& tab = *f.state.activeTab();
        await(f.state.saveActive());
        QCOMPARE(readBytes(path), original);

        const QString id = tab.controller().blocks().last()->id();
        tab.controller().setBlockRaw(id, "__y__"); // a paragraph is saved as typed
        await(f.state.saveActive());
        QCOMPARE(readBytes(path),
                 QByteArray("Title\r\n=====\r\n\r\n* a\r\n  + b\r\n\r\n__y__\r\n"));
        tab.controller().setBlockRaw(id, "+ y"); // another kind of block: canonical
        await(f.state.saveActive());
        QCOMPARE(readBytes(path), QByteArray("Title\r\n=====\r\n\r\n* a\r\n  + b\r\n\r\n- y\r\n"));

        tab.controller().undo();
        tab.controller().undo();
        await(f.state.saveActive());
        QCOMPARE(readBytes(path), original);
        QVERIFY(f.errors.isEmpty());
    }

    // After another program changes the file, the tab reloads it and its saves keep writing
    // the untouched blocks as the file now has them.
    void savesAfterAReloadKeepTheTextAsRead() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        const QString path = dir.filePath("doc.md");
        QVERIFY(writeBytes(path, "* a\n\n__b__\n"));
        await(f.state.openPath(path));
        OpenDocument& tab = *f.state.activeTab();
        const QByteArray theirs = "* a\n\n\n__b__\n\n+ c\n+ d\n";
        QVERIFY(saveByRename(path, theirs));
        QTRY_COMPARE(markdownOf(tab), QStringList({"- a", "**b**", "- c\n- d"}));
        await(f.state.saveActive());
        QCOMPARE(readBytes(path), theirs);
        tab.controller().setBlockRaw(tab.controller().blocks().last()->id(), "+ c\n+ e");
        await(f.state.saveActive());
        QCOMPARE(readBytes(path), QByteArray("* a\n\n\n__b__\n\n- c\n- e\n"));
        QVERIFY(f.errors.isEmpty());
    }

    void autosaveWritesTheFile() {
        QTemporaryDir dir;
        Fixture f(dir.path());
        f.settings.update([&] { f.settings.autoSaveDelay = 0; });
        const QString path = dir.filePath("doc.md");
        QVERIFY(writeBytes(path, "# One"));
        await(f.state.openPath(path));
        OpenDocument& tab = *f.state.activeTab();
        tab.controller().setBlockRaw(tab.controller().blocks().first()->id(), "# Autosaved");
        QTRY_COMPARE(readBytes(path), tab.controller().document().toMarkdown().toUtf8());
        QTRY_VERIFY(!tab.dirty());
        QVERIFY(!QFile::exists(path + ".tmp") && !QFile::exists(path + ".bak"));
        QVERIFY(f.errors.isEmpty());
    }
};

YORV_TEST(AppStateDiskTest)
#include "tst_app_state_disk.moc"
