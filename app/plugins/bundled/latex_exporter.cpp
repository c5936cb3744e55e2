/*
 * Turns a parsed document into the source of a complete LaTeX article. exportDocument() writes the
 * preamble and title block, then appends what blockToLatex() returns for the blocks in order.
 * blockToLatex() comes back to itself through children() for blocks that hold other blocks, and
 * inline content recurses in the same way between inlines() and inlineToLatex(). Document text
 * goes through escape() once, at the point where it is placed, while maths and code listings are
 * inserted as they are. The only shared data are constant lookup tables, so the functions can be
 * called in any order.
 */
#include "plugins/bundled/latex_exporter.h"

#include "editor_core/document/text_scan.h"
#include "plugins/bundled/front_matter_fields.h"

#include <QHash>

#include <algorithm>

namespace {

// Declared ahead because inlineToLatex() and inlines() call each other: a bold node inside a link
// is rendered by one more round through both.
QString inlines(const InlineList& nodes);

QString inlineToLatex(const InlineNode& node) {
    // The child list is dereferenced only when inner() is called, so just the cases that wrap
    // children touch it.
    auto inner = [&] { return inlines(*node.childList()); };
    switch (node.kind()) {
    case InlineKind::Text:
        return LaTeXExporter::escape(node.as<TextNode>()->text());
    case InlineKind::Bold:
        return QStringLiteral("\\textbf{") + inner() + u'}';
    case InlineKind::Italic:
        return QStringLiteral("\\textit{") + inner() + u'}';
    case InlineKind::Underline:
        return QStringLiteral("\\underline{") + inner() + u'}';
    case InlineKind::Strikethrough:
        return QStringLiteral("\\sout{") + inner() + u'}';
    case InlineKind::Highlight:
        return QStringLiteral("\\colorbox{yellow}{") + inner() + u'}';
    case InlineKind::Superscript:
        return QStringLiteral("\\textsuperscript{") + inner() + u'}';
    case InlineKind::Subscript:
        return QStringLiteral("\\textsubscript{") + inner() + u'}';
    case InlineKind::CodeSpan:
        return QStringLiteral("\\texttt{") +
               LaTeXExporter::escape(node.as<CodeSpanNode>()->code()) + u'}';
    case InlineKind::Kbd:
        return QStringLiteral("\\texttt{") + LaTeXExporter::escape(node.as<KbdNode>()->text()) +
               u'}';
    // The content is already TeX. Escaping it would turn x_1 into x\_1 and lose the subscript.
    case InlineKind::MathSpan:
        return u'$' + node.as<MathSpanNode>()->tex() + u'$';
    // Only the label is printed, raised like a footnote mark; no \footnote command is produced.
    case InlineKind::FootnoteRef:
        return QStringLiteral("\\textsuperscript{") +
               LaTeXExporter::escape(node.as<FootnoteRefNode>()->label()) + u'}';
    // The address goes into \detokenize instead of escape(), so an underscore in it stays a plain
    // character and no backslash is added to the link target. The visible text is rendered with
    // its markup.
    case InlineKind::Link:
        return QStringLiteral("\\href{\\detokenize{") + node.as<LinkNode>()->url() +
               QStringLiteral("}}{") + inner() + u'}';
    // The alias, when there is one, replaces the target as the visible text. The result is plain
    // text without a link.
    case InlineKind::WikiLink: {
        const auto& wiki = *node.as<WikiLinkNode>();
        return LaTeXExporter::escape(wiki.alias() ? *wiki.alias() : wiki.target());
    }
    // An image in running text is reduced to its alternative text in brackets, so alt "logo" gives
    // [logo]; only image blocks reach \includegraphics.
    case InlineKind::ImageInline:
        return LaTeXExporter::escape(u'[' + node.as<ImageInlineNode>()->alt() + u']');
    }
    return {};
}

QString inlines(const InlineList& nodes) {
    QString out;
    for (const InlinePtr& node : nodes)
        out += inlineToLatex(*node);
    return out;
}

QString children(const BlockList& blocks) {
    QStringList parts;
    for (const BlockPtr& child : blocks)
        parts << LaTeXExporter::blockToLatex(*child);
    // The fragments normally end with a newline themselves, so the one added by the join leaves a
    // blank line between two blocks, which is what separates paragraphs in LaTeX. Without it
    // neighbouring paragraphs would run together.
    return parts.join(u'\n');
}

QString heading(const HeadingBlock& block) {
    static const QString commands[] = {
        QStringLiteral("\\section{"),       QStringLiteral("\\subsection{"),
        QStringLiteral("\\subsubsection{"), QStringLiteral("\\paragraph{"),
        QStringLiteral("\\subparagraph{"),  QStringLiteral("\\textbf{")};
    // The level is clamped to 1..6 before it becomes an index, so level 0 gives \section and level
    // 9 gives \textbf. The bounds must match the six entries of the table.
    const int index = qBound(1, block.level(), 6) - 1;
    // plainText() drops inline markup, so a title carries no commands such as \href or \sout, only
    // escaped characters.
    return commands[index] + LaTeXExporter::escape(plainText(block.inlines())) +
           QStringLiteral("}\n");
}

QString code(const QString& language, const QString& code) {
    QString out = QStringLiteral("\\begin{lstlisting}");
    const QString name = LaTeXExporter::lstLanguage(language);
    // The option is left out for a language without a listings name, because listings reports an
    // error when asked for one it does not know. "py" with the code x = 1 opens with
    // \begin{lstlisting}[language=Python]; an unknown language opens with the bare environment.
    if (!name.isEmpty())
        out += QStringLiteral("[language=") + name + u']';
    // The code is not escaped because lstlisting prints its body verbatim; a backslash added here
    // would show up in the listing.
    out += u'\n' + code + QStringLiteral("\n\\end{lstlisting}\n");
    return out;
}

QString image(const ImageBlock& block) {
    const QString& source = block.url();
    if (source.isEmpty())
        return {};
    const QString alt = block.alt().value_or(QString());
    // \includegraphics needs a file, so only a local source becomes a figure. Its alternative
    // text, if present, becomes the caption; with none, the \caption command is omitted and the
    // figure stays unnumbered.
    if (!LaTeXExporter::isRemote(source)) {
        const QString caption =
            alt.isEmpty() ? QString()
                          : QStringLiteral("\\caption{") + LaTeXExporter::escape(alt) + u'}';
        return QStringLiteral("\\begin{figure}[h]\n  \\centering\n  "
                              "\\includegraphics[width=0.8\\textwidth]{") +
               LaTeXExporter::texPath(source) + QStringLiteral("}\n  ") + caption +
               QStringLiteral("\n\\end{figure}\n");
    }
    // A remote picture is represented by a quoted note with its description and address. When the
    // alternative text is empty the source stands in for it and so appears twice, on both sides of
    // the dash.
    return QStringLiteral("\\begin{quote}\\emph{[Image: ") +
           LaTeXExporter::escape(alt.isEmpty() ? source : alt) + QStringLiteral(" \u2014 ") +
           LaTeXExporter::escape(source) + QStringLiteral("]}\\end{quote}\n");
}

QString table(const TableBlock& block) {
    const QList<TableRow>& rows = block.rows();
    if (rows.isEmpty())
        return {};
    // One column per cell of the widest row (the header row in a regular table): a row with more
    // cells than the column layout would stop LaTeX with "Extra alignment tab".
    qsizetype columns = 0;
    // Rows of 2 and 3 cells give 3 columns and the layout "l | l | l". The shorter row just has
    // fewer separators, and LaTeX leaves its last column blank.
    for (const TableRow& row : rows)
        columns = std::max(columns, row.size());
    QStringList columnTypes;
    for (qsizetype i = 0; i < columns; ++i)
        columnTypes << QStringLiteral("l");
    QStringList lines;
    for (const TableRow& row : rows) {
        QStringList cells;
        // Escaping turns an ampersand inside a cell into \&, so that only the separators added by
        // the join below divide columns.
        for (const InlineList& cell : row)
            cells << LaTeXExporter::escape(plainText(cell));
        lines << cells.join(QStringLiteral(" & "));
    }
    // Joining the rows puts a line end between them but not after the last one. It is added
    // separately because \hline is valid only after a finished row.
    return QStringLiteral("\\begin{tabular}{") + columnTypes.join(QStringLiteral(" | ")) +
           QStringLiteral("}\n  \\hline\n  ") + lines.join(QStringLiteral(" \\\\\n  ")) +
           QStringLiteral(" \\\\\n  \\hline\n\\end{tabular}\n");
}

} // namespace

