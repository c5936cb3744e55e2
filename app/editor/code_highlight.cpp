/*
 * Maps language tags to grammar names and token scopes to colour groups, and colours a text
 * document from the result. Parsed highlighting arrives either as a JSON tree (parseTokenTree,
 * then flatten or _spans) or as a stream of integers (runsFromEvents). flatten and runsFromEvents
 * both yield runs sorted by offset that never overlap, and the binary search in runsIn depends on
 * that order. CodeColourizer keeps one set of runs and walks the document block by block, asking
 * formatRanges for each block's share, in short slices driven by a timer.
 */
#include "editor/code_highlight.h"

#include "editor/script_service.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace CodeHighlight {
namespace {

// The names must be lower case, because lookups lower-case the tag before they search.
struct LanguageEntry {
    const char* grammar;
    std::initializer_list<const char*> names;
};

// Language tags of code blocks, by the highlight.js grammar that colours them.
const LanguageEntry kLanguages[] = {
    {"bash", {"bash", "sh", "shell"}},
    {"cpp", {"cpp", "c++", "c"}},
    {"csharp", {"csharp", "cs"}},
    {"css", {"css"}},
    {"dart", {"dart"}},
    {"go", {"go"}},
    {"java", {"java"}},
    {"javascript", {"javascript", "js"}},
    {"json", {"json"}},
    {"kotlin", {"kotlin", "kt"}},
    {"markdown", {"markdown", "md"}},
    {"php", {"php"}},
    {"python", {"python", "py"}},
    {"ruby", {"ruby", "rb"}},
    {"rust", {"rust", "rs"}},
    {"sql", {"sql"}},
    {"swift", {"swift"}},
    {"typescript", {"typescript", "ts"}},
    {"xml", {"xml", "html"}},
    {"yaml", {"yaml", "yml"}},
};

// A group's number is its index in kGroups, so reordering the rows changes which colours a group
// gets. Colours are 0xRRGGBB without alpha.
struct GroupEntry {
    std::initializer_list<const char*> classes;
    QRgb dark;
    QRgb light;
};

// Token classes by group, in the order they are tested.
const GroupEntry kGroups[groupCount] = {
    {{"keyword", "selector-tag", "tag", "section", "name", "deletion"}, 0xC678DD, 0x7B22D6},
    {{"string", "template-string", "template-literal", "regexp", "addition", "char", "attribute"},
     0x98C379,
     0x2E7D32},
    {{"comment", "quote"}, 0x7F848E, 0x9CA3AF},
    {{"number", "literal", "boolean"}, 0xD19A66, 0xB45309},
    {{"function", "title"}, 0x61AFEF, 0x1565C0},
    {{"type", "class", "params"}, 0xE5C07B, 0x9E6A00},
    {{"built_in", "variable", "symbol"}, 0x56B6C2, 0x0070C1},
    {{"meta", "meta-keyword", "meta-string", "operator"}, 0xE06C75, 0xB83221},
};

const QHash<QString, QString>& languageTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const LanguageEntry& e : kLanguages)
            for (const char* name : e.names)
                t.insert(QString::fromLatin1(name), QString::fromLatin1(e.grammar));
        return t;
    }();
    return table;
}

const QHash<QString, int>& classTable() {
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        // insert replaces an existing key, so walking backwards leaves the lowest group in place
        // if a class is ever listed twice.
        for (int g = groupCount - 1; g >= 0; --g) // earlier groups win
            for (const char* c : kGroups[g].classes)
                t.insert(QString::fromLatin1(c), g);
        return t;
    }();
    return table;
}

// Adds length units of text at *offset in group, merged with the run before when they look
// alike and touch.
void addText(int length, int group, bool italic, int* offset, CodeRuns* out) {
    // Text without a group makes no run but still moves the offset, so gaps between runs are plain
    // text. Three units and then four more in the same group and slant, starting at 0, become one
    // run of length 7.
    if (length > 0 && group != none) {
        CodeRun* last = out->isEmpty() ? nullptr : &out->last();
        if (last && last->offset + last->length == *offset && last->group == group &&
            last->italic == italic)
            last->length += length;
        else
            out->append(CodeRun{*offset, length, group, italic});
    }
    *offset += length;
}

