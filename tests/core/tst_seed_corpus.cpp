/*
 * Turns each file found under the corpus directory into a test row named by its relative path,
 * then takes its UTF-8 text through the inline parser, the round-trip checks and the preserving
 * serializer. `YORV_SOURCE_DIR` locates the corpus and has to be set when the test runs.
 */
#include "common/test_main.h"
#include "editor_core/parser/inline_parser.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"
#include "round_trip.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

// Replays the fuzzers' seed corpus: every seed reads, writes and reads back as it was, and a
// save that keeps the text as read writes it unchanged.
class SeedCorpusTest : public QObject {
    Q_OBJECT

private slots:
    void replays_data() {
        QTest::addColumn<QString>("path");
        const QString root =
            qEnvironmentVariable("YORV_SOURCE_DIR") + QStringLiteral("/fuzz/core/corpus");
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QTest::newRow(qPrintable(QDir(root).relativeFilePath(path))) << path;
            ++count;
        }
        // With the variable unset the root is just `/fuzz/core/corpus`; the minimum of ten makes
        // that fail instead of replaying nothing.
        QVERIFY2(count >= 10, qPrintable(QStringLiteral("seed corpus missing under ") + root));
    }

    void replays() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Only a null string fails here; a node that writes an empty string passes.
        for (const InlinePtr& node : InlineParser().parse(text))
            QVERIFY(!node->toMarkdown().isNull());
        const QString problem = roundtrip::check(text);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString unstable = roundtrip::checkIdempotent(text);
        QVERIFY2(unstable.isEmpty(), qPrintable(unstable));
        QCOMPARE(MarkdownSerializer().serializePreserving(MarkdownParser().parse(text)), text);
    }
};

YORV_TEST(SeedCorpusTest)
#include "tst_seed_corpus.moc"
