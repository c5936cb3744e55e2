/*
 * Inline nodes, built by hand or parsed from markdown in the deep-nesting test, go through
 * InlineRenderer::build, and the resulting tree of styled runs is checked directly or shown in a
 * StyledTextView. Tree checks flatten the runs into leaves with merged styles; view checks ask for
 * rectangles and offsets, send mouse, key and help events, or read pixels from a grab. Many view
 * tests use Harness, whose parent has a known background and counts the presses the view lets
 * through. Offsets come in two kinds: layout offsets, where an embed is one U+FFFC character, and
 * plain-text offsets, where it is as long as its text. Tests that touch shared state, such as the
 * application font or ScriptService, depend on the order of their steps.
 */
#include "common/test_main.h"
#include "editor/inline_renderer.h"
#include "editor/script_service.h"
#include "editor/styled_text_view.h"
#include "editor_core/parser/inline_parser.h"
#include "theme/application_fonts.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// Pixel checks rely on these colours being far apart. The accent's red is 37 against white's 255,
// and its blue is 235 against 26 in the near-black, both well over the largest tolerance of 60
// used below.
const VestrelColors kColors(QColor(0xFF, 0xFF, 0xFF), QColor(0x1A, 0x1A, 0x1A),
                            QColor(0x25, 0x63, 0xEB));

// These helpers return shared pointers to const nodes, so the same node can be kept in a data row
// or a list and rendered more than once, as the line-break and restyle tests do.
InlinePtr text(const QString& value) {
    return std::make_shared<const TextNode>(value);
}
InlinePtr bold(InlineList children) {
    return std::make_shared<const BoldNode>(children);
}
InlinePtr italic(InlineList children) {
    return std::make_shared<const ItalicNode>(children);
}
InlinePtr link(const QString& url, InlineList children) {
    return std::make_shared<const LinkNode>(url, std::nullopt, children);
}
InlinePtr kbd(const QString& key) {
    return std::make_shared<const KbdNode>(key);
}
InlinePtr math(const QString& tex) {
    return std::make_shared<const MathSpanNode>(tex);
}
// Carries the label only. Whether it turns into an embed or stays raised text depends on the
// renderer's FootnoteMap having an entry for that label.
InlinePtr footnote(const QString& label) {
    return std::make_shared<const FootnoteRefNode>(label);
}
InlinePtr sub(InlineList children) {
    return std::make_shared<const SubscriptNode>(children);
}
InlinePtr sup(InlineList children) {
    return std::make_shared<const SuperscriptNode>(children);
}

// A leaf of the run tree with the style it shows in (its ancestors' styles refined by its own).
struct Leaf {
    // Points into the tree given to leaves(), so that tree must stay alive and unchanged while the
    // leaf is used.
    const StyledRun* run;
    RunStyle style;
};

// Walks the tree in reading order. A span is not listed; it only passes its style down to its
// children.
void collectLeaves(const StyledRun& run, const RunStyle& inherited, QList<Leaf>& out) {
    const RunStyle style = inherited.merged(run.style);
    if (run.isSpan()) {
        for (const StyledRun& child : run.children)
            collectLeaves(child, style, out);
        return;
    }
    // An embed is listed itself and then followed by its contents. For "x" and a superscript "2"
    // the list is "x", the embed, "2", which is why a test can take the innermost text with
    // last().
    out.append({&run, style});
    if (run.isEmbed())
        for (const StyledRun& child : run.children)
            collectLeaves(child, style, out);
}

// Starts from an empty style, so the root's own style still reaches each leaf through the first
// merge.
QList<Leaf> leaves(const StyledRun& root) {
    QList<Leaf> out;
    collectLeaves(root, {}, out);
    return out;
}

// How deeply embeds nest inside embeds, and runs inside runs.
int embedDepth(const StyledRun& run) {
    // Spans on the way down add nothing: plain text gives 0, an embed holding text gives 1, and an
    // embed inside an embed gives 2, however many spans lie between them.
    int deepest = 0;
    for (const StyledRun& child : run.children)
        deepest = std::max(deepest, embedDepth(child));
    return deepest + (run.isEmbed() ? 1 : 0);
}

// Counts each run on the longest path, so a single text is 1 and a root holding one text is 2.
// This is also how deep a recursive walk over the tree has to go.
int nodeDepth(const StyledRun& run) {
    int deepest = 0;
    for (const StyledRun& child : run.children)
        deepest = std::max(deepest, nodeDepth(child));
    return deepest + 1;
}

// The pixel size a style's font is drawn at.
qreal pixelSize(const RunStyle& style) {
    // There are 72 points to an inch, so at 96 dots per inch a font of 8.2875 points is 11.05
    // pixels. The font must have its size set in points, since Qt reports -1 for pointSizeF() when
    // the size was set in pixels.
    return style.font().pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() /
           72.0;
}

// A parent that counts the mouse presses reaching it.
class PressCounter : public QWidget {
public:
    int presses = 0;

protected:
    // Qt hands a press on to the parent widget when the child ignores it. A count of 0 therefore
    // means the view took the press, and 1 means it let it through.
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

// Shows view in a parent that counts presses reaching it.
struct Harness {
    // Owns the view as its Qt child, so nothing deletes the view by hand and the pointer is good
    // only as long as the Harness lives.
    PressCounter parent;
    StyledTextView* view;

    // The view sits at the parent's top left corner and is exactly as tall as its text needs at
    // this width. No layout manager is involved, so tests can resize the view afterwards and it
    // keeps the size they give it.
    Harness(const StyledRun& content, const ParagraphStyle& paragraph = {}, int width = 400) {
        // A known background, whatever theme other tests applied.
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, kColors.background());
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        view = new StyledTextView(content, paragraph, &parent);
        parent.resize(width, 300);
        view->setGeometry(0, 0, width, view->heightForWidth(width));
        parent.show();
    }

    // The view as drawn on the parent's background.
    QImage image() { return parent.grab(view->geometry()).toImage(); }
};

