/*
 * Tests how Google credentials are obtained, stored, renewed, rejected and forgotten, with the
 * consent page and token endpoint played by the fake server. Sign-in tests start without a record
 * and install the simulated browser before calling signIn; the others start from a seeded record
 * or write a broken one into the store. Expiry is simulated by moving the auth manager's clock and
 * making the server's tokens stale, so no test waits for real time to pass. Results are read from
 * the engine status, the stored record and the server's counters.
 */
#include "common/test_main.h"
#include "sync_harness.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

using yorvtest::await;

namespace {

// Returns the failure's message, or an empty string when the future succeeds, so comparing with an
// expected text also catches an unexpected success. The wait comes first because waitForFinished
// would block the thread the fake server runs on.
template <typename T> QString failureText(QFuture<T> future) {
    yorvtest::waitFor(QFuture<void>(future), 20000);
    try {
        future.waitForFinished();
    } catch (const SyncException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// A missing or unreadable record gives default credentials, so the checks that follow fail on
// empty fields instead of reading an empty optional.
GoogleCredentials credentialsFrom(const std::optional<QByteArray>& record) {
    return record ? GoogleCredentials::fromJson(*record).value_or(GoogleCredentials{})
                  : GoogleCredentials{};
}

// A secret store that cannot be reached, as on a machine without one.
class UnavailableTokenStore : public TokenStore {
public:
    int writeAttempts = 0;
    QFuture<std::optional<QByteArray>> read() override {
        QPromise<std::optional<QByteArray>> p;
        p.start();
        p.addResult(std::nullopt);
        p.finish();
        return p.future();
    }
    // Reports failure through the result and not through an exception, so the caller has to look
    // at the value to learn that nothing was saved.
    QFuture<bool> write(const QByteArray&) override {
        ++writeAttempts;
        QPromise<bool> p;
        p.start();
        p.addResult(false);
        p.finish();
        return p.future();
    }
    QFuture<void> remove() override {
        QPromise<void> p;
        p.start();
        p.finish();
        return p.future();
    }
};

} // namespace

class GoogleAuthTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void signInFollowsTheConsentAddress() {
        SyncHarness h(false);
        h.followConsentInBrowser();
        h.start();
        // Without a stored record, start() must end signed out and must not open the browser by
        // itself; the single consent address checked below confirms that.
        QCOMPARE(h.engine->status(), SyncStatus::signedOut);
        const SyncAccount account = await(h.engine->signIn(), 20000);
        QCOMPARE(account.label, QString("writer@example.com"));
        QCOMPARE(h.messages, QStringList{"Signed in as writer@example.com"});
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        QVERIFY(h.settings->syncEnabled);

        QCOMPARE(h.consentUrls.size(), 1);
        const QUrlQuery consent(h.consentUrls.first());
        QCOMPARE(consent.queryItemValue("client_id"), h.server.clientId);
        QCOMPARE(consent.queryItemValue("code_challenge_method"), QString("S256"));
        // Full decoding is needed because the default form leaves reserved characters such as the
        // colon and slashes percent-encoded, and the comparison would fail.
        QCOMPARE(consent.queryItemValue("scope", QUrl::FullyDecoded),
                 QString("https://www.googleapis.com/auth/drive.file"));
        QVERIFY(consent.queryItemValue("state").size() >= 40);
        const QUrl redirect(consent.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QCOMPARE(redirect.host(), QString("127.0.0.1"));
        // The server counts a verification when the verifier sent with the code matches the
        // challenge from the consent address, so 1 shows that both came from the same sign-in.
        QCOMPARE(h.server.pkceVerifications(), 1);
        // signIn can finish before the browser has received its closing page, hence the retry.
        QTRY_COMPARE(h.browserPages.size(), 1);
        QVERIFY(h.browserPages.first().contains("You can close this window"));

        // The credentials were saved, and they work.
        const GoogleCredentials saved = credentialsFrom(h.store->record);
        // The differing prefixes show that the refresh token and the access token each went into
        // the right field.
        QVERIFY(saved.refreshToken.startsWith("1//"));
        QVERIFY(saved.data.startsWith("ya29."));
        QCOMPARE(saved.scopes, QStringList{"https://www.googleapis.com/auth/drive.file"});
        h.writeLocal("a.md", "x");
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        // An upload reaching the server shows that the new tokens are accepted, not merely stored.
        QVERIFY(h.remote("a.md"));
    }

    void withoutSecretStoreSignInLastsTheSessionAndWritesNothing() {
        auto unavailable = std::make_shared<UnavailableTokenStore>();
        // The passed store replaces the harness's own one in the auth manager. The test keeps its
        // own pointer to read the counter later.
        SyncHarness h(false, unavailable);
        h.followConsentInBrowser();
        h.start();
        await(h.engine->signIn(), 20000);
        // One attempt was made and refused, yet signIn succeeded: failing to save must not fail
        // the sign-in.
        QCOMPARE(unavailable->writeAttempts, 1);
        h.writeLocal("a.md", "x");
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        const GoogleCredentials live = h.auth->authorizedClient()->credentials();
        // Searches the whole temporary folder, hidden files and the support folder included, for
        // the tokens now in use. The sync has run by then, so its index and settings are covered
        // as well. An empty token would match and fail the check, so it cannot pass by having
        // nothing to look for.
        QDirIterator it(h.tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = readBytes(it.next());
            QVERIFY(!bytes.contains(live.data.toUtf8()));
            QVERIFY(!bytes.contains(live.refreshToken.toUtf8()));
        }
        QVERIFY(!QFileInfo::exists(h.support + "/google_tokens.json"));
        // The next start has nothing to restore.
        QVERIFY(!await(h.auth->restore()));
    }

    void refusedExchangeFailsTheSignIn() {
        SyncHarness h(false);
        h.followConsentInBrowser();
        // Changed after the harness gave the first secret to the auth manager, so the two no
        // longer agree. Consent still works and the refusal comes when the code is exchanged.
        h.server.clientSecret = "GOCSPX-another0secret000000000000000";
        h.start();
        const QString text = failureText(h.engine->signIn());
        QVERIFY2(text.startsWith("Google sign-in failed"), qPrintable(text));
        QCOMPARE(h.engine->status(), SyncStatus::signedOut);
        QVERIFY(!h.auth->authorizedClient());
        // A failed exchange must leave neither a live client nor a saved record behind.
        QVERIFY(!h.store->record);
    }

    void placeholdersExplainThemselves() {
        SyncHarness h(true);
        GoogleAuthManager noId({"REPLACE_WITH_YOUR_CLIENT_ID", "x"}, {}, h.store, h.support);
        QCOMPARE(failureText(noId.signIn()),
                 QString("Google sync is not available in this build (no OAuth client "
                         "configured). See sync/oauth_config."));
        // The store holds a valid record here, so the refusal comes from the placeholder id and
        // not from missing tokens.
        QVERIFY(!await(noId.restore()));
        QVERIFY(!GoogleOAuthConfig({"REPLACE_WITH_X", "y"}).isConfigured());

        // With a real id and a placeholder secret the message is a different one: it has to name
        // the setting to fill in and say that a rebuild is needed.
        GoogleAuthManager noSecret({h.server.clientId, "PASTE_YOUR_SECRET"}, {}, h.store,
                                   h.support);
        const QString text = failureText(noSecret.signIn());
        QVERIFY(text.contains("GOOGLE_OAUTH_CLIENT_SECRET"));
        QVERIFY(text.contains("localhost 500"));
        QVERIFY(text.contains("rebuild"));
    }

    void expiredTokenIsRefreshedAndSaved() {
        SyncHarness h;
        QDateTime clock = QDateTime::currentDateTimeUtc();
        // The lambda refers to the local variable, so assigning to clock moves the manager's time
        // at once.
        h.auth->setClockForTesting([&clock] { return clock; });
        QVERIFY(await(h.auth->restore()));
        const GoogleCredentials before = credentialsFrom(h.store->record);
        await(h.backend->listRemote());
        QCOMPARE(h.server.refreshCount(), 0);

        // The seeded token had 3000 seconds left, so 7200 puts it past its expiry for the client,
        // and the next line makes the server refuse it too.
        clock = clock.addSecs(7200);
        h.server.expireAccessTokens();
        await(h.backend->listRemote());
        QCOMPARE(h.server.refreshCount(), 1);
        const GoogleCredentials after = credentialsFrom(h.store->record);
        QVERIFY(after.data != before.data);
        // A refresh replaces the access token and its expiry. The refresh token has to be carried
        // over, or the next renewal would have nothing to send.
        QCOMPARE(after.refreshToken, before.refreshToken);
        // The expiry is counted from the injected clock plus the server's lifetime of 3600
        // seconds. Comparing whole seconds ignores the milliseconds.
        QCOMPARE(after.expiry.toSecsSinceEpoch(), clock.addSecs(3600).toSecsSinceEpoch());
        // The new token is used without another refresh.
        await(h.backend->listRemote());
        QCOMPARE(h.server.refreshCount(), 1);
    }

    void revokedGrantEndsSignedOut() {
        SyncHarness h;
        QDateTime clock = QDateTime::currentDateTimeUtc();
        h.auth->setClockForTesting([&clock] { return clock; });
        h.start();
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        // Past its expiry the token needs a refresh, which the server now refuses. The engine must
        // fall back to signed out and keep the reason in lastError.
        clock = clock.addSecs(7200);
        h.server.revokeAll();
        h.sync();
        QCOMPARE(h.engine->status(), SyncStatus::signedOut);
        QCOMPARE(h.engine->lastError(),
                 QString("Google Drive access was denied (401). Sign in again."));
    }

    void restoreRejectsUnusableRecords_data() {
        QTest::addColumn<QByteArray>("record");
        // The three JSON rows each spoil one field and leave the others usable, so a rejection
        // points to that field. Without a refresh token the session could not be renewed once the
        // access token ran out.
        QTest::newRow("refresh token null")
            << QByteArray("{\"type\":\"Bearer\",\"data\":\"ya29.x\",\"expiry\":\"2030-01-01T00:00:"
                          "00.000Z\",\"refreshToken\":null,\"scopes\":[]}");
        QTest::newRow("expiry not a date")
            << QByteArray("{\"type\":\"Bearer\",\"data\":\"ya29.x\",\"expiry\":\"soon\","
                          "\"refreshToken\":\"1//r\",\"scopes\":[]}");
        QTest::newRow("scopes not a list")
            << QByteArray("{\"type\":\"Bearer\",\"data\":\"ya29.x\",\"expiry\":\"2030-01-01T00:00:"
                          "00Z\",\"refreshToken\":\"1//r\",\"scopes\":\"all\"}");
        QTest::newRow("not json") << QByteArray("\x01\x02 protected");
    }

    void restoreRejectsUnusableRecords() {
        QFETCH(QByteArray, record);
        SyncHarness h(false);
        // Put straight into the store, past the code that normally writes it, so restore meets the
        // record as it would at the next start.
        h.store->record = record;
        QVERIFY(!await(h.auth->restore()));
        QVERIFY(!h.auth->authorizedClient());
    }

    void signOutForgetsTokens() {
        SyncHarness h;
        QVERIFY(await(h.auth->restore()));
        // Drops the live client while the record stays, which is why the restore below succeeds
        // again. signOut also removes the record, so the last restore finds nothing.
        h.auth->signOutLocal();
        QVERIFY(!h.auth->authorizedClient());
        QVERIFY(h.store->record); // a local sign-out keeps the record for the next start
        QVERIFY(await(h.auth->restore()));
        await(h.auth->signOut());
        QVERIFY(!h.store->record);
        QVERIFY(!await(h.auth->restore()));
    }

    void credentialRecordLayout() {
        GoogleCredentials c;
        c.data = "tok";
        c.expiry = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 1), Qt::UTC);
        c.scopes = {"s"};
        // Compares exact bytes, so key order, the milliseconds and the explicit null are all part
        // of the stored format. QJsonObject would write its keys sorted, with "data" before
        // "type", and so change the record.
        QCOMPARE(c.toJson(), QByteArray("{\"type\":\"Bearer\",\"data\":\"tok\",\"expiry\":"
                                        "\"2024-03-05T14:07:01.000Z\",\"refreshToken\":null,"
                                        "\"scopes\":[\"s\"]}"));
        const auto back = GoogleCredentials::fromJson(c.toJson());
        QVERIFY(back);
        QCOMPARE(back->expiry, c.expiry);
        // Parsing accepts a null refresh token and gives it back as a null string. Refusing such a
        // record is left to restore, as tested above.
        QVERIFY(back->refreshToken.isNull());
    }
};

YORV_TEST(GoogleAuthTest)
#include "tst_google_auth.moc"
