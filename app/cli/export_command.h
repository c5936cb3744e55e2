#pragma once

#include <QStringList>

namespace cli {

// "yorv export FILE --format pdf|html|plainText|docx|latex [-o OUT] [--theme NAME]" writes the
// document in the chosen format ("txt" and "tex" name the plain-text and LaTeX formats too).
// Without -o the output goes to the current folder, named after the input without its last
// extension plus the format's extension; the HTML theme defaults to the user's theme setting.
// Prints the output path and exits 0; on failure prints one "Export failed: …" line and exits 1,
// leaving no partial output behind; a malformed command line exits 2.
int runExport(const QStringList& args);
// Only PDF output draws text, which needs a GUI application; other formats run without one.
bool exportNeedsGuiApplication(const QStringList& args);

} // namespace cli
