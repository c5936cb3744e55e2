/*
 * Runs the parse and format commands from end to end and checks what a caller sees: exit status,
 * standard output and standard error. Input goes in either as bytes, with "-" as the file
 * argument, or as the path of a file in a temporary directory. The parse tests look at the raw
 * JSON for member order and at the parsed JSON for values; the format tests compare whole outputs
 * byte for byte. Status 0 stands for success, 1 for input that cannot be used and 2 for wrong
 * usage.
 */
#include "common/run_yorv.h"
#include "common/test_main.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Run = yorvtest::YorvRun;

// With no input given, the command gets an empty byte array, which emptyInput() relies on.
Run yorv(const QStringList& args, const QByteArray& input = QByteArray()) {
    return yorvtest::runYorv(args, input);
}

} // namespace

class DocumentCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void parsePrintsTheDocumentAsJson() {
        const QByteArray markdown =
            "---\na: 1\n---\n# Title *x*\n\n> [!warning]\n> p\n\n| a | b |\n|---|:-:|\n\n"
            "3. one\n\n- [x] done\n\n> [!toggle]\n\n==g== [l](u) [[w]] ![i](p)\n\n[^n]: note\n\n"
            "```mermaid\ng\n```\n\n![alt](x.png)\n\n---";
        const Run run = yorv({"parse", "-"}, markdown);
        QCOMPARE(run.status, 0);
        QVERIFY(run.err.isEmpty());
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(run.out, &error);
        // The whole output must be valid JSON before fragments of it are searched.
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Members come in declaration order with "kind" first.
        QVERIFY(run.out.startsWith("{\"blocks\": [{\"kind\": \"FrontMatterBlock\", \"format\": "
                                   "\"yaml\", \"raw\": \"a: 1\"}"));
        // An absent callout title is null, whereas a toggle without one gets the title "Toggle"
        // below.
        QVERIFY(run.out.contains("{\"kind\": \"CalloutBlock\", \"type\": \"warning\", \"title\": "
                                 "null, \"children\": [{\"kind\": \"ParagraphBlock\""));
        QVERIFY(run.out.contains("\"aligns\": [\"none\", \"center\"]"));
        QVERIFY(run.out.contains("{\"kind\": \"ListBlock\", \"ordered\": true, \"start\": 3, "
                                 "\"items\": [{\"inlines\": [{\"kind\": \"TextNode\", \"text\": "
                                 "\"one\"}]}]}"));
        QVERIFY(run.out.contains("{\"kind\": \"TaskListBlock\", \"items\": [{\"checked\": true, "
                                 "\"inlines\": ["));
        QVERIFY(run.out.contains("{\"kind\": \"ToggleBlock\", \"title\": \"Toggle\", \"children\": "
                                 "[], \"collapsed\": true}"));
        // No colour is written in ==g==, so yellow is the default.
        QVERIFY(run.out.contains("{\"kind\": \"HighlightNode\", \"color\": \"yellow\", "
                                 "\"children\": [{\"kind\": \"TextNode\", \"text\": \"g\"}]}"));
        QVERIFY(run.out.contains("{\"kind\": \"LinkNode\", \"url\": \"u\", \"title\": null, "
                                 "\"children\": [{\"kind\": \"TextNode\", \"text\": \"l\"}]}"));
        QVERIFY(
            run.out.contains("{\"kind\": \"WikiLinkNode\", \"target\": \"w\", \"alias\": null}"));
        QVERIFY(run.out.contains(
            "{\"kind\": \"DiagramBlock\", \"type\": \"mermaid\", \"source\": \"g\"}"));
        QVERIFY(
            run.out.contains("{\"kind\": \"ImageBlock\", \"url\": \"x.png\", \"alt\": \"alt\"}"));
        QVERIFY(run.out.contains("{\"kind\": \"HorizontalRuleBlock\"}"));
        // Block ids stay out of the output at every depth, since the search covers all of it.
        QVERIFY(!run.out.contains("\"id\""));

