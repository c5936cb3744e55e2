/*
 * Builds a sync client whose Drive and sign-in traffic goes to a fake server in the same process,
 * and gives tests ways to change and compare the local and remote sides. Constructing the harness
 * only wires the parts together: tokens put in the store take effect when a test restores the
 * session or calls start(). A usual test then adds files with writeLocal or addRemote, calls
 * sync(), and compares localMap with remoteMap. Engine callbacks collect messages and reloads in
 * lists that tests read afterwards.
 */
#pragma once

#include "common/await.h"
#include "fakes/fake_google.h"
#include "settings/vestrel_settings.h"
#include "sync/google_auth.h"
#include "sync/google_drive_backend.h"
#include "sync/sync_engine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QTemporaryDir>

#include <map>
#include <memory>

// A token store in memory, for tests that are not about the secret store.
class MemoryTokenStore : public TokenStore {
public:
    std::optional<QByteArray> record;
    int writes = 0;

    // The future is already finished when it is returned, so a caller gets the record without any
    // further event processing. An unset record is a normal result meaning nothing was saved.
    QFuture<std::optional<QByteArray>> read() override {
        QPromise<std::optional<QByteArray>> p;
        p.start();
        p.addResult(record);
        p.finish();
        return p.future();
    }
    QFuture<bool> write(const QByteArray& bytes) override {
        record = bytes;
        ++writes;
        QPromise<bool> p;
        p.start();
        p.addResult(true);
        p.finish();
        return p.future();
    }
    QFuture<void> remove() override {
        record.reset();
        QPromise<void> p;
        p.start();
        p.finish();
        return p.future();
    }
};

inline QString md5Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A file that cannot be opened gives empty bytes, just like an empty file. Use hasLocal when a
// test must tell the two apart.
inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders first, so "sub/b.md" works in a vault that does not exist yet. An
// existing file is replaced, and a short write counts as failure.
inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// One complete sync set-up: a fake Google service, a temporary vault and support folder, the
// settings, a signed-in auth manager (tokens seeded through restore), the Drive backend and the
// engine with a fixed clock.
struct SyncHarness {
    // Members are destroyed in reverse order, so the engine goes before the backend and auth
    // manager it was given, and the temporary folder goes last.
    QTemporaryDir tmp;
    FakeGoogleServer server;
    QString vault;
    QString support;
    QString folderId;
    std::shared_ptr<VestrelSettings> settings;
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    std::unique_ptr<GoogleAuthManager> auth;
    std::unique_ptr<GoogleDriveBackend> backend;
    std::unique_ptr<SyncEngine> engine;
    QStringList messages;
    QStringList reloads;
    QDateTime now = QDateTime(QDate(2024, 3, 5), QTime(14, 7));

    // signedIn seeds the in-memory store, not a tokenStore passed in. A test with its own store
    // therefore has to put any record there itself.
    explicit SyncHarness(bool signedIn = true, std::shared_ptr<TokenStore> tokenStore = nullptr) {
        vault = tmp.filePath("vault");
        support = tmp.filePath("support");
        folderId = server.addFolder("Yorv");
        SettingsValues values;
        values.syncEnabled = true;
        values.syncVaultPath = vault;
        values.syncFolderId = folderId;
        values.syncFolderName = "Yorv";
        values.syncDeviceName = "LAPTOP";
        settings = std::make_shared<VestrelSettings>(values, support + "/settings.json");
        if (signedIn) {
            const auto [access, refresh] = server.issueTokens();
            GoogleCredentials credentials;
            credentials.data = access;
            credentials.refreshToken = refresh;
            // The 3000 seconds leave the token valid at the real time, while a test that moves the
            // auth clock on by 7200 seconds is past its expiry.
            credentials.expiry = QDateTime::currentDateTimeUtc().addSecs(3000);
            credentials.scopes = {QString::fromLatin1(googleDriveFileScope)};
            store->record = credentials.toJson();
        }
        auth = std::make_unique<GoogleAuthManager>(
            GoogleOAuthConfig{server.clientId, server.clientSecret},
            GoogleOAuthEndpoints{server.authorizationUrl(), server.tokenUrl()},
            tokenStore ? tokenStore : store, support);
        // The folder id is looked up through the shared settings on each call, so a test can
        // change or clear it after construction and the backend sees the new value.
        backend = std::make_unique<GoogleDriveBackend>(
            auth.get(), [s = settings] { return s->syncFolderId; },
            GoogleDriveEndpoints{server.baseUrl(), server.baseUrl().resolved(QUrl("upload/"))});
        backend->setRequestTimeout(5000);
        engine = std::make_unique<SyncEngine>(backend.get(), settings);
        engine->setIndexFolder(support);
        // The lambda reads now when called, so assigning to it moves the engine's clock. It holds
        // this, which stays valid because the harness can be neither copied nor moved.
        engine->setClockForTesting([this] { return now; });
        engine->setMessageCallback([this](const QString& text) { messages.append(text); });
        engine->setReloadCallback([this](const QString& path) { reloads.append(path); });
    }

