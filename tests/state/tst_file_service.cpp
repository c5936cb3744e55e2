/*
 * Exercises the desktop file service against real files in temporary folders, and checks a few
 * static path and sorting helpers directly. A typical test builds a service from options(), waits
 * for the future a call returns, then compares the bytes on disk and the recent list stored in the
 * preferences file. The atomic write rows swap in refusing(), which lets chosen steps of a save
 * fail and logs the order they were tried in. The picker tests start the call first, poll with
 * openDialog() until the dialog shows, and then answer it from code. init() has to run before
 * options() or storedRecent(), because both use the preferences path it sets.
 */
#include "common/await.h"
#include "common/test_main.h"
#include "platform/desktop_file_service.h"
#include "state/state_test_util.h"

#include <QApplication>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace statetest;

namespace {

// Real file-system steps, except the ones named in refusals, which fail with
// "refused: <name>". Names: "write", "rename tmp 1" and "rename tmp 2" (first and second rename
// of the temporary file over the target), "rename aside" (target to ".bak"), "remove target".
// Every step taken is logged by name.
fileops::FileSteps refusing(const QString& target, const QStringList& refusals,
                            std::shared_ptr<QStringList> log) {
    // A default-made FileSteps does the real work. The lambdas below keep their own copy of it, so
    // it may go out of scope here.
    fileops::FileSteps real;
    fileops::FileSteps steps;
    // Shared rather than held inside the lambda, so that copies of the returned steps go on
    // counting together and the second try is still named "rename tmp 2".
    auto tmpRenames = std::make_shared<int>(0);
    // Returns true when the step must fail, so callers write !refuse(...) && real step. The name
    // is logged before the decision, which is why refused steps show up in expectedSteps too.
    const auto refuse = [refusals, log](const QString& name, QString* error) {
        log->append(name);
        if (!refusals.contains(name))
            return false;
        if (error)
            *error = QStringLiteral("refused: ") + name;
        return true;
    };
    steps.write = [=](const QString& path, const QByteArray& bytes, QString* error) {
        return !refuse(QStringLiteral("write"), error) && real.write(path, bytes, error);
    };
    // The step is named by comparing both paths as exact strings. For doc.md, a rename from
    // doc.md.tmp to doc.md counts as "rename tmp 1" and then "rename tmp 2", while a pair that
    // matches no case is logged as plain "rename".
    steps.rename = [=](const QString& from, const QString& to, QString* error) {
        QString name = QStringLiteral("rename");
        if (from == target + ".tmp" && to == target)
            name = QStringLiteral("rename tmp %1").arg(++*tmpRenames);
        else if (from == target && to == target + ".bak")
            name = QStringLiteral("rename aside");
        else if (from == target + ".bak" && to == target)
            name = QStringLiteral("rename back");
        return !refuse(name, error) && real.rename(from, to, error);
    };
    // Removing has no error text to fill in, so refuse gets a null pointer. Other files are named
    // by what follows the last dot: doc.md.bak is logged as "remove bak".
    steps.remove = [=](const QString& path) {
        const QString name = path == target ? QStringLiteral("remove target")
                                            : QStringLiteral("remove ") + path.section('.', -1);
        return !refuse(name, nullptr) && real.remove(path);
    };
    return steps;
}

// Returns null while no file dialog is showing, so callers poll it with QTRY_VERIFY, which runs
// the event loop between tries. Hidden dialogs are skipped, so one that was just dismissed is not
// taken for the next one.
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

// Holds one temporary folder shared by the tests and a preferences path that changes with each
// test and data row. Tests that list a folder or count leftovers make their own QTemporaryDir, so
// files of other tests cannot disturb them.
class FileServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Set by init() before each test function or data row.
    QString _prefs;

    // With no argument the service works with the default, real steps. The preferences file is
    // always the one of the current row, so the recent list of one row cannot leak into another.
    DesktopFileService::Options options(fileops::FileSteps steps = {}) const {
        DesktopFileService::Options o;
        o.steps = std::move(steps);
        o.preferencesFile = _prefs;
        return o;
    }

