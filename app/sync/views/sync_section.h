#pragma once

#include "sync/sync_engine.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class FileService;
class ProgressRing;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class VestrelSettings;

// The Drive folder chooser: the folders this app made before, and a row to create a new one.
// Opens with the folder list loading; choosing or creating a folder selects it and closes.
class FolderPickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;

    explicit FolderPickerDialog(SyncEngine* engine, QWidget* parent = nullptr);

    // The folders as listed, none until loaded (or after a failed listing).
    const std::optional<QList<SyncFolder>>& folders() const { return _folders; }
    QString errorText() const { return _error; }
    bool isBusy() const { return _busy; }
    bool showsSpinner() const;
    bool showsExistingFolders() const;

    QLineEdit* nameField() const { return _name; }
    QPushButton* createButton() const { return _createButton; }
    QPushButton* cancelButton() const { return _cancel; }
    QListWidget* folderList() const { return _list; }

    // Selects a listed folder, as a click on its line does (ignored while busy).
    void _select(const SyncFolder& folder);
    // Creates the folder named in the field, as "Create" does.
    void _create();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _load();
    void _refresh();

    QPointer<SyncEngine> _engine;
    std::optional<QList<SyncFolder>> _folders;
    QString _error;
    bool _busy = false;

    QLabel* _errorLabel = nullptr;
    ProgressRing* _spinner = nullptr;
    QWidget* _existing = nullptr;
    QListWidget* _list = nullptr;
    QLineEdit* _name = nullptr;
    QPushButton* _createButton = nullptr;
    QPushButton* _cancel = nullptr;
};

// The Sync tab: sign in and out, the Drive folder, the local vault, the device name and "Sync
// Now", with a status line and dot. Redraws whenever the engine or the settings change.
class SyncSection : public QWidget {
    Q_OBJECT
public:
    // Shows a failure as an error notice at the bottom of the window.
    using Notify = std::function<void(const QString& message)>;

    SyncSection(SyncEngine* engine, VestrelSettings& settings, FileService* files, Notify notify,
                QWidget* parent = nullptr);

    bool isBusy() const { return _busy; }
    bool signedIn() const;
    bool folderChosen() const;
    bool ready() const { return signedIn() && folderChosen(); }

    // The texts as shown (whole, before any ellipsis).
    QString accountText() const;
    QString folderText() const;
    QString vaultText() const;
    QString statusLineText() const;
    QColor statusDotColor() const;
    bool showsHint() const;
    bool showsFolderRow() const;
    bool showsSpinner() const;
    bool syncButtonShowsSpinner() const;

    QPushButton* signInButton() const { return _signIn; }
    QPushButton* signOutButton() const { return _signOut; }
    QPushButton* cancelSignInButton() const { return _cancelSignIn; }
    QPushButton* folderButton() const { return _folderButton; }
    QPushButton* vaultButton() const { return _vaultButton; }
    QPushButton* syncNowButton() const { return _syncNow; }
    QLineEdit* deviceNameField() const { return _deviceName; }
    // The open folder chooser, if any.
    FolderPickerDialog* folderPicker() const { return _picker; }

    // The actions behind the buttons.
    QFuture<void> signIn();
    QFuture<void> signOut();
    void cancelSignIn();
    void pickFolder();
    QFuture<void> changeVault();

private:
    QFuture<void> _run(std::function<QFuture<void>()> action, const QString& failureLabel,
                       std::function<void()> afterSuccess = {});
    void _refresh();
    void _restyle();

    QPointer<SyncEngine> _engine;
    VestrelSettings& _settings;
    FileService* _files;
    Notify _notify;
    bool _busy = false;
    bool _cancelled = false;
    QPointer<FolderPickerDialog> _picker;

    QLabel* _intro = nullptr;
    QLabel* _accountIcon = nullptr;
    QLabel* _account = nullptr;
    ProgressRing* _spinner = nullptr;
    QPushButton* _cancelSignIn = nullptr;
    QPushButton* _signOut = nullptr;
    QPushButton* _signIn = nullptr;
    QLabel* _hint = nullptr;
    QWidget* _folderRow = nullptr;
    QLabel* _folderIcon = nullptr;
    QLabel* _folder = nullptr;
    QPushButton* _folderButton = nullptr;
    QLabel* _vaultIcon = nullptr;
    QLabel* _vault = nullptr;
    QPushButton* _vaultButton = nullptr;
    QLabel* _deviceLabel = nullptr;
    QLineEdit* _deviceName = nullptr;
    QWidget* _dot = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _syncNow = nullptr;
    ProgressRing* _syncSpinner = nullptr;
};
