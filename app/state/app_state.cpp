/*
 * Keeps the list of open tabs with the index of the active one, and moves documents between disk
 * and those tabs. Parsing and serializing for files opened by path or picker and for saves happen
 * off the UI thread, and the results come back through onOwner to change the tabs and send
 * signals. Tabs can open or close meanwhile, so the steps that follow look again before they act.
 * Saves to a known path note a fingerprint of the text first, which lets the watcher tell their
 * echo from an outside change.
 */
#include "state/app_state.h"

#include "editor_core/document/block_id.h"
#include "editor_core/input/transliteration.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"
#include "platform/memory.h"
#include "platform/owned_future.h"
#include "settings/vestrel_settings.h"

#include <QFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString reason(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QFuture<void> done() {
    return QtFuture::makeReadyFuture();
}

// A document's Markdown made on a worker thread, with what the UI thread needs to know of it.
struct Serialized {
    QString markdown;
    quint64 fingerprint = 0;
};

// What a watcher read back from disk.
struct ReadBack {
    QString content;
    quint64 fingerprint = 0;
    VestrelDocument document; // the content read, with the text it was read from
};

QString unsavedEditsWarning(const QString& title) {
    return quoted(title) +
           QStringLiteral(" changed on disk while you have unsaved edits — save to keep yours, or "
                          "reopen to load the external version.");
}

} // namespace

AppState::AppState(FileService& files, TabCallback onDocumentOpened, TabCallback onDocumentSaved,
                   MessageCallback onError, VestrelSettings& settings, QObject* parent)
    : QObject(parent), _files(files), _onDocumentOpened(std::move(onDocumentOpened)),
      _onDocumentSaved(std::move(onDocumentSaved)), _onError(std::move(onError)),
      _settings(settings) {
    // Qt needs this call when the resources sit in a static library, where the linker may drop
    // their own initializer.
    Q_INIT_RESOURCE(state_assets);
    // The default is set first so that cycleTransliteration() has a scheme to switch on even when
    // the settings name none; a stored scheme then replaces it.
    _lastTranslitIndex = defaultTransliterationSchemeIndex();
    _restoreTransliteration();
}

AppState::~AppState() {
    dispose();
}

// Null when no tab is open: closing the last one leaves _activeIndex at -1, and the range check
// covers that.
OpenDocument* AppState::activeTab() const {
    return _activeIndex >= 0 && _activeIndex < _tabs.size() ? _tabs[_activeIndex].get() : nullptr;
}

// The path of a tab is optional, and an empty optional equals no string, so untitled tabs are
// never found here.
AppState::TabPtr AppState::_tabFor(const QString& path) const {
    for (const TabPtr& tab : _tabs)
        if (tab->path == path)
            return tab;
    return nullptr;
}

// Finds the owning pointer of a tab passed by reference, comparing addresses, so that asynchronous
// work can keep the tab alive. Null once the tab has left the list.
AppState::TabPtr AppState::_shared(const OpenDocument& tab) const {
    for (const TabPtr& candidate : _tabs)
        if (candidate.get() == &tab)
            return candidate;
    return nullptr;
}

// The tab must be in _tabs; otherwise indexOf() gives -1 and no tab is active.
void AppState::_activate(const TabPtr& tab) {
    _activeIndex = int(_tabs.indexOf(tab));
    emit activeTabChanged();
    emit changed();
}

// Work started before dispose() can still fail after it, and such late messages are dropped.
void AppState::_report(const QString& message) {
    if (_onError && !_disposed)
        _onError(message);
}

// ----- Start-up and opening -----

QFuture<void> AppState::init(const std::optional<QString>& initialFile) {
    // unwrap() makes the last step wait until openPath() has finished its work, not just until it
    // has been called.
    return onOwner(this, _refreshRecent())
        .then([this, initialFile] { return initialFile ? openPath(*initialFile) : done(); })
        .unwrap()
        .then([this] {
            // Checked only after the initial file was tried. openPath() reports a failure and ends
            // normally, so a file that cannot be read still leaves the user with a document.
            if (_tabs.isEmpty())
                _addUntitledTab();
            emit tabsChanged();
            emit activeTabChanged();
            emit changed();
        });
}

// A failure keeps the previous list and goes no further, so the chains that wait on this, such as
// init() and saveActive(), carry on.
QFuture<void> AppState::_refreshRecent() {
    return onOwner(this, _files.recentFiles())
        .then([this](const QStringList& recent) {
            _recent = recent;
            emit recentChanged();
            emit changed();
        })
        .onFailed([] {});
}

