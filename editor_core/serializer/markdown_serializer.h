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

// The text `read` was read from, its spans given to the blocks of `blocks` that are the same as
// the blocks read in the same place (matched from both ends), so that a document whose blocks
// were replaced by equal ones (a reload that found the same content, say) keeps saving its
// untouched blocks as the file has them. Null when `read` keeps no text.
std::shared_ptr<const ReadSource> readSourceFor(const VestrelDocument& read,
                                                const BlockList& blocks);

// The text block `block` was read from, as the file has it, or a null string when `source` does
// not hold it (a new or changed block).
QString textAsRead(const ReadSource& source, const Block& block);

// The fence for a code or diagram block holding `text`: three backticks, or one more than
// the longest run of backticks in the text.
QString backtickFence(QStringView text);
