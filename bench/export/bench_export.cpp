// HTML export throughput against cmark-gfm on the same ~10 MB Markdown corpus (our parse and
// export, and the 'yorv export' command), and the time and memory of a 100-page PDF export.
// Every measured run is a child process of its own, so its peak resident memory is its own.
//
//   bench_export [--size-mb N] [--write-corpus FILE]
//
// With --write-corpus it only writes the corpus to FILE, for profiling the runs by hand.
//
// Prints the figures and the ratio (our throughput / cmark-gfm's; above 1.0 means faster).

#include "export/html_exporter.h"
#include "export/pdf_exporter.h"
#include "theme/theme_def.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Times programs by starting each one as a child process and taking the shortest of five runs. The
// parent writes a generated corpus to a temporary directory, then starts the peer, itself in a
// child mode, and the export command on that one file. Children of this same program report their
// inner timings as a line on standard output, which the parent reads back from a file and parses,
// so printing and parsing have to keep one field order. The PDF part first adjusts the length of
// its input until the page count is near 100, then measures that input.
extern char** environ;

namespace {

// A deterministic mix of the constructs real notes use.
QByteArray makeCorpus(qint64 targetBytes) {
    QByteArray out;
    // The loop tests the size only before a section, so the corpus ends with a whole section and
    // slightly overshoots the target. The extra 4096 bytes leave room for that last section
    // without a reallocation.
    out.reserve(targetBytes + 4096);
    int section = 0;
    while (out.size() < targetBytes) {
        ++section;
        // The running number makes headings and link targets differ from section to section, while
        // the text stays the same from one run to the next.
        out += "# Section " + QByteArray::number(section) + "\n\n";
        out += "Some *emphasis*, some **strong text**, a [link](https://example.com/page/" +
               QByteArray::number(section) +
               ") and `inline code` in a paragraph that goes on "
               "for a while so that the text dominates, as it does in ordinary notes & letters "
               "with <angle> brackets and \"quotes\".\n\n";
        out += "## Details " + QByteArray::number(section) + "\n\n";
        out += "- first item with ~~struck~~ words\n- second item\n- third item with **bold**\n\n";
        out += "1. one\n2. two\n3. three\n\n";
        out += "> A quoted paragraph that spans\n> two lines of the source.\n\n";
        out += "```cpp\nint main() {\n    return 0; // done\n}\n```\n\n";
        out += "| Name | Value |\n|------|-------|\n| alpha | 1 |\n| beta | 2 |\n\n";
        out += "Another paragraph with a footnote-free sentence, an image ![alt](pic.png) and "
               "plain words to finish the section.\n\n---\n\n";
    }
    return out;
}

// Result of one child process. A default-made value has ok false, which is also how a failed start
// is reported; seconds is wall time seen from the parent, and out holds whatever the child wrote
// to standard output.
struct Measured {
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
    QByteArray out;
};

// Runs a program to completion with its standard output in a file; wall time and peak memory.
Measured runMeasured(const QStringList& args, const QString& stdoutPath) {
    Measured m;
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    // The pointers lead into storage, so storage must stay unchanged from here on and outlive the
    // spawn. The list ends with a null pointer, as exec-style calls require.
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outPath = stdoutPath.toLocal8Bit();
    // Opens the file as descriptor 1 in the child only; the parent's own output is untouched.
    // Truncating matters because the repeated runs share one path, and a longer earlier output
    // would otherwise leave its tail behind.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // Returns an error number rather than -1, so any non-zero value means that no child was
    // started and there is nothing to wait for.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return m;
    }
    int status = 0;
    rusage usage{};
    // wait4 hands back the resource usage of this one child. getrusage with RUSAGE_CHILDREN would
    // give the largest peak among all children waited for so far, mixing the programs compared
    // here.
    wait4(pid, &status, 0, &usage);
    m.seconds = timer.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    // A child killed by a signal counts as failed, just like one with a non-zero exit code.
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Linux gives ru_maxrss in kilobytes.
    m.peakKb = usage.ru_maxrss;
    // Read after the time is taken, so loading the output does not count towards the run.
    QFile out(stdoutPath);
    if (out.open(QIODevice::ReadOnly))
        m.out = out.readAll();
    return m;
}

