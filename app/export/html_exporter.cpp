/*
 * Turns a document's blocks into one HTML page, as a QString or as UTF-8 bytes. Both entry points
 * run writePage, which writes the head, lets BodyWriter append the body to the same string, and
 * then places the script elements at the end of the head. BodyWriter walks blocks and inline nodes
 * recursively and notes whether it wrote math or a diagram. Those notes are complete only after
 * the last block, which is why the scripts are placed last although they stand before the body.
 * Link targets pass through safeHref, which replaces a refused address by "#", before they are
 * escaped.
 */
#include "export/html_exporter.h"

#include "editor_core/document/text_scan.h"
#include "theme/theme_def.h"

#include <QColor>
#include <QStringEncoder>

namespace {

// The scripts are pinned to exact releases; the integrity hashes are the SHA-384 digests of the
// very files the CDN serves for those releases (its /npm/ paths mirror the npm packages).
const QString kMathJaxUrl =
    QStringLiteral("https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/tex-mml-chtml.js");
// A URL and its hash change together: a browser refuses to run a script whose bytes do not match
// the integrity value, so a new version with the old hash leaves formulas as raw TeX. The Mermaid
// pair below follows the same rule.
const QString kMathJaxIntegrity =
    QStringLiteral("sha384-Wuix6BuhrWbjDBs24bXrjf4ZQ5aFeFWBuKkFekO2t8xFU0iNaLQfp2K6/1Nxveei");
// Mermaid's single-file build: a module import cannot carry an integrity check.
const QString kMermaidUrl =
    QStringLiteral("https://cdn.jsdelivr.net/npm/mermaid@10.9.8/dist/mermaid.min.js");
const QString kMermaidIntegrity =
    QStringLiteral("sha384-N3QqR/7q+xm3BGX+CBbNI8AUmRRqcsDzToy+0z1NLDI0QmTKW8zvwLvqulJgk3dP");

// Alpha is dropped, so a translucent theme colour comes out opaque: red 25, green 118, blue 210
// gives "#1976d2" whatever its alpha.
QString hexColor(const QColor& color) {
    return QColor(color.red(), color.green(), color.blue()).name(QColor::HexRgb);
}

// Copies runs of plain text in one go instead of character by character; plainFrom is where the
// pending run starts. For `a<b` the "<" at index 1 appends "a" and then "&lt;", plainFrom becomes
// 2, and the tail after the loop appends "b". The single quote is left alone, so attribute values
// built from this text must stand in double quotes, as the templates here do.
void appendEscaped(QString& out, QStringView text) {
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        QStringView replacement;
        switch (c) {
        case u'&':
            replacement = u"&amp;";
            break;
        case u'<':
            replacement = u"&lt;";
            break;
        case u'>':
            replacement = u"&gt;";
            break;
        case u'"':
            replacement = u"&quot;";
            break;
        default:
            // Continues the for loop, not the switch: the character stays in the pending run.
            continue;
        }
        out += text.mid(plainFrom, i - plainFrom);
        out += replacement;
        plainFrom = i + 1;
    }
    out += text.mid(plainFrom);
}

// Writes the HTML of blocks and inline nodes onto the end of one string, and notes whether it
// wrote the markup that makes a page load MathJax or Mermaid. Only these templates write the
// class attributes "math" and "mermaid": document text is escaped, so its quotes never form
// them, and the notes say exactly whether the finished body contains them.
class BodyWriter {
public:
    // Keeps a reference to the caller's string, which must outlive the writer. It remembers no
    // position in that string, so writePage may empty it between two blocks and the writer simply
    // goes on appending.
    explicit BodyWriter(QString& out) : _out(out) {}

    // The notes go from false to true and are not reset, so they cover everything this writer has
    // written so far. Ask after the last block; the text itself may have been moved on by then and
    // can no longer be searched.
    bool wroteMath() const { return _wroteMath; }
    bool wroteMermaid() const { return _wroteMermaid; }

