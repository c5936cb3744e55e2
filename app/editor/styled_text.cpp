/*
 * Works on a tree of styled runs whose leaves are text or embeds, resolving styles to Qt fonts and
 * formats and reading the tree out as three different strings. In the layout text an embed is one
 * placeholder character, in the plain text it gives its readable content and hidden text is left
 * out, and the copy text keeps hidden text too. The readers share one tree walk that does not
 * enter embeds, so those that need an embed's children start a new walk on each child. The two
 * offset functions translate positions between layout and plain text by stepping through the
 * leaves, so piece lengths must agree with what the string readers produce.
 */
#include "editor/styled_text.h"

#include "theme/application_fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <vector>

namespace {
// Set means present, not different from the default: an italic of false laid over true gives
// false, while an unset one leaves true standing.
template <class T> void take(std::optional<T>& into, const std::optional<T>& from) {
    if (from)
        into = from;
}

// Logical dots per inch that turn pixel sizes into the point sizes QFont keeps fractionally.
qreal logicalDpi() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    // Without a screen 96 applies, which keeps the divisor in font() above zero.
    return 96;
}

// Calls visit(run, depth) on every run in document order without recursing on the C++ stack.
template <class F> void walk(const StyledRun& root, F&& visit) {
    // Index -1 marks a run not yet visited; from 0 on it is the next child to enter.
    std::vector<std::pair<const StyledRun*, qsizetype>> stack{{&root, -1}};
    while (!stack.empty()) {
        auto& [run, index] = stack.back();
        if (index < 0) {
            index = 0;
            if (!visit(*run)) { // false: do not descend
                stack.pop_back();
                continue;
            }
        }
        // Embeds end here even when visit returned true, so their children are reached only by a
        // visitor that walks them itself.
        if (!run->isSpan() || index >= run->children.size()) {
            stack.pop_back();
            continue;
        }
        // The child is taken and the index advanced before the push, because emplace_back may
        // reallocate the vector and leave run and index dangling.
        const StyledRun* child = &run->children.at(index++);
        stack.emplace_back(child, -1);
    }
}
} // namespace

// A style field missing from this list would silently keep the base value, so a new one needs its
// own line here.
RunStyle RunStyle::merged(const RunStyle& over) const {
    RunStyle out = *this;
    take(out.families, over.families);
    take(out.fontSize, over.fontSize);
    take(out.weight, over.weight);
    take(out.italic, over.italic);
    take(out.color, over.color);
    take(out.background, over.background);
    take(out.underline, over.underline);
    take(out.lineThrough, over.lineThrough);
    take(out.decorationColor, over.decorationColor);
    take(out.decorationStyle, over.decorationStyle);
    take(out.letterSpacing, over.letterSpacing);
    take(out.height, over.height);
    take(out.baselineShift, over.baselineShift);
    return out;
}

QFont RunStyle::font() const {
    QFont font;
    font.setFamilies(families && !families->isEmpty() ? *families : bodyFontFamilies());
    // At 96 dpi a size of 16 becomes 16 * 72 / 96 = 12 points.
    font.setPointSizeF(fontSizeOr() * 72.0 / logicalDpi());
    font.setWeight(QFont::Weight(std::clamp(weight.value_or(400), 100, 900)));
    font.setItalic(italic.value_or(false));
    // Every property is set, so nothing comes from the application's font (whose theme may
    // space its letters).
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing.value_or(0));
    font.setWordSpacing(0);
    font.setCapitalization(QFont::MixedCase);
    font.setStretch(QFont::Unstretched);
    font.setKerning(true);
    font.setOverline(false);
    font.setFixedPitch(false);
    font.setStyleStrategy(QFont::PreferDefault);
    font.setHintingPreference(QFont::PreferDefaultHinting);
    font.setUnderline(underline.value_or(false));
    font.setStrikeOut(lineThrough.value_or(false));
    return font;
}

