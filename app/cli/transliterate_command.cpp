/*
 * Converts words given on the command line with a named transliteration scheme, or lists the
 * schemes. The arguments are read completely before anything is converted; only --help and
 * malformed options end the run early. The results are gathered and written in one go, so stdout
 * stays empty when the command line is refused. A refused command line gives status 2.
 */
#include "cli/transliterate_command.h"

#include "cli/cli.h"
#include "editor_core/input/transliteration.h"

namespace cli {

namespace {

const char* const kUsage = "Usage: yorv transliterate --scheme NAME WORD...\n"
                           "       yorv transliterate --list\n";

int usageError(const QString& problem) {
    writeError(QStringLiteral("yorv transliterate: %1").arg(problem));
    writeError(QString::fromLatin1(kUsage).trimmed());
    return 2;
}

QString schemeNames() {
    QStringList names;
    for (const TransliterationScheme& scheme : transliterationSchemes())
        names << scheme.name();
    return names.join(QStringLiteral(", "));
}

} // namespace

// Prints one line per word, in the order given, so a caller can match results to words by
// position.
int runTransliterate(const QStringList& args) {
    bool list = false;
    QString schemeName;
    bool haveScheme = false;
    QStringList words;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A word that begins with a dash must come after "--", or it is taken for an option; a
        // lone "-" counts as a word.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            words << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--list")) {
            // Only noted here: whether --list stands alone can be judged once all the arguments
            // are known.
            list = true;
        } else if (arg == QLatin1String("--help")) {
            writeOut(QByteArray(kUsage));
            return 0;
        } else if (arg == QLatin1String("--scheme") || arg.startsWith(QLatin1String("--scheme="))) {
            if (haveScheme)
                return usageError(QStringLiteral("--scheme given more than once"));
            if (arg == QLatin1String("--scheme")) {
                if (i + 1 >= args.size())
                    return usageError(QStringLiteral("--scheme needs a scheme name"));
                // Steps over the name, so the loop does not add it to the words.
                schemeName = args[++i];
            } else {
                schemeName = arg.mid(int(qstrlen("--scheme=")));
            }
            // A flag of its own, because an empty name, as in "--scheme=", still counts as given
            // and is then looked up like another name.
            haveScheme = true;
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(arg));
        }
    }

    if (list) {
        if (haveScheme || !words.isEmpty())
            return usageError(QStringLiteral("--list takes no scheme and no words"));
        QByteArray out;
        for (const TransliterationScheme& scheme : transliterationSchemes())
            out += scheme.name().toUtf8() + '\n';
        writeOut(out);
        return 0;
    }
    if (!haveScheme)
        return usageError(QStringLiteral("missing --scheme NAME"));
    const int index = transliterationSchemeIndex(schemeName);
    if (index < 0) {
        // Names the valid schemes in place of the usage text, since the form of the command was
        // right and only the name was not.
        writeError(QStringLiteral("yorv transliterate: unknown scheme \"%1\"; valid schemes: %2")
                       .arg(schemeName, schemeNames()));
        return 2;
    }
    if (words.isEmpty())
        return usageError(QStringLiteral("no words to convert"));

    const TransliterationScheme& scheme = transliterationSchemes().at(index);
    QByteArray out;
    for (const QString& word : words)
        out += scheme.transliterate(word).toUtf8() + '\n';
    writeOut(out);
    return 0;
}

} // namespace cli