    void block(const Block& block);

private:
    void escaped(QStringView text) { appendEscaped(_out, text); }
    // The items of a list, each deeper level a list of its own inside the item above it.
    // `open` writes an item's "<li>" and content; the item is closed here.
    template <class Items, class Open>
    void items(const Items& list, QStringView nestedOpening, QStringView closing, Open open) {
        // Levels 0, 1, 1, 0 with items A to D give: A's "<li>", then a nested opening and B, then
        // "</li>" and C, then "</li>" with the nested closing and another "</li>" for A, then D.
        // One deeper step opens one list while closing runs once per level, so the tags balance
        // only if levels start at 0 and rise by at most one from item to item.
        const QList<int> levels = itemLevels(list);
        int depth = 0;
        for (qsizetype k = 0; k < list.size(); ++k) {
            if (k > 0 && levels[k] > depth) {
                _out += nestedOpening;
            } else if (k > 0) {
                // Ends the previous item. When the level falls, the loop below also ends each list
                // left behind together with the item that contains it.
                _out += u"</li>";
                for (; depth > levels[k]; --depth) {
                    _out += closing;
                    _out += u"</li>";
                }
            }
            depth = levels[k];
            open(list[k]);
        }
        // The last item is still open here, since an item is otherwise closed by its successor.
        // The outermost list's own closing tag is the caller's job.
        if (!list.isEmpty())
            _out += u"</li>";
        for (; depth > 0; --depth) {
            _out += closing;
            _out += u"</li>";
        }
    }
    void nodes(const InlineList& nodes) {
        for (const InlinePtr& node : nodes)
            this->node(*node);
    }
    void node(const InlineNode& node);
    void inlineOf(const Block& block);
    void children(const BlockList& children) {
        for (const BlockPtr& child : children)
            block(*child);
    }
    // For nodes that have children: childList() is dereferenced without a check, so a leaf kind
    // must not be sent here.
    void wrap(const InlineNode& node, QStringView open, QStringView close) {
        _out += open;
        nodes(*node.childList());
        _out += close;
    }

    QString& _out;
    bool _wroteMath = false;
    bool _wroteMermaid = false;
};

// Writes one inline node, descending through nodes() into children. Styles nest as elements, so
// bold inside italic becomes "<em><strong>…</strong></em>".
void BodyWriter::node(const InlineNode& node) {
    switch (node.kind()) {
    case InlineKind::Text:
        escaped(node.as<TextNode>()->text());
        break;
    case InlineKind::Bold:
        wrap(node, u"<strong>", u"</strong>");
        break;
    case InlineKind::Italic:
        wrap(node, u"<em>", u"</em>");
        break;
    case InlineKind::Strikethrough:
        wrap(node, u"<del>", u"</del>");
        break;
    case InlineKind::Underline:
        wrap(node, u"<u>", u"</u>");
        break;
    case InlineKind::Highlight:
        wrap(node, u"<mark>", u"</mark>");
        break;
    case InlineKind::Superscript:
        wrap(node, u"<sup>", u"</sup>");
        break;
    case InlineKind::Subscript:
        wrap(node, u"<sub>", u"</sub>");
        break;
    case InlineKind::CodeSpan:
        _out += u"<code>";
        escaped(node.as<CodeSpanNode>()->code());
        _out += u"</code>";
        break;
    case InlineKind::MathSpan:
        // The delimiters must be the ones mathJaxScriptLines configures, or the formula stays
        // plain text. The TeX is escaped like other text; the browser turns the entities back into
        // characters before MathJax reads them, so "a<b" reaches it intact.
        _out += u"<span class=\"math\">\\(";
        escaped(node.as<MathSpanNode>()->tex());
        _out += u"\\)</span>";
        _wroteMath = true;
        break;
    case InlineKind::Kbd:
        _out += u"<kbd>";
        escaped(node.as<KbdNode>()->text());
        _out += u"</kbd>";
        break;
    case InlineKind::FootnoteRef:
        _out += u"<sup>";
        escaped(node.as<FootnoteRefNode>()->label());
        _out += u"</sup>";
        break;
    case InlineKind::Link:
        _out += u"<a href=\"";
        // safeHref has to see the raw address, so it runs before the escaping; the address it
        // returns is still unescaped and must not go into the attribute directly.
        escaped(HtmlExporter::safeHref(node.as<LinkNode>()->url()));
        _out += u"\">";
        nodes(*node.childList());
        _out += u"</a>";
        break;
    case InlineKind::WikiLink: {
        const auto& wiki = *node.as<WikiLinkNode>();
        _out += u"<a href=\"";
        escaped(HtmlExporter::safeHref(wiki.target()));
        _out += u"\">";
        // Without an alias the target serves as the visible text too. The text shows the target as
        // written even when the address was replaced by "#".
        escaped(wiki.alias() ? *wiki.alias() : wiki.target());
        _out += u"</a>";
        break;
    }
    case InlineKind::ImageInline: {
        const auto& image = *node.as<ImageInlineNode>();
        _out += u"<img src=\"";
        escaped(image.url());
        _out += u"\" alt=\"";
        escaped(image.alt());
        _out += u"\">";
        break;
    }
    }
}

