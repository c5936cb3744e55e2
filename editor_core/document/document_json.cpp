/*
 * Writes a document as JSON text: its blocks with their nested content, then its statistics and
 * its footnotes. One writer object appends to a single byte buffer, and the order of calls is what
 * makes the output well formed: kind opens an object, key adds a member after it, and the caller
 * closes the object. Blocks and inline nodes are walked with explicit stacks, so nesting depth
 * does not use up the call stack. Statistics and footnotes come from the document's own functions
 * at the time of the call.
 */
#include "editor_core/document/document_json.h"

#include <vector>

namespace {

// Checks nothing about structure: brackets, commas and closing braces are up to the code that
// calls it.
class JsonOut {
public:
    // Appends the text with no escaping, so it is for JSON syntax and fixed names; document text
    // goes through string().
    void raw(const char* s) { _out += s; }
    void string(QStringView s) {
        _out += '"';
        // Plain characters are not copied one by one but converted to UTF-8 a run at a time. For
        // a"b the quote at 1 flushes "a", the escape is written, run becomes 2 and the last flush
        // writes "b".
        qsizetype run = 0; // start of the characters not yet written
        auto flush = [&](qsizetype end) {
            if (end > run)
                _out += s.sliced(run, end - run).toUtf8();
        };
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            const char* escaped = nullptr;
            switch (c) {
            case u'"':
                escaped = "\\\"";
                break;
            case u'\\':
                escaped = "\\\\";
                break;
            case u'\n':
                escaped = "\\n";
                break;
            case u'\r':
                escaped = "\\r";
                break;
            case u'\t':
                escaped = "\\t";
                break;
            default:
                break;
            }
            if (QChar::isHighSurrogate(c) && i + 1 < s.size() &&
                QChar::isLowSurrogate(s[i + 1].unicode())) {
                // Skips the low half as well, leaving the pair inside the run, so that both halves
                // are converted together into one UTF-8 character.
                ++i;
                continue;
            }
            // Control characters, and lone surrogates (which have no UTF-8 form), as \u escapes.
            if (!escaped && c >= 0x20 && !QChar::isSurrogate(c))
                continue;
            // Everything before the escaped character must go out first to keep the order; run
            // then starts after that character.
            flush(i);
            if (escaped)
                _out += escaped;
            else
                escape(c);
            run = i + 1;
        }
        flush(s.size());
        _out += '"';
    }
    // Keeps a missing value (null) apart from an empty one (an empty JSON string).
    void optionalString(const std::optional<QString>& s) {
        if (s)
            string(*s);
        else
            raw("null");
    }
    void number(qint64 n) { _out += QByteArray::number(n); }
    void boolean(bool b) { raw(b ? "true" : "false"); }
    // A list or task item's indent, written only when the item has one.
    void itemIndent(int indent) {
        // Since key() starts with a comma, this must follow another member of the item. Readers of
        // the JSON have to take a missing indent as 0.
        if (indent == 0)
            return;
        key("indent");
        number(indent);
    }
    // Begins with a comma, so it may be used only after the object has a first member, which
    // kind() or a literal opening provides. The name is written unescaped.
    void key(const char* name) {
        _out += ", \"";
        _out += name;
        _out += "\": ";
    }
    // Opens the object and leaves it open. Each call needs a closing brace later, either at once
    // or when the node's children have been written.
    void kind(QLatin1StringView name) {
        _out += "{\"kind\": \"";
        _out += QByteArrayView(name.data(), name.size());
        _out += '"';
    }
    // Moves the buffer out, so it belongs at the end, when nothing more is to be written.
    QByteArray take() { return std::move(_out); }

