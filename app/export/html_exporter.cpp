#include "export/html_exporter.h"

#include "editor_core/document/text_scan.h"
#include "theme/theme_def.h"

#include <QColor>

namespace {

// The scripts are pinned to exact releases; the integrity hashes are the SHA-384 digests of the
// very files the CDN serves for those releases (its /npm/ paths mirror the npm packages).
const QString kMathJaxUrl =
    QStringLiteral("https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/tex-mml-chtml.js");
const QString kMathJaxIntegrity =
    QStringLiteral("sha384-Wuix6BuhrWbjDBs24bXrjf4ZQ5aFeFWBuKkFekO2t8xFU0iNaLQfp2K6/1Nxveei");
// Mermaid's single-file build: a module import cannot carry an integrity check.
const QString kMermaidUrl =
    QStringLiteral("https://cdn.jsdelivr.net/npm/mermaid@10.9.8/dist/mermaid.min.js");
const QString kMermaidIntegrity =
    QStringLiteral("sha384-N3QqR/7q+xm3BGX+CBbNI8AUmRRqcsDzToy+0z1NLDI0QmTKW8zvwLvqulJgk3dP");

QString hexColor(const QColor& color) {
    return QColor(color.red(), color.green(), color.blue()).name(QColor::HexRgb);
}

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
            continue;
        }
        out += text.mid(plainFrom, i - plainFrom);
        out += replacement;
        plainFrom = i + 1;
    }
    out += text.mid(plainFrom);
}

void appendNodes(QString& out, const InlineList& nodes);

void appendNode(QString& out, const InlineNode& node) {
    auto wrap = [&](QStringView open, QStringView close) {
        out += open;
        appendNodes(out, *node.childList());
        out += close;
    };
    switch (node.kind()) {
    case InlineKind::Text:
        appendEscaped(out, node.as<TextNode>()->text());
        break;
    case InlineKind::Bold:
        wrap(QStringLiteral("<strong>"), QStringLiteral("</strong>"));
        break;
    case InlineKind::Italic:
        wrap(QStringLiteral("<em>"), QStringLiteral("</em>"));
        break;
    case InlineKind::Strikethrough:
        wrap(QStringLiteral("<del>"), QStringLiteral("</del>"));
        break;
    case InlineKind::Underline:
        wrap(QStringLiteral("<u>"), QStringLiteral("</u>"));
        break;
    case InlineKind::Highlight:
        wrap(QStringLiteral("<mark>"), QStringLiteral("</mark>"));
        break;
    case InlineKind::Superscript:
        wrap(QStringLiteral("<sup>"), QStringLiteral("</sup>"));
        break;
    case InlineKind::Subscript:
        wrap(QStringLiteral("<sub>"), QStringLiteral("</sub>"));
        break;
    case InlineKind::CodeSpan:
        out += QStringLiteral("<code>");
        appendEscaped(out, node.as<CodeSpanNode>()->code());
        out += QStringLiteral("</code>");
        break;
    case InlineKind::MathSpan:
        out += QStringLiteral("<span class=\"math\">\\(");
        appendEscaped(out, node.as<MathSpanNode>()->tex());
        out += QStringLiteral("\\)</span>");
        break;
    case InlineKind::Kbd:
        out += QStringLiteral("<kbd>");
        appendEscaped(out, node.as<KbdNode>()->text());
        out += QStringLiteral("</kbd>");
        break;
    case InlineKind::FootnoteRef:
        out += QStringLiteral("<sup>");
        appendEscaped(out, node.as<FootnoteRefNode>()->label());
        out += QStringLiteral("</sup>");
        break;
    case InlineKind::Link:
        out += QStringLiteral("<a href=\"");
        appendEscaped(out, HtmlExporter::safeHref(node.as<LinkNode>()->url()));
        out += QStringLiteral("\">");
        appendNodes(out, *node.childList());
        out += QStringLiteral("</a>");
        break;
    case InlineKind::WikiLink: {
        const auto& wiki = *node.as<WikiLinkNode>();
        out += QStringLiteral("<a href=\"");
        appendEscaped(out, HtmlExporter::safeHref(wiki.target()));
        out += QStringLiteral("\">");
        appendEscaped(out, wiki.alias() ? *wiki.alias() : wiki.target());
        out += QStringLiteral("</a>");
        break;
    }
    case InlineKind::ImageInline: {
        const auto& image = *node.as<ImageInlineNode>();
        out += QStringLiteral("<img src=\"");
        appendEscaped(out, image.url());
        out += QStringLiteral("\" alt=\"");
        appendEscaped(out, image.alt());
        out += QStringLiteral("\">");
        break;
    }
    }
}

