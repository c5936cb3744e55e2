/*
 * Tests single lines against Markdown block patterns with index scans and returns the parts found.
 * Text in the results is held as views into the line passed in, so its storage must outlive them.
 * The functions keep no state; white space and line terminators are judged by the textscan
 * helpers. Some patterns overlap, so the order in which a caller tries them decides what a line
 * becomes: "---" is both a horizontal rule and a one-cell table delimiter row, and a task line is
 * also a list line.
 */
#include "editor_core/parser/block_rules.h"

#include "editor_core/document/text_scan.h"

using namespace textscan;

namespace blockrules {

std::optional<Heading> matchHeading(QStringView line) {
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    // The hashes are counted in full before the limit is applied, so seven of them are no heading
    // rather than level 6 followed by "#". The length test has to precede the index: "##" alone
    // ends the line and is rejected.
    if (hashes == 0 || hashes > 6 || hashes >= line.size() ||
        !isPatternSpace(line[hashes].unicode()))
        return std::nullopt;
    const QStringView rest = line.sliced(skipPatternSpace(line, hashes));
    // The dot of an ECMAScript expression does not match a line terminator, so the rest of the
    // line may not contain one.
    if (hasLineTerminator(rest))
        return std::nullopt;
    return Heading{int(hashes), rest};
}

std::optional<FenceOpening> matchFence(QStringView line) {
    const qsizetype start = skipPatternSpace(line, 0);
    if (start >= line.size())
        return std::nullopt;
    const QChar c = line[start];
    if (c != u'`' && c != u'~')
        return std::nullopt;
    qsizetype end = start;
    while (end < line.size() && line[end] == c)
        ++end;
    if (end - start < 3)
        return std::nullopt;
    const QStringView rest = line.sliced(end);
    if (hasLineTerminator(rest))
        return std::nullopt;
    return FenceOpening{line.sliced(start, end - start), trim(rest)};
}

bool closesFence(QStringView line, char16_t c, qsizetype n) {
    const QStringView left = trimStart(line);
    // Three characters are required whatever n is. With n = 4, a line of three backticks fails and
    // one of five closes the fence; a word after the run fails in the loop below.
    if (left.size() < 3 || left[0] != c || left[1] != c || left[2] != c)
        return false;
    const QStringView trimmed = trimEnd(left);
    if (trimmed.size() < n)
        return false;
    for (QChar ch : trimmed) {
        if (ch != c)
            return false;
    }
    return true;
}

bool isHorizontalRule(QStringView line) {
    const QStringView left = trimStart(line);
    if (left.size() < 3)
        return false;
    const QChar c = left[0];
    if (c != u'-' && c != u'*' && c != u'_')
        return false;
    qsizetype run = 0;
    while (run < left.size() && left[run] == c)
        ++run;
    // Only white space may follow the run, so "- - -" is no rule: its run is 1.
    return run >= 3 && isBlank(left.sliced(run));
}

namespace {
// ":?-{1,}:?" at i; returns the index after it or -1.
qsizetype delimiterCell(QStringView s, qsizetype i) {
    if (i < s.size() && s[i] == u':')
        ++i;
    const qsizetype dashes = i;
    while (i < s.size() && s[i] == u'-')
        ++i;
    if (i == dashes)
        return -1;
    if (i < s.size() && s[i] == u':')
        ++i;
    return i;
}
} // namespace

// Reads an optional bar and one required cell, then bar and cell in turn. In "|---|:-:|" the cells
// end at 4 and 8, and the bar at 8 is followed by the end of the line, which is accepted as a
// closing bar.
bool isTableDelimiterRow(QStringView s) {
    qsizetype i = skipPatternSpace(s, 0);
    if (i < s.size() && s[i] == u'|')
        ++i;
    i = skipPatternSpace(s, i);
    i = delimiterCell(s, i);
    if (i < 0)
        return false;
    for (;;) {
        i = skipPatternSpace(s, i);
        if (i == s.size())
            return true;
        if (s[i] != u'|')
            return false;
        ++i;
        i = skipPatternSpace(s, i);
        if (i == s.size())
            return true; // a closing bar
        i = delimiterCell(s, i);
        if (i < 0)
            return false;
    }
}

int indentColumns(QStringView whiteSpace) {
    // Saturates: a line is never that long, and the count stays an int.
    constexpr int kMax = 1 << 30;
    int columns = 0;
    for (QChar c : whiteSpace) {
        // Space, tab, space counts 1, 4, 5. One step adds at most 4 to a value below kMax, so the
        // int cannot overflow before the check.
        columns = c == u'\t' ? (columns / 4 + 1) * 4 : columns + 1;
        if (columns >= kMax)
            return kMax;
    }
    return columns;
}

std::optional<ListMarker> matchListLine(QStringView line) {
    const qsizetype start = skipPatternSpace(line, 0);
    if (start >= line.size())
        return std::nullopt;
    ListMarker marker;
    qsizetype i = start;
    const QChar c = line[i];
    if (c == u'-' || c == u'*' || c == u'+') {
        ++i;
    } else {
        while (i < line.size() && isAsciiDigit(line[i].unicode()))
            ++i;
        if (i == start || i >= line.size() || line[i] != u'.')
            return std::nullopt;
        marker.ordered = true;
        marker.number = line.sliced(start, i - start);
        ++i;
    }
    // The marker needs white space after it. This keeps "**bold**" and "---" from being list
    // items, while "- " is an item with empty text.
    if (i >= line.size() || !isPatternSpace(line[i].unicode()))
        return std::nullopt;
    marker.indent = indentColumns(line.first(start));
    marker.text = line.sliced(skipPatternSpace(line, i));
    marker.restHasLineTerminator = hasLineTerminator(marker.text);
    return marker;
}

std::optional<TaskLine> matchTaskItem(QStringView line) {
    const qsizetype start = skipPatternSpace(line, 0);
    qsizetype i = start;
    if (i >= line.size())
        return std::nullopt;
    const QChar c = line[i];
    if (c != u'-' && c != u'*' && c != u'+')
        return std::nullopt;
    ++i;
    if (i >= line.size() || !isPatternSpace(line[i].unicode()))
        return std::nullopt;
    i = skipPatternSpace(line, i);
    // i + 3 must be a valid index because the character after the bracket is read below. "- [x]"
    // alone has i = 2 and size 5, so it is rejected here.
    if (i + 3 >= line.size() || line[i] != u'[' || line[i + 2] != u']')
        return std::nullopt;
    const QChar mark = line[i + 1];
    if (mark != u' ' && mark != u'x' && mark != u'X')
        return std::nullopt;
    i += 3;
    if (!isPatternSpace(line[i].unicode()))
        return std::nullopt;
    TaskLine task;
    task.checked = mark != u' ';
    task.indent = indentColumns(line.first(start));
    task.text = line.sliced(skipPatternSpace(line, i));
    task.restHasLineTerminator = hasLineTerminator(task.text);
    return task;
}

std::optional<ImageLine> matchImageBlock(QStringView line) {
    qsizetype i = skipPatternSpace(line, 0);
    if (i + 1 >= line.size() || line[i] != u'!' || line[i + 1] != u'[')
        return std::nullopt;
    const qsizetype altStart = i + 2;
    const qsizetype altEnd = line.indexOf(u']', altStart);
    if (altEnd < 0 || altEnd + 1 >= line.size() || line[altEnd + 1] != u'(')
        return std::nullopt;
    const qsizetype urlStart = altEnd + 2;
    const qsizetype urlEnd = line.indexOf(u')', urlStart);
    // Covers both a missing parenthesis (-1) and an empty address: in "![a]()" both positions are
    // 5.
    if (urlEnd <= urlStart)
        return std::nullopt;
    if (skipPatternSpace(line, urlEnd + 1) != line.size())
        return std::nullopt;
    return ImageLine{line.sliced(altStart, altEnd - altStart),
                     line.sliced(urlStart, urlEnd - urlStart)};
}

std::optional<CalloutMarker> matchCalloutMarker(QStringView line) {
    QStringView t = trimStart(line);
    if (t.size() < 2 || t[0] != u'[' || t[1] != u'!')
        return std::nullopt;
    t = trimEnd(t);
    qsizetype i = 2;
    while (i < t.size() && isAsciiLetter(t[i].unicode()))
        ++i;
    // "[!]" has no letters and stops here with i still 2. The word is returned in its own case,
    // while calloutTypeForWord compares exactly, so a lower-case word has to be converted in
    // between.
    if (i == 2 || i >= t.size() || t[i] != u']')
        return std::nullopt;
    const QStringView rest = t.sliced(skipPatternSpace(t, i + 1));
    if (hasLineTerminator(rest))
        return std::nullopt;
    return CalloutMarker{t.sliced(2, i - 2), trim(rest)};
}

std::optional<CalloutType> calloutTypeForWord(QStringView w) {
    if (w == u"INFO")
        return CalloutType::info;
    if (w == u"WARNING" || w == u"WARN")
        return CalloutType::warning;
    if (w == u"SUCCESS")
        return CalloutType::success;
    if (w == u"ERROR" || w == u"DANGER")
        return CalloutType::error;
    if (w == u"NOTE")
        return CalloutType::note;
    if (w == u"TIP")
        return CalloutType::tip;
    if (w == u"QUESTION")
        return CalloutType::question;
    if (w == u"PULLQUOTE")
        return CalloutType::pullquote;
    return std::nullopt;
}

std::optional<DiagramType> diagramTypeForInfo(const QString& info) {
    const QString lower = info.toLower();
    if (lower == u"mermaid")
        return DiagramType::mermaid;
    if (lower == u"flow" || lower == u"flowchart")
        return DiagramType::flow;
    if (lower == u"sequence" || lower == u"sequencediagram")
        return DiagramType::sequence;
    return std::nullopt;
}

QList<QStringView> splitTableRow(QStringView line) {
    QStringView s = trim(line);
    if (!s.isEmpty() && s.front() == u'|')
        s = s.sliced(1);
    if (!s.isEmpty() && s.back() == u'|')
        s.chop(1);
    QList<QStringView> cells;
    bool inCode = false;
    qsizetype cellStart = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        // The backslash and the character after it are passed over together, so "a \| b | c" gives
        // two cells and an escaped backtick does not toggle inCode.
        if (c == u'\\' && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (c == u'`') {
            inCode = !inCode;
        } else if (c == u'|' && !inCode) {
            cells.append(trim(s.sliced(cellStart, i - cellStart)));
            cellStart = i + 1;
        }
        ++i;
    }
    // The text after the last bar is always added, so the list has at least one entry, even for an
    // empty line.
    cells.append(trim(s.sliced(cellStart)));
    return cells;
}

TableAlign parseAlign(QStringView cell) {
    const QStringView t = trim(cell);
    const bool left = t.startsWith(u':');
    const bool right = t.endsWith(u':');
    if (left && right)
        return TableAlign::center;
    if (right)
        return TableAlign::right;
    if (left)
        return TableAlign::left;
    return TableAlign::none;
}

bool endsParagraph(QStringView line) {
    const qsizetype lead = firstNonTrimSpace(line);
    if (lead == line.size())
        return true;
    if (line[lead] == u'>')
        return true;
    // Table and image lines are not tested, so they do not end a paragraph here; an ordered marker
    // with any number does.
    return matchHeading(line) || matchFence(line) || isHorizontalRule(line) || matchListLine(line);
}

} // namespace blockrules
