/*
 * Carries out the block list edits and builds their inverses. An inverse reuses the index and
 * blocks of its operation with the roles swapped, so it fits the list as that operation left it.
 */
#include "editor_core/editing/operations.h"

#include <algorithm>

void InsertBlockOp::apply(BlockList& blocks) const {
    // In a list of 3 blocks, index 9 inserts at 3 and index -1 at 0.
    blocks.insert(std::clamp<qsizetype>(_index, 0, blocks.size()), _block);
}

OperationPtr InsertBlockOp::inverse() const {
    return std::make_shared<const RemoveBlockOp>(_index, _block);
}

void RemoveBlockOp::apply(BlockList& blocks) const {
    if (_index >= 0 && _index < blocks.size())
        blocks.removeAt(_index);
}

OperationPtr RemoveBlockOp::inverse() const {
    return std::make_shared<const InsertBlockOp>(_index, _block);
}

void ReplaceBlockOp::apply(BlockList& blocks) const {
    if (_index >= 0 && _index < blocks.size())
        blocks[_index] = _after;
}

OperationPtr ReplaceBlockOp::inverse() const {
    return std::make_shared<const ReplaceBlockOp>(_index, _after, _before);
}

void ReplaceAllBlocksOp::apply(BlockList& blocks) const {
    blocks.clear();
    blocks.append(_after);
}

OperationPtr ReplaceAllBlocksOp::inverse() const {
    return std::make_shared<const ReplaceAllBlocksOp>(_after, _before);
}

void CompositeOp::apply(BlockList& blocks) const {
    for (const OperationPtr& op : _ops)
        op->apply(blocks);
}

OperationPtr CompositeOp::inverse() const {
    QList<OperationPtr> inverses;
    inverses.reserve(_ops.size());
    // Last operation first: inserts at 0 and then at 1 are undone by removing 1 and then 0, so
    // each index meets the list it was made for.
    for (auto it = _ops.crbegin(); it != _ops.crend(); ++it)
        inverses.append((*it)->inverse());
    return std::make_shared<const CompositeOp>(std::move(inverses));
}
