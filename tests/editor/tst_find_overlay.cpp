/*
 * Checks that find hits, given as offsets into a block's plain text, end up highlighted over the
 * right characters and in the right colour. Inline nodes go through InlineRenderer::build into a
 * StyledRun, and a StyledTextView built from that run receives the hits together with one colour.
 * An embedded link takes a single character in the layout, so plain and layout offsets drift apart
 * and the view has to translate them. Some checks read the translated ranges back, while others
 * grab the widget and count pixels near the expected blend. One test takes its hits from a real
 * FindController.
 */
#include "common/test_main.h"
#include "editor/controllers/document_controller.h"
#include "editor/controllers/find_controller.h"
#include "editor/find_panel.h"
#include "editor/inline_renderer.h"
#include "editor/styled_text_view.h"
#include "editor_core/document/inline_nodes.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

// The pixel tests fill the parent widget with this palette's background and blend the highlight
// against it too, so the computed colour and the grabbed pixels share one base.
const VestrelColors kColors(QColor(0xFF, 0xFF, 0xFF), QColor(0x1A, 0x1A, 0x1A),
                            QColor(0x25, 0x63, 0xEB));

InlinePtr text(const QString& value) {
    return std::make_shared<const TextNode>(value);
}

// The hits of "foo" in the nodes' plain text, as the find controller computes them.
QList<QPair<int, int>> hitsOf(const QString& plain, const QString& word) {
    QList<QPair<int, int>> out;
    // The search resumes one character after the last start, so overlapping hits count: "aa" in
    // "aaa" gives {0, 2} and {1, 3}. Ends are exclusive.
    for (qsizetype at = plain.indexOf(word); at >= 0; at = plain.indexOf(word, at + 1))
        out.append({int(at), int(at + word.size())});
    return out;
}

