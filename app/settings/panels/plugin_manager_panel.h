#pragma once

#include <QPointer>
#include <QWidget>

class GlassToggle;
class PluginHost;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TabStrip;
struct PluginInstance;

// One loaded plugin: its icon, name, version, crash badge, description and permissions, with
// the on/off switch and, for a crashed plugin, "Restart".
class PluginTile : public QWidget {
    Q_OBJECT
public:
    PluginTile(const PluginInstance& instance, PluginHost* host, QWidget* parent = nullptr);

    QString pluginId() const { return _id; }
    GlassToggle* enabledSwitch() const { return _switch; }
    // Null unless the plugin crashed.
    QPushButton* restartButton() const { return _restart; }
    bool showsCrashBadge() const { return _badge != nullptr; }
    QString versionText() const;
    QStringList permissionChips() const;

private:
    QString _id;
    GlassToggle* _switch = nullptr;
    QPushButton* _restart = nullptr;
    QLabel* _badge = nullptr;
    QLabel* _version = nullptr;
    QList<QLabel*> _chips;
};

// The Plugins tab: "Installed" lists the plugin host's instances in load order, "Developer"
// shows every instance's log lines. Redraws when the host announces a change; new log lines
// are appended as they come.
class PluginManagerPanel : public QWidget {
    Q_OBJECT
public:
    // Lines kept in the log box; the oldest go first.
    static constexpr int kMaxLogLines = 1500;

    explicit PluginManagerPanel(PluginHost* host, QWidget* parent = nullptr);

    int currentTab() const;
    void setCurrentTab(int tab);
    QList<PluginTile*> tiles() const { return _tiles; }
    PluginTile* tile(const QString& pluginId) const;
    // The "No plugins installed" text, shown only without instances.
    bool showsEmptyText() const;
    QPlainTextEdit* logBox() const { return _log; }
    bool showsLogBox() const;
    QStringList logLines() const;

private:
    void _rebuildTiles();
    void _fillLog();
    void _appendLog(const QString& pluginId, const QString& entry);
    void _restyle();

    QPointer<PluginHost> _host;
    TabStrip* _tabs = nullptr;
    QStackedWidget* _stack = nullptr;
    QScrollArea* _installed = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QLabel* _empty = nullptr;
    QList<PluginTile*> _tiles;
    QList<QWidget*> _dividers;
    QLabel* _devHeading = nullptr;
    QLabel* _devNote = nullptr;
    QLabel* _logHeading = nullptr;
    QWidget* _logFrame = nullptr;
    QPlainTextEdit* _log = nullptr;
};
