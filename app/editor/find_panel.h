#pragma once

#include "editor/controllers/find_controller.h"
#include "theme/glass_panel.h"

#include <QPointer>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;

class StyledTextView;

// The colours of the find-hit overlay: the block holding the current hit, and all others.
QColor findOverlayColor(bool currentHitBlock);

// Paints the controller's hits of the block (a rendered paragraph or heading) on its text view,
// in the current hit's colour or the paler one; clears them without a controller or hits. Does
// nothing (and repaints nothing) when the view already shows exactly that.
void applyFindOverlay(StyledTextView& view, const FindController* find, const QString& blockId);

// The floating find-and-replace panel: a chevron that shows the replace row, the find field,
// the counter ("3/17"), the toggles "Aa", "W" and ".*", previous and next, and close; under it
// a red line when the pattern is invalid or too complex; then, when shown, the replace field
// with "Replace" and "All". The panel never takes the keyboard focus itself: its fields do.
// Escape in either field closes it; Enter in the find field steps to the next hit (Shift+Enter
// to the previous one) and keeps the focus there.
class FindPanel : public GlassPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static inline const QColor kErrorColor = QColor(0xE5, 0x48, 0x4D);

    FindPanel(FindController* controller, std::function<void()> close, QWidget* parent = nullptr);

    FindController* controller() const { return _controller; }
    // Another tab's controller: the field's text and the toggles are pushed into it.
    void setController(FindController* controller);

    QLineEdit* findField() const { return _findField; }
    QLineEdit* replaceField() const { return _replaceField; }
    bool replaceRowShown() const { return _replaceShown; }
    void setReplaceRowShown(bool shown);
    QString counterText() const;
    // The error line's text; empty while it is hidden.
    QString errorText() const;
    QAbstractButton* button(const QString& objectName) const;

    // Places the panel over the top right corner of area (parent coordinates), and keeps it
    // there as it grows or shrinks.
    void placeOver(const QRect& area);

    // Gives the find field the keyboard focus and selects its text.
    void focusFindField();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _refresh();
    void _place();
    void _applyLook();
    void _stepAndRefocus(bool forward);

    QPointer<FindController> _controller;
    std::function<void()> _close;
    QWidget* _content = nullptr;
    QAbstractButton* _chevron = nullptr;
    QLineEdit* _findField = nullptr;
    QLabel* _counter = nullptr;
    QAbstractButton* _caseToggle = nullptr;
    QAbstractButton* _wordToggle = nullptr;
    QAbstractButton* _regexToggle = nullptr;
    QLabel* _error = nullptr;
    QWidget* _replaceRow = nullptr;
    QLineEdit* _replaceField = nullptr;
    bool _replaceShown = false;
    QRect _area;
    QMetaObject::Connection _changedConnection;
};