// The inline HTML of a block: its nodes for paragraphs and headings, its escaped plain text
// for any other kind.
void BodyWriter::inlineOf(const Block& block) {
    if (const auto* paragraph = block.as<ParagraphBlock>())
        nodes(paragraph->inlines());
    else if (const auto* heading = block.as<HeadingBlock>())
        nodes(heading->inlines());
    else
        escaped(block.plainText());
}

void BodyWriter::block(const Block& block) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        _out += u"<p>";
        inlineOf(block);
        _out += u"</p>";
        break;
    case BlockKind::Heading: {
        // The level goes into the tag name without a range check, so the result is a real heading
        // element only for levels 1 to 6.
        const int level = block.as<HeadingBlock>()->level();
        const QString number = QString::number(level);
        _out += u"<h";
        _out += number;
        _out += u'>';
        inlineOf(block);
        _out += u"</h";
        _out += number;
        _out += u'>';
        break;
    }
    case BlockKind::Code:
        _out += u"<pre><code>";
        escaped(block.as<CodeBlock>()->code());
        _out += u"</code></pre>";
        break;
    case BlockKind::Table: {
        _out += u"<table>";
        // The first row becomes header cells and the later ones data cells. Rows are not padded: a
        // row with fewer cells than the others simply ends earlier.
        bool header = true;
        for (const TableRow& row : block.as<TableBlock>()->rows()) {
            _out += u"<tr>";
            for (const InlineList& cell : row) {
                _out += header ? u"<th>" : u"<td>";
                nodes(cell);
                _out += header ? u"</th>" : u"</td>";
            }
            _out += u"</tr>";
            header = false;
        }
        _out += u"</table>";
        break;
    }
    case BlockKind::Image: {
        const auto& image = *block.as<ImageBlock>();
        _out += u"<img src=\"";
        escaped(image.url());
        _out += u"\" alt=\"";
        // The attribute is written in either case; an image without alternative text gets alt="".
        if (image.alt())
            escaped(*image.alt());
        _out += u"\">";
        break;
    }
    case BlockKind::Math:
        // Display formulas use the bracket delimiters, the second pair set up in
        // mathJaxScriptLines.
        _out += u"<p class=\"math\">\\[";
        escaped(block.as<MathBlock>()->tex());
        _out += u"\\]</p>";
        _wroteMath = true;
        break;
    case BlockKind::Diagram:
        // Mermaid finds diagrams by this class when the page loads and replaces the element with
        // the drawing. Escaping does not disturb the source, because the script reads it after the
        // browser has decoded the entities.
        _out += u"<pre class=\"mermaid\">";
        escaped(block.as<DiagramBlock>()->source());
        _out += u"</pre>";
        _wroteMermaid = true;
        break;
    case BlockKind::List: {
        const auto& list = *block.as<ListBlock>();
        const bool ordered = list.ordered();
        if (!ordered) {
            _out += u"<ul>";
        } else if (list.start() == 1) {
            _out += u"<ol>";
        } else {
            // A start value is written just when it differs from 1, the number HTML begins with by
            // itself.
            _out += u"<ol start=\"";
            _out += QString::number(list.start());
            _out += u"\">";
        }
        // Nested lists take the outer list's kind but not its start value: in a list starting at
        // 5, a nested ordered list still begins at 1.
        const QStringView nested = ordered ? u"<ol>" : u"<ul>";
        const QStringView closing = ordered ? u"</ol>" : u"</ul>";
        items(list.items(), nested, closing, [&](const ListItem& item) {
            _out += u"<li>";
            nodes(item.inlines());
        });
        _out += closing;
        break;
    }
    case BlockKind::TaskList:
        _out += u"<ul class=\"tasks\">";
        items(block.as<TaskListBlock>()->items(), u"<ul class=\"tasks\">", u"</ul>",
              [&](const TaskItem& item) {
                  // The boxes are disabled, so a reader of the page sees the state but cannot
                  // change it.
                  _out += item.checked ? u"<li><input type=\"checkbox\" checked disabled> "
                                       : u"<li><input type=\"checkbox\"  disabled> ";
                  nodes(item.inlines());
              });
        _out += u"</ul>";
        break;
    case BlockKind::Quote:
        _out += u"<blockquote>";
        // Children go through block() of this same writer, so a formula or diagram deep inside a
        // quote, callout or toggle still sets the notes that bring in its script.
        children(block.as<QuoteBlock>()->children());
        _out += u"</blockquote>";
        break;
    case BlockKind::Callout: {
        const auto& callout = *block.as<CalloutBlock>();
        _out += u"<div class=\"callout\">";
        if (callout.title()) {
            _out += u"<strong>";
            escaped(*callout.title());
            _out += u"</strong>";
        }
        children(callout.children());
        _out += u"</div>";
        break;
    }
    case BlockKind::Toggle: {
        const auto& toggle = *block.as<ToggleBlock>();
        // A details element without the open attribute starts collapsed. The title is plain text,
        // so it is escaped rather than run through nodes().
        _out += u"<details><summary>";
        escaped(toggle.title());
        _out += u"</summary>";
        children(toggle.children());
        _out += u"</details>";
        break;
    }
    case BlockKind::HorizontalRule:
        _out += u"<hr>";
        break;
    case BlockKind::FrontMatter:
        // Front matter produces no markup; only the newline that writePage adds after a block
        // remains of it.
        break;
    }
}

