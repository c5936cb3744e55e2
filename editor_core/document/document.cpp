/*
 * Counts words, characters and reading minutes over lists of blocks and collects the footnote
 * definitions found in them. The document's member functions pass its blocks to free functions,
 * which go block by block, reading plain text for the counts and Markdown for the footnotes. Two
 * caches do the same work for successive versions of a list: they key entries on a block's address
 * and hold a reference to the block. The footnote search looks for a caret first, so a block
 * without one is not written out as Markdown. Caches and free functions share the per-block
 * helpers, so a changed counting rule reaches both.
 */
#include "editor_core/document/document.h"

#include "editor_core/document/text_scan.h"
#include "editor_core/parser/markdown_parser.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <cmath>

using namespace textscan;

VestrelDocument VestrelDocument::fromMarkdown(const QString& markdown,
                                              std::optional<QString> filePath) {
    return MarkdownParser().parse(markdown, std::move(filePath));
}

int VestrelDocument::wordCount() const {
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no list.
    return ::wordCount(blocks);
}
int VestrelDocument::characterCount() const {
    return ::characterCount(blocks);
}
int VestrelDocument::readingTimeMinutes() const {
    return ::readingTimeMinutes(blocks);
}
FootnoteMap VestrelDocument::footnotes() const {
    return ::footnotes(blocks);
}

namespace {

// Tests one UTF-16 unit. The ranges take in kana, ideographs and half-width katakana but not
// Hangul, so Korean text is split on its white space like Latin text.
bool isCjk(char16_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF66 && c <= 0xFF9F);
}

// Each CJK character is a word; the rest splits on runs of white space.
int wordsIn(QStringView text) {
    const QStringView t = trim(text);
    if (t.isEmpty())
        return 0;
    int words = 0;
    // True while the loop is inside a run that has already been counted, so a word counts once, at
    // its first character.
    bool inWord = false;
    for (QChar ch : t) {
        const char16_t c = ch.unicode();
        if (isCjk(c)) {
            ++words;
            // A CJK character also ends the run before it, so letters that follow start a new
            // word: "ab漢字cd" gives ab, 漢, 字 and cd, four words.
            inWord = false;
        } else if (isTrimSpace(c)) {
            inWord = false;
        } else if (!inWord) {
            ++words;
            inWord = true;
        }
    }
    return words;
}

// Needs 0 <= i < text.size(). A surrogate without its partner comes back as its own value, so
// malformed text still gives a result.
char32_t codePointAt(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

// Needs 1 <= i <= text.size(), as it reads the unit just before i, and the one before that when
// the two form a pair.
char32_t codePointBefore(QStringView text, qsizetype i) {
    const QChar c = text[i - 1];
    if (c.isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[i - 2], c);
    return c.unicode();
}

// Goes by whole ranges, wider than the emoji themselves. That is enough here, because
// isFalseBoundary asks only about a character that follows a zero width joiner.
bool isPictographic(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || c == 0x00A9 || c == 0x00AE || c == 0x203C ||
           c == 0x2049 || c == 0x2122 || c == 0x2139 || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x25FF);
}

