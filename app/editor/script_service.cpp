/*
 * Turns code into highlighting runs and TeX into SVG by calling bundled JavaScript on one
 * background thread, and caches the answers by content. A request for something not in the cache
 * returns nothing at once and joins a table of pending work; the worker runs it, posts the answer
 * back to the service's thread, and a signal tells the requesters to ask again. Blocking calls
 * bypass that table: they go to the front of the same queue and wait on a promise. A second thread
 * interrupts script calls that run too long. Shutdown interrupts the running call, joins the
 * worker and releases waiting callers.
 */
#include "editor/script_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

// The two limits are equal, so the largest entry, derived from this one as 8 MB, is a quarter of
// the math cache as well.
constexpr int kCodeCacheBytes = 32 * 1024 * 1024;
constexpr int kMathCacheBytes = 32 * 1024 * 1024;

// The key holds the grammar, not the tag asked with, so tags that map to one grammar share an
// entry. The digest covers the UTF-16 bytes, two per unit, and the length follows it: 120 units of
// code give c:, the grammar, 40 hex digits and 120.
QString codeKey(const QString& grammar, const QString& code) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(code.constData()), code.size() * 2),
        QCryptographicHash::Sha1);
    return QLatin1String("c:") + grammar + QLatin1Char(':') + QString::fromLatin1(digest.toHex()) +
           QLatin1Char(':') + QString::number(code.size());
}

// The same TeX renders differently as a display, so x^2 becomes d:x^2 or t:x^2. With c: for code,
// the prefixes keep the kinds apart in the pending table they share.
QString mathKey(const QString& tex, bool display) {
    return (display ? QLatin1String("d:") : QLatin1String("t:")) + tex;
}

// Roughly bytes. The flat 64 gives even an empty result a cost, so the cache also limits how many
// of those it holds.
int codeCost(const CodeRuns& runs) {
    return int(runs.size() * sizeof(CodeRun)) + 64;
}

// The SVG is counted in bytes and the error in UTF-16 units of two bytes: 10000 bytes of SVG
// without an error cost 10064.
int mathCost(const MathResult& r) {
    return int(r.svg.size() + r.error.size() * 2) + 64;
}

// Every answer must fit in its cache, or a row asking again on the ready signal would queue
// the same work for ever: an answer larger than a quarter of the cache becomes plain code or
// an error.
constexpr int kLargestEntry = kCodeCacheBytes / 4;

// The empty replacement costs 64, so it fits and the next request finds an answer.
CodeRuns cacheable(const CodeRuns& runs) {
    return codeCost(runs) > kLargestEntry ? CodeRuns{} : runs;
}

// The replacement message has 32 characters and so costs 32 * 2 + 64 = 128.
MathResult cacheable(const MathResult& r) {
    return mathCost(r) > kLargestEntry
               ? MathResult{false, {}, QStringLiteral("The formula is too large to show")}
               : r;
}

// A missing file and an empty one both give an empty string, which library() takes as a failed
// load.
QString readResource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Interrupts the engine call that runs past its deadline. One thread for the service's life;
// it sleeps while no call is armed.
class Watchdog {
public:
    // The thread starts here and uses the other members at once, so _thread must stay the last one
    // declared.
    Watchdog() : _thread([this] { loop(); }) {}
    // The flag is set under the mutex so that the loop cannot test it and then miss the
    // notification before it sleeps.
    ~Watchdog() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _cv.notify_all();
        _thread.join();
    }

    // Called just before an engine call, and paired with disarm() just after. The notification
    // moves the loop from its open-ended wait to one that ends at the new deadline.
    void arm(QJSEngine* engine, int ms) {
        {
            std::lock_guard lock(_mutex);
            _engine = engine;
            _deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            _armed = true;
            _fired = false;
            if (_stopping) { // shutting down: no call may start
                engine->setInterrupted(true);
                _fired = true;
            }
        }
        _cv.notify_all();
    }

    // Returns whether the call was interrupted; the engine may be used again afterwards.
    bool disarm() {
        // Holding the mutex means the watchdog fires either before this point, and is reported, or
        // not at all for this call.
        std::lock_guard lock(_mutex);
        _armed = false;
        const bool fired = _fired;
        // An interrupted engine stays interrupted until told otherwise, so without this reset its
        // next call would fail too.
        if (fired && _engine)
            _engine->setInterrupted(false);
        // From here the watchdog thread has no engine to touch, so the worker may destroy it.
        _engine = nullptr;
        _fired = false;
        return fired;
    }

    // Interrupts the running call at once, and every later one (shutting down).
    void fireNow() {
        // Two cases: a call that is armed now is interrupted here, and one armed later finds
        // _stopping set and is interrupted in arm().
        std::lock_guard lock(_mutex);
        _stopping = true;
        if (_armed && _engine) {
            _engine->setInterrupted(true);
            _fired = true;
        }
    }

