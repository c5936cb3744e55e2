#pragma once

#include <QStringList>

class PluginHost;

namespace cli {

// "yorv export FILE --format FORMAT [-o OUT] [--theme NAME]" writes the document in one of the
// registered export formats, named by its id or its extension ("plainText" or "txt", "latex" or
// "tex"); "yorv export --list-formats" prints one line per format: id, extension and label,
// separated by tabs. The formats are those the editor offers: the application's own and those
// of the built-in plugins.
// Without -o the output goes to the current folder, named after the input without its last
// extension plus the format's extension; the HTML theme defaults to the user's theme setting.
// Prints the output path and exits 0; on failure (a format whose plugin is switched off or
// failed to load among them) prints one "Export failed: …" line and exits 1, leaving no partial
// output behind; a malformed command line or an unknown format exits 2.
int runExport(const QStringList& args);
// The same over the formats registered with host.
int runExport(const QStringList& args, const PluginHost& host);

// Only a format that lays out text (PDF) needs a GUI application; the others run without one.
bool exportNeedsGuiApplication(const QStringList& args);

} // namespace cli
