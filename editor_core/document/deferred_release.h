#pragma once

#include <QList>

#include <memory>
#include <vector>

// Releasing the last reference to a deep tree would destroy it recursively, one stack frame per
// level. Children are instead moved onto a per-thread list that the outermost destructor
// drains, so a tree of any depth is released in a loop.
namespace deferredrelease {

template <class T> void releaseChildren(QList<std::shared_ptr<const T>>& children) {
    thread_local std::vector<std::shared_ptr<const T>> pending;
    thread_local bool draining = false;
    if (children.isDetached()) {
        for (auto& child : children) {
            if (child && child.use_count() == 1)
                pending.push_back(std::move(child));
        }
    }
    children = QList<std::shared_ptr<const T>>();
    if (draining)
        return;
    draining = true;
    while (!pending.empty()) {
        std::shared_ptr<const T> last = std::move(pending.back());
        pending.pop_back();
        last.reset();
    }
    draining = false;
}

} // namespace deferredrelease