private:
    void loop() {
        std::unique_lock lock(_mutex);
        while (!_stop) {
            // With nothing armed, or the call already interrupted, there is no deadline to wait
            // for; arm() or the destructor wakes the loop.
            if (!_armed || _fired) {
                _cv.wait(lock);
                continue;
            }
            // The call may end and another be armed during the wait, so the deadline is compared
            // again afterwards. With a limit of 2000 ms, call A armed at 0 waits for 2000; if B is
            // armed at 1995, a timeout at 2000 finds the deadline at 3995 and leaves B alone.
            const auto deadline = _deadline;
            if (_cv.wait_until(lock, deadline) == std::cv_status::timeout && _armed && !_fired &&
                _deadline == deadline && _engine) {
                _engine->setInterrupted(true);
                _fired = true;
            }
        }
    }

    std::mutex _mutex;
    std::condition_variable _cv;
    QJSEngine* _engine = nullptr;
    std::chrono::steady_clock::time_point _deadline;
    bool _armed = false;
    // Set once the armed call has been interrupted; it keeps the loop from firing twice and is
    // what disarm() returns.
    bool _fired = false;
    // Ends the watchdog thread, whereas _stopping leaves it running and refuses engine calls.
    bool _stop = false;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace

// Shared by the service and the worker. The inputs and waited are set before the push and the
// worker alone writes the answers, which are read only after the promise is fulfilled or the
// queued delivery arrives; hence only cancelled needs to be atomic.
struct ScriptService::Request {
    enum Kind { kCode, kTree, kMath };
    Kind kind = kCode;
    QString key;
    QString text; // code or TeX
    QString grammar;
    bool display = false;
    // Looked at when the worker takes the request from the queue, so a request already running is
    // finished.
    std::atomic<bool> cancelled{false};

    // Filled by the worker.
    CodeRuns runs;
    QByteArray json;
    MathResult math;
    // Set for callers that wait.
    std::promise<void> done;
    // A waited request runs even while paused or cancelled, fulfils done, and is not delivered
    // through the event loop.
    bool waited = false;
};

// One entry per key asked for and not yet answered; later requests for the key join it instead of
// queueing the work again.
struct ScriptService::PendingEntry {
    std::shared_ptr<Request> request;
    // Destroyed objects turn to null here, so the list may hold nulls until requesterDestroyed()
    // removes them.
    QList<QPointer<const QObject>> requesters;
    QStringList languages;  // the tags asked with, for codeReady
    bool anonymous = false; // asked for by nobody in particular: never dropped
};

// The one thread that runs the libraries. Its engines are made, used and destroyed on it.
class ScriptWorker : public QThread {
public:
    explicit ScriptWorker(ScriptService* service) : _service(service) {}

    // The front is for callers that wait. As others go to the back, a waiting request stands
    // before all that do not wait, which the paused check in run() relies on.
    void push(std::shared_ptr<ScriptService::Request> r, bool front) {
        {
            std::lock_guard lock(_mutex);
            if (front)
                _queue.push_front(std::move(r));
            else
                _queue.push_back(std::move(r));
        }
        _cv.notify_all();
    }

    void setPaused(bool paused) {
        {
            std::lock_guard lock(_mutex);
            _paused = paused;
        }
        _cv.notify_all();
    }

    // Read each time a call is armed, so a new limit holds from the next call and leaves the
    // running one as it is.
    void setTimeLimit(int ms) { _timeLimitMs.store(ms); }
    void setIdleRelease(int ms) {
        _idleReleaseMs.store(ms);
        _cv.notify_all();
    }

