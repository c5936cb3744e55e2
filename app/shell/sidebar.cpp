/*
 * Runs the side panel, which shows the outline, the recent files or a folder tree. The application
 * state decides which one: its signals lead to _redraw, which flattens the chosen data into row
 * items and hands them to a SidebarList that reuses its row widgets. Folder contents arrive
 * asynchronously through futures and are kept in _rootEntries for the open folder and
 * _listingCache for subfolders; each arrival redraws. Root listings are numbered so a late answer
 * cannot replace a newer one.
 */
#include "shell/sidebar.h"

#include "platform/owned_future.h"

#include "shell/outline_view.h"
#include "state/app_state.h"
#include "theme/glass_icon_button.h"
#include "theme/glass_panel.h"
#include "theme/vestrel_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

using VC = VestrelColors;

namespace {

const QString noFilesMessage = QStringLiteral("No markdown or text files in this folder.");
const QString noRecentMessage =
    QStringLiteral("No recent files.\nOpen a folder or a file to begin.");

QColor faintOf(const VestrelColors& colors) {
    return VC::withOpacity(colors.foreground(), 0.68);
}

// Strict percent-decoding of a URI component: fails on a malformed escape or on bytes that
// are not UTF-8.
std::optional<QString> decodeComponent(const QString& text) {
    // Decoding works on bytes because one character may span several escapes: %C3%A9 yields two
    // bytes that only together form one letter.
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Two characters must follow the percent sign. In "%41" the index 0 + 2 is below the size
        // 3 and passes; in "a%4" 1 + 2 reaches it and fails.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        bool ok = false;
        const int value = utf8.mid(i + 1, 2).toInt(&ok, 16);
        // The number parser alone is too lenient, since it also accepts a sign as in "+5", so both
        // characters are checked to be hex digits.
        if (!ok || !std::isxdigit(uchar(utf8.at(i + 1))) || !std::isxdigit(uchar(utf8.at(i + 2))))
            return std::nullopt;
        bytes.append(char(value));
        // Skips the two digits; the loop itself steps past the percent sign.
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a further call. The conversion happens when the result is assigned to the string, so
    // hasError has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Without the separator lastIndexOf gives -1, so the whole text is returned; a separator at the
// very end gives an empty string.
QString afterLast(const QString& text, QChar separator) {
    return text.mid(text.lastIndexOf(separator) + 1);
}

} // namespace

// ---- SidebarList ----

SidebarList::SidebarList(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    auto* host = new QWidget;
    host->setAutoFillBackground(false);
    // The order of items is fixed and used by index elsewhere: stretch at 0, caption at 1, rows
    // from 2, then the message and the closing stretch.
    _layout = new QVBoxLayout(host);
    _layout->setContentsMargins(6, 8, 6, 8);
    _layout->setSpacing(1);
    _layout->addStretch(0); // above everything; grows to centre a lone message
    _caption = new ElidedLabel({}, host);
    _caption->setTextFont(panelFont(11, QFont::Normal, 1));
    _caption->setContentsMargins(8, 4, 8, 6);
    _caption->hide();
    _layout->addWidget(_caption);
    _message = new QLabel(host);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setFont(panelFont(13));
    _message->setContentsMargins(12, 16, 12, 16);
    _message->hide();
    _layout->addWidget(_message);
    _layout->addStretch(1);
    _scroll->setWidget(host);
    host->setAutoFillBackground(false); // setWidget turned it on; the glass shows through
}

void SidebarList::setRows(const QList<SidebarRow::Item>& items,
                          const std::function<void(const SidebarRow::Item&)>& onTap) {
    QWidget* host = _scroll->widget();
    // Lines are reused in place; only the count changes by creating or deleting at the end.
    while (_rows.size() > items.size()) {
        // Later: the line may be the one whose click caused this redraw.
        SidebarRow* row = _rows.takeLast();
        row->hide();
        row->deleteLater();
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        const SidebarRow::Item& item = items.at(i);
        // Captures its own copies of the callback and the item, since the click comes long after
        // the caller's list may be gone.
        auto tap = [onTap, item] { onTap(item); };
        if (i < _rows.size()) {
            _rows.at(i)->setItem(item);
            _rows.at(i)->setOnTap(tap);
        } else {
            // The rows already placed fill slots 2 to i + 1, so the new one follows them and stays
            // ahead of the message and of any hidden row still awaiting deletion.
            auto* row = new SidebarRow(item, tap, host);
            // After the top stretch and the caption.
            _layout->insertWidget(2 + int(i), row);
            _rows.append(row);
        }
    }
}

void SidebarList::setCaption(const QString& caption) {
    _caption->setText(caption);
    _caption->setVisible(!caption.isEmpty());
    // The colour is set on every call because a theme change reaches the caption only through a
    // redraw.
    _caption->setColor(faintOf(VC::of(this)));
}

// Call this after setRows and setCaption: whether the message stands alone is read from the rows
// and caption as they are now. Alone, the top stretch gets the same factor as the bottom one,
// which centres the message; otherwise it collapses to zero.
void SidebarList::setMessage(const QString& message) {
    _message->setText(message);
    _message->setVisible(!message.isEmpty());
    QPalette palette = _message->palette();
    palette.setColor(QPalette::WindowText, faintOf(VC::of(this)));
    _message->setPalette(palette);
    // A message standing alone sits in the middle of the panel.
    const bool alone = !message.isEmpty() && _rows.isEmpty() && _caption->text().isEmpty();
    _layout->setStretch(0, alone ? 1 : 0);
}

QString SidebarList::caption() const {
    // Asks for visibility relative to this list, so the caption is reported even while the list or
    // the whole window is hidden.
    return _caption->isVisibleTo(this) ? _caption->text() : QString();
}

QString SidebarList::message() const {
    return _message->isVisibleTo(this) ? _message->text() : QString();
}

// ---- Sidebar ----

Sidebar::Sidebar(AppState& state, FileService& files, QWidget* parent)
    : QWidget(parent), _state(state), _files(files) {
    setFixedWidth(panelWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // _header creates the title and the buttons that _redraw writes to, so it has to run before
    // the first _redraw at the end of this constructor.
    column->addWidget(_header());
    column->addWidget(new HairlineDivider(Qt::Horizontal, content));

    _stack = new QStackedWidget(content);
    _outline = new OutlineView(_state, _stack);
    _recentList = new SidebarList(_stack);
    _treeList = new SidebarList(_stack);
    _stack->addWidget(_outline);
    _stack->addWidget(_recentList);
    _stack->addWidget(_treeList);
    column->addWidget(_stack, 1);

    _panel = new GlassPanel(content, this);
    _panel->setBorderRadius(0);
    _panel->setBlur(0);
    _panel->setOpacity(0.6);
    _panel->setBorder(GlassBorder::hairline(Qt::RightEdge));
    outer->addWidget(_panel);

    // Each of these signals redraws the whole panel; rows with an equal item skip their repaint,
    // which keeps this cheap.
    connect(&_state, &AppState::tabsChanged, this, &Sidebar::_redraw);
    connect(&_state, &AppState::activeTabChanged, this, &Sidebar::_redraw);
    connect(&_state, &AppState::modesChanged, this, &Sidebar::_redraw);
    connect(&_state, &AppState::recentChanged, this, &Sidebar::_redraw);
    connect(&_state, &AppState::folderChanged, this, &Sidebar::_redraw);
    // Of a document's changes only a new path shows here (the recent list marks the active
    // file); typing redraws nothing.
    connect(&_state, &AppState::documentChanged, this, [this](OpenDocument* tab) {
        if (tab == _state.activeTab() && tab->path != _drawnPath)
            _redraw();
    });
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &Sidebar::_redraw);
    _redraw();
}

Sidebar::~Sidebar() = default;

// The header is returned without a parent; adding it to the column layout gives it one and with
// that an owner.
QWidget* Sidebar::_header() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 12, 8, 8);
    row->setSpacing(0);
    _title = new ElidedLabel(QStringLiteral("Yorv"), header);
    _title->setTextFont(panelFont(16, QFont::Bold));
    row->addWidget(_title, 1);
    _outlineButton = new GlassIconButton(
        panelIcon(PanelIcon::list), tr("Show outline"), [this] { _state.toggleOutline(); }, false,
        header);
    _refreshButton = new GlassIconButton(
        panelIcon(PanelIcon::refresh), tr("Refresh file list"), [this] { refresh(); }, false,
        header);
    _openFolderButton = new GlassIconButton(
        panelIcon(PanelIcon::openFolder), tr("Open folder"), [this] { pickFolder(); }, false,
        header);
    row->addWidget(_outlineButton);
    row->addWidget(_refreshButton);
    row->addWidget(_openFolderButton);
    return header;
}