// Failures are swallowed because openPath() returns this future inside its own chain, where an
// error would be reported as a failure to open a file that is already open.
QFuture<void> AppState::_remember(const QString& path) {
    return onOwner(this, _files.addToRecentFiles(path))
        .then([this] { return _refreshRecent(); })
        .unwrap()
        .onFailed([] {});
}

// A path that already has a tab is brought to the front without reading the file. Otherwise the
// path is listed as opening until the document is ready or the load has failed, and the returned
// future also covers the update of the recent list.
QFuture<void> AppState::openPath(const QString& path, const std::optional<QString>& displayName) {
    if (const TabPtr tab = _tabFor(path)) {
        _activate(tab);
        return done();
    }
    // Parsed on the thread that read the file; a large document never stalls the window.
    _setOpening(path, true);
    return onOwner(this, _files.readFile(path).then([path](const QString& content) {
               VestrelDocument document = VestrelDocument::fromMarkdown(content, path);
               releaseFreedMemory(content.size());
               return document;
           }))
        .then([this, path, displayName](const VestrelDocument& document) {
            _setOpening(path, false);
            if (const TabPtr tab = _tabFor(path)) { // opened meanwhile
                _activate(tab);
                return done();
            }
            _openContent(document, path, displayName);
            return _remember(path);
        })
        .unwrap()
        .onFailed([this, path](const std::exception& error) {
            _setOpening(path, false);
            _report(QStringLiteral("Could not open ") + quoted(path) + QStringLiteral(": ") +
                    reason(error));
        });
}

// Removing a path that is not listed sends no signal, so the failure step of openPath() can call
// this even if the success step has already taken the entry out.
void AppState::_setOpening(const QString& path, bool opening) {
    // The same file opened twice at once is listed twice, and finishes twice.
    if (opening)
        _opening.append(path);
    else if (!_opening.removeOne(path))
        return;
    emit openingChanged();
}

// The picker delivers the content along with the path, so only the parsing is left for a worker. A
// cancelled picker ends quietly, and the tab list is searched both before and after parsing
// because another load may add the same path in between.
QFuture<void> AppState::openFromPicker() {
    return onOwner(this, _files.pickAndOpenFile())
        .then([this](const std::optional<FileResult>& picked) {
            if (!picked)
                return done();
            if (const TabPtr tab = _tabFor(picked->path)) {
                _activate(tab);
                return done();
            }
            // A copy, because the worker and the steps after it run when the reference to picked
            // is no longer valid.
            const FileResult file = *picked;
            _setOpening(file.path, true);
            // The chain ends in future() so that this return has the same type as done(); the
            // return types of a lambda must agree.
            return onOwner(this, QtConcurrent::run([file] {
                               VestrelDocument document =
                                   VestrelDocument::fromMarkdown(file.content, file.path);
                               releaseFreedMemory(file.content.size());
                               return document;
                           }))
                .then([this, path = file.path](const VestrelDocument& document) {
                    _setOpening(path, false);
                    if (const TabPtr tab = _tabFor(path)) {
                        _activate(tab);
                        return done();
                    }
                    _openContent(document, path, std::nullopt);
                    return _refreshRecent();
                })
                .unwrap()
                .future();
        })
        .unwrap()
        .onFailed([this](const std::exception& error) {
            _report(QStringLiteral("Could not open file: ") + reason(error));
        });
}

// Parses on the calling thread, so the new tab is there when the call returns and the future
// stands only for the update of the recent list.
QFuture<void> AppState::openExternal(const QString& content, const QString& displayName,
                                     const QString& path) {
    if (const TabPtr tab = _tabFor(path)) {
        _activate(tab);
        return done();
    }
    auto tab = std::make_shared<OpenDocument>(VestrelDocument::fromMarkdown(content, path), path,
                                              displayName);
    _addTab(tab);
    if (_onDocumentOpened)
        _onDocumentOpened(*tab);
    emit tabsChanged();
    emit activeTabChanged();
    emit changed();
    return _remember(path);
}

// The callback runs when the tab is already listed and active but before the signals, so whatever
// it changes on the tab is in place when listeners look.
void AppState::_openContent(const VestrelDocument& document, const QString& path,
                            const std::optional<QString>& displayName) {
    auto tab = std::make_shared<OpenDocument>(document, path, displayName);
    _addTab(tab);
    if (_onDocumentOpened)
        _onDocumentOpened(*tab);
    emit tabsChanged();
    emit activeTabChanged();
    emit changed();
}

