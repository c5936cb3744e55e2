/*
 * Shows the open documents as a row of custom-painted tabs and closes a document after asking
 * about unsaved changes. The bar holds one widget per position, not per document: signals from the
 * state lead to _rebuild, which adds or removes widgets at the end and writes each document's
 * title, unsaved flag and active flag into the widget at its position. Clicks go the other way,
 * through callbacks that select or close by index in the state. Each tab animates its own
 * highlight and close mark.
 */
#include "shell/tab_bar.h"

#include "shell/confirmation.h"
#include "shell/panel_widgets.h"
#include "state/app_state.h"
#include "theme/glass_painting.h"
#include "theme/vestrel_theme.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QtMath>

using VC = VestrelColors;

// The result is true only when the tab was really closed; a bad index, a refusal or a tab that has
// gone meanwhile gives false. The index counts only at the moment of the call, as the document is
// remembered from then on.
QFuture<bool> confirmAndCloseTab(QWidget* context, AppState& state, int index) {
    if (index < 0 || index >= state.tabs().size())
        return QtFuture::makeReadyFuture(false);
    const std::shared_ptr<OpenDocument> tab = state.tabs().at(index);
    // The tab is closed where it is when the answer comes, and not at all if it is gone.
    auto closeIt = [statePtr = QPointer<AppState>(&state),
                    weak = std::weak_ptr<OpenDocument>(tab)](bool yes) {
        // The weak pointer keeps a waiting question from holding the document in memory, and
        // lock() tells whether it still exists.
        const auto tab = weak.lock();
        if (!yes || !statePtr || !tab)
            return false;
        // Tabs may have moved while the question was open: a document asked about at index 3 is at
        // 2 once an earlier tab has closed, and closing 3 would hit another document.
        const int now = int(statePtr->tabs().indexOf(tab));
        if (now < 0)
            return false;
        statePtr->closeTab(now);
        return true;
    };
    // Without unsaved changes the tab closes before this function returns, and the future is
    // already finished.
    if (!tab->controller().dirty())
        return QtFuture::makeReadyFuture(closeIt(true));

    Confirmation question;
    question.title = QStringLiteral("Close \"") + tab->title() + QStringLiteral("\"?");
    question.text = QObject::tr("This document has unsaved changes.");
    question.cancelLabel = QObject::tr("Cancel");
    question.confirmLabel = QObject::tr("Discard & close");
    return askConfirmation(context, question).then([closeIt](bool yes) { return closeIt(yes); });
}

// ---- one tab ----

class DocumentTabBar::Tab : public QWidget {
public:
    static constexpr int dotSize = 6;
    static constexpr int closeSize = 14;
    static constexpr int closePad = 2;

