/*
 * Loads the library that holds the web views, trying its candidate paths in order and keeping the
 * outcome for the rest of the run.
 */
#include "editor/web_engine_module.h"
#include "editor/web_engine_graphics.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

WebEngineModule* webEngineModule() {
    // The lambda runs on the first call only, so a failed load is not tried again.
    static WebEngineModule* const module = []() -> WebEngineModule* {
        // The shared graphics context must exist before the engine starts.
        prepareWebEngineGraphics();
        QStringList candidates{QDir(QCoreApplication::applicationDirPath())
                                   .filePath(QStringLiteral(YORV_WEB_MODULE_NAME))};
#ifdef YORV_WEB_MODULE_BUILD_PATH
        candidates << QStringLiteral(YORV_WEB_MODULE_BUILD_PATH);
#endif
        QString errors;
        for (const QString& path : candidates) {
            // A file that does not load and one without the entry point both resolve to null, and
            // the next path is tried.
            QLibrary library(path);
            if (auto entry =
                    reinterpret_cast<WebEngineModuleEntry>(library.resolve(YORV_WEB_MODULE_ENTRY)))
                return entry(); // never unloaded: QLibrary leaves it loaded
            errors += QLatin1Char('\n') + library.errorString();
        }
        qWarning("Diagrams and video players are unavailable: the web module did not load.%s",
                 qPrintable(errors));
        return nullptr;
    }();
    return module;
}
