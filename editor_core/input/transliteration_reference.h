#pragma once

#include "editor_core/input/transliteration.h"

// The conversion rules read literally: at every position each key list is scanned from the
// start, and each candidate key is made into a string, looked up in the scheme's maps and
// compared with the text there. Slow on long input; kept as the yardstick that the tests check
// TransliterationScheme::transliterate against and that the benchmark measures it against.
QString transliterateByRescanning(const TransliterationScheme& scheme, const QString& word);
