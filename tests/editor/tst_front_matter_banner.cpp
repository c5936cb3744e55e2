/*
 * Tests the metadata banner first as a widget on its own and then inside the editor view and the
 * application shell. The standalone tests hand it front-matter blocks and compare the parsed
 * fields, the tag list and the texts it displays. The integrated tests change the document through
 * its controller and expect the same banner object to follow without being replaced. Collapsed
 * state belongs to the banner rather than to the block, so it has to outlast edits, setting
 * changes and undo. Switching to source mode must leave no visible banner.
 */
#include "common/test_main.h"
#include "editor/editor_view.h"
#include "editor/front_matter_banner.h"
#include "editor/source_mode_view.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_fixture.h"
#include "platform/file_service.h"
#include "plugins/command_registry.h"
#include "settings/vestrel_settings.h"
#include "shell/app_shell.h"
#include "shell/vestrel_window.h"
#include "state/app_state.h"
#include "state/open_document.h"
#include "theme/font_catalogue.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

namespace {

// Builds the block straight from its inner text, without the "---" fences, so these tests don't
// depend on the parser.
std::shared_ptr<const FrontMatterBlock> yaml(const QString& raw, const QString& id = "fm") {
    return std::make_shared<FrontMatterBlock>(FrontMatterFormat::yaml, raw, id);
}

using Fields = FrontMatterBanner::Fields;

} // namespace