// How much of the colour shows in the image: pixels within tolerance of it.
int pixelsNear(const QImage& image, const QColor& color, int tolerance = 12) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // Each channel is compared on its own and the limits are inclusive: with tolerance 12,
            // a channel value of 200 accepts 188 to 212.
            if (std::abs(p.red() - color.red()) <= tolerance &&
                std::abs(p.green() - color.green()) <= tolerance &&
                std::abs(p.blue() - color.blue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace

class FindOverlayTest : public QObject {
    Q_OBJECT

private slots:
    void paintsHitsAfterEmbeds_data() {
        QTest::addColumn<QList<InlinePtr>>("before");
        // Puts the node under test between "See " and a space, so the text added later never
        // touches it.
        const auto node = [](InlinePtr n) { return QList<InlinePtr>{text("See "), n, text(" ")}; };
        QTest::newRow("plain") << QList<InlinePtr>{text("See the docs ")};
        QTest::newRow("link") << node(
            std::make_shared<const LinkNode>("u", std::nullopt, InlineList{text("the docs")}));
        QTest::newRow("keycap") << node(std::make_shared<const KbdNode>("Ctrl"));
        QTest::newRow("formula") << node(std::make_shared<const MathSpanNode>("x^2"));
        QTest::newRow("subscript")
            << node(std::make_shared<const SubscriptNode>(InlineList{text("2")}));
        QTest::newRow("superscript")
            << node(std::make_shared<const SuperscriptNode>(InlineList{text("th")}));
        QTest::newRow("undefined footnote") << node(std::make_shared<const FootnoteRefNode>("zz"));
        QTest::newRow("image") << node(std::make_shared<const ImageInlineNode>("a.png", "pic"));
        QTest::newRow("bold") << node(std::make_shared<const BoldNode>(InlineList{text("words")}));
    }

    // With the link row, "foo" is at 17 to 20 in "See the docs for foo and more". In the layout
    // the link shrinks to one character, so the same word is at 10 to 13. A view that used the
    // plain offsets directly would highlight text further right.
    void paintsHitsAfterEmbeds() {
        QFETCH(QList<InlinePtr>, before);
        InlineList nodes = before;
        nodes.append(text("for foo and more"));
        const InlineRenderer renderer(kColors, {}, {});
        const StyledRun content = renderer.build(nodes);
        const QString plain = content.plainText();
        // The controller searches the block's plain text; the view maps the same offsets.
        QCOMPARE(plain, plainText(nodes));
        const QList<QPair<int, int>> hits = hitsOf(plain, QStringLiteral("foo"));
        QCOMPARE(hits.size(), 1);

        QWidget parent;
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, kColors.background());
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        // The parent owns the view and deletes it when it goes out of scope.
        auto* view = new StyledTextView(content, {}, &parent);
        parent.resize(600, 200);
        view->setGeometry(0, 0, 600, view->heightForWidth(600));
        parent.show();
        const QColor colour = findOverlayColor(true);
        view->setFindHits(hits, colour);

        // The hit is the laid-out "foo", whatever stands before it.
        const QString layout = view->layoutText();
        const int at = int(layout.indexOf(QStringLiteral("foo")));
        QCOMPARE(view->findHitLayoutRanges(), (QList<QPair<int, int>>{{at, at + 3}}));

        // Pixels: the highlight over "foo" and nowhere left of it.
        const QImage image = parent.grab(view->geometry()).toImage();
        // The overlay colour is translucent, so the image holds its mix with the background. At
        // alpha 230, ordinary blending of (255, 202, 40) over white gives about (255, 207, 61).
        const QColor blended = VestrelColors::alphaBlend(colour, kColors.background());
        const qreal start = view->cursorRect(at).left();
        const qreal end = view->cursorRect(at + 3).left();
        // If "foo" wrapped onto another line, the edges could be reversed and the strip cut below
        // would mean nothing.
        QVERIFY(end > start);
        // The strip is inset because pixels at a fractional edge may be only partly covered. For
        // edges at 50.4 and 75.8 it spans columns 51 to 73, both included.
        const QImage over =
            image.copy(QRect(QPoint(int(start) + 1, 0), QPoint(int(end) - 2, image.height() - 1)));
        const QImage left = image.copy(QRect(0, 0, int(start) - 1, image.height()));
        // Glyphs hide part of the highlight, so a full fill can't be expected. An average of more
        // than three matching rows per column is enough.
        QVERIFY2(pixelsNear(over, blended) > over.width() * 3, "the hit is painted");
        QCOMPARE(pixelsNear(left, blended), 0);
    }

    void neverPaintsInsideAnEmbed() {
        // A hit that covers a link's text paints the text around it, not the link.
        const InlineRenderer renderer(kColors, {}, {});
        const StyledRun content = renderer.build(
            {text("ab "),
             std::make_shared<const LinkNode>("u", std::nullopt, InlineList{text("cd")}),
             text(" ef")});
        QCOMPARE(content.plainText(), QStringLiteral("ab cd ef"));
        StyledTextView view(content, {});
        // The hit covers "b cd e" in the plain text. Its part before the link maps to 1 to 3, the
        // link's own 3 to 5 drops out, and the part after it maps to 4 to 6.
        view.setFindHits({{1, 7}}, findOverlayColor(false));
        // Layout: "ab " U+FFFC " ef"; plain "ab cd ef".
        QCOMPARE(view.findHitLayoutRanges(), (QList<QPair<int, int>>{{1, 3}, {4, 6}}));
    }

    void appliesTheControllersOverlay() {
        DocumentController document(
            VestrelDocument::fromMarkdown("See [the docs](u) for foo\n\nfoo again"), {});
        FindController find(&document, {});
        // The spy must exist before the search starts, and wait() only counts signals that arrive
        // while it runs, so the test relies on the search finishing after update() returns.
        QSignalSpy finished(&find, &FindController::searchFinished);
        find.update({.pattern = "foo"});
        QVERIFY(finished.wait(yorvtest::budgetMs(10000)));
        const InlineRenderer renderer(kColors, {}, {});
        const auto* first = document.blocks().at(0)->as<ParagraphBlock>();
        StyledTextView view(renderer.build(first->inlines()), {});
        applyFindOverlay(view, &find, first->id());
        QCOMPARE(view.findHits(), (QList<QPair<int, int>>{{17, 20}}));
        QCOMPARE(view.findHitColor(), findOverlayColor(true));
        const int at = int(view.layoutText().indexOf(QStringLiteral("foo")));
        QCOMPARE(view.findHitLayoutRanges(), (QList<QPair<int, int>>{{at, at + 3}}));
        // The current hit moves to the "foo" of the second paragraph. The first block keeps its
        // hit but must change to the paler colour, which shows only once the overlay is applied
        // again.
        find.next();
        applyFindOverlay(view, &find, first->id());
        QCOMPARE(view.findHitColor(), findOverlayColor(false));
        applyFindOverlay(view, nullptr, first->id());
        QVERIFY(view.findHits().isEmpty());
    }

    void colours() {
        // QColor::rgb() leaves out the real alpha, so opacity is compared separately: 230 for the
        // current block and 153 for the others.
        QCOMPARE(findOverlayColor(true).rgb(), QColor(0xFF, 0xCA, 0x28).rgb());
        QCOMPARE(findOverlayColor(true).alpha(), qRound(0.9 * 255));
        QCOMPARE(findOverlayColor(false).rgb(), QColor(0xFF, 0xEE, 0x58).rgb());
        QCOMPARE(findOverlayColor(false).alpha(), qRound(0.6 * 255));
    }

    void currentAndOtherBlocksDiffer() {
        const InlineRenderer renderer(kColors, {}, {});
        const StyledRun content = renderer.build({text("foo bar foo")});
        QWidget parent;
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, kColors.background());
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        auto* current = new StyledTextView(content, {}, &parent);
        auto* other = new StyledTextView(content, {}, &parent);
        parent.resize(400, 200);
        current->setGeometry(0, 0, 400, current->heightForWidth(400));
        // The second view starts at y 100, so the first must stay shorter than that or the grabs
        // would mix their pixels.
        other->setGeometry(0, 100, 400, other->heightForWidth(400));
        parent.show();
        current->setFindHits({{0, 3}, {8, 11}}, findOverlayColor(true));
        other->setFindHits({{0, 3}, {8, 11}}, findOverlayColor(false));
        const QColor strong =
            VestrelColors::alphaBlend(findOverlayColor(true), kColors.background());
        const QColor pale =
            VestrelColors::alphaBlend(findOverlayColor(false), kColors.background());
        const QImage a = parent.grab(current->geometry()).toImage();
        const QImage b = parent.grab(other->geometry()).toImage();
        // Every hit of a block shares its colour.
        QVERIFY(pixelsNear(a, strong) > 20);
        // The tighter tolerance makes it less likely that a glyph edge mixed with the highlight
        // passes for the other colour.
        QCOMPARE(pixelsNear(a, pale, 6), 0);
        QVERIFY(pixelsNear(b, pale) > 20);
        QCOMPARE(pixelsNear(b, strong, 6), 0);
        // The second "foo" starts at offset 8. Checking only the area from there on proves that it
        // is painted too, since the first hit alone could satisfy the count over the whole image.
        const int right = int(current->cursorRect(8).left()) + 2;
        QVERIFY(pixelsNear(a.copy(right, 0, a.width() - right, a.height()), strong) > 10);
        // Clearing repaints nothing.
        current->clearFindHits();
        QCOMPARE(pixelsNear(parent.grab(current->geometry()).toImage(), strong), 0);
    }
};

YORV_TEST(FindOverlayTest)
#include "tst_find_overlay.moc"
