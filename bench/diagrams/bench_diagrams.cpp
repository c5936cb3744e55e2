// Diagrams drawn by the shared Mermaid page. Mermaid's own command line needs a browser download,
// so the peer is the service's own cold path (the first diagram, which starts the engine).
//
//   bench_diagrams
//
// Prints:
//   1. the first render with no engine yet; the warm median over 20 distinct diagrams; the ratio
//      warm / first; a cache-hit re-show;
//   2. the proportional set size (PSS) of this process plus the engine's child processes with 0,
//      1 and 50 diagrams shown;
//   3. a column of 50 diagrams scrolled top to bottom while they render: the longest and the
//      99th-percentile lateness of a 1 ms timer (goal: at most 16 ms), and the time until all
//      50 are drawn.

#include "editor/diagram_render_service.h"
#include "editor/mermaid_diagram_view.h"
#include "editor/web_engine_graphics.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

QString diagram(int i) {
    if (i % 2 == 0)
        return QStringLiteral(
                   "graph TD\n  A%1[Start %1] --> B%1{Check %1}\n  B%1 -->|yes| C%1[Done]\n"
                   "  B%1 -->|no| D%1[Retry]\n  D%1 --> A%1\n")
            .arg(i);
    return QStringLiteral("sequenceDiagram\n  Alice->>Bob: Hello %1\n  Bob-->>Alice: Reply %1\n"
                          "  Alice->>Carol: Forward %1\n")
        .arg(i);
}

std::unique_ptr<MermaidDiagramView> makeView(const QString& source, QWidget* parent = nullptr) {
    return std::make_unique<MermaidDiagramView>(
        source, false, QColor(0xF6, 0xF8, 0xFE), QColor(0x25, 0x63, 0xEB), QColor(0x1A, 0x1A, 0x1A),
        std::make_shared<MermaidExportController>(), parent);
}

bool waitFor(const std::function<bool()>& done, int ms = 120000) {
    return QTest::qWaitFor(done, ms);
}

qint64 pssKb(const QString& pid) {
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// This process and every process below it.
qint64 totalPssKb() {
    QHash<QString, QString> parent;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() > 1)
            parent.insert(entry, fields[1]);
    }
    const QString self = QString::number(getpid());
    qint64 total = 0;
    for (auto it = parent.constBegin(); it != parent.constEnd(); ++it) {
        QString p = it.key();
        for (int depth = 0; depth < 8 && !p.isEmpty() && p != QLatin1String("0"); ++depth) {
            if (p == self) {
                total += pssKb(it.key());
                break;
            }
            p = parent.value(p);
        }
    }
    return total;
}

double percentile(QList<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[std::min<qsizetype>(v.size() - 1, qsizetype(v.size() * p))];
}

} // namespace

int main(int argc, char** argv) {
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    deferWebEngineGraphics();
    QApplication app(argc, argv);
    DiagramRenderService& service = DiagramRenderService::instance();
    const qint64 pss0 = totalPssKb();

    // 1. First and warm renders.
    QElapsedTimer clock;
    clock.start();
    auto first = makeView(diagram(1000));
    if (!waitFor([&] { return first->hasPicture() || first->errorText(); })) {
        std::fprintf(stderr, "the first diagram did not render\n");
        return 1;
    }
    const double firstMs = clock.nsecsElapsed() / 1e6;
    const qint64 pss1 = totalPssKb();
    QList<double> warm;
    for (int i = 0; i < 20; ++i) {
        clock.restart();
        auto view = makeView(diagram(2000 + i));
        waitFor([&] { return view->hasPicture() || view->errorText(); });
        warm.append(clock.nsecsElapsed() / 1e6);
    }
    clock.restart();
    auto again = makeView(diagram(1000));
    const double hitMs = clock.nsecsElapsed() / 1e6;
    const double warmMedian = percentile(warm, 0.5);
    std::printf("first render (engine start, page load, Mermaid): %.0f ms\n", firstMs);
    std::printf("warm render, median of 20 distinct diagrams:     %.0f ms\n", warmMedian);
    std::printf("ratio warm / first:                              %.3f\n", warmMedian / firstMs);
    std::printf("cache-hit re-show (view made with its picture):  %.2f ms (picture %s)\n", hitMs,
                again->hasPicture() ? "shown" : "missing");

    // 3. Fifty diagrams in a scrolled column.
    service.clearCache();
    QScrollArea area;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    QList<MermaidDiagramView*> views;
    QList<double> lateness;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        lateness.append(std::max(0.0, tick.nsecsElapsed() / 1e6 - 1));
        tick.restart();
    });
    tick.start();
    timer.start();
    clock.restart();
    for (int i = 0; i < 50; ++i) {
        auto* view = new MermaidDiagramView(diagram(3000 + i), false, QColor(0xF6, 0xF8, 0xFE),
                                            QColor(0x25, 0x63, 0xEB), QColor(0x1A, 0x1A, 0x1A),
                                            std::make_shared<MermaidExportController>(), column);
        layout->addWidget(view);
        views.append(view);
    }
    area.setWidget(column);
    area.setWidgetResizable(true);
    area.resize(900, 700);
    area.show();
    auto allDrawn = [&] {
        return std::all_of(views.begin(), views.end(),
                           [](MermaidDiagramView* v) { return v->hasPicture() || v->errorText(); });
    };
    while (!allDrawn() && clock.elapsed() < 300000) {
        QScrollBar* bar = area.verticalScrollBar();
        bar->setValue(std::min(bar->maximum(), bar->value() + 40));
        QTest::qWait(16);
    }
    const double allMs = clock.nsecsElapsed() / 1e6;
    timer.stop();
    const qint64 pss50 = totalPssKb();
    std::printf("50 diagrams scrolled while rendering: all drawn after %.0f ms\n", allMs);
    std::printf("UI stall (lateness of a 1 ms timer): longest %.1f ms, 99th percentile %.1f ms "
                "(goal <= 16 ms)\n",
                percentile(lateness, 1.0), percentile(lateness, 0.99));

    // 2. Memory.
    std::printf("PSS of this process and the engine's processes: 0 diagrams %.0f MB, 1 diagram "
                "%.0f MB, 50 diagrams %.0f MB\n",
                pss0 / 1024.0, pss1 / 1024.0, pss50 / 1024.0);
    return 0;
}
