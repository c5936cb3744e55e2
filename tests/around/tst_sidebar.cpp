/*
 * Checks the sidebar in its three bodies, the recent files, the folder tree and the outline, and
 * how often it lists a folder. Tests with a folder create real files in a temporary directory,
 * hand its path to f.state and show a Sidebar in the fixture's window. Listings arrive later, so a
 * test waits for the rows, or awaits the future of refresh(), _toggleFolder() or pickFolder(),
 * before it compares them. f.files counts the listings of each path, which is how a reused listing
 * is told from a new one.
 */
#include "around_fixture.h"
#include "common/test_main.h"
#include "shell/outline_view.h"
#include "shell/sidebar.h"
#include "theme/glass_icon_button.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace aroundtest;
using yorvtest::await;

namespace {

// Rows come in display order with the entries of an open folder right behind it, so one comparison
// checks order, filtering and nesting.
QStringList labelsOf(const Sidebar& sidebar) {
    QStringList out;
    for (const SidebarRow* row : sidebar.rows())
        out << row->item().label;
    return out;
}

// Returns the first match, or nullptr if no row has the label. The callers use the result
// unchecked, so they first make sure that the row is there.
SidebarRow* rowLabelled(const Sidebar& sidebar, const QString& label) {
    for (SidebarRow* row : sidebar.rows())
        if (row->item().label == label)
            return row;
    return nullptr;
}

// A sidebar inside the fixture's shown window.
Sidebar* showSidebar(Fixture& f) {
    // The window is the parent and owns the sidebar, so callers must not delete it, and the
    // pointer is valid only as long as the fixture lives.
    auto* sidebar = new Sidebar(f.state, f.files, &f.window);
    // A widget can have only one layout, so call this once for each fixture.
    auto* layout = new QVBoxLayout(&f.window);
    layout->addWidget(sidebar);
    f.window.show();
    return sidebar;
}

} // namespace

