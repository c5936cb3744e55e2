/*
 * Tests the settings panel twice: on its own over a settings store in a temporary folder, and
 * inside the full shell as an overlay. The rule running through the first half is that the panel
 * writes only when the user changes something, so the tests count changed signals and compare the
 * file's bytes. Stored values have to be exact even where the text or thumb shows a rounded one.
 * The second half checks the ways to open and close the panel, and that choosing a theme repaints
 * the window behind it.
 */
#include "common/await.h"
#include "common/test_main.h"
#include "settings/panels/plugin_manager_panel.h"
#include "settings/panels/settings_panel.h"
#include "settings/panels/settings_rows.h"
#include "settings/vestrel_settings.h"
#include "shell/app_shell.h"
#include "shell/modal_overlay.h"
#include "shell/mode_switch.h"
#include "shell/vestrel_window.h"
#include "shell_fixture.h"
#include "theme/application_fonts.h"
#include "theme/font_catalogue.h"
#include "theme/glass_icon_button.h"
#include "theme/glass_scrim.h"
#include "theme/glass_toggle.h"
#include "theme/theme_def.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using yorvtest::await;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A font catalogue that never reaches the network: its service address refuses connections.
FontCatalogue* offlineCatalogue(QObject* owner, const QString& cache) {
    // The catalogue is left to owner, so callers do not delete it, and owner has to outlive the
    // panel that uses it.
    auto* catalogue = new FontCatalogue(owner);
    catalogue->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9/css2")));
    catalogue->setCacheDirectory(cache);
    catalogue->setTimeoutMs(200);
    return catalogue;
}

} // namespace

