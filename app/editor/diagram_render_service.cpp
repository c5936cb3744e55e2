/*
 * Draws Mermaid diagrams one at a time on a single hidden web page, and turns SVGs drawn earlier
 * into PNGs on the same page. request() and capturePng() put a Job in _queue; _pump() moves the
 * first one into _current once the page is ready, and _startJob() sends it to the page as a script
 * call carrying a fresh id. The page's answer, a failed load, a timeout or a dead process leads to
 * _finishRender() or _finishCapture(), which empty _current and pump again; only a render
 * interrupted by a dying process goes back to the queue once. One timer serves both the page load
 * and the running job, since the two never overlap. The diagram_page functions only build the HTML
 * and script text.
 */
#include "editor/diagram_render_service.h"
#include "editor/web_engine_module.h"

#include "platform/owned_future.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// Owned here and freed by destroyInstance(), so the service ends when Qt's post routines run and
// not at static destruction.
DiagramRenderService* g_instance = nullptr;

void destroyInstance() {
    delete g_instance;
    g_instance = nullptr;
}

// Each path is read once and kept for the life of the process; a file that cannot be opened is
// remembered as empty text and not tried again. The reference points into the hash, so use it
// before calling again with another path, because an insert may move the entries.
const QString& assetText(const QString& path) {
    static QHash<QString, QString> texts;
    auto it = texts.find(path);
    if (it == texts.end()) {
        QFile file(path);
        QString text;
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
        it = texts.insert(path, text);
    }
    return *it;
}

constexpr auto kPngPrefix = QLatin1String("data:image/png;base64,");

