/*
 * Exercises fetching a font family by name against a loopback HTTP server: the CSS request, the
 * file download, registration in the font database and the cache on disk. A network test builds a
 * Setup, registers CSS for a made-up family, asks for it through applyFont() or resolve(), and
 * waits for the catalogue's signals or status. Server and catalogue live on the test's thread, so
 * a request is answered only while the test runs the event loop. Registered fonts belong to the
 * whole process and are dropped after each test. Two further tables check the CSS parsing and the
 * font signature check without a server.
 */
#include "common/test_main.h"
#include "theme/application_fonts.h"
#include "theme/font_catalogue.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QFontDatabase>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include <memory>

namespace {

// The embedded body font doubles as the download. If it can't be opened the result is empty, which
// initTestCase() rejects before a test relies on it.
QByteArray realFontFile() {
    QFile file(bodyFontAsset());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loopback stand-in for the fonts CSS API and the font files it names.
//   /css2?family=F   the CSS registered for F, else 400 (as the real API answers unknown names)
//   /files/good.ttf  a real TrueType file
//   /files/missing   404
//   /files/garbage   bytes that start like a TrueType file but are none
//   /files/page      an HTML page
//   /files/woff2     a WOFF2 header
//   /stall...        never answered
class FontServer : public QAbstractHttpServer {
public:
    FontServer() {
        // Port 0 lets the system choose a free port, so parallel runs don't collide. The base URL
        // can only be built once listen() has returned the port.
        const quint16 port = listen(QHostAddress::LocalHost, 0);
        base = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        font = realFontFile();
    }

    QUrl base;
    QByteArray font;
    // Keyed by the decoded family name. Tests fill it before, or deliberately after, the first
    // lookup.
    QHash<QString, QByteArray> css;
    // One entry per request in order of arrival, with the family decoded, for example
    // "/css2?family=Yorv Good" or "/files/good.ttf".
    QStringList log;
    QList<QByteArray> userAgents;

    QUrl cssUrl() const { return base.resolved(QUrl(QStringLiteral("css2"))); }
    // Dot segments are resolved as in any URL, so the name "../stall" becomes "/stall" and leaves
    // the files folder.
    QString fileUrl(const QString& name) const {
        return base.resolved(QUrl(QStringLiteral("files/") + name)).toString();
    }
    // A CSS text with one @font-face per file.
    QByteArray cssFor(const QStringList& urls) const {
        QByteArray text;
        for (const QString& url : urls)
            text += "@font-face {\n  font-family: 'X';\n  font-style: normal;\n  src: url(" +
                    url.toUtf8() + ") format('truetype');\n}\n";
        return text;
    }
    // Compares whole log entries, so a family whose name merely begins with this one is not
    // counted.
    int requestsFor(const QString& family) const {
        return int(log.count(QStringLiteral("/css2?family=") + family));
    }

protected:
    // Returning true tells QAbstractHttpServer that the request is taken care of; on false it
    // would call missingHandler().
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        const QString path = request.url().path();
        const QUrlQuery query(request.url());
        // Logged before anything is decided, so stalled and refused requests count too.
        log.append(path +
                   (request.url().hasQuery()
                        ? QStringLiteral("?family=") +
                              query.queryItemValue(QStringLiteral("family"), QUrl::FullyDecoded)
                        : QString()));
        // HTTP header names are case-insensitive, hence the comparison that ignores case.
        for (const auto& [name, value] : request.headers())
            if (name.compare("User-Agent", Qt::CaseInsensitive) == 0)
                userAgents.append(value);
        // Claims the request without writing a response, so the client sees an open connection and
        // no error, and only its own timeout ends the wait.
        if (path.startsWith(QLatin1String("/stall")))
            return true; // never answered
        QByteArray body;
        QByteArray type = "font/ttf";
        auto status = QHttpServerResponder::StatusCode::Ok;
        if (path == QLatin1String("/css2")) {
            // Full decoding turns %26 and %2B back into "&" and "+". A client that left "&"
            // unencoded in "Yorv & Co+1" would have the value cut off there, and the lookup below
            // would miss.
            const QString family =
                query.queryItemValue(QStringLiteral("family"), QUrl::FullyDecoded);
            type = "text/css";
            // Tests for the key, not for a non-empty text: a family registered with empty CSS is
            // answered with 200 and no body, an unregistered one with 400.
            if (css.contains(family))
                body = css.value(family);
            else
                status = QHttpServerResponder::StatusCode::BadRequest;
        } else if (path == QLatin1String("/files/good.ttf")) {
            body = font;
        } else if (path == QLatin1String("/files/garbage")) {
            // The first four bytes pass as a TrueType signature but the rest are no valid tables,
            // so the rejection has to come from a step after the signature check.
            body = QByteArray::fromHex("00010000") + QByteArray(4000, '\x5a');
        } else if (path == QLatin1String("/files/page")) {
            body = "<html><body>Not a font</body></html>";
            type = "text/html";
        } else if (path == QLatin1String("/files/woff2")) {
            body = "wOF2" + QByteArray(4000, '\0');
        } else {
            status = QHttpServerResponder::StatusCode::NotFound;
            body = "not found";
        }
        makeResponder(request, socket).write(body, type, status);
        return true;
    }

    // Pure virtual in QAbstractHttpServer, so the class needs a body for it.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }
};

// A catalogue talking to the server, caching into its own folder.
struct Setup {
    // Members are destroyed in reverse order: the catalogue goes first, while its cache folder and
    // the server still exist.
    FontServer server;
    QTemporaryDir cache;
    FontCatalogue catalogue;
    Setup() {
        catalogue.setBaseUrl(server.cssUrl());
        // Only the temporary folder exists at this point, not the "fonts" folder inside it. The
        // whole tree is deleted together with the QTemporaryDir.
        catalogue.setCacheDirectory(cache.path() + QStringLiteral("/fonts"));
    }
    // True for both final states. Waiting on either one lets a wrong outcome fail at once in the
    // status comparison instead of using up the full wait.
    bool settled(const QString& family) const {
        const auto status = catalogue.status(family);
        return status == FontCatalogue::Status::Available ||
               status == FontCatalogue::Status::Failed;
    }
};

} // namespace

