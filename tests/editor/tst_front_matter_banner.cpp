#include "common/test_main.h"
#include "editor/front_matter_banner.h"
#include "editor_core/parser/markdown_parser.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

std::shared_ptr<const FrontMatterBlock> yaml(const QString& raw, const QString& id = "fm") {
    return std::make_shared<FrontMatterBlock>(FrontMatterFormat::yaml, raw, id);
}

using Fields = FrontMatterBanner::Fields;

} // namespace

// The metadata banner: fields read from the block's raw text, tags, and what is shown.
class FrontMatterBannerTest : public QObject {
    Q_OBJECT
private slots:
    void fields_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<Fields>("fields");
        QTest::newRow("simple") << "title: Hello\nauthor: Ann"
                                << Fields{{"title", "Hello"}, {"author", "Ann"}};
        QTest::newRow("later key wins, first place kept")
            << "title: One\nauthor: Ann\ntitle: Two" << Fields{{"title", "Two"}, {"author", "Ann"}};
        QTest::newRow("quotes kept")
            << "title: \"Quoted: yes\"\ndate: '2024-03-05'"
            << Fields{{"title", "\"Quoted: yes\""}, {"date", "'2024-03-05'"}};
        QTest::newRow("split at the first colon")
            << "time: 14:07:30" << Fields{{"time", "14:07:30"}};
        QTest::newRow("no space after the colon")
            << "date:2024-03-05" << Fields{{"date", "2024-03-05"}};
        QTest::newRow("leading colon skipped") << ":orphan\ntitle: T" << Fields{{"title", "T"}};
        QTest::newRow("no colon skipped")
            << "just text\n- item\ntitle: T" << Fields{{"title", "T"}};
        QTest::newRow("trimmed both sides") << "  author  :   Ann  " << Fields{{"author", "Ann"}};
        QTest::newRow("empty value") << "tags:\n  - a\n  - b" << Fields{{"tags", ""}};
        QTest::newRow("empty") << "" << Fields{};
    }

    void fields() {
        QFETCH(QString, raw);
        QFETCH(Fields, fields);
        QCOMPARE(FrontMatterBanner::_fields(raw), fields);
    }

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
        QTest::newRow("unbalanced bracket kept") << "[a, b" << QStringList{"[a", "b"};
    }

    void tags() {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QCOMPARE(FrontMatterBanner::_parseTags(text), tags);
    }

    void shown_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("full") << "title: Trip\ntags: [a, \"b\"]\nauthor: Ann\ndate:2024-03-05\n"
                                 "description: Notes\nother: hidden"
                              << "Trip" << QStringList{"a", "b"}
                              << QStringList{"author: Ann", "date: 2024-03-05",
                                             "description: Notes"};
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
        banner.setBlock(yaml("title: Final\ntags: [x, y]\nauthor: Bo"));
        QVERIFY(banner.isCollapsed());
        QCOMPARE(banner.titleText(), QString("Final"));
        QTest::mouseClick(banner.toggleButton(), Qt::LeftButton);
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

YORV_TEST(FrontMatterBannerTest)

#include "tst_front_matter_banner.moc"
