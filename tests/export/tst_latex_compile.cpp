/*
 * Turns one document with many kinds of block and inline node into LaTeX, compiles it with
 * pdflatex in a temporary folder and reads the words back with pdftotext. Each stage leaves a file
 * the next one needs: the picture and doc.tex, then doc.pdf. The last checks look for sample words
 * and compare their columns, which shows whether list nesting survived.
 */
#include "common/test_main.h"
#include "doc_builders.h"
#include "plugins/bundled/latex_exporter.h"
#include "external_tools.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace build;

// The LaTeX source of a Latin-script document compiles with pdflatex, strike-through and every
// escaped character included, and the text comes out of the PDF.
class LaTeXCompileTest : public QObject {
    Q_OBJECT
private slots:
    void compilesWithPdflatex() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // The image block below names pic_1.png by relative path and pdflatex runs in this folder,
        // so the file has to exist before the compile.
        QVERIFY(picture.save(dir.filePath("pic_1.png")));

        const VestrelDocument document = doc({
            frontMatter("title: \"Costs & 100% #1\"\nauthor: A_B ~ C^D"),
            heading(1, "Escapes \\ & % $ # _ { } ~ ^"),
            para({text("Every one: \\ & % $ # _ { } ~ ^ and "),
                  strike({text("struck")}),
                  text(" "),
                  bold({italic({text("bold italic")})}),
                  text(" "),
                  underline({text("under")}),
                  text(" "),
                  highlight({text("marked")}),
                  text(" x"),
                  sup({text("2")}),
                  text(" H"),
                  sub({text("2")}),
                  text("O "),
                  code("a_b{c}"),
                  text(" "),
                  kbd("Ctrl+%"),
                  text(" "),
                  math("a_1^2"),
                  footnote("n_1"),
                  text(" "),
                  link("https://example.com/a_b?x=1&y=%20#frag", {text("link_text")}),
                  text(" "),
                  wiki("Page_Name"),
                  text(" "),
                  inlineImage("i.png", "alt & more"),
                  text(" \u2014 caf\u00e9")}),
            heading(2, "Lists"),
            list(false, 1, {"one", "two"}),
            list(true, 4, {"four"}),
            tasks({{true, "done #1"}, {false, "open 50%"}}),
            markdown("- alpha\n  - bravo\n    - charlie\n      - delta\n        - echo\n"
                     "          - golf\n- hotel")
                .blocks.first(),
            markdown("1. uno\n   1. dos\n      1. tres\n         1. cuatro\n"
                     "            1. cinco\n2. back")
                .blocks.first(),
            markdown("- [x] task\n\t- [ ] nested task\n\t\t- [x] deeper").blocks.first(),
            heading(3, "Code"),
            codeBlock("python", "def f(a_b):\n    return {'x': a_b % 2}  # ~^\\"),
            codeBlock("javascript", "let a = `x`;"),
            diagram("graph TD\n  A-->B"),
            mathBlock("\\int_0^1 x^2 \\, dx = \\frac{1}{3}"),
            heading(4, "Media"),
            image("pic_1.png", QStringLiteral("A picture & caption")),
            image("https://example.com/remote_image.png"),
            table({{"h&1", "h_2"}, {"c%1"}, {"x", "y", "z"}}),
            quote({para("quoted"), list(false, 1, {"inside"})}),
            callout(CalloutType::warning, QStringLiteral("Careful"), {para("callout body")}),
            toggle("Toggle_title", {para("toggle body")}),
            rule(),
            heading(5, "Five"),
            heading(6, "Six"),
            para("The end."),
        });
        QFile tex(dir.filePath("doc.tex"));
        QVERIFY(tex.open(QIODevice::WriteOnly));
        tex.write(LaTeXExporter::exportDocument(document).toUtf8());
        // Closing flushes the buffered text to disk; pdflatex is a separate process and could
        // otherwise read a cut-off file.
        tex.close();

        // Nonstop mode keeps TeX from waiting at a prompt, and halt-on-error ends the run with a
        // non-zero exit code at the first error, which the check below relies on.
        const ToolResult compiled =
            runTool("pdflatex",
                    {"-interaction=nonstopmode", "-halt-on-error", "-no-shell-escape", "doc.tex"},
                    dir.path());
        QVERIFY2(compiled.started, "pdflatex is missing; scripts/install-deps.sh installs it");
        // The run stops at the first error, so its message stands near the end of the log and the
        // last 3000 bytes show it.
        if (compiled.exitCode != 0) {
            QFile log(dir.filePath("doc.log"));
            log.open(QIODevice::ReadOnly);
            QFAIL(log.readAll().right(3000).constData());
        }
        QVERIFY(QFile::exists(dir.filePath("doc.pdf")));

        // The -layout option keeps horizontal positions as runs of spaces; the column comparisons
        // below depend on it.
        const ToolResult text = runTool("pdftotext", {"-layout", "doc.pdf", "-"}, dir.path());
        QVERIFY2(text.started, "pdftotext is missing; scripts/install-deps.sh installs it");
        const QString out = QString::fromUtf8(text.out);
        // WARNING comes from the callout's type, not its title, and the inline image appears as
        // its alt text in brackets.
        for (const char* expected :
             {"Costs & 100% #1", "struck", "bold italic", "link_text", "Page_Name", "[alt & more]",
              "callout body", "WARNING", "Toggle_title", "remote_image.png", "A picture & caption",
              "The end.", "golf", "hotel", "cinco", "back", "deeper"})
            QVERIFY2(out.contains(QString::fromUtf8(expected)), expected);
        // Nested items are set further in than the items above them.
        const auto column = [&](const char* word) {
            // Gives the word's offset in the first line that holds it, or -1, so a sample word
            // must not occur earlier in the document.
            for (const QString& line : out.split(u'\n')) {
                const qsizetype at = line.indexOf(QString::fromUtf8(word));
                if (at >= 0)
                    return at;
            }
            return qsizetype(-1);
        };
        // A missing word gives -1, which would pass a less-than check, so alpha is first shown to
        // be present.
        QVERIFY(column("alpha") >= 0);
        QVERIFY(column("alpha") < column("bravo"));
        QVERIFY(column("bravo") < column("charlie"));
        QVERIFY(column("charlie") < column("delta"));
        // LaTeX allows four itemize levels. Echo is written at the fifth and golf at the sixth,
        // and both are held at the fourth, so they line up. The loop above already found golf, so
        // this cannot be two misses agreeing.
        QCOMPARE(column("golf"), column("echo"));
        QCOMPARE(column("hotel"), column("alpha"));
        QVERIFY(column("uno") < column("dos"));
    }
};

YORV_TEST(LaTeXCompileTest)
#include "tst_latex_compile.moc"
