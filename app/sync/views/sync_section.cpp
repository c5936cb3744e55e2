/*
 * Builds the widget that shows and drives Google Drive sync, and the dialog that lists or creates
 * its folders. Both redraw through a _refresh method, which reads the current data and flags such
 * as _busy and sets texts, visibility and enabled states from them. User actions start engine
 * futures, and whenFinished reduces an outcome to one error pointer for the callback, which then
 * refreshes, reports or closes. In SyncSection, changes in the engine, the settings and the theme
 * lead back to the same _refresh, and a successful sign-in goes on to open the folder dialog.
 */
#include "sync/views/sync_section.h"

#include "platform/file_service.h"
#include "platform/owned_future.h"
#include "settings/vestrel_settings.h"
#include "sync/views/sync_status_look.h"
#include "theme/application_fonts.h"
#include "theme/control_styles.h"
#include "theme/line_icons.h"
#include "theme/progress_ring.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The text of a failure carried by a future.
QString failureText(std::exception_ptr error) {
    // Rethrowing is the way to look inside an exception_ptr; it must not be null here.
    // SyncException derives from std::exception, so its handler has to come first, or its QString
    // message would never be used directly.
    try {
        std::rethrow_exception(error);
    } catch (const SyncException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown failure.");
}

// Runs done(error) once future finishes; error is null on success.
template <typename T>
void whenFinished(QObject* owner, QFuture<T> future, std::function<void(std::exception_ptr)> done) {
    // The callback gets the whole finished future rather than its value, so it also runs for a
    // future that failed or was cancelled.
    onOwner(owner, future).then([done](QFuture<T> finished) {
        std::exception_ptr error;
        try {
            // The future has already finished, so this does not block; it is called because it
            // rethrows an exception stored in the future.
            finished.waitForFinished();
            // A cancelled future without a stored exception would otherwise pass for a success, so
            // it is given an error of its own.
            if (finished.isCanceled())
                throw SyncException(QStringLiteral("The operation was cancelled."));
        } catch (...) {
            error = std::current_exception();
        }
        // Called outside the try block, so that an exception thrown by done is not mistaken for a
        // failure of the operation.
        done(error);
    });
}

// An already finished future, for the calls that have nothing to do; their callers can wait on it
// like on any other.
QFuture<void> readyVoid() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// A one-line label that cuts its text with an ellipsis to the width it is given.
class ElideLabel : public QLabel {
public:
    explicit ElideLabel(QWidget* parent = nullptr) : QLabel(parent) {
        // With the Ignored policy the layout neither asks for the text's width nor stops at it, so
        // a long account name or path cannot widen the window. The minimum below then keeps the
        // label from shrinking to nothing.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    void setFullText(const QString& text) {
        _full = text;
        // The tool tip holds the uncut text, which the label itself may not have room for.
        setToolTip(text);
        _elide();
    }
    QString fullText() const { return _full; }
    QSize sizeHint() const override {
        // Measured from _full, because QLabel holds only the cut text and its own hint would
        // shrink with each cut.
        return QSize(fontMetrics().horizontalAdvance(_full) + 2, QLabel::sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        _elide();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // The cut depends on the font's metrics as well as on the width, so a new font needs a new
        // cut even when the size stays the same.
        if (event->type() == QEvent::FontChange)
            _elide();
    }

private:
    void _elide() { setText(fontMetrics().elidedText(_full, Qt::ElideRight, qMax(0, width()))); }
    // The uncut text. QLabel::text() returns the shortened form, so readers must go through
    // fullText().
    QString _full;
};

QLabel* iconLabel(QWidget* parent, int size) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    return label;
}

void setIcon(QLabel* label, LineIcon icon, const QColor& color) {
    // The icon is drawn as large as the label is wide, which relies on the fixed square size that
    // iconLabel gives. The device pixel ratio is passed along for high-density screens.
    label->setPixmap(lineIcon(icon, color, label->width(), label->devicePixelRatioF()));
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Labels paint with WindowText and input fields with Text; setting both makes the helper work
    // for either.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* textLabel(const QString& text, qreal pixels, QWidget* parent, int weight = 400) {
    auto* label = new QLabel(text, parent);
    QFont font = bodyFont(pixels);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    return label;
}

// The round status dot.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setColor(const QColor& color) {
        _color = color;
        update();
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(rect());
    }

private:
    QColor _color;
};

} // namespace