// The metadata banner: fields read from the block's raw text, tags, and what is shown.
class FrontMatterBannerTest : public QObject {
    Q_OBJECT
private slots:
    // Fields are compared as an ordered list, so the rows fix both the values and the order in
    // which keys appear. Values stay raw text: quotes are kept, and only surrounding space is
    // trimmed.
    void fields_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<Fields>("fields");
        QTest::newRow("simple") << "title: Hello\nauthor: Ann"
                                << Fields{{"title", "Hello"}, {"author", "Ann"}};
        // A repeated key overwrites the value in its existing slot. "title" therefore becomes
        // "Two" but still comes before "author".
        QTest::newRow("later key wins, first place kept")
            << "title: One\nauthor: Ann\ntitle: Two" << Fields{{"title", "Two"}, {"author", "Ann"}};
        QTest::newRow("quotes kept")
            << "title: \"Quoted: yes\"\ndate: '2024-03-05'"
            << Fields{{"title", "\"Quoted: yes\""}, {"date", "'2024-03-05'"}};
        QTest::newRow("split at the first colon")
            << "time: 14:07:30" << Fields{{"time", "14:07:30"}};
        QTest::newRow("no space after the colon")
            << "date:2024-03-05" << Fields{{"date", "2024-03-05"}};
        // Splitting at the first colon would leave an empty key here, so the line is dropped
        // instead of becoming a nameless field.
        QTest::newRow("leading colon skipped") << ":orphan\ntitle: T" << Fields{{"title", "T"}};
        QTest::newRow("no colon skipped")
            << "just text\n- item\ntitle: T" << Fields{{"title", "T"}};
        QTest::newRow("trimmed both sides") << "  author  :   Ann  " << Fields{{"author", "Ann"}};
        // Nested list items hold no colon and are skipped like other such lines. The key above
        // them survives with an empty value, which is why block-style tags later give no chips.
        QTest::newRow("empty value") << "tags:\n  - a\n  - b" << Fields{{"tags", ""}};
        QTest::newRow("empty") << "" << Fields{};
    }

    void fields() {
        QFETCH(QString, raw);
        QFETCH(Fields, fields);
        QCOMPARE(FrontMatterBanner::_fields(raw), fields);
    }

    // Tags are split at commas and white space, quote characters are removed wherever they stand,
    // and empty pieces are discarded. In "a, b,,c   d" the double comma and the run of spaces
    // therefore add no blank tags.
    void tags_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("bracketed, quoted")
            << "[\"writing\", 'notes', plain]" << QStringList{"writing", "notes", "plain"};
        QTest::newRow("commas and spaces") << "a, b,,c   d" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("one") << "solo" << QStringList{"solo"};
        QTest::newRow("empty brackets") << "[]" << QStringList{};
        QTest::newRow("quotes only") << "[\"\", '']" << QStringList{};
        QTest::newRow("no-break space separates") << "a\u00A0b" << QStringList{"a", "b"};
        QTest::newRow("inner quote removed") << "it's" << QStringList{"its"};
        // Brackets are stripped only as a pair. With the closing one absent, the opening bracket
        // stays part of the first tag.
        QTest::newRow("unbalanced bracket kept") << "[a, b" << QStringList{"[a", "b"};
    }

    void tags() {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QCOMPARE(FrontMatterBanner::_parseTags(text), tags);
    }

    // These rows cover what the user sees rather than what is parsed: the title and tags have
    // their own places, known fields become lines, and empty values leave no line behind.
    void shown_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QStringList>("lines");
        // The unknown key "other" is parsed but not displayed. The date has no space after its
        // colon in the source, yet its line reads "date: 2024-03-05" because lines are put
        // together again from key and value.
        QTest::newRow("full") << "title: Trip\ntags: [a, \"b\"]\nauthor: Ann\ndate:2024-03-05\n"
                                 "description: Notes\nother: hidden"
                              << "Trip" << QStringList{"a", "b"}
                              << QStringList{"author: Ann", "date: 2024-03-05",
                                             "description: Notes"};
        // Without a title field the heading falls back to the fixed word "Metadata".
        QTest::newRow("no title") << "author: Ann"
                                  << "Metadata" << QStringList{} << QStringList{"author: Ann"};
        QTest::newRow("duplicate key") << "title: Old\ntitle: New"
                                       << "New" << QStringList{} << QStringList{};
        QTest::newRow("quotes kept") << "title: \"Quoted\""
                                     << "\"Quoted\"" << QStringList{} << QStringList{};
        QTest::newRow("list tags show no chips") << "title: T\ntags:\n  - a\n  - b"
                                                 << "T" << QStringList{} << QStringList{};
        QTest::newRow("empty fields hidden") << "title: T\nauthor:\ndate: "
                                             << "T" << QStringList{} << QStringList{};
    }

    void shown() {
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QStringList, chips);
        QFETCH(QStringList, lines);
        FrontMatterBanner banner(yaml(raw));
        banner.show();
        QCOMPARE(banner.titleText(), title);
        QCOMPARE(banner.tagChips(), chips);
        QCOMPARE(banner.fieldLines(), lines);
    }

    // TOML content is not turned into fields: although the raw text has a title, the heading stays
    // at the fallback and no lines appear.
    void tomlShowsMetadata() {
        FrontMatterBanner banner(std::make_shared<FrontMatterBlock>(
            FrontMatterFormat::toml, "title = \"Trip\"\ndate = 2024-03-05T14:07:00", "fm"));
        banner.show();
        QCOMPARE(banner.titleText(), QString("Metadata"));
        QVERIFY(banner.fieldLines().isEmpty());
    }

    // Collapsing keeps the title row; the flag survives new versions of the block, and edits
    // show at once.
    void collapseAndLiveEdits() {
        FrontMatterBanner banner(yaml("title: Draft\ntags: [x]\nauthor: Ann"));
        banner.show();
        QVERIFY(banner.showsDetails());
        QSignalSpy changed(&banner, &FrontMatterBanner::collapsedChanged);
        QTest::mouseClick(banner.toggleButton(), Qt::LeftButton);
        QVERIFY(banner.isCollapsed());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!banner.showsDetails());
        QVERIFY(banner.fieldLines().isEmpty());
        QCOMPARE(banner.titleText(), QString("Draft"));
        // The new block arrives while the banner is collapsed. Its title must show immediately,
        // while its tags and author wait until the details are opened.
        banner.setBlock(yaml("title: Final\ntags: [x, y]\nauthor: Bo"));
        QVERIFY(banner.isCollapsed());
        QCOMPARE(banner.titleText(), QString("Final"));
        QTest::mouseClick(banner.toggleButton(), Qt::LeftButton);
        // Expanding must show the values of the latest block, not those present when the banner
        // was collapsed: "x" and "y" instead of just "x", and Bo instead of Ann.
        QCOMPARE(banner.tagChips(), (QStringList{"x", "y"}));
        QCOMPARE(banner.fieldLines(), QStringList{"author: Bo"});
        // A banner made again for the same document can start collapsed.
        FrontMatterBanner again(yaml("title: Final"), true);
        QVERIFY(again.isCollapsed());
    }

    // The banner shows the first top-level front-matter block of a parsed document.
    void firstFrontMatter() {
        const auto doc = MarkdownParser().parse("---\ntitle: Parsed\n---\n\n# Heading\n");
        const auto block = FrontMatterBanner::firstFrontMatter(doc.blocks);
        QVERIFY(block);
        QCOMPARE(FrontMatterBanner::_fields(block->raw()), (Fields{{"title", "Parsed"}}));
        QVERIFY(!FrontMatterBanner::firstFrontMatter(MarkdownParser().parse("# Only\n").blocks));
    }
};

