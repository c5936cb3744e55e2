// Styled paragraphs: building the run tree, laying it out and painting it with StyledTextView,
// against a QTextDocument given the same paragraph as HTML (the peer), at the same width.
//
//   bench_inline_layout [--paragraphs N] [--runs R]
//
// Prints, per paragraph (median of R runs over N paragraphs, default 2,000 and 5):
//   1. building the run tree from inline nodes;
//   2. a view: content set, laid out (heightForWidth) and painted into an image;
//   3. the peer: a QTextDocument, setHtml, laid out at the width and painted;
// and the ratio of 2 to 3 (above 1.0 means slower than the peer); once with a new view or
// document per paragraph (as rows are built), once with one reused for all.

#include "editor/inline_renderer.h"
#include "editor/styled_text_view.h"
#include "editor_core/parser/inline_parser.h"
#include "theme/application_fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>

namespace {

// The same paragraph in two notations: `markdown` goes through InlineParser and the renderer,
// `html` into QTextDocument::setHtml. Change both together, or the ratio compares different text.
struct Sample {
    QString markdown;
    QString html;
};

// Built once on the first call and handed out by reference. Callers pick with `i % size()`, so
// 2,000 paragraphs over three samples use the first two 667 times and the last 666 times.
const QList<Sample>& samples() {
    static const QList<Sample> list{
        {QStringLiteral("Plain **bold** *italic* text with `code` and a [link](https://x.org) in "
                        "a sentence that is long enough to wrap once or twice at seven hundred "
                        "pixels of width, like real prose."),
         QStringLiteral("Plain <b>bold</b> <i>italic</i> text with <code>code</code> and a "
                        "<a href=\"https://x.org\">link</a> in a sentence that is long enough to "
                        "wrap once or twice at seven hundred pixels of width, like real prose.")},
        {QStringLiteral("Short line."), QStringLiteral("Short line.")},
        {QStringLiteral("Keys <kbd>Ctrl</kbd>+<kbd>C</kbd> copy, H~2~O and x^2^ too; a "
                        "==highlight== and ~~strike~~ and more words after them."),
         QStringLiteral("Keys <kbd>Ctrl</kbd>+<kbd>C</kbd> copy, H<sub>2</sub>O and "
                        "x<sup>2</sup> too; a <span style=\"background:#ffe066\">highlight</span> "
                        "and <s>strike</s> and more words after them.")},
    };
    return list;
}

// Sorts its own copy, so the caller's list keeps its run order. An even count gives the upper of
// the two middle values: with four runs, index 2, the third smallest. An empty list gives 0.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    registerApplicationFonts();
    int paragraphs = 2000;
    int runs = 5;
    // The bound `i + 1 < argc` guarantees a value after the flag, so a flag in last place is
    // ignored. `++i` steps over the value. Text that atoi reads as 0 is raised to 1, which keeps
    // the divisions by `paragraphs` valid and the medians non-empty.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--paragraphs")
            paragraphs = std::max(1, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, atoi(argv[++i]));
    }
    const int width = 700;
    const VestrelColors colors;
    const InlineRenderer renderer(colors, {}, {});
    RunStyle base;
    // The same size as `peerFont` below; change the two together.
    base.fontSize = 17;
    base.height = 1.65;
    base.color = colors.foreground();
    // Parsed once, ahead of every timer, so the build figure covers the renderer alone and not the
    // Markdown parser.
    QList<InlineList> nodes;
    for (int i = 0; i < paragraphs; ++i)
        nodes.append(InlineParser().parse(samples().at(i % samples().size()).markdown));

    // One image serves both sides, so its allocation is never timed. Whatever a paragraph paints
    // below 200 pixels is clipped.
    QImage image(width, 200, QImage::Format_ARGB32_Premultiplied);
    QFont peerFont = bodyFont(17);
    QList<double> build, ours, peer, oursReused, peerReused;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Rebuilt in each run, then read by both StyledTextView passes below.
        QList<StyledRun> content;
        content.reserve(paragraphs);
        for (const InlineList& list : nodes)
            content.append(renderer.build(list, base));
        // Nanoseconds to microseconds, then per paragraph: 50,000,000 ns over 2,000 paragraphs
        // gives 25.0.
        build.append(timer.nsecsElapsed() / 1000.0 / paragraphs);

        timer.restart();
        for (const StyledRun& root : content) {
            // Construction and destruction fall inside the loop, so both are part of the "new per
            // paragraph" cost.
            StyledTextView view(root, {});
            view.resize(width, view.heightForWidth(width));
            image.fill(Qt::white);
            view.render(&image);
        }
        ours.append(timer.nsecsElapsed() / 1000.0 / paragraphs);

        timer.restart();
        for (int i = 0; i < paragraphs; ++i) {
            QTextDocument document;
            document.setDefaultFont(peerFont);
            // The default margin would narrow the text, and the peer would wrap at less than
            // `width`.
            document.setDocumentMargin(0);
            document.setHtml(samples().at(i % samples().size()).html);
            document.setTextWidth(width);
            image.fill(Qt::white);
            // Declared after the document, so it is destroyed first and has let go of the image
            // before the next fill.
            QPainter painter(&image);
            document.drawContents(&painter);
        }
        peer.append(timer.nsecsElapsed() / 1000.0 / paragraphs);

        timer.restart();
        {
            // The inner scope ends before the timer is read, so the single view's construction and
            // destruction are counted, spread over all paragraphs.
            StyledTextView view;
            for (const StyledRun& root : content) {
                view.setContent(root, {});
                view.resize(width, view.heightForWidth(width));
                image.fill(Qt::white);
                QPainter painter(&image);
                view.render(&painter);
            }
        }
        oursReused.append(timer.nsecsElapsed() / 1000.0 / paragraphs);

        timer.restart();
        {
            QTextDocument document;
            // Font and margin are set once, outside the loop; each setHtml then replaces only the
            // content.
            document.setDefaultFont(peerFont);
            document.setDocumentMargin(0);
            for (int i = 0; i < paragraphs; ++i) {
                document.setHtml(samples().at(i % samples().size()).html);
                document.setTextWidth(width);
                image.fill(Qt::white);
                QPainter painter(&image);
                document.drawContents(&painter);
            }
        }
        peerReused.append(timer.nsecsElapsed() / 1000.0 / paragraphs);
    }
    std::printf("paragraphs: %d, runs: %d, width: %d px\n", paragraphs, runs, width);
    std::printf("build run tree:                      %8.1f us per paragraph\n", median(build));
    std::printf("new per paragraph:\n");
    std::printf("  StyledTextView set, lay out, paint: %8.1f us per paragraph\n", median(ours));
    std::printf("  QTextDocument (HTML) peer:          %8.1f us per paragraph\n", median(peer));
    // A ratio of two medians, not a median of per-run ratios: 30 us against 40 us prints 0.75. Our
    // side leaves out the run tree, printed separately above, while the peer's time includes
    // reading its HTML.
    std::printf("  ratio ours / peer: %.2f\n", median(ours) / median(peer));
    std::printf("one reused:\n");
    std::printf("  StyledTextView set, lay out, paint: %8.1f us per paragraph\n",
                median(oursReused));
    std::printf("  QTextDocument (HTML) peer:          %8.1f us per paragraph\n",
                median(peerReused));
    std::printf("  ratio ours / peer: %.2f\n", median(oursReused) / median(peerReused));
    return 0;
}
