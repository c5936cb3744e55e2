// Time from process start to the first frame that shows a 1 MB Markdown file: the editor
// (the same start-up as the yorv program: settings, services, window, file) against a bare Qt
// window that reads the same file into a plain text field. Each run is a fresh process; the
// parent times it from launch until the child reports its first painted frame: of the editor
// area showing the file (whichever view the shell puts there), or of the plain text field.
//   bench_startup [RUNS] [MEGABYTES]
#include "app.h"
#include "corpus.h"
#include "editor_probe.h"
#include "settings/vestrel_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Reports the first painted frame, then ends the process.
void reportPainted() {
    std::fputs("painted\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

int runEditor(int argc, char** argv, const QString& file) {
    VestrelApp::prepareStart();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Yorv"));
    // The first frame of the editor area showing the file, whichever view the shell puts there.
    FirstPaintProbe probe(isInShownEditor, reportPainted);
    QFutureWatcher<std::shared_ptr<VestrelSettings>> loading;
    std::unique_ptr<VestrelApp> root;
    QObject::connect(&loading, &QFutureWatcherBase::finished, &application, [&] {
        root = std::make_unique<VestrelApp>(loading.result(), file);
        root->show();
    });
    loading.setFuture(VestrelSettings::load());
    return application.exec();
}

int runPeer(int argc, char** argv, const QString& file) {
    QApplication application(argc, argv);
    QPlainTextEdit field;
    FirstPaintProbe probe(
        [&field](QWidget* w) { return w == field.viewport() && !field.document()->isEmpty(); },
        reportPainted);
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return 1;
    field.setPlainText(QString::fromUtf8(input.readAll()));
    field.resize(1100, 760);
    field.show();
    return application.exec();
}

// Milliseconds from launching the child until it reports its first painted text.
double timeChild(const QString& mode, const QString& file, const QString& home) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    if (!env.contains(QStringLiteral("DISPLAY")) &&
        !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {mode, file});
    if (!child.waitForStarted())
        return -1;
    QByteArray output;
    while (!output.contains("painted") && child.waitForReadyRead(30000))
        output += child.readAllStandardOutput();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    child.kill();
    child.waitForFinished();
    return output.contains("painted") ? elapsed : -1;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--editor") == 0)
        return runEditor(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--peer") == 0)
        return runPeer(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 1.0;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.md"));
    const QByteArray bytes = generatedCorpus(qsizetype(megabytes * 1024 * 1024), 7);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return 1;
    out.close();
    std::printf("file: %.2f MB of Markdown, %d runs each, platform %s\n", bytes.size() / 1048576.0,
                runs, qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");

    QList<double> editor, peer;
    for (int i = 0; i < runs; ++i) {
        // A fresh home each run: no settings, no recent files, as on a first start.
        QTemporaryDir home;
        editor << timeChild(QStringLiteral("--editor"), file, home.path());
        peer << timeChild(QStringLiteral("--peer"), file, home.path());
    }
    const double editorMs = median(editor);
    const double peerMs = median(peer);
    std::printf("yorv start to first painted frame:     %8.1f ms (median)\n", editorMs);
    std::printf("peer (bare Qt window, QPlainTextEdit): %8.1f ms (median)\n", peerMs);
    if (editorMs <= 0 || peerMs <= 0)
        return 1;
    std::printf("ratio (peer / yorv, above 1 is faster): %.2f\n", peerMs / editorMs);
    return 0;
}
