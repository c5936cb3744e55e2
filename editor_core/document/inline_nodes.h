/*
 * Defines the tree that represents formatted text within a block. Leaves carry strings, while
 * containers own a list of child pointers, so subtrees can be shared between trees. The kind
 * stored in the base class takes the place of virtual functions: as<T>(), childList() and the text
 * functions all choose by it, and each concrete class passes its own staticKind to the base. A new
 * node type therefore needs an enumerator, a matching staticKind and a look at every switch over
 * the kind.
 */
#pragma once

#include "editor_core/document/enums.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Inline nodes: immutable values shared by pointer. A node never changes once built; an edit
// builds new nodes. Use kind() and as<T>() (or std::static_pointer_cast) to reach the fields.

enum class InlineKind {
    // The position of a value is its index into the name table in kindName(), so inserting or
    // moving one here means changing that table in the same way.
    Text,
    Bold,
    Italic,
    Strikethrough,
    Superscript,
    Subscript,
    Highlight,
    Underline,
    CodeSpan,
    MathSpan,
    Link,
    ImageInline,
    WikiLink,
    FootnoteRef,
    Kbd,
};

// Declared early for the aliases below. Pointers are to const nodes, so copying an InlineList
// shares the nodes and no holder can alter them for another.
class InlineNode;
using InlinePtr = std::shared_ptr<const InlineNode>;
using InlineList = QList<InlinePtr>;

// The kind's name as used in JSON, e.g. "TextNode".
QLatin1StringView kindName(InlineKind kind);

class InlineNode {
public:
    InlineKind kind() const { return _kind; }

    // The text without Markdown syntax.
    QString plainText() const;
    // The canonical Markdown of this node alone.
    QString toMarkdown() const;

    // The children of the nodes that have them (wrap nodes, highlight, underline, link), or
    // nullptr for the others.
    const InlineList* childList() const;

    // Compares kinds instead of using RTTI, so it matches the exact concrete class: as<TextNode>()
    // on a Kbd node gives nullptr. Test the result unless the kind is already known.
    // ParentInlineNode and WrapNode have no staticKind and cannot be used as T.
    template <class T> const T* as() const {
        return _kind == T::staticKind ? static_cast<const T*>(this) : nullptr;
    }

    // Copying through a base reference would slice off the derived fields. Deleting these here
    // makes the whole hierarchy non-copyable; share the pointer instead.
    InlineNode(const InlineNode&) = delete;
    InlineNode& operator=(const InlineNode&) = delete;

protected:
    explicit InlineNode(InlineKind kind) : _kind(kind) {}
    // Not virtual, and protected so that outside code cannot delete through InlineNode*. Create
    // nodes as their concrete type, for example with std::make_shared<BoldNode>: the shared_ptr
    // remembers how to destroy that type even after conversion to InlinePtr.
    ~InlineNode() = default;

private:
    // Must name the real class of the object, since the static casts in as() and childList() rest
    // on it.
    const InlineKind _kind;
};

// A node holding child nodes. Releases deep trees without deep recursion.
class ParentInlineNode : public InlineNode {
public:
    // The reference is valid only while the node lives; copy the list to keep the children longer.
    const InlineList& children() const { return _children; }

protected:
    ParentInlineNode(InlineKind kind, InlineList children)
        : InlineNode(kind), _children(std::move(children)) {}
    // Not virtual either: it runs as part of destroying the concrete node, which the owning
    // pointer must know.
    ~ParentInlineNode();

private:
    InlineList _children;
};

class TextNode final : public InlineNode {
public:
    // Used twice: the constructor hands it to the base, and as<TextNode>() compares against it.
    // The other concrete classes follow the same pattern.
    static constexpr InlineKind staticKind = InlineKind::Text;
    explicit TextNode(QString text) : InlineNode(staticKind), _text(std::move(text)) {}
    const QString& text() const { return _text; }

private:
    const QString _text;
};

// Bold, italic, strike-through, superscript and subscript: children between two copies of the
// kind's delimiter.
class WrapNode : public ParentInlineNode {
public:
    // "**", "*", "~~", "^" or "~".
    QLatin1StringView delimiter() const;

protected:
    using ParentInlineNode::ParentInlineNode;
};