bool isRegionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether the toolkit's grapheme finder put a boundary where no user-perceived character
// ends. After some scripts (Bengali, for one) it breaks inside a surrogate pair and between
// an emoji and its modifier; no boundary ever falls inside a surrogate pair, before a zero
// width joiner, a variation selector, a keycap or a skin-tone modifier, between a joiner and
// the pictograph it joins, or inside a flag's pair of regional indicators.
bool isFalseBoundary(QStringView text, qsizetype p) {
    // The ends of the text are true boundaries. Accepting p == size is what lets the last grapheme
    // be counted, and the check keeps the reads at p and p - 1 in range.
    if (p <= 0 || p >= text.size())
        return false;
    // This must come before the code points are read: past it, p is not inside a pair, so the two
    // helpers see the whole characters on either side.
    if (text[p].isLowSurrogate() && text[p - 1].isHighSurrogate())
        return true;
    const char32_t next = codePointAt(text, p);
    // These characters attach to the one before them. A thumbs-up with a skin tone takes four
    // units: a boundary at 2 is refused and the one at 4, the end, counts, giving one character.
    if ((next >= 0x1F3FB && next <= 0x1F3FF) || next == 0x200D || next == 0xFE0F ||
        next == 0xFE0E || next == 0x20E3 || (next >= 0xE0020 && next <= 0xE007F))
        return true;
    const char32_t before = codePointBefore(text, p);
    if (isRegionalIndicator(next) && isRegionalIndicator(before)) {
        // Flags pair regional indicators from the start of their run.
        int run = 0;
        // Steps back two units at a time, since a regional indicator lies above U+FFFF and so
        // takes a surrogate pair.
        for (qsizetype i = p; i > 0 && isRegionalIndicator(codePointBefore(text, i)); i -= 2)
            ++run;
        // An odd count before p means p would split a flag. In a run of four indicators, the
        // boundary after the first (run 1) is false, the one after the second (run 2) is true, and
        // the one after the third (run 3) is false.
        return run % 2 == 1;
    }
    return before == 0x200D && isPictographic(next);
}

// Takes a QString rather than a view because the boundary finder is built from one.
int graphemesIn(const QString& text) {
    if (text.isEmpty())
        return 0;
    // Below U+0300 (where combining marks start) every character is a grapheme of its own,
    // but for a carriage return and the line feed after it: no need for the boundary finder.
    qsizetype crlf = 0;
    bool simple = true;
    // Stops at the first character at or above U+0300. The count of line ends is then incomplete,
    // but it is used only when the whole text was simple.
    for (qsizetype i = 0; i < text.size() && simple; ++i) {
        const char16_t c = text[i].unicode();
        simple = c < 0x300;
        if (c == u'\n' && i > 0 && text[i - 1] == u'\r')
            ++crlf;
    }
    // Each carriage return and line feed pair is two units but one grapheme: "a\r\nb" has 4 units
    // and 1 pair, so 3 characters.
    if (simple)
        return int(text.size() - crlf);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype p;
    // The finder returns the end of each grapheme in turn and -1 after the last, so counting the
    // accepted boundaries counts the graphemes.
    while ((p = finder.toNextBoundary()) > 0) {
        if (!isFalseBoundary(text, p))
            ++count;
    }
    return count;
}

// One character in the range is enough, and the callers then apply the slower reading speed to the
// whole list of blocks, not just to this text.
bool looksIndic(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x0900 && c.unicode() <= 0x0DFF)
            return true;
    }
    return false;
}

// "^\[\^([^\]]+)\]:\s*(.*)$" on a trimmed line.
std::optional<std::pair<QString, QString>> footnoteDefinition(QStringView line) {
    // The shortest text that can pass here, "[^a]", still fails below for want of a colon; the
    // size check makes the reads of the first two characters valid.
    if (line.size() < 4 || line[0] != u'[' || line[1] != u'^')
        return std::nullopt;
    const qsizetype close = line.indexOf(u']', 2);
    // A close of -1 means there is no bracket and 2 means an empty label. For "[^a]: note", close
    // is 3, the colon is at 4, the label is one character long and the text is looked for from 5
    // on.
    if (close <= 2 || close + 1 >= line.size() || line[close + 1] != u':')
        return std::nullopt;
    const QStringView rest = line.sliced(skipPatternSpace(line, close + 2));
    // The pattern's dot does not match a line terminator. The caller splits on line feeds alone,
    // so another kind of terminator can still be inside the line.
    if (hasLineTerminator(rest))
        return std::nullopt;
    return std::pair{line.sliced(2, close - 2).toString(), rest.toString()};
}

} // namespace