// A file that cannot be opened gives an empty string, the same as an empty file does.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The phases of one HTML child run, in seconds, in the order the child prints them.
struct HtmlPhases {
    double work = 0; // parse (when included) and export: the measured work
    double read = 0;
    double parse = 0;
    double exportHtml = 0; // the page made as UTF-8
    double write = 0;
    double release = 0; // dropping the page, the document and the source text

    static HtmlPhases fromLine(const QByteArray& line) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        HtmlPhases p;
        // This order must match the printf in childHtml. Surplus fields are ignored and missing
        // ones stay 0, so an empty line gives all zeros.
        double* const fieldsInOrder[] = {&p.work,       &p.read,  &p.parse,
                                         &p.exportHtml, &p.write, &p.release};
        for (qsizetype i = 0; i < fields.size() && i < qsizetype(std::size(fieldsInOrder)); ++i)
            *fieldsInOrder[i] = fields[i].toDouble();
        return p;
    }
    // Leaves out work, which is itself made of parse and exportHtml and would count them twice.
    double sum() const { return read + parse + exportHtml + write + release; }
};

// Child modes: the measured work, then each phase, printed on standard output in seconds.
int childHtml(const QString& input, const QString& output, bool includeParse) {
    HtmlPhases p;
    QElapsedTimer phase;
    phase.start();
    // Stores the time since the previous lap and restarts the clock, so the phases follow one
    // another without overlap.
    auto lap = [&phase](double* into) { *into = phase.nsecsElapsed() / 1e9, phase.restart(); };
    {
        const QString markdown = readText(input);
        lap(&p.read);
        const ThemeDef& theme = themeByName(QStringLiteral("Light"));
        const VestrelDocument document = VestrelDocument::fromMarkdown(markdown);
        lap(&p.parse);
        // The page is made as UTF-8 in pieces, as the export command makes it.
        const QByteArray html = HtmlExporter::exportDocumentUtf8(document, theme);
        lap(&p.exportHtml);
        QFile file(output);
        // Leaving with 1 before anything is printed makes the parent see the run as failed.
        if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size())
            return 1;
        file.close();
        lap(&p.write);
    } // the texts and the document are released here, as at the end of an export
    // Has to stay outside the block: the destructors run at its closing brace, and this lap
    // measures them.
    lap(&p.release);
    // Parsing happens in both modes; the flag only decides whether it counts. With parse 0.200 and
    // export 0.100, work is 0.300 for --child-html and 0.100 for --child-html-export.
    p.work = (includeParse ? p.parse : 0) + p.exportHtml;
    std::printf("%.6f %.6f %.6f %.6f %.6f %.6f\n", p.work, p.read, p.parse, p.exportHtml, p.write,
                p.release);
    return 0;
}

int childPdf(const QString& input, const QString& output) {
    const VestrelDocument document = VestrelDocument::fromMarkdown(readText(input));
    // Started after reading and parsing, so the printed time covers the export call alone.
    QElapsedTimer timer;
    timer.start();
    const QByteArray pdf = PdfExporter::exportDocumentNow(document);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(pdf);
    std::printf("%.6f\n", seconds);
    return 0;
}

// Takes the page count from the output of pdfinfo. If the tool does not start or prints no page
// line, the result is 0, which main treats as a failed export.
int pdfPages(const QString& path) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(60000);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Length grows with the number of paragraphs, which lets main steer the page count. A heading
// comes before paragraphs 1, 21, 41 and so on, and a list with a code block after every 15th, so
// 600 paragraphs bring 30 headings and 40 such groups.
QByteArray pdfCorpus(int paragraphs) {
    QByteArray out = "# A long document\n\n";
    for (int i = 1; i <= paragraphs; ++i) {
        if (i % 20 == 1)
            out += "## Part " + QByteArray::number(i / 20 + 1) + "\n\n";
        out += "Paragraph " + QByteArray::number(i) +
               " has **bold**, *italic* and `code` words among plain ones, long enough to wrap "
               "over two or three lines on an A4 page set in twelve points.\n\n";
        if (i % 15 == 0)
            out += "- an item\n- another item\n\n```\nsome code\n```\n\n";
    }
    return out;
}

