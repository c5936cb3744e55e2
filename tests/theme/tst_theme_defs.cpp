/*
 * Pins down the built-in theme list, the lookup by name, and how a definition becomes colours,
 * palette and fonts. Most tests only build values from a definition and touch no global state. The
 * last one applies themes to the running application and counts the change signals, so it depends
 * on the order of its calls and leaves Light applied.
 */
#include "common/test_main.h"
#include "theme/theme_def.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

class ThemeDefsTest : public QObject {
    Q_OBJECT
private slots:
    void listOrder() {
        const auto& themes = themeDefs();
        // The cast matches the type of size(), since QCOMPARE needs both sides to have the same
        // type.
        QCOMPARE(themes.size(), size_t(25));
        QCOMPARE(themes.front().name, QStringLiteral("Light"));
        QCOMPARE(themes[7].name, QStringLiteral("Graphite Light"));
        QCOMPARE(themes[8].name, QStringLiteral("Indie Dark"));
        // The escapes are the two UTF-8 bytes of é, hence fromUtf8(). A hex escape takes in every
        // hex digit that follows, and here the space ends it.
        QCOMPARE(themes[19].name, QString::fromUtf8("Ros\xC3\xA9 Pine"));
        QCOMPARE(themes.back().name, QStringLiteral("Aurora"));
        // Light themes come first: indices 0 to 7 are light and 8 to 24 dark. A new light theme
        // has to go before index 8, which shifts the fixed positions checked here.
        for (size_t i = 0; i < themes.size(); ++i)
            QCOMPARE(themes[i].isDark(), i >= 8);
        QCOMPARE(themes[11].background, QColor(0, 0, 0));
        QCOMPARE(themes[11].accent, QColor(0xA0, 0xA0, 0xA0));
    }

    // The brightness in the list agrees with the luminance rule for every theme.
    void brightnessMatchesLuminance() {
        // The dark flag worked out from the built colours is compared with the definition's own;
        // on failure the message names the theme.
        for (const ThemeDef& def : themeDefs())
            QVERIFY2(VestrelColors::fromDef(def).isDark() == def.isDark(), qPrintable(def.name));
    }

    void lookup_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "Dark"
                               << "Dark";
        QTest::newRow("with space") << "Tokyo Night"
                                    << "Tokyo Night";
        QTest::newRow("accented") << QString::fromUtf8("Ros\xC3\xA9 Pine")
                                  << QString::fromUtf8("Ros\xC3\xA9 Pine");
        // Matching is exact: case, accents and surrounding spaces all count, and whatever does not
        // match gives Light rather than an error. So "Rose Pine" misses the accented entry, and
        // "Nord " with its trailing space misses Nord.
        QTest::newRow("other case") << "dark"
                                    << "Light";
        QTest::newRow("accent missing") << "Rose Pine"
                                        << "Light";
        QTest::newRow("unknown") << "Solarized Light"
                                 << "Light";
        QTest::newRow("empty") << ""
                               << "Light";
        QTest::newRow("trailing space") << "Nord "
                                        << "Light";
        QTest::newRow("last") << "Aurora"
                              << "Aurora";
    }
    void lookup() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(themeByName(name).name, expected);
    }

    void fromDefBuildsPaletteAndColors() {
        const ThemeDef& def = themeByName(QStringLiteral("Sepia"));
        const VestrelTheme theme = VestrelTheme::fromDef(def);
        QCOMPARE(theme.def(), def);
        QCOMPARE(theme.colors(), VestrelColors::fromDef(def));
        QCOMPARE(theme.palette().color(QPalette::Window), def.background);
        QCOMPARE(theme.palette().color(QPalette::Base), def.background);
        QCOMPARE(theme.palette().color(QPalette::WindowText), def.foreground);
        QCOMPARE(theme.palette().color(QPalette::Text), def.foreground);
        const QColor selection = theme.palette().color(QPalette::Active, QPalette::Highlight);
        // rgb() ignores alpha, so the hue and the translucency are checked separately. 0.25 × 255
        // = 63.75 rounds to 64.
        QCOMPARE(selection.rgb(), def.accent.rgb());
        QCOMPARE(selection.alpha(), 64); // 25 %
        QCOMPARE(theme.palette().color(QPalette::HighlightedText), def.foreground);
        QCOMPARE(theme.caretColor(), def.accent);
        QCOMPARE(theme.font().families().first(), QStringLiteral("VestrelBody"));
        // The count covers the whole fallback chain, with the bundled name first, so adding or
        // dropping a fallback family changes it.
        QCOMPARE(theme.font().families().size(), 13);
        QCOMPARE(theme.textStyle(TextRole::displayLarge).color, def.foreground);
        QCOMPARE(theme.textStyle(TextRole::bodyMedium).color, def.foreground);
    }

    void darkIsTheDarkTheme() {
        QCOMPARE(VestrelTheme::dark().def().name, QStringLiteral("Dark"));
        QVERIFY(VestrelTheme::dark().isDark());
        QCOMPARE(VestrelTheme::dark().palette(),
                 VestrelTheme::fromDef(themeByName(QStringLiteral("Dark"))).palette());
    }

    void applyThemesTheApplication() {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        QVERIFY(app);
        // The spy has to exist before the first apply(), as it records only signals emitted after
        // it connects. The counts are read without running the event loop, so the signal must be
        // emitted within apply().
        QSignalSpy changed(ThemeNotifier::instance(), &ThemeNotifier::themeChanged);
        const VestrelTheme nord = VestrelTheme::fromDef(themeByName(QStringLiteral("Nord")));
        nord.apply(app);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(VestrelTheme::current().def().name, QStringLiteral("Nord"));
        QCOMPARE(VestrelColors::of().background(), QColor(0x2E, 0x34, 0x40));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x2E, 0x34, 0x40));
        QCOMPARE(QApplication::font().families().first(), QStringLiteral("VestrelBody"));
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        nord.apply(app); // the same theme again is no change
        QCOMPARE(changed.size(), 1);
        // A different theme counts as a change again, which takes the total from 1 to 2.
        VestrelTheme::fromDef(themeByName(QStringLiteral("Light"))).apply(app);
        QCOMPARE(changed.size(), 2);
    }
};

YORV_TEST(ThemeDefsTest)
#include "tst_theme_defs.moc"
