/*
 * Builds the settings dialog's three pages and keeps their controls in step with the shared
 * settings object. Controls are built from string keys; tables map a key to the settings member
 * behind it, and further maps find the widget again. Data runs in a circle: a user's choice is
 * written through the settings' update(), and the settings' changed signal runs _refresh, which
 * sets every control from the stored values. Callbacks for switches, fonts, theme and save delay
 * compare first, so a value already stored is not written again. Theme changes take a separate
 * path that only recolours. The General page must be complete before the first refresh, which
 * looks up its rows by key.
 */
#include "settings/panels/settings_panel.h"

#include "settings/panels/plugin_manager_panel.h"
#include "settings/vestrel_settings.h"
#include "sync/views/sync_section.h"
#include "theme/application_fonts.h"
#include "theme/font_catalogue.h"
#include "theme/glass_icon_button.h"
#include "theme/glass_panel.h"
#include "theme/glass_toggle.h"
#include "theme/line_icons.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Lays its items out left to right in rows that wrap, with equal gaps in both directions.
class FlowLayout : public QLayout {
public:
    // Margins must stay zero: _place uses the rectangle it is given and does not subtract any.
    FlowLayout(QWidget* parent, int gap) : QLayout(parent), _gap(gap) {
        setContentsMargins(0, 0, 0, 0);
    }
    ~FlowLayout() override {
        // A layout owns its items, but the QLayout base does not delete them. The loop ends when
        // takeAt(0) finds the list empty and returns null.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    // Yields null past the end, which is how Qt's own walk over a layout knows when to stop.
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same placement, so the height reported cannot differ from the one the items
    // really take.
    int heightForWidth(int width) const override { return _place(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        _place(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // Only the largest single item is required, so the layout may shrink to one column; the height
    // for a given width comes from heightForWidth.
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem* item : _items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Walks the items once, keeping the next free position and the tallest item of the current
    // row, and returns the height used. Items are moved only when apply is set.
    int _place(const QRect& rect, bool apply) const {
        int x = rect.x();
        int y = rect.y();
        int rowHeight = 0;
        for (QLayoutItem* item : _items) {
            const QSize hint = item->sizeHint();
            // The +1 is needed because QRect::right() is the last pixel inside. With items 100
            // wide and a gap of 10, the third starts at 220 and ends at 320: it fits in a width of
            // 320 and wraps at 319. The first condition keeps an item wider than the row at the
            // row's start instead of leaving an empty row above it.
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += rowHeight + _gap;
                rowHeight = 0;
            }
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + _gap;
            rowHeight = std::max(rowHeight, hint.height());
        }
        // The last row adds its height but no gap after it; without items the result is 0.
        return y + rowHeight - rect.y();
    }

    QList<QLayoutItem*> _items;
    int _gap;
};

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A spacing of 0 leaves the font's own letter spacing; other values are extra pixels between
// letters.
QFont fontOf(qreal pixels, int weight = 400, qreal spacing = 0) {
    QFont font = bodyFont(pixels);
    font.setWeight(QFont::Weight(weight));
    if (spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// Members of the settings behind each control.
const QHash<QString, bool SettingsValues::*>& toggleKeys() {
    // Pointers to members let one builder and one refresh loop serve every switch. A key missing
    // here would yield a null member pointer, which must not be dereferenced, so each key passed
    // to _switch needs an entry.
    static const QHash<QString, bool SettingsValues::*> keys{
        {QStringLiteral("followSystemDarkMode"), &SettingsValues::followSystemDarkMode},
        {QStringLiteral("syntaxHighlighting"), &SettingsValues::syntaxHighlighting},
        {QStringLiteral("autoSave"), &SettingsValues::autoSave},
        {QStringLiteral("showWordCount"), &SettingsValues::showWordCount},
        {QStringLiteral("showReadingTime"), &SettingsValues::showReadingTime},
    };
    return keys;
}

const QHash<QString, QString SettingsValues::*>& fontKeys() {
    // The same scheme for the dropdowns; the stored value is the font's name as listed in the
    // dropdown.
    static const QHash<QString, QString SettingsValues::*> keys{
        {QStringLiteral("bodyFont"), &SettingsValues::bodyFont},
        {QStringLiteral("headingFont"), &SettingsValues::headingFont},
        {QStringLiteral("codeFont"), &SettingsValues::codeFont},
    };
    return keys;
}

// Any key not named here falls through to the content width. A new slider needs a branch here and
// a matching one in _sliderRow, or it would show and write that width.
double sliderValue(const SettingsValues& values, const QString& key) {
    if (key == QLatin1String("fontSize"))
        return values.fontSize;
    if (key == QLatin1String("lineHeight"))
        return values.lineHeight;
    if (key == QLatin1String("autoSaveDelay"))
        return values.autoSaveDelay;
    return values.contentMaxWidth;
}

// Rounds to the nearest whole pixel for display: 13.6 reads "14px".
QString pixels(double value) {
    return QString::number(std::lround(value)) + QStringLiteral("px");
}

} // namespace

// ---- CollapsibleSection ----

CollapsibleSection::CollapsibleSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), _content(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("sectionHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    // The header is a plain widget, so it needs a focus policy to be reachable with Tab; its
    // clicks and keys arrive through the event filter installed below.
    _header->setFocusPolicy(Qt::TabFocus);
    _header->installEventFilter(this);
    auto* row = new QHBoxLayout(_header);
    row->setContentsMargins(0, 16, 0, 4);
    row->setSpacing(0);
    _title = new QLabel(title.toUpper(), _header);
    _title->setFont(fontOf(12, 700, 0.6));
    row->addWidget(_title);
    row->addSpacing(6);
    _arrow = new QLabel(_header);
    _arrow->setFixedSize(16, 16);
    row->addWidget(_arrow);
    row->addStretch(1);
    _summary = new QLabel(_header);
    _summary->setFont(fontOf(12));
    row->addWidget(_summary);
    column->addWidget(_header);

    // The content is wrapped so that the wrapper's maximum height can be animated without touching
    // the content's own size limits.
    _clip = new QWidget(this);
    auto* clipLayout = new QVBoxLayout(_clip);
    clipLayout->setContentsMargins(0, 4, 0, 4);
    clipLayout->addWidget(_content);
    // The section starts collapsed. Opacity 0 also matters for the first opening, because
    // setExpanded starts its animation from the current opacity.
    _fade = new QGraphicsOpacityEffect(_clip);
    _fade->setOpacity(0);
    _clip->setGraphicsEffect(_fade);
    _clip->setMaximumHeight(0);
    _clip->hide();
    column->addWidget(_clip);

    _animation = new QVariantAnimation(this);
    _animation->setDuration(kAnimationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    // One value from 0 to 1 drives both height and opacity. With a full height of 240, a value of
    // 0.5 gives a limit of 120 at half opacity.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        // Wrapping content has a height that depends on its width, so it is asked for on every
        // step. The section's own width stands in while the wrapper has none, and the size hint is
        // used when the layout reports no height for a width.
        const int full =
            _clip->layout()->heightForWidth(_clip->width() > 0 ? _clip->width() : width());
        const int target = full > 0 ? full : _clip->sizeHint().height();
        _clip->setMaximumHeight(int(std::ceil(target * t)));
        _fade->setOpacity(t);
    });
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (_expanded) {
            // The limit is lifted once open, so the content can still grow, for example when a
            // narrower window makes it wrap into more rows.
            _clip->setMaximumHeight(QWIDGETSIZE_MAX);
            _fade->setOpacity(1);
            // An opaque effect still renders through an offscreen buffer; drop it once shown.
            _fade->setEnabled(false);
        } else {
            // Hiding, rather than leaving a height of 0, also keeps the controls inside out of the
            // Tab order.
            _clip->hide();
        }
    });
    _updateArrow();
}

void CollapsibleSection::setExpanded(bool expanded) {
    if (expanded == _expanded)
        return;
    _expanded = expanded;
    _updateArrow();
    // Undoes what the end of an earlier opening or closing left behind: a disabled effect or a
    // hidden wrapper. Without it there would be nothing to see fading.
    _fade->setEnabled(true);
    _clip->show();
    _animation->stop();
    // Starting from the present opacity lets a change of direction continue smoothly: closing at
    // 0.4 runs from 0.4 to 0 instead of jumping to 1 first.
    _animation->setStartValue(_fade->opacity());
    _animation->setEndValue(expanded ? 1.0 : 0.0);
    _animation->start();
}

void CollapsibleSection::setSummary(const QString& summary) {
    _summaryText = summary;
    _summary->setText(summary);
}

bool CollapsibleSection::showsSummary() const {
    return _summary->isVisibleTo(this);
}

// Brings icon, summary and colours in line with the state. The summary is shown only while
// collapsed, when the content cannot be seen.
void CollapsibleSection::_updateArrow() {
    const VestrelColors colors = VestrelColors::of(this);
    _arrow->setPixmap(lineIcon(_expanded ? LineIcon::chevronUp : LineIcon::chevronDown,
                               colors.faint(), 16, devicePixelRatioF()));
    _summary->setVisible(!_expanded);
    setTextColor(_summary, colors.faint());
    setTextColor(_title, colors.foreground());
}

bool CollapsibleSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _header) {
        if (event->type() == QEvent::MouseButtonRelease) {
            toggle();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The keys that activate a button do the same here. Others, such as Tab, pass on, so
            // focus can still move.
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                toggle();
                return true;
            }
        }
        // This is how the section follows a theme change. The new colours are set on the labels
        // inside the header, not on the header itself, so the update does not trigger this event
        // again.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            _updateArrow();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- ThemeSwatch ----

