#pragma once

#include "editor_core/document/enums.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The line patterns of the block reader, as hand-written scanners with the meaning of the
// reader's ECMAScript expressions (see the table in tests/core/tst_block_rules.cpp). The writer
// uses the same functions to check that what it writes reads back as intended.
namespace blockrules {

struct Heading {
    int level = 0;
    QStringView text; // after the white space that follows the hashes, not trimmed
};
// "^(#{1,6})\s+(.*)$"
std::optional<Heading> matchHeading(QStringView line);

struct FenceOpening {
    QStringView run;  // three or more backticks or tildes
    QStringView info; // the rest of the line, trimmed
};
// "^(\s*)(`{3,}|~{3,})(.*)$"
std::optional<FenceOpening> matchFence(QStringView line);
// Whether `line` closes a fence of n characters c.
bool closesFence(QStringView line, char16_t c, qsizetype n);

// "^(-{3,}|\*{3,}|_{3,})$" on the trimmed line.
bool isHorizontalRule(QStringView line);

// "^\s*\|?\s*:?-{1,}:?\s*(\|\s*:?-{1,}:?\s*)*\|?\s*$"
bool isTableDelimiterRow(QStringView line);

// The columns the white space at the start of a line takes: a tab advances to the next multiple
// of 4, every other white-space character takes one.
int indentColumns(QStringView whiteSpace);

struct ListMarker {
    bool ordered = false;
    int indent = 0;                     // the white space before the marker, in columns
    QStringView number;                 // the digits of an ordered marker
    QStringView text;                   // the item text: the rest after the white space
    bool restHasLineTerminator = false; // then only the list-line expression matches
};
// "^\s*([-*+]|\d+\.)\s+" (and the item expression "...(.*)$").
std::optional<ListMarker> matchListLine(QStringView line);

struct TaskLine {
    bool checked = false;
    int indent = 0; // the white space before the marker, in columns
    QStringView text;
    bool restHasLineTerminator = false;
};
// "^\s*[-*+]\s+\[([ xX])\]\s+" (and the item expression "...(.*)$").
std::optional<TaskLine> matchTaskItem(QStringView line);
inline bool isTaskLine(QStringView line) {
    return matchTaskItem(line).has_value();
}

struct ImageLine {
    QStringView alt;
    QStringView url;
};
// "^\s*!\[([^\]]*)\]\(([^)]+)\)\s*$"
std::optional<ImageLine> matchImageBlock(QStringView line);

struct CalloutMarker {
    QStringView word;
    QStringView title; // trimmed
};
// "^\[!([A-Za-z]+)\]\s*(.*)$" on the trimmed line.
std::optional<CalloutMarker> matchCalloutMarker(QStringView line);
// The callout type an upper-case word names.
std::optional<CalloutType> calloutTypeForWord(QStringView upperWord);

// The diagram type a fence info string names, in any letter case.
std::optional<DiagramType> diagramTypeForInfo(const QString& info);

// A table row's cells, trimmed. Escaped characters stay escaped; bars inside code spans do not
// split.
QList<QStringView> splitTableRow(QStringView line);
TableAlign parseAlign(QStringView cell);

// Whether a line ends a paragraph that is being read (it is not part of it).
bool endsParagraph(QStringView line);

} // namespace blockrules