// A scope with no group of its own passes on the enclosing one. Slant is only ever switched on: a
// string nested in a comment takes the string colour but stays italic.
void flattenInto(const QList<CodeToken>& nodes, int group, bool italic, int* offset,
                 CodeRuns* out) {
    for (const CodeToken& node : nodes) {
        if (node.isText) {
            addText(int(node.text.size()), group, italic, offset, out);
            continue;
        }
        const int own = groupOf(node.scope);
        const int inner = own != none ? own : group;
        flattenInto(node.children, inner, italic || groupIsItalic(own), offset, out);
    }
}

// Visits a span before its children, left to right, which gives the text back in source order.
void appendText(const CodeSpan& span, QString* out) {
    out->append(span.text);
    for (const CodeSpan& c : span.children)
        appendText(c, out);
}

bool readNode(const QJsonValue& value, CodeToken* out, int depth) {
    // This bounds the recursion here and also in flattenInto, _spans and appendText, which walk
    // the finished tree with no limit of their own. A tree nested deeper is refused as a whole.
    if (depth > 256)
        return false;
    if (value.isString()) {
        out->isText = true;
        out->text = value.toString();
        return true;
    }
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    out->isText = false;
    // A missing scope reads as an empty string, which groupOf maps to none, and missing children
    // read as an empty array; neither fails the parse.
    out->scope = o.value(QLatin1String("scope")).toString();
    const QJsonArray children = o.value(QLatin1String("children")).toArray();
    out->children.reserve(children.size());
    for (const QJsonValue& c : children) {
        CodeToken child;
        if (!readNode(c, &child, depth + 1))
            return false;
        out->children.append(std::move(child));
    }
    return true;
}

} // namespace

// Ignores case, so "C++" gives "cpp". An unknown tag gives an empty string, which highlightCode
// takes as a reason to leave the code plain.
QString grammarFor(const QString& language) {
    return languageTable().value(language.toLower());
}

bool hasGrammar(const QString& language) {
    return languageTable().contains(language.toLower());
}

QStringList grammars() {
    QStringList list;
    for (const LanguageEntry& e : kLanguages)
        list << QString::fromLatin1(e.grammar);
    list.sort();
    return list;
}

QStringList languageNames() {
    QStringList list;
    for (const LanguageEntry& e : kLanguages)
        for (const char* name : e.names)
            list << QString::fromLatin1(name);
    return list;
}

// The full scope is tried first, then the part before the first dot: "title.function" is not in
// the table, so "title" decides and gives group 4. Matching is case-sensitive.
int groupOf(QStringView scope) {
    if (scope.isEmpty())
        return none;
    const QHash<QString, int>& table = classTable();
    auto it = table.constFind(scope.toString());
    if (it != table.cend())
        return *it;
    const qsizetype dot = scope.indexOf(QLatin1Char('.'));
    if (dot > 0) {
        it = table.constFind(scope.left(dot).toString());
        if (it != table.cend())
            return *it;
    }
    return none;
}

QColor groupColor(int group, bool dark) {
    if (group < 0 || group >= groupCount)
        return {};
    // fromRgb ignores the alpha byte, so the table's values, whose alpha is zero, still come out
    // opaque.
    return QColor::fromRgb(dark ? kGroups[group].dark : kGroups[group].light);
}

bool groupIsItalic(int group) {
    return group == comment;
}

// No value means the scope adds no style of its own. Italic is only ever added, so a slant already
// in baseStyle stays.
std::optional<QTextCharFormat> _tokenStyle(const QString& className,
                                           const QTextCharFormat& baseStyle, bool dark) {
    const int group = groupOf(className);
    if (group == none)
        return std::nullopt;
    QTextCharFormat style = baseStyle;
    style.setForeground(groupColor(group, dark));
    if (groupIsItalic(group))
        style.setFontItalic(true);
    return style;
}

// Text nodes become spans with text and no style; scope nodes become spans with children and
// perhaps a style. Each style starts from baseStyle, not from the enclosing span's style.
QList<CodeSpan> _spans(const QList<CodeToken>& nodes, const QTextCharFormat& baseStyle, bool dark) {
    QList<CodeSpan> spans;
    spans.reserve(nodes.size());
    for (const CodeToken& node : nodes) {
        CodeSpan span;
        if (node.isText) {
            span.text = node.text;
        } else {
            span.style = _tokenStyle(node.scope, baseStyle, dark);
            span.children = _spans(node.children, baseStyle, dark);
        }
        spans.append(std::move(span));
    }
    return spans;
}