ThemeSwatch::ThemeSwatch(ThemeDef theme, bool selected, std::function<void()> onTap,
                         QWidget* parent)
    : QWidget(parent), _theme(std::move(theme)), _selected(selected), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(_theme.name);
    setAccessibleName(_theme.name);
    // The size is fixed for good, so it must already include the room that only a selected swatch
    // uses.
    setFixedSize(sizeHint());
}

QSize ThemeSwatch::sizeHint() const {
    // Measured with the heavier font of a selected name, so that selecting a swatch does not
    // change the space it needs.
    const int nameHeight = QFontMetrics(fontOf(11.5, 600)).height();
    return QSize(kWidth + 2 * kGlowRoom, kPreviewHeight + 6 + nameHeight + 2 * kGlowRoom);
}

void ThemeSwatch::setSelected(bool selected) {
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VestrelColors current = VestrelColors::of(this);
    const QRectF box(kGlowRoom, kGlowRoom, kWidth, kPreviewHeight);
    if (_selected) {
        // A soft glow in the theme's accent: rings fading outwards.
        for (int i = 1; i <= kGlowRoom; ++i) {
            // The opacity falls from just under 0.225 (0.45 * 0.5) at the innermost ring to 0.225
            // / (kGlowRoom + 1) at the outermost, so even the last ring is faintly visible.
            const qreal fade = 0.45 * (1.0 - qreal(i) / (kGlowRoom + 1)) * 0.5;
            p.setPen(QPen(VestrelColors::withOpacity(_theme.accent, fade), 1));
            p.setBrush(Qt::NoBrush);
            // Each ring's corner radius grows with its distance, which keeps the rings parallel to
            // the box's radius of 10.
            p.drawRoundedRect(box.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), 10 + i, 10 + i);
        }
    }
    // The preview uses the colours of the theme it offers; the unselected outline, focus ring and
    // name below use those of the theme in force.
    p.setPen(Qt::NoPen);
    p.setBrush(_theme.background);
    p.drawRoundedRect(box, 10, 10);
    const QRectF inner = box.adjusted(9, 9, -9, -9);
    p.setBrush(VestrelColors::withOpacity(_theme.foreground, 0.85));
    p.drawRoundedRect(QRectF(inner.left(), inner.top(), 46, 5), 3, 3);
    p.setBrush(VestrelColors::withOpacity(_theme.foreground, 0.35));
    p.drawRoundedRect(QRectF(inner.left(), inner.top() + 10, 62, 4), 3, 3);
    p.setBrush(_theme.accent);
    p.drawRoundedRect(QRectF(inner.left(), inner.top() + 22, 22, 6), 3, 3);
    if (_selected) {
        // A 2 pixel pen reaches 1 pixel to either side, so the outline is inset by 1 and its
        // radius reduced to 9 to stay inside the box.
        p.setPen(QPen(_theme.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    } else {
        p.setPen(QPen(current.hairline(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    // Both branches above leave the brush off, so this draws only a dashed outline and does not
    // cover the preview.
    if (hasFocus()) {
        p.setPen(QPen(VestrelColors::withOpacity(current.accent(), 0.7), 1, Qt::DashLine));
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 12, 12);
    }
    const QFont nameFont = fontOf(11.5, _selected ? 600 : 400);
    p.setFont(nameFont);
    p.setPen(_selected ? current.accent() : VestrelColors::withOpacity(current.foreground(), 0.8));
    // The 6 pixels below the preview are the same 6 that sizeHint adds; change them together or
    // the name may be cut off.
    const QRect nameBox(kGlowRoom, int(box.bottom()) + 6, kWidth, QFontMetrics(nameFont).height());
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(_theme.name, Qt::ElideRight, kWidth));
}

void ThemeSwatch::mouseReleaseEvent(QMouseEvent* event) {
    // The widget pressed also receives the release when the pointer has moved away, so letting go
    // outside the swatch cancels the choice.
    if (rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

void ThemeSwatch::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
         event->key() == Qt::Key_Enter) &&
        _onTap) {
        _onTap();
        return;
    }
    // Keys not used here go to the base class, which lets them travel on to the parent.
    QWidget::keyPressEvent(event);
}

// ---- ThemePicker ----

ThemePicker::ThemePicker(const QString& current, std::function<void(const QString&)> onChosen,
                         QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Builds one caption with its swatches. It is called only within this constructor, so
    // capturing the locals by reference is sound; the swatch callbacks live longer and copy what
    // they need.
    const auto group = [&](Brightness brightness, const QString& caption) {
        auto* label = new QLabel(caption, this);
        label->setFont(fontOf(10.5, 700, 0.9));
        _captions.append(label);
        column->addWidget(label);
        // The empty glow margin above each swatch already counts towards the wanted distance of
        // 10, so only the rest is added.
        column->addSpacing(10 - ThemeSwatch::kGlowRoom);
        auto* box = new QWidget(this);
        // The swatches keep room for their glow, so the layout's gap is what remains of 10.
        auto* flow = new FlowLayout(box, 10 - 2 * ThemeSwatch::kGlowRoom);
        for (const ThemeDef& def : themeDefs()) {
            if (def.brightness != brightness)
                continue;
            const QString name = def.name;
            // A click only reports the name. The swatch does not select itself; the highlight
            // moves when setCurrent is called.
            auto* swatch = new ThemeSwatch(
                def, def.name == current, [onChosen, name] { onChosen(name); }, box);
            flow->addWidget(swatch);
            _swatches.append(swatch);
        }
        column->addWidget(box);
    };
    group(Brightness::dark, QStringLiteral("DARK"));
    column->addSpacing(14 - ThemeSwatch::kGlowRoom);
    group(Brightness::light, QStringLiteral("LIGHT"));
    for (QLabel* caption : _captions)
        setTextColor(caption, VestrelColors::of(this).faint());
    // Captions keep their colour in a palette and must be given a new one. Swatches read the
    // current colours each time they paint.
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        for (QLabel* caption : _captions)
            setTextColor(caption, VestrelColors::of(this).faint());
    });
}

