#pragma once

#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// Mapping the web engine's libraries costs some 20 MB of memory and time at start, and most
// documents show neither a diagram nor a video. So the web views live in a module of their
// own, loaded with the first diagram or video player. The program reaches it only through the
// interfaces below: they are defined here entirely, so the module needs nothing of the program
// but Qt.

// A hidden page for Mermaid, with the web channel its scripts answer through.
class DiagramWebPage {
public:
    // The page's answers, on the UI thread. None come after drop().
    struct Callbacks {
        std::function<void(bool ok)> loadFinished;
        std::function<void()> processTerminated;
        std::function<void(int id, double width, double height, const QString& svg,
                           const QString& png)>
            rendered;
        // fromMermaid: Mermaid refused the source; otherwise the page failed.
        std::function<void(int id, const QString& message, bool fromMermaid)> error;
        std::function<void(int id, const QVariant& dataUrl)> png;
    };

    virtual ~DiagramWebPage() = default;
    virtual void setHtml(const QString& html) = 0;
    // done runs once the script has run, unless the page was dropped meanwhile.
    virtual void runJavaScript(const QString& script, std::function<void()> done = {}) = 0;
    // The QWebEnginePage, for tests.
    virtual QObject* webPage() const = 0;
    // Silences the page and deletes it once control returns to the event loop (it may be
    // called from one of its own callbacks); with now, deletes it at once (at exit).
    virtual void drop(bool now) = 0;
};

class WebEngineModule {
public:
    virtual ~WebEngineModule() = default;
    // A page of size on the diagrams' profile: off the record, and nothing but data: URLs
    // load in it.
    virtual DiagramWebPage* createDiagramPage(QSize size, DiagramWebPage::Callbacks callbacks) = 0;
    // A video player in parent that loads address, or html on base when address is empty.
    virtual QWidget* createVideoPlayer(QWidget* parent, const QUrl& address, const QString& html,
                                       const QUrl& base) = 0;
};

// The module's entry point, and the file it is built as.
#define YORV_WEB_MODULE_ENTRY "yorvWebEngineModule"
using WebEngineModuleEntry = WebEngineModule* (*)();

// Loads the module on first use (next to the program, else where the build put it); null,
// with a warning, when it cannot be loaded.
WebEngineModule* webEngineModule();
