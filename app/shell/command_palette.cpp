/*
 * Builds a query field above a grouped, painted list of commands and runs the one chosen by
 * keyboard or mouse. Typing asks the registry for new results, and refreshList must follow every
 * change of _results, because the list keeps row positions that index into it. Arrow keys and
 * hovering both change the one selected index, which the list reads back while painting. Focus
 * belongs in the query field, whose event filter turns arrows, Enter and Escape into palette
 * actions. Running a command closes the palette first and then calls the action.
 */
#include "shell/command_palette.h"

#include "editor/editor_icons.h"
#include "shell/modal_overlay.h"
#include "theme/application_fonts.h"
#include "theme/glass_panel.h"
#include "theme/theme_easing.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int kTileInset = 8;
// Space above the first header and below the last tile. It shifts every row's top, so painting and
// hit testing both depend on it.
constexpr int kListPadding = 6;

// Pixel sizes are whole numbers in QFont, so fractions are rounded. A spacing of 0 leaves the
// letter spacing of the given font untouched.
QFont sized(QFont font, qreal pixels, int weight = QFont::Normal, qreal spacing = 0) {
    font.setPixelSize(qRound(pixels));
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

// Sets both text roles, since labels draw with WindowText and input fields with Text. Starting
// from the widget's own palette keeps its other colors.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A thin line across the panel.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The color is looked up at paint time, so a theme change needs only a repaint here.
        QPainter(this).fillRect(rect(), VestrelColors::of(this).hairline());
    }
};

// A small monospace key chip.
class KeyChip : public QLabel {
public:
    KeyChip(const QString& text, qreal pixelSize, QWidget* parent) : QLabel(text, parent) {
        setFont(sized(monoFont(pixelSize), pixelSize));
        setContentsMargins(6, 2, 6, 2);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const VestrelColors colors = VestrelColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors.hairline(), 1));
        painter.setBrush(colors.codeBackground());
        // The half-pixel inset centers the 1-pixel outline on whole pixels and keeps it inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        // The painter has to end before QLabel opens its own, because a widget can have only one
        // active painter. The text then lands on top of the chip.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Holds the list or the no-match text and asks for exactly the height of what it shows.
class ResultStack : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;
    // The layout caches size hints, so updateGeometry is needed for it to read the new height.
    void setPreferredHeight(int height) {
        _height = height;
        updateGeometry();
    }
    QSize sizeHint() const override { return {QStackedWidget::sizeHint().width(), _height}; }
    // Lets a long list be squeezed to 156 pixels and scroll, while a shorter one is never
    // squeezed: a height of 70 gives 70, a height of 600 gives 156.
    QSize minimumSizeHint() const override { return {0, std::min(_height, 3 * 52)}; }

private:
    int _height = 0;
};

} // namespace

// The painted list of results: a header wherever the category changes, then 52-pixel tiles.
class PaletteResultList : public QWidget {
public:
    struct Row {
        bool header = false;
        QString category;
        int index = -1; // in the palette's results
        // Measured from the top of the whole list, not from the visible part.
        int top = 0;
        int height = 0;
    };

    explicit PaletteResultList(CommandPalette* palette) : QWidget(palette), _palette(palette) {
        // Without tracking, move events arrive only while a button is held, and hovering would not
        // select.
        setMouseTracking(true);
        setObjectName(QStringLiteral("paletteResults"));
    }

    // Lays the rows out from top to bottom. Two commands of one category give a header at y = 6,
    // then tiles at 6 + kHeaderHeight and 6 + kHeaderHeight + kTileHeight. Only neighbors are
    // compared, so a category split into two runs would get two headers; the palette therefore
    // passes grouped results.
    void rebuild(const QList<PaletteCommand>& results) {
        _rows.clear();
        int y = kListPadding;
        for (int i = 0; i < results.size(); ++i) {
            if (i == 0 || results[i].category != results[i - 1].category) {
                _rows.append(Row{true, results[i].category, -1, y, CommandPalette::kHeaderHeight});
                y += CommandPalette::kHeaderHeight;
            }
            _rows.append(Row{false, results[i].category, i, y, CommandPalette::kTileHeight});
            y += CommandPalette::kTileHeight;
        }
        // No results means no height at all, not two paddings. The fixed height is what gives the
        // scroll area its range.
        _contentHeight = results.isEmpty() ? 0 : y + kListPadding;
        setFixedHeight(_contentHeight);
        update();
    }

    int contentHeight() const { return _contentHeight; }

