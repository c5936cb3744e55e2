#include "common/test_main.h"
#include "state/crash_content.h"
#include "state/state_test_util.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace statetest;

namespace {

// The versions a writer run reported as saved, in order.
QList<qint64> savedVersions(const QByteArray& output) {
    QList<qint64> versions;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("saved "))
            versions << line.mid(6).toLongLong();
    return versions;
}

} // namespace

// A separate process saves a document of a few megabytes again and again through the desktop
// file service and is killed with SIGKILL at random moments: the file must then hold one
// complete version, the last one reported saved or the one being saved, never a mix, never
// nothing. YORV_CRASH_KILLS sets the number of kills (200 by default).
class CrashSafetyTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _target;
    QString _prefs;

    // Starts the writer at firstVersion and kills it delayMs after its first save began (or
    // once it reported stopAfterSaves saves when delayMs is negative). Returns what it printed.
    QByteArray runWriter(qint64 firstVersion, int delayMs, int stopAfterSaves = 0) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        QSignalSpy finished(&writer, &QProcess::finished);
        QByteArray output;
        bool armed = false;
        QObject::connect(&writer, &QProcess::readyReadStandardOutput, &writer, [&] {
            output += writer.readAllStandardOutput();
            if (delayMs < 0 && savedVersions(output).size() >= stopAfterSaves)
                writer.kill();
            if (delayMs >= 0 && !armed && output.contains("writing ")) {
                armed = true;
                QTimer::singleShot(delayMs, &writer, [&writer] { writer.kill(); });
            }
        });
        writer.start(QStringLiteral(YORV_CRASH_WRITER),
                     {_target, _prefs, QString::number(firstVersion)});
        if (!writer.waitForStarted(30000))
            return "not started";
        if (!finished.wait(yorvtest::budgetMs(60000))) {
            writer.kill();
            writer.waitForFinished();
            return "hung";
        }
        output += writer.readAllStandardOutput();
        return output;
    }

    // The version the target holds, after checking it is complete; -1 when it is not.
    qint64 checkTarget() {
        const QByteArray bytes = readBytes(_target);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        const qint64 version = crashcontent::versionOf(text);
        if (decoder.hasError() || version < 0 || text != crashcontent::versionText(version))
            return -1;
        return version;
    }

    int _cycleMs = 0;
    qint64 _current = 0;
    quint32 _seed = 0;
    QRandomGenerator _random;
    int _kills = 0;
    int _duringWrite = 0;
    int _afterRename = 0;
    int _cleanBoundary = 0;

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        _target = _dir.filePath("document.md");
        _prefs = _dir.filePath("prefs.ini");
        QVERIFY(writeBytes(_target, crashcontent::versionText(0).toUtf8()));

        // How long one save takes, so the kills spread over whole saves.
        QElapsedTimer clock;
        clock.start();
        const QList<qint64> calibration = savedVersions(runWriter(1, -1, 4));
        QCOMPARE(calibration, (QList<qint64>{1, 2, 3, 4}));
        _cycleMs = std::max<int>(8, int(clock.elapsed() / 4));
        _current = checkTarget();
        QVERIFY(_current >= 4);
        _seed = QRandomGenerator::global()->generate();
        _random.seed(_seed);
    }

    // Rounds of at most 25 kills, each well within the per-function time limit even on a
    // heavily loaded machine.
    void killedWriterLeavesOneCompleteVersion_data() {
        const int kills = qEnvironmentVariableIsSet("YORV_CRASH_KILLS")
                              ? qEnvironmentVariableIntValue("YORV_CRASH_KILLS")
                              : 200;
        QTest::addColumn<int>("count");
        for (int done = 0; done < kills; done += 25)
            QTest::addRow("kills %d-%d", done + 1, std::min(kills, done + 25))
                << std::min(25, kills - done);
    }
    void killedWriterLeavesOneCompleteVersion() {
        QFETCH(int, count);
        for (int round = 0; round < count; ++round, ++_kills) {
            const int delay = _random.bounded(_cycleMs * 3 / 2 + 1);
            const QByteArray output = runWriter(_current + 1, delay);
            const QList<qint64> saved = savedVersions(output);
            const qint64 lastSaved = saved.isEmpty() ? _current : saved.last();
            const qint64 held = checkTarget();
            QVERIFY2(held >= 0, qPrintable(QStringLiteral("kill %1 (seed %2, delay %3 ms): the "
                                                          "file holds no complete version")
                                               .arg(_kills)
                                               .arg(_seed)
                                               .arg(delay)));
            QVERIFY2(held == lastSaved || held == lastSaved + 1,
                     qPrintable(QStringLiteral("kill %1 (seed %2): file holds version %3, last "
                                               "saved %4")
                                    .arg(_kills)
                                    .arg(_seed)
                                    .arg(held)
                                    .arg(lastSaved)));
            if (held == lastSaved + 1)
                ++_afterRename; // renamed, killed before it could say so
            else if (QFile::exists(_target + ".tmp"))
                ++_duringWrite; // killed while the temporary file was being written
            else
                ++_cleanBoundary;
            _current = held;
        }
    }

    void cleanupTestCase() {
        qInfo("%d kills (seed %u): %d while writing the temporary file, %d after the rename, "
              "%d between saves",
              _kills, _seed, _duringWrite, _afterRename, _cleanBoundary);
        // The test only means something if kills land inside writes.
        if (_kills >= 50)
            QVERIFY(_duringWrite > 0);
    }
};

YORV_TEST(CrashSafetyTest)
#include "tst_crash_safety.moc"