// Blocks are counted apart, so a word never runs on from one block into the next.
int wordCount(const BlockList& blocks) {
    int total = 0;
    for (const BlockPtr& block : blocks)
        total += wordsIn(block->plainText());
    return total;
}

int characterCount(const BlockList& blocks) {
    int total = 0;
    for (const BlockPtr& block : blocks)
        total += graphemesIn(block->plainText());
    return total;
}

namespace {

// An empty document still reads as one minute. Above that, halves round up: 500 words at 200 a
// minute are 2.5, so 3, while the same 500 in an Indic text at 150 are 3.33, also 3.
int minutesToRead(int words, bool indic) {
    const double minutes = double(words) / (indic ? 150.0 : 200.0);
    if (minutes < 1)
        return 1;
    return int(std::round(minutes));
}

} // namespace

int readingTimeMinutes(const BlockList& blocks) {
    int words = 0;
    bool indic = false;
    for (const BlockPtr& block : blocks) {
        // The text is built once per block and serves both the word count and the script test.
        const QString text = block->plainText();
        words += wordsIn(text);
        indic = indic || looksIndic(text);
    }
    return minutesToRead(words, indic);
}

BlockStatsCache::Totals BlockStatsCache::totals(const BlockList& blocks) {
    Totals totals;
    bool indic = false;
    for (const BlockPtr& block : blocks) {
        // The address can serve as the key because the entry holds a reference to its block: the
        // block cannot be freed and its address reused while the entry exists. A block that stands
        // twice in the list is computed once but added to the totals twice.
        auto found = _counts.constFind(block.get());
        if (found == _counts.cend()) {
            const QString text = block->plainText();
            found = _counts.insert(
                block.get(), Counts{block, wordsIn(text), graphemesIn(text), looksIndic(text)});
        }
        totals.words += found->words;
        totals.characters += found->characters;
        indic = indic || found->indic;
    }
    // Worked out from the sums, not per block, since the one-minute minimum and the rounding would
    // otherwise add up over many short blocks.
    totals.readingMinutes = minutesToRead(totals.words, indic);
    // Blocks edited away stay cached for a while (an undo brings them back); once they
    // outnumber the current ones the cache keeps only the current list's.
    if (_counts.size() > 2 * blocks.size() + 64) {
        QHash<const Block*, Counts> kept;
        kept.reserve(blocks.size());
        for (const BlockPtr& block : blocks) {
            const auto found = _counts.constFind(block.get());
            if (found != _counts.cend())
                kept.insert(block.get(), *found);
        }
        // Replacing the table drops the references to blocks no longer in the list; entries copied
        // into the new one keep theirs.
        _counts = std::move(kept);
    }
    return totals;
}