void ThemePicker::setCurrent(const QString& name) {
    // Every swatch is set, so the old selection is cleared in the same pass; a name that matches
    // none leaves nothing selected.
    for (ThemeSwatch* swatch : _swatches)
        swatch->setSelected(swatch->theme().name == name);
}

ThemeSwatch* ThemePicker::swatch(const QString& name) const {
    for (ThemeSwatch* swatch : _swatches) {
        if (swatch->theme().name == name)
            return swatch;
    }
    return nullptr;
}

QStringList ThemePicker::captions() const {
    QStringList out;
    for (QLabel* caption : _captions)
        out.append(caption->text());
    return out;
}

// ---- SettingsPanel ----

const QStringList& SettingsPanel::bodyFonts() {
    // The order is that of the dropdown. The first entry is also what the dropdown shows when the
    // stored font is not in the list.
    static const QStringList fonts{
        QStringLiteral("Inter"),          QStringLiteral("Lora"),
        QStringLiteral("Merriweather"),   QStringLiteral("Nunito"),
        QStringLiteral("Crimson Text"),   QStringLiteral("Playfair Display"),
        QStringLiteral("Source Serif 4"), QStringLiteral("Libre Baskerville"),
        QStringLiteral("EB Garamond"),    QStringLiteral("PT Serif")};
    return fonts;
}

