/*
 * Tests the export command at two levels. Some slots start the built yorv binary with a private
 * home folder and check its exit status, its output streams and the files it leaves. Others need a
 * plugin switched off or failing, so they call the same command inside the test process on a
 * plugin host they control, with standard error caught in a temporary file. In these tests status
 * 0 means success, 1 that the export failed and 2 that the arguments were wrong, and a failed run
 * must leave no output file.
 */
#include "cli/export_command.h"
#include "common/test_main.h"
#include "export/built_in_formats.h"
#include "external_tools.h"
#include "plugins/bundled/bundled_manifests.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/command_registry.h"
#include "plugins/plugin_host.h"
#include "theme/theme_def.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <unistd.h>

namespace {

// A status of -1 stands for a run without a normal exit: it did not start, was still going after
// 120 seconds, or crashed. The two texts are filled only if the process finished.
struct CliResult {
    int status = -1;
    QString out;
    QString err;
};

// Runs the built "yorv" with a private data folder, so the user's settings are never read.
CliResult runYorv(const QStringList& args, const QString& workingDirectory,
                  const QString& dataHome) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    // Starts from the inherited environment and overrides only what could lead to the user's own
    // files. A Qt platform chosen for the test run is removed too, so the program has to manage
    // without that setting.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dataHome);
    env.insert("HOME", dataHome);
    env.insert("XDG_RUNTIME_DIR", dataHome); // private (0700): Qt then prints no warning
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("YORV_BINARY"), args);
    CliResult result;
    // False means that the program never started or ran out of time. The result then keeps its -1,
    // which no test accepts as a status.
    if (!process.waitForFinished(120000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A file that cannot be opened reads as empty. The callers look for expected content, so a missing
// file still fails their check.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The exit status of an in-process run and what it wrote to standard error.
struct InProcessResult {
    int status = -1;
    QString err;
};

// Runs "yorv export" in this process over host's formats, with standard error sent to a
// temporary file for the run.
InProcessResult runExportWith(const QStringList& args, const PluginHost& host) {
    InProcessResult result;
    QTemporaryFile capture;
    if (!capture.open())
        return result;
    // Empties the buffer first, so that text written to stderr before the run does not land in the
    // capture file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, since the dup2 that follows replaces
    // the original. Redirecting the descriptor itself catches everything the command writes to
    // standard error, by whatever route.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    result.status = cli::runExport(args, host);
    // Whatever is still buffered belongs to this run, so it must reach the capture file before the
    // real standard error is put back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its file position with capture, so the run left that
    // position at the end of the text. Without the seek there could be nothing to read.
    capture.seek(0);
    result.err = QString::fromUtf8(capture.readAll());
    return result;
}

// The editor's formats: the application's own, then the built-in plugins'.
struct HostWithFormats {
    // Declared before host, which is given its address. Members are destroyed in reverse order, so
    // the registry outlives the host.
    CommandRegistry commands;
    PluginHost host{&commands, {}};
    HostWithFormats() {
        registerBuiltInExportFormats(*host.exportFormats());
        loadBundledPlugins(host);
    }
    // Runs before the members are destroyed, so the plugins are shut down while the command
    // registry still exists.
    ~HostWithFormats() { host.dispose(); }
};

// A plugin that registers a format and then fails to load.
class BrokenFormatPlugin : public VestrelPlugin {
public:
    class Format final : public ExportFormat {
    public:
        QString id() const override { return QStringLiteral("odt"); }
        QString label() const override { return QStringLiteral("OpenDocument"); }
        QString extension() const override { return QStringLiteral("odt"); }
        QByteArray write(const VestrelDocument&, const ExportOptions&) const override {
            return "odt";
        }
    };
    // The format is registered before the exception, so it is already known to the host when
    // loading fails. This is the order that formatOfCrashedPlugin needs: the host has to deal with
    // the exception and must no longer offer the format.
    void onLoad() override {
        context->registerExportFormat(std::make_shared<Format>());
        throw std::runtime_error("cannot start");
    }
};

} // namespace

class ExportCliTest : public QObject {
    Q_OBJECT
private:
    // Shared by all slots for the input and some outputs. Slots that check a folder's exact
    // contents create a temporary folder of their own instead.
    QTemporaryDir _dir;
    QString _data;
    QString _input;

private slots:
    // Runs once before the other slots, and a failure here keeps them from running.
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("YORV_BINARY")), "YORV_BINARY is not set");
        QVERIFY(_dir.isValid());
        _data = _dir.filePath("data");
        QVERIFY(QDir().mkpath(_data));
        // This folder also serves as XDG_RUNTIME_DIR, which Qt expects to be open to its owner
        // only. mkpath alone would leave the permissions to the process's umask.
        QVERIFY(
            QFile::setPermissions(_data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The name has two dots on purpose for exportsEveryFormat: only the last extension is
        // replaced, so a PDF is called report.final.pdf.
        _input = _dir.filePath("report.final.md");
        QFile input(_input);
        QVERIFY(input.open(QIODevice::WriteOnly));
        // The front matter title and the first heading differ, so a test can tell which of them an
        // output uses.
        input.write("---\ntitle: Report\n---\n\n# Findings\n\nSome ~~old~~ **new** text & more.\n\n"
                    "1. one\n2. two\n");
    }

    // Only PDF output starts a GUI application; other formats run on the lighter core one.
    void guiApplicationOnlyForPdf_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("gui");
        QTest::newRow("pdf") << QStringList{"a.md", "--format", "pdf"} << true;
        QTest::newRow("short pdf") << QStringList{"-f", "pdf", "a.md"} << true;
        QTest::newRow("html") << QStringList{"a.md", "--format", "html"} << false;
        QTest::newRow("equals txt") << QStringList{"a.md", "--format=txt"} << false;
        // The format decides, not the output's extension, so x.pdf does not ask for the GUI
        // application here.
        QTest::newRow("docx") << QStringList{"a.md", "-f", "docx", "-o", "x.pdf"} << false;
        // A name that is not recognised, or no format at all as in the next row, also gives true.
        // The lighter application is chosen only when the arguments clearly allow it.
        QTest::newRow("unknown") << QStringList{"a.md", "--format", "rtf"} << true;
        QTest::newRow("none") << QStringList{"a.md"} << true;
        QTest::newRow("list") << QStringList{"--list-formats"} << false;
    }
    void guiApplicationOnlyForPdf() {
        QFETCH(QStringList, args);
        QFETCH(bool, gui);
        QCOMPARE(cli::exportNeedsGuiApplication(args), gui);
    }

    void exportsEveryFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("pdf") << "pdf"
                             << "pdf" << QByteArray("%PDF-");
        QTest::newRow("html") << "html"
                              << "html" << QByteArray("<!DOCTYPE html>");
        // The plain text format answers to its id and to its extension, and both give the same
        // file. LaTeX works the same way with latex and tex.
        QTest::newRow("plainText")
            << "plainText"
            << "txt" << QByteArray("\nFindings\n========"); // after the front matter's empty line
        QTest::newRow("txt") << "txt"
                             << "txt" << QByteArray("\nFindings\n========");
        // These bytes open a ZIP file, which is the container of a .docx.
        QTest::newRow("docx") << "docx"
                              << "docx" << QByteArray("PK\x03\x04");
        QTest::newRow("latex") << "latex"
                               << "tex" << QByteArray("\\documentclass");
        QTest::newRow("tex") << "tex"
                             << "tex" << QByteArray("\\documentclass");
    }
    void exportsEveryFormat() {
        QFETCH(QString, format);
        QFETCH(QString, extension);
        QFETCH(QByteArray, start);
        QTemporaryDir work;
        // Without -o: the current folder, the input's name without its last extension.
        const CliResult result =
            runYorv({"export", _input, "--format", format}, work.path(), _data);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        const QString expected = QDir(work.path()).filePath("report.final." + extension);
        // Standard output holds the path of the written file and a line break, nothing else, so a
        // script can use it directly.
        QCOMPARE(result.out, QDir::toNativeSeparators(expected) + u'\n');
        QVERIFY(readFile(expected).startsWith(start));
        // Hidden files are listed too, so a leftover temporary file would fail the test as well.
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"report.final." + extension});
    }

    void explicitOutputAndTheme() {
        const QString out = _dir.filePath("page.htm");
        // Picks the last dark theme by its property and not by a fixed name, so renaming a theme
        // does not break the test. If there is no dark theme, the name stays empty and the next
        // check fails.
        ThemeDef dark;
        for (const ThemeDef& theme : themeDefs()) {
            if (theme.isDark())
                dark = theme;
        }
        QVERIFY(!dark.name.isEmpty());
        const CliResult result =
            runYorv({"export", _input, "--format", "html", "-o", out, "--theme", dark.name},
                    _dir.path(), _data);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        const QString page = QString::fromUtf8(readFile(out));
        QVERIFY(page.contains(":root { color-scheme: dark; }"));
        // The page title comes from the first heading, not from the front matter, which says
        // Report.
        QVERIFY(page.contains("<title>Findings</title>"));
        QVERIFY(page.contains("<del>old</del>"));
    }

    // The HTML theme defaults to the user's theme setting.
    void themeFromSettings() {
        QTemporaryDir data; // created private (0700)
        // The program finds its settings in the Yorv folder below XDG_DATA_HOME, which runYorv
        // sets to this folder. The file is closed before the run so that its text is really on
        // disk.
        QVERIFY(QDir().mkpath(data.filePath("Yorv")));
        QFile settings(data.filePath("Yorv/settings.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"version\": 2, \"theme\": \"Light\"}");
        settings.close();
        const QString out = _dir.filePath("light.html");
        const CliResult result =
            runYorv({"export", _input, "--format", "html", "-o", out}, _dir.path(), data.path());
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QVERIFY(readFile(out).contains(":root { color-scheme: light; }"));
    }

    void failuresLeaveNothingBehind_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Neither the folders nor the file exist. The command must not create them, which the
        // listing of the work folder confirms.
        QTest::newRow("missing folder")
            << QStringList{"--format", "pdf", "-o", "no/such/dir/x.pdf"} << 1 << "Export failed: ";
        QTest::newRow("output is a folder")
            << QStringList{"--format", "txt", "-o", "."} << 1 << "Export failed: ";
        // Wrong arguments give status 2. The message names the accepted formats in order, with the
        // two extensions that differ from their format's id at the end.
        QTest::newRow("unknown format")
            << QStringList{"--format", "rtf"} << 2
            << "unknown format rtf (pdf, html, plainText, docx, latex, txt or tex)";
        QTest::newRow("no format") << QStringList{} << 2 << "--format is required";
        QTest::newRow("unknown theme")
            << QStringList{"--format", "html", "--theme", "Nope"} << 2 << "unknown theme Nope";
        QTest::newRow("unknown option")
            << QStringList{"--format", "html", "--fast"} << 2 << "unknown option --fast";
    }
    void failuresLeaveNothingBehind() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir work;
        const CliResult result = runYorv(QStringList{"export", _input} + args, work.path(), _data);
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // A failed export must print exactly one line. Usage errors are not held to that and may
        // print more.
        if (status == 1) {
            QVERIFY(result.err.startsWith("Export failed: "));
            QCOMPARE(result.err.count(u'\n'), 1);
        }
        QCOMPARE(result.out, QString());
        // Lists folders and hidden entries too, so neither a partly created path nor a temporary
        // file goes unnoticed.
        QCOMPARE(
            QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }

    // The formats the command line accepts are the registered ones, in the dialog's order.
    void listsRegisteredFormats() {
        const CliResult result = runYorv({"export", "--list-formats"}, _dir.path(), _data);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // Each line holds the id, the extension and the label, separated by tabs. The two plugin
        // formats come after the application's own.
        QCOMPARE(result.out.split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"pdf\tpdf\tPDF", "html\thtml\tHTML", "plainText\ttxt\tPlain text",
                              "docx\tdocx\tWord (.docx)", "latex\ttex\tLaTeX (.tex)"}));
        const CliResult help = runYorv({"export", "--help"}, _dir.path(), _data);
        // The space after latex marks the end of the list, so the help names only the ids and not
        // the txt and tex forms that are also accepted.
        QVERIFY(help.out.contains("--format pdf|html|plainText|docx|latex "));
    }

    // A format whose plugin is switched off fails with the reason and writes nothing; switched
    // on again, the same command works.
    void formatOfSwitchedOffPlugin_data() {
        QTest::addColumn<QString>("pluginId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("offered");
        // The last column is what an unknown name is told while the plugin is off. Without DOCX
        // Export only docx disappears, while without LaTeX Export both latex and tex do.
        QTest::newRow("docx") << docxExportManifest().id << "docx"
                              << "Export failed: the format docx comes from the plugin DOCX "
                                 "Export, which is switched off\n"
                              << QByteArray("PK\x03\x04")
                              << "pdf, html, plainText, latex, txt or tex";
        QTest::newRow("latex") << latexExportManifest().id << "latex"
                               << "Export failed: the format latex comes from the plugin LaTeX "
                                  "Export, which is switched off\n"
                               << QByteArray("\\documentclass")
                               << "pdf, html, plainText, docx or txt";
        // The message repeats the name as it was typed, tex, although the format's id is latex.
        QTest::newRow("latex by extension")
            << latexExportManifest().id << "tex"
            << "Export failed: the format tex comes from the plugin LaTeX Export, which is "
               "switched off\n"
            << QByteArray("\\documentclass") << "pdf, html, plainText, docx or txt";
    }
    void formatOfSwitchedOffPlugin() {
        QFETCH(QString, pluginId);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QByteArray, start);
        QFETCH(QString, offered);
        // Each row builds its own host, so a plugin switched off in one row is on again in the
        // next.
        HostWithFormats f;
        QTemporaryDir work;
        const QString out = work.filePath("out." + name);
        // The word export is left out, because runExport takes only the arguments that follow it.
        const QStringList args{_input, "--format", name, "-o", out};

        f.host.enablePlugin(pluginId, false);
        const InProcessResult off = runExportWith(args, f.host);
        // The format is known but cannot be used now, so this counts as a failed export with
        // status 1. The unknown name below gets status 2.
        QCOMPARE(off.status, 1);
        QCOMPARE(off.err, message);
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        // An unknown name lists only what is offered now.
        const InProcessResult unknown =
            runExportWith({_input, "--format", "rtf", "-o", out}, f.host);
        QCOMPARE(unknown.status, 2);
        QVERIFY2(unknown.err.startsWith("yorv export: unknown format rtf (" + offered + ")\n"),
                 qPrintable(unknown.err));

        // Uses the same host and arguments again, so the plugin has to register its format anew
        // without a restart.
        f.host.enablePlugin(pluginId, true);
        const InProcessResult on = runExportWith(args, f.host);
        QVERIFY2(on.status == 0, qPrintable(on.err));
        QVERIFY(readFile(out).startsWith(start));
    }

    // A plugin that failed to load offers nothing; the message says so.
    void formatOfCrashedPlugin() {
        HostWithFormats f;
        PluginManifest manifest;
        manifest.id = QStringLiteral("test.odt-export");
        manifest.name = QStringLiteral("ODT Export");
        f.host.loadBundled(std::make_shared<BrokenFormatPlugin>(), manifest);
        // The exception from onLoad must not leave loadBundled; it shows only in the plugin not
        // being active.
        QVERIFY(!f.host._active(manifest.id));
        QTemporaryDir work;
        const InProcessResult result =
            runExportWith({_input, "--format", "odt", "-o", work.filePath("x.odt")}, f.host);
        QCOMPARE(result.status, 1);
        QCOMPARE(result.err, QStringLiteral("Export failed: the format odt comes from the plugin "
                                            "ODT Export, which failed to load\n"));
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void missingInputFails() {
        QTemporaryDir work;
        const CliResult result =
            runYorv({"export", work.filePath("absent.md"), "--format", "html"}, work.path(), _data);
        // An input that cannot be read counts as a failed export and not as a usage error, hence
        // status 1.
        QCOMPARE(result.status, 1);
        QVERIFY(result.err.startsWith("Export failed: Cannot read"));
        QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList());
    }
};

YORV_TEST(ExportCliTest)
#include "tst_export_cli.moc"
