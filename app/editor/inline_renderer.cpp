/*
 * Converts a tree of inline nodes into a matching tree of styled runs by mutual recursion: _build
 * makes the span for a list and asks _node for each entry, and _node goes back to _build for a
 * node's children. The style and the depth are handed down by value, so a change made for one
 * branch never reaches its siblings. Two depth limits end the recursion: past the first a subtree
 * becomes plain text, past the second links and scripts become styled text in place of embedded
 * views.
 */
#include "editor/inline_renderer.h"

#include "theme/application_fonts.h"

namespace {
constexpr qreal kScriptScale = 0.65;
constexpr qreal kFootnoteScale = 0.75;
// How far a footnote label that is a plain run sits above the baseline, in base sizes.
constexpr qreal kFootnoteRaise = 0.33;
// Scripts inside scripts shrink no further than this, in pixels.
constexpr qreal kMinimumScaledSize = 6;

// Scripts nested in 16 pixel text get 10.4, then 6.76, and then 6, because 4.39 falls below the
// minimum.
qreal scaled(qreal base, qreal scale) {
    return std::max(base * scale, kMinimumScaledSize);
}

// How far a subscript flattened into plain text sits below the baseline, in base sizes.
constexpr qreal kSubscriptDrop = 0.18;

// Line breaks in the text runs become spaces, keeping every offset.
void joinLines(QList<StyledRun>& runs) {
    for (StyledRun& run : runs) {
        if (run.isText()) {
            run.text.replace(u'\n', u' ');
            run.text.replace(QChar::LineSeparator, u' ');
        }
        joinLines(run.children);
    }
}
} // namespace

// The handler is wrapped once and shared by the link runs. An empty handler becomes a null
// pointer, so code using onTap can test the pointer alone.
InlineRenderer::InlineRenderer(const VestrelColors& colors, const FootnoteMap& footnotes,
                               LinkHandler linkHandler)
    : _colors(colors),
      _linkHandler(linkHandler ? std::make_shared<const LinkHandler>(std::move(linkHandler))
                               : nullptr) {
    for (const auto& [label, text] : footnotes)
        _footnotes.insert(label, text);
}

// The values are ARGB; the alpha 0x66 is 40 percent, which lets what lies behind the highlight
// show through.
QColor InlineRenderer::highlightBackground(HighlightColor color) {
    switch (color) {
    case HighlightColor::yellow:
        return QColor::fromRgba(0x66FFE066);
    case HighlightColor::green:
        return QColor::fromRgba(0x6680E27E);
    case HighlightColor::blue:
        return QColor::fromRgba(0x6680C8FF);
    case HighlightColor::pink:
        return QColor::fromRgba(0x66FF9EC4);
    case HighlightColor::purple:
        return QColor::fromRgba(0x66C9A3FF);
    }
    // Reached only by a value outside the enumeration, which is shown as yellow. The switch has no
    // default, so compilers can warn when a new colour is not handled.
    return QColor::fromRgba(0x66FFE066);
}

// The optional separates an unknown label from a definition that is empty; the latter still gets
// an embedded marker.
std::optional<QString> InlineRenderer::footnoteDefinition(const QString& label) const {
    const auto it = _footnotes.constFind(label);
    if (it == _footnotes.constEnd())
        return std::nullopt;
    return *it;
}

StyledRun InlineRenderer::build(const InlineList& nodes, const RunStyle& style) const {
    return _build(nodes, style, Depth{});
}

// Null nodes and nodes that show nothing are left out, so a child's index need not equal its
// node's index.
StyledRun InlineRenderer::_build(const InlineList& nodes, const RunStyle& style,
                                 Depth depth) const {
    QList<StyledRun> children;
    children.reserve(nodes.size());
    for (const InlinePtr& node : nodes) {
        if (!node)
            continue;
        if (std::optional<StyledRun> run = _node(*node, style, depth))
            children.append(std::move(*run));
    }
    return StyledRun::span(std::move(children), style);
}

