/*
 * These tests check how the program starts: which argument becomes the file to open, what the
 * informational and rejected options print, and how input files are decoded. The cli functions are
 * called directly on files in temporary folders, while option handling is tested through runYorv,
 * by comparing exit status and both output streams.
 */
#include "cli/cli.h"
#include "common/run_yorv.h"
#include "common/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
using yorvtest::runYorv;
using Run = yorvtest::YorvRun;
} // namespace

class EntryPointTest : public QObject {
    Q_OBJECT

private slots:
    void initialFileIsTheFirstExistingFile() {
        QTemporaryDir tmp;
        const QString a = tmp.filePath("a.md");
        const QString b = tmp.filePath("b.md");
        for (const QString& path : {a, b}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString missing = tmp.filePath("missing.md");
        QCOMPARE(cli::initialFileFromArgs({"-v", missing, a}), a);
        QCOMPARE(cli::initialFileFromArgs({a, b}), a);
        QCOMPARE(cli::initialFileFromArgs({"-v", missing}), QString());
        QCOMPARE(cli::initialFileFromArgs({tmp.path(), b}), b); // a folder is not a file
        // None of the first three arguments may end the search: a real path spoiled by a leading
        // dash, a null string, and a string holding one NUL character.
        QCOMPARE(cli::initialFileFromArgs({"-" + a, QString(), QString(1, QChar(0)), b}), b);
        QCOMPARE(cli::initialFileFromArgs({}), QString());
    }

    void helpAndVersionPrintAndExitZero() {
        const Run help = runYorv({"--help"});
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.startsWith("Usage: yorv [FILE]"));
        QVERIFY(help.err.isEmpty());

        const Run version = runYorv({"--version"});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, QByteArray("yorv " YORV_VERSION "\n"));
    }

    void unknownOptionIsAUsageError() {
        const Run bad = runYorv({"--frobnicate"});
        QCOMPARE(bad.status, 2);
        QVERIFY(bad.out.isEmpty());
        const QList<QByteArray> lines = bad.err.split('\n');
        // Only the first line must match exactly; the usage text may follow anywhere after it.
        QCOMPARE(lines.first(), QByteArray("yorv: unknown option --frobnicate"));
        QVERIFY(bad.err.contains("Usage: yorv [FILE]"));
    }

    void readsUtf8InputStrictly() {
        QTemporaryDir tmp;
        const QString good = tmp.filePath("good.md");
        const QString bad = tmp.filePath("bad.md");
        QFile g(good), b(bad);
        QVERIFY(g.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
        g.write("caf\xc3\xa9 \xf0\x9f\x98\x80");
        // A lone e9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that the file
        // never completes.
        b.write("caf\xe9");
        // Closing flushes the buffered bytes, which readUtf8Input needs because it opens the files
        // by path.
        g.close();
        b.close();
        QString text, error;
        QVERIFY(cli::readUtf8Input(good, &text, &error));
        QCOMPARE(text, QString::fromUtf8("café 😀"));
        QVERIFY(!cli::readUtf8Input(bad, &text, &error));
        QVERIFY(error.contains("not valid UTF-8"));
        QVERIFY(!cli::readUtf8Input(tmp.path(), &text, &error));
        QVERIFY(!cli::readUtf8Input(tmp.filePath("gone.md"), &text, &error));
        QVERIFY(!error.contains('\n'));
    }
};

YORV_TEST(EntryPointTest)
#include "tst_entry_point.moc"
