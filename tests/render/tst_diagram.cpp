// Diagrams drawn by Mermaid in the shared hidden web page, on the real engine.
#include "common/test_main.h"
#include "editor/block_renderer.h"
#include "editor/block_views.h"
#include "editor/diagram_render_service.h"
#include "editor/mermaid_diagram_view.h"
#include "editor_core/parser/markdown_parser.h"
#include "fakes/test_file_service.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWheelEvent>

#include <memory>
#include <optional>

#include <csignal>
#include <unistd.h>

namespace {

// Longest wait, before scaling by budgetMs, where the wait may include starting the engine and
// loading its page. The waits end as soon as their condition holds, so a large value costs time
// only when a test fails. Waits on a page that is already loaded mostly use 20000.
constexpr int kEngineBudgetMs = 60000;

// Has a labelled branch and an edge back to A, so the layout must handle a cycle. Several tests
// share this source with the same colours, so a later one may get its picture from the cache.
const QString kFlowchart =
    QStringLiteral("graph TD\n  A[Start] --> B{Choice}\n  B -->|yes| C[Done]\n"
                   "  B -->|no| A\n");
const QString kSequence =
    QStringLiteral("sequenceDiagram\n  Alice->>Bob: Hello\n  Bob-->>Alice: Hi back\n");

// The processes this one started that are web engine helpers.
int engineChildren() {
    // Counts direct children only: a helper started by another helper has that helper as its
    // parent and is not counted.
    int count = 0;
    const QString self = QString::number(getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        // Process directories are named by their pid; other entries of /proc, such as sys, do not
        // convert to a number and are skipped.
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process can end between the listing and this open, so a missing file is passed over
        // and is not an error.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // The line reads pid, name in parentheses, state, parent pid. The name may itself hold
        // spaces and parentheses, so the split starts after the last one: "812 (a) b) S 640" gives
        // the fields S and 640, and fields[1] is the parent. The kernel cuts names to 15
        // characters, which still leaves QtWebEngine whole.
        const qsizetype close = line.lastIndexOf(u')');
        const QStringList fields = line.mid(close + 2).split(u' ');
        if (fields.size() > 1 && fields[1] == self && line.contains(QLatin1String("QtWebEngine")))
            ++count;
    }
    return count;
}

// Whether a library whose file name contains name is mapped into this process.
bool libraryMapped(const QString& name) {
    // The maps file lists the path of each mapped file at this moment, so a library loaded later
    // shows up in a later call. The match is on part of the text, which lets callers leave out the
    // .so ending. A file that cannot be opened gives false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && QString::fromUtf8(maps.readAll()).contains(name);
}

// Runs a script in the page and turns the asynchronous answer into a return value by running the
// event loop until it arrives. Failures come back as marker strings, so a caller's comparison
// fails with a readable value; read as a number, a marker is 0.
QVariant runJs(QObject* pageObject, const QString& script) {
    auto* page = qobject_cast<QWebEnginePage*>(pageObject);
    if (!page)
        return QVariant(QStringLiteral("<no page>"));
    // The optional tells "not answered yet" from "answered with an empty value", which a script
    // yielding undefined or null may give.
    std::optional<QVariant> out;
    page->runJavaScript(script, [&out](const QVariant& value) { out = value; });
    if (!QTest::qWaitFor([&out] { return out.has_value(); }, yorvtest::budgetMs(10000)))
        return QVariant(QStringLiteral("<no answer>"));
    return out.value_or(QVariant(QStringLiteral("<no answer>")));
}

// Records notices while it lives by putting itself in as the presenter, which is shared by the
// whole program. The presenter holds this object's address, so the object must stay where it was
// made, and two must not overlap: the second would take over from the first, and the end of either
// clears the presenter.
struct Notices {
    // Message and display time in milliseconds, in the order shown; the tests index into it, so
    // that order matters.
    QList<std::pair<QString, int>> shown;
    Notices() {
        CopyButton::setNoticePresenter([this](QWidget*, const QString& message, int, int ms) {
            shown.append({message, ms});
        });
    }
    // Puts back an empty presenter, not the one that was set before.
    ~Notices() { CopyButton::setNoticePresenter({}); }
};

// The palette the tests give to views. pageText spells the same values out as text, so a change
// here needs the same change there, and pixel checks compare picture corners with background.
struct Colours {
    QColor background = QColor(0xF6, 0xF8, 0xFE);
    QColor line = QColor(0x25, 0x63, 0xEB);
    QColor text = QColor(0x1A, 0x1A, 0x1A);
};

// Makes a view with no parent, owned by the caller. It need not be shown: its picture arrives
// while the test runs the event loop. Pass a controller when the test must reach the view through
// saveDiagramPng or showDiagramFullscreen; otherwise the view gets one of its own.
std::unique_ptr<MermaidDiagramView>
makeView(const QString& source, bool dark = false,
         std::shared_ptr<MermaidExportController> controller = {}) {
    const Colours c;
    if (!controller)
        controller = std::make_shared<MermaidExportController>();
    return std::make_unique<MermaidDiagramView>(source, dark, c.background, c.line, c.text,
                                                controller);
}

} // namespace

