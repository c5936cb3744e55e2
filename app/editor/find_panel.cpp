/*
 * Shows a floating find and replace panel and colours the hits inside text blocks. The search
 * itself lives in a FindController: typing and option clicks are sent to it as updates, and its
 * changed signal runs _refresh, which copies counter, options and error back into the widgets. The
 * controller may be null or be swapped by setController, while the typed text stays with the
 * panel. Whatever changes the panel's height, the replace row or the error line, must end in
 * _place, which measures and positions it again. Enter and Escape are caught by an event filter on
 * the two fields.
 */
#include "editor/find_panel.h"

#include "editor/controllers/find_controller.h"
#include "editor/editor_icons.h"
#include "editor/styled_text_view.h"
#include "theme/application_fonts.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// One colour serves all hits of a block, so the stronger one marks the block holding the current
// hit, not the hit alone.
QColor findOverlayColor(bool currentHitBlock) {
    return currentHitBlock ? VestrelColors::withOpacity(QColor(0xFF, 0xCA, 0x28), 0.9)
                           : VestrelColors::withOpacity(QColor(0xFF, 0xEE, 0x58), 0.6);
}

// A null controller counts as having no hits, so the same call also removes old marks. That is why
// find can be used unchecked after the early return.
void applyFindOverlay(StyledTextView& view, const FindController* find, const QString& blockId) {
    const FindRanges hits = find ? find->overlayHits(blockId) : FindRanges();
    if (hits.isEmpty()) {
        view.clearFindHits();
        return;
    }
    view.setFindHits(hits, findOverlayColor(find->isCurrentHitBlock(blockId)));
}

