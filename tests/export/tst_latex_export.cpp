/*
 * Pins the text the LaTeX exporter writes, without running TeX. One test compares a whole
 * document; the others are table driven, where a function ending in _data adds rows and the slot
 * of the same name runs once per row, fetching its columns by name. They cover the title and
 * author read from front matter, the output of single blocks, and the mapping from code fence
 * words to listings languages. Most comparisons are exact, so a changed space or newline in the
 * output shows up here.
 */
#include "common/test_main.h"
#include "doc_builders.h"
#include "plugins/bundled/front_matter_fields.h"
#include "plugins/bundled/latex_exporter.h"

#include <QTest>

using namespace build;

class LaTeXExportTest : public QObject {
    Q_OBJECT
private slots:
    void wholeDocument() {
        // The preamble has to load what the blocks use: ulem for \sout, xcolor for \colorbox,
        // listings for code, amssymb for the task boxes, graphicx for pictures and hyperref for
        // links. The normalem option keeps \emph italic, which ulem would otherwise turn into
        // underlining. The date stays the command \today, so the expected text is the same on any
        // day.
        const QString expected = QStringLiteral("\\documentclass[12pt,a4paper]{article}\n"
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
                                                "\n"
                                                "\\title{My \\& Title}\n"
                                                "\\author{Ann}\n"
                                                "\\date{\\today}\n"
                                                "\n"
                                                "\\begin{document}\n"
                                                "\\maketitle\n"
                                                "\n"
                                                "\\section{Intro}\n"
                                                "\n"
                                                "Hello\n"
                                                "\n"
                                                "\\end{document}\n");
        // Front matter adds nothing to the body; its values appear only in \title and \author,
        // with the YAML quotes removed and the ampersand escaped. Each of the other two blocks is
        // followed by a blank line.
        const VestrelDocument document = doc({frontMatter("title: \"My & Title\"\nauthor: Ann"),
                                              heading(1, "Intro"), para("Hello")});
        QCOMPARE(LaTeXExporter::exportDocument(document), expected);
    }

    void titleAndAuthor_data() {
        // A document without a usable title is expected to give Untitled, while a missing author
        // gives an empty string.
        QTest::addColumn<VestrelDocument>("document");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::newRow("no front matter") << doc({para("x")}) << "Untitled"
                                         << "";
        QTest::newRow("double-quoted title") << doc({frontMatter("title: \"Quoted\"")}) << "Quoted"
                                             << "";
        // The author line comes before the title here, so the order of the keys must not matter.
        QTest::newRow("single-quoted author") << doc({frontMatter("author: 'Bo'\ntitle: T")}) << "T"
                                              << "Bo";
        // The value is one character, both first and last at once. Removing quotes takes a pair,
        // so it stays.
        QTest::newRow("one quote character kept") << doc({frontMatter("title: '")}) << "'"
                                                  << "";
        QTest::newRow("mismatched quotes kept") << doc({frontMatter("title: \"a'")}) << "\"a'"
                                                << "";
        QTest::newRow("first match wins") << doc({frontMatter("title: A\ntitle: B")}) << "A"
                                          << "";
        QTest::newRow("key must start the line") << doc({frontMatter(" title: A")}) << "Untitled"
                                                 << "";
        QTest::newRow("case-sensitive key") << doc({frontMatter("Title: A")}) << "Untitled"
                                            << "";
        // Blanks skipped after the colon include line ends, so an empty value picks up the text of
        // the following line.
        QTest::newRow("empty value reaches the next line")
            << doc({frontMatter("title:\nnext")}) << "next"
            << "";
        // Here the blank value ends the front matter, so there is no later line to take and the
        // fallback applies.
        QTest::newRow("blank value gives Untitled")
            << doc({frontMatter("x: y\ntitle:   ")}) << "Untitled"
            << "";
        // The whole next line is taken as the value, its own key included: the title becomes "x:
        // y".
        QTest::newRow("blank value crosses the line end")
            << doc({frontMatter("title:   \nx: y")}) << "x: y"
            << "";
        // Front matter need not be the first block: the paragraph is passed over, title One is
        // used and the second front matter is not read.
        QTest::newRow("only the first front matter counts")
            << doc({para("p"), frontMatter("title: One"), frontMatter("title: Two")}) << "One"
            << "";
        QTest::newRow("toml-style lines are not recognised")
            << doc({frontMatter("title = \"A\"")}) << "Untitled"
            << "";
    }
    void titleAndAuthor() {
        QFETCH(VestrelDocument, document);
        QFETCH(QString, title);
        QFETCH(QString, author);
        // The fields are read directly and then the exporter is run on the same document, so both
        // the parsing and its use in the preamble are checked.
        const FrontMatterFields fields = frontMatterFields(document);
        QCOMPARE(fields.title, title);
        QCOMPARE(fields.author, author);
        // The \author line is written only when there is an author; an empty one must leave the
        // command out altogether.
        QCOMPARE(LaTeXExporter::exportDocument(document).contains(u"\\author{"), !author.isEmpty());
    }