    // The result index of the tile at pos, or -1.
    int indexAt(const QPoint& pos) const {
        // Only y is compared, so the inset beside a tile counts as part of it. The lower edge is
        // excluded, which gives a point between two touching tiles to the lower one. Headers and
        // padding yield -1.
        for (const Row& row : _rows) {
            if (!row.header && pos.y() >= row.top && pos.y() < row.top + row.height)
                return row.index;
        }
        return -1;
    }

    // Spans the full width of the list, without the inset used in painting. An index that has no
    // tile gives a null rectangle.
    QRect tileRect(int index) const {
        for (const Row& row : _rows) {
            if (!row.header && row.index == index)
                return QRect(0, row.top, width(), row.height);
        }
        return {};
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const VestrelColors colors = VestrelColors::of(this);
        const QList<PaletteCommand>& results = _palette->results();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont headerFont = sized(bodyFont(10), 10, QFont::DemiBold, 0.8);
        const QFont chipFont = sized(monoFont(11), 11);
        for (const Row& row : _rows) {
            const QRect area(0, row.top, width(), row.height);
            // Rows outside the exposed area are skipped, so scrolling a long list repaints only
            // what comes into view.
            if (!area.intersects(event->rect()))
                continue;
            if (row.header) {
                painter.setFont(headerFont);
                painter.setPen(colors.faint());
                painter.drawText(area.adjusted(kTileInset + 12, 6, -16, 0),
                                 Qt::AlignLeft | Qt::AlignVCenter, row.category.toUpper());
                continue;
            }
            // Indexing is unchecked here and relies on the rows having been rebuilt from these
            // same results.
            const PaletteCommand& command = results[row.index];
            const bool selected = row.index == _palette->selectedIndex();
            const QRectF tile = QRectF(area).adjusted(kTileInset, 2, -kTileInset, -2);
            if (selected) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(VestrelColors::withOpacity(colors.accent(), 0.12));
                painter.drawRoundedRect(tile, 10, 10);
            }
            // The right limit for the title, moved left when there is a shortcut chip. In a list
            // 600 pixels wide the tile spans 8 to 592 and the limit is 580. A shortcut text 40
            // wide makes a chip from 526 to 580, the limit becomes 514, and the title gets 494
            // pixels from x = 20.
            qreal right = tile.right() - 12;
            if (command.shortcut && !command.shortcut->isEmpty()) {
                const QFontMetricsF metrics(chipFont);
                const qreal chipWidth = metrics.horizontalAdvance(*command.shortcut) + 14;
                const QRectF chip(right - chipWidth, tile.center().y() - 11, chipWidth, 22);
                painter.setPen(QPen(colors.hairline(), 1));
                painter.setBrush(colors.codeBackground());
                painter.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
                painter.setFont(chipFont);
                painter.setPen(colors.faint());
                painter.drawText(chip, Qt::AlignCenter, *command.shortcut);
                right = chip.left() - 12;
            }
            painter.setFont(sized(bodyFont(14), 14, selected ? QFont::Medium : QFont::Normal));
            painter.setPen(selected ? colors.accent() : colors.foreground());
            const QRectF titleRect(tile.left() + 12, tile.top(), right - tile.left() - 12,
                                   tile.height());
            painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(command.title, Qt::ElideRight,
                                                              qRound(titleRect.width())));
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const int index = indexAt(event->position().toPoint());
        // Over a header or padding the last selection stays.
        if (index >= 0)
            _palette->hoverSelect(index);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const int index = indexAt(event->position().toPoint());
        if (index >= 0 && index < _palette->results().size())
            _palette->execute(_palette->results()[index]);
    }

private:
    CommandPalette* _palette;
    QList<Row> _rows;
    int _contentHeight = 0;
};

