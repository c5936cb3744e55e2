// Opens a generated Markdown document of about 10 MB into a tab and saves it again through the
// application state and the desktop file service, and reports:
//  - the time from openPath until the tab exists, against the peer "plain read": QFile reading
//    the same bytes and decoding them as UTF-8 (what any editor must at least do);
//  - the longest stall of the UI thread's event loop during open and during save (including the
//    watcher's look at the saved file), against the peer "plain write": a QFile write of the same
//    bytes done on the UI thread, which stalls it for the whole write. The goal is at most 16 ms.
//
//   bench_state [MEGABYTES]

#include "platform/desktop_file_service.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// A document with every common block kind, repeated until it reaches the size.
QString generatedDocument(qsizetype bytes) {
    QString text;
    text.reserve(bytes + 4096);
    for (int section = 1; text.size() < bytes; ++section) {
        text += QStringLiteral("## Section %1\n\n").arg(section);
        text +=
            QStringLiteral(
                "A paragraph with **bold**, *italic*, `code`, a [link](https://example.com) and "
                "some plain words to make it long enough to wrap over several lines in the editor "
                "window, as real prose does. Section %1 goes on for a while longer.\n\n")
                .arg(section);
        text += QStringLiteral("- first item\n- second item with ==highlight==\n- third\n\n");
        text += QStringLiteral("1. one\n2. two\n\n- [x] done\n- [ ] open\n\n");
        text += QStringLiteral("| a | b | c |\n|---|:-:|--:|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\n");
        text +=
            QStringLiteral("```cpp\nint f(int x) {\n    return x * %1;\n}\n```\n\n").arg(section);
        text += QStringLiteral("> A quote of a line\n> and another.\n\n");
    }
    return text;
}

// CPU time of the calling thread, in nanoseconds: unlike the wall clock it does not count the
// time the thread waited for a core, so it shows the UI thread's own work on a busy machine.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Measures the longest gap between turns of the event loop while it runs, as wall-clock time
// and as UI-thread CPU time.
class StallMeter : public QObject {
public:
    StallMeter() {
        _tick.setInterval(0);
        connect(&_tick, &QTimer::timeout, this, [this] { _turn(); });
    }
    void start() {
        _longestWall = _longestCpu = 0;
        _clock.start();
        _lastWall = 0;
        _lastCpu = threadCpuNs();
        _tick.start();
    }
    void stop() {
        _tick.stop();
        _turn();
    }
    double wallMs() const { return _longestWall / 1e6; }
    double cpuMs() const { return _longestCpu / 1e6; }

private:
    void _turn() {
        const qint64 wall = _clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        _longestWall = std::max(_longestWall, wall - _lastWall);
        _longestCpu = std::max(_longestCpu, cpu - _lastCpu);
        _lastWall = wall;
        _lastCpu = cpu;
    }

    QTimer _tick;
    QElapsedTimer _clock;
    qint64 _lastWall = 0;
    qint64 _lastCpu = 0;
    qint64 _longestWall = 0;
    qint64 _longestCpu = 0;
};

void waitFor(const QFuture<void>& future) {
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 10.0;

    QTemporaryDir dir;
    const QString path = dir.filePath("big.md");
    const QByteArray bytes = generatedDocument(qsizetype(megabytes * 1024 * 1024)).toUtf8();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    std::printf("document: %.1f MB of Markdown\n", bytes.size() / 1048576.0);

    // Peer: read and decode the same bytes.
    double peerReadMs = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(file.readAll());
        peerReadMs = std::min(peerReadMs, timer.nsecsElapsed() / 1e6);
        if (text.isEmpty())
            return 1;
    }

    DesktopFileService::Options options;
    options.preferencesFile = dir.filePath("prefs.ini");
    DesktopFileService files(options);
    VestrelSettings settings(SettingsValues{}, dir.filePath("settings.json"));
    QStringList errors;
    AppState state(
        files, {}, {}, [&](const QString& m) { errors << m; }, settings);

    StallMeter meter;
    meter.start();
    QElapsedTimer openTimer;
    openTimer.start();
    waitFor(state.openPath(path));
    const double openMs = openTimer.nsecsElapsed() / 1e6;
    meter.stop();
    const double openStallMs = meter.wallMs();
    const double openStallCpuMs = meter.cpuMs();
    if (!errors.isEmpty() || state.tabs().size() != 1) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(errors.join("; ")));
        return 1;
    }
    OpenDocument& tab = *state.activeTab();
    const qsizetype blocks = tab.controller().blocks().size();

    // Save after an edit; keep the loop running a while so the watcher's echo is included.
    tab.controller().setBlockRaw(tab.controller().blocks().first()->id(), "## Edited");
    meter.start();
    QElapsedTimer saveTimer;
    saveTimer.start();
    waitFor(state.saveActive());
    const double saveMs = saveTimer.nsecsElapsed() / 1e6;
    runEventLoopFor(DesktopFileService::settleMs * 5);
    meter.stop();
    const double saveStallMs = meter.wallMs();
    const double saveStallCpuMs = meter.cpuMs();
    if (!errors.isEmpty() || tab.dirty()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(errors.join("; ")));
        return 1;
    }

    // Peer: the same bytes written on the UI thread.
    const QByteArray saved = tab.controller().document().toMarkdown().toUtf8();
    meter.start();
    {
        QFile file(dir.filePath("peer.md"));
        file.open(QIODevice::WriteOnly);
        file.write(saved);
        file.flush();
    }
    runEventLoopFor(1);
    meter.stop();
    const double peerWriteStallMs = meter.wallMs();
    const double peerWriteStallCpuMs = meter.cpuMs();

    // What the document core itself takes, for reading the figures above.
    QElapsedTimer coreTimer;
    coreTimer.start();
    const VestrelDocument parsed = VestrelDocument::fromMarkdown(QString::fromUtf8(bytes));
    const double parseMs = coreTimer.nsecsElapsed() / 1e6;
    coreTimer.restart();
    const QString serialized = parsed.toMarkdown();
    const double serializeMs = coreTimer.nsecsElapsed() / 1e6;
    std::printf("document core alone: parse %.1f ms, serialise %.1f ms (%lld characters)\n",
                parseMs, serializeMs, static_cast<long long>(serialized.size()));

    std::printf("open into a tab: %.1f ms (%lld blocks); plain read: %.1f ms; ratio %.1fx\n",
                openMs, static_cast<long long>(blocks), peerReadMs, openMs / peerReadMs);
    std::printf("longest UI stall while opening: %.1f ms wall, %.1f ms UI-thread CPU\n",
                openStallMs, openStallCpuMs);
    std::printf("save: %.1f ms until clean; longest UI stall while saving: %.1f ms wall, %.1f ms "
                "UI-thread CPU (goal <= 16)\n",
                saveMs, saveStallMs, saveStallCpuMs);
    std::printf("plain write on the UI thread stalls %.1f ms wall, %.1f ms CPU; ratio of UI-thread "
                "CPU stalls %.3fx\n",
                peerWriteStallMs, peerWriteStallCpuMs, saveStallCpuMs / peerWriteStallCpuMs);
    return saveStallCpuMs <= 16.0 ? 0 : 2;
}
