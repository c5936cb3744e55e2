// The editor with a large document, each figure beside a named peer in the same run:
//  (a) launch to the first painted frame of a 10 MB Markdown file: yorv (the whole program:
//      settings, services, window, the file in the editor area) against a bare QPlainTextEdit
//      window; and launch to the first painted window, yorv (the program's executable) and
//      ghostwriter (its Debian package, when installed and a display is set) both watched from
//      outside by screen grabs;
//  (b) keystroke to repaint in a document of about 10,000 blocks, median and p99, against a
//      QPlainTextEdit holding the same text in a window of the same size;
//  (c) resident memory after opening the 10 MB file, against ghostwriter and the file's size;
//  (d) scrolling the 10,000 blocks from top to bottom a screen at a time: frame p99 against
//      the QPlainTextEdit;
//  and source mode on the 10 MB file (switching to it, typing with its Markdown colouring)
//  against a QPlainTextEdit given the same text.
// The editor is reached through its public surface only (the application root opening a file,
// keys sent to whatever widget has the keyboard, the tab's scroll position), so the figures are
// those of whatever view the shell shows.
//   bench_editor [RUNS] [MEGABYTES]
//   bench_editor --typing [KEYSTROKES]   only (b) and (d), for quick rounds while tuning
//   bench_editor --write-blocks FILE     writes the 10,000-block document, to profile with
//   bench_editor --interact FILE KEYSTROKES [--no-scroll]
#include "allocator_tuning.h"
#include "app.h"
#include "corpus.h"
#include "editor/web_engine_graphics.h"
#include "editor_core/document/blocks.h"
#include "editor_core/document/document.h"
#include "editor_probe.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"
#include "state/open_document.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 800;
// Memory is read this long after the first frame, once the start-up work has settled, and again
// later, once idle resources (the script engines after 1.5 s without work) have gone.
constexpr int kSettleMs = 2000;
constexpr int kIdleMs = 6000;

double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const auto index =
        std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5));
    return values[index];
}

double median(const QList<double>& values) {
    return percentile(values, 0.5);
}