    // The order matters: _stop keeps the worker from taking more work, and fireNow() cuts the
    // running call short, so wait() does not last until its time limit.
    void stop() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _cv.notify_all();
        _watchdog.fireNow();
        wait();
        // Requests still queued will never run: release whoever waits for them.
        std::lock_guard lock(_mutex);
        // A promise may be fulfilled only once: run() does it for requests it has taken, this loop
        // for those still queued.
        for (auto& r : _queue)
            if (r->waited)
                r->done.set_value();
        _queue.clear();
    }

protected:
    void run() override {
        for (;;) {
            std::shared_ptr<ScriptService::Request> request;
            {
                std::unique_lock lock(_mutex);
                // Paused, the worker still serves callers that wait (they queue in front).
                const auto ready = [this] {
                    return _stop || (!_queue.empty() && (!_paused || _queue.front()->waited));
                };
                // A loaded library holds some 20 MB, and loading highlight.js again takes about
                // 60 ms on the worker thread: the engines go after a while without work.
                while (!ready()) {
                    // A negative delay keeps the engines loaded for good. With no library loaded
                    // there is nothing to release, so the wait has no limit.
                    const int idleMs = _idleReleaseMs.load();
                    if (!hasLibrary() || idleMs < 0) {
                        _cv.wait(lock);
                        continue;
                    }
                    if (_cv.wait_for(lock, std::chrono::milliseconds(idleMs), ready))
                        break;
                    // The timed wait goes on through notifications that bring no work, so a delay
                    // changed from 60000 to 5000 is noticed when the 60000 have passed, and 5000
                    // more are then waited.
                    if (_idleReleaseMs.load() != idleMs)
                        continue; // changed while waiting: wait again with the new delay
                    // Destroying engines takes time, and callers of push() must not block on the
                    // mutex meanwhile. Work pushed during the release is found when the loop tests
                    // ready() again.
                    lock.unlock();
                    releaseLibraries();
                    QMetaObject::invokeMethod(_service, &ScriptService::enginesReleased,
                                              Qt::QueuedConnection);
                    lock.lock();
                }
                if (_stop)
                    break;
                request = std::move(_queue.front());
                _queue.pop_front();
            }
            // Skips work whose requesters are gone or whose key has been answered meanwhile.
            if (request->cancelled.load() && !request->waited)
                continue;
            // Runs without the mutex, so requests can be queued during a long call.
            runOne(*request);
            // Fulfilled after a failure too, since the caller would otherwise wait for ever; it
            // then finds the empty or error answer.
            if (request->waited)
                request->done.set_value();
            // A caller that waited caches the answer itself.
            if (request->kind != ScriptService::Request::kTree && !request->waited)
                deliver(request);
        }
        releaseLibraries();
    }

