// The read view against Qt's own rich-text browser, and the script engines while reading.
//
//   bench_read_view [BLOCKS] [RUNS]
//
// 1. First paint of a document of BLOCKS blocks (default 10,000) in the read view, against a
//    QTextBrowser showing the HTML export of the same document, in the same window size; each
//    timed from the content being set to the first paint of its viewport. Median of RUNS.
// 2. Engine calls (highlight.js and MathJax) while scrolling down to the end, back up, then
//    switching the theme: the goal is none after the first pass.
#include "editor/editor_view.h"
#include "editor/script_service.h"
#include "export/html_exporter.h"
#include "platform/file_service.h"
#include "scroll_engine/scroll_position.h"
#include "scroll_engine/virtual_block_list.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"
#include "state/open_document.h"
#include "theme/application_fonts.h"
#include "theme/theme_def.h"
#include "theme/vestrel_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// A document of the given number of blocks with every common kind, each code block and formula
// distinct so that every one costs the engines a call.
QString makeDocument(int blocks) {
    QStringList parts;
    for (int i = 0; parts.size() < blocks; ++i) {
        parts << QStringLiteral("## Section %1").arg(i);
        parts << QStringLiteral("A paragraph with **bold**, *italic*, `code %1`, a "
                                "[link](https://example.com/%1) and $x_%1^2$ inline.")
                     .arg(i);
        parts << QStringLiteral("- first item %1\n- second *item*\n- third").arg(i);
        parts << QStringLiteral("```cpp\nint value%1() {\n    return %1 * 2; // twice\n}\n```")
                     .arg(i);
        parts << QStringLiteral("$$\n\\frac{a_%1}{b} + \\sqrt{%1}\n$$").arg(i);
        parts << QStringLiteral("| Name | Value |\n| --- | ---: |\n| row %1 | %1 |").arg(i);
        parts << QStringLiteral("> A quoted line %1.").arg(i);
        parts << QStringLiteral("Plain closing paragraph number %1 of this section, long "
                                "enough to wrap onto a second line in a window of this size.")
                     .arg(i);
    }
    parts.resize(blocks);
    return parts.join(QStringLiteral("\n\n"));
}

// Milliseconds from start() until the first paint that shows content: the target itself
// (the browser's viewport draws its text), or, with rowsOnly, a widget inside it (the read view's
// viewport is only the background its rows are drawn over).
class PaintClock : public QObject {
public:
    PaintClock(QWidget* target, bool rowsOnly) : _target(target), _rowsOnly(rowsOnly) {
        qApp->installEventFilter(this);
    }
    ~PaintClock() override { qApp->removeEventFilter(this); }
    bool painted() const { return _ms >= 0; }
    double ms() const { return _ms; }
    void start() { _clock.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _ms >= 0 || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const bool content =
            _rowsOnly ? widget != _target && _target->isAncestorOf(widget) : widget == _target;
        if (content)
            _ms = _clock.nsecsElapsed() / 1e6;
        return false;
    }

private:
    QWidget* _target;
    bool _rowsOnly;
    QElapsedTimer _clock;
    double _ms = -1;
};

void spinUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Reader {
    std::shared_ptr<VestrelSettings> settings;
    std::unique_ptr<FileService> files;
    std::unique_ptr<AppState> state;

    explicit Reader(const QString& markdown) {
        settings = std::make_shared<VestrelSettings>(SettingsValues{}, QString());
        files = FileService::create();
        state = std::make_unique<AppState>(
            *files, [](OpenDocument&) {}, [](OpenDocument&) {}, [](const QString&) {}, *settings);
        bool ready = false;
        state->init().then([&] { ready = true; });
        spinUntil([&] { return ready; });
        state->activeTab()->controller().loadMarkdown(markdown);
        state->toggleReadMode();
    }
    ~Reader() { state->dispose(); }
};