// ---- FolderPickerDialog ----

FolderPickerDialog::FolderPickerDialog(SyncEngine* engine, QWidget* parent)
    : QDialog(parent), _engine(engine) {
    setObjectName(QStringLiteral("folderPicker"));
    setWindowTitle(QStringLiteral("Choose a Drive sync folder"));
    setFixedWidth(kWidth);
    // Closing deletes the dialog, whether by accept, reject or the window's close button, so a
    // callback that may run later must not count on it still being there.
    setAttribute(Qt::WA_DeleteOnClose);
    const VestrelColors colors = VestrelColors::of(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(0);

    auto* title = textLabel(QStringLiteral("Choose a Drive sync folder"), 18, this, 600);
    column->addWidget(title);
    column->addSpacing(12);

    auto* intro = textLabel(
        QStringLiteral("Pick a folder this app previously created, or make a new one. (With the "
                       "drive.file scope, the app can only use folders it creates \u2014 not "
                       "your whole Drive.)"),
        12, this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(12);

    _errorLabel = textLabel(QString(), 12, this);
    _errorLabel->setObjectName(QStringLiteral("folderError"));
    _errorLabel->setWordWrap(true);
    setTextColor(_errorLabel, syncview::red);
    _errorLabel->setContentsMargins(0, 0, 0, 8);
    column->addWidget(_errorLabel);

    _spinner = new ProgressRing(this, 24, 2.5);
    _spinner->setColor(colors.accent());
    column->addWidget(_spinner, 0, Qt::AlignHCenter);

    _existing = new QWidget(this);
    auto* existing = new QVBoxLayout(_existing);
    existing->setContentsMargins(0, 0, 0, 0);
    existing->setSpacing(0);
    existing->addWidget(textLabel(QStringLiteral("Existing folders"), 11, _existing, 600));
    existing->addSpacing(4);
    _list = new QListWidget(_existing);
    _list->setObjectName(QStringLiteral("folderList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setIconSize(QSize(18, 18));
    _list->setFont(bodyFont(13));
    _list->setMaximumHeight(180);
    _list->setStyleSheet(QStringLiteral("QListWidget{background:transparent;}"
                                        "QListWidget::item{padding:4px 2px;}"));
    _list->setCursor(Qt::PointingHandCursor);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = _list->row(item);
        // Rows are added in the order of _folders, so the row number is also the index of the
        // folder. The checks cover a click for which no matching folder is loaded.
        if (_folders && row >= 0 && row < _folders->size())
            _select(_folders->at(row));
    });
    existing->addWidget(_list);
    auto* divider = new QFrame(_existing);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, colors.hairline());
    divider->setPalette(dividerPalette);
    existing->addWidget(divider);
    column->addWidget(_existing);

    column->addSpacing(4);
    column->addWidget(textLabel(QStringLiteral("Create a new folder"), 11, this, 600));
    column->addSpacing(6);
    auto* createRow = new QHBoxLayout;
    createRow->setSpacing(8);
    _name = new QLineEdit(QStringLiteral("Yorv"), this);
    _name->setObjectName(QStringLiteral("folderName"));
    _name->setPlaceholderText(QStringLiteral("Folder name"));
    _name->setFont(bodyFont(13));
    styleField(_name);
    connect(_name, &QLineEdit::returnPressed, this, &FolderPickerDialog::_create);
    createRow->addWidget(_name, 1);
    _createButton = new QPushButton(QStringLiteral("Create"), this);
    _createButton->setFont(bodyFont(13));
    styleButton(_createButton, ButtonKind::filled);
    connect(_createButton, &QPushButton::clicked, this, &FolderPickerDialog::_create);
    createRow->addWidget(_createButton);
    column->addLayout(createRow);

    column->addSpacing(16);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setFont(bodyFont(13));
    styleButton(_cancel, ButtonKind::text);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(_cancel);
    column->addLayout(actions);

    // Drawn once before loading, so that the spinner is up while the list is on its way. _load
    // refreshes again when it has a result, or at once when there is no engine.
    _refresh();
    _load();
}

void FolderPickerDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // A thin edge keeps the dialog apart from the panel beneath it where the window system
    // draws no frame of its own (and in dark themes, where both are near black).
    QPainter p(this);
    p.setPen(VestrelColors::withOpacity(VestrelColors::of(this).foreground(), 0.18));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height. Without the
    // adjustment the right and bottom edges would fall outside the dialog: at a width of 400 the
    // last column is 399.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool FolderPickerDialog::showsSpinner() const {
    // isVisibleTo tells whether the spinner would show along with the dialog, so the answer is
    // also right before the dialog itself is on screen.
    return _spinner->isVisibleTo(this);
}