    // A list of inline nodes, of any depth.
    void inlines(const InlineList& nodes) {
        struct Frame {
            const InlineList* list;
            qsizetype index;
        };
        // Each frame is a list and the index of its next element. The lists are borrowed from the
        // nodes, which must stay alive during the walk.
        std::vector<Frame> stack{{&nodes, 0}};
        raw("[");
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.index >= f.list->size()) {
                stack.pop_back();
                // The outermost list is a bare array. A nested one is the children member of a
                // node whose object is still open, so its end closes that object too.
                raw(stack.empty() ? "]" : "]}");
                continue;
            }
            if (f.index > 0)
                raw(", ");
            // The index moves on before any push: push_back may move the frames and leave f
            // dangling, so f must not be used after it.
            const InlineNode& node = *f.list->at(f.index++);
            kind(kindName(node.kind()));
            switch (node.kind()) {
            case InlineKind::Text:
                key("text");
                string(node.as<TextNode>()->text());
                break;
            case InlineKind::Highlight:
                key("color");
                // string() takes UTF-16, so the name is converted to a QString first.
                string(QString(valueName(node.as<HighlightNode>()->color())));
                break;
            case InlineKind::CodeSpan:
                key("code");
                string(node.as<CodeSpanNode>()->code());
                break;
            case InlineKind::MathSpan:
                key("tex");
                string(node.as<MathSpanNode>()->tex());
                break;
            case InlineKind::Link:
                key("url");
                string(node.as<LinkNode>()->url());
                key("title");
                optionalString(node.as<LinkNode>()->title());
                break;
            case InlineKind::ImageInline:
                key("url");
                string(node.as<ImageInlineNode>()->url());
                key("alt");
                string(node.as<ImageInlineNode>()->alt());
                break;
            case InlineKind::WikiLink:
                key("target");
                string(node.as<WikiLinkNode>()->target());
                key("alias");
                optionalString(node.as<WikiLinkNode>()->alias());
                break;
            case InlineKind::FootnoteRef:
                key("label");
                string(node.as<FootnoteRefNode>()->label());
                break;
            case InlineKind::Kbd:
                key("text");
                string(node.as<KbdNode>()->text());
                break;
            // The remaining kinds add no member of their own; any children they have are written
            // below.
            default:
                break;
            }
            if (const InlineList* children = node.childList()) {
                key("children");
                raw("[");
                // The loop takes up the child list next and returns to the siblings after it. This
                // is why children has to be the last member written for a node.
                stack.push_back({children, 0});
            } else {
                raw("}");
            }
        }
    }

    void blocks(const BlockList& list) {
        struct Frame {
            const BlockList* list;
            qsizetype index;
            // What to write when the list ends: the array's bracket and, for a nested list,
            // whatever finishes the block that owns it.
            const char* closing;
        };
        std::vector<Frame> stack{{&list, 0, "]"}};
        raw("[");
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.index >= f.list->size()) {
                // Copied before the pop, which destroys the frame that f refers to.
                const char* closing = f.closing;
                stack.pop_back();
                raw(closing);
                continue;
            }
            if (f.index > 0)
                raw(", ");
            const Block& block = *f.list->at(f.index++);
            kind(kindName(block.kind()));
            // Ends the children array and the block's object. A kind whose object has members
            // after its children replaces it.
            const char* closing = "]}";
            switch (block.kind()) {
            case BlockKind::Paragraph:
                key("inlines");
                inlines(block.as<ParagraphBlock>()->inlines());
                break;
            case BlockKind::Heading:
                key("level");
                number(block.as<HeadingBlock>()->level());
                key("inlines");
                inlines(block.as<HeadingBlock>()->inlines());
                break;
            case BlockKind::Code:
                key("language");
                string(block.as<CodeBlock>()->language());
                key("code");
                string(block.as<CodeBlock>()->code());
                break;
            case BlockKind::Table: {
                const auto* table = block.as<TableBlock>();
                key("rows");
                raw("[");
                // Held in a variable for the whole loop, so the row references taken from it stay
                // valid.
                const QList<TableRow> rows = table->rows();
                for (qsizetype r = 0; r < rows.size(); ++r) {
                    raw(r > 0 ? ", [" : "[");
                    const TableRow& row = rows[r];
                    for (qsizetype c = 0; c < row.size(); ++c) {
                        if (c > 0)
                            raw(", ");
                        // A cell is a bare array of inline nodes, so a table comes out as rows of
                        // cells of nodes, three arrays deep.
                        inlines(row[c]);
                    }
                    raw("]");
                }
                raw("]");
                key("aligns");
                raw("[");
                for (qsizetype a = 0; a < table->aligns().size(); ++a) {
                    if (a > 0)
                        raw(", ");
                    string(QString(valueName(table->aligns()[a])));
                }
                raw("]");
                break;
            }
            case BlockKind::Image:
                key("url");
                string(block.as<ImageBlock>()->url());
                key("alt");
                optionalString(block.as<ImageBlock>()->alt());
                break;
            case BlockKind::Math:
                key("tex");
                string(block.as<MathBlock>()->tex());
                break;
            case BlockKind::Diagram:
                key("type");
                string(QString(valueName(block.as<DiagramBlock>()->type())));
                key("source");
                string(block.as<DiagramBlock>()->source());
                break;
            case BlockKind::List: {
                const auto* listBlock = block.as<ListBlock>();
                key("ordered");
                boolean(listBlock->ordered());
                key("start");
                number(listBlock->start());
                key("items");
                raw("[");
                for (qsizetype i = 0; i < listBlock->items().size(); ++i) {
                    // The brace is part of the literal because items have no kind. Their first
                    // member therefore carries no comma, and the indent can follow through key().
                    raw(i > 0 ? ", {\"inlines\": " : "{\"inlines\": ");
                    inlines(listBlock->items()[i].inlines());
                    itemIndent(listBlock->items()[i].indent);
                    raw("}");
                }
                raw("]");
                break;
            }
            case BlockKind::TaskList: {
                const auto* tasks = block.as<TaskListBlock>();
                key("items");
                raw("[");
                for (qsizetype i = 0; i < tasks->items().size(); ++i) {
                    raw(i > 0 ? ", {\"checked\": " : "{\"checked\": ");
                    boolean(tasks->items()[i].checked);
                    raw(", \"inlines\": ");
                    inlines(tasks->items()[i].inlines());
                    itemIndent(tasks->items()[i].indent);
                    raw("}");
                }
                raw("]");
                break;
            }
            case BlockKind::Callout:
                key("type");
                string(QString(valueName(block.as<CalloutBlock>()->type())));
                key("title");
                optionalString(block.as<CalloutBlock>()->title());
                break;
            case BlockKind::Toggle:
                key("title");
                string(block.as<ToggleBlock>()->title());
                // This member comes after the children, which are not written yet, so its text
                // travels with the frame and goes out when the child list ends.
                closing = "], \"collapsed\": true}";
                break;
            case BlockKind::FrontMatter:
                key("format");
                string(QString(valueName(block.as<FrontMatterBlock>()->format())));
                key("raw");
                string(block.as<FrontMatterBlock>()->raw());
                break;
            // Nothing to add beyond the kind; a quote's content is written as its children.
            case BlockKind::Quote:
            case BlockKind::HorizontalRule:
                break;
            }
            if (const BlockList* children = block.childList()) {
                key("children");
                raw("[");
                // As in inlines(), f may dangle after this push. An empty child list still gets a
                // frame and comes out as an empty array.
                stack.push_back({children, 0, closing});
            } else {
                raw("}");
            }
        }
    }