namespace {

enum class Glyph { chevronRight, chevronDown, up, down, cross };

// A small square button drawing one line glyph, faint until hovered.
class GlyphButton : public QAbstractButton {
public:
    GlyphButton(Glyph glyph, int size, const QString& tip, QWidget* parent)
        : QAbstractButton(parent), _glyph(glyph) {
        setFixedSize(size, size);
        setToolTip(tip);
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
        // Clicking must not take the keyboard away from the text fields.
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint when the pointer enters or leaves; without it the underMouse() tests in
        // paintEvent could show a stale look.
        setAttribute(Qt::WA_Hover);
    }
    void setGlyph(Glyph glyph) {
        _glyph = glyph;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VestrelColors colors = VestrelColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(VestrelColors::withOpacity(colors.foreground(), 0.08));
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        QPen pen(underMouse() ? colors.foreground() : colors.faint(), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        // The hover box leaves its brush set, and drawPath would fill the open chevrons and arrow
        // heads with it.
        p.setBrush(Qt::NoBrush);
        const QPointF c = QRectF(rect()).center();
        // Every glyph is drawn around the centre in units of s, so it scales with the button: 24
        // pixels give s = 4.8, 16 pixels give 3.2.
        const qreal s = std::min(width(), height()) * 0.2;
        QPainterPath path;
        switch (_glyph) {
        case Glyph::chevronRight:
            path.moveTo(c + QPointF(-s / 2, -s));
            path.lineTo(c + QPointF(s / 2, 0));
            path.lineTo(c + QPointF(-s / 2, s));
            break;
        case Glyph::chevronDown:
            path.moveTo(c + QPointF(-s, -s / 2));
            path.lineTo(c + QPointF(0, s / 2));
            path.lineTo(c + QPointF(s, -s / 2));
            break;
        case Glyph::up:
            // First the shaft, then the head as a separate stroke through the same tip. y grows
            // downwards, so the negative offset is the top: at 24 pixels the tip lies 5.76 above
            // the centre.
            path.moveTo(c + QPointF(0, s * 1.2));
            path.lineTo(c + QPointF(0, -s * 1.2));
            path.moveTo(c + QPointF(-s, -s * 0.2));
            path.lineTo(c + QPointF(0, -s * 1.2));
            path.lineTo(c + QPointF(s, -s * 0.2));
            break;
        case Glyph::down:
            path.moveTo(c + QPointF(0, -s * 1.2));
            path.lineTo(c + QPointF(0, s * 1.2));
            path.moveTo(c + QPointF(-s, s * 0.2));
            path.lineTo(c + QPointF(0, s * 1.2));
            path.lineTo(c + QPointF(s, s * 0.2));
            break;
        case Glyph::cross:
            path.moveTo(c + QPointF(-s, -s));
            path.lineTo(c + QPointF(s, s));
            path.moveTo(c + QPointF(s, -s));
            path.lineTo(c + QPointF(-s, s));
            break;
        }
        p.drawPath(path);
    }

private:
    Glyph _glyph;
};

// An option toggle: its label at 12 pixels in a box with corner radius 4; the accent colour on
// a tint of it when on, the faint colour without fill when off.
class OptionToggle : public QAbstractButton {
public:
    // Being checkable, the button flips itself on a click before clicked is sent. The panel's
    // handlers ignore that state and _refresh sets it again from the controller.
    OptionToggle(const QString& label, const QString& tip, QWidget* parent)
        : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setToolTip(tip);
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFont(bodyFont(12));
        setContentsMargins(1, 0, 1, 0);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // 5 pixels of padding on each side of the label plus the 1-pixel margin that paintEvent
        // leaves free: a label 14 pixels wide gives 26.
        return QSize(metrics.horizontalAdvance(text()) + 10 + 2, metrics.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VestrelColors colors = VestrelColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The toggles stand side by side without spacing, so this margin keeps the tints of two
        // neighbours 2 pixels apart.
        const QRectF box = QRectF(rect()).adjusted(1, 0, -1, 0);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(VestrelColors::withOpacity(colors.accent(), 0.2));
            p.drawRoundedRect(box, 4, 4);
        }
        p.setPen(isChecked() ? colors.accent() : colors.faint());
        p.setFont(font());
        p.drawText(box, Qt::AlignCenter, text());
    }
};

// A text button of the replace row.
class TextButton : public QAbstractButton {
public:
    TextButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFont(bodyFont(13));
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // 8 pixels of room left and right and 5 above and below; a label 20 pixels wide gives 36.
        return QSize(metrics.horizontalAdvance(text()) + 16, metrics.height() + 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VestrelColors colors = VestrelColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(VestrelColors::withOpacity(colors.accent(), 0.12));
            p.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        p.setPen(colors.accent());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The frame is switched off because _applyLook gives the field its fill and rounded corners by
// style sheet. The parent owns the field.
QLineEdit* makeField(const QString& name, const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setFrame(false);
    field->setFont(bodyFont(14));
    field->setClearButtonEnabled(false);
    return field;
}

} // namespace

// Both the controller and the close callback may be empty; each use checks first. Widgets are
// built before anything is connected to a controller, because setController reads the fields and
// toggles at once.
FindPanel::FindPanel(FindController* controller, std::function<void()> close, QWidget* parent)
    : GlassPanel(nullptr, parent), _close(std::move(close)) {
    setObjectName(QStringLiteral("findPanel"));
    setFocusPolicy(Qt::NoFocus);
    setBorderRadius(12);
    setBlur(20);
    setOpacity(0.72);
    setBorder(GlassBorder::hairline());
    setShadows({GlassShadow{QColor(0, 0, 0, qRound(0.25 * 255)), QPointF(0, 8), 24, 0}});
    setInset(QMargins(8, 8, 8, 8));

    _content = new QWidget;
    _content->setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* chevron =
        new GlyphButton(Glyph::chevronRight, 16, QStringLiteral("Toggle replace"), _content);
    chevron->setObjectName(QStringLiteral("replaceChevron"));
    _chevron = chevron;
    connect(_chevron, &QAbstractButton::clicked, this,
            [this] { setReplaceRowShown(!_replaceShown); });
    row->addWidget(_chevron);
    row->addSpacing(4);
    _findField = makeField(QStringLiteral("findField"), QStringLiteral("Find"), _content);
    row->addWidget(_findField, 1);
    row->addSpacing(4);
    _counter = new QLabel(QStringLiteral("0/0"), _content);
    _counter->setObjectName(QStringLiteral("findCounter"));
    _counter->setFont(bodyFont(12));
    row->addWidget(_counter);
    row->addSpacing(2);
    // Appends to the row as it creates, so the order of the calls below is the order on screen.
    const auto toggle = [this, row](const char* name, const QString& label, const QString& tip) {
        auto* t = new OptionToggle(label, tip, _content);
        t->setObjectName(QString::fromLatin1(name));
        row->addWidget(t);
        return t;
    };
    _caseToggle = toggle("caseToggle", QStringLiteral("Aa"), QStringLiteral("Match case"));
    _wordToggle = toggle("wordToggle", QStringLiteral("W"), QStringLiteral("Whole word"));
    _regexToggle =
        toggle("regexToggle", QStringLiteral(".*"), QStringLiteral("Regular expression"));
    // Handles clicked and not toggled: _refresh calls setChecked, which sends toggled but not
    // clicked, so showing the controller's state does not send it back as a new update. The new
    // value is the opposite of the controller's, not the button's own check state.
    connect(_caseToggle, &QAbstractButton::clicked, this, [this] {
        if (_controller)
            _controller->update({.caseSensitive = !_controller->caseSensitive()});
    });
    connect(_wordToggle, &QAbstractButton::clicked, this, [this] {
        if (_controller)
            _controller->update({.wholeWord = !_controller->wholeWord()});
    });
    connect(_regexToggle, &QAbstractButton::clicked, this, [this] {
        if (_controller)
            _controller->update({.useRegex = !_controller->useRegex()});
    });
    auto* up =
        new GlyphButton(Glyph::up, 24, QStringLiteral("Previous match (Shift+Enter)"), _content);
    up->setObjectName(QStringLiteral("findPrev"));
    auto* down = new GlyphButton(Glyph::down, 24, QStringLiteral("Next match (Enter)"), _content);
    down->setObjectName(QStringLiteral("findNext"));
    connect(up, &QAbstractButton::clicked, this, [this] { _stepAndRefocus(false); });
    connect(down, &QAbstractButton::clicked, this, [this] { _stepAndRefocus(true); });
    row->addWidget(up);
    row->addWidget(down);
    auto* closeButton =
        new GlyphButton(Glyph::cross, 24, QStringLiteral("Close (Escape)"), _content);
    closeButton->setObjectName(QStringLiteral("findClose"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        if (_close)
            _close();
    });
    row->addWidget(closeButton);
    column->addLayout(row);

    _error = new QLabel(_content);
    _error->setObjectName(QStringLiteral("findError"));
    _error->setFont(bodyFont(12));
    _error->setWordWrap(true);
    // 20 pixels are the 16 of the chevron plus the 4 after it, which lines the message up with the
    // find field.
    _error->setContentsMargins(20, 4, 0, 0);
    _error->hide();
    column->addWidget(_error);

    _replaceRow = new QWidget(_content);
    auto* replaceRow = new QHBoxLayout(_replaceRow);
    replaceRow->setContentsMargins(40, 6, 0, 0);
    replaceRow->setSpacing(4);
    _replaceField =
        makeField(QStringLiteral("replaceField"), QStringLiteral("Replace"), _replaceRow);
    replaceRow->addWidget(_replaceField, 1);
    auto* replaceOne = new TextButton(QStringLiteral("Replace"), _replaceRow);
    replaceOne->setObjectName(QStringLiteral("replaceButton"));
    auto* replaceAll = new TextButton(QStringLiteral("All"), _replaceRow);
    replaceAll->setObjectName(QStringLiteral("replaceAllButton"));
    // The replacement is read from the field at the moment of the click; the controller is not
    // told about it while it is being typed.
    connect(replaceOne, &QAbstractButton::clicked, this, [this] {
        if (_controller)
            _controller->replaceCurrent(_replaceField->text());
    });
    connect(replaceAll, &QAbstractButton::clicked, this, [this] {
        if (_controller)
            _controller->replaceAll(_replaceField->text());
    });
    replaceRow->addWidget(replaceOne);
    replaceRow->addWidget(replaceAll);
    // Matches the right-pointing chevron set above; from here on both change together in
    // setReplaceRowShown.
    _replaceRow->hide();
    column->addWidget(_replaceRow);

    // The 16 are the left and right insets of 8 set above, so that content and insets together
    // make kWidth.
    _content->setFixedWidth(kWidth - 16);
    setChild(_content);

    // textChanged also fires when the text is set from code, not just on typing, so the
    // controller's pattern follows the field either way.
    connect(_findField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (_controller)
            _controller->update({.pattern = text});
    });
    // Both fields need the filter; eventFilter tells them apart by pointer to decide what Enter
    // does.
    _findField->installEventFilter(this);
    _replaceField->installEventFilter(this);
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &FindPanel::_applyLook);
    _applyLook();
    setController(controller);
}

