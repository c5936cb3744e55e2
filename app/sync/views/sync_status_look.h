#pragma once

#include "sync/sync_engine.h"
#include "theme/line_icons.h"
#include "theme/vestrel_colors.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>

// What the sync views show of the engine: everything they draw is a function of this.
struct SyncSnapshot {
    SyncStatus status = SyncStatus::disabled;
    bool hasLocalChanges = false;
    QString lastError;
    QDateTime lastSyncTime;

    static SyncSnapshot of(const SyncEngine& engine);
};

namespace syncview {

inline const QColor red = QColor(0xE5, 0x48, 0x4D);
inline const QColor orange = QColor(0xE5, 0xA2, 0x3B);
inline const QColor amber = QColor(0xFF, 0xC1, 0x07);
inline const QColor chipOrange = QColor(0xFF, 0xA7, 0x26);
inline const QColor chipRed = QColor(0xEF, 0x53, 0x50);

// The locale's abbreviated date with year followed by its hours and minutes ("MMM d, yyyy h:mm
// AP" in American English), derived from the locale's long date and short time formats.
QString dateTimePattern(const QLocale& locale);
// The locale's hours and minutes alone ("h:mm AP" in American English).
QString timePattern(const QLocale& locale);

// text, ending in a full stop: one is added only when text does not end in ".", "!" or "?".
QString withFullStop(const QString& text);

// The status line of the Sync tab.
QString statusLine(const SyncSnapshot& sync, const QLocale& locale = QLocale());
// The 8-pixel dot beside it.
QColor statusDotColor(const SyncSnapshot& sync, const VestrelColors& colors);

// The top-bar button: its symbol (or a spinner), colour and tooltip.
struct ButtonLook {
    bool spinner = false;
    LineIcon icon = LineIcon::cloudDone;
    QColor color;
    bool operator==(const ButtonLook&) const = default;
};
ButtonLook buttonLook(const SyncSnapshot& sync, const VestrelColors& colors);
QString buttonTooltip(const SyncSnapshot& sync, const QLocale& locale = QLocale());

// The status-bar chip.
struct ChipLook {
    LineIcon icon = LineIcon::cloudDone;
    QColor color;
    QString label;
    bool operator==(const ChipLook&) const = default;
};
ChipLook chipLook(const SyncSnapshot& sync, const VestrelColors& colors);
// The account (when signed in), the last error (when there is one) and "Click to sync now".
QString chipTooltip(const SyncSnapshot& sync, const QString& accountLabel);

// What a click on the button or the chip does.
enum class ClickAction { nothing, syncNow, openSettings };
ClickAction clickAction(const SyncSnapshot& sync, bool hasAccount);

} // namespace syncview