std::optional<StyledRun> InlineRenderer::_node(const InlineNode& node, const RunStyle& style,
                                               Depth depth) const {
    // The size of the enclosing text, taken before any refinement; shifts and embedded views are
    // measured against it.
    const qreal base = style.fontSizeOr();
    const InlineList* childList = node.childList();
    // Only nodes with children are cut off, since leaves do not recurse. With 60 nested bold nodes
    // the first 48 are built normally and the 49th becomes one run holding its plain text.
    if (childList && depth.nodes >= kMaxNodeDepth)
        return StyledRun::textRun(node.plainText(), style);
    // Works on a copy of depth. Every level counts towards the node limit, but only content placed
    // inside an embedded view counts towards the embed limit.
    const auto childrenOf = [&](const RunStyle& refined, bool embedded = false) {
        Depth inner = depth;
        ++inner.nodes;
        if (embedded)
            ++inner.embeds;
        return _build(childList ? *childList : InlineList{}, refined, inner);
    };
    // Embedded views inside embedded views inside … end as styled text.
    const bool flatten = depth.embeds >= kMaxEmbedDepth;
    // The setter fills a blank style that is merged over the enclosing one, so each case names
    // only what it changes.
    const auto refine = [&](auto&& set) {
        RunStyle refinement;
        set(refinement);
        return style.merged(refinement);
    };
    // Fills in what all embedded views share; the caller adds text, target or children. In a
    // superscript in 16 pixel text, the style says 10.4 while baseSize stays 16.
    const auto embed = [&](EmbedKind kind, const RunStyle& embedStyle) {
        StyledRun run;
        run.kind = StyledRun::Kind::embed;
        run.embed = kind;
        run.style = embedStyle;
        run.baseSize = base;
        run.colors = _colors;
        return run;
    };

    switch (node.kind()) {
    case InlineKind::Text:
        return StyledRun::textRun(node.as<TextNode>()->text(), style);
    case InlineKind::Bold:
        return childrenOf(refine([](RunStyle& s) { s.weight = 700; }));
    case InlineKind::Italic:
        return childrenOf(refine([](RunStyle& s) { s.italic = true; }));
    case InlineKind::Strikethrough:
        return childrenOf(refine([](RunStyle& s) { s.lineThrough = true; }));
    case InlineKind::Underline:
        return childrenOf(refine([](RunStyle& s) { s.underline = true; }));
    case InlineKind::Highlight: {
        const QColor background = highlightBackground(node.as<HighlightNode>()->color());
        return childrenOf(refine([&](RunStyle& s) { s.background = background; }));
    }
    case InlineKind::CodeSpan: {
        const RunStyle code = refine([&](RunStyle& s) {
            s.families = monoFontFamilies();
            s.background = VestrelColors::withOpacity(_colors.foreground(), 0.05);
        });
        return StyledRun::textRun(node.as<CodeSpanNode>()->code(), code);
    }
    case InlineKind::Subscript:
    case InlineKind::Superscript: {
        const bool superscript = node.kind() == InlineKind::Superscript;
        // The shift is set only for flattened scripts, which are ordinary text and need it to
        // leave the baseline. At a base of 16 that is 5.28 up or 2.88 down.
        const RunStyle small = refine([&](RunStyle& s) {
            s.fontSize = scaled(base, kScriptScale);
            if (flatten)
                s.baselineShift = base * (superscript ? kFootnoteRaise : -kSubscriptDrop);
        });
        if (flatten)
            return childrenOf(small);
        StyledRun run = embed(superscript ? EmbedKind::superscript : EmbedKind::subscript, small);
        // childrenOf returns a span; only its children are kept, because the embedded run already
        // carries the style.
        run.children = childrenOf(small, true).children;
        return run;
    }
    case InlineKind::Link: {
        const auto* link = node.as<LinkNode>();
        const RunStyle linkStyle = refine([&](RunStyle& s) {
            s.color = _colors.accent();
            s.underline = true;
            s.decorationColor = _colors.accent();
            s.decorationStyle = TextDecorationStyle::solid;
        });
        // A flattened link keeps its look but has neither target nor onTap.
        if (flatten)
            return childrenOf(linkStyle);
        StyledRun run = embed(EmbedKind::link, linkStyle);
        run.target = link->url();
        run.onTap = _linkHandler;
        run.children = childrenOf(linkStyle, true).children;
        // A link is one box inside its line: a line break in its text (source wrapped in the
        // middle of a link) reads as a space, or the box would stand two lines tall in the text.
        joinLines(run.children);
        return run;
    }
    case InlineKind::WikiLink: {
        const auto* wiki = node.as<WikiLinkNode>();
        const RunStyle wikiStyle = refine([&](RunStyle& s) {
            s.color = _colors.accent();
            s.underline = true;
            s.decorationColor = _colors.accent();
            s.decorationStyle = TextDecorationStyle::dashed;
        });
        // An ordinary text run without a target; the dashed underline sets it apart from a web
        // link.
        return StyledRun::textRun(wiki->alias() ? *wiki->alias() : wiki->target(), wikiStyle);
    }
    case InlineKind::ImageInline: {
        // The picture sign is decoration: the block's plain text holds only the alt text.
        const QString alt = node.as<ImageInlineNode>()->alt();
        QList<StyledRun> parts{StyledRun::textRun(QStringLiteral("\U0001F5BC "), style, false)};
        if (!alt.isEmpty())
            parts.append(StyledRun::textRun(alt, style));
        return StyledRun::span(std::move(parts), style);
    }
    case InlineKind::MathSpan: {
        // The run carries the TeX source, not a rendered formula. Formulas, keycaps and footnote
        // markers ignore flatten: they have no children here, so they cannot nest further.
        StyledRun run = embed(EmbedKind::math, style);
        run.text = node.as<MathSpanNode>()->tex();
        return run;
    }
    case InlineKind::Kbd: {
        StyledRun run = embed(EmbedKind::kbd, style);
        run.text = node.as<KbdNode>()->text();
        return run;
    }
    case InlineKind::FootnoteRef: {
        const QString& label = node.as<FootnoteRefNode>()->label();
        RunStyle labelStyle = refine([&](RunStyle& s) {
            s.fontSize = scaled(base, kFootnoteScale);
            s.color = _colors.accent();
        });
        if (const std::optional<QString> definition = footnoteDefinition(label)) {
            StyledRun run = embed(EmbedKind::footnote, labelStyle);
            run.text = label;
            // For a footnote the target holds the definition's text, not an address.
            run.target = *definition;
            return run;
        }
        // Without a definition the label is ordinary text, so it must be raised here: at a base of
        // 16 it is 12 pixels large and sits 5.28 higher.
        labelStyle.baselineShift = base * kFootnoteRaise;
        // The label is not part of the block's plain text.
        return StyledRun::textRun(label, labelStyle, false);
    }
    }
    // Kinds without a case end here, and _build then drops them.
    return std::nullopt;
}