// True only if the file opened and took every byte; earlier content is replaced.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    // The child modes are handled first, so a child never reaches the code that starts further
    // children.
    if (argc >= 4 &&
        (qstrcmp(argv[1], "--child-html") == 0 || qstrcmp(argv[1], "--child-html-export") == 0)) {
        QCoreApplication app(argc, argv);
        return childHtml(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         qstrcmp(argv[1], "--child-html") == 0);
    }
    if (argc >= 4 && qstrcmp(argv[1], "--child-pdf") == 0) {
        // Must be set before QGuiApplication is constructed, since Qt picks its platform plugin
        // there; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return childPdf(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }

    QCoreApplication app(argc, argv);
    double sizeMb = 10;
    const QStringList args = app.arguments();
    // Without a value after it the option is ignored and 10 stays. Fractions work: 0.5 asks for
    // 524288 bytes.
    if (const qsizetype i = args.indexOf(QStringLiteral("--size-mb"));
        i >= 0 && i + 1 < args.size())
        sizeMb = args[i + 1].toDouble();
    const QString self = QCoreApplication::applicationFilePath();
    const QString cmark = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
    if (cmark.isEmpty()) {
        std::fprintf(stderr, "cmark-gfm is missing; scripts/install-deps.sh installs it\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString corpus = dir.filePath(QStringLiteral("corpus.md"));
    const QByteArray markdown = makeCorpus(qint64(sizeMb * 1024 * 1024));
    if (const qsizetype i = args.indexOf(QStringLiteral("--write-corpus"));
        i >= 0 && i + 1 < args.size())
        return writeFile(args[i + 1], markdown) ? 0 : 1;
    writeFile(corpus, markdown);
    // Uses the real size of the corpus, not the requested one, so the throughput figures include
    // the overshoot.
    const double mb = markdown.size() / (1024.0 * 1024.0);
    std::printf("Corpus: %.2f MB of Markdown\n", mb);

    auto best = [](const std::function<Measured()>& run) {
        Measured bestRun;
        for (int i = 0; i < 5; ++i) {
            Measured m = run();
            // A failed run ends the series at once and is returned itself, so its false ok reaches
            // the caller instead of being hidden by an earlier good run.
            if (!m.ok)
                return m;
            if (!bestRun.ok || m.seconds < bestRun.seconds)
                bestRun = m;
        }
        return bestRun;
    };

    const Measured peer = best([&] {
        return runMeasured({cmark, QStringLiteral("--to"), QStringLiteral("html"), corpus},
                           dir.filePath(QStringLiteral("cmark.html")));
    });
    // The child writes the page to the path in its arguments, while its standard output, caught in
    // the .time file, holds only the timings. For cmark-gfm above, standard output is the page
    // itself.
    const Measured ours = best([&] {
        return runMeasured(
            {self, QStringLiteral("--child-html"), corpus, dir.filePath("ours.html")},
            dir.filePath(QStringLiteral("ours.time")));
    });
    const Measured exportOnly = best([&] {
        return runMeasured(
            {self, QStringLiteral("--child-html-export"), corpus, dir.filePath("ours2.html")},
            dir.filePath(QStringLiteral("ours2.time")));
    });
    // 'yorv export' itself: the same work plus its checks and the atomic, flushed write.
    const QString yorv = QStringLiteral(YORV_BINARY_PATH);
    const QString commandOutput = dir.filePath(QStringLiteral("command.html"));
    const Measured command = best([&] {
        return runMeasured({yorv, QStringLiteral("export"), corpus, QStringLiteral("--format"),
                            QStringLiteral("html"), QStringLiteral("--theme"),
                            QStringLiteral("Light"), QStringLiteral("-o"), commandOutput},
                           dir.filePath(QStringLiteral("command.out")));
    });
    if (!peer.ok || !ours.ok || !exportOnly.ok || !command.ok) {
        std::fprintf(stderr, "a measured run failed\n");
        return 1;
    }
    const HtmlPhases oursPhases = HtmlPhases::fromLine(ours.out);
    const double oursSeconds = oursPhases.work;
    const double exportSeconds = HtmlPhases::fromLine(exportOnly.out).work;
    // Both sides as whole processes (start-up, reading and writing included), and ours also
    // timed inside the process around the work itself.
    std::printf("cmark-gfm --to html:        %7.3f s  %7.1f MB/s  peak %6ld MB\n", peer.seconds,
                mb / peer.seconds, peer.peakKb / 1024);
    std::printf(
        "yorv parse + HTML export:   %7.3f s  %7.1f MB/s  peak %6ld MB  (work alone %.3f s)\n",
        ours.seconds, mb / ours.seconds, ours.peakKb / 1024, oursSeconds);
    // What the phases do not explain is taken as start-up and exit: a run of 0.50 s with phases
    // adding up to 0.46 leaves 0.04. The two clocks run in different processes, hence the floor at
    // zero.
    std::printf("  of which: read %.3f, parse %.3f, export as UTF-8 %.3f, write %.3f,\n"
                "            release of page, document and text %.3f, start-up and exit %.3f\n",
                oursPhases.read, oursPhases.parse, oursPhases.exportHtml, oursPhases.write,
                oursPhases.release, std::max(0.0, ours.seconds - oursPhases.sum()));
    std::printf("yorv HTML export alone:     %7.3f s  %7.1f MB/s (document already parsed, "
                "UTF-8 included)\n",
                exportSeconds, mb / exportSeconds);
    std::printf("yorv export --format html:  %7.3f s  %7.1f MB/s  peak %6ld MB\n", command.seconds,
                mb / command.seconds, command.peakKb / 1024);
    // Both sides read the same corpus, so the throughput ratio is the inverse of the time ratio:
    // 0.30 s against our 0.20 s gives 1.50.
    std::printf("Ratio, whole processes (cmark-gfm time / ours, higher is faster): %.2f\n",
                peer.seconds / ours.seconds);
    std::printf("Ratio, 'yorv export' against cmark-gfm, whole processes:          %.2f\n",
                peer.seconds / command.seconds);
    std::printf("Ratio, parse + export work alone against cmark-gfm's whole run:   %.2f\n",
                peer.seconds / oursSeconds);
    std::printf("Ratio, export alone against cmark-gfm's whole run:                %.2f\n",
                peer.seconds / exportSeconds);

    // PDF: a document of about 100 pages.
    const QString pdfInput = dir.filePath(QStringLiteral("long.md"));
    const QString pdfOutput = dir.filePath(QStringLiteral("long.pdf"));
    int paragraphs = 600;
    int pages = 0;
    // At most four tries to land between 98 and 102 pages. If none does, the last input is
    // measured anyway, and pages still describes it because the file is not rewritten after the
    // loop.
    for (int attempt = 0; attempt < 4; ++attempt) {
        writeFile(pdfInput, pdfCorpus(paragraphs));
        const Measured probe =
            runMeasured({self, QStringLiteral("--child-pdf"), pdfInput, pdfOutput},
                        dir.filePath(QStringLiteral("pdf.time")));
        pages = probe.ok ? pdfPages(pdfOutput) : 0;
        // Also keeps the division below from dividing by zero.
        if (pages <= 0) {
            std::fprintf(stderr, "the PDF export failed\n");
            return 1;
        }
        if (pages >= 98 && pages <= 102)
            break;
        // Scales in proportion, multiplying first to keep integer precision: 600 paragraphs on 80
        // pages become 750.
        paragraphs = paragraphs * 100 / pages;
    }
    const Measured pdf = best([&] {
        return runMeasured({self, QStringLiteral("--child-pdf"), pdfInput, pdfOutput},
                           dir.filePath(QStringLiteral("pdf.time")));
    });
    // The time is the one printed by the child, from the run whose whole process was shortest; the
    // peak covers that entire process, parsing included.
    std::printf("PDF export, %d pages:        %7.3f s  peak %6ld MB (whole process)\n", pages,
                pdf.out.trimmed().toDouble(), pdf.peakKb / 1024);
    return 0;
}
