#pragma once

// The writer's pieces shared by its units (inline writing, block writing, preserving saves);
// nothing outside editor_core/serializer includes this.

#include "editor_core/document/blocks.h"
#include "editor_core/document/inline_nodes.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace mdwrite {

// Where each written character came from; only characters of text nodes may be escaped later.
enum Origin : quint8 { Markup, RawText, EscapeMark, EscapedText };

struct Written {
    QString md;
    std::vector<quint8> origin;
    // The marks written for bold and italic spans: start, length and node.
    struct Mark {
        qsizetype at;
        qsizetype length;
        const InlineNode* node;
        const InlineList* siblings; // the list holding the node
    };
    std::vector<Mark> marks;
    // Ranges [from, to) of markup that the surrounding block would misread.
    std::vector<std::pair<qsizetype, qsizetype>> blocked;
    // Link labels: the position of the opening "[" and of the "]" that closes the label.
    std::vector<std::pair<qsizetype, qsizetype>> labels;

    void emphasisMark(QStringView s, const InlineNode* node, const InlineList* siblings) {
        marks.push_back({md.size(), s.size(), node, siblings});
        markup(s);
    }

    void markup(QStringView s) {
        md += s;
        origin.insert(origin.end(), size_t(s.size()), Markup);
    }
    void raw(QChar c) {
        md += c;
        origin.push_back(RawText);
    }
    void escaped(QChar c) {
        md += u'\\';
        md += c;
        origin.push_back(EscapeMark);
        origin.push_back(EscapedText);
    }
    // Escapes the raw text characters at the given positions.
    void escapeAt(std::vector<qsizetype> positions) {
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        if (positions.empty())
            return;
        // One pass: a long paragraph may need an escape on every line.
        QString escapedMd;
        escapedMd.reserve(md.size() + qsizetype(positions.size()));
        std::vector<quint8> escapedOrigin;
        escapedOrigin.reserve(origin.size() + positions.size());
        size_t next = 0;
        for (qsizetype p = 0; p < md.size(); ++p) {
            if (next < positions.size() && positions[next] == p) {
                ++next;
                escapedMd += u'\\';
                escapedOrigin.push_back(EscapeMark);
                escapedMd += md[p];
                escapedOrigin.push_back(EscapedText);
                continue;
            }
            escapedMd += md[p];
            escapedOrigin.push_back(origin[size_t(p)]);
        }
        md = std::move(escapedMd);
        origin = std::move(escapedOrigin);
    }
};

// How many characters the attempts at writing one run of inlines may write and read back in
// all, and what an attempt with an emphasis plan counts for, per character.
constexpr qsizetype kWorkBudget = 4'000'000;
constexpr qsizetype kPlanCost = 6;
// What the searching attempts of a whole document or block may take in all.
constexpr qsizetype kSearchAllowance = kWorkBudget;
// What they may take for one inline node written on its own (a piece of a block, never saved
// by itself): enough for a few hundred attempts on a long span.
constexpr qsizetype kNodeSearchAllowance = kSearchAllowance / 64;

// The searching attempts (emphasis plans, escapes tried without their backslash, every choice
// of marks) of one document or block also draw on one allowance for all its runs of inlines:
// a file of many small paragraphs that each need a long search would otherwise take that
// search's time as many times as it has paragraphs. Writing is single-threaded per call, so
// the allowance of the call in progress is kept per thread.
extern thread_local qsizetype* searchAllowance;

class SearchAllowanceScope {
public:
    explicit SearchAllowanceScope(qsizetype allowance) : _allowance(allowance) {
        if (!searchAllowance)
            searchAllowance = &_allowance;
    }
    ~SearchAllowanceScope() {
        if (searchAllowance == &_allowance)
            searchAllowance = nullptr;
    }
    SearchAllowanceScope(const SearchAllowanceScope&) = delete;
    SearchAllowanceScope& operator=(const SearchAllowanceScope&) = delete;

private:
    qsizetype _allowance;
};

// Writes inline nodes in the lightest style that reads back as the same nodes and that
// `blockAccepts` takes; see inline_writer.cpp.
Written writeInlines(const InlineList& nodes, bool inCell,
                     const std::function<bool(Written&)>& blockAccepts,
                     QStringView source = QStringView());

// Writes lines, prefixing every line of quoted content with "> " per level. A line that ends
// with "\r" gets one more "\r" for every reading that will take "\r\n" as a line end (the
// document's and that of each quote the line feed lies inside), so the "\r" survives.
class Emitter {
public:
    void text(QStringView s) {
        qsizetype start = 0;
        for (;;) {
            const qsizetype nl = s.indexOf(u'\n', start);
            if (nl < 0) {
                _out += s.sliced(start);
                return;
            }
            _out += s.sliced(start, nl - start);
            newline();
            start = nl + 1;
        }
    }

    // Text already written by an emitter of its own at the top level, appended as it is.
    void written(QStringView s) { _out += s; }

    void newline() {
        if (!_out.isEmpty() && _out.back() == u'\r')
            _out += QString(_depth + 1, u'\r');
        _out += u'\n';
        _out += _prefix;
    }

    // Quoted content that begins on the current line (a plain quote).
    void beginQuoteHere() {
        _prefix += QStringLiteral("> ");
        ++_depth;
        _out += QStringLiteral("> ");
    }

    // Quoted content that begins on the next line (after a callout or toggle header).
    void beginQuoteOnNextLine() {
        _prefix += QStringLiteral("> ");
        ++_depth;
        newline();
    }

    void endQuote() {
        _prefix.chop(2);
        --_depth;
    }

    QString take() { return std::move(_out); }

private:
    QString _out;
    QString _prefix;
    int _depth = 0;
};

// Whether the written text reads back as the nodes.
bool readsBackAs(QStringView md, const InlineList& nodes);
// The text with the backslash at p dropped: the character it escaped is then written raw.
Written withoutEscapeAt(const Written& base, qsizetype p);
// Escapes a leading white-space character that the block would otherwise drop.
bool escapeLeadingSpace(Written& w, bool (*isDropped)(char16_t));
// A backslash that ends a text escapes nothing and reads as itself: it is written once.
void unescapeFinalBackslash(Written& w, const InlineList& nodes);
// The white space a block's pattern skips, and what trimming drops.
bool patternSpace(char16_t c);
bool trimSpace(char16_t c);
// A table cell's Markdown: what it was read from when that still reads back as it, else the
// lightest form that stays one cell.
QString cellMarkdown(const InlineList& cell, QStringView source, bool lastInRow);

// Writes blocks: a document's (separated by blank lines) or quoted content's.
void writeBlocks(const BlockList& blocks, Emitter& out, bool document, bool asFirstInText,
                 bool settleJoins = true);

} // namespace mdwrite
