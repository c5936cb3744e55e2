/*
 * Builds the window around the editor and decides which of its parts show. AppState holds the
 * truth: buttons and keys change it, its signals call rebuild, and rebuild derives the buttons,
 * the layout and the editor view from it. Keys and palette commands meet in runAction, which keeps
 * the sidebar toggle for itself and passes the rest to the dispatcher. updateEditorArea is where
 * views are created and swapped, at most one at a time. In a narrow window the same sidebar widget
 * moves from the row into a drawer. The palette and the dialogs open only while no other modal
 * layer is up.
 */
#include "shell/app_shell.h"

#include "editor/action_table.h"
#include "editor/block_views.h"
#include "editor/controllers/markdown_edit_target.h"
#include "editor/editor_icons.h"
#include "editor/editor_view.h"
#include "editor/empty_editor.h"
#include "editor/markdown_toolbar.h"
#include "editor/mermaid_diagram_view.h"
#include "editor/source_mode_view.h"
#include "editor_core/document/block_id.h"
#include "editor_core/document/blocks.h"
#include "export/export_dialog.h"
#include "platform/owned_future.h"
#include "plugins/command_registry.h"
#include "scroll_engine/virtual_block_list.h"
#include "settings/panels/settings_panel.h"
#include "settings/vestrel_settings.h"
#include "shell/command_palette.h"
#include "shell/confirmation.h"
#include "shell/find_host.h"
#include "shell/modal_overlay.h"
#include "shell/mode_switch.h"
#include "shell/notices.h"
#include "shell/sidebar.h"
#include "shell/status_bar.h"
#include "shell/tab_bar.h"
#include "state/app_state.h"
#include "sync/sync_engine.h"
#include "sync/views/sync_status_button.h"
#include "theme/application_fonts.h"
#include "theme/glass_icon_button.h"
#include "theme/glass_panel.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kTopBarHeight = 48;

// The vertical line between groups of top-bar buttons.
class HeaderDivider : public QWidget {
public:
    // The line is 1 px wide with 6 px of space on either side, 13 px in all; paintEvent draws it
    // at x = 6.
    explicit HeaderDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1 + 2 * 6, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(6, 0, 1, height()), VestrelColors::of(this).hairline());
    }
};

} // namespace

// The sidebar sliding in from the left over a dimmed window in the compact layout.
class SidebarDrawer : public QWidget {
public:
    // The sidebar does not become a child here: open() takes it over, or AppShell::updateLayout
    // when the window turns narrow.
    SidebarDrawer(QWidget* sidebar, QWidget* parent) : QWidget(parent), _sidebar(sidebar) {
        setObjectName(QStringLiteral("sidebarDrawer"));
        hide();
    }

    void open() {
        // The order matters: setParent hides the sidebar, so it needs its own show(), and the
        // drawer needs its size before layoutSidebar measures it. The slide then starts one
        // sidebar width to the left of the window.
        _sidebar->setParent(this);
        setGeometry(parentWidget()->rect());
        layoutSidebar();
        _sidebar->show();
        raise();
        show();
        auto* slide = new QPropertyAnimation(_sidebar, "pos", this);
        slide->setDuration(200);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setStartValue(QPoint(-_sidebar->width(), 0));
        slide->setEndValue(QPoint(0, 0));
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // Just hides: the sidebar stays a child of the drawer until the wide layout takes it back.
    void closeDrawer() { hide(); }
    // At least 56 px of the dimmed window stay free to click on: at 320 px the sidebar gets 264,
    // and from 360 px on it has its full 304.
    void layoutSidebar() { _sidebar->setGeometry(0, 0, std::min(304, width() - 56), height()); }

protected:
    void resizeEvent(QResizeEvent*) override { layoutSidebar(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 120));
        // The glass sidebar is translucent: under it lies the window's own background, not the
        // dimmed editor, so the drawer reads as a solid sheet.
        painter.fillRect(_sidebar->geometry(), VestrelColors::of(this).background());
    }
    void mousePressEvent(QMouseEvent*) override { closeDrawer(); }

private:
    QWidget* _sidebar;
};