// One pixel is enough, and all three channels must be closer than the tolerance. Antialiased
// letters blend with the background, so looking for the exact colour could miss thin strokes. An
// image without pixels gives false.
bool hasColorNear(const QImage& image, const QColor& color, int tolerance = 40) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < tolerance &&
                std::abs(pixel.green() - color.green()) < tolerance &&
                std::abs(pixel.blue() - color.blue()) < tolerance)
                return true;
        }
    return false;
}

} // namespace

// Inline nodes as styled runs, and how StyledTextView lays them out, draws and hit-tests them.
class InlineRendererTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the test functions and skips them if it fails. The family name
    // and the text measurements checked below depend on these fonts.
    void initTestCase() { QVERIFY(registerApplicationFonts()); }

    void boldItalicLinkIsAccentUnderlinedAndTaps() {
        // The renderer's callback captures this list by reference and runs when a link is clicked,
        // so the list is declared before the renderer and the view and outlives both.
        QStringList opened;
        const InlineRenderer renderer(kColors, {},
                                      [&](const QString& target) { opened.append(target); });
        const StyledRun root = renderer.build(
            {text("see "), link("https://x.org", {italic({bold({text("here")})})}), text(".")});
        const QList<Leaf> all = leaves(root);
        // Asking for isText() skips the link's own embed leaf, which comes before the text inside
        // it.
        const auto here = std::find_if(all.begin(), all.end(), [](const Leaf& leaf) {
            return leaf.run->isText() && leaf.run->text == "here";
        });
        QVERIFY(here != all.end());
        // The merged style draws on three ancestors: the weight comes from bold, the slant from
        // italic, and the colour and underline from the link.
        QCOMPARE(here->style.weight, 700);
        QCOMPARE(here->style.italic, true);
        QCOMPARE(here->style.color, kColors.accent());
        QCOMPARE(here->style.underline, true);
        QCOMPARE(here->style.decorationColor, kColors.accent());
        // The style's conversions to QFont and QTextCharFormat are checked as well, since a
        // setting could be right in the style and still be dropped on the way to Qt.
        QVERIFY(here->style.font().bold());
        QVERIFY(here->style.font().italic());
        QCOMPARE(here->style.charFormat().underlineColor(), kColors.accent());

        Harness harness(root);
        StyledTextView* view = harness.view;
        // The four characters of "see " take positions 0 to 3, so the link is the single object at
        // 4 and the full stop is at 5.
        const QRectF linkBox = view->embedRect(4);
        QVERIFY(!linkBox.isEmpty());
        QCOMPARE(view->linkAt(linkBox.center().toPoint()), QString("https://x.org"));
        QVERIFY(!view->linkAt(view->cursorRect(1).center().toPoint()));
        // The spy has to exist before the click. One click must both run the renderer's callback
        // and emit the signal, each once.
        QSignalSpy tapped(view, &StyledTextView::linkTapped);
        QTest::mouseClick(view, Qt::LeftButton, {}, linkBox.center().toPoint());
        QCOMPARE(opened, QStringList{"https://x.org"});
        QCOMPARE(tapped.count(), 1);
        // The tap is consumed: the row under the text never hears of it.
        QCOMPARE(harness.parent.presses, 0);
        // A tap on plain text reaches the row, and opens nothing.
        QTest::mouseClick(view, Qt::LeftButton, {}, view->cursorRect(1).center().toPoint());
        QCOMPARE(harness.parent.presses, 1);
        QCOMPARE(opened.size(), 1);
    }

    // The renderer has no open callback here, and the link must show the hand all the same.
    void linkCursorIsHand() {
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("a "), link("u", {text("link")})}));
        StyledTextView* view = harness.view;
        QTest::mouseMove(view, view->embedRect(2).center().toPoint());
        // The shape is polled because the effect of a simulated move may only show once the event
        // loop has run.
        QTRY_COMPARE(view->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(view, view->cursorRect(1).center().toPoint());
        QTRY_COMPARE(view->cursor().shape(), Qt::ArrowCursor);
    }

    void linkWrapsInsideItsObject() {
        const InlineRenderer renderer(kColors, {}, {});
        const QString label = QStringLiteral("a rather long link label that cannot fit on one "
                                             "narrow line of text at all");
        Harness harness(renderer.build({text("x "), link("u", {text(label)})}), {}, 120);
        const QRectF box = harness.view->embedRect(2);
        QVERIFY(box.width() <= 120);
        // The default font size is 17, so a box over 51 pixels high cannot be one line of this
        // text.
        QVERIFY2(box.height() > 3 * 17, qPrintable(QString::number(box.height())));
        // "x " and one object make three characters. The wrapping happens inside the object, so
        // the surrounding text still sees a single character, however many lines the label takes.
        QCOMPARE(harness.view->layoutText().size(), 3);
    }

    // Source wrapped inside a link's text: the link stays one line tall in a wide line, its
    // break read as a space, and the plain text keeps its length.
    void lineBreakInsideALinkReadsAsASpace() {
        const InlineRenderer renderer(kColors, {}, {});
        const InlineList nodes{text("It "), link("u", {text("speeds up\nrecompilation")}),
                               text(" by caching")};
        // At 800 pixels neither version needs to wrap, so a difference in height could only come
        // from the break being kept as a break.
        Harness wrapped(renderer.build(nodes), {}, 800);
        Harness single(renderer.build({text("It "), link("u", {text("speeds up recompilation")}),
                                       text(" by caching")}),
                       {}, 800);
        QCOMPARE(wrapped.view->embedRect(3).height(), single.view->embedRect(3).height());
        QCOMPARE(wrapped.view->height(), single.view->height());
        QCOMPARE(renderer.build(nodes).plainText(),
                 QStringLiteral("It speeds up recompilation by caching"));
    }

    // Qt Test runs footnotes() once for each row added here. The column names and types must match
    // the QFETCH calls in the test, or the fetch fails at run time; the other _data functions work
    // the same way.
    void footnotes_data() {
        QTest::addColumn<bool>("defined");
        QTest::newRow("without definition") << false;
        QTest::newRow("with definition") << true;
    }

    void footnotes() {
        // A label with a definition becomes an embed with a tooltip; one without stays ordinary
        // text that is raised by a baseline shift. Both are small and accented.
        QFETCH(bool, defined);
        FootnoteMap map;
        if (defined)
            map.append(std::pair<QString, QString>("1", "The definition."));
        const InlineRenderer renderer(kColors, map, {});
        const StyledRun root = renderer.build({text("word"), footnote("1")});
        QCOMPARE(root.children.size(), 2);
        const StyledRun& marker = root.children.at(1);
        // A run's style is merged onto its parent's here, as collectLeaves does, to get the style
        // the marker really shows in. Its size is 17 * 0.75 = 12.75.
        const RunStyle style = root.style.merged(marker.style);
        QCOMPARE(style.color, kColors.accent());
        QCOMPARE(style.fontSize, 17 * 0.75);
        QCOMPARE(marker.isEmbed(), defined);
        // The label is no part of the block's plain text.
        QCOMPARE(root.plainText(), QString("word"));
        // Both forms take five layout characters, but the marker is the object character in one
        // and the digit itself in the other.
        QCOMPARE(root.layoutText(), defined ? QString("word") + QChar(0xFFFC) : "word1");

        Harness harness(root);
        StyledTextView* view = harness.view;
        // With a definition the point is the middle of the object's box. Without one there is no
        // box, so it is two pixels right of the caret before the label, which lands on the digit.
        const QPoint over = defined ? view->embedRect(4).center().toPoint()
                                    : view->cursorRect(4).center().toPoint() + QPoint(2, 0);
        QCOMPARE(view->toolTipAt(over).has_value(), defined);
        if (defined) {
            QCOMPARE(*view->toolTipAt(over), QString("The definition."));
            // The help event is sent by hand, as a real one comes only after the pointer has
            // rested for a while. The tip is hidden again afterwards because QToolTip is shared by
            // the whole application.
            QHelpEvent help(QEvent::ToolTip, over, view->mapToGlobal(over));
            QApplication::sendEvent(view, &help);
            QTRY_COMPARE(QToolTip::text(), QString("The definition."));
            QToolTip::hideText();
            // The marker is drawn raised: its box ends above the text's baseline.
            QVERIFY(view->embedRect(4).bottom() <= view->firstBaseline());
        } else {
            // A positive shift raises the text.
            QVERIFY(style.baselineShift.value_or(0) > 0);
            // The raised label gets room above the text, so no line height clips it.
            StyledTextView alone(renderer.build({text("word")}), {});
            // The baseline is measured from the view's top, so a larger value means the text was
            // pushed down to make room for the label.
            QVERIFY(view->firstBaseline() > alone.firstBaseline());
            const QImage image = harness.image();
            // A clipped label would leave accent ink in the topmost pixel row. The check on the
            // full image then proves that the label was drawn at all, without which an empty row
            // would mean nothing.
            QVERIFY(!hasColorNear(image.copy(0, 0, image.width(), 1), kColors.accent(), 60));
            QVERIFY(hasColorNear(image, kColors.accent(), 60));
        }
    }

    void scriptSizes_data() {
        QTest::addColumn<bool>("superscript");
        QTest::addColumn<std::optional<qreal>>("baseSize");
        QTest::addColumn<qreal>("expected");
        // Scripts are 0.65 of the surrounding size: 17 * 0.65 = 11.05 when no size is set, and 20
        // * 0.65 = 13.
        QTest::newRow("subscript, no size") << false << std::optional<qreal>() << 11.05;
        QTest::newRow("superscript, no size") << true << std::optional<qreal>() << 11.05;
        QTest::newRow("superscript at 20") << true << std::optional<qreal>(20.0) << 13.0;
    }

    void scriptSizes() {
        QFETCH(bool, superscript);
        QFETCH(std::optional<qreal>, baseSize);
        QFETCH(qreal, expected);
        const InlineRenderer renderer(kColors, {}, {});
        RunStyle base;
        // An empty optional leaves the size unset, which makes the default of 17 apply.
        base.fontSize = baseSize;
        const InlineList content{text("2")};
        const StyledRun root =
            renderer.build({text("x"), superscript ? sup(content) : sub(content)}, base);
        const StyledRun& embed = root.children.at(1);
        QCOMPARE(embed.embed, superscript ? EmbedKind::superscript : EmbedKind::subscript);
        const QList<Leaf> all = leaves(root);
        const Leaf& two = all.last();
        QCOMPARE(two.run->text, QString("2"));
        // The style's value only has to absorb floating-point rounding. The font's size gets a
        // wider margin because it is converted to points and back.
        QVERIFY(qAbs(*two.style.fontSize - expected) < 1e-9);
        QVERIFY2(qAbs(pixelSize(two.style) - expected) < 0.01,
                 qPrintable(QString::number(pixelSize(two.style))));

        // Heights grow downwards, so a raised box has a smaller top. At size 17 the superscript
        // must start more than 15.3 pixels above the baseline, and at size 20 more than 18; the
        // subscript must end more than about 3.3 pixels below it.
        Harness harness(root);
        const QRectF box = harness.view->embedRect(1);
        const qreal baseline = harness.view->firstBaseline();
        if (superscript)
            QVERIFY(box.top() < baseline - 0.9 * base.fontSizeOr());
        else
            QVERIFY(box.bottom() > baseline + 0.3 * expected);
    }

    void wikiLinkShowsAlias_data() {
        QTest::addColumn<std::optional<QString>>("alias");
        QTest::addColumn<QString>("shown");
        QTest::newRow("alias") << std::optional<QString>("Shown") << "Shown";
        QTest::newRow("no alias") << std::optional<QString>() << "Target Page";
    }

    void wikiLinkShowsAlias() {
        QFETCH(std::optional<QString>, alias);
        QFETCH(QString, shown);
        QStringList opened;
        const InlineRenderer renderer(kColors, {},
                                      [&](const QString& target) { opened.append(target); });
        const StyledRun root =
            renderer.build({std::make_shared<const WikiLinkNode>("Target Page", alias)});
        // The layout text holds the letters themselves and no object character, so a wiki link is
        // styled text and not an embed.
        QCOMPARE(root.layoutText(), shown);
        const Leaf leaf = leaves(root).first();
        QCOMPARE(leaf.style.color, kColors.accent());
        QCOMPARE(leaf.style.charFormat().underlineStyle(), QTextCharFormat::DashUnderline);
        Harness harness(root);
        // Although it looks like a link, it is not tappable: no target is found at the point, the
        // callback stays silent and the press goes on to the row.
        QVERIFY(!harness.view->linkAt(harness.view->cursorRect(1).center().toPoint()));
        QTest::mouseClick(harness.view, Qt::LeftButton, {},
                          harness.view->cursorRect(1).center().toPoint());
        QVERIFY(opened.isEmpty());
        QCOMPARE(harness.parent.presses, 1);
    }

    void highlightColours_data() {
        QTest::addColumn<HighlightColor>("color");
        QTest::addColumn<QRgb>("expected");
        // QRgb is laid out as alpha, red, green, blue. The alpha of 0x66 is 102 of 255, or 40
        // percent, so the page shows through the mark.
        QTest::newRow("yellow") << HighlightColor::yellow << QRgb(0x66FFE066);
        QTest::newRow("green") << HighlightColor::green << QRgb(0x6680E27E);
        QTest::newRow("blue") << HighlightColor::blue << QRgb(0x6680C8FF);
        QTest::newRow("pink") << HighlightColor::pink << QRgb(0x66FF9EC4);
        QTest::newRow("purple") << HighlightColor::purple << QRgb(0x66C9A3FF);
    }

    void highlightColours() {
        QFETCH(HighlightColor, color);
        QFETCH(QRgb, expected);
        const InlineRenderer renderer(kColors, {}, {});
        const StyledRun root = renderer.build(
            {std::make_shared<const HighlightNode>(color, InlineList{text("marked")})});
        const Leaf leaf = leaves(root).first();
        QCOMPARE(leaf.style.background->rgba(), expected);
        // The alpha must survive the step into the text format, so the full rgba value is compared
        // there too.
        QCOMPARE(leaf.style.charFormat().background().color().rgba(), expected);
    }

    void codeSpanIsMonospaceOnTint() {
        const InlineRenderer renderer(kColors, {}, {});
        RunStyle base;
        base.color = kColors.foreground();
        const StyledRun root =
            renderer.build({std::make_shared<const CodeSpanNode>("x = 1")}, base);
        const Leaf leaf = leaves(root).first();
        QCOMPARE(leaf.run->text, QString("x = 1"));
        // QFontInfo reports the family Qt really found, not the one asked for, so this also fails
        // when the font is not registered and another takes its place.
        QCOMPARE(QFontInfo(leaf.style.font()).family(), QString("VestrelMono"));
        QCOMPARE(*leaf.style.background, VestrelColors::withOpacity(kColors.foreground(), 0.05));
    }

    void inlineImageShowsSignAndAlt() {
        const InlineRenderer renderer(kColors, {}, {});
        const StyledRun root =
            renderer.build({std::make_shared<const ImageInlineNode>("a.png", "cat")});
        // The picture sign and its space belong to the layout text only. The sign takes two UTF-16
        // units, so "cat" starts at layout offset 3 while it starts at plain offset 0.
        QCOMPARE(root.layoutText(), QStringLiteral("\U0001F5BC cat"));
        QCOMPARE(root.plainText(), QString("cat"));
    }

    void embedsCountOneCharacter_data() {
        QTest::addColumn<InlinePtr>("node");
        QTest::addColumn<EmbedKind>("kind");
        // How many plain-text characters the one layout character stands for: the letters of a
        // link, keycap or script, the TeX source of a formula, and nothing for a footnote.
        QTest::addColumn<int>("plainLength");
        QTest::newRow("link") << link("u", {text("abc")}) << EmbedKind::link << 3;
        QTest::newRow("keycap") << kbd("Ctrl") << EmbedKind::kbd << 4;
        QTest::newRow("math") << math("x^2") << EmbedKind::math << 3;
        QTest::newRow("subscript") << sub({text("ab")}) << EmbedKind::subscript << 2;
        QTest::newRow("superscript") << sup({text("ab")}) << EmbedKind::superscript << 2;
        QTest::newRow("footnote") << footnote("n") << EmbedKind::footnote << 0;
    }

    void embedsCountOneCharacter() {
        QFETCH(InlinePtr, node);
        QFETCH(EmbedKind, kind);
        QFETCH(int, plainLength);
        // The definition for "n" is what makes the footnote row an embed; the other rows have no
        // use for it.
        const InlineRenderer renderer(kColors, {{"n", "note"}}, {});
        const InlineList nodes{text("ab "), node, text(" cd")};
        const StyledRun root = renderer.build(nodes);
        QCOMPARE(root.children.at(1).embed, kind);
        QCOMPARE(root.layoutText(), QString("ab ") + QChar(0xFFFC) + " cd");
        // Three characters, one object and three characters again.
        QCOMPARE(root.layoutLength(), 7);
        // The plain-text share matches the block's plain text, so find hits map onto it.
        QCOMPARE(root.plainText(), plainText(nodes));
        QCOMPARE(root.children.at(1).plainLength(), plainLength);
        // With the link row, layout offset 4 lies just behind the object and maps to 3 + 3 = 6,
        // offset 5 maps to 7, and 7 maps back to 5. With the footnote row the same layout offsets
        // map to 3 and 4, since the marker adds nothing.
        QCOMPARE(layoutToPlainOffset(root, 4), 3 + plainLength);
        QCOMPARE(layoutToPlainOffset(root, 5), 4 + plainLength);
        QCOMPARE(plainToLayoutOffset(root, 4 + plainLength), 5);

        Harness harness(root);
        StyledTextView* view = harness.view;
        QCOMPARE(view->layoutText().size(), 7);
        const QRectF box = view->embedRect(3);
        QVERIFY(!box.isEmpty());
        // Positions left and right of the object differ by exactly the object.
        QVERIFY(qAbs(view->cursorRect(4).left() - box.right()) < 1.0);
        // Position 5 is the "c" behind the object and its space. One pixel right of its caret is
        // on that letter, so hit-testing must count the object as one character too.
        QCOMPARE(view->positionAt(view->cursorRect(5).center().toPoint() + QPoint(1, 0)), 5);
    }

    void keycapChipMetrics() {
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("a"), kbd("Ctrl")}));
        RunStyle key;
        key.families = monoFontFamilies();
        key.fontSize = 17 * 0.82;
        // The expected width is measured in the same monospace font at 17 * 0.82 = 13.94 that the
        // chip is held to. The chip adds 9 pixels on each side, 18 in all, and one pixel is
        // allowed for rounding.
        const qreal keyWidth = QFontMetricsF(key.font()).horizontalAdvance("Ctrl");
        const QRectF box = harness.view->embedRect(1);
        QVERIFY2(qAbs(box.width() - (keyWidth + 2 * (2 + 1 + 6))) <= 1.0,
                 qPrintable(QString::number(box.width())));
        const QImage image = harness.image();
        QVERIFY(hasColorNear(image.copy(box.toAlignedRect()), kColors.hairline(), 12));
    }

    void positionAt_data() {
        QTest::addColumn<QString>("where");
        // Empty means that no text lies at the point. To the right of a line still counts as on it
        // and gives the position behind the last letter.
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("first letter") << "first" << std::optional<int>(0);
        QTest::newRow("third letter") << "third" << std::optional<int>(2);
        QTest::newRow("right of the line") << "right" << std::optional<int>(5);
        QTest::newRow("below the text") << "below" << std::optional<int>();
        QTest::newRow("left of the view") << "outside" << std::optional<int>();
    }

    void positionAt() {
        QFETCH(QString, where);
        QFETCH(std::optional<int>, expected);
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("Hello")}));
        StyledTextView* view = harness.view;
        // The extra height puts the "below" point inside the widget, so its empty result comes
        // from there being no line at that height and not from leaving the view.
        view->resize(400, 200); // taller than its one line
        const QRectF line = view->lineRects().first();
        QPoint point;
        if (where == "first")
            point = QPoint(int(view->cursorRect(0).left()) + 2, int(line.center().y()));
        else if (where == "third")
            point = QPoint(int(view->cursorRect(2).left()) + 1, int(line.center().y()));
        else if (where == "right")
            point = QPoint(380, int(line.center().y()));
        else if (where == "below")
            point = QPoint(10, int(line.bottom()) + 20);
        else
            point = QPoint(-5, int(line.center().y()));
        QCOMPARE(view->positionAt(point), expected);
    }

    // Unlike positionAt, this gives a position for each of these points, including those outside
    // the view. The x values of the first two rows pull the other way: "above" lies far right and
    // still gives 0, "below" lies at the left edge and still gives 5.
    void nearestPosition_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("expected");
        QTest::newRow("above") << "above" << 0;
        QTest::newRow("below") << "below" << 5;
        QTest::newRow("left of the line") << "left" << 0;
        QTest::newRow("right of the line") << "right" << 5;
        QTest::newRow("on a letter") << "letter" << 2;
    }

    void nearestPosition() {
        QFETCH(QString, where);
        QFETCH(int, expected);
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("Hello")}));
        StyledTextView* view = harness.view;
        const int middle = int(view->lineRects().first().center().y());
        QPoint point;
        if (where == "above")
            point = QPoint(200, -30);
        else if (where == "below")
            point = QPoint(0, view->height() + 30);
        else if (where == "left")
            point = QPoint(-40, middle);
        else if (where == "right")
            point = QPoint(900, middle);
        else
            point = QPoint(int(view->cursorRect(2).left()) + 1, middle);
        QCOMPARE(view->nearestPositionAt(point), expected);
    }

    void mouseSelectionCopiesPlainText() {
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build(
            {text("Press "), kbd("Ctrl"), text(" or "), link("u", {text("read")}), text(" on")}));
        StyledTextView* view = harness.view;
        // Without this a press on plain text passes on to the parent, as the first test shows.
        view->setSelectable(true);
        // A press on plain text selects instead of reaching the row.
        const QPoint start = view->cursorRect(0).center().toPoint() + QPoint(1, 0);
        const QPoint end = QPoint(395, int(view->lineRects().first().center().y()));
        QTest::mousePress(view, Qt::LeftButton, {}, start);
        // The event says that no button changed but the left one is held, which is what a move
        // during a drag looks like.
        QMouseEvent move(QEvent::MouseMove, QPointF(end), view->mapToGlobal(QPointF(end)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, {}, end);
        QCOMPARE(harness.parent.presses, 0);
        QCOMPARE(view->selectionStart(), 0);
        // The selection is in layout characters: 6 + 1 + 4 + 1 + 3 = 15. The copied text has 21,
        // because the keycap and the link are replaced by their own letters.
        QCOMPARE(view->selectionEnd(), view->layoutText().size());
        // Emptied first, so that text left by something else cannot make the comparison pass.
        QApplication::clipboard()->clear();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("Press Ctrl or read on"));
    }

    void dragSelectsWord() {
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("Copy these words please.")}));
        StyledTextView* view = harness.view;
        view->setSelectable(true);
        // One pixel right of a character's caret, so the point is on that character and not on the
        // border with the one before it.
        const auto charAt = [view](int i) {
            const QRectF a = view->cursorRect(i);
            return QPoint(int(a.left()) + 1, int(a.center().y()));
        };
        // "these" covers positions 5 to 9. The drag ends on the space at 10, which is the
        // selection's exclusive end, so the space is not taken along. The stop at 8 makes the
        // selection grow in steps.
        QTest::mousePress(view, Qt::LeftButton, {}, charAt(5));
        QTest::mouseMove(view, charAt(8));
        QTest::mouseMove(view, charAt(10));
        QTest::mouseRelease(view, Qt::LeftButton, {}, charAt(10));
        QCOMPARE(view->selectedText(), QStringLiteral("these"));
    }

    void clickElsewhereClearsSelection() {
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("first words")}));
        // A child of the same parent, which therefore deletes it. It starts at 100, below the
        // first view's single line, so the two do not overlap.
        auto* second =
            new StyledTextView(renderer.build({text("second words")}), {}, &harness.parent);
        second->setGeometry(0, 100, 400, second->heightForWidth(400));
        second->show();
        StyledTextView* first = harness.view;
        first->setSelectable(true);
        second->setSelectable(true);
        harness.parent.activateWindow();
        // Qt gives keyboard focus only within the active window, and the focus checks below would
        // time out without it.
        QVERIFY(QTest::qWaitForWindowActive(&harness.parent));
        QTest::mouseDClick(first, Qt::LeftButton, {}, first->cursorRect(1).center().toPoint());
        QCOMPARE(first->selectedText(), QString("first"));
        QTRY_VERIFY(first->hasFocus());
        QTest::mouseClick(second, Qt::LeftButton, {}, second->cursorRect(2).center().toPoint());
        // Waiting for the focus to arrive comes first, so that the selection is checked when the
        // change of focus has been handled.
        QTRY_VERIFY(second->hasFocus());
        QVERIFY(!first->hasSelection());
    }

    void programmaticSelection_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("selected");
        QTest::newRow("word") << 0 << 5 << "Hello";
        QTest::newRow("reversed") << 5 << 0 << "Hello";
        // Positions 4 to 7 are "o", the space, the keycap and the space behind it, so four layout
        // characters give the seven of "o Ctrl ".
        QTest::newRow("across the keycap") << 4 << 8 << "o Ctrl ";
        // The text has nine layout characters, so an end of 100 is cut to 9. A reversed pair
        // selects the same text as an ordered one, and equal ends select nothing.
        QTest::newRow("clamped") << 7 << 100 << " x";
        QTest::newRow("empty") << 3 << 3 << "";
    }

    void programmaticSelection() {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, selected);
        const InlineRenderer renderer(kColors, {}, {});
        // "Hello " + U+FFFC + " x": the keycap sits at 6.
        Harness harness(renderer.build({text("Hello "), kbd("Ctrl"), text(" x")}));
        harness.view->setSelection(start, end);
        QCOMPARE(harness.view->selectedText(), selected);
        QCOMPARE(harness.view->hasSelection(), !selected.isEmpty());
    }

    void doubleClickSelectsWord_data() {
        QTest::addColumn<int>("character");
        QTest::addColumn<QString>("selected");
        QTest::newRow("first word") << 1 << "Hello";
        QTest::newRow("last letter of a word") << 4 << "Hello";
        QTest::newRow("second word") << 8 << "brave";
        QTest::newRow("space") << 5 << " ";
    }

    void doubleClickSelectsWord() {
        QFETCH(int, character);
        QFETCH(QString, selected);
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("Hello "), bold({text("brave")}), text(" world")}));
        StyledTextView* view = harness.view;
        view->setSelectable(true);
        // Halfway between the carets on either side is the middle of the character, whatever its
        // width. Character 8 is the "a" of "brave", so the word is found inside a run of its own
        // style.
        const QPointF left = view->cursorRect(character).center();
        const QPointF right = view->cursorRect(character + 1).center();
        const QPoint middle = ((left + right) / 2).toPoint();
        QTest::mouseDClick(view, Qt::LeftButton, {}, middle);
        QCOMPARE(view->selectedText(), selected);
    }

    void selectionPaintsOnceOverEmbeds_data() {
        QTest::addColumn<InlinePtr>("node");
        // Where bare selection shows inside the object: above the link's letters, and in the
        // keycap's outer space beside its box.
        QTest::addColumn<bool>("besideBox");
        QTest::newRow("link") << link("u", {text("link")}) << false;
        QTest::newRow("keycap") << kbd("K") << true;
    }

    // A selected embed shows the same selection colour as selected text around it.
    void selectionPaintsOnceOverEmbeds() {
        QFETCH(InlinePtr, node);
        QFETCH(bool, besideBox);
        const InlineRenderer renderer(kColors, {}, {});
        RunStyle base;
        // The tall line leaves a strip above the letters, where the selection colour can be read
        // without ink in it.
        base.height = 1.65;
        Harness harness(renderer.build({text("ab "), node, text(" cd")}, base));
        StyledTextView* view = harness.view;
        // The colour is translucent on purpose: painted twice over an embed it would come out
        // stronger than over the text, and the exact comparison below would fail.
        view->setSelectionColor(QColor(0, 0, 255, 80));
        view->setSelection(0, view->layoutText().size());
        const QImage image = harness.image();
        const QRectF line = view->lineRects().first();
        const QRectF box = view->embedRect(3);
        const QColor text =
            image.pixelColor(int(view->cursorRect(0).left()) + 1, int(line.top()) + 1);
        const QColor embed = image.pixelColor(int(box.left()) + 1, besideBox ? int(box.center().y())
                                                                             : int(line.top()) + 1);
        QCOMPARE(embed, text);
        // The two samples would also be equal if no selection had been drawn, so they must differ
        // from the bare background.
        QVERIFY(text != QColor(kColors.background()));
    }

    void urduLineIsTaller_data() {
        QTest::addColumn<qreal>("lineHeight");
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("1.65") << 1.65;
    }

    void urduLineIsTaller() {
        QFETCH(qreal, lineHeight);
        const InlineRenderer renderer(kColors, {}, {});
        RunStyle base;
        base.fontSize = 17;
        base.height = lineHeight;
        StyledTextView latin(renderer.build({text("Plain Latin words")}, base), {});
        StyledTextView urdu(renderer.build({text(QStringLiteral("یہ اردو زبان ہے"))}, base),
                            {Qt::RightToLeft});
        // The lower bound is 17 pixels at 1.0 and 28 at 1.65, where 17 * 1.65 = 28.05.
        QVERIFY(latin.heightForWidth(600) >= std::floor(17 * lineHeight));
        QVERIFY2(urdu.heightForWidth(600) > latin.heightForWidth(600),
                 qPrintable(QStringLiteral("%1 vs %2")
                                .arg(urdu.heightForWidth(600))
                                .arg(latin.heightForWidth(600))));
        // One line only, so the extra height belongs to the line itself and is not due to
        // wrapping.
        QCOMPARE(urdu.lineCount(), 1);
    }

    void urduInkStaysInside_data() {
        QTest::addColumn<Qt::Alignment>("alignment");
        QTest::newRow("start") << Qt::Alignment(Qt::AlignLeading);
        QTest::newRow("end") << Qt::Alignment(Qt::AlignTrailing);
    }

    // Nastaliq glyphs reach past their advance; a line's first letter is not cut off at the
    // view's edge.
    void urduInkStaysInside() {
        QFETCH(Qt::Alignment, alignment);
        const InlineRenderer renderer(kColors, {}, {});
        RunStyle base;
        base.color = QColor(0xFF, 0x00, 0x00);
        Harness harness(renderer.build({text(QStringLiteral("یہ اردو زبان ہے"))}, base),
                        {Qt::RightToLeft, alignment}, 400);
        const QImage image = harness.image();
        // In a right-to-left paragraph the leading side is the right one, so the last pixel column
        // is checked there and column 0 for trailing. Ink in the edge column would mean that a
        // letter is cut.
        const int edge = alignment == Qt::AlignLeading ? image.width() - 1 : 0;
        // Shows that red text was drawn at all; otherwise a clean edge column would prove nothing.
        QVERIFY(hasColorNear(image, *base.color, 60));
        QVERIFY(!hasColorNear(image.copy(edge, 0, 1, image.height()), *base.color, 60));
    }

    // The application's font (a theme may space its letters) leaves styled runs alone.
    void applicationFontDoesNotLeakIntoRuns() {
        const InlineRenderer renderer(kColors, {}, {});
        const StyledRun root = renderer.build({text("Spacing stays"), kbd("K")});
        // Measured under the normal application font, as the reference for the second view built
        // from the same tree.
        StyledTextView before(root, {});
        const qreal width = before.idealWidth();
        const QFont saved = QApplication::font();
        QFont spaced = saved;
        // Either setting would show up if it leaked in: 3 pixels on each of the 13 letters and
        // spaces alone would add about 39 to the width, and capitals would change it further.
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        spaced.setCapitalization(QFont::AllUppercase);
        QApplication::setFont(spaced);
        StyledTextView after(root, {});
        const qreal spacedWidth = after.idealWidth();
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once
        // and the changed font would stay for later tests.
        QApplication::setFont(saved);
        QCOMPARE(spacedWidth, width);
    }

    void deepNestingStaysShallow_data() {
        QTest::addColumn<QString>("markdown");
        QString links;
        QString scripts;
        for (int i = 0; i < 3000; ++i) {
            links += "[";
            // Each turn opens three marks and the second loop closes them in reverse order, so
            // this row nests three kinds of markup 3000 times over.
            scripts += "^[a~";
        }
        links += "x";
        scripts += "x";
        for (int i = 0; i < 3000; ++i) {
            links += "](u)";
            scripts += "~](u)^";
        }
        QTest::newRow("links in links") << links;
        QTest::newRow("scripts and links") << scripts;
    }

    // Thousands of nested links end as styled text a few levels down: no deep recursion when
    // building, laying out or drawing, and the plain text is kept.
    void deepNestingStaysShallow() {
        QFETCH(QString, markdown);
        const InlineList nodes = InlineParser().parse(markdown);
        QStringList opened;
        const InlineRenderer renderer(kColors, {},
                                      [&](const QString& target) { opened.append(target); });
        const StyledRun root = renderer.build(nodes);
        // Flattening may drop the boxes but not the letters: the tree's text must equal that of
        // the nodes it was built from.
        QCOMPARE(root.plainText(), plainText(nodes));
        // Both limits are tiny next to 3000 levels of input, so the depth of the tree is bounded
        // and does not follow the depth of the source.
        QVERIFY2(embedDepth(root) <= 3, qPrintable(QString::number(embedDepth(root))));
        QVERIFY(nodeDepth(root) <= 60);
        Harness harness(root);
        // Grabbing the widget makes it paint, so drawing is exercised and not only building and
        // layout.
        QVERIFY(!harness.image().isNull());
        QVERIFY(harness.view->lineCount() >= 1);
    }

    void linkFollowsWidthChanges() {
        const InlineRenderer renderer(kColors, {}, {});
        const QString label = QStringLiteral("a link label of several words that wraps");
        Harness harness(renderer.build({link("u", {text(label)})}), {}, 600);
        StyledTextView* view = harness.view;
        const QRectF wide = view->embedRect(0);
        // Both heights are asked for before the view is resized, so neither answer may depend on
        // the width it has at that moment.
        QVERIFY(view->heightForWidth(100) > view->heightForWidth(600));
        view->resize(100, view->heightForWidth(100));
        const QRectF narrow = view->embedRect(0);
        QVERIFY(narrow.width() <= 100);
        QVERIFY(narrow.height() > wide.height());
        view->resize(600, view->heightForWidth(600));
        // The box must return to exactly what it was, which shows that nothing from the narrow
        // layout is carried over.
        QCOMPARE(view->embedRect(0), wide);
    }

    void linkInsideSuperscriptTaps() {
        QStringList opened;
        const InlineRenderer renderer(kColors, {},
                                      [&](const QString& target) { opened.append(target); });
        Harness harness(renderer.build({text("x"), sup({link("#n", {text("note")})})}));
        // Position 1 is the superscript, an object of its own. The link lies inside it, so both
        // linkAt and the click have to look into the outer object to find it.
        const QRectF box = harness.view->embedRect(1);
        QCOMPARE(harness.view->linkAt(box.center().toPoint()), QString("#n"));
        QTest::mouseClick(harness.view, Qt::LeftButton, {}, box.center().toPoint());
        QCOMPARE(opened, QStringList{"#n"});
        QCOMPARE(harness.parent.presses, 0);
    }

    void minimumLineHeight_data() {
        QTest::addColumn<qreal>("lineHeight");
        QTest::addColumn<qreal>("fontSize");
        QTest::newRow("1.65 at 17") << 1.65 << 17.0;
        QTest::newRow("2.0 at 20") << 2.0 << 20.0;
    }

    void minimumLineHeight() {
        QFETCH(qreal, lineHeight);
        QFETCH(qreal, fontSize);
        const InlineRenderer renderer(kColors, {}, {});
        RunStyle base;
        base.fontSize = fontSize;
        base.height = lineHeight;
        StyledTextView view(renderer.build({text("one two three four five six seven")}, base), {});
        // The line rectangles and the line count describe the layout at the view's current width,
        // so it is narrowed first to make the text wrap.
        view.resize(80, view.heightForWidth(80));
        QVERIFY(view.lineCount() > 2);
        for (const QRectF& line : view.lineRects())
            QCOMPARE(line.height(), std::ceil(lineHeight * fontSize));
        // Each line is rounded up to whole pixels, 17 * 1.65 = 28.05 to 29 and 20 * 2.0 to 40, and
        // the total is their plain sum with no gaps: three lines at 29 would be 87.
        QCOMPARE(view.heightForWidth(80), int(view.lineCount() * std::ceil(lineHeight * fontSize)));
    }

    void rightToLeftStartsAtTheRight() {
        const InlineRenderer renderer(kColors, {}, {});
        StyledTextView view(renderer.build({text(QStringLiteral("مرحبا"))}),
                            {Qt::RightToLeft, Qt::AlignLeading});
        view.resize(400, view.heightForWidth(400));
        // The caret before the first letter is at the right of the 400 pixels, although leading
        // alignment is asked for: leading follows the paragraph's direction. The left-to-right
        // view then starts within 5 pixels of the left edge.
        QVERIFY(view.cursorRect(0).left() > 300);
        StyledTextView ltr(renderer.build({text(QStringLiteral("Hello"))}), {});
        ltr.resize(400, ltr.heightForWidth(400));
        QVERIFY(ltr.cursorRect(0).left() < 5);
    }

    void failedMathShowsRedTex() {
        const QString tex = QStringLiteral("\\frac{a");
        // The brace is not closed, so the conversion fails. It is done blocking and before the
        // view exists because the checks below measure and draw at once, without waiting for a
        // result.
        const MathResult result = ScriptService::instance().mathBlocking(tex, false);
        QVERIFY(!result.ok);
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("f "), math(tex)}));
        const QRectF box = harness.view->embedRect(2);
        RunStyle mono;
        mono.families = monoFontFamilies();
        // Failed TeX is shown as it was written in the monospace font, so the box is as wide as
        // that text, give or take a pixel of rounding.
        QVERIFY(qAbs(box.width() - std::ceil(QFontMetricsF(mono.font()).horizontalAdvance(tex))) <=
                1.0);
        const QImage image = harness.image();
        // Red must be found inside the formula's box and not in the "f " to its left, so the
        // failure colours only the formula.
        QVERIFY(hasColorNear(image.copy(box.toAlignedRect()), QColor(0xE5, 0x48, 0x4D)));
        QVERIFY(!hasColorNear(image.copy(0, 0, int(box.left()), image.height()),
                              QColor(0xE5, 0x48, 0x4D)));
    }

    void mathArrivesAfterPlainTex() {
        const QString tex = QStringLiteral("\\sqrt{x_1+y}");
        // An earlier result for this TeX would be shown at once, so the caches are emptied.
        // Pausing has to come before the view is made, or the formula could arrive before the
        // fallback is measured.
        ScriptService::instance().clearCaches();
        ScriptService::instance().setPaused(true);
        const InlineRenderer renderer(kColors, {}, {});
        Harness harness(renderer.build({text("r "), math(tex)}));
        StyledTextView* view = harness.view;
        // Until the formula arrives its TeX shows in the text's own font.
        const qreal plainWidth = std::ceil(QFontMetricsF(RunStyle{}.font()).horizontalAdvance(tex));
        QVERIFY(qAbs(view->embedRect(2).width() - plainWidth) <= 1.0);
        ScriptService::instance().setPaused(false);
        // The only sign of the arrival is that the box is no longer as wide as the plain TeX. The
        // result comes in later through the event loop, hence the polling, for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(view->embedRect(2).width() - plainWidth) > 1.0, 20000);
        // Rules out a box that changed only because it collapsed.
        QVERIFY(view->embedRect(2).width() > 10);
        const QImage image = harness.image();
        QVERIFY(hasColorNear(image.copy(view->embedRect(2).toAlignedRect()), kColors.foreground()));
    }

    void setContentAgainRestyles() {
        const InlineRenderer light(kColors, {}, {});
        const VestrelColors dark(QColor(0x10, 0x10, 0x10), QColor(0xEE, 0xEE, 0xEE),
                                 QColor(0xC6, 0x78, 0xDD));
        // Builds a second tree from the same nodes. Its text is identical and only its colours
        // differ, which is what a change of theme looks like to the view.
        const InlineRenderer darkRenderer(dark, {}, {});
        const InlineList nodes{text("a "), link("u", {text("link")})};
        Harness harness(light.build(nodes));
        harness.view->setSelection(0, 1);
        harness.view->setContent(darkRenderer.build(nodes));
        // The same text keeps its selection; the link now shows the new accent.
        QCOMPARE(harness.view->selectionEnd(), 1);
        const QImage image = harness.image();
        // The dark accent's red is 198 and the old one's is 37, so with a tolerance of 30 the old
        // colour cannot pass for the new one.
        QVERIFY(hasColorNear(image.copy(harness.view->embedRect(2).toAlignedRect()), dark.accent(),
                             30));
    }
};

// The include after this line brings in Qt's meta-object code for the test class. It is needed
// here because the class with Q_OBJECT is defined in a source file and not in a header.
YORV_TEST(InlineRendererTest)
#include "tst_inline_renderer.moc"
