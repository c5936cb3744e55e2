#pragma once

#include "editor_core/document/blocks.h"

#include <QStringView>

#include <vector>

// Where each block of a list stands, by id: an open-addressing table of 32-bit positions, at
// most half full. About 8 bytes a block, against some 90 for a hash of id strings, which for a
// large document is megabytes. A lookup compares the id with the block at each candidate
// position, so it must be given the very list the index was built from.
class BlockIdIndex {
public:
    // Indexes blocks; of blocks sharing an id, the first is the one found.
    void build(const BlockList& blocks);
    void clear();
    // The position of the first block named id, or -1.
    qsizetype indexOf(const BlockList& blocks, QStringView id) const;

private:
    std::vector<quint32> _slots; // position + 1; 0 is empty
};