class FontCatalogueTest : public QObject {
    Q_OBJECT
private slots:
    // The embedded families must be registered first, since the tests build their fonts from them.
    // A failure here makes Qt Test skip the remaining tests.
    void initTestCase() {
        QVERIFY(registerApplicationFonts());
        QVERIFY(looksLikeFontFile(realFontFile()));
    }

    // Runs after each test function and each data row. Without it a family registered by one test
    // would still be in the font database for the next, and checks that it is absent could fail.
    void cleanup() { FontCatalogue::unregisterDownloadedFonts(); }

    void defaultFamiliesNeverTouchTheNetwork_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("expected"); // empty: unchanged
        QTest::newRow("Inter") << "Inter" << QStringList();
        // This name is answered with the embedded monospaced family and its fallbacks, not with a
        // download.
        QTest::newRow("JetBrains Mono") << "JetBrains Mono" << monoFontFamilies();
        QTest::newRow("no family") << "" << QStringList();
        QTest::newRow("an embedded family")
            << "VestrelBody" << (QStringList{"VestrelBody"} + fallbackFontFamilies());
    }

    void defaultFamiliesNeverTouchTheNetwork() {
        QFETCH(QString, family);
        QFETCH(QStringList, expected);
        Setup s;
        QFont font = bodyFont(15);
        font.setWeight(QFont::DemiBold);
        // Only the family list may change; the pixel size and weight set above have to survive, as
        // the comparisons below check.
        const QFont result = applyFont(family, font, &s.catalogue);
        QCOMPARE(result.families(), expected.isEmpty() ? font.families() : expected);
        QCOMPARE(result.pixelSize(), 15);
        QCOMPARE(result.weight(), QFont::DemiBold);
        if (expected.isEmpty())
            QCOMPARE(result, font);
        // Gives a request that was started by mistake the chance to reach the server before the
        // log is checked.
        QCoreApplication::processEvents();
        QVERIFY2(s.server.log.isEmpty(), qPrintable(s.server.log.join(u',')));
    }

    void lookups_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("files"); // the CSS names these; "-" serves no CSS at all
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<bool>("available");

        const qint64 big = FontCatalogue::defaultMaxFileSize;
        QTest::newRow("a TrueType file") << "Yorv Good" << QStringList{"good.ttf"} << big << true;
        // "-" leaves the family unregistered and gives a 400, whereas the empty list further down
        // gives a 200 with an empty CSS text. Both have to end as failures.
        QTest::newRow("unknown family") << "Yorv Unknown" << QStringList{"-"} << big << false;
        QTest::newRow("file not found") << "Yorv Missing" << QStringList{"missing"} << big << false;
        QTest::newRow("garbage with a font's magic")
            << "Yorv Garbage" << QStringList{"garbage"} << big << false;
        QTest::newRow("a web page") << "Yorv Page" << QStringList{"page"} << big << false;
        QTest::newRow("a WOFF2 file") << "Yorv Woff" << QStringList{"woff2"} << big << false;
        QTest::newRow("a stalled file")
            << "Yorv Stalled" << QStringList{"../stall"} << big << false;
        // Serves the same file as the first row, so the size limit alone makes the difference.
        QTest::newRow("a file over the limit")
            << "Yorv Large" << QStringList{"good.ttf"} << qint64(20000) << false;
        QTest::newRow("no files listed") << "Yorv Empty" << QStringList{} << big << false;
        // Unusable files are skipped, and one good file is enough to make the family available.
        QTest::newRow("one good file among bad ones")
            << "Yorv Mixed" << QStringList{"missing", "good.ttf", "page"} << big << true;
        QTest::newRow("a local file is never read")
            << "Yorv Local" << QStringList{"file:///etc/passwd"} << big << false;
        // The name contains characters with a meaning in a query string, so it only matches if the
        // catalogue encodes it.
        QTest::newRow("URL-encoded name")
            << "Yorv & Co+1" << QStringList{"good.ttf"} << big << true;
    }

    void lookups() {
        QFETCH(QString, family);
        QFETCH(QStringList, files);
        QFETCH(qint64, maxSize);
        QFETCH(bool, available);
        Setup s;
        // Short enough for the stalled row to fail well within the five seconds allowed below.
        s.catalogue.setTimeoutMs(400);
        s.catalogue.setMaxFileSize(maxSize);
        QStringList urls;
        // An entry with a colon is taken as a complete URL, such as the file: one; the others
        // become addresses on the test server.
        for (const QString& file : files)
            urls.append(file.contains(u':') ? file : s.server.fileUrl(file));
        if (files != QStringList{"-"})
            s.server.css.insert(family, s.server.cssFor(urls));
        // The spies have to be connected before the first lookup, because signals emitted earlier
        // are not replayed.
        QSignalSpy changed(&s.catalogue, &FontCatalogue::fontsChanged);
        QSignalSpy failed(&s.catalogue, &FontCatalogue::familyFailed);

        const QFont font = bodyFont(14);
        // Unchanged while the family is on its way.
        QCOMPARE(applyFont(family, font, &s.catalogue), font);
        // The lookup starts inside applyFont() itself; the event loop has not run yet, so the
        // server cannot have answered.
        QCOMPARE(s.catalogue.status(family), FontCatalogue::Status::Fetching);
        // Runs the event loop while it polls, which is what lets both the server and the catalogue
        // make progress.
        QTRY_VERIFY_WITH_TIMEOUT(s.settled(family), 5000);
        QCOMPARE(s.server.requestsFor(family), 1);
        QVERIFY(!s.server.userAgents.isEmpty());
        // The CSS service chooses the font format by User-Agent. One that announces WOFF2 support
        // would get files that looksLikeFontFile() refuses.
        QVERIFY(!s.server.userAgents.first().contains("woff2"));

        const QFont result = applyFont(family, font, &s.catalogue);
        if (available) {
            QCOMPARE(s.catalogue.status(family), FontCatalogue::Status::Available);
            // One announcement per family, even when its CSS names several files.
            QCOMPARE(changed.size(), 1);
            QVERIFY(failed.isEmpty());
            QCOMPARE(result.families(), QStringList{family} + fallbackFontFamilies());
            // The file served is the embedded body font, which carries another family name, so
            // finding the requested name here shows that the font was registered under that name.
            QVERIFY(QFontDatabase::hasFamily(family));
            QVERIFY(QFile::exists(s.catalogue.cacheFileFor(family, 0)));
            // Cache files are numbered by usable file, not by place in the CSS. In the mixed row
            // good.ttf is second in the list, yet it is stored as number 0 and number 1 does not
            // exist.
            QVERIFY(!QFile::exists(s.catalogue.cacheFileFor(family, 1)));
            QFile cached(s.catalogue.cacheFileFor(family, 0));
            QVERIFY(cached.open(QIODevice::ReadOnly));
            // The cache keeps the bytes as served; the family name used for registration does not
            // show up in the file.
            QCOMPARE(cached.readAll(), s.server.font);
            // No temporary file is left next to it.
            QCOMPARE(QDir(s.catalogue.cacheDirectory()).entryList(QDir::Files).size(), 1);
        } else {
            QCOMPARE(s.catalogue.status(family), FontCatalogue::Status::Failed);
            // A failure is announced once, leaves the caller's font as it was and puts nothing in
            // the cache.
            QCOMPARE(failed.size(), 1);
            QVERIFY(changed.isEmpty());
            QCOMPARE(result, font);
            QVERIFY(!QFontDatabase::hasFamily(family));
            QVERIFY(!QFile::exists(s.catalogue.cacheFileFor(family, 0)));
        }
    }

    void aStalledListTimesOut() {
        Setup s;
        s.catalogue.setTimeoutMs(300);
        // The path begins with "/stall", so here the CSS request itself hangs, unlike the stalled
        // row of lookups(), where the CSS arrives and the font file hangs.
        s.catalogue.setBaseUrl(s.server.base.resolved(QUrl(QStringLiteral("stall-css"))));
        QSignalSpy failed(&s.catalogue, &FontCatalogue::familyFailed);
        // resolve() never blocks: an empty string means that the family can't be used at the
        // moment, whether it is on its way or has failed.
        QVERIFY(s.catalogue.resolve(QStringLiteral("Yorv Slow")).isEmpty());
        QVERIFY(failed.wait(5000));
        // The second argument of familyFailed is the reason as text.
        QVERIFY(failed.first().at(1).toString().contains(QLatin1String("timed out")));
        QCOMPARE(s.catalogue.status(QStringLiteral("Yorv Slow")), FontCatalogue::Status::Failed);
    }

    void aFailedFamilyIsNotTriedAgain() {
        Setup s;
        const QString family = QStringLiteral("Yorv Absent");
        QSignalSpy failed(&s.catalogue, &FontCatalogue::familyFailed);
        QVERIFY(s.catalogue.resolve(family).isEmpty());
        QVERIFY(failed.wait(5000));
        // Text is styled again and again, so repeated calls after a failure must return the font
        // unchanged without sending a request each time.
        for (int i = 0; i < 5; ++i)
            QVERIFY(applyFont(family, bodyFont(), &s.catalogue) == bodyFont());
        // Served now, but not asked for again.
        s.server.css.insert(family, s.server.cssFor({s.server.fileUrl("good.ttf")}));
        QVERIFY(s.catalogue.resolve(family).isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(s.server.requestsFor(family), 1);
        QCOMPARE(failed.size(), 1);
    }

    void aFamilyOnItsWayIsAskedForOnce() {
        Setup s;
        const QString family = QStringLiteral("Yorv Once");
        s.server.css.insert(family, s.server.cssFor({s.server.fileUrl("good.ttf")}));
        QSignalSpy available(&s.catalogue, &FontCatalogue::familyAvailable);
        // All three calls come before the event loop runs, so the family is still being fetched
        // and only the first may send a request.
        for (int i = 0; i < 3; ++i)
            QVERIFY(s.catalogue.resolve(family).isEmpty());
        QVERIFY(available.wait(5000));
        QCOMPARE(s.catalogue.resolve(family), family);
        QCOMPARE(s.server.requestsFor(family), 1);
        QCOMPARE(s.server.log.count(QStringLiteral("/files/good.ttf")), 1);
    }

    void aSecondCatalogueFindsTheFamilyInTheCache() {
        Setup s;
        const QString family = QStringLiteral("Yorv Cached");
        s.server.css.insert(family, s.server.cssFor({s.server.fileUrl("good.ttf")}));
        QSignalSpy available(&s.catalogue, &FontCatalogue::familyAvailable);
        QVERIFY(s.catalogue.resolve(family).isEmpty());
        QVERIFY(available.wait(5000));
        // Taken after the first catalogue has finished, so any request by the second one shows up
        // as a difference.
        const int requests = int(s.server.log.size());

        // As after a restart: the family is no longer registered, only on disk.
        FontCatalogue::unregisterDownloadedFonts();
        QVERIFY(!QFontDatabase::hasFamily(family));
        FontCatalogue second;
        second.setBaseUrl(s.server.cssUrl());
        second.setCacheDirectory(s.catalogue.cacheDirectory());
        QSignalSpy changed(&second, &FontCatalogue::fontsChanged);
        // The very first call already returns the name: a cached family is loaded and registered
        // within resolve(), without a round through the event loop.
        QCOMPARE(second.resolve(family), family);
        QCOMPARE(applyFont(family, bodyFont(), &second).families(),
                 QStringList{family} + fallbackFontFamilies());
        QVERIFY(QFontDatabase::hasFamily(family));
        QCoreApplication::processEvents();
        QCOMPARE(s.server.log.size(), requests);
        QVERIFY(changed.isEmpty()); // nothing to wait for, nothing to announce
    }

    void aDamagedCacheFileIsDroppedAndFetchedAgain() {
        Setup s;
        const QString family = QStringLiteral("Yorv Damaged");
        s.server.css.insert(family, s.server.cssFor({s.server.fileUrl("good.ttf")}));
        // Setup names the cache folder without creating it, and QFile does not create missing
        // folders.
        QVERIFY(QDir().mkpath(s.catalogue.cacheDirectory()));
        {
            // The inner scope closes the file, so its bytes are written out before the catalogue
            // reads it.
            QFile damaged(s.catalogue.cacheFileFor(family, 0));
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            // 3000 bytes keep the valid signature at the start, so checking the signature alone
            // would accept this file.
            damaged.write(s.server.font.left(3000));
        }
        QSignalSpy available(&s.catalogue, &FontCatalogue::familyAvailable);
        // Empty, so the damaged file was not used; the family goes through a normal download
        // instead.
        QVERIFY(s.catalogue.resolve(family).isEmpty());
        QVERIFY(available.wait(5000));
        QCOMPARE(s.server.requestsFor(family), 1);
        QFile cached(s.catalogue.cacheFileFor(family, 0));
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(cached.readAll(), s.server.font);
    }

    void anotherThreadKeepsItsFont() {
        Setup s;
        const QString family = QStringLiteral("Yorv Elsewhere");
        s.server.css.insert(family, s.server.cssFor({s.server.fileUrl("good.ttf")}));
        const QStringList families{QStringLiteral("VestrelBody")};
        QStringList result;
        // The worker writes the captured result and the test reads it only after wait() has
        // returned, so the two never access it at the same time.
        std::unique_ptr<QThread> thread(
            QThread::create([&] { result = applyFontFamilies(family, families, &s.catalogue); }));
        thread->start();
        QVERIFY(thread->wait(5000));
        QCOMPARE(result, families);
        QCoreApplication::processEvents();
        QVERIFY(s.server.log.isEmpty());
        // Not even marked as fetching: a call from another thread returns the given families and
        // leaves the catalogue's state alone.
        QCOMPARE(s.catalogue.status(family), FontCatalogue::Status::Unknown);
    }

    void fontUrlsInCss_data() {
        QTest::addColumn<QString>("css");
        QTest::addColumn<QStringList>("urls");
        const QString base = QStringLiteral("https://fonts.example/css2?family=A");
        QTest::newRow("plain")
            << "@font-face { src: url(https://f.example/a.ttf) format('truetype'); }"
            << QStringList{"https://f.example/a.ttf"};
        QTest::newRow("quoted, several")
            << "@font-face{src:url(\"https://f.example/a.ttf\"),url('https://f.example/b.otf')}"
            << QStringList{"https://f.example/a.ttf", "https://f.example/b.otf"};
        // Relative addresses are resolved against the address of the CSS itself, so "/s/a.ttf"
        // keeps its host and loses the path and query.
        QTest::newRow("relative") << "@font-face { src: url(/s/a.ttf); }"
                                  << QStringList{"https://fonts.example/s/a.ttf"};
        QTest::newRow("local() and other schemes are skipped")
            << "@font-face { src: local('A'), url(file:///etc/passwd), "
               "url(data:font/ttf;base64,AA),"
               " url(qrc:/x.ttf), url(http://f.example/c.ttf); }"
            << QStringList{"http://f.example/c.ttf"};
        // Each address is returned once, which spares a second download of the same file.
        QTest::newRow("duplicates once") << "@font-face{src:url(http://f.example/a.ttf)} "
                                            "@font-face{src:url(http://f.example/a.ttf)}"
                                         << QStringList{"http://f.example/a.ttf"};
        QTest::newRow("url outside src")
            << "body { background: url(http://f.example/bg.png); }" << QStringList{};
        // The bracket is never closed; the parser has to stop at the end of the text and report
        // nothing.
        QTest::newRow("garbage") << "\x01\x02 }}} src: url(" << QStringList{};
        Q_UNUSED(base);
    }

    void fontUrlsInCss() {
        QFETCH(QString, css);
        QFETCH(QStringList, urls);
        QStringList found;
        // The leading :: selects the free function; without it the name would mean this test slot,
        // which hides it.
        for (const QUrl& url :
             ::fontUrlsInCss(css, QUrl(QStringLiteral("https://fonts.example/css2?family=A"))))
            found.append(url.toString());
        QCOMPARE(found, urls);
    }

    void fontMagic_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("font");
        // Twenty zero bytes after the signature are accepted, so the check covers signature and
        // length only. Whether the font is usable shows when it is loaded.
        QTest::newRow("TrueType") << (QByteArray::fromHex("00010000") + QByteArray(20, '\0'))
                                  << true;
        QTest::newRow("OpenType CFF") << (QByteArray("OTTO") + QByteArray(20, '\0')) << true;
        QTest::newRow("Apple true") << (QByteArray("true") + QByteArray(20, '\0')) << true;
        // Real font containers, but refused like the two that follow: only single, unpacked
        // TrueType or OpenType files count.
        QTest::newRow("WOFF") << (QByteArray("wOFF") + QByteArray(20, '\0')) << false;
        QTest::newRow("WOFF2") << (QByteArray("wOF2") + QByteArray(20, '\0')) << false;
        QTest::newRow("collection") << (QByteArray("ttcf") + QByteArray(20, '\0')) << false;
        // The signature is complete here, yet four bytes are refused, so a minimum length applies
        // as well.
        QTest::newRow("too short") << QByteArray::fromHex("00010000") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void fontMagic() {
        QFETCH(QByteArray, data);
        QFETCH(bool, font);
        QCOMPARE(looksLikeFontFile(data), font);
    }
};

YORV_TEST(FontCatalogueTest)
#include "tst_font_catalogue.moc"
