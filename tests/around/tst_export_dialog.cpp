/*
 * Runs the export dialog and the export service from choosing a format to the written bytes, with
 * the save dialog replaced by a fake. A test that exports opens a dialog through DialogFixture,
 * starts a run, waits until the fake has recorded a request, answers it with a path or with
 * nullopt, and then waits for the run to end. The order matters, because there is no promise to
 * complete until a request has arrived. Notices are collected by the fixture's hook, so a test can
 * also prove that none was shown.
 */
#include "common/await.h"
#include "common/test_main.h"
#include "export/built_in_formats.h"
#include "export/export_dialog.h"
#include "export/html_exporter.h"
#include "plugins/bundled/bundled_manifests.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/command_registry.h"
#include "plugins/plugin_host.h"

#include <QFile>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using yorvtest::await;

namespace {

// A save dialog driven by the test: requests are recorded and answered later.
struct FakeSaveDialog {
    QList<ExportSaveRequest> requests;
    // Null until the first request and replaced by each later one, so only the newest request can
    // be answered.
    std::shared_ptr<QPromise<std::optional<QString>>> pending;

    // The returned callable captures this, so the fake must neither move nor be destroyed while a
    // dialog still holds the callable.
    ExportSaveDialog function() {
        return [this](const ExportSaveRequest& request) {
            requests.append(request);
            pending = std::make_shared<QPromise<std::optional<QString>>>();
            // The future is handed out started but unfinished, which holds the export run at its
            // save step until answer() is called.
            pending->start();
            return pending->future();
        };
    }
    void answer(const std::optional<QString>& path) {
        // The result has to go in before finish(), since a finished future takes no more results.
        // Cancelling is an ordinary result too: nullopt is delivered and the run resumes with it.
        pending->addResult(path);
        pending->finish();
    }
};

// Keeps the order of choices(), so comparing the list checks the order of the formats as well as
// their presence.
QStringList labelsOf(const ExportDialog& dialog) {
    QStringList out;
    for (const QRadioButton* choice : dialog.choices())
        out << choice->text();
    return out;
}

// Builds an equal document on each call, which lets a test export it a second time and compare the
// bytes with a file written by the dialog.
VestrelDocument sampleDocument() {
    return VestrelDocument::fromMarkdown(QStringLiteral("# Report\n\nSome *text*.\n"),
                                         QStringLiteral("/docs/report.final.md"));
}

// The member order matters. The host is given a pointer to the registry, and the dialog's hooks
// point to the host, the notice lists and the fake. Members are destroyed in reverse, so the
// dialog goes first and the registry outlives the host.
struct DialogFixture {
    QStringList notices;
    QList<NotificationType> noticeTypes;
    FakeSaveDialog save;
    CommandRegistry registry;
    PluginHost host{&registry, {}};
    std::unique_ptr<ExportDialog> dialog;

    // The host already exists when this body runs, so its format registry is filled before a
    // dialog can be opened.
    DialogFixture() { registerBuiltInExportFormats(*host.exportFormats()); }

    // A second call destroys the dialog of the first, so a reference returned earlier must not be
    // used after it. The default base name contains a dot to show that a proposed file name keeps
    // it.
    ExportDialog& open(const QString& baseName = QStringLiteral("report.final")) {
        dialog = std::make_unique<ExportDialog>(
            sampleDocument(), themeByName(QStringLiteral("Light")), baseName,
            ExportDialog::Hooks{&host,
                                [this](const QString& n, NotificationType type) {
                                    // Both lists grow together, so the entries at one index belong
                                    // to the same notice.
                                    notices << n;
                                    noticeTypes << type;
                                },
                                save.function()});
        // Shown because the tests read isVisible() to tell whether a run closed the dialog.
        dialog->show();
        return *dialog;
    }
};

} // namespace

class ExportDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and points the standard paths at test locations, away from
    // the user's own data.
    void init() { QStandardPaths::setTestModeEnabled(true); }

    void baseName_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("base");
        QTest::newRow("one extension") << "notes.md"
                                       << "notes";
        // Only the part after the last dot goes: "report.final.md" gives "report.final", not
        // "report".
        QTest::newRow("only the last extension") << "report.final.md"
                                                 << "report.final";
        QTest::newRow("archive") << "a.tar.gz"
                                 << "a.tar";
        QTest::newRow("no extension") << "Untitled"
                                      << "Untitled";
        // Nothing follows the dot, so there is no extension to remove and the dot stays.
        QTest::newRow("trailing dot") << "odd."
                                      << "odd.";
    }
    void baseName() {
        QFETCH(QString, title);
        QFETCH(QString, base);
        QCOMPARE(ExportService::baseNameFor(title), base);
    }

    // The plugin formats are offered only while their plugins are active.
    void offeredFormats() {
        DialogFixture f;
        // The plugins are loaded after the fixture has registered the built-in formats, and the
        // expected list has their two formats behind the three built-in ones.
        loadBundledPlugins(f.host);
        ExportDialog& dialog = f.open();
        QCOMPARE(labelsOf(dialog),
                 (QStringList{"PDF", "HTML", "Plain text", "Word (.docx)", "LaTeX (.tex)"}));
        QCOMPARE(dialog.selectedFormat(), QStringLiteral("pdf"));
        QVERIFY(dialog.choices().first()->isChecked());

        // The plugins are switched off while the dialog is open and the labels are read straight
        // afterwards, so the dialog has to rebuild its choices without waiting for the event loop.
        f.host.enablePlugin(docxExportManifest().id, false);
        f.host.enablePlugin(latexExportManifest().id, false);
        QCOMPARE(labelsOf(dialog), (QStringList{"PDF", "HTML", "Plain text"}));
        QCOMPARE(dialog._availableFormats(), builtInExportFormats());

        // A dialog opened afterwards offers the same.
        ExportDialog& again = f.open();
        // The second open() has destroyed the first dialog, so only the new one may be used here.
        // It saw no plugin being disabled and must get its list from the current state of the
        // formats.
        QCOMPARE(labelsOf(again), (QStringList{"PDF", "HTML", "Plain text"}));
    }

    // Without any plugin host only the three built-in formats are offered.
    void noPluginHost() {
        // The hooks are empty, so there is no save function or notice function either; the test
        // reads the choices and starts no run.
        ExportDialog dialog(sampleDocument(), themeByName(QStringLiteral("Light")),
                            QStringLiteral("x"), {});
        QCOMPARE(labelsOf(dialog), (QStringList{"PDF", "HTML", "Plain text"}));
    }

    // A tab titled report.final.md proposes report.final.pdf; cancelling the save dialog
    // closes the export dialog without a notice or a file.
    void proposesNameAndCancelIsSilent() {
        DialogFixture f;
        ExportDialog& dialog = f.open();
        QCOMPARE(dialog.selectedFormat(), QStringLiteral("pdf"));
        // The run goes on through the future, but the dialog must already be busy when the call
        // returns.
        const QFuture<void> run = dialog._run();
        QVERIFY(dialog.isBusy());
        // The request may arrive only after a turn of the event loop, so it is waited for before
        // it is read or answered.
        QTRY_COMPARE(f.save.requests.size(), 1);
        const ExportSaveRequest request = f.save.requests.first();
        QCOMPARE(request.suggestedName, QStringLiteral("report.final.pdf"));
        QCOMPARE(request.title, QStringLiteral("Export as PDF"));
        // The extension is passed without a dot, while the suggested name is the base name, a dot
        // and the extension: "report.final" and "pdf" give "report.final.pdf".
        QCOMPARE(request.extension, QStringLiteral("pdf"));

        f.save.answer(std::nullopt);
        await(run);
        QVERIFY(!dialog.isVisible());
        // A cancelled save still closes the dialog as accepted; the result therefore does not say
        // whether a file was written.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(f.notices, QStringList());
    }

    // While busy every control is inert and a progress ring replaces the label; success
    // writes the bytes, closes the dialog and says where the file went.
    void busyThenExported() {
        QTemporaryDir dir;
        DialogFixture f;
        ExportDialog& dialog = f.open(QStringLiteral("notes"));
        // The format is chosen before the run starts, because a choice made while busy is ignored,
        // as checked further down.
        dialog.select(QStringLiteral("html"));
        QCOMPARE(dialog.selectedFormat(), QStringLiteral("html"));
        QVERIFY(!dialog.showsProgressRing());

        const QFuture<void> run = dialog._run();
        QTRY_COMPARE(f.save.requests.size(), 1);
        QCOMPARE(f.save.requests.first().suggestedName, QStringLiteral("notes.html"));
        QCOMPARE(f.save.requests.first().title, QStringLiteral("Export as HTML"));
        QVERIFY(dialog.isBusy());
        QVERIFY(dialog.showsProgressRing());
        QVERIFY(dialog.exportButton()->text().isEmpty());
        QVERIFY(!dialog.exportButton()->isEnabled());
        QVERIFY(!dialog.cancelButton()->isEnabled());
        for (QRadioButton* choice : dialog.choices())
            QVERIFY(!choice->isEnabled());
        dialog.select(QStringLiteral("plainText")); // ignored while busy
        QCOMPARE(dialog.selectedFormat(), QStringLiteral("html"));

        const QString target = dir.filePath(QStringLiteral("out.html"));
        // The temporary QFile closes at the end of this statement, so an empty file exists but is
        // not held open when the export writes to it.
        QVERIFY(QFile(target).open(QIODevice::WriteOnly)); // an existing file is replaced
        f.save.answer(target);
        await(run);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(f.notices, QStringList{QStringLiteral("Exported to ") + target});
        QCOMPARE(f.noticeTypes, QList<NotificationType>{NotificationType::success});
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Compares with a fresh export of an equal document. The theme must be the one open()
        // uses, or the bytes would differ.
        QCOMPARE(written.readAll(), HtmlExporter::exportDocument(
                                        sampleDocument(), themeByName(QStringLiteral("Light")))
                                        .toUtf8());
    }

    // A failing export keeps the dialog open and idle with the "Export failed: " notice.
    void failureKeepsDialogOpen() {
        QTemporaryDir dir;
        DialogFixture f;
        ExportDialog& dialog = f.open();
        dialog.select(QStringLiteral("plainText"));
        const QFuture<void> run = dialog._run();
        QTRY_COMPARE(f.save.requests.size(), 1);
        // The chosen folder does not exist, so the write fails.
        f.save.answer(dir.filePath(QStringLiteral("missing/folder/out.txt")));
        // The run ends normally although the write failed; the failure shows only in the notice
        // and in the dialog staying open.
        await(run);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.isBusy());
        QVERIFY(!dialog.showsProgressRing());
        QVERIFY(dialog.exportButton()->isEnabled());
        QVERIFY(dialog.cancelButton()->isEnabled());
        QCOMPARE(dialog.exportButton()->text(), QStringLiteral("Export"));
        QCOMPARE(dialog.selectedFormat(), QStringLiteral("plainText"));
        QCOMPARE(f.notices.size(), 1);
        QVERIFY2(f.notices.first().startsWith(QStringLiteral("Export failed: ")),
                 qPrintable(f.notices.first()));
        // The prefix alone is not enough, some reason has to follow it.
        QVERIFY(f.notices.first().size() > QStringLiteral("Export failed: ").size());
        QCOMPARE(f.noticeTypes, QList<NotificationType>{NotificationType::error});

        // The dialog works again after the failure.
        const QFuture<void> retry = dialog._run();
        // The fake keeps the request of the failed run, so the retry brings the count to 2.
        QTRY_COMPARE(f.save.requests.size(), 2);
        f.save.answer(std::nullopt);
        await(retry);
        QVERIFY(!dialog.isVisible());
    }

    // Closing the dialog while the export runs shows no notice when it ends.
    void closedWhileRunning() {
        DialogFixture f;
        ExportDialog& dialog = f.open();
        dialog.select(QStringLiteral("plainText"));
        const QFuture<void> run = dialog._run();
        QTRY_COMPARE(f.save.requests.size(), 1);
        // The dialog closes while its save request is still open. The object stays alive in the
        // fixture, so the run can resume on it.
        dialog.reject();
        // Writing to this path would fail, so a run that carried on would have an error to report,
        // and the test demands that it stays silent.
        f.save.answer(QStringLiteral("/nonexistent/dir/x.txt"));
        // The run may end either way, finished or cancelled; what counts is that it does not hang.
        QTRY_VERIFY(run.isFinished() || run.isCanceled());
        QCOMPARE(f.notices, QStringList());
    }

    // The content of every format is made off the user-interface thread, as bytes.
    void contentOfEachFormat() {
        const VestrelDocument document = sampleDocument();
        DialogFixture f;
        // Needed for the "docx" lookup below, since that format comes from a plugin and not from
        // the fixture's built-in ones.
        loadBundledPlugins(f.host);
        const ExportFormatRegistry& formats = *f.host.exportFormats();
        const ExportOptions options{QStringLiteral("Light")};
        const QByteArray pdf =
            await(ExportService::content(document, formats.find(u"pdf"), options), 60000);
        // Only the signature at the start is checked, not the pages.
        QVERIFY(pdf.startsWith("%PDF"));
        const QByteArray text =
            await(ExportService::content(document, formats.find(u"plainText"), options));
        QVERIFY(text.contains("Report"));
        QVERIFY(!text.startsWith("\xEF\xBB\xBF")); // no byte-order mark
        const QByteArray docx =
            await(ExportService::content(document, formats.find(u"docx"), options));
        // A .docx file is a ZIP archive, and those begin with the letters PK.
        QVERIFY(docx.startsWith("PK"));
    }
};

YORV_TEST(ExportDialogTest)
#include "tst_export_dialog.moc"
