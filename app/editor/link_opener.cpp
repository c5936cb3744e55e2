/*
 * Routes a tapped link either to a heading in the active tab or, for a few schemes, to a launcher
 * queued on the event loop. An anchor is decoded, compared with the slug of each heading in turn,
 * and the id of the first match goes to a SettleLoop. The loop aims at once, then aims again on a
 * timer, because an offset summed from row heights shifts as those heights become known. It is a
 * child of the tab's scroll position, which is how start() finds an earlier loop and why it cannot
 * outlive that object.
 */
#include "editor/link_opener.h"

#include "editor_core/document/blocks.h"
#include "scroll_engine/block_height_cache.h"
#include "scroll_engine/scroll_position.h"
#include "state/app_state.h"
#include "state/open_document.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace {

LinkOpener::NoticePresenter& presenter() {
    static LinkOpener::NoticePresenter instance;
    return instance;
}

int& settleInterval() {
    static int ms = 400;
    return ms;
}

void notifyFor(const LinkContext& context, const QPointer<QWidget>& view, const QString& message) {
    // Only while the tapped view is still shown.
    if (!view)
        return;
    // The context's own callback wins and gets the view itself, while the shared presenter gets
    // the view's window. With neither set the message is dropped.
    if (context.notify)
        context.notify(view, message);
    else if (presenter())
        presenter()(view->window(), message);
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

bool DesktopUrlLauncher::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void LinkOpener::setNoticePresenter(NoticePresenter p) {
    presenter() = std::move(p);
}

void LinkOpener::setSettleIntervalMs(int ms) {
    settleInterval() = ms;
}

int LinkOpener::settleIntervalMs() {
    return settleInterval();
}

void LinkOpener::_openLink(const LinkContext& context, const QString& target) {
    if (target.startsWith(QLatin1Char('#'))) {
        _jumpToAnchor(context, target.mid(1));
        return;
    }
    // A relative target such as "notes.md" is still valid here; its scheme is empty, so it is
    // refused with a notice below instead of being ignored.
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid())
        return;
    const QString scheme = url.scheme().toLower();
    const bool allowed = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                         scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
    const QPointer<QWidget> view = context.view;
    if (!allowed) {
        notifyFor(context, view, QStringLiteral("Blocked link: ") + target);
        return;
    }
    // The queued call holds its own reference, so the launcher lives until it has run. If the view
    // goes first, the address is still opened and only the failure notice is lost.
    std::shared_ptr<UrlLauncher> launcher = context.launcher;
    if (!launcher)
        launcher = std::make_shared<DesktopUrlLauncher>();
    // Launched from the event loop, as the tap's handling has finished.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, view, launcher, url, target] {
            if (!launcher->openUrl(url))
                notifyFor(context, view, QStringLiteral("Could not open: ") + target);
        },
        Qt::QueuedConnection);
}

QString LinkOpener::decodedAnchor(const QString& anchor) {
    // Percent escapes become UTF-8 bytes; a "%" not followed by two hex digits stays as written.
    QByteArray bytes;
    const QByteArray utf8 = anchor.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%' && i + 2 < utf8.size()) {
            const int hi = hexValue(QChar(utf8[i + 1]));
            const int lo = hexValue(QChar(utf8[i + 2]));
            if (hi >= 0 && lo >= 0) {
                // Works on bytes because one character may need several escapes: "%C3" gives 12 *
                // 16 + 3 = 195, and only together with "%A9" does it decode to "é".
                bytes += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += utf8[i];
    }
    return QString::fromUtf8(bytes).toLower();
}