// Moves the panel to another controller, or to none. The old connection is cut first, otherwise
// changes in the previous tab's search would keep refreshing this panel. On the first call the
// connection is still empty and tests false.
void FindPanel::setController(FindController* controller) {
    if (_changedConnection)
        disconnect(_changedConnection);
    _controller = controller;
    if (_controller) {
        _changedConnection =
            connect(_controller, &FindController::changed, this, &FindPanel::_refresh);
        // A new tab's controller starts empty while the field shows text.
        if (!_findField->text().isEmpty() || _caseToggle->isChecked() || _wordToggle->isChecked() ||
            _regexToggle->isChecked()) {
            // The order is pattern, regex, case, whole word. This has to run before the _refresh
            // below, which overwrites the toggles with the controller's options. With an empty
            // field and all toggles off nothing is sent, and the toggles take over whatever the
            // controller has.
            _controller->update({_findField->text(), _regexToggle->isChecked(),
                                 _caseToggle->isChecked(), _wordToggle->isChecked()});
        }
    }
    _refresh();
}

void FindPanel::setReplaceRowShown(bool shown) {
    _replaceShown = shown;
    // The cast holds because the constructor puts nothing but a GlyphButton into _chevron.
    static_cast<GlyphButton*>(_chevron)->setGlyph(shown ? Glyph::chevronDown : Glyph::chevronRight);
    _replaceRow->setVisible(shown);
    // The row changes the height of the content, so the panel is measured again.
    _place();
}

