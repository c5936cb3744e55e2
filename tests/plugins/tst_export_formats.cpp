#include "common/test_main.h"
#include "editor_core/document/document.h"
#include "export/built_in_formats.h"
#include "export/export_dialog.h"
#include "export/export_service.h"
#include "plugins/bundled/bundled_manifests.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/command_registry.h"
#include "plugins/export_format_registry.h"
#include "plugins/plugin_host.h"
#include "settings/panels/plugin_manager_panel.h"
#include "theme/glass_toggle.h"
#include "theme/theme_def.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <zip.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// A format of a test plugin; the bytes name the format.
class NamedFormat final : public ExportFormat {
public:
    NamedFormat(QString id, QString extension) : _id(std::move(id)), _ext(std::move(extension)) {}
    QString id() const override { return _id; }
    QString label() const override { return _id.toUpper(); }
    QString extension() const override { return _ext; }
    QByteArray write(const VestrelDocument&, const ExportOptions&) const override {
        return _id.toUtf8();
    }

private:
    QString _id;
    QString _ext;
};

// A plugin that registers the formats it is given and fails to load on request.
class FormatPlugin : public VestrelPlugin {
public:
    QList<ExportFormatPtr> formats;
    int failuresLeft = 0;
    void onLoad() override {
        for (const ExportFormatPtr& format : formats)
            context->registerExportFormat(format);
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("cannot start");
        }
    }
};

PluginManifest testManifest(const QString& id) {
    PluginManifest m;
    m.id = id;
    m.name = QStringLiteral("Test ") + id;
    m.version = QStringLiteral("1.0.0");
    return m;
}

QStringList idsOf(const QList<ExportFormatPtr>& formats) {
    QStringList ids;
    for (const ExportFormatPtr& format : formats)
        ids << format->id();
    return ids;
}

// The labels of a new export dialog over host, as the user sees its choices.
QStringList dialogLabels(PluginHost* host) {
    ExportDialog dialog(VestrelDocument(), themeByName(QStringLiteral("Light")),
                        QStringLiteral("doc"), ExportDialog::Hooks{host, {}, {}});
    QStringList labels;
    for (const QRadioButton* choice : dialog.choices())
        labels << choice->text();
    return labels;
}

// The entry names of a ZIP archive and the text of one entry.
struct ZipContents {
    bool opened = false;
    QStringList names;
    QByteArray entry;
};

ZipContents readZip(const QByteArray& bytes, const char* wanted) {
    ZipContents out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return out;
    }
    out.opened = true;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        out.names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
    if (zip_file_t* file = zip_fopen(archive, wanted, 0)) {
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            out.entry.append(buffer, qsizetype(n));
        zip_fclose(file);
    }
    zip_discard(archive);
    zip_error_fini(&error);
    return out;
}

VestrelDocument sampleDocument() {
    return VestrelDocument::fromMarkdown(
        QStringLiteral("---\ntitle: Report\n---\n\n# Findings\n\nSome **bold** text & more.\n"));
}

} // namespace

using BytesCheck = std::function<void(const QByteArray&)>;
Q_DECLARE_METATYPE(BytesCheck)