namespace {

bool hasCaret(QStringView text) {
    return text.contains(u'^');
}

bool hasCaret(const QString& text) {
    return text.contains(u'^');
}

bool hasCaret(const SourceText& source) {
    // A byte search is exact: in UTF-8 the bytes of a multi-byte character are all above the ASCII
    // range, so none can be mistaken for a caret.
    return source.utf8().contains('^');
}

bool hasCaret(const std::optional<QString>& text) {
    return text && hasCaret(*text);
}

// Whether inline nodes could write a caret: one in their text, or a superscript or footnote
// reference (whose Markdown has one).
bool inlinesHaveCaret(const InlineList& nodes) {
    // An explicit stack instead of recursion, so deep nesting does not use up the call stack.
    // Lists come off it out of document order, which does not matter when the question is only
    // whether a caret exists.
    std::vector<const InlineList*> pending{&nodes};
    while (!pending.empty()) {
        const InlineList* list = pending.back();
        pending.pop_back();
        for (const InlinePtr& node : *list) {
            switch (node->kind()) {
            case InlineKind::Superscript:
            case InlineKind::FootnoteRef:
                return true;
            case InlineKind::Text:
                if (hasCaret(node->as<TextNode>()->text()))
                    return true;
                break;
            case InlineKind::CodeSpan:
                if (hasCaret(node->as<CodeSpanNode>()->code()))
                    return true;
                break;
            case InlineKind::MathSpan:
                if (hasCaret(node->as<MathSpanNode>()->tex()))
                    return true;
                break;
            case InlineKind::Link: {
                const auto* link = node->as<LinkNode>();
                if (hasCaret(link->url()) || hasCaret(link->title()))
                    return true;
                break;
            }
            case InlineKind::ImageInline: {
                const auto* image = node->as<ImageInlineNode>();
                if (hasCaret(image->url()) || hasCaret(image->alt()))
                    return true;
                break;
            }
            case InlineKind::WikiLink: {
                const auto* wiki = node->as<WikiLinkNode>();
                if (hasCaret(wiki->target()) || hasCaret(wiki->alias()))
                    return true;
                break;
            }
            case InlineKind::Kbd:
                if (hasCaret(node->as<KbdNode>()->text()))
                    return true;
                break;
            // Other kinds have nothing checked of their own here; their children are still visited
            // below.
            default:
                break;
            }
            if (const InlineList* children = node->childList())
                pending.push_back(children);
        }
    }
    return false;
}

// Content read on use has nodes made only of its source's characters, so its source tells.
bool contentHasCaret(const InlineContent& content) {
    // The source is tested first, and nodes() is called only for content that is not read on use,
    // so this check does not itself ask for such content to be parsed.
    return hasCaret(content.source()) ||
           (!content.isReadOnUse() && inlinesHaveCaret(content.nodes()));
}

// Whether a block's Markdown could hold a footnote definition, which starts "[^": false when
// nothing in the block, nor the text it was read from, has a caret. Far cheaper than writing
// the block out, which most blocks then need not be.
bool mayDefineFootnotes(const Block& block) {
    // A wrong true costs one needless write of the block, but a wrong false would lose its
    // footnotes. A new block kind or text field that reaches the Markdown must therefore be
    // checked here too.
    std::vector<const Block*> pending{&block};
    while (!pending.empty()) {
        const Block* current = pending.back();
        pending.pop_back();
        switch (current->kind()) {
        case BlockKind::Paragraph: {
            const auto* paragraph = current->as<ParagraphBlock>();
            if (contentHasCaret(paragraph->content()))
                return true;
            break;
        }
        case BlockKind::Heading: {
            const auto* heading = current->as<HeadingBlock>();
            if (contentHasCaret(heading->content()))
                return true;
            break;
        }
        case BlockKind::Code: {
            const auto* code = current->as<CodeBlock>();
            if (hasCaret(code->code()) || hasCaret(code->language()))
                return true;
            break;
        }
        case BlockKind::Table: {
            const auto* table = current->as<TableBlock>();
            for (const QList<SourceText>& row : table->cellSources())
                for (const SourceText& cell : row)
                    if (hasCaret(cell))
                        return true;
            // As with inline content, the cell sources already checked answer for a table read on
            // use, so its rows are not asked for.
            if (table->isReadOnUse())
                break;
            for (const TableRow& row : table->rows())
                for (const InlineList& cell : row)
                    if (inlinesHaveCaret(cell))
                        return true;
            break;
        }
        case BlockKind::Image: {
            const auto* image = current->as<ImageBlock>();
            if (hasCaret(image->url()) || hasCaret(image->alt()))
                return true;
            break;
        }
        case BlockKind::Math:
            if (hasCaret(current->as<MathBlock>()->tex()))
                return true;
            break;
        case BlockKind::Diagram:
            if (hasCaret(current->as<DiagramBlock>()->source()))
                return true;
            break;
        case BlockKind::List:
            for (const ListItem& item : current->as<ListBlock>()->items())
                if (contentHasCaret(item.content))
                    return true;
            break;
        case BlockKind::TaskList:
            for (const TaskItem& item : current->as<TaskListBlock>()->items())
                if (contentHasCaret(item.content))
                    return true;
            break;
        case BlockKind::Callout:
            if (hasCaret(current->as<CalloutBlock>()->title()))
                return true;
            break;
        case BlockKind::Toggle:
            if (hasCaret(current->as<ToggleBlock>()->title()))
                return true;
            break;
        case BlockKind::FrontMatter:
            if (hasCaret(current->as<FrontMatterBlock>()->raw()))
                return true;
            break;
        // These have no text of their own to check; what a quote contains is reached through its
        // child list.
        case BlockKind::Quote:
        case BlockKind::HorizontalRule:
            break;
        }
        if (const BlockList* children = current->childList())
            for (const BlockPtr& child : *children)
                pending.push_back(child.get());
    }
    return false;
}

// The footnote definitions one block holds, in order.
FootnoteMap definitionsIn(const Block& block) {
    FootnoteMap definitions;
    if (!mayDefineFootnotes(block))
        return definitions;
    // Must outlive the loop, whose lines are views into it. The definitions are copied into
    // strings of their own before it goes.
    const QString md = block.toMarkdown();
    for (QStringView line : QStringView(md).split(u'\n')) {
        // Trimming lets an indented definition match, such as one written inside a list-like
        // container.
        if (auto definition = footnoteDefinition(trim(line)))
            definitions.append(std::move(*definition));
    }
    return definitions;
}

// Adds one block's definitions to the map: a label defined again keeps its first place and
// takes the later text.
void addDefinitions(FootnoteMap& map, QHash<QString, qsizetype>& place,
                    const FootnoteMap& definitions) {
    for (const auto& definition : definitions) {
        const auto found = place.constFind(definition.first);
        if (found != place.constEnd()) {
            map[*found].second = definition.second;
        } else {
            place.insert(definition.first, map.size());
            map.append(definition);
        }
    }
}

} // namespace