AppShell::AppShell(AppState& state, CommandRegistry& commands, VestrelSettings& settings,
                   FileService& files, SyncEngine* sync, PluginHost* plugins, QWidget* parent)
    : QWidget(parent), _state(state), _commands(commands), _settings(settings), _files(files),
      _sync(sync), _plugins(plugins) {
    setObjectName(QStringLiteral("appShell"));
    setMinimumSize(320, 240);
    // The dispatcher and the handler come first, because the toolbar and bindShortcuts below use
    // them. Their callbacks reach widgets that do not exist yet, which is fine as long as none is
    // called before the constructor ends.
    _dispatcher = std::make_unique<EditorActionDispatcher>(
        _state, [this] { toggleFind(); }, [this] { openExport(); }, [this] { openSettings(); },
        [this] { openCommandPalette(); }, [this] { insertImage(); }, [this] { closeActiveTab(); });
    _handler = std::make_unique<EditorActionHandler>(*_dispatcher, _state);

    _row = new QHBoxLayout(this);
    // Narrow windows clip the bars rather than refuse to shrink.
    _row->setSizeConstraint(QLayout::SetNoConstraint);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);

    _sidebar = new Sidebar(_state, _files, this);
    _row->addWidget(_sidebar);
    _drawer = new SidebarDrawer(_sidebar, this);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Sets _topBarPanel, so it has to run before the next line adds it to the column.
    buildTopBar();
    column->addWidget(_topBarPanel);
    _toolbar = new MarkdownToolbar([this](EditorAction action) { _dispatcher->run(action); }, this);
    column->addWidget(_toolbar);
    _tabBar = new DocumentTabBar(_state, this);
    column->addWidget(_tabBar);

    _editorStack = new QStackedWidget(this);
    _editorStack->setObjectName(QStringLiteral("editorArea"));
    _empty = new EmptyEditor([this] { _state.newDocument(); }, [this] { _state.openFromPicker(); },
                             _editorStack);
    // The empty page stays in the stack for good, while editor views are added and deleted beside
    // it.
    _editorStack->addWidget(_empty);
    column->addWidget(_editorStack, 1);

    auto* statusBar = new StatusBar(_state, _settings, this);
    statusBar->setSyncChip(new SyncChip(_sync, [this] { openSettings(); }));
    _statusBar = statusBar;
    column->addWidget(_statusBar);
    _row->addLayout(column, 1);

    bindShortcuts();
    // FindHost gets functions instead of pointers, because the source and rendered views are
    // replaced whenever the tab or the source mode changes.
    _find = new FindHost(_state, this,
                         {[this] { return static_cast<QWidget*>(_editorStack); },
                          [this] { return sourceView(); }, [this] { return editorView(); }});
    topBarButton(QStringLiteral("findButton"))->setOnPressed([this] { toggleFind(); });
    // The rendered view paints the hits of the open find panel.
    connect(_find, &FindHost::controllerChanged, this, [this](FindController* controller) {
        if (_editorView)
            _editorView->setFindController(controller);
    });
    // The copy buttons of rendered code and math confirm in the window's notices.
    CopyButton::setNoticePresenter(
        [](QWidget* window, const QString& message, int width, int durationMs) {
            // The presenter captures nothing of this shell, so it can stay set after the shell is
            // gone; the window comes with each call.
            NoticeHost::of(window)->show(message, NotificationType::info, {width, durationMs});
        });
    // Diagram PNGs are saved through the same pickers as documents.
    setDiagramFileService(&_files);
    // The tabs and the modes shape the window; a document's changes only touch the actions
    // that depend on its selection (typing must not rebuild the window on every key).
    connect(&_state, &AppState::tabsChanged, this, &AppShell::rebuild);
    connect(&_state, &AppState::activeTabChanged, this, &AppShell::rebuild);
    connect(&_state, &AppState::openingChanged, this, &AppShell::updateEditorArea);
    connect(&_state, &AppState::modesChanged, this, &AppShell::rebuild);
    connect(&_state, &AppState::documentChanged, this, [this](OpenDocument* tab) {
        // Edits in background tabs do not affect the keys, which act on the active tab.
        if (tab == _state.activeTab())
            updateEnabledActions();
    });
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            qOverload<>(&QWidget::update));
    // Holds the keyboard when nothing else does, but never takes it from a click.
    setFocusPolicy(Qt::TabFocus);
    // Comes last because it uses the bars, the stack and _find without checking them. It also
    // creates the first editor view if a tab is already open.
    rebuild();
}

