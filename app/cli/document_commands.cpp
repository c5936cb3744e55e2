#include "cli/document_commands.h"

#include "cli/cli.h"
#include "editor_core/document/document_json.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

namespace cli {

namespace {

// Reads the one FILE argument ("-" for standard input). Returns the exit status on failure.
std::optional<int> readDocumentArgument(const char* command, const QStringList& args,
                                        QString* text) {
    if (args.size() != 1 || args.first().isEmpty()) {
        writeError(QStringLiteral("yorv %1: expected one FILE (or - for standard input)")
                       .arg(QLatin1String(command)));
        writeError(QStringLiteral("Usage: yorv %1 FILE|-").arg(QLatin1String(command)));
        return 2;
    }
    QString error;
    if (!readUtf8Input(args.first(), text, &error)) {
        writeError(QStringLiteral("yorv %1: %2").arg(QLatin1String(command), error));
        return 1;
    }
    return std::nullopt;
}

} // namespace

int runParse(const QStringList& args) {
    QString text;
    if (auto status = readDocumentArgument("parse", args, &text))
        return *status;
    writeOut(documentToJson(MarkdownParser().parse(text)));
    return 0;
}

// "yorv format FILE" prints the canonical form; with "--preserve", what a save of the unedited
// file writes (its own bytes).
int runFormat(const QStringList& args) {
    QStringList rest = args;
    const bool preserve = rest.removeAll(QStringLiteral("--preserve")) > 0;
    QString text;
    if (auto status = readDocumentArgument("format", rest, &text))
        return *status;
    const VestrelDocument document = MarkdownParser().parse(text);
    const MarkdownSerializer serializer;
    writeOut((preserve ? serializer.serializePreserving(document) : serializer.serialize(document))
                 .toUtf8());
    return 0;
}

} // namespace cli
