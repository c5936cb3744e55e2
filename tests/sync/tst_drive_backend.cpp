/*
 * Calls the Drive backend directly and checks both what it returns and what the fake server
 * received or now holds. Each test builds its own harness and loads the seeded tokens, through
 * auth->restore() where the account does not matter and through restoreSession() where it does.
 * Failures are provoked by injecting a fault just before the call under test, since faults are
 * counted from the next request. One test goes on through the sync engine to show that files left
 * out of a listing stay out of the vault.
 */
#include "common/test_main.h"
#include "sync_harness.h"

#include <QStandardPaths>
#include <QTest>

using yorvtest::await;

// The Drive backend against the fake service: paging, file properties, error mapping.
class DriveBackendTest : public QObject {
    Q_OBJECT

private slots:
    // Sends QStandardPaths lookups to test locations, so a run does not touch the user's own
    // settings or data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // With 1000 files a page, 2500 files need pages of 1000, 1000 and 500. The exact log size also
    // shows that restoring the tokens makes no request and that no extra page is asked for.
    void listingOf2500FilesTakesThreePages() {
        SyncHarness h;
        await(h.auth->restore());
        for (int i = 0; i < 2500; ++i)
            h.server.addFile(h.folderId, QString("n%1.md").arg(i), QByteArray::number(i),
                             QString("dir/n%1.md").arg(i));
        h.server.addFolder("child", h.folderId); // folders are not listed
        const QList<RemoteFile> files = await(h.backend->listRemote());
        QCOMPARE(files.size(), 2500);
        QCOMPARE(files.first().path, QString("dir/n0.md"));
        QCOMPARE(files.last().path, QString("dir/n2499.md"));
        // File i holds the number i as text, so the digest at index 7 shows that entries keep
        // their order and their own data.
        QCOMPARE(files[7].md5, md5Of("7"));
        const QStringList log = h.server.requestLog();
        QCOMPARE(log.size(), 3);
        QVERIFY(!log[0].contains("pageToken"));
        // The backend must hand back the token from the previous answer, while page size and space
        // are repeated in each request.
        QVERIFY(log[1].contains("pageToken=page~1000"));
        QVERIFY(log[2].contains("pageToken=page~2000"));
        for (const QString& line : log) {
            QVERIFY(line.startsWith("GET /drive/v3/files?"));
            QVERIFY(line.contains("pageSize=1000"));
            QVERIFY(line.contains("spaces=drive"));
        }
    }

