// Saves version after version of a document through the desktop file service until it is
// killed. Arguments: target file, preferences file, first version. Prints "writing N" when
// a save starts and "saved N" when it completed.
#include "platform/desktop_file_service.h"
#include "state/crash_content.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: crash_writer TARGET PREFERENCES FIRST_VERSION\n");
        return 2;
    }
    DesktopFileService::Options options;
    options.preferencesFile = args[2];
    DesktopFileService service(options);
    for (qint64 version = args[3].toLongLong();; ++version) {
        const QString text = crashcontent::versionText(version);
        std::printf("writing %lld\n", static_cast<long long>(version));
        std::fflush(stdout);
        service.writeFile(args[1], text).waitForFinished();
        std::printf("saved %lld\n", static_cast<long long>(version));
        std::fflush(stdout);
    }
}
