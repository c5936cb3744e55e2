/*
 * Covers the question asked before quitting with unsaved documents, and the colour, placement and
 * sequence of notices. askToQuit() gives back a future that stays unfinished while its question is
 * open; the window refuses to close until that future holds true, then closes itself. Notices are
 * either shown at once through a window's host or requested for the next frame, and the tests wait
 * accordingly.
 */
#include "common/test_main.h"
#include "shell/confirmation.h"
#include "shell/modal_overlay.h"
#include "shell/notices.h"
#include "shell/vestrel_window.h"
#include "theme/glass_scrim.h"
#include "theme/theme_def.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

// Makes the enum usable as a test data column, which needs a type known to the meta-type system.
Q_DECLARE_METATYPE(NotificationType)

// The question before quitting and the notices of the application root.
class RootTest : public QObject {
    Q_OBJECT
private:
    static ModalOverlay* question(QWidget* window) { return ModalOverlay::top(window); }
    // An overlay must be open, since its pointer is used without a check. A missing label gives an
    // empty text, so the comparison fails with a readable message.
    static QString text(QWidget* window, const char* name) {
        auto* label = question(window)->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

private slots:
    void exitQuestionTexts_data() {
        QTest::addColumn<int>("dirty");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << 1 << "You have 1 document with unsaved changes.";
        QTest::newRow("three") << 3 << "You have 3 documents with unsaved changes.";
    }

    void exitQuestionTexts() {
        QFETCH(int, dirty);
        QFETCH(QString, message);
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QFuture<bool> answer = askToQuit(&window, dirty);
        // The future must not be finished before a button is pressed, otherwise a window waiting
        // on it would act without an answer.
        QVERIFY(!answer.isFinished());
        QVERIFY(question(&window));
        QCOMPARE(text(&window, "questionTitle"), QStringLiteral("Unsaved changes"));
        QCOMPARE(text(&window, "questionText"), message);
        auto* cancel = question(&window)->findChild<QAbstractButton*>("questionCancel");
        auto* quit = question(&window)->findChild<QAbstractButton*>("questionConfirm");
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(quit->text(), QStringLiteral("Quit without saving"));
        // Mapped to the window, because the buttons' own x positions are relative to their parents
        // and could not be compared if those differ.
        QVERIFY(cancel->mapTo(&window, QPoint()).x() < quit->mapTo(&window, QPoint()).x());
        QTest::mouseClick(quit, Qt::LeftButton);
        QTRY_VERIFY(answer.isFinished());
        QCOMPARE(answer.result(), true);
    }

    // With nothing to lose, the answer is ready on return and no overlay is created, so a caller
    // needs no special case for zero.
    void noDirtyDocumentQuitsAtOnce() {
        QWidget window;
        window.show();
        QFuture<bool> answer = askToQuit(&window, 0);
        QVERIFY(answer.isFinished());
        QVERIFY(answer.result());
        QVERIFY(!question(&window));
    }

    void dismissingKeepsRunning_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("outside") << "outside";
    }

