/*
 * Runs whole syncs of SyncEngine between a temporary vault and FakeGoogleServer, then compares
 * files, index, status, messages and the server's request log. A typical test builds a
 * SyncHarness, adjusts settings before start(), edits both sides, calls sync() and checks the
 * outcome. A data table covers the decision for one path from its index, local and remote states.
 * The other tests cover conflicts, network faults, unwanted remote paths, edits or sign-out in the
 * middle of a sync, and account and folder changes.
 */
#include "common/test_main.h"
#include "sync/sync_paths.h"
#include "sync_harness.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using yorvtest::await;

namespace {
// The copy's name joins the base name, device name and time to the minute, and keeps the extension
// last. Fixed text can match only because the harness fixes both the device and the clock.
const QString planPath = QStringLiteral("notes/plan.md");
const QString planCopy = QStringLiteral("notes/plan (conflict \u2014 LAPTOP, 2024-03-05 1407).md");

// New files are sent with POST and new content for existing files with PATCH, so both count as
// uploads.
int uploads(const SyncHarness& h) {
    return h.server.countRequests("POST /upload/") + h.server.countRequests("PATCH /upload/");
}
int downloads(const SyncHarness& h) {
    // Only content requests carry alt=media. The listing goes to "files?" without the slash and so
    // does not match.
    int n = 0;
    for (const QString& line : h.server.requestLog())
        n += line.startsWith("GET /drive/v3/files/") && line.contains("alt=media") ? 1 : 0;
    return n;
}
// Trashing is a PATCH of metadata, and content updates go under /upload/, so they are not counted
// here. Any other metadata PATCH would be, so an expected zero rules those out too.
int trashes(const SyncHarness& h) {
    return h.server.countRequests("PATCH /drive/v3/files/");
}
} // namespace