    void fileWithoutPropertyIsListedByNameAndDocsAreIgnored() {
        SyncHarness h;
        await(h.auth->restore());
        h.server.addFile(h.folderId, "plain.md", "p", QString());
        // A file without a checksum plays the part of a Google document, which has no bytes to
        // download. Of the four files added, this one and the trashed one must be missing from the
        // listing.
        h.server.addFile(h.folderId, "Meeting notes", "", QString(), false);
        h.server.addFile(h.folderId, "b.md", "b", "sub/b.md");
        const QString trashed = h.server.addFile(h.folderId, "gone.md", "g", "gone.md");
        h.server.file(trashed)->trashed = true;
        const QList<RemoteFile> files = await(h.backend->listRemote());
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].path, QString("plain.md"));
        QCOMPARE(files[1].path, QString("sub/b.md"));

        // The engine takes the unnamed file in under its name; the document is never fetched.
        h.start();
        h.sync();
        QCOMPARE(h.readLocal("plain.md"), QByteArray("p"));
        QCOMPARE(h.readLocal("sub/b.md"), QByteArray("b"));
        // Two local files mean that nothing was created for "Meeting notes".
        QCOMPARE(h.localMap().size(), size_t(2));
    }

    void uploadCreatesThenUpdatesWithThePathProperty() {
        SyncHarness h;
        await(h.auth->restore());
        // An empty id asks for a new file. The content has a CRLF followed by two dashes, which
        // looks like the start of a multipart delimiter, so it shows that the body is not cut or
        // altered there.
        const RemoteFile created = await(h.backend->upload("deep/er/x.md", "one\r\n--x", {}));
        auto* file = h.server.file(created.id);
        QVERIFY(file);
        QCOMPARE(file->name, QString("x.md"));
        QCOMPARE(file->parents, QStringList{h.folderId});
        QCOMPARE(file->appProperties.value("vestrelPath").toString(), QString("deep/er/x.md"));
        QCOMPARE(file->content, QByteArray("one\r\n--x"));
        QCOMPARE(created.md5, md5Of("one\r\n--x"));
        // Passing the id updates that file in place. Without it the same path could end up with
        // two remote files.
        const RemoteFile updated = await(h.backend->upload("deep/er/x.md", "two", created.id));
        QCOMPARE(updated.id, created.id);
        QCOMPARE(h.server.file(created.id)->content, QByteArray("two"));
        QCOMPARE(await(h.backend->download(created.id)), QByteArray("two"));
        await(h.backend->remove(created.id));
        // Removal moves the file to the trash: the server still finds it by id, but it is no
        // longer listed.
        QVERIFY(h.server.file(created.id)->trashed);
        QVERIFY(await(h.backend->listRemote()).isEmpty());
    }

    void failuresMapToTheirKinds_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << "auth"
                             << "Google Drive access was denied (401). Sign in again.";
        QTest::newRow("403") << 403 << "auth"
                             << "Google Drive access was denied (403). Sign in again.";
        QTest::newRow("404") << 404 << "other"
                             << "Google Drive request failed (404): Injected failure";
        // Status 0 is not an HTTP status but selects the dropped connection below. The message
        // stays empty because the offline case does not compare it.
        QTest::newRow("dropped") << 0 << "offline"
                                 << "";
    }

    void failuresMapToTheirKinds() {
        QFETCH(int, status);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        SyncHarness h;
        await(h.auth->restore());
        if (status)
            h.server.injectFault(1, FakeGoogleServer::Fault::status, status);
        else
            h.server.injectFault(1, FakeGoogleServer::Fault::dropBefore);
        auto future = h.backend->download("whatever");
        // Wait here first, because waitForFinished blocks its thread, and the fake server needs
        // that thread to answer. Once the future is finished, waitForFinished just rethrows the
        // stored exception.
        yorvtest::waitFor(QFuture<void>(future));
        QString got;
        // Handlers are tried in order, so the general SyncException comes last and must not take
        // an auth or offline failure first.
        try {
            future.waitForFinished();
            QFAIL("expected a failure");
        } catch (const SyncAuthException& e) {
            got = "auth";
            QCOMPARE(e.message(), message);
        } catch (const SyncOfflineException&) {
            got = "offline";
        } catch (const SyncException& e) {
            got = "other";
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(got, kind);
    }

    void notSignedInAndNoFolder() {
        SyncHarness h(false);
        QVERIFY(!await(h.backend->restoreSession()));
        auto list = h.backend->listRemote();
        yorvtest::waitFor(QFuture<void>(list));
        try {
            list.waitForFinished();
            QFAIL("expected a failure");
        } catch (const SyncAuthException& e) {
            QCOMPARE(e.message(), QString("Not signed in to Google."));
        }
        SyncHarness g;
        QVERIFY(await(g.backend->restoreSession()));
        QCOMPARE(g.backend->account()->label, QString("writer@example.com"));
        // The session is restored before the folder id is cleared, so the failure can come only
        // from the missing folder, although it has the same exception type as a missing sign-in.
        g.settings->syncFolderId.clear();
        auto upload = g.backend->upload("a.md", "x", {});
        yorvtest::waitFor(QFuture<void>(upload));
        try {
            upload.waitForFinished();
            QFAIL("expected a failure");
        } catch (const SyncAuthException& e) {
            QCOMPARE(e.message(), QString("No sync folder selected (Settings \u2192 Sync)."));
        }
    }

    void restoreWithoutNetworkKeepsTheSignIn() {
        SyncHarness h;
        // The fault hits the first request of restoreSession and keeps the network down until
        // heal(). An unreachable server must not count as a refused sign-in, so a general label
        // stands in for the address.
        h.server.injectFault(1, FakeGoogleServer::Fault::dropBefore);
        QVERIFY(await(h.backend->restoreSession()));
        QCOMPARE(h.backend->account()->label, QString("Google account"));
        // Once the network is back, a listing names the account.
        h.server.heal();
        await(h.backend->listRemote());
        // The account name may arrive after the listing has finished, so the check is retried.
        QTRY_COMPARE(h.backend->account()->label, QString("writer@example.com"));
        SyncHarness revoked;
        // Here the server does answer and refuses the tokens, which must end the session, unlike
        // the dropped connection above.
        revoked.server.revokeAll();
        QVERIFY(!await(revoked.backend->restoreSession()));
    }

    void foldersWithoutNameAreUntitled() {
        SyncHarness h;
        await(h.auth->restore());
        // The harness has already added "Yorv", hence two folders with the unnamed one second.
        h.server.addFolder("");
        const auto folders = await(h.backend->listSyncFolders());
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders[0].name, QString("Yorv"));
        QCOMPARE(folders[1].name, QString("Untitled folder"));
    }
};

YORV_TEST(DriveBackendTest)
#include "tst_drive_backend.moc"