// Gives nothing for text without the prefix, which includes the empty string, and for a prefix
// followed by no decodable bytes. Whether the bytes are really a PNG is left to whoever decodes
// them.
std::optional<QByteArray> pngBytes(const QString& dataUrl) {
    if (!dataUrl.startsWith(kPngPrefix))
        return std::nullopt;
    QByteArray bytes = QByteArray::fromBase64(dataUrl.mid(kPngPrefix.size()).toLatin1());
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

// One unit of work for the page. A render uses key, cacheKey, requesters and retried; a capture
// uses the fields under "Captures". The promise is set only for captures, and the destructor
// relies on that to know whether someone holds a future.
struct DiagramRenderService::Job {
    enum class Kind { render, capture };
    Kind kind = Kind::render;
    DiagramKey key;
    QString cacheKey;
    // A QPointer turns null when its object is destroyed, so requesters may die without telling
    // the service.
    QList<QPointer<QObject>> requesters;
    // Stays set while the job is back in the queue, which limits a render to one second try.
    bool retried = false;
    // Given by _startJob(). A retried render gets a new id, so a late answer to its first run no
    // longer matches.
    int id = 0;
    // Captures.
    QString svg;
    QSizeF cssSize;
    QString background;
    double scale = 2;
    std::shared_ptr<QPromise<std::optional<QByteArray>>> promise;

    // Meaningful for renders only: a capture has no requesters and would count as unwanted.
    bool wanted() const {
        return std::any_of(requesters.begin(), requesters.end(),
                           [](const QPointer<QObject>& r) { return !r.isNull(); });
    }
};

// The NUL between the parts keeps neighbouring fields from running together: "ab" + "c" and "a" +
// "bc" would otherwise give one key for two diagrams.
QString DiagramKey::cacheKey() const {
    return source + QChar(0) + themeVariables + QChar(0) + background + QChar(0) +
           QString::number(devicePixelRatio);
}

// ---------------------------------------------------------------------------------------------
// Page text

namespace diagram_page {

// The clamp matters for extended-range colours, whose components may lie outside 0..1. A component
// of 0.5 gives 127.5, rounds to 128 and prints as "80"; 0.02 gives 5 and is padded to "05". Alpha
// is dropped.
QString colorText(const QColor& color) {
    auto part = [](double v) {
        return QStringLiteral("%1").arg(int(std::lround(std::clamp(v, 0.0, 1.0) * 255)), 2, 16,
                                        QLatin1Char('0'));
    };
    return u'#' + part(color.redF()) + part(color.greenF()) + part(color.blueF());
}

// The text is wrapped in an array because a QJsonDocument holds an array or an object, not a bare
// string. For a"b the document is ["a\"b"], and cutting one byte from each end leaves "a\"b" with
// its quotes.
QString jsonString(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" + the string + "]"
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The text is pasted into the script call as an object literal and is also part of the cache key,
// so equal themes must give the same characters in the same order. In a light theme line and text
// are ignored.
QString themeVariables(bool dark, const QColor& background, const QColor& line,
                       const QColor& text) {
    // Written by hand: a QJsonObject would sort the keys.
    QString out = QStringLiteral("{\"background\":") + jsonString(colorText(background));
    if (dark) {
        const QString nodeText = jsonString(QStringLiteral("#1A1A1A"));
        out += QStringLiteral(",\"textColor\":") + jsonString(colorText(text)) +
               QStringLiteral(",\"lineColor\":") + jsonString(colorText(line)) +
               QStringLiteral(",\"primaryTextColor\":") + nodeText +
               QStringLiteral(",\"nodeTextColor\":") + nodeText +
               QStringLiteral(",\"titleColor\":") + nodeText;
    }
    return out + u'}';
}

// The background is inserted as it stands, so it has to be a plain CSS colour such as #1a1a1a.
QString pageStyle(const QString& background) {
    return QStringLiteral("  html, body { margin:0; padding:0; background:") + background +
           QStringLiteral("; overflow:hidden; }\n"
                          "  #wrap { padding:8px; box-sizing:border-box; }\n"
                          "  .mermaid { display:flex; justify-content:center; }\n"
                          "  .mermaid svg { max-width:100%; height:auto; background:transparent "
                          "!important; }\n");
}

// The body holds only #wrap. The page script finds its drawing area by that id and removes every
// other child of the body, so anything added beside it would vanish at the next render. The
// scripts are not part of the HTML; _onLoadFinished() runs them.
QString html(const QString& background) {
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<meta "
                          "name=\"viewport\" content=\"width=device-width, "
                          "initial-scale=1.0\">\n<style>") +
           pageStyle(background) +
           QStringLiteral("</style>\n</head>\n<body>\n<div id=\"wrap\"></div>\n</body>\n</html>\n");
}

// Must run after qwebchannel.js, because it creates the QWebChannel at once. Answers given before
// the channel is connected wait in a list and are sent in order afterwards. Each __setDiagram call
// takes a new run number, and a callback that finds a higher one stays silent, so an overtaken
// render does not answer.
QString pageScript() {
    // The SVG is measured on the page, cloned with that size written into it, loaded as an image
    // and drawn on a canvas already filled with the background, which makes the PNG opaque. The
    // last argument of fail() decides caching: true when Mermaid rejects the source or leaves no
    // SVG, false when Mermaid is missing or rasterising fails. __exportPng repeats the canvas
    // limit as the number 16384, which has to change together with kMaxCanvasSide.
    return QStringLiteral(R"JS((function () {
  if (window.__setDiagram) return;
  var bridge = null;
  var waiting = [];
  function send(name, args) {
    if (bridge) bridge[name].apply(bridge, args);
    else waiting.push([name, args]);
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    waiting.forEach(function (call) { bridge[call[0]].apply(bridge, call[1]); });
    waiting = [];
  });
  function message(e) { return e && e.message ? String(e.message) : String(e); }
  // Mermaid leaves its error picture in the body after a failed render.
  function clearLeftovers() {
    var wrap = document.getElementById('wrap');
    Array.prototype.slice.call(document.body.children).forEach(function (el) {
      if (el !== wrap) el.remove();
    });
  }
  function fail(id, e, fromMermaid) {
    clearLeftovers();
    send('onError', [id, message(e), fromMermaid]);
  }
  function rasterise(xml, w, h, scale, bg, done) {
    var img = new Image();
    img.onload = function () {
      try {
        var canvas = document.createElement('canvas');
        canvas.width = Math.max(1, Math.round(w * scale));
        canvas.height = Math.max(1, Math.round(h * scale));
        var ctx = canvas.getContext('2d');
        ctx.fillStyle = bg;
        ctx.fillRect(0, 0, canvas.width, canvas.height);
        ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
        done(canvas.toDataURL('image/png'));
      } catch (e) { done(null); }
    };
    img.onerror = function () { done(null); };
    img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(xml);
  }
  var run = 0;
  window.__setDiagram = function (id, src, themeVars, bg, scale) {
    try {
      if (typeof mermaid === 'undefined') { fail(id, 'mermaid.js did not load', false); return; }
      var mine = ++run;
      document.body.style.background = bg;
      var wrap = document.getElementById('wrap');
      wrap.textContent = '';
      clearLeftovers();
      var pre = document.createElement('pre');
      pre.className = 'mermaid';
      pre.textContent = src;
      wrap.appendChild(pre);
      mermaid.initialize({startOnLoad: false, theme: 'default', securityLevel: 'strict',
                          themeVariables: themeVars,
                          flowchart: {useMaxWidth: true, htmlLabels: true},
                          sequence: {useMaxWidth: true}});
      mermaid.run({nodes: [pre]}).then(function () {
        if (mine !== run) return;
        try {
          var svg = wrap.querySelector('.mermaid svg');
          if (!svg) { fail(id, 'Render error', true); return; }
          var box = svg.getBoundingClientRect();
          var w = Math.max(1, Math.ceil(box.width));
          var h = Math.max(1, Math.ceil(box.height));
          var clone = svg.cloneNode(true);
          clone.setAttribute('width', w);
          clone.setAttribute('height', h);
          var xml = new XMLSerializer().serializeToString(clone);
          rasterise(xml, w, h, scale, bg, function (png) {
            if (mine !== run) return;
            if (!png || png.indexOf('data:image/png;base64,') !== 0) {
              fail(id, 'Render error', false);
              return;
            }
            send('onRendered', [id, w, h, xml, png]);
          });
        } catch (e) { fail(id, e, false); }
      }, function (e) { if (mine === run) fail(id, e, true); });
    } catch (e) { fail(id, e, true); }
  };
  window.__exportPng = function (id, xml, w, h, scale, bg) {
    try {
      scale = Math.min(scale, 16384 / Math.max(w, h));
      rasterise(xml, w, h, scale, bg, function (png) { send('onPng', [id, png]); });
    } catch (e) { send('onPng', [id, null]); }
  };
})();
)JS");
}