const QStringList& SettingsPanel::headingFonts() {
    static const QStringList fonts{QStringLiteral("Inter"),
                                   QStringLiteral("Lora"),
                                   QStringLiteral("Playfair Display"),
                                   QStringLiteral("Raleway"),
                                   QStringLiteral("Montserrat"),
                                   QStringLiteral("Poppins"),
                                   QStringLiteral("Merriweather"),
                                   QStringLiteral("Nunito"),
                                   QStringLiteral("EB Garamond")};
    return fonts;
}

const QStringList& SettingsPanel::codeFonts() {
    // A separate list for code, so an unknown stored code font is shown as JetBrains Mono rather
    // than Inter.
    static const QStringList fonts{QStringLiteral("JetBrains Mono"),  QStringLiteral("Fira Code"),
                                   QStringLiteral("Source Code Pro"), QStringLiteral("Inconsolata"),
                                   QStringLiteral("Roboto Mono"),     QStringLiteral("Space Mono")};
    return fonts;
}

GlassPanel* SettingsPanel::framed(SettingsPanel* panel, bool compact) {
    auto* frame = new GlassPanel(panel);
    frame->setObjectName(QStringLiteral("settingsPanelFrame"));
    frame->setBorderRadius(16);
    frame->setBlur(28);
    frame->setOpacity(0.7);
    frame->setBorder(GlassBorder::hairline());
    // Only the shadow depends on the compact form, which gets smaller values; colour and strength
    // are the same, an alpha of 77 being about 30% of 255.
    frame->setShadows({compact ? GlassShadow{QColor(0, 0, 0, 77), QPointF(0, 6), 12, 0}
                               : GlassShadow{QColor(0, 0, 0, 77), QPointF(0, 16), 40, 0}});
    return frame;
}