// Export formats are registered with the plugin host: the application's own first, then
// those of the built-in plugins; a plugin switched off, crashed or restarted takes its formats
// with it and brings them back in the same place.
class ExportFormatsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<CommandRegistry> _commands;
    std::unique_ptr<PluginHost> _host;
    QStringList _log;

    ExportFormatRegistry& formats() { return *_host->exportFormats(); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        _commands = std::make_unique<CommandRegistry>();
        _host =
            std::make_unique<PluginHost>(_commands.get(), [](const QString&, NotificationType) {});
        _log.clear();
        connect(_host.get(), &PluginHost::logged, this, [this](const QString& l) { _log << l; });
        registerBuiltInExportFormats(formats());
        loadBundledPlugins(*_host);
    }
    void cleanup() {
        _host->dispose();
        _host.reset();
        _commands.reset();
    }

    void oneListInTheDialogsOrder() {
        QCOMPARE(idsOf(formats().formats()),
                 (QStringList{"pdf", "html", "plainText", "docx", "latex"}));
        QCOMPARE(dialogLabels(_host.get()),
                 (QStringList{"PDF", "HTML", "Plain text", "Word (.docx)", "LaTeX (.tex)"}));
        QStringList extensions;
        for (const ExportFormatPtr& format : formats().formats())
            extensions << format->extension();
        QCOMPARE(extensions, (QStringList{"pdf", "html", "txt", "docx", "tex"}));
        // Which plugin provides what.
        QCOMPARE(formats().entry(u"docx")->pluginId, docxExportManifest().id);
        QCOMPARE(formats().entry(u"tex")->pluginId, latexExportManifest().id);
        QCOMPARE(formats().entry(u"pdf")->pluginId, QString());
        // Without a host the dialog offers the application's own formats.
        QCOMPARE(dialogLabels(nullptr), (QStringList{"PDF", "HTML", "Plain text"}));
    }

    // Turning a plugin off in the manager drops its format from the next export dialog, and
    // from the open one; turning it on brings it back in its place.
    void managerSwitchDecidesTheDialog_data() {
        QTest::addColumn<QString>("pluginId");
        QTest::addColumn<QString>("formatId");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("withoutIt");
        QTest::newRow("docx") << docxExportManifest().id << "docx"
                              << "Word (.docx)"
                              << QStringList{"PDF", "HTML", "Plain text", "LaTeX (.tex)"};
        QTest::newRow("latex") << latexExportManifest().id << "latex"
                               << "LaTeX (.tex)"
                               << QStringList{"PDF", "HTML", "Plain text", "Word (.docx)"};
    }
    void managerSwitchDecidesTheDialog() {
        QFETCH(QString, pluginId);
        QFETCH(QString, formatId);
        QFETCH(QString, label);
        QFETCH(QStringList, withoutIt);
        const QStringList all = dialogLabels(_host.get());
        QVERIFY(all.contains(label));

        PluginManagerPanel panel(_host.get());
        panel.show();
        ExportDialog open(VestrelDocument(), themeByName(QStringLiteral("Light")),
                          QStringLiteral("doc"), ExportDialog::Hooks{_host.get(), {}, {}});
        open.select(formatId);
        QCOMPARE(open.selectedFormat(), formatId);

        QTest::mouseClick(panel.tile(pluginId)->enabledSwitch(), Qt::LeftButton);
        QVERIFY(!_host->_active(pluginId));
        QCOMPARE(dialogLabels(_host.get()), withoutIt);
        QCOMPARE(open.choices().size(), withoutIt.size());
        // The open dialog's choice falls back to the first format.
        QCOMPARE(open.selectedFormat(), QStringLiteral("pdf"));
        // Withdrawn, not forgotten: it keeps its place for when the plugin comes back.
        QVERIFY(formats().entry(formatId).has_value());
        QVERIFY(!formats().find(formatId));

        QTest::mouseClick(panel.tile(pluginId)->enabledSwitch(), Qt::LeftButton);
        QVERIFY(_host->_active(pluginId));
        QCOMPARE(dialogLabels(_host.get()), all);
        QCOMPARE(open.choices().size(), all.size());
    }

    // Switching a plugin on or off announces the change of formats once; switching to the
    // state it is in does not.
    void registryAnnouncesChanges() {
        QSignalSpy spy(&formats(), &ExportFormatRegistry::changed);
        _host->enablePlugin(docxExportManifest().id, false);
        QCOMPARE(spy.size(), 1);
        _host->enablePlugin(docxExportManifest().id, false);
        QCOMPARE(spy.size(), 1);
        _host->enablePlugin(docxExportManifest().id, true);
        QCOMPARE(spy.size(), 2);
        // The git plugin has no format.
        _host->enablePlugin(gitSyncManifest().id, false);
        QCOMPARE(spy.size(), 2);
    }

    // A restart moves the plugin last in the manager, not its format in the dialog.
    void restartKeepsThePlace() {
        _host->restartPlugin(docxExportManifest().id);
        QCOMPARE(_host->instances().last().manifest.id, docxExportManifest().id);
        QCOMPARE(idsOf(formats().formats()),
                 (QStringList{"pdf", "html", "plainText", "docx", "latex"}));
        // A switched-off plugin that is restarted comes back on, with its format.
        _host->enablePlugin(latexExportManifest().id, false);
        _host->restartPlugin(latexExportManifest().id);
        QCOMPARE(idsOf(formats().formats()),
                 (QStringList{"pdf", "html", "plainText", "docx", "latex"}));
    }

    // A plugin that fails while loading offers none of the formats it registered before the
    // failure; a restart that succeeds offers them.
    void crashedPluginOffersNothing() {
        auto plugin = std::make_shared<FormatPlugin>();
        plugin->formats = {std::make_shared<NamedFormat>("odt", "odt")};
        plugin->failuresLeft = 1;
        _host->loadBundled(plugin, testManifest("test.odt"));
        QVERIFY(!formats().find(u"odt"));
        QVERIFY(formats().entry(u"odt").has_value());
        QVERIFY(!formats().entry(u"odt")->offered);
        QVERIFY(!dialogLabels(_host.get()).contains("ODT"));
        // A crashed plugin's switch cannot bring the format back.
        _host->enablePlugin("test.odt", true);
        QVERIFY(!formats().find(u"odt"));

        _host->restartPlugin("test.odt");
        QVERIFY(_host->_active("test.odt"));
        QVERIFY(formats().find(u"odt"));
        QCOMPARE(dialogLabels(_host.get()).last(), QStringLiteral("ODT"));
    }

    // An id that the application or another plugin registered is refused and logged; the
    // first provider keeps it.
    void takenIdIsRefused() {
        auto plugin = std::make_shared<FormatPlugin>();
        plugin->formats = {std::make_shared<NamedFormat>("pdf", "pdf2"),
                           std::make_shared<NamedFormat>("docx", "doc")};
        _host->loadBundled(plugin, testManifest("test.greedy"));
        QVERIFY(_host->_active("test.greedy"));
        QCOMPARE(formats().find(u"pdf")->label(), QStringLiteral("PDF"));
        QCOMPARE(formats().find(u"docx")->label(), QStringLiteral("Word (.docx)"));
        QCOMPARE(_log.filter("cannot register the export format").size(), 2);
        QVERIFY(_log.contains("[PluginHost] test.greedy cannot register the export format "
                              "\"pdf\": another provider has that id"));
        // Switching the refused plugin off leaves the others' formats alone.
        _host->enablePlugin("test.greedy", false);
        QCOMPARE(idsOf(formats().formats()),
                 (QStringList{"pdf", "html", "plainText", "docx", "latex"}));
    }

    // A name is an id or, failing that, an extension; an offered format wins over a withdrawn
    // one with the same extension.
    void lookupByIdOrExtension() {
        QCOMPARE(formats().find(u"txt")->id(), QStringLiteral("plainText"));
        QCOMPARE(formats().find(u"tex")->id(), QStringLiteral("latex"));
        QVERIFY(!formats().find(u"PDF"));
        QVERIFY(!formats().find(u""));
        auto plugin = std::make_shared<FormatPlugin>();
        plugin->formats = {std::make_shared<NamedFormat>("context", "tex")};
        _host->loadBundled(plugin, testManifest("test.context"));
        QCOMPARE(formats().find(u"tex")->id(), QStringLiteral("latex"));
        _host->enablePlugin(latexExportManifest().id, false);
        QCOMPARE(formats().find(u"tex")->id(), QStringLiteral("context"));
        _host->enablePlugin("test.context", false);
        QVERIFY(!formats().find(u"tex"));
        QCOMPARE(formats().entry(u"tex")->format->id(), QStringLiteral("latex"));
    }

    // Disposing of the host withdraws every plugin's format; the application's own stay.
    void disposeWithdrawsPluginFormats() {
        _host->dispose();
        QCOMPARE(idsOf(formats().formats()), (QStringList{"pdf", "html", "plainText"}));
        _host->enablePlugin(docxExportManifest().id, true);
        QCOMPARE(idsOf(formats().formats()), (QStringList{"pdf", "html", "plainText"}));
    }

    // Every registered format writes bytes that open as that format.
    void everyFormatWritesItsKind_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<BytesCheck>("check");
        QTest::newRow("pdf") << "pdf" << BytesCheck([](const QByteArray& b) {
            QVERIFY(b.startsWith("%PDF-"));
            QVERIFY(b.trimmed().endsWith("%%EOF"));
        });
        QTest::newRow("html") << "html" << BytesCheck([](const QByteArray& b) {
            QVERIFY(b.startsWith("<!DOCTYPE html>"));
            QVERIFY(b.contains("<title>Findings</title>"));
            QVERIFY(b.contains("<strong>bold</strong>"));
            QVERIFY(b.trimmed().endsWith("</html>"));
        });
        QTest::newRow("plainText") << "plainText" << BytesCheck([](const QByteArray& b) {
            QVERIFY(b.contains("Findings\n========"));
            QVERIFY(b.contains("Some bold text & more."));
            QVERIFY(!b.startsWith("\xEF\xBB\xBF"));
        });
        QTest::newRow("docx") << "docx" << BytesCheck([](const QByteArray& b) {
            const ZipContents zip = readZip(b, "word/document.xml");
            QVERIFY(zip.opened);
            QVERIFY(zip.names.contains("[Content_Types].xml"));
            QVERIFY(zip.names.contains("word/document.xml"));
            QVERIFY(zip.entry.startsWith("<?xml"));
            QVERIFY(zip.entry.contains("Findings"));
        });
        QTest::newRow("latex") << "latex" << BytesCheck([](const QByteArray& b) {
            QVERIFY(b.startsWith("\\documentclass[12pt,a4paper]{article}\n"));
            QVERIFY(b.contains("\\title{Report}"));
            QVERIFY(b.contains("\\section{Findings}"));
            QVERIFY(b.endsWith("\\end{document}\n"));
        });
    }
    void everyFormatWritesItsKind() {
        QFETCH(QString, id);
        QFETCH(BytesCheck, check);
        const ExportFormatPtr format = formats().find(id);
        QVERIFY(format);
        const QByteArray bytes = ExportService::contentNow(sampleDocument(), *format,
                                                           ExportOptions{QStringLiteral("Light")});
        QVERIFY(!bytes.isEmpty());
        check(bytes);
    }

    // The table above covers every registered format: a new one needs its own check.
    void everyFormatIsChecked() {
        QCOMPARE(idsOf(formats().formats()),
                 (QStringList{"pdf", "html", "plainText", "docx", "latex"}));
    }
};

YORV_TEST(ExportFormatsTest)
#include "tst_export_formats.moc"
