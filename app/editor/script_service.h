#pragma once

#include "editor/code_highlight.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// What TeX rendered to: an SVG as MathJax wrote it (size- and colour-free; see MathImage for
// drawing), or TeX's error message ("Missing close brace").
struct MathResult {
    bool ok = false;
    QByteArray svg;
    QString error;

    bool operator==(const MathResult&) const = default;
};

class ScriptWorker;

// The JavaScript libraries (highlight.js for code, MathJax for TeX) run on one worker thread that
// owns their engine; each library is loaded on first use. The UI asks without ever waiting:
// a cached answer comes back at once, otherwise the request is queued and nullopt returned, and
// codeReady / mathReady announce it once it is cached (the row shows plain text meanwhile and
// asks again). Identical pending requests run once; a request whose requesters were all
// destroyed before it ran is dropped. A call running longer than the time limit is interrupted
// and counts as failed: code then stays plain, TeX shows an error.
//
// Results are cached by content, never by theme, size or pixel ratio, so those changes cost no
// engine call. Use from the UI thread only.
class ScriptService : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeLimitMs = 10000;
    // How long the worker keeps its engines without work before releasing them.
    static constexpr int kDefaultIdleReleaseMs = 1500;

    static ScriptService& instance();
    // Stops the worker; the instance is deleted when the application object goes.
    ~ScriptService() override;

    // Cached runs, an empty list at once for a language without a grammar (plain code), or
    // nullopt after queueing the code for the worker. requester may be null (not tracked).
    std::optional<CodeRuns> codeRuns(const QString& code, const QString& language,
                                     const QObject* requester);
    // Cached result, or nullopt after queueing the formula for the worker.
    std::optional<MathResult> math(const QString& tex, bool display, const QObject* requester);

    // The same answers, waiting for the worker when not cached. For tests, benchmarks and
    // exporters; never from painting code. Failed or timed-out code gives empty runs.
    CodeRuns codeRunsBlocking(const QString& code, const QString& language);
    MathResult mathBlocking(const QString& tex, bool display);
    // The raw token tree for code (uncached), as the bundle's JSON; empty on failure.
    QByteArray tokenTreeJsonBlocking(const QString& code, const QString& grammar);

    // How many calls the worker has made into the libraries (loading a library not counted).
    int engineCalls() const { return _engineCalls.load(); }
    // How many calls failed (threw, ran over the time limit or the library did not load).
    int failedCalls() const { return _failedCalls.load(); }
    // How many queued requests were dropped because their requesters were gone.
    int droppedRequests() const { return _dropped; }
    int pendingRequests() const { return int(_pending.size()); }
    // How many times a library was loaded into a new engine.
    int libraryLoads() const { return _libraryLoads.load(); }

    // For tests: empties both caches; sets the time limit of one call; holds the worker before
    // its next request until resumed.
    void clearCaches();
    void setTimeLimitMs(int ms);
    void setPaused(bool paused);
    // For tests: the idle time after which the engines are released; negative keeps them.
    void setIdleReleaseMs(int ms);

    // Stops the worker (waiting for the running call, interrupted). Called at application exit;
    // requests after it are answered from the cache or never.
    void shutdown();

signals:
    // Emitted on the UI thread when the result for (code, language) or (tex, display) is cached.
    void codeReady(const QString& code, const QString& language);
    void mathReady(const QString& tex, bool display);
    // The worker released its engines after being idle; the next request loads them again.
    void enginesReleased();

private:
    friend class ScriptWorker;
    struct PendingEntry;
    struct Request;

    ScriptService();

    void startWorker();
    void enqueue(const QString& key, std::shared_ptr<Request> request, const QObject* requester);
    void addRequester(PendingEntry& entry, const QObject* requester);
    // The pending entry for key, made and queued with request when there is none; requester
    // is added to it either way.
    PendingEntry& pendingFor(const QString& key, std::shared_ptr<Request> request,
                             const QObject* requester);
    void requesterDestroyed(QObject* requester);
    bool runAndWait(const std::shared_ptr<Request>& request);
    void deliverCode(const QString& key, const QString& code, const CodeRuns& runs);
    void deliverMath(const QString& key, const QString& tex, bool display,
                     const MathResult& result);

    ScriptWorker* _worker = nullptr;
    bool _shutDown = false;
    bool _paused = false;
    int _timeLimitMs = kDefaultTimeLimitMs;
    int _idleReleaseMs = kDefaultIdleReleaseMs;
    QCache<QString, CodeRuns> _codeCache;
    QCache<QString, MathResult> _mathCache;
    // Queued or running requests by key, with the objects waiting for them.
    QHash<QString, std::shared_ptr<PendingEntry>> _pending;
    QHash<const QObject*, int> _trackedRequesters;
    std::atomic<int> _engineCalls{0};
    std::atomic<int> _failedCalls{0};
    std::atomic<int> _libraryLoads{0};
    int _dropped = 0;
};