// The id is filled in before the source is appended, so a "%1" inside a diagram is left alone.
// Source and background need quoting; themeVariables already is an object literal and goes in
// bare.
QString setDiagramCall(int id, const DiagramKey& key) {
    return QStringLiteral("window.__setDiagram(%1, ").arg(id) + jsonString(key.source) +
           QStringLiteral(", ") + key.themeVariables + QStringLiteral(", ") +
           jsonString(key.background) + QStringLiteral(", ") +
           QString::number(key.devicePixelRatio, 'f', 4) + QStringLiteral(");");
}

// Sizes are rounded up and kept at 1 or more, as in canvasScale(): a width of 100.2 is sent as
// 101.0. The second arg() applies only to the literal before it, so the SVG text is not searched
// for placeholders.
QString exportPngCall(int id, const QString& svg, const QSizeF& cssSize, const QString& background,
                      double scale) {
    return QStringLiteral("window.__exportPng(%1, ").arg(id) + jsonString(svg) +
           QStringLiteral(", %1, %2, ")
               .arg(QString::number(std::max(1.0, std::ceil(cssSize.width())), 'f', 1),
                    QString::number(std::max(1.0, std::ceil(cssSize.height())), 'f', 1)) +
           QString::number(scale, 'f', 4) + QStringLiteral(", ") + jsonString(background) +
           QStringLiteral(");");
}

} // namespace diagram_page

