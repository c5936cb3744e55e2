/*
 * Checks what the user sees of Drive sync, at two levels. The first test class feeds hand-made
 * snapshots to the pure functions that choose texts, colours, icons and click actions, one table
 * row per state. The second drives the real widgets with clicks and typing, lets the engine talk
 * to a fake server, and compares the displays with the engine status, the settings, the server and
 * the vault files. Since the engine works asynchronously, checks placed straight after a click see
 * the busy state, and the QTRY macros or await run the event loop until the result arrives.
 */
#include "common/test_main.h"
#include "fakes/test_file_service.h"
#include "sync/views/sync_section.h"
#include "sync/views/sync_status_button.h"
#include "sync/views/sync_status_look.h"
#include "sync_harness.h"
#include "theme/vestrel_colors.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

using yorvtest::await;

namespace {

// Expected texts in both test classes spell out this moment: 14:07 reads as 2:07 PM in en_US.
// Changing it means changing those strings too.
const QDateTime kSynced(QDate(2024, 3, 5), QTime(14, 7));

// The time stays null unless synced is true, which is how an idle state that has never synced
// differs from one that has.
SyncSnapshot snap(SyncStatus status, bool local = false, const QString& error = {},
                  bool synced = false) {
    return {status, local, error, synced ? kSynced : QDateTime()};
}

const VestrelColors kColors(QColor(0x10, 0x10, 0x14), QColor(0xEE, 0xEE, 0xF0),
                            QColor(0x7C, 0x5C, 0xFF));

} // namespace

// QTest columns and QFETCH need the type known to the meta-type system. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(SyncSnapshot)

// What the sync views show for each engine state: pure functions of the status, the local
// changes flag, the last error and the last sync time.
class SyncLookTest : public QObject {
    Q_OBJECT
private slots:
    void statusTexts_data() {
        QTest::addColumn<SyncSnapshot>("sync");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("disabled") << snap(SyncStatus::disabled)
                                  << "Local-only. Sign in to enable Drive sync."
                                  << "Sync off.";
        QTest::newRow("signed out") << snap(SyncStatus::signedOut) << "Signed out."
                                    << "Signed out \u2014 tap to set up sync.";
        // The same status gives another line once an error is present, and the line uses fixed
        // wording in place of the error's own text. The tooltip does not change.
        QTest::newRow("signed out after a refusal")
            << snap(SyncStatus::signedOut, false, "Access denied (401).")
            << "Sync failed (Token expired) \u2014 sign in again."
            << "Signed out \u2014 tap to set up sync.";
        QTest::newRow("needs folder")
            << snap(SyncStatus::needsFolder) << "Choose a Drive folder to sync into."
            << "Choose a Drive folder \u2014 tap to set up.";
        // Both the local changes flag and a sync time are set here, and the pending changes win
        // over the time.
        QTest::newRow("local changes") << snap(SyncStatus::idle, true, {}, true)
                                       << "Local changes saved \u2014 not yet synced."
                                       << "Local changes saved \u2014 tap to sync to Drive.";
        QTest::newRow("never synced") << snap(SyncStatus::idle) << "Ready to sync."
                                      << "Ready \u2014 tap to sync.";
        QTest::newRow("synced") << snap(SyncStatus::idle, false, {}, true)
                                << "Last synced at Mar 5, 2024 2:07 PM"
                                << "Last synced at 2:07 PM \u2014 tap to sync.";
        QTest::newRow("syncing") << snap(SyncStatus::syncing) << "Syncing with Google Drive\u2026"
                                 << "Syncing with Google Drive\u2026";
        QTest::newRow("offline") << snap(SyncStatus::offline)
                                 << "Sync failed (Network error). Local files are safe."
                                 << "Sync failed (network). Tap to retry.";
        // The error already ends in a full stop, so none is added. "HTTP 500" in the next row gets
        // one, and a closing question mark further down also counts as an ending, so the text
        // never reads "shared?.".
        QTest::newRow("error with full stop")
            << snap(SyncStatus::error, false, "Drive refused the upload.")
            << "Sync failed: Drive refused the upload."
            << "Sync failed: Drive refused the upload. Tap to retry.";
        QTest::newRow("error without full stop")
            << snap(SyncStatus::error, false, "HTTP 500") << "Sync failed: HTTP 500."
            << "Sync failed: HTTP 500. Tap to retry.";
        // With an empty error the two texts fall back to different words: "unknown error" in the
        // line, plain "error" in the tooltip.
        QTest::newRow("error without text")
            << snap(SyncStatus::error) << "Sync failed: unknown error."
            << "Sync failed: error. Tap to retry.";
        QTest::newRow("error ending in a question")
            << snap(SyncStatus::error, false, "Is the folder shared?")
            << "Sync failed: Is the folder shared?"
            << "Sync failed: Is the folder shared? Tap to retry.";
    }

