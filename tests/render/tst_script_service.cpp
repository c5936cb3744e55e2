/*
 * Checks the service that runs JavaScript highlighting and TeX rendering for the application
 * against the same bundles run by a node process, then checks what is built on its answers: colour
 * runs, styled spans, document colouring and formula pictures. Node's answers for the samples and
 * formulas are gathered once, before the tests, and looked up by index later. The tests share one
 * service singleton with its caches, counters and limits, so they compare counter differences, use
 * random code where a cache miss is needed, and have the limits reset after each test. The
 * shutdown test has to stay last, because new requests get no answer after it.
 */
#include "common/test_main.h"
#include "editor/code_highlight.h"
#include "editor/math_image.h"
#include "editor/script_service.h"
#include "render/code_samples.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

// Runs node on the very bundle the application embeds (copied out of the resources), in a fresh
// context like the script engine's, and makes each call: {obj, fn, args} → {ok: value} or
// {error: message}.
QJsonArray runNode(const QString& bundle, const QJsonArray& calls, const QString& extra = {}) {
    // Node cannot open Qt resource paths, so both scripts are copied to real files first. The
    // directory is declared before the process and therefore destroyed after it: a node still
    // running on an early return is killed before its files go.
    QTemporaryDir dir;
    // Each failure, here and below, gives an empty array. Callers notice it by comparing the size
    // of the result with the number of calls they made.
    if (!dir.isValid())
        return {};
    const QString prelude = dir.filePath(QStringLiteral("prelude.js"));
    const QString library = dir.filePath(QStringLiteral("library.js"));
    if (!QFile::copy(QStringLiteral(":/assets/js/prelude.js"), prelude) ||
        !QFile::copy(bundle, library))
        return {};
    // With node -e the first extra argument is process.argv[1], so 1 is the prelude, 2 the bundle
    // and 3 the optional extra script, loaded in that order into one context. The calls are mapped
    // inside that context, where globalThis holds the bundle's objects. A throw is caught per
    // call, so result i belongs to call i even when an earlier call failed.
    static const char* driver = R"(
const vm = require('vm'), fs = require('fs');
const ctx = vm.createContext({console});
vm.runInContext(fs.readFileSync(process.argv[1], 'utf8'), ctx);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), ctx);
if (process.argv[3]) { ctx.require = require; ctx.process = process; vm.runInContext(fs.readFileSync(process.argv[3], 'utf8'), ctx); }
ctx.__calls = JSON.parse(fs.readFileSync(0, 'utf8'));
const out = vm.runInContext(`__calls.map(c => {
  try { return {ok: globalThis[c.obj][c.fn].apply(null, c.args)}; }
  catch (e) { return {error: String(e && e.message || e)}; }
})`, ctx);
process.stdout.write(JSON.stringify(out));
)";
    QProcess node;
    // When extra is left out, the third argument is an empty string, which is false in JavaScript,
    // and the driver skips that script along with the require and process it would expose.
    node.start(QStringLiteral(YORV_NODE_EXECUTABLE),
               {QStringLiteral("-e"), QString::fromUtf8(driver), prelude, library, extra});
    if (!node.waitForStarted(30000))
        return {};
    node.write(QJsonDocument(calls).toJson(QJsonDocument::Compact));
    // The driver reads its standard input to the end before it parses the calls; without closing
    // the channel node would wait for more and the run would end in the timeout.
    node.closeWriteChannel();
    // The exit code means something only once the process has finished, hence the order of the two
    // conditions. Node's own error output goes to the test log, since the caller sees just an
    // empty array.
    if (!node.waitForFinished(300000) || node.exitCode() != 0) {
        qWarning("node failed: %s", node.readAllStandardError().constData());
        return {};
    }
    // Output that is not valid JSON parses to a null document, whose array is empty, so it looks
    // to the caller like any other failure.
    return QJsonDocument::fromJson(node.readAllStandardOutput()).array();
}

// Walks the tree depth first and joins its text leaves. A tree that lost, doubled or moved a
// character gives a string different from the highlighted code.
QString textOf(const QList<CodeToken>& nodes) {
    QString out;
    for (const CodeToken& n : nodes)
        out += n.isText ? n.text : textOf(n.children);
    return out;
}

// Counts the nodes with a scope at every depth. A keyword node beside a string node that holds one
// nested scoped node gives 3; a node without a scope adds nothing itself but its children still
// count.
int scopedCount(const QList<CodeToken>& nodes) {
    int count = 0;
    for (const CodeToken& n : nodes)
        if (!n.isText)
            count += (n.scope.isEmpty() ? 0 : 1) + scopedCount(n.children);
    return count;
}

// The look of every character of a styled span tree, each run's style refining its parent's.
struct Look {
    // Colour and slant are all that is compared; a difference in font family alone would not show
    // up here.
    QColor color;
    bool italic = false;
    bool operator==(const Look&) const = default;
};

// Appends one look per character in reading order, so the position in the list is the character's
// offset in the code. The span's own text comes before its children, and out is appended to, not
// cleared.
void looksOfSpans(const QList<CodeSpan>& spans, const QTextCharFormat& parent, QList<Look>* out) {
    for (const CodeSpan& span : spans) {
        // A copy for this span, so its style reaches its children but not its siblings. A span
        // without a style passes the parent's format on unchanged.
        QTextCharFormat effective = parent;
        if (span.style)
            effective.merge(*span.style);
        for (qsizetype i = 0; i < span.text.size(); ++i)
            out->append({effective.foreground().color(), effective.fontItalic()});
        looksOfSpans(span.children, effective, out);
    }
}

// The counterpart of looksOfSpans for flat ranges: it gives the same kind of list, so the two ways
// of styling can be compared offset by offset.
QList<Look> looksOfRanges(const QList<QTextLayout::FormatRange>& ranges,
                          const QTextCharFormat& base, int length) {
    // Characters outside the ranges keep the base look, which is how plain text is represented.
    QList<Look> out(length, Look{base.foreground().color(), base.fontItalic()});
    // A range's format is taken as it stands, not merged with the base, so it has to carry its own
    // colour. With start 2 and length 3 it sets entries 2, 3 and 4; the part beyond length is cut
    // off, as when a line's range includes its newline.
    for (const QTextLayout::FormatRange& r : ranges)
        for (int i = r.start; i < r.start + r.length && i < length; ++i)
            out[i] = {r.format.foreground().color(), r.format.fontItalic()};
    return out;
}

// The colour differs from the group colours checked below, so text left plain cannot be mistaken
// for a coloured token, and the family lets tokenGroups() see that a token style keeps the base
// font.
QTextCharFormat baseFormat() {
    QTextCharFormat f;
    f.setForeground(QColor(0x11, 0x22, 0x33));
    f.setFontFamilies({QStringLiteral("VestrelMono")});
    return f;
}

