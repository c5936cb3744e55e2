#pragma once

#include <QStringList>

#include <optional>

// The command line. Subcommands ("yorv parse FILE", ...) run without a display and without a
// window; everything else starts the editor.
namespace cli {

// One subcommand: its name, a line of usage, and the function that runs it. args holds the
// arguments after the subcommand's name; the result is the process exit status.
struct Subcommand {
    const char* name;
    const char* usage;
    int (*run)(const QStringList& args);
    // Whether these arguments need a GUI application (on the offscreen platform), as PDF
    // output does; the lighter core application starts and ends faster. None: never.
    bool (*needsGuiApplication)(const QStringList& args) = nullptr;
};

// The table of every subcommand, in the order usage lists them.
const QList<Subcommand>& subcommands();

QString usageText();

// Handles --help, --version, unknown "--" options and subcommands. Returns the exit status
// when the command line was handled here, or nothing when the editor should start.
std::optional<int> run(int& argc, char** argv);

// For the editor start: the first argument not beginning with "-" that names an existing file.
QString initialFileFromArgs(const QStringList& args);

// Helpers for subcommands: output exactly the product on stdout; errors are one line on stderr.
void writeOut(const QByteArray& bytes);
void writeError(const QString& line);

// Reads a file, or standard input for "-", as UTF-8. On failure returns false and sets error to
// a one-line reason (unreadable file, invalid UTF-8, binary data). A byte-order mark is kept
// as U+FEFF.
bool readUtf8Input(const QString& path, QString* text, QString* error);

} // namespace cli