// Compares resolved values, so an unset weight equals an explicit 400 and an empty family list
// equals the body families. It has to cover the same properties and defaults as font(), or two
// styles with different fonts would pass as equal.
bool RunStyle::sameFont(const RunStyle& other) const {
    const auto familiesOf = [](const RunStyle& style) {
        return style.families && !style.families->isEmpty() ? *style.families : bodyFontFamilies();
    };
    return fontSizeOr() == other.fontSizeOr() &&
           weight.value_or(400) == other.weight.value_or(400) &&
           italic.value_or(false) == other.italic.value_or(false) &&
           letterSpacing.value_or(0) == other.letterSpacing.value_or(0) &&
           underline.value_or(false) == other.underline.value_or(false) &&
           lineThrough.value_or(false) == other.lineThrough.value_or(false) &&
           (families == other.families || familiesOf(*this) == familiesOf(other));
}

QTextCharFormat RunStyle::charFormat(bool withFont) const {
    QTextCharFormat format;
    // Without the font the format carries no strike-out, which is set only through font();
    // colours, underline and baseline shift are still applied.
    if (withFont)
        format.setFont(font(), QTextCharFormat::FontPropertiesAll);
    format.setForeground(color.value_or(QColor(0x1A, 0x1A, 0x1A)));
    if (background && background->alpha() > 0)
        format.setBackground(*background);
    if (underline.value_or(false)) {
        format.setUnderlineStyle(decorationStyle.value_or(TextDecorationStyle::solid) ==
                                         TextDecorationStyle::dashed
                                     ? QTextCharFormat::DashUnderline
                                     : QTextCharFormat::SingleUnderline);
        if (decorationColor)
            format.setUnderlineColor(*decorationColor);
    }
    // The offset is a percentage of the font's height: a shift of 3 in a font 20 high gives 15.
    // The height comes from font() even when withFont is false.
    if (baselineShift && *baselineShift != 0) {
        const qreal lineHeight = QFontMetricsF(font()).height();
        if (lineHeight > 0) {
            format.setVerticalAlignment(QTextCharFormat::AlignBaseline);
            format.setBaselineOffset(*baselineShift / lineHeight * 100);
        }
    }
    return format;
}

StyledRun StyledRun::span(QList<StyledRun> children, RunStyle style) {
    StyledRun run;
    run.kind = Kind::span;
    run.style = std::move(style);
    run.children = std::move(children);
    return run;
}

// With inPlainText false the text still takes up layout positions and is copied, but plainText()
// skips it.
StyledRun StyledRun::textRun(QString text, RunStyle style, bool inPlainText) {
    StyledRun run;
    run.kind = Kind::text;
    run.text = std::move(text);
    run.style = std::move(style);
    run.inPlainText = inPlainText;
    return run;
}

QString StyledRun::layoutText() const {
    QString out;
    walk(*this, [&](const StyledRun& run) {
        if (run.isText())
            out += run.text;
        else if (run.isEmbed())
            out += QChar(QChar::ObjectReplacementCharacter);
        return run.isSpan();
    });
    return out;
}

// Counts UTF-16 units, and must equal layoutText().size() without building the string.
int StyledRun::layoutLength() const {
    int length = 0;
    walk(*this, [&](const StyledRun& run) {
        if (run.isText())
            length += int(run.text.size());
        else if (run.isEmbed())
            ++length;
        return run.isSpan();
    });
    return length;
}