AppShell::~AppShell() {
    // Another shell may have set its own service in the meantime; only the pointer to this one's
    // is taken back, so that it does not dangle.
    if (diagramFileService() == &_files)
        setDiagramFileService(nullptr);
    // The source view commits what was typed while the tab still exists; the views around it
    // are going away too and must not rebuild from that change.
    const QSignalBlocker quiet(&_state);
    // Left to ~QWidget, the views would go only after this class's members, such as _shownTab and
    // _dispatcher. At most one of the two exists, and deleting a null pointer does nothing.
    delete _sourceView;
    delete _editorView;
}

void AppShell::buildTopBar() {
    _topBar = new QWidget;
    _topBar->setObjectName(QStringLiteral("topBar"));
    // One pixel less than the panel: 47 px of content plus the 1 px bottom inset for the hairline
    // make the 48 px set further down.
    _topBar->setFixedHeight(kTopBarHeight - 1);
    auto* row = new QHBoxLayout(_topBar);
    _topBarRow = row;
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(0);
    const auto button = [this, row](const char* name, IconName icon, const QString& tooltip,
                                    GlassIconButton::OnPressed onPressed) {
        auto* b =
            new GlassIconButton(yorvIcon(icon), tooltip, std::move(onPressed), false, _topBar);
        // topBarButton finds the buttons by this name, and its callers use the result unchecked,
        // so a renamed button has to be renamed there as well.
        b->setObjectName(QString::fromLatin1(name));
        // Reached with Tab but not focused by a click, so pressing a button leaves the caret in
        // the text.
        b->setFocusPolicy(Qt::TabFocus);
        row->addWidget(b);
        return b;
    };
    button("sidebarButton", IconName::sidebar,
           tooltipWithShortcut(QStringLiteral("Toggle sidebar"), EditorAction::toggleSidebar),
           [this] { toggleSidebar(); });
    _readEditButton =
        button("readEditButton", IconName::bookOpen, QStringLiteral("Switch to read mode"),
               [this] { _state.toggleReadMode(); });
    row->addStretch(1);
    // Each entry pairs a label with a function that reads the mode from AppState and one that
    // toggles it. The toggle comes back as modesChanged, and rebuild then refreshes the switch.
    _modeSwitch =
        new ModeSwitch({{QStringLiteral("Read"), [this] { return _state.readMode(); },
                         [this] { _state.toggleReadMode(); }},
                        {QStringLiteral("Source"), [this] { return _state.sourceMode(); },
                         [this] { _state.toggleSourceMode(); }},
                        {QStringLiteral("Focus"), [this] { return _state.focusMode(); },
                         [this] { _state.toggleFocusMode(); }},
                        {QStringLiteral("Typewriter"), [this] { return _state.typewriterMode(); },
                         [this] { _state.toggleTypewriterMode(); }}},
                       _topBar);
    row->addWidget(_modeSwitch);
    row->addSpacing(14);
    auto* syncButton = new SyncStatusButton(
        _sync, [this] { openSettings(); }, _topBar);
    row->addWidget(syncButton);
    button("paletteButton", IconName::terminal,
           tooltipWithShortcut(QStringLiteral("Command palette"), EditorAction::commandPalette),
           [this] { openCommandPalette(); });
    // Created without an action; the constructor sets it after it has made _find.
    button("findButton", IconName::search,
           tooltipWithShortcut(QStringLiteral("Find"), EditorAction::find), {});
    row->addWidget(new HeaderDivider(_topBar));
    button("newButton", IconName::newNote,
           tooltipWithShortcut(QStringLiteral("New"), EditorAction::newFile),
           [this] { _state.newDocument(); });
    button("openButton", IconName::folderOpen,
           tooltipWithShortcut(QStringLiteral("Open"), EditorAction::openFile),
           [this] { _state.openFromPicker(); });
    button("saveButton", IconName::save,
           tooltipWithShortcut(QStringLiteral("Save"), EditorAction::save), {});
    button("exportButton", IconName::share,
           tooltipWithShortcut(QStringLiteral("Export as…"), EditorAction::exportAs), {});
    // Save and export are given their actions while a tab is active (see rebuild).
    row->addWidget(new HeaderDivider(_topBar));
    button("settingsButton", IconName::gear,
           tooltipWithShortcut(QStringLiteral("Settings"), EditorAction::openSettings),
           [this] { openSettings(); });

    auto* panel = new GlassPanel(_topBar, this);
    panel->setObjectName(QStringLiteral("topBarPanel"));
    panel->setBorderRadius(0);
    panel->setBlur(0);
    panel->setOpacity(0.7);
    panel->setBorder(GlassBorder::hairline(Qt::BottomEdge));
    panel->setInset(QMargins(0, 0, 0, 1));
    panel->setFixedHeight(kTopBarHeight);
    // The bar's own width must not hold the window open; fitTopBar makes room instead by hiding
    // the mode switch.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _topBarPanel = panel;
}

