/*
 * Checks how a notice at the bottom of a window takes its width and duration from the options
 * passed with it. The host obtained for a window shows one notice and queues the next, so the
 * tests read the current notice right after show() and use signals or retries for the later ones.
 * A zero in either option stands for the default, and the width is also limited by the window.
 */
#include "common/test_main.h"
#include "shell/notices.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

class NoticeOptionsTest : public QObject {
    Q_OBJECT
private slots:
    // The limit works out as the window width less 32: a window 400 wide leaves 368, which caps
    // both the default 560 and a requested 2000, while in a window 800 wide the 560 fits
    // unchanged.
    void widthAndDuration_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<int>("expectedWidth");
        QTest::addColumn<int>("expectedDurationMs");

        QTest::newRow("defaults") << 800 << 0 << 0 << 560 << 3000;
        QTest::newRow("defaults in a narrow window") << 400 << 0 << 0 << 368 << 3000;
        QTest::newRow("the copy notice") << 800 << 220 << 1000 << 220 << 1000;
        QTest::newRow("wider than the window") << 400 << 2000 << 0 << 368 << 3000;
        QTest::newRow("only a duration") << 800 << 0 << 1500 << 560 << 1500;
    }

    void widthAndDuration() {
        QFETCH(int, windowWidth);
        QFETCH(int, width);
        QFETCH(int, durationMs);
        QFETCH(int, expectedWidth);
        QFETCH(int, expectedDurationMs);
        QWidget window;
        window.resize(windowWidth, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        NoticeHost* host = NoticeHost::of(&window);
        host->show(QStringLiteral("Copied to clipboard"), NotificationType::info,
                   NoticeOptions{width, durationMs});
        Notice* notice = host->current();
        QVERIFY(notice);
        QCOMPARE(notice->width(), expectedWidth);
        QCOMPARE(notice->durationMs(), expectedDurationMs);
        // Centred at the bottom.
        QCOMPARE(notice->x(), (windowWidth - expectedWidth) / 2);
        // QRect::bottom() is one less than top plus height, so 1 is added to get the true lower
        // edge, here 500 - 24 = 476.
        QCOMPARE(notice->geometry().bottom() + 1, 500 - 24);
    }

    void aShortNoticeLeavesBeforeTheDefaultDuration() {
        QWidget window;
        window.resize(600, 400);
        window.show();
        NoticeHost* host = NoticeHost::of(&window);
        // Both spies must exist before the first show(), or the signal for "brief" would be missed
        // and the count of two below would fail.
        QSignalSpy hidden(host, &NoticeHost::noticeHidden);
        QSignalSpy shown(host, &NoticeHost::noticeShown);
        // The default stays 3 seconds; the first notice asks for 40 ms, the second for nothing.
        host->show(QStringLiteral("brief"), NotificationType::info, NoticeOptions{220, 40});
        host->show(QStringLiteral("usual"), NotificationType::success);
        QCOMPARE(host->current()->durationMs(), 40);
        // The limit of 2000 ms is under the default of 3000, so a notice that ignored its own 40
        // ms would make this wait fail.
        QVERIFY(hidden.wait(2000));
        QCOMPARE(hidden.first().at(0).toString(), QStringLiteral("brief"));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(host->current()->message(), QStringLiteral("usual"));
        QCOMPARE(host->current()->durationMs(), NoticeHost::kDurationMs);
        QCOMPARE(host->current()->width(), 560);
    }

    void testingDurationAppliesToNoticesWithoutTheirOwn() {
        QWidget window;
        window.show();
        NoticeHost* host = NoticeHost::of(&window);
        host->setDurationForTesting(30);
        host->show(QStringLiteral("plain"), NotificationType::info);
        // Width 0 keeps the default width, while the 1000 ms still wins over the testing duration
        // of 30.
        host->show(QStringLiteral("own"), NotificationType::info, NoticeOptions{0, 1000});
        QCOMPARE(host->current()->durationMs(), 30);
        QTRY_COMPARE(host->current()->message(), QStringLiteral("own"));
        QCOMPARE(host->current()->durationMs(), 1000);
    }

    void afterFrameKeepsTheOptions() {
        QWidget window;
        window.resize(800, 400);
        window.show();
        showNoticeAfterFrame(&window, QStringLiteral("Copied to clipboard"), NotificationType::info,
                             NoticeOptions{220, 1000});
        QTRY_VERIFY(window.findChild<Notice*>());
        const Notice* notice = window.findChild<Notice*>();
        QCOMPARE(notice->width(), 220);
        QCOMPARE(notice->durationMs(), 1000);
    }
};

YORV_TEST(NoticeOptionsTest)
#include "tst_notices.moc"
