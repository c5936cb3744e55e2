#pragma once

#include "theme/vestrel_colors.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <functional>
#include <memory>
#include <optional>

// A text style whose fields may be left unset: an unset field inherits from the enclosing run.
// Sizes are in logical pixels.
enum class TextDecorationStyle { solid, dashed };

struct RunStyle {
    // Font families in order of preference (the first is the main family, the rest fallbacks).
    std::optional<QStringList> families;
    std::optional<qreal> fontSize;
    // CSS-like weight, 100 to 900 (400 regular, 700 bold).
    std::optional<int> weight;
    std::optional<bool> italic;
    std::optional<QColor> color;
    std::optional<QColor> background;
    std::optional<bool> underline;
    std::optional<bool> lineThrough;
    // Colour and style of underline; the text colour and solid when unset.
    std::optional<QColor> decorationColor;
    std::optional<TextDecorationStyle> decorationStyle;
    std::optional<qreal> letterSpacing;
    // Line height as a multiple of the font size; a line is at least this tall and grows when a
    // script (Nastaliq) needs more.
    std::optional<qreal> height;
    // Pixels the glyphs are raised above the baseline (negative lowers them).
    std::optional<qreal> baselineShift;

    // This style refined by over: every field over sets wins.
    RunStyle merged(const RunStyle& over) const;
    // The font size, or fallback (17, the base size) when none is set.
    qreal fontSizeOr(qreal fallback = kBaseFontSize) const { return fontSize.value_or(fallback); }

    // The font with unset fields at their defaults: the body families, 17 px, weight 400.
    QFont font() const;
    // The character format the layout uses for text in this style. Without withFont the format
    // leaves the font to the layout (text in the layout's own font: its font engine is found
    // once per layout instead of once per run and layout pass).
    QTextCharFormat charFormat(bool withFont = true) const;
    // Whether text in this style and in other uses the same font().
    bool sameFont(const RunStyle& other) const;

    bool operator==(const RunStyle&) const = default;

    static constexpr qreal kBaseFontSize = 17;
};

// What an embedded view inside a run of text shows. Each one takes a single character
// (U+FFFC) in the laid-out text.
enum class EmbedKind {
    none,
    link,        // the children, wrapping inside the object; a tap calls the handler with target
    subscript,   // the children at 0.65 x the base size, below the baseline
    superscript, // the children at 0.65 x the base size, above the baseline
    math,        // text: the TeX, drawn as a formula at the style's size
    kbd,         // text: the key, drawn as a keycap
    footnote,    // text: the label, drawn raised; target: the definition, shown as a tooltip
};

using LinkHandler = std::function<void(const QString& target)>;

// One node of a styled text tree: a value, cheap to copy (children are shared until changed).
// A span has no text of its own and holds children; a text run holds text; an embed stands for
// an embedded view.
//
// Two lengths matter to code that maps offsets onto the tree:
// - layoutLength(): characters in the laid-out text, one per embed (layoutText());
// - plainLength(): this run's share of the block's plain text (plainText()), where an embed
//   counts with its content (a link with its label, a formula with its TeX, a keycap with its
//   key) and decoration the plain text lacks (the picture sign of an inline image, a footnote
//   label) counts nothing. Offsets into a block's plain text are mapped with this share.
struct StyledRun {
    enum class Kind { span, text, embed };

    Kind kind = Kind::span;
    RunStyle style;
    // text: the text; embeds: the key (kbd), the TeX (math) or the label (footnote).
    QString text;
    // text runs: false when the text is decoration that the block's plain text lacks.
    bool inPlainText = true;
    EmbedKind embed = EmbedKind::none;
    // link: the target; footnote: the definition text.
    QString target;
    // The base font size an embed scales from (keycaps, sub- and superscripts, footnotes).
    qreal baseSize = RunStyle::kBaseFontSize;
    // Theme colours embeds draw with (keycap fill, border and shadow).
    VestrelColors colors;
    // link: called with target when the link is tapped.
    std::shared_ptr<const LinkHandler> onTap;
    // span: its runs; link, subscript and superscript: the content.
    QList<StyledRun> children;

    static StyledRun span(QList<StyledRun> children, RunStyle style = {});
    static StyledRun textRun(QString text, RunStyle style = {}, bool inPlainText = true);

    bool isSpan() const { return kind == Kind::span; }
    bool isText() const { return kind == Kind::text; }
    bool isEmbed() const { return kind == Kind::embed; }

    // The laid-out text: text runs as they are, U+FFFC for each embed.
    QString layoutText() const;
    int layoutLength() const;
    // This run's share of the block's plain text.
    QString plainText() const;
    int plainLength() const;
    // The text a copy puts on the clipboard for this run: text runs as drawn, embeds by their
    // content (link label, TeX, key, footnote label).
    QString copyText() const;

    bool operator==(const StyledRun& other) const;
    bool operator!=(const StyledRun& other) const { return !(*this == other); }
};

// Maps a position in root.layoutText() to the matching offset in root.plainText(): an embed's
// position maps to the start of its share, a position after it to the end of its share.
int layoutToPlainOffset(const StyledRun& root, int layoutPosition);
// The reverse: an offset inside an embed's share maps to the embed's position.
int plainToLayoutOffset(const StyledRun& root, int plainOffset);