GlassIconButton* AppShell::topBarButton(const QString& objectName) const {
    return _topBar->findChild<GlassIconButton*>(objectName);
}

EditorView* AppShell::editorView() const {
    return _editorView;
}

QWidget* AppShell::editorArea() const {
    return _editorStack;
}

// isVisible also asks whether the window is shown, so this is false for as long as the shell
// itself is hidden.
bool AppShell::drawerOpen() const {
    return _drawer->isVisible();
}

// Null for an action that has no keys, since bindShortcuts makes no QAction for it.
QAction* AppShell::shortcutAction(EditorAction action) const {
    for (const auto& [bound, qaction] : _shortcutActions) {
        if (bound == action)
            return qaction;
    }
    return nullptr;
}

void AppShell::bindShortcuts() {
    // One window action per editor action, holding every key combination bound to it.
    QHash<int, QList<QKeySequence>> keysByAction;
    // The map leads from a key to its action; the loop turns it round and gathers all keys of an
    // action in one list, as one combination can also stand for several sequences.
    const EditorShortcutMap shortcuts = buildEditorShortcuts();
    for (auto it = shortcuts.constBegin(); it != shortcuts.constEnd(); ++it) {
        keysByAction[static_cast<int>(it.value().action)] +=
            keySequencesFor(QKeyCombination::fromCombined(it.key()));
    }
    // Counting through the enum gives the actions a fixed order, which QHash does not have. It
    // relies on the values running from 0 to kEditorActionCount - 1.
    for (int i = 0; i < kEditorActionCount; ++i) {
        if (!keysByAction.contains(i))
            continue;
        const auto action = static_cast<EditorAction>(i);
        auto* qaction = new QAction(editorActionName(action), this);
        qaction->setShortcuts(keysByAction[i]);
        qaction->setShortcutContext(Qt::WindowShortcut);
        qaction->setAutoRepeat(true);
        connect(qaction, &QAction::triggered, this, [this, action] {
            // Modal layers (the palette, questions, dialogs) keep the window's keys quiet.
            if (ModalOverlay::isOpen(this))
                return;
            // Asked again here, because the enabled flag of the QAction dates from the last
            // updateEnabledActions and the state may have moved on since.
            if (_handler->isEnabled(EditorActionIntent{action}))
                runAction(action);
        });
        addAction(qaction);
        _shortcutActions.append({action, qaction});
    }
    updateEnabledActions();
}

void AppShell::updateEnabledActions() {
    // A disabled binding lets the key through to the focused text field.
    for (const auto& [action, qaction] : _shortcutActions)
        qaction->setEnabled(_handler->isEnabled(EditorActionIntent{action}));
}

