#pragma once

#include "editor_core/document/document.h"

#include <QByteArray>

// The document as JSON: {"blocks": [...], "stats": {"wordCount", "characterCount",
// "readingTimeMinutes"}, "footnotes": [[label, text], ...]}. Each block and node is an object
// whose first member is "kind" followed by its fields in declaration order (no ids);
// enumeration values by name, absent values as null. Compact, UTF-8.
QByteArray documentToJson(const VestrelDocument& document);
