// Measures a first sync of 1000 small files and a no-change sync of the same vault against the
// fake Drive service (on its own thread), and compares each with a peer: the same HTTP requests
// issued one after another by a bare network client, without the engine. The difference is the
// client's own time; the goal is at most 2 ms per file.

#include "fakes/fake_google.h"
#include "settings/vestrel_settings.h"
#include "sync/google_auth.h"
#include "sync/google_drive_backend.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// This count sets the size of both vaults, the peer's number of uploads, the file count each first
// sync must reach and the divisor for the time per file.
constexpr int fileCount = 1000;

// Keeps the token record in memory, so signing in needs no system key store. Each call returns a
// future that is already finished; an empty optional means that no record is stored.
class MemoryStore : public TokenStore {
public:
    std::optional<QByteArray> record;
    QFuture<std::optional<QByteArray>> read() override {
        // The promise must be started, given its result and finished before it leaves scope. A
        // promise destroyed unfinished cancels its future, while a finished result lives on in the
        // future.
        QPromise<std::optional<QByteArray>> p;
        p.start();
        p.addResult(record);
        p.finish();
        return p.future();
    }
    QFuture<bool> write(const QByteArray& bytes) override {
        record = bytes;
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

// Blocks the caller but keeps its event loop turning, so network replies and timers that the
// future depends on are still handled. A finished future skips the loop.
template <typename T> T wait(const QFuture<T>& future) {
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // The future may finish on another thread while the watcher is being set up, hence the
        // second look. If it finishes after this check, the watcher's signal arrives as an event
        // inside exec() and ends the loop.
        if (!future.isFinished())
            loop.exec();
    }
    // QFuture<void> has no result to return, so this branch must be dropped at compile time for
    // void.
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// Reads the clock of whichever thread calls it, so the server's figure has to be taken through
// onServer. A reading of 2 s and 500000000 ns gives 2500 ms.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Counts all threads of the process, the fake server's included; measure() subtracts that share.
double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs fn on the server's thread and waits for it.
template <typename Fn> void onServer(QObject* server, Fn fn) {
    // The caller sleeps until fn returns, so fn may write to the caller's locals by reference.
    // Calling this from the server's own thread would deadlock, and the server's thread needs a
    // running event loop.
    QMetaObject::invokeMethod(server, fn, Qt::BlockingQueuedConnection);
}

// The peer: one HTTP request at a time with a bare client.
QByteArray send(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& verb,
                const QByteArray& body) {
    QNetworkReply* reply = nam.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

// Lists the folder page by page and then, if uploads is set, posts each note of the vault. With
// uploads it stands against a first sync, without them against a no-change sync.
void runPeer(const QUrl& base, const QString& token, const QString& folder, bool uploads,
             const QString& vault) {
    QNetworkAccessManager nam;
    QString pageToken;
    // The first request carries no page token. An answer without nextPageToken yields an empty
    // string, which ends the loop.
    do {
        QUrl url = base.resolved(QUrl("drive/v3/files"));
        // Each value is percent-encoded by itself, so the & and = between the parameters stay
        // separators.
        QString query =
            "q=" +
            QUrl::toPercentEncoding("'" + folder +
                                    "' in parents and trashed = false and "
                                    "mimeType != 'application/vnd.google-apps.folder'") +
            "&fields=" +
            QUrl::toPercentEncoding("nextPageToken, files(id, name, md5Checksum, "
                                    "modifiedTime, appProperties)") +
            "&pageSize=1000&spaces=drive";
        if (!pageToken.isEmpty())
            query += "&pageToken=" + QUrl::toPercentEncoding(pageToken);
        url.setQuery(query, QUrl::StrictMode);
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        const QJsonObject answer = QJsonDocument::fromJson(send(nam, request, "GET", {})).object();
        pageToken = answer.value("nextPageToken").toString();
    } while (!pageToken.isEmpty());
    if (uploads) {
        for (int i = 0; i < fileCount; ++i) {
            // Must follow the same pattern as the files written in main: number 23 is
            // notes/3/n23.md.
            const QString path = QString("notes/%1/n%2.md").arg(i % 10).arg(i);
            QFile file(vault + "/" + path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            // The boundary must not occur inside a part; the generated notes do not contain it.
            const QByteArray boundary = "peer_boundary_0123456789";
            // All files go straight into one remote folder, so the name is just n23.md and
            // vestrelPath keeps the full notes/3/n23.md.
            const QJsonObject metadata{{"name", path.section('/', -1)},
                                       {"parents", QJsonArray{folder}},
                                       {"appProperties", QJsonObject{{"vestrelPath", path}}}};
            // The JSON metadata comes first and the file's bytes second. Each part opens with two
            // dashes and the boundary; the two extra dashes after the last boundary close the
            // body.
            QByteArray body =
                "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                QJsonDocument(metadata).toJson(QJsonDocument::Compact) + "\r\n--" + boundary +
                "\r\nContent-Type: text/markdown\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
            QUrl url = base.resolved(QUrl("upload/drive/v3/files"));
            url.setQuery("uploadType=multipart&fields=" +
                             QUrl::toPercentEncoding("id, md5Checksum, modifiedTime"),
                         QUrl::StrictMode);
            QNetworkRequest request(url);
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              "multipart/related; boundary=" + boundary);
            send(nam, request, "POST", body);
        }
    }
}

} // namespace

// Fills the vaults, starts the fake server, runs the rounds and prints the figures. It returns 1
// if a file sync cannot start or complete, but a missed time goal is only printed and still
// returns 0.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir tmp;
    const QString vault = tmp.filePath("vault");
    const QString peerVault = tmp.filePath("peer-vault");
    for (const QString& root : {vault, peerVault}) {
        for (int i = 0; i < fileCount; ++i) {
            const QString path = QString("%1/notes/%2/n%3.md").arg(root).arg(i % 10).arg(i);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            // The note's number is part of its text, so no two files in a vault have the same
            // content or checksum.
            file.write(QString("# Note %1\n\nA short paragraph of text for note %1, about two "
                               "hundred bytes long, with *some* Markdown in it.\n\n- one\n- two\n")
                           .arg(i)
                           .toUtf8());
        }
    }

    // The fake service lives on its own thread, so that its work is not counted as the client's.
    QThread serverThread;
    // The thread must be running its event loop before the blocking call below, which would
    // otherwise wait forever.
    serverThread.start();
    FakeGoogleServer* server = nullptr;
    // Gives calls a target on the server's thread before the server exists and again when it is
    // deleted, so the server is both created and destroyed on the thread it belongs to.
    QObject anchor;
    anchor.moveToThread(&serverThread);
    QMetaObject::invokeMethod(
        &anchor, [&] { server = new FakeGoogleServer; }, Qt::BlockingQueuedConnection);
    QString access, refresh;
    onServer(server, [&] {
        // Set before the tokens are issued, and longer than the 20 hours the client is told below,
        // so the token does not run out during a run.
        server->tokenLifetimeSecs = 24 * 3600;
        std::tie(access, refresh) = server->issueTokens();
    });
    const QUrl base = server->baseUrl();

    auto requests = [&] {
        int n = 0;
        onServer(server, [&] { n = server->requestCount(); });
        return n;
    };
    auto serverCpuMs = [&] {
        double ms = 0;
        onServer(server, [&] { ms = threadCpuMs(); });
        return ms;
    };
    // Wall time, requests, and the client's CPU time over all its threads (the process's CPU
    // time less the server thread's).
    struct Figures {
        // Starts far above real times, so the first round always replaces it.
        double ms = 1e18, clientCpuMs = 1e18;
        int requests = 0;
        void keepBest(const Figures& o) {
            // The two minimums are taken separately and may come from different rounds; the
            // request count is simply the latest round's.
            ms = std::min(ms, o.ms);
            clientCpuMs = std::min(clientCpuMs, o.clientCpuMs);
            requests = o.requests;
        }
    };
    // The server's clock is read before the process clock at the start and after it at the end, so
    // its span encloses the other. If the process used 900 ms and the server thread 300 ms, the
    // client is charged 600 ms.
    auto measure = [&](const std::function<void()>& work) {
        const int before = requests();
        const double server0 = serverCpuMs();
        const double cpu0 = processCpuMs();
        QElapsedTimer timer;
        timer.start();
        work();
        const double ms = timer.nsecsElapsed() / 1e6;
        const double cpu = processCpuMs() - cpu0;
        return Figures{ms, cpu - (serverCpuMs() - server0), requests() - before};
    };

    // Several rounds, each against a new remote folder and a new index; the best of each kept,
    // since the machine may be busy with other work.
    constexpr int rounds = 3;
    Figures first, again, peerFirst, peerAgain;
    for (int round = 0; round < rounds; ++round) {
        QString folder, peerFolder;
        onServer(server, [&] {
            folder = server->addFolder(QString("Yorv %1").arg(round));
            peerFolder = server->addFolder(QString("Peer %1").arg(round));
        });
        const QString support = tmp.filePath(QString("support-%1").arg(round));
        SettingsValues values;
        values.syncEnabled = true;
        values.syncVaultPath = vault;
        values.syncFolderId = folder;
        values.syncDeviceName = "BENCH";
        auto settings = std::make_shared<VestrelSettings>(values, support + "/settings.json");
        auto store = std::make_shared<MemoryStore>();
        GoogleCredentials credentials;
        credentials.data = access;
        credentials.refreshToken = refresh;
        credentials.expiry = QDateTime::currentDateTimeUtc().addSecs(20 * 3600);
        // The record must be in place before the engine starts, since the check after start()
        // expects an engine that is already signed in.
        store->record = credentials.toJson();
        GoogleAuthManager auth({server->clientId, server->clientSecret},
                               {server->authorizationUrl(), server->tokenUrl()}, store, support);
        GoogleDriveBackend backend(&auth, [settings] { return settings->syncFolderId; },
                                   {base, base.resolved(QUrl("upload/"))});
        // The engine uses the backend, which uses the auth manager. Declared in this order, they
        // are destroyed in reverse, so none outlives what it points to.
        SyncEngine engine(&backend, settings);
        engine.setIndexFolder(support);
        wait(engine.start());
        if (engine.status() != SyncStatus::idle) {
            std::fprintf(stderr, "bench_sync: the engine did not start signed in\n");
            return 1;
        }
        first.keepBest(measure([&] { wait(engine.syncNow()); }));
        // Relies on the sync just before it: vault, remote folder and index are unchanged, so this
        // measures a run with nothing to transfer.
        again.keepBest(measure([&] { wait(engine.syncNow()); }));
        int remoteFiles = 0;
        onServer(server, [&] { remoteFiles = int(server->children(folder).size()); });
        // An idle status alone does not show that the files arrived, so the server's own count
        // must also be 1000. The peer uploads to a separate folder and does not affect it.
        if (engine.status() != SyncStatus::idle || remoteFiles != fileCount) {
            std::fprintf(stderr, "bench_sync: sync failed (%s)\n", qPrintable(engine.lastError()));
            return 1;
        }
        peerFirst.keepBest(measure([&] { runPeer(base, access, peerFolder, true, peerVault); }));
        peerAgain.keepBest(measure([&] { runPeer(base, access, peerFolder, false, peerVault); }));
        // Lets pending settings writes end before this round's objects go out of scope.
        wait(settings->whenWritten());
    }

    auto report = [](const char* name, const Figures& f, const Figures& peer) {
        // For example, 600 ms of client CPU over 1000 files is 0.6 ms per file. The goal uses this
        // CPU figure, not wall time, and both syncs must meet it.
        const double perFile = f.clientCpuMs / fileCount;
        std::printf("%-15s engine %7.1f ms, %4d HTTP requests, client CPU %6.1f ms | peer (bare "
                    "HTTP client, same requests) %7.1f ms, %4d requests, client CPU %6.1f ms | "
                    "ratio engine/peer: time %.2f, client CPU %.2f | client time per file %.3f "
                    "ms\n",
                    name, f.ms, f.requests, f.clientCpuMs, peer.ms, peer.requests, peer.clientCpuMs,
                    f.ms / peer.ms, f.clientCpuMs / peer.clientCpuMs, perFile);
        return perFile;
    };
    std::printf("sync bench: %d files of about 150 bytes in 10 folders; fake Drive on 127.0.0.1 "
                "(own thread, not counted as client time); best of %d rounds\n",
                fileCount, rounds);
    const double a = report("first sync:", first, peerFirst);
    const double b = report("no-change sync:", again, peerAgain);
    std::printf("goal: client time per file <= 2 ms: %s\n",
                a <= 2.0 && b <= 2.0 ? "met" : "NOT met");

    // The server is deleted while its thread's event loop still runs, because the blocking call
    // needs that loop.
    QMetaObject::invokeMethod(
        &anchor, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    // A QThread must not be destroyed while it is still running, so main waits for it to end.
    serverThread.wait();
    return 0;
}
