#pragma once

#include "common/await.h"
#include "editor/editor_view.h"
#include "platform/file_service.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"
#include "state/open_document.h"

#include <QMainWindow>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <memory>

namespace yorvtest {

// A fresh application state with default settings and one tab, shown in a window of its own, as
// the tests of the editing surface use it. A test class derives from it after QObject and calls
// tearDown() from its cleanup().
class EditorFixture {
protected:
    std::shared_ptr<VestrelSettings> _settings;
    std::unique_ptr<FileService> _files;
    std::unique_ptr<AppState> _state;
    std::unique_ptr<QMainWindow> _window;
    // The tab's view when openView() made it; owned by the window.
    EditorView* _view = nullptr;

    // Makes the settings, the file service and the state, and loads `markdown` into the tab.
    void startState(const QString& markdown) {
        QStandardPaths::setTestModeEnabled(true);
        _settings = std::make_shared<VestrelSettings>(SettingsValues{}, QString());
        _files = FileService::create();
        _state = std::make_unique<AppState>(
            *_files, [](OpenDocument&) {}, [](OpenDocument&) {}, [](const QString&) {}, *_settings);
        yorvtest::await(_state->init());
        QVERIFY(_state->activeTab());
        _state->activeTab()->controller().loadMarkdown(markdown);
    }

    // Shows `central` as the window's only widget and waits until the window is exposed.
    void showInWindow(QWidget* central, QSize size = {900, 600}) {
        _window = std::make_unique<QMainWindow>();
        _window->setCentralWidget(central);
        _window->resize(size);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    // The tab holding `markdown` in an editor view, in read mode when asked.
    void openView(const QString& markdown, bool readMode = false) {
        startState(markdown);
        if (QTest::currentTestFailed())
            return;
        if (readMode)
            _state->toggleReadMode();
        _view = new EditorView(_state->tabs().first(), nullptr, *_state, *_settings);
        showInWindow(_view);
    }

    // The window goes first, with the views that watch the state; the state is then disposed of.
    void tearDown() {
        _window.reset();
        _view = nullptr;
        if (_state)
            _state->dispose();
        _state.reset();
        _files.reset();
        _settings.reset();
    }

    // `count` paragraphs "Paragraph number I with a few words in it.", one blank line apart.
    static QString paragraphs(int count) {
        QStringList parts;
        for (int i = 0; i < count; ++i)
            parts << QStringLiteral("Paragraph number %1 with a few words in it.").arg(i);
        return parts.join(QStringLiteral("\n\n"));
    }
};

} // namespace yorvtest