bool FolderPickerDialog::showsExistingFolders() const {
    return _existing->isVisibleTo(this);
}

// Loading leaves _busy alone, so a new folder can be created while the list is still being
// fetched. On failure _folders stays unset and _error takes the spinner's place.
void FolderPickerDialog::_load() {
    if (!_engine) {
        _error = QStringLiteral("Sync is not available.");
        _refresh();
        return;
    }
    auto future = _engine->listFolders();
    onOwner(this, future).then([this](QFuture<QList<SyncFolder>> done) {
        try {
            _folders = done.result();
        } catch (...) {
            _error = failureText(std::current_exception());
        }
        _refresh();
    });
}

void FolderPickerDialog::_select(const SyncFolder& folder) {
    // A second click while a request is running is dropped, so one dialog never has two selections
    // or creations under way.
    if (_busy || !_engine)
        return;
    _busy = true;
    _refresh();
    // The guarded pointer turns null if the dialog is deleted while the engine is still working,
    // and the callback then does nothing. _busy is not reset here, because the dialog closes
    // however the selection ends.
    QPointer<FolderPickerDialog> self = this;
    whenFinished<void>(this, _engine->selectFolder(folder), [self](std::exception_ptr) {
        if (self)
            self->accept();
    });
}

void FolderPickerDialog::_create() {
    const QString name = _name->text().trimmed();
    // Both the Enter key in the field and the Create button come here. The name is trimmed first,
    // so one made of spaces counts as empty and is ignored.
    if (name.isEmpty() || _busy || !_engine)
        return;
    _busy = true;
    _refresh();
    whenFinished<SyncFolder>(this, _engine->createFolder(name), [this](std::exception_ptr error) {
        if (!error) {
            accept();
            return;
        }
        // After a failure the dialog stays open with the typed name in place; clearing _busy
        // before the refresh enables the controls for another try.
        _busy = false;
        _error = failureText(error);
        _refresh();
    });
}

void FolderPickerDialog::_refresh() {
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    // The spinner shows only while neither a list nor an error has arrived. A list that arrives
    // empty hides both the spinner and the "Existing folders" part, which leaves the field for a
    // new folder.
    _spinner->setVisible(!_folders && _error.isEmpty());
    const bool hasFolders = _folders && !_folders->isEmpty();
    _existing->setVisible(hasFolders);
    // Refreshes that only change _busy or _error must not rebuild the rows. With three folders the
    // first pass sees 0 against 3 and fills the list; later passes see 3 against 3 and skip it.
    // Comparing counts is enough because the list is loaded once, from the constructor.
    if (hasFolders && _list->count() != _folders->size()) {
        _list->clear();
        const QColor ink = VestrelColors::of(this).foreground();
        for (const SyncFolder& folder : *_folders)
            _list->addItem(
                new QListWidgetItem(QIcon(lineIcon(LineIcon::folder, ink, 18)), folder.name));
        // As tall as its lines, up to 180 pixels; longer lists scroll.
        const int rowHeight = std::max(_list->sizeHintForRow(0), 1);
        // With rows of 26 pixels and no frame, 5 folders give 5 * 26 + 2 = 132 pixels, while 10
        // would give 262 and are held to 180. The lower bound of 1 on the row height covers a size
        // hint of -1.
        _list->setFixedHeight(
            std::min(180, rowHeight * int(_list->count()) + 2 * _list->frameWidth() + 2));
    }
    _list->setEnabled(!_busy);
    _createButton->setEnabled(!_busy);
    _cancel->setEnabled(!_busy);
    _name->setEnabled(!_busy);
    // The dialog takes the height of what it shows now, no more, once the inner layouts
    // have taken the change in.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Wrapped labels make the height depend on the width, hence the question for the
            // height at kWidth. The queued call belongs to this dialog and is dropped if the
            // dialog is deleted first.
            layout()->activate();
            setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                         : layout()->totalSizeHint().height());
        },
        Qt::QueuedConnection);
}

// ---- SyncSection ----

