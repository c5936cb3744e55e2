#pragma once

#include "editor_core/document/document.h"
#include "editor_core/parser/inline_parser.h"

#include <QString>

#include <optional>

// Turns a Markdown text into a document. Never fails: text that matches no other structure
// becomes a paragraph. Keeps no state between calls.
class MarkdownParser {
public:
    VestrelDocument parse(const QString& markdown,
                          std::optional<QString> filePath = std::nullopt) const;

private:
    InlineParser _inlineParser;
};