// Replaces the characters that LaTeX treats as syntax, looking at each input character once.
// Output is never scanned again, so the braces of an inserted \textbackslash{} stay intact. Call
// it once per text: "50%" becomes "50\%", but a second pass would turn the new backslash into
// \textbackslash{}.
QString LaTeXExporter::escape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            // The empty braces end the command name. Without them a following letter would be read
            // as part of the name and a following space would be swallowed. The tilde and caret
            // replacements rely on the same braces.
            out += QStringLiteral("\\textbackslash{}");
            break;
        case u'&':
        case u'%':
        case u'$':
        case u'#':
        case u'_':
        case u'{':
        case u'}':
            out += u'\\';
            out += c;
            break;
        case u'~':
            out += QStringLiteral("\\textasciitilde{}");
            break;
        case u'^':
            out += QStringLiteral("\\textasciicircum{}");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString LaTeXExporter::lstLanguage(const QString& language) {
    // Built on the first call and only read afterwards. Each row holds the name listings uses,
    // then the fence names that map to it; those must be written in lower case, because the lookup
    // key is lower-cased.
    static const QHash<QString, QString> names = [] {
        const QList<std::pair<const char*, QStringList>> table = {
            {"Ada", {"ada"}},
            {"Awk", {"awk"}},
            {"bash", {"bash", "sh", "shell", "zsh", "console"}},
            {"Basic", {"basic"}},
            {"C", {"c"}},
            {"C++", {"c++", "cpp", "cc"}},
            {"Caml", {"caml", "ocaml"}},
            {"Cobol", {"cobol"}},
            {"Delphi", {"delphi"}},
            {"Eiffel", {"eiffel"}},
            {"erlang", {"erlang"}},
            {"Fortran", {"fortran"}},
            {"Gnuplot", {"gnuplot"}},
            {"Haskell", {"haskell", "hs"}},
            {"HTML", {"html"}},
            {"Java", {"java"}},
            {"Lisp", {"lisp", "elisp"}},
            {"LLVM", {"llvm"}},
            {"Logo", {"logo"}},
            {"make", {"make", "makefile"}},
            {"Mathematica", {"mathematica"}},
            {"Matlab", {"matlab"}},
            {"ML", {"ml"}},
            {"Octave", {"octave"}},
            {"Pascal", {"pascal"}},
            {"Perl", {"perl", "pl"}},
            {"PHP", {"php"}},
            {"Prolog", {"prolog"}},
            {"Python", {"python", "py"}},
            {"R", {"r"}},
            {"Ruby", {"ruby", "rb"}},
            {"SAS", {"sas"}},
            {"Scilab", {"scilab"}},
            {"Simula", {"simula"}},
            {"SPARQL", {"sparql"}},
            {"SQL", {"sql"}},
            {"tcl", {"tcl"}},
            {"TeX", {"tex", "latex"}},
            {"VBScript", {"vbscript", "vb"}},
            {"Verilog", {"verilog"}},
            {"VHDL", {"vhdl"}},
            {"VRML", {"vrml"}},
            {"XML", {"xml"}},
            {"XSLT", {"xslt"}},
        };
        QHash<QString, QString> map;
        for (const auto& [name, keys] : table) {
            for (const QString& key : keys)
                map.insert(key, QString::fromLatin1(name));
        }
        return map;
    }();
    // "Py" becomes the key "py" and yields "Python".
    const QString key = textscan::trim(language).toString().toLower();
    if (key.isEmpty())
        return {};
    // An unlisted key yields an empty string, which code() takes as the sign to omit the language
    // option.
    return names.value(key);
}

