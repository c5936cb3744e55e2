/*
 * Shows the headings of the active document as clickable lines and turns a click into a scroll
 * request to the AppState. State signals only mark the list stale; a zero-length timer, a show
 * event or a read through the public accessors then runs _rebuild. That collects the headings,
 * switches between the empty label and the scrolling list, and replaces the line widgets when the
 * entries differ. Heading texts are cached per block object, so headings already seen are not read
 * again.
 */
#include "shell/outline_view.h"

#include "shell/panel_widgets.h"
#include "state/app_state.h"
#include "theme/vestrel_theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using VC = VestrelColors;

namespace {

// One heading line: its text on one line, indented by level, a hover look; a click jumps.
class OutlineLine : public QWidget {
public:
    // The indentation lives in the left margin, so painting and size hints get it through the
    // contents margins: level 1 starts at 14 pixels, level 3 at 42. Levels 1 and 2 share the
    // larger semi-bold font.
    OutlineLine(const OutlineView::Entry& entry, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _text(entry.text), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setContentsMargins(OutlineView::levelIndent * entry.level, 5, 8, 5);
        setFont(entry.level <= 2 ? panelFont(13.5, QFont::DemiBold) : panelFont(12.5));
        setToolTip(entry.text);
    }

    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        return QSize(m.left() + fontMetrics().horizontalAdvance(_text) + m.right(),
                     m.top() + fontMetrics().height() + m.bottom());
    }
    // The minimum width is only the indent, so a long heading is cut with an ellipsis instead of
    // forcing the list wider than the panel, which has no horizontal scroll bar.
    QSize minimumSizeHint() const override {
        return QSize(contentsMargins().left(), sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VestrelColors colors = VC::of(this);
        QPainter p(this);
        if (_hovered) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(VC::withOpacity(colors.foreground(), 0.05));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        p.setPen(colors.foreground());
        const QRect text = contentsRect();
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(_text, Qt::ElideRight, text.width()));
    }
    void enterEvent(QEnterEvent*) override {
        _hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        _hovered = false;
        update();
    }
    // Acts on release, and only while the pointer is still inside the line, so dragging off before
    // letting go cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        const std::function<void()> action = _onTap; // the jump may rebuild the outline
        if (action)
            action();
    }

private:
    QString _text;
    std::function<void()> _onTap;
    bool _hovered = false;
};

// Heading text on one line: line breaks inside the heading become spaces.
QString oneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

OutlineView::OutlineView(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    auto* stack = new QStackedLayout(this);

    _empty = new QLabel(tr("No headings yet."), this);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setFont(panelFont(13));
    stack->addWidget(_empty);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _listHost = new QWidget;
    _listHost->setAutoFillBackground(false);
    _listLayout = new QVBoxLayout(_listHost);
    _listLayout->setContentsMargins(6, 8, 6, 8);
    _listLayout->setSpacing(1);
    _caption = new ElidedLabel(QStringLiteral("OUTLINE"), _listHost);
    _caption->setTextFont(panelFont(11, QFont::Normal, 1));
    _caption->setContentsMargins(8, 4, 8, 6);
    _listLayout->addWidget(_caption);
    // Takes up the spare height so that a short list stays at the top; _rebuild relies on this
    // stretch being the last item.
    _listLayout->addStretch(1);
    _scroll->setWidget(_listHost);
    _listHost->setAutoFillBackground(false); // setWidget turned it on
    stack->addWidget(_scroll);

    // Rebuilt once per turn of the event loop, after the frame that shows an edit, and only
    // while shown; reading the entries brings them up to date at once.
    _later.setSingleShot(true);
    _later.setInterval(0);
    connect(&_later, &QTimer::timeout, this, &OutlineView::_bringUpToDate);
    connect(&_state, &AppState::tabsChanged, this, &OutlineView::_invalidate);
    connect(&_state, &AppState::activeTabChanged, this, &OutlineView::_invalidate);
    // Edits in a background tab are ignored because its headings are not on show; switching to it
    // arrives through activeTabChanged.
    connect(&_state, &AppState::documentChanged, this, [this](OpenDocument* tab) {
        if (tab == _state.activeTab())
            _invalidate();
    });
    // _rebuild recolours the labels but returns early when the headings are the same, so the
    // surviving lines need an explicit repaint. They look up their colours while painting.
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        _rebuild();
        for (QWidget* line : std::as_const(_lines))
            line->update();
    });
    _rebuild();
}

// Reading is const to the caller but may rebuild the list first. Any line widget obtained earlier
// may then be hidden and waiting for deletion, so callers should not hold on to those pointers.
const QList<OutlineView::Entry>& OutlineView::entries() const {
    const_cast<OutlineView*>(this)->_bringUpToDate();
    return _entries;
}

QList<QWidget*> OutlineView::lines() const {
    const_cast<OutlineView*>(this)->_bringUpToDate();
    return _lines;
}

// Starting the timer again while it runs just restarts it, so several signals in one turn lead to
// one rebuild. While hidden only the flag is set, and showEvent or the next read does the work.
void OutlineView::_invalidate() {
    _stale = true;
    if (isVisible())
        _later.start();
}

void OutlineView::_bringUpToDate() {
    if (_stale)
        _rebuild();
}

