// The web engine's side of the program, built as a module of its own and loaded with the first
// diagram or video player (see editor/web_engine_module.h). It uses nothing of the program but
// the interfaces that header defines.

#include "editor/web_engine_module.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// Lets through only the page itself and data: URLs (the SVG the page rasterises); Mermaid has
// no business reaching anything else, whatever a diagram's source says.
class DiagramUrlGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.requestUrl().scheme() != QLatin1String("data"))
            info.block(true);
    }
};

// Off the record, so nothing is written to the home folder. Made with the first page and
// deleted before the engine shuts down (clean-up routines run last added first).
template <typename Setup>
QWebEngineProfile* profileIn(QPointer<QWebEngineProfile>& slot, void (*remove)(), Setup setup) {
    if (!slot) {
        slot = new QWebEngineProfile(QCoreApplication::instance());
        setup(slot.data());
        qAddPostRoutine(remove);
    }
    return slot;
}

QPointer<QWebEngineProfile> g_diagramProfile;
DiagramUrlGuard* g_diagramGuard = nullptr;
QPointer<QWebEngineProfile> g_playerProfile;

void deleteDiagramProfile() {
    delete g_diagramProfile.data();
    delete g_diagramGuard;
    g_diagramGuard = nullptr;
}

void deletePlayerProfile() {
    delete g_playerProfile.data();
}

QWebEngineProfile* diagramProfile() {
    return profileIn(g_diagramProfile, deleteDiagramProfile, [](QWebEngineProfile* profile) {
        g_diagramGuard = new DiagramUrlGuard;
        profile->setUrlRequestInterceptor(g_diagramGuard);
    });
}

QWebEngineProfile* playerProfile() {
    return profileIn(g_playerProfile, deletePlayerProfile, [](QWebEngineProfile*) {});
}

// What a page and its bridge share: the callbacks, silenced when the page is dropped.
struct PageState {
    DiagramWebPage::Callbacks callbacks;
    bool dropped = false;
};
using SharedState = std::shared_ptr<PageState>;

// The object the page's scripts call through the web channel.
class DiagramPageBridge : public QObject {
    Q_OBJECT
public:
    DiagramPageBridge(SharedState state, QObject* parent)
        : QObject(parent), _state(std::move(state)) {}

public slots:
    void onRendered(int id, double width, double height, const QString& svg, const QString& png) {
        if (!_state->dropped)
            _state->callbacks.rendered(id, width, height, svg, png);
    }
    void onError(int id, const QString& message, bool fromMermaid) {
        if (!_state->dropped)
            _state->callbacks.error(id, message, fromMermaid);
    }
    void onPng(int id, const QVariant& dataUrl) {
        if (!_state->dropped)
            _state->callbacks.png(id, dataUrl);
    }

private:
    SharedState _state;
};

class DiagramPageImpl : public DiagramWebPage {
public:
    DiagramPageImpl(QSize size, Callbacks callbacks)
        : _state(std::make_shared<PageState>(PageState{std::move(callbacks)})) {
        QWebEngineProfile* profile = diagramProfile();
        _view = new QWebEngineView;
        // The page is deleted before its view (see drop).
        _view->setPage(new QWebEnginePage(profile, _view));
        _view->setAttribute(Qt::WA_DontShowOnScreen);
        _view->resize(size);
        QWebEngineSettings* settings = _view->page()->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        auto* channel = new QWebChannel(_view);
        channel->registerObject(QStringLiteral("bridge"), new DiagramPageBridge(_state, _view));
        _view->page()->setWebChannel(channel);
        const SharedState state = _state;
        QObject::connect(_view->page(), &QWebEnginePage::loadFinished, _view, [state](bool ok) {
            if (!state->dropped)
                state->callbacks.loadFinished(ok);
        });
        QObject::connect(_view->page(), &QWebEnginePage::renderProcessTerminated, _view, [state] {
            if (!state->dropped)
                state->callbacks.processTerminated();
        });
    }

    void setHtml(const QString& html) override { _view->setHtml(html); }

    void runJavaScript(const QString& script, std::function<void()> done) override {
        if (!done) {
            _view->page()->runJavaScript(script);
            return;
        }
        _view->page()->runJavaScript(script,
                                     [state = _state, done = std::move(done)](const QVariant&) {
                                         if (!state->dropped)
                                             done();
                                     });
    }

    QObject* webPage() const override { return _view ? _view->page() : nullptr; }

    void drop(bool now) override {
        // The callbacks stay: drop may run inside one of them.
        _state->dropped = true;
        if (QWebEngineView* view = _view.data()) {
            if (now) {
                // Deleting the page first leaves the view without the render widget, whose
                // teardown would fail this late in the application's life.
                delete view->page();
                for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    delete child;
                delete view;
            } else {
                view->page()->setWebChannel(nullptr);
                view->deleteLater();
            }
        }
        delete this;
    }

private:
    SharedState _state;
    QPointer<QWebEngineView> _view;
};

class Module : public WebEngineModule {
public:
    DiagramWebPage* createDiagramPage(QSize size, DiagramWebPage::Callbacks callbacks) override {
        return new DiagramPageImpl(size, std::move(callbacks));
    }

    QWidget* createVideoPlayer(QWidget* parent, const QUrl& address, const QString& html,
                               const QUrl& base) override {
        auto* page = new QWebEnginePage(playerProfile(), parent);
        page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
        auto* player = new QWebEngineView(parent);
        player->setPage(page);
        page->setParent(player);
        if (!address.isEmpty())
            player->load(address);
        else
            player->setHtml(html, base);
        return player;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT WebEngineModule* yorvWebEngineModule() {
    static Module module;
    return &module;
}

#include "web_module.moc"
