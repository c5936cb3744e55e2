#pragma once

#include "common/await.h"
#include "platform/file_service.h"
#include "plugins/command_registry.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"
#include "theme/font_catalogue.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

// A real application state over the desktop file service, with settings that are never
// written and preferences kept in the test location. The shared font catalogue asks a port that
// refuses connections, so the font lists never reach out to the internet.
struct ShellFixture {
    ShellFixture() {
        QStandardPaths::setTestModeEnabled(true);
        FontCatalogue::instance()->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9/css2")));
        settings = std::make_shared<VestrelSettings>(SettingsValues{}, QString());
        files = FileService::create();
        state = std::make_unique<AppState>(
            *files, [](OpenDocument&) {}, [](OpenDocument&) {},
            [this](const QString& message) { errors << message; }, *settings);
    }
    ~ShellFixture() { state->dispose(); }

    // Starts with one untitled tab.
    void init() { yorvtest::await(state->init()); }

    QString writeFile(const QString& name, const QString& content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content.toUtf8());
        return path;
    }

    QTemporaryDir dir;
    std::shared_ptr<VestrelSettings> settings;
    std::unique_ptr<FileService> files;
    std::unique_ptr<AppState> state;
    CommandRegistry commands;
    QStringList errors;
};
