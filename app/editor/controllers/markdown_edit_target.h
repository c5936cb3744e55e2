#pragma once

#include <QString>

// What the editor actions need from the block edit field that holds the keyboard: it formats
// the selection and rewrites the block-kind prefix of its text. The field implements this next
// to BlockEditTarget; the actions find it through the focus controller's active target.
class MarkdownEditTarget {
public:
    virtual ~MarkdownEditTarget() = default;
    // False for code, math and diagram sources, where Markdown markup has no meaning.
    virtual bool acceptsMarkdown() const = 0;
    // True while an input method is composing text.
    virtual bool isComposing() const = 0;
    // Puts before and after around the selection (or the caret).
    virtual void wrapSelection(const QString& before, const QString& after) = 0;
    // Replaces the heading, quote or list marker at the start of the text by prefix.
    virtual void setLinePrefix(const QString& prefix) = 0;
};