    void blocks_data() {
        // Expected texts are for a block on its own, so they lack the blank line that
        // exportDocument puts after each block.
        QTest::addColumn<BlockPtr>("block");
        QTest::addColumn<QString>("expected");
        QTest::newRow("heading escapes")
            << heading(1, "50% of A&B") << "\\section{50\\% of A\\&B}\n";
        // The article class offers \paragraph and \subparagraph for levels four and five but
        // nothing below them, so level six falls back to bold text.
        QTest::newRow("heading 4") << heading(4, "x") << "\\paragraph{x}\n";
        QTest::newRow("heading 5") << heading(5, "x") << "\\subparagraph{x}\n";
        QTest::newRow("heading 6") << heading(6, "x") << "\\textbf{x}\n";
        // Replacements must not be escaped again: handling the backslash first and the braces in a
        // later pass would turn \textbackslash{} into \textbackslash\{\}. The empty braces also
        // keep the command from swallowing the space after it.
        QTest::newRow("ten escaped characters") << para("\\ & % $ # _ { } ~ ^")
                                                << "\\textbackslash{} \\& \\% \\$ \\# \\_ \\{ \\} "
                                                   "\\textasciitilde{} \\textasciicircum{}\n";
        QTest::newRow("bullet list")
            << list(false, 1, {"a", "b"})
            << "\\begin{itemize}\n  \\item a\n  \\item b\n\\end{itemize}\n";
        // The list starts at 5 in the document, but the environment carries no start value, so
        // LaTeX numbers it from 1.
        QTest::newRow("ordered list start not carried")
            << list(true, 5, {"a"}) << "\\begin{enumerate}\n  \\item a\n\\end{enumerate}\n";
        // The inner environment opens on its own line after the parent item and is indented two
        // more spaces; item c then continues the outer one.
        QTest::newRow("nested bullets")
            << markdown("- a\n  - b\n- c").blocks.first()
            << "\\begin{itemize}\n  \\item a\n  \\begin{itemize}\n    \\item b\n  \\end{itemize}\n"
               "  \\item c\n\\end{itemize}\n";
        QTest::newRow("nested numbers of three spaces")
            << markdown("1. a\n   1. b\n      1. c").blocks.first()
            << "\\begin{enumerate}\n  \\item a\n  \\begin{enumerate}\n    \\item b\n    "
               "\\begin{enumerate}\n      \\item c\n    \\end{enumerate}\n  \\end{enumerate}\n"
               "\\end{enumerate}\n";
        // LaTeX stops with an error at a fifth itemize level, so e becomes a sibling of d in the
        // fourth environment. Item f then closes three environments to get back to the outermost.
        QTest::newRow("five levels stay at four")
            << markdown("- a\n\t- b\n\t\t- c\n\t\t\t- d\n\t\t\t\t- e\n- f").blocks.first()
            << "\\begin{itemize}\n  \\item a\n  \\begin{itemize}\n    \\item b\n    "
               "\\begin{itemize}\n      \\item c\n      \\begin{itemize}\n        \\item d\n"
               "        \\item e\n      \\end{itemize}\n    \\end{itemize}\n  \\end{itemize}\n"
               "  \\item f\n\\end{itemize}\n";
        // The optional argument of \item replaces the bullet with a box. Both symbols exist only
        // in math mode, hence the dollar signs.
        QTest::newRow("nested tasks")
            << markdown("- [x] a\n  - [ ] b").blocks.first()
            << "\\begin{itemize}\n  \\item [$\\checkmark$] a\n  \\begin{itemize}\n    \\item "
               "[$\\square$] b\n  \\end{itemize}\n\\end{itemize}\n";
        QTest::newRow("task list") << tasks({{true, "d_"}, {false, "o"}})
                                   << "\\begin{itemize}\n  \\item [$\\checkmark$] d\\_\n  \\item "
                                      "[$\\square$] o\n\\end{itemize}\n";
        // The fence word is trimmed and matched without regard to case. The code body stays
        // unescaped because lstlisting prints it verbatim; escaping would show up as stray
        // backslashes.
        QTest::newRow("code, language with trailing space")
            << codeBlock("Python ", "a_b = {}")
            << "\\begin{lstlisting}[language=Python]\na_b = {}\n\\end{lstlisting}\n";
        // The language option is left out for an unknown word, since listings reports an error for
        // a language it cannot load.
        QTest::newRow("code, unknown language")
            << codeBlock("javascript", "x") << "\\begin{lstlisting}\nx\n\\end{lstlisting}\n";
        QTest::newRow("diagram has no listings language")
            << diagram("graph TD") << "\\begin{lstlisting}\ngraph TD\n\\end{lstlisting}\n";
        // The content is already LaTeX, so escaping it would turn the subscript in a_1 into a
        // printed underscore.
        QTest::newRow("math unescaped")
            << mathBlock("a_1 + \\frac{1}{2}") << "$$\na_1 + \\frac{1}{2}\n$$\n";
        // Backslashes in the path become slashes, as TeX would read \img as a command, and
        // \detokenize keeps characters such as the underscore literal. Without a caption its line
        // remains, holding just the two spaces of indent.
        QTest::newRow("windows image path")
            << image("C:\\img\\a.png")
            << "\\begin{figure}[h]\n  \\centering\n  \\includegraphics[width=0.8\\textwidth]"
               "{\\detokenize{C:/img/a.png}}\n  \n\\end{figure}\n";
        QTest::newRow("local image with caption")
            << image("a_b.png", QStringLiteral("A & B"))
            << "\\begin{figure}[h]\n  \\centering\n  \\includegraphics[width=0.8\\textwidth]"
               "{\\detokenize{a_b.png}}\n  \\caption{A \\& B}\n\\end{figure}\n";
        // \includegraphics cannot fetch an address, so a remote image becomes a line of text. With
        // no alt text the address also serves as the label, and both copies are escaped as
        // ordinary text.
        QTest::newRow("remote image without alt shows the address twice")
            << image("https://x.org/a_b.png")
            << "\\begin{quote}\\emph{[Image: https://x.org/a\\_b.png \u2014 "
               "https://x.org/a\\_b.png]}\\end{quote}\n";
        // The scheme is recognised in capitals too, so this is not mistaken for a local file name.
        QTest::newRow("data image is remote")
            << image("DATA:image/png;base64,xx", QStringLiteral("d"))
            << "\\begin{quote}\\emph{[Image: d \u2014 "
               "DATA:image/png;base64,xx]}\\end{quote}\n";
        QTest::newRow("empty image source") << image("") << "";
        QTest::newRow("table of one row") << table({{"a", "b", "c"}})
                                          << "\\begin{tabular}{l | l | l}\n  \\hline\n  a & b & c "
                                             "\\\\\n  \\hline\n\\end{tabular}\n";
        // The ampersand inside a cell is escaped while the one between cells stays bare, as that
        // one separates the columns.
        QTest::newRow("table of two columns")
            << table({{"a", "b"}, {"c&", "d"}})
            << "\\begin{tabular}{l | l}\n  \\hline\n  a & b \\\\\n  c\\& & d \\\\\n  "
               "\\hline\n\\end{tabular}\n";
        // LaTeX accepts a row with fewer cells than columns but not one with more, so the widest
        // row sets the column count and the short row is left unpadded.
        QTest::newRow("table of unequal rows: one column per cell of the widest row")
            << table({{"a"}, {"b", "c"}})
            << "\\begin{tabular}{l | l}\n  \\hline\n  a \\\\\n  b & c \\\\\n  "
               "\\hline\n\\end{tabular}\n";
        QTest::newRow("quote") << quote({para("a"), para("b")})
                               << "\\begin{quote}\na\n\nb\n\\end{quote}\n";
        // The given title is dropped; the label is the callout type in capitals.
        QTest::newRow("callout uses its type")
            << callout(CalloutType::warning, QStringLiteral("ignored"), {para("x")})
            << "\\begin{quote}\\textbf{WARNING}\\par\nx\n\\end{quote}\n";
        QTest::newRow("toggle") << toggle("T_", {para("x")}) << "\\textbf{T\\_}\\par\nx\n\n";
        QTest::newRow("rule") << rule() << "\\hrule\n";
        // Front matter inside another block yields no text, so only the empty quote environment is
        // left.
        QTest::newRow("nested front matter")
            << quote({frontMatter("a: b")}) << "\\begin{quote}\n\\end{quote}\n";
        // Text is escaped, but math and link addresses are not: the % and # of the address pass
        // through \detokenize as they are. A wiki link prints its alias if it has one, otherwise
        // the page name, and a footnote reference prints its id as a superscript.
        QTest::newRow("inline nodes")
            << para({bold({text("b")}), italic({text("i")}), underline({text("u")}),
                     strike({text("s")}), highlight({text("h")}), sup({text("p")}),
                     sub({text("d")}), code("a_b"), kbd("^"), math("x_1"), footnote("n_1"),
                     link("https://e.com/a_b%20c#x", {text("l_")}), wiki("P_"),
                     wiki("Q", QStringLiteral("A&")), inlineImage("i.png", "alt_")})
            << "\\textbf{b}\\textit{i}\\underline{u}\\sout{s}\\colorbox{yellow}{h}"
               "\\textsuperscript{p}\\textsubscript{d}\\texttt{a\\_b}\\texttt{\\textasciicircum{}}"
               "$x_1$\\textsuperscript{n\\_1}\\href{\\detokenize{https://e.com/a_b%20c#x}}{l\\_}"
               "P\\_A\\&[alt\\_]\n";
    }
    void blocks() {
        QFETCH(BlockPtr, block);
        QFETCH(QString, expected);
        QCOMPARE(LaTeXExporter::blockToLatex(*block), expected);
    }

