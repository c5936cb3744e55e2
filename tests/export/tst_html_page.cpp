/*
 * Loads exported pages into Qt WebEngine and asks the live DOM, through JavaScript, what the
 * browser made of the markup. A test builds a document, load() writes it to a temporary file and
 * waits for the browser, and jsJson() brings the answers back in one object. An interceptor
 * refuses and records the other requests, so no network is needed and the tests can check what a
 * page asked for. All tests share one profile, page and interceptor, so each must call load()
 * before it queries anything; that call replaces the previous page and its record.
 */
#include "common/test_main.h"
#include "doc_builders.h"
#include "export/html_exporter.h"
#include "theme/theme_def.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

using namespace build;

namespace {

// Keeps the page off the network: every request other than the page's own file is recorded and
// refused.
class OfflineInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        // The directory is not compared because it is a new temporary one on each run. A relative
        // image such as "x" also resolves to a file address, but its name differs, so it is
        // refused and recorded.
        if (url.scheme() == u"file" && url.fileName() == u"page.html")
            return;
        requested << url.toString();
        info.block(true);
    }
    QStringList requested;
};

} // namespace

// Exported pages in a real browser engine: the DOM is what the blocks say, and a hostile
// document cannot make the page run its code.
class HtmlPageTest : public QObject {
    Q_OBJECT
private:
    // The profile must outlive the page made from it, and it uses the interceptor without owning
    // it. The interceptor is declared later and would be destroyed before both, so cleanupTestCase
    // releases the page and then the profile by hand.
    std::unique_ptr<QWebEngineProfile> _profile;
    std::unique_ptr<QWebEnginePage> _page;
    OfflineInterceptor _interceptor;
    QTemporaryDir _dir;

    // Returns false if the file cannot be opened, the load takes too long or the browser reports a
    // failure; callers wrap it in QVERIFY to stop there.
    bool load(const VestrelDocument& document) {
        // Forgets the requests of the previous test, so that the list describes this page alone.
        _interceptor.requested.clear();
        QFile file(_dir.filePath("page.html"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(HtmlExporter::exportDocument(document, themeByName("Light")).toUtf8());
        // Closing flushes the buffered text to disk; the browser might otherwise read an
        // incomplete page.
        file.close();
        // The spy is connected before the load starts, so the signal cannot be missed.
        QSignalSpy loaded(_page.get(), &QWebEnginePage::loadFinished);
        _page->load(QUrl::fromLocalFile(file.fileName()));
        // The wait comes first because first() needs at least one recorded signal. The signal's
        // argument then tells whether the load succeeded.
        return loaded.wait(yorvtest::budgetMs(30000)) && loaded.first().first().toBool();
    }

    // The engine answers through a callback, so the method runs the event loop until that arrives
    // and can then return the value directly. A timeout marks the test as failed and gives an
    // invalid QVariant.
    QVariant js(const QString& script) {
        QVariant result;
        // A separate flag is needed because a script that yields undefined also leaves result
        // invalid.
        bool done = false;
        _page->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 30000))
            QTest::qFail("script did not answer", __FILE__, __LINE__);
        return result;
    }

    // The script must be a JavaScript expression, as it is placed inside the call to
    // JSON.stringify. Passing one string across keeps nested arrays and objects intact, and a
    // whole set of answers costs a single round trip.
    QJsonObject jsJson(const QString& script) {
        return QJsonDocument::fromJson(
                   js(QStringLiteral("JSON.stringify(") + script + u')').toString().toUtf8())
            .object();
    }

private slots:
    void initTestCase() {
        // Chromium refuses to start as root with its sandbox on; this check turns that into a
        // readable message.
        QVERIFY2(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || geteuid() != 0,
                 "run with QTWEBENGINE_DISABLE_SANDBOX=1 as root");
        QVERIFY(_dir.isValid());
        _profile = std::make_unique<QWebEngineProfile>(); // off the record: writes nothing
        // Installed before the page exists, so that even its first request passes through the
        // interceptor.
        _profile->setUrlRequestInterceptor(&_interceptor);
        _page = std::make_unique<QWebEnginePage>(_profile.get());
        // Like a browser opening a saved page: a local file may load scripts from the web.
        _page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    }
    // The order matters: Qt requires a page to be deleted before its profile.
    void cleanupTestCase() {
        _page.reset();
        _profile.reset();
    }