SettingsPanel::SettingsPanel(VestrelSettings& settings, Services services, QWidget* parent)
    : QWidget(parent), _settings(settings), _services(std::move(services)) {
    setObjectName(QStringLiteral("settingsPanel"));
    setMaximumSize(kMaxWidth, kMaxHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 12, 8);
    _title = new QLabel(QStringLiteral("Settings"), this);
    _title->setFont(fontOf(18, 600));
    header->addWidget(_title);
    header->addStretch(1);
    // The button only emits closeRequested; the panel does not close or hide itself.
    _close = new GlassIconButton(
        QIcon(lineIcon(LineIcon::close, Qt::black, 18, 2.0)), QString(),
        [this] { emit closeRequested(); }, false, this);
    _close->setObjectName(QStringLiteral("settingsClose"));
    _close->setAccessibleName(QStringLiteral("Close"));
    header->addWidget(_close);
    column->addLayout(header);

    _divider = new QWidget(this);
    _divider->setFixedHeight(1);
    column->addWidget(_divider);

    // The labels must keep the order in which the pages are added to the stack: 0 General, 1 Sync,
    // 2 Plugins.
    _tabs = new TabStrip(
        {QStringLiteral("General"), QStringLiteral("Sync"), QStringLiteral("Plugins")},
        [this](int index) { setCurrentTab(index); }, this);
    column->addWidget(_tabs);

    _stack = new QStackedWidget(this);
    // Also fills the maps of toggles, fonts, sliders and rows, on which the first _refresh at the
    // end of this constructor depends.
    _stack->addWidget(_buildGeneral());

    auto* syncScroll = new QScrollArea(_stack);
    syncScroll->setFrameShape(QFrame::NoFrame);
    syncScroll->setWidgetResizable(true);
    syncScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* syncPage = new QWidget;
    auto* syncColumn = new QVBoxLayout(syncPage);
    syncColumn->setContentsMargins(20, 16, 20, 16);
    _syncSection = new SyncSection(_services.sync, _settings, _services.files,
                                   _services.notifyError, syncPage);
    syncColumn->addWidget(_syncSection);
    syncScroll->setWidget(syncPage);
    _stack->addWidget(syncScroll);

    // The host may be null; the page then shows its empty state.
    _pluginManager = new PluginManagerPanel(_services.plugins, _stack);
    _stack->addWidget(_pluginManager);
    column->addWidget(_stack, 1);

    // The search goes through all levels, so it reaches the plugin page's own scroll area too. It
    // must follow the setWidget() calls, which switch background filling on.
    for (QScrollArea* area : findChildren<QScrollArea*>()) {
        useSlimScrollBars(area);
        area->setAutoFillBackground(false);
        area->viewport()->setAutoFillBackground(false);
        if (area->widget())
            area->widget()->setAutoFillBackground(false);
    }

    connect(&_settings, &VestrelSettings::changed, this, &SettingsPanel::_refresh);
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            &SettingsPanel::_restyle);
    // A catalogue passed in takes precedence over the shared one. _refreshFontFaces makes the same
    // choice, so the signal and the fonts come from the same object.
    FontCatalogue* catalogue = _services.fonts ? _services.fonts : FontCatalogue::instance();
    connect(catalogue, &FontCatalogue::fontsChanged, this, &SettingsPanel::_refreshFontFaces);
    _restyle();
    _refresh();
}

