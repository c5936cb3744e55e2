/*
 * Shows the plugin host's instances as a list of tiles and their log lines in a second tab. Tiles
 * are snapshots: each fixes its look when it is built, and a change announced by the host replaces
 * them all instead of updating them. A tile's switch or Restart button therefore only calls the
 * host, and the new state comes back through the host's changed signal. The log box works
 * differently: it is filled once from the stored logs and afterwards only grows by the lines the
 * host announces. The host is held weakly and may be null, in which case the page shows the empty
 * state.
 */
#include "settings/panels/plugin_manager_panel.h"

#include "plugins/plugin_host.h"
#include "settings/panels/settings_rows.h"
#include "theme/application_fonts.h"
#include "theme/control_styles.h"
#include "theme/glass_toggle.h"
#include "theme/line_icons.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// The weight is a plain number, 400 for normal and 600 for semi-bold, and is cast because QFont
// takes its own enum.
QFont fontOf(qreal pixels, int weight = 400) {
    QFont font = bodyFont(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QLabel* label(const QString& text, qreal pixels, QWidget* parent, int weight = 400) {
    auto* out = new QLabel(text, parent);
    out->setFont(fontOf(pixels, weight));
    return out;
}

// Sets two palette roles because the callers differ: a QLabel draws with WindowText, the log's
// text edit with Text.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A box painted with a fill and an optional border, rounded.
class RoundedBox : public QWidget {
public:
    RoundedBox(QWidget* parent, qreal radius) : QWidget(parent), _radius(radius) {}
    void setColors(const QColor& fill, const QColor& border = QColor()) {
        _fill = fill;
        _border = border;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An invalid colour means "do not draw": a box given only a fill gets no outline, and one
        // without colours paints nothing.
        p.setPen(_border.isValid() ? QPen(_border, 1) : Qt::NoPen);
        p.setBrush(_fill.isValid() ? QBrush(_fill) : Qt::NoBrush);
        // The half-pixel inset centres the 1 pixel outline on whole pixels: a box 40 wide is drawn
        // from 0.5 to 39.5, so its stroke covers 0 to 40 and is not clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    qreal _radius;
    QColor _fill;
    QColor _border;
};

} // namespace

// ---- PluginTile ----

PluginTile::PluginTile(const PluginInstance& instance, PluginHost* host, QWidget* parent)
    : QWidget(parent), _id(instance.manifest.id) {
    setObjectName(QStringLiteral("pluginTile"));
    // Colours are read once, here. The tile does not listen for theme changes; the panel builds
    // new tiles instead.
    const VestrelColors colors = VestrelColors::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(14);

    auto* icon = new RoundedBox(this, 8);
    icon->setFixedSize(40, 40);
    icon->setColors(VestrelColors::withOpacity(colors.accent(), 0.10));
    auto* glyph = new QLabel(icon);
    glyph->setPixmap(lineIcon(LineIcon::extension, colors.accent(), 22, devicePixelRatioF()));
    // The glyph is placed by hand, as the box has no layout: (40 - 22) / 2 = 9 on each side.
    glyph->setGeometry(9, 9, 22, 22);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* name = label(instance.manifest.name, 14, this, 600);
    setTextColor(name, colors.foreground());
    title->addWidget(name);
    _version = label(QStringLiteral("v") + instance.manifest.version, 11, this);
    setTextColor(_version, colors.faint());
    // Baseline alignment lets the small version text stand on the same line as the larger name.
    title->addWidget(_version, 0, Qt::AlignBaseline);
    // The badge is created only for a crashed plugin; showsCrashBadge() relies on the pointer
    // staying null otherwise.
    if (instance.crashed) {
        _badge = label(QStringLiteral("Crashed"), 10, this, 600);
        _badge->setObjectName(QStringLiteral("crashBadge"));
        const QColor red(0xE5, 0x48, 0x4D);
        // One red serves twice, opaque for the text and at 15% for the background, so its parts
        // are passed separately: rgba(229,72,77,0.15).
        _badge->setStyleSheet(
            QStringLiteral("QLabel{color:%1;background:rgba(%2,%3,%4,0.15);border-radius:4px;"
                           "padding:1px 6px;}")
                .arg(red.name())
                .arg(red.red())
                .arg(red.green())
                .arg(red.blue()));
        title->addWidget(_badge);
    }
    title->addStretch(1);
    column->addLayout(title);
    auto* description = label(instance.manifest.description, 12, this);
    description->setWordWrap(true);
    setTextColor(description, colors.faint());
    column->addWidget(description);
    // Without permissions the whole row is left out, so no empty gap remains under the
    // description.
    if (!instance.manifest.permissions.isEmpty()) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(4);
        const QColor border =
            VestrelColors::withOpacity(colors.foreground(), colors.isDark() ? 0.09 : 0.10);
        for (const QString& permission : instance.manifest.permissions) {
            auto* chip = label(permission, 10, this);
            // HexArgb writes the alpha into the colour name; a plain name would turn a translucent
            // text colour opaque.
            chip->setStyleSheet(QStringLiteral("QLabel{color:%1;border:1px solid rgba(%2,%3,%4,%5);"
                                               "border-radius:4px;padding:1px 6px;}")
                                    .arg(colors.faint().name(QColor::HexArgb))
                                    .arg(border.red())
                                    .arg(border.green())
                                    .arg(border.blue())
                                    .arg(border.alphaF()));
            chips->addWidget(chip);
            _chips.append(chip);
        }
        chips->addStretch(1);
        column->addSpacing(3);
        column->addLayout(chips);
    }
    row->addLayout(column, 1);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(4);
    const QString id = _id;
    // The callbacks hold a weak pointer and a copy of the id, never the instance, which is only
    // valid while the tile is being built. A click after the host is gone does nothing.
    QPointer<PluginHost> owner = host;
    GlassToggle::OnChanged onChanged;
    // For a crashed plugin, or without a host, the callback stays empty, so the switch has no way
    // to reach the host.
    if (!instance.crashed && host)
        onChanged = [owner, id](bool on) {
            if (owner)
                owner->enablePlugin(id, on);
        };
    // Enabled is true after every load, even a failed one, so the crashed flag must be checked too
    // or a crashed plugin would appear switched on.
    _switch = new GlassToggle(instance.enabled && !instance.crashed, onChanged, this);
    _switch->setAccessibleName(instance.manifest.name);
    controls->addWidget(_switch, 0, Qt::AlignRight);
    if (instance.crashed) {
        _restart = new QPushButton(QStringLiteral("Restart"), this);
        _restart->setObjectName(QStringLiteral("restartButton"));
        _restart->setFont(fontOf(11));
        styleButton(_restart, ButtonKind::text);
        // The tile does not change itself here; the restarted plugin appears as a new tile, last
        // in the list.
        connect(_restart, &QPushButton::clicked, this, [owner, id] {
            if (owner)
                owner->restartPlugin(id);
        });
        controls->addWidget(_restart, 0, Qt::AlignRight);
    }
    controls->addStretch(1);
    row->addLayout(controls);
}

QString PluginTile::versionText() const {
    return _version->text();
}

QStringList PluginTile::permissionChips() const {
    QStringList out;
    // Chips are read in the order they were made, which is the manifest's order.
    for (QLabel* chip : _chips)
        out.append(chip->text());
    return out;
}

// ---- PluginManagerPanel ----

PluginManagerPanel::PluginManagerPanel(PluginHost* host, QWidget* parent)
    : QWidget(parent), _host(host) {
    setObjectName(QStringLiteral("pluginManager"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order of the labels must match the order in which the pages are added to the stack,
    // since both use the same index: 0 for Installed, 1 for Developer.
    _tabs = new TabStrip(
        {QStringLiteral("Installed"), QStringLiteral("Developer")},
        [this](int index) { setCurrentTab(index); }, this);
    column->addWidget(_tabs);
    _stack = new QStackedWidget(this);
    column->addWidget(_stack, 1);

    _installed = new QScrollArea(_stack);
    _installed->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, so long descriptions wrap and no horizontal bar is
    // needed.
    _installed->setWidgetResizable(true);
    _installed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget;
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    _empty = label(QStringLiteral("No plugins installed"), 14, _list);
    _empty->setAlignment(Qt::AlignCenter);
    // The empty text stays in the layout for good, behind the rows; _rebuildTiles inserts tiles
    // before it and only shows or hides it.
    _listLayout->addWidget(_empty, 1);
    _installed->setWidget(_list);
    useSlimScrollBars(_installed);
    // This has to come after setWidget(), which turns background filling on for the widget it
    // receives.
    _installed->viewport()->setAutoFillBackground(false);
    _list->setAutoFillBackground(false);
    _stack->addWidget(_installed);

    auto* developer = new QWidget(_stack);
    auto* dev = new QVBoxLayout(developer);
    dev->setContentsMargins(24, 24, 24, 24);
    dev->setSpacing(8);
    _devHeading = label(QStringLiteral("Developer Tools"), 16, developer, 600);
    dev->addWidget(_devHeading);
    _devNote =
        label(QStringLiteral("Third-party plugin loading is not available yet."), 13, developer);
    _devNote->setWordWrap(true);
    dev->addWidget(_devNote);
    dev->addSpacing(8);
    _logHeading = label(QStringLiteral("Plugin logs"), 13, developer, 600);
    dev->addWidget(_logHeading);
    auto* frame = new RoundedBox(developer, 6);
    _logFrame = frame;
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(12, 12, 12, 12);
    _log = new QPlainTextEdit(frame);
    _log->setObjectName(QStringLiteral("pluginLog"));
    _log->setReadOnly(true);
    _log->setFrameShape(QFrame::NoFrame);
    // The limit counts text blocks, which is one for each line of an entry.
    _log->setMaximumBlockCount(kMaxLogLines);
    // Long lines wrap (anywhere, for ids and paths) instead of scrolling sideways.
    _log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _log->setFont(monoFont(11));
    _log->viewport()->setAutoFillBackground(false);
    _log->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;}"));
    useSlimScrollBars(_log);
    frameLayout->addWidget(_log);
    dev->addWidget(frame, 1);
    dev->addStretch(0);
    _stack->addWidget(developer);

    if (_host) {
        // The log text is left alone here, so lines already shown stay even when a restart
        // replaces the instance that wrote them.
        connect(_host, &PluginHost::changed, this, [this] {
            _rebuildTiles();
            // The developer tab shows its box only while there are instances.
            const bool any = _host && !_host->instances().isEmpty();
            _logHeading->setVisible(any);
            _logFrame->setVisible(any);
        });
        connect(_host, &PluginHost::instanceLogged, this, &PluginManagerPanel::_appendLog);
    }
    // The lasting widgets are recoloured in place, while tiles carry fixed colours and have to be
    // built again.
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        _restyle();
        _rebuildTiles();
    });
    // Signals report only later changes, so the present state is fetched here, once every widget
    // these calls touch exists.
    _rebuildTiles();
    _fillLog();
    _restyle();
}