// A null registry is allowed and gives an empty palette.
CommandPalette::CommandPalette(CommandRegistry* registry, QWidget* parent)
    : QWidget(parent), _registry(registry) {
    setObjectName(QStringLiteral("commandPalette"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* queryRow = new QHBoxLayout;
    queryRow->setContentsMargins(18, 14, 18, 14);
    queryRow->setSpacing(12);
    _searchIcon = new QLabel(this);
    _searchIcon->setFixedSize(18, 18);
    queryRow->addWidget(_searchIcon);
    _query = new QLineEdit(this);
    _query->setObjectName(QStringLiteral("paletteQuery"));
    _query->setFrame(false);
    _query->setPlaceholderText(QStringLiteral("Type a command…"));
    _query->setFont(sized(bodyFont(16), 16));
    _query->setAttribute(Qt::WA_MacShowFocusRect, false);
    _query->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The filter sees keys before the line edit does, which is how arrows and Enter reach the
    // palette.
    _query->installEventFilter(this);
    queryRow->addWidget(_query, 1);
    column->addLayout(queryRow);

    auto* divider = new Divider(this);
    _dividers.append(divider);
    column->addWidget(divider);

    _stack = new ResultStack(this);
    _scroller = new QScrollArea(_stack);
    _scroller->setFrameShape(QFrame::NoFrame);
    // The list follows the width of the viewport, while its fixed height still makes it scroll.
    _scroller->setWidgetResizable(true);
    _scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Using the list must not take focus from the query field, or typing and the arrow keys would
    // stop working.
    _scroller->setFocusPolicy(Qt::NoFocus);
    _scroller->viewport()->setAutoFillBackground(false);
    _scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _list = new PaletteResultList(this);
    _list->setAutoFillBackground(false);
    _scroller->setWidget(_list);
    _noMatches = new QLabel(QStringLiteral("No matching commands"), _stack);
    _noMatches->setObjectName(QStringLiteral("paletteNoMatches"));
    _noMatches->setAlignment(Qt::AlignCenter);
    _noMatches->setFont(sized(bodyFont(14), 14));
    _noMatches->setContentsMargins(0, 28, 0, 28);
    _stack->addWidget(_scroller);
    _stack->addWidget(_noMatches);
    column->addWidget(_stack, 1);

    divider = new Divider(this);
    _dividers.append(divider);
    column->addWidget(divider);

    auto* hints = new QHBoxLayout;
    hints->setContentsMargins(18, 10, 18, 10);
    hints->setSpacing(6);
    const std::pair<const char*, const char*> hintTexts[] = {
        {"↑↓", "navigate"}, {"↵", "run"}, {"Esc", "close"}};
    for (const auto& [key, word] : hintTexts) {
        auto* chip = new KeyChip(QString::fromUtf8(key), 11, this);
        auto* label = new QLabel(QString::fromUtf8(word), this);
        label->setFont(sized(bodyFont(12), 12));
        _hintKeys.append(chip);
        _hintWords.append(label);
        hints->addWidget(chip);
        hints->addWidget(label);
        hints->addSpacing(10);
    }
    hints->addStretch(1);
    column->addLayout(hints);

    _scrollAnimation = new QVariantAnimation(this);
    _scrollAnimation->setDuration(100);
    _scrollAnimation->setEasingCurve(easeOutCurve());
    connect(_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _scroller->verticalScrollBar()->setValue(v.toInt()); });

    connect(_query, &QLineEdit::textChanged, this, &CommandPalette::onQuery);
    // The icon pixmap and the palettes hold fixed colors, so they have to be set again when the
    // theme changes.
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            &CommandPalette::applyColors);
    applyColors();

    // The palette shows a snapshot of the commands taken now.
    _results = _registry ? CommandRegistry::grouped(_registry->all()) : QList<PaletteCommand>();
    // textChanged has not fired yet, so the first list is filled in by hand.
    refreshList();
}

void CommandPalette::applyColors() {
    const VestrelColors colors = VestrelColors::of(this);
    // The tint is baked into the pixmap, so a new color needs a new pixmap, drawn for the screen's
    // pixel ratio.
    _searchIcon->setPixmap(tintedIcon(IconName::search, colors.faint(), 18, devicePixelRatioF()));
    QPalette palette = _query->palette();
    palette.setColor(QPalette::Text, colors.foreground());
    palette.setColor(QPalette::PlaceholderText, colors.faint());
    _query->setPalette(palette);
    setTextColor(_noMatches, colors.faint());
    for (QLabel* word : std::as_const(_hintWords))
        setTextColor(word, colors.faint());
    for (QLabel* key : std::as_const(_hintKeys))
        setTextColor(key, colors.faint());
    update();
}

bool CommandPalette::showsNoMatches() const {
    return _stack->currentWidget() == _noMatches;
}

// Brings the view in line with _results and returns it to the top. Callers set _results and
// _selected first. The signal goes out even if the index is unchanged, because another command may
// now stand at it.
void CommandPalette::refreshList() {
    _list->rebuild(_results);
    _stack->setCurrentWidget(_results.isEmpty() ? static_cast<QWidget*>(_noMatches) : _scroller);
    const int listHeight =
        _results.isEmpty() ? _noMatches->sizeHint().height() : _list->contentHeight();
    // The panel shrinks and grows with the list, up to its height limit.
    static_cast<ResultStack*>(_stack)->setPreferredHeight(listHeight);
    // Keeps the stretch factor of the stack from making it taller than its content.
    _stack->setMaximumHeight(listHeight);
    // A running animation would overwrite the scroll position reset on the next line, so it stops
    // first.
    _scrollAnimation->stop();
    _scroller->verticalScrollBar()->setValue(0);
    _scrollTarget = 0;
    updateGeometry();
    emit selectionChanged(_selected);
}

