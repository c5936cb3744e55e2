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

    // What a save writes: the blocks the document was read with and still holds (the very
    // block objects) as they were read, with the text that parted them; changed, new and moved
    // blocks in canonical form with the canonical separator beside them. A text read with CRLF
    // line ends keeps them, and a final line end is kept as read. When that text would not read
    // back as the document (an edit can change how a neighbour reads), the whole save is
    // canonical. A document not read from Markdown is written canonically.
    QString serializePreserving(const VestrelDocument& document) const;
};

// The fence for a code or diagram block holding `text`: three backticks, or one more than
// the longest run of backticks in the text.
QString backtickFence(QStringView text);
