/*
 * Decides, before any application object exists, whether the command line is handled here or
 * starts the editor. run compares the first argument with the names in the subcommand table,
 * builds the kind of application object the match needs, and returns the command's result as the
 * exit status. Without a match it looks for --help, --version and unknown options, and an empty
 * result tells the caller to go on to the editor. The output and reading helpers below are shared
 * with the subcommands, which keep results on stdout and messages on stderr.
 */
#include "cli/cli.h"
#include "cli/document_commands.h"
#include "cli/export_command.h"
#include "cli/transliterate_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringDecoder>

#include <cstdio>
#include <memory>

namespace cli {

namespace {

const char* const kOptionsUsage = "  --help               Show this help and exit.\n"
                                  "  --version            Show the version and exit.\n";

} // namespace

// Built on the first call and kept for the life of the process. A row without a fourth entry
// leaves needsGuiApplication null, which run takes as a request for the core application.
const QList<Subcommand>& subcommands() {
    static const QList<Subcommand> table = {
        {"parse", "parse FILE|-", runParse},
        {"format", "format [--preserve] FILE|-", runFormat},
        {"export", "export FILE --format FORMAT [-o OUT] [--theme NAME] | --list-formats",
         runExport, exportNeedsGuiApplication},
        {"transliterate", "transliterate --scheme NAME WORD... | --list", runTransliterate},
    };
    return table;
}

QString usageText() {
    QString text = QStringLiteral("Usage: yorv [FILE]\n"
                                  "       yorv COMMAND [ARGS...]\n\n"
                                  "Opens the editor, with FILE in the first tab when given.\n\n"
                                  "Options:\n");
    text += QString::fromLatin1(kOptionsUsage);
    if (!subcommands().isEmpty()) {
        text += QStringLiteral("\nCommands (no display needed):\n");
        for (const Subcommand& sub : subcommands())
            text += QStringLiteral("  yorv %1\n").arg(QString::fromUtf8(sub.usage));
    }
    return text;
}

void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeError(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// text is set only on success and error only on failure, so a caller may read just the one that
// matches the result. An empty file succeeds with an empty text.
bool readUtf8Input(const QString& path, QString* text, QString* error) {
    QFile file;
    bool opened;
    if (path == QLatin1String("-"))
        opened = file.open(stdin, QIODevice::ReadOnly);
    else if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("Cannot read %1: it is a folder").arg(path);
        return false;
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and cannot report a failure itself, so the error state is
    // checked before the bytes are used.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // No text file holds a NUL byte; a picture or an archive almost always does.
    if (bytes.contains('\0')) {
        *error = QStringLiteral("Cannot read %1: not a text file (it holds binary data)").arg(path);
        return false;
    }
    // A byte-order mark stays in the text: the reader passes over it and a save keeps it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // The decoding happens in this conversion to QString, so hasError means something only after
    // it.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        *error = QStringLiteral("Cannot read %1: not valid UTF-8").arg(path);
        return false;
    }
    *text = std::move(decoded);
    return true;
}

// A name that does not exist, or names a folder, is passed over and the search goes on. With no
// match the result is an empty string.
QString initialFileFromArgs(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg.startsWith(QLatin1Char('-')) || arg.isEmpty())
            continue;
        const QFileInfo info(arg);
        if (info.exists() && info.isFile())
            return info.absoluteFilePath();
    }
    return {};
}

std::optional<int> run(int& argc, char** argv) {
    // Copied before an application object is made, because Qt may remove the options it recognises
    // from argc and argv.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // Only the first argument can name a subcommand. A file called "parse" can still be opened in
    // the editor as "./parse".
    if (!args.isEmpty()) {
        for (const Subcommand& sub : subcommands()) {
            if (args.first() != QLatin1String(sub.name))
                continue;
            // Must stay alive while the subcommand runs; it is destroyed when run returns.
            std::unique_ptr<QCoreApplication> app;
            if (sub.needsGuiApplication && sub.needsGuiApplication(args.mid(1))) {
                // Output commands never need a display.
                qputenv("QT_QPA_PLATFORM", "offscreen");
                app = std::make_unique<QGuiApplication>(argc, argv);
            } else {
                app = std::make_unique<QCoreApplication>(argc, argv);
            }
            QCoreApplication::setApplicationName(QStringLiteral("Yorv"));
            QCoreApplication::setApplicationVersion(QStringLiteral(YORV_VERSION));
            return sub.run(args.mid(1));
        }
    }

    // The first option that matches decides: "notes.md --help" prints the usage and returns 0,
    // while "--bad --help" reports --bad and returns 2. A bare "--" and options with a single dash
    // pass through to the editor start.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--help")) {
            writeOut(usageText().toUtf8());
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            writeOut(QByteArray("yorv " YORV_VERSION "\n"));
            return 0;
        }
        if (arg.startsWith(QLatin1String("--")) && arg.size() > 2) {
            writeError(QStringLiteral("yorv: unknown option %1").arg(arg));
            std::fputs(usageText().toUtf8().constData(), stderr);
            return 2;
        }
    }
    return std::nullopt;
}

} // namespace cli