void CommandPalette::onQuery(const QString& text) {
    _results =
        _registry ? CommandRegistry::grouped(_registry->search(text)) : QList<PaletteCommand>();
    // The old index could lie beyond the new, shorter list. With no results it stays 0, so users
    // of the index check the size.
    _selected = 0;
    refreshList();
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _query) {
        // The query field keeps every key while the palette is open, so the window's
        // shortcuts stay quiet.
        if (event->type() == QEvent::ShortcutOverride) {
            // An accepted override makes Qt deliver the key to the field as an ordinary key press
            // instead of triggering a shortcut.
            event->accept();
            return true;
        }
        // Keys that handleKey declines go on to the line edit as text input or cursor movement.
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool CommandPalette::handleKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Down:
        moveSelection(+1);
        return true;
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (_selected >= 0 && _selected < _results.size())
            execute(_results[_selected]);
        // Enter is consumed even when there is nothing to run.
        return true;
    default:
        return false;
    }
}

void CommandPalette::moveSelection(int delta) {
    // Without this check the upper bound below would be -1, under the lower bound, which
    // std::clamp does not allow.
    if (_results.isEmpty())
        return;
    // The selection stops at both ends and does not wrap: with three results, Down at index 2
    // computes 3 and stays at 2.
    _selected = std::clamp<int>(_selected + delta, 0, static_cast<int>(_results.size()) - 1);
    _list->update();
    emit selectionChanged(_selected);
    scrollToSelected();
}

// Does not scroll, unlike moveSelection, so the tiles stay put under the pointer. Returning early
// for the same index avoids a repaint on every small mouse move.
void CommandPalette::hoverSelect(int index) {
    if (index == _selected || index < 0 || index >= _results.size())
        return;
    _selected = index;
    _list->update();
    emit selectionChanged(_selected);
}

// Gives the tile's top in the list minus the top padding, by counting the headers up to and
// including its own. For categories A, A, B and index 2 that is two tiles and two headers. It has
// to match the layout in PaletteResultList::rebuild.
int CommandPalette::scrollOffsetFor(const QList<PaletteCommand>& results, int index) {
    int headers = 0;
    for (int i = 0; i <= index && i < results.size(); ++i) {
        if (i == 0 || results[i].category != results[i - 1].category)
            ++headers;
    }
    return index * kTileHeight + headers * kHeaderHeight;
}

void CommandPalette::scrollToSelected() {
    QScrollBar* bar = _scroller->verticalScrollBar();
    // Near the end of the list the tile cannot reach the top: an offset of 400 with a maximum of
    // 250 scrolls to 250. A list that fits has a maximum of 0 and does not move.
    _scrollTarget = std::clamp(scrollOffsetFor(_results, _selected), 0, bar->maximum());
    _scrollAnimation->stop();
    // Starting at the current position lets a quick second key press carry on smoothly from a
    // half-finished scroll.
    _scrollAnimation->setStartValue(bar->value());
    _scrollAnimation->setEndValue(_scrollTarget);
    _scrollAnimation->start();
}

void CommandPalette::execute(const PaletteCommand& command) {
    // The copy is taken before closing because command can refer into _results, which goes away
    // with the palette. Nothing of the palette is used after close().
    const std::function<void()> action = command.action;
    close();
    if (action)
        action();
}

// Closes the nearest enclosing overlay. Outside an overlay the palette deletes itself, and does so
// later because close() can run inside one of its own event handlers.
void CommandPalette::close() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
            overlay->closeOverlay();
            return;
        }
    }
    deleteLater();
}

CommandPalette* showCommandPalette(QWidget* window, CommandRegistry* registry) {
    auto* overlay = new ModalOverlay(window);
    auto* palette = new CommandPalette(registry);
    auto* panel = new GlassPanel(palette);
    panel->setObjectName(QStringLiteral("commandPalettePanel"));
    panel->setBorderRadius(18);
    panel->setBlur(24);
    panel->setOpacity(0.92);
    panel->setShadows({GlassShadow{QColor(0, 0, 0, 90), QPointF(0, 18), 48, -8}});
    // The shadow margins are added so that the palette itself keeps its full width: margins of 40
    // on each side ask for kWidth + 80.
    overlay->setPanel(panel,
                      CommandPalette::kWidth + panel->shadowMargins().left() +
                          panel->shadowMargins().right(),
                      CommandPalette::kMaxHeightRatio);
    // The arrow keys, Enter and Escape are handled through this field, so they work only once it
    // has focus.
    palette->queryField()->setFocus(Qt::PopupFocusReason);
    return palette;
}
