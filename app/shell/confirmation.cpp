/*
 * Asks a yes/no question in a card over a window and hands the answer back as a future, so the
 * caller is not blocked while the user decides. The quit question settles its trivial cases itself
 * and otherwise goes through the general one, which builds the card and its two buttons inside a
 * modal overlay. Both buttons and the overlay's closing signals end in one shared lambda that
 * resolves the promise, and the first answer wins. Card and buttons look up the theme colors at
 * each paint.
 */
#include "shell/confirmation.h"

#include "shell/modal_overlay.h"
#include "theme/application_fonts.h"
#include "theme/glass_painting.h"
#include "theme/vestrel_colors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

#include <memory>

namespace {

QFont sized(qreal pixels, int weight) {
    QFont font = bodyFont(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// The card of a modal question.
class QuestionCard : public QWidget {
public:
    // Transparent margin on each side of the visible box in which the shadow is painted. Layout
    // margins and panel width must both include it, or the content shifts out of the box.
    static constexpr int kShadowRoom = 24;

    explicit QuestionCard(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("questionCard"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VestrelColors colors = VestrelColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box =
            QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
        paintShadow(painter, box, 18, GlassShadow{QColor(0, 0, 0, 70), QPointF(0, 10), 30, -4});
        painter.setPen(QPen(colors.hairline(), 1));
        painter.setBrush(VestrelColors::alphaBlend(colors.surfaceHigh(), colors.background()));
        // The half-pixel inset centers the 1-pixel pen on whole pixels, which keeps the hairline
        // sharp.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    }
};

// A future that already holds its result, for questions settled without a dialog. The result lives
// in the state shared with the future, so it outlasts the local promise.
QFuture<bool> finished(bool value) {
    QPromise<bool> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

} // namespace

DialogButton::DialogButton(const QString& text, bool filled, QWidget* parent)
    : QAbstractButton(parent), _filled(filled) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(sized(14, QFont::DemiBold));
}

QSize DialogButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * 18, 38};
}

void DialogButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DialogButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Enter presses whichever button has the focus, and returning without the base call keeps the key
// from being handled twice.
void DialogButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DialogButton::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(VestrelColors::withOpacity(colors.accent(), _hovered ? 1.0 : 0.9));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_hovered ? VestrelColors::withOpacity(colors.foreground(), 0.06)
                                  : QColor(Qt::transparent));
    }
    painter.drawRoundedRect(box, 10, 10);
    // The focus ring lies inside the box; on a filled button it takes the text color, since an
    // accent ring would vanish in the accent fill.
    if (hasFocus()) {
        painter.setPen(QPen(_filled ? colors.onAccent() : colors.accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
    }
    painter.setPen(_filled ? colors.onAccent() : colors.accent());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

QFuture<bool> askConfirmation(QWidget* window, const Confirmation& question) {
    if (!window || !window->window()->isVisible())
        return finished(false);
    // QPromise can only be moved, while the answer lambda is copied into four connections, so the
    // copies share one promise.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto* overlay = new ModalOverlay(window);
    overlay->setObjectName(QStringLiteral("confirmationOverlay"));
    auto* card = new QuestionCard;
    auto* column = new QVBoxLayout(card);
    const int room = QuestionCard::kShadowRoom;
    column->setContentsMargins(room + 24, room + 22, room + 20, room + 18);
    column->setSpacing(0);
    auto* title = new QLabel(question.title, card);
    title->setObjectName(QStringLiteral("questionTitle"));
    title->setFont(sized(18, QFont::DemiBold));
    auto* text = new QLabel(question.text, card);
    text->setObjectName(QStringLiteral("questionText"));
    text->setWordWrap(true);
    text->setFont(sized(14, QFont::Normal));
    // The labels keep the colors read here for as long as the question is open.
    const VestrelColors colors = VestrelColors::of(window);
    for (auto [label, color] :
         {std::pair{title, colors.foreground()}, std::pair{text, colors.faint()}}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    column->addWidget(title);
    column->addSpacing(12);
    column->addWidget(text);
    column->addSpacing(22);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new DialogButton(question.cancelLabel, false, card);
    cancel->setObjectName(QStringLiteral("questionCancel"));
    auto* confirm = new DialogButton(question.confirmLabel, true, card);
    confirm->setObjectName(QStringLiteral("questionConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // The panel is 440 + 2 * 24 = 488 wide, which leaves a visible box of 440.
    overlay->setPanel(card, 440 + 2 * room);

    // Closing the overlay can bring further answers through its signals; they find the future
    // finished and return. The result must therefore be set before the overlay is closed, or a no
    // from closing could get in ahead of a pressed confirm button.
    auto answer = [promise, overlay = QPointer<ModalOverlay>(overlay)](bool value) {
        if (promise->future().isFinished())
            return;
        promise->addResult(value);
        promise->finish();
        if (overlay && !overlay->isClosing())
            overlay->closeOverlay();
    };
    QObject::connect(cancel, &QAbstractButton::clicked, overlay, [answer] { answer(false); });
    QObject::connect(confirm, &QAbstractButton::clicked, overlay, [answer] { answer(true); });
    // Escape, a click outside and closing the window all answer no.
    QObject::connect(overlay, &ModalOverlay::closed, [answer] { answer(false); });
    QObject::connect(overlay, &ModalOverlay::goingAway, [answer] { answer(false); });
    // Focus starts on cancel, so pressing Enter straight away answers no.
    cancel->setFocus(Qt::OtherFocusReason);
    return promise->future();
}

QString unsavedChangesMessage(int dirtyCount) {
    if (dirtyCount == 1)
        return QStringLiteral("You have 1 document with unsaved changes.");
    return QStringLiteral("You have %1 documents with unsaved changes.").arg(dirtyCount);
}

// The visibility test is repeated here because askConfirmation would answer false without a
// visible window, and that would stop the quit.
QFuture<bool> askToQuit(QWidget* window, int dirtyCount) {
    if (dirtyCount == 0 || !window || !window->window()->isVisible())
        return finished(true);
    return askConfirmation(
        window, Confirmation{QStringLiteral("Unsaved changes"), unsavedChangesMessage(dirtyCount),
                             QStringLiteral("Cancel"), QStringLiteral("Quit without saving")});
}