// Each test builds its own harness, so no vault, index or server state passes from one to the
// next. A slot ending in _data supplies the rows for the slot of the same name.
class SyncEngineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Names of unindexed rows read index/local/remote, those of indexed rows local/remote. L, R
    // and S stand for local content, remote content and content that is the same on both sides.
    // The last three numbers are the requests expected from the first sync alone.
    void decisionTable_data() {
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<QByteArray>("localBefore");  // empty: absent
        QTest::addColumn<QByteArray>("remoteBefore"); // empty: absent
        QTest::addColumn<QByteArray>("localAfter");
        QTest::addColumn<QByteArray>("remoteAfter");
        QTest::addColumn<QByteArray>("copyAfter");
        QTest::addColumn<bool>("indexAfter");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("down");
        QTest::addColumn<int>("trash");
        // Indexed rows start from "A" agreed on both sides.
        QTest::newRow("none/absent/present: download")
            << false << QByteArray() << QByteArray("R") << QByteArray("R") << QByteArray("R")
            << QByteArray() << true << 0 << 1 << 0;
        QTest::newRow("none/present/absent: upload new")
            << false << QByteArray("L") << QByteArray() << QByteArray("L") << QByteArray("L")
            << QByteArray() << true << 1 << 0 << 0;
        // Equal content needs no transfer; the sync just records the agreement in the index.
        QTest::newRow("none/present/same: record")
            << false << QByteArray("S") << QByteArray("S") << QByteArray("S") << QByteArray("S")
            << QByteArray() << true << 0 << 0 << 0;
        // The remote version takes the path and the local one moves to the copy. That costs one
        // download and no upload, because the copy is left for the next sync.
        QTest::newRow("none/present/different: conflict")
            << false << QByteArray("L") << QByteArray("R") << QByteArray("R") << QByteArray("R")
            << QByteArray("L") << true << 0 << 1 << 0;
        QTest::newRow("unchanged/unchanged: nothing")
            << true << QByteArray("A") << QByteArray("A") << QByteArray("A") << QByteArray("A")
            << QByteArray() << true << 0 << 0 << 0;
        QTest::newRow("unchanged/changed: download")
            << true << QByteArray("A") << QByteArray("R") << QByteArray("R") << QByteArray("R")
            << QByteArray() << true << 0 << 1 << 0;
        // The local file still has the agreed content, so deleting it loses nothing the other side
        // had not already discarded. No request is needed.
        QTest::newRow("unchanged/absent: delete local")
            << true << QByteArray("A") << QByteArray() << QByteArray() << QByteArray()
            << QByteArray() << false << 0 << 0 << 0;
        QTest::newRow("changed/unchanged: upload")
            << true << QByteArray("L") << QByteArray("A") << QByteArray("L") << QByteArray("L")
            << QByteArray() << true << 1 << 0 << 0;
        QTest::newRow("changed/changed same: record")
            << true << QByteArray("S") << QByteArray("S") << QByteArray("S") << QByteArray("S")
            << QByteArray() << true << 0 << 0 << 0;
        QTest::newRow("changed/changed different: conflict")
            << true << QByteArray("L") << QByteArray("R") << QByteArray("R") << QByteArray("R")
            << QByteArray("L") << true << 0 << 1 << 0;
        // An edit outweighs a deletion: the changed local file goes up again as a new one.
        QTest::newRow("changed/absent: upload new")
            << true << QByteArray("L") << QByteArray() << QByteArray("L") << QByteArray("L")
            << QByteArray() << true << 1 << 0 << 0;
        QTest::newRow("absent/unchanged: trash remote")
            << true << QByteArray() << QByteArray("A") << QByteArray() << QByteArray()
            << QByteArray() << false << 0 << 0 << 1;
        // The same rule the other way round: a remote edit brings back a file that was deleted
        // locally.
        QTest::newRow("absent/changed: download")
            << true << QByteArray() << QByteArray("R") << QByteArray("R") << QByteArray("R")
            << QByteArray() << true << 0 << 1 << 0;
        QTest::newRow("absent/absent: drop entry")
            << true << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QByteArray()
            << false << 0 << 0 << 0;
    }

    void decisionTable() {
        QFETCH(bool, indexed);
        QFETCH(QByteArray, localBefore);
        QFETCH(QByteArray, remoteBefore);
        QFETCH(QByteArray, localAfter);
        QFETCH(QByteArray, remoteAfter);
        QFETCH(QByteArray, copyAfter);
        QFETCH(bool, indexAfter);
        QFETCH(int, up);
        QFETCH(int, down);
        QFETCH(int, trash);

        SyncHarness h;
        h.start();
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        QString originalId;
        // The agreed state comes from a real sync of "A", so the index entry has the id and md5
        // the engine itself records.
        if (indexed) {
            h.writeLocal(planPath, "A");
            h.sync();
            QCOMPARE(h.engine->status(), SyncStatus::idle);
            QVERIFY(h.remote(planPath));
            originalId = h.remote(planPath)->id;
            QCOMPARE(h.engine->index()->find(planPath)->md5, md5Of("A"));
            // Bring both sides to the row's state.
            if (localBefore.isEmpty())
                QVERIFY(QFile::remove(h.local(planPath)));
            else if (localBefore != "A")
                h.writeLocal(planPath, localBefore);
            // Changing the server's object directly leaves no request behind; the engine has to
            // discover the change during the sync.
            auto* file = h.server.file(originalId);
            if (remoteBefore.isEmpty())
                file->trashed = true;
            else
                file->content = remoteBefore;
        } else {
            if (!localBefore.isEmpty())
                h.writeLocal(planPath, localBefore);
            if (!remoteBefore.isEmpty())
                h.addRemote(planPath, remoteBefore);
        }
        // Drops the requests and messages of the preparation, so the counts below belong to the
        // one sync under test.
        h.server.resetLog();
        h.messages.clear();

        h.sync();

        QCOMPARE(h.engine->status(), SyncStatus::idle);
        QCOMPARE(h.engine->lastError(), QString());
        QCOMPARE(h.hasLocal(planPath), !localAfter.isEmpty());
        if (!localAfter.isEmpty())
            QCOMPARE(h.readLocal(planPath), localAfter);
        const auto* remote = h.remote(planPath);
        // A trashed file counts as absent here, which is why the "trash remote" row expects no
        // remote content.
        QCOMPARE(remote != nullptr, !remoteAfter.isEmpty());
        if (remote)
            QCOMPARE(remote->content, remoteAfter);
        QCOMPARE(h.hasLocal(planCopy), !copyAfter.isEmpty());
        if (!copyAfter.isEmpty()) {
            QCOMPARE(h.readLocal(planCopy), copyAfter);
            // A conflict is announced in one message per sync, and the other rows must stay
            // silent.
            QCOMPARE(h.messages, QStringList{"Sync: 1 conflict \u2014 both versions kept."});
        } else {
            QVERIFY(h.messages.isEmpty());
        }
        const IndexEntry* entry = h.engine->index()->find(planPath);
        QCOMPARE(entry != nullptr, indexAfter);
        if (entry) {
            QCOMPARE(entry->md5, md5Of(localAfter));
            // Every row that expects an index entry also expects a remote file, so remote is not
            // null here.
            QCOMPARE(entry->driveId, remote->id);
        }
        QCOMPARE(uploads(h), up);
        QCOMPARE(downloads(h), down);
        QCOMPARE(trashes(h), trash);
        // A trashed file stays restorable: nothing is ever erased on the remote side.
        QCOMPARE(int(h.server.allFiles().size()) >= 2, true);
        // The index file on disk matches what is in memory.
        QCOMPARE(readBytes(h.support + "/sync_index.json"), h.engine->index()->toJson());

        // The next sync uploads the conflict copy and then both sides agree.
        h.sync();
        if (!copyAfter.isEmpty()) {
            QVERIFY(h.remote(planCopy));
            QCOMPARE(h.remote(planCopy)->content, copyAfter);
        }
        // Both maps go from path to md5, so this covers names and content together. After two
        // syncs every row must have settled.
        QCOMPARE(h.localMap(), h.remoteMap());
    }

    // With no index yet, matching content is enough to pair the files. The index must end with
    // five entries although nothing was transferred.
    void firstSyncAgainstSameFilesUploadsNothing() {
        SyncHarness h;
        h.start();
        for (int i = 0; i < 5; ++i) {
            const QString path = QString("n%1.md").arg(i);
            h.writeLocal(path, "same " + QByteArray::number(i));
            h.addRemote(path, "same " + QByteArray::number(i));
        }
        h.sync();
        QCOMPARE(uploads(h), 0);
        QCOMPARE(downloads(h), 0);
        QCOMPARE(h.engine->index()->size(), 5);
        QVERIFY(h.messages.isEmpty());
    }

    void firstSyncAgainstDifferentFilesKeepsBothAndNextSyncUploadsCopies() {
        SyncHarness h;
        h.start();
        const QStringList paths{"a.md", "sub/b.txt", "c.markdown"};
        for (const QString& path : paths) {
            h.writeLocal(path, "local " + path.toUtf8());
            h.addRemote(path, "remote " + path.toUtf8());
        }
        h.sync();
        QCOMPARE(h.messages, QStringList{"Sync: 3 conflicts \u2014 both versions kept."});
        // The suffix goes between base name and extension, so a copy is still a note by its
        // extension and gets synced. The subfolder is kept as well.
        const QStringList copies{"a (conflict \u2014 LAPTOP, 2024-03-05 1407).md",
                                 "sub/b (conflict \u2014 LAPTOP, 2024-03-05 1407).txt",
                                 "c (conflict \u2014 LAPTOP, 2024-03-05 1407).markdown"};
        for (int i = 0; i < paths.size(); ++i) {
            QCOMPARE(h.readLocal(paths[i]), "remote " + paths[i].toUtf8());
            QCOMPARE(h.readLocal(copies[i]), "local " + paths[i].toUtf8());
            // Copies are made during the sync and go up in the next one, so the remote side must
            // not have them yet.
            QVERIFY(!h.remote(copies[i]));
            // The reload callback reports both the copy and the replaced original, with native
            // separators, so an open editor can follow either.
            QVERIFY(h.reloads.contains(QDir::toNativeSeparators(h.local(copies[i]))));
            QVERIFY(h.reloads.contains(QDir::toNativeSeparators(h.local(paths[i]))));
        }
        h.server.resetLog();
        h.sync();
        // The copies are new to the server, hence three POST requests and no update of an existing
        // file.
        QCOMPARE(h.server.countRequests("POST /upload/"), 3);
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(h.remote(copies[i])->content, "local " + paths[i].toUtf8());
        QCOMPARE(h.localMap(), h.remoteMap());
    }

    // A leading dot in any segment excludes a path, so ".git/HEAD.md" stays out despite its
    // extension. The last extension decides ("notes.md.bak" is not a note), and case does not
    // matter.
    void hiddenFilesAndExtensionsFollowTheRules() {
        SyncHarness h;
        h.start();
        h.writeLocal(".notes.md", "hidden");
        h.writeLocal(".git/HEAD.md", "in hidden folder");
        h.writeLocal("README.MD", "upper case");
        h.writeLocal("notes.md.bak", "backup");
        h.writeLocal("photo.png", "binary");
        h.writeLocal("a/b/deep.txt", "deep");
        h.writeLocal("x.Markdown", "md");
        h.sync();
        QStringList uploaded;
        // Remote files lie flat in the one sync folder. The path within the vault travels in the
        // vestrelPath property, while the file's name is just the last segment.
        for (const auto* f : h.server.children(h.folderId))
            uploaded.append(f->appProperties.value("vestrelPath").toString());
        uploaded.sort();
        QCOMPARE(uploaded, (QStringList{"README.MD", "a/b/deep.txt", "x.Markdown"}));
        QCOMPARE(h.remote("a/b/deep.txt")->name, QString("deep.txt"));
    }

    void disabledSyncLeavesStatusAlone() {
        SyncHarness h;
        h.settings->syncEnabled = false;
        h.start();
        QCOMPARE(h.engine->status(), SyncStatus::disabled);
        h.writeLocal("a.md", "x");
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::disabled);
        // Neither start() nor sync() may contact the server while syncing is turned off.
        QCOMPARE(h.server.requestCount(), 0);
    }

    void startStatuses() {
        {
            SyncHarness h(false);
            h.start();
            QCOMPARE(h.engine->status(), SyncStatus::signedOut);
            h.sync();
            QCOMPARE(h.engine->status(), SyncStatus::signedOut);
        }
        {
            SyncHarness h;
            // Settings are changed before start(), which takes the saved folder and last sync time
            // from them.
            h.settings->syncFolderId.clear();
            h.settings->lastSyncEpochMs = 1700000000000;
            h.start();
            QCOMPARE(h.engine->status(), SyncStatus::needsFolder);
            QCOMPARE(h.engine->lastSyncTime().toMSecsSinceEpoch(), 1700000000000);
            QCOMPARE(h.engine->account()->label, QString("writer@example.com"));
        }
    }

    // The first call must mark the engine busy before it returns. The second then gets a finished
    // future at once, and the log shows one listing and one upload.
    void twoQuickSyncsRunOnce() {
        SyncHarness h;
        h.start();
        h.writeLocal("a.md", "x");
        auto first = h.engine->syncNow();
        auto second = h.engine->syncNow();
        QVERIFY(second.isFinished());
        await(first);
        QCOMPARE(h.server.countRequests("GET /drive/v3/files?"), 1);
        QCOMPARE(h.server.countRequests("POST /upload/"), 1);
    }

    void completedSyncRecordsTimeAndClearsLocalChanges() {
        SyncHarness h;
        h.start();
        QSignalSpy changed(h.engine.get(), &SyncEngine::changed);
        h.engine->noteLocalSave(h.local("a.md"));
        QVERIFY(h.engine->hasLocalChanges());
        // The signal marks the step from no local changes to some. The second save finds the flag
        // already set and emits nothing.
        QCOMPARE(changed.count(), 1);
        h.engine->noteLocalSave(h.local("b.md"));
        QCOMPARE(changed.count(), 1); // already set
        h.writeLocal("a.md", "x");
        h.sync();
        QVERIFY(!h.engine->hasLocalChanges());
        QCOMPARE(h.engine->lastSyncTime(), h.now);
        QCOMPARE(h.settings->lastSyncEpochMs, h.now.toMSecsSinceEpoch());
        // Once the vault is known, saves elsewhere do not count.
        h.engine->noteLocalSave(h.tmp.filePath("elsewhere/a.md"));
        // This folder's path begins with the vault's path as text, so a comparison without the
        // separator would wrongly count it as inside.
        h.engine->noteLocalSave(h.vault + "-other/a.md");
        QVERIFY(!h.engine->hasLocalChanges());
        // Saves may be reported with native separators and must still be recognised as lying in
        // the vault.
        h.engine->noteLocalSave(QDir::toNativeSeparators(h.local("sub/a.md")));
        QVERIFY(h.engine->hasLocalChanges());
    }

    void deniedAccessSignsOut() {
        SyncHarness h;
        h.start();
        h.writeLocal("a.md", "x");
        // Faults are counted from the moment of injection, so 1 is the first request of the next
        // sync.
        h.server.injectFault(1, FakeGoogleServer::Fault::status, 401);
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::signedOut);
        QCOMPARE(h.engine->lastError(),
                 QString("Google Drive access was denied (401). Sign in again."));
        QVERIFY(!h.engine->busy());
    }

    void droppedConnectionIsOfflineAndKeepsIndexFile() {
        SyncHarness h;
        h.start();
        h.writeLocal("a.md", "x");
        h.sync();
        const QByteArray indexBefore = readBytes(h.support + "/sync_index.json");
        QVERIFY(!indexBefore.isEmpty());
        h.writeLocal("b.md", "y");
        h.engine->noteLocalSave(h.local("b.md"));
        h.addRemote("c.md", "z");
        h.server.injectFault(1, FakeGoogleServer::Fault::dropBefore);
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::offline);
        QCOMPARE(h.engine->lastError(), QString());
        // A sync that breaks off leaves the saved index and the local changes flag as they were,
        // so the retry decides from the last agreed state.
        QCOMPARE(readBytes(h.support + "/sync_index.json"), indexBefore);
        QVERIFY(h.engine->hasLocalChanges());
        QVERIFY(!h.hasLocal("c.md"));
        // The network comes back.
        h.server.heal();
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        QCOMPARE(h.localMap(), h.remoteMap());
    }

    void unansweredRequestTimesOutAsOffline() {
        SyncHarness h;
        // Shortens the wait, so the stalled upload is given up soon. Request 1 is the listing and
        // request 2 the upload.
        h.backend->setRequestTimeout(300);
        h.start();
        h.writeLocal("a.md", "x");
        h.server.injectFault(2, FakeGoogleServer::Fault::stall); // the upload
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::offline);
    }

    void serverFailureIsAnError() {
        SyncHarness h;
        h.start();
        h.writeLocal("a.md", "x");
        h.server.injectFault(2, FakeGoogleServer::Fault::status, 500);
        h.sync();
        // The server did answer, so this counts as an error with its message and not as being
        // offline.
        QCOMPARE(h.engine->status(), SyncStatus::error);
        QCOMPARE(h.engine->lastError(),
                 QString("Google Drive request failed (500): Injected failure"));
    }

    // The first five rows try to leave the vault by parent segments, an absolute path, a drive
    // letter or backslashes. The last two stay inside but break the rules for hidden folders and
    // note extensions.
    void hostileRemotePathsWriteNothingOutsideTheVault_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent segments") << "../../outside.md";
        QTest::newRow("inner parent") << "notes/../../outside.md";
        QTest::newRow("absolute") << "/tmp/outside.md";
        QTest::newRow("drive letter") << "C:/outside.md";
        QTest::newRow("backslashes") << "..\\..\\outside.md";
        QTest::newRow("hidden folder") << ".git/config.md";
        QTest::newRow("not a note") << "run.sh";
    }

    void hostileRemotePathsWriteNothingOutsideTheVault() {
        QFETCH(QString, path);
        SyncHarness h;
        h.start();
        h.addRemote(path, "payload");
        // An ordinary file beside the refused one shows that a bad path is skipped without
        // stopping the sync.
        h.addRemote("fine.md", "fine");
        h.sync();
        // Skipped files leave the status at idle; lastError carries the notice.
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        QCOMPARE(h.filesOutsideVault(), QStringList());
        QCOMPARE(h.localMap(), (std::map<QString, QString>{{"fine.md", md5Of("fine")}}));
        QVERIFY(!QFileInfo::exists(h.local(".git/config.md")));
        QVERIFY(h.engine->lastError().contains(path));
        QVERIFY(h.engine->lastError().startsWith("Skipped 1 file on Google Drive"));
        // An index entry without a local file would look like a local deletion, and the next sync
        // would trash the remote copy.
        QVERIFY(!h.engine->index()->contains(path));
        // Not reported twice in one sync, and the remote copy is left alone.
        QCOMPARE(h.engine->lastError().count(path), 1);
        QCOMPARE(trashes(h), 0);
    }

    void linkedFolderInsideTheVaultIsNotFollowed() {
        SyncHarness h;
        h.start();
        // The vault folder does not exist yet, and the link can be created only inside an existing
        // folder.
        QDir().mkpath(h.vault);
        QDir().mkpath(h.tmp.filePath("outside"));
        QVERIFY(QFile::link(h.tmp.filePath("outside"), h.local("linked")));
        // As text this path is harmless; only a look at the file system shows that "linked" leads
        // out of the vault.
        h.addRemote("linked/evil.md", "payload");
        h.sync();
        QVERIFY(!QFileInfo::exists(h.tmp.filePath("outside/evil.md")));
        QVERIFY(h.engine->lastError().contains("linked/evil.md"));
    }

    void conflictCopyNameUsesSanitizedDeviceName() {
        SyncHarness h;
        h.settings->syncDeviceName = "my/PC:1*";
        h.start();
        h.writeLocal("plan.md", "local");
        h.addRemote("plan.md", "remote");
        h.sync();
        // The characters / : and * each become a dash, so "my/PC:1*" turns into "my-PC-1-".
        QCOMPARE(h.readLocal("plan (conflict \u2014 my-PC-1-, 2024-03-05 1407).md"),
                 QByteArray("local"));
        // Each forbidden character is replaced separately, so the neighbouring ? and quote give
        // two dashes. The dot and space at the end are dropped.
        QCOMPARE(syncpaths::sanitizeDeviceName("a\\b<c>d|e?\"f. "), QString("a-b-c-d-e--f"));
    }

    void conflictCopyNeverReplacesAnEarlierDifferentCopy() {
        SyncHarness h;
        h.start();
        h.writeLocal("plan.md", "A");
        // Agreeing on "A" first gives the path an index entry, so each later sync sees a change on
        // both sides.
        h.sync();
        // Both sides change twice within the same minute.
        h.writeLocal("plan.md", "L1");
        h.server.file(h.remote("plan.md")->id)->content = "R1";
        h.sync();
        h.writeLocal("plan.md", "L2");
        h.server.file(h.remote("plan.md")->id)->content = "R2";
        h.sync();
        QCOMPARE(h.readLocal("plan (conflict \u2014 LAPTOP, 2024-03-05 1407).md"),
                 QByteArray("L1"));
        // The clock stands still, so both copies would get the same name. The second takes a
        // number before the extension and L1 survives.
        QCOMPARE(h.readLocal("plan (conflict \u2014 LAPTOP, 2024-03-05 1407) 2.md"),
                 QByteArray("L2"));
        QCOMPARE(h.readLocal("plan.md"), QByteArray("R2"));
    }

    void disposeStopsAtTheNextPathWithoutSavingTheIndex() {
        SyncHarness h;
        h.start();
        h.addRemote("a.md", "1");
        h.addRemote("b.md", "2");
        h.addRemote("c.md", "3");
        SyncEngine* engine = h.engine.get();
        int reloads = 0;
        // Disposing from the callback stops the engine in the middle of its work: the first file
        // is written and the other two are still to come.
        engine->setReloadCallback([&](const QString&) {
            ++reloads;
            engine->dispose();
        });
        // Created after start(), so signals from starting up are not counted.
        QSignalSpy changed(engine, &SyncEngine::changed);
        h.sync();
        QCOMPARE(reloads, 1);
        QCOMPARE(h.localMap().size(), size_t(1));
        // Without a saved index the one downloaded file is harmless: a later sync finds equal
        // content on both sides and just records it.
        QVERIFY(!QFileInfo::exists(h.support + "/sync_index.json"));
        QVERIFY(!engine->busy());
        QCOMPARE(changed.count(), 1); // "syncing"; nothing is published after dispose
        QCOMPARE(engine->status(), SyncStatus::syncing);
    }

    void saveDuringSyncIsNeverOverwritten() {
        SyncHarness h;
        h.start();
        h.writeLocal("a.md", "a1");
        h.writeLocal("b.md", "b1");
        h.sync();
        h.server.file(h.remote("a.md")->id)->content = "a2 remote";
        h.server.file(h.remote("b.md")->id)->content = "b2 remote";
        // The user saves b.md while the sync is downloading a.md.
        h.engine->setReloadCallback([&](const QString& path) {
            // The save lands after the sync has begun but before b.md is replaced. The engine must
            // therefore look at the local file again just before it writes.
            if (path.endsWith("a.md"))
                h.writeLocal("b.md", "b2 saved meanwhile");
        });
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        QCOMPARE(h.readLocal("a.md"), QByteArray("a2 remote"));
        QCOMPARE(h.readLocal("b.md"), QByteArray("b2 saved meanwhile"));
        // The next sync sees both sides changed and keeps both.
        h.engine->setReloadCallback({});
        h.sync();
        // The skipped path must have kept its old index entry for "b1". Against that both sides
        // have changed, which makes this a conflict and not a plain upload or download.
        QCOMPARE(h.readLocal("b.md"), QByteArray("b2 remote"));
        QCOMPARE(h.readLocal("b (conflict \u2014 LAPTOP, 2024-03-05 1407).md"),
                 QByteArray("b2 saved meanwhile"));
    }

    void defaultVaultIsInTheDocumentsFolder() {
        SyncHarness h;
        // The documents folder is not redirected by the test mode: point the home folder at
        // the temporary folder for this test.
        const QByteArray home = qgetenv("HOME");
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", h.tmp.filePath("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", h.tmp.filePath("home/.config").toUtf8());
        // Has to be read while HOME and XDG_CONFIG_HOME point to the temporary folder, as does the
        // vault below.
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // An empty vault path makes vaultDir() choose the default location and create the folder.
        h.settings->syncVaultPath.clear();
        const QString vault = await(h.engine->vaultDir());
        // The environment is put back before the checks, because a failing check returns at once
        // and would leave later tests with the temporary home.
        qputenv("HOME", home);
        // A null result means the variable was not set at all, which is different from being set
        // to an empty value.
        if (config.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", config);
        QVERIFY(documents.startsWith(h.tmp.path()));
        QCOMPARE(vault, QDir::cleanPath(documents + "/Yorv"));
        QVERIFY(QFileInfo(vault).isDir());
        QCOMPARE(h.engine->vaultPath(), vault);
    }

    void signOutClearsIndexAndSettings() {
        SyncHarness h;
        h.start();
        h.writeLocal("a.md", "x");
        h.sync();
        QCOMPARE(h.engine->index()->size(), 1);
        await(h.engine->signOut());
        // Signing out also turns syncing off, so the status is disabled and not signedOut.
        QCOMPARE(h.engine->status(), SyncStatus::disabled);
        QCOMPARE(h.engine->index()->size(), 0);
        // The index is emptied on disk too. Old entries used with another account or folder would
        // make its missing files look deleted remotely, and unchanged local files would be
        // removed.
        QCOMPARE(readBytes(h.support + "/sync_index.json"),
                 QByteArray("{\"version\":1,\"files\":{}}"));
        QVERIFY(!h.settings->syncEnabled);
        QVERIFY(h.settings->syncFolderId.isEmpty());
        QVERIFY(!h.engine->account());
        QVERIFY(!h.store->record);
        QVERIFY(!h.engine->hasLocalChanges());
    }

    void foldersAreCreatedAndSelected() {
        SyncHarness h;
        h.settings->syncFolderId.clear();
        h.start();
        QCOMPARE(h.engine->status(), SyncStatus::needsFolder);
        // A name of nothing but spaces falls back to "Yorv". The new folder is selected at once,
        // which takes the status from needsFolder to idle.
        const SyncFolder folder = await(h.engine->createFolder("   "));
        QCOMPARE(folder.name, QString("Yorv"));
        QCOMPARE(h.server.file(folder.id)->parents, QStringList{"root"});
        QCOMPARE(h.settings->syncFolderId, folder.id);
        QCOMPARE(h.settings->syncFolderName, QString("Yorv"));
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        const auto folders = await(h.engine->listFolders());
        // The harness's own folder and the one just created.
        QCOMPARE(folders.size(), 2);
        // Selecting an empty folder clears the choice, and the engine asks for one again.
        await(h.engine->selectFolder(SyncFolder{}));
        QCOMPARE(h.engine->status(), SyncStatus::needsFolder);
    }

    void signOutDuringSyncEndsSignedOut() {
        SyncHarness h;
        h.start();
        h.addRemote("a.md", "1");
        h.addRemote("b.md", "2");
        // Signs out after the first file has arrived, so the next request finds no credentials.
        // The sync must end as signedOut, not idle, although part of its work was done.
        h.engine->setReloadCallback([&](const QString&) { h.auth->signOutLocal(); });
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::signedOut);
        QCOMPARE(h.engine->lastError(), QString("Not signed in to Google."));
    }
};

YORV_TEST(SyncEngineTest)
#include "tst_sync_engine.moc"
