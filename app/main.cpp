/*
 * Lets the command line handle the call first and starts the window application when that returns
 * no exit status; the settings then arrive through a future, whose completion builds and shows the
 * root object inside the event loop.
 */
#include "allocator_tuning.h"
#include "app.h"
#include "cli/cli.h"
#include "settings/vestrel_settings.h"

#include <QApplication>
#include <QFutureWatcher>

int main(int argc, char** argv) {
    if (const std::optional<int> status = cli::run(argc, argv))
        return *status;

    tuneAllocator();
    VestrelApp::prepareStart();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Yorv"));
    QApplication::setApplicationDisplayName(QStringLiteral("Yorv"));
    QApplication::setApplicationVersion(QStringLiteral(YORV_VERSION));

    // Nothing is shown before the settings are loaded (or defaulted).
    QFutureWatcher<std::shared_ptr<VestrelSettings>> loading;
    std::unique_ptr<VestrelApp> root;
    // Connected before the future is set, so that a load which finishes at once is still noticed.
    QObject::connect(&loading, &QFutureWatcherBase::finished, &application, [&] {
        root = std::make_unique<VestrelApp>(
            loading.result(), cli::initialFileFromArgs(application.arguments().mid(1)));
        root->show();
    });
    loading.setFuture(VestrelSettings::load());
    const int status = application.exec();
    // The root object goes while the application object still exists.
    root.reset();
    return status;
}