    Tab(std::function<void()> onSelect, std::function<void()> onClose, QWidget* parent)
        : QWidget(parent), _onSelect(std::move(onSelect)), _onClose(std::move(onClose)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(barHeight - 10);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        _look = new QVariantAnimation(this);
        _look->setDuration(160);
        _look->setEasingCurve(QEasingCurve::OutCubic);
        connect(_look, &QVariantAnimation::valueChanged, this, [this] { update(); });
        _fade = new QVariantAnimation(this);
        _fade->setDuration(120);
        connect(_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void set(const QString& title, bool dirty, bool active) {
        // Has to be worked out before _active is overwritten below.
        const bool activeChanged = active != _active;
        if (title == _title && dirty == _dirty && !activeChanged)
            return;
        _title = title;
        _dirty = dirty;
        _active = active;
        setToolTip(title);
        setAccessibleName(title);
        updateGeometry();
        // sizeHint reads the title, the dot and the active flag (an active title is bolder and so
        // wider), so the width is fixed only after all three are stored.
        setFixedWidth(sizeHint().width());
        if (activeChanged)
            animate();
        update();
    }

    QString title() const { return _title; }
    bool dirty() const { return _dirty; }
    bool active() const { return _active; }

    // While the fade runs its current value counts; at rest the opacity follows directly from the
    // active and hovered flags.
    qreal closeOpacity() const {
        return _fade->state() == QAbstractAnimation::Running ? _fade->currentValue().toReal()
                                                             : closeTarget();
    }

    QRect closeRect() const {
        const int box = closeSize + 2 * closePad;
        return QRect(width() - 8 - box, (height() - box) / 2, box, box);
    }

    QSize sizeHint() const override {
        // Rounded up, so that the title never needs cutting at its own width.
        const int title = qCeil(QFontMetricsF(titleFont(), this).horizontalAdvance(_title)) + 2;
        int w = 14;
        if (_dirty)
            w += dotSize + 7;
        // For a title taking 52 and no dot the sum is 14 + 52 + 8 + 14 + 4 + 8 = 100. closeRect
        // then starts at 100 - 8 - 18 = 74, and paintEvent leaves the title 74 - 8 - 14 = 52, just
        // what it needs. The three places must change together.
        w += title + 8 + closeSize + 2 * closePad + 8;
        return QSize(w, barHeight - 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VestrelColors colors = VC::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal t = lookProgress();
        // Moved in by half a pixel, so that the border, one wide and centred on the outline, stays
        // inside the widget and is drawn sharply.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

        // Resting looks: transparent, hovered, active; the change animates between them.
        const QColor hoverFill = VC::withOpacity(colors.foreground(), 0.04);
        const QColor restFill = _hovered ? hoverFill : QColor(0, 0, 0, 0);
        const QColor fill = VC::lerpColor(restFill, colors.surfaceHigh(), t);
        const QColor border =
            VC::lerpColor(QColor(0, 0, 0, 0), VC::withOpacity(colors.accent(), 0.35), t);
        if (t > 0.01) {
            QColor glow = colors.glow();
            // The glow's own transparency is scaled, not replaced: an alpha of 0.4 halfway through
            // the animation becomes 0.2.
            glow.setAlphaF(glow.alphaF() * t);
            paintShadow(p, box, 9, GlassShadow{glow, QPointF(0, 0), 14, -4});
        }
        p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 9, 9);

        int x = 14;
        const int cy = height() / 2;
        if (_dirty) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors.accent());
            p.drawEllipse(QRectF(x, cy - dotSize / 2.0, dotSize, dotSize));
            x += dotSize + 7;
        }
        const QFont font = titleFont();
        p.setFont(font);
        p.setPen(_active ? colors.foreground() : VC::withOpacity(colors.foreground(), 0.68));
        const QRect close = closeRect();
        const QRect textRect(x, 0, close.left() - 8 - x, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(_title, Qt::ElideRight, textRect.width()));

        const qreal opacity = closeOpacity();
        if (opacity > 0) {
            p.setOpacity(opacity);
            p.drawPixmap(close.adjusted(closePad, closePad, -closePad, -closePad),
                         panelPixmap(PanelIcon::close, VC::withOpacity(colors.foreground(), 0.68),
                                     closeSize, devicePixelRatioF()));
        }
    }

    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }

    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

    // Acting on the release lets the user cancel by dragging off the tab first. The middle button
    // closes from anywhere on the tab.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        if (event->button() == Qt::MiddleButton && rect().contains(pos)) {
            _onClose();
            return;
        }
        if (event->button() != Qt::LeftButton || !rect().contains(pos))
            return;
        // The close mark's place closes the tab even while the mark is invisible.
        if (closeRect().contains(pos))
            _onClose();
        else
            _onSelect();
    }

private:
    QFont titleFont() const { return panelFont(13, _active ? QFont::DemiBold : QFont::Normal); }

    qreal closeTarget() const { return (_active || _hovered) ? 1.0 : 0.0; }

    qreal lookProgress() const {
        if (_look->state() == QAbstractAnimation::Running)
            return _look->currentValue().toReal();
        return _active ? 1.0 : 0.0;
    }

    void animate() {
        // _active already holds the new value here, so the resting start is its opposite: a tab
        // becoming active starts at 0. If an animation is still running, it is taken up from its
        // current value so that the look does not jump. This must be read before stop(), which
        // ends the Running state.
        const qreal from = _look->state() == QAbstractAnimation::Running
                               ? _look->currentValue().toReal()
                               : (_active ? 0.0 : 1.0);
        _look->stop();
        _look->setStartValue(from);
        _look->setEndValue(_active ? 1.0 : 0.0);
        _look->start();
        fadeClose();
    }

    void setHovered(bool hovered) {
        if (hovered == _hovered)
            return;
        _hovered = hovered;
        fadeClose();
        update();
    }

    void fadeClose() {
        // _shownClose remembers the last target, which is also the opacity at rest. Leaving a tab
        // with the mark at 0.6 thus fades from 0.6 to 0, not from 1.
        const qreal from = _fade->state() == QAbstractAnimation::Running
                               ? _fade->currentValue().toReal()
                               : _shownClose;
        _fade->stop();
        _shownClose = closeTarget();
        // An active tab that gains or loses the pointer keeps the target 1, so nothing has to
        // move. The 1 is added because qFuzzyCompare does not work for values at zero.
        if (qFuzzyCompare(from + 1, _shownClose + 1))
            return;
        _fade->setStartValue(from);
        _fade->setEndValue(_shownClose);
        _fade->start();
    }

    std::function<void()> _onSelect;
    std::function<void()> _onClose;
    QString _title;
    bool _dirty = false;
    bool _active = false;
    bool _hovered = false;
    qreal _shownClose = 0;
    QVariantAnimation* _look = nullptr;
    QVariantAnimation* _fade = nullptr;
};