int PluginManagerPanel::currentTab() const {
    return _stack->currentIndex();
}

void PluginManagerPanel::setCurrentTab(int tab) {
    // An index out of range changes neither the page nor the tab strip, so the two cannot drift
    // apart.
    if (tab < 0 || tab >= _stack->count())
        return;
    _stack->setCurrentIndex(tab);
    _tabs->setCurrent(tab);
}

PluginTile* PluginManagerPanel::tile(const QString& pluginId) const {
    for (PluginTile* t : _tiles) {
        if (t->pluginId() == pluginId)
            return t;
    }
    return nullptr;
}

bool PluginManagerPanel::showsEmptyText() const {
    // Visibility is judged relative to the panel, which need not be on screen. A page hidden by
    // the stack counts as hidden, so this is true only while the Installed tab is current.
    return _empty->isVisibleTo(this);
}

bool PluginManagerPanel::showsLogBox() const {
    return _logFrame->isVisibleTo(this);
}

QStringList PluginManagerPanel::logLines() const {
    QStringList out;
    for (QTextBlock block = _log->document()->begin(); block.isValid(); block = block.next())
        out.append(block.text());
    // An empty document still has one empty block. A real entry begins with its "[id] " prefix, so
    // a single empty line can only mean that there is no log.
    if (out.size() == 1 && out.first().isEmpty())
        out.clear();
    return out;
}

