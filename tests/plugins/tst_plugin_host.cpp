/*
 * Checks how PluginHost loads, disables, restarts and disposes of plugins, and how it contains
 * their exceptions. Apart from the bundled plugins, the tests load a ProbePlugin, which records
 * the calls it gets and throws when told to. They then drive it through the host or through the
 * palette commands in the registry and compare the instance list, the signals, the log lines and
 * the notices. init() makes a new registry and host for each test. Signal spies count from the
 * moment they are created, so their place before or after loading is part of what a test checks.
 */
#include "common/test_main.h"
#include "plugins/bundled/bundled_manifests.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/bundled/git_sync_plugin.h"
#include "plugins/command_registry.h"
#include "plugins/plugin_host.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

// A plugin that records what the host does to it and fails on request.
class ProbePlugin : public VestrelPlugin {
public:
    explicit ProbePlugin(QString name, QStringList* journal = nullptr)
        : name(std::move(name)), journal(journal) {}

    QString name;
    // Not owned and may be null. Several probes can share one list, which then shows the order of
    // events across plugins, and the list must outlive the events.
    QStringList* journal;
    QStringList commandIds; // registered in onLoad
    // Counts down with each failing load. With 2, the first and second onLoad() throw and the
    // third succeeds.
    int loadFailuresLeft = 0;
    bool failCommands = false;
    bool failDocumentEvents = false;
    int loads = 0;
    QStringList commandsRun;
    QList<QVariantMap> commandArgs;

    void onLoad() override {
        // Counted before anything can throw, so failed loads are included.
        ++loads;
        // The commands are registered before the possible throw, so a failing probe stands for a
        // plugin that broke down halfway through loading.
        for (const QString& id : commandIds)
            context->registerCommand(id, name + ": " + id, "Plugin");
        if (loadFailuresLeft > 0) {
            --loadFailuresLeft;
            throw std::runtime_error("boom");
        }
    }
    void onCommand(const QString& commandId, const QVariantMap& args) override {
        // Recorded before the throw, so a test can tell a command that failed from one that never
        // arrived.
        commandsRun << commandId;
        commandArgs << args;
        if (failCommands)
            throw std::runtime_error("bad command");
    }
    void onDocumentOpen(const DocumentInfo& info) override { record("open", info); }
    void onDocumentSave(const DocumentInfo& info) override { record("save", info); }

private:
    void record(const QString& event, const DocumentInfo& info) {
        // The entry is written before the throw, so a failing probe still appears in the journal.
        // A document without a path is written as "untitled".
        if (journal)
            *journal << name + " " + event + " " + info.path.value_or("untitled");
        if (failDocumentEvents)
            throw std::runtime_error("event failed");
    }
};

// Fills in only the id, name and version. The name repeats the id, and the other fields keep their
// defaults.
PluginManifest manifest(const QString& id) {
    PluginManifest m;
    m.id = id;
    m.name = id;
    m.version = "1.0.0";
    return m;
}

// Keeps the order of the host's list, so tests can check load order and the move to the end after
// a restart.
QStringList instanceIds(const PluginHost& host) {
    QStringList ids;
    for (const PluginInstance& i : host.instances())
        ids << i.manifest.id;
    return ids;
}

struct Notice {
    QString message;
    NotificationType type;
};

// Runs the palette command with this id, as the palette would.
bool runCommand(const CommandRegistry& registry, const QString& id) {
    // True means only that the command was found and its action called. The action of a disabled
    // or crashed plugin's command does nothing, so tests look at commandsRun as well.
    for (const PaletteCommand& c : registry.all()) {
        if (c.id == id) {
            c.action();
            return true;
        }
    }
    return false;
}

} // namespace

class PluginHostTest : public QObject {
    Q_OBJECT

