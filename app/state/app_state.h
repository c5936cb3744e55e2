#pragma once

#include "platform/file_service.h"
#include "state/open_document.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TransliterationScheme;
class VestrelSettings;

// The application's model: the open tabs and the active one, the view modes, the sidebar
// folder, the recent files and the transliteration choice. It opens, creates, saves, autosaves
// and closes documents through the file service, watches every open file for outside changes
// and reports problems through onError as one line of text. It emits changed() on every change
// of its own and whenever a tab's document or focus changes.
//
// Operations that touch files return a future that finishes when everything they do is done
// (failures are reported through onError, never through the future).
class AppState : public QObject {
    Q_OBJECT
public:
    using TabCallback = std::function<void(OpenDocument&)>;
    using MessageCallback = std::function<void(const QString&)>;
    using TabPtr = std::shared_ptr<OpenDocument>;

    static inline const QString welcomeAsset = QStringLiteral(":/assets/samples/welcome.md");
    static constexpr int scrollAnimationMs = 250;

    AppState(FileService& files, TabCallback onDocumentOpened, TabCallback onDocumentSaved,
             MessageCallback onError, VestrelSettings& settings, QObject* parent = nullptr);
    ~AppState() override;

    // Set by the application root: told of every save and autosave that reached the disk.
    MessageCallback onLocalSave;

    const QList<TabPtr>& tabs() const { return _tabs; }
    // Files being read and parsed for a tab of their own, oldest first; a large one takes a
    // moment, and the window says so meanwhile.
    const QStringList& opening() const { return _opening; }
    int activeIndex() const { return _activeIndex; }
    OpenDocument* activeTab() const;
    bool showSidebar() const { return _showSidebar; }
    bool showOutline() const { return _showOutline; }
    bool readMode() const { return _readMode; }
    bool sourceMode() const { return _sourceMode; }
    bool focusMode() const { return _focusMode; }
    bool typewriterMode() const { return _typewriterMode; }
    const std::optional<QString>& folderPath() const { return _folderPath; }
    const std::optional<QString>& folderName() const { return _folderName; }
    const QStringList& recent() const { return _recent; }
    int transliterationIndex() const { return _translitIndex; }
    int lastTransliterationIndex() const { return _lastTranslitIndex; }
    const TransliterationScheme* activeScheme() const;

    QFuture<void> init(const std::optional<QString>& initialFile = std::nullopt);
    QFuture<void> openPath(const QString& path,
                           const std::optional<QString>& displayName = std::nullopt);
    QFuture<void> openFromPicker();
    QFuture<void> openExternal(const QString& content, const QString& displayName,
                               const QString& path);
    void newDocument();
    void openWelcome();
    void closeTab(int index);
    void selectTab(int index);
    void nextTab();
    void prevTab();
    QFuture<void> saveActive();
    // The autosave of one tab (run when its countdown ends).
    QFuture<void> autosave(OpenDocument& tab);
    QFuture<void> reloadTabIfClean(const QString& path);
    void flushActiveEdit();
    void scrollToBlock(const QString& id, const std::function<double(qsizetype)>& offsetOf);

    void toggleReadMode();
    void toggleSourceMode();
    void toggleFocusMode();
    void toggleTypewriterMode();
    void toggleOutline();
    void toggleSidebar();
    void setFolder(const QString& path, const std::optional<QString>& name = std::nullopt);

    void setTransliteration(int index);
    void cycleTransliteration();

    void dispose();

signals:
    // Anything changed; the signals below say what, for listeners that care about one subject.
    void changed();
    // Tabs were opened or closed.
    void tabsChanged();
    // Another tab became the active one.
    void activeTabChanged();
    // Read, source, focus or typewriter mode, the outline, the sidebar or the typing scheme.
    void modesChanged();
    // A tab's document, its name or the block holding its caret. Typing emits this (and
    // changed()) once per keystroke: listeners do no more than the change needs, or defer it.
    void documentChanged(OpenDocument* tab);
    // The list of recent files.
    void recentChanged();
    // A file began or finished opening (see opening()).
    void openingChanged();
    // The sidebar's folder.
    void folderChanged();

private:
    TabPtr _tabFor(const QString& path) const;
    void _setOpening(const QString& path, bool opening);
    TabPtr _shared(const OpenDocument& tab) const;
    void _activate(const TabPtr& tab);
    void _openContent(const VestrelDocument& document, const QString& path,
                      const std::optional<QString>& displayName);
    void _addTab(const TabPtr& tab);
    void _addUntitledTab();
    void _watchTab(const TabPtr& tab);
    void _onFileChange(const TabPtr& tab, FileChangeKind kind);
    QFuture<void> _reload(const TabPtr& tab, bool fromWatcher);
    QFuture<void> _writeSnapshot(const TabPtr& tab, const QString& path);
    QFuture<void> _refreshRecent();
    QFuture<void> _remember(const QString& path);
    void _report(const QString& message);
    void _restoreTransliteration();
    void _persistTransliteration();

    FileService& _files;
    TabCallback _onDocumentOpened;
    TabCallback _onDocumentSaved;
    MessageCallback _onError;
    VestrelSettings& _settings;

    QList<TabPtr> _tabs;
    int _activeIndex = -1;
    bool _showSidebar = true;
    bool _showOutline = false;
    bool _readMode = false;
    bool _sourceMode = false;
    bool _focusMode = false;
    bool _typewriterMode = false;
    std::optional<QString> _folderPath;
    std::optional<QString> _folderName;
    QStringList _recent;
    QStringList _opening;
    int _translitIndex = -1;
    int _lastTranslitIndex = 0;
    bool _disposed = false;
};