// ---- the bar ----

DocumentTabBar::DocumentTabBar(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 5, 8, 5);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _row = new QWidget;
    _row->setAutoFillBackground(false);
    _rowLayout = new QHBoxLayout(_row);
    _rowLayout->setContentsMargins(0, 0, 0, 0);
    _rowLayout->setSpacing(4);
    // The stretch stays behind the tabs and takes the spare width, which keeps them packed to the
    // left.
    _rowLayout->addStretch(1);
    _scroll->setWidget(_row);
    _row->setAutoFillBackground(false); // setWidget turned it on
    outer->addWidget(_scroll);

    connect(&_state, &AppState::tabsChanged, this, &DocumentTabBar::_rebuild);
    connect(&_state, &AppState::activeTabChanged, this, &DocumentTabBar::_rebuild);
    // A document's change can only change its own tab's title or unsaved dot.
    connect(&_state, &AppState::documentChanged, this, [this](OpenDocument* doc) {
        const auto& docs = _state.tabs();
        // Both lengths are checked, so a document that has no widget yet is passed over; _rebuild
        // fills it in.
        for (int i = 0; i < docs.size() && i < _tabs.size(); ++i) {
            if (docs.at(i).get() == doc) {
                _tabs.at(i)->set(doc->title(), doc->dirty(), i == _state.activeIndex());
                return;
            }
        }
    });
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            qOverload<>(&QWidget::update));
    _rebuild();
}

DocumentTabBar::~DocumentTabBar() = default;

QList<QWidget*> DocumentTabBar::tabs() const {
    QList<QWidget*> out;
    for (Tab* tab : _tabs)
        out.append(tab);
    return out;
}

QString DocumentTabBar::tabTitle(int i) const {
    // value() gives a null pointer for an index outside the list, so these queries answer with an
    // empty result instead of failing.
    return _tabs.value(i) ? _tabs.at(i)->title() : QString();
}
bool DocumentTabBar::tabShowsDirtyDot(int i) const {
    return _tabs.value(i) && _tabs.at(i)->dirty();
}
bool DocumentTabBar::tabIsActive(int i) const {
    return _tabs.value(i) && _tabs.at(i)->active();
}
qreal DocumentTabBar::closeMarkOpacity(int i) const {
    return _tabs.value(i) ? _tabs.at(i)->closeOpacity() : 0;
}
QRect DocumentTabBar::closeMarkRect(int i) const {
    return _tabs.value(i) ? _tabs.at(i)->closeRect() : QRect();
}

void DocumentTabBar::_rebuild() {
    const auto& docs = _state.tabs();
    // Fewer than two tabs: the bar takes no space at all.
    setVisible(docs.size() >= 2);
    // Widgets leave at the end whichever document closed. With A, B and C open, closing A drops
    // the third widget, and the first two are relabelled B and C in the loop below. The index
    // captured by each widget's callbacks therefore stays its position.
    while (_tabs.size() > docs.size()) {
        // Later: the tab may be the one whose close mark was just clicked.
        Tab* tab = _tabs.takeLast();
        // deleteLater waits for the event loop, so hiding takes the tab off the row and out of the
        // layout at once.
        tab->hide();
        tab->deleteLater();
    }
    for (int i = 0; i < docs.size(); ++i) {
        if (i >= _tabs.size()) {
            auto* tab = new Tab([this, i] { _state.selectTab(i); },
                                [this, i] { confirmAndCloseTab(this, _state, i); }, _row);
            _rowLayout->insertWidget(i, tab);
            _tabs.append(tab);
        }
        const auto& doc = docs.at(i);
        _tabs.at(i)->set(doc->title(), doc->dirty(), i == _state.activeIndex());
    }
    // With no active tab the index finds no widget and nothing scrolls. The margin of 24 leaves
    // part of a neighbouring tab in view where there is one.
    if (Tab* active = _tabs.value(_state.activeIndex()))
        _scroll->ensureWidgetVisible(active, 24, 0);
}

void DocumentTabBar::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VC::of(this);
    QPainter p(this);
    p.fillRect(rect(), colors.surface());
    p.fillRect(QRect(0, height() - 1, width(), 1), colors.hairline());
}