void OutlineView::showEvent(QShowEvent* event) {
    _bringUpToDate();
    QWidget::showEvent(event);
}

// The stored position is the index in the whole block list, not the heading's rank: paragraph,
// heading, paragraph, heading gives positions 1 and 3.
QList<OutlineView::Entry> OutlineView::headingsOf(const BlockList& blocks) {
    QList<Entry> entries;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (const auto* heading = blocks.at(i)->as<HeadingBlock>())
            entries.append(
                Entry{heading->id(), i, heading->level(), oneLine(plainText(heading->inlines()))});
    }
    return entries;
}

// The cache is keyed by block address and a hit is never read again, so a heading with changed
// text must arrive as a new block object for the outline to show it.
QList<OutlineView::Entry> OutlineView::_headingsOf(const BlockList& blocks) {
    QList<Entry> entries;
    qsizetype headings = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const auto* heading = blocks.at(i)->as<HeadingBlock>();
        if (!heading)
            continue;
        ++headings;
        auto title = _titles.constFind(heading);
        if (title == _titles.cend())
            title = _titles.insert(heading, {blocks.at(i), oneLine(plainText(heading->inlines()))});
        entries.append(Entry{heading->id(), i, heading->level(), title->second});
    }
    // Headings edited away are dropped once they outnumber the current ones.
    if (_titles.size() > 2 * headings + 64) {
        // With 10 current headings up to 84 cached titles are tolerated and the 85th triggers this
        // sweep. The fixed slack of 64 keeps short documents from sweeping after every few edits.
        // Only titles of blocks still in the list are carried over.
        QHash<const Block*, std::pair<BlockPtr, QString>> kept;
        for (const BlockPtr& block : blocks) {
            const auto found = _titles.constFind(block.get());
            if (found != _titles.cend())
                kept.insert(block.get(), *found);
        }
        _titles = std::move(kept);
    }
    return entries;
}

double OutlineView::offsetOf(OpenDocument* tab, const BlockList& blocks, qsizetype position) {
    if (tab)
        return tab->heights().offsetOf(blocks, position);
    // Without a tab there are no measured heights, so estimates are summed. A position past the
    // end gives the total of all blocks plus the top inset.
    double offset = BlockHeightCache::topInset;
    for (qsizetype i = 0; i < position && i < blocks.size(); ++i)
        offset += BlockHeightCache::estimate(*blocks.at(i));
    return offset;
}

QString OutlineView::message() const {
    return entries().isEmpty() ? _empty->text() : QString();
}

// Refreshing first means the index is checked against the current headings; an index outside them
// does nothing.
void OutlineView::jumpTo(int index) {
    _bringUpToDate();
    if (index < 0 || index >= _entries.size())
        return;
    const Entry entry = _entries.at(index);
    // The offset is worked out when the scroll happens, from the heights known by then.
    QPointer<OutlineView> self(this);
    // The callback may run after this view is gone, hence the guarded pointer. With no view or no
    // active tab the block list is empty and the offset is just the top inset.
    _state.scrollToBlock(entry.blockId, [self](qsizetype position) {
        OpenDocument* tab = self ? self->_state.activeTab() : nullptr;
        return offsetOf(tab, tab ? tab->controller().blocks() : BlockList(), position);
    });
}

void OutlineView::_rebuild() {
    const VestrelColors colors = VC::of(this);
    const QColor faint = VC::withOpacity(colors.foreground(), 0.68);
    QPalette emptyPalette = _empty->palette();
    emptyPalette.setColor(QPalette::WindowText, faint);
    _empty->setPalette(emptyPalette);
    _caption->setColor(faint);

    // Clearing the flag and stopping the timer here keeps a direct rebuild from being repeated by
    // one already queued.
    _stale = false;
    _later.stop();
    // The document's list is read where it is, never copied: a copy held here would make the
    // document copy its whole list on the next keystroke.
    const OpenDocument* tab = _state.activeTab();
    QList<Entry> entries = tab ? _headingsOf(tab->controller().blocks()) : QList<Entry>();

    auto* stack = static_cast<QStackedLayout*>(layout());
    // This comes before the early return because the first build of a document without headings
    // compares two empty lists and would otherwise leave the choice of page unmade.
    stack->setCurrentWidget(entries.isEmpty() ? static_cast<QWidget*>(_empty) : _scroll);
    // Equal entries keep their widgets. The comparison includes the position, so a paragraph
    // inserted above a heading recreates the lines even though their texts are the same.
    if (entries == _entries && _lines.size() == entries.size())
        return;
    _entries = std::move(entries);
    for (QWidget* line : std::as_const(_lines)) {
        line->hide();
        line->deleteLater(); // one of them may be handling the click that led here
    }
    _lines.clear();
    for (int i = 0; i < _entries.size(); ++i) {
        // Old lines stay in the layout until they are really deleted, but the stretch is still
        // last, so the new lines land after them in heading order.
        auto* line = new OutlineLine(
            _entries.at(i), [this, i] { jumpTo(i); }, _listHost);
        // Before the trailing stretch.
        _listLayout->insertWidget(_listLayout->count() - 1, line);
        _lines.append(line);
    }
}
