/*
 * Implements the behaviour of inline nodes that depends on their kind: naming, reaching children,
 * choosing a delimiter and extracting plain text. childList() decides which nodes count as
 * containers, and the text walk follows it. Text is collected depth first in document order; a
 * container adds only what its children hold.
 */
#include "editor_core/document/inline_nodes.h"

#include "editor_core/document/deferred_release.h"

#include <vector>

// Runs before _children itself is destroyed, so the list is still intact when handed over. Left to
// the member's own destructor, a chain of sole owners would recurse once per nesting level.
ParentInlineNode::~ParentInlineNode() {
    deferredrelease::releaseChildren(_children);
}

QLatin1StringView kindName(InlineKind kind) {
    static const QLatin1StringView names[] = {
        QLatin1StringView("TextNode"),        QLatin1StringView("BoldNode"),
        QLatin1StringView("ItalicNode"),      QLatin1StringView("StrikethroughNode"),
        QLatin1StringView("SuperscriptNode"), QLatin1StringView("SubscriptNode"),
        QLatin1StringView("HighlightNode"),   QLatin1StringView("UnderlineNode"),
        QLatin1StringView("CodeSpanNode"),    QLatin1StringView("MathSpanNode"),
        QLatin1StringView("LinkNode"),        QLatin1StringView("ImageInlineNode"),
        QLatin1StringView("WikiLinkNode"),    QLatin1StringView("FootnoteRefNode"),
        QLatin1StringView("KbdNode")};
    // The table needs one entry per InlineKind value, in declaration order: Bold is 1 and gives
    // "BoldNode".
    return names[int(kind)];
}

const InlineList* InlineNode::childList() const {
    switch (_kind) {
    case InlineKind::Bold:
    case InlineKind::Italic:
    case InlineKind::Strikethrough:
    case InlineKind::Superscript:
    case InlineKind::Subscript:
    case InlineKind::Highlight:
    case InlineKind::Underline:
    case InlineKind::Link:
        // The cast holds because these kinds are built only by classes derived from
        // ParentInlineNode. A container kind missing from the cases would be treated as a leaf and
        // its children skipped.
        return &static_cast<const ParentInlineNode*>(this)->children();
    default:
        return nullptr;
    }
}

QLatin1StringView WrapNode::delimiter() const {
    switch (kind()) {
    case InlineKind::Bold:
        return QLatin1StringView("**");
    case InlineKind::Italic:
        return QLatin1StringView("*");
    case InlineKind::Strikethrough:
        return QLatin1StringView("~~");
    case InlineKind::Superscript:
        return QLatin1StringView("^");
    default:
        return QLatin1StringView("~");
    }
}

namespace {
// The plain text of a leaf node.
void appendLeafText(QString& out, const InlineNode& node) {
    switch (node.kind()) {
    case InlineKind::Text:
        out += node.as<TextNode>()->text();
        break;
    case InlineKind::Kbd:
        out += node.as<KbdNode>()->text();
        break;
    case InlineKind::CodeSpan:
        out += node.as<CodeSpanNode>()->code();
        break;
    case InlineKind::MathSpan:
        out += node.as<MathSpanNode>()->tex();
        break;
    case InlineKind::ImageInline:
        out += node.as<ImageInlineNode>()->alt();
        break;
    case InlineKind::WikiLink: {
        const auto* wiki = node.as<WikiLinkNode>();
        // A present alias wins even when it is empty; only an absent one falls back to the target.
        out += wiki->alias() ? *wiki->alias() : wiki->target();
        break;
    }
    // Footnote references end here and add nothing to the text.
    default:
        break;
    }
}

void appendPlainText(QString& out, const InlineList& nodes) {
    std::vector<std::pair<const InlineList*, qsizetype>> stack{{&nodes, 0}};
    while (!stack.empty()) {
        auto& [list, index] = stack.back();
        if (index >= list->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and invalidate
        // list and index. The node lives outside the stack, so its reference stays valid.
        const InlineNode& node = *list->at(index++);
        if (const InlineList* children = node.childList())
            stack.emplace_back(children, 0);
        else
            appendLeafText(out, node);
    }
}
} // namespace

QString plainText(const InlineList& nodes) {
    QString out;
    appendPlainText(out, nodes);
    return out;
}

QString InlineNode::plainText() const {
    QString out;
    if (const InlineList* children = childList())
        appendPlainText(out, *children);
    else
        appendLeafText(out, *this);
    return out;
}