// Pairs of row name and TeX. The order matters: initTestCase() renders them in this order and
// mathMatchesNode() finds node's answer by position.
const char* const kMathCases[][2] = {
    {"fraction", "\\frac{a+b}{c}"},
    {"matrix", "\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}"},
    {"left right", "\\left( \\frac{x}{y} \\right)"},
    {"tag", "E = mc^2 \\tag{1}"},
    {"stretchy arrow", "A \\xrightarrow{\\text{long label}} B"},
    {"brace", "\\left\\{ \\begin{array}{l} a \\\\ b \\end{array} \\right."},
};

// Whether a pixel of at least minAlpha is in area; *sample is the first such pixel's colour.
bool hasInk(const QImage& image, QRect area, QColor* sample = nullptr, int minAlpha = 192) {
    // Clipping to the image keeps pixelColor() within bounds. An area outside the picture, or a
    // null image, becomes an empty rectangle whose bottom lies above its top, so the loops do not
    // run and the answer is false.
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // The default threshold of 192 passes over faint antialiased edges; a caller that
            // wants the exact ink colour asks for 255, where nothing is blended with the
            // transparent background.
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() >= minAlpha) {
                if (sample)
                    *sample = c;
                return true;
            }
        }
    return false;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot named with _data
// supplies the rows for the test of the same name. The members are filled in initTestCase() and
// only read afterwards.
class ScriptServiceTest : public QObject {
    Q_OBJECT
    QJsonArray _nodeTrees;
    // Two entries per formula, display style first and inline second, so formula i has its answers
    // at 2i and 2i + 1.
    QJsonArray _nodeMath;
    // Pairs of grammar and code; entry i goes with entry i of _nodeTrees.
    QList<QPair<QString, QString>> _samples;

private slots:
    // Runs once before the tests. All samples go to node in a single process, because starting one
    // and loading a bundle for each row would be slow.
    void initTestCase() {
        _samples = codeSamples();
        QJsonArray calls;
        for (const auto& [grammar, code] : _samples)
            calls.append(QJsonObject{
                {"obj", "yorvHighlight"}, {"fn", "tree"}, {"args", QJsonArray{code, grammar}}});
        _nodeTrees = runNode(QStringLiteral(":/assets/js/highlight.js"), calls);
        // A failed node run gives an empty array; stopping here keeps the later tests from
        // indexing into nothing.
        QCOMPARE(_nodeTrees.size(), _samples.size());

        // Display before inline for each formula; this nesting is what the index arithmetic in
        // mathMatchesNode() relies on.
        QJsonArray mathCalls;
        for (const auto& c : kMathCases)
            for (bool display : {true, false})
                mathCalls.append(
                    QJsonObject{{"obj", "yorvMath"},
                                {"fn", "render"},
                                {"args", QJsonArray{QString::fromUtf8(c[1]), display}}});
        _nodeMath = runNode(QStringLiteral(":/assets/js/mathjax.js"), mathCalls);
        QCOMPARE(_nodeMath.size(), qsizetype(std::size(kMathCases) * 2));
    }

    // Qt Test runs this after each test and each data row, even when a check failed and returned
    // early, so a paused worker or a limit of a few milliseconds cannot leak into the next test.
    void cleanup() {
        ScriptService& s = ScriptService::instance();
        s.setPaused(false);
        s.setTimeLimitMs(ScriptService::kDefaultTimeLimitMs);
        s.setIdleReleaseMs(ScriptService::kDefaultIdleReleaseMs);
    }

    // Every grammar of the table is in the bundle, and nothing else.
    void bundleRegistersTheTable() {
        // The lists are compared as they are, without sorting, so the table and the bundle must
        // agree on the order as well as the names.
        QStringList fromTable = CodeHighlight::grammars();
        // The empty args become a JSON null, and apply(null, null) calls the function without
        // arguments.
        QJsonArray calls{QJsonObject{{"obj", "yorvHighlight"}, {"fn", "grammars"}, {"args", {}}}};
        const QJsonArray out = runNode(QStringLiteral(":/assets/js/highlight.js"), calls);
        QCOMPARE(out.size(), 1);
        QStringList inBundle;
        for (const QJsonValue& v : out[0].toObject().value("ok").toArray())
            inBundle << v.toString();
        QCOMPARE(inBundle, fromTable);
        // Adding or removing a grammar means changing this number too. The comparison above cannot
        // notice a grammar that vanished from both places.
        QCOMPARE(fromTable.size(), 20);
    }

