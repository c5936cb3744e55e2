// The virtual block list with 10,000 paragraphs against the peer "all rows": a QScrollArea
// holding one word-wrapped QLabel per block in a QVBoxLayout (every row built and laid out, as a
// list without virtualisation must). Both show the same texts in the same window size.
//
//   bench_scroll_list [--blocks N] [--steps S]
//
// Prints, for each: the time from handing over the blocks until the first frame is drawn, the
// mean and longest time of a scroll step of 120 pixels (offset changed, frame drawn) over S steps
// down the document, and the rows that exist; then the ratios list / peer (below 1.0: faster).

#include "editor_core/document/blocks.h"
#include "scroll_engine/scroll_position.h"
#include "scroll_engine/virtual_block_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

QString textOf(int i) {
    QString text = QStringLiteral("Paragraph %1: ").arg(i);
    const int words = 8 + (i * 37) % 90;
    for (int w = 0; w < words; ++w)
        text += QStringLiteral("word%1 ").arg((i + w) % 17);
    return text;
}

QLabel* rowLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setContentsMargins(0, 8, 0, 8);
    return label;
}

struct Figures {
    double firstFrameMs = 0;
    double meanStepMs = 0;
    double worstStepMs = 0;
    qsizetype rows = 0;
};

// Draws the window now, as a frame would.
void drawFrame(QWidget& window) {
    window.repaint();
    QCoreApplication::processEvents();
}

Figures runList(const BlockList& blocks, int steps) {
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new VirtualBlockList;
    layout->addWidget(list);
    list->setContentMargins(QMargins(40, 24, 24, 24));
    list->setMaxRowWidth(760);
    list->setRowAlignment(Qt::AlignHCenter);
    list->setRowBuilder([](const BlockPtr& block) { return rowLabel(block->plainText()); });
    window.show();
    QCoreApplication::processEvents();

    Figures f;
    QElapsedTimer clock;
    clock.start();
    list->setBlocks(blocks);
    drawFrame(window);
    f.firstFrameMs = clock.nsecsElapsed() / 1e6;

    double total = 0;
    for (int s = 1; s <= steps; ++s) {
        clock.restart();
        list->scrollPosition()->setOffsetFromView(s * 120.0);
        drawFrame(window);
        const double ms = clock.nsecsElapsed() / 1e6;
        total += ms;
        f.worstStepMs = std::max(f.worstStepMs, ms);
    }
    f.meanStepMs = total / steps;
    f.rows = list->builtRows().size();
    return f;
}

Figures runPeer(const BlockList& blocks, int steps) {
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    layout->addWidget(area);
    window.show();
    QCoreApplication::processEvents();

    Figures f;
    QElapsedTimer clock;
    clock.start();
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(40, 24, 24, 24);
    for (const BlockPtr& block : blocks)
        rows->addWidget(rowLabel(block->plainText()));
    area->setWidget(content);
    drawFrame(window);
    f.firstFrameMs = clock.nsecsElapsed() / 1e6;

    double total = 0;
    for (int s = 1; s <= steps; ++s) {
        clock.restart();
        area->verticalScrollBar()->setValue(s * 120);
        drawFrame(window);
        const double ms = clock.nsecsElapsed() / 1e6;
        total += ms;
        f.worstStepMs = std::max(f.worstStepMs, ms);
    }
    f.meanStepMs = total / steps;
    f.rows = blocks.size();
    return f;
}

void print(const char* name, const Figures& f) {
    std::printf(
        "%-10s first frame %9.1f ms   scroll step mean %7.2f ms, worst %7.2f ms   rows %lld\n",
        name, f.firstFrameMs, f.meanStepMs, f.worstStepMs, static_cast<long long>(f.rows));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int count = 10000;
    int steps = 200;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--blocks"))
            count = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--steps"))
            steps = std::max(1, args[i + 1].toInt());
    }
    BlockList blocks;
    blocks.reserve(count);
    for (int i = 0; i < count; ++i)
        blocks.append(std::make_shared<ParagraphBlock>(
            InlineList{std::make_shared<TextNode>(textOf(i))}, QStringLiteral("b%1").arg(i)));

    std::printf("%d paragraphs, window 900 x 700, %d scroll steps of 120 px\n", count, steps);
    const Figures list = runList(blocks, steps);
    print("list", list);
    const Figures peer = runPeer(blocks, steps);
    print("all rows", peer);
    std::printf("ratio list / all rows: first frame %.3f, mean scroll step %.3f\n",
                list.firstFrameMs / peer.firstFrameMs, list.meanStepMs / peer.meanStepMs);
    return 0;
}
