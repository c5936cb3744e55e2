/*
 * Runs the yorv program and checks its transliterate subcommand by exit status, standard output
 * and error output. Correct calls must end with status 0, an empty error output and one line for
 * each word; wrong calls must end with status 2, no output and a message. Expected words are
 * written as code points, so these tests need the program's own conversion to be right and don't
 * compute it a second time.
 */
#include "common/run_yorv.h"
#include "common/test_main.h"
#include "editor_core/input/transliteration.h"

#include <QProcess>
#include <QTest>

namespace {

using yorvtest::runYorv;
using Run = yorvtest::YorvRun;

// Line breaks and ASCII characters can stand in the list as character literals beside the code
// points of the script.
QByteArray utf8(std::initializer_list<char32_t> codePoints) {
    QString text;
    for (char32_t c : codePoints)
        text += QChar::fromUcs4(c);
    return text.toUtf8();
}

} // namespace

class TransliterateCommandTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test skips the test functions when initTestCase fails, so a missing variable gives one
    // clear message instead of a failure in every test.
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("YORV_BINARY").isEmpty(), "YORV_BINARY is not set");
    }

    void listsTheSchemeNamesInIndexOrder() {
        const Run run = runYorv({"transliterate", "--list"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        // The names are written out rather than taken from transliterationSchemes(), so a changed
        // name or order in the library shows up here.
        QByteArray expected;
        for (const char* name :
             {"Assamese", "Bengali", "Bodo", "Dogri", "Gujarati", "Hindi", "Kannada", "Konkani",
              "Maithili", "Malayalam", "Manipuri", "Marathi", "Nepali", "Odia", "Punjabi",
              "Sanskrit", "Santali", "Tamil", "Telugu"})
            expected += QByteArray(name) + '\n';
        QCOMPARE(run.out, expected);
    }

    void printsEachWordOnItsOwnLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("Hindi two words") << QStringList{"--scheme", "Hindi", "namaste", "kya"}
                                         << utf8({0x0928, 0x092E, 0x0938, 0x094D, 0x0924, 0x0947,
                                                  '\n', 0x0915, 0x094D, 0x092F, 0x093E, '\n'});
        QTest::newRow("Sanskrit") << QStringList{"--scheme", "Sanskrit", "ram"}
                                  << utf8({0x0930, 0x092E, 0x094D, '\n'});
        QTest::newRow("scheme after the words")
            << QStringList{"avan", "--scheme", "Malayalam"} << utf8({0x0D05, 0x0D35, 0x0D7B, '\n'});
        QTest::newRow("--scheme=NAME")
            << QStringList{"--scheme=Santali", "kam"} << utf8({0x1C60, 0x1C5F, 0x1C62, '\n'});
        // After "--" a word may begin with a hyphen. The hyphen is no key and is copied, so "-aH"
        // gives the hyphen, U+0B85 and U+0B83.
        QTest::newRow("words after --")
            << QStringList{"--scheme", "Tamil", "--", "-aH"} << utf8({'-', 0x0B85, 0x0B83, '\n'});
        QTest::newRow("an empty word is an empty line")
            << QStringList{"--scheme", "Hindi", "", "a"} << utf8({'\n', 0x0905, '\n'});
    }

    void printsEachWordOnItsOwnLine() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, expected);
        const Run run = runYorv(QStringList{"transliterate"} + args);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, expected);
    }

    void unknownSchemeListsTheValidNames() {
        const Run run = runYorv({"transliterate", "--scheme", "Klingon", "namaste"});
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY(run.err.endsWith('\n'));
        QCOMPARE(run.err.count('\n'), 1); // one line
        QVERIFY(run.err.contains("Klingon"));
        // Here the names do come from the library, so a scheme added there must also appear in the
        // message.
        for (const TransliterationScheme& scheme : transliterationSchemes())
            QVERIFY2(run.err.contains(scheme.name().toUtf8()), qPrintable(scheme.name()));
    }

    void malformedCommandLinesAreUsageErrors_data() {
        // The rows show the rules by breaking them: a scheme has no default, is given exactly once
        // and needs at least one word, and --list accepts neither words nor a scheme.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no scheme") << QStringList{"namaste"};
        QTest::newRow("no scheme name") << QStringList{"--scheme"};
        QTest::newRow("no words") << QStringList{"--scheme", "Hindi"};
        QTest::newRow("two schemes") << QStringList{"--scheme", "Hindi", "--scheme", "Tamil", "a"};
        QTest::newRow("unknown option") << QStringList{"--scheme", "Hindi", "--fast", "a"};
        QTest::newRow("list with words") << QStringList{"--list", "a"};
        QTest::newRow("list with scheme") << QStringList{"--list", "--scheme", "Hindi"};
    }

    void malformedCommandLinesAreUsageErrors() {
        QFETCH(QStringList, args);
        const Run run = runYorv(QStringList{"transliterate"} + args);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith("yorv transliterate: "), run.err.constData());
        QVERIFY2(run.err.contains("Usage: yorv transliterate --scheme NAME WORD..."),
                 run.err.constData());
    }

    void helpListsTheSubcommand() {
        const Run run = runYorv({"--help"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.contains("yorv transliterate --scheme NAME WORD... | --list"));
    }
};

YORV_TEST(TransliterateCommandTest)
#include "tst_transliterate_command.moc"