private:
    // A library that failed to load counts too; releasing it lets the next request try the load
    // again.
    bool hasLibrary() const { return _highlight || _mathJax; }

    void releaseLibraries() {
        _highlight.reset();
        _mathJax.reset();
    }

    // The entry is declared after the engine so that it is destroyed first, while the engine it
    // belongs to still exists.
    struct Library {
        std::unique_ptr<QJSEngine> engine;
        QJSValue entry; // the object the bundle defines
        bool failed = false;
    };

    // Loads a library on first use; null when it cannot be loaded.
    QJSEngine* library(std::unique_ptr<Library>& lib, const QString& resource,
                       const QString& global) {
        // A failed load stays recorded in lib, so later requests fail at once instead of loading
        // again, until the libraries are released.
        if (!lib) {
            lib = std::make_unique<Library>();
            ++_service->_libraryLoads;
            lib->engine = std::make_unique<QJSEngine>();
            lib->engine->installExtensions(QJSEngine::ConsoleExtension);
            const QString prelude = readResource(QStringLiteral(":/assets/js/prelude.js"));
            const QString source = readResource(resource);
            if (prelude.isEmpty() || source.isEmpty()) {
                qWarning("[ScriptService] missing script %s", qPrintable(resource));
                lib->failed = true;
            } else {
                // Loading a bundle may take longer than a call is allowed, so it gets at least 30
                // seconds: a limit of 2000 becomes 30000, one of 45000 stays.
                _watchdog.arm(lib->engine.get(), std::max(_timeLimitMs.load(), 30000));
                QJSValue r = lib->engine->evaluate(prelude, QStringLiteral("prelude.js"));
                if (!r.isError())
                    r = lib->engine->evaluate(source, resource);
                // The return value is not needed, because an interrupted evaluation gives an error
                // object and is caught by the check below.
                _watchdog.disarm();
                lib->entry = lib->engine->globalObject().property(global);
                // A script can run without an error and still not define the global, so both are
                // checked.
                if (r.isError() || !lib->entry.isObject()) {
                    qWarning("[ScriptService] %s did not load: %s", qPrintable(resource),
                             qPrintable(r.toString()));
                    lib->failed = true;
                }
            }
        }
        return lib->failed ? nullptr : lib->engine.get();
    }

    // Calls entry[method](args) under the time limit. Returns false when the call threw or was
    // interrupted; *result is the return value or the thrown error.
    bool call(Library& lib, const QString& method, const QJSValueList& args, QJSValue* result) {
        // Counts calls into the loaded libraries; loading them is not included.
        ++_service->_engineCalls;
        QJSValue fn = lib.entry.property(method);
        _watchdog.arm(lib.engine.get(), _timeLimitMs.load());
        *result = fn.callWithInstance(lib.entry, args);
        // Must come before anything else uses the engine, which would otherwise still be
        // interrupted.
        const bool interrupted = _watchdog.disarm();
        const bool ok = !interrupted && !result->isError() && !lib.engine->hasError();
        if (!ok) {
            // catchError() also clears the pending exception; left in place, it would make the
            // next call look failed.
            if (lib.engine->hasError())
                *result = lib.engine->catchError();
            // Replaces whatever the interruption left behind. It is a plain string, not an error
            // object, and runOne() reads the two differently.
            if (interrupted)
                *result = QJSValue(QStringLiteral("Timed out"));
            ++_service->_failedCalls;
        }
        return ok;
    }

    // Leaves its answer in the request and returns nothing: on failure code keeps empty runs, a
    // tree keeps empty JSON and math gets an error text. These too are delivered, so a failing
    // block is not tried over and over.
    void runOne(ScriptService::Request& r) {
        using Request = ScriptService::Request;
        if (r.kind == Request::kCode || r.kind == Request::kTree) {
            if (!library(_highlight, QStringLiteral(":/assets/js/highlight.js"),
                         QStringLiteral("yorvHighlight"))) {
                ++_service->_failedCalls;
                return;
            }
            const bool tree = r.kind == Request::kTree;
            QJSValue result;
            if (!call(*_highlight, tree ? QStringLiteral("tree") : QStringLiteral("runs"),
                      {r.text, r.grammar}, &result))
                return;
            if (tree) {
                r.json = result.toString().toUtf8();
                return;
            }
            // The script answers with a list of scope names and a block of bytes; the names are
            // copied out first because decoding the bytes needs them.
            const QJSValue scopesValue = result.property(QStringLiteral("scopes"));
            QStringList scopes;
            const int scopeCount = scopesValue.property(QStringLiteral("length")).toInt();
            for (int i = 0; i < scopeCount; ++i)
                scopes << scopesValue.property(quint32(i)).toString();
            const QByteArray events =
                result.property(QStringLiteral("data")).toVariant().toByteArray();
            // The length passed is in UTF-16 units. A failed decode may leave some runs behind, so
            // they are cleared.
            if (!CodeHighlight::runsFromEvents(events, scopes, int(r.text.size()), &r.runs)) {
                r.runs.clear(); // shown plain
                ++_service->_failedCalls;
            }
            return;
        }
        if (!library(_mathJax, QStringLiteral(":/assets/js/mathjax.js"),
                     QStringLiteral("yorvMath"))) {
            ++_service->_failedCalls;
            r.math = MathResult{false, {}, QStringLiteral("Math rendering is unavailable")};
            return;
        }
        QJSValue result;
        if (!call(*_mathJax, QStringLiteral("render"), {r.text, r.display}, &result)) {
            // A thrown error carries its text in the message property, while a timeout is the
            // string itself.
            QString message = result.isError()
                                  ? result.property(QStringLiteral("message")).toString()
                                  : result.toString();
            r.math = MathResult{false, {}, message.isEmpty() ? QStringLiteral("Error") : message};
            return;
        }
        // The bundle answers {svg} or {error}: TeX errors are not exceptions of the engine.
        const QJSValue error = result.property(QStringLiteral("error"));
        if (error.isString() && !error.toString().isEmpty()) {
            r.math = MathResult{false, {}, error.toString()};
            return;
        }
        const QString svg = result.property(QStringLiteral("svg")).toString();
        r.math = svg.isEmpty() ? MathResult{false, {}, QStringLiteral("Error")}
                               : MathResult{true, svg.toUtf8(), {}};
    }

    // Runs on the worker, but the queued call executes on the service's thread, where the caches
    // and the pending table are used without a lock. The captured pointer keeps the request alive
    // even if its entry is dropped first.
    void deliver(const std::shared_ptr<ScriptService::Request>& r) {
        ScriptService* service = _service;
        QMetaObject::invokeMethod(
            service,
            [service, r] {
                if (r->kind == ScriptService::Request::kCode)
                    service->deliverCode(r->key, r->text, r->runs);
                else
                    service->deliverMath(r->key, r->text, r->display, r->math);
            },
            Qt::QueuedConnection);
    }

    // Not owned. The service stops and deletes the worker in shutdown(), so it outlives it.
    ScriptService* _service;
    // Guards _queue, _paused and _stop; the two delays are atomic and read without it.
    std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<std::shared_ptr<ScriptService::Request>> _queue;
    bool _paused = false;
    bool _stop = false;
    std::atomic<int> _timeLimitMs{ScriptService::kDefaultTimeLimitMs};
    std::atomic<int> _idleReleaseMs{ScriptService::kDefaultIdleReleaseMs};
    Watchdog _watchdog;
    // Null until first used and again after a release; touched by the worker thread only, hence
    // without a lock.
    std::unique_ptr<Library> _highlight;
    std::unique_ptr<Library> _mathJax;
};