// Folders pass even when they hold no matching file, because their content may not be listed yet.
// File names are compared in lower case, so NOTES.MD is shown.
bool Sidebar::_isVisible(const FolderEntry& entry) {
    if (entry.isDirectory)
        return true;
    const QString name = entry.name.toLower();
    return name.endsWith(QLatin1String(".md")) || name.endsWith(QLatin1String(".markdown")) ||
           name.endsWith(QLatin1String(".txt"));
}

QString Sidebar::_recentLabel(const QString& path) {
    if (path.startsWith(QLatin1String("content://"))) {
        // The last segment is a percent-encoded document id: primary%3ADocs%2Fnote.md decodes to
        // primary:Docs/note.md and is cut to note.md. The cut at the colon covers ids without a
        // folder, such as primary:note.md. If decoding fails, the raw path goes through the same
        // cuts.
        const std::optional<QString> decoded = decodeComponent(afterLast(path, QLatin1Char('/')));
        QString label = decoded.value_or(path);
        label.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return afterLast(afterLast(label, QLatin1Char('/')), QLatin1Char(':'));
    }
    QString label = path;
    // Treats both separators alike, so C:\docs\a.md and /docs/a.md both give a.md.
    label.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return afterLast(label, QLatin1Char('/'));
}

// Derived from the state on each call and never stored, so it cannot drift from it. The outline
// wins over an open folder, and the recent files appear only without a folder.
Sidebar::Body Sidebar::body() const {
    if (_state.showOutline())
        return Body::outline;
    return _state.folderPath() ? Body::tree : Body::recents;
}

