#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QHttpServer;
class QHttpServerRequest;

// The two video sites whose players are embedded.
enum class VideoEmbedKind { youtube, vimeo };

// Where the sites' players and thumbnails live. One place, so tests can point them at a fake.
struct VideoSiteHosts {
    // Origins without a trailing "/".
    QString youtubeEmbed = QStringLiteral("https://www.youtube-nocookie.com");
    QString vimeoPlayer = QStringLiteral("https://player.vimeo.com");
    QString youtubeThumbnail = QStringLiteral("https://i.ytimg.com");

    static VideoSiteHosts& current();

    // The site's own embed address for a video ("/embed/ID?autoplay=1&rel=0" or
    // "/video/ID?autoplay=1").
    QString playerAddress(VideoEmbedKind kind, const QString& id) const;
    QString thumbnailAddress(const QString& youtubeId) const;
};

// A small HTTP server on the loopback interface that wraps a site's embed player in a page of
// its own (an embed loaded from a page with a real http origin plays where one from an inline
// page is refused). Every request, whatever its method or path, is answered from its query:
// "kind" ("yt" or "vimeo") and "id" (letters, digits, "_" and "-" only) give the page,
// anything else 404 with an empty body. Made on first use and kept until the application ends.
class EmbedPageServer {
public:
    static EmbedPageServer& instance();
    ~EmbedPageServer();

    // "http://127.0.0.1:PORT?kind=yt&id=ID", or nothing when the server cannot listen.
    std::optional<QUrl> pageFor(VideoEmbedKind kind, const QString& id);
    // The port listened on (0 while not listening).
    quint16 port() const { return _port; }

    // "^[A-Za-z0-9_-]+$" (with nothing after the end, not even a line break).
    static bool _safeId(const QString& id);
    // The page for a query, or nothing (404).
    static std::optional<QByteArray> pageBody(const QString& kind, const QString& id);

    // For tests: listen on another address next time (one this machine lacks makes it fail),
    // and forget the running server.
    void setBindAddressForTesting(const QHostAddress& address) { _bindAddress = address; }
    void resetForTesting();

private:
    EmbedPageServer() = default;
    bool _ensure();

    std::unique_ptr<QHttpServer> _server;
    quint16 _port = 0;
    QHostAddress _bindAddress = QHostAddress(QHostAddress::LocalHost);
};
