/*
 * Turns a snapshot of the sync engine into what the widgets show: sentences, colours, icons,
 * tooltips and the action a click leads to. The syncview functions work from their arguments and
 * keep no sync state, so a widget can call them afresh on every paint. The colour and look
 * functions leave the disabled state to the return after their switch. Texts that show a time take
 * their format from the locale through the pattern helpers.
 */
#include "sync/views/sync_status_look.h"

#include <QRegularExpression>

// The braces fill the members by position, so this order has to match their declaration.
SyncSnapshot SyncSnapshot::of(const SyncEngine& engine) {
    return {engine.status(), engine.hasLocalChanges(), engine.lastError(), engine.lastSyncTime()};
}

namespace syncview {

namespace {

// The long date without its weekday, with the month's short name.
QString abbreviatedDate(const QLocale& locale) {
    // For example, "dddd, MMMM d, yyyy" loses "dddd, " and then becomes "MMM d, yyyy". The
    // lookarounds accept only a run of exactly three or four d, so a day of the month written as d
    // or dd stays.
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // The weekday (and the punctuation and space that part it from the rest).
    static const QRegularExpression leadingWeekday(
        QStringLiteral("^\\s*(?<!d)d{3,4}(?!d)[\\s,.\\x{060C}\\x{FF0C}]*"));
    // A weekday further in takes the separators before it along, so "d MMMM yyyy, dddd" becomes "d
    // MMMM yyyy".
    static const QRegularExpression otherWeekday(
        QStringLiteral("[\\s,.\\x{060C}\\x{FF0C}]*(?<!d)d{3,4}(?!d)"));
    // The leading form has to go first: the other pattern also matches a weekday at the start, but
    // would leave its comma behind, as in ", MMMM d, yyyy".
    pattern.remove(leadingWeekday);
    pattern.remove(otherWeekday);
    static const QRegularExpression longMonth(QStringLiteral("(?<!M)MMMM(?!M)"));
    pattern.replace(longMonth, QStringLiteral("MMM"));
    return pattern.trimmed();
}

} // namespace

QString dateTimePattern(const QLocale& locale) {
    return abbreviatedDate(locale) + QLatin1Char(' ') + timePattern(locale);
}

QString timePattern(const QLocale& locale) {
    // The seconds go together with the separator before them: "HH:mm:ss t" becomes "HH:mm t" and
    // then "HH:mm".
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    // Seconds and zones are not part of the shortest time in any locale; drop them if present.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    pattern.remove(seconds);
    pattern.remove(zone);
    return pattern.trimmed();
}

// Text that already ends in a full stop, an exclamation mark, a question mark or an ellipsis is
// only trimmed. Empty text would come back as a lone ".", so the callers here put in a fallback
// word first.
QString withFullStop(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char('!')) ||
        trimmed.endsWith(QLatin1Char('?')) || trimmed.endsWith(QChar(0x2026)))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

QString statusLine(const SyncSnapshot& sync, const QLocale& locale) {
    switch (sync.status) {
    case SyncStatus::disabled:
        return QStringLiteral("Local-only. Sign in to enable Drive sync.");
    case SyncStatus::signedOut:
        return sync.lastError.isEmpty()
                   ? QStringLiteral("Signed out.")
                   : QStringLiteral("Sync failed (Token expired) \u2014 sign in again.");
    case SyncStatus::needsFolder:
        return QStringLiteral("Choose a Drive folder to sync into.");
    case SyncStatus::idle:
        // Unsynced changes come before the last sync time, because "Last synced at" alone would
        // hide that something is still waiting.
        if (sync.hasLocalChanges)
            return QStringLiteral("Local changes saved \u2014 not yet synced.");
        if (!sync.lastSyncTime.isValid())
            return QStringLiteral("Ready to sync.");
        return QStringLiteral("Last synced at ") +
               locale.toString(sync.lastSyncTime, dateTimePattern(locale));
    case SyncStatus::syncing:
        return QStringLiteral("Syncing with Google Drive\u2026");
    case SyncStatus::offline:
        return QStringLiteral("Sync failed (Network error). Local files are safe.");
    case SyncStatus::error:
        // An error of "Disk full" reads "Sync failed: Disk full." and an empty one "Sync failed:
        // unknown error."
        return QStringLiteral("Sync failed: ") + withFullStop(sync.lastError.isEmpty()
                                                                  ? QStringLiteral("unknown error")
                                                                  : sync.lastError);
    }
    return {};
}

QColor statusDotColor(const SyncSnapshot& sync, const VestrelColors& colors) {
    switch (sync.status) {
    case SyncStatus::idle:
        return sync.hasLocalChanges ? amber : colors.accent();
    case SyncStatus::syncing:
        return colors.accent();
    case SyncStatus::offline:
    case SyncStatus::error:
    case SyncStatus::signedOut:
        return red;
    case SyncStatus::needsFolder:
        return amber;
    case SyncStatus::disabled:
        break;
    }
    // Only the disabled state breaks out of the switch to this muted colour; the other cases
    // return their own.
    return VestrelColors::withOpacity(colors.foreground(), 0.68);
}

