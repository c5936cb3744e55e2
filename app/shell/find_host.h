#pragma once

#include "editor/controllers/find_controller.h"
#include "editor/find_panel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppState;
class EditorView;
class SourceModeView;
class QWidget;

// The shell's side of find and replace: one FindController for the active tab's document while
// the panel is open, the panel over the top right corner of the editor area, and the reveal of
// a hit in whichever view shows the tab. Opening and closing the panel, and a change of the
// active tab's document, discard the controller, so each opening starts fresh; a tab switch with
// the panel open pushes the panel's text into the new controller.
class FindHost : public QObject {
    Q_OBJECT
public:
    struct Views {
        // The editor area the panel floats over (a child of the shell).
        std::function<QWidget*()> area;
        std::function<SourceModeView*()> sourceView;
        std::function<EditorView*()> editorView;
    };

    FindHost(AppState& state, QWidget* shell, Views views);
    ~FindHost() override;

    bool isOpen() const { return _panel != nullptr; }
    FindPanel* panel() const { return _panel; }
    FindController* controller() const { return _controller; }

    // Opens the panel with a fresh controller (focus in the find field), or closes it and gives
    // the keyboard back to the editor.
    void _toggleFind();
    // Follows the active tab: a new controller when its document controller changed.
    void _findFor();
    // Keeps the panel over the editor area's corner.
    void place();
    // Brings a hit into view: scrolls the rendered list to the block, or selects the hit in the
    // source field (the keyboard focus stays in the find field).
    void _revealMatch(const QString& blockId, int offset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The controller the rendered view paints the overlay from (null when the panel closed).
    void controllerChanged(FindController* controller);

private:
    void _setController(DocumentController* document);
    void _revealInSource(SourceModeView* view, const QString& blockId, int offset);

    AppState& _state;
    QPointer<QWidget> _shell;
    Views _views;
    QPointer<FindPanel> _panel;
    QPointer<FindController> _controller;
    QPointer<DocumentController> _document;
    // Where the blocks start in the source field, for the text and revision it was found in.
    struct SourceSpans {
        const SourceModeView* view = nullptr;
        qint64 revision = -1;
        QString text;
        QList<qsizetype> starts;
        qsizetype from = 0;
    };
    SourceSpans _spans;
};
