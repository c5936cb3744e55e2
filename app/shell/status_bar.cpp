/*
 * Builds and paints the strip along the window's bottom edge: a button for picking the typing
 * scheme, a slot for a sync chip, an unsaved marker and right-aligned counts. Signals from the
 * state, the settings, the counter and the theme lead to _refresh, which reads the active tab
 * again and pushes the results into the labels. While counting is still under way a placeholder is
 * shown, and the counter's signal runs _refresh again. The selector listens to the state by itself
 * and writes the chosen scheme back to it.
 */
#include "shell/status_bar.h"

#include "editor/action_table.h"
#include "editor_core/input/transliteration.h"
#include "settings/vestrel_settings.h"
#include "shell/panel_widgets.h"
#include "state/app_state.h"
#include "theme/vestrel_theme.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include <cmath>

using VC = VestrelColors;

namespace {

constexpr int selectorIcon = 14;

QColor faintOf(const VestrelColors& colors) {
    return VC::withOpacity(colors.foreground(), 0.68);
}

// A small round dot in the accent colour.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(VC::of(this).accent());
        p.drawEllipse(QRectF(rect()));
    }
};

QFont statusFont() {
    return panelFont(11.5, QFont::Normal, 0.1);
}

// Setting a palette makes Qt send a change event and repaint the widget. _refresh comes here on
// each change of the active document, so an unchanged colour stops early.
void setLabelColor(QWidget* label, const QColor& color) {
    QPalette palette = label->palette();
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The statistics, right-aligned. Unlike a QLabel, a new text asks the window to lay out again
// only when it needs more room than the label has: typing changes the counts on every key, and
// a layout pass of the whole window costs more than the rest of the keystroke.
class StatisticsLabel : public QWidget {
public:
    explicit StatisticsLabel(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QString text() const { return _text; }
    void setText(const QString& text) {
        if (text == _text)
            return;
        _text = text;
        // With 124 reserved, a text up to 124 wide only repaints, while one of 125 reserves 149.
        // Room is given back once the text is narrower than 76: at 75, 75 + 48 is below 124, and
        // 99 is reserved. The distance between the two limits keeps small changes back and forth
        // from causing repeated layouts.
        const int needed = _width(text);
        // Some room to spare, so that counts growing by a digit fit without a layout pass;
        // the room shrinks again when the text is much shorter.
        if (needed > _reserved || needed + 2 * kSpare < _reserved) {
            _reserved = needed + kSpare;
            updateGeometry();
        }
        update();
    }
    QSize sizeHint() const override { return QSize(_reserved, fontMetrics().height()); }
    // Giving the reserved width as the minimum too keeps the layout from squeezing the label,
    // which would cut the right-aligned text at its start.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) {
            // A new font changes the width of the same text, so the room is measured afresh,
            // without the comparison in setText.
            _reserved = _width(_text) + kSpare;
            updateGeometry();
        }
        QWidget::changeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, _text);
    }

private:
    static constexpr int kSpare = 24;
    int _width(const QString& text) const {
        return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
    }
    QString _text;
    int _reserved = 0;
};

// ---- TransliterationSelector ----

