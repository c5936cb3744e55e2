/*
 * Turns one Markdown file into one of the registered export formats and writes the result to disk.
 * runExport builds the registry of formats, reads the arguments, checks them against the registry
 * and the themes, then reads the input, renders it fully in memory and only then writes the
 * target. exportNeedsGuiApplication looks through the same arguments beforehand, so that the right
 * application object exists when runExport starts. Malformed requests leave through usageError
 * with status 2, and well-formed ones that cannot be carried out through exportFailed with status
 * 1.
 */
#include "cli/export_command.h"

#include "cli/cli.h"
#include "editor_core/document/document.h"
#include "export/built_in_formats.h"
#include "export/export_service.h"
#include "platform/file_ops.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/command_registry.h"
#include "plugins/plugin_host.h"
#include "settings/vestrel_settings.h"
#include "theme/theme_def.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace cli {

namespace {

// The formats of a command-line run, registered as the editor registers them: the
// application's own first, then the built-in plugins' in their load order.
class CommandLineFormats {
public:
    CommandLineFormats() {
        registerBuiltInExportFormats(*_host.exportFormats());
        loadBundledPlugins(_host);
    }
    ~CommandLineFormats() { _host.dispose(); }
    const PluginHost& host() const { return _host; }

private:
    // Declared before _host, which is given its address: members are destroyed in reverse order,
    // so the registry outlives the host.
    CommandRegistry _commands;
    PluginHost _host{&_commands, {}};
};

// "a, b or c".
QString listed(const QStringList& names, const QString& lastJoint) {
    // An empty list gives an empty string and a single name stands alone. lastJoint brings its own
    // spaces: "a", "b", "c" with " or " give "a, b or c".
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + lastJoint + names.last();
}

QStringList formatIds(const ExportFormatRegistry& formats) {
    QStringList ids;
    for (const ExportFormatPtr& format : formats.formats())
        ids << format->id();
    return ids;
}

// Every name --format accepts: the ids, then the extensions that differ from every id.
QStringList formatNames(const ExportFormatRegistry& formats) {
    // The check runs against the growing list, so an extension shared by two formats is also added
    // just once. An id "latex" with the extension "tex" contributes both names.
    QStringList names = formatIds(formats);
    for (const ExportFormatPtr& format : formats.formats()) {
        if (!names.contains(format->extension()))
            names << format->extension();
    }
    return names;
}

QString usage(const ExportFormatRegistry& formats) {
    return QStringLiteral("Usage: yorv export FILE --format %1 [-o OUT] [--theme NAME]\n"
                          "       yorv export --list-formats\n")
        .arg(formatIds(formats).join(u'|'));
}

// The usage text ends in a newline and writeError adds one, so it is trimmed first to avoid an
// empty line.
int usageError(const QString& problem, const ExportFormatRegistry& formats) {
    writeError(QStringLiteral("yorv export: %1").arg(problem));
    writeError(usage(formats).trimmed());
    return 2;
}

int listFormats(const ExportFormatRegistry& formats) {
    QByteArray out;
    for (const ExportFormatPtr& format : formats.formats())
        out +=
            (format->id() + u'\t' + format->extension() + u'\t' + format->label() + u'\n').toUtf8();
    writeOut(out);
    return 0;
}

int exportFailed(const QString& reason) {
    writeError(QStringLiteral("Export failed: %1").arg(reason));
    return 1;
}

QString themeNames() {
    QStringList names;
    for (const ThemeDef& theme : themeDefs())
        names << theme.name;
    return names.join(QStringLiteral(", "));
}

bool isThemeName(const QString& name) {
    for (const ThemeDef& theme : themeDefs()) {
        if (theme.name == name)
            return true;
    }
    return false;
}

} // namespace

// Runs before any application object exists and builds its own set of formats, which is gone again
// when it returns. Listing the formats and printing the usage only produce text, so they settle
// for the core application at once.
bool exportNeedsGuiApplication(const QStringList& args) {
    if (args.contains(u"--list-formats") || args.contains(u"--help"))
        return false;
    const CommandLineFormats formats;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name;
        if ((args[i] == u"--format" || args[i] == u"-f") && i + 1 < args.size())
            name = args[i + 1];
        else if (args[i].startsWith(u"--format="))
            name = args[i].mid(9);
        else
            continue;
        const ExportFormatPtr format = formats.host().exportFormats()->find(name);
        // An unknown name answers true, and runExport reports it later.
        return !format || format->needsGuiApplication();
    }
    // Without a usable --format there is nothing to look up, so the answer is the GUI application,
    // which can do all that the core one can.
    return true;
}

int runExport(const QStringList& args) {
    const CommandLineFormats formats;
    return runExport(args, formats.host());
}

