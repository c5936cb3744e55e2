#pragma once

#include "theme/vestrel_colors.h"

#include <QStringList>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <array>
#include <cstdint>
#include <vector>

class QTextDocument;

// What a stretch of Markdown source is drawn as. Text no range covers keeps the field's own look.
enum class MarkdownStyle : std::uint8_t {
    Marker,        // foreground at opacity 0.68
    Code,          // the monospace family
    BoldItalic,    // weight 700 and italic
    Bold,          // weight 700
    Italic,        // italic
    Strikethrough, // line-through
    Highlight,     // background 0x66FFE066
};

struct MarkdownStyleRange {
    int start = 0;
    int length = 0;
    MarkdownStyle style = MarkdownStyle::Marker;
    bool operator==(const MarkdownStyleRange&) const = default;
};

// The styled stretches of Markdown source, in order and never overlapping.
//
// With headingAtStart, a heading marker "^(#{1,6})\s" opening the text recedes. The text is then
// scanned left to right; at each position these patterns are tried in order, anchored there:
//   `[^`]+`                       inline code
//   \*\*\*[^*]+\*\*\*              bold italic
//   \*\*[^*]+\*\*                  bold
//   (?<!\*)\*(?!\*)[^*]+\*(?!\*)   italic
//   ~~[^~]+~~                      strikethrough
//   ==[^=]+==                      highlight
//   \[\[[^\]]+\]\]                 wiki link (base style)
//   \[[^\]]*\]\([^)]*\)            link (base style)
// A match is split into a leading run of marker characters (*_~=`[]()<>), the shortest middle
// and a trailing run of marker characters: the two runs recede, the middle takes the pattern's
// style. Where nothing matches, plain text runs to the next * _ ` ~ = or [ after the position.
// Pieces may span line breaks. Linear in the text's length for text without unmatched openers.
std::vector<MarkdownStyleRange> scanMarkdownSource(QStringView text, bool headingAtStart = true);

// Colours the Markdown markup of a text document as it is edited: markers recede, the formatted
// text looks formatted. Works on any QTextDocument (a block's edit field, the source-mode field).
//
// The document is read as whole pieces rather than line by line (an emphasis may span a line
// break): each block of the document takes its formats from a scan of the text it belongs to,
// and a change that alters a piece re-colours every line of that piece, above and below.
//
// Field scope treats the whole text as one block's source. Document scope reads a whole
// Markdown document: pieces stay within one paragraph (blank lines, headings and fences end
// them), the marker of every heading line recedes, and fenced code keeps its text as typed with
// its fence lines receding. In Document scope only lines shown are coloured; the view reports
// what it shows with highlightVisible(), so a 10 MB document opens without scanning it all.
class MarkdownHighlightingController : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum class Scope { Field, Document };

    // The controller belongs to the document (its QObject parent) and colours it from now on.
    MarkdownHighlightingController(QTextDocument* document, const VestrelColors& colors,
                                   Scope scope = Scope::Field);

    Scope scope() const { return _scope; }

    // Theme colours: the marker colour is the foreground at opacity 0.68.
    void setColors(const VestrelColors& colors);
    VestrelColors colors() const { return _colors; }

    // A monospace field (code, math, diagram) shows its text plainly: nothing is highlighted.
    void setMonospace(bool monospace);
    bool isMonospace() const { return _monospace; }

    // The families of inline code; the application's monospace families by default.
    void setMonoFamilies(const QStringList& families);

    // The character format the style is drawn with.
    QTextCharFormat formatFor(MarkdownStyle style) const {
        return _formats[static_cast<std::size_t>(style)];
    }

    // Document scope: colours the blocks numbered first..last (those the view shows) if they
    // are not coloured yet. Other scopes colour everything at once and ignore this.
    void highlightVisible(int firstBlock, int lastBlock);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Chunk {
        quint64 generation = 0;
        int firstBlock = -1;
        int lastBlock = -1;
        std::vector<int> blockStarts; // offset of each block's text in the joined text
        std::vector<MarkdownStyleRange> ranges;
        int hash = 0;
    };

    void rebuildFormats();
    void contentsAboutToBeColoured(int position, int removed, int added);
    void contentsColoured(int position, int removed, int added);
    void highlightDocumentLine(const QString& text);
    const Chunk& chunkOf(const QTextBlock& block);
    void applyChunk(const Chunk& chunk, int blockNumber, int blockLength);
    void applyRanges(const std::vector<MarkdownStyleRange>& ranges, int from, int length);
    bool isShown(int blockNumber) const;

    Scope _scope;
    VestrelColors _colors;
    bool _monospace = false;
    QStringList _monoFamilies;
    std::array<QTextCharFormat, 7> _formats;
    // Raised by every change of the text; a chunk scanned under an older one is stale.
    quint64 _generation = 1;
    Chunk _chunk;
    // Document scope: the block numbers the view shows (with a margin), or none yet.
    int _shownFirst = 0;
    int _shownLast = -1;
};
