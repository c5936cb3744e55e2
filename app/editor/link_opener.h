#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class AppState;

// Hands an address to the system: a browser, the mail program, the dialler.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the system could not open it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The system's URL handler (QDesktopServices).
class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool openUrl(const QUrl& url) override;
};

// What a tapped link needs from its surroundings.
struct LinkContext {
    // The view that received the tap: notices show only while it exists.
    QPointer<QWidget> view;
    // Null for the desktop's launcher.
    std::shared_ptr<UrlLauncher> launcher;
    // Null when the view has no application state around it (anchors then report "not found").
    QPointer<AppState> state;
    // Shows a one-line notice for the view; defaults to the presenter the shell installs.
    std::function<void(QWidget* view, const QString& message)> notify;
};

// Opening tapped links and jumping to headings named by anchors.
class LinkOpener {
public:
    using NoticePresenter = std::function<void(QWidget* window, const QString& message)>;

    // How the window shows link notices (installed by the shell).
    static void setNoticePresenter(NoticePresenter presenter);

    // "#…" jumps to the heading; an address that parses strictly goes to the launcher when its
    // scheme is http, https, mailto or tel (a failure shows "Could not open: " + the target);
    // every other target is refused with "Blocked link: " + the target. An address that does
    // not parse is ignored. The launcher runs on the next turn of the event loop.
    static void _openLink(const LinkContext& context, const QString& target);

    // Scrolls to the first heading whose slug is the anchor, percent-decoded and lower-cased,
    // and keeps aiming while the heights of the rows above it become known; else shows
    // "Section not found: #" + the anchor as written.
    static void _jumpToAnchor(const LinkContext& context, const QString& anchor);

    // A heading's slug: its plain text lower-cased and trimmed, without the characters that are
    // not letters, digits, spaces, "_" or "-", then with every space a "-".
    static QString slug(const QString& headingText);
    // The anchor as compared with slugs: percent-decoded (malformed escapes kept as written)
    // and lower-cased.
    static QString decodedAnchor(const QString& anchor);

    // The settle loop's wait between passes (400 ms); tests shorten it.
    static void setSettleIntervalMs(int ms);
    static int settleIntervalMs();
    static constexpr int kSettlePasses = 10;
    static constexpr double kStableMovePx = 4;
};

// The bounded re-aiming after an anchor jump or a find reveal: up to 10 passes apart, each
// scrolling to the block again with the heights known by then, ending after two passes in a row
// that move less than 4 pixels, when the tab has gone, when a new loop starts for the tab, or
// when the user scrolls. One loop per tab.
class SettleLoop : public QObject {
    Q_OBJECT
public:
    // Starts a loop for the active tab; the first aim happens at once.
    static SettleLoop* start(AppState* state, const QString& blockId, bool focus);
    ~SettleLoop() override;

    int passes() const { return _passes; }
    bool finished() const { return _finished; }
    double lastOffset() const { return _lastOffset; }

signals:
    // The loop ended (settled, out of passes, tab gone, or the user scrolled).
    void ended();

private:
    SettleLoop(AppState* state, const QString& blockId, bool focus, QObject* tab);
    void _aim();
    void _pass();
    void _end();

    QPointer<AppState> _state;
    QString _blockId;
    bool _focus = true;
    QPointer<QObject> _tab; // the tab's scroll position
    int _passes = 0;
    int _stable = 0;
    double _lastOffset = -1e300;
    double _aimedAt = 0;
    bool _finished = false;
    bool _aiming = false;
};