QSize SettingsPanel::sizeHint() const {
    // Asks for the largest size allowed; a smaller window can still make the panel shrink.
    return QSize(kMaxWidth, kMaxHeight);
}

bool SettingsPanel::hasHeightForWidth() const {
    // The height does not follow the selected tab's wrapped texts: the dialog keeps one size
    // while the tabs change.
    return false;
}

int SettingsPanel::currentTab() const {
    return _stack->currentIndex();
}

void SettingsPanel::setCurrentTab(int tab) {
    // Used by the tab strip's callback and by outside callers alike; a bad index leaves page and
    // strip as they are.
    if (tab < 0 || tab >= _stack->count())
        return;
    _stack->setCurrentIndex(tab);
    _tabs->setCurrent(tab);
}

QStringList SettingsPanel::tabLabels() const {
    return _tabs->labels();
}

GlassToggle* SettingsPanel::toggle(const QString& key) const {
    // An unknown key gives null, as it does in the three lookups below.
    return _toggles.value(key);
}

QComboBox* SettingsPanel::fontDropdown(const QString& key) const {
    return _fonts.value(key);
}

SliderRow* SettingsPanel::slider(const QString& key) const {
    return _sliders.value(key);
}

QWidget* SettingsPanel::row(const QString& key) const {
    return _rows.value(key);
}

QWidget* SettingsPanel::_buildGeneral() {
    // Created without a parent, since the stack takes ownership when the caller adds the page.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("generalTab"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 8, 20, 8);
    column->setSpacing(0);

    _themePicker = new ThemePicker(
        _settings.theme,
        [this](const QString& name) {
            // Clicking the theme already in use writes nothing and so causes no refresh.
            if (name != _settings.theme)
                _settings.update([this, name] { _settings.theme = name; });
        },
        page);
    // The collapsed header shows the theme's name as its summary, which _refresh supplies.
    _themeSection = new CollapsibleSection(QStringLiteral("Theme"), _themePicker, page);
    column->addWidget(_themeSection);
    column->addWidget(_switch(QStringLiteral("followSystemDarkMode"),
                              QStringLiteral("Follow system dark mode"), page));

    column->addWidget(_section(QStringLiteral("Fonts"), page));
    column->addWidget(
        _fontDropdown(QStringLiteral("bodyFont"), bodyFonts(), QStringLiteral("Body"), page));
    column->addWidget(_fontDropdown(QStringLiteral("headingFont"), headingFonts(),
                                    QStringLiteral("Headings"), page));
    column->addWidget(
        _fontDropdown(QStringLiteral("codeFont"), codeFonts(), QStringLiteral("Code"), page));

    SliderSpec fontSize{QStringLiteral("Font size"), 13, 1, 9, 1, pixels, pixels, 36};
    column->addWidget(_sliderRow(QStringLiteral("fontSize"), fontSize, page));
    // The two formatters differ in precision: 1.5 becomes "1.5" with the first and "1.50" with the
    // second.
    SliderSpec lineHeight{QStringLiteral("Line height"),
                          12,
                          1,
                          10,
                          10,
                          [](double v) { return QString::number(v, 'f', 1); },
                          [](double v) { return QString::number(v, 'f', 2); },
                          36};
    column->addWidget(_sliderRow(QStringLiteral("lineHeight"), lineHeight, page));
    column->addWidget(
        _switch(QStringLiteral("syntaxHighlighting"), QStringLiteral("Syntax highlighting"), page));

    column->addWidget(_section(QStringLiteral("Editor"), page));
    column->addWidget(_switch(QStringLiteral("autoSave"), QStringLiteral("Auto-save"), page));
    // Rounds just as the write callback for this slider does, so the text shown agrees with the
    // number of seconds stored.
    const auto seconds = [](double v) { return QString::number(std::lround(v)) + "s"; };
    SliderSpec delay{QStringLiteral("Auto-save delay"), 1, 1, 9, 1, seconds, seconds, 36};
    column->addWidget(_sliderRow(QStringLiteral("autoSaveDelay"), delay, page));

    column->addWidget(_section(QStringLiteral("Display"), page));
    column->addWidget(
        _switch(QStringLiteral("showWordCount"), QStringLiteral("Show word count"), page));
    column->addWidget(
        _switch(QStringLiteral("showReadingTime"), QStringLiteral("Show reading time"), page));
    SliderSpec width{QStringLiteral("Content width"), 560, 50, 8, 1, pixels, pixels, 48};
    column->addWidget(_sliderRow(QStringLiteral("contentMaxWidth"), width, page));
    // Takes up spare height, so the rows stay together at the top of a tall page.
    column->addStretch(1);

    scroll->setWidget(page);
    return scroll;
}