SyncSection::SyncSection(SyncEngine* engine, VestrelSettings& settings, FileService* files,
                         Notify notify, QWidget* parent)
    : QWidget(parent), _engine(engine), _settings(settings), _files(files),
      _notify(std::move(notify)) {
    setObjectName(QStringLiteral("syncSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _intro = textLabel(
        QStringLiteral(
            "Your notes always save on this device first \u2014 instantly, and fully offline. "
            "Google Drive sync is optional: sign in once, pick a folder, and nothing uploads "
            "until you press \"Sync Now\". Only files this app created are ever visible to it "
            "(drive.file scope)."),
        11, this);
    _intro->setWordWrap(true);
    column->addWidget(_intro);
    column->addSpacing(12);

    auto* accountRow = new QHBoxLayout;
    accountRow->setSpacing(0);
    _accountIcon = iconLabel(this, 18);
    accountRow->addWidget(_accountIcon);
    accountRow->addSpacing(8);
    auto* account = new ElideLabel(this);
    account->setFont(bodyFont(13));
    // "Not signed in" stays whole beside the sign-in button, even in a narrow window.
    account->setMinimumWidth(
        account->fontMetrics().horizontalAdvance(QStringLiteral("Not signed in")) + 2);
    // ElideLabel is known only inside this file, so the member has a more general type.
    // accountText and _refresh cast it back, which holds only as long as an ElideLabel is stored
    // here; _folder, _vault and _dot follow the same pattern.
    _account = account;
    accountRow->addWidget(_account, 1);
    _spinner = new ProgressRing(this, 16, 2);
    accountRow->addWidget(_spinner);
    _cancelSignIn = new QPushButton(QStringLiteral("Cancel"), this);
    _cancelSignIn->setFont(bodyFont(13));
    styleButton(_cancelSignIn, ButtonKind::text);
    connect(_cancelSignIn, &QPushButton::clicked, this, &SyncSection::cancelSignIn);
    accountRow->addSpacing(6);
    accountRow->addWidget(_cancelSignIn);
    _signOut = new QPushButton(QStringLiteral("Sign out"), this);
    _signOut->setFont(bodyFont(13));
    styleButton(_signOut, ButtonKind::text);
    // The returned future serves callers that want to wait for the end; the button has no use for
    // it and drops it.
    connect(_signOut, &QPushButton::clicked, this, [this] { signOut(); });
    accountRow->addWidget(_signOut);
    _signIn = new QPushButton(QStringLiteral("Sign in with Google"), this);
    _signIn->setFont(bodyFont(13));
    styleButton(_signIn, ButtonKind::filled);
    connect(_signIn, &QPushButton::clicked, this, [this] { signIn(); });
    accountRow->addWidget(_signIn);
    column->addLayout(accountRow);

    _hint = textLabel(QStringLiteral("A browser window opens for Google sign-in and returns here "
                                     "automatically (secure PKCE flow \u2014 no passwords or keys "
                                     "stored)."),
                      11, this);
    _hint->setWordWrap(true);
    _hint->setContentsMargins(0, 2, 0, 0);
    column->addWidget(_hint);

    _folderRow = new QWidget(this);
    auto* folderRow = new QHBoxLayout(_folderRow);
    folderRow->setContentsMargins(0, 10, 0, 0);
    folderRow->setSpacing(0);
    _folderIcon = iconLabel(_folderRow, 16);
    folderRow->addWidget(_folderIcon);
    folderRow->addSpacing(8);
    auto* folder = new ElideLabel(_folderRow);
    folder->setFont(bodyFont(13));
    _folder = folder;
    folderRow->addWidget(_folder, 1);
    _folderButton = new QPushButton(_folderRow);
    _folderButton->setFont(bodyFont(13));
    styleButton(_folderButton, ButtonKind::text);
    connect(_folderButton, &QPushButton::clicked, this, &SyncSection::pickFolder);
    folderRow->addWidget(_folderButton);
    column->addWidget(_folderRow);

    auto* vaultRow = new QHBoxLayout;
    vaultRow->setContentsMargins(0, 12, 0, 0);
    vaultRow->setSpacing(0);
    _vaultIcon = iconLabel(this, 16);
    vaultRow->addWidget(_vaultIcon);
    vaultRow->addSpacing(8);
    auto* vault = new ElideLabel(this);
    vault->setFont(bodyFont(12.5));
    _vault = vault;
    vaultRow->addWidget(_vault, 1);
    _vaultButton = new QPushButton(QStringLiteral("Change\u2026"), this);
    _vaultButton->setObjectName(QStringLiteral("vaultButton"));
    _vaultButton->setFont(bodyFont(13));
    styleButton(_vaultButton, ButtonKind::text);
    connect(_vaultButton, &QPushButton::clicked, this, [this] { changeVault(); });
    vaultRow->addWidget(_vaultButton);
    column->addLayout(vaultRow);

    column->addSpacing(6);
    _deviceLabel = textLabel(QStringLiteral("Device name (used in conflict-copy names)"), 11, this);
    column->addWidget(_deviceLabel);
    column->addSpacing(4);
    _deviceName = new QLineEdit(_settings.syncDeviceName, this);
    _deviceName->setObjectName(QStringLiteral("deviceName"));
    _deviceName->setPlaceholderText(QSysInfo::machineHostName());
    _deviceName->setFont(bodyFont(13));
    styleField(_deviceName);
    // textEdited fires for the user's typing but not for setText, so the text that _refresh puts
    // into the field is not written back to the settings. The name is compared after trimming, so
    // a typed trailing space causes no update.
    connect(_deviceName, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString name = text.trimmed();
        if (name != _settings.syncDeviceName)
            _settings.update([this, name] { _settings.syncDeviceName = name; });
    });
    column->addWidget(_deviceName);

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 12, 0, 0);
    statusRow->setSpacing(0);
    _dot = new StatusDot(this);
    statusRow->addWidget(_dot, 0, Qt::AlignVCenter);
    statusRow->addSpacing(8);
    _status = textLabel(QString(), 11, this);
    _status->setObjectName(QStringLiteral("syncStatusLine"));
    _status->setWordWrap(true);
    statusRow->addWidget(_status, 1);
    statusRow->addSpacing(8);
    _syncNow = new QPushButton(QStringLiteral("Sync Now"), this);
    _syncNow->setObjectName(QStringLiteral("syncNowButton"));
    _syncNow->setFont(bodyFont(13));
    _syncNow->setIconSize(QSize(16, 16));
    styleButton(_syncNow, ButtonKind::tonal);
    connect(_syncNow, &QPushButton::clicked, this, [this] {
        if (_engine)
            _engine->syncNow();
    });
    // A child of the button and in no layout, so _refresh has to place it by hand.
    _syncSpinner = new ProgressRing(_syncNow, 14, 2);
    statusRow->addWidget(_syncNow);
    column->addLayout(statusRow);
    column->addStretch(1);

    // The section also works without an engine: it then shows the signed-out state, and the sync
    // actions do nothing.
    if (_engine)
        connect(_engine, &SyncEngine::changed, this, &SyncSection::_refresh);
    connect(&_settings, &VestrelSettings::changed, this, &SyncSection::_refresh);
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &SyncSection::_restyle);
    // Sets the colours and then calls _refresh, so this one call also fills in all texts and
    // states for the first time.
    _restyle();
}