void appendNodes(QString& out, const InlineList& nodes) {
    for (const InlinePtr& node : nodes)
        appendNode(out, *node);
}

// The inline HTML of a block: its nodes for paragraphs and headings, its escaped plain text
// for any other kind.
void appendInline(QString& out, const Block& block) {
    if (const auto* paragraph = block.as<ParagraphBlock>())
        appendNodes(out, paragraph->inlines());
    else if (const auto* heading = block.as<HeadingBlock>())
        appendNodes(out, heading->inlines());
    else
        appendEscaped(out, block.plainText());
}

void appendBlock(QString& out, const Block& block) {
    auto appendChildren = [&](const BlockList& children) {
        for (const BlockPtr& child : children)
            appendBlock(out, *child);
    };
    switch (block.kind()) {
    case BlockKind::Paragraph:
        out += QStringLiteral("<p>");
        appendInline(out, block);
        out += QStringLiteral("</p>");
        break;
    case BlockKind::Heading: {
        const QString level = QString::number(block.as<HeadingBlock>()->level());
        out += QStringLiteral("<h") + level + u'>';
        appendInline(out, block);
        out += QStringLiteral("</h") + level + u'>';
        break;
    }
    case BlockKind::Code:
        out += QStringLiteral("<pre><code>");
        appendEscaped(out, block.as<CodeBlock>()->code());
        out += QStringLiteral("</code></pre>");
        break;
    case BlockKind::Table: {
        out += QStringLiteral("<table>");
        bool header = true;
        for (const TableRow& row : block.as<TableBlock>()->rows()) {
            out += QStringLiteral("<tr>");
            for (const InlineList& cell : row) {
                out += header ? QStringLiteral("<th>") : QStringLiteral("<td>");
                appendNodes(out, cell);
                out += header ? QStringLiteral("</th>") : QStringLiteral("</td>");
            }
            out += QStringLiteral("</tr>");
            header = false;
        }
        out += QStringLiteral("</table>");
        break;
    }
    case BlockKind::Image: {
        const auto& image = *block.as<ImageBlock>();
        out += QStringLiteral("<img src=\"");
        appendEscaped(out, image.url());
        out += QStringLiteral("\" alt=\"");
        appendEscaped(out, image.alt().value_or(QString()));
        out += QStringLiteral("\">");
        break;
    }
    case BlockKind::Math:
        out += QStringLiteral("<p class=\"math\">\\[");
        appendEscaped(out, block.as<MathBlock>()->tex());
        out += QStringLiteral("\\]</p>");
        break;
    case BlockKind::Diagram:
        out += QStringLiteral("<pre class=\"mermaid\">");
        appendEscaped(out, block.as<DiagramBlock>()->source());
        out += QStringLiteral("</pre>");
        break;
    case BlockKind::List: {
        const auto& list = *block.as<ListBlock>();
        const bool ordered = list.ordered();
        if (!ordered)
            out += QStringLiteral("<ul>");
        else if (list.start() == 1)
            out += QStringLiteral("<ol>");
        else
            out += QStringLiteral("<ol start=\"") + QString::number(list.start()) +
                   QStringLiteral("\">");
        for (const ListItem& item : list.items()) {
            out += QStringLiteral("<li>");
            appendNodes(out, item.inlines);
            out += QStringLiteral("</li>");
        }
        out += ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
        break;
    }
    case BlockKind::TaskList:
        out += QStringLiteral("<ul class=\"tasks\">");
        for (const TaskItem& item : block.as<TaskListBlock>()->items()) {
            out += item.checked ? QStringLiteral("<li><input type=\"checkbox\" checked disabled> ")
                                : QStringLiteral("<li><input type=\"checkbox\"  disabled> ");
            appendNodes(out, item.inlines);
            out += QStringLiteral("</li>");
        }
        out += QStringLiteral("</ul>");
        break;
    case BlockKind::Quote:
        out += QStringLiteral("<blockquote>");
        appendChildren(block.as<QuoteBlock>()->children());
        out += QStringLiteral("</blockquote>");
        break;
    case BlockKind::Callout: {
        const auto& callout = *block.as<CalloutBlock>();
        out += QStringLiteral("<div class=\"callout\">");
        if (callout.title()) {
            out += QStringLiteral("<strong>");
            appendEscaped(out, *callout.title());
            out += QStringLiteral("</strong>");
        }
        appendChildren(callout.children());
        out += QStringLiteral("</div>");
        break;
    }
    case BlockKind::Toggle: {
        const auto& toggle = *block.as<ToggleBlock>();
        out += QStringLiteral("<details><summary>");
        appendEscaped(out, toggle.title());
        out += QStringLiteral("</summary>");
        appendChildren(toggle.children());
        out += QStringLiteral("</details>");
        break;
    }
    case BlockKind::HorizontalRule:
        out += QStringLiteral("<hr>");
        break;
    case BlockKind::FrontMatter:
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

enum class SchemeCheck { none, valid, malformed };

// Whether a URI reference begins with a scheme: a colon before any "/", "?" or "#" makes the
// text before it the scheme, which must then be a letter followed by letters, digits, "+", "-"
// or "." (a relative reference cannot hold a colon in its first segment).
SchemeCheck schemeOf(QStringView uri, QString* scheme) {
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

bool isAllowedScheme(const QString& scheme) {
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") ||
           scheme == QStringLiteral("mailto") || scheme == QStringLiteral("tel");
}

// The address as a browser reads it: leading and trailing C0 controls and spaces removed, and
// tabs and line breaks dropped everywhere.
QString browserView(QStringView href) {
    qsizetype begin = 0;
    qsizetype end = href.size();
    while (begin < end && href[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && href[end - 1].unicode() <= 0x20)
        --end;
    QString view;
    view.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = href[i].unicode();
        if (c != u'\t' && c != u'\n' && c != u'\r')
            view += QChar(c);
    }
    return view;
}

} // namespace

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

QString HtmlExporter::title(const VestrelDocument& document) {
    for (const BlockPtr& block : document.blocks) {
        if (block->kind() == BlockKind::Heading)
            return block->plainText();
    }
    return QStringLiteral("Document");
}

QString HtmlExporter::block(const Block& block) {
    QString out;
    appendBlock(out, block);
    return out;
}

QString HtmlExporter::mathJaxScriptLines() {
    return QStringLiteral("<script>window.MathJax={tex:{inlineMath:[[\"\\\\(\",\"\\\\)\"]],"
                          "displayMath:[[\"\\\\[\",\"\\\\]\"]]}};</script>\n") +
           QStringLiteral("<script src=\"") + kMathJaxUrl + QStringLiteral("\" integrity=\"") +
           kMathJaxIntegrity + QStringLiteral("\" crossorigin=\"anonymous\"></script>\n");
}

QString HtmlExporter::mermaidScriptLines() {
    return QStringLiteral("<script src=\"") + kMermaidUrl + QStringLiteral("\" integrity=\"") +
           kMermaidIntegrity + QStringLiteral("\" crossorigin=\"anonymous\"></script>\n") +
           QStringLiteral("<script>mermaid.initialize({startOnLoad:true});</script>\n");
}

QString HtmlExporter::exportDocument(const VestrelDocument& document, const ThemeDef& theme) {
    QString body;
    for (const BlockPtr& block : document.blocks) {
        appendBlock(body, *block);
        body += u'\n';
    }
    QString scripts;
    if (body.contains(QStringLiteral("class=\"math\"")))
        scripts += mathJaxScriptLines();
    if (body.contains(QStringLiteral("class=\"mermaid\"")))
        scripts += mermaidScriptLines();

    QString page;
    page.reserve(body.size() + 2048);
    page += QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    appendEscaped(page, title(document));
    page += QStringLiteral("</title>\n<style>\n");
    page += css(theme);
    page += QStringLiteral("\n</style>\n");
    page += scripts;
    page += QStringLiteral("</head>\n<body>\n<main>\n");
    page += body;
    page += QStringLiteral("\n</main>\n</body>\n</html>");
    return page;
}
