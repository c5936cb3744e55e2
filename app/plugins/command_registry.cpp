/*
 * Keeps the palette's commands and answers its searches. registerCommand() changes the list and
 * emits changed(); search() filters a copy by the words of the query, and grouped() reorders any
 * such list by category without touching the registry.
 */
#include "plugins/command_registry.h"

#include <QStringList>

#include <algorithm>

namespace {

// White space as the query splitter understands it: the ASCII controls TAB to CR, every
// Unicode space, line and paragraph separator, and the byte-order mark.
bool isQuerySpace(QChar c) {
    if (c.unicode() >= 0x09 && c.unicode() <= 0x0D)
        return true;
    if (c.unicode() == 0xFEFF)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QStringList queryTokens(const QString& query) {
    const QString lowered = query.toLower();
    QStringList tokens;
    qsizetype start = -1;
    // Runs one step past the end, where the end counts as white space and closes a last word. For
    // "new tab", index 3 closes "new" and index 7, the length, closes "tab". start is -1 between
    // words, so repeated spaces add no empty tokens.
    for (qsizetype i = 0; i <= lowered.size(); ++i) {
        const bool space = i == lowered.size() || isQuerySpace(lowered.at(i));
        if (space && start >= 0) {
            tokens << lowered.mid(start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return tokens;
}

int categoryRank(const QString& category) {
    if (category == QLatin1String("Help"))
        return -1;
    if (category == QLatin1String("Plugin"))
        return 1;
    return 0;
}

} // namespace

CommandRegistry::CommandRegistry(QObject* parent) : QObject(parent) {}

void CommandRegistry::registerCommand(PaletteCommand command) {
    // Registering an id again moves its command to the end of the list.
    _commands.removeIf([&](const PaletteCommand& c) { return c.id == command.id; });
    _commands.append(std::move(command));
    emit changed();
}

QList<PaletteCommand> CommandRegistry::search(const QString& query) const {
    if (query.isEmpty())
        return _commands;
    const QStringList tokens = queryTokens(query);
    QList<PaletteCommand> matches;
    for (const PaletteCommand& command : _commands) {
        const QString title = command.title.toLower();
        // Words match as substrings in any order, so "ex" finds "Export". With no tokens all_of is
        // true, which lets a query of spaces match everything.
        const bool all = std::all_of(tokens.begin(), tokens.end(),
                                     [&](const QString& token) { return title.contains(token); });
        if (all)
            matches.append(command);
    }
    return matches;
}

QList<PaletteCommand> CommandRegistry::grouped(const QList<PaletteCommand>& commands) {
    QStringList categories;
    for (const PaletteCommand& command : commands) {
        if (!categories.contains(command.category))
            categories << command.category;
    }
    // Categories of equal rank must keep their order, hence the stable sort: File, Plugin, Help,
    // Edit becomes Help, File, Edit, Plugin.
    std::stable_sort(categories.begin(), categories.end(), [](const QString& a, const QString& b) {
        return categoryRank(a) < categoryRank(b);
    });
    QList<PaletteCommand> result;
    result.reserve(commands.size());
    for (const QString& category : categories) {
        for (const PaletteCommand& command : commands) {
            if (command.category == category)
                result.append(command);
        }
    }
    return result;
}