// Each test class in this file has its own YORV_TEST line, while the single moc include at the end
// serves both.
YORV_TEST(FrontMatterBannerTest)

// The banner inside the editor view and the shell, over a real tab: it stands above the list for
// the document's front matter, follows edits of that block at once, keeps its collapsed flag
// while the view renders again, and is not part of source mode.
class FrontMatterBannerViewTest : public QObject, yorvtest::EditorFixture {
    Q_OBJECT
private:
    // Looks up the active tab on each call instead of keeping a reference, so a tab must be open
    // before it is used.
    DocumentController& controller() { return _state->activeTab()->controller(); }

    // Replaces the front matter as its edit field does: the block's whole Markdown source.
    void editFrontMatter(const QString& markdown) {
        // Takes whatever block is first, so the document must begin with the one to be replaced.
        // The id is read anew for each edit.
        const QString id = controller().blocks().first()->id();
        controller().setBlockRaw(id, markdown);
    }

private slots:
    // Qt Test runs this once before the other tests. Test mode moves the standard paths away from
    // the user's real files, and the font address points at the local machine so that no test
    // depends on a network service.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        FontCatalogue::instance()->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9/css2")));
    }

    // Runs after each test function and each data row, even after a failed check, so every row
    // starts from a fresh fixture.
    void cleanup() { tearDown(); }

    void shownForFrontMatter_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("yaml") << "---\ntitle: Trip\nauthor: Ann\n---\n\n# Day one\n"
                              << true << "Trip" << QStringList{"author: Ann"};
        QTest::newRow("duplicate key, quoted value")
            << "---\ntitle: Old\ntitle: \"New: draft\"\n---\n\nText\n"
            << true << "\"New: draft\"" << QStringList{};
        QTest::newRow("toml") << "+++\ntitle = \"Trip\"\n+++\n\nText\n"
                              << true << "Metadata" << QStringList{};
        QTest::newRow("none") << "# Only a heading\n\nText\n" << false << "" << QStringList{};
        // Front matter counts only at the very start of a document. Here a paragraph comes first,
        // so the later lines between rules are ordinary content.
        QTest::newRow("rule-like lines later are no front matter")
            << "Text\n\n---\ntitle: Not metadata\n---\n"
            << false << "" << QStringList{};
    }

    void shownForFrontMatter() {
        QFETCH(QString, markdown);
        QFETCH(bool, shown);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        openView(markdown);
        // The view has a banner object even for documents without front matter. It is hidden
        // rather than absent, so the pointer is checked for every row and visibility separately.
        FrontMatterBanner* banner = _view->banner();
        QVERIFY(banner);
        QCOMPARE(banner->isVisible(), shown);
        if (!shown)
            return;
        // Above the list, inside the view.
        QVERIFY(banner->geometry().bottom() <= _view->findChild<QWidget*>("blockList")->y());
        QCOMPARE(banner->titleText(), title);
        QCOMPARE(banner->fieldLines(), lines);
    }

    // Edits of the front-matter block show at once; collapsing lasts through edits, settings
    // and undo; removing the front matter hides the banner and undoing brings it back.
    void followsEdits() {
        openView("---\ntitle: Draft\ntags: [a]\nauthor: Ann\n---\n\nFirst paragraph.\n");
        FrontMatterBanner* banner = _view->banner();
        QCOMPARE(banner->titleText(), QString("Draft"));
        // The replacement includes the fences because it stands for the block's whole source. The
        // added second title wins over "Draft", and the quotes around the new tag are removed.
        editFrontMatter("---\ntitle: Draft\ntags: [a, 'b']\nauthor: Ann\ntitle: Final\n---");
        QCOMPARE(banner->titleText(), QString("Final"));
        QCOMPARE(banner->tagChips(), (QStringList{"a", "b"}));

        QTest::mouseClick(banner->toggleButton(), Qt::LeftButton);
        QVERIFY(banner->isCollapsed());
        // Typing elsewhere, a setting that renders the view again, and an edit of the block.
        const QString paragraph = controller().blocks().at(1)->id();
        controller().setBlockRaw(paragraph, "First paragraph, longer.");
        // The font size changes inside the update callback, which lets the settings object
        // announce the change and the view respond to it.
        _settings->update([this] { _settings->fontSize = 19; });
        editFrontMatter("---\ntitle: Final\nauthor: Bo\n---");
        // Comparing pointers shows that rendering again kept the same widget. The collapsed flag
        // lives in it, and the local pointer used through the rest of this test depends on it too.
        QCOMPARE(_view->banner(), banner);
        QVERIFY(banner->isCollapsed());
        QVERIFY(banner->fieldLines().isEmpty());
        QCOMPARE(banner->titleText(), QString("Final"));
        QTest::mouseClick(banner->toggleButton(), Qt::LeftButton);
        QCOMPARE(banner->fieldLines(), QStringList{"author: Bo"});

        // The front matter turned into a paragraph: no banner; undo brings it back.
        editFrontMatter("Plain text now.");
        QVERIFY(!banner->isVisible());
        // Undo reverts just the last edit, so the block returns with the title "Final" and not
        // with an earlier version.
        controller().undo();
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->titleText(), QString("Final"));
    }

    // Source mode shows the Markdown source alone; back in the rendered view the banner returns.
    void notInSourceMode() {
        // Only the state is started here, because the editor view under test is the one the shell
        // creates.
        startState("---\ntitle: Trip\n---\n\nText\n");
        // Declared before the window so that it is destroyed after it, even when a failed check
        // returns early, since the shell is built with this registry.
        CommandRegistry commands;
        auto window = std::make_unique<VestrelWindow>();
        auto* shell = new AppShell(*_state, commands, *_settings, *_files, nullptr, nullptr);
        window->setCentralWidget(shell);
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Searches the window again on every call, because switching modes can replace the views
        // and a stored banner pointer could then dangle.
        const auto visibleBanners = [&] {
            int count = 0;
            for (FrontMatterBanner* banner : window->findChildren<FrontMatterBanner*>())
                count += banner->isVisible() ? 1 : 0;
            return count;
        };
        QCOMPARE(visibleBanners(), 1);
        _state->toggleSourceMode();
        // The switch may complete only after events are processed, so the test polls until the
        // source view exists before it counts banners.
        QTRY_VERIFY(shell->sourceView());
        QCOMPARE(visibleBanners(), 0);
        _state->toggleSourceMode();
        QTRY_VERIFY(shell->editorView());
        QCOMPARE(visibleBanners(), 1);
        // Destroys the window, and the shell it owns, while the state, settings and files the
        // shell was built from still exist. The fixture is torn down afterwards, in cleanup().
        window.reset();
    }
};

YORV_TEST(FrontMatterBannerViewTest)

#include "tst_front_matter_banner.moc"
