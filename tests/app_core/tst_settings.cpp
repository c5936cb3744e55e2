/*
 * These tests check how settings travel between memory and settings.json in a folder. The usual
 * path is to place files in a temporary folder, load them through loadFrom, change fields inside
 * update, then wait on whenWritten before looking at the disk, because writes finish later than
 * the update that caused them. Two sibling files matter as well: settings.json.tmp, left by an
 * unfinished write, and settings.json.corrupt, where damaged content is kept. The last tests swap
 * in their own writer to decide when a write ends.
 */
#include "common/await.h"
#include "common/test_main.h"
#include "settings/vestrel_settings.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using yorvtest::await;

namespace {

// An unopenable file and an empty one both give an empty array, so tests that must tell them apart
// check for existence separately.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
    // carries on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Waits for the future from load, so tests can treat loading as one plain call. The returned
// shared pointer also lets a test drop the settings early.
std::shared_ptr<VestrelSettings> loadFrom(const QString& folder) {
    return await(VestrelSettings::load(folder));
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so standard paths already point to Qt's test locations when
    // settings are created.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void missingFileGivesDefaultsAndFirstChangeCreatesIt() {
        QTemporaryDir tmp;
        // None of these three folder levels exists yet, so the first write has to create them all.
        const QString folder = tmp.filePath("deep/er/app");
        auto settings = loadFrom(folder);
        // The cast to the base compares the stored values alone, leaving the QObject part out.
        QCOMPARE(static_cast<const SettingsValues&>(*settings), SettingsValues{});
        QVERIFY(!QFile::exists(folder + "/settings.json"));

        QSignalSpy changed(settings.get(), &VestrelSettings::changed);
        settings->update([&] { settings->fontSize = 19.5; });
        QCOMPARE(changed.count(), 1);
        await(settings->whenWritten());
        const auto json = QJsonDocument::fromJson(readFile(folder + "/settings.json")).object();
        QCOMPARE(json.value("fontSize").toDouble(), 19.5);
        QCOMPARE(json.value("version").toInt(), 2);
        QVERIFY(!QFile::exists(folder + "/settings.json.tmp"));
    }

    void settingsWithoutAFileStillNotifyAndNeverWrite() {
        VestrelSettings settings; // no application-support folder: nothing is ever written
        QSignalSpy changed(&settings, &VestrelSettings::changed);
        settings.update([&] { settings.theme = "Nord"; });
        settings.update([&] { settings.fontSize = 12.0; });
        QCOMPARE(changed.count(), 2);
        // Checked without waiting: with no write to do, the future must be finished already.
        QVERIFY(settings.whenWritten().isFinished());
        QCOMPARE(settings.theme, QString("Nord"));
    }

    void writtenFileHasVersionFirstAndTableOrder() {
        const QByteArray json = VestrelSettings().toJson();
        const QList<QByteArray> expectedKeys = {"version",
                                                "theme",
                                                "followSystemDarkMode",
                                                "bodyFont",
                                                "headingFont",
                                                "codeFont",
                                                "fontSize",
                                                "lineHeight",
                                                "syntaxHighlighting",
                                                "autoSave",
                                                "autoSaveDelay",
                                                "smartPunctuation",
                                                "spellCheck",
                                                "spellCheckLanguage",
                                                "transliterationLanguage",
                                                "syncEnabled",
                                                "syncVaultPath",
                                                "syncDeviceName",
                                                "syncFolderId",
                                                "syncFolderName",
                                                "lastSyncEpochMs",
                                                "enableMath",
                                                "enableDiagrams",
                                                "enableHighlight",
                                                "enableWikiLinks",
                                                "enableFootnotes",
                                                "showLineNumbers",
                                                "showWordCount",
                                                "showReadingTime",
                                                "contentMaxWidth"};
        // Each search starts just after the previous match, so a key out of order is not found.
        // "version" matches at index 1, the first line break, which means "theme" must appear from
        // index 2 onwards.
        qsizetype at = 0;
        for (const QByteArray& key : expectedKeys) {
            const qsizetype found = json.indexOf("\n  \"" + key + "\": ", at);
            QVERIFY2(found >= 0, key.constData());
            at = found + 1;
        }
        QVERIFY(json.startsWith("{\n  \"version\": 2,\n  \"theme\": \"Indie Dark\","));
        // Real fields keep a decimal point even for whole numbers, as in 17.0, while integer
        // fields such as autoSaveDelay are written without one.
        QVERIFY(json.contains("\"fontSize\": 17.0,"));
        QVERIFY(json.contains("\"lineHeight\": 1.65,"));
        QVERIFY(json.contains("\"autoSaveDelay\": 2,"));
        QVERIFY(json.contains("\"contentMaxWidth\": 720.0\n}"));
        // The loop above would miss an extra key; equal sizes rule that out.
        QCOMPARE(QJsonDocument::fromJson(json).object().size(), expectedKeys.size());
    }

