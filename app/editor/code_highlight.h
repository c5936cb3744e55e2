#pragma once

#include "theme/theme_def.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>

#include <optional>

// Colouring of fenced code. highlight.js (run on the script worker, see ScriptService) parses
// the code into a token tree; the tree is flattened into theme-free runs (offset, length, token
// group), which are cached. Colours are applied from the runs on the UI thread, so switching
// between light and dark recolours without parsing again.

// One node of highlight.js's token tree: a piece of text, or a scoped list of children.
struct CodeToken {
    bool isText = false;
    QString text;              // when isText
    QString scope;             // may be empty ("no class")
    QList<CodeToken> children; // when !isText

    bool operator==(const CodeToken&) const = default;
};

// A stretch of the code in one token group. Offsets are UTF-16 code units into the code.
// group is a CodeHighlight::TokenGroup value; italic is set inside comments and quotes (a nested
// token keeps the comment's slant while taking its own colour).
struct CodeRun {
    int offset = 0;
    int length = 0;
    int group = -1;
    bool italic = false;

    bool operator==(const CodeRun&) const = default;
};
using CodeRuns = QList<CodeRun>;

// A styled run of highlighted code: a piece of text or a list of children, with an optional
// style of its own (none shows in the style of its parent).
struct CodeSpan {
    std::optional<QTextCharFormat> style;
    QString text;
    QList<CodeSpan> children;
};

class QTextDocument;

namespace CodeHighlight {

// The token groups of the colour table, in the order they are tested.
enum TokenGroup : int {
    none = -1,
    keyword = 0,
    string,
    comment,
    number,
    function,
    type,
    builtIn,
    meta,
    groupCount
};

// The highlight.js grammar registered for a code block's language tag, looked up by the tag in
// lower case and not trimmed ("Python" → "python", "html" → "xml"); empty when none is
// registered ("haskell", "jsx", "python ").
QString grammarFor(const QString& language);
bool hasGrammar(const QString& language);
// Every grammar the highlighter bundle registers (highlight.js names), sorted.
QStringList grammars();
// Every language tag of the table, lower case.
QStringList languageNames();

// The group of a token class: by its full name, else by its first dotted segment
// ("title.function" → title → function group); none when neither is in the table.
int groupOf(QStringView scope);
QColor groupColor(int group, bool dark);
bool groupIsItalic(int group);

// The style of a token class: baseStyle with the group's colour for the theme (italic for
// comments and quotes), or none for a node without a class or with a class in no group.
std::optional<QTextCharFormat> _tokenStyle(const QString& className,
                                           const QTextCharFormat& baseStyle, bool dark);
// One styled run per node; children of a scoped node become the run's children.
QList<CodeSpan> _spans(const QList<CodeToken>& nodes, const QTextCharFormat& baseStyle, bool dark);

// The token tree flattened into runs: each text leaf takes the group of its innermost ancestor
// (itself included) that has one; adjacent leaves of equal look are merged; text in no group
// yields no run.
CodeRuns flatten(const QList<CodeToken>& nodes);

// The part of the runs inside [from, from + length), clipped to it and counted from from; a
// negative length means "to the end".
CodeRuns runsIn(const CodeRuns& runs, int from, int length = -1);

// Format ranges for QTextLayout::setFormats (or a QTextBlock's layout). Each range's format is
// baseStyle with the group's colour for the theme, italic where the run is. Only the part of the
// runs inside [from, from + length) is returned, with offsets relative to from, so a caller can
// colour a code block line by line or in slices. A negative length means "to the end".
QList<QTextLayout::FormatRange> formatRanges(const CodeRuns& runs, const QTextCharFormat& baseStyle,
                                             bool dark, int from = 0, int length = -1);

// The parsed tree as a styled text tree (one run of the whole code in the base style when the
// language has no grammar or the code could not be parsed). Blocks on the script worker: for
// tests, benchmarks and exporters, never for painting.
CodeSpan highlightCode(const QString& code, const QString& language,
                       const QTextCharFormat& baseStyle, bool dark);
inline CodeSpan highlightCode(const QString& code, const QString& language,
                              const QTextCharFormat& baseStyle, Brightness brightness) {
    return highlightCode(code, language, baseStyle, brightness == Brightness::dark);
}

// Parses a token tree as the highlighter bundle writes it (JSON: strings, or objects with
// "scope" and "children"). Returns false on malformed input.
bool parseTokenTree(const QByteArray& json, QList<CodeToken>* out);

// Runs from the bundle's parse events, as flatten() makes them from the tree: int32 values in
// the machine's byte order, n > 0 for n code units of text, -1 - k opening scopes[k], 0 closing
// the innermost scope. Returns false on malformed input or when the lengths do not add up to
// codeLength.
bool runsFromEvents(QByteArrayView events, const QStringList& scopes, int codeLength,
                    CodeRuns* out);

} // namespace CodeHighlight

// Colours a QTextDocument that holds the code the runs were made for, a slice of blocks per turn
// of the event loop (each slice at most about kSliceMs, layout included), so a long code block
// never stalls the UI thread. The document keeps its text; only the blocks' layout formats
// change, as a QSyntaxHighlighter sets them. A new apply() replaces a pass still running.
class CodeColourizer : public QObject {
    Q_OBJECT
public:
    static constexpr int kSliceMs = 4;

    explicit CodeColourizer(QTextDocument* document, QObject* parent = nullptr);

    void apply(const CodeRuns& runs, const QTextCharFormat& baseStyle, bool dark);
    // Colours every block now, in one go.
    void applyNow(const CodeRuns& runs, const QTextCharFormat& baseStyle, bool dark);
    bool isRunning() const { return _timer.isActive(); }

signals:
    void finished();

private:
    // Colours blocks from _nextBlock until the deadline passes (never fewer than one block);
    // returns whether blocks are left.
    bool step(qint64 budgetMs);

    QPointer<QTextDocument> _document;
    CodeRuns _runs;
    QTextCharFormat _base;
    bool _dark = false;
    int _nextBlock = 0;
    QTimer _timer;
};
