/*
 * Maps ids to positions by linear probing in a power-of-two table; build and indexOf must use the
 * same hash and step, or entries become unreachable.
 */
#include "editor_core/document/block_id_index.h"

#include <QHash>

#include <bit>

void BlockIdIndex::build(const BlockList& blocks) {
    // Two blocks ask for 6 and get 8 slots; an empty list gets 2. A slot is always left empty,
    // which ends every probe.
    const size_t capacity = std::bit_ceil(size_t(blocks.size()) * 2 + 2);
    _slots.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QString& id = blocks[i]->id();
        for (size_t slot = qHash(QStringView(id)) & mask;; slot = (slot + 1) & mask) {
            const quint32 held = _slots[slot];
            if (held == 0) {
                _slots[slot] = quint32(i + 1);
                break;
            }
            if (blocks[held - 1]->id() == id)
                break; // an earlier block has this id
        }
    }
}

void BlockIdIndex::clear() {
    _slots = {};
}

qsizetype BlockIdIndex::indexOf(const BlockList& blocks, QStringView id) const {
    if (_slots.empty())
        return -1;
    const size_t mask = _slots.size() - 1;
    for (size_t slot = qHash(id) & mask;; slot = (slot + 1) & mask) {
        const quint32 held = _slots[slot];
        if (held == 0)
            return -1;
        // Skips a position beyond the end of the list instead of reading it.
        if (held <= quint32(blocks.size()) && blocks[held - 1]->id() == id)
            return qsizetype(held - 1);
    }
}