    // Settings are written asynchronously into the support folder, so pending writes must end
    // before the members, and with them the temporary folder, are destroyed.
    ~SyncHarness() { yorvtest::waitFor(settings->whenWritten()); }

    void start() { yorvtest::await(engine->start()); }

    // Plays the browser: follows the consent address (and its redirect back to the loopback
    // listener) with a network client of its own.
    void followConsentInBrowser() {
        // Must be set before signIn, which needs the opener. The request runs asynchronously, so
        // the opener returns at once and the sign-in can go on to receive the redirect.
        auth->setBrowserOpener([this](const QUrl& url) {
            consentUrls.append(url);
            QNetworkReply* reply = browser.get(QNetworkRequest(url));
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
                browserPages.append(reply->readAll());
                reply->deleteLater();
            });
        });
    }
    QNetworkAccessManager browser;
    QList<QUrl> consentUrls;
    QList<QByteArray> browserPages;
    void sync() { yorvtest::await(engine->syncNow(), 30000); }

    QString local(const QString& rel) const { return vault + "/" + rel; }
    // A failed QVERIFY leaves just this helper. The test function is marked as failed but carries
    // on with its next line.
    void writeLocal(const QString& rel, const QByteArray& bytes) const {
        QVERIFY(writeBytes(local(rel), bytes));
    }
    QByteArray readLocal(const QString& rel) const { return readBytes(local(rel)); }
    bool hasLocal(const QString& rel) const { return QFileInfo::exists(local(rel)); }

    // For "sub/b.md" the file is named "b.md" and the full path goes into the property, directly
    // under the sync folder.
    QString addRemote(const QString& path, const QByteArray& bytes) {
        return server.addFile(folderId, path.section('/', -1), bytes, path);
    }
    // The live remote file at path (by "vestrelPath", else name), or null.
    const FakeGoogleServer::File* remote(const QString& path) const {
        // With duplicate paths the last file in creation order is returned. Fetch the pointer
        // again after adding files, as the server keeps them in a vector that may reallocate.
        const FakeGoogleServer::File* found = nullptr;
        for (const auto* f : server.children(folderId)) {
            const QString p = f->appProperties.value("vestrelPath").toString(f->name);
            if (p == path)
                found = f;
        }
        return found;
    }

    // Relative path -> digest of every syncable local file (as the engine sees them).
    std::map<QString, QString> localMap() const {
        std::map<QString, QString> out;
        for (const auto& [path, md5] : SyncEngine::scanLocal(vault))
            out[path] = md5;
        return out;
    }
    // Path -> digest of every live remote file with a checksum; duplicates count as a mismatch.
    std::map<QString, QString> remoteMap(int* duplicates = nullptr) const {
        std::map<QString, QString> out;
        int dup = 0;
        for (const auto* f : server.children(folderId)) {
            if (!f->hasMd5)
                continue;
            const QString p = f->appProperties.value("vestrelPath").toString(f->name);
            // Counts the extra files, not the paths concerned: three files at one path give 2. The
            // map keeps the digest of the last one.
            dup += out.count(p) ? 1 : 0;
            out[p] = f->md5();
        }
        if (duplicates)
            *duplicates = dup;
        return out;
    }
    // Every file under the temporary folder outside the vault and support folders.
    QStringList filesOutsideVault() const {
        QStringList out;
        QDirIterator it(tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            // The added slash keeps a sibling such as "vault-old" from passing as part of the
            // vault.
            if (!p.startsWith(vault + "/") && !p.startsWith(support + "/"))
                out.append(p);
        }
        return out;
    }
};