TransliterationSelector::TransliterationSelector(AppState& state, QWidget* parent)
    : QAbstractButton(parent), _state(state) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    const QString tip =
        tooltipWithShortcut(tr("Transliteration"), EditorAction::toggleTransliteration);
    setToolTip(tip);
    setAccessibleName(tip);
    connect(this, &QAbstractButton::clicked, this, &TransliterationSelector::_openMenu);
    // The scheme's name decides the button's width, so a mode change needs a new layout as well as
    // a repaint.
    connect(&_state, &AppState::modesChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QString TransliterationSelector::label() const {
    const TransliterationScheme* scheme = _state.activeScheme();
    return scheme ? scheme->name() : QStringLiteral("ABC");
}

QSize TransliterationSelector::sizeHint() const {
    // Must add up the same pieces that paintEvent lays out, in the same font: for a label 30 wide,
    // 6 + 14 + 4 + 30 + 6 gives 60.
    const QFontMetrics fm(panelFont(12));
    return QSize(6 + selectorIcon + 4 + fm.horizontalAdvance(label()) + 6, 22);
}

void TransliterationSelector::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VC::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(VC::withOpacity(colors.foreground(), isDown() ? 0.08 : 0.05));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor color = _state.activeScheme() ? colors.accent() : faintOf(colors);
    const QRect icon(6, (height() - selectorIcon) / 2, selectorIcon, selectorIcon);
    p.drawPixmap(icon, panelPixmap(PanelIcon::translate, color, selectorIcon, devicePixelRatioF()));
    p.setFont(panelFont(12));
    p.setPen(color);
    // QRect::right() is the last column inside the rectangle, here 6 + 14 - 1 = 19. Adding 1 gives
    // the true edge and 4 the gap, so the text starts at 24.
    p.drawText(QRect(icon.right() + 1 + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
               label());
}

void TransliterationSelector::_openMenu() {
    if (!_menu) {
        _menu = new QMenu(this);
        _menu->setObjectName(QStringLiteral("transliterationMenu"));
    }
    // The entries are built anew at each click, so the check mark follows the scheme that is
    // active now, even if it was changed elsewhere.
    _menu->clear();
    auto* group = new QActionGroup(_menu);
    auto add = [&](const QString& text, int value) {
        QAction* action = _menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(_state.transliterationIndex() == value);
        action->setData(value);
        group->addAction(action);
        // The triggered signal comes from the user's choice and not from setChecked above, so
        // filling the menu does not change the scheme.
        connect(action, &QAction::triggered, this,
                [this, value] { _state.setTransliteration(value); });
    };
    add(tr("Off"), -1);
    const QList<TransliterationScheme>& schemes = transliterationSchemes();
    for (int i = 0; i < schemes.size(); ++i)
        add(schemes.at(i).name(), i);
    // Opens upwards from the bar, which sits at the bottom of the window.
    const QSize size = _menu->sizeHint();
    // The size depends on the entries, so it is asked for after they are in. A menu 200 high goes
    // to y = -200 in the button's coordinates, which puts its lower edge at the button's top.
    // popup() returns at once; the choice arrives through the actions.
    _menu->popup(mapToGlobal(QPoint(0, -size.height())));
}

// ---- StatusBar ----

StatusBar::StatusBar(AppState& state, VestrelSettings& settings, QWidget* parent)
    : QWidget(parent), _state(state), _settings(settings) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _layout = new QHBoxLayout(this);
    _layout->setContentsMargins(12, 0, 12, 0);
    _layout->setSpacing(0);

    _selector = new TransliterationSelector(_state, this);
    _layout->addWidget(_selector);

    _chipSlot = new QWidget(this);
    auto* chipLayout = new QHBoxLayout(_chipSlot);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    _chipSlot->hide();
    _layout->addWidget(_chipSlot);

    _unsaved = new QWidget(this);
    auto* unsavedLayout = new QHBoxLayout(_unsaved);
    // The gap of 14 on the left belongs to the marker's own layout, so it disappears together with
    // the marker.
    unsavedLayout->setContentsMargins(14, 0, 0, 0);
    unsavedLayout->setSpacing(6);
    unsavedLayout->addWidget(new Dot(_unsaved), 0, Qt::AlignVCenter);
    _unsavedLabel = new QLabel(tr("Unsaved"), _unsaved);
    _unsavedLabel->setFont(statusFont());
    unsavedLayout->addWidget(_unsavedLabel);
    _layout->addWidget(_unsaved);

    _layout->addStretch(1);
    _stats = new StatisticsLabel(this);
    _stats->setFont(statusFont());
    _layout->addWidget(_stats);

    // The tabs and the active one: the counts follow the active document. Its changes then
    // recount only the blocks they touched; other tabs' changes are not shown here.
    connect(&_state, &AppState::tabsChanged, this, &StatusBar::_refresh);
    connect(&_state, &AppState::activeTabChanged, this, &StatusBar::_refresh);
    connect(&_state, &AppState::documentChanged, this, [this](OpenDocument* tab) {
        if (tab == _state.activeTab())
            _refresh();
    });
    connect(&_settings, &VestrelSettings::changed, this, &StatusBar::_refresh);
    connect(&_counts, &DocumentStatistics::counted, this, &StatusBar::_refresh);
    // The selector looks up its colours while painting and needs only a repaint; the label colours
    // are stored in palettes and must be set again.
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        _refresh();
        _selector->update();
    });
    _refresh();
}

void StatusBar::setSyncChip(QWidget* chip) {
    QLayout* slot = _chipSlot->layout();
    // Deleting a layout item leaves its widget alive, so both are deleted, the widget first
    // because it is reached through the item. Pointers to the previous chip are invalid after
    // this.
    while (QLayoutItem* item = slot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (chip)
        slot->addWidget(chip);
    _chipSlot->setVisible(chip != nullptr);
}

QString StatusBar::statisticsText(int words, int characters, int readingMinutes, bool showWordCount,
                                  bool showReadingTime) {
    QStringList parts;
    if (showWordCount)
        parts << QString::number(words) + QStringLiteral(" words");
    parts << QString::number(characters) + QStringLiteral(" chars");
    // The reading time is left out for an empty text even when asked for: 0 words and 3 characters
    // with both options on give "0 words" and "3 chars".
    if (showReadingTime && words > 0)
        parts << QString::number(readingMinutes) + QStringLiteral(" min read");
    return parts.join(separator);
}

QString StatusBar::statistics() const {
    return _stats->text();
}

bool StatusBar::showsUnsaved() const {
    // isVisibleTo leaves aside whether the window itself is on screen, so the answer does not
    // depend on the bar being shown.
    return _unsaved->isVisibleTo(this);
}

void StatusBar::_refresh() {
    const VestrelColors colors = VC::of(this);
    setLabelColor(_unsavedLabel, faintOf(colors));
    setLabelColor(_stats, faintOf(colors));

    const OpenDocument* tab = _state.activeTab();
    const bool dirty = tab && tab->dirty();
    if (_unsaved->isVisibleTo(this) != dirty)
        _unsaved->setVisible(dirty);
    int words = 0, characters = 0, minutes = 0;
    // The counter must be pointed at the active document before its totals or its counting state
    // are read, or they could belong to the tab shown before. Without a tab it follows nothing and
    // the totals stay at zero.
    _counts.follow(tab ? &tab->controller() : nullptr);
    if (tab) {
        const BlockStatsCache::Totals totals = _counts.totals();
        words = totals.words;
        characters = totals.characters;
        minutes = totals.readingMinutes;
    }
    // A large document is counted on a worker thread; its totals follow when they land.
    _stats->setText(_counts.counting()
                        ? QStringLiteral("Counting…")
                        : statisticsText(words, characters, minutes, _settings.showWordCount,
                                         _settings.showReadingTime));
}

void StatusBar::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VC::of(this);
    QPainter p(this);
    p.fillRect(rect(), colors.surface());
    p.fillRect(QRect(0, 0, width(), 1), colors.hairline());
}
