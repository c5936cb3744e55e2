// Saves that keep the text as read.
//
// (a) Over a folder of real README files (scripts/fetch-readme-corpus.sh fetches about 250 of
//     them; the committed fixtures are used when no folder is given): the lines an unedited save
//     changes, against a canonical save of the same files, and the lines a one-word edit of a
//     paragraph changes.
// (b) On a generated ~10 MB corpus: parse time and peak memory with the read text recorded,
//     against the same parser with recording dropped, in the same run (goal: at most 5% more
//     time and 10% more memory); save time of the 10 MB document, preserving against canonical.
//
//   bench_save [README-FOLDER]
//   bench_save --peak kept|dropped MB   (internal: one memory measurement)

#include "core_parse/corpus.h"

#include "editor_core/document/equality.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// CPU time of the calling thread alone, so waiting for a core on a busy machine does not count.
// Only differences between two calls mean anything.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Best of several runs, in seconds of CPU time.
double bestSeconds(const std::function<void()>& work, int minRuns = 3) {
    double best = 1e9;
    const double start = threadSeconds();
    // Runs at least minRuns times, then goes on until 4 s are spent or 15 runs are done. Work of
    // 1.5 s with minRuns 2 runs three times: the fourth check sees 4.5 s and stops.
    for (int run = 0; run < 15 && (run < minRuns || threadSeconds() - start < 4.0); ++run) {
        const double t = threadSeconds();
        work();
        best = std::min(best, threadSeconds() - t);
    }
    return best;
}

// Takes the field name with its colon, as in "VmRSS:", and returns the number after it: a line
// "VmRSS:  1234 kB" gives 1234. Returns -1 when the file cannot be opened or has no such field.
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Any name other than "dropped" counts as kept, so a mistyped one measures the recording parser.
MarkdownParser::SourceRecording recordingNamed(const QString& name) {
    return name == u"dropped" ? MarkdownParser::SourceRecording::Dropped
                              : MarkdownParser::SourceRecording::Kept;
}

// Calls the generator with the same arguments as measurePeak does for 10 MB, so keep the two in
// step.
QString generatedText() {
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(generatedCorpus(10 * 1024 * 1024, 42));
}

// Child process: reads the generated corpus from its bytes, keeps the document and prints how
// much the resident size grew at its peak (kB).
int measurePeak(const QString& recording, int megabytes) {
    // Built before the first reading, so that the corpus bytes belong to the baseline and not to
    // the growth.
    const QByteArray bytes = generatedCorpus(qsizetype(megabytes) * 1024 * 1024, 42);
    const qint64 before = statusKb("VmRSS:");
    VestrelDocument document;
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The document outlives this scope, so it is still held at the second reading. The decoded
        // text is a temporary, but it adds to the peak in both recording modes.
        document = MarkdownParser(recordingNamed(recording)).parse(decoder.decode(bytes));
    }
    // VmHWM is the highest resident size the process has reached, so memory the parser took and
    // gave back during the parse counts too.
    const qint64 peak = statusKb("VmHWM:");
    std::printf("%lld\n", peak - before);
    // _Exit does not flush stdio, and output to a pipe is buffered: without this the parent would
    // read nothing.
    std::fflush(stdout);
    // Freeing millions of small nodes one by one takes as long as reading them.
    std::_Exit(document.blocks.isEmpty() ? 1 : 0);
}

// Each measurement needs a fresh process, because the high-water mark does not fall again when
// memory is freed. The child's standard output must hold the one number and nothing else.
qint64 peakInChild(const QString& recording, int megabytes = 10) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--peak", recording, QString::number(megabytes)});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLongLong();
}