QWidget* SettingsPanel::_section(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title.toUpper(), parent);
    label->setFont(fontOf(12, 700, 0.6));
    label->setContentsMargins(0, 16, 0, 4);
    // Headings are remembered because _restyle has to colour them again after a theme change.
    _headings.append(label);
    return label;
}

QWidget* SettingsPanel::_switch(const QString& key, const QString& label, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 7, 0, 7);
    auto* text = new QLabel(label, row);
    text->setFont(fontOf(14));
    _labels.append(text);
    layout->addWidget(text, 1);
    // Looked up once and captured by the callback, so later changes need no search by key. The key
    // must be in toggleKeys().
    bool SettingsValues::*member = toggleKeys().value(key);
    auto* toggle = new GlassToggle(
        _settings.*member,
        [this, member](bool on) {
            // The comparison stops a callback that merely reports the stored value from starting
            // another round of update and refresh.
            if (_settings.*member != on)
                _settings.update([this, member, on] { _settings.*member = on; });
        },
        row);
    toggle->setAccessibleName(label);
    layout->addWidget(toggle);
    _toggles.insert(key, toggle);
    _rows.insert(key, row);
    return row;
}

QWidget* SettingsPanel::_fontDropdown(const QString& key, const QStringList& choices,
                                      const QString& label, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 5, 0, 5);
    auto* text = new QLabel(label, row);
    text->setFont(fontOf(14));
    _labels.append(text);
    // Gives the label the width of the slider rows' label column, so the rows line up.
    text->setMinimumWidth(SliderRow::kLabelWidth);
    layout->addWidget(text);
    auto* combo = new QComboBox(row);
    combo->setFont(fontOf(13));
    // 200 pixels wide where there is room, narrower (eliding) in a compact window; all three
    // dropdowns are as wide as each other.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    // Wide enough for the longest name of all three lists (and the arrow), so that no entry is
    // cut where there is room.
    int widest = 0;
    const QFontMetrics metrics(combo->font());
    for (const QStringList* list : {&bodyFonts(), &headingFonts(), &codeFonts()}) {
        for (const QString& name : *list)
            widest = std::max(widest, metrics.horizontalAdvance(name));
    }
    // The 44 extra pixels leave room beside the text. A widest name of 130 gives 174, one of 60
    // gives 104 and is raised to 120, and one of 180 gives 224 and is cut to 200.
    combo->setMinimumWidth(std::clamp(widest + 44, 120, 200));
    combo->setMaximumWidth(200);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo->setAccessibleName(label);
    combo->setCursor(Qt::PointingHandCursor);
    combo->addItems(choices);
    QString SettingsValues::*member = fontKeys().value(key);
    // Only a choice the user makes is written; the index set while refreshing is not.
    connect(combo, &QComboBox::activated, this, [this, combo, member](int index) {
        const QString name = combo->itemText(index);
        // Choosing the entry that is already stored writes nothing. If the stored font is not in
        // the list, the first entry is shown in its place, and picking that entry does write it.
        if (!name.isEmpty() && name != _settings.*member)
            _settings.update([this, member, name] { _settings.*member = name; });
    });
    layout->addWidget(combo, 1, Qt::AlignRight);
    _fonts.insert(key, combo);
    _rows.insert(key, row);
    return row;
}

