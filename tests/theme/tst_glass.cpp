/*
 * Exercises the glass widgets and painting helpers in a running QApplication. The applied theme is
 * shared by the whole process, so every test starts from the Light theme and switches only where
 * it needs another. Widgets are mostly shown, driven with QTest input or directly sent events,
 * then read back through getters or through the pixels of a grab. Tests wait for exposure before
 * reading a shown widget, for activation where keyboard focus matters, and poll values that
 * animate. Hosts live on the stack, and widgets parented to them are destroyed with them.
 */
#include "common/test_main.h"
#include "theme/glass_icon_button.h"
#include "theme/glass_painting.h"
#include "theme/glass_panel.h"
#include "theme/glass_scrim.h"
#include "theme/glass_toggle.h"
#include "theme/theme_def.h"
#include "theme/vestrel_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {
// The cast gives null when the running instance is not a QApplication, so these tests need the
// widgets application rather than a core or GUI one.
QApplication* app() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Makes the named theme current for the whole process. The lookup falls back to Light for names it
// does not know, so a misspelt name here raises no error and leaves the test running in Light.
void applyTheme(const char* name) {
    VestrelTheme::fromDef(themeByName(QString::fromUtf8(name))).apply(app());
}

// Builds an icon with a 12×12 black square centred in 18×18 pixels, leaving a 3 pixel transparent
// margin. The fill comes first because a new pixmap's contents are undefined.
QIcon squareIcon() {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.fillRect(QRect(3, 3, 12, 12), Qt::black);
    return QIcon(pixmap);
}

// A widget filled with one colour.
class Block : public QWidget {
public:
    Block(QColor color, QWidget* parent) : QWidget(parent), _color(color) {}

protected:
    // The temporary painter ends with the statement, so no painter stays open on the widget after
    // the event. Covering the whole rect gives pixel checks one exact colour to expect.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _color); }

private:
    QColor _color;
};
} // namespace

class GlassTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row, so a test that switches to
    // Dark or Dracula does not pass that theme on to the next one.
    void init() { applyTheme("Light"); }

    // The gradient stops: surfaceHigh at opacity + 0.06, surface at opacity, surface at
    // opacity − 0.14, clamped to 0..1.
    void panelFillStops_data() {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("middle");
        QTest::addColumn<int>("end");
        // Worked through: 0.16 × 255 = 40.8 gives 41, 0.10 × 255 = 25.5 gives 26, and 0.10 − 0.14
        // is negative, so the last stop is 0.
        QTest::newRow("0.1 clamps the last stop") << 0.1 << 41 << 26 << 0;
        QTest::newRow("0.14 reaches zero") << 0.14 << 51 << 36 << 0;
        QTest::newRow("0.7") << 0.7 << 194 << 179 << 143;
        // Here 0.98 + 0.06 = 1.04 is cut to 1 and gives 255, while 0.98 × 255 = 249.9 gives 250
        // and 0.84 × 255 = 214.2 gives 214.
        QTest::newRow("0.98 clamps the first stop") << 0.98 << 255 << 250 << 214;
        // The offsets are applied to the raw opacity before clamping: 1.3 − 0.14 = 1.16 still
        // clamps to 255. Clamping the opacity to 1 first would give 219 for the last stop.
        QTest::newRow("above one") << 1.3 << 255 << 255 << 255;
        QTest::newRow("below zero") << -0.5 << 0 << 0 << 0;
    }
    void panelFillStops() {
        QFETCH(double, opacity);
        QFETCH(int, start);
        QFETCH(int, middle);
        QFETCH(int, end);
        const VestrelColors colors = VestrelColors::fromDef(themeByName(QStringLiteral("Dark")));
        // The colours are passed in, so the result follows the Dark definition although Light is
        // the applied theme.
        const GlassPanel::FillStops stops = GlassPanel::fillStops(colors, opacity);
        QCOMPARE(stops.start.alpha(), start);
        QCOMPARE(stops.middle.alpha(), middle);
        QCOMPARE(stops.end.alpha(), end);
        // rgb() leaves the alpha out, so these three checks compare only the base colour of each
        // stop; the alphas are covered above.
        QCOMPARE(stops.start.rgb(), colors.surfaceHigh().rgb());
        QCOMPARE(stops.middle.rgb(), colors.surface().rgb());
        QCOMPARE(stops.end.rgb(), colors.surface().rgb());
    }

    void panelDefaultBorder() {
        QCOMPARE(GlassPanel::defaultBorderColor(), QColor(255, 255, 255, 153));
        // defaultBorderColor() takes no colours and reads the applied theme, so the switch must
        // come before the second call. The white border drops from alpha 153 (60 %) to 26 (about
        // 10 %).
        applyTheme("Dark");
        QCOMPARE(GlassPanel::defaultBorderColor(), QColor(255, 255, 255, 26));
        // A hairline border is created without colours and gets its colour only when resolved
        // against a set of them, so it can follow a later theme.
        const GlassBorder hairline = GlassBorder::hairline(Qt::BottomEdge);
        QCOMPARE(hairline.resolvedColor(VestrelColors::of()), VestrelColors::of().hairline());
    }

    void panelLaysOutChildInsideShadowAndInset() {
        auto* child = new QLabel(QStringLiteral("inside"));
        GlassPanel panel(child);
        panel.setInset(QMargins(8, 8, 8, 8));
        // The shadow is shifted down by 8 and not sideways, which is why the bottom margin must
        // exceed the top one while left and right stay equal.
        panel.setShadows({GlassShadow{QColor(0, 0, 0, 64), QPointF(0, 8), 24, 0}});
        const QMargins shadow = panel.shadowMargins();
        QVERIFY(shadow.bottom() > shadow.top());
        QVERIFY(shadow.left() == shadow.right() && shadow.left() > 0);
        panel.resize(300, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The widget is larger than its visible box: the box is the widget's rect less the shadow
        // margins, and the child sits a further 8 pixels inside the box.
        QCOMPARE(panel.boxRect(), QRect(0, 0, 300, 200).marginsRemoved(shadow));
        QCOMPARE(child->geometry(), panel.boxRect().marginsRemoved(QMargins(8, 8, 8, 8)));
        // setBoxGeometry() takes the visible box, and the panel adds the shadow margins around it.
        // Callers can thus place a panel without accounting for its shadow.
        panel.setBoxGeometry(QRect(20, 30, 250, 150));
        QCOMPARE(panel.geometry(), QRect(20, 30, 250, 150).marginsAdded(shadow));
        QCOMPARE(panel.boxRect().size(), QSize(250, 150));
    }

    // Opacity 0.1 leaves the bottom-right corner of the box fully transparent.
    void panelPaintsItsGradient() {
        QWidget host;
        host.resize(200, 120);
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, QColor(200, 30, 30));
        host.setPalette(palette);
        auto* panel = new GlassPanel(nullptr, &host);
        // The last stop becomes 0.1 − 0.14 = −0.04, clamped to 0, while the first keeps alpha 41.
        // The far corner therefore shows the plain host colour and the near corner a tinted one.
        panel->setOpacity(0.1);
        // Square corners and a transparent border keep rounding and the outline away from the
        // sampled corner pixels, so only the gradient can change them.
        panel->setBorderRadius(0);
        panel->setBorder(GlassBorder{Qt::transparent});
        panel->setGeometry(host.rect());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage image = host.grab().toImage();
        QCOMPARE(image.pixelColor(199, 119), QColor(200, 30, 30));
        QVERIFY(image.pixelColor(2, 2) != QColor(200, 30, 30));
    }

    // What lies behind a panel: its window and widgets beneath it, not the panel's children nor
    // widgets above it.
    void renderBehindSkipsThePanelAndWhatIsAbove() {
        QWidget host;
        host.resize(200, 200);
        new Block(Qt::red, &host);
        // Block has no Q_OBJECT, so findChild() matches it as a plain QWidget. The red block is
        // the host's only child at this point, and the lookup has to stay ahead of the panel's
        // creation.
        host.findChild<Block*>()->setGeometry(0, 0, 200, 200);
        auto* panel = new GlassPanel(new Block(Qt::green, nullptr), &host);
        panel->setGeometry(50, 50, 100, 100);
        auto* above = new Block(Qt::blue, &host);
        above->setGeometry(0, 0, 200, 200);
        // Each restacking call replaces the effect of the one before, so the order that counts is
        // the last: red block, panel, then the blue block on top, covering the whole host.
        above->lower();
        above->stackUnder(panel);
        above->raise();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage behind = renderBehind(panel, panel->rect());
        // The result is sized in device pixels: a 100×100 panel gives 200×200 at a ratio of 2.
        QCOMPARE(behind.size(), QSize(100, 100) * panel->devicePixelRatioF());
        // Green here would mean the panel's own child was rendered, blue that the widget above it
        // was.
        QCOMPARE(behind.pixelColor(50, 50), QColor(Qt::red));
        QCOMPARE(behind.pixelColor(5, 95), QColor(Qt::red));
    }

    void blurSmoothsEdgesAndKeepsFlatAreas() {
        QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // The temporary painter finishes at the end of the statement, so the image is complete
        // before it is blurred.
        QPainter(&image).fillRect(QRect(40, 0, 40, 40), Qt::black);
        const QImage blurred = blurredImage(image, 4);
        QCOMPARE(blurred.size(), image.size());
        // Far from the edge the colours stay, including at the image border (edges extend).
        QCOMPARE(blurred.pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(blurred.pixelColor(79, 39), QColor(Qt::black));
        // Across the edge the value falls gradually.
        const int before = blurred.pixelColor(37, 20).red();
        // Before the blur the pixels at x = 37, 40 and 43 read 255, 0 and 0. Strictly falling
        // values with neither end at its extreme show that the blur reaches both sides of the
        // edge.
        const int at = blurred.pixelColor(40, 20).red();
        const int after = blurred.pixelColor(43, 20).red();
        QVERIFY(before > at && at > after);
        QVERIFY(before < 255 && after > 0);
        // A radius of zero must return the image unchanged, pixel for pixel.
        QCOMPARE(blurredImage(image, 0), image);
    }

    void blurredPanelShowsWhatIsBehind() {
        QWidget host;
        host.resize(200, 100);
        auto* left = new Block(Qt::black, &host);
        left->setGeometry(0, 0, 100, 100);
        auto* right = new Block(Qt::white, &host);
        right->setGeometry(100, 0, 100, 100);
        // Siblings stack in creation order, so the panel has to be created after both blocks to
        // have them behind it.
        auto* panel = new GlassPanel(nullptr, &host);
        panel->setGeometry(host.rect());
        // Opacity 0 still leaves a faint tint at the first stop: 0.06 × 255 = 15.3, so alpha 15.
        // The later stops are fully transparent.
        panel->setOpacity(0);
        panel->setBorder(GlassBorder{Qt::transparent});
        panel->setBlur(10);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage image = host.grab().toImage();
        const int middle = image.pixelColor(100, 50).red();
        // The right block starts at x = 100, so without the blur this pixel would be close to 255.
        // A mid grey shows that black from the left has been mixed in.
        QVERIFY2(middle > 60 && middle < 200, qPrintable(QString::number(middle)));
        // The tint can add at most 15 to black, so the limit of 20 lets it through but still
        // catches blur spreading this far from the edge.
        QVERIFY(image.pixelColor(5, 50).red() < 20);
        QVERIFY(image.pixelColor(195, 50).red() > 235);
    }

    void scrimCoversItsParentAndReportsPresses() {
        QWidget host;
        host.resize(300, 200);
        auto* scrim = new GlassScrim(&host);
        // The scrim takes its parent's full rect on construction, before anything is shown, and
        // must follow later resizes without a call from the host.
        QCOMPARE(scrim->geometry(), host.rect());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.resize(400, 250);
        QTRY_COMPARE(scrim->geometry(), QRect(0, 0, 400, 250));
        QSignalSpy pressed(scrim, &GlassScrim::pressed);
        QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(pressed.size(), 1);
        // White behind the black 22 % layer.
        const QColor pixel = host.grab().toImage().pixelColor(200, 100);
        // 22 % of 255 rounds to an alpha of 56, and 255 − 56 = 199; the tolerance of 2 absorbs
        // rounding in the blend.
        QVERIFY(qAbs(pixel.red() - 199) <= 2);
    }

    void toggleByClick() {
        QList<bool> calls;
        GlassToggle toggle(false, [&](bool v) { calls << v; });
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        QCOMPARE(toggle.sizeHint(), QSize(38, 23));
        QVERIFY(toggle.isEnabled());
        QCOMPARE(toggle.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QCOMPARE(calls, QList<bool>{true});
        // The value flips and is reported at the click, while the knob only starts to move. Code
        // reading value() need not wait for the animation, but code reading knobPosition() must.
        QVERIFY(toggle.value());
        QVERIFY(toggle.isAnimating());
        QTRY_VERIFY(!toggle.isAnimating());
        QCOMPARE(toggle.knobPosition(), 1.0);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        // The extra parentheses keep the preprocessor from splitting the macro arguments at the
        // comma inside the braces.
        QCOMPARE(calls, (QList<bool>{true, false}));
        QTRY_COMPARE(toggle.knobPosition(), 0.0);
    }

    void toggleByKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }
    void toggleByKeyboard() {
        QFETCH(int, key);
        QList<bool> calls;
        GlassToggle toggle(true, [&](bool v) { calls << v; });
        QCOMPARE(toggle.focusPolicy(), Qt::TabFocus);
        toggle.show();
        // A widget has keyboard focus only in the active window, so exposure alone would not be
        // enough for hasFocus() below.
        QVERIFY(QTest::qWaitForWindowActive(&toggle));
        toggle.setFocus();
        QVERIFY(toggle.hasFocus());
        QTest::keyClick(&toggle, Qt::Key(key));
        // The toggle starts on, so the key press reports false: the callback receives the new
        // value, not the old one.
        QCOMPARE(calls, QList<bool>{false});
        QVERIFY(!toggle.value());
        QTRY_COMPARE(toggle.knobPosition(), 0.0);
        QTest::keyClick(&toggle, Qt::Key_A); // other keys do nothing
        QCOMPARE(calls.size(), 1);
    }

    void toggleSetValueDoesNotReport() {
        int calls = 0;
        GlassToggle toggle(false, [&](bool) { ++calls; });
        // Only user input reaches the callback, so code can sync the toggle to a model without
        // causing a loop. The knob is compared directly because it jumps to its end position.
        toggle.setValue(true); // hidden: no animation
        QVERIFY(toggle.value());
        QCOMPARE(toggle.knobPosition(), 1.0);
        QCOMPARE(calls, 0);
    }

    void toggleWithoutActionIsDisabled() {
        // Without a callback the toggle is display-only: it shows its value but takes no focus,
        // and the click below leaves it on.
        GlassToggle toggle(true);
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        QVERIFY(!toggle.isEnabled());
        QCOMPARE(toggle.focusPolicy(), Qt::NoFocus);
        QVERIFY(toggle.cursor().shape() != Qt::PointingHandCursor);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(toggle.value());
    }

    void toggleReportsItsStateToAccessibility() {
        GlassToggle toggle(false, [](bool) {});
        toggle.setAccessibleName(QStringLiteral("Auto save"));
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        // Qt's accessibility cache owns the interface, so it is not deleted here. The same pointer
        // is read again after the click and must report the new state.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&toggle);
        QVERIFY(iface);
        QVERIFY(iface->state().checkable);
        QVERIFY(!iface->state().checked);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Auto save"));
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(iface->state().checked);
        QVERIFY(iface->actionInterface());
        QVERIFY(iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
    }

    void iconButtonRunsItsAction() {
        int presses = 0;
        GlassIconButton button(squareIcon(), QStringLiteral("Open file"), [&] { ++presses; });
        QCOMPARE(button.sizeHint(), QSize(34, 32));
        QVERIFY(button.isEnabled());
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        button.show();
        QVERIFY(QTest::qWaitForWindowActive(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(presses, 1);
        button.setFocus();
        QTest::keyClick(&button, Qt::Key_Return);
        QTest::keyClick(&button, Qt::Key_Space);
        // One press from the mouse, one from Return and one from Space make three.
        QCOMPARE(presses, 3);
        QCOMPARE(button.toolTip(), QStringLiteral("Open file"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Open file"));
    }

    void iconButtonLooks() {
        const VestrelColors colors = VestrelColors::of();
        GlassIconButton button(squareIcon(), {}, [] {});
        // targetLook() gives the look for the present state, with no animation involved, so this
        // test needs neither a shown window nor waiting.
        GlassIconButton::Look look = button.targetLook(colors);
        QCOMPARE(look.icon, colors.faint());
        QCOMPARE(look.background.alpha(), 0);
        QCOMPARE(look.border.alpha(), 0);
        QCOMPARE(look.glow.alpha(), 0);

        // The enter event is sent by hand, so the hover state does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
        QVERIFY(button.isHovered());
        look = button.targetLook(colors);
        QCOMPARE(look.icon, colors.accent());
        QCOMPARE(look.background, VestrelColors::withOpacity(colors.foreground(), 0.06));

        // No leave event was sent, so the button is still hovered: the accentSoft background shows
        // that active takes precedence over the 6 % hover fill.
        button.setActive(true);
        look = button.targetLook(colors);
        QCOMPARE(look.background, colors.accentSoft());
        QCOMPARE(look.border, VestrelColors::withOpacity(colors.accent(), 0.30));
        QCOMPARE(look.glow, colors.glow());
        QCOMPARE(look.icon, colors.accent());
    }

    void iconButtonFocusBorderAndTransition() {
        const VestrelColors colors = VestrelColors::of();
        GlassIconButton button(
            squareIcon(), QStringLiteral("Find"), [] {}, true);
        button.show();
        QVERIFY(QTest::qWaitForWindowActive(&button));
        button.setFocus(Qt::TabFocusReason);
        // Focus gives the border the full accent colour, unlike the 30 % accent of an active
        // button.
        QCOMPARE(button.targetLook(colors).border, colors.accent());
        QTRY_VERIFY(!button.isAnimating());
        // currentLook() is what is painted and moves towards targetLook(), so the two are equal
        // only once the animation has ended.
        QCOMPARE(button.currentLook(), button.targetLook(colors));
        const QImage image = button.grab().toImage();
        QVERIFY(!image.isNull());
    }

    // A disabled button never takes the accent colour, even under the pointer or when active.
    void disabledIconButton() {
        const VestrelColors colors = VestrelColors::of();
        // An empty callback disables the button, yet its label still serves as the tooltip.
        GlassIconButton button(squareIcon(), QStringLiteral("Sync"), {});
        QVERIFY(!button.isEnabled());
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);
        QVERIFY(button.cursor().shape() != Qt::PointingHandCursor);
        QCOMPARE(button.toolTip(), QStringLiteral("Sync"));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
        const QColor disabledIcon = VestrelColors::withOpacity(colors.foreground(), 0.35);
        QCOMPARE(button.targetLook(colors).icon, disabledIcon);
        QCOMPARE(button.targetLook(colors).background.alpha(), 0);
        button.setActive(true);
        QCOMPARE(button.targetLook(colors).icon, disabledIcon);

        int presses = 0;
        // Setting a callback enables the button and clearing it disables it again, so the enabled
        // state follows the callback throughout the button's life. The final click must therefore
        // reach nothing.
        button.setOnPressed([&] { ++presses; });
        QVERIFY(button.isEnabled());
        button.setOnPressed({});
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(presses, 0);
    }

    void themeChangeRepaintsWithNewColours() {
        GlassIconButton button(squareIcon(), {}, [] {});
        applyTheme("Dracula");
        // Compared without waiting: the hidden button must already hold the new theme's colour
        // when apply() returns.
        QCOMPARE(button.currentLook().icon, VestrelColors::of().faint());
        QCOMPARE(VestrelColors::of().foreground(), QColor(0xF8, 0xF8, 0xF2));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its meta-object code is included at the end,
// after the class is complete.
YORV_TEST(GlassTest)
#include "tst_glass.moc"