// ---------------------------------------------------------------------------------------------
// The service

DiagramRenderService& DiagramRenderService::instance() {
    if (!g_instance) {
        g_instance = new DiagramRenderService;
    }
    return *g_instance;
}

bool DiagramRenderService::started() {
    // Looks without creating, unlike instance().
    return g_instance != nullptr;
}

DiagramRenderService::DiagramRenderService() {
    // One shot per page load or job; starting it again replaces the earlier limit.
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &DiagramRenderService::_onTimeout);
}

DiagramRenderService::~DiagramRenderService() {
    _timer.stop();
    // Captures still waiting get no result: with its last owner gone, an unfinished QPromise
    // cancels its future. The running capture is answered with nothing below.
    _queue.clear();
    if (_current && _current->promise) {
        _current->promise->addResult(std::nullopt);
        _current->promise->finish();
    }
    // Job and flags are cleared before the page goes, so a callback arriving during drop() finds
    // no job to finish.
    _current.reset();
    _loading = false;
    _ready = false;
    if (_page) {
        _page->drop(true);
        _page = nullptr;
    }
}

// Lowers the scale so the longer side fits the canvas: 10000 x 500 at scale 2 would need 20000
// pixels, so 16384 / 10000 = 1.6384 is used, while 1000 x 500 keeps 2. The 1.0 among the sides
// prevents a division by zero for an empty size.
double DiagramRenderService::canvasScale(const QSizeF& cssSize, double scale) {
    const double side = std::max({1.0, std::ceil(cssSize.width()), std::ceil(cssSize.height())});
    return std::min(scale, double(kMaxCanvasSide) / side);
}

QObject* DiagramRenderService::pageForTesting() const {
    return _page ? _page->webPage() : nullptr;
}

void DiagramRenderService::clearCache() {
    _cache.clear();
}

// Returns a copy, because the cache may delete its own object at the next insert. The lookup also
// marks the entry as recently used.
std::optional<DiagramResult> DiagramRenderService::cached(const DiagramKey& key) {
    if (const DiagramResult* hit = _cache.object(key.cacheKey())) {
        ++_cacheHits;
        return *hit;
    }
    return std::nullopt;
}

std::optional<DiagramResult> DiagramRenderService::request(const DiagramKey& key,
                                                           QObject* requester) {
    // A hit is the whole answer: finished is not emitted for it.
    if (std::optional<DiagramResult> hit = cached(key))
        return hit;
    const QString cacheKey = key.cacheKey();
    // The requester's earlier wishes are dropped.
    for (qsizetype i = _queue.size() - 1; i >= 0; --i) {
        // Going backwards lets removeAt(i) shift only jobs already looked at. The running job is
        // not touched, so its picture still reaches the cache.
        Job& job = *_queue[i];
        // A queued render of the same key is kept, so asking again does not cost its place in the
        // queue.
        if (job.kind != Job::Kind::render || job.cacheKey == cacheKey)
            continue;
        const bool had = job.requesters.removeAll(requester) > 0;
        // A job that another living requester still wants stays: if A and B share it and A moves
        // on, B keeps it. Jobs whose requesters had already died are left for _pump() to drop and
        // count.
        if (had && !job.wanted()) {
            _queue.removeAt(i);
            ++_dropped;
        }
    }
    // Joining the running render, or a queued one below, lets several requesters share one drawing
    // and one finished signal, told apart by cacheKey.
    if (_current && _current->kind == Job::Kind::render && _current->cacheKey == cacheKey) {
        if (!_current->requesters.contains(requester))
            _current->requesters.append(requester);
        return std::nullopt;
    }
    for (const std::shared_ptr<Job>& job : std::as_const(_queue)) {
        if (job->kind == Job::Kind::render && job->cacheKey == cacheKey) {
            if (!job->requesters.contains(requester))
                job->requesters.append(requester);
            return std::nullopt;
        }
    }
    auto job = std::make_shared<Job>();
    job->key = key;
    job->cacheKey = cacheKey;
    job->requesters.append(requester);
    _queue.append(job);
    // Without the web engine this fails the job immediately, so finished can be emitted before
    // request() returns.
    _pump();
    return std::nullopt;
}

