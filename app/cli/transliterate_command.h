#pragma once

#include <QStringList>

namespace cli {

// "yorv transliterate --scheme NAME WORD..." prints each word converted by the named scheme on
// its own line; "yorv transliterate --list" prints the scheme names in index order. An unknown
// scheme or a malformed command line is a usage error (status 2).
int runTransliterate(const QStringList& args);

} // namespace cli
