#include "app.h"

#include "settings/vestrel_settings.h"

#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>

VestrelApp::VestrelApp(std::shared_ptr<VestrelSettings> settings, QString initialFile,
                       QObject* parent)
    : QObject(parent), _settings(std::move(settings)), _initialFile(std::move(initialFile)),
      _window(std::make_unique<QMainWindow>()) {
    _window->setWindowTitle(QStringLiteral("Yorv"));
    const QString name = _initialFile.isEmpty() ? QStringLiteral("Untitled")
                                                : QFileInfo(_initialFile).fileName();
    auto* label = new QLabel(name, _window.get());
    label->setObjectName(QStringLiteral("documentTitle"));
    label->setAlignment(Qt::AlignCenter);
    _window->setCentralWidget(label);
    _window->resize(1100, 760);
}

VestrelApp::~VestrelApp() = default;

void VestrelApp::show() {
    _window->show();
}
