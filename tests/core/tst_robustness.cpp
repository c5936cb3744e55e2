#include "common/test_main.h"
#include "editor_core/document/document_json.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

// Any input reads and writes without crashing or exhausting the stack. Speed is measured by
// the benchmark; here the times are only reported.
class RobustnessTest : public QObject {
    Q_OBJECT

private slots:
    void survives_data() {
        QTest::addColumn<QString>("input");
        const int M = 1 << 20;
        QString garbage;
        QRandomGenerator random(99);
        for (int i = 0; i < 200000; ++i)
            garbage += QChar(char16_t(random.bounded(0x10000)));
        QTest::newRow("binary garbage") << garbage;
        QTest::newRow("lone surrogates")
            << QStringLiteral("a\xD800 *\xDC00* [\xDBFF](\xDFFF) `\xD800`");
        QTest::newRow("1 MB line") << QString(M, u'a');
        QTest::newRow("1 MB of brackets") << QString(M, u'[');
        QTest::newRow("1 MB of footnote openers") << QStringLiteral("[^").repeated(M / 2);
        QTest::newRow("1 MB of stars and letters") << QStringLiteral("*a").repeated(M / 2);
        QTest::newRow("1 MB of underline openers") << QStringLiteral("<u>").repeated(M / 3);
        QTest::newRow("100000-deep quote") << (QString(100000, u'>') + QStringLiteral(" x"));
        QTest::newRow("100000-deep spaced quote") << (QStringLiteral("> ").repeated(100000) + u'x');
        QTest::newRow("100000-deep links")
            << (QString(100000, u'[') + u'x' + QStringLiteral("](u)").repeated(100000));
        QTest::newRow("deep quote with trailing space")
            << (QString(50000, u'>') + QStringLiteral(" x") + QString(500000, u' '));
        // Small paragraphs whose marks take a long search each: the searches share one
        // allowance per document.
        QTest::newRow("1 MB of paragraphs that need a long search")
            << QStringLiteral("_*$`$*$\n**_x_***$\n**_$\n_*_y_** *`*_*-**-**-*\n\n")
                   .repeated(M / 48);
        // One paragraph whose every line is marks that would read as a rule, each line kept
        // by an escape: the escapes are made in one pass.
        QTest::newRow("1 MB paragraph of lines of marks")
            << QStringLiteral("_*\n***\\\n**_\n").repeated(M / 13);
        // Quoted children joined by one line feed are written and read again until the text
        // settles: once more for a megabyte of them, and for a deep quote whose innermost one
        // holds two.
        QTest::newRow("1 MB quote of many paragraphs")
            << QStringLiteral("> a *b* c\n>\n").repeated(M / 12);
        QTest::newRow("100000-deep quote holding two paragraphs")
            << (QString(100000, u'>') + QStringLiteral(" x\n") + QString(100000, u'>') +
                QStringLiteral("\n") + QString(100000, u'>') + QStringLiteral(" y"));
        QTest::newRow("soup") << QStringLiteral("*_~=^$`[]()!<>|\\#-+.:{} ax\n").repeated(M / 27);
    }

    void survives() {
        QFETCH(QString, input);
        QElapsedTimer timer;
        timer.start();
        const VestrelDocument doc = MarkdownParser().parse(input);
        const QString written = MarkdownSerializer().serialize(doc);
        const qint64 elapsed = timer.elapsed();
        QVERIFY(!written.isEmpty());
        QVERIFY(doc.wordCount() >= 0);
        QVERIFY(!documentToJson(doc).isEmpty());
        QVERIFY(!doc.blocks.front()->plainText().isNull() ||
                doc.blocks.front()->plainText().isEmpty());
        qInfo("%s: parse and serialize %lld ms", QTest::currentDataTag(), elapsed);
    }

    void deepNestingReadsBack() {
        const QString input = QString(100000, u'>') + QStringLiteral(" x");
        const VestrelDocument doc = MarkdownParser().parse(input);
        const Block* block = doc.blocks.front().get();
        int depth = 0;
        while (const BlockList* children = block->childList()) {
            ++depth;
            block = children->front().get();
        }
        QCOMPARE(depth, 100000);
        QCOMPARE(block->plainText(), QStringLiteral("x"));
        const QString written = MarkdownSerializer().serialize(doc);
        QCOMPARE(written, QStringLiteral("> ").repeated(100000) + u'x');
    }
};

YORV_TEST(RobustnessTest)
#include "tst_robustness.moc"
