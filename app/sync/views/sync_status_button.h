#pragma once

#include "sync/views/sync_status_look.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class ProgressRing;
class QVariantAnimation;

// The sync state at a glance in the top bar: a cloud symbol coloured by the state, or a spinner
// while syncing. A click syncs when sync is set up and opens the settings otherwise; it does
// nothing while syncing. Takes no space while sync is off. Redraws on every engine change.
class SyncStatusButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;
    static constexpr int kPadding = 7;
    static constexpr int kMargin = 1;
    static constexpr int kHoverMs = 140;

    SyncStatusButton(SyncEngine* engine, std::function<void()> openSettings,
                     QWidget* parent = nullptr);

    syncview::ButtonLook look() const;
    bool showsSpinner() const;
    qreal hoverProgress() const { return _hover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _refresh();
    void _clicked();
    void _animateHover(bool on);

    QPointer<SyncEngine> _engine;
    std::function<void()> _openSettings;
    ProgressRing* _spinner = nullptr;
    QVariantAnimation* _hoverAnimation = nullptr;
    qreal _hover = 0;
};

// The status bar's sync chip: an icon and a short label in one colour, 14 pixels from what
// stands before it. A click follows the top-bar button's rule. Hidden while sync is off.
class SyncChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kGap = 14;

    SyncChip(SyncEngine* engine, std::function<void()> openSettings, QWidget* parent = nullptr);

    syncview::ChipLook look() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh();
    void _clicked();

    QPointer<SyncEngine> _engine;
    std::function<void()> _openSettings;
};