bool SyncSection::signedIn() const {
    // An account alone is not enough: the engine may still hold one while its status is signedOut
    // or disabled, and both count as not signed in here.
    return _engine && _engine->account().has_value() &&
           _engine->status() != SyncStatus::signedOut && _engine->status() != SyncStatus::disabled;
}

bool SyncSection::folderChosen() const {
    // Read from the settings and not from the engine, so the answer does not depend on being
    // signed in.
    return !_settings.syncFolderId.isEmpty();
}

QString SyncSection::accountText() const {
    return static_cast<ElideLabel*>(_account)->fullText();
}

QString SyncSection::folderText() const {
    return static_cast<ElideLabel*>(_folder)->fullText();
}

QString SyncSection::vaultText() const {
    return static_cast<ElideLabel*>(_vault)->fullText();
}

QString SyncSection::statusLineText() const {
    return _status->text();
}

QColor SyncSection::statusDotColor() const {
    return static_cast<StatusDot*>(_dot)->color();
}

bool SyncSection::showsHint() const {
    return _hint->isVisibleTo(this);
}

bool SyncSection::showsFolderRow() const {
    return _folderRow->isVisibleTo(this);
}

bool SyncSection::showsSpinner() const {
    return _spinner->isVisibleTo(this);
}

bool SyncSection::syncButtonShowsSpinner() const {
    return _syncSpinner->isVisibleTo(this);
}

