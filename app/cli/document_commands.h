#pragma once

#include <QStringList>

namespace cli {

// "yorv parse FILE|-": the document as JSON (blocks, statistics and footnotes).
int runParse(const QStringList& args);

// "yorv format FILE|-": the canonical Markdown, exactly as a save would write it.
int runFormat(const QStringList& args);

} // namespace cli