    void statusTexts() {
        QFETCH(SyncSnapshot, sync);
        QFETCH(QString, line);
        QFETCH(QString, tooltip);
        // Passing the locale explicitly keeps the expected dates independent of the machine that
        // runs the test.
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(syncview::statusLine(sync, us), line);
        QCOMPARE(syncview::buttonTooltip(sync, us), tooltip);
    }

    // Each row covers both patterns for one locale: en_US needs a 12-hour clock with the month
    // first, the others a 24-hour clock with the day first.
    void datePatterns_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("time");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << "Mar 5, 2024 2:07 PM"
                               << "2:07 PM";
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                               << "5 Mar 2024 14:07"
                               << "14:07";
        // The month name holds a non-ASCII letter that QTest reads as UTF-8, so this source has to
        // stay in that encoding.
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "5. März 2024 14:07"
                               << "14:07";
        QTest::newRow("fr_FR") << QLocale(QLocale::French, QLocale::France) << "5 mars 2024 14:07"
                               << "14:07";
    }

    void datePatterns() {
        QFETCH(QLocale, locale);
        QFETCH(QString, dateTime);
        QFETCH(QString, time);
        // The pattern alone is not compared. It is run through the same locale, so month names and
        // the AM/PM mark are checked along with the order of the parts.
        QCOMPARE(locale.toString(kSynced, syncview::dateTimePattern(locale)), dateTime);
        QCOMPARE(locale.toString(kSynced, syncview::timePattern(locale)), time);
    }

    // Icons are stored as int, so the table and the comparisons need no meta-type or printer for
    // the enum. The dot, the button and the chip have separate colour columns because one state
    // can give each its own shade.
    void looks_data() {
        QTest::addColumn<SyncSnapshot>("sync");
        QTest::addColumn<QColor>("dot");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<int>("buttonIcon");
        QTest::addColumn<QColor>("buttonColor");
        QTest::addColumn<int>("chipIcon");
        QTest::addColumn<QColor>("chipColor");
        QTest::addColumn<QString>("chipLabel");
        const QColor accent = kColors.accent();
        // Quiet chips use the foreground colour at 0.68 opacity, computed here with the theme's
        // own helper so that rounding of the alpha value cannot differ.
        const QColor muted = VestrelColors::withOpacity(kColors.foreground(), 0.68);
        const QColor red("#E5484D"), orange("#E5A23B"), amber("#FFC107"), chipOrange("#FFA726"),
            chipRed("#EF5350");
        QTest::newRow("signed out")
            << snap(SyncStatus::signedOut) << red << false << int(LineIcon::cloudOff) << red
            << int(LineIcon::cloudOff) << muted << "Sign in";
        QTest::newRow("needs folder")
            << snap(SyncStatus::needsFolder) << amber << false << int(LineIcon::newFolder) << orange
            << int(LineIcon::newFolder) << chipOrange << "Pick folder";
        // One state, three shades: the dot is amber, the button orange and the chip a lighter
        // orange. Merging the colours into one constant would fail this row.
        QTest::newRow("unsynced") << snap(SyncStatus::idle, true) << amber << false
                                  << int(LineIcon::cloudUpload) << orange
                                  << int(LineIcon::cloudUpload) << chipOrange << "Unsynced";
        QTest::newRow("synced") << snap(SyncStatus::idle, false, {}, true) << accent << false
                                << int(LineIcon::cloudDone) << accent << int(LineIcon::cloudDone)
                                << muted << "Synced";
        QTest::newRow("syncing") << snap(SyncStatus::syncing) << accent << true
                                 << int(LineIcon::cloudSync) << accent << int(LineIcon::cloudSync)
                                 << accent << "Syncing\u2026";
        // Offline and error share the red dot and the icon. Only the button and chip colours and
        // the label tell them apart: orange for a lost connection, red for a real failure.
        QTest::newRow("offline") << snap(SyncStatus::offline) << red << false
                                 << int(LineIcon::cloudOff) << orange << int(LineIcon::cloudOff)
                                 << chipOrange << "Offline";
        QTest::newRow("error") << snap(SyncStatus::error, false, "x") << red << false
                               << int(LineIcon::cloudOff) << red << int(LineIcon::cloudOff)
                               << chipRed << "Sync error";
    }

    void looks() {
        QFETCH(SyncSnapshot, sync);
        QFETCH(QColor, dot);
        QFETCH(bool, spinner);
        QFETCH(int, buttonIcon);
        QFETCH(QColor, buttonColor);
        QFETCH(int, chipIcon);
        QFETCH(QColor, chipColor);
        QFETCH(QString, chipLabel);
        QCOMPARE(syncview::statusDotColor(sync, kColors), dot);
        const syncview::ButtonLook button = syncview::buttonLook(sync, kColors);
        QCOMPARE(button.spinner, spinner);
        // While the spinner runs the button's icon does not matter, so it is compared only for the
        // other states. The chip has no spinner column, and its icon is checked in each row.
        if (!spinner)
            QCOMPARE(int(button.icon), buttonIcon);
        QCOMPARE(button.color, buttonColor);
        const syncview::ChipLook chip = syncview::chipLook(sync, kColors);
        QCOMPARE(int(chip.icon), chipIcon);
        QCOMPARE(chip.color, chipColor);
        QCOMPARE(chip.label, chipLabel);
    }

    // The tooltip stacks account, error and hint on separate lines. An empty part drops out
    // together with its line break, so with neither account nor error just the hint remains.
    void chipTooltip_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("signed in") << "writer@example.com"
                                   << ""
                                   << "writer@example.com\nClick to sync now";
        QTest::newRow("error") << "writer@example.com"
                               << "HTTP 500"
                               << "writer@example.com\nHTTP 500\nClick to sync now";
        QTest::newRow("signed out with error") << ""
                                               << "Access denied."
                                               << "Access denied.\nClick to sync now";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "Click to sync now";
    }

    void chipTooltip() {
        QFETCH(QString, account);
        QFETCH(QString, error);
        QFETCH(QString, tooltip);
        // The status is idle in each row, which shows that the error line depends on the text
        // being present and not on the error status.
        QCOMPARE(syncview::chipTooltip(snap(SyncStatus::idle, false, error), account), tooltip);
    }

    // A click syncs only when there is an account and the state allows it. Offline and error count
    // as such states, so clicking doubles as a retry.
    void clickRule_data() {
        QTest::addColumn<SyncSnapshot>("sync");
        QTest::addColumn<bool>("account");
        QTest::addColumn<int>("action");
        using A = syncview::ClickAction;
        QTest::newRow("syncing") << snap(SyncStatus::syncing) << true << int(A::nothing);
        QTest::newRow("idle") << snap(SyncStatus::idle) << true << int(A::syncNow);
        QTest::newRow("offline") << snap(SyncStatus::offline) << true << int(A::syncNow);
        QTest::newRow("error") << snap(SyncStatus::error) << true << int(A::syncNow);
        QTest::newRow("signed out") << snap(SyncStatus::signedOut) << false << int(A::openSettings);
        // An account may still be known after the sign-in has lapsed. The status decides, so the
        // click leads to the settings and does not start a sync.
        QTest::newRow("signed out, account kept")
            << snap(SyncStatus::signedOut) << true << int(A::openSettings);
        QTest::newRow("needs folder")
            << snap(SyncStatus::needsFolder) << true << int(A::openSettings);
        // The opposite case: the status alone would allow a sync, but without an account the click
        // must open the settings.
        QTest::newRow("idle without account")
            << snap(SyncStatus::idle) << false << int(A::openSettings);
    }

    void clickRule() {
        QFETCH(SyncSnapshot, sync);
        QFETCH(bool, account);
        QFETCH(int, action);
        QCOMPARE(int(syncview::clickAction(sync, account)), action);
    }
};

