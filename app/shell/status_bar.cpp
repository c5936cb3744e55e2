#include "shell/status_bar.h"

#include "editor/action_table.h"
#include "editor_core/input/transliteration.h"
#include "settings/vestrel_settings.h"
#include "shell/panel_widgets.h"
#include "state/app_state.h"
#include "theme/vestrel_theme.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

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

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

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
    connect(&_state, &AppState::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QString TransliterationSelector::label() const {
    const TransliterationScheme* scheme = _state.activeScheme();
    return scheme ? scheme->name() : QStringLiteral("ABC");
}

QSize TransliterationSelector::sizeHint() const {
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
    p.drawText(QRect(icon.right() + 1 + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
               label());
}

void TransliterationSelector::_openMenu() {
    if (!_menu) {
        _menu = new QMenu(this);
        _menu->setObjectName(QStringLiteral("transliterationMenu"));
    }
    _menu->clear();
    auto* group = new QActionGroup(_menu);
    auto add = [&](const QString& text, int value) {
        QAction* action = _menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(_state.transliterationIndex() == value);
        action->setData(value);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, value] { _state.setTransliteration(value); });
    };
    add(tr("Off"), -1);
    const QList<TransliterationScheme>& schemes = transliterationSchemes();
    for (int i = 0; i < schemes.size(); ++i)
        add(schemes.at(i).name(), i);
    // Opens upwards from the bar, which sits at the bottom of the window.
    const QSize size = _menu->sizeHint();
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
    unsavedLayout->setContentsMargins(14, 0, 0, 0);
    unsavedLayout->setSpacing(6);
    unsavedLayout->addWidget(new Dot(_unsaved), 0, Qt::AlignVCenter);
    _unsavedLabel = new QLabel(tr("Unsaved"), _unsaved);
    _unsavedLabel->setFont(statusFont());
    unsavedLayout->addWidget(_unsavedLabel);
    _layout->addWidget(_unsaved);

    _layout->addStretch(1);
    _stats = new QLabel(this);
    _stats->setFont(statusFont());
    _layout->addWidget(_stats);

    connect(&_state, &AppState::changed, this, &StatusBar::_refresh);
    connect(&_settings, &VestrelSettings::changed, this, &StatusBar::_refresh);
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &StatusBar::_refresh);
    _refresh();
}

void StatusBar::setSyncChip(QWidget* chip) {
    QLayout* slot = _chipSlot->layout();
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
    if (showReadingTime && words > 0)
        parts << QString::number(readingMinutes) + QStringLiteral(" min read");
    return parts.join(separator);
}

QString StatusBar::statistics() const {
    return _stats->text();
}

bool StatusBar::showsUnsaved() const {
    return _unsaved->isVisibleTo(this);
}

void StatusBar::_refresh() {
    const VestrelColors colors = VC::of(this);
    setLabelColor(_unsavedLabel, faintOf(colors));
    setLabelColor(_stats, faintOf(colors));

    const OpenDocument* tab = _state.activeTab();
    _unsaved->setVisible(tab && tab->dirty());
    int words = 0, characters = 0, minutes = 0;
    if (tab) {
        const DocumentController& document = tab->controller();
        if (_countedDocument != &document || _countedRevision != document.revision()) {
            _totals = _counts.totals(document.blocks());
            _countedDocument = &document;
            _countedRevision = document.revision();
        }
        words = _totals.words;
        characters = _totals.characters;
        minutes = _totals.readingMinutes;
    }
    _stats->setText(statisticsText(words, characters, minutes, _settings.showWordCount,
                                   _settings.showReadingTime));
    _selector->update();
}

void StatusBar::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VC::of(this);
    QPainter p(this);
    p.fillRect(rect(), colors.surface());
    p.fillRect(QRect(0, 0, width(), 1), colors.hairline());
}