// The checks run from cheap to costly: the command line first, then the format and the theme, then
// the input file, and the output path before anything is rendered. The output path is printed only
// after the file has been written.
int runExport(const QStringList& args, const PluginHost& host) {
    const ExportFormatRegistry& formats = *host.exportFormats();
    QString input;
    QString formatName;
    QString output;
    QString themeName;
    bool optionsEnded = false;
    // Moves i onto the value, so the loop does not read it again as an argument of its own. The
    // value is taken as it stands, even when it begins with a dash; when none is left, i stays
    // where it is.
    auto takeValue = [&](qsizetype& i, QString* value) {
        if (i + 1 >= args.size())
            return false;
        *value = args[++i];
        return true;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // After "--" every argument is an input, so "-- -notes.md" names a file that begins with a
        // dash. A lone "-" is accepted as the input here and refused after the loop with a message
        // of its own.
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-") {
            if (!input.isEmpty())
                return usageError(QStringLiteral("only one input file can be exported at a time"),
                                  formats);
            input = arg;
        } else if (arg == u"--") {
            optionsEnded = true;
        } else if (arg == u"--help") {
            writeOut(usage(formats).toUtf8());
            return 0;
        } else if (arg == u"--list-formats") {
            return listFormats(formats);
        } else if (arg == u"--format" || arg == u"-f") {
            if (!takeValue(i, &formatName))
                return usageError(QStringLiteral("%1 needs a format name").arg(arg), formats);
        } else if (arg.startsWith(u"--format=")) {
            // The prefix is nine characters long, so "--format=txt" leaves "txt".
            formatName = arg.mid(9);
        } else if (arg == u"-o" || arg == u"--output") {
            if (!takeValue(i, &output) || output.isEmpty())
                return usageError(QStringLiteral("%1 needs an output path").arg(arg), formats);
        } else if (arg.startsWith(u"--output=")) {
            output = arg.mid(9);
        } else if (arg == u"--theme") {
            if (!takeValue(i, &themeName))
                return usageError(QStringLiteral("--theme needs a theme name"), formats);
        } else if (arg.startsWith(u"--theme=")) {
            themeName = arg.mid(8);
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(arg), formats);
        }
    }
    if (input.isEmpty())
        return usageError(QStringLiteral("no input file given"), formats);
    if (input == u"-")
        return usageError(QStringLiteral("the input must be a file"), formats);
    if (formatName.isEmpty())
        return usageError(QStringLiteral("--format is required (%1)")
                              .arg(listed(formatIds(formats), QStringLiteral(" or "))),
                          formats);
    const std::optional<ExportFormatRegistry::Entry> entry = formats.entry(formatName);
    if (!entry)
        return usageError(
            QStringLiteral("unknown format %1 (%2)")
                .arg(formatName, listed(formatNames(formats), QStringLiteral(" or "))),
            formats);
    // The name is known but its plugin does not provide it now. The command line itself is well
    // formed, so this ends with status 1 and not with the usage text.
    if (!entry->offered) {
        const PluginInstance* provider = nullptr;
        // provider points into this list and is read after the loop, so the list is held in a
        // variable that lives as long.
        const QList<PluginInstance> instances = host.instances();
        for (const PluginInstance& instance : instances) {
            if (instance.manifest.id == entry->pluginId)
                provider = &instance;
        }
        // A plugin that is not among the instances is reported as switched off, like one that did
        // not crash.
        const bool crashed = provider && provider->crashed;
        return exportFailed(QStringLiteral("the format %1 comes from the plugin %2, which %3")
                                .arg(formatName, entry->pluginName,
                                     crashed ? QStringLiteral("failed to load")
                                             : QStringLiteral("is switched off")));
    }
    const ExportFormat& format = *entry->format;
    if (!themeName.isEmpty() && !isThemeName(themeName))
        return usageError(
            QStringLiteral("unknown theme %1 (themes: %2)").arg(themeName, themeNames()), formats);

    QString text;
    QString error;
    if (!readUtf8Input(input, &text, &error))
        return exportFailed(error);
    // Made absolute once, both for the document and for the comparison with the output path below.
    const QString inputPath = QFileInfo(input).absoluteFilePath();
    // The command ends the process right after writing. A large document is millions of small
    // allocations, and freeing them one by one takes about as long as reading the file did; the
    // document is therefore kept (reachable, so leak checkers stay quiet) until the process ends.
    static VestrelDocument* keptUntilExit = nullptr;
    // A second call in the same process frees the document of the first, so at most one is kept.
    // On the first call the pointer is null and delete does nothing.
    delete keptUntilExit;
    keptUntilExit = new VestrelDocument(VestrelDocument::fromMarkdown(text, inputPath));
    const VestrelDocument& document = *keptUntilExit;

    // The default goes to the current folder and not to the input's: "docs/notes.md" exported with
    // the extension "tex" becomes "notes.tex" where the command was started.
    if (output.isEmpty())
        output = QDir::current().filePath(ExportService::baseNameFor(QFileInfo(input).fileName()) +
                                          u'.' + format.extension());
    // The default name can be the input itself: "notes.txt" exported as "txt" from its own folder
    // gives "notes.txt" again. Both sides are absolute, so a relative and a full path to the same
    // place match.
    if (QFileInfo(output).absoluteFilePath() == inputPath)
        return exportFailed(
            QStringLiteral("the output would replace the input file %1").arg(input));
    if (QFileInfo(output).isDir())
        return exportFailed(QStringLiteral("%1 is a folder").arg(output));

    // The user's theme colours a styled format unless --theme names another.
    if (themeName.isEmpty() && format.usesTheme())
        themeName = VestrelSettings::readFolder(VestrelSettings::defaultFolder()).theme;

    QByteArray bytes;
    try {
        // The whole content is produced before the target is touched, so a format that throws
        // leaves an existing output file as it was.
        bytes = ExportService::contentNow(document, format, ExportOptions{themeName});
    } catch (const std::exception& failure) {
        return exportFailed(QString::fromUtf8(failure.what()));
    }

    // Written beside the target and renamed over it: a failure leaves no partial file.
    if (!fileops::writeAtomically(output, bytes, fileops::FileSteps{}, &error)) {
        // Clears away the temporary file that a failed write may have left beside the target.
        // error already holds the reason from the write.
        fileops::removeFile(output + QStringLiteral(".tmp"));
        return exportFailed(error);
    }
    writeOut(QDir::toNativeSeparators(output).toUtf8() + '\n');
    return 0;
}

} // namespace cli