// Remembers the area so that later height changes can place the panel again without the caller.
void FindPanel::placeOver(const QRect& area) {
    _area = area;
    _place();
}

// Right edges are aligned, so a change of height grows the panel downwards. QRect::right() is the
// last pixel inside, hence the + 1: an area from x = 0 with width 1000 has right() = 999, and the
// panel ends at 1000 - 16 = 984.
void FindPanel::_place() {
    // Until placeOver has given a real area there is nothing to align to, so early calls, such as
    // those from the constructor, do nothing.
    if (_area.isEmpty())
        return;
    // Brings the layout up to date first, so the size hint counts a row that was shown or hidden
    // just before.
    _content->layout()->activate();
    const int height = _content->sizeHint().height() + 16;
    // Over the top right corner of the area: 8 pixels from the top, 16 from the right.
    setBoxGeometry(QRect(_area.right() + 1 - 16 - kWidth, _area.top() + 8, kWidth, height));
    // Keeps the panel above sibling widgets that share the same place.
    raise();
}

QString FindPanel::counterText() const {
    return _counter->text();
}

// isHidden() tells whether the label itself was hidden, so an error is reported even while the
// whole panel is not on screen; isVisible() would be false then.
QString FindPanel::errorText() const {
    return _error->isHidden() ? QString() : _error->text();
}