// Can run any number of times: everything is derived from the state, and updateEditorArea keeps
// the present view while tab and source mode are the same. Toggling focus mode, for instance, does
// not replace the editor.
void AppShell::rebuild() {
    const bool hasTab = _state.activeTab() != nullptr;
    // The actions ask for the active tab when pressed, not now, so they need no renewal when
    // another tab becomes active.
    topBarButton(QStringLiteral("saveButton"))
        ->setOnPressed(hasTab ? GlassIconButton::OnPressed([this] { _state.saveActive(); })
                              : GlassIconButton::OnPressed());
    topBarButton(QStringLiteral("exportButton"))
        ->setOnPressed(hasTab ? GlassIconButton::OnPressed([this] { openExport(); })
                              : GlassIconButton::OnPressed());
    _readEditButton->setIcon(yorvIcon(_state.readMode() ? IconName::pencil : IconName::bookOpen));
    _readEditButton->setTooltipText(_state.readMode() ? QStringLiteral("Switch to edit mode")
                                                      : QStringLiteral("Switch to read mode"));
    _modeSwitch->refresh();
    updateEnabledActions();
    updateLayout();
    updateEditorArea();
    // The find panel follows the active tab.
    _find->_findFor();
}

void AppShell::updateLayout() {
    _compact = isCompactWidth(width());
    _readEditButton->setVisible(_compact);
    if (_compact) {
        // Turning narrow takes the sidebar out of the row. setParent hides it, and it stays hidden
        // until the drawer opens. While the drawer is open the sidebar is already inside it and
        // must not be touched.
        if (!drawerOpen() && _sidebar->parentWidget() != _drawer) {
            _row->removeWidget(_sidebar);
            _sidebar->setParent(_drawer);
        }
    } else {
        // Turning wide closes the drawer and puts the sidebar back at index 0, left of the column.
        if (_sidebar->parentWidget() != this) {
            _drawer->closeDrawer();
            _sidebar->setParent(this);
            _row->insertWidget(0, _sidebar);
        }
        // Needed after every move as well, since setParent has hidden the sidebar. Only the wide
        // layout follows showSidebar; the drawer opens and closes without it.
        _sidebar->setVisible(_state.showSidebar());
    }
    // Runs after the sidebar is settled, because its width is taken off the room for the bar.
    fitTopBar();
}

// Hides the mode switch when the bar would not fit with it. With 20 px of margins, 600 px of other
// items and a 260 px switch, 880 px are needed; a 1100 px window with a 240 px sidebar has 860, so
// the switch goes. Its width counts even while it is hidden, or it would seem to fit and come back
// at once.
void AppShell::fitTopBar() {
    const QMargins margins = _topBarRow->contentsMargins();
    int needed = margins.left() + margins.right();
    for (int i = 0; i < _topBarRow->count(); ++i) {
        QLayoutItem* item = _topBarRow->itemAt(i);
        // A hidden widget's item counts as empty, so the switch is measured on its own.
        needed += item->widget() == _modeSwitch ? _modeSwitch->sizeHint().width()
                                                : item->sizeHint().width();
    }
    // isVisibleTo tells whether the sidebar would show along with the shell, so the sum is right
    // before the window first appears too.
    const int sidebarWidth = !_compact && _sidebar->isVisibleTo(this) ? _sidebar->width() : 0;
    const int available = width() - sidebarWidth;
    // Its modes stay in the command palette (and read mode on its own button when compact).
    _modeSwitch->setVisible(needed <= available);
}