QString LaTeXExporter::texPath(const QString& path) {
    // Backslashes become slashes because TeX would read the one in pics\a_b.png as the start of a
    // command. \detokenize then makes the underscore an ordinary character, giving
    // \detokenize{pics/a_b.png}.
    return QStringLiteral("\\detokenize{") + QString(path).replace(u'\\', u'/') + u'}';
}

bool LaTeXExporter::isRemote(const QString& source) {
    const QString lower = source.toLower();
    return lower.startsWith(QStringLiteral("http://")) ||
           lower.startsWith(QStringLiteral("https://")) ||
           lower.startsWith(QStringLiteral("data:"));
}

namespace {
// A list's items, each deeper level an environment of its own after the item above it. LaTeX
// nests lists four levels deep: deeper items stay at the fourth.
template <class Items, class Text>
QString nestedItems(const Items& items, const QString& environment, Text text) {
    // Levels count from 0, so 3 is the fourth level.
    constexpr int kDeepest = 3;
    const QString begin = QStringLiteral("\\begin{") + environment + u'}';
    const QString end = QStringLiteral("\\end{") + environment + u'}';
    const QList<int> levels = itemLevels(items);
    // The outermost environment is opened here and closed after the loop. depth counts only the
    // environments opened inside it.
    QStringList lines{begin};
    int depth = 0;
    for (qsizetype k = 0; k < items.size(); ++k) {
        // Items at levels 0, 1, 1, 0 produce: begin, item, begin, item, item, end, item, end. An
        // item at level 5 is placed at level 3, next to its parent if that is already there.
        const int level = std::min(levels[k], kDeepest);
        for (; depth < level; ++depth)
            lines << QString(2 * (depth + 1), u' ') + begin;
        // Closing happens before the item is written, so the item lands in the list of its own
        // level. At most one of the two loops runs for an item.
        for (; depth > level; --depth)
            lines << QString(2 * depth, u' ') + end;
        lines << QString(2 * (depth + 1), u' ') + QStringLiteral("\\item ") + text(items[k]);
    }
    // The last item may be nested; the inner environments still open must end before the outermost
    // one does.
    for (; depth > 0; --depth)
        lines << QString(2 * depth, u' ') + end;
    lines << end;
    return lines.join(u'\n') + u'\n';
}
} // namespace

