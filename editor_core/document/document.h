#pragma once

#include "editor_core/document/blocks.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// Footnote definitions in document order: label and text. A label defined again keeps the
// place of its first definition and takes the later text.
using FootnoteMap = QList<std::pair<QString, QString>>;

// The text a document was read from, kept for saves that write untouched blocks as they were
// read: one shared copy of the text and, for each top-level block read, the range of its lines
// (from its first character to the end of its last line, line end excluded).
struct ReadSource {
    struct Span {
        BlockPtr block; // the very block object read
        qsizetype from = 0;
        qsizetype to = 0;
    };
    QByteArray text;   // as UTF-8, which the spans count in bytes
    QList<Span> spans; // in document order
};

// The document root: blocks in document order and the file they came from or go to.
// Statistics are computed afresh on each call.
class VestrelDocument {
public:
    VestrelDocument() = default;
    explicit VestrelDocument(BlockList blocks, std::optional<QString> filePath = std::nullopt)
        : blocks(std::move(blocks)), filePath(std::move(filePath)) {}

    // Parses Markdown (never fails); the path is stored unchanged.
    static VestrelDocument fromMarkdown(const QString& markdown,
                                        std::optional<QString> filePath = std::nullopt);
    // The whole document as canonical Markdown.
    QString toMarkdown() const;

    int wordCount() const;
    int characterCount() const;
    int readingTimeMinutes() const;
    FootnoteMap footnotes() const;

    BlockList blocks;
    std::optional<QString> filePath;
    // Set when the document was read from Markdown; not part of its value.
    std::shared_ptr<const ReadSource> readSource;
};

// Statistics over any list of blocks (the document's are these over its blocks).
int wordCount(const BlockList& blocks);
int characterCount(const BlockList& blocks);
int readingTimeMinutes(const BlockList& blocks);
FootnoteMap footnotes(const BlockList& blocks);

// The statistics of successive versions of one list of blocks, each block object counted once:
// a block never changes, so a new version recounts only the blocks it has not seen before (one
// block per keystroke). The totals are those of the free functions above.
class BlockStatsCache {
public:
    struct Totals {
        int words = 0;
        int characters = 0;
        int readingMinutes = 1;
    };

    Totals totals(const BlockList& blocks);
    // How many block objects the cache holds counts for (the current list's and, until they
    // are dropped, a few earlier ones').
    qsizetype size() const { return _counts.size(); }
    void clear() { _counts.clear(); }

private:
    struct Counts {
        BlockPtr block; // held so that its address names no other block while cached
        int words = 0;
        int characters = 0;
        bool indic = false;
    };
    QHash<const Block*, Counts> _counts;
};

// The footnote definitions of successive versions of one list of blocks, each block object read
// once: footnotes(blocks) of a list that differs from the last by one block serialises only
// that block. Whether a block defines any is noted on the block itself, and only the
// definitions of those that do are kept here.
class FootnoteCache {
public:
    FootnoteMap footnotes(const BlockList& blocks);
    // How many blocks with definitions are kept.
    qsizetype size() const { return _definitions.size(); }

private:
    struct Entry {
        BlockPtr block; // held so that its address names no other block while cached
        FootnoteMap definitions;
    };
    QHash<const Block*, Entry> _definitions;
};