    void tokenTreesMatchNode_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < _samples.size(); ++i)
            QTest::newRow(qPrintable(_samples[i].first)) << i;
    }
    // Both engines return the tree as JSON text, which is compared as a string, so even the order
    // of keys has to agree. The tree is then parsed to check that it still spells out the code.
    void tokenTreesMatchNode() {
        QFETCH(int, index);
        const auto& [grammar, code] = _samples[index];
        const QByteArray ours = ScriptService::instance().tokenTreeJsonBlocking(code, grammar);
        const QJsonObject theirs = _nodeTrees[index].toObject();
        // An exception in node is reported with its message here, instead of as a puzzling
        // mismatch with an empty string below.
        QVERIFY2(theirs.contains("ok"), qPrintable(theirs.value("error").toString()));
        QCOMPARE(QString::fromUtf8(ours), theirs.value("ok").toString());

        QList<CodeToken> tree;
        QVERIFY(CodeHighlight::parseTokenTree(ours, &tree));
        QCOMPARE(textOf(tree), code);
        // Two equal trees would also pass if neither coloured anything; asking for at least five
        // scoped nodes rules that out.
        QVERIFY2(scopedCount(tree) >= 5, "the sample is barely coloured");
    }

    // The fixes made to highlight.js for the script engine change no tree: node runs the
    // unmodified library and the bundle on every sample in every grammar.
    void bundleFixesKeepTheLibrarysTrees() {
        // Each grammar gets one call with all the sample texts, so the call's result is the number
        // of texts whose trees differ, and 0 means agreement. Most texts are not in the grammar's
        // language, which exercises unusual paths; ignoreIllegals lets the library go on where
        // such text is illegal.
        QJsonArray inputs;
        for (const auto& sample : _samples)
            inputs.append(sample.second);
        QJsonArray calls;
        for (const QString& grammar : CodeHighlight::grammars())
            calls.append(QJsonObject{
                {"obj", "__library"}, {"fn", "compare"}, {"args", QJsonArray{grammar, inputs}}});
        // The library is loaded by the driver around the bundle's context.
        QTemporaryDir dir;
        // This script runs in the context after the bundle, so it can ask yorvHighlight for its
        // grammars and register exactly those. Its kids() function writes scope before children
        // and an empty string for no scope, matching the bundle's text, since the two are compared
        // as strings.
        const QString shim = dir.filePath(QStringLiteral("library.js"));
        QFile f(shim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"(
const lib = require(process.env.YORV_NODE_MODULES + '/highlight.js/lib/core');
for (const name of yorvHighlight.grammars())
  lib.registerLanguage(name, require(process.env.YORV_NODE_MODULES + '/highlight.js/lib/languages/' + name));
const kids = (n) => n.children.map(c => typeof c === 'string' ? c : {scope: c.scope || '', children: kids(c)});
globalThis.__library = {
  compare(grammar, inputs) {
    let differing = 0;
    for (const text of inputs) {
      const theirs = JSON.stringify(kids(lib.highlight(text, {language: grammar, ignoreIllegals: true})._emitter.rootNode));
      if (theirs !== yorvHighlight.tree(text, grammar)) ++differing;
    }
    return differing;
  }
};
)");
        // Closing writes the buffered text out; node would otherwise find an empty or partial
        // script.
        f.close();
        // The child process inherits this environment, so it has to be set before runNode() starts
        // node.
        qputenv("YORV_NODE_MODULES", YORV_NODE_MODULES);
        const QJsonArray out = runNode(QStringLiteral(":/assets/js/highlight.js"), calls, shim);
        QCOMPARE(out.size(), calls.size());
        for (qsizetype i = 0; i < out.size(); ++i) {
            const QJsonObject r = out[i].toObject();
            // A library or grammar that fails to load shows up as an error entry, whose missing
            // number would otherwise read as 0 differences and pass.
            QVERIFY2(r.contains("ok"), qPrintable(r.value("error").toString()));
            QCOMPARE(r.value("ok").toInt(), 0);
        }
    }

    // Likewise for MathJax with its replaced Attributes class: node runs the unmodified
    // library, set up alike, and the bundle on formulas using many packages.
    void bundleFixesKeepMathJaxOutput() {
        const QStringList cases{
            "\\frac{a+b}{c}",
            "\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}",
            "E = mc^2 \\tag{1}",
            "\\sum_{i=0}^\\infty \\frac{1}{i^2}",
            "\\ce{H2O}",
            "\\cancel{x} \\boxed{y} \\bbox[red]{z}",
            "\\begin{align} a &= b \\\\ c &= d \\end{align}",
            "\\color{red}{x} + \\textcolor{blue}{y}",
            "\\overbrace{a+b}^{n} \\underbrace{c}_{m}",
            "\\begin{cases} 1 & x>0 \\\\ 0 & \\text{else}\\end{cases}",
            "\\dv{f}{x} \\abs{x} \\bra{\\psi}\\ket{\\phi}",
            "\\xrightarrow[under]{over} \\mathbb{R} \\mathfrak{g}",
            "\\begin{array}{|c|c|}\\hline a & b \\\\ \\hline\\end{array}",
        };
        QTemporaryDir dir;
        // The library is given the bundle's own package list, and formatError rethrows, so a TeX
        // error becomes an error entry instead of an SVG showing the message. The reset before
        // each conversion clears labels and equation numbers, which would otherwise carry over
        // from one formula to the next.
        const QString shim = dir.filePath(QStringLiteral("library.js"));
        QFile f(shim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"(
const M = process.env.YORV_NODE_MODULES + '/mathjax-full/js/';
const {mathjax} = require(M + 'mathjax.js');
const {TeX} = require(M + 'input/tex.js');
const {SVG} = require(M + 'output/svg.js');
const {liteAdaptor} = require(M + 'adaptors/liteAdaptor.js');
const {RegisterHTMLHandler} = require(M + 'handlers/html.js');
require(M + 'input/tex/AllPackages.js');
require(M + 'input/tex/physics/PhysicsConfiguration.js');
require(M + 'input/tex/setoptions/SetOptionsConfiguration.js');
const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const tex = new TeX({packages: yorvMath.packages(), formatError(j, e) { throw e; }});
const doc = mathjax.document('', {InputJax: tex, OutputJax: new SVG({fontCache: 'none'})});
globalThis.__library = {
  compare(cases) {
    let differing = 0;
    for (const c of cases) for (const display of [true, false]) {
      tex.reset();
      const theirs = adaptor.outerHTML(adaptor.firstChild(
          doc.convert(c, {display, em: 16, ex: 8, containerWidth: 1280})));
      if (theirs !== yorvMath.render(c, display).svg) ++differing;
    }
    return differing;
  }
};
)");
        f.close();
        qputenv("YORV_NODE_MODULES", YORV_NODE_MODULES);
        // Doubly nested because apply() spreads the outer array: compare() then receives the whole
        // list of formulas as its single argument.
        const QJsonArray calls{
            QJsonObject{{"obj", "__library"},
                        {"fn", "compare"},
                        {"args", QJsonArray{QJsonArray::fromStringList(cases)}}}};
        const QJsonArray out = runNode(QStringLiteral(":/assets/js/mathjax.js"), calls, shim);
        QCOMPARE(out.size(), 1);
        const QJsonObject r = out[0].toObject();
        QVERIFY2(r.contains("ok"), qPrintable(r.value("error").toString()));
        // Counts mismatches over both styles of each formula, so 13 formulas make 26 comparisons
        // and none may differ.
        QCOMPARE(r.value("ok").toInt(), 0);
        // Every one rendered, in the script engine too.
        for (const QString& c : cases)
            QVERIFY2(ScriptService::instance().mathBlocking(c, true).ok, qPrintable(c));
    }

    // Tags match without regard to case, as in HTML and html, but are not trimmed: a trailing
    // space makes the language unknown. An empty grammar means there is none.
    void languageTable_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("grammar");
        QTest::newRow("Python") << "Python"
                                << "python";
        QTest::newRow("py") << "py"
                            << "python";
        QTest::newRow("haskell") << "haskell"
                                 << "";
        QTest::newRow("html") << "html"
                              << "xml";
        QTest::newRow("HTML") << "HTML"
                              << "xml";
        QTest::newRow("jsx (a highlight.js alias only)") << "jsx"
                                                         << "";
        QTest::newRow("python with a space") << "python "
                                             << "";
        QTest::newRow("c") << "c"
                           << "cpp";
        QTest::newRow("C++") << "C++"
                             << "cpp";
        QTest::newRow("cs") << "cs"
                            << "csharp";
        QTest::newRow("shell") << "shell"
                               << "bash";
        QTest::newRow("yml") << "yml"
                             << "yaml";
        QTest::newRow("kt") << "kt"
                            << "kotlin";
        QTest::newRow("empty") << ""
                               << "";
    }
    void languageTable() {
        QFETCH(QString, language);
        QFETCH(QString, grammar);
        QCOMPARE(CodeHighlight::grammarFor(language), grammar);
        // Both lookups have to agree: a tag has a grammar exactly when grammarFor() names one.
        QCOMPARE(CodeHighlight::hasGrammar(language), !grammar.isEmpty());
    }

    // A language without a grammar is plain at once, without the engine.
    void unknownLanguageStaysPlain_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("haskell") << "haskell";
        QTest::newRow("jsx") << "jsx";
        QTest::newRow("python ") << "python ";
    }
    void unknownLanguageStaysPlain() {
        QFETCH(QString, language);
        ScriptService& s = ScriptService::instance();
        const int calls = s.engineCalls();
        const auto runs = s.codeRuns(QStringLiteral("main = print 1"), language, this);
        // A value holding no runs means the code is known to be plain. An optional without a value
        // would mean the answer is still to come and the caller should wait for codeReady.
        QVERIFY(runs.has_value());
        QVERIFY(runs->isEmpty());
        QCOMPARE(s.engineCalls(), calls);

        const QTextCharFormat base = baseFormat();
        // Without a grammar the result is one span carrying both the text and the base style;
        // highlightCodeTree() shows the other form, where the root has neither.
        const CodeSpan span =
            CodeHighlight::highlightCode(QStringLiteral("main = print 1"), language, base, true);
        QVERIFY(span.style.has_value());
        QCOMPARE(*span.style, base);
        QCOMPARE(span.text, QStringLiteral("main = print 1"));
        QVERIFY(span.children.isEmpty());
    }

    // The part of a scope before its first dot decides the group: title.class.inherited is looked
    // up as title and lands in the function group, string.special as string. A hyphen does not
    // split, so meta-keyword has an entry of its own, in meta rather than keyword.
    void tokenGroups_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<int>("group");
        QTest::newRow("keyword") << "keyword" << int(CodeHighlight::keyword);
        QTest::newRow("selector-tag") << "selector-tag" << int(CodeHighlight::keyword);
        QTest::newRow("name") << "name" << int(CodeHighlight::keyword);
        QTest::newRow("template-string") << "template-string" << int(CodeHighlight::string);
        QTest::newRow("attribute") << "attribute" << int(CodeHighlight::string);
        QTest::newRow("quote") << "quote" << int(CodeHighlight::comment);
        QTest::newRow("boolean") << "boolean" << int(CodeHighlight::number);
        QTest::newRow("title.function by its first segment")
            << "title.function" << int(CodeHighlight::function);
        QTest::newRow("title.class.inherited")
            << "title.class.inherited" << int(CodeHighlight::function);
        QTest::newRow("params") << "params" << int(CodeHighlight::type);
        QTest::newRow("built_in") << "built_in" << int(CodeHighlight::builtIn);
        QTest::newRow("meta-keyword") << "meta-keyword" << int(CodeHighlight::meta);
        QTest::newRow("string.special") << "string.special" << int(CodeHighlight::string);
        QTest::newRow("attr is in no group") << "attr" << int(CodeHighlight::none);
        QTest::newRow("no class") << "" << int(CodeHighlight::none);
        QTest::newRow("sub-language") << "language:css" << int(CodeHighlight::none);
        QTest::newRow("case counts") << "Keyword" << int(CodeHighlight::none);
    }
    void tokenGroups() {
        QFETCH(QString, scope);
        QFETCH(int, group);
        // The group also decides whether there is a style at all: a scope in no group gets none,
        // so its text keeps the look of whatever surrounds it.
        QCOMPARE(CodeHighlight::groupOf(scope), group);
        const auto style = CodeHighlight::_tokenStyle(scope, baseFormat(), false);
        QCOMPARE(style.has_value(), group != CodeHighlight::none);
        if (style) {
            QCOMPARE(style->foreground().color(), CodeHighlight::groupColor(group, false));
            // Italic belongs to the comment group alone, which takes in quote as well.
            QCOMPARE(style->fontItalic(), group == CodeHighlight::comment);
            QCOMPARE(style->fontFamilies(), baseFormat().fontFamilies());
        }
    }

    void groupColours_data() {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
        QTest::newRow("keyword") << int(CodeHighlight::keyword) << "#c678dd"
                                 << "#7b22d6";
        QTest::newRow("string") << int(CodeHighlight::string) << "#98c379"
                                << "#2e7d32";
        QTest::newRow("comment") << int(CodeHighlight::comment) << "#7f848e"
                                 << "#9ca3af";
        QTest::newRow("number") << int(CodeHighlight::number) << "#d19a66"
                                << "#b45309";
        QTest::newRow("function") << int(CodeHighlight::function) << "#61afef"
                                  << "#1565c0";
        QTest::newRow("type") << int(CodeHighlight::type) << "#e5c07b"
                              << "#9e6a00";
        QTest::newRow("built_in") << int(CodeHighlight::builtIn) << "#56b6c2"
                                  << "#0070c1";
        QTest::newRow("meta") << int(CodeHighlight::meta) << "#e06c75"
                              << "#b83221";
    }
    // QColor::name() gives lower-case #rrggbb, so the expected values have to be written that way.
    void groupColours() {
        QFETCH(int, group);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        QCOMPARE(CodeHighlight::groupColor(group, true).name(), dark);
        QCOMPARE(CodeHighlight::groupColor(group, false).name(), light);
    }

    // The flat runs give every character the look _spans gives it, in both themes.
    void runsEqualSpans_data() { tokenTreesMatchNode_data(); }
    // Styles the same tree in two ways, nested spans with inheritance and flat ranges, and
    // compares the look at each offset. Nested tokens are where the two could part, because
    // flattening has to settle the inherited style beforehand.
    void runsEqualSpans() {
        QFETCH(int, index);
        const auto& [grammar, code] = _samples[index];
        QList<CodeToken> tree;
        QVERIFY(CodeHighlight::parseTokenTree(
            ScriptService::instance().tokenTreeJsonBlocking(code, grammar), &tree));
        const CodeRuns runs = CodeHighlight::flatten(tree);
        QVERIFY(!runs.isEmpty());
        for (bool dark : {false, true}) {
            const QTextCharFormat base = baseFormat();
            QList<Look> expected;
            looksOfSpans(CodeHighlight::_spans(tree, base, dark), base, &expected);
            // One look per character; a different size would make the comparison by offset below
            // meaningless or run past the end.
            QCOMPARE(expected.size(), code.size());
            const QList<Look> actual = looksOfRanges(CodeHighlight::formatRanges(runs, base, dark),
                                                     base, int(code.size()));
            for (int i = 0; i < code.size(); ++i)
                QVERIFY2(actual[i] == expected[i],
                         qPrintable(QStringLiteral("offset %1 (%2): %3 vs %4")
                                        .arg(i)
                                        .arg(code.mid(i, 10), actual[i].color.name(),
                                             expected[i].color.name())));
        }
        // The runs are what the worker hands the UI.
        QCOMPARE(ScriptService::instance().codeRunsBlocking(code, grammar), runs);
    }

    // Slices of the runs, as a caller colouring line by line asks for them, add up to the whole.
    void formatRangeSlices() {
        // Ranges asked for with an offset and a length start counting at the slice, not at the
        // whole code, which is why each line's looks can be computed on their own and joined.
        const auto& [grammar, code] = _samples[0];
        const CodeRuns runs = ScriptService::instance().codeRunsBlocking(code, grammar);
        const QTextCharFormat base = baseFormat();
        const QList<Look> whole =
            looksOfRanges(CodeHighlight::formatRanges(runs, base, true), base, int(code.size()));
        QList<Look> pieced;
        int from = 0;
        for (const QString& line : code.split(QLatin1Char('\n'))) {
            // The extra 1 is the newline that split() removed. For "ab\nc" the slices are 0 to 3
            // and 3 to 5.
            const int length = int(line.size()) + 1;
            // The last line has no newline, so its slice reaches one past the end and is cut: in
            // "ab\nc" the second line asks for 2 characters, but just 4 - 3 = 1 is left.
            const int clipped = std::min<int>(length, int(code.size()) - from);
            pieced += looksOfRanges(CodeHighlight::formatRanges(runs, base, true, from, length),
                                    base, clipped);
            from += length;
        }
        QCOMPARE(pieced.size(), whole.size());
        QVERIFY(pieced == whole);
    }

    // The styled tree: a run without style of its own over the token runs.
    void highlightCodeTree() {
        const QString code = QStringLiteral("def f(x):\n    return 1  # one\n");
        const QTextCharFormat base = baseFormat();
        const CodeSpan root =
            CodeHighlight::highlightCode(code, QStringLiteral("Python"), base, Brightness::dark);
        QVERIFY(!root.style.has_value());
        QVERIFY(root.text.isEmpty());
        QList<Look> looks;
        looksOfSpans(root.children, base, &looks);
        // Makes the lookups by indexOf() below valid: the position in the code is the position in
        // looks. The digit, for example, is found at 21 and the comment at 24.
        QCOMPARE(looks.size(), code.size());
        QCOMPARE(looks[0].color, QColor(0xC678DD));                     // def
        QCOMPARE(looks[code.indexOf("# one")].color, QColor(0x7F848E)); // comment
        QVERIFY(looks[code.indexOf("# one")].italic);
        QCOMPARE(looks[code.indexOf("1 ")].color, QColor(0xD19A66));         // number
        QCOMPARE(looks[code.indexOf("(")].color, base.foreground().color()); // plain
    }

    // Colours come from the cached runs: switching the theme runs no engine call.
    void themeSwitchRecoloursWithoutEngine() {
        ScriptService& s = ScriptService::instance();
        const QString code = QStringLiteral("while True:\n    pass\n");
        // Set up before the request, so an answer that arrives quickly is not missed.
        QSignalSpy ready(&s, &ScriptService::codeReady);
        std::optional<CodeRuns> runs = s.codeRuns(code, QStringLiteral("python"), this);
        // A cached answer comes back at once and without a signal to wait for; otherwise the
        // signal announces that asking again will find it in the cache. The signal names the code
        // and the tag as requested.
        if (!runs) {
            QVERIFY(ready.wait(60000));
            QCOMPARE(ready.last().at(0).toString(), code);
            QCOMPARE(ready.last().at(1).toString(), QStringLiteral("python"));
            runs = s.codeRuns(code, QStringLiteral("python"), this);
        }
        QVERIFY(runs.has_value());
        // Taken after the first answer, so the count covers just the recolouring: asking for the
        // runs again and formatting them for both themes.
        const int calls = s.engineCalls();
        const QTextCharFormat base = baseFormat();
        const auto light = CodeHighlight::formatRanges(*runs, base, false);
        const auto dark =
            CodeHighlight::formatRanges(*s.codeRuns(code, "python", this), base, true);
        QVERIFY(!light.isEmpty());
        QCOMPARE(light[0].start, 0);
        QCOMPARE(light[0].length, 5); // while
        QCOMPARE(light[0].format.foreground().color(), QColor(0x7B22D6));
        QCOMPARE(dark[0].format.foreground().color(), QColor(0xC678DD));
        QCOMPARE(s.engineCalls(), calls);
    }

    // The colourizer colours a shown document block by block, in slices, from the runs; a theme
    // switch recolours it from the same runs.
    void colourizerColoursEveryBlock() {
        // Builds a long document without highlighting it: the unit is 39 characters, so its runs
        // are shifted by 39 for the second copy, 78 for the third, and so on up to 3000 copies.
        ScriptService& s = ScriptService::instance();
        // One highlighted unit, repeated: each copy's runs are the unit's, moved along.
        const QString unit = QStringLiteral("def f(x):  # note\n    return 'a/b' + x\n");
        const CodeRuns unitRuns = s.codeRunsBlocking(unit, QStringLiteral("python"));
        QVERIFY(!unitRuns.isEmpty());
        QString code;
        CodeRuns runs;
        for (int i = 0; i < 3000; ++i) {
            // The run is copied on purpose; shifting it by reference would change unitRuns and add
            // up the offsets from copy to copy.
            for (CodeRun r : unitRuns) {
                r.offset += int(code.size());
                runs << r;
            }
            code += unit;
        }
        // Without its final newline the text makes exactly 6000 blocks, not an extra empty one. If
        // the last run covered that newline, it is shortened to stay within the text.
        code.chop(1);
        if (runs.last().offset + runs.last().length > code.size())
            runs.last().length = int(code.size()) - runs.last().offset;
        const int calls = s.engineCalls();
        QTextDocument document(code);
        const QTextCharFormat base = baseFormat();
        CodeColourizer colourizer(&document);
        QSignalSpy finished(&colourizer, &CodeColourizer::finished);
        for (bool dark : {false, true}) {
            // The second pass replaces the formats of the first on the same document, which is
            // what a theme switch does.
            colourizer.apply(runs, base, dark);
            // Also shows that apply() returns before the work is done; the rest happens while
            // wait() runs the event loop, so finished cannot have been missed.
            QVERIFY(colourizer.isRunning()); // 6000 lines take more than one slice
            QVERIFY(finished.wait(60000));
            QVERIFY(!colourizer.isRunning());
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                // A block's length counts its separator, just as a line's slice counts its
                // newline, so position and length can be passed on directly.
                const auto expected =
                    CodeHighlight::formatRanges(runs, base, dark, block.position(), block.length());
                QCOMPARE(block.layout()->formats(), expected);
            }
            const QTextBlock first = document.begin();
            QCOMPARE(first.layout()->formats().first().format.foreground().color(),
                     dark ? QColor(0xC678DD) : QColor(0x7B22D6));
        }
        QCOMPARE(s.engineCalls(), calls);
    }

    // The same code asked for twice (and by two tags of one grammar) runs once.
    void identicalCodeRunsOnce() {
        ScriptService& s = ScriptService::instance();
        // The random number makes a text that no earlier test has put in the cache; a cached
        // answer would fail the checks that the requests are pending.
        const QString code = QStringLiteral("fn main() { let once = %1; }")
                                 .arg(QRandomGenerator::global()->generate());
        QSignalSpy ready(&s, &ScriptService::codeReady);
        const int calls = s.engineCalls();
        QObject a, b;
        // Three tags, two requesters, one grammar. The service has to see that these share a
        // grammar and a text and queue one call, yet announce the result under each tag that was
        // asked for.
        QVERIFY(!s.codeRuns(code, QStringLiteral("rust"), &a));
        QVERIFY(!s.codeRuns(code, QStringLiteral("rs"), &b));
        QVERIFY(!s.codeRuns(code, QStringLiteral("Rust"), &a));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 3, 60000);
        QStringList tags;
        for (const auto& args : ready)
            tags << args.at(1).toString();
        // The order of the signals is left open, so the tags are sorted. Upper case sorts first
        // and s comes before u, which gives Rust, rs, rust.
        tags.sort();
        QCOMPARE(tags, (QStringList{"Rust", "rs", "rust"}));
        QCOMPARE(s.engineCalls() - calls, 1);
        // The cache goes by grammar as well, so any of the tags finds the answer without another
        // call.
        QVERIFY(s.codeRuns(code, QStringLiteral("rs"), &b).has_value());
        QCOMPARE(s.engineCalls() - calls, 1);
    }

    // An idle worker lets its engines go; the next request loads the library again and gets
    // the same answer. A cached answer loads nothing.
    void idleEnginesAreReleased() {
        ScriptService& s = ScriptService::instance();
        const QString code =
            QStringLiteral("let idle = %1; // note\n").arg(QRandomGenerator::global()->generate());
        // Both libraries are put to use first, so that both have been loaded when the idle release
        // comes.
        const CodeRuns before = s.codeRunsBlocking(code, QStringLiteral("js"));
        QVERIFY(!before.isEmpty());
        QVERIFY(s.mathBlocking(QStringLiteral("x^2"), false).ok);
        QSignalSpy released(&s, &ScriptService::enginesReleased);
        s.setIdleReleaseMs(20);
        QVERIFY(released.wait(30000));
        // Loads are counted from after the release, so the next call that needs an engine must
        // raise the number by one.
        const int loads = s.libraryLoads();
        QVERIFY(s.codeRuns(code, QStringLiteral("js"), this).has_value());
        QCOMPARE(s.libraryLoads(), loads);

        // Clears formulas as well as code; the later request for x^2 would otherwise be answered
        // from the cache and load nothing.
        s.clearCaches();
        QCOMPARE(s.codeRunsBlocking(code, QStringLiteral("js")), before);
        // One more, not two: a code request loads highlight.js alone and leaves MathJax out until
        // a formula needs it.
        QCOMPARE(s.libraryLoads(), loads + 1);
        QVERIFY(released.wait(30000));
        // MathJax, loaded before the first release, went with it.
        QVERIFY(s.mathBlocking(QStringLiteral("x^2"), false).ok);
        QCOMPARE(s.libraryLoads(), loads + 2);
    }

    void repeatedFormulaCostsOneCall() {
        ScriptService& s = ScriptService::instance();
        // The formula is a fixed string, so a cached result has to go before the requests below
        // can be expected to be pending.
        s.clearCaches();
        const QString tex = QStringLiteral("\\sqrt{x^2+1}");
        QSignalSpy ready(&s, &ScriptService::mathReady);
        MathResult warm = s.mathBlocking(QStringLiteral("x"), false); // loads MathJax
        QVERIFY(warm.ok);
        const int calls = s.engineCalls();
        QObject row;
        QVERIFY(!s.math(tex, true, &row));
        // Asked again while the first request is still open: it joins that request, which is why
        // the count below stays at 1.
        QVERIFY(!s.math(tex, true, &row));
        QVERIFY(ready.wait(60000));
        QCOMPARE(ready.last().at(0).toString(), tex);
        QCOMPARE(ready.last().at(1).toBool(), true);
        for (int i = 0; i < 5; ++i) {
            // From here on the answer is in the cache and comes back directly, however often a row
            // asks.
            const auto result = s.math(tex, true, &row);
            QVERIFY(result.has_value());
            QVERIFY(result->ok);
        }
        QCOMPARE(s.engineCalls() - calls, 1);
        // Text style is another rendering.
        QVERIFY(!s.math(tex, false, &row));
        QVERIFY(ready.wait(60000));
        QCOMPARE(s.engineCalls() - calls, 2);
    }

    void mathErrors_data() {
        QTest::addColumn<QString>("tex");
        QTest::addColumn<QString>("error");
        QTest::newRow("unclosed fraction") << "\\frac{a"
                                           << "Missing close brace";
        QTest::newRow("undefined command") << "\\notacommand x"
                                           << "Undefined control sequence \\notacommand";
        QTest::newRow("extra brace") << "a}"
                                     << "Extra close brace or missing open brace";
        QTest::newRow("require is off") << "\\require{cancel}"
                                        << "Undefined control sequence \\require";
        QTest::newRow("unclosed environment") << "\\begin{matrix} a"
                                              << "Missing \\end{matrix}";
    }
    // A failed formula has no picture and a message instead, the plain TeX error without prefix or
    // stack, fit to be shown to the reader. The texts are compared exactly.
    void mathErrors() {
        QFETCH(QString, tex);
        QFETCH(QString, error);
        const MathResult r = ScriptService::instance().mathBlocking(tex, true);
        QVERIFY(!r.ok);
        QVERIFY(r.svg.isEmpty());
        QCOMPARE(r.error, error);
    }

    void mathMatchesNode_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("display");
        for (int i = 0; i < int(std::size(kMathCases)); ++i) {
            QTest::addRow("%s, display", kMathCases[i][0]) << i << true;
            QTest::addRow("%s, inline", kMathCases[i][0]) << i << false;
        }
    }
    void mathMatchesNode() {
        QFETCH(int, index);
        QFETCH(bool, display);
        const QString tex = QString::fromUtf8(kMathCases[index][1]);
        const MathResult ours = ScriptService::instance().mathBlocking(tex, display);
        // Display results sit at the even positions: formula 2 has its display result at 4 and its
        // inline result at 5.
        const QJsonObject theirs =
            _nodeMath[index * 2 + (display ? 0 : 1)].toObject().value("ok").toObject();
        QVERIFY2(ours.ok, qPrintable(ours.error));
        QVERIFY(theirs.contains("svg"));
        QCOMPARE(QString::fromUtf8(ours.svg), theirs.value("svg").toString());

        // Fit for QtSvg: one viewport, a viewBox, and drawn with ink.
        const MathImage image = MathImage::fromSvg(ours.svg);
        // fromSvg() parses the output once; the ink colour is chosen later, in svgFor() and
        // render(), so one image serves both themes.
        QVERIFY(!image.isNull());
        const QByteArray fixed = image.svgFor(Qt::black);
        // MathJax may nest svg elements for stretched parts, but the picture has to end up with a
        // single one, and with a real colour in place of currentColor.
        QCOMPARE(fixed.count("<svg"), 1);
        QVERIFY(fixed.contains("viewBox"));
        QVERIFY(!fixed.contains("currentColor"));
        QVERIFY(image.sizeEm().width() > 0.5);
        // Measured in em, so these bounds hold at any font size. The descent may be 0 for a
        // formula that does not reach below the baseline.
        QVERIFY(image.ascentEm() > 0.3);
        QVERIFY(image.descentEm() >= 0);
        const QImage picture = image.render(20, Qt::black, 1);
        QVERIFY(hasInk(picture, picture.rect()));
    }

    // A tagged display formula (no viewBox from MathJax) is laid out with the equation centred
    // and its tag at the right edge.
    void taggedFormulaLayout() {
        const MathResult r = ScriptService::instance().mathBlocking("x = 1 \\tag{7}", true);
        QVERIFY(r.ok);
        QVERIFY(!r.svg.contains("viewBox=\"0 ")); // MathJax gives the root none
        const MathImage image = MathImage::fromSvg(r.svg);
        QVERIFY(!image.isNull());
        const QImage picture = image.render(40, Qt::black, 1);
        // The areas below are fractions of the width, so they do not depend on glyph sizes. For a
        // width of 1000 they are 400 to 600 for the equation, 850 to 1000 for the tag and 0 to 250
        // for the empty left side.
        const int w = picture.width();
        const int h = picture.height();
        QVERIFY(w > 6 * 40);                                            // wider than "x = 1" alone
        QVERIFY(hasInk(picture, QRect(w * 2 / 5, 0, w / 5, h)));        // the equation, centred
        QVERIFY(hasInk(picture, QRect(w * 17 / 20, 0, w * 3 / 20, h))); // the tag, right
        QVERIFY(!hasInk(picture, QRect(0, 0, w / 4, h)));               // nothing on the left
    }

    // Stretchy delimiters drawn through a nested viewport keep their extent after flattening.
    void stretchyArrowIsDrawnFullLength() {
        const MathResult r =
            ScriptService::instance().mathBlocking("\\xrightarrow{\\text{a long label}}", true);
        QVERIFY(r.ok);
        // Makes sure the raw output really contains nested viewports; without them the drawing
        // below would say nothing about flattening.
        QVERIFY(r.svg.count("<svg") > 1);
        const MathImage image = MathImage::fromSvg(r.svg);
        const QImage picture = image.render(40, Qt::black, 1);
        // The arrow's shaft runs the width of the label: ink in the left fifth and the right
        // fifth of the bottom half.
        const int w = picture.width();
        const int h = picture.height();
        QVERIFY(hasInk(picture, QRect(0, h / 2, w / 5, h / 2)));
        QVERIFY(hasInk(picture, QRect(w * 4 / 5, h / 2, w / 5, h / 2)));
    }

    void mathMetrics() {
        const MathResult r = ScriptService::instance().mathBlocking("\\frac{a}{b}", false);
        const MathImage image = MathImage::fromSvg(r.svg);
        QVERIFY(!image.isNull());
        const QSizeF em = image.sizeEm();
        // Without a maximum width the size is simply em times the font size in pixels.
        QCOMPARE(image.size(20), em * 20);
        // Ascent and descent split the height at the baseline. Text is aligned by them, so a sum
        // that missed the height would shift or clip the formula.
        QVERIFY(qAbs(image.ascent(20) + image.descent(20) - image.size(20).height()) < 1e-6);
        QVERIFY(image.descent(20) > 0); // a fraction hangs below the baseline
        // Never scaled up, scaled down to fit.
        QCOMPARE(image.size(20, 10000), em * 20);
        // At 20 pixels the natural width is em.width() * 20, so a limit of half that scales by
        // 0.5. A formula 1.2 em wide would be 24 pixels, limited to 12, and its height and descent
        // shrink by the same factor.
        const QSizeF fitted = image.size(20, em.width() * 10);
        QCOMPARE(fitted.width(), em.width() * 10);
        QVERIFY(qAbs(fitted.height() - em.height() * 10) < 1e-6);
        QVERIFY(qAbs(image.descent(20, em.width() * 10) - image.descentEm() * 10) < 1e-6);
        // The pixel ratio gives a sharper picture of the same logical size.
        const QImage one = image.render(20, Qt::red, 1);
        const QImage two = image.render(20, Qt::red, 2);
        QCOMPARE(two.devicePixelRatio(), 2.0);
        // Each width is rounded to whole pixels on its own, so twice the first may miss the second
        // by a pixel or two.
        QVERIFY(qAbs(two.width() - 2 * one.width()) <= 2);
        QColor ink;
        // Asks for a fully opaque pixel, whose colour has not been mixed at an edge and must equal
        // the requested one exactly.
        QVERIFY(hasInk(two, two.rect(), &ink, 255));
        QCOMPARE(ink.rgb(), QColor(Qt::red).rgb());
        QColor green;
        const QImage tinted = image.render(20, QColor(0, 128, 0), 2);
        QVERIFY(hasInk(tinted, tinted.rect(), &green, 255));
        QCOMPARE(green.rgb(), QColor(0, 128, 0).rgb());
    }

    // Covers input that is not XML, XML that breaks off, and well-formed XML without a usable
    // size, such as a viewBox with a negative width or a height that is no number.
    void badSvgIsNull_data() {
        QTest::addColumn<QByteArray>("svg");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02 not xml <<<");
        QTest::newRow("truncated") << QByteArray("<svg viewBox=\"0 -750 500 1000\"><g>");
        QTest::newRow("no size at all") << QByteArray("<svg><g/></svg>");
        QTest::newRow("bad viewBox") << QByteArray("<svg viewBox=\"0 0 -5 nan\"><g/></svg>");
        QTest::newRow("not svg") << QByteArray("<html><body/></html>");
    }
    void badSvgIsNull() {
        QFETCH(QByteArray, svg);
        const MathImage image = MathImage::fromSvg(svg);
        QVERIFY(image.isNull());
        // A null image can still be asked for its size and picture: it answers with zero and a
        // null picture, so callers need no check of their own before laying out.
        QVERIFY(image.render(20, Qt::black, 2).isNull());
        QCOMPARE(image.size(20), QSizeF(0, 0));
    }

    // A request whose requesters are all gone before it runs is dropped; one with a requester
    // left still runs.
    void destroyedRequesterDropsRequest() {
        ScriptService& s = ScriptService::instance();
        s.codeRunsBlocking(QStringLiteral("x = 1"), QStringLiteral("python")); // loaded
        QSignalSpy ready(&s, &ScriptService::codeReady);
        // Holds the queue, so the requesters can be destroyed while their requests are certainly
        // still waiting.
        s.setPaused(true);
        const int calls = s.engineCalls();
        const int dropped = s.droppedRequests();
        const QString gone =
            QStringLiteral("gone = %1").arg(QRandomGenerator::global()->generate());
        const QString kept =
            QStringLiteral("kept = %1").arg(QRandomGenerator::global()->generate());
        auto first = std::make_unique<QObject>();
        auto second = std::make_unique<QObject>();
        QObject stays;
        // Two requests with two requesters each: gone belongs to first and second, kept to first
        // and stays.
        QVERIFY(!s.codeRuns(gone, QStringLiteral("python"), first.get()));
        QVERIFY(!s.codeRuns(gone, QStringLiteral("python"), second.get()));
        QVERIFY(!s.codeRuns(kept, QStringLiteral("python"), first.get()));
        QVERIFY(!s.codeRuns(kept, QStringLiteral("python"), &stays));
        first.reset();
        // Destroying first drops nothing, because each request still has one requester left.
        QCOMPARE(s.droppedRequests(), dropped);
        second.reset();
        // Now gone has lost its last requester and is dropped at once, while the worker is still
        // paused.
        QCOMPARE(s.droppedRequests(), dropped + 1);
        s.setPaused(false);
        QVERIFY(ready.wait(60000));
        QCOMPARE(ready.last().at(0).toString(), kept);
        // A later request queued behind the dropped one shows it never ran.
        const QString after = QStringLiteral("after = 1");
        // Asking again is how completion is detected: the optional stays empty while the request
        // is pending and holds a value once the result is cached.
        if (!s.codeRuns(after, QStringLiteral("python"), &stays))
            QTRY_VERIFY_WITH_TIMEOUT(s.codeRuns(after, QStringLiteral("python"), &stays), 60000);
        // Two calls, for kept and after. Had the dropped request run as well, the difference would
        // be 3.
        QCOMPARE(s.engineCalls() - calls, 2);
        QCOMPARE(s.pendingRequests(), 0);
    }

    // A call over the time limit is interrupted, fails, and the engine serves the next one.
    void longCallIsInterrupted() {
        ScriptService& s = ScriptService::instance();
        // Gets the library loaded under the normal limit, so the short one set next applies to the
        // highlighting of the big text.
        s.codeRunsBlocking(QStringLiteral("x = 1"), QStringLiteral("python"));
        s.setTimeLimitMs(50);
        QString big;
        // Numbered lines give 40000 different definitions with a string, a number and a comment
        // each, far more work than 50 ms allows.
        for (int i = 0; i < 40000; ++i)
            big += QStringLiteral("def f%1(a, b=\"s/%1\"): return a * 0x%1 # note\n").arg(i);
        const int failed = s.failedCalls();
        const CodeRuns runs = s.codeRunsBlocking(big, QStringLiteral("python"));
        // A call cut short leaves no partial colours: the runs are empty and the failure is
        // counted once.
        QVERIFY(runs.isEmpty()); // shown plain
        QCOMPARE(s.failedCalls(), failed + 1);
        // Put back here and not left to cleanup(), which runs after the test: the following call
        // has to succeed with the same engine.
        s.setTimeLimitMs(ScriptService::kDefaultTimeLimitMs);
        const CodeRuns after =
            s.codeRunsBlocking(QStringLiteral("y = 2"), QStringLiteral("python"));
        QVERIFY(!after.isEmpty());

        s.mathBlocking(QStringLiteral("x"), true); // loaded
        s.setTimeLimitMs(5);
        QString tower;
        for (int i = 0; i < 400; ++i)
            tower += QStringLiteral("\\frac{\\sqrt{x_%1}}{\\left(y^{%1}\\right)} + ").arg(i);
        const MathResult timedOut = s.mathBlocking(tower, true);
        QVERIFY(!timedOut.ok);
        // The message tells a timeout apart from a TeX error; the formula itself is valid, merely
        // long with its 400 terms.
        QCOMPARE(timedOut.error, QStringLiteral("Timed out"));
        s.setTimeLimitMs(ScriptService::kDefaultTimeLimitMs);
        QVERIFY(s.mathBlocking(QStringLiteral("\\alpha"), true).ok);
    }

    // Bad input ends as plain code or a TeX error, never a crash or a stall.
    void garbageInput_data() {
        QTest::addColumn<QString>("text");
        // A fixed seed gives the same noise on each run, so a failure can be reproduced. The range
        // leaves out 0, which has its own row, but includes surrogates without partners.
        QRandomGenerator random(1234);
        QString noise;
        for (int i = 0; i < 5000; ++i)
            noise += QChar(char16_t(random.bounded(1, 0xFFFF)));
        QString brackets;
        // Opens brackets, strings, template literals and comments 800 times over and closes none
        // of them, which leads to deep nesting and long searches for an end.
        for (int i = 0; i < 800; ++i)
            brackets += QStringLiteral("{[(\"'`/*<!--");
        QTest::newRow("noise") << noise;
        QTest::newRow("unclosed everything") << brackets;
        QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + "a" + QChar(0xDC00);
        QTest::newRow("backslashes") << QString(5000, QLatin1Char('\\'));
        QTest::newRow("nul") << QString(QChar(0)) + "x";
    }
    void garbageInput() {
        QFETCH(QString, text);
        ScriptService& s = ScriptService::instance();
        // Each text goes through all the grammars, since input that is harmless in one can be
        // troublesome in another.
        for (const QString& grammar : CodeHighlight::grammars()) {
            const QByteArray json = s.tokenTreeJsonBlocking(text, grammar);
            QList<CodeToken> tree;
            // Lengths are compared rather than texts: a lone surrogate has no UTF-8 form and may
            // come back as a replacement character, but the offsets of the runs stay right as long
            // as the number of characters does.
            if (CodeHighlight::parseTokenTree(json, &tree)) // else failed: shown plain
                QCOMPARE(textOf(tree).size(), text.size());
            const CodeRuns runs = s.codeRunsBlocking(text, grammar);
            int end = 0;
            for (const CodeRun& r : runs) {
                // Runs must be in order, not empty, not overlapping and inside the text. After a
                // run at 0 with length 5, end is 5 and the next may start at 5 or later.
                QVERIFY(r.offset >= end && r.length > 0 && r.offset + r.length <= text.size());
                end = r.offset + r.length;
            }
        }
        for (bool display : {true, false}) {
            const MathResult r = s.mathBlocking(text, display);
            // Either outcome is acceptable, but a failure has to come with a message and a success
            // with an SVG that MathImage can use.
            QVERIFY(r.ok || !r.error.isEmpty());
            if (r.ok)
                QVERIFY(!MathImage::fromSvg(r.svg).isNull());
        }
    }

    // Last: the worker stops with a long call running and queued requests; asking afterwards
    // answers from the cache or not at all, without a crash or a wait.
    void shutdownStopsTheWorker() {
        ScriptService& s = ScriptService::instance();
        const QString cached = QStringLiteral("cached = 1");
        // Answered and cached before the stop, so that it can still be found afterwards.
        QVERIFY(!s.codeRunsBlocking(cached, QStringLiteral("python")).isEmpty());
        QString big;
        for (int i = 0; i < 20000; ++i)
            big += QStringLiteral("let v%1 = `${%1}/x`; // %1\n").arg(i);
        QObject row;
        // The large text keeps the worker busy while the formula waits behind it, so shutdown()
        // meets both kinds of work. The requester outlives the call, so the requests are not ended
        // by its destruction.
        QVERIFY(!s.codeRuns(big, QStringLiteral("js"), &row));
        QVERIFY(!s.math(QStringLiteral("\\int_0^1 x\\,dx"), true, &row));
        s.shutdown();
        // The queued requests are discarded, not finished first.
        QCOMPARE(s.pendingRequests(), 0);
        QVERIFY(s.codeRuns(cached, QStringLiteral("python"), &row).has_value());
        // Asking for something new gives no value and queues nothing useful to wait for; the
        // blocking calls below return an empty or failed result instead of hanging. cleanup()
        // still calls the setters after this, so they too must cope with a stopped worker.
        QVERIFY(!s.codeRuns(QStringLiteral("later = 2"), QStringLiteral("python"), &row));
        QVERIFY(
            s.codeRunsBlocking(QStringLiteral("later = 2"), QStringLiteral("python")).isEmpty());
        QVERIFY(!s.mathBlocking(QStringLiteral("y"), false).ok);
        s.shutdown(); // twice is harmless
    }
};

// The class uses Q_OBJECT inside a source file, so the moc output has to be included below, after
// the class is complete; without it the meta-object would be undefined at link time.
YORV_TEST(ScriptServiceTest)
#include "tst_script_service.moc"
