#include "around_fixture.h"
#include "common/test_main.h"
#include "shell/modal_overlay.h"
#include "shell/tab_bar.h"
#include "theme/glass_scrim.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace aroundtest;
using yorvtest::await;

namespace {

DocumentTabBar* showTabBar(Fixture& f) {
    auto* bar = new DocumentTabBar(f.state, &f.window);
    auto* layout = new QVBoxLayout(&f.window);
    layout->addWidget(bar);
    layout->addStretch(1);
    f.window.show();
    return bar;
}

QStringList titlesOf(const DocumentTabBar& bar) {
    QStringList out;
    for (int i = 0; i < bar.tabs().size(); ++i)
        out << bar.tabTitle(i);
    return out;
}

// The open close question's button with this object name.
QAbstractButton* questionButton(QWidget& window, const char* name) {
    ModalOverlay* overlay = ModalOverlay::top(&window);
    return overlay ? overlay->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

QLabel* questionTitle(QWidget& window) {
    ModalOverlay* overlay = ModalOverlay::top(&window);
    return overlay ? overlay->findChild<QLabel*>(QStringLiteral("questionTitle")) : nullptr;
}

} // namespace

class TabBarTest : public QObject {
    Q_OBJECT
private slots:
    // With one tab the bar takes no space; a second tab shows both.
    void appearsAtTwoTabs() {
        Fixture f;
        f.open(QStringLiteral("/docs/a.md"), QStringLiteral("# A"));
        DocumentTabBar* bar = showTabBar(f);
        QVERIFY(bar->isHidden()); // hidden widgets take no room in the window's layout

        f.open(QStringLiteral("/docs/b.md"), QStringLiteral("# B"));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->height(), DocumentTabBar::barHeight);
        QCOMPARE(titlesOf(*bar), (QStringList{"a.md", "b.md"}));
        QVERIFY(bar->tabIsActive(1));
        QVERIFY(!bar->tabIsActive(0));

        f.state.closeTab(0);
        QVERIFY(!bar->isVisible());
    }

    // Clicking a tab selects it; the unsaved dot follows the document's state.
    void selectAndDirtyDot() {
        Fixture f;
        f.open(QStringLiteral("/docs/a.md"), QStringLiteral("# A"));
        OpenDocument& b = f.open(QStringLiteral("/docs/b.md"), QStringLiteral("# B"));
        DocumentTabBar* bar = showTabBar(f);
        QVERIFY(!bar->tabShowsDirtyDot(1));
        f.makeDirty(b);
        QVERIFY(bar->tabShowsDirtyDot(1));
        QVERIFY(!bar->tabShowsDirtyDot(0));

        QWidget* first = bar->tabs().at(0);
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(10, first->height() / 2));
        QCOMPARE(f.state.activeIndex(), 0);
        QVERIFY(bar->tabIsActive(0));
    }

    // The close mark of an inactive tab is invisible until hovered, but its place still closes.
    void hiddenCloseMarkStillCloses() {
        Fixture f;
        f.open(QStringLiteral("/docs/a.md"), QStringLiteral("# A"));
        f.open(QStringLiteral("/docs/b.md"), QStringLiteral("# B"));
        f.open(QStringLiteral("/docs/c.md"), QStringLiteral("# C"));
        DocumentTabBar* bar = showTabBar(f);
        QCOMPARE(bar->closeMarkOpacity(0), 0.0);
        QTRY_COMPARE(bar->closeMarkOpacity(2), 1.0); // the active tab's mark fades in
        QTest::mouseClick(bar->tabs().at(0), Qt::LeftButton, {}, bar->closeMarkRect(0).center());
        QCOMPARE(titlesOf(*bar), (QStringList{"b.md", "c.md"}));
        QCOMPARE(f.state.activeTab()->title(), QStringLiteral("c.md"));
    }

    // Closing a dirty tab asks; Cancel, Escape or a click outside keep it, "Discard & close"
    // closes it without saving.
    void dirtyTabAsks_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("click outside") << "outside" << false;
        QTest::newRow("discard") << "discard" << true;
    }
    void dirtyTabAsks() {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        Fixture f;
        f.open(QStringLiteral("/docs/a.md"), QStringLiteral("# A"));
        OpenDocument& b = f.open(QStringLiteral("/docs/b.md"), QStringLiteral("# B"));
        f.makeDirty(b);
        showTabBar(f);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));

        const QFuture<bool> result = confirmAndCloseTab(&f.window, f.state, 1);
        QTRY_VERIFY(questionButton(f.window, "questionCancel"));
        QCOMPARE(questionTitle(f.window)->text(), QStringLiteral("Close \"b.md\"?"));
        QCOMPARE(questionButton(f.window, "questionConfirm")->text(),
                 QStringLiteral("Discard & close"));
        QCOMPARE(f.state.tabs().size(), 2); // nothing happens before the answer

        ModalOverlay* overlay = ModalOverlay::top(&f.window);
        if (answer == "cancel")
            questionButton(f.window, "questionCancel")->click();
        else if (answer == "discard")
            questionButton(f.window, "questionConfirm")->click();
        else if (answer == "escape")
            QTest::keyClick(overlay, Qt::Key_Escape);
        else
            QTest::mouseClick(overlay->scrim(), Qt::LeftButton, {}, QPoint(3, 3));

        QCOMPARE(await(result), closed);
        QCOMPARE(f.state.tabs().size(), closed ? 1 : 2);
        QCOMPARE(f.files.writeCount, 0); // discarding saves nothing
    }

    // A clean tab closes at once; an index out of range does nothing.
    void cleanTabClosesAtOnce() {
        Fixture f;
        f.open(QStringLiteral("/docs/a.md"), QStringLiteral("# A"));
        f.open(QStringLiteral("/docs/b.md"), QStringLiteral("# B"));
        QVERIFY(!await(confirmAndCloseTab(&f.window, f.state, 5)));
        QVERIFY(!await(confirmAndCloseTab(&f.window, f.state, -1)));
        QCOMPARE(f.state.tabs().size(), 2);
        QVERIFY(await(confirmAndCloseTab(&f.window, f.state, 0)));
        QCOMPARE(f.state.tabs().size(), 1);
        QCOMPARE(f.state.activeTab()->title(), QStringLiteral("b.md"));
    }

    // A tab that moved while the question was open is closed where it is now, and another tab
    // never is.
    void answerClosesTheAskedTab() {
        Fixture f;
        f.open(QStringLiteral("/docs/a.md"), QStringLiteral("# A"));
        f.open(QStringLiteral("/docs/b.md"), QStringLiteral("# B"));
        OpenDocument& c = f.open(QStringLiteral("/docs/c.md"), QStringLiteral("# C"));
        f.makeDirty(c);
        showTabBar(f);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const QFuture<bool> result = confirmAndCloseTab(&f.window, f.state, 2);
        QTRY_VERIFY(questionButton(f.window, "questionConfirm"));
        f.state.closeTab(0); // c.md is now at index 1
        questionButton(f.window, "questionConfirm")->click();
        QVERIFY(await(result));
        QCOMPARE(f.state.tabs().size(), 1);
        QCOMPARE(f.state.tabs().first()->title(), QStringLiteral("b.md"));
    }
};

YORV_TEST(TabBarTest)
#include "tst_tab_bar.moc"