// Lines of `before` that `after` does not keep, by a shortest line diff (Myers).
qsizetype linesRewritten(const QString& before, const QString& after) {
    const QStringList a = before.split(u'\n');
    const QStringList b = after.split(u'\n');
    // Equal lines at both ends are cut off first, so the diff only works on the part that differs.
    // For an unedited file that came back the same, nothing is left.
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    // Bounded by what the head left over, so that no line is matched twice: for "x" against "x\nx"
    // the head takes the only line of `before` and the tail stays 0.
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const qsizetype n = a.size() - head - tail;
    const qsizetype m = b.size() - head - tail;
    // With n == 0 there are only added lines, which do not count, so the answer is 0. With m == 0
    // all n lines are gone.
    if (n == 0 || m == 0)
        return n;
    const qsizetype max = n + m;
    // v[k + max] holds the furthest x reached on diagonal k = x - y; the offset keeps the index
    // from going negative. The zeros matter: d = 0 reads v[max + 1] as its start.
    std::vector<qsizetype> v(size_t(2 * max + 2), 0);
    for (qsizetype d = 0; d <= max; ++d) {
        // Steps by 2 because d edits only reach diagonals of the same parity as d. The neighbours
        // read below therefore still hold the values of d - 1, and one array is enough.
        for (qsizetype k = -d; k <= d; k += 2) {
            // Comes from k + 1 by adding a line of `after` (x stays) or from k - 1 by deleting a
            // line of `before` (x grows by 1), whichever got further. The outermost diagonals have
            // only one neighbour to come from.
            qsizetype x = (k == -d || (k != d && v[size_t(k - 1 + max)] < v[size_t(k + 1 + max)]))
                              ? v[size_t(k + 1 + max)]
                              : v[size_t(k - 1 + max)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[head + x] == b[head + y]) {
                ++x;
                ++y;
            }
            v[size_t(k + max)] = x;
            // Deletions plus additions are d, and deletions minus additions are n - m. One line
            // replaced by another has n = m = 1 and ends at d = 2, giving (2 + 1 - 1) / 2 = 1.
            if (x >= n && y >= m)
                return (d + n - m) / 2; // deletions among the d edits
        }
    }
    // Not reached in practice: deleting all n lines and adding all m takes n + m = max edits, so
    // the loop has returned by then.
    return n;
}

void benchReadmes(const QString& folder) {
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    std::printf("README corpus: %d files in %s\n", int(names.size()), qPrintable(folder));
    // A run of four or more ASCII letters that touches no Markdown or address character, so
    // replacing it leaves the markup alone. In "see [guide] below" only "below" matches; a word
    // right before a full stop is passed over as well.
    static const QRegularExpression word(
        QStringLiteral(R"((?<![\w\[\]()`*_~/.:#<>=&@\\-])[A-Za-z]{4,}(?![\w`*_~/.:<>=\\-]))"));
    qsizetype lines = 0, unchangedFiles = 0, preservedRewritten = 0, canonicalRewritten = 0;
    qsizetype canonicalFilesChanged = 0, edits = 0, editLines = 0, editMax = 0, oneLine = 0;
    qsizetype editsOutsideBlock = 0, wrongReadBack = 0;
    const MarkdownSerializer serializer;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Keeps a leading byte order mark as a character of the text. By default the decoder drops
        // it, and such a file could not compare equal to its bytes below.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder.decode(bytes);
        // Bytes that are not valid UTF-8 are lost in decoding, so such a file could not come back
        // byte for byte.
        if (decoder.hasError())
            continue;
        lines += text.count(u'\n') + 1;
        const VestrelDocument read = MarkdownParser().parse(text);
        const QString preserved = serializer.serializePreserving(read);
        if (preserved.toUtf8() == bytes)
            ++unchangedFiles;
        preservedRewritten += linesRewritten(text, preserved);
        const qsizetype canonical = linesRewritten(text, serializer.serialize(read));
        canonicalRewritten += canonical;
        canonicalFilesChanged += canonical > 0;

        // One word of one paragraph (the middle one with a plain word) changed as typed.
        QList<ReadSource::Span> candidates;
        for (const ReadSource::Span& span : read.readSource->spans)
            if (span.block->kind() == BlockKind::Paragraph &&
                word.match(QStringView(text).sliced(span.from, span.to - span.from)).hasMatch())
                candidates << span;
        if (candidates.isEmpty())
            continue;
        const ReadSource::Span span = candidates[candidates.size() / 2];
        QString typed = text.sliced(span.from, span.to - span.from);
        // Matched again on the block's own text, so that the position counts from the start of the
        // block and not of the file.
        const QRegularExpressionMatch match = word.match(typed);
        typed.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("yorv"));
        // The edited paragraph is parsed alone and has to give exactly one block, since it takes
        // the place of one block.
        const BlockList parsed = MarkdownParser().parse(typed).blocks;
        if (parsed.size() != 1)
            continue;
        // The copy brings the read source along, and every block but the edited one stays the very
        // block that was read.
        VestrelDocument edited = read;
        edited.blocks[edited.blocks.indexOf(span.block)] = parsed.front();
        const QString saved = serializer.serializePreserving(edited);
        ++edits;
        const qsizetype changed = linesRewritten(text, saved);
        editLines += changed;
        editMax = std::max(editMax, changed);
        oneLine += changed == 1;
        // Everything before and after the block's span must come back unchanged, whatever happened
        // inside it.
        if (!saved.startsWith(QStringView(text).first(span.from)) ||
            !saved.endsWith(QStringView(text).sliced(span.to)))
            ++editsOutsideBlock;
        // Reads the saved text again: its blocks must equal the edited document's, or the save
        // changed the meaning.
        if (!sameBlocks(MarkdownParser().parse(saved).blocks, edited.blocks))
            ++wrongReadBack;
    }
    std::printf("  %lld lines in all\n", (long long)lines);
    std::printf("  unedited save, keeping the text as read: %lld of %d files byte for byte, %lld "
                "lines changed (goal 0)\n",
                (long long)unchangedFiles, int(names.size()), (long long)preservedRewritten);
    std::printf("  unedited save, canonical form (peer): %lld files changed, %lld lines changed "
                "(one line in %.1f)\n",
                (long long)canonicalFilesChanged, (long long)canonicalRewritten,
                canonicalRewritten ? double(lines) / double(canonicalRewritten) : 0.0);
    std::printf("  one-word edit of a paragraph: %lld edits, %.2f lines changed on average, %lld "
                "at most, %lld changed one line; %lld touched lines outside the block, %lld read "
                "back differently\n",
                (long long)edits, edits ? double(editLines) / double(edits) : 0.0,
                (long long)editMax, (long long)oneLine, (long long)editsOutsideBlock,
                (long long)wrongReadBack);
}