// Connects the tab, appends it, makes it active and starts its watch. It sends none of the tab
// signals itself; callers emit them once their own set-up is complete.
void AppState::_addTab(const TabPtr& tab) {
    // A tab's document and caret are their own subject; listeners of changed() hear them too.
    const std::weak_ptr<OpenDocument> weak = tab;
    // The connection lives in the tab's own controller, so a strong pointer captured here would
    // make the tab own itself and never be freed.
    const auto documentChanged = [this, weak] {
        if (const TabPtr alive = weak.lock())
            emit this->documentChanged(alive.get());
        emit changed();
    };
    connect(&tab->controller(), &DocumentController::changed, this, documentChanged);
    connect(&tab->focus(), &BlockFocusController::changed, this, documentChanged);
    tab->controller().setAutosaveDelay(
        // A hand-edited negative delay saves at once: the timer refuses negative intervals.
        [this] {
            // The widening to qint64 comes before the multiplication: a delay of 3,000,000 seconds
            // is 3,000,000,000 ms, too large for a 32-bit int. A setting of 3 gives 3000 and -5
            // gives 0.
            return std::chrono::milliseconds(qint64(std::max(0, _settings.autoSaveDelay)) * 1000);
        });
    // The tab comes in as a reference for the same reason: a shared pointer stored in the tab
    // would keep it alive. autosave() finds the owner through _shared().
    tab->autosaveHandler = [this](OpenDocument& which) { autosave(which); };
    _tabs.append(tab);
    _activeIndex = int(_tabs.size()) - 1;
    _watchTab(tab);
}

// Starts with a heading and an empty paragraph, and puts the caret at the start of that paragraph.
// The tab has no path, so autosave skips it and saveActive() asks where to store it.
void AppState::_addUntitledTab() {
    BlockList blocks = MarkdownParser().parse(QStringLiteral("# Untitled Document")).blocks;
    blocks.append(std::make_shared<ParagraphBlock>(InlineList{}, newBlockId()));
    auto tab = std::make_shared<OpenDocument>(VestrelDocument(blocks));
    _addTab(tab);
    tab->focus().focus(blocks.last()->id(), 0);
}

void AppState::newDocument() {
    _addUntitledTab();
    emit tabsChanged();
    emit activeTabChanged();
    emit changed();
}

void AppState::openWelcome() {
    QFile asset(welcomeAsset);
    if (!asset.open(QIODevice::ReadOnly))
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a lazy proxy, and the conversion to QString does the work. With auto here,
    // hasError() would be asked before anything was decoded.
    const QString text = decoder.decode(asset.readAll());
    if (decoder.hasError())
        return;
    _addTab(std::make_shared<OpenDocument>(VestrelDocument::fromMarkdown(text)));
    emit tabsChanged();
    emit activeTabChanged();
    emit changed();
}

// ----- Tabs -----

void AppState::closeTab(int index) {
    if (index < 0 || index >= _tabs.size())
        return;
    // Holds the tab past removeAt(), which may drop the last other reference to it.
    const TabPtr tab = _tabs[index];
    // Cut before dispose(), so that nothing the tab emits while shutting down reaches listeners
    // that still see it in the list.
    disconnect(&tab->controller(), nullptr, this, nullptr);
    disconnect(&tab->focus(), nullptr, this, nullptr);
    tab->dispose();
    _tabs.removeAt(index);
    // Keeps the same document active where possible: with tab 2 of 0 to 3 active, closing tab 0
    // makes it 1. Closing the active tab leaves the index alone, so its right neighbour takes
    // over; if it was the last, the index steps back, ending at -1 when no tab is left.
    if (index < _activeIndex)
        --_activeIndex;
    else if (_activeIndex >= _tabs.size())
        _activeIndex = int(_tabs.size()) - 1;
    emit tabsChanged();
    emit activeTabChanged();
    emit changed();
}

void AppState::selectTab(int index) {
    if (index < 0 || index >= _tabs.size())
        return;
    // Must come before the index changes, since it works on whatever activeTab() returns.
    flushActiveEdit();
    _activeIndex = index;
    emit activeTabChanged();
    emit changed();
}

void AppState::nextTab() {
    if (_tabs.isEmpty())
        return;
    const int count = int(_tabs.size());
    _activeIndex = ((_activeIndex + 1) % count + count) % count;
    emit activeTabChanged();
    emit changed();
}

