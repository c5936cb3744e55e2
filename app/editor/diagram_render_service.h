#pragma once

#include <QByteArray>
#include <QCache>
#include <QColor>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class DiagramWebPage;

// What one diagram is drawn from. Equal keys give the same picture.
struct DiagramKey {
    QString source;
    // The theme variables as the JSON object the page hands to Mermaid (keys in their order).
    QString themeVariables;
    // The background as "#rrggbb".
    QString background;
    double devicePixelRatio = 1;

    QString cacheKey() const;
    bool operator==(const DiagramKey&) const = default;
};

// A rendered diagram, or Mermaid's error.
struct DiagramResult {
    bool ok = false;
    // The picture at the device pixel ratio (its devicePixelRatio set), opaque on the background.
    QImage image;
    // The diagram's natural size in logical pixels.
    QSizeF cssSize;
    // The SVG as rasterised, with its width and height set; captures start from it.
    QString svg;
    // Mermaid's message, or the renderer's failure ("Rendering timed out", "Renderer stopped").
    QString error;
};

// Every diagram of the application is drawn by one hidden web page running Mermaid, instead of a
// web view per diagram (each costs hundreds of megabytes and most of a second to start). The
// service is made on the first diagram: a never-shown QWebEngineView 2000 pixels wide, on an
// off-the-record profile whose requests are refused unless they are the page's own or data:
// URLs. Requests are run one at a time; the page answers through a QWebChannel with the
// picture as PNG, its size and its SVG, or with Mermaid's error.
//
// Results are cached by key in a least-recently-used cache of at most 64 MB of pictures.
// Mermaid's errors are cached (the same source fails the same way); failures of the renderer are
// not. A render that does not answer within the time limit fails with "Rendering timed out" and
// the page is dropped; a fresh page serves the next request. When the page's process dies during
// a render, the render is tried once more on a fresh page, then fails with "Renderer stopped".
//
// Use from the UI thread only.
class DiagramRenderService : public QObject {
    Q_OBJECT
public:
    static constexpr int kViewWidth = 2000;
    static constexpr int kTimeLimitMs = 10000;
    static constexpr qsizetype kCacheBytes = 64ll * 1024 * 1024;
    // The longest side a canvas may have; captures lower their scale to stay inside it.
    static constexpr int kMaxCanvasSide = 16384;

    static DiagramRenderService& instance();
    // True once the service exists (and with it the web engine).
    static bool started();
    ~DiagramRenderService() override;

    // The cached result for key, or nothing (never starts a render).
    std::optional<DiagramResult> cached(const DiagramKey& key);
    // The cached result, or nothing after queueing key for requester; `finished` announces the
    // result. A requester wants only its latest key: its earlier queued requests are dropped,
    // and so are requests whose requesters are all gone by the time their turn comes.
    std::optional<DiagramResult> request(const DiagramKey& key, QObject* requester);

    // The PNG of a rendered SVG at scale (lowered so that neither side passes kMaxCanvasSide),
    // drawn by the page over the background. Nothing when the page fails or does not answer
    // within the time limit.
    QFuture<std::optional<QByteArray>> capturePng(const QString& svg, const QSizeF& cssSize,
                                                  const QString& background, double scale);

    // The scale a capture of a cssSize picture really uses.
    static double canvasScale(const QSizeF& cssSize, double scale);

    // For tests and benchmarks.
    int pageLoads() const { return _pageLoads; }
    int rendersRun() const { return _rendersRun; }
    int capturesRun() const { return _capturesRun; }
    int cacheHits() const { return _cacheHits; }
    int droppedRequests() const { return _dropped; }
    int pendingRequests() const { return int(_queue.size()); }
    void clearCache();
    void setTimeLimitMs(int ms) { _timeLimitMs = ms; }
    // While set, the page takes requests and never answers (a hung Mermaid).
    void setHangForTesting(bool hang) { _hangForTesting = hang; }
    // The current page, a QWebEnginePage (none between a dropped page and the next request).
    QObject* pageForTesting() const;

signals:
    // A result for the key with this cacheKey() is ready (cached unless the renderer failed).
    void finished(const QString& cacheKey, const DiagramResult& result);

private:
    struct Job;

    DiagramRenderService();
    void _ensurePage(const QString& background);
    void _dropPage();
    void _onLoadFinished(bool ok);
    void _pump();
    void _startJob();
    void _finishRender(const DiagramResult& result, bool cache);
    void _finishCapture(std::optional<QByteArray> png);
    void _onTimeout();
    void _onProcessTerminated();
    // Fails every queued request: the web engine cannot be loaded.
    void _failUnavailable();
    // Answers from the page.
    void _rendered(int id, double width, double height, const QString& svg, const QString& png);
    void _renderError(int id, const QString& message);
    void _png(int id, const QString& dataUrl);

    QCache<QString, DiagramResult> _cache{kCacheBytes};
    QList<std::shared_ptr<Job>> _queue;
    std::shared_ptr<Job> _current;

    DiagramWebPage* _page = nullptr;
    bool _ready = false;
    bool _loading = false;
    QTimer _timer;
    int _nextId = 1;
    int _timeLimitMs = kTimeLimitMs;
    bool _hangForTesting = false;

    int _pageLoads = 0;
    int _rendersRun = 0;
    int _capturesRun = 0;
    int _cacheHits = 0;
    int _dropped = 0;
};

// Mermaid's page and scripts, as text.
namespace diagram_page {
// "#rrggbb", each component rounded from 0..1 to 0..255, lower case.
QString colorText(const QColor& color);
// A text as a JSON string literal (made by QJsonDocument).
QString jsonString(const QString& text);
// The theme variables: background only in a light theme; with the text and line colours and a
// dark node text in a dark one.
QString themeVariables(bool dark, const QColor& background, const QColor& line, const QColor& text);
// The page, on background.
QString html(const QString& background);
QString pageStyle(const QString& background);
// Installs window.__setDiagram and window.__exportPng once per page load.
QString pageScript();
// The call that renders source as request id.
QString setDiagramCall(int id, const DiagramKey& key);
// The call that rasterises svg at scale as request id.
QString exportPngCall(int id, const QString& svg, const QSizeF& cssSize, const QString& background,
                      double scale);
} // namespace diagram_page