void AppShell::updateEditorArea() {
    OpenDocument* active = _state.activeTab();
    std::shared_ptr<OpenDocument> tab;
    // activeTab gives a bare pointer, but the view and _shownTab share ownership of the document,
    // so the matching shared pointer is looked up in the tab list.
    if (active) {
        for (const AppState::TabPtr& candidate : _state.tabs()) {
            if (candidate.get() == active)
                tab = candidate;
        }
    }
    // Blocks are edited in place; source mode shows the whole Markdown source in one field.
    const bool rendered = !_state.sourceMode();
    // Same tab and same mode: the view stays, with its caret and scroll position. Without a tab
    // the empty page is still refreshed, as the name of the file being opened may have changed.
    if (tab == _shownTab && rendered == _shownRendered) {
        if (!tab)
            showEmpty();
        return;
    }
    // Asked before the old view is deleted, because the focus is lost with it and the new view has
    // to take it over.
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = (_sourceView && _sourceView->isAncestorOf(focused)) ||
                          (_editorView && _editorView->isAncestorOf(focused));
    // The old view commits its text as it goes; that change notifies again, and the rebuild it
    // causes must already see the new tab and mode.
    SourceModeView* oldSource = _sourceView;
    EditorView* oldEditor = _editorView;
    // A nested call made by the commit below then finds _shownTab and _shownRendered already
    // matching and returns early, instead of building a second view or deleting the old one twice.
    _sourceView = nullptr;
    _editorView = nullptr;
    _shownTab = tab;
    _shownRendered = rendered;
    if (oldSource) {
        oldSource->commit();
        delete oldSource;
    }
    // Deleting a page also takes it out of the stack.
    delete oldEditor;
    if (!tab) {
        showEmpty();
        return;
    }
    if (rendered) {
        _editorView = new EditorView(tab, _find ? _find->controller() : nullptr, _state, _settings,
                                     _editorStack);
        _editorStack->addWidget(_editorView);
        _editorStack->setCurrentWidget(_editorView);
        // While the shell is not yet visible the focus is left alone; showEvent sets it on the
        // first show.
        if (hadFocus || isVisible())
            _editorView->setFocus(Qt::OtherFocusReason);
        return;
    }
    _sourceView = new SourceModeView(tab, {}, _editorStack);
    _editorStack->addWidget(_sourceView);
    _editorStack->setCurrentWidget(_sourceView);
    if (hadFocus || isVisible())
        _sourceView->field()->setFocus(Qt::OtherFocusReason);
}

void AppShell::showEmpty() {
    const QStringList& opening = _state.opening();
    // When several files are opening, only the first one is named; an empty name means that none
    // is.
    _empty->setOpening(opening.isEmpty() ? QString() : QFileInfo(opening.first()).fileName());
    _editorStack->setCurrentWidget(_empty);
}

void AppShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Moving the sidebar is needed only when the width crosses the compact limit. Otherwise only
    // the fit of the bar can change, and updateLayout ends with that check itself.
    if (isCompactWidth(width()) != _compact)
        updateLayout();
    else
        fitTopBar();
    // The drawer lies over the window and is in no layout, so it has to be resized by hand; its
    // own resizeEvent then fits the sidebar.
    if (drawerOpen())
        _drawer->setGeometry(rect());
}

void AppShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events also come when a hidden window returns; the flag keeps both the registration and
    // the focus change below to the first one.
    if (_registrationScheduled)
        return;
    _registrationScheduled = true;
    // The commands are registered once the first frame is on screen.
    QPointer<AppShell> self(this);
    update();
    // A zero timer runs when control is back in the event loop, so building the command list does
    // not hold up this event. With this as its context it is dropped if the shell is destroyed
    // first.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->registerCommands();
    });
    if (_sourceView)
        _sourceView->field()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void AppShell::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), VestrelColors::of(this).background());
}

void AppShell::toggleFind() {
    _find->_toggleFind();
}

bool AppShell::findPanelVisible() const {
    return _find && _find->isOpen();
}

void AppShell::toggleSidebar() {
    // In the wide layout the state changes and its signal is left to bring the sidebar up to date.
    // The compact branch only opens the drawer and leaves showSidebar alone; a click on the dimmed
    // part or a wider window closes it.
    if (!_compact) {
        _state.toggleSidebar();
        return;
    }
    _drawer->open();
}

void AppShell::openCommandPalette() {
    if (ModalOverlay::isOpen(this))
        return;
    showCommandPalette(this, &_commands);
}

