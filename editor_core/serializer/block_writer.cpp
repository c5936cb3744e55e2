// Block writing: each kind's canonical form, paragraph lines escaped where they would read as
// something else, tables, lists, and quoted content written line by line.

#include "editor_core/serializer/markdown_serializer.h"
#include "editor_core/serializer/serializer_internal.h"

#include "editor_core/document/equality.h"
#include "editor_core/document/text_scan.h"
#include "editor_core/parser/block_rules.h"
#include "editor_core/parser/inline_parser.h"
#include "editor_core/parser/markdown_parser.h"

#include <algorithm>
#include <vector>

using namespace textscan;
using namespace blockrules;

namespace mdwrite {

// ---------------------------------------------------------------------------------------------
// Paragraph lines that would read as something else

struct BlockContext {
    bool firstInText = false;  // line 0 of a document or of quoted content
    bool firstInQuote = false; // line 0 of a plain quote's content
    // Nothing follows on the next line: the block is the last of quoted content, or a blank
    // line follows it.
    bool endsText = false;
    // A later line of the same text is exactly "---" (which would close front matter).
    bool fenceLineFollows = false;
};

// Whether a line would open a callout or a toggle on the first line of a quote.
bool opensCallout(QStringView line) {
    const auto callout = matchCalloutMarker(line);
    if (!callout)
        return false;
    const QString word = callout->word.toString().toUpper();
    return word == u"TOGGLE" || calloutTypeForWord(word);
}

// Finds the lines of a written paragraph that would not read back as paragraph text and
// escapes the character that makes them special. Returns false when that character is markup.
bool escapeParagraphLines(Written& w, const BlockContext& context) {
    if (w.md.isEmpty())
        return true;
    const QStringView md = w.md;
    std::vector<qsizetype> fixes;
    bool ok = true;
    qsizetype lineStart = 0;
    qsizetype breakBefore = -1; // a line feed to write before the ")" that ends the paragraph
    // Escapes the character at pos; when that is markup, a backslash before the white space
    // that leads the line takes the line's special meaning away just as well.
    // `blockedTo` ends the markup that makes the line special, when it is longer than one
    // character.
    auto fix = [&](qsizetype pos, qsizetype blockedTo = -1) {
        if (pos < w.md.size() && w.origin[size_t(pos)] == RawText) {
            fixes.push_back(pos);
            return;
        }
        for (qsizetype p = lineStart; p < pos; ++p) {
            if (w.origin[size_t(p)] == RawText) {
                fixes.push_back(p);
                return;
            }
        }
        w.blocked.emplace_back(pos, std::max(pos + 1, blockedTo));
        ok = false;
    };
    for (int k = 0; lineStart <= md.size(); ++k) {
        qsizetype lineEnd = md.indexOf(u'\n', lineStart);
        const bool last = lineEnd < 0;
        if (last)
            lineEnd = md.size();
        const QStringView line = md.sliced(lineStart, lineEnd - lineStart);
        const qsizetype lead = firstNonTrimSpace(line);
        if (lead == line.size()) {
            // A blank line would end the paragraph: escape its first character, or the line
            // feed that ends an empty line.
            if (!(last && line.isEmpty() && k > 0))
                fix(lineStart);
        } else {
            const qsizetype patternLead = lineStart + skipPatternSpace(line, 0);
            if (matchHeading(line))
                fix(lineStart);
            if (matchFence(line))
                fix(patternLead);
            if (line[lead] == u'>')
                fix(lineStart + lead);
            if (isHorizontalRule(line)) {
                // Any text character of the line, escaped, keeps it from being a rule, and so
                // does the line feed that ends it when that is text ("___\").
                qsizetype at = -1;
                for (qsizetype p = lineStart; p < lineEnd && at < 0; ++p) {
                    if (w.origin[size_t(p)] == RawText)
                        at = p;
                }
                if (at < 0 && !last && w.origin[size_t(lineEnd)] == RawText)
                    at = lineEnd;
                if (at >= 0)
                    fixes.push_back(at);
                else
                    fix(lineStart + lead, lineEnd);
            }
            if (auto marker = matchListLine(line)) {
                // The marker's last character, or else the white space after it when that is
                // text (a "*" that closes a span).
                const qsizetype at =
                    marker->ordered ? patternLead + marker->number.size() : patternLead;
                if (w.origin[size_t(at)] != RawText && at + 1 < lineEnd &&
                    w.origin[size_t(at + 1)] == RawText)
                    fix(at + 1);
                else
                    fix(at);
            }
            if (k == 0) {
                const QStringView trimmed = trim(line);
                if (trimmed == u"$$")
                    fix(lineStart + lead);
                if (!last && line.contains(u'|')) {
                    qsizetype nextEnd = md.indexOf(u'\n', lineEnd + 1);
                    if (nextEnd < 0)
                        nextEnd = md.size();
                    const QStringView next = md.sliced(lineEnd + 1, nextEnd - lineEnd - 1);
                    if (isTableDelimiterRow(next)) {
                        // A backslash anywhere in the row keeps it from being a delimiter
                        // row; escapes on the first line would not help, its bar is enough.
                        qsizetype at = -1;
                        for (qsizetype p = lineEnd + 1; p < nextEnd && at < 0; ++p) {
                            if (w.origin[size_t(p)] == RawText)
                                at = p;
                        }
                        if (at >= 0) {
                            fixes.push_back(at);
                        } else {
                            w.blocked.emplace_back(lineEnd + 1, nextEnd);
                            ok = false;
                        }
                    }
                }
                if (matchImageBlock(line)) {
                    // One image alone on the first line would be an image block: escape its "!"
                    // if that is text, else a space around it or the line feed after it. Alone in
                    // the paragraph, its address ends the line instead (the reader trims the line
                    // feed off the address).
                    qsizetype at = -1;
                    if (w.origin[size_t(lineStart + lead)] == RawText)
                        at = lineStart + lead;
                    for (qsizetype p = lineStart; p < lineEnd && at < 0; ++p) {
                        if (w.origin[size_t(p)] == RawText && isPatternSpace(md[p].unicode()))
                            at = p;
                    }
                    if (at < 0 && last && md.endsWith(u')') && w.origin.back() == Markup)
                        breakBefore = lineEnd - 1;
                    else
                        fix(at >= 0 ? at : lineEnd);
                }
                if (context.firstInText && line == u"+++")
                    fix(lineStart);
                if (context.firstInQuote && opensCallout(line))
                    fix(lineStart + lead);
            }
        }
        if (last)
            break;
        lineStart = lineEnd + 1;
    }
    if (!ok)
        return false;
    w.escapeAt(std::move(fixes));
    if (breakBefore >= 0) {
        // Nothing is escaped after it: it ends the only line.
        w.md.insert(w.md.size() - 1, u'\n');
        w.origin.insert(w.origin.end() - 1, Markup);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Leaf blocks

QStringView firstLineOf(QStringView text) {
    const qsizetype end = text.indexOf(u'\n');
    return end < 0 ? text : text.first(end);
}

QString paragraphMarkdown(const ParagraphBlock& block, const BlockContext& context) {
    const QString source = block.source().text();
    if (context.firstInQuote && !source.isNull() && opensCallout(firstLineOf(source))) {
        // Read from a later line of the quote (on the first it would have opened a callout).
        // Where it is still written so, it goes after an empty first line, as it was read.
        BlockContext later = context;
        later.firstInQuote = false;
        later.firstInText = false;
        const QString md = paragraphMarkdown(block, later);
        if (opensCallout(firstLineOf(md)))
            return u'\n' + md;
    }
    Written w = writeInlines(
        block.inlines(), false, [&](Written& w) { return escapeParagraphLines(w, context); },
        source);
    if (context.endsText) {
        // Followed by a line of its own text, the backslash would escape the line feed.
        Written once = w;
        unescapeFinalBackslash(once, block.inlines());
        if (once.md.size() < w.md.size()) {
            const BlockList read = MarkdownParser().parse(once.md).blocks;
            if (read.size() == 1 && read.front()->as<ParagraphBlock>() &&
                sameInlines(read.front()->as<ParagraphBlock>()->inlines(), block.inlines()))
                return once.md;
        }
    }
    return w.md;
}

QString headingMarkdown(const HeadingBlock& block) {
    Written w = writeInlines(
        block.inlines(), false, [](Written& w) { return escapeLeadingSpace(w, patternSpace); },
        block.source().text());
    unescapeFinalBackslash(w, block.inlines());
    return QString(block.level(), u'#') + u' ' + w.md;
}

QString fenced(const QString& info, const QString& content) {
    const QString fence = backtickFence(content);
    QString md = fence;
    // An info string that begins with a backtick would lengthen the fence.
    if (info.startsWith(u'`'))
        md += u' ';
    md += info;
    md += u'\n';
    md += content;
    md += u'\n';
    md += fence;
    return md;
}

QString tableMarkdown(const TableBlock& table) {
    const auto& rows = table.rows();
    if (rows.isEmpty())
        return QString();
    auto rowMarkdown = [&](qsizetype r) {
        QStringList cells;
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            cells.append(cellMarkdown(rows[r][c], table.cellSource(r, c), c + 1 == rows[r].size()));
        return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QString md = rowMarkdown(0);
    md += QStringLiteral("\n| ");
    for (qsizetype i = 0; i < table.aligns().size(); ++i) {
        if (i > 0)
            md += QStringLiteral(" | ");
        switch (table.aligns()[i]) {
        case TableAlign::left:
            md += QStringLiteral(":---");
            break;
        case TableAlign::center:
            md += QStringLiteral(":---:");
            break;
        case TableAlign::right:
            md += QStringLiteral("---:");
            break;
        case TableAlign::none:
            md += QStringLiteral("---");
            break;
        }
    }
    md += QStringLiteral(" |");
    for (qsizetype r = 1; r < rows.size(); ++r) {
        md += u'\n';
        md += rowMarkdown(r);
    }
    return trimEnd(md).toString();
}

Written itemText(const InlineList& inlines, bool firstBullet, const SourceText& source) {
    Written w = writeInlines(
        inlines, false,
        [&](Written& w) {
            if (!escapeLeadingSpace(w, patternSpace))
                return false;
            // "- [ ] x" as the first line would start a task list.
            if (firstBullet && isTaskLine(QStringLiteral("- ") + w.md)) {
                if (w.origin.front() != RawText)
                    return false;
                w.escapeAt({0});
            }
            return true;
        },
        source.text());
    // Each item is read from its own line.
    unescapeFinalBackslash(w, inlines);
    return w;
}

// The text of a list's last line loses its trailing white space; a backslash that escaped the
// first of it would then end the line and read as text, so it goes too.
QString lastItemText(Written w) {
    qsizetype end = w.md.size();
    while (end > 0 && isTrimSpace(w.md[end - 1].unicode()))
        --end;
    if (end < w.md.size() && end > 0 && w.origin[size_t(end - 1)] == EscapeMark)
        --end;
    w.md.truncate(end);
    return std::move(w.md);
}

// The lines of a list or task list: each item at its indent, after its marker. Ordered items
// are numbered per level: the first item has the list's start, a level opened under a new
// parent starts again at 1. An item with nothing to write leaves its marker alone.
template <class Items, class Marker>
QString itemLines(const Items& items, qint64 start, bool firstBullet, Marker marker) {
    QString md;
    const QList<qint64> numbers = itemNumbers(itemLevels(items), qint64(start));
    qsizetype firstLineEnd = -1;
    for (qsizetype k = 0; k < items.size(); ++k) {
        if (k > 0)
            md += u'\n';
        const qsizetype lineStart = md.size();
        md += QString(items[k].indent, u' ');
        const qsizetype markerAt = md.size();
        md += marker(items[k], numbers[k]);
        const QString text =
            k + 1 == items.size()
                ? lastItemText(
                      itemText(items[k].inlines(), firstBullet && k == 0, items[k].source()))
                : itemText(items[k].inlines(), firstBullet && k == 0, items[k].source()).md;
        if (!text.isEmpty() || k + 1 < items.size()) {
            md += u' ';
            md += text;
        }
        if (k == 0)
            firstLineEnd = md.size();
        // A first line holding a bar over a second line such as "- " or "- | -" would read
        // as a table; the second item's marker is then "*", which no delimiter row holds.
        if (k == 1 && firstBullet && QStringView(md).first(firstLineEnd).contains(u'|') &&
            isTableDelimiterRow(trimEnd(QStringView(md).sliced(lineStart))))
            md[markerAt] = u'*';
    }
    return md;
}

QString listMarkdown(const ListBlock& list) {
    const bool ordered = list.ordered();
    return itemLines(list.items(), list.start(), !ordered, [&](const ListItem&, qint64 number) {
        return ordered ? QString::number(number) + u'.' : QStringLiteral("-");
    });
}

QString taskListMarkdown(const TaskListBlock& list) {
    return itemLines(list.items(), 1, false, [](const TaskItem& item, qint64) {
        return item.checked ? QStringLiteral("- [x]") : QStringLiteral("- [ ]");
    });
}

QString leafMarkdown(const Block& block, const BlockContext& context) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        return paragraphMarkdown(*block.as<ParagraphBlock>(), context);
    case BlockKind::Heading:
        return headingMarkdown(*block.as<HeadingBlock>());
    case BlockKind::Code: {
        const auto* code = block.as<CodeBlock>();
        return fenced(code->language(), code->code());
    }
    case BlockKind::Diagram: {
        const auto* diagram = block.as<DiagramBlock>();
        return fenced(valueName(diagram->type()), diagram->source());
    }
    case BlockKind::Math: {
        // Empty TeX is written without the blank line between the fences: in quoted content
        // that line would end the paragraph before it, whose text then takes the opening fence.
        const QString& tex = block.as<MathBlock>()->tex();
        return tex.isEmpty() ? QStringLiteral("$$\n$$")
                             : QStringLiteral("$$\n") + tex + QStringLiteral("\n$$");
    }
    case BlockKind::Image: {
        const auto* image = block.as<ImageBlock>();
        return QStringLiteral("![") + image->alt().value_or(QString()) + QStringLiteral("](") +
               image->url() + u')';
    }
    case BlockKind::HorizontalRule:
        // At line 0, "---" would open front matter if a later line is "---" too.
        return context.firstInText && context.fenceLineFollows ? QStringLiteral("----")
                                                               : QStringLiteral("---");
    case BlockKind::FrontMatter: {
        const auto* front = block.as<FrontMatterBlock>();
        const QString fence = front->format() == FrontMatterFormat::yaml ? QStringLiteral("---")
                                                                         : QStringLiteral("+++");
        return fence + u'\n' + front->raw() + u'\n' + fence;
    }
    case BlockKind::Table:
        return tableMarkdown(*block.as<TableBlock>());
    case BlockKind::List:
        return listMarkdown(*block.as<ListBlock>());
    case BlockKind::TaskList:
        return taskListMarkdown(*block.as<TaskListBlock>());
    case BlockKind::Quote:
    case BlockKind::Callout:
    case BlockKind::Toggle:
        break;
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Documents and quoted content

// Whether a container holds, at any depth, a container with more than one child: those
// children are joined by one line feed and may read back merged.
bool holdsJoinedChildren(const Block& root) {
    std::vector<const Block*> pending{&root};
    while (!pending.empty()) {
        const BlockList* children = pending.back()->childList();
        pending.pop_back();
        if (!children)
            continue;
        if (children->size() > 1)
            return true;
        for (const BlockPtr& child : *children)
            pending.push_back(child.get());
    }
    return false;
}

// A top-level container whose children are joined: what it reads back as may write
// differently (an empty quote between two others reads as the blank line that parts them,
// and once merged they part differently), so the text is written and read again until it
// stops changing. Saving that text again then gives the same text.
QString settledContainerMarkdown(const Block& block, bool asFirstInText) {
    constexpr int kRounds = 8;
    const BlockList single{std::shared_ptr<const Block>(std::shared_ptr<const Block>(), &block)};
    Emitter first;
    writeBlocks(single, first, true, asFirstInText, false);
    QString text = first.take();
    for (int round = 0; round < kRounds; ++round) {
        const BlockList reread = MarkdownParser().parse(text).blocks;
        Emitter again;
        writeBlocks(reread, again, true, asFirstInText, false);
        QString next = again.take();
        if (next == text)
            break;
        text = std::move(next);
    }
    return text;
}

// Whether a line exactly "---" follows block `index` in the text its list is written to: a rule
// writes one, and so may the content of code, diagrams and math. Quoted lines are prefixed.
bool fenceLineFollows(const BlockList& blocks, qsizetype index) {
    const auto hasFenceLine = [](QStringView text) {
        for (QStringView line : text.tokenize(u'\n')) {
            while (line.endsWith(u'\r'))
                line.chop(1);
            if (line == u"---")
                return true;
        }
        return false;
    };
    for (qsizetype j = index + 1; j < blocks.size(); ++j) {
        const Block& block = *blocks[j];
        switch (block.kind()) {
        case BlockKind::HorizontalRule:
            return true;
        case BlockKind::Code:
            if (hasFenceLine(block.as<CodeBlock>()->code()))
                return true;
            break;
        case BlockKind::Diagram:
            if (hasFenceLine(block.as<DiagramBlock>()->source()))
                return true;
            break;
        case BlockKind::Math:
            if (hasFenceLine(block.as<MathBlock>()->tex()))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool isEmptyParagraph(const Block& block) {
    const auto* paragraph = block.as<ParagraphBlock>();
    return paragraph && paragraph->inlines().isEmpty();
}

// Whether two neighbours in quoted content, written on consecutive lines, would read back as
// one block (two paragraphs, a paragraph and a table row, two lists of a kind, two quotes):
// then an empty quoted line parts them.
bool mergesWhenJoined(const Block& before, const Block& after) {
    if (isEmptyParagraph(before) || isEmptyParagraph(after))
        return false; // an empty paragraph is written as an empty line already
    switch (before.kind()) {
    case BlockKind::Paragraph:
        return after.kind() == BlockKind::Paragraph || after.kind() == BlockKind::Table ||
               after.kind() == BlockKind::Math || after.kind() == BlockKind::Image;
    case BlockKind::Table:
        return true; // any next line holding a bar would be a row
    case BlockKind::List:
        return (after.kind() == BlockKind::List &&
                after.as<ListBlock>()->ordered() == before.as<ListBlock>()->ordered()) ||
               (after.kind() == BlockKind::TaskList && !before.as<ListBlock>()->ordered());
    case BlockKind::TaskList:
        return after.kind() == BlockKind::TaskList;
    case BlockKind::Quote:
    case BlockKind::Callout:
    case BlockKind::Toggle:
        return after.childList() != nullptr;
    default:
        return false;
    }
}

void writeBlocks(const BlockList& blocks, Emitter& out, bool document, bool asFirstInText,
                 bool settleJoins) {
    struct Frame {
        const BlockList* list;
        qsizetype index;
        bool document;
        bool plainQuote;
    };
    std::vector<Frame> stack;
    stack.push_back({&blocks, 0, document, false});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.index >= f.list->size()) {
            const bool container = !f.document;
            stack.pop_back();
            if (container)
                out.endQuote();
            continue;
        }
        const qsizetype index = f.index++;
        if (index > 0) {
            out.newline();
            const Block& before = *f.list->at(index - 1);
            if (f.document ? before.kind() != BlockKind::FrontMatter
                           : mergesWhenJoined(before, *f.list->at(index)))
                out.newline();
        }
        const Block& block = *f.list->at(index);
        if (settleJoins && stack.size() == 1 && block.childList() && holdsJoinedChildren(block)) {
            out.written(settledContainerMarkdown(block, index == 0 && asFirstInText));
            continue;
        }
        BlockContext context;
        context.firstInText = index == 0 && (asFirstInText || stack.size() > 1);
        context.firstInQuote = index == 0 && f.plainQuote;
        context.endsText = f.document || index + 1 == f.list->size() ||
                           mergesWhenJoined(block, *f.list->at(index + 1));
        if (context.firstInText && block.kind() == BlockKind::HorizontalRule)
            context.fenceLineFollows = fenceLineFollows(*f.list, index);
        switch (block.kind()) {
        case BlockKind::Quote:
            out.beginQuoteHere();
            stack.push_back({block.childList(), 0, false, true});
            break;
        case BlockKind::Callout: {
            const auto* callout = block.as<CalloutBlock>();
            QString header =
                QStringLiteral("> [!") + QString(valueName(callout->type())).toUpper() + u']';
            if (callout->title())
                header += u' ' + *callout->title();
            out.text(header);
            out.beginQuoteOnNextLine();
            stack.push_back({block.childList(), 0, false, false});
            break;
        }
        case BlockKind::Toggle:
            out.text(QStringLiteral("> [!TOGGLE] ") + block.as<ToggleBlock>()->title());
            out.beginQuoteOnNextLine();
            stack.push_back({block.childList(), 0, false, false});
            break;
        default:
            out.text(leafMarkdown(block, context));
            break;
        }
    }
}

} // namespace mdwrite