QFuture<std::optional<QByteArray>> DiagramRenderService::capturePng(const QString& svg,
                                                                    const QSizeF& cssSize,
                                                                    const QString& background,
                                                                    double scale) {
    // Captures are neither merged nor cached, and no later request drops them.
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::capture;
    job->svg = svg;
    job->cssSize = cssSize;
    job->background = background;
    job->scale = canvasScale(cssSize, scale);
    job->promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    job->promise->start();
    QFuture<std::optional<QByteArray>> future = job->promise->future();
    _queue.append(job);
    // When the web engine is missing, the future is already finished by the time it is returned.
    _pump();
    return future;
}

// Only starts the load; jobs wait until _onLoadFinished() sets _ready. The background is just the
// first one, as every render sets the body's background again.
void DiagramRenderService::_ensurePage(const QString& background) {
    if (_page)
        return;
    WebEngineModule* module = webEngineModule();
    if (!module) {
        // Without the web engine every render fails at once, and the queue empties.
        _failUnavailable();
        return;
    }
    DiagramWebPage::Callbacks callbacks;
    callbacks.loadFinished = [this](bool ok) { _onLoadFinished(ok); };
    callbacks.processTerminated = [this] { _onProcessTerminated(); };
    callbacks.rendered = [this](int id, double width, double height, const QString& svg,
                                const QString& png) { _rendered(id, width, height, svg, png); };
    // fromMermaid: Mermaid refused the source (kept in the cache); otherwise the page failed.
    callbacks.error = [this](int id, const QString& message, bool fromMermaid) {
        // The empty picture makes _rendered() finish with an uncached "Render error"; the page's
        // own message is not passed on.
        if (fromMermaid)
            _renderError(id, message);
        else
            _rendered(id, 0, 0, {}, {});
    };
    // The page sends null for a failed export. That is not a string, so it becomes an empty one,
    // which _png() turns into no result.
    callbacks.png = [this](int id, const QVariant& dataUrl) {
        _png(id, dataUrl.typeId() == QMetaType::QString ? dataUrl.toString() : QString());
    };
    _page = module->createDiagramPage(QSize(kViewWidth, 1200), std::move(callbacks));
    // The flags and the timer are set before setHtml(), so the load's end finds _loading true
    // however soon it comes.
    _ready = false;
    _loading = true;
    ++_pageLoads;
    _timer.start(_timeLimitMs);
    _page->setHtml(diagram_page::html(background));
}

// Leaves _current, _queue and the timer to the caller. The members are cleared before drop(), so
// code called back from it sees no page.
void DiagramRenderService::_dropPage() {
    if (!_page)
        return;
    DiagramWebPage* page = _page;
    _page = nullptr;
    _ready = false;
    _loading = false;
    page->drop(false);
}