// Only the lists have SidebarRow lines; in outline mode the result is empty.
QList<SidebarRow*> Sidebar::rows() const {
    switch (body()) {
    case Body::tree:
        return _treeList->rows();
    case Body::recents:
        return _recentList->rows();
    case Body::outline:
        break;
    }
    return {};
}

QString Sidebar::caption() const {
    return body() == Body::tree      ? _treeList->caption()
           : body() == Body::recents ? _recentList->caption()
                                     : QString();
}

QString Sidebar::message() const {
    switch (body()) {
    case Body::tree:
        return _treeList->message();
    case Body::recents:
        return _recentList->message();
    case Body::outline:
        return _outline->message();
    }
    return {};
}

void Sidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_firstListingScheduled)
        return;
    // Set once for the life of the panel. It also opens the way for _redraw to start listings
    // itself, which it does not do before the panel is first shown.
    _firstListingScheduled = true;
    // After the first frame: the panel appears at once and the folder fills in when listed.
    QTimer::singleShot(0, this, [this] { _reloadFolder(); });
}

// Does nothing when the panel is hidden again, no folder is open, entries are present, a listing
// is running, or this folder was already listed. The last check keeps a folder that turned out
// empty from being read again.
QFuture<void> Sidebar::_reloadFolder() {
    if (!isVisible() || !_state.folderPath() || !_rootEntries.isEmpty() || _rootInFlight ||
        _listedFolder == _state.folderPath())
        return QtFuture::makeReadyFuture();
    return _listRoot(*_state.folderPath());
}

QFuture<void> Sidebar::_listRoot(const QString& path) {
    // Opening folder A and then B gives them numbers 1 and 2. If A answers last, 1 no longer
    // matches and its entries are dropped; _rootInFlight is left alone because it then speaks for
    // the newer listing.
    const int generation = ++_rootGeneration;
    _rootInFlight = true;
    return onOwner(this, _files.listFolder(path))
        .then([this, generation, path](QFuture<QList<FolderEntry>> f) {
            if (generation != _rootGeneration)
                return; // a newer listing of the open folder is on its way
            _rootInFlight = false;
            // Recorded even when the listing fails or is empty, and before _redraw. Otherwise
            // _redraw would see no entries and an unlisted folder and start the same listing
            // again, over and over.
            _listedFolder = path;
            QList<FolderEntry> entries;
            try {
                // The continuation takes the future rather than its value, so it also runs on
                // failure; result() rethrows the error here.
                entries = f.result();
            } catch (...) {
                // An unreadable folder shows as one without files.
            }
            _rootEntries = entries;
            _rootListed = true;
            _redraw();
        });
}