constexpr bool isSchemeStart(char16_t c) {
    return textscan::isAsciiLetter(c);
}
constexpr bool isSchemeChar(char16_t c) {
    return textscan::isAsciiLetter(c) || textscan::isAsciiDigit(c) || c == u'+' || c == u'-' ||
           c == u'.';
}

// Here valid means well formed, not permitted: the decision about the scheme's name is
// isAllowedScheme's. With none the reference is relative, or empty.
enum class SchemeCheck { none, valid, malformed };

// Whether a URI reference begins with a scheme: a colon before any "/", "?" or "#" makes the
// text before it the scheme, which must then be a letter followed by letters, digits, "+", "-"
// or "." (a relative reference cannot hold a colon in its first segment).
SchemeCheck schemeOf(QStringView uri, QString* scheme) {
    // The first deciding character settles the result. "docs/a:b" meets "/" first and has no
    // scheme, "mailto:x" gives "mailto", while ":x" and "1a:x" are malformed because nothing, or a
    // digit, stands where a letter must. The scheme output is written only for a valid result, in
    // lower case.
    for (qsizetype i = 0; i < uri.size(); ++i) {
        const char16_t c = uri[i].unicode();
        if (c == u'/' || c == u'?' || c == u'#')
            return SchemeCheck::none;
        if (c != u':')
            continue;
        if (i == 0 || !isSchemeStart(uri[0].unicode()))
            return SchemeCheck::malformed;
        for (qsizetype k = 1; k < i; ++k) {
            if (!isSchemeChar(uri[k].unicode()))
                return SchemeCheck::malformed;
        }
        *scheme = uri.first(i).toString().toLower();
        return SchemeCheck::valid;
    }
    return SchemeCheck::none;
}

// Compares exactly and therefore expects the lower-case name schemeOf delivers; "HTTPS" passed
// directly would be refused.
bool isAllowedScheme(const QString& scheme) {
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") ||
           scheme == QStringLiteral("mailto") || scheme == QStringLiteral("tel");
}

// The address as a browser reads it: leading and trailing C0 controls and spaces removed, and
// tabs and line breaks dropped everywhere.
QString browserView(QStringView href) {
    qsizetype begin = 0;
    qsizetype end = href.size();
    // Every code up to 0x20 is a C0 control or the space, so one comparison covers them. An
    // address made only of these ends with begin equal to end and gives an empty view.
    while (begin < end && href[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && href[end - 1].unicode() <= 0x20)
        --end;
    QString view;
    view.reserve(end - begin);
    // Only tab, line feed and carriage return vanish from the middle: "ht", a line break and
    // "tps:x" read as "https:x", whereas an inner space stays.
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = href[i].unicode();
        if (c != u'\t' && c != u'\n' && c != u'\r')
            view += QChar(c);
    }
    return view;
}

} // namespace