        const QJsonObject root = json.object();
        // QJsonObject returns its keys sorted, so this proves which members exist, not their
        // order; the printed order is blocks, stats, footnotes, as emptyInput() shows.
        QCOMPARE(root.keys(), (QStringList{"blocks", "footnotes", "stats"}));
        const QJsonObject stats = root["stats"].toObject();
        QVERIFY(stats["wordCount"].toInt() > 5);
        QVERIFY(stats["characterCount"].toInt() > 10);
        QCOMPARE(stats["readingTimeMinutes"].toInt(), 1);
        QCOMPARE(root["footnotes"].toArray(), (QJsonArray{QJsonArray{"n", "note"}}));
        // The footnote definition is a block too: it is counted here besides having its entry in
        // footnotes, as are the front matter and the rule.
        QCOMPARE(root["blocks"].toArray().size(), 12);
    }

    void jsonEscapesText() {
        // The C++ literal holds two backslashes, which markdown reads as one escaped backslash.
        // The tab and the 0x01 byte may stand in a JSON string only in escaped form; the bytes
        // between them are UTF-8 for an accented e and an emoji.
        const Run run = yorv({"parse", "-"}, "a \"q\" \\\\ \t \xc3\xa9 \xf0\x9f\x98\x80\x01");
        QCOMPARE(run.status, 0);
        const QJsonDocument json = QJsonDocument::fromJson(run.out);
        // A lookup that fails yields an undefined value and then an empty string, so a wrong shape
        // fails the comparison instead of crashing.
        const QString text = json["blocks"][0]["inlines"][0]["text"].toString();
        QCOMPARE(text, QStringLiteral("a \"q\" \\ \t \u00e9 \U0001F600\u0001"));
    }

    // An item's indent is printed only when it has one.
    void parsePrintsItemIndents() {
        const Run run = yorv({"parse", "-"}, "- a\n  - b\n\n- [ ] c\n\t- [x] d");
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.contains("\"items\": [{\"inlines\": [{\"kind\": \"TextNode\", \"text\": "
                                 "\"a\"}]}, {\"inlines\": [{\"kind\": \"TextNode\", \"text\": "
                                 "\"b\"}], \"indent\": 2}]"));
        const QJsonDocument json = QJsonDocument::fromJson(run.out);
        const QJsonArray tasks = json["blocks"][1]["items"].toArray();
        QCOMPARE(tasks.size(), 2);
        QVERIFY(!tasks[0].toObject().contains("indent"));
        // The tab before the item reaches column 4, so its indent is 4, not 1.
        QCOMPARE(tasks[1]["indent"].toInt(), 4);
        QCOMPARE(tasks[1]["checked"].toBool(), true);
    }

    // With --preserve, what a save of the unedited file writes: the file's own bytes.
    void formatPreservePrintsTheFileAsRead() {
        // The directory is deleted when this object goes out of scope, so it must live until the
        // last run.
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.md");
        // CRLF line ends, the * and + bullets and __bold__ are forms that plain format rewrites,
        // so getting them back shows that nothing was normalised.
        const QByteArray bytes = "Title\r\n=====\r\n* a\r\n  + b\r\n\r\n\r\n| x |y|\r\n|-|-|\r\n"
                                 "\r\n__bold__ caf\xc3\xa9\r\n";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes to disk before the command opens the file.
        file.close();
        const Run run = yorv({"format", "--preserve", path});
        QCOMPARE(run.status, 0);
        QVERIFY(run.err.isEmpty());
        QCOMPARE(run.out, bytes);
        // Guards the test itself: if plain format left these bytes alone, the comparison above
        // would prove nothing.
        QVERIFY(yorv({"format", path}).out != bytes);
    }

    void formatPrintsCanonicalMarkdown() {
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.md");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The * and + bullets become one list with -, ">x" gains its space, and the callout type
        // is written in capitals. The underlined heading keeps its form and the escapes stay,
        // since without them the last line would turn italic.
        file.write("Title\n=====\n* a\n+ b\n\n> [!tip]\n>x\n\n\\*not italic\\*");
        file.close();
        const Run run = yorv({"format", path});
        QCOMPARE(run.status, 0);
        QVERIFY(run.err.isEmpty());
        QCOMPARE(run.out,
                 QByteArray("Title\n=====\n\n- a\n- b\n\n> [!TIP]\n> x\n\n\\*not italic\\*"));
        // Formatting is stable.
        QCOMPARE(yorv({"format", "-"}, run.out).out, run.out);
    }

    // Both commands must fail alike, so the command name is the only column.
    void badInputIsAOneLineError_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("parse") << "parse";
        QTest::newRow("format") << "format";
    }

    void badInputIsAOneLineError() {
        QFETCH(QString, command);
        // The bytes 0xFF and 0xFE occur in no valid UTF-8 text.
        const Run invalid = yorv({command, "-"}, QByteArray("ok \xff\xfe bad"));
        QCOMPARE(invalid.status, 1);
        QVERIFY(invalid.out.isEmpty());
        QCOMPARE(invalid.err.count('\n'), 1);
        QVERIFY(invalid.err.contains("not valid UTF-8"));

        // The length is given because the data holds zero bytes, at which a plain C string would
        // end. The first byte, 0x89, is not valid UTF-8 here either, so this also fixes that the
        // "not a text file" message wins.
        const Run binary = yorv({command, "-"}, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
        QCOMPARE(binary.status, 1);
        QVERIFY(binary.out.isEmpty());
        QCOMPARE(binary.err.count('\n'), 1);
        QVERIFY(binary.err.contains("not a text file"));

        QTemporaryDir dir;
        // Nothing is created in the fresh directory, so this path does not exist.
        const Run missing = yorv({command, dir.filePath("missing.md")});
        QCOMPARE(missing.status, 1);
        QVERIFY(missing.out.isEmpty());
        QCOMPARE(missing.err.count('\n'), 1);
        QVERIFY(missing.err.startsWith("yorv " + command.toUtf8() + ": Cannot read"));

        // A folder exists but cannot be read as a file; the status and the empty output are fixed
        // here, not the message.
        const Run folder = yorv({command, dir.path()});
        QCOMPARE(folder.status, 1);
        QVERIFY(folder.out.isEmpty());

        // Neither a path nor "-" is a usage error, told apart from bad input by status 2.
        const Run usage = yorv({command});
        QCOMPARE(usage.status, 2);
        QVERIFY(usage.out.isEmpty());
    }

    // What "format --preserve" prints is the file's bytes, a byte-order mark and CRLF included.
    void formatPreserveGivesTheBytes() {
        // The byte-order mark is the three bytes before the #.
        const QByteArray bytes = "\xEF\xBB\xBF# T\r\n\r\n* a\r\n  + b\r\n\r\n__c__\r\n";
        const Run run = yorv({"format", "--preserve", "-"}, bytes);
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, bytes);
        // The canonical form has neither.
        QCOMPARE(yorv({"format", "-"}, bytes).out, QByteArray("# T\n\n- a\n  - b\n\n**c**"));
    }

    void emptyInput() {
        // Empty input is valid for both commands: format prints nothing, not even a line break,
        // while parse still prints a full object with a final line break and a reading time of 1.
        const Run format = yorv({"format", "-"});
        QCOMPARE(format.status, 0);
        QVERIFY(format.out.isEmpty());
        const Run parse = yorv({"parse", "-"});
        QCOMPARE(parse.status, 0);
        QCOMPARE(parse.out, QByteArray("{\"blocks\": [], \"stats\": {\"wordCount\": 0, "
                                       "\"characterCount\": 0, \"readingTimeMinutes\": 1}, "
                                       "\"footnotes\": []}\n"));
    }
};

YORV_TEST(DocumentCommandsTest)
#include "tst_document_commands.moc"