YORV_TEST(SyncLookTest)

// The sync section, the folder chooser, the top-bar button and the chip over the real engine
// and Drive backend, against the fake Google service.
class SyncViewsTest : public QObject {
    Q_OBJECT
private:
    // Collects the texts passed to the notice callback. Several tests require it to stay empty, as
    // their outcome belongs in the status line and not in a notice.
    QStringList _notices;
    // Stands in for the system file dialogs: each request is queued in pickers, and the test
    // answers it by hand.
    TestFileService _files;

    // The section works on the harness's engine and settings, so callers declare the harness
    // first; locals are destroyed in reverse order and the section goes before them. It has to be
    // shown, because isVisible on a child is false while its window is hidden.
    std::unique_ptr<SyncSection> section(SyncHarness& h) {
        auto out = std::make_unique<SyncSection>(h.engine.get(), *h.settings, &_files,
                                                 [this](const QString& m) { _notices << m; });
        out->resize(520, 600);
        out->show();
        return out;
    }

private slots:
    // The widgets are not handed a locale by these tests, yet the expected texts contain en_US
    // dates, so the default locale is fixed for the whole class.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // QTest runs all test functions on one object, so notices and picker requests left by one test
    // would otherwise reach the next.
    void init() {
        _notices.clear();
        _files.pickers.clear();
    }