QString LinkOpener::slug(const QString& headingText) {
    static const QRegularExpression removed(QStringLiteral("[^\\p{L}\\p{N} _-]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // Trimming comes before the removal and runs of spaces are not merged, so "Q & A" becomes
    // "q--a" and "Done !" becomes "done-".
    QString text = headingText.toLower().trimmed();
    text.remove(removed);
    text.replace(QLatin1Char(' '), QLatin1Char('-'));
    return text;
}

void LinkOpener::_jumpToAnchor(const LinkContext& context, const QString& anchor) {
    const QString wanted = decodedAnchor(anchor);
    AppState* state = context.state;
    OpenDocument* tab = state ? state->activeTab() : nullptr;
    QString targetId;
    if (tab) {
        for (const BlockPtr& block : tab->controller().blocks()) {
            if (block->kind() == BlockKind::Heading && slug(block->plainText()) == wanted) {
                targetId = block->id();
                break;
            }
        }
    }
    if (targetId.isEmpty()) {
        notifyFor(context, context.view, QStringLiteral("Section not found: #") + anchor);
        return;
    }
    SettleLoop::start(state, targetId, true);
}

// ---------------------------------------------------------------------------------------------

SettleLoop* SettleLoop::start(AppState* state, const QString& blockId, bool focus) {
    OpenDocument* tab = state ? state->activeTab() : nullptr;
    if (!tab)
        return nullptr;
    ScrollPosition* scroll = &tab->scroll();
    // One loop per tab: a new jump ends the one under way.
    for (SettleLoop* old : scroll->findChildren<SettleLoop*>(Qt::FindDirectChildrenOnly))
        old->_end();
    auto* loop = new SettleLoop(state, blockId, focus, scroll);
    loop->_aim();
    // The first aim may already have ended the loop, for instance when the block is missing. The
    // caller then gets a finished loop that is deleted once control returns to the event loop.
    if (!loop->_finished)
        QTimer::singleShot(LinkOpener::settleIntervalMs(), loop, &SettleLoop::_pass);
    return loop;
}

SettleLoop::SettleLoop(AppState* state, const QString& blockId, bool focus, QObject* tab)
    : QObject(tab), _state(state), _blockId(blockId), _focus(focus), _tab(tab) {
    auto* scroll = static_cast<ScrollPosition*>(tab);
    connect(scroll, &ScrollPosition::offsetChanged, this, [this, scroll](double offset) {
        // The user scrolled: the loop lets go rather than pull the view back.
        if (_aiming || _finished || scroll->isAnimating())
            return;
        // Near the end of the document the view cannot reach the aimed offset. Aiming at 5000 with
        // an extent of 4200 rests at 4200, which unclamped would look like an 800 pixel scroll by
        // the user.
        const double aimed = std::clamp(_aimedAt, 0.0, scroll->maxExtent());
        if (std::abs(offset - aimed) >= LinkOpener::kStableMovePx)
            _end();
    });
}

SettleLoop::~SettleLoop() = default;

void SettleLoop::_aim() {
    OpenDocument* tab = _state ? _state->activeTab() : nullptr;
    // Switching to another tab ends the loop too, so it never scrolls a tab it was not started
    // for.
    if (!tab || &tab->scroll() != _tab) {
        _end();
        return;
    }
    // Looked up afresh on each aim, since edits between passes can move or remove the block.
    const qsizetype index = tab->controller().indexOf(_blockId);
    if (index < 0) {
        _end();
        return;
    }
    const double offset = tab->heights().offsetOf(tab->controller().blocks(), index);
    const double previous = _lastOffset;
    _lastOffset = offset;
    _aimedAt = offset;
    _aiming = true;
    if (_focus) {
        _state->scrollToBlock(_blockId, [offset](qsizetype) { return offset; });
    } else if (tab->scroll().isAttached()) {
        tab->scroll().animateTo(std::clamp(offset, 0.0, tab->scroll().maxExtent()), 250,
                                QEasingCurve::OutCubic);
    }
    _aiming = false;
    // Offsets 1200, 1350, 1352, 1351 give counts 0, 0, 1, 2, so the third pass ends the loop. The
    // huge negative start value keeps the first aim from counting as stable.
    if (std::abs(offset - previous) < LinkOpener::kStableMovePx)
        ++_stable;
    else
        _stable = 0;
}

void SettleLoop::_pass() {
    if (_finished)
        return;
    ++_passes;
    _aim();
    if (_finished)
        return;
    if (_stable >= 2 || _passes >= LinkOpener::kSettlePasses) {
        _end();
        return;
    }
    QTimer::singleShot(LinkOpener::settleIntervalMs(), this, &SettleLoop::_pass);
}

void SettleLoop::_end() {
    // A finished loop stays a child until its deferred deletion, so start() may call this again;
    // ended() must still fire once.
    if (_finished)
        return;
    // Set before the signal, so a slot that re-enters finds the loop finished. Deletion is
    // deferred because this can run inside the loop's own timer or scroll handler.
    _finished = true;
    emit ended();
    deleteLater();
}
