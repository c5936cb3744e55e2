#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QMainWindow;
class VestrelSettings;

// The application root: owns the services and the main window for the life of the run.
class VestrelApp : public QObject {
    Q_OBJECT
public:
    VestrelApp(std::shared_ptr<VestrelSettings> settings, QString initialFile,
               QObject* parent = nullptr);
    ~VestrelApp() override;

    void show();
    QMainWindow* window() const { return _window.get(); }

private:
    std::shared_ptr<VestrelSettings> _settings;
    QString _initialFile;
    std::unique_ptr<QMainWindow> _window;
};
