// Canonical forms, plus what keeps a saved document reading back as it was: text that the
// reader would take as syntax is escaped with a backslash, trying the lightest escaping first
// and checking each candidate by reading it back. Plain prose is written unchanged; a lone
// "*", "$" or "_" that cannot pair stays as it is. The work is done in inline_writer.cpp and
// block_writer.cpp; saves that keep the text as read are in preserving_save.cpp.

#include "editor_core/serializer/markdown_serializer.h"
#include "editor_core/serializer/serializer_internal.h"

using namespace mdwrite;

QString backtickFence(QStringView text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(longest < 3 ? 3 : longest + 1, u'`');
}

QString MarkdownSerializer::serialize(const VestrelDocument& document) const {
    return serialize(document.blocks);
}

QString MarkdownSerializer::serialize(const BlockList& blocks) const {
    const SearchAllowanceScope allowance(kSearchAllowance);
    Emitter out;
    writeBlocks(blocks, out, true, true);
    return out.take();
}

QString VestrelDocument::toMarkdown() const {
    return MarkdownSerializer().serialize(blocks);
}

QString Block::toMarkdown() const {
    const SearchAllowanceScope allowance(kSearchAllowance);
    Emitter out;
    // A block on its own: written as the block it is, not as the start of a document.
    const BlockList single{std::shared_ptr<const Block>(std::shared_ptr<const Block>(), this)};
    writeBlocks(single, out, true, false);
    return out.take();
}

QString InlineNode::toMarkdown() const {
    const SearchAllowanceScope allowance(kNodeSearchAllowance);
    const InlineList single{
        std::shared_ptr<const InlineNode>(std::shared_ptr<const InlineNode>(), this)};
    return writeInlines(single, false, [](Written&) { return true; }).md;
}