// Returns the fragment for one block, without the preamble it depends on. Container blocks render
// their children through children(), which calls back here, so nesting in the document becomes
// nesting in the output.
QString LaTeXExporter::blockToLatex(const Block& block) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        return inlines(block.as<ParagraphBlock>()->inlines()) + u'\n';
    case BlockKind::Heading:
        return heading(*block.as<HeadingBlock>());
    case BlockKind::List: {
        const auto& list = *block.as<ListBlock>();
        const QString environment =
            list.ordered() ? QStringLiteral("enumerate") : QStringLiteral("itemize");
        return nestedItems(list.items(), environment,
                           [](const ListItem& item) { return inlines(item.inlines()); });
    }
    case BlockKind::TaskList:
        return nestedItems(block.as<TaskListBlock>()->items(), QStringLiteral("itemize"),
                           [](const TaskItem& item) {
                               // The bracketed symbol directly after \item is that command's
                               // optional label, so the tick or box replaces the bullet. Both
                               // symbols come from amssymb and need the maths mode given by the
                               // dollar signs.
                               return (item.checked ? QStringLiteral("[$\\checkmark$]")
                                                    : QStringLiteral("[$\\square$]")) +
                                      u' ' + escape(plainText(item.inlines()));
                           });
    case BlockKind::Quote:
        return QStringLiteral("\\begin{quote}\n") + children(block.as<QuoteBlock>()->children()) +
               QStringLiteral("\\end{quote}\n");
    case BlockKind::Callout: {
        const auto& callout = *block.as<CalloutBlock>();
        return QStringLiteral("\\begin{quote}\\textbf{") +
               QString(valueName(callout.type())).toUpper() + QStringLiteral("}\\par\n") +
               children(callout.children()) + QStringLiteral("\\end{quote}\n");
    }
    case BlockKind::Toggle: {
        const auto& toggle = *block.as<ToggleBlock>();
        // A printed page cannot fold, so the title becomes a bold line and the content follows in
        // full.
        return QStringLiteral("\\textbf{") + escape(toggle.title()) + QStringLiteral("}\\par\n") +
               children(toggle.children()) + u'\n';
    }
    case BlockKind::Code: {
        const auto& codeBlock = *block.as<CodeBlock>();
        return code(codeBlock.language(), codeBlock.code());
    }
    case BlockKind::Diagram: {
        const auto& diagram = *block.as<DiagramBlock>();
        // The diagram is not drawn: its source is printed as a listing. A type name that
        // lstLanguage() does not know gives a listing without a language.
        return code(QString(valueName(diagram.type())), diagram.source());
    }
    case BlockKind::Math:
        return QStringLiteral("$$\n") + block.as<MathBlock>()->tex() + QStringLiteral("\n$$\n");
    case BlockKind::Image:
        return image(*block.as<ImageBlock>());
    case BlockKind::Table:
        return table(*block.as<TableBlock>());
    case BlockKind::HorizontalRule:
        return QStringLiteral("\\hrule\n");
    case BlockKind::FrontMatter:
        // The fields reach the output through the title block that exportDocument() builds, not as
        // a fragment.
        return {};
    }
    return {};
}

