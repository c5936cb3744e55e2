// Video embeds: recognising sources, the loopback player-page server, the placeholder and the
// player, against loopback fakes of the video sites.
#include "common/test_main.h"
#include "editor/embed_page_server.h"
#include "editor/video_embed_view.h"
#include "theme/vestrel_colors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

namespace {

// Gives null both for a null widget and for one that is not a web view, since qobject_cast accepts
// null; runJs takes that null page and answers with a marker string.
QWebEnginePage* pageOf(QWidget* player) {
    auto* view = qobject_cast<QWebEngineView*>(player);
    return view ? view->page() : nullptr;
}

// Turns the asynchronous runJavaScript into a plain call by spinning the event loop until the
// callback has run. Failures come back as marker strings rather than as a test failure, so a
// caller comparing with toInt() sees 0 for them.
QVariant runJs(QWebEnginePage* page, const QString& script) {
    if (!page)
        return QVariant(QStringLiteral("<no page>"));
    // The optional separates "not answered yet" from an answer that is itself an invalid QVariant,
    // which is what a script without a result can deliver.
    std::optional<QVariant> out;
    page->runJavaScript(script, [&out](const QVariant& value) { out = value; });
    if (!QTest::qWaitFor([&out] { return out.has_value(); }, yorvtest::budgetMs(10000)))
        return QVariant(QStringLiteral("<no answer>"));
    return out.value_or(QVariant(QStringLiteral("<no answer>")));
}

// The outcome of one fetch. The status stays 0 when no HTTP response arrived, so a refused
// connection cannot be mistaken for a 404.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// Sends one request without a body and waits for its end. The method goes in as raw bytes, so GET,
// POST, PUT and DELETE rows share one path. Waiting spins the event loop, which lets a server
// living in this same thread answer.
Reply fetch(const QByteArray& method, const QUrl& url) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    QNetworkReply* reply = network.sendCustomRequest(request, method);
    QSignalSpy done(reply, &QNetworkReply::finished);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // use up the whole time budget.
    if (!reply->isFinished())
        done.wait(yorvtest::budgetMs(10000));
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    reply->deleteLater();
    return out;
}

// A fake of the video sites: records what it is asked and answers thumbnails and pages.
class FakeSites {
public:
    // No routes are registered, so the missing handler receives every request and picks the answer
    // from the path alone. The constructor then points the process-wide site hosts at this server.
    FakeSites() {
        _server.setMissingHandler([this](const QHttpServerRequest& request,
                                         QHttpServerResponder&& responder) {
            // Rebuilds path and query without the host, for example
            // "/embed/Abc_123-x?autoplay=1&rel=0", which is the form the tests look for in
            // requests. The question mark is added only when there is a query.
            const QString target =
                request.url().path() +
                (request.url().hasQuery() ? u'?' + request.url().query() : QString());
            // Recorded before the answer is chosen, so requests that end in a 404 are listed too.
            requests.append(target);
            if (request.url().path().endsWith(QLatin1String("/hqdefault.jpg"))) {
                if (thumbnail.isEmpty())
                    responder.write(QHttpServerResponder::StatusCode::NotFound);
                else
                    responder.write(thumbnail, "image/png");
                return;
            }
            // Any path below /media/ yields the same clip, whatever file name was asked for.
            if (request.url().path().startsWith(QLatin1String("/media/"))) {
                QFile file(QStringLiteral(YORV_RENDER_DATA) + QStringLiteral("/clip.webm"));
                file.open(QIODevice::ReadOnly);
                responder.write(file.readAll(), "video/webm");
                return;
            }
            responder.write(QByteArrayLiteral("<!DOCTYPE html><html><body>player</body></html>"),
                            "text/html");
        });
        // Port 0 lets the system pick a free port, so the origin can only be built after this
        // call.
        port = _server.listen(QHostAddress::LocalHost, 0);
        // Must be copied before the three assignments below, or the destructor would put the fake
        // origin back instead of the real hosts.
        saved = VideoSiteHosts::current();
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
        VideoSiteHosts::current().youtubeEmbed = origin;
        VideoSiteHosts::current().vimeoPlayer = origin;
        VideoSiteHosts::current().youtubeThumbnail = origin;
    }
    // Later tests compare against the real site addresses, so the shared hosts have to be
    // restored. Two overlapping fakes must be destroyed in reverse order of creation for this to
    // hold.
    ~FakeSites() { VideoSiteHosts::current() = saved; }

