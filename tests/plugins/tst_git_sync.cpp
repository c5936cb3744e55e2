/*
 * Drives the git-sync plugin through a PluginHost and checks the outcome with the real git in
 * temporary repositories. A typical test writes a file, announces the save, waits for the plugin
 * to go idle and then compares commits, notices and log lines. Git runs asynchronously on the
 * plugin's side, so its results may be read only after waitIdle(), while the git() helper blocks
 * until its own process ends. init() gives each test a fresh registry, host and plugin. The host's
 * notification callback fills notices and its logged signal fills logLines, so a test can tell
 * what the user sees from what is merely logged.
 */
#include "common/test_main.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/bundled/git_sync_plugin.h"
#include "plugins/command_registry.h"
#include "plugins/plugin_host.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Notice {
    QString message;
    NotificationType type;
};

struct GitOutput {
    int exitCode = -1;
    QString out;
};

// Runs the real git synchronously for setting up and inspecting repositories.
GitOutput git(const QString& folder, const QStringList& args) {
    QProcess process;
    process.setProgram(QStringLiteral("git"));
    // The arguments go to git as a list, without a shell, so spaces and quotes in paths need no
    // escaping. "-C" makes git work in the folder whatever the test's own working directory is.
    process.setArguments(QStringList{"-C", folder} + args);
    process.start();
    process.waitForFinished(30000);
    // Only standard output is returned. Git's error text is dropped here, so callers judge failure
    // by the exit code.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// Commits need a name and an e-mail address, and the tests run with an empty global configuration,
// so the identity is set in each repository. Signing is off so that a commit needs no key. The
// chain stops at the first command that fails.
bool initRepository(const QString& folder) {
    return git(folder, {"init", "-q"}).exitCode == 0 &&
           git(folder, {"config", "user.name", "Yorv Test"}).exitCode == 0 &&
           git(folder, {"config", "user.email", "test@yorv.invalid"}).exitCode == 0 &&
           git(folder, {"config", "commit.gpgsign", "false"}).exitCode == 0;
}

QStringList commitSubjects(const QString& folder) {
    // Git lists the newest commit first, so expected lists in the tests run backwards in time. In
    // a repository without commits git log fails, which gives an empty list here.
    const GitOutput log = git(folder, {"log", "--format=%s"});
    return log.exitCode == 0 ? log.out.split('\n', Qt::SkipEmptyParts) : QStringList();
}

// Written as the editor saves: whole, then moved into place. Truncating the file in place
// while git is still indexing the previous save gives git a short read.
bool writeFile(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    // commit() is reached only after a complete write. Without it QSaveFile discards the new data
    // and leaves an existing file as it was.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.commit();
}

} // namespace

class GitSyncTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    CommandRegistry* registry = nullptr;
    PluginHost* host = nullptr;
    // The test holds its own reference to reach the plugin's signals and busy(). It must be
    // released as well before the plugin can be destroyed.
    std::shared_ptr<GitSyncPlugin> plugin;
    QList<Notice> notices;
    QStringList logLines;

    // Only announces the save. The test has to write the file first, since git reads the content
    // from disk.
    void save(const QString& path) { host->notifyDocumentSave(DocumentInfo{path}); }

    // Returns at once when nothing is running. Otherwise the spy's wait runs the event loop, which
    // the plugin needs to make progress, and the result is false if idle does not arrive within
    // the time budget.
    bool waitIdle() {
        QSignalSpy idle(plugin.get(), &GitSyncPlugin::idle);
        return !plugin->busy() || idle.wait(yorvtest::budgetMs(30000));
    }

    QStringList pluginLogLines() const {
        return logLines.filter(QStringLiteral("[io.vestrel.git-sync] "));
    }

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        // Keep the machine's own git configuration out of the tests.
        const QString globalConfig = home.filePath("gitconfig");
        QVERIFY(writeFile(globalConfig, ""));
        // Child processes inherit these variables, so they are set once, before the first test
        // starts any git.
        qputenv("GIT_CONFIG_GLOBAL", globalConfig.toLocal8Bit());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
    }

    void init() {
        notices.clear();
        logLines.clear();
        registry = new CommandRegistry(this);
        host = new PluginHost(registry, [this](const QString& message, NotificationType type) {
            notices << Notice{message, type};
        });
        // Connected before the plugins are loaded, so that lines logged during loading are caught
        // too.
        connect(host, &PluginHost::logged, this, [this](const QString& line) { logLines << line; });
        plugin = loadBundledPlugins(*host);
    }

    void cleanup() {
        // A test may already have released the plugin, as the closing test does, and then there is
        // nothing to wait for.
        if (plugin)
            QVERIFY(waitIdle());
        // The host goes before the registry because it was given a pointer to it. Deleting a null
        // host, as the closing test leaves it, does nothing.
        delete host;
        delete registry;
        plugin.reset();
    }

    // The names cover what could go wrong on the way to git's command line: word splitting,
    // quoting, a leading dash and text encoding.
    void saveCommitsTheFile_data() {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "notes.md";
        QTest::newRow("spaces and quotes") << "my \"best\" notes.md";
        QTest::newRow("looks like an option") << "-n.md";
        QTest::newRow("non-ASCII") << "zürich-日記.md";
    }

    void saveCommitsTheFile() {
        QFETCH(QString, fileName);
        QTemporaryDir repo;
        QVERIFY(initRepository(repo.path()));
        QVERIFY(QDir(repo.path()).mkdir("sub"));
        // The file lies in a sub-folder, so the folder passed to git with "-C" differs from the
        // repository's root.
        const QString path = repo.filePath("sub/" + fileName);
        QVERIFY(writeFile(path, "# Hello\n"));
        QSignalSpy started(plugin.get(), &GitSyncPlugin::gitStarted);

        save(path);
        QVERIFY(waitIdle());

        QCOMPARE(commitSubjects(repo.path()), QStringList{"Auto-save: " + fileName});
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].message, "Git: committed \"" + fileName + "\"");
        QCOMPARE(notices[0].type, NotificationType::success);
        QVERIFY(pluginLogLines().isEmpty());
        // Empty porcelain output means that nothing is left modified, staged or untracked.
        QCOMPARE(git(repo.path(), {"status", "--porcelain"}).out, QString());
        // One save takes exactly two git processes, add and then commit. The "--" ends the
        // options, so whatever follows it is taken as a path.
        QCOMPARE(started.count(), 2);
        const QString folder = QFileInfo(path).absolutePath();
        QCOMPARE(started[0][0].toStringList(), (QStringList{"-C", folder, "add", "--", path}));
        QCOMPARE(started[1][0].toStringList(),
                 (QStringList{"-C", folder, "commit", "-m", "Auto-save: " + fileName}));
    }

    // With nothing staged, git commit exits with an error and words its message differently for a
    // clean tree, for untracked files and for unstaged changes. Each wording has its own row,
    // since the plugin must report success in all three.
    void unchangedSaveStillSucceeds_data() {
        QTest::addColumn<QString>("otherChange");
        QTest::newRow("clean repository") << "";
        QTest::newRow("untracked file beside it") << "untracked";
        QTest::newRow("unstaged change beside it") << "modified";
    }

    void unchangedSaveStillSucceeds() {
        QFETCH(QString, otherChange);
        QTemporaryDir repo;
        QVERIFY(initRepository(repo.path()));
        const QString path = repo.filePath("notes.md");
        const QString other = repo.filePath("other.md");
        QVERIFY(writeFile(path, "one\n"));
        QVERIFY(writeFile(other, "other\n"));
        // other.md is committed up front so that it is tracked. Changing it later then makes an
        // unstaged change and not just another untracked file.
        QCOMPARE(git(repo.path(), {"add", "--", other}).exitCode, 0);
        QCOMPARE(git(repo.path(), {"commit", "-q", "-m", "start"}).exitCode, 0);
        save(path);
        QVERIFY(waitIdle());
        if (otherChange == "untracked")
            QVERIFY(writeFile(repo.filePath("stray.txt"), "x\n"));
        else if (otherChange == "modified")
            QVERIFY(writeFile(other, "changed\n"));

        save(path);
        QVERIFY(waitIdle());

        // The second save adds no commit, yet the checks below expect a success notice for each of
        // the two saves.
        QCOMPARE(commitSubjects(repo.path()), (QStringList{"Auto-save: notes.md", "start"}));
        QCOMPARE(notices.size(), 2);
        for (const Notice& notice : notices) {
            QCOMPARE(notice.message, QStringLiteral("Git: committed \"notes.md\""));
            QCOMPARE(notice.type, NotificationType::success);
        }
        QVERIFY(pluginLogLines().isEmpty());
    }

    void fileOutsideRepositoryOnlyLogs() {
        QTemporaryDir folder;
        // Stop git's search for a repository at the temporary folder.
        qputenv("GIT_CEILING_DIRECTORIES", QDir::tempPath().toLocal8Bit());
        const QString path = folder.filePath("loose.md");
        QVERIFY(writeFile(path, "text\n"));
        save(path);
        // The result is kept and checked only after the variable is removed. A failing QVERIFY
        // returns from the function at once and would leave the variable set for later tests.
        const bool idle = waitIdle();
        qunsetenv("GIT_CEILING_DIRECTORIES");
        QVERIFY(idle);

        QVERIFY(notices.isEmpty());
        const QStringList lines = pluginLogLines();
        // A single line also shows that no failed commit is logged after the failed add.
        QCOMPARE(lines.size(), 1);
        // Only the start is compared because git continues this message with further text.
        QVERIFY2(lines[0].startsWith("[io.vestrel.git-sync] git add failed: fatal: not a git "
                                     "repository"),
                 qPrintable(lines[0]));
        QVERIFY(!lines[0].endsWith('\n'));
    }

    void failedCommitOnlyLogs() {
        QTemporaryDir repo;
        QVERIFY(initRepository(repo.path()));
        // The hook lets git add succeed and makes the commit fail, so this covers the second of
        // the two steps. What it prints to standard error should end up as the logged reason.
        const QString hook = repo.filePath(".git/hooks/pre-commit");
        QVERIFY(writeFile(hook, "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n"));
        // Git skips hooks that are not executable.
        QVERIFY(QFile::setPermissions(hook, QFile::permissions(hook) | QFile::ExeOwner));
        const QString path = repo.filePath("notes.md");
        QVERIFY(writeFile(path, "text\n"));
        save(path);
        QVERIFY(waitIdle());

        QVERIFY(notices.isEmpty());
        QCOMPARE(pluginLogLines(),
                 QStringList{"[io.vestrel.git-sync] git commit failed: hook says no"});
        QVERIFY(commitSubjects(repo.path()).isEmpty());
    }

    void untitledAndDisabledStartNoGit() {
        QTemporaryDir repo;
        QVERIFY(initRepository(repo.path()));
        const QString path = repo.filePath("notes.md");
        QVERIFY(writeFile(path, "text\n"));
        QSignalSpy started(plugin.get(), &GitSyncPlugin::gitStarted);

        // An untitled document can arrive with an empty path or with no path at all, and neither
        // may start git.
        save(QString());
        host->notifyDocumentSave(DocumentInfo{});
        // No wait is needed: a save that starts git makes the plugin busy before the notification
        // returns, as other tests here check.
        QVERIFY(!plugin->busy());

        host->enablePlugin("io.vestrel.git-sync", false);
        save(path);
        QVERIFY(!plugin->busy());
        QCOMPARE(started.count(), 0);
        QVERIFY(notices.isEmpty());

        // The same save with the plugin switched on does commit.
        host->enablePlugin("io.vestrel.git-sync", true);
        save(path);
        QVERIFY(waitIdle());
        QCOMPARE(started.count(), 2);
        QCOMPARE(commitSubjects(repo.path()), QStringList{"Auto-save: notes.md"});
    }

    void quickSuccessiveSavesAllCommit_data() {
        QTest::addColumn<QStringList>("files");
        QStringList distinct;
        for (int i = 0; i < 10; ++i)
            distinct
                << (i % 2 ? QStringLiteral("sub/note%1.md") : QStringLiteral("note%1.md")).arg(i);
        // Files in the repository's root and in a sub-folder share one queue.
        QTest::newRow("ten files") << distinct;
        QTest::newRow("one file ten times") << QStringList(10, "same.md");
    }

    void quickSuccessiveSavesAllCommit() {
        QFETCH(QStringList, files);
        QTemporaryDir repo;
        QVERIFY(initRepository(repo.path()));
        QVERIFY(QDir(repo.path()).mkdir("sub"));
        for (int i = 0; i < files.size(); ++i) {
            const QString path = repo.filePath(files[i]);
            // The index is the content, so repeated saves of one file differ and the last one
            // leaves "9".
            QVERIFY(writeFile(path, QByteArray::number(i) + "\n"));
            // There is no wait between the saves, so they pile up while the first is still being
            // handled.
            save(path);
        }
        QVERIFY(plugin->busy());
        QVERIFY(waitIdle());

        // Every save gets its own notice, even one that had nothing left to commit.
        QCOMPARE(notices.size(), files.size());
        for (const Notice& notice : notices)
            QCOMPARE(notice.type, NotificationType::success);
        QVERIFY2(pluginLogLines().isEmpty(), qPrintable(pluginLogLines().join('\n')));
        QCOMPARE(git(repo.path(), {"status", "--porcelain"}).out, QString());
        const QStringList subjects = commitSubjects(repo.path());
        QStringList distinctFiles = files;
        distinctFiles.removeDuplicates();
        // Equal sizes mean that no name was repeated, which selects the exact comparison for the
        // row of ten files.
        if (distinctFiles.size() == files.size()) {
            QStringList expected;
            // Prepending puts the last save first, as git log does. The subject carries the bare
            // file name, so "sub/note1.md" is expected as "Auto-save: note1.md".
            for (const QString& file : files)
                expected.prepend("Auto-save: " + QFileInfo(file).fileName());
            QCOMPARE(subjects, expected);
        } else {
            // Saves that find the content already committed have nothing to record; the last
            // commit holds the last content.
            QVERIFY(!subjects.isEmpty() && subjects.size() <= files.size());
            QCOMPARE(subjects.count("Auto-save: same.md"), subjects.size());
            QCOMPARE(git(repo.path(), {"show", "HEAD:same.md"}).out, QStringLiteral("9\n"));
        }
    }

    void savesInTwoRepositoriesInterleave() {
        QTemporaryDir first, second;
        QVERIFY(initRepository(first.path()));
        QVERIFY(initRepository(second.path()));
        for (int i = 0; i < 4; ++i) {
            // Saves alternate between the repositories: n0.md in the first, n0.md in the second,
            // then n1.md in the first, and so on. Each must still get its own four commits in
            // order.
            for (const QTemporaryDir* repo : {&first, &second}) {
                const QString path = repo->filePath(QStringLiteral("n%1.md").arg(i));
                QVERIFY(writeFile(path, "x\n"));
                save(path);
            }
        }
        QVERIFY(waitIdle());
        const QStringList expected = {"Auto-save: n3.md", "Auto-save: n2.md", "Auto-save: n1.md",
                                      "Auto-save: n0.md"};
        QCOMPARE(commitSubjects(first.path()), expected);
        QCOMPARE(commitSubjects(second.path()), expected);
        QVERIFY(pluginLogLines().isEmpty());
    }

    void missingGitShowsError() {
        QTemporaryDir repo;
        QVERIFY(initRepository(repo.path()));
        const QString path = repo.filePath("notes.md");
        QVERIFY(writeFile(path, "text\n"));
        // The repository is prepared before this point because the git() helper needs the search
        // path too. The path is restored before any check can leave the function.
        const QByteArray searchPath = qgetenv("PATH");
        qputenv("PATH", "");
        save(path);
        const bool idle = waitIdle();
        qputenv("PATH", searchPath);
        QVERIFY(idle);

        // Git that cannot be started is shown to the user as an error, unlike a git command that
        // runs and fails, which is only logged.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].message.startsWith("Git sync error: "), qPrintable(notices[0].message));
        QCOMPARE(notices[0].type, NotificationType::error);
        const QString error = notices[0].message.mid(QStringLiteral("Git sync error: ").size());
        QVERIFY(!error.isEmpty());
        QCOMPARE(pluginLogLines(), QStringList{"[io.vestrel.git-sync] Error: " + error});
        QVERIFY(commitSubjects(repo.path()).isEmpty());
    }

    void syncNowCommitsTheLastSavedFileAgain() {
        QTemporaryDir repo;
        QVERIFY(initRepository(repo.path()));
        const QString path = repo.filePath("notes.md");
        QVERIFY(writeFile(path, "one\n"));
        // Before any save there is no file to commit, so the command may only inform the user and
        // must not start git.
        for (const PaletteCommand& c : registry->all()) {
            if (c.id == "git-sync.sync-now")
                c.action();
        }
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].type, NotificationType::info);
        QVERIFY(!plugin->busy());

        save(path);
        QVERIFY(waitIdle());
        // The file changes on disk without a save being announced, so the second commit can come
        // only from the command.
        QVERIFY(writeFile(path, "two\n"));
        for (const PaletteCommand& c : registry->all()) {
            if (c.id == "git-sync.sync-now")
                c.action();
        }
        QVERIFY(waitIdle());
        QCOMPARE(commitSubjects(repo.path()),
                 (QStringList{"Auto-save: notes.md", "Auto-save: notes.md"}));
    }

    void settingsCommandExplains() {
        for (const PaletteCommand& c : registry->all()) {
            if (c.id == "git-sync.settings")
                c.action();
        }
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].type, NotificationType::info);
        QVERIFY(notices[0].message.contains("git repository"));
        QVERIFY(!plugin->busy());
    }

    void closingWhileGitRunsLeavesTheRepositoryUsable() {
        QTemporaryDir repo;
        QVERIFY(initRepository(repo.path()));
        const QString path = repo.filePath("notes.md");
        QVERIFY(writeFile(path, "text\n"));
        save(path);
        // Makes sure that git really is under way, since otherwise the teardown below would prove
        // nothing.
        QVERIFY(plugin->busy());

        // Host and plugin are dropped without waiting for idle. Setting host to null keeps
        // cleanup() from deleting it again, and the empty plugin pointer makes cleanup() skip its
        // wait.
        delete host;
        host = nullptr;
        plugin.reset();
        // Whatever continuation was still queued finds the plugin gone.
        QCoreApplication::processEvents();

        // Git holds this lock file while it updates the index. One left behind would make every
        // later git add in the repository fail.
        QVERIFY(!QFile::exists(repo.filePath(".git/index.lock")));
        QCOMPARE(git(repo.path(), {"add", "--", path}).exitCode, 0);
        QVERIFY(notices.isEmpty());
    }
};

YORV_TEST(GitSyncTest)
#include "tst_git_sync.moc"