void AppShell::openSettings() {
    if (ModalOverlay::isOpen(this))
        return;
    // The panel's services keep this callback, and an error may be reported after the window is
    // gone, so the window is held by a guarded pointer.
    QPointer<QWidget> owner = window();
    SettingsPanel::Services services;
    services.sync = _sync;
    services.plugins = _plugins;
    services.files = &_files;
    services.notifyError = [owner](const QString& message) {
        if (owner)
            showNoticeAfterFrame(owner, message, NotificationType::error);
    };
    auto* overlay = new ModalOverlay(this);
    auto* panel = new SettingsPanel(_settings, std::move(services));
    GlassPanel* frame = SettingsPanel::framed(panel, _compact);
    // The shadow lies outside the visible card but inside the frame's size, so its margins are
    // added to the limits; otherwise the card would come out smaller than kMaxWidth by kMaxHeight.
    const QMargins shadow = frame->shadowMargins();
    frame->setMaximumSize(SettingsPanel::kMaxWidth + shadow.left() + shadow.right(),
                          SettingsPanel::kMaxHeight + shadow.top() + shadow.bottom());
    overlay->setPanel(frame, SettingsPanel::kMaxWidth + shadow.left() + shadow.right(), 0.92);
    connect(panel, &SettingsPanel::closeRequested, overlay, &ModalOverlay::closeOverlay);
}

void AppShell::openExport() {
    OpenDocument* tab = _state.activeTab();
    // The dialog may be a child of the shell or of the window, so both are searched; a second
    // press then does not open another one.
    if (!tab || ModalOverlay::isOpen(this) || findChild<ExportDialog*>() ||
        window()->findChild<ExportDialog*>())
        return;
    // Has to come before the document is handed to the dialog below.
    _state.flushActiveEdit();
    QPointer<QWidget> owner = window();
    const auto notify = [owner](const QString& message, NotificationType type) {
        if (owner)
            showNoticeAfterFrame(owner, message, type);
    };
    auto* dialog =
        showExportDialog(this, tab->controller().document(), themeByName(_settings.theme),
                         ExportService::baseNameFor(tab->title()), {_plugins, notify, {}});
    dialog->setObjectName(QStringLiteral("exportDialog"));
}

void AppShell::insertImage() {
    OpenDocument* tab = _state.activeTab();
    if (!tab || ModalOverlay::isOpen(this))
        return;
    // Noted before the overlay opens, because the dialog's own field takes the keyboard focus at
    // the end of this method.
    const bool fieldHadCaret = dynamic_cast<MarkdownEditTarget*>(tab->focus().activeTarget());

    auto* overlay = new ModalOverlay(this);
    overlay->setObjectName(QStringLiteral("insertImageOverlay"));
    auto* card = new GlassPanel;
    card->setBorderRadius(18);
    card->setOpacity(0.96);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Insert image"), content);
    QFont titleFont = bodyFont(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addSpacing(14);
    auto* caption = new QLabel(QStringLiteral("URL or file path"), content);
    caption->setFont(bodyFont(12));
    column->addWidget(caption);
    column->addSpacing(4);
    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("imageSource"));
    field->setPlaceholderText(QStringLiteral("https://example.com/picture.jpg"));
    field->setFont(bodyFont(14));
    column->addWidget(field);
    column->addSpacing(12);
    auto* browse = new DialogButton(QStringLiteral("Browse local file"), false, content);
    browse->setIcon(yorvIcon(IconName::folderOpen));
    browse->setIconSize(QSize(16, 16));
    column->addWidget(browse, 0, Qt::AlignLeft);
    column->addSpacing(18);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), false, content);
    auto* insert = new DialogButton(QStringLiteral("Insert"), true, content);
    buttons->addWidget(cancel);
    buttons->addWidget(insert);
    column->addLayout(buttons);
    card->setChild(content);
    overlay->setPanel(card, 460);

    const QPointer<ModalOverlay> guard(overlay);
    const auto doInsert = [this, guard, field, fieldHadCaret] {
        // The text is copied before the overlay closes, since the field is part of the overlay and
        // may go with it.
        const QString text = field->text();
        if (guard)
            guard->closeOverlay();
        doInsertImage(text, fieldHadCaret);
    };
    // Return in the field and the Insert button run the same function. The overlay is the context,
    // so both connections end with it.
    connect(field, &QLineEdit::returnPressed, overlay, doInsert);
    connect(insert, &QAbstractButton::clicked, overlay, doInsert);
    connect(cancel, &QAbstractButton::clicked, overlay, [guard] {
        if (guard)
            guard->closeOverlay();
    });
    connect(browse, &QAbstractButton::clicked, overlay, [this, field] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Choose an image"), QString(),
            QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.svg *.bmp)"));
        // Only fills the field, and nothing is inserted before the user confirms. A cancelled
        // picker gives an empty path and leaves the typed text alone.
        if (!path.isEmpty())
            field->setText(path);
    });
    field->setFocus(Qt::OtherFocusReason);
}