QFuture<void> Sidebar::refresh() {
    if (!_state.folderPath())
        return QtFuture::makeReadyFuture();
    // Closed folders lose their cached content too and are read again when next opened. The
    // folders still open show no children until their fresh listings arrive.
    _listingCache.clear();
    // The root is listed first and the open subfolders after it. The continuation returns a future
    // of its own, and unwrap makes the caller's future finish only when those listings are done.
    return onOwner(this, _listRoot(*_state.folderPath()))
        .then([this] { return _relistOpenFolders(); })
        .unwrap();
}

QFuture<void> Sidebar::_relistOpenFolders() {
    // Folders left open keep showing their content, listed afresh.
    QList<QFuture<void>> listings;
    // Iterates over a copy because a failed listing removes its folder from _openFolders.
    const QSet<QString> open = _openFolders;
    for (const QString& path : open) {
        _listing.insert(path);
        listings.append(onOwner(this, _files.listFolder(path))
                            .then([this, path](QFuture<QList<FolderEntry>> f) {
                                _listing.remove(path);
                                try {
                                    _listingCache.insert(path, f.result());
                                } catch (...) {
                                    _openFolders.remove(path); // gone or unreadable now
                                }
                                // Redraws per folder, so quick folders fill in without waiting for
                                // slow ones.
                                _redraw();
                            }));
    }
    if (listings.isEmpty())
        return QtFuture::makeReadyFuture();
    // Each listing catches its own error, so one unreadable folder does not spoil the others; the
    // combined result is reduced to a plain completion signal.
    return QtFuture::whenAll(listings.begin(), listings.end()).then([](const auto&) {});
}

QFuture<void> Sidebar::pickFolder() {
    return onOwner(this, _files.pickFolder())
        .then([this](std::optional<PickedPath> picked) -> QFuture<void> {
            // Cancelling the picker leaves the open folder and its listings as they were.
            if (!picked)
                return QtFuture::makeReadyFuture();
            _openFolders.clear();
            _listingCache.clear();
            // Emptying this set also disowns subfolder listings begun by _toggleFolder for the old
            // folder: when they arrive they no longer find their path and return.
            _listing.clear();
            _rootEntries.clear();
            // Holds back the message about missing files until the new folder has really been
            // listed.
            _rootListed = false;
            // The listing starts before the state changes. The change can lead to _redraw, which
            // lists a folder without entries by itself unless _rootInFlight is already set.
            QFuture<void> listing = _listRoot(picked->path);
            _state.setFolder(picked->path, picked->name);
            return listing;
        })
        .unwrap();
}

QFuture<void> Sidebar::_toggleFolder(const QString& path) {
    // remove() reports whether the path was there, so one call both tests for an open folder and
    // closes it. Its cached listing stays, which makes opening it again immediate.
    if (_openFolders.remove(path)) {
        _redraw();
        return QtFuture::makeReadyFuture();
    }
    if (_listing.contains(path))
        return QtFuture::makeReadyFuture(); // opens when its listing arrives
    if (_listingCache.contains(path)) {
        _openFolders.insert(path);
        _redraw();
        return QtFuture::makeReadyFuture();
    }
    _listing.insert(path);
    return onOwner(this, _files.listFolder(path)).then([this, path](QFuture<QList<FolderEntry>> f) {
        if (!_listing.remove(path))
            return; // a new folder was opened meanwhile
        try {
            _listingCache.insert(path, f.result());
        } catch (...) {
            // Not cached: the next click tries again.
        }
        _openFolders.insert(path);
        _redraw();
    });
}