// Signed out is as red as an error here and in statusDotColor, while chipLook shows it muted. The
// first value of each result tells the button to show its spinner in place of the icon.
ButtonLook buttonLook(const SyncSnapshot& sync, const VestrelColors& colors) {
    switch (sync.status) {
    case SyncStatus::syncing:
        return {true, LineIcon::cloudSync, colors.accent()};
    case SyncStatus::offline:
        return {false, LineIcon::cloudOff, orange};
    case SyncStatus::error:
    case SyncStatus::signedOut:
        return {false, LineIcon::cloudOff, red};
    case SyncStatus::needsFolder:
        return {false, LineIcon::newFolder, orange};
    case SyncStatus::idle:
        return sync.hasLocalChanges ? ButtonLook{false, LineIcon::cloudUpload, orange}
                                    : ButtonLook{false, LineIcon::cloudDone, colors.accent()};
    case SyncStatus::disabled:
        break;
    }
    return {false, LineIcon::cloudOff, VestrelColors::withOpacity(colors.foreground(), 0.68)};
}

QString buttonTooltip(const SyncSnapshot& sync, const QLocale& locale) {
    switch (sync.status) {
    case SyncStatus::disabled:
        return QStringLiteral("Sync off.");
    case SyncStatus::signedOut:
        return QStringLiteral("Signed out \u2014 tap to set up sync.");
    case SyncStatus::needsFolder:
        return QStringLiteral("Choose a Drive folder \u2014 tap to set up.");
    case SyncStatus::idle:
        if (sync.hasLocalChanges)
            return QStringLiteral("Local changes saved \u2014 tap to sync to Drive.");
        if (!sync.lastSyncTime.isValid())
            return QStringLiteral("Ready \u2014 tap to sync.");
        // Gives the time alone, where statusLine gives the date as well.
        return QStringLiteral("Last synced at ") +
               locale.toString(sync.lastSyncTime, timePattern(locale)) +
               QStringLiteral(" \u2014 tap to sync.");
    case SyncStatus::syncing:
        return QStringLiteral("Syncing with Google Drive\u2026");
    case SyncStatus::offline:
        return QStringLiteral("Sync failed (network). Tap to retry.");
    case SyncStatus::error:
        // The full stop lets the retry hint start a new sentence: "Timed out" gives "Sync failed:
        // Timed out. Tap to retry."
        return QStringLiteral("Sync failed: ") +
               withFullStop(sync.lastError.isEmpty() ? QStringLiteral("error") : sync.lastError) +
               QStringLiteral(" Tap to retry.");
    }
    return {};
}

ChipLook chipLook(const SyncSnapshot& sync, const VestrelColors& colors) {
    const QColor muted = VestrelColors::withOpacity(colors.foreground(), 0.68);
    switch (sync.status) {
    case SyncStatus::signedOut:
        return {LineIcon::cloudOff, muted, QStringLiteral("Sign in")};
    case SyncStatus::needsFolder:
        return {LineIcon::newFolder, chipOrange, QStringLiteral("Pick folder")};
    case SyncStatus::idle:
        return sync.hasLocalChanges
                   ? ChipLook{LineIcon::cloudUpload, chipOrange, QStringLiteral("Unsynced")}
                   : ChipLook{LineIcon::cloudDone, muted, QStringLiteral("Synced")};
    case SyncStatus::syncing:
        return {LineIcon::cloudSync, colors.accent(), QStringLiteral("Syncing\u2026")};
    case SyncStatus::offline:
        return {LineIcon::cloudOff, chipOrange, QStringLiteral("Offline")};
    case SyncStatus::error:
        return {LineIcon::cloudOff, chipRed, QStringLiteral("Sync error")};
    case SyncStatus::disabled:
        break;
    }
    // The empty label does not reach the screen, because SyncChip hides itself while sync is
    // disabled.
    return {LineIcon::cloudOff, muted, QString()};
}

// An empty account or error adds no line, so the tooltip has one to three lines and no blank ones.
// The error is listed whatever the status is.
QString chipTooltip(const SyncSnapshot& sync, const QString& accountLabel) {
    QStringList lines;
    if (!accountLabel.isEmpty())
        lines.append(accountLabel);
    if (!sync.lastError.isEmpty())
        lines.append(sync.lastError);
    lines.append(QStringLiteral("Click to sync now"));
    return lines.join(QLatin1Char('\n'));
}

// Syncing is tested first, so a click during a run does nothing even with an account. With an
// account, idle, offline and error all sync at once, which makes the click a retry after a
// failure; without one, the same states open the settings.
ClickAction clickAction(const SyncSnapshot& sync, bool hasAccount) {
    if (sync.status == SyncStatus::syncing)
        return ClickAction::nothing;
    if (hasAccount && sync.status != SyncStatus::signedOut &&
        sync.status != SyncStatus::needsFolder)
        return ClickAction::syncNow;
    return ClickAction::openSettings;
}

} // namespace syncview
