#include "cli/export_command.h"

#include "cli/cli.h"
#include "editor_core/document/document.h"
#include "export/export_format.h"
#include "export/export_service.h"
#include "platform/file_ops.h"
#include "settings/vestrel_settings.h"
#include "theme/theme_def.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace cli {

namespace {

const char* const kUsage =
    "Usage: yorv export FILE --format pdf|html|plainText|docx|latex [-o OUT] [--theme NAME]\n";

int usageError(const QString& problem) {
    writeError(QStringLiteral("yorv export: %1").arg(problem));
    writeError(QString::fromLatin1(kUsage).trimmed());
    return 2;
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

bool exportNeedsGuiApplication(const QStringList& args) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name;
        if ((args[i] == u"--format" || args[i] == u"-f") && i + 1 < args.size())
            name = args[i + 1];
        else if (args[i].startsWith(u"--format="))
            name = args[i].mid(9);
        else
            continue;
        const std::optional<ExportFormat> format = exportFormatFromName(name);
        return !format || *format == ExportFormat::pdf;
    }
    return true;
}

int runExport(const QStringList& args) {
    QString input;
    QString formatName;
    QString output;
    QString themeName;
    bool optionsEnded = false;
    auto takeValue = [&](qsizetype& i, QString* value) {
        if (i + 1 >= args.size())
            return false;
        *value = args[++i];
        return true;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-") {
            if (!input.isEmpty())
                return usageError(QStringLiteral("only one input file can be exported at a time"));
            input = arg;
        } else if (arg == u"--") {
            optionsEnded = true;
        } else if (arg == u"--help") {
            writeOut(QByteArray(kUsage));
            return 0;
        } else if (arg == u"--format" || arg == u"-f") {
            if (!takeValue(i, &formatName))
                return usageError(QStringLiteral("%1 needs a format name").arg(arg));
        } else if (arg.startsWith(u"--format=")) {
            formatName = arg.mid(9);
        } else if (arg == u"-o" || arg == u"--output") {
            if (!takeValue(i, &output) || output.isEmpty())
                return usageError(QStringLiteral("%1 needs an output path").arg(arg));
        } else if (arg.startsWith(u"--output=")) {
            output = arg.mid(9);
        } else if (arg == u"--theme") {
            if (!takeValue(i, &themeName))
                return usageError(QStringLiteral("--theme needs a theme name"));
        } else if (arg.startsWith(u"--theme=")) {
            themeName = arg.mid(8);
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    if (input.isEmpty())
        return usageError(QStringLiteral("no input file given"));
    if (input == u"-")
        return usageError(QStringLiteral("the input must be a file"));
    if (formatName.isEmpty())
        return usageError(QStringLiteral("--format is required (pdf, html, plainText, docx or "
                                         "latex)"));
    const std::optional<ExportFormat> format = exportFormatFromName(formatName);
    if (!format)
        return usageError(QStringLiteral("unknown format %1 (pdf, html, plainText, docx, latex, "
                                         "txt or tex)")
                              .arg(formatName));
    if (!themeName.isEmpty() && !isThemeName(themeName))
        return usageError(
            QStringLiteral("unknown theme %1 (themes: %2)").arg(themeName, themeNames()));

    QString text;
    QString error;
    if (!readUtf8Input(input, &text, &error))
        return exportFailed(error);
    const QString inputPath = QFileInfo(input).absoluteFilePath();
    // The command ends the process right after writing. A large document is millions of small
    // allocations, and freeing them one by one takes about as long as reading the file did; the
    // document is therefore kept (reachable, so leak checkers stay quiet) until the process ends.
    static VestrelDocument* keptUntilExit = nullptr;
    delete keptUntilExit;
    keptUntilExit = new VestrelDocument(VestrelDocument::fromMarkdown(text, inputPath));
    const VestrelDocument& document = *keptUntilExit;

    if (output.isEmpty())
        output = QDir::current().filePath(ExportService::baseNameFor(QFileInfo(input).fileName()) +
                                          u'.' + exportFormatExtension(*format));
    if (QFileInfo(output).absoluteFilePath() == inputPath)
        return exportFailed(
            QStringLiteral("the output would replace the input file %1").arg(input));
    if (QFileInfo(output).isDir())
        return exportFailed(QStringLiteral("%1 is a folder").arg(output));

    if (themeName.isEmpty() && *format == ExportFormat::html)
        themeName = VestrelSettings::readFolder(VestrelSettings::defaultFolder()).theme;

    QByteArray bytes;
    try {
        bytes = ExportService::contentNow(document, *format, themeByName(themeName));
    } catch (const std::exception& failure) {
        return exportFailed(QString::fromUtf8(failure.what()));
    }

    // Written beside the target and renamed over it: a failure leaves no partial file.
    if (!fileops::writeAtomically(output, bytes, fileops::FileSteps{}, &error)) {
        fileops::removeFile(output + QStringLiteral(".tmp"));
        return exportFailed(error);
    }
    writeOut(QDir::toNativeSeparators(output).toUtf8() + '\n');
    return 0;
}

} // namespace cli