namespace {
ScriptService* g_instance = nullptr;
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// The engine's compiler warns about every minified bundle's hoisted variables; nothing in them
// is for the user or the log.
void quietScriptCompiler(QLoggingCategory* category) {
    // The filter installed before runs first, so its choices for other categories stand and the
    // ones below have the last word.
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtWarningMsg, false);
    }
}

void destroyInstance() {
    delete g_instance;
    g_instance = nullptr;
}
} // namespace

ScriptService& ScriptService::instance() {
    if (!g_instance) {
        g_instance = new ScriptService;
        g_previousFilter = QLoggingCategory::installFilter(quietScriptCompiler);
        // Stopped before the application object goes, in tests as in the program.
        qAddPostRoutine(destroyInstance);
        // This stops the threads as soon as the application quits; the post routine deletes the
        // object later, and its second shutdown() does nothing.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, g_instance,
                             &ScriptService::shutdown);
    }
    return *g_instance;
}

ScriptService::ScriptService() {
    _codeCache.setMaxCost(kCodeCacheBytes);
    _mathCache.setMaxCost(kMathCacheBytes);
}

ScriptService::~ScriptService() {
    shutdown();
}

// Called before each push, so the thread exists only once there is work. After shutdown it creates
// none, and callers must check _worker.
void ScriptService::startWorker() {
    if (_worker || _shutDown)
        return;
    _worker = new ScriptWorker(this);
    _worker->setObjectName(QStringLiteral("ScriptService"));
    // The setters may have been called before there was a worker, so the stored values are handed
    // over before it starts.
    _worker->setTimeLimit(_timeLimitMs);
    _worker->setIdleRelease(_idleReleaseMs);
    _worker->setPaused(_paused);
    _worker->start(QThread::LowPriority);
}

void ScriptService::shutdown() {
    if (_shutDown)
        return;
    // Set first so that no new worker can start and a waiting caller can tell a released promise
    // from an answer.
    _shutDown = true;
    if (_worker) {
        // The thread must have finished before its object is deleted, and stop() returns only
        // then.
        _worker->stop();
        delete _worker;
        _worker = nullptr;
    }
    // Answers already posted find no entry after this and only fill the cache, without a signal.
    _pending.clear();
}

