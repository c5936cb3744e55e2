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
    bool inWord = false;
    for (QChar ch : t) {
        const char16_t c = ch.unicode();
        if (isCjk(c)) {
            ++words;
            inWord = false;
        } else if (isPatternSpace(c)) {
            inWord = false;
        } else if (!inWord) {
            ++words;
            inWord = true;
        }
    }
    return words;
}

int graphemesIn(const QString& text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool looksIndic(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x0900 && c.unicode() <= 0x0DFF)
            return true;
    }
    return false;
}

// "^\[\^([^\]]+)\]:\s*(.*)$" on a trimmed line.
std::optional<std::pair<QString, QString>> footnoteDefinition(QStringView line) {
    if (line.size() < 4 || line[0] != u'[' || line[1] != u'^')
        return std::nullopt;
    const qsizetype close = line.indexOf(u']', 2);
    if (close <= 2 || close + 1 >= line.size() || line[close + 1] != u':')
        return std::nullopt;
    const QStringView rest = line.sliced(skipPatternSpace(line, close + 2));
    if (hasLineTerminator(rest))
        return std::nullopt;
    return std::pair{line.sliced(2, close - 2).toString(), rest.toString()};
}

} // namespace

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

int readingTimeMinutes(const BlockList& blocks) {
    int words = 0;
    bool indic = false;
    for (const BlockPtr& block : blocks) {
        const QString text = block->plainText();
        words += wordsIn(text);
        indic = indic || looksIndic(text);
    }
    const double minutes = double(words) / (indic ? 150.0 : 200.0);
    if (minutes < 1)
        return 1;
    return int(std::round(minutes));
}

FootnoteMap footnotes(const BlockList& blocks) {
    FootnoteMap map;
    QHash<QString, qsizetype> place;
    for (const BlockPtr& block : blocks) {
        const QString md = block->toMarkdown();
        for (QStringView line : QStringView(md).split(u'\n')) {
            auto definition = footnoteDefinition(trim(line));
            if (!definition)
                continue;
            const auto found = place.constFind(definition->first);
            if (found != place.constEnd()) {
                map[*found].second = std::move(definition->second);
            } else {
                place.insert(definition->first, map.size());
                map.append(std::move(*definition));
            }
        }
    }
    return map;
}