    // The counts and texts below follow from this document. It combines uneven rows, two numbered
    // lists and nested blocks, so that wrongly nested or unclosed tags would shift the results.
    void domFollowsBlocks() {
        QVERIFY(load(doc({
            frontMatter("title: hidden"),
            heading(1, "Main <title>"),
            list(true, 3, {"three", "four"}),
            list(true, 1, {"one"}),
            tasks({{true, "done"}, {false, "open"}}),
            table({{"h1", "h2"}, {"c1"}}),
            callout(CalloutType::tip, QStringLiteral("Tip"), {quote({para("nested")})}),
            toggle("More", {para("hidden body")}),
            para({link("https://example.com/x", {text("web")}), link("notes/a.md", {text("rel")})}),
        })));
        const QJsonObject dom = jsJson(QStringLiteral(
            "{title: document.title,"
            " h1: document.querySelector('main h1').textContent,"
            " olStarts: Array.from(document.querySelectorAll('ol')).map(o => o.start),"
            " items: document.querySelectorAll('ol li').length,"
            " checked: Array.from(document.querySelectorAll('ul.tasks input')).map(i => i.checked "
            "&& i.disabled),"
            " th: document.querySelectorAll('table tr:first-child th').length,"
            " td: document.querySelectorAll('table td').length,"
            " nested: document.querySelector('div.callout > blockquote > p').textContent,"
            " calloutTitle: document.querySelector('div.callout > strong').textContent,"
            " details: document.querySelector('details').open,"
            " summary: document.querySelector('details > summary').textContent,"
            " hrefs: Array.from(document.querySelectorAll('a')).map(a => a.getAttribute('href')),"
            " scripts: document.scripts.length,"
            " firstChild: document.querySelector('main').firstElementChild.tagName}"));
        QCOMPARE(dom["title"].toString(), QStringLiteral("Main <title>"));
        QCOMPARE(dom["h1"].toString(), QStringLiteral("Main <title>"));
        // The second list has no start attribute in the markup; the DOM property reports the
        // default of 1.
        QCOMPARE(dom["olStarts"].toVariant().toList(), (QVariantList{3, 1}));
        // Two items from the list that starts at 3 and one from the other.
        QCOMPARE(dom["items"].toInt(), 3);
        // The script joins checked and disabled with "and": the finished task gives true, the open
        // one false because it is not checked.
        QCOMPARE(dom["checked"].toVariant().toList(), (QVariantList{true, false}));
        QCOMPARE(dom["th"].toInt(), 2);
        QCOMPARE(dom["td"].toInt(), 1);
        QCOMPARE(dom["nested"].toString(), QStringLiteral("nested"));
        QCOMPARE(dom["calloutTitle"].toString(), QStringLiteral("Tip"));
        QCOMPARE(dom["details"].toBool(), false);
        QCOMPARE(dom["summary"].toString(), QStringLiteral("More"));
        // The script reads the attribute and not the href property, which would turn the relative
        // address into a full file address.
        QCOMPARE(dom["hrefs"].toVariant().toStringList(),
                 (QStringList{"https://example.com/x", "notes/a.md"}));
        QCOMPARE(dom["scripts"].toInt(), 0);
        // Front matter leaves no element behind, so the heading is the first child of main.
        QCOMPARE(dom["firstChild"].toString(), QStringLiteral("H1"));
        QCOMPARE(_interceptor.requested, QStringList());
    }

    // Math and diagrams load the pinned scripts with integrity checks, from the CDN only.
    void scriptsArePinnedAndChecked() {
        QVERIFY(load(doc({para({math("x^2")}), diagram("graph TD\nA-->B")})));
        // Scripts with a source are listed with their attributes, and inline ones are only
        // counted. Reading the configuration back shows that its inline script was parsed and run.
        const QJsonObject dom = jsJson(QStringLiteral(
            "{scripts: Array.from(document.scripts).filter(s => s.src).map(s => "
            "  ({src: s.src, integrity: s.integrity, cross: s.crossOrigin})),"
            " inline: Array.from(document.scripts).filter(s => !s.src).length,"
            " config: typeof window.MathJax === 'object' && window.MathJax.tex.inlineMath[0][0]}"));
        const QVariantList scripts = dom["scripts"].toVariant().toList();
        QCOMPARE(scripts.size(), 2);
        QStringList sources;
        for (const QVariant& script : scripts) {
            const QVariantMap map = script.toMap();
            sources << map["src"].toString();
            QVERIFY(map["integrity"].toString().startsWith("sha384-"));
            QCOMPARE(map["cross"].toString(), QStringLiteral("anonymous"));
        }
        QCOMPARE(sources,
                 (QStringList{"https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/tex-mml-chtml.js",
                              "https://cdn.jsdelivr.net/npm/mermaid@10.9.8/dist/mermaid.min.js"}));
        // The MathJax configuration and the call that starts Mermaid.
        QCOMPARE(dom["inline"].toInt(), 2);
        // The library was refused, so window.MathJax is still the plain object set by the page,
        // and its first inline delimiter is a single backslash and a parenthesis.
        QCOMPARE(dom["config"].toString(), QStringLiteral("\\("));
        // The page asked for nothing but the two pinned scripts.
        QStringList requested = _interceptor.requested;
        // Requests may arrive in either order. The sources are in document order, which here is
        // alphabetical too, so sorting makes the lists comparable.
        requested.sort();
        QCOMPARE(requested, sources);
    }