void report(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// After the first frame: "painted", then the memory once settled, then the process ends.
void reportPaintThenMemory() {
    report("painted");
    QTimer::singleShot(
        kSettleMs, [] { report(qPrintable(QStringLiteral("rss %1").arg(residentKilobytes()))); });
    QTimer::singleShot(kIdleMs, [] {
        report(qPrintable(QStringLiteral("idle-rss %1").arg(residentKilobytes())));
        std::_Exit(0);
    });
}

// Runs `then` with the user's settings loaded, as the program's start does.
void withSettings(std::function<void(std::shared_ptr<VestrelSettings>)> then) {
    auto* loading = new QFutureWatcher<std::shared_ptr<VestrelSettings>>(qApp);
    QObject::connect(loading, &QFutureWatcherBase::finished, qApp,
                     [loading, then] { then(loading->result()); });
    loading->setFuture(VestrelSettings::load());
}

// The application object as the program makes it: the allocator tuned, the fonts and the web
// engine's graphics started as main() starts them, and named as the program is.
class ProgramApplication : public QApplication {
public:
    ProgramApplication(int& argc, char** argv) : QApplication(preparedStart(argc), argv) {
        setApplicationName(QStringLiteral("Yorv"));
    }

private:
    static int& preparedStart(int& argc) {
        tuneAllocator();
        VestrelApp::prepareStart();
        return argc;
    }
};

int openEditor(int argc, char** argv, const QString& file) {
    ProgramApplication application(argc, argv);
    FirstPaintProbe probe(isInShownEditor, reportPaintThenMemory);
    std::unique_ptr<VestrelApp> root;
    withSettings([&](std::shared_ptr<VestrelSettings> settings) {
        root = std::make_unique<VestrelApp>(settings, file);
        root->show();
        root->window()->resize(kWindowWidth, kWindowHeight);
    });
    return application.exec();
}

int openPeer(int argc, char** argv, const QString& file) {
    // The same executable as ours, so the web engine's start is put off here too: the peer
    // shows no web page and pays for no graphics context.
    deferWebEngineGraphics();
    QApplication application(argc, argv);
    QPlainTextEdit field;
    FirstPaintProbe probe(
        [&field](QWidget* w) { return w == field.viewport() && !field.document()->isEmpty(); },
        reportPaintThenMemory);
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return 1;
    field.setPlainText(QString::fromUtf8(input.readAll()));
    field.resize(kWindowWidth, kWindowHeight);
    field.show();
    return application.exec();
}

struct Opened {
    double firstFrameMs = -1;
    long rssKb = -1;
    long idleRssKb = -1;
};

QProcessEnvironment freshEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    if (!env.contains(QStringLiteral("DISPLAY")) &&
        !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Launches this program in a child mode and times it until it reports its first frame.
Opened timeChild(const QString& mode, const QString& file) {
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(freshEnvironment(home.path()));
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {mode, file});
    Opened opened;
    if (!child.waitForStarted())
        return opened;
    QByteArray output;
    while (!output.contains("idle-rss") && child.waitForReadyRead(60000)) {
        output += child.readAllStandardOutput();
        if (opened.firstFrameMs < 0 && output.contains("painted"))
            opened.firstFrameMs = timer.nsecsElapsed() / 1e6;
    }
    child.waitForFinished(5000);
    output += child.readAllStandardOutput();
    const auto number = [&output](const char* key) {
        const qsizetype at = output.indexOf(QByteArray(key) + ' ');
        return at < 0 || (at > 0 && output[at - 1] != '\n')
                   ? -1l
                   : output.mid(at + qstrlen(key) + 1).split('\n').value(0).trimmed().toLong();
    };
    opened.rssKb = number("rss");
    opened.idleRssKb = number("idle-rss");
    child.kill();
    child.waitForFinished();
    return opened;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A grab as a plain pixmap: encoding a PNG took longer than the grab itself.
QImage grabWindow(const QString& windowId) {
    QProcess grab;
    grab.start(QStringLiteral("import"),
               {QStringLiteral("-window"), windowId, QStringLiteral("ppm:-")});
    if (!grab.waitForFinished(10000))
        return {};
    return QImage::fromData(grab.readAllStandardOutput(), "PPM");
}

// Whether the window shows more than a blank fill: its bars and panes have many colours.
bool windowPainted(const QImage& image) {
    if (image.isNull())
        return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
        if (colours.size() > 24)
            return true;
    }
    return false;
}

// Whether the window's editor pane (left of the preview, inside the bars) shows text: more
// than a few of its pixels stand out from its background. Before the file is read the pane is
// one even colour.
bool showsText(const QImage& image) {
    if (image.isNull())
        return false;
    const QRect pane(image.width() * 12 / 100, image.height() * 8 / 100, image.width() * 45 / 100,
                     image.height() * 80 / 100);
    QHash<QRgb, int> counts;
    QList<QRgb> samples;
    for (int y = pane.top(); y < pane.bottom(); y += 2) {
        for (int x = pane.left(); x < pane.right(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            ++counts[pixel];
            samples << pixel;
        }
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    int standingOut = 0;
    for (QRgb pixel : std::as_const(samples)) {
        if (std::abs(qGray(pixel) - qGray(background)) > 60)
            ++standingOut;
    }
    return standingOut > samples.size() / 200;
}

QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> all;
    for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& id : children.readAll().split(' ')) {
            if (!id.trimmed().isEmpty()) {
                all << id.trimmed().toLongLong();
                all << childrenOf(id.trimmed().toLongLong());
            }
        }
    }
    return all;
}

struct PeerOpened : Opened {
    long rssWithHelpersKb = -1;
    // When the file's text first showed in its editor pane, or -1 if not within the wait.
    double textShownMs = -1;
};

// How long ghostwriter is given to show the file's text.
constexpr int kGhostwriterWaitMs = 60000;

