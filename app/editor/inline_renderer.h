#pragma once

#include "editor/styled_text.h"
#include "editor_core/document/document.h"
#include "editor_core/document/inline_nodes.h"
#include "theme/vestrel_colors.h"

#include <QHash>
#include <QString>

#include <memory>

// Turns inline nodes into one styled run tree for display. Nested formatting refines the style
// of the enclosing run; links, keycaps, formulas, sub- and superscripts and footnote markers
// with a definition become embedded views (StyledRun::Kind::embed) that StyledTextView draws
// inside the text. One renderer serves any number of build() calls; it keeps no other state.
class InlineRenderer {
public:
    InlineRenderer(const VestrelColors& colors, const FootnoteMap& footnotes,
                   LinkHandler linkHandler);

    // A span with no text of its own, styled with style, whose children are the nodes' runs
    // in order.
    StyledRun build(const InlineList& nodes, const RunStyle& style = {}) const;

    // The highlight background of a colour (yellow 0x66FFE066 …).
    static QColor highlightBackground(HighlightColor color);
    // The colour a formula that TeX could not render is shown in.
    static QColor mathErrorColor() { return QColor::fromRgba(0xFFE5484D); }

    const VestrelColors& colors() const { return _colors; }
    // The definition of a footnote label, if the document has one.
    std::optional<QString> footnoteDefinition(const QString& label) const;

private:
    // How deep nodes and embedded views nest. Deeper content is flattened so that no
    // pathological document (links nested thousands deep) exhausts the stack.
    struct Depth {
        int nodes = 0;
        int embeds = 0;
    };
    static constexpr int kMaxNodeDepth = 48;
    static constexpr int kMaxEmbedDepth = 3;

    StyledRun _build(const InlineList& nodes, const RunStyle& style, Depth depth) const;
    // The run for one node; nothing (a null optional) for kinds that show nothing.
    std::optional<StyledRun> _node(const InlineNode& node, const RunStyle& style,
                                   Depth depth) const;

    VestrelColors _colors;
    QHash<QString, QString> _footnotes;
    std::shared_ptr<const LinkHandler> _linkHandler;
};