    // Sign-in through the browser shows the account and opens the chooser, which selects a
    // folder.
    void signInOpensChooser() {
        SyncHarness h(false);
        // With no folder stored, a successful sign-in ends in the state that asks for one, and
        // that opens the chooser.
        h.settings->update([&] {
            h.settings->syncFolderId.clear();
            h.settings->syncFolderName.clear();
        });
        h.followConsentInBrowser();
        h.start();
        auto s = section(h);
        QCOMPARE(s->accountText(), QString("Not signed in"));
        QVERIFY(s->signInButton()->isVisible());
        QVERIFY(s->showsHint());
        QVERIFY(!s->showsFolderRow());
        QCOMPARE(s->statusLineText(), QString("Signed out."));
        QVERIFY(!s->syncNowButton()->isEnabled());
        QTest::mouseClick(s->signInButton(), Qt::LeftButton);
        QVERIFY(s->showsSpinner());
        QVERIFY(!s->signInButton()->isVisible());
        // The whole consent round trip has to finish before the chooser appears, so the limit is
        // longer than the five seconds QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(s->folderPicker(), yorvtest::budgetMs(20000));
        QCOMPARE(s->accountText(), QString("writer@example.com"));
        QVERIFY(s->signOutButton()->isVisible());
        QVERIFY(!s->showsHint());
        QVERIFY(s->showsFolderRow());
        QCOMPARE(s->folderText(), QString("No sync folder chosen yet"));
        QCOMPARE(s->folderButton()->text(), QString("Choose folder\u2026"));
        QCOMPARE(s->statusLineText(), QString("Choose a Drive folder to sync into."));
        QVERIFY(_notices.isEmpty());

        FolderPickerDialog* picker = s->folderPicker();
        QCOMPARE(picker->windowTitle(), QString("Choose a Drive sync folder"));
        QCOMPARE(picker->width(), FolderPickerDialog::kWidth);
        // The folder list is an optional that stays unset until the listing arrives, so waiting
        // for a value is waiting for the server's answer.
        QTRY_VERIFY(picker->folders().has_value());
        QVERIFY(picker->showsExistingFolders());
        QCOMPARE(picker->folderList()->count(), 1);
        QCOMPARE(picker->folderList()->item(0)->text(), QString("Yorv"));
        // The chooser deletes itself after the choice. The QPointer turns null at that moment,
        // while the raw picker pointer must not be used any more.
        QPointer<FolderPickerDialog> open = picker;
        // Emitting the list's own signal stands for a click on the row, without needing its
        // position on screen. The busy check right after it shows that the choice is still being
        // carried out.
        emit picker->folderList()->itemClicked(picker->folderList()->item(0));
        QVERIFY(picker->isBusy());
        QTRY_VERIFY(!open);
        QCOMPARE(h.settings->syncFolderId, h.folderId);
        QCOMPARE(s->folderText(), QString("Sync folder: Yorv"));
        QCOMPARE(s->folderButton()->text(), QString("Change\u2026"));
        QCOMPARE(s->statusLineText(), QString("Ready to sync."));
        QVERIFY(s->syncNowButton()->isEnabled());
    }

    // A sign-in abandoned in the browser: Cancel closes the listener, restores the button and
    // shows no notice.
    void cancelSignIn() {
        SyncHarness h(false);
        QList<QUrl> opened;
        // The opener only records the address, so the consent is never given and the sign-in stays
        // pending until Cancel is clicked.
        h.auth->setBrowserOpener([&](const QUrl& url) { opened << url; });
        h.start();
        auto s = section(h);
        QTest::mouseClick(s->signInButton(), Qt::LeftButton);
        // Waiting for exactly one opened address also guarantees that opened.first() below has
        // something to return.
        QTRY_COMPARE(opened.size(), 1);
        QVERIFY(s->showsSpinner());
        QVERIFY(s->cancelSignInButton()->isVisible());
        QTest::mouseClick(s->cancelSignInButton(), Qt::LeftButton);
        QTRY_VERIFY(s->signInButton()->isVisible());
        QVERIFY(!s->showsSpinner());
        QVERIFY(!s->isBusy());
        QCOMPARE(s->accountText(), QString("Not signed in"));
        QVERIFY(!s->folderPicker());
        QVERIFY(_notices.isEmpty());
        // The loopback listener is gone: the redirect address no longer answers.
        const QUrl redirect(
            QUrlQuery(opened.first()).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QNetworkAccessManager browser;
        QNetworkReply* reply = browser.get(QNetworkRequest(redirect));
        // The spy is attached before control goes back to the event loop, so the finished signal
        // cannot pass unseen.
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(yorvtest::budgetMs(5000)));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        delete reply;
    }