std::optional<CodeRuns> ScriptService::codeRuns(const QString& code, const QString& language,
                                                const QObject* requester) {
    const QString grammar = CodeHighlight::grammarFor(language);
    // Empty runs are a final answer, shown as plain code; only nullopt means that codeReady will
    // follow.
    if (grammar.isEmpty() || code.isEmpty())
        return CodeRuns{};
    const QString key = codeKey(grammar, code);
    if (const CodeRuns* cached = _codeCache.object(key))
        return *cached;
    // After shutdown cached answers are still given, but no entry is made that nobody would
    // answer.
    if (_shutDown)
        return std::nullopt;
    auto r = std::make_shared<Request>();
    r->kind = Request::kCode;
    r->key = key;
    r->text = code;
    r->grammar = grammar;
    PendingEntry& entry = pendingFor(key, std::move(r), requester);
    // The signal carries the tag, so each tag asked with needs its own, even when two share one
    // grammar and one request.
    if (!entry.languages.contains(language))
        entry.languages << language;
    return std::nullopt;
}

// Finds the entry for the key or makes it and queues its request; if the key is already pending,
// the new request is discarded. The returned reference holds until the entry is answered or
// dropped.
ScriptService::PendingEntry& ScriptService::pendingFor(const QString& key,
                                                       std::shared_ptr<Request> request,
                                                       const QObject* requester) {
    auto it = _pending.find(key);
    if (it == _pending.end()) {
        it = _pending.insert(key, std::make_shared<PendingEntry>());
        (*it)->request = request;
        enqueue(key, std::move(request), requester);
    }
    addRequester(**it, requester);
    return **it;
}

// Works like codeRuns(), but TeX errors are answers as well and come back from the cache as a
// MathResult.
std::optional<MathResult> ScriptService::math(const QString& tex, bool display,
                                              const QObject* requester) {
    const QString key = mathKey(tex, display);
    if (const MathResult* cached = _mathCache.object(key))
        return *cached;
    if (_shutDown)
        return std::nullopt;
    auto r = std::make_shared<Request>();
    r->kind = Request::kMath;
    r->key = key;
    r->text = tex;
    r->display = display;
    pendingFor(key, std::move(r), requester);
    return std::nullopt;
}

void ScriptService::enqueue(const QString&, std::shared_ptr<Request> request, const QObject*) {
    startWorker();
    if (_worker)
        _worker->push(std::move(request), false);
}

// Must be told of each request, repeated ones included: work is dropped only when the last object
// in the list is gone. A null requester pins the entry, as there is no object whose end could
// release it.
void ScriptService::addRequester(PendingEntry& entry, const QObject* requester) {
    if (!requester) {
        entry.anonymous = true;
        return;
    }
    for (const QPointer<const QObject>& p : entry.requesters)
        if (p.data() == requester)
            return;
    entry.requesters.append(QPointer<const QObject>(requester));
    // One connection per object is enough however many keys it asks for, as its end is handled for
    // all entries at once.
    if (!_trackedRequesters.contains(requester)) {
        _trackedRequesters.insert(requester, 0);
        connect(requester, &QObject::destroyed, this, &ScriptService::requesterDestroyed);
    }
}

// The object is already being destroyed, so its pointer serves only as an address to compare. Its
// QPointers may be null by now, hence the test for both.
void ScriptService::requesterDestroyed(QObject* requester) {
    _trackedRequesters.remove(requester);
    for (auto it = _pending.begin(); it != _pending.end();) {
        PendingEntry& entry = **it;
        // With A and B in an entry, the end of A leaves it to B; the end of B empties it, and the
        // request is cancelled and counted as dropped. An entry that had no requesters before is
        // left alone.
        const bool had = !entry.requesters.isEmpty();
        entry.requesters.removeIf([requester](const QPointer<const QObject>& p) {
            return p.isNull() || p.data() == requester;
        });
        if (had && entry.requesters.isEmpty() && !entry.anonymous) {
            entry.request->cancelled.store(true);
            ++_dropped;
            it = _pending.erase(it);
        } else {
            ++it;
        }
    }
}