private:
    void escape(char16_t c) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
        _out += buffer;
    }

    QByteArray _out;
};

} // namespace

// The four results are worked out in separate passes over the blocks, so the cost is several walks
// of the document, not one.
QByteArray documentToJson(const VestrelDocument& document) {
    JsonOut out;
    out.raw("{\"blocks\": ");
    out.blocks(document.blocks);
    out.raw(", \"stats\": {\"wordCount\": ");
    out.number(document.wordCount());
    out.raw(", \"characterCount\": ");
    out.number(document.characterCount());
    out.raw(", \"readingTimeMinutes\": ");
    out.number(document.readingTimeMinutes());
    out.raw("}, \"footnotes\": [");
    // Fetched once and kept, because each call to footnotes() searches the document again.
    const FootnoteMap notes = document.footnotes();
    for (qsizetype i = 0; i < notes.size(); ++i) {
        // Pairs in an array, not members of an object, keep the document order, which JSON does
        // not promise for an object's members. Both parts go through string(), as a label can
        // contain quotes or backslashes.
        out.raw(i > 0 ? ", [" : "[");
        out.string(notes[i].first);
        out.raw(", ");
        out.string(notes[i].second);
        out.raw("]");
    }
    // Closes the footnote array and the outer object; the text ends with a line feed.
    out.raw("]}\n");
    return out.take();
}
