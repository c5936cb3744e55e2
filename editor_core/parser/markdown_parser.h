#pragma once

#include "editor_core/document/document.h"

#include <QString>

#include <optional>

// Turns a Markdown text into a document. Never fails: text that matches no other structure
// becomes a paragraph. Keeps no state between calls.
class MarkdownParser {
public:
    // Whether a parsed document keeps the text it was read from and each top-level block's
    // span of it, for saves that write untouched blocks as they were read.
    enum class SourceRecording { Kept, Dropped };

    explicit MarkdownParser(SourceRecording recording = SourceRecording::Kept)
        : _recording(recording) {}

    VestrelDocument parse(const QString& markdown,
                          std::optional<QString> filePath = std::nullopt) const;

private:
    SourceRecording _recording;
};