// The settings panel over a real settings store writing a real file in a temporary folder.
class SettingsPanelTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    std::shared_ptr<VestrelSettings> _settings;
    std::unique_ptr<SettingsPanel> _panel;
    // Takes the font catalogues, one of which is made for each open(); they stay until the fixture
    // is destroyed.
    QObject _owner;
    // Counts changed signals since load(), not writes of the file.
    int _writes = 0;

    QString settingsPath() const { return _dir.filePath(QStringLiteral("settings.json")); }

    // Writes fileContent first if there is any; otherwise the store starts without a file and with
    // its defaults. A failed QVERIFY here only leaves this helper, so the test that called it goes
    // on.
    void load(const QByteArray& fileContent = {}) {
        if (!fileContent.isEmpty()) {
            // The file is closed at the end of this block, so its bytes are on disk before the
            // store reads it.
            QFile file(settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(fileContent);
        }
        _settings = await(VestrelSettings::load(_dir.path()));
        QVERIFY(_settings);
        _writes = 0;
        connect(_settings.get(), &VestrelSettings::changed, this, [this] { ++_writes; });
    }

    void open() {
        SettingsPanel::Services services;
        services.fonts = offlineCatalogue(&_owner, _dir.filePath(QStringLiteral("fonts")));
        _panel = std::make_unique<SettingsPanel>(*_settings, services);
        _panel->resize(560, 680);
        _panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
    }

    void press(QWidget* widget, Qt::Key key) {
        widget->setFocus();
        QTest::keyClick(widget, key);
    }

private slots:
    void cleanup() {
        // The order matters: the panel goes before the store it uses, then a pending write is
        // awaited, and only then is the file removed. Removing it earlier could let a late write
        // bring it back for the next test.
        _panel.reset();
        if (_settings)
            yorvtest::waitFor(_settings->whenWritten());
        _settings.reset();
        QFile::remove(settingsPath());
    }

    // Opening and closing the panel over a hand-edited file leaves its bytes as they were, even
    // where a control cannot show the stored value.
    void openingWritesNothing_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("bodyShown");
        QTest::addColumn<QString>("sizeShown");
        QTest::addColumn<int>("sizeThumb");
        QTest::addColumn<QString>("lineShown");
        QTest::addColumn<QString>("widthShown");
        QTest::addColumn<int>("widthThumb");
        // A thumb position is the step nearest to the stored value, held within the slider's
        // range. Font sizes start at 13 and step by 1, so 17 is position 4 and 40 stops at 9;
        // widths start at 560 and step by 50, so 720 is 3.2 steps up and shows as 3.
        QTest::newRow("unlisted font, large size")
            << QByteArray("{\"version\": 2, \"bodyFont\": \"Comic Sans\", \"fontSize\": 40, "
                          "\"lineHeight\": 1.65}")
            << "Inter"
            << "40px" << 9 << "1.6"
            << "720px" << 3;
        // The texts show the stored value rounded, not the one the thumb is held at: 4.5 reads 5px
        // beside a thumb at 0, which stands for 13.
        QTest::newRow("below every range")
            << QByteArray("{\"version\": 2, \"fontSize\": 4.5, \"lineHeight\": 0.5, "
                          "\"contentMaxWidth\": 100, \"autoSaveDelay\": -3}")
            << "Inter"
            << "5px" << 0 << "0.5"
            << "100px" << 0;
        // A key missing from the file shows its default, here 17px at position 4 and the body font
        // Inter.
        QTest::newRow("above every range")
            << QByteArray("{\"version\": 2, \"headingFont\": \"Lora\", \"lineHeight\": 9, "
                          "\"contentMaxWidth\": 5000}")
            << "Inter"
            << "17px" << 4 << "9.0"
            << "5000px" << 8;
        // 737.5 is 3.55 steps above 560, so the thumb goes to 4 while the text reads 738px. The
        // missing line height is 1.65 by default and reads 1.6, because the nearest double lies
        // just below 1.65.
        QTest::newRow("between steps")
            << QByteArray("{\"version\": 2, \"bodyFont\": \"Lora\", \"contentMaxWidth\": 737.5}")
            << "Lora"
            << "17px" << 4 << "1.6"
            << "738px" << 4;
    }

    void openingWritesNothing() {
        QFETCH(QByteArray, file);
        QFETCH(QString, bodyShown);
        QFETCH(QString, sizeShown);
        QFETCH(int, sizeThumb);
        QFETCH(QString, lineShown);
        QFETCH(QString, widthShown);
        QFETCH(int, widthThumb);
        load(file);
        const QByteArray before = readAll(settingsPath());
        open();
        QCOMPARE(_panel->fontDropdown("bodyFont")->currentText(), bodyShown);
        QCOMPARE(_panel->slider("fontSize")->valueText(), sizeShown);
        QCOMPARE(_panel->slider("fontSize")->slider()->value(), sizeThumb);
        QCOMPARE(_panel->slider("lineHeight")->valueText(), lineShown);
        QCOMPARE(_panel->slider("contentMaxWidth")->valueText(), widthShown);
        QCOMPARE(_panel->slider("contentMaxWidth")->slider()->value(), widthThumb);
        // Switching tabs and redrawing from the settings writes nothing either.
        _panel->setCurrentTab(SettingsPanel::sync);
        _panel->setCurrentTab(SettingsPanel::plugins);
        _panel->setCurrentTab(SettingsPanel::general);
        emit _settings->changed();
        // The panel is destroyed before the wait, so a write started by closing it would also be
        // caught.
        _panel.reset();
        await(_settings->whenWritten());
        QCOMPARE(_writes, 1); // only the change emitted by hand above, which writes nothing
        QCOMPARE(readAll(settingsPath()), before);
    }

    // Every step of every slider stores exactly the value of that step, by keys and by wheel.
    void slidersStoreExactSteps_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<double>>("values");
        // The lists spell out each step as a literal, so a value built by repeated addition is
        // held against the double its decimal text stands for.
        QTest::newRow("font size")
            << "fontSize" << QList<double>{13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
        QTest::newRow("line height")
            << "lineHeight" << QList<double>{1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.1, 2.2};
        QTest::newRow("auto-save delay")
            << "autoSaveDelay" << QList<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("content width")
            << "contentMaxWidth" << QList<double>{560, 610, 660, 710, 760, 810, 860, 910, 960};
    }

    void slidersStoreExactSteps() {
        QFETCH(QString, key);
        QFETCH(QList<double>, values);
        load();
        open();
        SliderRow* row = _panel->slider(key);
        QVERIFY(row);
        // Each branch returns double; the whole-number delay is converted, because a lambda with
        // several returns must deduce a single type.
        const auto stored = [&] {
            if (key == "fontSize")
                return _settings->fontSize;
            if (key == "lineHeight")
                return _settings->lineHeight;
            if (key == "autoSaveDelay")
                return double(_settings->autoSaveDelay);
            return _settings->contentMaxWidth;
        };
        // Home reaches the first step from whichever default the slider started at, so that each
        // Right below is one known step.
        press(row->slider(), Qt::Key_Home);
        QCOMPARE(stored(), values.first());
        // The comparison uses == since QCOMPARE accepts doubles that are merely close. The 17
        // digits in the message are enough to tell any two doubles apart.
        for (int i = 1; i < values.size(); ++i) {
            press(row->slider(), Qt::Key_Right);
            // Bit-exact: 1.2 + 0.1 must store the double nearest to 1.3.
            QVERIFY2(stored() == values[i], qPrintable(QString::number(stored(), 'g', 17) +
                                                       " at step " + QString::number(i)));
        }
        // Past the end the keys stay on the last step and write nothing more.
        const int writes = _writes;
        press(row->slider(), Qt::Key_Right);
        press(row->slider(), Qt::Key_End);
        QCOMPARE(_writes, writes);
        QCOMPARE(stored(), values.last());
        // The wheel moves one step per notch.
        QWheelEvent down(QPointF(5, 5), row->slider()->mapToGlobal(QPointF(5, 5)), QPoint(),
                         QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // An angle of -120 is one notch toward the user and lowers the value: the font size goes
        // from 22 to 21 and its thumb from 9 to 8.
        QApplication::sendEvent(row->slider(), &down);
        QCOMPARE(stored(), values[values.size() - 2]);
        QCOMPARE(row->slider()->value(), int(values.size()) - 2);
    }

    // Dragging writes at every step the thumb passes, and only values on the steps.
    void dragStoresEveryStep() {
        load();
        open();
        SliderRow* row = _panel->slider("contentMaxWidth");
        QSlider* slider = row->slider();
        QList<double> stored;
        connect(_settings.get(), &VestrelSettings::changed, this,
                [&] { stored << _settings->contentMaxWidth; });
        // With the slider held down, position changes count as a drag. Position p stores 560 + 50
        // * p, so 4 gives 760 and 8 gives 960; the final move from 7 to 0 is a jump and stores 560
        // alone, without the steps between.
        slider->setSliderDown(true);
        for (int step : {4, 5, 6, 7, 8, 7, 0})
            slider->setSliderPosition(step);
        QCOMPARE(row->dragText(), QString("560px"));
        slider->setSliderDown(false);
        QCOMPARE(stored, (QList<double>{760, 810, 860, 910, 960, 910, 560}));
    }

    // The value beside a slider is shortened; the stored value never is.
    void shownValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("dragged");
        // The drag text differs for line height alone, where it has two decimals: 1.65 reads 1.6
        // beside the slider but 1.65 in the drag text, and 1.3 reads 1.30. Sizes are rounded to
        // whole pixels in both, so 16.6 reads 17px.
        QTest::newRow("size") << "fontSize" << 17.0 << "17px"
                              << "17px";
        QTest::newRow("size rounds") << "fontSize" << 16.6 << "17px"
                                     << "17px";
        QTest::newRow("line height default") << "lineHeight" << 1.65 << "1.6"
                                             << "1.65";
        QTest::newRow("line height step") << "lineHeight" << 1.3 << "1.3"
                                          << "1.30";
        QTest::newRow("delay") << "autoSaveDelay" << 2.0 << "2s"
                               << "2s";
        QTest::newRow("width") << "contentMaxWidth" << 720.0 << "720px"
                               << "720px";
    }

    void shownValues() {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(QString, shown);
        QFETCH(QString, dragged);
        load();
        // The values are set in the store before the panel opens, so they reach it as loaded
        // values would and do not pass through a slider's steps.
        _settings->update([&] {
            if (key == "fontSize")
                _settings->fontSize = value;
            else if (key == "lineHeight")
                _settings->lineHeight = value;
            else if (key == "autoSaveDelay")
                _settings->autoSaveDelay = int(value);
            else
                _settings->contentMaxWidth = value;
        });
        open();
        QCOMPARE(_panel->slider(key)->valueText(), shown);
        QCOMPARE(_panel->slider(key)->dragText(), dragged);
    }

    // Switches write on a click and only then; a change from elsewhere moves them silently.
    void switchesWriteOnClick_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("follow system") << "followSystemDarkMode";
        QTest::newRow("highlighting") << "syntaxHighlighting";
        QTest::newRow("auto-save") << "autoSave";
        QTest::newRow("word count") << "showWordCount";
        QTest::newRow("reading time") << "showReadingTime";
    }

    void switchesWriteOnClick() {
        QFETCH(QString, key);
        load();
        open();
        GlassToggle* toggle = _panel->toggle(key);
        QVERIFY(toggle);
        // Read through the JSON form, where each setting goes by the same key as its toggle, which
        // spares a branch per setting. A key missing there would read as false before and after
        // the click, and the comparison after the click would fail.
        const auto stored = [&] {
            const QJsonObject json = QJsonDocument::fromJson(_settings->toJson()).object();
            return json.value(key).toBool();
        };
        const bool before = stored();
        QCOMPARE(toggle->value(), before);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(stored(), !before);
        QCOMPARE(toggle->value(), !before);
        QCOMPARE(_writes, 1);
        // Elsewhere: the switch follows without writing again.
        QJsonObject back;
        back.insert(key, before);
        // Applying the old value counts as one change, taking the total from 1 to 2. If the toggle
        // answered its own movement with a write, the total would be higher.
        _settings->update([&] { VestrelSettings::apply(*_settings, back); });
        QCOMPARE(toggle->value(), before);
        QCOMPARE(_writes, 2);
    }

    // A font chosen by the user is stored; the entries show in their own faces when available.
    void fontDropdowns_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("choose");
        QTest::newRow("body") << "bodyFont" << SettingsPanel::bodyFonts() << "Merriweather";
        QTest::newRow("headings") << "headingFont" << SettingsPanel::headingFonts() << "Poppins";
        QTest::newRow("code") << "codeFont" << SettingsPanel::codeFonts() << "Fira Code";
    }

    void fontDropdowns() {
        QFETCH(QString, key);
        QFETCH(QStringList, choices);
        QFETCH(QString, choose);
        load();
        open();
        QComboBox* combo = _panel->fontDropdown(key);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, choices);
        const int index = combo->findText(choose);
        // A value set from code emits currentIndexChanged: it must not be written.
        combo->setCurrentIndex(index);
        QCOMPARE(_writes, 0);
        // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so the
        // signal is sent by hand to stand for a click in the list.
        emit combo->activated(index);
        const QJsonObject json = QJsonDocument::fromJson(_settings->toJson()).object();
        QCOMPARE(json.value(key).toString(), choose);
        QCOMPARE(_writes, 1);
        // Until the catalogue has the face, the entry keeps the default style.
        const QFont face = combo->itemData(index, Qt::FontRole).value<QFont>();
        // The offline catalogue cannot fetch the chosen face, so the entry must carry the same
        // family as bodyFont().
        QCOMPARE(face.family(), bodyFont(13).family());
    }

    // Hiding the delay row must leave its value alone: 6 is set before the panel opens and is
    // still there after auto-save went off and on.
    void autoSaveDelayFollowsAutoSave() {
        load();
        _settings->update([this] { _settings->autoSaveDelay = 6; });
        open();
        QWidget* delay = _panel->row("autoSaveDelay");
        // isVisibleTo() asks whether the row would show if the panel did, so the result depends on
        // the row being hidden and not on the state of the window.
        QVERIFY(delay->isVisibleTo(_panel.get()));
        QTest::mouseClick(_panel->toggle("autoSave"), Qt::LeftButton);
        QVERIFY(!_settings->autoSave);
        QVERIFY(!delay->isVisibleTo(_panel.get()));
        QTest::mouseClick(_panel->toggle("autoSave"), Qt::LeftButton);
        QVERIFY(delay->isVisibleTo(_panel.get()));
        QCOMPARE(_panel->slider("autoSaveDelay")->valueText(), QString("6s"));
        QCOMPARE(_settings->autoSaveDelay, 6);
    }

    // The theme picker: dark themes, then light ones; a tap stores the name, the highlight
    // moves, and the panel redraws in the theme once it is applied.
    void themePicker() {
        load();
        open();
        QCOMPARE(_panel->tabLabels(), (QStringList{"General", "Sync", "Plugins"}));
        QCOMPARE(_panel->currentTab(), int(SettingsPanel::general));
        CollapsibleSection* section = _panel->themeSection();
        QVERIFY(!section->isExpanded());
        QCOMPARE(section->summary(), QString("Indie Dark"));
        QVERIFY(section->showsSummary());
        QTest::mouseClick(section->header(), Qt::LeftButton);
        QVERIFY(section->isExpanded());
        QVERIFY(!section->showsSummary());
        ThemePicker* picker = _panel->themePicker();
        QCOMPARE(picker->captions(), (QStringList{"DARK", "LIGHT"}));
        // Two passes over the definitions build the expected order: dark themes first, then light
        // ones, each group in the order of themeDefs().
        QStringList order;
        for (const ThemeDef& def : themeDefs()) {
            if (def.isDark())
                order << def.name;
        }
        for (const ThemeDef& def : themeDefs()) {
            if (!def.isDark())
                order << def.name;
        }
        QStringList shown;
        for (ThemeSwatch* swatch : picker->swatches())
            shown << swatch->theme().name;
        QCOMPARE(shown, order);
        QVERIFY(picker->swatch("Indie Dark")->isSelected());

        // The application re-themes on every settings change, as the root does.
        connect(_settings.get(), &VestrelSettings::changed, this,
                [this] { VestrelTheme::fromDef(themeByName(_settings->theme)).apply(qApp); });
        // The click stores the name and the changed signal applies the theme through the
        // connection above, so the panel's colours can be checked straight after, without waiting.
        QTest::mouseClick(picker->swatch("Light"), Qt::LeftButton);
        QCOMPARE(_settings->theme, QString("Light"));
        QVERIFY(picker->swatch("Light")->isSelected());
        QVERIFY(!picker->swatch("Indie Dark")->isSelected());
        QVERIFY(!VestrelColors::of(_panel.get()).isDark());
        // A dark swatch: stored, highlighted in the DARK group, and the panel is dark.
        const ThemeDef* dark = nullptr;
        // Takes the first dark theme other than the initial one, so the dark colours seen below
        // cannot be left over from the start. The pointer is used after the loop, so themeDefs()
        // must hand out a list that lives on.
        for (const ThemeDef& def : themeDefs()) {
            if (def.isDark() && def.name != "Indie Dark") {
                dark = &def;
                break;
            }
        }
        QVERIFY(dark);
        QTest::mouseClick(picker->swatch(dark->name), Qt::LeftButton);
        QCOMPARE(_settings->theme, dark->name);
        QVERIFY(picker->swatch(dark->name)->isSelected());
        QCOMPARE(VestrelColors::of(_panel.get()).background(), dark->background);
        // The panel's texts take the new theme's foreground.
        QLabel* title = nullptr;
        for (QLabel* label : _panel->findChildren<QLabel*>()) {
            if (label->text() == "Settings")
                title = label;
        }
        QVERIFY(title);
        QCOMPARE(title->palette().color(QPalette::WindowText), dark->foreground);
        QCOMPARE(section->summary(), dark->name);
        // The theme belongs to the whole application and would carry over into later tests, so
        // Light is applied again.
        VestrelTheme::fromDef(themeByName("Light")).apply(qApp);
    }

    // The general tab holds these rows and no others.
    void generalRows() {
        load();
        open();
        for (const char* key : {"followSystemDarkMode", "syntaxHighlighting", "autoSave",
                                "showWordCount", "showReadingTime"})
            QVERIFY2(_panel->toggle(key), key);
        for (const char* key : {"bodyFont", "headingFont", "codeFont"})
            QVERIFY2(_panel->fontDropdown(key), key);
        for (const char* key : {"fontSize", "lineHeight", "autoSaveDelay", "contentMaxWidth"})
            QVERIFY2(_panel->slider(key), key);
        // Together with the lookups by key, these counts rule out extra switches and sliders
        // anywhere among the panel's children.
        QCOMPARE(_panel->findChildren<GlassToggle*>(QString(), Qt::FindChildrenRecursively).size(),
                 5);
        QCOMPARE(_panel->findChildren<SliderRow*>().size(), 4);
    }
};