// Qt Test runs the slots in the order they are declared, in one process, and the render service
// with its page and cache is shared by them. So tests that need a new render use a source of their
// own, and counters are compared with a value read earlier in the same test, not with fixed
// numbers.
class DiagramTest : public QObject {
    Q_OBJECT
private slots:
    // Runs first: nothing before it has made a diagram.
    void noEngineWithoutDiagrams() {
        // Covers many kinds of block but no mermaid fence. The cpp fence matters most: a fenced
        // block by itself must not start the engine.
        const QString markdown =
            QStringLiteral("# Title\n\nSome *text* with `code`.\n\n```cpp\nint main() {}\n```\n\n"
                           "| a | b |\n|---|---|\n| 1 | 2 |\n\n> quoted\n\n- [ ] task\n\n"
                           "![picture](missing.png)\n\n$$x^2$$\n");
        const VestrelDocument document = MarkdownParser().parse(markdown);
        VestrelBlockRenderer renderer;
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        for (const BlockPtr& block : document.blocks)
            layout->addWidget(renderer.buildBlock(block, &host));
        host.resize(800, 1200);
        host.show();
        // The blocks must have been laid out and shown before the checks, so that work put off
        // until then has had its chance to start the engine.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();
        QVERIFY(!DiagramRenderService::started());
        // Looks at the system as well as the service's own flag, so an engine started by some
        // other route would be noticed too.
        QCOMPARE(engineChildren(), 0);
        // The web views' module is not loaded either.
        QVERIFY(!libraryMapped(QStringLiteral("libyorv_web")));
        // Nor the graphics context the web pages share: it is set aside, not made.
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        // The context object exists, but isValid() stays false until it has been created
        // successfully. The pointer alone therefore does not tell whether graphics resources were
        // made.
        QVERIFY(shared);
        QVERIFY(!shared->isValid());
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
        // Kept so that renders() can check that the first page went on using this same object and
        // did not replace it.
        _reservedContext = shared;
    }

    void pageText_data() {
        // Both rows use the same palette; the flag alone decides which keys appear. The comparison
        // is on exact text, so key order and letter case count: textColor is lower case while
        // primaryTextColor is upper case, though both come from the same colour.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("expected");
        QTest::newRow("light") << false << QStringLiteral("{\"background\":\"#f6f8fe\"}");
        QTest::newRow("dark") << true
                              << QStringLiteral(
                                     "{\"background\":\"#f6f8fe\",\"textColor\":\"#1a1a1a\","
                                     "\"lineColor\":\"#2563eb\",\"primaryTextColor\":\"#1A1A1A\","
                                     "\"nodeTextColor\":\"#1A1A1A\",\"titleColor\":\"#1A1A1A\"}");
    }
    void pageText() {
        QFETCH(bool, dark);
        QFETCH(QString, expected);
        const Colours c;
        const QString vars = diagram_page::themeVariables(dark, c.background, c.line, c.text);
        QCOMPARE(vars, expected);
        // The text is placed in the setDiagram call as a bare object, without quotes, so it has to
        // be well formed by itself.
        QVERIFY(QJsonDocument::fromJson(vars.toUtf8()).isObject());
        QVERIFY(diagram_page::html(QStringLiteral("#f6f8fe"))
                    .contains(QLatin1String("  html, body { margin:0; padding:0; "
                                            "background:#f6f8fe; overflow:hidden; }\n")));
    }

    void renderCallQuotesTheSource() {
        // The source holds a quote that could end the string literal, a line break that a
        // JavaScript string may not contain, and a closing script tag.
        DiagramKey key{QStringLiteral("\");window.__pwned=1;(\"\n</script>"),
                       QStringLiteral("{\"background\":\"#ffffff\"}"), QStringLiteral("#ffffff"),
                       1};
        const QString call = diagram_page::setDiagramCall(7, key);
        // The quotes and the line break come out escaped, while the closing tag passes through
        // unchanged. The theme variables go in as an object, not as a string, and the last value
        // of the key, 1, is written with four decimals.
        QCOMPARE(call, QStringLiteral("window.__setDiagram(7, \"\\\");window.__pwned=1;(\\\"\\n"
                                      "</script>\", {\"background\":\"#ffffff\"}, \"#ffffff\", "
                                      "1.0000);"));
    }

