// Two figures for the settings panel, each against a peer measured in the same run:
//   1. From asking for the panel to its first painted frame, against the same for the command
//      palette (both open in a modal layer over the same window).
//   2. From one "Font size" step to the next painted frame of the editor area, with a 1 MB
//      document open, against the same step with a one-screen document.
// Every figure is the median of RUNS runs.
//   bench_settings_panel [RUNS]
#include "corpus.h"
#include "editor_probe.h"

#include "platform/file_service.h"
#include "plugins/command_registry.h"
#include "settings/panels/settings_panel.h"
#include "settings/vestrel_settings.h"
#include "shell/app_shell.h"
#include "shell/command_palette.h"
#include "shell/modal_overlay.h"
#include "shell/vestrel_window.h"
#include "state/app_state.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Milliseconds from start() to the first paint of a widget that counts accepts.
double timeToPaint(const std::function<void()>& start, std::function<bool(QWidget*)> counts) {
    QEventLoop loop;
    QElapsedTimer timer;
    double elapsed = -1;
    FirstPaintProbe probe(std::move(counts), [&] {
        elapsed = timer.nsecsElapsed() / 1e6;
        loop.quit();
    });
    // A view that does not repaint at all counts as none (-1) after two seconds.
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    timer.start();
    start();
    if (elapsed < 0)
        loop.exec();
    return elapsed;
}

template <typename T> bool inside(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<T*>(w))
            return true;
    }
    return false;
}

void closeOverlay(QWidget* window) {
    while (ModalOverlay* overlay = ModalOverlay::top(window)) {
        overlay->closeOverlay();
        QApplication::processEvents();
        delete overlay;
    }
    QApplication::processEvents();
}

struct Window {
    std::shared_ptr<VestrelSettings> settings =
        std::make_shared<VestrelSettings>(SettingsValues{}, QString());
    std::unique_ptr<FileService> files = FileService::create();
    CommandRegistry commands;
    std::unique_ptr<AppState> state;
    std::unique_ptr<VestrelWindow> window;
    AppShell* shell = nullptr;

    explicit Window(const QString& file) {
        state = std::make_unique<AppState>(
            *files, [](OpenDocument&) {}, [](OpenDocument&) {}, [](const QString&) {}, *settings);
        auto init = state->init();
        while (!init.isFinished())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!file.isEmpty()) {
            auto open = state->openPath(file);
            while (!open.isFinished())
                QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        window = std::make_unique<VestrelWindow>();
        shell = new AppShell(*state, commands, *settings, *files, nullptr, nullptr);
        window->setCentralWidget(shell);
        window->resize(1280, 860);
        window->show();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }
    ~Window() {
        closeOverlay(window.get());
        window.reset();
        state->dispose();
    }
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    VestrelTheme::fromDef(themeByName("Light")).apply(&application);

    // 1. First paint of the panel and of the palette.
    QList<double> panel, palette;
    {
        Window w({});
        for (int i = 0; i < runs + 1; ++i) {
            const double p = timeToPaint([&] { w.shell->openSettings(); },
                                         [](QWidget* x) { return inside<SettingsPanel>(x); });
            closeOverlay(w.window.get());
            const double c = timeToPaint([&] { w.shell->openCommandPalette(); },
                                         [](QWidget* x) { return inside<CommandPalette>(x); });
            closeOverlay(w.window.get());
            if (i > 0) { // the first opening of each also loads fonts and styles
                panel << p;
                palette << c;
            }
        }
    }
    std::printf("settings panel, open to first paint: %.2f ms (median of %d)\n", median(panel),
                runs);
    std::printf("command palette, open to first paint: %.2f ms\n", median(palette));
    std::printf("ratio panel / palette: %.2f\n", median(panel) / median(palette));

    // 2. One font-size step, large document against one screen.
    QTemporaryDir dir;
    const QString large = writeFile(dir, "large.md", generatedCorpus(1024 * 1024, 7));
    const QString small = writeFile(dir, "small.md", generatedCorpus(2 * 1024, 7));
    const auto stepTimes = [&](const QString& file) {
        Window w(file);
        QList<double> times;
        for (int i = 0; i < runs + 1; ++i) {
            const double size = (i % 2) ? 17.0 : 18.0;
            const double t = timeToPaint(
                [&] { w.settings->update([&] { w.settings->fontSize = size; }); }, isInShownEditor);
            if (i > 0 && t >= 0)
                times << t;
        }
        return times;
    };
    const QList<double> big = stepTimes(large);
    const QList<double> screen = stepTimes(small);
    std::printf("font size step, 1 MB document: %.2f ms\n", median(big));
    std::printf("font size step, one-screen document: %.2f ms\n", median(screen));
    std::printf("ratio 1 MB / one screen: %.2f (goal: at most 1.5)\n",
                median(big) / median(screen));
    return 0;
}