YORV_TEST(SettingsPanelTest)

// The panel inside the shell: the gear button, the command and its shortcut open it; the close
// button, a click outside and Escape close it.
class SettingsDialogTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ShellFixture> _f;
    std::unique_ptr<VestrelWindow> _window;
    // Owned by the window, which takes it as its central widget; the pointer is only good between
    // makeShell() and cleanup().
    AppShell* _shell = nullptr;

    // The shell works on the fixture's state, commands, settings and files, so the fixture is set
    // up first. The window is made active because the shortcut case needs it to receive keys.
    void makeShell() {
        _f = std::make_unique<ShellFixture>();
        _f->init();
        _window = std::make_unique<VestrelWindow>();
        _shell =
            new AppShell(*_f->state, _f->commands, *_f->settings, *_f->files, nullptr, nullptr);
        _window->setCentralWidget(_shell);
        _window->resize(1000, 760);
        _window->show();
        QApplication::setActiveWindow(_window.get());
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    }

    // Looks at the topmost overlay only, so it returns null when none is open or when something
    // other than the settings panel is on top.
    SettingsPanel* openPanel() const {
        ModalOverlay* overlay = ModalOverlay::top(_window.get());
        return overlay ? overlay->findChild<SettingsPanel*>() : nullptr;
    }