    void canvasScale_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("expected");
        // The canvas may be at most 16384 pixels on its longer side. 300 x 4 is far below that, so
        // the wanted scale stays.
        QTest::newRow("small") << QSizeF(300, 200) << 4.0 << 4.0;
        // 4096 x 4 is exactly 16384, which is still allowed.
        QTest::newRow("exactly the limit") << QSizeF(4096, 10) << 4.0 << 4.0;
        // 8192 x 4 would be 32768, so the scale drops to 16384 / 8192 = 2.
        QTest::newRow("wide") << QSizeF(8192, 100) << 4.0 << 2.0;
        // The height decides here, and it is rounded up to whole pixels before the division:
        // 5000.2 counts as 5001, giving about 3.276.
        QTest::newRow("tall, fractional") << QSizeF(100, 5000.2) << 4.0 << 16384.0 / 5001;
    }
    void canvasScale() {
        QFETCH(QSizeF, size);
        QFETCH(double, scale);
        QFETCH(double, expected);
        // QCOMPARE allows a tiny relative difference between doubles, so the division need not
        // match to the last bit.
        QCOMPARE(DiagramRenderService::canvasScale(size, scale), expected);
    }

    void renders_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("flowchart") << kFlowchart;
        QTest::newRow("sequence") << kSequence;
    }
    void renders() {
        QFETCH(QString, source);
        auto view = makeView(source);
        // Waits for either outcome, so a source that fails to render ends the wait at once and the
        // next check prints the engine's message instead of a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture() || view->errorText(),
                                 yorvtest::budgetMs(kEngineBudgetMs));
        QVERIFY2(view->hasPicture(), qPrintable(view->errorText().value_or(QString())));
        const QSizeF size = view->shownSize();
        QVERIFY(size.width() > 40 && size.height() > 40);
        // The diagram must report its own width, not the full width of the page it was drawn in.
        QVERIFY(size.width() < DiagramRenderService::kViewWidth);
        // shownSize is in logical pixels and the image in device pixels: 300 x 200 at a ratio of 2
        // needs an image of 600 x 400.
        QCOMPARE(view->picture().size(), (size * view->key().devicePixelRatio).toSize());
        // Never scaled up; scaled down to a narrow row.
        QCOMPARE(view->heightForWidth(5000), int(std::ceil(size.height())) + 16);
        // Half the width gives at most half the height plus the 16 extra pixels. The check above
        // that the height exceeds 40 keeps this true: 40 would give 20 + 16 = 36.
        QVERIFY(view->heightForWidth(int(size.width() / 2)) < size.height());
        // The picture is opaque on the background.
        QCOMPARE(view->picture().pixelColor(0, 0), Colours().background);
        // The first page made the set-aside context (it stays unmade where the platform has no
        // OpenGL, as offscreen), and web views share with it from then on.
        QCOMPARE(QOpenGLContext::globalShareContext(), _reservedContext);
        // noEngineWithoutDiagrams saw this attribute off, so the change came with the first page.
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
        // Also shows that the name looked for in noEngineWithoutDiagrams is one that does appear
        // once the module is loaded.
        QVERIFY(libraryMapped(QStringLiteral("libyorv_web")));
    }

    // The program maps none of the web engine's libraries until the module is loaded.
    void programDoesNotLinkTheWebEngine() {
        // Path of the built program; without it the test is skipped, not failed.
        const QString program = qEnvironmentVariable("YORV_BINARY");
        if (program.isEmpty())
            QSKIP("YORV_BINARY is set by ctest");
        QProcess ldd;
        // ldd also lists libraries that are needed indirectly, so a dependency pulled in through
        // another library is seen as well.
        ldd.start(QStringLiteral("ldd"), {program});
        QVERIFY(ldd.waitForFinished(60000));
        const QString needed = QString::fromUtf8(ldd.readAllStandardOutput());
        // Proves first that the listing is real. Empty output from a failed ldd would otherwise
        // pass the next check, which looks for something absent.
        QVERIFY2(needed.contains(QLatin1String("libQt6Widgets")), qPrintable(needed));
        QVERIFY2(!needed.contains(QLatin1String("WebEngine")), qPrintable(needed));
        // The module has to lie beside the program, although the program does not list it as
        // needed.
        QVERIFY(
            QFileInfo::exists(QFileInfo(program).dir().filePath(QStringLiteral("libyorv_web.so"))));
    }

    // The frame the renderer builds lays the view out at the view's own height: 48 pixels
    // first, then the picture's, or the error box's.
    void framedBlockTakesTheViewsHeight_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("broken");
        QTest::newRow("picture") << QStringLiteral("graph LR\n  Frame --> Height\n") << false;
        // The arrow has no target, so Mermaid cannot parse this source.
        QTest::newRow("error") << QStringLiteral("graph LR\n  Frame -->\n") << true;
    }
    void framedBlockTakesTheViewsHeight() {
        QFETCH(QString, source);
        QFETCH(bool, broken);
        // Each source ends with a newline, which puts the closing fence on a line of its own.
        const VestrelDocument document = MarkdownParser().parse(QStringLiteral("```mermaid\n") +
                                                                source + QStringLiteral("```\n"));
        QCOMPARE(document.blocks.size(), 1);
        VestrelBlockRenderer renderer;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(renderer.buildBlock(document.blocks.first(), &window));
        // The stretch takes up the spare height of the window. Without it the layout could spread
        // the 900 pixels over the block and hide a wrong height.
        layout->addStretch(1);
        window.resize(700, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* view = window.findChild<MermaidDiagramView*>();
        QVERIFY(view);
        QVERIFY(window.findChild<DiagramHeader*>());
        // The buttons are found by object name, so renaming those objects breaks this test.
        QCOMPARE(window.findChild<DiagramHeaderButton*>(QStringLiteral("diagramExpand"))->toolTip(),
                 QStringLiteral("Expand — zoom & pan"));
        QCOMPARE(window.findChild<DiagramHeaderButton*>(QStringLiteral("diagramPng"))->toolTip(),
                 QStringLiteral("Download as PNG"));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture() || view->errorText(),
                                 yorvtest::budgetMs(kEngineBudgetMs));
        QCOMPARE(bool(view->errorText()), broken);
        // The new height is applied by a later layout pass, so it may not be there yet when the
        // result arrives.
        QTRY_COMPARE(view->height(), view->heightForWidth(view->width()));
        // Strictly greater, so a view that never left its starting height fails in both rows.
        QVERIFY(view->height() > MermaidDiagramView::kInitialHeight);
    }

    void errorThenFixedSource() {
        auto view = makeView(QStringLiteral("graph TD\n  A --> B\n"));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        DiagramRenderService& service = DiagramRenderService::instance();
        // Taken after the first picture, when the page is loaded. The test ends by comparing with
        // it, which shows that a parse error does not cost a new page.
        const int loads = service.pageLoads();
        const Colours c;
        view->setValues(QStringLiteral("graph TD\n  A -->\n"), false, c.background, c.line, c.text);
        QTRY_VERIFY_WITH_TIMEOUT(view->errorText().has_value(), yorvtest::budgetMs(20000));
        QVERIFY2(view->errorText()->contains(QLatin1String("Parse error")),
                 qPrintable(*view->errorText()));
        auto* message = view->findChild<QLabel*>(QStringLiteral("diagramErrorMessage"));
        QVERIFY(message);
        QCOMPARE(message->text(), QStringLiteral("Diagram error: ") + *view->errorText());
        // The label must not guess the format: text that looks like markup would then be
        // interpreted instead of shown as typed.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        {
            // Red even under an application style sheet that colours every label.
            qApp->setStyleSheet(QStringLiteral("QLabel { color: black; }"));
            const QImage shot = message->grab().toImage();
            // The sheet is removed before the check below, because a failed QVERIFY leaves the
            // function at once and would keep the sheet on for later tests.
            qApp->setStyleSheet(QString());
            bool red = false;
            for (int y = 0; y < shot.height() && !red; ++y) {
                for (int x = 0; x < shot.width() && !red; ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // Edges of letters are blended with the background, so one clearly red pixel
                    // is enough. Black fails on red, and white fails on green and blue.
                    red = c.red() > 180 && c.green() < 120 && c.blue() < 120;
                }
            }
            QVERIFY(red);
        }
        QCOMPARE(view->findChild<QLabel*>(QStringLiteral("diagramErrorSource"))->text(),
                 QStringLiteral("graph TD\n  A -->\n"));
        // Mermaid's error picture does not stay in the page.
        QCOMPARE(runJs(service.pageForTesting(), QStringLiteral("document.body.children.length"))
                     .toInt(),
                 1);
        view->setValues(QStringLiteral("graph TD\n  A --> C\n"), false, c.background, c.line,
                        c.text);
        // No wait here: setValues itself has to clear the old error, before the new picture
        // arrives.
        QVERIFY(!view->errorText());
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture(), yorvtest::budgetMs(20000));
        QCOMPARE(service.pageLoads(), loads);
    }

    void hostileSources_data() {
        QTest::addColumn<QString>("source");
        // Would close the string in the setDiagram call and run as code if the quotes were not
        // escaped.
        QTest::newRow("script break-out") << QStringLiteral("\");window.__pwned=1;(\"");
        QTest::newRow("img onerror label")
            << QStringLiteral("graph TD\n  A[\"<img src=x onerror=window.__pwned=1>\"] --> B\n");
        // This row and the one before put markup into a node label, so it reaches the page as part
        // of a diagram and not through the call's quoting.
        QTest::newRow("script label")
            << QStringLiteral("graph TD\n  A[\"<script>window.__pwned=1</script>\"] --> B\n");
    }
    void hostileSources() {
        QFETCH(QString, source);
        auto view = makeView(source);
        // Either outcome will do; what counts is that the page has finished with the source before
        // it is asked.
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture() || view->errorText(),
                                 yorvtest::budgetMs(kEngineBudgetMs));
        // If any part of a source had run, the global would exist and typeof would give "number".
        // The marker strings of runJs differ from "undefined" too, so a missing answer also fails
        // the test.
        QCOMPARE(runJs(DiagramRenderService::instance().pageForTesting(),
                       QStringLiteral("typeof window.__pwned"))
                     .toString(),
                 QStringLiteral("undefined"));
    }

    void supersededResultIgnored() {
        const Colours c;
        auto view = makeView(QStringLiteral("graph LR\n  S1 --> S2\n"));
        // Attached before the event loop has run, so a picture for the first source would be
        // counted as well.
        QSignalSpy pictures(view.get(), &MermaidDiagramView::pictureChanged);
        const QString latest = QStringLiteral("graph LR\n  S1 --> S2 --> S3\n");
        // Replaces the source while the first request has no result yet.
        view->setValues(latest, false, c.background, c.line, c.text);
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        QCOMPARE(view->key().source, latest);
        const std::optional<DiagramResult> cached =
            DiagramRenderService::instance().cached(view->key());
        QVERIFY(cached);
        // Compares with the service's result for the latest key, so the view cannot pass by
        // showing the first source's picture.
        QCOMPARE(view->picture(), cached->image);
        // One signal in total: the result of the replaced source is not announced.
        QCOMPARE(pictures.count(), 1);
    }

    void themeRoundTripEndsInCacheHit() {
        const Colours c;
        const QString source = QStringLiteral("graph TD\n  Light --> Dark\n");
        auto view = makeView(source, false);
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        DiagramRenderService& service = DiagramRenderService::instance();
        const int loads = service.pageLoads();
        const QImage light = view->picture();
        const QColor darkBackground(0x1C, 0x22, 0x35);
        view->setValues(source, true, darkBackground, c.line, QColor(0xE6, 0xE6, 0xE6));
        // Waits for the dark corner and not for hasPicture(), which already held for the light
        // picture before the change.
        QTRY_VERIFY_WITH_TIMEOUT(view->picture().pixelColor(0, 0) == darkBackground,
                                 yorvtest::budgetMs(20000));
        // Read after the dark render, so the differences below belong to the switch back alone.
        const int renders = service.rendersRun();
        const int hits = service.cacheHits();
        view->setValues(source, false, c.background, c.line, c.text);
        // Checked without running the event loop: a cached picture has to be in place when
        // setValues returns. The counters below confirm one more hit and no new render.
        QCOMPARE(view->picture(), light);
        QCOMPARE(service.rendersRun(), renders);
        QCOMPARE(service.cacheHits(), hits + 1);
        QCOMPARE(service.pageLoads(), loads);
        // A new view of a cached diagram has its size before its first layout.
        auto again = makeView(source);
        // Also without a wait, so the constructor itself must have taken the picture from the
        // cache.
        QVERIFY(again->hasPicture());
        QCOMPARE(again->heightForWidth(4000), view->heightForWidth(4000));
    }

    void smallChangesDoNotResize_data() {
        QTest::addColumn<double>("grow");
        QTest::addColumn<bool>("resized");
        // Differences of up to one pixel keep the old size, so rounding noise between renders does
        // not make the document jump. These rows do not fix where between one and three pixels the
        // limit lies.
        QTest::newRow("half a pixel") << 0.5 << false;
        QTest::newRow("one pixel") << 1.0 << false;
        QTest::newRow("three pixels") << 3.0 << true;
    }
    void smallChangesDoNotResize() {
        QFETCH(double, grow);
        QFETCH(bool, resized);
        auto view = makeView(QStringLiteral("graph TD\n  Size --> Check\n"));
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        // Hands results to the view directly. The event loop does not run in this test, so the
        // view's own render cannot come in between the two calls.
        view->applyResult({true, image, QSizeF(200, 100), QStringLiteral("<svg/>"), {}});
        const int before = view->heightForWidth(1000);
        view->applyResult(
            {true, image, QSizeF(200 + grow, 100 + grow), QStringLiteral("<svg/>"), {}});
        // With grow 1 the reported 201 x 101 is dropped and the view stays at 200 x 100; with grow
        // 3 it takes 203 x 103 and the height changes.
        QCOMPARE(view->heightForWidth(1000) != before, resized);
        QCOMPARE(view->shownSize() != QSizeF(200, 100), resized);
    }

    void captureBeforeRenderGivesNotices() {
        Notices notices;
        DiagramRenderService::instance().setHangForTesting(false);
        auto controller = std::make_shared<MermaidExportController>();
        QWidget button;
        auto view = makeView(QStringLiteral("graph TD\n  Not --> Yet\n"), false, controller);
        // Holds because no other test uses this source, so nothing is cached, and the event loop
        // has not run since the view was made.
        QVERIFY(!view->hasPicture());
        saveDiagramPng(&button, controller, QStringLiteral("mermaid"));
        showDiagramFullscreen(&button, controller, QStringLiteral("mermaid"));
        // The notices may come from a later pass of the event loop. The PNG request was made first
        // and its notice must also come first.
        QTRY_COMPARE(notices.shown.size(), 2);
        QCOMPARE(notices.shown[0],
                 std::make_pair(QStringLiteral("Could not export the diagram — wait for it to "
                                               "render, then try again"),
                                2000));
        QCOMPARE(notices.shown[1],
                 std::make_pair(QStringLiteral("Diagram is not rendered yet — try again in a "
                                               "moment"),
                                2000));
        // Without a view nothing is captured either.
        auto lonely = std::make_shared<MermaidExportController>();
        // result() blocks until a future is finished, so without a view the future must be
        // finished already and hold no value.
        QVERIFY(!lonely->capturePng().result());
    }

    void twoCapturesRunOneScript() {
        auto view = makeView(kFlowchart);
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        DiagramRenderService& service = DiagramRenderService::instance();
        const int before = service.capturesRun();
        QFuture<std::optional<QByteArray>> first = view->capturePng(2);
        // Asked for while the first capture is still running, so it joins that one. Its 4 has no
        // effect: both callers get the same bytes.
        QFuture<std::optional<QByteArray>> second = view->capturePng(4);
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(),
                                 yorvtest::budgetMs(20000));
        QCOMPARE(service.capturesRun(), before + 1);
        // Makes sure there are bytes, since two empty results would also compare equal.
        QVERIFY(first.result());
        QCOMPARE(first.result(), second.result());
    }

    void savedPng() {
        Notices notices;
        TestFileService files;
        // Sets a pointer shared by the diagram code to this local object, which is why the test
        // ends by setting it back to null.
        setDiagramFileService(&files);
        auto controller = std::make_shared<MermaidExportController>();
        auto view = makeView(kSequence, false, controller);
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        QWidget button;

        // Saved: twice the size, the background in the corners.
        saveDiagramPng(&button, controller, QStringLiteral("sequence"));
        // The picker opens only after the capture has come back from the page, hence the longer
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(files.pickers.size(), 1, yorvtest::budgetMs(20000));
        QCOMPARE(files.pickers[0].suggestedName, QStringLiteral("sequence-diagram.png"));
        QCOMPARE(files.pickers[0].extensions, QStringList{QStringLiteral("png")});
        QImage png;
        QVERIFY(png.loadFromData(files.pickers[0].bytes, "PNG"));
        // Each side is rounded up before doubling: a width of 300.4 gives 301 x 2 = 602, not 601.
        const QSize expected(int(std::ceil(view->shownSize().width())) * 2,
                             int(std::ceil(view->shownSize().height())) * 2);
        QCOMPARE(png.size(), expected);
        // The opposite corners show that the background also fills the edge added by rounding up.
        for (const QPoint corner : {QPoint(0, 0), QPoint(png.width() - 1, png.height() - 1)})
            QCOMPARE(png.pixelColor(corner), Colours().background);
        files.answerPicker(QStringLiteral("/docs/sequence-diagram.png"));
        QTRY_COMPARE(notices.shown.size(), 1);
        QCOMPARE(
            notices.shown[0],
            std::make_pair(QStringLiteral("Diagram saved to /docs/sequence-diagram.png"), 2000));

        // Cancelled: nothing.
        saveDiagramPng(&button, controller, QStringLiteral("sequence"));
        QTRY_COMPARE_WITH_TIMEOUT(files.pickers.size(), 1, yorvtest::budgetMs(20000));
        // That this gives no notice is proved further down: after the failed save the count is 2,
        // one for the first save and one for the failure.
        files.answerPicker(std::nullopt);
        // Failed: the error.
        files.failWritesWith = QStringLiteral("disk full");
        saveDiagramPng(&button, controller, QStringLiteral("sequence"));
        QTRY_COMPARE_WITH_TIMEOUT(files.pickers.size(), 1, yorvtest::budgetMs(20000));
        files.answerPicker(QStringLiteral("/docs/x.png"));
        QTRY_COMPARE(notices.shown.size(), 2);
        // The failure stays for 3000 ms, against 2000 for the success, and carries the file
        // service's own text.
        QCOMPARE(notices.shown[1],
                 std::make_pair(QStringLiteral("Could not save PNG: disk full"), 3000));
        setDiagramFileService(nullptr);
    }

    void twoFullscreenPressesOpenOneViewer() {
        auto controller = std::make_shared<MermaidExportController>();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        const Colours c;
        // Owned by the window through its parent, so it is not deleted here.
        auto* view = new MermaidDiagramView(kFlowchart, false, c.background, c.line, c.text,
                                            controller, &window);
        layout->addWidget(view);
        window.resize(900, 600);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        DiagramRenderService& service = DiagramRenderService::instance();
        const int before = service.capturesRun();
        showDiagramFullscreen(view, controller, QStringLiteral("flow"));
        // Comes before the event loop has run, so the first press has no viewer yet. The
        // controller has to remember that an opening is under way; checking for a viewer would not
        // be enough.
        showDiagramFullscreen(view, controller, QStringLiteral("flow"));
        QTRY_VERIFY_WITH_TIMEOUT(controller->viewer, yorvtest::budgetMs(20000));
        QCOMPARE(service.capturesRun(), before + 1);
        QCOMPARE(window.findChildren<DiagramFullscreenViewer*>().size(), 1);
        // Open: a third press does nothing either.
        showDiagramFullscreen(view, controller, QStringLiteral("flow"));
        // The open viewer stops this press before any capture starts, so the count is unchanged
        // right after the call.
        QCOMPARE(service.capturesRun(), before + 1);
        auto* viewer = qobject_cast<DiagramFullscreenViewer*>(controller->viewer.data());
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QTest::keyClick(viewer, Qt::Key_Escape);
        // The pointer becomes null when the viewer goes away, which may take another pass of the
        // event loop. After that the controller no longer refers to a viewer.
        QTRY_VERIFY(!controller->viewer);
    }

    void viewerZoomsAndPans() {
        // At scale 4 these pixels stand for a picture of 200 x 100. It is made by hand, so this
        // test needs no engine.
        QImage image(800, 400, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        {
            // The inner block closes the buffer before the bytes are used.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        QWidget window;
        window.resize(1000, 700);
        window.show();
        auto* viewer = new DiagramFullscreenViewer(&window, png, QStringLiteral("flow"));
        viewer->open();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        DiagramZoomView* zoom = viewer->zoomView();
        // Zoom is relative to the fitted size, so 1.0 means fitted and not one image pixel per
        // screen pixel.
        QCOMPARE(zoom->zoom(), 1.0);
        // Opens fitted: a 200x100 picture (at scale 4) inside the area, centred.
        QCOMPARE(zoom->imageRect().center(), QRectF(zoom->rect()).center());

        // The wheel zooms about the pointer: the point under it stays.
        const QPointF pointer = zoom->imageRect().topLeft() + QPointF(30, 20);
        const QRectF before = zoom->imageRect();
        // The pointer's place as a fraction of the picture: 30 / 200 = 0.15 across and 20 / 100 =
        // 0.2 down. After the zoom the same fractions must still lie under the pointer.
        const QPointF share((pointer.x() - before.left()) / before.width(),
                            (pointer.y() - before.top()) / before.height());
        // An angle of 240 is two wheel notches of 120. Each multiplies the zoom by 1.2, hence
        // 1.44.
        QWheelEvent wheel(pointer, zoom->mapToGlobal(pointer), QPoint(), QPoint(0, 240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(zoom, &wheel);
        QVERIFY(qAbs(zoom->zoom() - 1.44) < 1e-9);
        const QRectF after = zoom->imageRect();
        // The picture is now 288 wide, and 0.15 of that is 43.2 instead of 30, so its left edge
        // must have moved 13.2 to the left. The height works the same way.
        QVERIFY(qAbs(after.left() + share.x() * after.width() - pointer.x()) < 0.01);
        QVERIFY(qAbs(after.top() + share.y() * after.height() - pointer.y()) < 0.01);

        // Limits.
        for (int i = 0; i < 40; ++i)
            zoom->zoomAbout(pointer, 2);
        // Forty doublings go far past the limit, and the zoom must stop exactly on it.
        QCOMPARE(zoom->zoom(), DiagramZoomView::kMaxZoom);
        for (int i = 0; i < 40; ++i)
            zoom->zoomAbout(pointer, 0.5);
        QCOMPARE(zoom->zoom(), DiagramZoomView::kMinZoom);

        // Dragging pans.
        const QPointF offset = zoom->offset();
        QTest::mousePress(zoom, Qt::LeftButton, {}, QPoint(100, 100));
        // Built by hand so that the left button is reported as held during the move; the move
        // itself has no button of its own.
        QMouseEvent move(QEvent::MouseMove, QPointF(160, 130), zoom->mapToGlobal(QPointF(160, 130)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zoom, &move);
        QTest::mouseRelease(zoom, Qt::LeftButton, {}, QPoint(160, 130));
        // From (100, 100) to (160, 130) is (60, 30), and the offset takes it over one to one, even
        // at the smallest zoom. The release at the same point adds nothing.
        QCOMPARE(zoom->offset(), offset + QPointF(60, 30));

        // The viewer is not deleted here; the guard shows that closing it with Escape also
        // destroys it.
        QPointer<DiagramFullscreenViewer> guard(viewer);
        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!guard);
    }

    // A renderer that dies during a render gets one more try on a fresh page.
    void rendererDeathRetriesOnce() {
        DiagramRenderService& service = DiagramRenderService::instance();
        // Makes sure that a page with a live renderer process exists and that the load count is
        // settled before it is read.
        auto warm = makeView(QStringLiteral("graph TD\n  Before --> Death\n"));
        QTRY_VERIFY_WITH_TIMEOUT(warm->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        const int loads = service.pageLoads();
        // Set before the view is made, so its render is still open when the process is killed.
        service.setHangForTesting(true);
        auto view = makeView(QStringLiteral("graph TD\n  Second --> Try\n"));
        const qint64 pid =
            qobject_cast<QWebEnginePage*>(service.pageForTesting())->renderProcessPid();
        // Must hold before the kill below: kill() with 0 or a negative number signals a group of
        // processes, which could include this one.
        QVERIFY(pid > 0);
        // Switched off before the kill, so that the second try on the new page is answered.
        service.setHangForTesting(false);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(view->hasPicture() || view->errorText(),
                                 yorvtest::budgetMs(kEngineBudgetMs));
        QVERIFY2(view->hasPicture(), qPrintable(view->errorText().value_or(QString())));
        // Exactly one more load: the try after the death uses a new page, and that page then
        // serves the render.
        QCOMPARE(service.pageLoads(), loads + 1);
    }

    // Last: the page it hangs is dropped.
    void hungPageTimesOutThenFreshPageWorks() {
        DiagramRenderService& service = DiagramRenderService::instance();
        auto warm = makeView(QStringLiteral("graph TD\n  Warm --> Up\n"));
        QTRY_VERIFY_WITH_TIMEOUT(warm->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        const int loads = service.pageLoads();
        // Shortens the limit so the test does not sit through the normal one. It stays well under
        // the 20000 allowed for the error to appear, as both are scaled by budgetMs.
        service.setTimeLimitMs(yorvtest::budgetMs(1500));
        service.setHangForTesting(true);
        auto hung = makeView(QStringLiteral("graph TD\n  Never --> Answers\n"));
        QTRY_VERIFY_WITH_TIMEOUT(hung->errorText(), yorvtest::budgetMs(20000));
        QCOMPARE(*hung->errorText(), QStringLiteral("Rendering timed out"));
        // A timeout says nothing about the source, so it is not remembered and the same diagram
        // can be tried again.
        QVERIFY(!service.cached(hung->key()));
        // Both settings belong to the shared service and must be back to normal before the next
        // view asks for a render.
        service.setHangForTesting(false);
        service.setTimeLimitMs(DiagramRenderService::kTimeLimitMs);
        auto fresh = makeView(QStringLiteral("graph TD\n  Fresh --> Page\n"));
        QTRY_VERIFY_WITH_TIMEOUT(fresh->hasPicture(), yorvtest::budgetMs(kEngineBudgetMs));
        // The hung page was given up and one new page took its place.
        QCOMPARE(service.pageLoads(), loads + 1);
    }

private:
    // Not owned. Set in noEngineWithoutDiagrams and read in renders, which works because one test
    // object serves all the slots.
    QOpenGLContext* _reservedContext = nullptr;
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
YORV_TEST(DiagramTest)
#include "tst_diagram.moc"
