/*
 * Compares the HTML from HtmlExporter with exact expected strings. Documents made by the build
 * helpers are exported with one fixed theme, and two slicing helpers then cut out the body or the
 * script lines, so that a row states just the part it is about. Most cases are data-driven: a slot
 * ending in _data fills a table, and Qt Test runs the slot of the same name once per row. One test
 * pins the whole page, styles included, which lets the others ignore the frame around their slice.
 * The tests share no state and can run in any order.
 */
#include "common/test_main.h"
#include "doc_builders.h"
#include "export/html_exporter.h"
#include "theme/theme_def.h"

#include <QTest>

using namespace build;

namespace {

// Each colour has its own role in the expected CSS, so a swapped role shows up. The foreground
// becomes #010203, which would also reveal reordered channels or lost leading zeros.
ThemeDef lightTheme() {
    ThemeDef theme;
    theme.name = QStringLiteral("Test");
    theme.brightness = Brightness::light;
    theme.background = QColor(0xff, 0xff, 0xff, 0x80); // alpha is dropped
    theme.foreground = QColor(0x01, 0x02, 0x03);
    theme.accent = QColor(0x00, 0x66, 0xcc);
    return theme;
}

// The body text between "<main>\n" and "\n</main>".
QString bodyOf(const QString& page) {
    // The 7 is the length of "<main>\n", six characters and a newline. The marker must be present:
    // without it indexOf gives -1 and the slice would begin at offset 6 of the page.
    const qsizetype start = page.indexOf(QStringLiteral("<main>\n")) + 7;
    // The newline before the closing tag belongs to the frame and is cut off. The newline that
    // ends the last block stays, which is why the expected bodies end in "\n" and an empty
    // document gives an empty string.
    const qsizetype end = page.lastIndexOf(QStringLiteral("\n</main>"));
    return page.mid(start, end - start);
}

// The script lines stand between the end of the styles and the end of the head; 9 is the length of
// "</style>\n". With no scripts both offsets are equal and the result is empty.
QString scriptsOf(const QString& page) {
    const qsizetype start = page.indexOf(QStringLiteral("</style>\n")) + 9;
    const qsizetype end = page.indexOf(QStringLiteral("</head>"));
    return page.mid(start, end - start);
}

} // namespace