// The packages in the preamble serve commands used by the fragments: graphicx for
// \includegraphics, hyperref for \href, listings for lstlisting, xcolor for \colorbox and amssymb
// for the task symbols. A new command in blockToLatex() or inlineToLatex() may need its package
// added here.
QString LaTeXExporter::exportDocument(const VestrelDocument& document) {
    const FrontMatterFields fields = frontMatterFields(document);
    QString out;
    // ulem gives \sout for strike-through; normalem keeps \emph in italics.
    out += QStringLiteral("\\documentclass[12pt,a4paper]{article}\n"
                          "\\usepackage[utf8]{inputenc}\n"
                          "\\usepackage[T1]{fontenc}\n"
                          "\\usepackage{amsmath,amssymb}\n"
                          "\\usepackage{graphicx}\n"
                          "\\usepackage{hyperref}\n"
                          "\\usepackage{listings}\n"
                          "\\usepackage{xcolor}\n"
                          "\\usepackage[normalem]{ulem}\n"
                          "\\usepackage{geometry}\n"
                          "\\geometry{margin=2.5cm}\n"
                          "\n");
    // Written even when the title is empty, because \maketitle stops with an error if no \title
    // was given. A missing \author causes only a warning, so that line can be left out.
    out += QStringLiteral("\\title{") + escape(fields.title) + QStringLiteral("}\n");
    if (!fields.author.isEmpty())
        out += QStringLiteral("\\author{") + escape(fields.author) + QStringLiteral("}\n");
    out += QStringLiteral("\\date{\\today}\n"
                          "\n"
                          "\\begin{document}\n"
                          "\\maketitle\n"
                          "\n");
    for (const BlockPtr& block : document.blocks) {
        // Skipped here, not just rendered as nothing, so that no stray blank line is added for it.
        if (block->kind() == BlockKind::FrontMatter)
            continue;
        out += blockToLatex(*block);
        // Adds the blank line that separates this block from the next, as the join in children()
        // does for nested blocks.
        out += u'\n';
    }
    out += QStringLiteral("\\end{document}\n");
    return out;
}