    void dismissingKeepsRunning() {
        QFETCH(QString, how);
        VestrelWindow window;
        int asked = 0;
        // Stands in for the question the application root supplies; the counter shows that the
        // second close attempt below asks anew and does not reuse the first answer.
        window.setExitQuestion([&] {
            ++asked;
            return askToQuit(&window, 2);
        });
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy confirmed(&window, &VestrelWindow::exitConfirmed);
        // close() returns false when the close event is refused. The window stays visible while
        // the question is open, and isAsking() tells that state apart from an idle window.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(window.isAsking());
        ModalOverlay* overlay = question(&window);
        QVERIFY(overlay);
        if (how == "cancel")
            QTest::mouseClick(overlay->findChild<QAbstractButton*>("questionCancel"),
                              Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(overlay->scrim(), Qt::LeftButton, {}, QPoint(4, 4));
        // The refusal may reach the window a little later than the click, so it is polled.
        QTRY_VERIFY(!window.isAsking());
        QVERIFY(window.isVisible());
        QCOMPARE(confirmed.count(), 0);
        QVERIFY(!ModalOverlay::isOpen(&window));

        // Asking again and confirming closes the window.
        QVERIFY(!window.close());
        QCOMPARE(asked, 2);
        QTest::mouseClick(question(&window)->findChild<QAbstractButton*>("questionConfirm"),
                          Qt::LeftButton);
        QTRY_COMPARE(confirmed.count(), 1);
        QTRY_VERIFY(!window.isVisible());
    }

    void ctrlQAsksToo() {
        VestrelWindow window;
        int asked = 0;
        window.setExitQuestion([&] {
            ++asked;
            return askToQuit(&window, 1);
        });
        window.show();
        // A window shortcut needs its window to be active, so the key is sent only after
        // activation.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(asked, 1);
        QVERIFY(window.isVisible());
    }

    void noticeColourFollowsType_data() {
        QTest::addColumn<NotificationType>("type");
        QTest::newRow("info") << NotificationType::info;
        QTest::newRow("success") << NotificationType::success;
        QTest::newRow("warning") << NotificationType::warning;
        QTest::newRow("error") << NotificationType::error;
    }

    void noticeColourFollowsType() {
        QFETCH(NotificationType, type);
        // The theme is applied to the whole application first, because the colours are read from
        // it afterwards.
        VestrelTheme::fromDef(themeByName(QStringLiteral("Light")))
            .apply(qobject_cast<QApplication*>(QCoreApplication::instance()));
        const VestrelColors colors = VestrelColors::of();
        const QColor color = noticeColor(type, colors);
        switch (type) {
        case NotificationType::info:
            // The theme's own notice colour: dark on a light theme.
            QVERIFY(color.lightness() < 80);
            break;
        case NotificationType::success:
            // These checks state a hue, not an exact colour: green leads for success, red and then
            // green for warning, and red by more than double for error. Lightness runs from 0 to
            // 255, so below 128 is the darker half.
            QVERIFY(color.green() > color.red() && color.green() > color.blue());
            QVERIFY(color.lightness() < 128);
            break;
        case NotificationType::warning:
            QVERIFY(color.red() > color.green() && color.green() > color.blue());
            QVERIFY(color.lightness() < 128);
            break;
        case NotificationType::error:
            QVERIFY(color.red() > 2 * color.green() && color.red() > 2 * color.blue());
            QVERIFY(color.lightness() < 128);
            break;
        }
        // All four differ.
        QSet<QRgb> all;
        // Equal colours would collapse in the set and leave fewer than four entries.
        for (auto t : {NotificationType::info, NotificationType::success, NotificationType::warning,
                       NotificationType::error})
            all.insert(noticeColor(t, colors).rgb());
        QCOMPARE(all.size(), 4);
        // Readable text on it.
        QVERIFY(VestrelColors::contrastRatio(color, noticeTextColor(type, colors)) >= 4.5);

        QWidget window;
        window.resize(700, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showNoticeAfterFrame(&window, QStringLiteral("Saved"), type);
        // Nothing at once: the notice waits for the next frame.
        QVERIFY(!window.findChild<Notice*>());
        QTRY_VERIFY(window.findChild<Notice*>());
        Notice* notice = window.findChild<Notice*>();
        QCOMPARE(notice->message(), QStringLiteral("Saved"));
        QCOMPARE(notice->background(), color);
        // At the bottom, centred.
        QVERIFY(notice->geometry().bottom() > window.height() - 40);
        // One pixel of tolerance covers the rounding of halves in integer geometry.
        QVERIFY(qAbs(notice->geometry().center().x() - window.width() / 2) <= 1);
    }

    void noticeDroppedWithoutWindow() {
        // Allocated on the heap so that it can be destroyed between the request and the next
        // frame.
        auto* window = new QWidget;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        showNoticeAfterFrame(window, QStringLiteral("Late"), NotificationType::error);
        delete window;
        // The pending callback finds no window and does nothing (no crash).
        QWidget other;
        other.show();
        // Waiting for this second notice keeps the event loop running, which gives the callback of
        // the deleted window its chance to come due.
        showNoticeAfterFrame(&other, QStringLiteral("Here"), NotificationType::info);
        QTRY_VERIFY(other.findChild<Notice*>());
        QCOMPARE(other.findChild<Notice*>()->message(), QStringLiteral("Here"));
    }

    void noticesLastThreeSecondsOneAfterAnother() {
        QWidget window;
        window.show();
        NoticeHost* host = NoticeHost::of(&window);
        QCOMPARE(NoticeHost::kDurationMs, 3000);
        host->setDurationForTesting(50);
        host->show(QStringLiteral("first"), NotificationType::info);
        host->show(QStringLiteral("second"), NotificationType::error);
        QCOMPARE(host->current()->message(), QStringLiteral("first"));
        // queued() leaves out the notice on show: two were requested and one is waiting.
        QCOMPARE(host->queued(), 1);
        // The null check matters because there may be no current notice for a moment between the
        // two.
        QTRY_VERIFY(host->current() && host->current()->message() == QStringLiteral("second"));
        QTRY_VERIFY(!host->current());
    }
};

YORV_TEST(RootTest)
#include "tst_root.moc"
