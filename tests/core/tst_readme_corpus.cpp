#include "common/test_main.h"
#include "editor_core/document/equality.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

// Saves of real README files of npm packages (tests/fixtures/readmes): a save of an unedited
// file writes its bytes, and a one-word edit of a paragraph changes that paragraph's lines and
// nothing around them.
class ReadmeCorpusTest : public QObject {
    Q_OBJECT

    static QString fixtures() {
        return qEnvironmentVariable("YORV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/readmes");
    }

    static void addFixtureRows() {
        QTest::addColumn<QString>("path");
        const QDir dir(fixtures());
        const QStringList names = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
        QVERIFY2(names.size() >= 20,
                 qPrintable(QStringLiteral("fixtures missing under ") + fixtures()));
    }

    // The file as the application reads it: UTF-8, a byte-order mark kept as U+FEFF.
    static bool readText(const QString& path, QByteArray* bytes, QString* text) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        *bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        *text = decoder.decode(*bytes);
        return !decoder.hasError();
    }

    // How many lines differ between two texts that share a first and a last part: the lines
    // between the common leading and trailing lines, counted on the longer side.
    static qsizetype linesChanged(const QString& before, const QString& after) {
        const QStringList a = before.split(u'\n');
        const QStringList b = after.split(u'\n');
        qsizetype head = 0;
        while (head < a.size() && head < b.size() && a[head] == b[head])
            ++head;
        qsizetype tail = 0;
        while (tail < a.size() - head && tail < b.size() - head &&
               a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
            ++tail;
        return std::max(a.size() - head - tail, b.size() - head - tail);
    }

private slots:
    void uneditedSaveWritesTheBytes_data() { addFixtureRows(); }
    void uneditedSaveWritesTheBytes() {
        QFETCH(QString, path);
        QByteArray bytes;
        QString text;
        QVERIFY(readText(path, &bytes, &text));
        const VestrelDocument document = MarkdownParser().parse(text);
        QVERIFY(!document.blocks.isEmpty());
        QCOMPARE(MarkdownSerializer().serializePreserving(document).toUtf8(), bytes);
    }

    // Each paragraph in turn gets one word changed in its text as typed; the save keeps every
    // line outside the paragraph, changes one line of it, and reads back as the document.
    void oneWordEditChangesOneLine_data() { addFixtureRows(); }
    void oneWordEditChangesOneLine() {
        QFETCH(QString, path);
        QByteArray bytes;
        QString text;
        QVERIFY(readText(path, &bytes, &text));
        const VestrelDocument read = MarkdownParser().parse(text);
        // A plain word: letters only, away from marks, links and code.
        static const QRegularExpression word(
            QStringLiteral(R"((?<![\w\[\]()`*_~/.:#<>=&@\\-])[A-Za-z]{4,}(?![\w`*_~/.:<>=\\-]))"));
        int edits = 0;
        for (qsizetype k = 0; k < read.readSource->spans.size(); ++k) {
            const ReadSource::Span span = read.readSource->spans[k];
            if (span.block->kind() != BlockKind::Paragraph)
                continue;
            // The spans count bytes of the text as UTF-8.
            const QString typed = QString::fromUtf8(
                QByteArrayView(read.readSource->text).sliced(span.from, span.to - span.from));
            const QRegularExpressionMatch match = word.match(typed);
            if (!match.hasMatch())
                continue;
            QString edited = typed;
            edited.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("yorv"));
            const BlockList parsed = MarkdownParser().parse(edited).blocks;
            if (parsed.size() != 1 || parsed.front()->kind() != BlockKind::Paragraph)
                continue;
            VestrelDocument document = read;
            const qsizetype index = document.blocks.indexOf(span.block);
            QVERIFY(index >= 0);
            document.blocks[index] = parsed.front();
            const QString saved = MarkdownSerializer().serializePreserving(document);
            const QString where = QStringLiteral("%1, paragraph %2").arg(path).arg(k);
            QVERIFY2(sameBlocks(MarkdownParser().parse(saved).blocks, document.blocks),
                     qPrintable(where));
            const QByteArray& utf8 = read.readSource->text;
            QVERIFY2(saved.toUtf8().startsWith(utf8.first(span.from)), qPrintable(where));
            QVERIFY2(saved.toUtf8().endsWith(utf8.sliced(span.to)), qPrintable(where));
            QCOMPARE(linesChanged(text, saved), 1);
            ++edits;
        }
        if (edits == 0)
            QSKIP("no paragraph with a plain word");
    }

    // Undoing an edit gives back the block read, so the next save writes the bytes again.
    void undoneEditSavesTheBytes_data() { addFixtureRows(); }
    void undoneEditSavesTheBytes() {
        QFETCH(QString, path);
        QByteArray bytes;
        QString text;
        QVERIFY(readText(path, &bytes, &text));
        const VestrelDocument read = MarkdownParser().parse(text);
        VestrelDocument edited = read;
        const qsizetype middle = edited.blocks.size() / 2;
        edited.blocks[middle] =
            MarkdownParser().parse(QStringLiteral("A paragraph typed here.")).blocks.front();
        QVERIFY(MarkdownSerializer().serializePreserving(edited) != text);
        edited.blocks[middle] = read.blocks[middle];
        QCOMPARE(MarkdownSerializer().serializePreserving(edited).toUtf8(), bytes);
    }
};

YORV_TEST(ReadmeCorpusTest)
#include "tst_readme_corpus.moc"
