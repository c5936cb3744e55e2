/*
 * Exercises the sync index against real files. Most cases load an index from a fresh temporary
 * folder, change it in memory, then check either the raw bytes of sync_index.json or a second
 * index loaded from the same folder. load, save and clear finish asynchronously, so each is
 * awaited before the next step relies on it, while set and remove act at once in memory.
 */
#include "common/await.h"
#include "common/test_main.h"
#include "sync/sync_index.h"
#include "sync_harness.h"

#include <QStandardPaths>
#include <QTest>

using yorvtest::await;

class SyncIndexTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // QTemporaryDir creates only its root, so a/b does not exist yet when load runs. Comparing
    // whole bytes fixes compact output and key order: version before files, driveId before md5. A
    // writer built on QJsonObject, which sorts its keys, would put files first and fail here.
    void missingFileLoadsEmptyAndFirstSaveCreatesFolder() {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("a/b");
        auto index = await(SyncIndex::load(folder));
        QCOMPARE(index->size(), 0);
        QCOMPARE(index->filePath(), folder + "/sync_index.json");
        index->set("notes/ideas.md", {"id1", "0123"});
        await(index->save());
        QCOMPARE(readBytes(folder + "/sync_index.json"),
                 QByteArray("{\"version\":1,\"files\":{\"notes/ideas.md\":{\"driveId\":\"id1\","
                            "\"md5\":\"0123\"}}}"));
    }

    // The order goes z, a, m after the first three sets, z, m after the removal and z, m, a at the
    // end. Sorting by name would give a, m, z instead. The quotes in one key check that escaping
    // survives the round trip.
    void orderIsKeptThroughSaveAndLoad() {
        QTemporaryDir tmp;
        auto index = await(SyncIndex::load(tmp.path()));
        index->set("z.md", {"1", "a"});
        index->set("a.md", {"2", "b"});
        index->set("m \"q\".md", {"3", "c"});
        index->set("z.md", {"4", "d"}); // replacing keeps the place
        index->remove("a.md");
        index->set("a.md", {"5", "e"}); // a new key goes last
        QCOMPARE(index->paths(), (QStringList{"z.md", "m \"q\".md", "a.md"}));
        await(index->save());
        auto loaded = await(SyncIndex::load(tmp.path()));
        QCOMPARE(loaded->paths(), index->paths());
        QCOMPARE(*loaded->find("z.md"), (IndexEntry{"4", "d"}));
        QCOMPARE(*loaded->find("m \"q\".md"), (IndexEntry{"3", "c"}));
    }

    void damagedFilesLoadTolerantly_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("md5s");
        QTest::newRow("not json") << QByteArray("{nope") << QStringList() << QStringList();
        QTest::newRow("top level list") << QByteArray("[1,2]") << QStringList() << QStringList();
        QTest::newRow("files is a string")
            << QByteArray("{\"version\":1,\"files\":\"x\"}") << QStringList() << QStringList();
        QTest::newRow("files missing")
            << QByteArray("{\"version\":1}") << QStringList() << QStringList();
        // A missing md5 and a null one both load as an empty string, and the entry is kept.
        QTest::newRow("md5 missing")
            << QByteArray("{\"files\":{\"a.md\":{\"driveId\":\"1\"},\"b.md\":{\"driveId\":\"2\","
                          "\"md5\":null}}}")
            << QStringList{"a.md", "b.md"} << QStringList{"", ""};
        // c.md is valid but comes after the bad entry, so it is lost as well: loading keeps what
        // came before the fault and does not skip over it.
        QTest::newRow("numeric driveId stops loading")
            << QByteArray(
                   "{\"files\":{\"b.md\":{\"driveId\":\"1\",\"md5\":\"x\"},\"a.md\":{"
                   "\"driveId\":7,\"md5\":\"y\"},\"c.md\":{\"driveId\":\"3\",\"md5\":\"z\"}}}")
            << QStringList{"b.md"} << QStringList{"x"};
        QTest::newRow("entry not an object")
            << QByteArray("{\"files\":{\"b.md\":{\"driveId\":\"1\",\"md5\":\"x\"},\"a.md\":3}}")
            << QStringList{"b.md"} << QStringList{"x"};
    }

    void damagedFilesLoadTolerantly() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, md5s);
        QTemporaryDir tmp;
        QVERIFY(writeBytes(tmp.filePath("sync_index.json"), content));
        auto index = await(SyncIndex::load(tmp.path()));
        QCOMPARE(index->paths(), paths);
        // The path lists are already known to be equal here, so find has an entry to return for
        // each name.
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(index->find(paths[i])->md5, md5s[i]);
        // The location stays set, so the next save repairs the file.
        await(index->save());
        QVERIFY(
            readBytes(tmp.filePath("sync_index.json")).startsWith("{\"version\":1,\"files\":{"));
    }

    void clearWritesEmptyFiles() {
        QTemporaryDir tmp;
        auto index = await(SyncIndex::load(tmp.path()));
        index->set("a.md", {"1", "2"});
        await(index->save());
        await(index->clear());
        QCOMPARE(index->size(), 0);
        QCOMPARE(readBytes(tmp.filePath("sync_index.json")),
                 QByteArray("{\"version\":1,\"files\":{}}"));
        QVERIFY(!QFileInfo::exists(tmp.filePath("sync_index.json.tmp")));
    }

    // A default-constructed index has no folder, yet save must still complete.
    void noFolderMeansNoFile() {
        SyncIndex index;
        index.set("a.md", {"1", "2"});
        await(index.save());
        QVERIFY(index.filePath().isEmpty());
    }
};

YORV_TEST(SyncIndexTest)
#include "tst_sync_index.moc"