// Reserves for text with nothing to replace; each replacement makes the result longer, and the
// string then grows as needed.
QString HtmlExporter::escape(QStringView text) {
    QString out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

QString HtmlExporter::safeHref(const QString& href) {
    QString scheme;
    switch (schemeOf(textscan::trim(href), &scheme)) {
    case SchemeCheck::malformed:
        return QStringLiteral("#");
    case SchemeCheck::valid:
        if (!isAllowedScheme(scheme))
            return QStringLiteral("#");
        break;
    case SchemeCheck::none:
        break;
    }
    // A browser drops characters the parse above keeps; what it sees must pass the same test.
    QString browserScheme;
    const SchemeCheck seen = schemeOf(browserView(href), &browserScheme);
    if (seen == SchemeCheck::valid && !isAllowedScheme(browserScheme))
        return QStringLiteral("#");
    return href;
}

// Takes just the background, foreground, accent and brightness from the theme. The greys for boxes
// and borders are translucent, so the same values work on a dark and on a light background.
QString HtmlExporter::css(const ThemeDef& theme) {
    const QString bg = hexColor(theme.background);
    const QString fg = hexColor(theme.foreground);
    const QString accent = hexColor(theme.accent);
    QString css;
    css +=
        QStringLiteral(":root { color-scheme: ") +
        (theme.brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light")) +
        QStringLiteral("; }\n");
    css += QStringLiteral("body { background: ") + bg + QStringLiteral("; color: ") + fg +
           QStringLiteral(";\n");
    css += QStringLiteral(
        "  font-family: 'Inter', 'Noto Sans', system-ui, sans-serif; line-height: 1.65; "
        "margin: 0; }\n");
    css += QStringLiteral("main { max-width: 720px; margin: 0 auto; padding: 48px 24px; }\n");
    css += QStringLiteral("a { color: ") + accent + QStringLiteral("; }\n");
    css +=
        QStringLiteral("code, pre { font-family: 'JetBrains Mono', ui-monospace, monospace; }\n");
    css += QStringLiteral(
        "pre { background: rgba(127,127,127,.12); padding: 14px; border-radius: 8px; "
        "overflow:auto; }\n");
    css += QStringLiteral(
        "code { background: rgba(127,127,127,.12); padding: 1px 4px; border-radius: 4px; }\n");
    css += QStringLiteral("blockquote { border-left: 3px solid ") + accent +
           QStringLiteral("; margin: 0; padding-left: 14px; opacity:.85; }\n");
    css += QStringLiteral("table { border-collapse: collapse; }\n");
    css +=
        QStringLiteral("th, td { border: 1px solid rgba(127,127,127,.3); padding: 6px 12px; }\n");
    css += QStringLiteral(".callout { border-left: 3px solid ") + accent +
           QStringLiteral("; padding: 12px; border-radius: 6px;\n");
    css += QStringLiteral("  background: rgba(127,127,127,.08); margin: 12px 0; }\n");
    css += QStringLiteral(
        "kbd { font-family: 'JetBrains Mono', monospace; background: rgba(127,127,127,.15);\n");
    css += QStringLiteral(
        "  border: 1px solid rgba(127,127,127,.3); border-radius: 4px; padding: 1px 5px; }\n");
    return css;
}

// Looks at top-level blocks only; a heading inside a quote or callout does not count. The first
// heading wins even if its text is empty. The text is raw, so writePage escapes it.
QString HtmlExporter::title(const VestrelDocument& document) {
    for (const BlockPtr& block : document.blocks) {
        if (block->kind() == BlockKind::Heading)
            return block->plainText();
    }
    return QStringLiteral("Document");
}

// Gives the markup of one block without head or scripts. The writer's notes are lost with the
// temporary, so the caller does not learn whether the fragment needs MathJax or Mermaid.
QString HtmlExporter::block(const Block& block) {
    QString out;
    BodyWriter(out).block(block);
    return out;
}

// The settings come before the library because MathJax reads window.MathJax when it starts. The
// backslashes pass two layers of quoting: four in this source are two in the page's JavaScript,
// which mean the single one in "\(".
QString HtmlExporter::mathJaxScriptLines() {
    return QStringLiteral("<script>window.MathJax={tex:{inlineMath:[[\"\\\\(\",\"\\\\)\"]],"
                          "displayMath:[[\"\\\\[\",\"\\\\]\"]]}};</script>\n") +
           QStringLiteral("<script src=\"") + kMathJaxUrl + QStringLiteral("\" integrity=\"") +
           kMathJaxIntegrity + QStringLiteral("\" crossorigin=\"anonymous\"></script>\n");
}

// Here the order is the reverse of MathJax's: the loaded file defines the global "mermaid" that
// the second script calls. Neither script is async, so the browser runs them in this order.
QString HtmlExporter::mermaidScriptLines() {
    return QStringLiteral("<script src=\"") + kMermaidUrl + QStringLiteral("\" integrity=\"") +
           kMermaidIntegrity + QStringLiteral("\" crossorigin=\"anonymous\"></script>\n") +
           QStringLiteral("<script>mermaid.initialize({startOnLoad:true});</script>\n");
}

namespace {

// Writes the page into `page`. With `utf8` given, the text moves on into it as UTF-8 in pieces
// while it is written, so that a long page is never held whole as UTF-16 as well.
void writePage(const VestrelDocument& document, const ThemeDef& theme, QString& page,
               QByteArray* utf8) {
    // 65536 UTF-16 units. The size is checked between blocks, so this is the point where a piece
    // is moved on, not an upper limit: one very long code block makes one larger piece.
    constexpr qsizetype kPieceChars = qsizetype(1) << 16;
    QStringEncoder encoder(QStringEncoder::Utf8);
    QList<QByteArray> pieces;
    qsizetype piecesSize = 0;
    // The append converts the text to bytes at once, so the page can be emptied right after. A
    // single encoder serves all the pieces and carries its state from one to the next.
    auto moveOn = [&] {
        pieces.append(encoder.encode(page));
        piecesSize += pieces.back().size();
        page.resize(0); // keeps the capacity for the next piece
    };

    // The body is written straight after the head; the script lines it calls for go in front
    // of it afterwards, which moves the body once at most instead of copying it always.
    page = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    appendEscaped(page, HtmlExporter::title(document));
    page += u"</title>\n<style>\n";
    page += HtmlExporter::css(theme);
    page += u"\n</style>\n";
    // The place for the scripts, just before "</head>". In the UTF-8 case the first piece is cut
    // exactly here, so the same place is the seam between pieces 0 and 1; nothing may be added to
    // the page between these two statements.
    const qsizetype scriptsAt = page.size();
    if (utf8)
        moveOn();
    page += u"</head>\n<body>\n<main>\n";

    BodyWriter body(page);
    for (const BlockPtr& block : document.blocks) {
        body.block(*block);
        page += u'\n';
        if (utf8 && page.size() >= kPieceChars)
            moveOn();
    }
    page += u"\n</main>\n</body>\n</html>";

    // Can be decided only now, after the last block. A page without math and diagrams gets no
    // script element at all.
    QString scripts;
    if (body.wroteMath())
        scripts += HtmlExporter::mathJaxScriptLines();
    if (body.wroteMermaid())
        scripts += HtmlExporter::mermaidScriptLines();
    if (!utf8) {
        if (!scripts.isEmpty())
            page.insert(scriptsAt, scripts);
        return;
    }
    // Moves the rest, at least the closing tags, and then lets go of the UTF-16 buffer before the
    // joined result is allocated.
    moveOn();
    page = QString();
    const QByteArray scriptBytes = scripts.toUtf8();
    // Reserving the full size up front avoids regrowing, which would hold two large buffers at
    // once. Each piece is released as soon as it has been copied.
    utf8->reserve(piecesSize + scriptBytes.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        utf8->append(pieces[i]);
        pieces[i] = QByteArray();
        if (i == 0)
            utf8->append(scriptBytes);
    }
}

} // namespace

QString HtmlExporter::exportDocument(const VestrelDocument& document, const ThemeDef& theme) {
    QString page;
    writePage(document, theme, page, nullptr);
    return page;
}

// The buffer is only working space for writePage, which leaves it empty; the page ends up in the
// byte array.
QByteArray HtmlExporter::exportDocumentUtf8(const VestrelDocument& document,
                                            const ThemeDef& theme) {
    QString buffer;
    QByteArray utf8;
    writePage(document, theme, buffer, &utf8);
    return utf8;
}