// Appends a folder and then, if it is open, its visible children one level deeper, giving the rows
// in the order they are shown. Open folders inside a closed one are skipped but stay in
// _openFolders, so they reappear open when the parent is opened again.
void Sidebar::_buildEntry(const FolderEntry& entry, int depth, QList<SidebarRow::Item>& out) const {
    if (!entry.isDirectory) {
        const OpenDocument* tab = _state.activeTab();
        // A tab without a path, or no tab at all, marks no row as active.
        const bool active = tab && tab->path && *tab->path == entry.path;
        out.append({PanelIcon::document, entry.name, depth, active, entry.path});
        return;
    }
    const bool open = _openFolders.contains(entry.path);
    out.append(
        {open ? PanelIcon::folderOpen : PanelIcon::folder, entry.name, depth, false, entry.path});
    if (!open)
        return;
    // An open folder whose listing is not cached yields an empty list here and so just shows no
    // children.
    for (const FolderEntry& child : _listingCache.value(entry.path))
        if (_isVisible(child))
            _buildEntry(child, depth + 1, out);
}

// An item has no folder flag, so its icon tells folders from files. Rows of the tree pass on the
// listed name, while a recent row has only a label derived from its path and passes the path
// alone.
void Sidebar::_tap(const SidebarRow::Item& item) {
    if (body() == Body::recents) {
        _state.openPath(item.key);
    } else if (item.icon == PanelIcon::folder || item.icon == PanelIcon::folderOpen) {
        _toggleFolder(item.key);
    } else {
        _state.openPath(item.key, item.label);
    }
}

void Sidebar::_fileTree() {
    const std::optional<QString>& name = _state.folderName();
    _treeList->setCaption(name ? name->toUpper() : QString());
    QList<SidebarRow::Item> items;
    for (const FolderEntry& entry : std::as_const(_rootEntries))
        if (_isVisible(entry))
            _buildEntry(entry, 0, items);
    _treeList->setRows(items, [this](const SidebarRow::Item& item) { _tap(item); });
    // An empty tree before the listing arrives shows no message, so the panel does not claim the
    // folder has no files while it is still being read.
    _treeList->setMessage(items.isEmpty() && _rootListed ? noFilesMessage : QString());
}

void Sidebar::_recents() {
    const QStringList& recent = _state.recent();
    const OpenDocument* tab = _state.activeTab();
    QList<SidebarRow::Item> items;
    for (const QString& path : recent) {
        const bool active = tab && tab->path && *tab->path == path;
        items.append({PanelIcon::document, _recentLabel(path), 0, active, path});
    }
    // With no recent files the caption is left empty, which lets the message count as standing
    // alone and be centred.
    _recentList->setCaption(recent.isEmpty() ? QString() : QStringLiteral("RECENT"));
    _recentList->setRows(items, [this](const SidebarRow::Item& item) { _tap(item); });
    _recentList->setMessage(recent.isEmpty() ? noRecentMessage : QString());
}

// Brings the header and the current body in line with the state. Only the list being shown is
// refilled; the other keeps its old rows until a later redraw selects it.
void Sidebar::_redraw() {
    const OpenDocument* active = _state.activeTab();
    // Remembered so that the documentChanged handler can tell a changed path from mere typing.
    _drawnPath = active ? active->path : std::nullopt;
    const VestrelColors colors = VC::of(this);
    _title->setColor(colors.foreground());

    const bool outline = _state.showOutline();
    _outlineButton->setIcon(panelIcon(outline ? PanelIcon::listFilled : PanelIcon::list));
    _outlineButton->setTooltipText(outline ? tr("Show files") : tr("Show outline"));
    _outlineButton->setActive(outline);
    // Refreshing concerns folder listings, so the button appears only while the tree is on show.
    _refreshButton->setVisible(!outline && _state.folderPath().has_value());

    switch (body()) {
    case Body::outline:
        _stack->setCurrentWidget(_outline);
        break;
    case Body::recents:
        _stack->setCurrentWidget(_recentList);
        _recents();
        break;
    case Body::tree:
        _stack->setCurrentWidget(_treeList);
        _fileTree();
        // A folder set while the panel showed no entries (the recent list, say) is listed
        // now; one set over listed entries waits for a refresh.
        if (_firstListingScheduled && _rootEntries.isEmpty() && !_rootInFlight &&
            _listedFolder != _state.folderPath())
            _listRoot(*_state.folderPath());
        break;
    }
    // Emitted last, when rows(), caption() and message() already give the new content.
    emit redrawn();
}
