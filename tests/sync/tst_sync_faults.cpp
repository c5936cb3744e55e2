#include "common/test_main.h"
#include "sync_harness.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>

#include <functional>

// The network fails at every possible request of a sync; a clean sync afterwards must leave
// both sides agreeing with no version of any file lost.
namespace {

using Prepare = std::function<void(SyncHarness&)>;

void freshUpload(SyncHarness& h) {
    h.writeLocal("a.md", "alpha");
    h.writeLocal("notes/b.md", "beta");
    h.writeLocal("notes/deep/c.txt", "gamma");
    h.writeLocal("d.markdown", "delta");
}

void mixedEdits(SyncHarness& h) {
    for (const char* name : {"a", "b", "c", "d", "k"})
        h.writeLocal(QString("%1.md").arg(name), QByteArray("v1 ") + name);
    h.sync();
    QCOMPARE(h.engine->status(), SyncStatus::idle);
    h.writeLocal("a.md", "v2 a local");                           // upload
    h.server.file(h.remote("b.md")->id)->content = "v2 b remote"; // download
    QVERIFY(QFile::remove(h.local("c.md")));                      // trash remote
    h.server.file(h.remote("d.md")->id)->trashed = true;          // delete local
    h.writeLocal("e.md", "new e local");                          // upload new
    h.addRemote("f/f.md", "new f remote");                        // download
    h.writeLocal("k.md", "v2 k local");                           // changed, remote gone:
    h.server.file(h.remote("k.md")->id)->trashed = true;          // upload new
}

void conflicts(SyncHarness& h) {
    h.writeLocal("x.md", "x1");
    h.writeLocal("y.md", "y1");
    h.sync();
    QCOMPARE(h.engine->status(), SyncStatus::idle);
    h.writeLocal("x.md", "x2 local");
    h.server.file(h.remote("x.md")->id)->content = "x2 remote";
    h.writeLocal("y.md", "y2 local");
    h.server.file(h.remote("y.md")->id)->content = "y2 remote";
    h.writeLocal("g.md", "g local");
    h.addRemote("g.md", "g remote");
}

// Every version the sync must keep: on each side, the content of every file that changed since
// both sides last agreed (or was never agreed), and the agreed content where neither side
// changed it. An agreed version that the other side has since replaced is not among them.
QSet<QByteArray> versionsToKeep(const SyncHarness& h) {
    QSet<QByteArray> out;
    auto agreed = [&h](const QString& path) -> std::optional<QString> {
        const IndexEntry* entry = h.engine->index()->find(path);
        return entry ? std::optional<QString>(entry->md5) : std::nullopt;
    };
    for (const auto& [path, md5] : h.localMap()) {
        const auto* remote = h.remote(path);
        const bool remoteChanged = !remote || remote->md5() != agreed(path);
        if (md5 != agreed(path) || !remoteChanged)
            out.insert(h.readLocal(path));
    }
    for (const auto* f : h.server.children(h.folderId)) {
        const QString path = f->appProperties.value("vestrelPath").toString(f->name);
        if (f->md5() != agreed(path))
            out.insert(f->content);
    }
    return out;
}

// Every content that can still be found: in the vault (conflict copies included) or on the
// remote side, its trash included (the user can restore from it).
QSet<QByteArray> versionsFound(const SyncHarness& h) {
    QSet<QByteArray> out;
    QDirIterator it(h.vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(readBytes(it.next()));
    for (const auto& f : h.server.allFiles()) {
        if (f.hasMd5)
            out.insert(f.content);
    }
    return out;
}

} // namespace

class SyncFaultTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void networkFailsAtEveryRequest_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("fault");
        const char* names[] = {"fresh upload", "mixed edits", "conflicts"};
        for (int s = 0; s < 3; ++s) {
            QTest::addRow("%s, cut before handling", names[s])
                << s << int(FakeGoogleServer::Fault::dropBefore);
            QTest::addRow("%s, cut after handling", names[s])
                << s << int(FakeGoogleServer::Fault::dropAfter);
        }
    }

    void networkFailsAtEveryRequest() {
        QFETCH(int, scenario);
        QFETCH(int, fault);
        const Prepare prepare[] = {freshUpload, mixedEdits, conflicts};
        int reached = 0;
        for (int k = 1;; ++k) {
            SyncHarness h;
            h.start();
            prepare[scenario](h);
            if (QTest::currentTestFailed())
                return;
            const QSet<QByteArray> before = versionsToKeep(h);
            h.server.injectFault(k, FakeGoogleServer::Fault(fault));
            h.sync();
            const bool faultHit = !h.server.faultPending();
            if (faultHit) {
                ++reached;
                QVERIFY2(h.engine->status() == SyncStatus::offline, qPrintable(QString::number(k)));
            }
            h.server.heal();
            // A clean sync; a second one carries conflict copies made by the first.
            h.sync();
            QCOMPARE(h.engine->status(), SyncStatus::idle);
            h.sync();
            QCOMPARE(h.engine->status(), SyncStatus::idle);
            int duplicates = 0;
            const auto remote = h.remoteMap(&duplicates);
            QCOMPARE(h.localMap(), remote);
            QCOMPARE(duplicates, 0);
            const QSet<QByteArray> after = versionsFound(h);
            for (const QByteArray& version : before)
                QVERIFY2(after.contains(version),
                         qPrintable(QString("k=%1 lost \"%2\"").arg(k).arg(QString(version))));
            QCOMPARE(h.filesOutsideVault(), QStringList());
            if (!faultHit)
                break; // the sync needed fewer than k requests: every point has been tried
        }
        qInfo("fault points tried: %d", reached);
        QVERIFY(reached >= 4);
    }
};

YORV_TEST(SyncFaultTest)
#include "tst_sync_faults.moc"
