/*
 * Covers a window with a scrim and one centred panel, and takes both away again. The constructor
 * sizes the layer to the top-level window and fades it in; setPanel then supplies the content, and
 * layoutPanel places it again whenever the window or the panel's own layout changes. Escape and
 * scrim clicks go through dismiss into closeOverlay, where the _closing flag lets the ending run
 * once and hides the overlay from top and isOpen.
 */
#include "shell/modal_overlay.h"

#include "theme/glass_scrim.h"
#include "theme/theme_easing.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPropertyAnimation>

#include <algorithm>

namespace {
constexpr int kFadeMs = 150;
constexpr int kWindowMargin = 24;
} // namespace

ModalOverlay::ModalOverlay(QWidget* window) : QWidget(window ? window->window() : nullptr) {
    setObjectName(QStringLiteral("modalOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Remembered before the overlay is shown, so closeOverlay can give the keyboard back to the
    // widget that had it.
    _previousFocus = QApplication::focusWidget();
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
        parentWidget()->installEventFilter(this);
    }
    _scrim = new GlassScrim(this);
    connect(_scrim, &GlassScrim::pressed, this, &ModalOverlay::dismiss);
    setFocusPolicy(Qt::StrongFocus);

    _fade = new QGraphicsOpacityEffect(this);
    _fade->setOpacity(0);
    setGraphicsEffect(_fade);
    auto* fadeIn = new QPropertyAnimation(_fade, "opacity", this);
    fadeIn->setDuration(kFadeMs);
    fadeIn->setEasingCurve(easeOutCurve());
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    // The effect is dropped at the end so the panel draws (and blurs) without an extra layer.
    connect(fadeIn, &QPropertyAnimation::finished, this, [this] {
        // Removing the effect from the widget also deletes it, so the pointer is cleared along
        // with it.
        setGraphicsEffect(nullptr);
        _fade = nullptr;
    });
    raise();
    show();
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

ModalOverlay::~ModalOverlay() {
    // Going away with the window: whoever listens for the end (a question answering no) may
    // call closeOverlay, which must not hand focus to widgets that are being torn down.
    _closing = true;
    emit goingAway();
}

void ModalOverlay::setPanel(QWidget* panel, int width, qreal maxHeightRatio) {
    _panel = panel;
    _panelWidth = width;
    _maxHeightRatio = maxHeightRatio;
    // Reparenting a widget hides it, so show() has to come after this call.
    _panel->setParent(this);
    _panel->installEventFilter(this);
    _panel->show();
    _panel->raise();
    layoutPanel();
}

// Keeps kWindowMargin free at each side and caps the height by ratio. In a 400 pixel wide window a
// 480 pixel panel shrinks to 400 - 48 = 352; with a window height of 800 and a ratio of 0.5, a
// panel that asks for 600 gets 400 and starts at y = 200.
void ModalOverlay::layoutPanel() {
    if (!_panel)
        return;
    const int width = std::min(_panelWidth, std::max(0, this->width() - 2 * kWindowMargin));
    const int maxHeight = static_cast<int>(height() * _maxHeightRatio);
    int panelHeight =
        _panel->hasHeightForWidth() ? _panel->heightForWidth(width) : _panel->sizeHint().height();
    // The lower bound is itself capped at maxHeight, because std::clamp is undefined when its low
    // bound exceeds the high one.
    panelHeight =
        std::clamp(panelHeight, std::min(_panel->minimumSizeHint().height(), maxHeight), maxHeight);
    _panel->setGeometry((this->width() - width) / 2, (height() - panelHeight) / 2, width,
                        panelHeight);
}

void ModalOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanel();
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == _panel && event->type() == QEvent::LayoutRequest)
        layoutPanel();
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalOverlay::dismiss() {
    if (_closing)
        return;
    // Emitted before closed(); a listener that already calls closeOverlay here makes the call
    // below return at once.
    emit dismissed();
    closeOverlay();
}

void ModalOverlay::closeOverlay() {
    if (_closing)
        return;
    // Set before the signals and the focus change, so that a nested call from one of them does
    // nothing.
    _closing = true;
    hide();
    if (_previousFocus)
        _previousFocus->setFocus(Qt::OtherFocusReason);
    emit closed();
    // The widget is already hidden, but close() is still needed: with WA_DeleteOnClose it
    // schedules the deletion.
    close();
}

bool ModalOverlay::isOpen(const QWidget* window) {
    return top(window) != nullptr;
}

ModalOverlay* ModalOverlay::top(const QWidget* window) {
    if (!window)
        return nullptr;
    const QWidget* root = window->window();
    ModalOverlay* found = nullptr;
    for (QObject* child : root->children()) {
        auto* overlay = qobject_cast<ModalOverlay*>(child);
        // A closing overlay remains a child until its deferred deletion, so it must be skipped
        // here.
        if (overlay && !overlay->isClosing())
            found = overlay; // later children lie above earlier ones
    }
    return found;
}