void PluginManagerPanel::_rebuildTiles() {
    // A change often comes from a tile's own switch or button, still inside its click: the old
    // rows leave the layout now and are deleted once the event is over.
    const auto retire = [this](QWidget* old) {
        // Outside the layout the old row would keep its last position until it is deleted and
        // could be drawn over the new rows, hence the hide.
        old->hide();
        _listLayout->removeWidget(old);
        old->deleteLater();
    };
    for (PluginTile* t : std::as_const(_tiles))
        retire(t);
    for (QWidget* d : std::as_const(_dividers))
        retire(d);
    // Cleared before the new rows are added, so tile() cannot return one that is waiting for
    // deletion.
    _tiles.clear();
    _dividers.clear();
    const QList<PluginInstance> instances = _host ? _host->instances() : QList<PluginInstance>();
    _empty->setVisible(instances.isEmpty());
    const QColor hairline = VestrelColors::of(this).hairline();
    // Counts layout positions, not plugins. Three instances give tile 0, divider 1, tile 2,
    // divider 3, tile 4, and it ends at 5, the position of the empty text.
    int at = 0;
    for (const PluginInstance& instance : instances) {
        if (at > 0) {
            auto* divider = new QWidget(_list);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, hairline);
            divider->setPalette(palette);
            _listLayout->insertWidget(at++, divider);
            _dividers.append(divider);
        }
        auto* t = new PluginTile(instance, _host, _list);
        _listLayout->insertWidget(at++, t);
        _tiles.append(t);
    }
    // The empty text takes the full height to appear centred, but must not claim space once there
    // are tiles.
    _listLayout->setStretchFactor(_empty, instances.isEmpty() ? 1 : 0);
    // Adds the stretch that keeps tiles at the top, once only. With two plugins there are 3 rows
    // plus the empty text, 4 items, so it is added; the next rebuild counts 5 and skips it.
    if (!instances.isEmpty() && _listLayout->count() == at + 1)
        _listLayout->addStretch(1);
}