class SidebarTest : public QObject {
    Q_OBJECT
private slots:
    void visibleEntries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<bool>("visible");
        QTest::newRow("markdown") << "notes.md" << false << true;
        // Extensions are compared without regard to case.
        QTest::newRow("upper-case extension") << "README.MD" << false << true;
        QTest::newRow("long extension, mixed case") << "notes.Markdown" << false << true;
        QTest::newRow("text") << "todo.txt" << false << true;
        // Only the last extension counts, so a backup of a markdown file is hidden.
        QTest::newRow("backup") << "notes.md.bak" << false << false;
        QTest::newRow("image") << "photo.png" << false << false;
        QTest::newRow("pdf") << "paper.pdf" << false << false;
        QTest::newRow("extension only inside the name") << "md.notes" << false << false;
        // The extension filter applies to files only; a folder is listed whatever its name looks
        // like.
        QTest::newRow("folder named like an image") << "pictures.png" << true << true;
    }
    void visibleEntries() {
        QFETCH(QString, name);
        QFETCH(bool, isDirectory);
        QFETCH(bool, visible);
        // The path is made up and no such file exists, so the answer has to come from the entry
        // alone.
        QCOMPARE(Sidebar::_isVisible(FolderEntry{QStringLiteral("/x/") + name, name, isDirectory}),
                 visible);
    }

    void recentLabels_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        // Decoding the last segment gives "primary:Documents/notes.md", and the label is what
        // follows the last separator in it.
        QTest::newRow("content address") << "content://com.android.externalstorage.documents/"
                                            "document/primary%3ADocuments%2Fnotes.md"
                                         << "notes.md";
        // Here the decoded segment is "home:share\drafts\plan.md", so backslashes have to count as
        // separators too.
        QTest::newRow("content address, backslashes inside")
            << "content://provider/document/home%3Ashare%5Cdrafts%5Cplan.md"
            << "plan.md";
        // "%zz" is no valid escape, yet the part after the colon must still be found.
        QTest::newRow("content address, bad escape") << "content://provider/document/bad%zz:name.md"
                                                     << "name.md";
        // E0 A4 is the beginning of a three-byte UTF-8 sequence and cannot be decoded, so the
        // segment is shown as it stands, escapes included.
        QTest::newRow("content address, escape that is not UTF-8")
            << "content://provider/document/x%E0%A4"
            << "x%E0%A4";
        QTest::newRow("windows path") << "C:\\Users\\me\\Notes\\todo.md"
                                      << "todo.md";
        QTest::newRow("unix path") << "/home/me/notes/a.b.md"
                                   << "a.b.md";
        // A colon separates parts only in a content address; in a plain path it belongs to the
        // file name.
        QTest::newRow("colon in a plain path stays") << "/home/me/10:30 meeting.md"
                                                     << "10:30 meeting.md";
    }
    void recentLabels() {
        QFETCH(QString, path);
        QFETCH(QString, label);
        QCOMPARE(Sidebar::_recentLabel(path), label);
    }

    // README.MD and notes.Markdown are listed, leftovers and other files are not; folders come
    // first, then names ignoring case.
    void treeOrderAndFiltering() {
        QTemporaryDir dir;
        const QString root = dir.path();
        for (const char* name : {"README.MD", "notes.Markdown", "notes.md.bak", "b.txt",
                                 "draft.md.tmp", "photo.png", "Zeta.md", "sub/inner.md"})
            QVERIFY(touch(root + QLatin1Char('/') + QLatin1String(name)));
        Fixture f;
        f.state.setFolder(root, QStringLiteral("My notes"));
        Sidebar* sidebar = showSidebar(f);

        QCOMPARE(sidebar->body(), Sidebar::Body::tree);
        // The listing is asynchronous, so the tree body is already chosen while its entries are
        // still to come.
        QTRY_VERIFY(!sidebar->rootEntries().isEmpty());
        // Comparing by character code would put README.MD and Zeta.md before b.txt. inner.md is
        // absent because its folder is closed.
        QCOMPARE(labelsOf(*sidebar),
                 (QStringList{"sub", "b.txt", "notes.Markdown", "README.MD", "Zeta.md"}));
        // The caption is the upper-case form of the name given to setFolder(), not the name of the
        // temporary directory.
        QCOMPARE(sidebar->caption(), QStringLiteral("MY NOTES"));
        QCOMPARE(sidebar->message(), QString());
        QCOMPARE(rowLabelled(*sidebar, "sub")->item().icon, PanelIcon::folder);
        QCOMPARE(f.files.listings.value(root), 1);
    }

    // Opening a folder, closing it and opening it again lists it once; its entries sit one
    // level deeper.
    void folderListedOnce() {
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString sub = root + QStringLiteral("/sub");
        QVERIFY(touch(sub + QStringLiteral("/inner.md")));
        // Gives the folder a subfolder of its own, so that folders first is also checked one level
        // down.
        QVERIFY(touch(sub + QStringLiteral("/deeper/x.txt")));
        Fixture f;
        f.state.setFolder(root);
        Sidebar* sidebar = showSidebar(f);
        QTRY_COMPARE(labelsOf(*sidebar), QStringList{"sub"});

        // The first round needs a real listing, while the later ones must get by with the stored
        // entries.
        for (int round = 0; round < 3; ++round) {
            // The row is looked up anew for each tap, so no row pointer is kept while the set of
            // rows changes.
            rowLabelled(*sidebar, "sub")->tap();
            // The labels are compared right after this wait, so a folder may count as open only
            // once its entries are shown.
            QTRY_VERIFY(sidebar->isFolderOpen(sub));
            QCOMPARE(labelsOf(*sidebar), (QStringList{"sub", "deeper", "inner.md"}));
            QCOMPARE(rowLabelled(*sidebar, "inner.md")->item().depth, 1);
            QCOMPARE(rowLabelled(*sidebar, "sub")->item().icon, PanelIcon::folderOpen);
            rowLabelled(*sidebar, "sub")->tap();
            // Closing needs no listing and is therefore checked without waiting.
            QVERIFY(!sidebar->isFolderOpen(sub));
            QCOMPARE(labelsOf(*sidebar), QStringList{"sub"});
        }
        QCOMPARE(f.files.listings.value(sub), 1);
        QCOMPARE(f.files.listings.value(root), 1);
    }

    // Refresh lists the folder again and forgets cached listings (open folders are listed
    // afresh so that they keep showing their content).
    void refreshListsAgain() {
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString sub = root + QStringLiteral("/sub");
        QVERIFY(touch(sub + QStringLiteral("/a.md")));
        Fixture f;
        f.state.setFolder(root);
        Sidebar* sidebar = showSidebar(f);
        QTRY_COMPARE(labelsOf(*sidebar), QStringList{"sub"});
        // Awaited so that the subfolder is open and listed before the new files are made.
        await(sidebar->_toggleFolder(sub));
        // Both folders have been listed by now, so the two files added here can appear only if
        // each folder is listed again.
        QVERIFY(touch(root + QStringLiteral("/new.md")));
        QVERIFY(touch(sub + QStringLiteral("/b.md")));
        QVERIFY(sidebar->refreshButton()->isVisibleTo(sidebar));
        await(sidebar->refresh());
        // a.md and b.md belong to the open folder and follow it directly; new.md lies in the root
        // and comes after them.
        QCOMPARE(labelsOf(*sidebar), (QStringList{"sub", "a.md", "b.md", "new.md"}));
        // The first listing and the one made by the refresh.
        QCOMPARE(f.files.listings.value(root), 2);
        QCOMPARE(f.files.listings.value(sub), 2);
    }

    // A folder with only images and PDFs shows its caption and the no-files message.
    void folderWithoutDocuments() {
        QTemporaryDir dir;
        QVERIFY(touch(dir.path() + QStringLiteral("/a.png")));
        QVERIFY(touch(dir.path() + QStringLiteral("/b.pdf")));
        Fixture f;
        f.state.setFolder(dir.path(), QStringLiteral("pictures"));
        Sidebar* sidebar = showSidebar(f);
        // Waited for, because the message is known only when the listing has arrived and no entry
        // has passed the filter.
        QTRY_COMPARE(sidebar->message(),
                     QStringLiteral("No markdown or text files in this folder."));
        QCOMPARE(sidebar->caption(), QStringLiteral("PICTURES"));
        QVERIFY(sidebar->rows().isEmpty());
    }

    // The file of the active tab is highlighted in the tree and in the recent list.
    void activeFileHighlighted() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/a.md");
        QVERIFY(touch(path));
        QVERIFY(touch(dir.path() + QStringLiteral("/b.md")));
        Fixture f;
        f.open(path, QStringLiteral("# A"));
        Sidebar* sidebar = showSidebar(f);

        // No folder is set yet, so the panel falls back to the recent list, where the file opened
        // above is the single entry.
        QCOMPARE(sidebar->body(), Sidebar::Body::recents);
        QCOMPARE(sidebar->caption(), QStringLiteral("RECENT"));
        QCOMPARE(labelsOf(*sidebar), QStringList{"a.md"});
        QVERIFY(sidebar->rows().first()->item().active);

        f.state.setFolder(dir.path());
        // Awaits a full refresh instead of relying on the listing that setting the folder may have
        // begun.
        await(sidebar->refresh());
        QCOMPARE(labelsOf(*sidebar), (QStringList{"a.md", "b.md"}));
        // The highlight has to survive the change from the recent list to the tree, and only the
        // row of the active file may have it.
        QVERIFY(rowLabelled(*sidebar, "a.md")->item().active);
        QVERIFY(!rowLabelled(*sidebar, "b.md")->item().active);
    }

    // A folder set while the panel shows the recent list (as the vault command does) is
    // listed without a refresh, once.
    void folderSetWhileShowingRecents() {
        QTemporaryDir dir;
        QVERIFY(touch(dir.path() + QStringLiteral("/vault.md")));
        Fixture f;
        Sidebar* sidebar = showSidebar(f);
        QCOMPARE(sidebar->body(), Sidebar::Body::recents);
        f.state.setFolder(dir.path());
        QTRY_COMPARE(labelsOf(*sidebar), QStringList{"vault.md"});
        // Switches to the outline and back, which must show the stored listing again: the count
        // below stays at 1.
        f.state.toggleOutline();
        f.state.toggleOutline();
        QCOMPARE(f.files.listings.value(dir.path()), 1);
    }

    void noRecentFiles() {
        Fixture f;
        Sidebar* sidebar = showSidebar(f);
        QCOMPARE(sidebar->body(), Sidebar::Body::recents);
        QCOMPARE(sidebar->message(),
                 QStringLiteral("No recent files.\nOpen a folder or a file to begin."));
        QCOMPARE(sidebar->caption(), QString());
        // There is no folder that could be listed again, so the button is hidden. isVisibleTo()
        // asks about the button relative to the sidebar, whatever the state of the window.
        QVERIFY(!sidebar->refreshButton()->isVisibleTo(sidebar));
        QCOMPARE(sidebar->outlineButton()->toolTip(), QStringLiteral("Show outline"));
        QCOMPARE(sidebar->openFolderButton()->toolTip(), QStringLiteral("Open folder"));
    }

    // Clicking a file of the tree opens it under its file name.
    void tapOpensFile() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/page.md");
        QVERIFY(touch(path));
        Fixture f;
        // The touched file is there for the listing; its text goes into the fixture's own file
        // store under the same path.
        f.files.files.insert(path, QStringLiteral("# Page"));
        f.state.setFolder(dir.path());
        Sidebar* sidebar = showSidebar(f);
        QTRY_COMPARE(labelsOf(*sidebar), QStringList{"page.md"});
        // A real mouse click instead of tap(), so the row's mouse handling is covered as well.
        QTest::mouseClick(sidebar->rows().first(), Qt::LeftButton);
        // The tab opens later, and there is no active tab until then, so the pointer is tested
        // before its path is read.
        QTRY_VERIFY(f.state.activeTab() && f.state.activeTab()->path == path);
        QCOMPARE(f.state.activeTab()->title(), QStringLiteral("page.md"));
    }

    // The open-folder button makes the picked folder the application's folder and lists it.
    void openFolderButton() {
        QTemporaryDir dir;
        QVERIFY(touch(dir.path() + QStringLiteral("/one.md")));
        Fixture f;
        Sidebar* sidebar = showSidebar(f);
        // The future stays pending until the picker is answered, so the picker must be waited for
        // first, and only then the future.
        const QFuture<void> picking = sidebar->pickFolder();
        QTRY_COMPARE(f.files.pickers.size(), 1);
        f.files.answerPicker(dir.path());
        await(picking);
        QCOMPARE(f.state.folderPath(), std::optional<QString>(dir.path()));
        QCOMPARE(sidebar->body(), Sidebar::Body::tree);
        // Compared without waiting, so the future of pickFolder() may finish only when the new
        // folder has been listed.
        QCOMPARE(labelsOf(*sidebar), QStringList{"one.md"});

        // A cancelled picker changes nothing.
        const QFuture<void> cancelled = sidebar->pickFolder();
        // The count is 1 again and not 2, because an answered picker leaves the list.
        QTRY_COMPARE(f.files.pickers.size(), 1);
        f.files.answerPicker(std::nullopt);
        await(cancelled);
        QCOMPARE(f.state.folderPath(), std::optional<QString>(dir.path()));
        QCOMPARE(labelsOf(*sidebar), QStringList{"one.md"});
    }

    // With the outline shown neither refresh nor the tree is visible and the outline button
    // carries the highlighted look.
    void outlineShown() {
        QTemporaryDir dir;
        Fixture f;
        f.state.setFolder(dir.path());
        Sidebar* sidebar = showSidebar(f);
        // Toggled through the state, so the sidebar has to follow a change it did not start. The
        // click further down tests the other direction, from the button to the state.
        f.state.toggleOutline();
        QCOMPARE(sidebar->body(), Sidebar::Body::outline);
        // Hidden although a folder is set: the outline has nothing to list again.
        QVERIFY(!sidebar->refreshButton()->isVisibleTo(sidebar));
        QVERIFY(sidebar->outlineButton()->isActive());
        QCOMPARE(sidebar->outlineButton()->toolTip(), QStringLiteral("Show files"));
        QVERIFY(sidebar->outlineView()->isVisibleTo(sidebar));
        sidebar->outlineButton()->click();
        QVERIFY(!f.state.showOutline());
        // Leaving the outline returns to the tree and not to the recent list, since the folder is
        // still set.
        QCOMPARE(sidebar->body(), Sidebar::Body::tree);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
YORV_TEST(SidebarTest)
#include "tst_sidebar.moc"
