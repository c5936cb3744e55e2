#pragma once

#include "editor_core/document/document.h"

#include <QString>
#include <QStringView>

// Writes documents as canonical Markdown. Pure; cannot fail. Text that the reader would take
// as syntax is escaped with backslashes so that a saved document reads back as it was.
class MarkdownSerializer {
public:
    QString serialize(const VestrelDocument& document) const;
    QString serialize(const BlockList& blocks) const;
};

// The fence for a code or diagram block holding `text`: three backticks, or one more than
// the longest run of backticks in the text.
QString backtickFence(QStringView text);
