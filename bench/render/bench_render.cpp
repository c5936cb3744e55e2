// Code colouring against node running the same highlight.js bundle, and how long the UI thread
// is held while the colours arrive and are applied.
//
//   bench_render [--lines N] [--runs R]
//
// Prints:
//   1. the time to highlight N lines (default 5,000) of C++ on the script worker, and node's
//      time for the same call on the same bundle (both warm; median of R runs); the ratio
//      ours / node (above 1.0 means slower than node);
//   2. the longest stall of the UI thread's event loop while the request runs on the worker and
//      while the colours are applied to a shown code view, sliced (goal: at most 16 ms), and,
//      for comparison, applied in one go.

#include "editor/code_highlight.h"
#include "editor/script_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

QString makeCode(int lines) {
    QString out;
    int n = 0;
    while (n < lines) {
        const QString i = QString::number(n);
        out += QStringLiteral("// Sums the even numbers of block ") + i + QStringLiteral(".\n");
        out += QStringLiteral("template <typename T>\n");
        out += QStringLiteral("int sumEven") + i + QStringLiteral("(const std::vector<T>& v) {\n");
        out += QStringLiteral("    int total = 0; /* running total */\n");
        out += QStringLiteral("    for (auto x : v) if (x % 2 == 0) total += x * 0x1F;\n");
        out += QStringLiteral("    std::string path = \"notes/") + i + QStringLiteral("/a.md\";\n");
        out += QStringLiteral("    return total > 10 ? total : -1;\n");
        out += QStringLiteral("}\n");
        n += 8;
    }
    return out;
}

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Node's time for yorvHighlight.runs on the embedded bundle, warm, in ms per run: wall clock,
// and CPU time in *cpu.
QList<double> nodeTimes(const QString& code, int runs, QList<double>* cpu) {
    QTemporaryDir dir;
    const QString prelude = dir.filePath("prelude.js");
    const QString bundle = dir.filePath("highlight.js");
    const QString input = dir.filePath("code.txt");
    QFile::copy(":/assets/js/prelude.js", prelude);
    QFile::copy(":/assets/js/highlight.js", bundle);
    QFile f(input);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(code.toUtf8());
    f.close();
    const QString script = QStringLiteral(R"(
const vm = require('vm'), fs = require('fs');
const ctx = vm.createContext({console});
vm.runInContext(fs.readFileSync(process.argv[1], 'utf8'), ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), ctx);
ctx.code = fs.readFileSync(process.argv[3], 'utf8');
vm.runInContext('yorvHighlight.runs("int x = 1;", "cpp")', ctx);
const times = [], cpu = [];
for (let i = 0; i < %1; ++i) {
  const t = process.hrtime.bigint();
  const c = process.cpuUsage();
  vm.runInContext('yorvHighlight.runs(code, "cpp")', ctx);
  const used = process.cpuUsage(c);
  times.push(Number(process.hrtime.bigint() - t) / 1e6);
  cpu.push((used.user + used.system) / 1e3);
}
console.log(times.join(' '));
console.log(cpu.join(' '));
)")
                               .arg(runs);
    QProcess node;
    node.start(QStringLiteral(YORV_NODE_EXECUTABLE), {"-e", script, prelude, bundle, input});
    if (!node.waitForFinished(600000) || node.exitCode() != 0) {
        fprintf(stderr, "node failed: %s\n", node.readAllStandardError().constData());
        return {};
    }
    const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
    QList<double> times;
    for (const QByteArray& t : lines.value(0).split(' '))
        times << t.toDouble();
    for (const QByteArray& t : lines.value(1).split(' '))
        *cpu << t.toDouble();
    return times;
}

