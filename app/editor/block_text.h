#pragma once

#include "editor/styled_text.h"
#include "editor_core/document/blocks.h"

#include <QList>
#include <QPair>
#include <QString>

class VestrelBlockRenderer;

// A text run's characters as a laid-out paragraph holds them: every hard break ("\r\n" once) as
// U+2028, so it stays inside the one paragraph, and a U+FFFC of the text itself as U+FFFD, so it
// is never taken for an embed.
QString layoutRunText(QString text);

// The laid-out text of one styled run, as a StyledTextView shows it, and what a copy of part of
// it gives. Positions are those of the view: one per character, one (U+FFFC) per embed, hard
// breaks as U+2028 ("\r\n" counts once).
class RunText {
public:
    RunText() = default;
    explicit RunText(const StyledRun& run);

    const QString& layoutText() const { return _layout; }
    int length() const { return int(_layout.size()); }
    // [start, end) as copied (clamped, either order): embeds by their content, line breaks as
    // "\n". The same text StyledTextView::selectedText gives for that selection.
    QString copyText(int start, int end) const;

private:
    void _collect(const StyledRun& run);

    QString _layout;
    // Each embed's position and the text it copies as, in order of position.
    QList<QPair<int, QString>> _embeds;
};

// The runs of a rendered block's text, one for each text view its row shows in reading order:
// paragraphs and headings, each list item, each code slice, each table cell (row by row), the
// children of quotes and callouts. Decorations (a code block's language, the front-matter label)
// and views that are not text (formulas, diagrams, pictures, rules) give nothing; a toggle gives
// its title, since it comes back folded.
QList<StyledRun> blockTextRuns(const VestrelBlockRenderer& renderer, const Block& block);

// A block's text as a selection across rows sees it: the runs' texts, one after the other, each
// but the last followed by one separator position. Offsets run over the whole.
class BlockText {
public:
    BlockText() = default;
    BlockText(const VestrelBlockRenderer& renderer, const Block& block);

    qsizetype pieceCount() const { return _pieces.size(); }
    const RunText& piece(qsizetype index) const { return _pieces[index]; }
    // Where piece index begins in the block's offsets.
    int pieceStart(qsizetype index) const { return _starts[index]; }
    int length() const { return _length; }
    bool isEmpty() const { return _pieces.isEmpty(); }
    // [start, end) of the block's text as copied: the pieces with some of their own text in the
    // range, joined by "\n".
    QString copyText(int start, int end) const;
    QString copyText() const { return copyText(0, _length); }

private:
    QList<RunText> _pieces;
    QList<int> _starts;
    int _length = 0;
};