    void hostileDocumentRunsNoScript() {
        // One run anywhere is enough to define window.pwned and so change its type from undefined
        // to number.
        const QString payload = QStringLiteral("window.pwned=(window.pwned||0)+1");
        // Each value tries to leave the place it is written to: a closing tag for element text, a
        // double quote for attributes, a script or data scheme for addresses. A new kind of block
        // that writes text should get an entry here.
        const VestrelDocument hostile = doc({
            heading(1, "</title><script>" + payload + "</script>"),
            para("<script>" + payload + "</script><img src=x onerror=\"" + payload + "\">"),
            para({link("javascript:" + payload, {text("js link")}),
                  link(" JaVaScRiPt:" + payload, {text("mixed case")}),
                  link("java\nscript:" + payload, {text("split scheme")}),
                  link("data:text/html,<script>" + payload + "</script>", {text("data link")}),
                  link("\" onclick=\"" + payload, {text("quote in href")}),
                  wiki("javascript:" + payload, QStringLiteral("wiki")),
                  inlineImage("x\" onerror=\"" + payload, "a\" onload=\"" + payload),
                  code("</code><script>" + payload + "</script>"),
                  kbd("<svg onload=\"" + payload + "\">"),
                  math("</span><script>" + payload + "</script>")}),
            image("x\" onerror=\"" + payload + "\" y=\"",
                  QStringLiteral("\" onerror=\"") + payload),
            image("javascript:" + payload),
            codeBlock("", "</code></pre><script>" + payload + "</script>"),
            diagram("</pre><script>" + payload + "</script>"),
            table({{"<script>" + payload + "</script>"}, {"<img src=x onerror=" + payload + ">"}}),
            callout(CalloutType::error, "</strong><script>" + payload + "</script>", {para("c")}),
            toggle("</summary><script>" + payload + "</script>", {para("t")}),
            list(false, 1, {"<iframe src=\"javascript:" + payload + "\"></iframe>"}),
            tasks({{true, "<style onload=" + payload + ">"}}),
        });
        QVERIFY(load(hostile));
        // Wait until every image has finished (or failed) loading, so that any handler that
        // could run has had its chance.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return js(QStringLiteral("Array.from(document.images).every(i => i.complete)"))
                    .toBool();
            },
            30000));
        // The handlers query finds event attributes on any element, even if the event never fired,
        // and the elements query finds tags that a payload managed to open.
        const QJsonObject dom = jsJson(QStringLiteral(
            "{pwned: typeof window.pwned,"
            " handlers: document.querySelectorAll('[onerror],[onload],[onclick]').length,"
            " elements: document.querySelectorAll('main script, main iframe, main svg, main "
            "style').length,"
            " scripts: document.scripts.length,"
            " hrefs: Array.from(document.querySelectorAll('a')).map(a => a.getAttribute('href')),"
            " protocols: Array.from(document.querySelectorAll('a')).map(a => a.protocol)}"));
        QCOMPARE(dom["pwned"].toString(), QStringLiteral("undefined"));
        QCOMPARE(dom["handlers"].toInt(), 0);
        QCOMPARE(dom["elements"].toInt(), 0);
        // The diagram and math markup call for the scripts, which the page may load (pinned).
        QCOMPARE(dom["scripts"].toInt(), 4);
        const QStringList hrefs = dom["hrefs"].toVariant().toStringList();
        // The first four links, in document order: plain, mixed case, split by a line break, and
        // data.
        QCOMPARE(hrefs.mid(0, 4), (QStringList{"#", "#", "#", "#"}));
        // This text contains no colon and so has no scheme. Reading it back complete, quotes
        // included, shows that it stayed within the one attribute.
        QCOMPARE(hrefs.at(4),
                 QStringLiteral("\" onclick=\"") + payload); // a relative address, inert
        // The target of a wiki link goes through the same scheme check as an ordinary link.
        QCOMPARE(hrefs.at(5), QStringLiteral("#"));
        // What the browser would follow: only the page's own file scheme.
        for (const QString& protocol : dom["protocols"].toVariant().toStringList())
            QCOMPARE(protocol, QStringLiteral("file:"));
    }
};

YORV_TEST(HtmlPageTest)
#include "tst_html_page.moc"