// Searches all descendants by the object names set in the constructor, such as "findNext" or
// "replaceChevron"; null if no button has that name.
QAbstractButton* FindPanel::button(const QString& objectName) const {
    return findChild<QAbstractButton*>(objectName);
}

// Selecting the old text lets the next typed character replace it.
void FindPanel::focusFindField() {
    _findField->setFocus(Qt::OtherFocusReason);
    _findField->selectAll();
}

// The field takes focus even without a controller, so after a click on an arrow Enter keeps
// stepping through the matches.
void FindPanel::_stepAndRefocus(bool forward) {
    if (_controller)
        forward ? _controller->next() : _controller->prev();
    _findField->setFocus(Qt::OtherFocusReason);
}

// Copies the controller's state into the widgets. Without a controller the counter and error are
// reset but the field and toggles are left alone, so that setController can hand them to the next
// one.
void FindPanel::_refresh() {
    if (!_controller) {
        _counter->setText(QStringLiteral("0/0"));
        _error->hide();
        return;
    }
    _counter->setText(
        QStringLiteral("%1/%2").arg(_controller->currentDisplay()).arg(_controller->matchCount()));
    _caseToggle->setChecked(_controller->caseSensitive());
    _wordToggle->setChecked(_controller->wholeWord());
    _regexToggle->setChecked(_controller->useRegex());
    const QString error = _controller->errorText();
    // Read before the label changes, because only an error line appearing or vanishing makes the
    // panel be placed again.
    const bool wasShown = !_error->isHidden();
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
    if (wasShown != !error.isEmpty())
        setReplaceRowShown(_replaceShown); // resizes the panel
}

// Style and palette changes do not follow the theme by themselves, so this runs once at
// construction and again on each theme change.
void FindPanel::_applyLook() {
    const VestrelColors colors = VestrelColors::of(this);
    const auto styleField = [&](QLineEdit* field) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, colors.foreground());
        palette.setColor(QPalette::PlaceholderText, colors.faint());
        field->setPalette(palette);
        const QColor fill = colors.codeBackground();
        // The placeholders are filled in ascending order by the chained arg() calls: red, green,
        // blue and alpha of the fill, then the text colour.
        field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(%1, %2, %3, %4); "
                                            "border: none; border-radius: 4px; padding: 4px 8px; "
                                            "color: %5; }")
                                 .arg(fill.red())
                                 .arg(fill.green())
                                 .arg(fill.blue())
                                 .arg(fill.alphaF())
                                 .arg(colors.foreground().name()));
    };
    styleField(_findField);
    styleField(_replaceField);
    QPalette counter = _counter->palette();
    counter.setColor(QPalette::WindowText, colors.faint());
    _counter->setPalette(counter);
    QPalette error = _error->palette();
    error.setColor(QPalette::WindowText, kErrorColor);
    _error->setPalette(error);
    update();
}

// Returning true stops the event here; false lets the field handle it, which is how ordinary
// typing gets through.
bool FindPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _findField && watched != _replaceField)
        return GlassPanel::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Escape and Enter belong to the fields, never to a window shortcut.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as a normal key press instead of
            // triggering a shortcut, and that press then reaches the branches below.
            event->accept();
            return true;
        }
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Closes from either field. The key is used up even if no close callback was given.
    if (key->key() == Qt::Key_Escape) {
        if (_close)
            _close();
        return true;
    }
    // Key_Return is the main key, Key_Enter the one on the number pad; both act alike.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (!_controller)
            return true;
        // In the find field Enter goes to the next match and Shift+Enter to the previous one, then
        // focus is taken back in case the step moved it. In the replace field Enter replaces the
        // current match, with or without Shift.
        if (watched == _findField) {
            (key->modifiers() & Qt::ShiftModifier) ? _controller->prev() : _controller->next();
            _findField->setFocus(Qt::OtherFocusReason);
        } else {
            _controller->replaceCurrent(_replaceField->text());
        }
        return true;
    }
    return false;
}
