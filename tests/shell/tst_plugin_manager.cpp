/*
 * Exercises the plugin manager panel over a host that really loads plugins, so a click on a tile
 * goes through the host and its result is read back from the panel, the host or a new export
 * dialog. Each test gets a fresh registry and host, and where it loads plugins it does so before
 * building the panel. A test plugin that can fail on demand supplies the crash, restart and log
 * cases.
 */
#include "common/test_main.h"
#include "editor_core/document/document.h"
#include "export/export_dialog.h"
#include "plugins/bundled/bundled_manifests.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/command_registry.h"
#include "plugins/plugin_host.h"
#include "settings/panels/plugin_manager_panel.h"
#include "theme/glass_toggle.h"
#include "theme/theme_def.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

#include <stdexcept>

namespace {

// A plugin whose load fails a chosen number of times, and which logs on request.
class FlakyPlugin : public VestrelPlugin {
public:
    int failuresLeft = 0;
    // The line is logged before the throw, so even a failed load leaves an entry. Each failure
    // uses up one of failuresLeft, so the same instance starts once the count is 0. The context
    // has to be in place before this runs, since it is used at once.
    void onLoad() override {
        context->log(QStringLiteral("loading"));
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("cannot start");
        }
    }
    void say(const QString& line) { context->log(line); }
};

PluginManifest flakyManifest() {
    PluginManifest m;
    m.id = QStringLiteral("test.flaky");
    m.name = QStringLiteral("Flaky");
    m.version = QStringLiteral("0.1.0");
    m.description = QStringLiteral("Fails to start.");
    return m;
}

// Builds a new dialog for each call, because the question is what the next dialog would offer
// after a plugin was switched on or off.
QStringList offeredLabels(PluginHost* host) {
    ExportDialog dialog(VestrelDocument(), themeByName("Light"), "doc", {host, {}, {}});
    QStringList labels;
    for (const ExportFormatPtr& format : dialog._availableFormats())
        labels << format->label();
    return labels;
}

} // namespace

// The plugin manager over a real plugin host with the built-in plugins.
class PluginManagerTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<CommandRegistry> _registry;
    std::unique_ptr<PluginHost> _host;