    // A build without an OAuth client fails at once with the engine's text in a notice.
    void unconfiguredBuild() {
        // Everything is assembled by hand because this case needs its own client configuration.
        // The section is declared last, so it is destroyed before the engine and the settings it
        // was given.
        QTemporaryDir tmp;
        auto settings = std::make_shared<VestrelSettings>(SettingsValues{}, QString());
        // The placeholders an unconfigured build carries.
        GoogleOAuthConfig placeholder;
        placeholder.clientId = "REPLACE_WITH_YOUR_CLIENT_ID.apps.googleusercontent.com";
        placeholder.clientSecret = "PASTE_YOUR_CLIENT_SECRET_HERE";
        GoogleAuthManager auth(placeholder, GoogleOAuthEndpoints{},
                               std::make_shared<MemoryTokenStore>(), tmp.path());
        GoogleDriveBackend backend(&auth, [] { return QString(); });
        SyncEngine engine(&backend, settings);
        engine.setIndexFolder(tmp.path());
        await(engine.start());
        SyncSection s(&engine, *settings, &_files, [this](const QString& m) { _notices << m; });
        s.show();
        QCOMPARE(s.statusLineText(), QString("Local-only. Sign in to enable Drive sync."));
        // Calling signIn directly gives the test a result to await, so the notice is known to have
        // been delivered before the count is checked.
        await(s.signIn());
        QCOMPARE(_notices.size(), 1);
        // Only the start of the text is fixed, and on a mismatch QVERIFY2 prints the whole notice.
        QVERIFY2(_notices.first().startsWith(
                     "Sign-in failed: Google sync is not available in this build"),
                 qPrintable(_notices.first()));
        QVERIFY(s.signInButton()->isVisible());
        QVERIFY(!s.folderPicker());
    }

    // Folder listing and creation faults show in red in the chooser, which stays usable.
    void chooserFaults_data() {
        // onCreate decides which request meets the fault: the folder listing when false, the
        // creation when true.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("onCreate");
        QTest::newRow("listing refused") << 500 << false;
        QTest::newRow("listing forbidden") << 403 << false;
        QTest::newRow("creation refused") << 500 << true;
    }

