// Find over a 10 MB document against ripgrep on the same text.
//
//   bench_find [MEGABYTES] [RUNS]
//
// 1. The generated corpus (as bench_core_parse makes it) is read into a document; the
//    serializer's text of that document is written to a temporary file for ripgrep.
// 2. For a plain word and a regular expression, case-insensitive: the time from update() to the
//    result being taken in on the UI thread, cold (a document never searched: every block's
//    source is serialised) and warm (the same document searched again, sources cached), against `rg
//    --count-matches -i` (-F for the word) on the file, in the same run; medians of RUNS. The
//    counts are printed side by side.
// 3. The longest stall of the event loop (lateness of a 1 ms timer) while a word is typed key by
//    key, and while "(a+)+$" runs into the match limit; and the time until "Search stopped"
//    appears.
#include "corpus.h"
#include "editor/controllers/document_controller.h"
#include "editor/controllers/find_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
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

// Runs the event loop until the controller takes in a result; milliseconds from the update.
double timeSearch(FindController& find, const FindController::Update& update) {
    QEventLoop loop;
    const auto connection =
        QObject::connect(&find, &FindController::searchFinished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    find.update(update);
    if (find.searching())
        loop.exec();
    QObject::disconnect(connection);
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Rg {
    double ms = 0;
    qint64 count = 0;
};

Rg runRg(const QStringList& args) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("rg"), args);
    process.waitForFinished(120000);
    Rg result;
    result.ms = double(timer.nsecsElapsed()) / 1e6;
    result.count = process.readAllStandardOutput().trimmed().toLongLong();
    return result;
}

// The longest lateness of a 1 ms timer while work runs until done() is true.
template <typename Done> double longestStall(Done done) {
    double worst = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, double(now - last) / 1e6 - 1.0);
        last = now;
    });
    ticker.start(1);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return std::max(0.0, worst);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    const bool haveRg = !QStandardPaths::findExecutable(QStringLiteral("rg")).isEmpty();

    const QByteArray corpus = generatedCorpus(megabytes * 1024 * 1024, 20240601);
    QElapsedTimer parseTimer;
    parseTimer.start();
    DocumentController document(VestrelDocument::fromMarkdown(QString::fromUtf8(corpus)), {});
    std::printf("document: %lld blocks from %.1f MB (read in %.0f ms)\n",
                qlonglong(document.blocks().size()), double(corpus.size()) / 1048576.0,
                double(parseTimer.elapsed()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("serialized.md"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(document.document().toMarkdown().toUtf8());
    }

    struct Case {
        const char* label;
        QString pattern;
        bool regex;
    };
    const QList<Case> cases{{"word", QStringLiteral("editor"), false},
                            {"regex", QStringLiteral("\\bb\\w+k\\b"), true}};
    std::printf("\n%-6s %10s %10s %10s %8s %10s %10s\n", "case", "cold ms", "warm ms", "rg ms",
                "warm/rg", "hits", "rg count");
    for (const Case& c : cases) {
        QList<double> cold;
        QList<double> warm;
        int hits = 0;
        for (int i = 0; i < runs; ++i) {
            // Cold: a document no search has seen (the same blocks in a new tab).
            DocumentController fresh(document.document(), {});
            FindController coldFind(&fresh, {});
            cold << timeSearch(coldFind, {c.pattern, c.regex, false, false});
            FindController find(&document, {});
            timeSearch(find, {c.pattern, c.regex, false, false});
            // Warm: the sources are cached; the same pattern searches again.
            warm << timeSearch(find, {.pattern = c.pattern});
            hits = find.matchCount();
        }
        Rg rg;
        if (haveRg) {
            QList<double> times;
            for (int i = 0; i < runs; ++i) {
                QStringList args{QStringLiteral("--count-matches"), QStringLiteral("-i")};
                if (!c.regex)
                    args << QStringLiteral("-F");
                args << QStringLiteral("-e") << c.pattern << path;
                rg = runRg(args);
                times << rg.ms;
            }
            rg.ms = median(times);
        }
        std::printf("%-6s %10.1f %10.1f %10.1f %8.2f %10d %10lld\n", c.label, median(cold),
                    median(warm), rg.ms, rg.ms > 0 ? median(warm) / rg.ms : 0.0, hits,
                    qlonglong(rg.count));
    }

    // Typing a word key by key, one key every 30 ms.
    {
        FindController find(&document, {});
        const QString word = QStringLiteral("quickly");
        int typed = 0;
        QTimer keys;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            if (typed < word.size())
                find.update({.pattern = word.left(++typed)});
        });
        keys.start(30);
        const double stall =
            longestStall([&] { return typed == word.size() && !find.searching(); });
        std::printf("\ntyping \"%s\" key by key: longest UI stall %.1f ms (goal <= 16), %d hits\n",
                    qPrintable(word), stall, find.matchCount());
    }

    // One letter: the most hits a search takes in at once on the UI thread.
    {
        FindController find(&document, {});
        find.update({.pattern = QStringLiteral("e")});
        const double stall = longestStall([&] { return !find.searching(); });
        std::printf(
            "\"e\": %d hits in %lld overlaid blocks; longest UI stall %.1f ms (goal <= 16)\n",
            find.matchCount(), qlonglong(find.overlay().size()), stall);
    }

    // A pattern that backtracks without end on a run of "a" in the last block.
    {
        document.insertBlock(
            std::make_shared<ParagraphBlock>(InlineList{
                std::make_shared<const TextNode>(QString(40, 'a') + QStringLiteral("!"))}),
            std::nullopt);
        FindController find(&document, {});
        QElapsedTimer timer;
        timer.start();
        double stoppedAfter = -1;
        QObject::connect(&find, &FindController::changed, [&] {
            if (stoppedAfter < 0 && find.errorText() == FindController::kTooComplexText)
                stoppedAfter = double(timer.nsecsElapsed()) / 1e6;
        });
        find.update({.pattern = QStringLiteral("(a+)+$"), .useRegex = true});
        const double stall = longestStall([&] { return !find.searching(); });
        std::printf("\"(a+)+$\": \"%s\" after %.1f ms; longest UI stall %.1f ms (goal <= 16)\n",
                    qPrintable(find.errorText()), stoppedAfter, stall);
    }
    return 0;
}