// Uses the same keys as codeRuns(), so each finds the other's answers. A pending request for the
// same code is left in place and still sends its signal.
CodeRuns ScriptService::codeRunsBlocking(const QString& code, const QString& language) {
    const QString grammar = CodeHighlight::grammarFor(language);
    if (grammar.isEmpty() || code.isEmpty())
        return {};
    const QString key = codeKey(grammar, code);
    if (const CodeRuns* cached = _codeCache.object(key))
        return *cached;
    auto r = std::make_shared<Request>();
    r->kind = Request::kCode;
    r->key = key;
    r->text = code;
    r->grammar = grammar;
    if (!runAndWait(r))
        return {};
    // Written back so that the caller gets the same answer now as from the cache later.
    r->runs = cacheable(r->runs);
    // The cache takes ownership of the new object and may delete it at once to make room, so the
    // return value comes from the request.
    _codeCache.insert(key, new CodeRuns(r->runs), codeCost(r->runs));
    return r->runs;
}

// A failed render is cached like a good one; only when no worker could answer is the error
// returned without being stored.
MathResult ScriptService::mathBlocking(const QString& tex, bool display) {
    const QString key = mathKey(tex, display);
    if (const MathResult* cached = _mathCache.object(key))
        return *cached;
    auto r = std::make_shared<Request>();
    r->kind = Request::kMath;
    r->key = key;
    r->text = tex;
    r->display = display;
    if (!runAndWait(r))
        return MathResult{false, {}, QStringLiteral("Math rendering is unavailable")};
    r->math = cacheable(r->math);
    _mathCache.insert(key, new MathResult(r->math), mathCost(r->math));
    return r->math;
}

// Takes the grammar itself, not a language tag, and caches nothing, so each call runs the script.
// Empty bytes mean failure.
QByteArray ScriptService::tokenTreeJsonBlocking(const QString& code, const QString& grammar) {
    auto r = std::make_shared<Request>();
    r->kind = Request::kTree;
    r->text = code;
    r->grammar = grammar;
    if (!runAndWait(r))
        return {};
    return r->json;
}

bool ScriptService::runAndWait(const std::shared_ptr<Request>& r) {
    startWorker();
    if (!_worker)
        return false;
    // The flag and the future must be ready before the push, because the worker may finish the
    // request straight away.
    r->waited = true;
    std::future<void> done = r->done.get_future();
    _worker->push(r, true);
    done.wait();
    // stop() also fulfils the promises of requests that never ran, so after a shutdown the answer
    // is not to be used.
    return !_shutDown;
}

// The answer is cached before the signal, so a slot that asks again finds it. The entry leaves the
// table first as well, which lets slots start new requests while the loop runs on the local copy.
void ScriptService::deliverCode(const QString& key, const QString& code, const CodeRuns& runs) {
    const CodeRuns kept = cacheable(runs);
    _codeCache.insert(key, new CodeRuns(kept), codeCost(kept));
    const std::shared_ptr<PendingEntry> entry = _pending.take(key);
    if (!entry)
        return;
    entry->request->cancelled.store(true); // answered: a later copy of it need not run
    for (const QString& language : entry->languages)
        emit codeReady(code, language);
}

// Same order as deliverCode(). One signal is enough, since the TeX and the display flag identify
// the request fully.
void ScriptService::deliverMath(const QString& key, const QString& tex, bool display,
                                const MathResult& result) {
    const MathResult kept = cacheable(result);
    _mathCache.insert(key, new MathResult(kept), mathCost(kept));
    const std::shared_ptr<PendingEntry> entry = _pending.take(key);
    if (!entry)
        return;
    entry->request->cancelled.store(true);
    emit mathReady(tex, display);
}

// Pending work is not affected; its answers fill the caches again when they arrive.
void ScriptService::clearCaches() {
    _codeCache.clear();
    _mathCache.clear();
}

// Kept here as well as in the worker, so a limit set before the first request is not lost.
void ScriptService::setTimeLimitMs(int ms) {
    _timeLimitMs = ms;
    if (_worker)
        _worker->setTimeLimit(ms);
}

void ScriptService::setIdleReleaseMs(int ms) {
    _idleReleaseMs = ms;
    if (_worker)
        _worker->setIdleRelease(ms);
}

// Pausing holds back queued requests but not the one running, and blocking calls are still served.
void ScriptService::setPaused(bool paused) {
    _paused = paused;
    if (_worker)
        _worker->setPaused(paused);
}
