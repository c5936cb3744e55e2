#pragma once

#include "editor_core/document/document.h"

#include <QString>

// Readable plain text: underlined top-level headings, list markers, task boxes, pipe-separated
// table rows, fenced code and quoted lines; inline formatting is dropped. Holds no state.
class PlainTextExporter {
public:
    // One block's lines and an empty line per top-level block; trailing white space of the whole
    // text is removed, so the result never ends with a line break.
    static QString exportDocument(const VestrelDocument& document);
};