FootnoteMap footnotes(const BlockList& blocks) {
    FootnoteMap map;
    QHash<QString, qsizetype> place;
    for (const BlockPtr& block : blocks)
        addDefinitions(map, place, definitionsIn(*block));
    return map;
}

FootnoteMap FootnoteCache::footnotes(const BlockList& blocks) {
    FootnoteMap map;
    QHash<QString, qsizetype> place;
    for (const BlockPtr& block : blocks) {
        // The mark lives on the block, so a block once found to have no definitions is skipped
        // without a lookup. Relaxed order is enough, as the mark depends on the block alone and no
        // other data is handed over through it.
        if (block->_footnotes.load(std::memory_order_relaxed) == Block::kNoFootnotes)
            continue;
        auto found = _definitions.constFind(block.get());
        if (found == _definitions.cend()) {
            // Also reached for a block marked as having definitions but absent from this cache,
            // for instance after its entry was dropped; it is then read again.
            FootnoteMap definitions = definitionsIn(*block);
            block->_footnotes.store(definitions.isEmpty() ? Block::kNoFootnotes
                                                          : Block::kHasFootnotes,
                                    std::memory_order_relaxed);
            // Blocks without definitions get no entry; the mark just stored is all that is kept
            // about them.
            if (definitions.isEmpty())
                continue;
            found = _definitions.insert(block.get(), Entry{block, std::move(definitions)});
        }
        addDefinitions(map, place, found->definitions);
    }
    if (_definitions.size() > 2 * blocks.size() + 64) {
        QHash<const Block*, Entry> kept;
        kept.reserve(blocks.size());
        for (const BlockPtr& block : blocks) {
            const auto found = _definitions.constFind(block.get());
            // Most lists contain blocks that have no entry, so a miss is normal here.
            if (found != _definitions.cend())
                kept.insert(block.get(), *found);
        }
        _definitions = std::move(kept);
    }
    return map;
}
