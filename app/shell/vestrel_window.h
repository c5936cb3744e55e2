#pragma once

#include <QFuture>
#include <QMainWindow>

#include <functional>

// The main window. Every request to close it (the close button, Ctrl+Q, the platform's quit)
// first asks exitQuestion; the window stays open unless the answer is yes.
class VestrelWindow : public QMainWindow {
    Q_OBJECT
public:
    using ExitQuestion = std::function<QFuture<bool>()>;

    explicit VestrelWindow(QWidget* parent = nullptr);

    void setExitQuestion(ExitQuestion question) { _exitQuestion = std::move(question); }
    // True while the question is open.
    bool isAsking() const { return _asking; }

signals:
    // The exit was confirmed and the window is closing.
    void exitConfirmed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ExitQuestion _exitQuestion;
    bool _asking = false;
    bool _confirmed = false;
};