private slots:
    // Test mode points the standard paths at separate locations, which keeps the tests away from
    // the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        _registry = std::make_unique<CommandRegistry>();
        // The host is given the registry by raw pointer and a notification callback that ignores
        // its arguments.
        _host =
            std::make_unique<PluginHost>(_registry.get(), [](const QString&, NotificationType) {});
    }
    void cleanup() {
        // dispose() runs while the registry still exists, and the host is destroyed before the
        // registry it was given.
        _host->dispose();
        _host.reset();
        _registry.reset();
    }

    // Row numbers are positions in the panel after loadBundledPlugins(), so the order in which
    // tiles appear is checked along with their contents.
    void builtInTiles_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("git") << 0 << "io.vestrel.git-sync" << QStringList{"filesystem", "process"};
        QTest::newRow("docx") << 1 << docxExportManifest().id << QStringList{"filesystem"};
        QTest::newRow("latex") << 2 << latexExportManifest().id << QStringList{"filesystem"};
    }

    void builtInTiles() {
        QFETCH(int, row);
        QFETCH(QString, id);
        QFETCH(QStringList, chips);
        loadBundledPlugins(*_host);
        PluginManagerPanel panel(_host.get());
        panel.show();
        QVERIFY(!panel.showsEmptyText());
        QCOMPARE(panel.tiles().size(), 3);
        PluginTile* tile = panel.tiles().at(row);
        QCOMPARE(tile->pluginId(), id);
        QCOMPARE(tile->versionText(), QString("v1.0.0"));
        QCOMPARE(tile->permissionChips(), chips);
        QVERIFY(!tile->showsCrashBadge());
        QVERIFY(!tile->restartButton());
        QVERIFY(tile->enabledSwitch()->value());
        QVERIFY(tile->enabledSwitch()->isEnabled());
    }

    void noPlugins() {
        PluginManagerPanel panel(_host.get());
        panel.show();
        QVERIFY(panel.showsEmptyText());
        QVERIFY(panel.tiles().isEmpty());
        // Tab 1 is where developerLog() finds the log box; with no plugin loaded there is none to
        // show.
        panel.setCurrentTab(1);
        QVERIFY(!panel.showsLogBox());
    }

    // Switching a format plugin off removes its format from the next export dialog.
    void switchRemovesFormat_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::newRow("docx") << docxExportManifest().id << "Word (.docx)";
        QTest::newRow("latex") << latexExportManifest().id << "LaTeX (.tex)";
    }

    // The format is checked before, between and after two clicks, so the second click must bring
    // it back. The tile is looked up anew for each step instead of keeping a pointer across a
    // change of state.
    void switchRemovesFormat() {
        QFETCH(QString, id);
        QFETCH(QString, label);
        loadBundledPlugins(*_host);
        QVERIFY(offeredLabels(_host.get()).contains(label));
        PluginManagerPanel panel(_host.get());
        panel.show();
        QTest::mouseClick(panel.tile(id)->enabledSwitch(), Qt::LeftButton);
        QVERIFY(!_host->_active(id));
        QVERIFY(!panel.tile(id)->enabledSwitch()->value());
        QVERIFY(!offeredLabels(_host.get()).contains(label));
        QTest::mouseClick(panel.tile(id)->enabledSwitch(), Qt::LeftButton);
        QVERIFY(offeredLabels(_host.get()).contains(label));
    }

    // A crashed plugin: badge, a disabled switch showing off, and Restart; a failing restart
    // keeps it crashed and logs; a restart that works clears them and moves the row last.
    void crashAndRestart() {
        loadBundledPlugins(*_host);
        auto flaky = std::make_shared<FlakyPlugin>();
        // Two failures cover the first load and the first restart: the count goes from 2 to 1 to
        // 0, and the second restart succeeds.
        flaky->failuresLeft = 2;
        _host->loadBundled(flaky, flakyManifest());
        PluginManagerPanel panel(_host.get());
        panel.show();
        PluginTile* tile = panel.tile("test.flaky");
        QVERIFY(tile->showsCrashBadge());
        QVERIFY(!tile->enabledSwitch()->value());
        QVERIFY(!tile->enabledSwitch()->isEnabled());
        QVERIFY(tile->restartButton());
        const int linesBefore = panel.logLines().size();

        QTest::mouseClick(tile->restartButton(), Qt::LeftButton);
        // The old pointer is not reused, because a restart may have replaced the tiles.
        tile = panel.tile("test.flaky");
        QVERIFY(tile->showsCrashBadge());
        QVERIFY(tile->restartButton());
        // The failed restart logged at least "loading" before it threw.
        QVERIFY(panel.logLines().size() > linesBefore);
        QVERIFY(panel.logLines().last().startsWith("[test.flaky] "));

        QTest::mouseClick(tile->restartButton(), Qt::LeftButton);
        tile = panel.tile("test.flaky");
        QVERIFY(!tile->showsCrashBadge());
        QVERIFY(!tile->restartButton());
        QVERIFY(tile->enabledSwitch()->value());
        QCOMPARE(panel.tiles().last(), tile);
    }

    // The log box: every instance's lines as "[id] line"; new lines are appended, not rebuilt,
    // and the box follows them only when it was at the bottom.
    void developerLog() {
        auto flaky = std::make_shared<FlakyPlugin>();
        _host->loadBundled(flaky, flakyManifest());
        PluginManagerPanel panel(_host.get());
        panel.resize(520, 400);
        panel.setCurrentTab(1);
        panel.show();
        QVERIFY(panel.showsLogBox());
        QCOMPARE(panel.logLines(), QStringList{"[test.flaky] loading"});
        QCOMPARE(panel.logBox()->font().pixelSize(), 11);
        QTextDocument* document = panel.logBox()->document();
        for (int i = 0; i < 200; ++i)
            flaky->say(QString("line %1").arg(i));
        // One line comes from onLoad() and 200 from the loop.
        QCOMPARE(panel.logLines().size(), 201);
        QCOMPARE(panel.logLines().last(), QString("[test.flaky] line 199"));
        // A panel that set a new document for each change would fail here.
        QCOMPARE(panel.logBox()->document(), document);
        QScrollBar* bar = panel.logBox()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // Scrolled up, the box stays where the reader left it.
        bar->setValue(3);
        flaky->say("later");
        QCOMPARE(bar->value(), 3);
        // At most 1500 lines are kept.
        for (int i = 0; i < PluginManagerPanel::kMaxLogLines; ++i)
            flaky->say("more");
        // By now 202 + 1500 = 1702 lines have been logged, so 202 of them must be gone.
        QCOMPARE(panel.logLines().size(), PluginManagerPanel::kMaxLogLines);
    }
};

YORV_TEST(PluginManagerTest)

#include "tst_plugin_manager.moc"