// A program opening the file, watched from outside: launch until its window is mapped and
// painted, then (with `untilText`) until its editor pane shows text, and its memory then.
// ghostwriter keeps rendering its preview on such a file, so its first painted frame is what
// is timed; yorv is timed the same way beside it.
PeerOpened timeWindow(const QString& program, const QString& file, bool untilText) {
    PeerOpened opened;
    QTemporaryDir home;
    QProcessEnvironment env = freshEnvironment(home.path());
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess child;
    child.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    child.start(program, {file});
    if (!child.waitForStarted())
        return opened;
    const QString pid = QString::number(child.processId());
    QString window;
    while (timer.elapsed() < kGhostwriterWaitMs && child.state() == QProcess::Running) {
        if (window.isEmpty()) {
            const QStringList ids = run(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), pid})
                                        .split(u'\n', Qt::SkipEmptyParts);
            if (!ids.isEmpty())
                window = ids.last();
        }
        if (!window.isEmpty()) {
            // A frame a grab shows was on screen when the grab began; the time the grab took
            // (tens of milliseconds) is the probe's, not the program's.
            const double now = timer.nsecsElapsed() / 1e6;
            const QImage frame = grabWindow(window);
            if (opened.firstFrameMs < 0 && windowPainted(frame))
                opened.firstFrameMs = now;
            if (opened.firstFrameMs >= 0 && !untilText)
                break;
            if (opened.firstFrameMs >= 0 && showsText(frame)) {
                opened.textShownMs = now;
                break;
            }
        }
        QThread::msleep(10);
    }
    if (opened.firstFrameMs >= 0 && untilText) {
        QThread::msleep(kSettleMs);
        opened.rssKb = residentKilobytes(pid);
        long total = opened.rssKb;
        for (qint64 helper : childrenOf(child.processId()))
            total += std::max(0L, residentKilobytes(QString::number(helper)));
        opened.rssWithHelpersKb = total;
    }
    const QList<qint64> helpers = childrenOf(child.processId());
    child.kill();
    child.waitForFinished();
    for (qint64 helper : helpers)
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), QString::number(helper)});
    return opened;
}

// ---- (b) and (d), in one process -----------------------------------------------------------

// Counts paints of the widgets inside one window.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : _window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == _window)
            ++paints;
        return false;
    }

private:
    QWidget* _window;
};

// Milliseconds from `act` until the window has painted, or -1 when nothing was painted within
// two seconds.
double timeToPaint(PaintCounter& counter, const std::function<void()>& act) {
    const int before = counter.paints;
    QElapsedTimer timer;
    timer.start();
    act();
    while (counter.paints == before) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (timer.elapsed() > 2000)
            return -1;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    // What the frame left behind (deferred callbacks) runs before the next key.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return ms;
}