    QStringList requests;
    // Sent for every path ending in /hqdefault.jpg, as image/png despite that name. Left empty, it
    // makes the fake answer 404.
    QByteArray thumbnail;
    quint16 port = 0;

private:
    // Declared after requests and thumbnail, which its handler uses through the captured this, so
    // it is destroyed before them.
    QHttpServer _server;
    VideoSiteHosts saved;
};

} // namespace

// The tests share two process-wide objects, the embed page server instance and the site hosts. A
// test that changes either has to put it back, because the slots run one after another in the same
// process.
class VideoTest : public QObject {
    Q_OBJECT
private slots:
    // Rows with video true and both ids empty are plain files, recognised by extension. Site hosts
    // are matched with case, as "case matters" shows, while extensions are not: .MP4 and .M4V both
    // count.
    void isVideo_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("youtube");
        QTest::addColumn<QString>("vimeo");
        QTest::newRow("watch") << "https://www.youtube.com/watch?v=dQw4w9WgXcQ" << true
                               << "dQw4w9WgXcQ"
                               << "";
        // The id is found only directly after "watch?", so a t=10 in front of v= leaves the
        // address unrecognised.
        QTest::newRow("watch, id not first")
            << "https://www.youtube.com/watch?t=10&v=dQw4w9WgXcQ" << false << ""
            << "";
        QTest::newRow("shorts") << "youtube.com/shorts/abc_DEF-12" << true << "abc_DEF-12"
                                << "";
        QTest::newRow("embed") << "https://youtube.com/embed/abcdef?start=3" << true << "abcdef"
                               << "";
        QTest::newRow("live") << "https://m.youtube.com/live/Zx9_-abc" << true << "Zx9_-abc"
                              << "";
        QTest::newRow("short link") << "https://youtu.be/dQw4w9WgXcQ?t=1" << true << "dQw4w9WgXcQ"
                                    << "";
        // Pins the lower bound of the id length: five characters are refused here, while the six
        // of "abcdef" in the embed row are accepted.
        QTest::newRow("short link, 5 characters") << "https://youtu.be/abcde" << false << ""
                                                  << "";
        // An x stands where the host has a dot; a pattern with an unescaped dot would let this
        // address through.
        QTest::newRow("dots are dots") << "https://youtubexcom/watch?v=dQw4w9WgXcQ" << false << ""
                                       << "";
        QTest::newRow("case matters") << "https://YouTube.com/watch?v=dQw4w9WgXcQ" << false << ""
                                      << "";
        QTest::newRow("vimeo") << "https://vimeo.com/76979871" << true << ""
                               << "76979871";
        QTest::newRow("vimeo player") << "player.vimeo.com/video/123" << true << ""
                                      << "123";
        QTest::newRow("vimeo without id") << "https://vimeo.com/channels/staff" << false << ""
                                          << "";
        QTest::newRow("mp4") << "clips/intro.mp4" << true << ""
                             << "";
        QTest::newRow("upper case with query")
            << "https://cdn.example.org/clip.MP4?x=1" << true << ""
            << "";
        QTest::newRow("webm") << "/home/me/clip.webm" << true << ""
                              << "";
        QTest::newRow("m4v") << "file:///c:/v/a.M4V" << true << ""
                             << "";
        // The extension counts only at the end of the path. Here the path ends in .png and the
        // .mp4 belongs to the query, whereas "clip.MP4?x=1" above is a video.
        QTest::newRow("query hides it") << "clip.png?name=a.mp4" << false << ""
                                        << "";
        QTest::newRow("picture") << "pictures/cat.png" << false << ""
                                 << "";
        QTest::newRow("mp4 inside the name") << "a.mp4.png" << false << ""
                                             << "";
    }
    void isVideo() {
        QFETCH(QString, source);
        QFETCH(bool, video);
        QFETCH(QString, youtube);
        QFETCH(QString, vimeo);
        QCOMPARE(VideoEmbedView::isVideo(source), video);
        // A missing id is turned into a null string, which compares equal to the empty one in the
        // table.
        QCOMPARE(VideoEmbedView::_youtubeId(source).value_or(QString()), youtube);
        QCOMPARE(VideoEmbedView::_vimeoId(source).value_or(QString()), vimeo);
    }

    void server_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QString>("player"); // empty: 404
        QTest::newRow("get youtube") << QByteArray("GET") << "/?kind=yt&id=dQw4w9WgXcQ"
                                     << "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ"
                                        "?autoplay=1&rel=0";
        QTest::newRow("post, other path") << QByteArray("POST") << "/any/where?kind=vimeo&id=123"
                                          << "https://player.vimeo.com/video/123?autoplay=1";
        // The path and the order of the query items do not matter. The id "a_b-C" has five
        // characters, so the server does not apply the six-character minimum that isVideo has for
        // links.
        QTest::newRow("put") << QByteArray("PUT") << "/x?id=a_b-C&kind=yt"
                             << "https://www.youtube-nocookie.com/embed/a_b-C?autoplay=1&rel=0";
        QTest::newRow("delete") << QByteArray("DELETE") << "/?kind=vimeo&id=9"
                                << "https://player.vimeo.com/video/9?autoplay=1";
        QTest::newRow("angle bracket") << QByteArray("GET") << "/?kind=yt&id=ab%3Cscript"
                                       << "";
        QTest::newRow("quote") << QByteArray("GET") << "/?kind=yt&id=ab%22onload"
                               << "";
        // The id decodes to "abc" plus a newline. In many regular expression dialects $ also
        // matches before a final newline, so a check anchored that way would accept it.
        QTest::newRow("line break") << QByteArray("GET") << "/?kind=yt&id=abc%0A"
                                    << "";
        QTest::newRow("empty id") << QByteArray("GET") << "/?kind=yt&id="
                                  << "";
        QTest::newRow("no id") << QByteArray("GET") << "/?kind=yt"
                               << "";
        QTest::newRow("other kind") << QByteArray("GET") << "/?kind=x&id=abc"
                                    << "";
        QTest::newRow("no query") << QByteArray("GET") << "/"
                                  << "";
    }
    void server() {
        QFETCH(QByteArray, method);
        QFETCH(QString, pathAndQuery);
        QFETCH(QString, player);
        EmbedPageServer& server = EmbedPageServer::instance();
        // Asked for before the port is used, so that the addresses below are built only once the
        // server has handed out a page.
        const std::optional<QUrl> page = server.pageFor(VideoEmbedKind::youtube, "abcdef");
        QVERIFY(page);
        QCOMPARE(page->toString(),
                 QStringLiteral("http://127.0.0.1:%1?kind=yt&id=abcdef").arg(server.port()));
        const Reply reply = fetch(
            method, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()) + pathAndQuery));
        if (player.isEmpty()) {
            QCOMPARE(reply.status, 404);
            QCOMPARE(reply.body, QByteArray());
            return;
        }
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArray("text/html; charset=utf-8"));
        // The whole page is compared character by character, so any change to the served markup or
        // style has to be repeated here. The player address stands in src as it is, with a bare &
        // between its parameters.
        const QString expected =
            QStringLiteral("<!DOCTYPE html><html><head><meta name=\"viewport\" "
                           "content=\"width=device-width, initial-scale=1.0\"><style>html,body{"
                           "margin:0;background:#000;height:100%;overflow:hidden}iframe{width:100%;"
                           "height:100%;border:0}</style></head><body><iframe src=\"") +
            player +
            QStringLiteral("\" allow=\"autoplay; encrypted-media; picture-in-picture; "
                           "fullscreen\" allowfullscreen></iframe></body></html>");
        QCOMPARE(QString::fromUtf8(reply.body), expected);
    }

    void serverListensOnlyOnLoopback() {
        EmbedPageServer& server = EmbedPageServer::instance();
        QVERIFY(server.pageFor(VideoEmbedKind::vimeo, "1"));
        std::optional<QHostAddress> outside;
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            // The last IPv4 address that is not loopback wins; one is enough, since a server bound
            // to loopback alone answers on none of them.
            if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
                outside = address;
        }
        if (!outside)
            QSKIP("this machine has no address but loopback");
        QTcpSocket socket;
        socket.connectToHost(*outside, server.port());
        QVERIFY(!socket.waitForConnected(yorvtest::budgetMs(3000)));
        // A timeout also makes waitForConnected return false. Asking for a refusal shows that
        // nothing listens on that address, rather than that packets were dropped.
        QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
    }

    // Each special character must be escaped exactly once. If & were replaced after the quotes,
    // &quot; would turn into &amp;quot; and the comparison would fail.
    void filePageEscapesItsAddress() {
        const QString page = VideoEmbedView::filePage(QStringLiteral("a\" onerror=\"x()\"<b>&'"));
        QVERIFY(page.contains(QLatin1String(
            "<video controls autoplay src=\"a&quot; onerror=&quot;x()&quot;&lt;b&gt;&amp;&#39;\">"
            "</video>")));
    }

    void clickReachesTheSitePlayer() {
        // Created before the window, so it outlives the view and the hosts stay redirected for as
        // long as the player exists.
        FakeSites sites;
        EmbedPageServer::instance().resetForTesting();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new VideoEmbedView(QStringLiteral("https://youtu.be/Abc_123-x"),
                                        QStringLiteral("A talk"), std::nullopt, &window);
        layout->addWidget(view);
        window.resize(640, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!view->player());
        QCOMPARE(view->placeholder()->badge(), QStringLiteral("YouTube"));
        QCOMPARE(view->placeholder()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(view->placeholder(), Qt::LeftButton);
        QVERIFY(view->isPlaying());
        QVERIFY(view->player());
        // The view itself loads the loopback page; the site is reached only by the iframe inside
        // that page, which is why the fake's request list is checked separately.
        QCOMPARE(view->playerAddress()->host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(view->playerAddress()->port(), EmbedPageServer::instance().port());
        // The fake answers from this thread's event loop, so the wait has to keep events running
        // instead of blocking.
        QTRY_VERIFY_WITH_TIMEOUT(
            sites.requests.contains(QStringLiteral("/embed/Abc_123-x?autoplay=1&rel=0")),
            yorvtest::budgetMs(60000));
    }

    void bindFailureOpensTheSiteDirectly() {
        EmbedPageServer& server = EmbedPageServer::instance();
        // The instance is shared with the earlier tests, which have already used it on loopback,
        // so it is reset before the unusable address is set.
        server.resetForTesting();
        // An address of the documentation range, which no interface of this machine has.
        server.setBindAddressForTesting(QHostAddress(QStringLiteral("192.0.2.55")));
        VideoEmbedView view(QStringLiteral("https://vimeo.com/42"), QString());
        view._play();
        // Put back before the checks, because a failing QVERIFY returns at once and would leave
        // the unusable address to the tests that follow.
        server.setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
        QVERIFY(view.isPlaying());
        QCOMPARE(view.playerAddress()->toString(),
                 QStringLiteral("https://player.vimeo.com/video/42?autoplay=1"));
    }

    void thumbnail_data() {
        QTest::addColumn<bool>("served");
        QTest::newRow("loaded") << true;
        QTest::newRow("missing") << false;
    }
    void thumbnail() {
        QFETCH(bool, served);
        FakeSites sites;
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(QColor(0xFF, 0xFF, 0xFF));
        if (served) {
            // The buffer writes straight into the fake's thumbnail, and this happens before the
            // view exists, so the picture is ready whenever the request comes.
            QBuffer buffer(&sites.thumbnail);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        VideoEmbedView view(QStringLiteral("https://www.youtube.com/watch?v=thumbA1"), QString());
        QSignalSpy finished(view.placeholder(), &VideoPlaceholder::thumbnailFinished);
        view.resize(320, 180);
        QVERIFY(finished.wait(yorvtest::budgetMs(10000)));
        QVERIFY(sites.requests.contains(QStringLiteral("/vi/thumbA1/hqdefault.jpg")));
        // The signal arrives for a failed load as well, with false as its argument, so both rows
        // can wait for it in the same way.
        QCOMPARE(finished.first().first().toBool(), served);
        QCOMPARE(view.placeholder()->hasThumbnail(), served);
        const QImage shot = view.placeholder()->grab().toImage();
        // Near the top-left corner, inside the rounding: the picture or the dark background,
        // under the veil.
        const QColor base =
            served ? QColor(Qt::white) : QColor::fromRgb(VideoPlaceholder::kBackground);
        // Black at alpha 64 over white leaves 255 × (1 − 64/255) = 191 per channel. The tolerance
        // of 2 below absorbs rounding in the painting.
        const QColor expected = VestrelColors::alphaBlend(QColor(0, 0, 0, 64), base);
        const QColor seen = shot.pixelColor(20, 20);
        QVERIFY2(qAbs(seen.red() - expected.red()) <= 2 && qAbs(seen.blue() - expected.blue()) <= 2,
                 qPrintable(seen.name() + " vs " + expected.name()));
    }

    void filePlays_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("absolute path") << "absolute";
        QTest::newRow("relative path") << "relative";
        QTest::newRow("loopback http") << "http";
    }
    void filePlays() {
        QFETCH(QString, kind);
        FakeSites sites;
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("media")));
        // The space in the name makes the two local rows cover a path that has to be encoded to
        // work as an address.
        const QString clip = dir.filePath(QStringLiteral("media/clip one.webm"));
        QVERIFY(QFile::copy(QStringLiteral(YORV_RENDER_DATA) + QStringLiteral("/clip.webm"), clip));
        // This document is never written; its path only gives the relative source a folder to
        // start from.
        const QString document = dir.filePath(QStringLiteral("notes.md"));
        QString source = clip;
        if (kind == QLatin1String("relative"))
            source = QStringLiteral("media/clip one.webm");
        else if (kind == QLatin1String("http"))
            source = QStringLiteral("http://127.0.0.1:%1/media/clip.webm").arg(sites.port);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new VideoEmbedView(source, QString(), document, &window);
        layout->addWidget(view);
        window.resize(480, 320);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(view->placeholder()->badge(), QStringLiteral("Video"));
        view->_play();
        QVERIFY(view->player());
        // A file has no site address, so playerAddress stays empty although a player exists.
        QVERIFY(!view->playerAddress());
        // A readyState of 2 means that the data for the current frame is available, so the clip
        // was found and decoded, not merely placed in the page. The !! turns a missing element
        // into false.
        const QString probe =
            QStringLiteral("(function(){var v=document.querySelector('video');"
                           "return !!v && v.error === null && v.readyState >= 2;})()");
        QTRY_VERIFY_WITH_TIMEOUT(runJs(pageOf(view->player()), probe).toBool(),
                                 yorvtest::budgetMs(60000));
    }

    void hostileFileSourceStaysEscaped() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The source ends in .webm so that it is treated as a file, and its quotes try to close
        // the src attribute. The clip need not load, as only the resulting page structure is
        // examined.
        auto* view = new VideoEmbedView(
            QStringLiteral("http://127.0.0.1:9/x\" onerror=\"window.__pwned=1\" a=\".webm"),
            QString(), std::nullopt, &window);
        layout->addWidget(view);
        window.resize(480, 320);
        window.show();
        view->_play();
        QWebEnginePage* page = pageOf(view->player());
        QTRY_VERIFY_WITH_TIMEOUT(
            runJs(page, QStringLiteral("document.querySelectorAll('video').length")).toInt() == 1,
            yorvtest::budgetMs(60000));
        // The three are controls, autoplay and src. A quote that ended src early would add onerror
        // and a as further attributes.
        QCOMPARE(runJs(page, QStringLiteral("document.querySelector('video').attributes.length"))
                     .toInt(),
                 3);
        QCOMPARE(runJs(page, QStringLiteral("typeof window.__pwned")).toString(),
                 QStringLiteral("undefined"));
    }
};

YORV_TEST(VideoTest)
#include "tst_video.moc"