void AppShell::doInsertImage(const QString& text, bool fieldHadCaret) {
    const QString source = text.trimmed();
    // The dialog is closed by now, so an empty field ends like Cancel.
    if (source.isEmpty())
        return;
    // Looked up again instead of being passed along, as the active tab may have changed while the
    // dialog was open.
    OpenDocument* tab = _state.activeTab();
    if (!tab)
        return;
    auto* target = dynamic_cast<MarkdownEditTarget*>(tab->focus().activeTarget());
    const bool web =
        source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
    // A web image goes into the text at the caret, but only if a Markdown field had it before the
    // dialog and one is active now. For a source S the two halves are "![" and "](S)", which
    // around a selected "cat" make "![cat](S)".
    if (web && fieldHadCaret && target) {
        target->wrapSelection(QStringLiteral("!["),
                              QStringLiteral("](") + source + QStringLiteral(")"));
        return;
    }
    // Local files, and web images without a caret in a field, become a block of their own, with
    // the focused block's id given as the place.
    auto block = std::make_shared<ImageBlock>(source, QStringLiteral("image"), newBlockId());
    tab->controller().insertBlock(block, tab->focus().focusedBlockId());
}

void AppShell::revealMatch(const QString& blockId, int offset) {
    _find->_revealMatch(blockId, offset);
}

void AppShell::closeActiveTab() {
    confirmAndCloseTab(this, _state, _state.activeIndex());
}

void AppShell::registerCommands() {
    if (_commandsRegistered)
        return;
    _commandsRegistered = true;
    // The registry is not owned by the shell and may keep the commands longer than the shell
    // lives, so they hold guarded pointers. state is a plain pointer: the AppState must exist for
    // as long as a command can run.
    QPointer<AppShell> self(this);
    AppState* state = &_state;
    QPointer<SyncEngine> sync = _sync;
    // The palette lists the rows of the action table that have an id. A row with an editor
    // action runs it as its keys do; these run what only the shell can.
    const QHash<QString, std::function<void()>> shellCommands = {
        {QStringLiteral("view.readMode"), [state] { state->toggleReadMode(); }},
        {QStringLiteral("sync.now"),
         [sync] {
             if (sync)
                 sync->syncNow();
         }},
        {QStringLiteral("sync.openVault"),
         [self, sync] {
             if (!self || !sync)
                 return;
             // The folder arrives later, and the shell may be gone by then, which is why self is
             // tested once more in the continuation.
             onOwner(self, sync->vaultDir()).then([self](const QString& folder) {
                 if (!self)
                     return;
                 self->_state.setFolder(folder);
                 // Toggled only when the state has the sidebar off, since a toggle would otherwise
                 // hide it.
                 if (!self->_state.showSidebar())
                     self->toggleSidebar();
             });
         }},
    };
    for (const ActionRow& row : actionTable()) {
        if (row.id.isEmpty())
            continue;
        PaletteCommand command;
        command.id = row.id;
        command.title = row.title;
        command.category = row.category;
        if (!row.keys.empty())
            command.shortcut = shortcutText(row);
        if (row.action) {
            // Copied out of the row, so the stored command does not refer to the loop's variable.
            const EditorAction action = *row.action;
            command.action = [self, action] {
                if (self)
                    self->runAction(action);
            };
        } else {
            // A row without an editor action needs an entry under its id in shellCommands. For an
            // unknown id value() returns an empty function, which the assertion below reports in
            // debug builds only.
            command.action = shellCommands.value(row.id);
        }
        Q_ASSERT(command.action);
        _commands.registerCommand(std::move(command));
    }
}

// Called for keys and palette commands after their own checks: the key handler has tested for
// modal layers and the enabled state, and nothing is tested again here.
void AppShell::runAction(EditorAction action) {
    // The sidebar opens as a drawer in the compact layout, which only the shell knows of.
    if (action == EditorAction::toggleSidebar)
        return toggleSidebar();
    _dispatcher->run(action);
}