void DiagramRenderService::_onLoadFinished(bool ok) {
    if (!_loading || !_page)
        return;
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        // Registered once the engine has loaded a page, so that it is called before the
        // engine's own clean-up (the routines run last added first).
        qAddPostRoutine(destroyInstance);
        cleanupRegistered = true;
    }
    if (!ok) {
        _timer.stop();
        // Done before failing the job, because finishing pumps the queue, and the pump must find
        // no page in order to load a new one.
        _dropPage();
        // The request that waited for the page fails; the next one tries a fresh page.
        if (!_queue.isEmpty()) {
            _current = _queue.takeFirst();
            if (_current->kind == Job::Kind::render)
                _finishRender({false, {}, {}, {}, QStringLiteral("Renderer stopped")}, false);
            else
                _finishCapture(std::nullopt);
        }
        return;
    }
    // The order counts: the page script uses QWebChannel while it is being installed. Its callback
    // comes last, so _ready is set only once __setDiagram and __exportPng exist.
    _page->runJavaScript(assetText(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
    _page->runJavaScript(assetText(QStringLiteral(":/assets/js/mermaid.min.js")));
    // Not called once the page is dropped.
    _page->runJavaScript(diagram_page::pageScript(), [this] {
        if (!_loading)
            return;
        _timer.stop();
        _loading = false;
        _ready = true;
        _pump();
    });
}

// Works until a job is running, a page is loading or the queue is empty, and returns at once if
// one of these already holds, so it may be called after any change. Slots of finished may call
// request() and so re-enter it; that is why a job leaves the queue before its signal and each pass
// reads the queue afresh.
void DiagramRenderService::_pump() {
    while (!_current && !_loading && !_queue.isEmpty()) {
        std::shared_ptr<Job> job = _queue.first();
        if (job->kind == Job::Kind::render) {
            if (!job->wanted()) {
                _queue.removeFirst();
                ++_dropped;
                continue;
            }
            if (const DiagramResult* hit = _cache.object(job->cacheKey)) {
                _queue.removeFirst();
                // Copied first, since a slot may insert into or clear the cache and delete the
                // object behind hit.
                const DiagramResult result = *hit;
                emit finished(job->cacheKey, result);
                continue;
            }
        }
        // The job stays at the head of the queue during the load. If the load fails or times out,
        // that head is the job that fails.
        if (!_page || !_ready) {
            _ensurePage(job->kind == Job::Kind::render ? job->key.background : job->background);
            return;
        }
        _queue.removeFirst();
        _current = job;
        _startJob();
    }
}

// Needs _current set and a ready page.
void DiagramRenderService::_startJob() {
    Job& job = *_current;
    job.id = _nextId++;
    _timer.start(_timeLimitMs);
    if (job.kind == Job::Kind::render) {
        ++_rendersRun;
        if (_hangForTesting) {
            // Mermaid stuck in a loop: the page never answers again.
            _page->runJavaScript(QStringLiteral("setTimeout(function(){for(;;){}}, 0);"));
            return;
        }
        _page->runJavaScript(diagram_page::setDiagramCall(job.id, job.key));
    } else {
        ++_capturesRun;
        _page->runJavaScript(
            diagram_page::exportPngCall(job.id, job.svg, job.cssSize, job.background, job.scale));
    }
}

// _current is emptied before the signal so that a slot may request the next diagram. The result is
// cached before it too, so cached() already finds it there.
void DiagramRenderService::_finishRender(const DiagramResult& result, bool cache) {
    std::shared_ptr<Job> job = std::move(_current);
    _current.reset();
    if (cache) {
        // The cost is in bytes, with two for each UTF-16 unit of text. An 800 x 600 picture at 4
        // bytes a pixel with 10000 characters of SVG costs 1,940,000, so about 34 of them fit in
        // 64 MB.
        const qsizetype cost = std::max<qsizetype>(
            1, result.image.sizeInBytes() + result.svg.size() * 2 + result.error.size() * 2);
        _cache.insert(job->cacheKey, new DiagramResult(result), cost);
    }
    emit finished(job->cacheKey, result);
    _pump();
}

void DiagramRenderService::_finishCapture(std::optional<QByteArray> png) {
    std::shared_ptr<Job> job = std::move(_current);
    _current.reset();
    job->promise->addResult(std::move(png));
    job->promise->finish();
    _pump();
}

// Fails one job per call. Finishing it pumps, the pump asks for a page again and ends up here,
// until the queue is empty.
void DiagramRenderService::_failUnavailable() {
    if (_current || _queue.isEmpty())
        return;
    // The next request fails; finishing it moves on to the one after.
    _current = _queue.takeFirst();
    // Cached, so asking again for the same key gets this error straight from the cache.
    if (_current->kind == Job::Kind::render)
        _finishRender({false, {}, {}, {}, QStringLiteral("Diagrams are unavailable")}, true);
    else
        _finishCapture(std::nullopt);
}

void DiagramRenderService::_onTimeout() {
    // While a page loads no job is current, so the head of the queue is taken to carry the
    // failure. Otherwise the running job has hung and is failed below, after its page is gone.
    if (_loading && !_current) {
        // The page itself did not come up: the waiting request fails like a hung render.
        _dropPage();
        if (!_queue.isEmpty())
            _current = _queue.takeFirst();
    } else {
        _dropPage();
    }
    if (!_current) {
        _pump();
        return;
    }
    if (_current->kind == Job::Kind::render)
        _finishRender({false, {}, {}, {}, QStringLiteral("Rendering timed out")}, false);
    else
        _finishCapture(std::nullopt);
}

void DiagramRenderService::_onProcessTerminated() {
    _timer.stop();
    _dropPage();
    // The process died during a load or while idle: nothing is failed, and the pump loads a fresh
    // page if jobs are waiting.
    if (!_current) {
        _pump();
        return;
    }
    // The render goes back to the front, ahead of newer requests. A capture is not retried.
    if (_current->kind == Job::Kind::render && !_current->retried) {
        _current->retried = true;
        _queue.prepend(std::move(_current));
        _current.reset();
        _pump();
        return;
    }
    if (_current->kind == Job::Kind::render)
        _finishRender({false, {}, {}, {}, QStringLiteral("Renderer stopped")}, false);
    else
        _finishCapture(std::nullopt);
}

void DiagramRenderService::_rendered(int id, double width, double height, const QString& svg,
                                     const QString& png) {
    // The id check discards an answer that belongs to an earlier job.
    if (!_current || _current->id != id || _current->kind != Job::Kind::render)
        return;
    // Decoding below is not under the time limit. _current stays set meanwhile, so no other job
    // starts.
    _timer.stop();
    if (png.isEmpty()) {
        _finishRender({false, {}, {}, {}, QStringLiteral("Render error")}, false);
        return;
    }
    // The PNG has ratio times the CSS size in pixels: 300 x 200 at 1.5 arrives as 450 x 300, and
    // setting the ratio on the image makes it draw at 300 x 200 again.
    const double ratio = _current->key.devicePixelRatio;
    const QSizeF cssSize(width, height);
    // Decoding a large picture takes a while: it is done off the UI thread.
    QFuture<QImage> decoded = QtConcurrent::run([png, ratio] {
        QImage image;
        if (std::optional<QByteArray> bytes = pngBytes(png))
            image.loadFromData(*bytes, "PNG");
        image.setDevicePixelRatio(ratio);
        return image;
    });
    const std::shared_ptr<Job> job = _current;
    onOwner(this, decoded).then([this, job, cssSize, svg](const QImage& image) {
        // The process may have died during decoding and sent the job back to the queue. Holding
        // the shared_ptr keeps the job's address from being reused, so the comparison cannot
        // mistake a newer job for it.
        if (_current != job)
            return;
        if (image.isNull()) {
            _finishRender({false, {}, {}, {}, QStringLiteral("Render error")}, false);
            return;
        }
        _finishRender({true, image, cssSize, svg, {}}, true);
    });
}

// Mermaid's refusal is cached, so the same source is not drawn again just to fail. An empty
// message is replaced to leave something to show.
void DiagramRenderService::_renderError(int id, const QString& message) {
    if (!_current || _current->id != id || _current->kind != Job::Kind::render)
        return;
    _timer.stop();
    _finishRender({false, {}, {}, {}, message.isEmpty() ? QStringLiteral("Render error") : message},
                  true);
}

void DiagramRenderService::_png(int id, const QString& dataUrl) {
    if (!_current || _current->id != id || _current->kind != Job::Kind::capture)
        return;
    _timer.stop();
    // Empty or malformed data becomes nothing, which the future reports as a failed capture.
    _finishCapture(pngBytes(dataUrl));
}

#include "diagram_render_service.moc"
