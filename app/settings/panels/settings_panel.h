#pragma once

#include "settings/panels/settings_rows.h"
#include "theme/theme_def.h"

#include <QHash>

#include <QPointer>
#include <QWidget>

#include <functional>

class FileService;
class FontCatalogue;
class GlassIconButton;
class GlassPanel;
class GlassToggle;
class PluginHost;
class PluginManagerPanel;
class QComboBox;
class QGraphicsOpacityEffect;
class QLabel;
class QStackedWidget;
class QVariantAnimation;
class SliderRow;
class SyncEngine;
class SyncSection;
class VestrelSettings;

// A titled section that shows its content only while expanded (collapsed at creation); while
// collapsed its header also shows a summary. Expanding and collapsing fade and resize the
// content over 180 ms.
class CollapsibleSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 180;

    CollapsibleSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!_expanded); }
    void setSummary(const QString& summary);
    QString summary() const { return _summaryText; }
    bool showsSummary() const;
    QWidget* header() const { return _header; }
    QWidget* content() const { return _content; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _updateArrow();

    bool _expanded = false;
    QString _summaryText;
    QWidget* _header = nullptr;
    QLabel* _title = nullptr;
    QLabel* _arrow = nullptr;
    QLabel* _summary = nullptr;
    QWidget* _content = nullptr;
    QWidget* _clip = nullptr;
    QGraphicsOpacityEffect* _fade = nullptr;
    QVariantAnimation* _animation = nullptr;
};

// One theme as a small preview: its background with bars in its foreground and accent, and its
// name beneath. A click chooses it.
class ThemeSwatch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 92;
    static constexpr int kPreviewHeight = 58;
    // Room around the swatch for the selection glow.
    static constexpr int kGlowRoom = 5;

    ThemeSwatch(ThemeDef theme, bool selected, std::function<void()> onTap,
                QWidget* parent = nullptr);

    const ThemeDef& theme() const { return _theme; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ThemeDef _theme;
    bool _selected;
    std::function<void()> _onTap;
};

// The dark themes, then the light ones, each under its caption, as swatches in wrapping rows.
class ThemePicker : public QWidget {
    Q_OBJECT
public:
    ThemePicker(const QString& current, std::function<void(const QString&)> onChosen,
                QWidget* parent = nullptr);

    void setCurrent(const QString& name);
    QList<ThemeSwatch*> swatches() const { return _swatches; }
    // The swatch of a theme, or null.
    ThemeSwatch* swatch(const QString& name) const;
    QStringList captions() const;

private:
    QList<ThemeSwatch*> _swatches;
    QList<QLabel*> _captions;
};

// The settings dialog's content: a header with the title and a close button, the tabs
// "General", "Sync" and "Plugins", and the selected tab. Every control writes its setting at
// once through VestrelSettings::update, and only when the user changes it; opening the panel
// writes nothing. It redraws whenever the settings change.
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kMaxHeight = 680;
    enum Tab { general = 0, sync = 1, plugins = 2 };

    struct Services {
        SyncEngine* sync = nullptr;
        PluginHost* plugins = nullptr;
        FileService* files = nullptr;
        // Shows an error notice at the bottom of the window.
        std::function<void(const QString&)> notifyError;
        // Where the font entries' typefaces come from (the application's catalogue when null).
        FontCatalogue* fonts = nullptr;
    };

    SettingsPanel(VestrelSettings& settings, Services services, QWidget* parent = nullptr);

    // The choices of the three font dropdowns, in order.
    static const QStringList& bodyFonts();
    static const QStringList& headingFonts();
    static const QStringList& codeFonts();

    // The glass frame the dialog shows the panel in; a compact window gets a tighter shadow, so
    // the shadow's room does not eat the little width there is.
    static GlassPanel* framed(SettingsPanel* panel, bool compact = false);

    int currentTab() const;
    void setCurrentTab(int tab);
    QStringList tabLabels() const;

    GlassIconButton* closeButton() const { return _close; }
    CollapsibleSection* themeSection() const { return _themeSection; }
    ThemePicker* themePicker() const { return _themePicker; }
    // The controls by setting key: "followSystemDarkMode", "syntaxHighlighting", "autoSave",
    // "showWordCount", "showReadingTime"; "bodyFont", "headingFont", "codeFont"; "fontSize",
    // "lineHeight", "autoSaveDelay", "contentMaxWidth". Null for another key.
    GlassToggle* toggle(const QString& key) const;
    QComboBox* fontDropdown(const QString& key) const;
    SliderRow* slider(const QString& key) const;
    // The row holding a control (for visibility checks).
    QWidget* row(const QString& key) const;
    SyncSection* syncSection() const { return _syncSection; }
    PluginManagerPanel* pluginManager() const { return _pluginManager; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;

signals:
    void closeRequested();

private:
    QWidget* _buildGeneral();
    QWidget* _section(const QString& title, QWidget* parent);
    QWidget* _switch(const QString& key, const QString& label, QWidget* parent);
    QWidget* _fontDropdown(const QString& key, const QStringList& choices, const QString& label,
                           QWidget* parent);
    QWidget* _sliderRow(const QString& key, const SliderSpec& spec, QWidget* parent);
    void _refresh();
    void _refreshFontFaces();
    void _restyle();

    VestrelSettings& _settings;
    Services _services;
    GlassIconButton* _close = nullptr;
    QLabel* _title = nullptr;
    QWidget* _divider = nullptr;
    TabStrip* _tabs = nullptr;
    QStackedWidget* _stack = nullptr;
    CollapsibleSection* _themeSection = nullptr;
    ThemePicker* _themePicker = nullptr;
    QHash<QString, GlassToggle*> _toggles;
    QHash<QString, QComboBox*> _fonts;
    QHash<QString, SliderRow*> _sliders;
    QHash<QString, QWidget*> _rows;
    QList<QLabel*> _labels;
    QList<QLabel*> _headings;
    SyncSection* _syncSection = nullptr;
    PluginManagerPanel* _pluginManager = nullptr;
};
