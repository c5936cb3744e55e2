/*
 * Exercises link handling end to end: which targets go to the launcher, which are refused with a
 * notice, how a "#anchor" finds its heading, and how a jump keeps aiming while row heights change.
 * LinkFixture stands in for the view, launcher and notice display; StateFixture adds a real
 * document for jumps. Refusals are reported inside the call, while launches are queued, so checks
 * on them must let the event loop run. The settle interval is shared by the whole process and is
 * set around every test.
 */
#include "common/await.h"
#include "common/test_main.h"
#include "editor/link_opener.h"
#include "platform/file_service.h"
#include "scroll_engine/block_height_cache.h"
#include "scroll_engine/scroll_position.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"
#include "state/open_document.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// Records what it is asked to open; answers with the given result.
class RecordingLauncher : public UrlLauncher {
public:
    explicit RecordingLauncher(bool succeeds = true) : succeeds(succeeds) {}
    bool openUrl(const QUrl& url) override {
        opened << url;
        return succeeds;
    }
    bool succeeds;
    QList<QUrl> opened;
};

struct LinkFixture {
    LinkFixture(bool launcherSucceeds = true)
        : view(std::make_unique<QWidget>()),
          launcher(std::make_shared<RecordingLauncher>(launcherSucceeds)) {}

    // The notify callback captures this fixture by address, so the fixture has to stay where it is
    // until a queued launch has run. The launcher is shared and may be held longer.
    LinkContext context() {
        LinkContext c;
        c.view = view.get();
        c.launcher = launcher;
        c.notify = [this](QWidget*, const QString& message) { notices << message; };
        return c;
    }

    // Held by pointer so that a test can destroy the view while a launch is still queued.
    std::unique_ptr<QWidget> view;
    std::shared_ptr<RecordingLauncher> launcher;
    QStringList notices;
};

// A real application state with one tab of the given Markdown.
struct StateFixture {
    explicit StateFixture(const QString& markdown) {
        // Test mode comes first, so that standard paths looked up afterwards point to test
        // locations and not to the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        settings = std::make_shared<VestrelSettings>(SettingsValues{}, QString());
        files = FileService::create();
        state = std::make_unique<AppState>(
            *files, [](OpenDocument&) {}, [](OpenDocument&) {}, [](const QString&) {}, *settings);
        // The active tab is used right below, so initialisation has to finish first.
        yorvtest::await(state->init());
        state->activeTab()->controller().loadMarkdown(markdown);
        ScrollPosition& scroll = state->activeTab()->scroll();
        scroll.attach();
        // No list widget sets a scroll range here. The huge extent leaves room for the offsets the
        // jumps aim at, about 4000 × 61 = 244000 at most.
        scroll.setMaxExtent(1e9);
    }
    ~StateFixture() { state->dispose(); }
    OpenDocument& tab() { return *state->activeTab(); }

    // The state gets references to the settings and the file service. Declared last, it is
    // destroyed first, after the destructor has disposed of it.
    std::shared_ptr<VestrelSettings> settings;
    std::unique_ptr<FileService> files;
    std::unique_ptr<AppState> state;
};

} // namespace

class LinkOpenerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every test and every data row, so a longer interval
    // set inside one test does not reach the next.
    void init() { LinkOpener::setSettleIntervalMs(20); }
    void cleanup() { LinkOpener::setSettleIntervalMs(400); }

    void opensOrBlocks_data() {
        QTest::addColumn<QString>("target");
        // The address handed to the launcher, "blocked" for a refusal, "" when ignored.
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << "https://example.com/a?b=1"
                               << "https://example.com/a?b=1";
        // QUrl lower-cases the scheme and the host but leaves the path alone.
        QTest::newRow("upper-case scheme") << "HTTPS://Example.com/x"
                                           << "https://example.com/x";
        QTest::newRow("http") << "http://example.com"
                              << "http://example.com";
        QTest::newRow("mailto") << "mailto:someone@example.com"
                                << "mailto:someone@example.com";
        QTest::newRow("tel") << "tel:+4912345"
                             << "tel:+4912345";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "blocked";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "blocked";
        QTest::newRow("data") << "data:text/plain,hello"
                              << "blocked";
        // Unlike the plain data address above, this one is expected to pass without even a notice.
        QTest::newRow("data with markup") << "data:text/html,<b>hi</b>"
                                          << "";
        QTest::newRow("relative path") << "docs/page.md"
                                       << "blocked";
        QTest::newRow("ftp") << "ftp://example.com/file"
                             << "blocked";
        // A space in the host makes the QUrl invalid; such targets are dropped silently, not
        // reported as blocked.
        QTest::newRow("unparsable host") << "http://exa mple.com"
                                         << "";
        QTest::newRow("unparsable bracket") << "http://[::1"
                                            << "";
    }

    void opensOrBlocks() {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        LinkFixture f;
        LinkOpener::_openLink(f.context(), target);
        if (expected == QLatin1String("blocked")) {
            // Compared without waiting: the notice has to be there when the call returns, and it
            // quotes the target as it was typed.
            QCOMPARE(f.notices, QStringList{QStringLiteral("Blocked link: ") + target});
        } else if (!expected.isEmpty()) {
            // Launched from the event loop, not inside the tap.
            QVERIFY(f.launcher->opened.isEmpty());
            QTRY_COMPARE(f.launcher->opened.size(), 1);
            QCOMPARE(f.launcher->opened.first().toString(), expected);
        }
        // Nothing else is opened or shown, also once a queued launch has had its turn.
        QCoreApplication::processEvents();
        const bool blocked = expected == QLatin1String("blocked");
        if (blocked || expected.isEmpty())
            QVERIFY(f.launcher->opened.isEmpty());
        if (!blocked)
            QVERIFY2(f.notices.isEmpty(), qPrintable(f.notices.join('|')));
    }

    void launcherFailureIsShown() {
        LinkFixture f(false);
        LinkOpener::_openLink(f.context(), QStringLiteral("https://example.com"));
        QTRY_COMPARE(f.notices, QStringList{QStringLiteral("Could not open: https://example.com")});
    }

    void noNoticeOnceTheViewIsGone() {
        LinkFixture f(false);
        LinkOpener::_openLink(f.context(), QStringLiteral("https://example.com"));
        // The view goes while the launch is queued. The launch still takes place and fails, so a
        // missing notice can only come from the missing view.
        f.view.reset();
        QTRY_COMPARE(f.launcher->opened.size(), 1);
        QCoreApplication::processEvents();
        QVERIFY(f.notices.isEmpty());
        // A blocked link after the view went shows nothing either.
        LinkOpener::_openLink(f.context(), QStringLiteral("file:///x"));
        // The context now carries a null view. No waiting is needed, as refusals are reported
        // during the call.
        QVERIFY(f.notices.isEmpty());
    }

    void slugs_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("slug");
        QTest::newRow("punctuation") << "Intro Text!"
                                     << "intro-text";
        QTest::newRow("ampersand and colon") << "Q&A: part 2"
                                             << "qa-part-2";
        // Dropping "&" leaves two spaces, and each becomes its own hyphen; runs are not collapsed.
        QTest::newRow("spaces left behind") << "Pros & cons"
                                            << "pros--cons";
        QTest::newRow("trimmed") << "  Hello World  "
                                 << "hello-world";
        // Letters of any script stay, while the combining signs U+094D and U+0947 are dropped.
        QTest::newRow("unicode letters")
            << QString("Caf\u00e9 \u0928\u092e\u0938\u094d\u0924\u0947")
            << QString("caf\u00e9-\u0928\u092e\u0938\u0924");
        QTest::newRow("underscore and hyphen") << "a_b-c"
                                               << "a_b-c";
    }

    void slugs() {
        QFETCH(QString, heading);
        QFETCH(QString, slug);
        QCOMPARE(LinkOpener::slug(heading), slug);
    }

    void decodesAnchors_data() {
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("case") << "Intro-Text"
                              << "intro-text";
        QTest::newRow("space") << "Intro%20Text"
                               << "intro text";
        // The two escaped bytes C3 A9 form one UTF-8 character, so decoding has to work on bytes
        // first.
        QTest::newRow("utf8") << "caf%C3%A9" << QString("caf\u00e9");
        // A broken escape leaves the text as it is instead of failing.
        QTest::newRow("malformed kept") << "50%zz"
                                        << "50%zz";
        QTest::newRow("trailing percent") << "a%2"
                                          << "a%2";
    }

    void decodesAnchors() {
        QFETCH(QString, anchor);
        QFETCH(QString, decoded);
        QCOMPARE(LinkOpener::decodedAnchor(anchor), decoded);
    }

    void jumpsToTheFirstMatchingHeading_data() {
        QTest::addColumn<QString>("link");
        // Index of the target block; -1 for "not found".
        QTest::addColumn<int>("target");
        QTest::newRow("hyphen") << "#Intro-Text" << 2;
        // Decodes to "intro text", which differs from the slug "intro-text", so nothing matches.
        QTest::newRow("encoded space") << "#Intro%20Text" << -1;
        // Blocks 4 and 5 share the slug "same"; the first one wins.
        QTest::newRow("duplicates") << "#same" << 4;
        QTest::newRow("pros and cons") << "#pros--cons" << 6;
        QTest::newRow("missing") << "#nowhere" << -1;
    }

    void jumpsToTheFirstMatchingHeading() {
        QFETCH(QString, link);
        QFETCH(int, target);
        StateFixture s(
            "para\n\ntext\n\n# Intro Text!\n\nx\n\n## Same\n\n## Same\n\n### Pros & cons");
        LinkFixture f;
        LinkContext context = f.context();
        context.state = s.state.get();
        LinkOpener::_openLink(context, link);
        if (target < 0) {
            // The notice shows the anchor as written in the link, before decoding: "#Intro%20Text"
            // keeps its "%20".
            QCOMPARE(f.notices, QStringList{QStringLiteral("Section not found: #") + link.mid(1)});
            return;
        }
        QVERIFY(f.notices.isEmpty());
        const QString id = s.tab().controller().blocks().at(target)->id();
        QCOMPARE(s.tab().focus().focusedBlockId(), std::optional<QString>(id));
        // No rows are measured in this fixture, so the expected offset is a sum of estimated
        // heights.
        const double expected = s.tab().heights().offsetOf(s.tab().controller().blocks(), target);
        QTRY_COMPARE(s.tab().scroll().targetOffset(), expected);
        QVERIFY(f.launcher->opened.isEmpty());
    }

    void settleLoopFollowsMeasuredHeights() {
        // A blank line between the parts makes each one a block, so part 4000 is also block 4000.
        QStringList parts;
        for (int i = 0; i < 5000; ++i)
            parts << (i == 4000 ? QStringLiteral("# Target")
                                : QStringLiteral("Paragraph %1").arg(i));
        StateFixture s(parts.join(QStringLiteral("\n\n")));
        const BlockList blocks = s.tab().controller().blocks();
        SettleLoop* loop = SettleLoop::start(s.state.get(), blocks.at(4000)->id(), true);
        QVERIFY(loop);
        QSignalSpy ended(loop, &SettleLoop::ended);
        // Rows above the target get measured while the loop runs, a batch at a time: it aims
        // again each pass and stops once two passes in a row barely move.
        int measured = 0;
        QTimer measuring;
        QObject::connect(&measuring, &QTimer::timeout, [&] {
            for (int n = 0; n < 400 && measured < 4000; ++n, ++measured)
                s.tab().heights().recordMeasured(blocks.at(measured)->id(), 61);
        });
        // A batch comes every 25 ms and a pass every 20 ms, so two quiet passes in a row are not
        // expected before the tenth batch has measured all 4000 rows.
        measuring.start(25);
        QVERIFY(ended.wait(yorvtest::budgetMs(10000)));
        QVERIFY(ended.size() == 1);
        // Taken after the loop has ended, so that it includes the measured heights.
        const double final = s.tab().heights().offsetOf(blocks, 4000);
        QVERIFY(std::abs(s.tab().scroll().targetOffset() - final) < 4);
    }

    void userScrollEndsTheLoop() {
        QStringList parts;
        for (int i = 0; i < 200; ++i)
            parts << QStringLiteral("Paragraph %1").arg(i);
        StateFixture s(parts.join(QStringLiteral("\n\n")));
        // A minute between passes means the loop cannot settle by itself during the test; if it
        // ends, the scroll ended it.
        LinkOpener::setSettleIntervalMs(60000);
        SettleLoop* loop =
            SettleLoop::start(s.state.get(), s.tab().controller().blocks().at(150)->id(), false);
        QVERIFY(loop);
        QSignalSpy ended(loop, &SettleLoop::ended);
        // A wheel turn reaches the scroll position as the view's own offset.
        s.tab().scroll().setOffsetFromView(10);
        QCOMPARE(ended.size(), 1);
    }

    void newJumpEndsTheOldLoop() {
        StateFixture s("a\n\nb\n\nc");
        LinkOpener::setSettleIntervalMs(60000);
        SettleLoop* first =
            SettleLoop::start(s.state.get(), s.tab().controller().blocks().at(1)->id(), false);
        QSignalSpy ended(first, &SettleLoop::ended);
        SettleLoop::start(s.state.get(), s.tab().controller().blocks().at(2)->id(), false);
        // Checked without running the event loop: starting the second loop has to end the first
        // one at once.
        QCOMPARE(ended.size(), 1);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included after its
// definition.
YORV_TEST(LinkOpenerTest)
#include "tst_link_opener.moc"