    // Reads the list straight from the INI file instead of asking the service, since recentFiles()
    // leaves out files that no longer exist. A missing key gives an empty list.
    QStringList storedRecent() const {
        return QSettings(_prefs, QSettings::IniFormat)
            .value(FileService::recentFilesKey)
            .toStringList();
    }

private slots:
    void initTestCase() {
        // Sends standard locations to test folders, so the user's own settings and data are not
        // touched.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(_dir.isValid());
    }

    void init() {
        // The function name and row tag make the path unique: the row "plain replace" gives
        // prefs-atomicWrite-plain_replace.ini. Tests without data rows have a null tag, which
        // becomes an empty string.
        _prefs = _dir.filePath(QStringLiteral("prefs-%1-%2.ini")
                                   .arg(QTest::currentTestFunction(),
                                        QString(QTest::currentDataTag()).replace(' ', '_')));
        // A failure here is normal, as the file usually does not exist yet.
        QFile::remove(_prefs);
    }

    void basename_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows file") << "C:\\Users\\ana\\notes\\plan.md"
                                      << "plan.md";
        QTest::newRow("posix file") << "/home/ana/plan.md"
                                    << "plan.md";
        // Both separators count on any platform, so the name starts after the last of either kind.
        QTest::newRow("mixed separators") << "C:\\Users/ana\\x.txt"
                                          << "x.txt";
        QTest::newRow("trailing backslash") << "C:\\Users\\ana\\notes\\"
                                            << "notes";
        QTest::newRow("trailing slash") << "/home/ana/notes/"
                                        << "notes";
        QTest::newRow("bare name") << "plan.md"
                                   << "plan.md";
        // The literal is two backslashes. With no name left after dropping separators, the path
        // comes back unchanged rather than empty.
        QTest::newRow("only separators") << "\\\\"
                                         << "\\\\";
    }
    void basename() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(FileService::_basename(path), name);
    }

    void writeArtifacts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("artifact");
        QTest::newRow("tmp") << "C:\\notes\\a.md.tmp" << true;
        // The suffix is matched without regard to case.
        QTest::newRow("bak upper case") << "/notes/A.MD.BAK" << true;
        QTest::newRow("markdown") << "C:\\notes\\a.md" << false;
        // Just the last suffix counts, so neither "tmp" earlier in the name nor a folder called
        // tmp makes a file an artifact.
        QTest::newRow("tmp inside the name") << "/notes/a.tmp.md" << false;
        QTest::newRow("folder named tmp") << "C:\\tmp\\a.md" << false;
    }
    void writeArtifacts() {
        QFETCH(QString, path);
        QFETCH(bool, artifact);
        QCOMPARE(FileService::_isWriteArtifact(path), artifact);
    }

    // A byte-order mark is kept as U+FEFF, so that a save writes it back.
    void readsUtf8AndKeepsByteOrderMark() {
        const QString path = _dir.filePath("utf8.md");
        QVERIFY(writeBytes(path, "\xEF\xBB\xBF# Caf\xC3\xA9 \xE0\xA4\xA8\xE0\xA4\xAE"));
        DesktopFileService service(options());
        QCOMPARE(yorvtest::await(service.readFile(path)),
                 QString(QChar(0xFEFF)) + QStringLiteral("# Café नम"));
    }

    // A large file is read whole.
    void readsFiftyMegabytes() {
        const QString path = _dir.filePath("large.md");
        // The line is 59 bytes with a three-byte dash in it. That length shares no factor with
        // power-of-two block sizes, so the dash falls across block borders at some point and a
        // reader decoding blocks separately would be caught.
        const QByteArray line =
            "A line of a long document, with *some* marks \xE2\x80\x94 and more.\n";
        QByteArray bytes;
        // The loop stops at the first whole line past 50 MiB, so the overshoot is less than one
        // line: 888624 lines make 52428816 bytes, 16 more than the limit.
        bytes.reserve(50 * 1024 * 1024 + line.size());
        while (bytes.size() < 50 * 1024 * 1024)
            bytes += line;
        QVERIFY(writeBytes(path, bytes));
        DesktopFileService service(options());
        const QString text = yorvtest::await(service.readFile(path));
        // Sizes come first, so that a cut-off read fails with two numbers. The contents are then
        // compared as a plain condition, which keeps megabytes of text out of the failure message.
        QCOMPARE(text.toUtf8().size(), bytes.size());
        QVERIFY(text.toUtf8() == bytes);
    }

    void readFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("not utf-8") << "latin1"
                                   << "Not valid UTF-8 text";
        QTest::newRow("utf-16") << "utf16"
                                << "Not valid UTF-8 text";
        QTest::newRow("binary") << "binary"
                                << "Not a text file: it holds binary data";
        QTest::newRow("folder") << "folder"
                                << "Is a folder, not a file";
        QTest::newRow("missing") << "missing"
                                 << "No such file";
        QTest::newRow("no permission") << "unreadable"
                                       << "Permission denied";
    }
    void readFailures() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // In these hex digits, from the left, come owner, current user, group and others: full
        // access for the first two, read and enter for the rest. QTemporaryDir makes a folder
        // closed to other users, and then even reaching doc.md could fail with the wrong error.
        QFile::setPermissions(dir.path(), QFile::Permissions(0x7755));
        const QString path = dir.filePath("doc.md");
        // The byte 0xE9 opens a three-byte UTF-8 sequence, but a space follows, so decoding must
        // fail. The UTF-16 and binary rows pass explicit lengths, 8 and 16, because their zero
        // bytes would otherwise end the data early. For "missing" no branch matches and no file is
        // made.
        if (kind == "latin1")
            QVERIFY(writeBytes(path, "caf\xE9 au lait"));
        else if (kind == "utf16")
            QVERIFY(writeBytes(path, QByteArray("\xFF\xFE#\0 \0T\0", 8)));
        else if (kind == "binary")
            QVERIFY(writeBytes(path, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)));
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "unreadable") {
            // The content goes in first, since the file could not be opened for writing once its
            // permissions are gone.
            QVERIFY(writeBytes(path, "secret"));
            QVERIFY(QFile::setPermissions(path, QFile::Permissions()));
        }
        DesktopFileService service(options());
        // Made after the files are set up and destroyed before dir, so it covers the read but
        // neither the preparation nor the removal of the folder.
        AsOrdinaryUser user;
        QCOMPARE(failureOf(service.readFile(path)), error);
    }

    // Each row writes "new" over the file and refuses some steps of the write.
    void atomicWrite_data() {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("staleBak");
        QTest::addColumn<QStringList>("refusals");
        QTest::addColumn<QByteArray>("expectedTarget"); // empty: no file
        // Names still in the folder afterwards, apart from doc.md itself.
        QTest::addColumn<QStringList>("expectedLeftovers");
        // An empty string means the save must succeed.
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<QStringList>("expectedSteps");

        const QStringList none;
        QTest::newRow("plain replace") << true << false << none << QByteArray("new") << none
                                       << QString() << QStringList{"write", "rename tmp 1"};
        // A backup from an earlier save is cleared once the new file is in place, even though this
        // save did not need one.
        QTest::newRow("stale bak removed")
            << true << true << none << QByteArray("new") << none << QString()
            << QStringList{"write", "rename tmp 1", "remove bak"};
        QTest::newRow("new file") << false << false << none << QByteArray("new") << none
                                  << QString() << QStringList{"write", "rename tmp 1"};
        // When the direct rename fails, the old file steps aside to .bak, the rename is tried
        // again, and the backup goes only after that worked.
        QTest::newRow("rename refused, old file moved aside")
            << true << false << QStringList{"rename tmp 1"} << QByteArray("new") << none
            << QString()
            << QStringList{"write", "rename tmp 1", "rename aside", "rename tmp 2", "remove bak"};
        // The stale backup is removed twice over in effect: first to free the name for the old
        // file, then again once that file has become the backup.
        QTest::newRow("rename refused with stale bak")
            << true << true << QStringList{"rename tmp 1"} << QByteArray("new") << none << QString()
            << QStringList{"write",        "rename tmp 1", "remove bak",
                           "rename aside", "rename tmp 2", "remove bak"};
        // The backup is renamed back before the temporary file is removed, so the old content is
        // under its own name again. The error reported is that of the second rename.
        QTest::newRow("second rename refused, old content back")
            << true << false << QStringList{"rename tmp 1", "rename tmp 2"} << QByteArray("old")
            << none << QString("refused: rename tmp 2")
            << QStringList{"write",        "rename tmp 1", "rename aside",
                           "rename tmp 2", "rename back",  "remove tmp"};
        // With no way to move the old file aside, it is deleted to make room. No backup came into
        // being, so no "remove bak" follows.
        QTest::newRow("moving aside refused, old file deleted")
            << true << false << QStringList{"rename tmp 1", "rename aside"} << QByteArray("new")
            << none << QString()
            << QStringList{"write", "rename tmp 1", "rename aside", "remove target",
                           "rename tmp 2"};
        // The old file is already deleted when the last rename fails. The temporary file then
        // holds the only copy of the text, so it must stay and "remove tmp" must not appear.
        QTest::newRow("everything refused keeps the only copy")
            << true << false << QStringList{"rename tmp 1", "rename aside", "rename tmp 2"}
            << QByteArray() << QStringList{"doc.md.tmp"} << QString("refused: rename tmp 2")
            << QStringList{"write", "rename tmp 1", "rename aside", "remove target",
                           "rename tmp 2"};
        // Here the old file survives, so the temporary one can go. Compared with the row above,
        // whether the target still exists decides if .tmp is kept.
        QTest::newRow("old file can be neither moved nor deleted")
            << true << false
            << QStringList{"rename tmp 1", "rename aside", "remove target", "rename tmp 2"}
            << QByteArray("old") << none << QString("refused: rename tmp 2")
            << QStringList{"write",         "rename tmp 1", "rename aside",
                           "remove target", "rename tmp 2", "remove tmp"};
        // Nothing can be moved aside, so the second rename follows the first directly.
        QTest::newRow("no target and both renames refused")
            << false << false << QStringList{"rename tmp 1", "rename tmp 2"} << QByteArray() << none
            << QString("refused: rename tmp 2")
            << QStringList{"write", "rename tmp 1", "rename tmp 2", "remove tmp"};
        // Cleaning up is tried after a failed write as well. The refused write created nothing, so
        // that removal finds no file, and the error must still be the one from the write.
        QTest::newRow("temporary file cannot be written")
            << true << false << QStringList{"write"} << QByteArray("old") << none
            << QString("refused: write") << QStringList{"write", "remove tmp"};
    }
    void atomicWrite() {
        QFETCH(bool, targetExists);
        QFETCH(bool, staleBak);
        QFETCH(QStringList, refusals);
        QFETCH(QByteArray, expectedTarget);
        QFETCH(QStringList, expectedLeftovers);
        QFETCH(QString, expectedError);
        QFETCH(QStringList, expectedSteps);

        QTemporaryDir dir;
        const QString target = dir.filePath("doc.md");
        if (targetExists)
            QVERIFY(writeBytes(target, "old"));
        if (staleBak)
            QVERIFY(writeBytes(target + ".bak", "stale"));
        // Shared with the step lambdas inside the service; it is read below after the write has
        // finished.
        auto log = std::make_shared<QStringList>();
        DesktopFileService service(options(refusing(target, refusals, log)));

        // failureOf gives an empty string on success, so this one comparison serves both the good
        // and the failing rows.
        QCOMPARE(failureOf(service.writeFile(target, QStringLiteral("new"))), expectedError);
        QCOMPARE(QFile::exists(target), !expectedTarget.isEmpty());
        QCOMPARE(readBytes(target), expectedTarget);
        QStringList leftovers = entriesOf(dir.path());
        leftovers.removeAll(QStringLiteral("doc.md"));
        QCOMPARE(leftovers, expectedLeftovers);
        // The one row with a leftover must keep the new text in it, not just a file of that name.
        if (!expectedLeftovers.isEmpty())
            QCOMPARE(readBytes(target + ".tmp"), QByteArray("new"));
        QCOMPARE(*log, expectedSteps);
        // Only a successful save names the file as recent.
        QCOMPARE(storedRecent(), expectedError.isEmpty() ? QStringList{target} : QStringList{});
    }

    void writeIsUtf8() {
        const QString path = _dir.filePath("utf8-out.md");
        DesktopFileService service(options());
        yorvtest::await(service.writeFile(path, QStringLiteral("नमस्ते — ok")));
        QCOMPARE(readBytes(path), QStringLiteral("नमस्ते — ok").toUtf8());
    }

    void writesOfOneFileNeverInterleave() {
        // Saves started back to back (an autosave and a Ctrl+S) share the ".tmp" sibling;
        // the last one started must win and the file must never mix them.
        const QString path = _dir.filePath("race.md");
        DesktopFileService service(options());
        // The futures are collected without waiting, so up to 20 saves are pending at once. Each
        // file is one letter repeated 200000 times, which makes any mixture visible.
        QList<QFuture<void>> writes;
        for (int i = 0; i < 20; ++i)
            writes << service.writeFile(path, QString(200000, QChar('a' + i)));
        // Saves that are overtaken by a later one must still report success.
        for (const auto& write : writes)
            QCOMPARE(failureOf(write), QString());
        // The last round has i = 19, which gives the letter "t".
        QCOMPARE(readBytes(path), QByteArray(200000, char('a' + 19)));
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    void recentFilesKeepTwelveMostRecentFirst() {
        DesktopFileService service(options());
        QStringList paths;
        // Thirteen files are one more than the list keeps. They must really exist, since
        // recentFiles() hides missing ones and the count would come out short for the wrong
        // reason.
        for (int i = 0; i < 13; ++i) {
            paths << _dir.filePath(QStringLiteral("recent-%1.md").arg(i));
            QVERIFY(writeBytes(paths.last(), "x"));
            yorvtest::await(service.addToRecentFiles(paths.last()));
        }
        QStringList expected;
        // Newest first, from recent-12 down to recent-1; recent-0 has dropped off.
        for (int i = 12; i >= 1; --i)
            expected << paths[i];
        QCOMPARE(yorvtest::await(service.recentFiles()), expected);

        // Opening one again moves it to the front without a second entry.
        yorvtest::await(service.addToRecentFiles(paths[5]));
        const QStringList recent = yorvtest::await(service.recentFiles());
        QCOMPARE(recent.first(), paths[5]);
        QCOMPARE(recent.count(paths[5]), 1);
        QCOMPARE(recent.size(), 12);
    }

    void deletedRecentFileIsHiddenButStaysStored() {
        DesktopFileService service(options());
        const QString kept = _dir.filePath("kept.md");
        const QString gone = _dir.filePath("gone.md");
        QVERIFY(writeBytes(kept, "x") && writeBytes(gone, "y"));
        yorvtest::await(service.addToRecentFiles(kept));
        yorvtest::await(service.addToRecentFiles(gone));
        QVERIFY(QFile::remove(gone));
        QCOMPARE(yorvtest::await(service.recentFiles()), QStringList{kept});
        // The file is hidden when the list is read, not erased from storage, so the stored order
        // still has the deleted one in front.
        QCOMPARE(storedRecent(), (QStringList{gone, kept}));
    }

    void listFolderHidesLeftoversAndSortsFoldersFirst() {
        QTemporaryDir dir;
        for (const char* name : {"beta.md", "Alpha.md", "alpha.md.bak", "beta.md.TMP", "zeta.txt"})
            QVERIFY(writeBytes(dir.filePath(name), "x"));
        QVERIFY(QDir(dir.path()).mkdir("Zfolder"));
        QVERIFY(QDir(dir.path()).mkdir("assets"));
        DesktopFileService service(options());
        const auto entries = yorvtest::await(service.listFolder(dir.path()));
        QStringList names;
        for (const auto& entry : entries) {
            names << entry.name;
            QCOMPARE(entry.path, QDir::toNativeSeparators(dir.filePath(entry.name)));
            QCOMPARE(entry.isDirectory, QFileInfo(entry.path).isDir());
        }
        // Folders come first, then files, both by lower-cased name, so "assets" precedes "Zfolder"
        // although a capital Z sorts before a small a. The .bak and .TMP files are left out.
        QCOMPARE(names, (QStringList{"assets", "Zfolder", "Alpha.md", "beta.md", "zeta.txt"}));
        // A folder that does not exist gives an empty list and not a failed future.
        QVERIFY(yorvtest::await(service.listFolder(dir.filePath("nowhere"))).isEmpty());
    }

    void sortingComparesLowerCasedNames() {
        // "docs" would sort after "b.md" by name alone, so its first place shows that folders are
        // put ahead of files.
        QList<FolderEntry> entries{{"/b", "b.md", false},
                                   {"/A", "A.md", false},
                                   {"/_", "_x.md", false},
                                   {"/d", "docs", true},
                                   {"/a", "a.md", false}};
        FileService::sortEntries(entries);
        QStringList names;
        for (const auto& e : entries)
            names << e.name;
        // "_" is U+005F, before the lower-case letters; "A.md" and "a.md" tie when
        // lower-cased and keep a fixed order.
        QCOMPARE(names, (QStringList{"docs", "_x.md", "A.md", "a.md", "b.md"}));
    }

    void watchReportsChangesAndDeletion() {
        QTemporaryDir dir;
        const QString path = dir.filePath("watched.md");
        QVERIFY(writeBytes(path, "one"));
        DesktopFileService service(options());
        // Declared before the watch, so it is destroyed after it and the callback's reference
        // stays valid.
        QList<FileChangeKind> events;
        auto watch = service.watchFile(
            path, [&](const FileChangeEvent& event) { events.append(event.kind); });

        QVERIFY(writeBytes(path, "two")); // rewritten in place
        QTRY_COMPARE(events, QList<FileChangeKind>{FileChangeKind::modified});

        // Saved the way most editors do: a new file renamed over the old one, twice.
        for (int round = 2; round <= 3; ++round) {
            // The first rename puts a different file behind the path. The second round shows that
            // the watch follows the path and not the file it started with.
            QVERIFY(writeBytes(path + ".new", QByteArray::number(round)));
            QVERIFY(fileops::replaceFile(path + ".new", path));
            QTRY_COMPARE(events.size(), round);
            QCOMPARE(events.last(), FileChangeKind::modified);
        }

        // Deleted and re-created at once (another way of saving) is a change too.
        QVERIFY(QFile::remove(path));
        // Written before the event loop runs again, so the gap must not be reported as a deletion:
        // one more event is expected, the fourth.
        QVERIFY(writeBytes(path, "recreated"));
        QTRY_COMPARE(events.size(), 4);
        QCOMPARE(events.last(), FileChangeKind::modified);

        QVERIFY(QFile::remove(path));
        QTRY_COMPARE(events.size(), 5);
        QCOMPARE(events.last(), FileChangeKind::deleted);

        // When it comes back later, the watch is still there.
        QVERIFY(writeBytes(path, "back"));
        QTRY_COMPARE(events.size(), 6);
        QCOMPARE(events.last(), FileChangeKind::modified);

        // Dropping the watch ends its events; a second watch shows the change happened.
        watch.reset();
        // Waiting a while for nothing proves little. Once the probe has seen this write, an
        // unchanged count of 6 shows that the dropped watch stayed silent.
        int probed = 0;
        auto probe = service.watchFile(path, [&](const FileChangeEvent&) { ++probed; });
        QVERIFY(writeBytes(path, "seen by the probe only"));
        QTRY_COMPARE(probed, 1);
        QCOMPARE(events.size(), 6);
    }

    void ownWritesAreSeenAsModification() {
        QTemporaryDir dir;
        const QString path = dir.filePath("own.md");
        QVERIFY(writeBytes(path, "a"));
        DesktopFileService service(options());
        QList<FileChangeKind> events;
        auto watch = service.watchFile(path, [&](const FileChangeEvent& e) { events << e.kind; });
        // The service saves by renaming a new file over the old one, which must not look like a
        // deletion to its own watch. The number of events per save is left open, so the checks use
        // a lower bound.
        yorvtest::await(service.writeFile(path, QStringLiteral("b")));
        QTRY_VERIFY(!events.isEmpty());
        QVERIFY(!events.contains(FileChangeKind::deleted));
        yorvtest::await(service.writeFile(path, QStringLiteral("c")));
        QTRY_VERIFY(events.size() >= 2);
        QVERIFY(!events.contains(FileChangeKind::deleted));
    }

    void openPickerReadsAndRemembers() {
        const QString path = _dir.filePath("picked.md");
        QVERIFY(writeBytes(path, "# Picked"));
        DesktopFileService service(options());
        auto future = service.pickAndOpenFile();
        QFileDialog* dialog = nullptr;
        // The picker call returns its future before the question is answered, so the dialog has to
        // be waited for.
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QVERIFY(dialog->nameFilters().first().contains("*.mdown"));
        dialog->setDirectory(_dir.path());
        dialog->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
        const auto result = yorvtest::await(future);
        QVERIFY(result.has_value());
        QCOMPARE(result->path, path);
        QCOMPARE(result->content, QStringLiteral("# Picked"));
        QCOMPARE(storedRecent(), QStringList{path});
    }

    void cancelledPickersGiveNothing() {
        DesktopFileService service(options());
        auto open = service.pickAndOpenFile();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        dialog->reject();
        // Cancelling is an ordinary result, an empty optional, and not a failure.
        QVERIFY(!yorvtest::await(open).has_value());

        auto folder = service.pickFolder();
        // The variable is assigned again on each try, so the pointer to the dismissed open dialog
        // is not used here.
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        dialog->reject();
        QVERIFY(!yorvtest::await(folder).has_value());
        QVERIFY(storedRecent().isEmpty());
    }

    void savePickerWritesBytesAndRemembers() {
        QTemporaryDir dir;
        DesktopFileService service(options());
        auto future = service.saveWithPicker("Untitled.md", "# Saved\n", {"md", "markdown", "txt"});
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save file"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The first suffix in the list becomes the default one.
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("md"));
        dialog->setDirectory(dir.path());
        // No suffix is given on purpose: the dialog adds the default, so "chosen" must come back
        // as chosen.md in both name and path.
        dialog->selectFile(dir.filePath("chosen"));
        static_cast<QDialog*>(dialog)->accept();
        const auto picked = yorvtest::await(future);
        QVERIFY(picked.has_value());
        QCOMPARE(picked->name, QStringLiteral("chosen.md"));
        QCOMPARE(picked->path, dir.filePath("chosen.md"));
        QCOMPARE(readBytes(picked->path), QByteArray("# Saved\n"));
        QCOMPARE(storedRecent(), QStringList{picked->path});
    }

    void folderPickerGivesPathAndName() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("vault"));
        DesktopFileService service(options());
        auto future = service.pickFolder();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        dialog->setDirectory(dir.path());
        // The folder is selected from its parent, so the result must be vault itself and not the
        // directory the dialog is showing.
        dialog->selectFile(dir.filePath("vault"));
        static_cast<QDialog*>(dialog)->accept();
        const auto picked = yorvtest::await(future);
        QVERIFY(picked.has_value());
        QCOMPARE(picked->path, dir.filePath("vault"));
        QCOMPARE(picked->name, QStringLiteral("vault"));
    }
};

YORV_TEST(FileServiceTest)
#include "tst_file_service.moc"