CodeRuns flatten(const QList<CodeToken>& nodes) {
    CodeRuns runs;
    int offset = 0;
    flattenInto(nodes, none, false, &offset, &runs);
    return runs;
}

// Cuts the runs to a window and makes offsets relative to its start; a negative length means up to
// the end. With runs 0–5 and 8–12, from 3 and length 7, end is 10 and the result is offset 0
// length 2 and offset 5 length 2. The 64-bit end keeps from + length from overflowing.
CodeRuns runsIn(const CodeRuns& runs, int from, int length) {
    CodeRuns inside;
    const qint64 end = length < 0 ? std::numeric_limits<qint64>::max() : qint64(from) + length;
    // Runs are sorted by offset: skip to the first one that ends after from.
    auto it = std::lower_bound(runs.cbegin(), runs.cend(), from, [](const CodeRun& r, int pos) {
        return r.offset + r.length <= pos;
    });
    for (; it != runs.cend() && it->offset < end; ++it) {
        const int start = std::max(it->offset, from);
        const qint64 stop = std::min<qint64>(qint64(it->offset) + it->length, end);
        // An empty window inside a run gets this far: for run 2–6 with from and end both 4, start
        // and stop are both 4.
        if (stop <= start)
            continue;
        CodeRun clipped = *it;
        clipped.offset = start - from;
        clipped.length = int(stop - start);
        inside.append(clipped);
    }
    return inside;
}

QList<QTextLayout::FormatRange> formatRanges(const CodeRuns& runs, const QTextCharFormat& baseStyle,
                                             bool dark, int from, int length) {
    QList<QTextLayout::FormatRange> ranges;
    // Formats are built on first use, one per group and slant, and reused for later runs in the
    // same call.
    QTextCharFormat formats[groupCount][2];
    bool made[groupCount][2] = {};
    for (const CodeRun& run : runsIn(runs, from, length)) {
        // The group indexes the arrays below, so anything outside them must be skipped first.
        if (run.group < 0 || run.group >= groupCount)
            continue;
        const int slant = run.italic ? 1 : 0;
        if (!made[run.group][slant]) {
            QTextCharFormat f = baseStyle;
            f.setForeground(groupColor(run.group, dark));
            if (run.italic)
                f.setFontItalic(true);
            formats[run.group][slant] = f;
            made[run.group][slant] = true;
        }
        ranges.append({run.offset, run.length, formats[run.group][slant]});
    }
    return ranges;
}

// Falls back to a single span holding the whole code in baseStyle whenever the grammar, the tree
// or the text check fails, so the caller gets the full text either way.
CodeSpan highlightCode(const QString& code, const QString& language,
                       const QTextCharFormat& baseStyle, bool dark) {
    CodeSpan plain;
    plain.style = baseStyle;
    plain.text = code;
    const QString grammar = grammarFor(language);
    if (grammar.isEmpty())
        return plain;
    const QByteArray json = ScriptService::instance().tokenTreeJsonBlocking(code, grammar);
    QList<CodeToken> tree;
    if (json.isEmpty() || !parseTokenTree(json, &tree))
        return plain;
    // The tree's text must be the code itself; anything else is treated as a failed parse.
    CodeSpan root;
    root.children = _spans(tree, baseStyle, dark);
    QString text;
    appendText(root, &text);
    if (text != code)
        return plain;
    return root;
}

// The top level must be an array; an empty one succeeds with no nodes. After a bad node, out still
// holds the nodes read before it, so use it only when the result is true.
bool parseTokenTree(const QByteArray& json, QList<CodeToken>* out) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    const QJsonArray nodes = doc.array();
    out->clear();
    out->reserve(nodes.size());
    for (const QJsonValue& v : nodes) {
        CodeToken node;
        if (!readNode(v, &node, 0))
            return false;
        out->append(std::move(node));
    }
    return true;
}