class BoldNode final : public WrapNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Bold;
    explicit BoldNode(InlineList children) : WrapNode(staticKind, std::move(children)) {}
};

class ItalicNode final : public WrapNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Italic;
    explicit ItalicNode(InlineList children) : WrapNode(staticKind, std::move(children)) {}
};

class StrikethroughNode final : public WrapNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Strikethrough;
    explicit StrikethroughNode(InlineList children) : WrapNode(staticKind, std::move(children)) {}
};

class SuperscriptNode final : public WrapNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Superscript;
    explicit SuperscriptNode(InlineList children) : WrapNode(staticKind, std::move(children)) {}
};

class SubscriptNode final : public WrapNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Subscript;
    explicit SubscriptNode(InlineList children) : WrapNode(staticKind, std::move(children)) {}
};

// Derives from ParentInlineNode directly, so it has no delimiter(); the colour is held beside the
// children and counts in equality.
class HighlightNode final : public ParentInlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Highlight;
    HighlightNode(HighlightColor color, InlineList children)
        : ParentInlineNode(staticKind, std::move(children)), _color(color) {}
    HighlightColor color() const { return _color; }

private:
    const HighlightColor _color;
};

// Has children but no delimiter(): cast it to ParentInlineNode, not WrapNode.
class UnderlineNode final : public ParentInlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Underline;
    explicit UnderlineNode(InlineList children)
        : ParentInlineNode(staticKind, std::move(children)) {}
};

class CodeSpanNode final : public InlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::CodeSpan;
    explicit CodeSpanNode(QString code) : InlineNode(staticKind), _code(std::move(code)) {}
    const QString& code() const { return _code; }

private:
    const QString _code;
};

class MathSpanNode final : public InlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::MathSpan;
    explicit MathSpanNode(QString tex) : InlineNode(staticKind), _tex(std::move(tex)) {}
    const QString& tex() const { return _tex; }

private:
    const QString _tex;
};

// The visible text is in the children, so plainText() yields neither the URL nor the title.
class LinkNode final : public ParentInlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Link;
    LinkNode(QString url, std::optional<QString> title, InlineList children)
        : ParentInlineNode(staticKind, std::move(children)), _url(std::move(url)),
          _title(std::move(title)) {}
    const QString& url() const { return _url; }
    const std::optional<QString>& title() const { return _title; }

private:
    const QString _url;
    const std::optional<QString> _title;
};

// A leaf: the alternative text is a plain string, not child nodes, and is what plainText()
// returns.
class ImageInlineNode final : public InlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::ImageInline;
    ImageInlineNode(QString url, QString alt)
        : InlineNode(staticKind), _url(std::move(url)), _alt(std::move(alt)) {}
    const QString& url() const { return _url; }
    const QString& alt() const { return _alt; }

private:
    const QString _url;
    const QString _alt;
};

class WikiLinkNode final : public InlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::WikiLink;
    WikiLinkNode(QString target, std::optional<QString> alias)
        : InlineNode(staticKind), _target(std::move(target)), _alias(std::move(alias)) {}
    const QString& target() const { return _target; }
    // Absent means the target serves as the text; a present but empty alias is a different value.
    const std::optional<QString>& alias() const { return _alias; }

private:
    const QString _target;
    const std::optional<QString> _alias;
};

// The label does not appear in plainText(), so a reference leaves no trace in extracted text.
class FootnoteRefNode final : public InlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::FootnoteRef;
    explicit FootnoteRefNode(QString label) : InlineNode(staticKind), _label(std::move(label)) {}
    const QString& label() const { return _label; }

private:
    const QString _label;
};

// Holds a string just like TextNode, but the kind keeps the two apart: equal text does not make
// them equal nodes.
class KbdNode final : public InlineNode {
public:
    static constexpr InlineKind staticKind = InlineKind::Kbd;
    explicit KbdNode(QString text) : InlineNode(staticKind), _text(std::move(text)) {}
    const QString& text() const { return _text; }

private:
    const QString _text;
};

// The plain text of a list of nodes, concatenated.
QString plainText(const InlineList& nodes);