    void chooserFaults() {
        QFETCH(int, status);
        QFETCH(bool, onCreate);
        SyncHarness h;
        h.start();
        // For the listing cases the fault must be in place before the dialog exists, or the
        // listing could already have succeeded.
        if (!onCreate)
            h.server.injectFault(1, FakeGoogleServer::Fault::status, status);
        // The dialog deletes itself once it closes.
        QPointer<FolderPickerDialog> dialog = new FolderPickerDialog(h.engine.get());
        // The reference is good only while the dialog lives. Once a creation succeeds, the checks
        // go through the QPointer instead.
        FolderPickerDialog& picker = *dialog;
        picker.show();
        if (!onCreate) {
            QTRY_VERIFY(!picker.errorText().isEmpty());
            // A failed listing leaves the optional unset, which keeps it distinct from a Drive
            // that has no folders.
            QVERIFY(!picker.folders().has_value());
            QVERIFY(!picker.showsExistingFolders());
            QVERIFY(!picker.showsSpinner());
            // The label is found by its object name, so renaming it breaks this test. The colour
            // is read from the palette, so it must be set there.
            auto* label = picker.findChild<QLabel*>("folderError");
            QVERIFY(label->isVisible());
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor("#E5484D"));
            // Clears the fault so that the creation below can go through.
            h.server.heal();
        } else {
            // The listing has to finish first; a fault set earlier would hit it and not the
            // creation.
            QTRY_VERIFY(picker.folders().has_value());
            h.server.injectFault(1, FakeGoogleServer::Fault::status, status);
        }
        // Creating is still possible; a failed creation leaves the dialog open and usable.
        picker.nameField()->setText("Notes");
        picker._create();
        // Checked without running the event loop: _create has to mark the dialog busy and lock the
        // button before it returns, which keeps a second click from creating another folder.
        QVERIFY(picker.isBusy());
        QVERIFY(!picker.createButton()->isEnabled());
        if (onCreate) {
            QTRY_VERIFY(!picker.isBusy());
            QVERIFY(!picker.errorText().isEmpty());
            QVERIFY(picker.isVisible());
            QVERIFY(picker.createButton()->isEnabled());
            QVERIFY(picker.nameField()->isEnabled());
            QVERIFY(picker.cancelButton()->isEnabled());
            // After a failure the dialog stays open and does not delete itself, so the test has
            // to.
            delete dialog;
        } else {
            // A successful creation closes the dialog, which then deletes itself, and the new
            // folder becomes the stored sync folder.
            QTRY_VERIFY(!dialog);
            QCOMPARE(h.settings->syncFolderName, QString("Notes"));
        }
    }

    // Without folders only the create row shows, with "Yorv" filled in; a blank name does
    // nothing.
    void chooserWithoutFolders() {
        SyncHarness h;
        // The harness comes with one folder; moving it to the trash leaves the listing empty.
        h.server.file(h.folderId)->trashed = true;
        h.start();
        QPointer<FolderPickerDialog> dialog = new FolderPickerDialog(h.engine.get());
        FolderPickerDialog& picker = *dialog;
        picker.show();
        QVERIFY(picker.showsSpinner());
        QTRY_VERIFY(picker.folders().has_value());
        // The list has arrived but holds nothing: a set optional with an empty list, unlike the
        // unset one after a failure.
        QVERIFY(picker.folders()->isEmpty());
        QVERIFY(!picker.showsExistingFolders());
        QCOMPARE(picker.nameField()->text(), QString("Yorv"));
        // Taken after the listing is done, so a creation request would be the only reason for the
        // number to rise.
        const int requests = h.server.requestCount();
        picker.nameField()->setText("   ");
        picker._create();
        QVERIFY(!picker.isBusy());
        QCOMPARE(h.server.requestCount(), requests);
        // Nothing was created, so the dialog is still open and has to be deleted here.
        delete dialog;
    }

    // Sync Now ends in "Last synced at …"; the button shows a spinner meanwhile.
    void syncNowEndsInLastSynced() {
        SyncHarness h;
        h.writeLocal("a.md", "alpha");
        h.start();
        auto s = section(h);
        QCOMPARE(s->accountText(), QString("writer@example.com"));
        QVERIFY(s->syncNowButton()->isEnabled());
        QTest::mouseClick(s->syncNowButton(), Qt::LeftButton);
        // No event loop runs between the click and these checks, so the click itself must switch
        // to the spinner. The folder and vault buttons are locked too, so neither can change under
        // a running sync.
        QVERIFY(s->syncButtonShowsSpinner());
        QVERIFY(!s->syncNowButton()->isEnabled());
        QVERIFY(!s->folderButton()->isEnabled());
        QVERIFY(!s->vaultButton()->isEnabled());
        QTRY_COMPARE(h.engine->status(), SyncStatus::idle);
        // The exact date can be expected because the harness's sync time is the same moment as
        // kSynced.
        QCOMPARE(s->statusLineText(), QString("Last synced at Mar 5, 2024 2:07 PM"));
        // The expected colour comes from the section's own theme, not from the fixed colours used
        // for the pure functions.
        QCOMPARE(s->statusDotColor(), VestrelColors::of(s.get()).accent());
        QVERIFY(!s->syncButtonShowsSpinner());
        QVERIFY(h.remote("a.md"));
    }

    // Failures show only in the status displays; the vault is untouched.
    void failuresShowInStatus_data() {
        // The fault column is a word that the test turns into a server action: "drop" breaks the
        // connection, while "revoke" makes the tokens invalid and so ends in the signed-out state.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("chip");
        QTest::newRow("dropped connection") << "drop"
                                            << "Sync failed (Network error). Local files are safe."
                                            << "Offline";
        QTest::newRow("token refused") << "revoke"
                                       << "Sync failed (Token expired) \u2014 sign in again."
                                       << "Sign in";
    }

    void failuresShowInStatus() {
        QFETCH(QString, fault);
        QFETCH(QString, line);
        QFETCH(QString, chip);
        SyncHarness h;
        h.writeLocal("a.md", "alpha");
        h.writeLocal("notes/b.md", "beta");
        h.start();
        // The first sync gives both sides a common base. The edits after it leave one change to
        // upload and one file to download, so the failing sync has work in both directions.
        h.sync();
        h.writeLocal("a.md", "alpha 2");
        h.addRemote("c.md", "gamma");
        // Taken after the local edit, so it includes "alpha 2". If the failed run had downloaded
        // c.md or altered a.md, the comparison at the end would differ.
        const auto before = h.localMap();
        auto s = section(h);
        // The chip is never shown or clicked here. Its look is read directly, so an empty callback
        // is enough.
        SyncChip chipView(h.engine.get(), {});
        if (fault == "drop")
            h.server.injectFault(1, FakeGoogleServer::Fault::dropBefore);
        else
            h.server.revokeAll();
        QTest::mouseClick(s->syncNowButton(), Qt::LeftButton);
        // The click sets the syncing state before it returns, so this wait cannot pass before the
        // sync has begun.
        QTRY_VERIFY(h.engine->status() != SyncStatus::syncing);
        QCOMPARE(s->statusLineText(), line);
        QCOMPARE(chipView.look().label, chip);
        QCOMPARE(s->statusDotColor(), QColor("#E5484D"));
        QVERIFY(_notices.isEmpty());
        QVERIFY(h.messages.isEmpty());
        QCOMPARE(h.localMap(), before);
    }

    // A new, empty vault starts from an empty index: the next sync downloads instead of
    // trashing what the old vault had synced.
    void newVaultTrashesNothing() {
        SyncHarness h;
        h.writeLocal("a.md", "alpha");
        h.writeLocal("b.md", "beta");
        h.start();
        h.sync();
        // These two entries are the danger: kept beside an empty vault, they would read as two
        // files deleted locally, and the next sync would carry the deletions to Drive.
        QCOMPARE(h.engine->index()->size(), 2);
        auto s = section(h);
        // The change stays pending until the picker is answered, so the future is kept and awaited
        // only after the answer. The request itself is queued before the call returns.
        const QFuture<void> changing = s->changeVault();
        QCOMPARE(_files.pickers.size(), 1);
        QCOMPARE(_files.pickers.first().suggestedName, QString("Choose local vault folder"));
        const QString fresh = h.tmp.filePath("fresh");
        QDir().mkpath(fresh);
        // Both calls are needed: addResult supplies the folder, and finish completes the future
        // that changeVault waits for.
        _files.pickers.first().answer->addResult(std::optional<QString>(fresh));
        _files.pickers.first().answer->finish();
        await(changing);
        QCOMPARE(h.settings->syncVaultPath, fresh);
        QCOMPARE(s->vaultText(), "Local vault: " + fresh);
        QCOMPARE(h.engine->index()->size(), 0);
        QVERIFY(s->syncNowButton()->isEnabled());
        QTest::mouseClick(s->syncNowButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(h.engine->status() != SyncStatus::syncing,
                                 yorvtest::budgetMs(20000));
        QCOMPARE(h.engine->status(), SyncStatus::idle);
        QCOMPARE(s->statusLineText(), QString("Last synced at Mar 5, 2024 2:07 PM"));
        QVERIFY(h.remote("a.md"));
        QVERIFY(h.remote("b.md"));
        // Drive moves a file to the trash through a PATCH and removes it through a DELETE, so zero
        // of each shows that the remote copies were left alone.
        QCOMPARE(h.server.countRequests("PATCH"), 0);
        QCOMPARE(h.server.countRequests("DELETE"), 0);
        QCOMPARE(readBytes(fresh + "/a.md"), QByteArray("alpha"));
        QCOMPARE(readBytes(fresh + "/b.md"), QByteArray("beta"));
        // The old vault is untouched.
        QCOMPARE(h.readLocal("a.md"), QByteArray("alpha"));
    }

    // Another Drive folder starts from an empty index as well: nothing local is deleted.
    void otherFolderDeletesNothing() {
        SyncHarness h;
        h.writeLocal("a.md", "alpha");
        h.start();
        h.sync();
        // The new folder is empty on the server. An old entry for a.md would look like a file
        // deleted remotely, and the sync would remove the local copy. With the index emptied, the
        // file is uploaded instead, which gives the one child expected below.
        const QString other = h.server.addFolder("Elsewhere");
        await(h.engine->selectFolder({other, "Elsewhere"}));
        QCOMPARE(h.engine->index()->size(), 0);
        h.sync();
        QCOMPARE(h.readLocal("a.md"), QByteArray("alpha"));
        QCOMPARE(h.server.children(other).size(), 1);
    }

    // The device name is stored as typed (trimmed); a redraw never resets the field meanwhile.
    void deviceNameField() {
        SyncHarness h;
        h.start();
        auto s = section(h);
        QLineEdit* field = s->deviceNameField();
        QCOMPARE(field->text(), QString("LAPTOP"));
        QVERIFY(!field->placeholderText().isEmpty());
        field->setFocus();
        // With everything selected, the first typed character replaces the old name, so the result
        // is not appended to LAPTOP.
        field->selectAll();
        QTest::keyClicks(field, " Desk ");
        QCOMPARE(h.settings->syncDeviceName, QString("Desk"));
        // The signal makes the section redraw. The field keeps its outer spaces although the
        // stored name has none; refilling it from the settings would swallow a space typed between
        // two words, as in "My Desk".
        emit h.engine->changed();
        QCOMPARE(field->text(), QString(" Desk "));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // An emptied field is stored as an empty name and does not bring back the previous one.
        QCOMPARE(h.settings->syncDeviceName, QString());
    }

    // The top-bar button and the chip: hidden while sync is off, each click by the rule.
    void buttonAndChip() {
        SyncHarness h;
        h.writeLocal("a.md", "alpha");
        h.start();
        // Shared by the callbacks of both widgets, so it counts each time either of them asks for
        // the settings.
        int opened = 0;
        SyncStatusButton button(h.engine.get(), [&] { ++opened; });
        SyncChip chip(h.engine.get(), [&] { ++opened; });
        button.show();
        chip.show();
        QVERIFY(button.isVisible());
        QVERIFY(chip.isVisible());
        QCOMPARE(chip.text(), QString("Synced"));
        QCOMPARE(button.toolTip(), QString("Ready \u2014 tap to sync."));
        QVERIFY(chip.toolTip().startsWith("writer@example.com\n"));
        // Idle with a folder: a click syncs; while syncing a click does nothing.
        QTest::mouseClick(&button, Qt::LeftButton);
        // Read straight after the click, without waiting, so the clicks that follow surely fall
        // within the running sync.
        QCOMPARE(h.engine->status(), SyncStatus::syncing);
        QVERIFY(button.showsSpinner());
        const int requests = h.server.requestCount();
        QTest::mouseClick(&chip, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTRY_COMPARE(h.engine->status(), SyncStatus::idle);
        QVERIFY(!button.showsSpinner());
        // The count was taken while the sync was starting, so a higher one shows that the run
        // really talked to the server.
        QVERIFY(h.server.requestCount() > requests);
        QVERIFY(h.remote("a.md"));
        QCOMPARE(button.toolTip(), QString("Last synced at 2:07 PM \u2014 tap to sync."));
        // Neither the starting click nor the two during the sync may have led to the settings.
        QCOMPARE(opened, 0);
        // Needing a folder: the chip and the button open the settings.
        await(h.engine->selectFolder({}));
        QCOMPARE(chip.text(), QString("Pick folder"));
        QTest::mouseClick(&chip, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(opened, 2);
        // Signing out hides both.
        await(h.engine->signOut());
        QVERIFY(!button.isVisible());
        QVERIFY(!chip.isVisible());
    }

    // "Sign out" in the section: the section asks to sign in again, and the top-bar button and
    // the chip take no space; nothing is reported as a failure.
    void signOutHidesButtonAndChip() {
        SyncHarness h;
        h.start();
        auto s = section(h);
        // Neither widget is clicked in this test, so both get empty callbacks.
        SyncStatusButton button(h.engine.get(), {});
        SyncChip chip(h.engine.get(), {});
        button.show();
        chip.show();
        QVERIFY(button.isVisible());
        QVERIFY(chip.isVisible());
        QVERIFY(s->signOutButton()->isVisible());
        QTest::mouseClick(s->signOutButton(), Qt::LeftButton);
        // Signing out finishes asynchronously, and the states below are settled only once the
        // section is no longer busy.
        QTRY_VERIFY(!s->isBusy());
        // A deliberate sign-out ends in disabled, not signedOut. That is why the line reads
        // "Local-only" and both widgets vanish, whereas a refused token leaves the chip's look at
        // "Sign in".
        QCOMPARE(h.engine->status(), SyncStatus::disabled);
        QVERIFY(!button.isVisible());
        QVERIFY(!chip.isVisible());
        QVERIFY(s->signInButton()->isVisible());
        QCOMPARE(s->accountText(), QString("Not signed in"));
        QCOMPARE(s->statusLineText(), QString("Local-only. Sign in to enable Drive sync."));
        QVERIFY(!s->showsFolderRow());
        QVERIFY(_notices.isEmpty());
    }
};

YORV_TEST(SyncViewsTest)

#include "tst_sync_views.moc"
