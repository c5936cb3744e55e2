/*
 * Checks the colour arithmetic behind a theme: luminance and contrast, the shades derived from a
 * theme's base colours, interpolation, blending and style-sheet text. A slot ending in `_data`
 * fills a table, and Qt Test runs the slot of the same name without the suffix once per row, where
 * QFETCH reads the columns by name and type. The derived-value tests start from theme definitions,
 * while lerp() constructs its colours directly.
 */
#include "common/test_main.h"
#include "theme/theme_def.h"
#include "theme/vestrel_colors.h"

#include <QLabel>
#include <QTest>

namespace {
QColor rgba(int r, int g, int b, int a = 255) {
    return QColor(r, g, b, a);
}
// Sets an 8-bit alpha through QColor itself, so the expected values don't depend on the helpers
// under test.
QColor withAlpha(const QColor& c, int alpha) {
    QColor result = c;
    result.setAlpha(alpha);
    return result;
}
} // namespace

class ColorsTest : public QObject {
    Q_OBJECT
private slots:
    void luminance_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("expected");
        QTest::newRow("black") << rgba(0, 0, 0) << 0.0;
        QTest::newRow("white") << rgba(255, 255, 255) << 1.0;
        // Equal channels make the luminance the linearised channel itself, as the weights add up
        // to 1: 160/255 = 0.62745, and ((0.62745 + 0.055) / 1.055)^2.4 = 0.3515.
        QTest::newRow("mono accent") << rgba(0xA0, 0xA0, 0xA0) << 0.351533;
        QTest::newRow("pure red") << rgba(255, 0, 0) << 0.2126;
        QTest::newRow("pure green") << rgba(0, 255, 0) << 0.7152;
        // 10/255 is about 0.0392, just below the point where the sRGB curve changes from a
        // division by 12.92 to a power, so this row covers the linear branch.
        QTest::newRow("linear segment") << rgba(10, 10, 10) << (10 / 255.0) / 12.92;
        QTest::newRow("light accent") << rgba(0x25, 0x63, 0xEB) << 0.153152;
    }
    void luminance() {
        QFETCH(QColor, color);
        QFETCH(double, expected);
        // The tolerance is absolute because the expected values are rounded to six decimals; a
        // failure prints the computed value with as many.
        QVERIFY2(qAbs(VestrelColors::relativeLuminance(color) - expected) < 1e-5,
                 qPrintable(QString::number(VestrelColors::relativeLuminance(color), 'f', 6)));
    }

    void contrast() {
        // Black and white give (1 + 0.05) / (0 + 0.05) = 21. The swapped call must give the same,
        // so the lighter colour goes on top whatever the argument order.
        QCOMPARE(VestrelColors::contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(VestrelColors::contrastRatio(Qt::white, Qt::black), 21.0);
        QCOMPARE(VestrelColors::contrastRatio(rgba(0x40, 0x80, 0xC0), rgba(0x40, 0x80, 0xC0)), 1.0);
        const double ratio = VestrelColors::contrastRatio(rgba(0xA0, 0xA0, 0xA0), Qt::white);
        QVERIFY(qAbs(ratio - 1.05 / (0.351533 + 0.05)) < 1e-4);
    }

    // Getter values by theme: isDark, hairline alpha, surface, surfaceHigh, onAccent.
    void derived_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("hairlineAlpha");
        // An overlay moves each channel towards its own colour by alpha/255 of the distance. For
        // Dark, 30 + 225 * 10/255 = 38.8 gives 39, and 30 + 225 * 18/255 = 45.9 gives 46.
        QTest::addColumn<QColor>("surface");
        QTest::addColumn<QColor>("surfaceHigh");
        QTest::addColumn<QColor>("onAccent");
        // Mono: black background, white at 4 % (alpha 10) and 7 % (alpha 18) over black; its grey
        // accent takes the dark ink.
        QTest::newRow("Mono") << "Mono" << true << 23 << rgba(10, 10, 10) << rgba(18, 18, 18)
                              << rgba(0x0B, 0x0B, 0x0F);
        // Light: black at 4 % and 7 % over white; its blue accent takes white.
        QTest::newRow("Light") << "Light" << false << 26 << rgba(245, 245, 245)
                               << rgba(237, 237, 237) << rgba(255, 255, 255);
        // Dark: #1E1E1E lifted by white; its light-blue accent takes the dark ink.
        QTest::newRow("Dark") << "Dark" << true << 23 << rgba(39, 39, 39) << rgba(46, 46, 46)
                              << rgba(0x0B, 0x0B, 0x0F);
    }
    void derived() {
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        QFETCH(int, hairlineAlpha);
        QFETCH(QColor, surface);
        QFETCH(QColor, surfaceHigh);
        QFETCH(QColor, onAccent);
        const ThemeDef& def = themeByName(theme);
        // The lookup returns a reference and so cannot signal a miss by null; comparing the name
        // shows that the requested theme came back.
        QCOMPARE(def.name, theme);
        const VestrelColors colors = VestrelColors::fromDef(def);
        QCOMPARE(colors.isDark(), dark);
        QCOMPARE(colors.hairline(), withAlpha(def.foreground, hairlineAlpha));
        QCOMPARE(colors.surface(), surface);
        QCOMPARE(colors.surfaceHigh(), surfaceHigh);
        QCOMPARE(colors.onAccent(), onAccent);
        // Percentages round to the nearest whole alpha: 0.68 * 255 = 173.4 gives 173, and 0.05 *
        // 255 = 12.75 gives 13. QColor compares 16-bit channels, so an alpha set as the fraction
        // 0.68 would not be equal.
        QCOMPARE(colors.faint(), withAlpha(def.foreground, 173));             // 68 %
        QCOMPARE(colors.codeBackground(), withAlpha(def.foreground, 13));     // 5 %
        QCOMPARE(colors.glow(), withAlpha(def.accent, dark ? 102 : 71));      // 40 % / 28 %
        QCOMPARE(colors.accentSoft(), withAlpha(def.accent, dark ? 41 : 31)); // 16 % / 12 %
    }

    // onAccent picks the ink with the higher contrast, the dark ink on a tie.
    void onAccentFollowsContrast() {
        // Walking the whole list covers a newly added theme without another table row.
        for (const ThemeDef& def : themeDefs()) {
            const VestrelColors colors = VestrelColors::fromDef(def);
            const double dark = VestrelColors::contrastRatio(rgba(0x0B, 0x0B, 0x0F), def.accent);
            const double light = VestrelColors::contrastRatio(Qt::white, def.accent);
            QCOMPARE(colors.onAccent(),
                     dark >= light ? rgba(0x0B, 0x0B, 0x0F) : rgba(255, 255, 255));
        }
    }

    void lerp() {
        const VestrelColors a(rgba(0, 0, 0), rgba(255, 255, 255), rgba(100, 0, 200));
        const VestrelColors b(rgba(200, 100, 0), rgba(55, 55, 55), rgba(0, 100, 0));
        QCOMPARE(a.lerp(nullptr, 0.5), a);
        QCOMPARE(a.lerp(&b, 0), a);
        QCOMPARE(a.lerp(&b, 1), b);
        // The channel pairs have even sums, so the midpoints are exact and rounding plays no part:
        // 255 and 55 give 155, 100 and 0 give 50.
        const VestrelColors mid = a.lerp(&b, 0.5);
        QCOMPARE(mid.background(), rgba(100, 50, 0));
        QCOMPARE(mid.foreground(), rgba(155, 155, 155));
        QCOMPARE(mid.accent(), rgba(50, 50, 100));
    }

    void opacityHelpers() {
        // Opacities outside 0 to 1 are clamped to the nearer end, so they cannot wrap around to
        // another alpha.
        QCOMPARE(VestrelColors::withOpacity(Qt::red, 1.5).alpha(), 255);
        QCOMPARE(VestrelColors::withOpacity(Qt::red, -0.2).alpha(), 0);
        QCOMPARE(VestrelColors::alphaBlend(withAlpha(Qt::white, 0), Qt::blue), QColor(Qt::blue));
        QCOMPARE(VestrelColors::alphaBlend(QColor(Qt::white), Qt::blue), QColor(Qt::white));
    }

    // A colour written for a style sheet reads back as the same colour, alpha included.
    void css_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("opaque") << rgba(37, 99, 235) << "rgba(37,99,235,255)";
        QTest::newRow("translucent") << rgba(26, 26, 26, 56) << "rgba(26,26,26,56)";
        QTest::newRow("half") << rgba(255, 0, 0, 128) << "rgba(255,0,0,128)";
        QTest::newRow("transparent") << rgba(0, 0, 0, 0) << "rgba(0,0,0,0)";
        // Hue 0 at full saturation and value is pure red. The QColor keeps its HSV form, so the
        // text has to come from converted RGB channels.
        QTest::newRow("given as HSV") << QColor::fromHsv(0, 255, 255, 200) << "rgba(255,0,0,200)";
    }
    void css() {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QCOMPARE(VestrelColors::css(color), text);
        QLabel label;
        label.setStyleSheet(QStringLiteral("QLabel{color:%1}").arg(VestrelColors::css(color)));
        // Applies the style sheet at once; the label is never shown, which would otherwise trigger
        // the polishing.
        label.ensurePolished();
        QCOMPARE(label.palette().color(QPalette::WindowText).rgba(), color.rgba());
    }
};

YORV_TEST(ColorsTest)
#include "tst_colors.moc"