void typeKey(QWidget* target, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

QList<double> typeKeys(PaintCounter& counter, QWidget* target, int count) {
    QList<double> samples;
    for (int i = 0; i < count; ++i) {
        // Letters and a space, as in typing words.
        const bool space = i % 6 == 5;
        const double ms = timeToPaint(counter, [&] {
            typeKey(target, space ? Qt::Key_Space : Qt::Key_A,
                    space ? QStringLiteral(" ") : QStringLiteral("a"));
        });
        if (ms < 0 && samples.isEmpty() && i >= 3)
            break;
        if (ms >= 0)
            samples << ms;
    }
    return samples;
}

void waitMs(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void printPair(const char* figure, const QList<double>& ours, const QList<double>& peer, double p) {
    const double a = percentile(ours, p);
    const double b = percentile(peer, p);
    std::printf("%s: yorv %7.2f ms, QPlainTextEdit %7.2f ms (%d / %d samples)", figure, a, b,
                int(ours.size()), int(peer.size()));
    if (a > 0 && b > 0)
        std::printf(", ratio yorv / peer %.2f", a / b);
    std::printf("\n");
}

// Opens file in the application's window and waits for the document's first painted frame;
// none (after a report) when it never comes.
std::unique_ptr<VestrelApp> openUntilPainted(const QString& file) {
    std::unique_ptr<VestrelApp> root;
    bool painted = false;
    FirstPaintProbe probe(isInShownEditor, [&] { painted = true; });
    withSettings([&](std::shared_ptr<VestrelSettings> settings) {
        root = std::make_unique<VestrelApp>(settings, file);
        root->show();
        root->window()->resize(kWindowWidth, kWindowHeight);
    });
    QElapsedTimer opening;
    opening.start();
    while (!painted && opening.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!painted) {
        report("the editor never painted the document");
        return nullptr;
    }
    return root;
}

int interact(int argc, char** argv, const QString& file, int keystrokes, bool noScroll = false) {
    ProgramApplication application(argc, argv);
    std::unique_ptr<VestrelApp> root = openUntilPainted(file);
    if (!root)
        return 1;
    waitMs(1000);
    OpenDocument* tab = root->appState()->activeTab();
    const BlockList& blocks = tab->controller().blocks();
    std::printf("document: %d blocks\n", int(blocks.size()));

    // (b) Typing into the first paragraph shown.
    QString paragraph;
    QString paragraphSource;
    for (int i = 0; i < std::min<int>(40, blocks.size()) && paragraph.isEmpty(); ++i) {
        if (blocks[i]->kind() == BlockKind::Paragraph) {
            paragraph = blocks[i]->id();
            paragraphSource = blocks[i]->toMarkdown();
        }
    }
    // Without a window manager nothing activates the window: do it, so it gets the keyboard.
    QApplication::setActiveWindow(root->window());
    if (!paragraph.isEmpty())
        tab->focus().focus(paragraph, -1);
    waitMs(300);
    QWidget* target = QApplication::focusWidget();
    std::printf("keyboard in: %s\n", target ? target->metaObject()->className() : "nothing");
    PaintCounter editorPaints(root->window());
    QList<double> typed;
    if (target)
        typed = typeKeys(editorPaints, target, keystrokes);

    // (d) A screen at a time from top to bottom.
    QList<double> frames;
    ScrollPosition& scroll = tab->scroll();
    if (noScroll) {
    } else if (scroll.isAttached()) {
        scroll.jumpTo(0);
        waitMs(200);
        const double step = kWindowHeight * 0.9;
        for (int i = 0; i < 20000 && scroll.offset() < scroll.maxExtent() - 1; ++i) {
            const double to = scroll.offset() + step;
            const double ms = timeToPaint(editorPaints, [&] { scroll.jumpTo(to); });
            if (ms >= 0)
                frames << ms;
        }
    } else {
        std::printf("the shown view does not scroll through the tab's scroll position\n");
    }

    // The peer: a plain text field with the same text, in a window of the same size.
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return 1;
    QPlainTextEdit field;
    field.setPlainText(QString::fromUtf8(input.readAll()));
    field.resize(kWindowWidth, kWindowHeight);
    field.show();
    waitMs(500);
    QApplication::setActiveWindow(&field);
    field.setFocus();
    // The same keystroke: at the end of the same paragraph's text (its last line in the file).
    QTextCursor cursor(field.document()->findBlockByNumber(2));
    const QString lastLine = paragraphSource.section(u'\n', -1);
    const QTextCursor found =
        lastLine.isEmpty()
            ? QTextCursor()
            : field.document()->find(lastLine, 0, QTextDocument::FindCaseSensitively);
    if (!found.isNull())
        cursor = found;
    std::printf("QPlainTextEdit typed into: %s\n",
                found.isNull() ? "its third line (the paragraph's text was not found)"
                               : "the same paragraph");
    cursor.movePosition(QTextCursor::EndOfBlock);
    field.setTextCursor(cursor);
    PaintCounter peerPaints(&field);
    const QList<double> peerTypedField = typeKeys(peerPaints, &field, keystrokes);
    QList<double> peerFrames;
    QScrollBar* bar = field.verticalScrollBar();
    bar->setValue(0);
    waitMs(200);
    while (!noScroll && bar->value() < bar->maximum()) {
        const int to = bar->value() + bar->pageStep();
        const double ms = timeToPaint(peerPaints, [&] { bar->setValue(to); });
        if (ms >= 0)
            peerFrames << ms;
    }

    printPair("(b) keystroke to repaint, median", typed, peerTypedField, 0.5);
    printPair("(b) keystroke to repaint, p99   ", typed, peerTypedField, 0.99);
    printPair("(d) scroll frame, median        ", frames, peerFrames, 0.5);
    printPair("(d) scroll frame, p99           ", frames, peerFrames, 0.99);
    std::fflush(stdout);
    std::_Exit(0);
}

// Typing from the first frame on: the 10 MB file opens, and as soon as its first frame is
// painted a paragraph takes the caret and keys are typed one after another for a few seconds.
// Each key's echo (key to repaint) counts whatever the program still does after opening.
int echoAfterOpening(int argc, char** argv, const QString& file, int seconds) {
    ProgramApplication application(argc, argv);
    std::unique_ptr<VestrelApp> root = openUntilPainted(file);
    if (!root)
        return 1;
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    OpenDocument* tab = root->appState()->activeTab();
    const BlockList& blocks = tab->controller().blocks();
    QString paragraph;
    for (int i = 0; i < std::min<int>(40, blocks.size()) && paragraph.isEmpty(); ++i) {
        if (blocks[i]->kind() == BlockKind::Paragraph)
            paragraph = blocks[i]->id();
    }
    QApplication::setActiveWindow(root->window());
    if (!paragraph.isEmpty())
        tab->focus().focus(paragraph, -1);
    PaintCounter paints(root->window());
    // The caret is placed once the field is laid out (a turn of the event loop or two).
    const double focusAsked = sinceFrame.nsecsElapsed() / 1e6;
    while (!qobject_cast<QTextEdit*>(QApplication::focusWidget()) && sinceFrame.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double focused = sinceFrame.nsecsElapsed() / 1e6;
    QWidget* target = QApplication::focusWidget();
    std::printf("(echo) %d blocks; the caret asked for %.1f ms and in the field %.1f ms after "
                "the first frame (%s)\n",
                int(blocks.size()), focusAsked, focused,
                target ? target->metaObject()->className() : "nothing");
    QList<double> echoes;
    double worst = 0;
    double worstAt = 0;
    while (target && sinceFrame.elapsed() < seconds * 1000) {
        const double at = sinceFrame.nsecsElapsed() / 1e6;
        const double ms =
            timeToPaint(paints, [&] { typeKey(target, Qt::Key_A, QStringLiteral("a")); });
        if (ms < 0)
            break;
        echoes << ms;
        if (ms > 50)
            std::printf("(echo) a key typed %.0f ms after the first frame took %.1f ms\n", at, ms);
        if (ms > worst) {
            worst = ms;
            worstAt = at;
        }
    }
    std::printf("(echo) %d keys in the first %d s after the first frame: median %.2f ms, p99 "
                "%.2f ms, worst %.2f ms (typed %.0f ms after the first frame), first key %.2f "
                "ms\n",
                int(echoes.size()), seconds, median(echoes), percentile(echoes, 0.99), worst,
                worstAt, echoes.value(0, -1));
    std::fflush(stdout);
    std::_Exit(0);
}

// Source mode on the 10 MB file: switching to it until the source field's first frame, and
// typing in it (its Markdown colouring included), against a QPlainTextEdit given the same text.
int sourceMode(int argc, char** argv, const QString& file, int keystrokes) {
    ProgramApplication application(argc, argv);
    std::unique_ptr<VestrelApp> root = openUntilPainted(file);
    if (!root)
        return 1;
    waitMs(1000);
    bool sourcePainted = false;
    FirstPaintProbe sourceProbe(
        [](QWidget* w) {
            auto* field = qobject_cast<QPlainTextEdit*>(w->parentWidget());
            return field && field->viewport() == w && isInShownEditor(w);
        },
        [&] { sourcePainted = true; });
    QElapsedTimer switching;
    switching.start();
    root->appState()->toggleSourceMode();
    while (!sourcePainted && switching.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double switchMs = switching.nsecsElapsed() / 1e6;
    waitMs(500);
    QWidget* target = QApplication::focusWidget();
    auto* field = qobject_cast<QPlainTextEdit*>(target);
    if (!field) {
        // The keyboard may be elsewhere: the source field is the shown editor's text field.
        for (QPlainTextEdit* candidate : root->window()->findChildren<QPlainTextEdit*>()) {
            if (isInShownEditor(candidate))
                field = candidate;
        }
    }
    QList<double> typed;
    if (field) {
        QApplication::setActiveWindow(root->window());
        field->setFocus();
        QTextCursor cursor(field->document()->findBlockByNumber(2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        field->setTextCursor(cursor);
        PaintCounter paints(root->window());
        typed = typeKeys(paints, field, keystrokes);
    }

    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return 1;
    const QString text = QString::fromUtf8(input.readAll());
    QPlainTextEdit peer;
    peer.resize(kWindowWidth, kWindowHeight);
    bool peerPainted = false;
    FirstPaintProbe peerProbe([&peer](QWidget* w) { return w == peer.viewport(); },
                              [&] { peerPainted = true; });
    QElapsedTimer peerTimer;
    peerTimer.start();
    peer.setPlainText(text);
    peer.show();
    while (!peerPainted && peerTimer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double peerMs = peerTimer.nsecsElapsed() / 1e6;
    waitMs(300);
    QApplication::setActiveWindow(&peer);
    peer.setFocus();
    QTextCursor cursor(peer.document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    peer.setTextCursor(cursor);
    PaintCounter peerPaints(&peer);
    const QList<double> peerTyped = typeKeys(peerPaints, &peer, keystrokes);

    std::printf("(source mode, 10 MB) switching to the first frame: yorv %.1f ms, "
                "QPlainTextEdit given the text %.1f ms, ratio %.2f\n",
                switchMs, peerMs, switchMs / peerMs);
    printPair("(source mode) keystroke, median ", typed, peerTyped, 0.5);
    printPair("(source mode) keystroke, p99    ", typed, peerTyped, 0.99);
    std::fflush(stdout);
    std::_Exit(0);
}

// A file of about `blocks` top-level blocks, cut from the generated corpus.
QByteArray corpusOfBlocks(int blocks) {
    const QByteArray sample = generatedCorpus(512 * 1024, 42);
    const qsizetype sampleBlocks =
        VestrelDocument::fromMarkdown(QString::fromUtf8(sample)).blocks.size();
    const double bytesPerBlock = double(sample.size()) / std::max<qsizetype>(1, sampleBlocks);
    return generatedCorpus(qsizetype(blocks * bytesPerBlock), 42);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--open-editor") == 0)
        return openEditor(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--open-peer") == 0)
        return openPeer(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && qstrcmp(argv[1], "--source") == 0)
        return sourceMode(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--interact") == 0)
        return interact(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                        argc == 5 && qstrcmp(argv[4], "--no-scroll") == 0);
    if (argc == 4 && qstrcmp(argv[1], "--echo") == 0)
        return echoAfterOpening(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc >= 2 && qstrcmp(argv[1], "--write-big") == 0) {
        QCoreApplication app(argc, argv);
        const double megabytes = argc > 3 ? std::atof(argv[3]) : 10.0;
        return writeFile(QString::fromLocal8Bit(argv[2]),
                         generatedCorpus(qsizetype(megabytes * 1024 * 1024), 42))
                   ? 0
                   : 1;
    }
    if (argc == 3 && qstrcmp(argv[1], "--write-blocks") == 0) {
        QCoreApplication app(argc, argv);
        return writeFile(QString::fromLocal8Bit(argv[2]), corpusOfBlocks(10000)) ? 0 : 1;
    }

    if (argc >= 2 && qstrcmp(argv[1], "--typing") == 0) {
        QCoreApplication app(argc, argv);
        QTemporaryDir dir;
        const QString blocksFile = dir.filePath(QStringLiteral("blocks.md"));
        if (!writeFile(blocksFile, corpusOfBlocks(10000)))
            return 1;
        QTemporaryDir home;
        QProcess child;
        child.setProcessEnvironment(freshEnvironment(home.path()));
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--interact"), blocksFile,
                     argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("300")});
        child.waitForFinished(-1);
        return child.exitCode();
    }

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 10.0;
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.md"));
    const QByteArray bytes = generatedCorpus(qsizetype(megabytes * 1024 * 1024), 42);
    const QString blocksFile = dir.filePath(QStringLiteral("blocks.md"));
    if (!writeFile(big, bytes) || !writeFile(blocksFile, corpusOfBlocks(10000)))
        return 1;
    const bool display = qEnvironmentVariableIsSet("DISPLAY");
    const bool ghostwriter =
        display && !QStandardPaths::findExecutable(QStringLiteral("ghostwriter")).isEmpty();
    std::printf("file: %.2f MB of Markdown, %d runs each, platform %s%s\n",
                bytes.size() / 1048576.0, runs, display ? "xcb" : "offscreen",
                ghostwriter ? "" : " (ghostwriter not run: it needs a display and its package)");
    std::fflush(stdout);

    QList<double> ours, oursWindow, peer, gw, gwText;
    QList<double> oursRss, oursIdleRss, peerRss, gwRss, gwAllRss;
    for (int i = 0; i < runs; ++i) {
        const Opened a = timeChild(QStringLiteral("--open-editor"), big);
        const Opened b = timeChild(QStringLiteral("--open-peer"), big);
        ours << a.firstFrameMs;
        oursRss << a.rssKb;
        oursIdleRss << a.idleRssKb;
        peer << b.firstFrameMs;
        peerRss << b.rssKb;
        if (ghostwriter) {
            oursWindow << timeWindow(QStringLiteral(YORV_PROGRAM), big, false).firstFrameMs;
            const PeerOpened g = timeWindow(QStringLiteral("ghostwriter"), big, true);
            gw << g.firstFrameMs;
            gwText << g.textShownMs;
            gwRss << g.rssKb;
            gwAllRss << g.rssWithHelpersKb;
        }
    }
    const double oursMs = median(ours);
    std::printf("(a) launch to first painted frame, 10 MB (median of %d):\n", runs);
    std::printf("    yorv            %8.1f ms\n", oursMs);
    std::printf("    QPlainTextEdit  %8.1f ms   ratio yorv / peer %.2f\n", median(peer),
                oursMs / median(peer));
    if (ghostwriter) {
        std::printf("    ghostwriter     %8.1f ms   ratio yorv / ghostwriter %.2f (its window, "
                    "before the text shows)\n",
                    median(gw), oursMs / median(gw));
        std::printf("  first painted window, both watched from outside (screen grabs):\n");
        std::printf("    yorv            %8.1f ms   (says which file it is opening)\n",
                    median(oursWindow));
        std::printf("    ghostwriter     %8.1f ms   ratio yorv / ghostwriter %.2f\n", median(gw),
                    median(oursWindow) / median(gw));
        const int shown =
            int(std::count_if(gwText.begin(), gwText.end(), [](double ms) { return ms >= 0; }));
        if (shown == gwText.size())
            std::printf("    ghostwriter showing the text %8.1f ms   ratio yorv / ghostwriter "
                        "%.2f\n",
                        median(gwText), oursMs / median(gwText));
        else
            std::printf("    ghostwriter showing the text: not within %d s in %d of %d runs "
                        "(ratio yorv / ghostwriter below %.2f)\n",
                        kGhostwriterWaitMs / 1000, int(gwText.size()) - shown, int(gwText.size()),
                        oursMs / kGhostwriterWaitMs);
    }
    const double fileMb = bytes.size() / 1048576.0;
    const double oursMb = median(oursRss) / 1024.0;
    std::printf("(c) resident memory %d ms after the first frame:\n", kSettleMs);
    std::printf("    yorv            %8.1f MB   %.1fx the file's size\n", oursMb, oursMb / fileMb);
    const double idleMb = median(oursIdleRss) / 1024.0;
    std::printf("    yorv, %d ms after the first frame %8.1f MB   %.1fx the file's size\n", kIdleMs,
                idleMb, idleMb / fileMb);
    std::printf("    QPlainTextEdit  %8.1f MB   ratio yorv / peer %.2f\n", median(peerRss) / 1024.0,
                median(oursRss) / median(peerRss));
    if (ghostwriter) {
        std::printf("    ghostwriter     %8.1f MB   ratio yorv / ghostwriter %.2f\n",
                    median(gwRss) / 1024.0, median(oursRss) / median(gwRss));
        std::printf("    ghostwriter with its web-view helpers %8.1f MB   ratio %.2f\n",
                    median(gwAllRss) / 1024.0, median(oursRss) / median(gwAllRss));
    }
    std::fflush(stdout);

    // (b) and (d) in a child of their own, with a fresh home.
    QTemporaryDir home;
    QProcess child;
    child.setProcessEnvironment(freshEnvironment(home.path()));
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--interact"), blocksFile, QStringLiteral("300")});
    child.waitForFinished(-1);
    QTemporaryDir sourceHome;
    QProcess source;
    source.setProcessEnvironment(freshEnvironment(sourceHome.path()));
    source.setProcessChannelMode(QProcess::ForwardedChannels);
    source.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--source"), big, QStringLiteral("100")});
    source.waitForFinished(-1);
    return (oursMs > 0 && median(peer) > 0) ? 0 : 1;
}