// Lines are grouped by plugin in load order, not merged by time. The stored lines lack the prefix,
// so it is added to match what _appendLog writes.
void PluginManagerPanel::_fillLog() {
    QStringList lines;
    const QList<PluginInstance> instances = _host ? _host->instances() : QList<PluginInstance>();
    for (const PluginInstance& instance : instances) {
        for (const QString& line : instance.logs)
            lines.append(QStringLiteral("[") + instance.manifest.id + QStringLiteral("] ") + line);
    }
    // Keeps the end of the joined list. Four plugins with 500 lines each give 2000, so the first
    // 500, the whole log of the first plugin, are dropped.
    if (lines.size() > kMaxLogLines)
        lines = lines.mid(lines.size() - kMaxLogLines);
    _log->setPlainText(lines.join(QLatin1Char('\n')));
    _log->verticalScrollBar()->setValue(_log->verticalScrollBar()->maximum());
    _logHeading->setVisible(!instances.isEmpty());
    _logFrame->setVisible(!instances.isEmpty());
}

void PluginManagerPanel::_appendLog(const QString& pluginId, const QString& entry) {
    QScrollBar* bar = _log->verticalScrollBar();
    // Must be read before appending, because a new line moves the maximum. A reader at the end
    // follows the log; one who has scrolled up keeps the same bar position.
    const bool atBottom = bar->value() >= bar->maximum();
    const int keep = bar->value();
    // appendPlainText keeps the block limit by dropping the oldest lines.
    _log->appendPlainText(QStringLiteral("[") + pluginId + QStringLiteral("] ") + entry);
    if (atBottom)
        bar->setValue(bar->maximum());
    else
        bar->setValue(keep);
}

void PluginManagerPanel::_restyle() {
    const VestrelColors colors = VestrelColors::of(this);
    setTextColor(_empty, colors.faint());
    setTextColor(_devHeading, colors.foreground());
    setTextColor(_devNote, colors.faint());
    setTextColor(_logHeading, colors.foreground());
    setTextColor(_log, colors.foreground());
    // The header knows the frame only as a QWidget, since RoundedBox is local to this source. The
    // cast holds because the constructor stores nothing else there.
    static_cast<RoundedBox*>(_logFrame)->setColors(
        VestrelColors::withOpacity(colors.foreground(), 0.05));
}
