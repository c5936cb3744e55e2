#include "editor/web_engine_graphics.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>

// Qt's own modules reach the shared context through these; they are exported by Qt GUI but not
// declared in a public header.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

QOpenGLContext*& reserved() {
    static QOpenGLContext* context = nullptr;
    return context;
}

void releaseReserved() {
    QOpenGLContext*& context = reserved();
    if (qt_gl_global_share_context() == context)
        qt_gl_set_global_share_context(nullptr);
    delete context;
    context = nullptr;
}

} // namespace

void deferWebEngineGraphics() {
    Q_ASSERT(!QCoreApplication::instance());
    if (reserved() || qt_gl_global_share_context())
        return;
    // A context that is set but not created: the web engine sees one and makes none, and the
    // application makes none because it is not asked to share contexts yet.
    reserved() = new QOpenGLContext;
    qt_gl_set_global_share_context(reserved());
    // Clean-up routines run last added first: this one after those of the web pages.
    qAddPostRoutine(releaseReserved);
}

void prepareWebEngineGraphics() {
    QOpenGLContext* context = reserved();
    static bool tried = false;
    if (!context || tried || !QCoreApplication::instance())
        return;
    tried = true;
    context->setScreen(QGuiApplication::primaryScreen());
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Without OpenGL (a headless platform, say) creating fails and the engine draws in
    // software; the context stays set, as the engine reads its format either way.
    context->create();
    // Widgets that draw with OpenGL (the web views) share with it from now on. Qt warns that
    // the attribute belongs before the application, which is where it would have made the
    // context; the context exists now, so the warning is held back.
    QLoggingCategory* general = QLoggingCategory::defaultCategory();
    const bool warned = general->isWarningEnabled();
    general->setEnabled(QtWarningMsg, false);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    general->setEnabled(QtWarningMsg, warned);
}