void AppState::prevTab() {
    if (_tabs.isEmpty())
        return;
    const int count = int(_tabs.size());
    // In C++ the remainder of a negative number is negative, hence the added count: from tab 0 of
    // 3, -1 % 3 is -1, plus 3 is 2, the last tab.
    _activeIndex = ((_activeIndex - 1) % count + count) % count;
    emit activeTabChanged();
    emit changed();
}

// Has the focused target of the active tab commit what it holds back. Callers do this before they
// read the document or its revision; without a tab or a target nothing happens.
void AppState::flushActiveEdit() {
    if (OpenDocument* tab = activeTab(); tab && tab->focus().activeTarget())
        tab->focus().activeTarget()->commitPending();
}

// ----- Saving -----

namespace {
// What a save of the tab writes from: its blocks, with the text they were read from, so that
// blocks the user has not changed are written as they were read.
VestrelDocument savedForm(const OpenDocument& tab) {
    VestrelDocument snapshot = tab.controller().document();
    snapshot.readSource = tab.readSource;
    return snapshot;
}
} // namespace

// Failures are not handled here but travel on to saveActive() and autosave(), which word their own
// reports.
QFuture<void> AppState::_writeSnapshot(const TabPtr& tab, const QString& path) {
    // The blocks are immutable and the list is shared, not copied: the snapshot costs nothing
    // here, and turning it into Markdown happens on a worker thread.
    const VestrelDocument snapshot = savedForm(*tab);
    return onOwner(this, QtConcurrent::run([snapshot] {
                       Serialized out;
                       out.markdown = MarkdownSerializer().serializePreserving(snapshot);
                       out.fingerprint = OpenDocument::fingerprint(out.markdown);
                       return out;
                   }))
        .then([this, tab, path](const Serialized& out) {
            // Noted before the write starts, because the watcher may report the change before the
            // write's future ends; noted later, the tab's own save could pass for an outside
            // change.
            tab->noteOwnWrite(out.fingerprint);
            return _files.writeFile(path, out.markdown);
        })
        .unwrap();
}

