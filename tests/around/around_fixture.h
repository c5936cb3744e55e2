#pragma once

#include "common/await.h"
#include "fakes/test_file_service.h"
#include "platform/desktop_file_service.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

// Shared pieces of the tests of the views around the editor.
namespace aroundtest {

// The in-memory file service, except that folders are listed from the real disk (on a worker
// thread, as the desktop service does) and every listing is counted.
class ListingFileService : public TestFileService {
public:
    QHash<QString, int> listings;

    QFuture<QList<FolderEntry>> listFolder(const QString& path) override {
        ++listings[path];
        return QtConcurrent::run([path] { return DesktopFileService::listFolderNow(path); });
    }
};

// The application state over that service, with a window to host views and questions.
struct Fixture {
    Fixture() { window.resize(900, 600); }
    // Before anything else: no test ever touches the user's own folders.
    struct TestMode {
        TestMode() { QStandardPaths::setTestModeEnabled(true); }
    } testMode;
    ListingFileService files;
    // A settings file of its own, never the user's.
    QTemporaryDir settingsDir;
    VestrelSettings settings{{}, settingsDir.filePath(QStringLiteral("settings.json"))};
    QStringList errors;
    AppState state{files, [](OpenDocument&) {}, [](OpenDocument&) {},
                   [this](const QString& message) { errors << message; }, settings};
    QWidget window;

    // Puts a file into the in-memory service and opens it in a tab.
    OpenDocument& open(const QString& path, const QString& markdown) {
        files.files.insert(path, markdown);
        yorvtest::await(state.openPath(path));
        return *state.activeTab();
    }
    // Makes the active tab dirty by a change of its first block.
    void makeDirty(OpenDocument& tab, const QString& markdown = QStringLiteral("changed")) {
        const QString id = tab.controller().blocks().first()->id();
        tab.controller().setBlockRaw(id, markdown);
    }
};

inline bool touch(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace aroundtest