// Runs one account action at a time. The returned future carries no error: it finishes normally
// after success, failure and refusal alike, and a failure reaches the user through _notify,
// prefixed with failureLabel.
QFuture<void> SyncSection::_run(std::function<QFuture<void>()> action, const QString& failureLabel,
                                std::function<void()> afterSuccess) {
    // Shared because the callback is stored in a std::function, which must be copyable, while a
    // QPromise can only be moved.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // A second action during a running one is refused without being started; its caller gets a
    // future that has already finished.
    if (_busy) {
        promise->finish();
        return result;
    }
    // Set and shown before action() is called below, so the buttons have already changed when the
    // work begins.
    _busy = true;
    _cancelled = false;
    _refresh();
    QPointer<SyncSection> self = this;
    whenFinished<void>(
        this, action(), [self, failureLabel, afterSuccess, promise](std::exception_ptr error) {
            if (self) {
                // Copied before the reset two lines down, since the test for the message still
                // needs it.
                const bool cancelled = self->_cancelled;
                self->_busy = false;
                self->_cancelled = false;
                // The section leaves its busy state before the message or the follow-up step, so
                // whatever afterSuccess opens finds the controls up to date.
                self->_refresh();
                // A sign-in that the user cancelled also ends in an error, but needs no message.
                if (error && !cancelled && self->_notify)
                    self->_notify(failureLabel + QStringLiteral(": ") + failureText(error));
                if (!error && afterSuccess)
                    afterSuccess();
            }
            // Outside the check on self, so that whoever waits for the result is released even if
            // the section is gone by the time this runs.
            promise->finish();
        });
    return result;
}

QFuture<void> SyncSection::signIn() {
    if (!_engine)
        return readyVoid();
    // The action holds a guarded pointer of its own, so an engine that has been deleted gives a
    // finished future and not a call through a dangling pointer.
    QPointer<SyncEngine> engine = _engine;
    return _run(
        [engine]() -> QFuture<void> {
            if (!engine)
                return readyVoid();
            // _run needs a QFuture<void>, so any value the sign-in future carries is dropped here;
            // the step after success asks the engine for the account.
            return QFuture<void>(engine->signIn());
        },
        QStringLiteral("Sign-in failed"),
        [this] {
            // The folder dialog opens only if an account really came out of the sign-in. Using
            // this is fine here because _run calls the step only while the section exists.
            if (_engine && _engine->account())
                pickFolder();
        });
}

QFuture<void> SyncSection::signOut() {
    if (!_engine)
        return readyVoid();
    QPointer<SyncEngine> engine = _engine;
    return _run([engine] { return engine ? engine->signOut() : readyVoid(); },
                QStringLiteral("Sign out failed"));
}

void SyncSection::cancelSignIn() {
    if (!_busy || !_engine)
        return;
    // Set before the engine is told, because the sign-in may fail at once and the callback in _run
    // reads this flag to keep quiet. _busy stays set until that callback runs.
    _cancelled = true;
    _engine->cancelSignIn();
}

void SyncSection::pickFolder() {
    // One dialog at a time: a request while _picker still points to one is ignored.
    if (!_engine || _picker)
        return;
    _picker = new FolderPickerDialog(_engine, this);
    // open() shows the dialog as modal to its window and returns at once; the outcome comes back
    // through the engine and the settings, not through a return value.
    _picker->open();
}

QFuture<void> SyncSection::changeVault() {
    // The vault must not move while a sync is reading and writing it. This does not go through
    // _run, so choosing a folder shows no spinner and does not block signing in or out.
    if (!_files || (_engine && _engine->status() == SyncStatus::syncing))
        return readyVoid();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    onOwner(this, _files->pickFolder(QStringLiteral("Choose local vault folder")))
        .then([this, promise](QFuture<std::optional<PickedPath>> done) {
            // Stays empty if the choice was dismissed or failed; both leave the stored path as it
            // was. Choosing the current folder again also causes no update.
            std::optional<PickedPath> picked;
            try {
                picked = done.result();
            } catch (...) {
            }
            if (picked && picked->path != _settings.syncVaultPath) {
                const QString path = picked->path;
                _settings.update([this, path] { _settings.syncVaultPath = path; });
            }
            promise->finish();
        });
    return result;
}