    void listingsLanguages_data() {
        QTest::addColumn<QString>("fence");
        QTest::addColumn<QString>("name");
        // Several fence words may share one listings name, as sh, zsh and console do with bash. An
        // empty name means that no language option is written. The fence is looked up as a whole
        // after trimming and lowercasing, so " PY " gives Python but "python extra" gives nothing.
        const QList<std::pair<const char*, const char*>> table = {
            {"ada", "Ada"},
            {"awk", "Awk"},
            {"bash", "bash"},
            {"sh", "bash"},
            {"shell", "bash"},
            {"zsh", "bash"},
            {"console", "bash"},
            {"basic", "Basic"},
            {"c", "C"},
            {"c++", "C++"},
            {"cpp", "C++"},
            {"cc", "C++"},
            {"caml", "Caml"},
            {"ocaml", "Caml"},
            {"cobol", "Cobol"},
            {"delphi", "Delphi"},
            {"eiffel", "Eiffel"},
            {"erlang", "erlang"},
            {"fortran", "Fortran"},
            {"gnuplot", "Gnuplot"},
            {"haskell", "Haskell"},
            {"hs", "Haskell"},
            {"html", "HTML"},
            {"java", "Java"},
            {"lisp", "Lisp"},
            {"elisp", "Lisp"},
            {"llvm", "LLVM"},
            {"logo", "Logo"},
            {"make", "make"},
            {"makefile", "make"},
            {"mathematica", "Mathematica"},
            {"matlab", "Matlab"},
            {"ml", "ML"},
            {"octave", "Octave"},
            {"pascal", "Pascal"},
            {"perl", "Perl"},
            {"pl", "Perl"},
            {"php", "PHP"},
            {"prolog", "Prolog"},
            {"python", "Python"},
            {"py", "Python"},
            {"r", "R"},
            {"ruby", "Ruby"},
            {"rb", "Ruby"},
            {"sas", "SAS"},
            {"scilab", "Scilab"},
            {"simula", "Simula"},
            {"sparql", "SPARQL"},
            {"sql", "SQL"},
            {"tcl", "tcl"},
            {"tex", "TeX"},
            {"latex", "TeX"},
            {"vbscript", "VBScript"},
            {"vb", "VBScript"},
            {"verilog", "Verilog"},
            {"vhdl", "VHDL"},
            {"vrml", "VRML"},
            {"xml", "XML"},
            {"xslt", "XSLT"},
            // Not in the table, or not a key as written.
            {"javascript", ""},
            {"", ""},
            {"   ", ""},
            {"python extra", ""},
            {" PY ", "Python"},
        };
        // The fence word doubles as the row name in test output; an empty one has its terminating
        // zero at index 0 and is labelled "(empty)" instead.
        for (const auto& [fence, name] : table)
            QTest::newRow(fence[0] ? fence : "(empty)")
                << QString::fromLatin1(fence) << QString::fromLatin1(name);
    }
    void listingsLanguages() {
        QFETCH(QString, fence);
        QFETCH(QString, name);
        QCOMPARE(LaTeXExporter::lstLanguage(fence), name);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated moc code has to be included after
// the class definition.
YORV_TEST(LaTeXExportTest)
#include "tst_latex_export.moc"