// Reads native-order 32-bit integers: a positive value is a length of text, a negative one opens
// scope -1 - e, and zero closes the innermost scope. With scopes {"keyword"} and codeLength 5, the
// events -1, 3, 0, 2 give one run at offset 0, length 3, group 0. On false, out may hold part of
// the runs.
bool runsFromEvents(QByteArrayView events, const QStringList& scopes, int codeLength,
                    CodeRuns* out) {
    out->clear();
    if (events.size() % qsizetype(sizeof(qint32)) != 0)
        return false;
    QList<int> groups;
    QList<bool> slants;
    groups.reserve(scopes.size());
    for (const QString& scope : scopes) {
        groups << groupOf(scope);
        slants << groupIsItalic(groups.last());
    }
    struct Open {
        int group;
        bool italic;
    };
    QList<Open> stack{{none, false}};
    int offset = 0;
    const qsizetype count = events.size() / qsizetype(sizeof(qint32));
    for (qsizetype i = 0; i < count; ++i) {
        qint32 e;
        // Copied because the view's bytes need not be aligned for a qint32.
        memcpy(&e, events.data() + i * sizeof(qint32), sizeof e);
        if (e > 0) {
            // Subtracting keeps the check from overflowing, as offset + e could.
            if (e > codeLength - offset)
                return false;
            addText(e, stack.last().group, stack.last().italic, &offset, out);
        } else if (e < 0) {
            const qint64 k = -1 - qint64(e);
            if (k >= groups.size())
                return false;
            const int own = groups[k];
            stack.append(
                {own != none ? own : stack.last().group, stack.last().italic || slants[k]});
        } else {
            // The bottom entry stands for text outside any scope and must stay, since stack.last()
            // is read for text and for newly opened scopes.
            if (stack.size() < 2)
                return false;
            stack.removeLast();
        }
    }
    // Succeeds only if the lengths add up to exactly codeLength and each opened scope was closed.
    return offset == codeLength && stack.size() == 1;
}

} // namespace CodeHighlight

CodeColourizer::CodeColourizer(QTextDocument* document, QObject* parent)
    : QObject(parent), _document(document) {
    _timer.setSingleShot(false);
    // A zero interval fires on each pass of the event loop, so input and painting get their turn
    // between slices.
    _timer.setInterval(0);
    connect(&_timer, &QTimer::timeout, this, [this] {
        if (!step(kSliceMs)) {
            _timer.stop();
            emit finished();
        }
    });
}

// Run offsets are document positions. A new call replaces the runs and starts again at the first
// block, even if an earlier pass was still going. For a short document finished is emitted before
// this returns, so connect to it first.
void CodeColourizer::apply(const CodeRuns& runs, const QTextCharFormat& baseStyle, bool dark) {
    _runs = runs;
    _base = baseStyle;
    _dark = dark;
    _nextBlock = 0;
    if (!_document) {
        _timer.stop();
        return;
    }
    // The first slice at once, so a short block is coloured before it is first painted.
    if (step(kSliceMs))
        _timer.start();
    else {
        _timer.stop();
        emit finished();
    }
}

void CodeColourizer::applyNow(const CodeRuns& runs, const QTextCharFormat& baseStyle, bool dark) {
    _runs = runs;
    _base = baseStyle;
    _dark = dark;
    _nextBlock = 0;
    // Stops a sliced pass left over from apply; the call below covers all blocks in one go.
    _timer.stop();
    if (_document)
        step(std::numeric_limits<qint64>::max());
    emit finished();
}

// Returns true while blocks remain. The time is checked after a block is done, so each call with
// blocks left colours at least one, whatever the budget.
bool CodeColourizer::step(qint64 budgetMs) {
    if (!_document)
        return false;
    QElapsedTimer clock;
    clock.start();
    // The position is kept between slices as a block number; one past the end gives an invalid
    // block and ends the pass.
    QTextBlock block = _document->findBlockByNumber(_nextBlock);
    while (block.isValid()) {
        const int position = block.position();
        const int length = block.length();
        // setFormats replaces the block's earlier ranges, so an empty list clears old colours. The
        // formats live in the layout, not in the document's content, so the repaint has to be
        // requested below.
        if (QTextLayout* layout = block.layout())
            layout->setFormats(CodeHighlight::formatRanges(_runs, _base, _dark, position, length));
        _document->markContentsDirty(position, length);
        block = block.next();
        ++_nextBlock;
        if (clock.elapsed() >= budgetMs)
            break;
    }
    return block.isValid();
}