// The column names and types declared in a _data slot must match the QFETCH calls of its partner,
// since Qt looks them up by name at run time.
class HtmlExportTest : public QObject {
    Q_OBJECT
private slots:
    // Pins every character of the page, so a change to the frame or the CSS has to be repeated
    // here. The theme's background has alpha 0x80 but is expected as plain #ffffff. The blank line
    // inside main comes from the newline after the opening tag and the one before the closing tag,
    // with no block between them.
    void emptyDocumentPage() {
        const QString expected = QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Document</title>\n<style>\n"
            ":root { color-scheme: light; }\n"
            "body { background: #ffffff; color: #010203;\n"
            "  font-family: 'Inter', 'Noto Sans', system-ui, sans-serif; line-height: 1.65; "
            "margin: 0; }\n"
            "main { max-width: 720px; margin: 0 auto; padding: 48px 24px; }\n"
            "a { color: #0066cc; }\n"
            "code, pre { font-family: 'JetBrains Mono', ui-monospace, monospace; }\n"
            "pre { background: rgba(127,127,127,.12); padding: 14px; border-radius: 8px; "
            "overflow:auto; }\n"
            "code { background: rgba(127,127,127,.12); padding: 1px 4px; border-radius: 4px; }\n"
            "blockquote { border-left: 3px solid #0066cc; margin: 0; padding-left: 14px; "
            "opacity:.85; }\n"
            "table { border-collapse: collapse; }\n"
            "th, td { border: 1px solid rgba(127,127,127,.3); padding: 6px 12px; }\n"
            ".callout { border-left: 3px solid #0066cc; padding: 12px; border-radius: 6px;\n"
            "  background: rgba(127,127,127,.08); margin: 12px 0; }\n"
            "kbd { font-family: 'JetBrains Mono', monospace; background: rgba(127,127,127,.15);\n"
            "  border: 1px solid rgba(127,127,127,.3); border-radius: 4px; padding: 1px 5px; }\n"
            "\n</style>\n</head>\n<body>\n<main>\n\n</main>\n</body>\n</html>");
        QCOMPARE(HtmlExporter::exportDocument(doc({}), lightTheme()), expected);
    }

    // Only the brightness differs from the light theme. The colours stay light, so the scheme must
    // follow the brightness field and not be worked out from the background.
    void darkThemeScheme() {
        ThemeDef theme = lightTheme();
        theme.brightness = Brightness::dark;
        QVERIFY(
            HtmlExporter::css(theme).startsWith(QStringLiteral(":root { color-scheme: dark; }\n")));
    }

    // The title comes from the first heading in document order, whatever its level: the level 3
    // heading after the paragraph wins over the later level 1.
    void titleIsFirstHeadingEscaped() {
        const QString page = HtmlExporter::exportDocument(
            doc({para("intro"), heading(3, "A <b> & \"c\""), heading(1, "Second")}), lightTheme());
        QVERIFY(page.contains(QStringLiteral("<title>A &lt;b&gt; &amp; &quot;c&quot;</title>")));
    }

    // Rows built with doc() name their blocks directly, while rows built with markdown() start
    // from source text, where the indentation expresses the nesting. Comparison is by character,
    // so spaces and newlines that a browser would ignore still count.
    void body_data() {
        QTest::addColumn<VestrelDocument>("document");
        QTest::addColumn<QString>("expected");

        // The ampersands that the escapes themselves bring in must not be escaped again: "<" gives
        // "&lt;" and not "&amp;lt;". The apostrophe can stay because the attributes in these
        // bodies are written in double quotes.
        QTest::newRow("escaping & < > \" but not '")
            << doc({para("a & b < c > d \" e ' f")})
            << QStringLiteral("<p>a &amp; b &lt; c &gt; d &quot; e ' f</p>\n");
        QTest::newRow("headings") << doc({heading(1, "H"), heading(6, "six")})
                                  << QStringLiteral("<h1>H</h1>\n<h6>six</h6>\n");
        QTest::newRow("code block, language not written")
            << doc({codeBlock("js", "if (a < b) {}")})
            << QStringLiteral("<pre><code>if (a &lt; b) {}</code></pre>\n");
        // The start attribute is left out for 1, which is the HTML default. The next two rows show
        // it written for 3 and 5.
        QTest::newRow("ordered list from 1")
            << doc({list(true, 1, {"a"})}) << QStringLiteral("<ol><li>a</li></ol>\n");
        QTest::newRow("ordered list from 3")
            << doc({list(true, 3, {"a", "b"})})
            << QStringLiteral("<ol start=\"3\"><li>a</li><li>b</li></ol>\n");
        QTest::newRow("ordered list from 5")
            << doc({list(true, 5, {"a"})}) << QStringLiteral("<ol start=\"5\"><li>a</li></ol>\n");
        QTest::newRow("bullet list") << doc({list(false, 1, {"x", "y"})})
                                     << QStringLiteral("<ul><li>x</li><li>y</li></ul>\n");
        // The word "checked" stands between two spaces, and both remain when it is absent. A
        // browser sees no difference, but this comparison does.
        QTest::newRow("task list, two spaces before disabled when open")
            << doc({tasks({{true, "done"}, {false, "open"}})})
            << QStringLiteral("<ul class=\"tasks\"><li><input type=\"checkbox\" checked disabled> "
                              "done</li><li><input type=\"checkbox\"  disabled> open</li></ul>\n");
        // A child list goes inside its parent's li, after the text and before the closing tag.
        // Closing the li first would make the inner list a direct child of the outer ul, which
        // HTML does not allow.
        QTest::newRow("nested bullets, two levels")
            << markdown("- a\n  - b\n- c")
            << QStringLiteral("<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>\n");
        // Three spaces are the width of "1. ", so each child lines up with the text of its parent.
        QTest::newRow("nested numbers, three levels of three spaces")
            << markdown("1. a\n   1. b\n      1. c\n2. d")
            << QStringLiteral(
                   "<ol><li>a<ol><li>b<ol><li>c</li></ol></li></ol></li><li>d</li></ol>\n");
        // Each further tab adds one level, up to four tabs for the fifth. The five pairs of
        // closing tags at the end unwind all the lists at once.
        QTest::newRow("five levels of tabs")
            << markdown("- a\n\t- b\n\t\t- c\n\t\t\t- d\n\t\t\t\t- e")
            << QStringLiteral("<ul><li>a<ul><li>b<ul><li>c<ul><li>d<ul><li>e</li></ul></li></ul>"
                              "</li></ul></li></ul></li></ul>\n");
        // Going from c at level three to d at level one has to close two lists and their parent
        // items before the next li opens at the top.
        QTest::newRow("back two levels at once")
            << markdown("- a\n    - b\n        - c\n- d")
            << QStringLiteral(
                   "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>\n");
        // Only the first number of a list is written. The item marked 4 carries no number of its
        // own, since the browser counts on from 3, and the inner list begins at 1 and needs no
        // attribute.
        QTest::newRow("nested ordered from 3")
            << markdown("3. a\n   1. b\n4. c")
            << QStringLiteral("<ol start=\"3\"><li>a<ol><li>b</li></ol></li><li>c</li></ol>\n");
        QTest::newRow("nested tasks")
            << markdown("- [ ] a\n  - [x] b")
            << QStringLiteral("<ul class=\"tasks\"><li><input type=\"checkbox\"  disabled> a<ul "
                              "class=\"tasks\"><li><input type=\"checkbox\" checked disabled> "
                              "b</li></ul></li></ul>\n");
        // The outer list is a bullet list, so the task marker below it is kept as the item's text
        // and no checkbox is made. Compare the row before, where the outer item is a task too.
        QTest::newRow("task line under a bullet")
            << markdown("- a\n  - [ ] b")
            << QStringLiteral("<ul><li>a<ul><li>[ ] b</li></ul></li></ul>\n");
        // A change of list kind ends the block instead of nesting, which gives three lists in a
        // row. The last one starts at 2, so the reader still sees the numbers 1 and 2.
        QTest::newRow("bullets under a number are a list of their own")
            << markdown("1. a\n   - b\n2. c")
            << QStringLiteral(
                   "<ol><li>a</li></ol>\n<ul><li>b</li></ul>\n<ol start=\"2\"><li>c</li></ol>\n");
        QTest::newRow("table of one row: header cells only")
            << doc({table({{"a", "b"}})})
            << QStringLiteral("<table><tr><th>a</th><th>b</th></tr></table>\n");
        // Rows keep the cells they have: the second is not padded to two cells and the third is
        // not cut to two.
        QTest::newRow("table of unequal rows")
            << doc({table({{"a", "b"}, {"c"}, {"d", "e", "f"}})})
            << QStringLiteral("<table><tr><th>a</th><th>b</th></tr><tr><td>c</td></tr>"
                              "<tr><td>d</td><td>e</td><td>f</td></tr></table>\n");
        QTest::newRow("local image with alt")
            << doc({image("pics/a.png", QStringLiteral("An \"A\""))})
            << QStringLiteral("<img src=\"pics/a.png\" alt=\"An &quot;A&quot;\">\n");
        // A missing alt text still gives an empty alt attribute. The "&" between the query
        // parameters is escaped in the markup, and the browser turns it back when it reads the
        // address.
        QTest::newRow("remote image without alt")
            << doc({image("https://example.com/a.png?x=1&y=2")})
            << QStringLiteral("<img src=\"https://example.com/a.png?x=1&amp;y=2\" alt=\"\">\n");
        // With its quotes escaped, the whole input remains the value of src; a raw quote would end
        // that value and turn the rest into an onerror attribute.
        QTest::newRow("quotes in an image address cannot leave the attribute")
            << doc({image("x\" onerror=\"alert(1)")})
            << QStringLiteral("<img src=\"x&quot; onerror=&quot;alert(1)\" alt=\"\">\n");
        // The delimiters \[ and \] must agree with the displayMath setting in the MathJax
        // configuration, or the formula would be shown as plain text.
        QTest::newRow("math block")
            << doc({mathBlock("a<b")}) << QStringLiteral("<p class=\"math\">\\[a&lt;b\\]</p>\n");
        QTest::newRow("diagram") << doc({diagram("graph TD\nA-->B")})
                                 << QStringLiteral(
                                        "<pre class=\"mermaid\">graph TD\nA--&gt;B</pre>\n");
        // Only a top-level block is followed by a newline. The same paragraphs that would end in
        // "\n" at the top are joined directly inside the quote, and the one newline comes after
        // the closing div.
        QTest::newRow("quote inside callout: no newlines between children")
            << doc({callout(CalloutType::tip, QStringLiteral("T&"),
                            {quote({para("a"), para("b")}), rule()})})
            << QStringLiteral("<div class=\"callout\"><strong>T&amp;</strong><blockquote><p>a</p>"
                              "<p>b</p></blockquote><hr></div>\n");
        // Without a title the strong element is left out altogether, not written empty.
        QTest::newRow("callout without title")
            << doc({callout(CalloutType::info, std::nullopt, {para("x")})})
            << QStringLiteral("<div class=\"callout\"><p>x</p></div>\n");
        QTest::newRow("toggle") << doc({toggle("More <", {para("x")})})
                                << QStringLiteral(
                                       "<details><summary>More &lt;</summary><p>x</p></details>\n");
        // Front matter produces no markup, yet the newline that follows every top-level block is
        // still written, hence the leading "\n".
        QTest::newRow("front matter at top: an empty line")
            << doc({frontMatter("title: x"), para("p")}) << QStringLiteral("\n<p>p</p>\n");
        // One paragraph holds all the inline kinds, which also shows that nothing is put between
        // neighbours. A wiki link without an alias uses its target as the visible text, and inline
        // math gets the delimiters \( and \).
        QTest::newRow("inline nodes")
            << doc({para({bold({text("b")}), italic({text("i")}), strike({text("s")}),
                          underline({text("u")}), highlight({text("h")}), sup({text("p")}),
                          sub({text("d")}), code("a<b"), math("x"), kbd("Ctrl"), footnote("1"),
                          link("https://e.com/?a=1&b", {text("l")}), wiki("Page"),
                          wiki("Other", QStringLiteral("Alias")), inlineImage("i.png", "alt")})})
            << QStringLiteral("<p><strong>b</strong><em>i</em><del>s</del><u>u</u><mark>h</mark>"
                              "<sup>p</sup><sub>d</sub><code>a&lt;b</code><span "
                              "class=\"math\">\\(x\\)</span><kbd>Ctrl</kbd><sup>1</sup><a "
                              "href=\"https://e.com/?a=1&amp;b\">l</a><a href=\"Page\">Page</a><a "
                              "href=\"Other\">Alias</a><img src=\"i.png\" alt=\"alt\"></p>\n");
        // Once the "<" is escaped no tag begins, so onerror is just part of the sentence and needs
        // no treatment of its own.
        QTest::newRow("hostile text stays text")
            << doc({para("<script>alert(1)</script><img src=x onerror=alert(2)>")})
            << QStringLiteral("<p>&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x "
                              "onerror=alert(2)&gt;</p>\n");
    }
    void body() {
        QFETCH(VestrelDocument, document);
        QFETCH(QString, expected);
        QCOMPARE(bodyOf(HtmlExporter::exportDocument(document, lightTheme())), expected);
    }

    // The two flags say which libraries the head must load. The rows fall into three groups: plain
    // cases, text that merely looks like the markup, and math or diagrams buried in nested blocks.
    void scripts_data() {
        QTest::addColumn<VestrelDocument>("document");
        QTest::addColumn<bool>("math");
        QTest::addColumn<bool>("mermaid");
        QTest::newRow("nothing") << doc({para("x")}) << false << false;
        QTest::newRow("inline math only") << doc({para({math("x")})}) << true << false;
        QTest::newRow("math block") << doc({mathBlock("x")}) << true << false;
        QTest::newRow("diagram only") << doc({diagram("graph TD")}) << false << true;
        QTest::newRow("both") << doc({diagram("graph TD"), mathBlock("x")}) << true << true;
        // The quotes in the code become &quot;, so the exact text class="math" never occurs in the
        // finished body, although it stands in the source.
        QTest::newRow("the words in a code block do not count")
            << doc({codeBlock("", "<p class=\"math\"> class=\"mermaid\"")}) << false << false;
        QTest::newRow("the words in text, links and images do not count")
            << doc({para({text("class=\"math\""), link("class=\"mermaid\"", {text("x")}),
                          inlineImage("class=\"math\"", "class=\"mermaid\"")}),
                    image("class=\"math\"", QStringLiteral("class=\"mermaid\"")),
                    toggle("class=\"math\"", {})})
            << false << false;
        // To find this formula the exporter has to go down through block children (callout, list,
        // item) and then through inline children (bold, link).
        QTest::newRow("math deep in a list item inside a callout")
            << doc({callout(CalloutType::note, std::nullopt,
                            {std::make_shared<ListBlock>(false, 1,
                                                         QList<ListItem>{ListItem{InlineList{
                                                             bold({link("a", {math("x")})})}}})})})
            << true << false;
        // The formula sits in a body row, inside italics, so looking at the header row or at the
        // outer inline nodes alone would miss it.
        QTest::newRow("math in a table cell")
            << doc({std::make_shared<TableBlock>(
                   QList<TableRow>{{InlineList{text("h")}}, {InlineList{italic({math("y")})}}},
                   QList<TableAlign>{TableAlign::none})})
            << true << false;
        QTest::newRow("math in a task item and a heading")
            << doc({std::make_shared<TaskListBlock>(
                        QList<TaskItem>{TaskItem{true, InlineList{strike({math("z")})}}}),
                    std::make_shared<HeadingBlock>(2, InlineList{math("h")})})
            << true << false;
        QTest::newRow("diagram inside a quote inside a toggle")
            << doc({toggle("t", {quote({diagram("graph TD")})})}) << false << true;
        QTest::newRow("math block inside a quote")
            << doc({quote({mathBlock("q")})}) << true << false;
    }
    // MathJax is expected before Mermaid whatever the order in the document; the row "both" puts
    // the diagram first to show this. With neither flag set, expected stays empty.
    void scripts() {
        QFETCH(VestrelDocument, document);
        QFETCH(bool, math);
        QFETCH(bool, mermaid);
        QString expected;
        if (math)
            expected += HtmlExporter::mathJaxScriptLines();
        if (mermaid)
            expected += HtmlExporter::mermaidScriptLines();
        const QString page = HtmlExporter::exportDocument(document, lightTheme());
        QCOMPARE(scriptsOf(page), expected);
        // The UTF-8 export is compared here as well, so each combination of scripts is checked on
        // both paths.
        QCOMPARE(HtmlExporter::exportDocumentUtf8(document, lightTheme()), page.toUtf8());
        // The page asks for the scripts exactly when its finished body holds their markup.
        const QString body = bodyOf(page);
        QCOMPARE(body.contains(QStringLiteral("class=\"math\"")), math);
        QCOMPARE(body.contains(QStringLiteral("class=\"mermaid\"")), mermaid);
    }

    // The UTF-8 page is made in pieces of finished blocks; pieces must join into exactly the
    // page, whatever falls on their edges: characters outside the BMP, scripts found late, a
    // block longer than a piece.
    void utf8PageOfManyPiecesIsThePage() {
        BlockList blocks;
        // The text mixes characters of one, two, three and four UTF-8 bytes, the last being
        // surrogate pairs in a QString. The growing number changes the length of the paragraphs,
        // so edges do not keep falling at the same place in the text.
        for (int i = 0; i < 3000; ++i)
            blocks.append(para(QStringLiteral("Paragraph %1: caf\u00e9 \u0915\u093f "
                                              "\U0001F468\u200D\U0001F469 <&> \"q\"")
                                   .arg(i)));
        // Each of these characters takes two bytes in UTF-8, so this block alone comes to 400000
        // bytes.
        blocks.append(codeBlock("", QString(200000, QChar(0x00e9))));
        // The only formula and the only diagram come last, while the head that loads their scripts
        // is at the very start of the page.
        blocks.append(mathBlock("x^2"));
        blocks.append(diagram("graph TD"));
        const VestrelDocument document = doc(blocks);
        const QString page = HtmlExporter::exportDocument(document, lightTheme());
        // Guards the test itself: a page that fitted into one piece would pass without any
        // joining. The code block gives 200000 of the 262144 characters needed, and the paragraphs
        // have to supply the rest.
        QVERIFY(page.size() > 4 * 65536);
        const QByteArray utf8 = HtmlExporter::exportDocumentUtf8(document, lightTheme());
        // Sizes come first, so that a lost or doubled stretch is reported as two numbers before
        // the long contents are compared.
        QCOMPARE(utf8.size(), page.toUtf8().size());
        QCOMPARE(utf8, page.toUtf8());
    }

    // Fixes the library versions and the order of the lines, but only the "sha384-" prefix of each
    // digest. A browser needs the crossorigin attribute to check the integrity of a script from
    // another origin.
    void scriptLinesArePinnedWithIntegrity() {
        const QString mathJax = HtmlExporter::mathJaxScriptLines();
        // The configuration must precede the library, which reads window.MathJax when it starts.
        // The backslashes are halved twice: four in this source are two in the page, and
        // JavaScript reads those as one, giving \( as in the exported body.
        QVERIFY(mathJax.startsWith(QStringLiteral(
            "<script>window.MathJax={tex:{inlineMath:[[\"\\\\(\",\"\\\\)\"]],displayMath:[[\"\\\\["
            "\","
            "\"\\\\]\"]]}};</script>\n<script src=\"https://cdn.jsdelivr.net/npm/mathjax@3.2.2/es5/"
            "tex-mml-chtml.js\" integrity=\"sha384-")));
        QVERIFY(mathJax.endsWith(QStringLiteral("\" crossorigin=\"anonymous\"></script>\n")));
        const QString mermaid = HtmlExporter::mermaidScriptLines();
        QVERIFY(mermaid.startsWith(QStringLiteral(
            "<script src=\"https://cdn.jsdelivr.net/npm/mermaid@10.9.8/dist/mermaid.min.js\" "
            "integrity=\"sha384-")));
        // The initialize call has to follow the library, because the mermaid object does not exist
        // until that script has run.
        QVERIFY(mermaid.endsWith(
            QStringLiteral("\" crossorigin=\"anonymous\"></script>\n"
                           "<script>mermaid.initialize({startOnLoad:true});</script>\n")));
    }

    // The rows describe an allow list: http, https, mailto and tel pass in any letter case, an
    // address without a scheme passes unchanged, and other schemes become "#", a link that stays
    // on the page.
    void safeHref_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << "https://example.com/a?b#c"
                               << "https://example.com/a?b#c";
        QTest::newRow("http upper case scheme") << "HTTP://example.com"
                                                << "HTTP://example.com";
        QTest::newRow("mailto") << "mailto:a@b.c"
                                << "mailto:a@b.c";
        QTest::newRow("tel") << "tel:+123"
                             << "tel:+123";
        QTest::newRow("relative path unchanged") << "notes/other.md"
                                                 << "notes/other.md";
        QTest::newRow("fragment") << "#top"
                                  << "#top";
        // Surrounding spaces are kept in the result, yet they must not hide a scheme, as the
        // padded script row below shows.
        QTest::newRow("untrimmed relative kept as written") << " a.md "
                                                            << " a.md ";
        QTest::newRow("script scheme") << "javascript:alert(1)"
                                       << "#";
        QTest::newRow("script scheme mixed case, padded") << "  JavaScript:alert(1)"
                                                          << "#";
        QTest::newRow("vbscript") << "vbscript:msgbox"
                                  << "#";
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>"
                              << "#";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "#";
        // The single letter before the colon reads as a scheme, so a Windows path is refused like
        // any unknown scheme.
        QTest::newRow("drive letter") << "C:\\notes\\a.md"
                                      << "#";
        // Browsers remove tabs and line breaks when they parse an address, so this would be
        // followed as a javascript: link. The scheme has to be judged with that in mind.
        QTest::newRow("line break inside scheme") << "java\nscript:alert(1)"
                                                  << "#";
        QTest::newRow("tab inside scheme") << "java\tscript:alert(1)"
                                           << "#";
        // Browsers also strip control characters from the start of an address, which would leave
        // the plain script scheme.
        QTest::newRow("control character before scheme") << "\x01javascript:alert(1)"
                                                         << "#";
        QTest::newRow("empty scheme") << ":foo"
                                      << "#";
        // A scheme cannot contain a slash, so a colon after one is an ordinary path character.
        QTest::newRow("colon after slash is a path") << "a/b:c"
                                                     << "a/b:c";
        // The entity is not decoded here. When the link is written its "&" is escaped, so the
        // browser gets these literal characters, finds no colon and treats them as a relative
        // address.
        QTest::newRow("entity stays text") << "javascript&colon;alert(1)"
                                           << "javascript&colon;alert(1)";
    }
    void safeHref() {
        QFETCH(QString, href);
        QFETCH(QString, expected);
        QCOMPARE(HtmlExporter::safeHref(href), expected);
    }
};

// The .moc include that follows is required because a class with Q_OBJECT is defined in this
// source file and not in a header.
YORV_TEST(HtmlExportTest)
#include "tst_html_export.moc"