void benchGenerated() {
    const QString text = generatedText();
    std::printf("\nGenerated corpus: %.2f MB of Markdown\n", text.toUtf8().size() / 1048576.0);
    const MarkdownParser kept(MarkdownParser::SourceRecording::Kept);
    const MarkdownParser dropped(MarkdownParser::SourceRecording::Dropped);
    // Interleaved, so that a change of machine load touches both alike.
    double keptSeconds = 1e9, droppedSeconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        droppedSeconds =
            std::min(droppedSeconds, bestSeconds([&] { (void)dropped.parse(text); }, 2));
        keptSeconds = std::min(keptSeconds, bestSeconds([&] { (void)kept.parse(text); }, 2));
    }
    std::printf("  parse  recorded %.3f s   not recorded (peer) %.3f s   time ratio %.3f (goal "
                "<= 1.05)\n",
                keptSeconds, droppedSeconds, keptSeconds / droppedSeconds);
    const qint64 keptKb = peakInChild(QStringLiteral("kept"));
    const qint64 droppedKb = peakInChild(QStringLiteral("dropped"));
    std::printf("  peak memory  recorded %.1f MB   not recorded (peer) %.1f MB   memory ratio %.3f "
                "(goal <= 1.10)\n",
                keptKb / 1024.0, droppedKb / 1024.0, double(keptKb) / double(droppedKb));

    const VestrelDocument document = kept.parse(text);
    const MarkdownSerializer serializer;
    // Only the entry in this copy's list is replaced; `document` stays as read for the unedited
    // saves.
    VestrelDocument edited = document;
    const qsizetype middle = edited.blocks.size() / 2;
    edited.blocks[middle] =
        kept.parse(QStringLiteral("A paragraph typed in the middle.")).blocks.front();
    QString out;
    const double canonical = bestSeconds([&] { out = serializer.serialize(document); }, 2);
    const double unedited = bestSeconds([&] { out = serializer.serializePreserving(document); }, 2);
    // Has to stand between the two measurements: `out` holds the unedited save here and is
    // overwritten by the next one.
    const bool same = out == text;
    const double oneEdit = bestSeconds([&] { out = serializer.serializePreserving(edited); }, 2);
    std::printf("  save of 10 MB  canonical (peer) %.3f s   keeping the text, unedited %.3f s "
                "(%s)   one block edited %.3f s   ratio %.2f / %.2f\n",
                canonical, unedited, same ? "byte for byte" : "DIFFERS", oneEdit,
                unedited / canonical, oneEdit / canonical);
}

// A 50 MB document: how long it takes to read and how much memory it holds.
void benchLarge() {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(generatedCorpus(50 * 1024 * 1024, 7));
    // A minimum of one run: a parse that takes 4 s or more is not repeated.
    const double seconds = bestSeconds([&] { (void)MarkdownParser().parse(text); }, 1);
    const qint64 peakKb = peakInChild(QStringLiteral("kept"), 50);
    std::printf("\n50 MB document: read in %.2f s, peak memory %.0f MB (%.1f times the file)\n",
                seconds, peakKb / 1024.0, peakKb / 1024.0 / 50.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Comes before any benchmark prints, since the parent reads this process's output as a number.
    // Four arguments are the program, --peak, the recording and the size.
    if (args.size() == 4 && args[1] == u"--peak")
        return measurePeak(args[2], args[3].toInt());
    QString folder = args.size() > 1 ? args[1] : QString();
    if (folder.isEmpty())
        folder = QStringLiteral(YORV_SOURCE_DIR "/tests/fixtures/readmes");
    benchReadmes(folder);
    benchGenerated();
    benchLarge();
    return 0;
}
