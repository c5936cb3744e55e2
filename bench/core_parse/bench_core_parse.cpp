// Reading and writing speed and memory of the document core on (a) a generated ~10 MB corpus
// and (b) the Markdown files under /usr/share/doc, each against cmark-gfm (with its GFM
// extensions) building its syntax tree from the same bytes, in the same run. Peak memory of
// each reader is measured in a process of its own.
//
//   bench_core_parse            run everything and print figures and ratios
//   bench_core_parse --peak yorv|cmark generated|docs   (internal: one memory measurement)

#include "corpus.h"

#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

#include <cmark-gfm.h>
#include <cmark-gfm/cmark-gfm-extension_api.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>

#include <cstdio>
#include <ctime>
#include <functional>

extern "C" void cmark_gfm_core_extensions_ensure_registered(void);

namespace {

QList<QByteArray> corpusNamed(const QString& name) {
    if (name == u"generated")
        return {generatedCorpus(10 * 1024 * 1024, 42)};
    return installedDocs();
}

qint64 totalBytes(const QList<QByteArray>& files) {
    qint64 n = 0;
    for (const QByteArray& f : files)
        n += f.size();
    return n;
}

cmark_node* cmarkParse(const QByteArray& bytes) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    }
    cmark_parser_feed(parser, bytes.constData(), size_t(bytes.size()));
    cmark_node* document = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return document;
}

VestrelDocument yorvParse(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    return MarkdownParser().parse(decoder.decode(bytes));
}

// Reads the inline nodes of every block, as writing the whole document out or counting its
// words does: a parse only keeps each block's text, and this is the rest of cmark-gfm's work.
qsizetype readEveryNode(const BlockList& blocks) {
    qsizetype nodes = 0;
    for (const BlockPtr& block : blocks) {
        if (const auto* p = block->as<ParagraphBlock>())
            nodes += p->inlines().size();
        else if (const auto* h = block->as<HeadingBlock>())
            nodes += h->inlines().size();
        else if (const auto* l = block->as<ListBlock>())
            for (const ListItem& item : l->items())
                nodes += item.inlines().size();
        else if (const auto* t = block->as<TaskListBlock>())
            for (const TaskItem& item : t->items())
                nodes += item.inlines().size();
        else if (const auto* table = block->as<TableBlock>())
            for (const TableRow& row : table->rows())
                for (const InlineList& cell : row)
                    nodes += cell.size();
        else if (const BlockList* children = block->childList())
            nodes += readEveryNode(*children);
    }
    return nodes;
}

// CPU time of this thread: figures stay meaningful on a loaded machine.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Best of several runs of `work`, in seconds of CPU time.
double bestSeconds(const std::function<void()>& work) {
    double best = 1e9;
    const double start = threadSeconds();
    for (int run = 0; run < 15 && (run < 3 || threadSeconds() - start < 3.0); ++run) {
        const double t = threadSeconds();
        work();
        best = std::min(best, threadSeconds() - t);
    }
    return best;
}

qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Child process: builds the trees of one corpus with one reader, keeps them, and prints how
// much the resident size grew at its peak (kB).
int measurePeak(const QString& reader, const QString& corpus) {
    cmark_gfm_core_extensions_ensure_registered();
    const QList<QByteArray> files = corpusNamed(corpus);
    const qint64 before = statusKb("VmRSS:");
    if (reader == u"cmark") {
        std::vector<cmark_node*> trees;
        for (const QByteArray& f : files)
            trees.push_back(cmarkParse(f));
        const qint64 peak = statusKb("VmHWM:");
        std::printf("%lld\n", peak - before);
        for (cmark_node* t : trees)
            cmark_node_free(t);
    } else {
        std::vector<VestrelDocument> documents;
        for (const QByteArray& f : files)
            documents.push_back(yorvParse(f));
        const qint64 peak = statusKb("VmHWM:");
        std::printf("%lld\n", peak - before);
    }
    return 0;
}

qint64 peakInChild(const QString& reader, const QString& corpus) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--peak", reader, corpus});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLongLong();
}

void benchCorpus(const QString& name, const char* title) {
    const QList<QByteArray> files = corpusNamed(name);
    const double mb = totalBytes(files) / (1024.0 * 1024.0);
    std::printf("\n%s: %d file(s), %.2f MB\n", title, int(files.size()), mb);

    const double yorvRead = bestSeconds([&] {
        for (const QByteArray& f : files)
            (void)yorvParse(f);
    });
    qsizetype nodes = 0;
    const double yorvReadAll = bestSeconds([&] {
        nodes = 0;
        for (const QByteArray& f : files)
            nodes += readEveryNode(yorvParse(f).blocks);
    });
    const double cmarkRead = bestSeconds([&] {
        for (const QByteArray& f : files)
            cmark_node_free(cmarkParse(f));
    });

    std::vector<VestrelDocument> documents;
    std::vector<cmark_node*> trees;
    for (const QByteArray& f : files) {
        documents.push_back(yorvParse(f));
        trees.push_back(cmarkParse(f));
    }
    qint64 writtenBytes = 0;
    const double yorvWrite = bestSeconds([&] {
        writtenBytes = 0;
        for (const VestrelDocument& d : documents)
            writtenBytes += MarkdownSerializer().serialize(d).toUtf8().size();
    });
    const double cmarkWrite = bestSeconds([&] {
        for (cmark_node* t : trees) {
            char* out = cmark_render_commonmark(t, CMARK_OPT_DEFAULT, 0);
            free(out);
        }
    });
    for (cmark_node* t : trees)
        cmark_node_free(t);

    const qint64 yorvPeak = peakInChild(QStringLiteral("yorv"), name);
    const qint64 cmarkPeak = peakInChild(QStringLiteral("cmark"), name);

    std::printf("  parse      yorv %8.1f MB/s   cmark-gfm %8.1f MB/s   speed ratio %.2f (>= 1 is "
                "as fast or faster)\n",
                mb / yorvRead, mb / cmarkRead, cmarkRead / yorvRead);
    std::printf("  parse and read every inline node (%lld)   yorv %8.1f MB/s   speed ratio %.2f\n",
                qlonglong(nodes), mb / yorvReadAll, cmarkRead / yorvReadAll);
    std::printf("  serialize  yorv %8.1f MB/s   cmark-gfm commonmark renderer %8.1f MB/s   speed "
                "ratio %.2f\n",
                writtenBytes / (1024.0 * 1024.0) / yorvWrite, mb / cmarkWrite,
                cmarkWrite / yorvWrite);
    std::printf("  peak memory of the tree (yorv keeps text, not nodes)  yorv %8.1f MB   cmark-gfm "
                "%8.1f MB   ratio %.2f (goal "
                "<= 1.5)\n",
                yorvPeak / 1024.0, cmarkPeak / 1024.0, double(yorvPeak) / double(cmarkPeak));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--peak")
        return measurePeak(args[2], args[3]);
    cmark_gfm_core_extensions_ensure_registered();
    std::printf(
        "Document core against cmark-gfm %s (best of several runs, CPU time; memory measured "
        "in separate processes)\n",
        cmark_version_string());
    benchCorpus(QStringLiteral("generated"), "Generated corpus");
    benchCorpus(QStringLiteral("docs"), "Markdown files under /usr/share/doc");
    return 0;
}