// Formulas for the TeX figure: common constructs, each made distinct by its index.
QStringList makeFormulas(int count) {
    const QStringList shapes{
        "\\frac{a_{%1}+b}{c^2}",
        "\\sum_{i=0}^{%1} \\binom{n}{i} x^i",
        "\\begin{pmatrix} %1 & 2 \\\\ 3 & 4 \\end{pmatrix}",
        "\\left( \\int_0^{%1} f(x)\\,dx \\right)^2",
        "\\sqrt[3]{x^{%1}} + \\alpha \\cdot \\vec{v}",
        "E_{%1} = mc^2 \\tag{%1}",
    };
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << shapes[i % shapes.size()].arg(i);
    return out;
}

// Node's time for rendering every formula with the embedded MathJax bundle, warm, in ms.
double nodeMathTime(const QStringList& formulas) {
    QTemporaryDir dir;
    const QString prelude = dir.filePath("prelude.js");
    const QString bundle = dir.filePath("mathjax.js");
    const QString input = dir.filePath("formulas.json");
    QFile::copy(":/assets/js/prelude.js", prelude);
    QFile::copy(":/assets/js/mathjax.js", bundle);
    QFile f(input);
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    f.write(QJsonDocument(QJsonArray::fromStringList(formulas)).toJson());
    f.close();
    const QString script = QStringLiteral(R"(
const vm = require('vm'), fs = require('fs');
const ctx = vm.createContext({console});
vm.runInContext(fs.readFileSync(process.argv[1], 'utf8'), ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), ctx);
ctx.formulas = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
vm.runInContext('yorvMath.render("x", true)', ctx);
const t = process.hrtime.bigint();
vm.runInContext('for (const f of formulas) yorvMath.render(f, true)', ctx);
console.log(Number(process.hrtime.bigint() - t) / 1e6);
)");
    QProcess node;
    node.start(QStringLiteral(YORV_NODE_EXECUTABLE), {"-e", script, prelude, bundle, input});
    if (!node.waitForFinished(600000) || node.exitCode() != 0)
        return 0;
    return node.readAllStandardOutput().trimmed().toDouble();
}

// Measures the longest gap between turns of the UI thread's event loop while running.
class StallMeter : public QObject {
public:
    StallMeter() {
        // A 1 ms tick rather than a busy 0 ms one, which would take a core from the worker.
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
    }
    void start() {
        _longest = 0;
        _clock.start();
        _last = 0;
        _timer.start();
    }
    double stopMs() {
        _timer.stop();
        _longest = std::max(_longest, _clock.nsecsElapsed() - _last);
        return _longest / 1e6;
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int lines = 5000;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--lines")
            lines = args[++i].toInt();
        else if (args[i] == "--runs")
            runs = args[++i].toInt();
    }
    // Stalls are wall-clock gaps of the event loop: on a busy machine they include waiting for
    // a core, so the load is printed with them.
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        printf("load average: %s\n", loadavg.readAll().trimmed().constData());
    const QString code = makeCode(lines);
    printf("code: %lld lines of C++, %lld characters\n", qlonglong(code.count('\n')),
           qlonglong(code.size()));

    // 1. Throughput against node on the same bundle.
    ScriptService& service = ScriptService::instance();
    QElapsedTimer load;
    load.start();
    service.codeRunsBlocking(QStringLiteral("int x = 1;"), QStringLiteral("cpp"));
    printf("highlight.js loaded in the script engine: %lld ms\n", load.elapsed());
    // CPU time as well as wall time: on a shared machine the wall clock also counts waiting for
    // a core. While the UI thread waits, the process's CPU time is the worker's.
    QList<double> ours, ourCpu, theirCpu;
    CodeRuns result;
    for (int i = 0; i < runs; ++i) {
        service.clearCaches();
        QElapsedTimer t;
        t.start();
        const double cpuBefore = processCpuMs();
        result = service.codeRunsBlocking(code, QStringLiteral("cpp"));
        ourCpu << processCpuMs() - cpuBefore;
        ours << t.nsecsElapsed() / 1e6;
    }
    const QList<double> theirs = nodeTimes(code, runs, &theirCpu);
    const double ourMs = median(ours);
    const double nodeMs = median(theirs);
    printf("worker (QJSEngine): %.1f ms median of %d (fastest %.1f); %lld runs\n", ourMs, runs,
           *std::min_element(ours.begin(), ours.end()), qlonglong(result.size()));
    printf("node, same bundle:  %.1f ms median of %d (fastest %.1f)\n", nodeMs, int(theirs.size()),
           theirs.isEmpty() ? 0.0 : *std::min_element(theirs.begin(), theirs.end()));
    if (nodeMs > 0)
        printf("ratio ours/node: %.2f\n", ourMs / nodeMs);
    if (!theirCpu.isEmpty() && median(theirCpu) > 0)
        printf("CPU time: worker %.1f ms, node %.1f ms (medians); ratio ours/node: %.2f\n",
               median(ourCpu), median(theirCpu), median(ourCpu) / median(theirCpu));

