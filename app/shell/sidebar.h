#pragma once

#include "platform/file_service.h"
#include "shell/panel_widgets.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QWidget>

class AppState;
class GlassIconButton;
class GlassPanel;
class OutlineView;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// A scrolling column of sidebar lines under an optional caption, with an optional message.
class SidebarList : public QWidget {
    Q_OBJECT
public:
    explicit SidebarList(QWidget* parent = nullptr);

    // Shows exactly these lines, reusing the line widgets of lines that stay.
    void setRows(const QList<SidebarRow::Item>& items,
                 const std::function<void(const SidebarRow::Item&)>& onTap);
    void setCaption(const QString& caption);
    void setMessage(const QString& message);

    QList<SidebarRow*> rows() const { return _rows; }
    QString caption() const;
    QString message() const;

private:
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _layout = nullptr;
    ElidedLabel* _caption = nullptr;
    QLabel* _message = nullptr;
    QList<SidebarRow*> _rows;
};

// The side panel: the outline of the active document, the tree of the open folder or the
// recent files. Folders open and close in place; each folder is listed through the file
// service the first time it is opened and its listing is kept until a refresh or a new folder.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 260;

    enum class Body { outline, recents, tree };

    Sidebar(AppState& state, FileService& files, QWidget* parent = nullptr);
    ~Sidebar() override;

    // Files count when their name ends with ".md", ".markdown" or ".txt" (any case); folders
    // always count.
    static bool _isVisible(const FolderEntry& entry);
    // The name shown for a recent path: its last segment; for a content address
    // ("content://…"), the decoded last segment without any "…:" prefix.
    static QString _recentLabel(const QString& path);

    // Opens a closed folder (listing it the first time) or closes an open one.
    QFuture<void> _toggleFolder(const QString& path);
    // The first listing of the open folder, once the panel has been drawn.
    QFuture<void> _reloadFolder();
    // Lists the open folder again and forgets the cached listings of its subfolders.
    QFuture<void> refresh();
    // Asks for a folder, makes it the application's folder and lists it.
    QFuture<void> pickFolder();

    Body body() const;
    const QList<FolderEntry>& rootEntries() const { return _rootEntries; }
    bool isFolderOpen(const QString& path) const { return _openFolders.contains(path); }
    bool hasCachedListing(const QString& path) const { return _listingCache.contains(path); }
    // The lines of the list shown now (tree or recent files).
    QList<SidebarRow*> rows() const;
    QString caption() const;
    QString message() const;
    GlassIconButton* outlineButton() const { return _outlineButton; }
    GlassIconButton* refreshButton() const { return _refreshButton; }
    GlassIconButton* openFolderButton() const { return _openFolderButton; }
    OutlineView* outlineView() const { return _outline; }

signals:
    // The folder tree or the recent list was redrawn.
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _header();
    void _redraw();
    void _fileTree();
    void _recents();
    void _buildEntry(const FolderEntry& entry, int depth, QList<SidebarRow::Item>& out) const;
    void _tap(const SidebarRow::Item& item);
    QFuture<void> _listRoot(const QString& path);
    QFuture<void> _relistOpenFolders();

    AppState& _state;
    FileService& _files;

    QList<FolderEntry> _rootEntries;
    QSet<QString> _openFolders;
    QHash<QString, QList<FolderEntry>> _listingCache;
    // Folders whose listing is on its way (a second click waits for it).
    QSet<QString> _listing;
    // Only the newest listing of the open folder is used.
    int _rootGeneration = 0;
    // False until the open folder's first listing arrived, so that an empty-folder message
    // never flashes while it is on its way.
    bool _rootListed = false;
    // The folder the root entries were listed from, and whether a root listing is on its way.
    std::optional<QString> _listedFolder;
    // The active tab's path when last drawn: the recent list marks that file.
    std::optional<QString> _drawnPath;
    bool _rootInFlight = false;
    bool _firstListingScheduled = false;

    GlassPanel* _panel = nullptr;
    ElidedLabel* _title = nullptr;
    GlassIconButton* _outlineButton = nullptr;
    GlassIconButton* _refreshButton = nullptr;
    GlassIconButton* _openFolderButton = nullptr;
    QStackedWidget* _stack = nullptr;
    OutlineView* _outline = nullptr;
    SidebarList* _recentList = nullptr;
    SidebarList* _treeList = nullptr;
};