QWidget* SettingsPanel::_sliderRow(const QString& key, const SliderSpec& spec, QWidget* parent) {
    // Picks the setting this slider writes. The branches must match those of sliderValue, which
    // reads the value back, including the last one for any other key.
    std::function<void(double)> write;
    if (key == QLatin1String("fontSize"))
        write = [this](double v) { _settings.update([this, v] { _settings.fontSize = v; }); };
    else if (key == QLatin1String("lineHeight"))
        write = [this](double v) { _settings.update([this, v] { _settings.lineHeight = v; }); };
    else if (key == QLatin1String("autoSaveDelay"))
        write = [this](double v) {
            // The delay is stored in whole seconds: 1.6 and 2.4 both become 2, so movement within
            // the same second writes nothing.
            const int seconds = int(std::lround(v));
            if (seconds != _settings.autoSaveDelay)
                _settings.update([this, seconds] { _settings.autoSaveDelay = seconds; });
        };
    else
        write = [this](double v) {
            _settings.update([this, v] { _settings.contentMaxWidth = v; });
        };
    auto* row = new SliderRow(spec, std::move(write), parent);
    _sliders.insert(key, row);
    _rows.insert(key, row);
    // The row makes its own labels, so they are collected here for _restyle to colour with the
    // others.
    for (QLabel* label : row->findChildren<QLabel*>())
        _labels.append(label);
    return row;
}

// Sets every control from the settings, whichever value changed, so it can run at any time after
// construction.
void SettingsPanel::_refresh() {
    _themePicker->setCurrent(_settings.theme);
    _themeSection->setSummary(_settings.theme);
    for (auto it = _toggles.cbegin(); it != _toggles.cend(); ++it)
        it.value()->setValue(_settings.*toggleKeys().value(it.key()));
    for (auto it = _fonts.cbegin(); it != _fonts.cend(); ++it) {
        QComboBox* combo = it.value();
        const int index = combo->findText(_settings.*fontKeys().value(it.key()));
        // Setting the index in code is not a user's choice, so the dropdown's signals are held
        // back until the end of this pass of the loop.
        const QSignalBlocker quiet(combo);
        // A stored font that is not in the list (index -1) shows the first entry, while the
        // setting itself keeps its value.
        combo->setCurrentIndex(index >= 0 ? index : 0);
    }
    for (auto it = _sliders.cbegin(); it != _sliders.cend(); ++it)
        it.value()->setValue(sliderValue(_settings, it.key()));
    // The delay has no meaning without auto-save, so its row is shown only while that is on. The
    // row must have been built under exactly this key.
    _rows.value(QStringLiteral("autoSaveDelay"))->setVisible(_settings.autoSave);
    _refreshFontFaces();
}

void SettingsPanel::_refreshFontFaces() {
    FontCatalogue* catalogue = _services.fonts ? _services.fonts : FontCatalogue::instance();
    for (QComboBox* combo : std::as_const(_fonts)) {
        for (int i = 0; i < combo->count(); ++i) {
            const QString name = combo->itemText(i);
            // The application's own faces draw in the default style; the others in their own
            // typeface once the catalogue has it, in the default style until then.
            QFont face = fontOf(13);
            if (name != QLatin1String("Inter") && name != QLatin1String("JetBrains Mono"))
                face = applyFont(name, face, catalogue);
            // Changes only how the entry is drawn. Text and current index stay the same, so this
            // can run whenever a font arrives without altering a choice.
            combo->setItemData(i, face, Qt::FontRole);
        }
    }
}

// Colours only what this class created itself; the theme picker, the collapsible section and the
// plugin page each follow theme changes on their own.
void SettingsPanel::_restyle() {
    const VestrelColors colors = VestrelColors::of(this);
    setTextColor(_title, colors.foreground());
    for (QLabel* label : std::as_const(_labels))
        setTextColor(label, colors.foreground());
    for (QLabel* heading : std::as_const(_headings))
        setTextColor(heading, colors.foreground());
    // A plain widget paints nothing by itself. Filling it with its palette's Window colour is what
    // makes the 1 pixel line visible.
    _divider->setAutoFillBackground(true);
    QPalette palette = _divider->palette();
    palette.setColor(QPalette::Window, colors.hairline());
    _divider->setPalette(palette);
    _tabs->update();
    update();
}
