/*
 * Serves small HTML pages on a local port, each wrapping a video site's player in an iframe.
 * pageFor starts the listener when needed and returns an address whose query carries a kind and an
 * id; when that address is requested, the handler passes both values to pageBody, which checks
 * them and builds the HTML. The words "yt" and "vimeo" are written in pageFor and read in
 * pageBody, so both must change together.
 */
#include "editor/embed_page_server.h"

#include <QCoreApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {
EmbedPageServer* g_server = nullptr;

// A Qt post routine, run while the application object is destroyed. Clearing the pointer lets a
// later instance() build and register a fresh server.
void destroyServer() {
    delete g_server;
    g_server = nullptr;
}
} // namespace

// Returns the one shared, changeable object; pageBody reads it for each page, so a changed host
// shows in the next page built.
VideoSiteHosts& VideoSiteHosts::current() {
    static VideoSiteHosts hosts;
    return hosts;
}

QString VideoSiteHosts::playerAddress(VideoEmbedKind kind, const QString& id) const {
    if (kind == VideoEmbedKind::youtube)
        return youtubeEmbed + QStringLiteral("/embed/") + id + QStringLiteral("?autoplay=1&rel=0");
    return vimeoPlayer + QStringLiteral("/video/") + id + QStringLiteral("?autoplay=1");
}

QString VideoSiteHosts::thumbnailAddress(const QString& youtubeId) const {
    return youtubeThumbnail + QStringLiteral("/vi/") + youtubeId + QStringLiteral("/hqdefault.jpg");
}

EmbedPageServer& EmbedPageServer::instance() {
    if (!g_server) {
        g_server = new EmbedPageServer;
        qAddPostRoutine(destroyServer);
    }
    return *g_server;
}

EmbedPageServer::~EmbedPageServer() = default;

// The \z matters: $ would also match before a final line break, so "abc\n" would pass. The +
// refuses an empty id.
bool EmbedPageServer::_safeId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+\\z"));
    return pattern.match(id).hasMatch();
}

std::optional<QByteArray> EmbedPageServer::pageBody(const QString& kind, const QString& id) {
    std::optional<VideoEmbedKind> site;
    if (kind == QLatin1String("yt"))
        site = VideoEmbedKind::youtube;
    else if (kind == QLatin1String("vimeo"))
        site = VideoEmbedKind::vimeo;
    // Checked before any HTML is built, because the id goes unescaped into the iframe's src
    // attribute.
    if (!site || !_safeId(id))
        return std::nullopt;
    const QString player = VideoSiteHosts::current().playerAddress(*site, id);
    return (QStringLiteral(
                "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width, "
                "initial-scale=1.0\"><style>html,body{margin:0;background:#000;height:100%;"
                "overflow:hidden}iframe{width:100%;height:100%;border:0}</style></head><body>"
                "<iframe src=\"") +
            player +
            QStringLiteral("\" allow=\"autoplay; encrypted-media; picture-in-picture; "
                           "fullscreen\" allowfullscreen></iframe></body></html>"))
        .toUtf8();
}

bool EmbedPageServer::_ensure() {
    if (_server && _port != 0)
        return true;
    _server = std::make_unique<QHttpServer>();
    // No routes are registered, so every request falls through to this handler.
    _server->setMissingHandler(
        [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            const QUrlQuery query = request.query();
            // A missing id counts as empty; values are taken fully decoded.
            const QString kind = query.queryItemValue(QStringLiteral("kind"), QUrl::FullyDecoded);
            const QString id = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
            if (std::optional<QByteArray> body = pageBody(kind, id))
                responder.write(*body, QByteArrayLiteral("text/html; charset=utf-8"));
            else
                responder.write(QByteArray(), QByteArrayLiteral("text/plain"),
                                QHttpServerResponder::StatusCode::NotFound);
        });
    // The default address would be every interface: only this machine may ask.
    _port = _server->listen(_bindAddress, 0);
    // Port 0 asked the system for a free port; getting 0 back means listening failed, and dropping
    // the server makes the next call try again.
    if (_port == 0) {
        _server.reset();
        return false;
    }
    return true;
}

// The id is not checked here: one that _safeId refuses still gets an address, which then answers
// 404.
std::optional<QUrl> EmbedPageServer::pageFor(VideoEmbedKind kind, const QString& id) {
    if (!_ensure())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(_port);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("kind"), kind == VideoEmbedKind::youtube
                                                   ? QStringLiteral("yt")
                                                   : QStringLiteral("vimeo"));
    query.addQueryItem(QStringLiteral("id"), id);
    url.setQuery(query);
    return url;
}

void EmbedPageServer::resetForTesting() {
    _server.reset();
    _port = 0;
}