private slots:
    void cleanup() {
        // The window and its shell go before the fixture whose objects they use.
        _window.reset();
        _f.reset();
    }

    // The sync button stands after the mode switch and the gap, before the palette button; the
    // chip sits in the status bar. Without sync both take no space.
    void syncButtonPlace() {
        makeShell();
        auto* button = _shell->topBar()->findChild<QWidget*>("syncStatusButton");
        QVERIFY(button);
        QLayout* row = _shell->topBar()->layout();
        // Hidden widgets keep their place in a layout, so the order can be checked although the
        // button is not visible. The row reads mode switch, a spacer 14 wide, sync button, palette
        // button.
        const int at = row->indexOf(button);
        QCOMPARE(row->indexOf(_shell->modeSwitch()), at - 2);
        QVERIFY(row->itemAt(at - 1)->spacerItem());
        QCOMPARE(row->itemAt(at - 1)->sizeHint().width(), 14);
        QCOMPARE(row->indexOf(_shell->topBarButton("paletteButton")), at + 1);
        QVERIFY(!button->isVisible());
        auto* chip = _window->findChild<QWidget*>("syncChip");
        QVERIFY(chip);
        QVERIFY(!chip->isVisible());
    }

    // A swatch tapped in the open panel re-themes the whole window behind it, the panel
    // included, as the application root applies the stored theme on every change.
    void swatchRethemesWindow_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("light to dark") << "Light"
                                       << "Midnight";
        QTest::newRow("dark to light") << "Indie Dark"
                                       << "Sepia";
        QTest::newRow("dark to dark") << "Indie Dark"
                                      << "Nord";
    }

    void swatchRethemesWindow() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const ThemeDef& target = themeByName(to);
        // Guards against a name the lookup does not know, which could otherwise let the test run
        // with a different theme.
        QCOMPARE(target.name, to);
        makeShell();
        // This change comes before the connection below is made, so the starting theme has to be
        // applied by hand. From then on, each change in the store re-themes the application.
        _f->settings->update([&] { _f->settings->theme = from; });
        VestrelTheme::fromDef(themeByName(from)).apply(qApp);
        connect(_f->settings.get(), &VestrelSettings::changed, _shell,
                [this] { VestrelTheme::fromDef(themeByName(_f->settings->theme)).apply(qApp); });
        // The colour most of a widget's pixels have, as drawn now.
        const auto mostlyDrawn = [](QWidget* widget) {
            // Text and icons are expected to cover fewer pixels than the background, so the most
            // frequent colour stands for it. Taking every second pixel in both directions leaves
            // about a quarter of them to count.
            const QImage image = widget->grab().toImage();
            QHash<QRgb, int> counts;
            for (int y = 0; y < image.height(); y += 2) {
                for (int x = 0; x < image.width(); x += 2)
                    ++counts[image.pixel(x, y)];
            }
            QRgb best = 0;
            int most = -1;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                if (it.value() > most) {
                    most = it.value();
                    best = it.key();
                }
            }
            return QColor::fromRgb(best);
        };
        // The top bar is only judged as light or dark, with the limit at a relative luminance of
        // 0.5, while the editor area must match the theme's background exactly.
        const auto isDark = [](const QColor& color) {
            return VestrelColors::relativeLuminance(color) < 0.5;
        };
        QWidget* editorArea = _window->findChild<QWidget*>("editorArea");
        QWidget* topBar = _window->findChild<QWidget*>("topBarPanel");
        QVERIFY(editorArea);
        QVERIFY(topBar);
        // The starting state is checked first, so a later match cannot come from a window that had
        // the target colours all along.
        QCOMPARE(mostlyDrawn(editorArea), themeByName(from).background);
        QCOMPARE(isDark(mostlyDrawn(topBar)), themeByName(from).isDark());

        QTest::mouseClick(_shell->topBarButton("settingsButton"), Qt::LeftButton);
        QTRY_VERIFY(openPanel() && openPanel()->isVisible());
        SettingsPanel* panel = openPanel();
        QTest::mouseClick(panel->themeSection()->header(), Qt::LeftButton);
        ThemeSwatch* swatch = panel->themePicker()->swatch(to);
        QVERIFY(swatch);
        QTest::mouseClick(swatch, Qt::LeftButton);
        QCOMPARE(_f->settings->theme, to);
        QVERIFY(swatch->isSelected());
        QVERIFY(!panel->themePicker()->swatch(from)->isSelected());
        // The window behind the panel: the editor area and the top bar.
        QCOMPARE(mostlyDrawn(editorArea), target.background);
        QCOMPARE(isDark(mostlyDrawn(topBar)), target.isDark());
        // The panel: its title in the new foreground, the theme summary, the stored theme.
        QLabel* title = nullptr;
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            if (label->text() == "Settings")
                title = label;
        }
        QVERIFY(title);
        QCOMPARE(title->palette().color(QPalette::WindowText), target.foreground);
        QCOMPARE(panel->themeSection()->summary(), to);
        QCOMPARE(VestrelColors::of(panel).background(), target.background);
        VestrelTheme::fromDef(themeByName("Light")).apply(qApp);
    }

    void opensAndCloses_data() {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("closer");
        for (const char* opener : {"gear", "command", "shortcut"}) {
            for (const char* closer : {"close button", "outside", "escape"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(opener, closer)))
                    << opener << closer;
        }
    }

    void opensAndCloses() {
        QFETCH(QString, opener);
        QFETCH(QString, closer);
        makeShell();
        if (opener == "gear") {
            GlassIconButton* gear = _shell->topBarButton("settingsButton");
            QVERIFY(gear->isEnabled());
            QTest::mouseClick(gear, Qt::LeftButton);
        } else if (opener == "command") {
            // The shell may register its commands a little after it is shown, so the list is read
            // only once that is done. The action is called directly, without going through the
            // palette.
            QTRY_VERIFY(_shell->commandsRegistered());
            for (const PaletteCommand& command : _f->commands.all()) {
                if (command.id == "app.settings")
                    command.action();
            }
        } else {
            QTest::keyClick(_window.get(), Qt::Key_Comma, Qt::ControlModifier);
        }
        QTRY_VERIFY(openPanel());
        SettingsPanel* panel = openPanel();
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(panel->width() <= SettingsPanel::kMaxWidth);
        QVERIFY(panel->height() <= SettingsPanel::kMaxHeight);
        ModalOverlay* overlay = ModalOverlay::top(_window.get());
        QSignalSpy closed(overlay, &QObject::destroyed);
        if (closer == "close button") {
            QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        } else if (closer == "outside") {
            QWidget* scrim = overlay->scrim();
            QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QTest::keyClick(overlay, Qt::Key_Escape);
        }
        QTRY_VERIFY(!ModalOverlay::isOpen(_window.get()));
        // The overlay can stop counting as open before it is destroyed. The signal may already
        // have arrived while the line above was polling, and wait() would then time out, so the
        // count is looked at first.
        QVERIFY(closed.count() == 1 || closed.wait());
    }
};

YORV_TEST(SettingsDialogTest)

#include "tst_settings_panel.moc"