    void valuesRoundTripThroughTheFile() {
        QTemporaryDir tmp;
        auto settings = loadFrom(tmp.path());
        settings->update([&] {
            // Quotes, the backslash, the line break, the tab and the control character must all be
            // escaped in JSON, and the accented letters must survive as well.
            settings->theme = QString::fromUtf8("Ünïcode \"quoted\" \\ theme\n\t\x01");
            settings->autoSave = false;
            settings->autoSaveDelay = 7;
            settings->lastSyncEpochMs = 1765000000123;
            // This sum is 0.30000000000000004, not 0.3, so it reads back as the same double only
            // if all 17 significant digits are written.
            settings->lineHeight = 0.1 + 0.2;
            settings->syncVaultPath = "C:\\Users\\me\\Notes";
        });
        await(settings->whenWritten());
        auto reloaded = loadFrom(tmp.path());
        QCOMPARE(static_cast<const SettingsValues&>(*reloaded),
                 static_cast<const SettingsValues&>(*settings));
    }

    // Qt Test calls this function first, then runs the test of the same name once per row. Each
    // expected value is chosen so that a wrong conversion would show: a string "20" must leave
    // fontSize at 17.0.
    void fieldsTakeOnlyValuesOfTheirType_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("fontSize as string keeps default")
            << QByteArray("{\"fontSize\": \"20\"}") << "fontSize" << QVariant(17.0);
        QTest::newRow("fontSize integer becomes real")
            << QByteArray("{\"fontSize\": 20}") << "fontSize" << QVariant(20.0);
        QTest::newRow("autoSaveDelay 2.9 truncates")
            << QByteArray("{\"autoSaveDelay\": 2.9}") << "autoSaveDelay" << QVariant(2);
        QTest::newRow("autoSaveDelay -2.9 truncates toward zero")
            << QByteArray("{\"autoSaveDelay\": -2.9}") << "autoSaveDelay" << QVariant(-2);
        // The number lies far outside the range of int, where a plain C++ cast would be undefined,
        // so the result has to be clamped to INT_MAX.
        QTest::newRow("autoSaveDelay huge clamps")
            << QByteArray("{\"autoSaveDelay\": 1e300}") << "autoSaveDelay" << QVariant(INT_MAX);
        // The default is true, so treating 0 as false would be noticed.
        QTest::newRow("boolean as number ignored")
            << QByteArray("{\"autoSave\": 0}") << "autoSave" << QVariant(true);
        QTest::newRow("null ignored")
            << QByteArray("{\"theme\": null}") << "theme" << QVariant("Indie Dark");
        QTest::newRow("string as number ignored")
            << QByteArray("{\"theme\": 5}") << "theme" << QVariant("Indie Dark");
        QTest::newRow("unknown keys ignored") << QByteArray("{\"nope\": 1, \"bodyFont\": \"Lora\"}")
                                              << "bodyFont" << QVariant("Lora");
        // The value needs more than 32 bits but is below 2^53, so it stays exact even when JSON
        // numbers are held as doubles.
        QTest::newRow("epoch stays 64-bit") << QByteArray("{\"lastSyncEpochMs\": 1765000000123}")
                                            << "lastSyncEpochMs" << QVariant(qint64(1765000000123));
        // "Midnight" is replaced only in files older than version 2. A missing version, or one
        // that is not a number, counts as 1, as the next two rows show.
        QTest::newRow("version 1 Midnight migrates")
            << QByteArray("{\"version\": 1, \"theme\": \"Midnight\"}") << "theme"
            << QVariant("Indie Dark");
        QTest::newRow("no version Midnight migrates")
            << QByteArray("{\"theme\": \"Midnight\"}") << "theme" << QVariant("Indie Dark");
        QTest::newRow("version as string counts as 1")
            << QByteArray("{\"version\": \"2\", \"theme\": \"Midnight\"}") << "theme"
            << QVariant("Indie Dark");
        // Same theme as the rows above; the version alone decides that it stays.
        QTest::newRow("version 2 Midnight kept")
            << QByteArray("{\"version\": 2, \"theme\": \"Midnight\"}") << "theme"
            << QVariant("Midnight");
        QTest::newRow("version 1 other theme kept")
            << QByteArray("{\"version\": 1, \"theme\": \"Nord\"}") << "theme" << QVariant("Nord");
    }

    void fieldsTakeOnlyValuesOfTheirType() {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        QTemporaryDir tmp;
        writeFile(tmp.filePath("settings.json"), json);
        auto s = loadFrom(tmp.path());
        // A field name without an entry here yields an invalid QVariant, so a misspelt row fails
        // instead of passing unnoticed.
        const QHash<QString, QVariant> actual = {
            {"fontSize", s->fontSize}, {"autoSaveDelay", s->autoSaveDelay},
            {"autoSave", s->autoSave}, {"theme", s->theme},
            {"bodyFont", s->bodyFont}, {"lastSyncEpochMs", s->lastSyncEpochMs}};
        QCOMPARE(actual.value(field), expected);
        // Values of the wrong type are not damage: the file parsed, so it must not be quarantined.
        QVERIFY(!QFile::exists(tmp.filePath("settings.json.corrupt")));
    }

    // Rows combine a main file with a leftover temporary one. Content that does not parse is moved
    // aside unchanged, while valid JSON that is not an object stays in place and merely yields
    // defaults.
    void damagedFilesAreRepairedOrQuarantined_data() {
        QTest::addColumn<QByteArray>("main"); // empty: no main file
        QTest::addColumn<QByteArray>("temp"); // empty: no temp file
        QTest::addColumn<QString>("expectedTheme");
        QTest::addColumn<QByteArray>("expectedMain");    // empty: no main file afterwards
        QTest::addColumn<QByteArray>("expectedCorrupt"); // empty: no quarantine
        const QByteArray good = "{\"theme\": \"Nord\"}";
        QTest::newRow("invalid JSON quarantined")
            << QByteArray("{\"theme\": \"No") << QByteArray() << "Indie Dark" << QByteArray()
            << QByteArray("{\"theme\": \"No");
        // The explicit length is needed because the first byte is NUL; without it the array would
        // be empty, which here means no main file. The 12 bytes are four escapes, the seven
        // letters of "garbage" and the literal's own terminating NUL.
        QTest::newRow("binary quarantined")
            << QByteArray("\x00\xff\xfe\x01garbage", 12) << QByteArray() << "Indie Dark"
            << QByteArray() << QByteArray("\x00\xff\xfe\x01garbage", 12);
        QTest::newRow("array ignored, not quarantined")
            << QByteArray("[1, 2]") << QByteArray() << "Indie Dark" << QByteArray("[1, 2]")
            << QByteArray();
        QTest::newRow("scalar ignored, not quarantined")
            << QByteArray("42") << QByteArray() << "Indie Dark" << QByteArray("42") << QByteArray();
        // With no main file, a complete temporary file is taken as the settings and ends up under
        // the main name with the same bytes.
        QTest::newRow("lone valid tmp adopted")
            << QByteArray() << good << "Nord" << good << QByteArray();
        QTest::newRow("lone invalid tmp deleted")
            << QByteArray() << QByteArray("{\"th") << "Indie Dark" << QByteArray() << QByteArray();
        // The main file wins even though the temporary one is valid too, so "Dracula" must not
        // appear.
        QTest::newRow("tmp beside main discarded")
            << good << QByteArray("{\"theme\": \"Dracula\"}") << "Nord" << good << QByteArray();
    }

    void damagedFilesAreRepairedOrQuarantined() {
        QFETCH(QByteArray, main);
        QFETCH(QByteArray, temp);
        QFETCH(QString, expectedTheme);
        QFETCH(QByteArray, expectedMain);
        QFETCH(QByteArray, expectedCorrupt);
        QTemporaryDir tmp;
        const QString mainPath = tmp.filePath("settings.json");
        if (!main.isEmpty())
            writeFile(mainPath, main);
        if (!temp.isEmpty())
            writeFile(mainPath + ".tmp", temp);

        auto s = loadFrom(tmp.path());
        QCOMPARE(s->theme, expectedTheme);
        // Existence is compared before content, since readFile cannot tell a missing file from an
        // empty one.
        QCOMPARE(QFile::exists(mainPath), !expectedMain.isEmpty());
        if (!expectedMain.isEmpty())
            QCOMPARE(readFile(mainPath), expectedMain);
        QVERIFY(!QFile::exists(mainPath + ".tmp"));
        QCOMPARE(QFile::exists(mainPath + ".corrupt"), !expectedCorrupt.isEmpty());
        if (!expectedCorrupt.isEmpty())
            QCOMPARE(readFile(mainPath + ".corrupt"), expectedCorrupt);

        // The next change writes a fresh, valid main file.
        s->update([&] { s->showWordCount = false; });
        // The reload below reads from disk, so it must not start before the write has ended.
        await(s->whenWritten());
        QCOMPARE(loadFrom(tmp.path())->showWordCount, false);
    }

    void enormousAndTruncatedFilesNeverCrash() {
        QTemporaryDir tmp;
        const QString mainPath = tmp.filePath("settings.json");
        QByteArray big = "{\"theme\": \"Nord\", \"padding\": \"";
        // 40 MiB of padding under an unknown key: the size alone must not stop the theme from
        // loading.
        big += QByteArray(40 * 1024 * 1024, 'x');
        big += "\"}";
        writeFile(mainPath, big);
        QCOMPARE(loadFrom(tmp.path())->theme, QString("Nord"));

        // Removes the closing quote and brace plus three padding characters, leaving a string that
        // never ends and therefore invalid JSON.
        big.chop(5); // truncated in the middle of the padding
        writeFile(mainPath, big);
        QCOMPARE(loadFrom(tmp.path())->theme, QString("Indie Dark"));
        // Comparing sizes shows that the whole file was kept, without comparing 40 MiB byte by
        // byte.
        QCOMPARE(QFileInfo(mainPath + ".corrupt").size(), big.size());
    }

    void unreadableSettingsPathFallsBackToDefaults() {
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkdir("settings.json")); // a folder where the file should be
        auto s = loadFrom(tmp.path());
        QCOMPARE(s->theme, QString("Indie Dark"));
        s->update([&] { s->theme = "Nord"; });
        // The future must finish even though a folder occupies the target path; otherwise this
        // wait would never succeed.
        await(s->whenWritten());
        QVERIFY(QFileInfo(tmp.filePath("settings.json")).isDir());
    }

    void failedWriteLeavesPreviousFileIntact() {
        QTemporaryDir tmp;
        const QString mainPath = tmp.filePath("settings.json");
        const QByteArray previous = "{\"version\": 2, \"theme\": \"Nord\"}";
        writeFile(mainPath, previous);
        auto s = loadFrom(tmp.path());
        // The temporary sibling cannot be created: the write must fail without harm.
        QVERIFY(QDir(tmp.path()).mkdir("settings.json.tmp"));
        s->update([&] { s->theme = "Dracula"; });
        await(s->whenWritten());
        QCOMPARE(readFile(mainPath), previous);
    }

    // At most one write runs at a time. Changes made meanwhile are gathered into a single further
    // write that carries the latest values, however many updates there were.
    void updatesDuringASlowWriteCoalesceIntoOneMore() {
        QTemporaryDir tmp;
        auto s = loadFrom(tmp.path());
        QList<QByteArray> writes;
        std::vector<std::shared_ptr<QPromise<void>>> pending;
        s->setWriterForTesting([&](const QString& path, const QByteArray& json) {
            writes << json;
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            // Keeping the promise here lets the test finish it later. If the last reference went
            // away first, QPromise would cancel its future and the write would never happen.
            pending.push_back(promise);
            // The real write happens when the test releases the promise.
            return promise->future().then([path, json] { VestrelSettings::writeOnce(path, json); });
        });
        // The first update starts a write at once with the value 1. Updates 2 to 10 arrive while
        // it is pending and must not call the writer again.
        for (int i = 1; i <= 10; ++i)
            s->update([&] { s->autoSaveDelay = i; });
        QCOMPARE(writes.size(), 1);
        QVERIFY(writes[0].contains("\"autoSaveDelay\": 1,"));

        pending[0]->finish();
        // Retries while running the event loop, since the second write need not start inside
        // finish.
        QTRY_COMPARE(writes.size(), 2);
        QVERIFY(writes[1].contains("\"autoSaveDelay\": 10,"));
        pending[1]->finish();
        await(s->whenWritten());
        // Still two after everything has settled: the nine later updates cost one write, not nine.
        QCOMPARE(writes.size(), 2);
        QCOMPARE(loadFrom(tmp.path())->autoSaveDelay, 10);
    }

    void settingsGoneDuringAWriteLeaveNothingBehind() {
        // The window closes while a write is still on its way: the write's continuation must not
        // run for the settings that are gone, on any thread.
        QTemporaryDir tmp;
        auto s = loadFrom(tmp.path());
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        int writes = 0;
        // The returned future stays unfinished until the test completes the promise, which holds
        // the first write open while the settings are destroyed.
        s->setWriterForTesting([&](const QString&, const QByteArray&) {
            ++writes;
            return promise->future();
        });
        s->update([&] { s->autoSaveDelay = 4; });
        QCOMPARE(writes, 1);
        s->update([&] { s->autoSaveDelay = 5; }); // a second write waits for the first
        // Gives up the test's reference while one write is under way and another change is
        // waiting.
        s.reset();
        // Finished from a pool thread, as a real write is.
        QtConcurrent::run([promise] { promise->finish(); }).waitForFinished();
        // Delivers whatever was queued to this thread. A continuation that outlived the settings
        // would start the waiting write here and raise the count to 2.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(writes, 1);
    }
};

YORV_TEST(SettingsTest)
#include "tst_settings.moc"
