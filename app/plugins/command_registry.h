#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A command the user can run by name from the palette.
struct PaletteCommand {
    // Unique id such as "file.export"; registering the same id replaces the command.
    QString id;
    // The label shown and searched, such as "Export as…".
    QString title;
    // A key chord shown beside the title; display only.
    std::optional<QString> shortcut;
    // The group heading, such as "File", "Help" or "Plugin".
    QString category;
    std::function<void()> action;
};

// The application-wide list of named commands in registration order. Lives on the UI thread
// and announces every registration with changed().
class CommandRegistry : public QObject {
    Q_OBJECT
public:
    explicit CommandRegistry(QObject* parent = nullptr);

    // Adds the command at the end, first removing any command with the same id.
    void registerCommand(PaletteCommand command);

    // A copy of all commands in registration order.
    QList<PaletteCommand> all() const { return _commands; }

    // The commands whose lower-cased title contains every white-space separated word of the
    // lower-cased query, in registration order. A query without words matches everything.
    QList<PaletteCommand> search(const QString& query) const;

    // The commands reordered for display: grouped by category, "Help" first, "Plugin" last,
    // other categories in order of first appearance; commands keep their order within a group.
    static QList<PaletteCommand> grouped(const QList<PaletteCommand>& commands);

signals:
    void changed();

private:
    QList<PaletteCommand> _commands;
};