namespace {
// Recursion happens only at embeds with children, so its depth follows nested embeds, not nested
// spans.
void appendPlain(QString& out, const StyledRun& root) {
    walk(root, [&](const StyledRun& run) {
        if (run.isText()) {
            if (run.inPlainText)
                out += run.text;
            return false;
        }
        if (run.isEmbed()) {
            switch (run.embed) {
            case EmbedKind::link:
            case EmbedKind::subscript:
            case EmbedKind::superscript:
                for (const StyledRun& child : run.children)
                    appendPlain(out, child);
                break;
            case EmbedKind::math:
            case EmbedKind::kbd:
                out += run.text;
                break;
            case EmbedKind::footnote:
            case EmbedKind::none:
                break;
            }
            return false;
        }
        return true;
    });
}

// Unlike appendPlain, this ignores inPlainText and takes the text of footnotes and of embeds of
// kind none.
void appendCopy(QString& out, const StyledRun& root) {
    walk(root, [&](const StyledRun& run) {
        if (run.isText()) {
            out += run.text;
            return false;
        }
        if (run.isEmbed()) {
            if (run.embed == EmbedKind::link || run.embed == EmbedKind::subscript ||
                run.embed == EmbedKind::superscript) {
                for (const StyledRun& child : run.children)
                    appendCopy(out, child);
            } else {
                out += run.text;
            }
            return false;
        }
        return true;
    });
}
} // namespace

QString StyledRun::plainText() const {
    QString out;
    appendPlain(out, *this);
    return out;
}

int StyledRun::plainLength() const {
    return int(plainText().size());
}

QString StyledRun::copyText() const {
    QString out;
    appendCopy(out, *this);
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return out;
}

// The embed-only fields are ignored for text and spans. Comparing children recurses, so here stack
// use does grow with the depth of the tree.
bool StyledRun::operator==(const StyledRun& other) const {
    if (kind != other.kind || text != other.text || inPlainText != other.inPlainText ||
        embed != other.embed || target != other.target || !(style == other.style))
        return false;
    if (kind == Kind::embed &&
        (baseSize != other.baseSize || !(colors == other.colors) || onTap != other.onTap))
        return false;
    return children == other.children;
}

namespace {
// Each leaf of the laid-out text with its length there and its share of the plain text.
struct Piece {
    int layoutLength;
    int plainLength;
    bool embed;
};

// Hidden text yields a plain length of 0, and an embed always a layout length of 1, matching its
// single placeholder.
std::vector<Piece> pieces(const StyledRun& root) {
    std::vector<Piece> out;
    walk(root, [&](const StyledRun& run) {
        if (run.isText()) {
            const int length = int(run.text.size());
            out.push_back({length, run.inPlainText ? length : 0, false});
            return false;
        }
        if (run.isEmbed()) {
            out.push_back({1, run.plainLength(), true});
            return false;
        }
        return true;
    });
    return out;
}
} // namespace

// With "ab", an embed reading "xyz" and "cd", position 2 gives 2, position 3 just after the embed
// gives 5, and 4 gives 6. Positions past the end give the whole plain length.
int layoutToPlainOffset(const StyledRun& root, int layoutPosition) {
    int layout = 0;
    int plain = 0;
    for (const Piece& piece : pieces(root)) {
        if (layoutPosition <= layout)
            return plain;
        const int into = layoutPosition - layout;
        // Within hidden text the minimum is 0, so all its positions map to the plain offset where
        // it starts.
        if (into < piece.layoutLength)
            return plain + (piece.embed ? 0 : std::min(into, piece.plainLength));
        layout += piece.layoutLength;
        plain += piece.plainLength;
    }
    return plain;
}

// In the same example offsets 3 and 4 fall inside "xyz" and give 2, the position before the embed,
// while 5 gives 3.
int plainToLayoutOffset(const StyledRun& root, int plainOffset) {
    int layout = 0;
    int plain = 0;
    for (const Piece& piece : pieces(root)) {
        // Tested before each piece, so an offset on a boundary stops ahead of hidden text that
        // follows. The mapping is therefore no exact inverse of layoutToPlainOffset.
        if (plainOffset <= plain)
            return layout;
        const int into = plainOffset - plain;
        if (into < piece.plainLength)
            return layout + (piece.embed ? 0 : into);
        layout += piece.layoutLength;
        plain += piece.plainLength;
    }
    return layout;
}
