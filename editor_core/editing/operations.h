/*
 * Defines the edits of a block list as immutable objects passed by shared pointer. Applying an
 * operation changes the caller's list, while inverse() builds a new operation from the fields
 * alone. Each concrete class gives its own staticKind to the base, and as() compares that tag
 * before it downcasts. Operations that drop blocks carry the old ones, which is what makes them
 * reversible.
 */
#pragma once

#include "editor_core/document/blocks.h"

#include <QList>

#include <memory>

// Reversible edits of a block list. An operation applies itself to a list in place and yields
// its exact inverse. Operations hold blocks by pointer; blocks are immutable, so sharing is safe.

enum class OperationKind { InsertBlock, RemoveBlock, ReplaceBlock, ReplaceAllBlocks, Composite };

class Operation;
using OperationPtr = std::shared_ptr<const Operation>;

class Operation {
public:
    virtual ~Operation() = default;
    OperationKind kind() const { return _kind; }
    // Changes `blocks` in place. An index outside the list changes nothing (an insert beyond
    // the end appends).
    virtual void apply(BlockList& blocks) const = 0;
    // Does not look at a list, so it can be called before or after apply; the result is meant for
    // the list as apply left it.
    virtual OperationPtr inverse() const = 0;

    // Gives nullptr when the kinds differ. The static_cast holds only while each class passes its
    // own staticKind to the constructor, so two classes must not share a kind.
    template <class T> const T* as() const {
        return _kind == T::staticKind ? static_cast<const T*>(this) : nullptr;
    }

protected:
    explicit Operation(OperationKind kind) : _kind(kind) {}

private:
    const OperationKind _kind;
};

// The index is the place the block has after the insert; the blocks from there on move up by one.
class InsertBlockOp final : public Operation {
public:
    static constexpr OperationKind staticKind = OperationKind::InsertBlock;
    InsertBlockOp(qsizetype index, BlockPtr block)
        : Operation(staticKind), _index(index), _block(std::move(block)) {}
    qsizetype index() const { return _index; }
    const BlockPtr& block() const { return _block; }
    void apply(BlockList& blocks) const override;
    OperationPtr inverse() const override;

private:
    const qsizetype _index;
    const BlockPtr _block;
};

// Keeps the removed block itself, so undoing brings back the same object with the same id.
class RemoveBlockOp final : public Operation {
public:
    static constexpr OperationKind staticKind = OperationKind::RemoveBlock;
    // `block` is the block being removed (kept for the inverse; not compared on apply).
    RemoveBlockOp(qsizetype index, BlockPtr block)
        : Operation(staticKind), _index(index), _block(std::move(block)) {}
    qsizetype index() const { return _index; }
    const BlockPtr& block() const { return _block; }
    void apply(BlockList& blocks) const override;
    OperationPtr inverse() const override;

private:
    const qsizetype _index;
    const BlockPtr _block;
};

// Leaves the length of the list unchanged. The apply step uses only the new block; the old one is
// there for the inverse.
class ReplaceBlockOp final : public Operation {
public:
    static constexpr OperationKind staticKind = OperationKind::ReplaceBlock;
    ReplaceBlockOp(qsizetype index, BlockPtr before, BlockPtr after)
        : Operation(staticKind), _index(index), _before(std::move(before)),
          _after(std::move(after)) {}
    qsizetype index() const { return _index; }
    const BlockPtr& before() const { return _before; }
    const BlockPtr& after() const { return _after; }
    void apply(BlockList& blocks) const override;
    OperationPtr inverse() const override;

private:
    const qsizetype _index;
    const BlockPtr _before;
    const BlockPtr _after;
};

// Holds both lists whole and needs no index, so the two may differ in length and order.
class ReplaceAllBlocksOp final : public Operation {
public:
    static constexpr OperationKind staticKind = OperationKind::ReplaceAllBlocks;
    ReplaceAllBlocksOp(BlockList before, BlockList after)
        : Operation(staticKind), _before(std::move(before)), _after(std::move(after)) {}
    const BlockList& before() const { return _before; }
    const BlockList& after() const { return _after; }
    void apply(BlockList& blocks) const override;
    OperationPtr inverse() const override;

private:
    const BlockList _before;
    const BlockList _after;
};

// Runs its operations in order as one step, so each index refers to the list left by the
// operations before it. The pointers must not be null, as they are dereferenced without a check.
class CompositeOp final : public Operation {
public:
    static constexpr OperationKind staticKind = OperationKind::Composite;
    explicit CompositeOp(QList<OperationPtr> ops) : Operation(staticKind), _ops(std::move(ops)) {}
    const QList<OperationPtr>& ops() const { return _ops; }
    void apply(BlockList& blocks) const override;
    OperationPtr inverse() const override;

private:
    const QList<OperationPtr> _ops;
};