// The script engine has answered everything asked of it.
void waitForEngines() {
    spinUntil([] { return ScriptService::instance().pendingRequests() == 0; });
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    registerApplicationFonts();
    const int blocks = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QSize size(1200, 900);

    const QString markdown = makeDocument(blocks);
    const VestrelDocument document = VestrelDocument::fromMarkdown(markdown);
    const QString html =
        HtmlExporter::exportDocument(document, themeByName(QStringLiteral("Light")));
    std::printf("document: %d blocks, %lld characters of Markdown, %lld of HTML\n", blocks,
                qlonglong(markdown.size()), qlonglong(html.size()));

    // 1. First paint.
    std::vector<double> ours, peer;
    int rowsAtFirstPaint = 0;
    for (int run = 0; run < runs; ++run) {
        {
            Reader reader(markdown);
            QMainWindow window;
            window.resize(size);
            window.show();
            spinUntil([&] { return window.isVisible(); }, 5000);
            QCoreApplication::processEvents();
            auto* view = new EditorView(reader.state->tabs().first(), nullptr, *reader.state,
                                        *reader.settings);
            PaintClock paint(view->list()->viewport(), true);
            paint.start();
            window.setCentralWidget(view);
            spinUntil([&] { return paint.painted(); });
            ours.push_back(paint.ms());
            rowsAtFirstPaint = int(view->list()->builtRows().size());
        }
        {
            QMainWindow window;
            window.resize(size);
            window.show();
            spinUntil([&] { return window.isVisible(); }, 5000);
            QCoreApplication::processEvents();
            auto* browser = new QTextBrowser;
            PaintClock paint(browser->viewport(), false);
            paint.start();
            browser->setHtml(html);
            window.setCentralWidget(browser);
            spinUntil([&] { return paint.painted(); });
            peer.push_back(paint.ms());
        }
    }
    const double oursMs = median(ours), peerMs = median(peer);
    std::printf("first paint, median of %d: read view %.1f ms (%d rows built), QTextBrowser with "
                "the HTML export %.1f ms, ratio %.3f (goal <= 1.0)\n",
                runs, oursMs, rowsAtFirstPaint, peerMs, peerMs > 0 ? oursMs / peerMs : 0);

    // 2. Engine calls while reading.
    {
        Reader reader(markdown);
        QMainWindow window;
        window.resize(size);
        auto* view =
            new EditorView(reader.state->tabs().first(), nullptr, *reader.state, *reader.settings);
        window.setCentralWidget(view);
        window.show();
        ScrollPosition& scroll = reader.state->tabs().first()->scroll();
        const auto sweep = [&](bool down) {
            // Page by page, letting every row that appears ask for its colours and formulas.
            const double step = size.height() * 0.9;
            for (int guard = 0; guard < 100000; ++guard) {
                QCoreApplication::processEvents();
                waitForEngines();
                const double max = scroll.maxExtent();
                const double at = scroll.offset();
                if (down ? at >= max - 0.5 : at <= 0.5)
                    break;
                scroll.jumpTo(down ? std::min(max, at + step) : std::max(0.0, at - step));
            }
            waitForEngines();
        };
        const int before = ScriptService::instance().engineCalls();
        sweep(true);
        const int firstPass = ScriptService::instance().engineCalls() - before;
        sweep(false);
        const int afterUp = ScriptService::instance().engineCalls() - before - firstPass;
        const VestrelTheme previous = VestrelTheme::current();
        VestrelTheme::fromDef(
            themeByName(previous.isDark() ? QStringLiteral("Light") : QStringLiteral("Dark")))
            .apply(&app);
        QCoreApplication::processEvents();
        waitForEngines();
        sweep(true);
        const int afterTheme =
            ScriptService::instance().engineCalls() - before - firstPass - afterUp;
        std::printf("engine calls: first pass down %d, back up %d, after a theme switch and a "
                    "second pass down %d (goal: none after the first pass)\n",
                    firstPass, afterUp, afterTheme);
    }
    // 3. The longest stall of the UI thread while a long code block gets its colours: the
    // largest gap between turns of the event loop, from the worker's answer until the coloured
    // block has been painted.
    for (const int lines : {500, 5000}) {
        QStringList code;
        for (int i = 0; i < lines; ++i)
            code << QStringLiteral("    total += values[%1] * %1; // line %1 of the loop").arg(i);
        const QString markdown =
            QStringLiteral("```cpp\nint sum() {\n") + code.join(u'\n') + QStringLiteral("\n}\n```");
        Reader reader(markdown);
        QMainWindow window;
        window.resize(size);
        auto* view =
            new EditorView(reader.state->tabs().first(), nullptr, *reader.state, *reader.settings);
        window.setCentralWidget(view);
        window.show();
        bool ready = false;
        QElapsedTimer sinceReady;
        QObject::connect(&ScriptService::instance(), &ScriptService::codeReady, &window, [&] {
            ready = true;
            sinceReady.start();
        });
        QElapsedTimer tick;
        tick.start();
        double longest = 0;
        QTimer heartbeat;
        heartbeat.setInterval(0);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const double gap = tick.nsecsElapsed() / 1e6;
            tick.restart();
            if (ready)
                longest = std::max(longest, gap);
        });
        heartbeat.start();
        spinUntil([&] { return ready && sinceReady.elapsed() > 500; });
        std::printf("colours of a %d-line code block arriving: longest UI stall %.1f ms (goal <= "
                    "16 ms)\n",
                    lines, longest);
    }
    ScriptService::instance().shutdown();
    return 0;
}