    // 2. The UI thread while the request runs on the worker.
    service.clearCaches();
    StallMeter meter;
    QEventLoop loop;
    QObject row;
    QObject::connect(&service, &ScriptService::codeReady, &loop, &QEventLoop::quit);
    meter.start();
    QElapsedTimer wall;
    wall.start();
    if (!service.codeRuns(code, QStringLiteral("cpp"), &row))
        loop.exec();
    const double waitStall = meter.stopMs();
    const std::optional<CodeRuns> cached = service.codeRuns(code, QStringLiteral("cpp"), &row);
    printf("request on the worker: answered after %lld ms; longest UI stall meanwhile %.1f ms\n",
           wall.elapsed(), waitStall);

    // 3. Applying the colours to a shown code view.
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view.resize(900, 700);
    view.setPlainText(code);
    view.show();
    app.processEvents();
    QTextCharFormat base;
    base.setForeground(QColor(0x33, 0x33, 0x33));
    CodeColourizer colourizer(view.document());
    QObject::connect(&colourizer, &CodeColourizer::finished, &loop, &QEventLoop::quit);
    double slicedStall = 0;
    double slicedTotal = 0;
    for (bool dark : {false, true}) {
        QElapsedTimer t;
        t.start();
        meter.start();
        colourizer.apply(cached.value_or(CodeRuns{}), base, dark);
        if (colourizer.isRunning())
            loop.exec();
        app.processEvents();
        view.viewport()->repaint();
        slicedStall = std::max(slicedStall, meter.stopMs());
        slicedTotal = std::max(slicedTotal, t.nsecsElapsed() / 1e6);
    }
    QElapsedTimer t;
    t.start();
    colourizer.applyNow(cached.value_or(CodeRuns{}), base, false);
    app.processEvents();
    view.viewport()->repaint();
    const double oneGo = t.nsecsElapsed() / 1e6;
    printf("colours applied in slices of %d ms: longest UI stall %.1f ms (goal <= 16), all "
           "applied after %.1f ms\n",
           CodeColourizer::kSliceMs, slicedStall, slicedTotal);
    printf("colours applied in one go (for comparison): %.1f ms\n", oneGo);

    // 4. TeX: formulas rendered on the worker against node on the same bundle.
    const QStringList formulas = makeFormulas(60);
    QElapsedTimer mathLoad;
    mathLoad.start();
    service.mathBlocking(QStringLiteral("x"), true);
    printf("MathJax loaded in the script engine: %lld ms\n", mathLoad.elapsed());
    QElapsedTimer mathTime;
    mathTime.start();
    int failed = 0;
    for (const QString& f : formulas)
        failed += service.mathBlocking(f, true).ok ? 0 : 1;
    const double ourMath = mathTime.nsecsElapsed() / 1e6;
    const double nodeMath = nodeMathTime(formulas);
    printf("%lld formulas: worker %.1f ms (%.1f ms each, %d failed), node %.1f ms",
           qlonglong(formulas.size()), ourMath, ourMath / formulas.size(), failed, nodeMath);
    if (nodeMath > 0)
        printf("; ratio ours/node: %.2f", ourMath / nodeMath);
    printf("\n");
    printf("engine calls in all: %d\n", service.engineCalls());
    return 0;
}
