#pragma once

#include "editor/editor_action.h"
#include "editor/editor_icons.h"

#include "theme/hover_button.h"

#include <QWidget>

#include <functional>

// One toolbar button: an 18-pixel icon in a rounded box that lights up under the pointer. It
// never takes keyboard focus, so pressing it leaves the caret where it was.
class ToolButton : public HoverButton {
    Q_OBJECT
public:
    ToolButton(IconName icon, const QString& label, std::function<void()> onTap,
               QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconName _icon;
};

// The strip of formatting buttons under the top bar, in five groups. Every button runs its
// action through run; buttons never look disabled (an action that does not apply does nothing).
class MarkdownToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 42;

    struct Entry {
        IconName icon;
        QString label;
        EditorAction action;
    };

    // The buttons group by group, in order.
    static const QList<QList<Entry>>& groups();

    explicit MarkdownToolbar(std::function<void(EditorAction)> run, QWidget* parent = nullptr);

    QList<ToolButton*> buttons() const { return _buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(EditorAction)> _run;
    QList<ToolButton*> _buttons;
};