// The palettes hold fixed colours that do not follow the theme, so they are set again on each
// theme change. The closing _refresh redraws the icons, which are pixmaps in the old colours.
void SyncSection::_restyle() {
    const VestrelColors colors = VestrelColors::of(this);
    setTextColor(_intro, colors.faint());
    setTextColor(_hint, colors.faint());
    setTextColor(_status, colors.faint());
    setTextColor(_deviceLabel, colors.faint());
    setTextColor(_account, colors.foreground());
    setTextColor(_folder, colors.foreground());
    setTextColor(_vault, colors.foreground());
    _spinner->setColor(colors.accent());
    _syncSpinner->setColor(colors.foreground());
    _refresh();
}

void SyncSection::_refresh() {
    const VestrelColors colors = VestrelColors::of(this);
    // Without an engine a default snapshot stands in, so the status dot and line below need no
    // case of their own.
    const SyncSnapshot sync = _engine ? SyncSnapshot::of(*_engine) : SyncSnapshot{};
    const bool in = signedIn();
    const bool syncing = sync.status == SyncStatus::syncing;

    setIcon(_accountIcon, in ? LineIcon::cloudDone : LineIcon::cloudOff,
            in ? colors.accent() : colors.faint());
    QString account = QStringLiteral("Not signed in");
    if (in) {
        // signedIn() has already established that there is an engine with an account, so both
        // dereferences hold. An empty label still gets a text of its own.
        const QString label = _engine->account()->label;
        account = label.isEmpty() ? QStringLiteral("Signed in") : label;
    }
    static_cast<ElideLabel*>(_account)->setFullText(account);
    // Together _busy and in pick the controls of the account row: busy and signed out shows the
    // spinner with Cancel, busy and signed in the spinner alone, idle and signed in "Sign out",
    // idle and signed out the sign-in button.
    _spinner->setVisible(_busy);
    _cancelSignIn->setVisible(_busy && !in);
    _signOut->setVisible(!_busy && in);
    _signIn->setVisible(!_busy && !in);
    // isVisibleTo and not isVisible: the first refresh runs in the constructor, before the section
    // is on screen, and isVisible would be false there.
    if (_signIn->isVisibleTo(this))
        _signIn->setIcon(QIcon(lineIcon(LineIcon::login, colors.onAccent(), 16)));
    _hint->setVisible(!in);

    _folderRow->setVisible(in);
    const bool chosen = folderChosen();
    setIcon(_folderIcon, LineIcon::folder, chosen ? colors.accent() : colors.faint());
    static_cast<ElideLabel*>(_folder)->setFullText(
        chosen ? QStringLiteral("Sync folder: ") + _settings.syncFolderName
               : QStringLiteral("No sync folder chosen yet"));
    _folderButton->setText(chosen ? QStringLiteral("Change\u2026")
                                  : QStringLiteral("Choose folder\u2026"));
    // The target folder must not change during a sync or while an account action is running.
    _folderButton->setEnabled(!_busy && !syncing);

    setIcon(_vaultIcon, LineIcon::save, colors.faint());
    static_cast<ElideLabel*>(_vault)->setFullText(
        _settings.syncVaultPath.isEmpty()
            ? QStringLiteral("Local vault: Documents/Yorv (default)")
            : QStringLiteral("Local vault: ") + _settings.syncVaultPath);
    // The same conditions under which changeVault would return without doing anything.
    _vaultButton->setEnabled(!syncing && _files);

    // The field is the user's while it has the keyboard; otherwise it shows the stored name.
    if (!_deviceName->hasFocus() && _deviceName->text().trimmed() != _settings.syncDeviceName)
        _deviceName->setText(_settings.syncDeviceName);

    static_cast<StatusDot*>(_dot)->setColor(syncview::statusDotColor(sync, colors));
    _status->setText(syncview::statusLine(sync));
    _syncNow->setEnabled(ready() && !syncing);
    _syncSpinner->setVisible(syncing);
    // Centred by height: a 32-pixel button and a 14-pixel ring give (32 - 14) / 2 = 9. It is
    // worked out on each refresh because the button's height can change with the layout.
    _syncSpinner->move(14, (_syncNow->height() - _syncSpinner->height()) / 2);
    // The spinner stands where the icon would be: the icon gives way while syncing.
    QPixmap icon = lineIcon(LineIcon::sync, colors.foreground(), 16, devicePixelRatioF());
    // The pixmap is made transparent and not removed, so the icon keeps its space and the button's
    // text does not jump when a sync starts or ends.
    if (syncing)
        icon.fill(Qt::transparent);
    _syncNow->setIcon(QIcon(icon));
}
