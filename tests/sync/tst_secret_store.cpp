/*
 * Exercises KeychainTokenStore against the real secret store of the OS, first alone and then under
 * GoogleAuthManager and the sync engine. The tests that need the store first run a probe, which
 * skips them where no store answers, or fails them when the environment demands one. Tokens are
 * then followed from sign-in or from an old plain file into the store and back out through a
 * restore. Disk searches confirm that no clear-text copy stays behind.
 */
#include "common/test_main.h"
#include "sync_harness.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

using yorvtest::await;

namespace {

// True when the OS secret store answers. Under scripts/test.sh (which runs the suite inside a
// private Secret Service) it must.
bool secretStoreAvailable() {
    KeychainTokenStore probe(QStringLiteral("Yorv tests"), QStringLiteral("probe"));
    // A real write is the test, since a store may exist but be locked or silent. The entry is
    // removed again only if the write succeeded.
    const bool ok = await(probe.write("probe"), 20000);
    if (ok)
        await(probe.remove(), 20000);
    return ok;
}

// This has to be a macro: QFAIL and QSKIP return from the function they stand in, so inside a
// helper they would not end the test. QFAIL returns first, so a required store that is silent is
// reported as a failure and not as a skip.
#define REQUIRE_SECRET_STORE()                                                                     \
    do {                                                                                           \
        if (!secretStoreAvailable()) {                                                             \
            if (qEnvironmentVariableIsSet("YORV_REQUIRE_SECRET_SERVICE"))                          \
                QFAIL("the Secret Service started for the tests does not answer");                 \
            QSKIP("no Secret Service (run through scripts/with-secret-service.sh)");               \
        }                                                                                          \
    } while (false)

// Files under folder whose bytes contain any of the needles.
QStringList filesContaining(const QString& folder, const QList<QByteArray>& needles) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = readBytes(path);
        // A path is added once for each needle found, so a file with both tokens is listed twice.
        // Empty needles are passed over because contains() is true for them and would list every
        // file.
        for (const QByteArray& needle : needles) {
            if (!needle.isEmpty() && bytes.contains(needle))
                out.append(path);
        }
    }
    return out;
}

// The random UUID gives each test an entry of its own, so leftovers of an aborted run cannot make
// the first read succeed.
std::shared_ptr<KeychainTokenStore> freshStore() {
    return std::make_shared<KeychainTokenStore>(QStringLiteral("Yorv tests"),
                                                QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace

class SecretStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void recordRoundTrips() {
        REQUIRE_SECRET_STORE();
        auto store = freshStore();
        // An absent entry reads as an empty optional, both before the first write and after
        // remove().
        QVERIFY(!await(store->read(), 20000));
        QVERIFY(await(store->write("{\"data\":\"secret\"}"), 20000));
        QCOMPARE(await(store->read(), 20000), std::optional<QByteArray>("{\"data\":\"secret\"}"));
        await(store->remove(), 20000);
        QVERIFY(!await(store->read(), 20000));
    }

    void signedInTokensRestOnlyInTheSecretStore() {
        REQUIRE_SECRET_STORE();
        auto store = freshStore();
        // The harness starts signed out, so the tokens checked below can come only from the
        // sign-in flow.
        SyncHarness h(false, store);
        h.followConsentInBrowser();
        h.start();
        await(h.engine->signIn(), 20000);
        const GoogleCredentials live = h.auth->authorizedClient()->credentials();
        // Also guards the disk search below: filesContaining ignores an empty needle, so an empty
        // token would pass there unnoticed.
        QVERIFY(!live.refreshToken.isEmpty());

        // Read back through a new manager, as at the next start.
        GoogleAuthManager again({h.server.clientId, h.server.clientSecret},
                                {h.server.authorizationUrl(), h.server.tokenUrl()}, store,
                                h.support);
        QVERIFY(await(again.restore(), 20000));
        QCOMPARE(again.authorizedClient()->credentials().refreshToken, live.refreshToken);
        QCOMPARE(again.authorizedClient()->credentials().data, live.data);

        // Nothing on disk holds either token in clear text: not the support folder, not the
        // keyring files.
        const QList<QByteArray> secrets{live.data.toUtf8(), live.refreshToken.toUtf8()};
        QCOMPARE(filesContaining(h.tmp.path(), secrets), QStringList());
        const QString keyrings = QDir::homePath() + "/.local/share/keyrings";
        // The folder is present only where the keyring keeps its files there; elsewhere this check
        // is left out.
        if (QFileInfo::exists(keyrings))
            QCOMPARE(filesContaining(keyrings, secrets), QStringList());
        QVERIFY(!QFileInfo::exists(h.support + "/google_tokens.json"));

        // Signing out through the second manager must delete the shared record, which also cleans
        // up the test's entry.
        await(again.signOut(), 20000);
        QVERIFY(!await(store->read(), 20000));
    }

    void plainLegacyFileIsMovedIntoTheSecretStore() {
        REQUIRE_SECRET_STORE();
        auto store = freshStore();
        SyncHarness h(true, store);
        // An older version left the record as plain JSON.
        QVERIFY(writeBytes(h.support + "/google_tokens.json", *h.store->record));
        const GoogleCredentials legacy = *GoogleCredentials::fromJson(*h.store->record);
        // The lambda holds a reference, so changing this variable later moves the manager's time
        // without another call.
        QDateTime clock = QDateTime::currentDateTimeUtc();
        h.auth->setClockForTesting([&clock] { return clock; });
        QVERIFY(await(h.auth->restore(), 20000));
        QCOMPARE(h.auth->authorizedClient()->credentials().refreshToken, legacy.refreshToken);
        QVERIFY(QFileInfo::exists(h.support + "/google_tokens.json")); // until the next save

        // The next save (here after a refresh) protects the record and removes the plain file.
        clock = clock.addSecs(7200);
        // With the clock 7200 seconds (two hours) ahead, the access token is out of date, and this
        // request forces the refresh that leads to the save.
        await(h.backend->listRemote(), 20000);
        // Polls with the event loop running, so the removal may finish after listRemote has
        // returned.
        QTRY_VERIFY(!QFileInfo::exists(h.support + "/google_tokens.json"));
        const auto stored = await(store->read(), 20000);
        QVERIFY(stored);
        QCOMPARE(GoogleCredentials::fromJson(*stored)->refreshToken, legacy.refreshToken);
        QCOMPARE(filesContaining(h.tmp.path(), {legacy.refreshToken.toUtf8()}), QStringList());
        await(store->remove(), 20000);
    }
};

YORV_TEST(SecretStoreTest)
#include "tst_secret_store.moc"