QFuture<void> AppState::saveActive() {
    if (!activeTab())
        return done();
    flushActiveEdit();
    const TabPtr tab = _tabs[_activeIndex];
    // Read after the flush and in the same turn of the event loop as the snapshot below, so the
    // revision describes exactly the text being written.
    const qint64 revision = tab->controller().revision();
    const QString title = tab->title();
    const bool saveAs = !tab->path;

    QFuture<std::optional<PickedPath>> written;
    if (!saveAs) {
        const QString path = *tab->path;
        // The path is wrapped as if it had been picked, so both branches meet in one chain below.
        written = _writeSnapshot(tab, path).then([path] {
            return std::optional<PickedPath>(PickedPath{path, FileService::_basename(path)});
        });
    } else {
        // The content is fixed before the picker appears. Edits made while it is open are not in
        // the file, and the revision check afterwards leaves the tab dirty.
        const VestrelDocument snapshot = savedForm(*tab);
        written =
            onOwner(this, QtConcurrent::run([snapshot] {
                        return MarkdownSerializer().serializePreserving(snapshot).toUtf8();
                    }))
                .then([this, title](const QByteArray& bytes) {
                    return _files.saveWithPicker(
                        title + QStringLiteral(".md"), bytes,
                        {QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt")});
                })
                .unwrap();
    }

    return onOwner(this, written)
        .then([this, tab, revision, saveAs](const std::optional<PickedPath>& saved) {
            if (!saved)
                return done(); // the picker was cancelled
            // The tab may have been closed during the write. The file exists all the same, so
            // onLocalSave and the recent list are served either way.
            if (!tab->isClosed()) {
                if (saveAs) {
                    // Set before _watchTab(), which reads the path to know what to watch.
                    tab->path = saved->path;
                    tab->displayName = saved->name;
                    _watchTab(tab);
                }
                // A new name is news even when an edit during the write keeps the tab dirty.
                if (!tab->controller().markCleanIfUnchanged(revision) && saveAs) {
                    emit documentChanged(tab.get());
                    emit changed();
                }
                if (_onDocumentSaved)
                    _onDocumentSaved(*tab);
            }
            if (onLocalSave)
                onLocalSave(saved->path);
            return _refreshRecent();
        })
        .unwrap()
        .onFailed([this, title](const std::exception& error) {
            _report(QStringLiteral("Could not save ") + quoted(title) + QStringLiteral(": ") +
                    reason(error));
        });
}

QFuture<void> AppState::autosave(OpenDocument& which) {
    // Untitled tabs stop here, so autosave never brings up a picker. The setting is read at this
    // point too, so switching autosave off also stops a save that was already scheduled.
    const TabPtr tab = _shared(which);
    if (!tab || !tab->path || tab->isClosed() || !_settings.autoSave)
        return done();
    // flushActiveEdit() knows only the active tab; called for a background tab it would commit
    // typing in a different document.
    if (tab.get() == activeTab())
        flushActiveEdit();
    // If the revision is 5 here and an edit brings it to 6 before the write ends,
    // markCleanIfUnchanged(5) leaves the tab dirty.
    const qint64 revision = tab->controller().revision();
    const QString path = *tab->path;
    const QString title = tab->title();
    return onOwner(this, _writeSnapshot(tab, path))
        .then([this, tab, revision, path] {
            if (tab->isClosed())
                return;
            tab->controller().markCleanIfUnchanged(revision);
            if (onLocalSave)
                onLocalSave(path);
        })
        .onFailed([this, title](const std::exception& error) {
            _report(QStringLiteral("Autosave failed for ") + quoted(title) + QStringLiteral(": ") +
                    reason(error));
        });
}

// ----- Outside changes -----

void AppState::_watchTab(const TabPtr& tab) {
    // The old watch goes first, so a tab has one at most, and none when it has no path.
    tab->setWatch(nullptr);
    if (!tab->path)
        return;
    // The tab keeps the watch, so the callback refers back to it weakly to avoid a cycle.
    std::weak_ptr<OpenDocument> weak = tab;
    tab->setWatch(_files.watchFile(*tab->path, [this, weak](const FileChangeEvent& event) {
        const TabPtr tab = weak.lock();
        if (tab && !tab->isClosed() && !_disposed)
            _onFileChange(tab, event.kind);
    }));
}

// A deletion is only reported, and the tab keeps its text. Other kinds of change lead to a reload.
void AppState::_onFileChange(const TabPtr& tab, FileChangeKind kind) {
    if (kind == FileChangeKind::deleted) {
        _report(quoted(tab->title()) + QStringLiteral(" was deleted on disk."));
        return;
    }
    _reload(tab, true);
}

// Brings a clean tab up to date with its file. With fromWatcher set, the echo of an own save is
// ignored and unsaved edits lead to a warning; without it, a dirty tab is left alone in silence.
QFuture<void> AppState::_reload(const TabPtr& tab, bool fromWatcher) {
    if (!tab->path)
        return done();
    return onOwner(this, _files.readFile(*tab->path).then([](const QString& content) {
               return ReadBack{content, OpenDocument::fingerprint(content),
                               MarkdownParser().parse(content)};
           }))
        .then([this, tab, fromWatcher](const ReadBack& read) {
            if (tab->isClosed() || _disposed)
                return;
            // The echo of this program's own save: nothing changed.
            if (fromWatcher && tab->isOwnWrite(read.fingerprint))
                return;
            tab->forgetOwnWrites(); // the file has moved on from what was written
            // Asked after the read and not just before it, as the user may have typed in the
            // meantime and loading would discard that.
            if (tab->dirty()) {
                if (fromWatcher)
                    _report(unsavedEditsWarning(tab->title()));
                return;
            }
            tab->controller().loadMarkdown(read.content);
            tab->controller().markClean();
            // Blocks that read the same stay as they were: each now keeps its text as the file
            // has it, so later saves go on writing untouched blocks as they are on disk.
            tab->readSource = readSourceFor(read.document, tab->controller().document().blocks);
        })
        .onFailed([this, tab, fromWatcher] {
            // Reloads fail silently; unsaved edits are still worth the warning.
            if (fromWatcher && !tab->isClosed() && tab->dirty())
                _report(unsavedEditsWarning(tab->title()));
        });
}

// The check for unsaved edits spares a needless read; _reload() repeats it once the content has
// arrived.
QFuture<void> AppState::reloadTabIfClean(const QString& path) {
    const TabPtr tab = _tabFor(path);
    if (!tab || tab->dirty())
        return done();
    return _reload(tab, false);
}

// ----- Scrolling and modes -----

void AppState::scrollToBlock(const QString& id, const std::function<double(qsizetype)>& offsetOf) {
    OpenDocument* tab = activeTab();
    if (!tab)
        return;
    const qsizetype index = tab->controller().indexOf(id);
    // Both checks come before anything moves, so an unknown id or a detached scroll leaves the
    // caret where it was.
    if (index < 0 || !tab->scroll().isAttached())
        return;
    tab->scroll().animateTo(offsetOf(index), scrollAnimationMs, QEasingCurve::OutCubic);
    tab->focus().focus(id, 0);
}

void AppState::toggleReadMode() {
    _readMode = !_readMode;
    if (_readMode)
        if (OpenDocument* tab = activeTab())
            tab->focus().unfocusAll();
    emit modesChanged();
    emit changed();
}

void AppState::toggleSourceMode() {
    // Commits pending typing while the present view still has its focused target, before listeners
    // switch to the other one.
    flushActiveEdit();
    _sourceMode = !_sourceMode;
    emit modesChanged();
    emit changed();
}

void AppState::toggleFocusMode() {
    _focusMode = !_focusMode;
    emit modesChanged();
    emit changed();
}

void AppState::toggleTypewriterMode() {
    _typewriterMode = !_typewriterMode;
    emit modesChanged();
    emit changed();
}

void AppState::toggleOutline() {
    _showOutline = !_showOutline;
    if (_showOutline)
        _showSidebar = true; // the outline lives in the sidebar
    emit modesChanged();
    emit changed();
}

void AppState::toggleSidebar() {
    _showSidebar = !_showSidebar;
    emit modesChanged();
    emit changed();
}

// The base name of the path stands in only when no name is passed; a name that is given is kept
// even if it is empty.
void AppState::setFolder(const QString& path, const std::optional<QString>& name) {
    _folderPath = path;
    _folderName = name ? *name : FileService::_basename(path);
    emit folderChanged();
    emit changed();
}

// ----- Transliteration -----

const TransliterationScheme* AppState::activeScheme() const {
    // An index of -1 means transliteration is off and gives null.
    const auto& schemes = transliterationSchemes();
    return _translitIndex >= 0 && _translitIndex < schemes.size() ? &schemes[_translitIndex]
                                                                  : nullptr;
}

// Sets the fields directly, since nothing needs to be saved back and no listener can be connected
// during construction. A name that matches no scheme leaves transliteration off and the setting as
// it is.
void AppState::_restoreTransliteration() {
    const QString& name = _settings.transliterationLanguage;
    if (name.isEmpty() || name == QStringLiteral("off"))
        return;
    const int index = transliterationSchemeIndex(name);
    if (index < 0)
        return;
    _translitIndex = index;
    _lastTranslitIndex = index;
}

// Accepts -1 for off. Switching off leaves _lastTranslitIndex alone, so cycleTransliteration() can
// bring the scheme back.
void AppState::setTransliteration(int index) {
    if (index < -1 || index >= transliterationSchemes().size())
        return;
    _translitIndex = index;
    if (index >= 0)
        _lastTranslitIndex = index;
    _persistTransliteration();
    emit modesChanged();
    emit changed();
}

// Switches between off and the scheme used last: with scheme 2 active, one call remembers 2 and
// sets -1, and the next returns to 2.
void AppState::cycleTransliteration() {
    if (_translitIndex < 0) {
        _translitIndex = _lastTranslitIndex;
    } else {
        _lastTranslitIndex = _translitIndex;
        _translitIndex = -1;
    }
    _persistTransliteration();
    emit modesChanged();
    emit changed();
}

// Call after _translitIndex has changed. The name is stored and not the index, so the choice
// survives a reordering of the schemes; "off" is what _restoreTransliteration() reads as none.
void AppState::_persistTransliteration() {
    const TransliterationScheme* scheme = activeScheme();
    const QString value = scheme ? scheme->name() : QStringLiteral("off");
    _settings.update([this, value] { _settings.transliterationLanguage = value; });
}

// ----- Shutdown -----

void AppState::dispose() {
    // The destructor calls this as well, so a second call must do nothing.
    if (_disposed)
        return;
    for (const TabPtr& tab : _tabs) {
        disconnect(&tab->controller(), nullptr, this, nullptr);
        disconnect(&tab->focus(), nullptr, this, nullptr);
        tab->dispose();
    }
    _disposed = true;
    // Drops every listener of this object's signals, so work that finishes later emits to no one.
    disconnect(this, nullptr, nullptr, nullptr);
}
