/*
 * Draws the sync state as two clickable widgets, an icon button with a hover fade and a chip with
 * a label. Both take a fresh snapshot of the engine when they refresh or paint, and leave the
 * choice of icon, colour and words to the syncview functions. An engine or theme change leads to a
 * refresh, which sets visibility, tooltip and accessible name and asks for a repaint. Clicks on
 * either go through one shared helper, so they follow the same rule.
 */
#include "sync/views/sync_status_button.h"

#include "theme/application_fonts.h"
#include "theme/progress_ring.h"
#include "theme/vestrel_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

// A null engine, whether never given or destroyed and cleared by QPointer, yields a default
// snapshot, so callers need no check of their own.
SyncSnapshot snapshotOf(const SyncEngine* engine) {
    return engine ? SyncSnapshot::of(*engine) : SyncSnapshot{};
}

// Judges the state at the moment of the click, not as last drawn, so a status that changed in
// between counts. An empty openSettings is skipped because calling an empty std::function throws.
void runClick(SyncEngine* engine, const std::function<void()>& openSettings) {
    if (!engine)
        return;
    switch (syncview::clickAction(SyncSnapshot::of(*engine), engine->account().has_value())) {
    case syncview::ClickAction::nothing:
        break;
    case syncview::ClickAction::syncNow:
        engine->syncNow();
        break;
    case syncview::ClickAction::openSettings:
        if (openSettings)
            openSettings();
        break;
    }
}

} // namespace

// ---- SyncStatusButton ----

SyncStatusButton::SyncStatusButton(SyncEngine* engine, std::function<void()> openSettings,
                                   QWidget* parent)
    : QAbstractButton(parent), _engine(engine), _openSettings(std::move(openSettings)) {
    setObjectName(QStringLiteral("syncStatusButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The ring sits at (8, 7), exactly where paintEvent puts the icon, and paintEvent leaves the
    // icon out while the ring shows, so the two swap without a jump.
    _spinner = new ProgressRing(this, kIconSize, 2);
    _spinner->move(kMargin + kPadding, kPadding);
    _spinner->hide();
    _hoverAnimation = new QVariantAnimation(this);
    _hoverAnimation->setDuration(kHoverMs);
    connect(_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _hover = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &SyncStatusButton::_clicked);
    if (engine)
        connect(engine, &SyncEngine::changed, this, &SyncStatusButton::_refresh);
    // The spinner is given its colour in _refresh, so a theme change has to run that and not only
    // a repaint.
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            &SyncStatusButton::_refresh);
    _refresh();
}

syncview::ButtonLook SyncStatusButton::look() const {
    return syncview::buttonLook(snapshotOf(_engine), VestrelColors::of(this));
}

bool SyncStatusButton::showsSpinner() const {
    return _spinner->isVisibleTo(this);
}

// The width is 18 + 2 * 7 + 2 * 1 = 34 and the height 18 + 2 * 7 = 32; paintEvent takes the side
// margins off again, which leaves a 32 by 32 box.
QSize SyncStatusButton::sizeHint() const {
    return QSize(kIconSize + 2 * kPadding + 2 * kMargin, kIconSize + 2 * kPadding);
}

void SyncStatusButton::_refresh() {
    const SyncSnapshot sync = snapshotOf(_engine);
    setVisible(sync.status != SyncStatus::disabled);
    const syncview::ButtonLook now = look();
    _spinner->setColor(now.color);
    _spinner->setVisible(now.spinner);
    const QString tip = syncview::buttonTooltip(sync);
    setToolTip(tip);
    setAccessibleName(tip);
    update();
}

void SyncStatusButton::_clicked() {
    runClick(_engine, _openSettings);
}

// Starts from the current value, so a pointer that leaves halfway through a fade goes back from
// 0.5 instead of jumping to 1 first.
void SyncStatusButton::_animateHover(bool on) {
    _hoverAnimation->stop();
    _hoverAnimation->setStartValue(_hover);
    _hoverAnimation->setEndValue(on ? 1.0 : 0.0);
    _hoverAnimation->start();
}

void SyncStatusButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    _animateHover(true);
}

void SyncStatusButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    _animateHover(false);
}

void SyncStatusButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VestrelColors colors = VestrelColors::of(this);
    const QRectF box = QRectF(rect()).adjusted(kMargin, 0, -kMargin, 0);
    if (_hover > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(VestrelColors::withOpacity(colors.foreground(), 0.06 * _hover));
        p.drawRoundedRect(box, 10, 10);
    }
    if (hasFocus()) {
        // A 1 pixel pen is centred on its path, so the half-pixel inset keeps the whole line
        // inside the box.
        p.setPen(QPen(VestrelColors::withOpacity(colors.accent(), 0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    const syncview::ButtonLook now = look();
    if (!now.spinner)
        p.drawPixmap(QPointF(kMargin + kPadding, kPadding),
                     lineIcon(now.icon, now.color, kIconSize, devicePixelRatioF()));
}

// ---- SyncChip ----

SyncChip::SyncChip(SyncEngine* engine, std::function<void()> openSettings, QWidget* parent)
    : QAbstractButton(parent), _engine(engine), _openSettings(std::move(openSettings)) {
    setObjectName(QStringLiteral("syncChip"));
    setCursor(Qt::PointingHandCursor);
    setFont(bodyFont(11.5));
    connect(this, &QAbstractButton::clicked, this, &SyncChip::_clicked);
    if (engine)
        connect(engine, &SyncEngine::changed, this, &SyncChip::_refresh);
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &SyncChip::_refresh);
    _refresh();
}

syncview::ChipLook SyncChip::look() const {
    return syncview::chipLook(snapshotOf(_engine), VestrelColors::of(this));
}

void SyncChip::_refresh() {
    const SyncSnapshot sync = snapshotOf(_engine);
    setVisible(sync.status != SyncStatus::disabled);
    const syncview::ChipLook now = look();
    setText(now.label);
    QString account;
    if (_engine && sync.status != SyncStatus::signedOut) {
        // An account without a label still gets a line in the tooltip; when signed out the text
        // stays empty and chipTooltip drops the line.
        if (const auto a = _engine->account())
            account = a->label.isEmpty() ? QStringLiteral("Signed in") : a->label;
    }
    setToolTip(syncview::chipTooltip(sync, account));
    setAccessibleName(now.label);
    // The label sets the width in sizeHint, so the layout has to be told once setText has run.
    updateGeometry();
    update();
}

void SyncChip::_clicked() {
    runClick(_engine, _openSettings);
}

QSize SyncChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // Gap 14, icon 14, space 4, the text and 2 spare pixels: a label 40 wide asks for 74.
    // paintEvent starts the text at 32 by the same sum, so change both together.
    return QSize(kGap + 14 + 4 + metrics.horizontalAdvance(text()) + 2,
                 qMax(14, metrics.height()) + 4);
}

void SyncChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const syncview::ChipLook now = look();
    const int iconTop = (height() - 14) / 2;
    p.drawPixmap(QPointF(kGap, iconTop), lineIcon(now.icon, now.color, 14, devicePixelRatioF()));
    p.setPen(now.color);
    p.setFont(font());
    p.drawText(QRect(kGap + 14 + 4, 0, width() - kGap - 18, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}