    CommandRegistry* registry = nullptr;
    PluginHost* host = nullptr;
    QList<Notice> notices;

private slots:
    void init() {
        notices.clear();
        registry = new CommandRegistry(this);
        host = new PluginHost(registry, [this](const QString& message, NotificationType type) {
            notices << Notice{message, type};
        });
    }

    void cleanup() {
        // The host was given the registry's pointer, so it is deleted first. It may already be
        // null when a test has deleted it.
        delete host;
        delete registry;
    }

    void builtInPluginsLoadInOrder() {
        // Created before loading to count one change for each of the three plugins.
        QSignalSpy changed(host, &PluginHost::changed);
        loadBundledPlugins(*host);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(instanceIds(*host), (QStringList{"io.vestrel.git-sync", "io.vestrel.docx-export",
                                                  "io.vestrel.latex-export"}));
        for (const PluginInstance& i : host->instances()) {
            QVERIFY(i.enabled);
            QVERIFY(!i.crashed);
            QVERIFY(i.logs.isEmpty());
            QVERIFY(host->_active(i.manifest.id));
        }
        // Only the git plugin registers commands.
        const QList<PaletteCommand> commands = registry->all();
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands[0].id, QStringLiteral("git-sync.sync-now"));
        QCOMPARE(commands[0].title, QStringLiteral("Git Sync: Sync now"));
        QCOMPARE(commands[1].id, QStringLiteral("git-sync.settings"));
        QCOMPARE(commands[1].title, QStringLiteral("Git Sync: Settings"));
        for (const PaletteCommand& c : commands) {
            QCOMPARE(c.category, QStringLiteral("Plugin"));
            QVERIFY(!c.shortcut);
        }
    }

    // The expected values are id, name, description, permissions and categories, in the order in
    // which the test puts the manifest's fields together.
    void builtInManifests_data() {
        QTest::addColumn<PluginManifest>("manifest");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("git") << gitSyncManifest()
                             << QStringList{"io.vestrel.git-sync", "Git Sync",
                                            "Automatically commit and push documents to a git "
                                            "repository.",
                                            "filesystem,process", "sync"};
        QTest::newRow("docx") << docxExportManifest()
                              << QStringList{"io.vestrel.docx-export", "DOCX Export",
                                             "Export documents to Microsoft Word (.docx) format.",
                                             "filesystem", "export"};
        QTest::newRow("latex") << latexExportManifest()
                               << QStringList{"io.vestrel.latex-export", "LaTeX Export",
                                              "Export documents to LaTeX (.tex) source files.",
                                              "filesystem", "export"};
    }

    void builtInManifests() {
        QFETCH(PluginManifest, manifest);
        QFETCH(QStringList, expected);
        // The list fields are joined with commas so that one comparison covers everything. The
        // permissions "filesystem" and "process" become "filesystem,process".
        QCOMPARE((QStringList{manifest.id, manifest.name, manifest.description,
                              manifest.permissions.join(','), manifest.categories.join(',')}),
                 expected);
        QCOMPARE(manifest.version, QStringLiteral("1.0.0"));
        QCOMPARE(manifest.author, QStringLiteral("Yorv Team"));
        QCOMPARE(manifest.minHostVersion, QStringLiteral("1.0.0"));
        QVERIFY(manifest.entry.startsWith("lib/"));
        // All three built-in manifests must name the same entry. For the git row this compares the
        // value with itself.
        QCOMPARE(manifest.entry, gitSyncManifest().entry);
    }

    void disablingDocxTurnsItsFormatOff() {
        loadBundledPlugins(*host);
        // Created after loading, so the changes from loading are not counted.
        QSignalSpy changed(host, &PluginHost::changed);
        host->enablePlugin("io.vestrel.docx-export", false);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!host->_active("io.vestrel.docx-export"));
        QVERIFY(host->_active("io.vestrel.latex-export"));
        // Index 1 is the DOCX plugin, as the list follows load order. The plugin stays in the list
        // while it is disabled.
        QVERIFY(!host->instances()[1].enabled);
        host->enablePlugin("io.vestrel.docx-export", true);
        QCOMPARE(changed.count(), 2);
        QVERIFY(host->_active("io.vestrel.docx-export"));
        // Asking about an id that was never loaded gives false, just like a disabled plugin.
        QVERIFY(!host->_active("io.vestrel.unknown"));
    }

    void unknownIdStillAnnouncesChange() {
        loadBundledPlugins(*host);
        QSignalSpy changed(host, &PluginHost::changed);
        // The signal is sent although no instance is altered, so listeners must not take it as
        // proof of a difference. Restarting an unknown id, further down, sends none.
        host->enablePlugin("io.vestrel.unknown", false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(host->instances().size(), 3);
        for (const PluginInstance& i : host->instances())
            QVERIFY(i.enabled);
        // Restarting an unknown plugin does nothing at all.
        host->restartPlugin("io.vestrel.unknown");
        QCOMPARE(changed.count(), 1);
    }

    void crashInOnLoadIsLoggedAndRestartable() {
        auto crashy = std::make_shared<ProbePlugin>("crashy");
        // One failure means that the first load throws and the restart succeeds.
        crashy->loadFailuresLeft = 1;
        crashy->commandIds = {"crashy.run"};
        auto other = std::make_shared<ProbePlugin>("other");
        QSignalSpy logged(host, &PluginHost::logged);
        QSignalSpy changed(host, &PluginHost::changed);
        host->loadBundled(crashy, manifest("test.crashy"));
        host->loadBundled(other, manifest("test.other"));

        // A failed load announces a change too, since the plugin still joins the list, marked as
        // crashed.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(logged.count(), 1);
        QCOMPARE(logged[0][0].toString(),
                 QStringLiteral("[PluginHost] Failed to load test.crashy: boom"));
        // A failed load goes to the log and is not shown to the user as a notice.
        QVERIFY(notices.isEmpty());
        QCOMPARE(instanceIds(*host), (QStringList{"test.crashy", "test.other"}));
        const PluginInstance crashed = host->instances()[0];
        QVERIFY(crashed.crashed);
        // A crash leaves the enabled flag alone. A plugin is active only if it is enabled and has
        // not crashed, so both must be looked at.
        QVERIFY(crashed.enabled);
        QVERIFY(!host->_active("test.crashy"));

        // The command it registered before failing does nothing while it is crashed.
        QVERIFY(runCommand(*registry, "crashy.run"));
        QVERIFY(crashy->commandsRun.isEmpty());
        // Nor does it see documents.
        host->notifyDocumentSave(DocumentInfo{QStringLiteral("/tmp/a.md")});

        host->restartPlugin("test.crashy");
        QCOMPARE(crashy->loads, 2);
        QCOMPARE(changed.count(), 3);
        // A restart moves the plugin to the end of the list, which is why it is read at index 1
        // from here on. Positions must not be kept across a restart.
        QCOMPARE(instanceIds(*host), (QStringList{"test.other", "test.crashy"}));
        QVERIFY(host->_active("test.crashy"));
        QVERIFY(!host->instances()[1].crashed);
        QVERIFY(runCommand(*registry, "crashy.run"));
        QCOMPARE(crashy->commandsRun, QStringList{"crashy.run"});
    }

    void restartThatFailsAgainStaysCrashed() {
        auto crashy = std::make_shared<ProbePlugin>("crashy");
        // Covers the first load and the first restart, so only the second restart succeeds.
        crashy->loadFailuresLeft = 2;
        QSignalSpy logged(host, &PluginHost::logged);
        host->loadBundled(crashy, manifest("test.crashy"));
        host->restartPlugin("test.crashy");
        QCOMPARE(crashy->loads, 2);
        QVERIFY(host->instances()[0].crashed);
        // Each failed attempt is logged separately, with the same text.
        QCOMPARE(logged.count(), 2);
        QCOMPARE(logged[1][0].toString(),
                 QStringLiteral("[PluginHost] Failed to load test.crashy: boom"));
        // The plugin manager's log view learns why.
        QVERIFY(host->instances()[0].logs.last().contains("Failed to load test.crashy: boom"));
        host->restartPlugin("test.crashy");
        QVERIFY(host->_active("test.crashy"));
    }

    void restartOfDisabledPluginEnablesItAndMovesItLast() {
        auto first = std::make_shared<ProbePlugin>("first");
        first->commandIds = {"first.a", "first.b"};
        auto second = std::make_shared<ProbePlugin>("second");
        second->commandIds = {"second.a"};
        host->loadBundled(first, manifest("test.first"));
        host->loadBundled(second, manifest("test.second"));
        host->enablePlugin("test.first", false);
        host->restartPlugin("test.first");
        QCOMPARE(instanceIds(*host), (QStringList{"test.second", "test.first"}));
        QVERIFY(host->_active("test.first"));
        // The restart runs onLoad() again on the same object, so whatever the plugin kept from its
        // first load is still there.
        QCOMPARE(first->loads, 2);
        // Its commands were registered again, replacing the earlier ones.
        QStringList ids;
        for (const PaletteCommand& c : registry->all())
            ids << c.id;
        // The commands of the restarted plugin now come after "second.a", though they were
        // registered first. Each id appears once, so no stale entry stays behind.
        QCOMPARE(ids, (QStringList{"second.a", "first.a", "first.b"}));
    }

    void commandsRunOnlyWhileEnabled() {
        auto probe = std::make_shared<ProbePlugin>("probe");
        probe->commandIds = {"probe.go"};
        host->loadBundled(probe, manifest("test.probe"));
        QVERIFY(runCommand(*registry, "probe.go"));
        QCOMPARE(probe->commandsRun, QStringList{"probe.go"});
        // Running a command from the palette passes no arguments to the plugin.
        QVERIFY(probe->commandArgs[0].isEmpty());

        host->enablePlugin("test.probe", false);
        // Disabling keeps the command in the palette, where it does nothing.
        QVERIFY(runCommand(*registry, "probe.go"));
        // Still one run: the disabled plugin was not called, and enabling it again below does not
        // replay the missed command.
        QCOMPARE(probe->commandsRun.size(), 1);

        host->enablePlugin("test.probe", true);
        QVERIFY(runCommand(*registry, "probe.go"));
        QCOMPARE(probe->commandsRun.size(), 2);
    }

    void failingCommandIsLogged() {
        auto probe = std::make_shared<ProbePlugin>("probe");
        probe->commandIds = {"probe.go"};
        probe->failCommands = true;
        host->loadBundled(probe, manifest("test.probe"));
        QSignalSpy logged(host, &PluginHost::logged);
        runCommand(*registry, "probe.go");
        QCOMPARE(logged.count(), 1);
        QCOMPARE(logged[0][0].toString(),
                 QStringLiteral("[PluginHost] test.probe onCommand failed: bad command"));
        QVERIFY(notices.isEmpty());
        // An exception from a command is logged but does not mark the plugin as crashed, unlike
        // one from onLoad(). It stays active and can be called again.
        QVERIFY(host->_active("test.probe"));
    }

    void documentEventsGoToActivePluginsInLoadOrder() {
        QStringList journal;
        auto a = std::make_shared<ProbePlugin>("a", &journal);
        auto b = std::make_shared<ProbePlugin>("b", &journal);
        auto c = std::make_shared<ProbePlugin>("c", &journal);
        auto d = std::make_shared<ProbePlugin>("d", &journal);
        // The first plugin in the order throws on every event, so the entries of "c" prove that
        // one failure does not stop delivery to the rest.
        a->failDocumentEvents = true;
        // With "d" crashed on load and "b" disabled below, both kinds of inactive plugin are
        // covered.
        d->loadFailuresLeft = 1;
        host->loadBundled(a, manifest("test.a"));
        host->loadBundled(b, manifest("test.b"));
        host->loadBundled(c, manifest("test.c"));
        host->loadBundled(d, manifest("test.d"));
        host->enablePlugin("test.b", false);
        // Created after loading, as the failed load of "d" is logged and would otherwise be
        // counted.
        QSignalSpy logged(host, &PluginHost::logged);

        host->notifyDocumentOpen(DocumentInfo{QStringLiteral("/notes/x.md")});
        host->notifyDocumentSave(DocumentInfo{});
        QCOMPARE(journal, (QStringList{"a open /notes/x.md", "c open /notes/x.md",
                                       "a save untitled", "c save untitled"}));
        // Failures in document events are dropped silently.
        QCOMPARE(logged.count(), 0);
        QVERIFY(notices.isEmpty());
    }

    void pluginNoticesAndLogsReachTheHost() {
        auto probe = std::make_shared<ProbePlugin>("probe");
        host->loadBundled(probe, manifest("test.probe"));
        QSignalSpy logged(host, &PluginHost::logged);
        QSignalSpy changed(host, &PluginHost::changed);
        // The host supplies the context when it loads the plugin, so the probe can use it only
        // after loadBundled().
        probe->context->showNotification("hello", NotificationType::warning);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].message, QStringLiteral("hello"));
        QCOMPARE(notices[0].type, NotificationType::warning);

        // Turns off debug output for this category so that the loop does not flood the test
        // output. The signal and the stored log are checked below and must work regardless. The
        // empty rules set afterwards lift the filter again.
        QLoggingCategory::setFilterRules(QStringLiteral("yorv.plugins.debug=false"));
        for (int i = 0; i < PluginHost::maxLogLines + 20; ++i)
            probe->context->log(QStringLiteral("line %1").arg(i));
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(logged.count(), PluginHost::maxLogLines + 20);
        // The signal carries the plugin's id in front of the text, while the log stored with the
        // instance holds the bare line.
        QCOMPARE(logged[0][0].toString(), QStringLiteral("[test.probe] line 0"));
        const QStringList logs = host->instances()[0].logs;
        QCOMPARE(logs.size(), PluginHost::maxLogLines);
        QCOMPARE(logs.first(), QStringLiteral("line 20"));
        QCOMPARE(logs.last(), QStringLiteral("line %1").arg(PluginHost::maxLogLines + 19));
        // Neither notices nor log lines announce a change, so a view that shows the log cannot
        // rely on that signal to refresh.
        QCOMPARE(changed.count(), 0);
    }

    void disposeSilencesTheHost() {
        auto probe = std::make_shared<ProbePlugin>("probe");
        probe->commandIds = {"probe.go"};
        host->loadBundled(probe, manifest("test.probe"));
        QSignalSpy changed(host, &PluginHost::changed);
        host->dispose();
        // After dispose() calls are still allowed, but they no longer reach any listener: no
        // change is announced here and the late notice below is dropped.
        host->enablePlugin("test.probe", false);
        QCOMPARE(changed.count(), 0);
        probe->context->showNotification("late", NotificationType::info);
        QVERIFY(notices.isEmpty());
        // Disposing leaves the command in the registry, where it can still be found and run
        // without reaching the plugin.
        QVERIFY(runCommand(*registry, "probe.go"));
        QVERIFY(probe->commandsRun.isEmpty());

        // A command outliving its host does nothing.
        delete host;
        // Keeps cleanup() from deleting the host a second time. The registry lives on, so the
        // command's action must cope with a host that no longer exists.
        host = nullptr;
        QVERIFY(runCommand(*registry, "probe.go"));
        QVERIFY(probe->commandsRun.isEmpty());
    }
};

YORV_TEST(PluginHostTest)
#include "tst_plugin_host.moc"
