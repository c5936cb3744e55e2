#pragma once

#include "editor/editor_action.h"
#include "editor/editor_icons.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// One toolbar button: an 18-pixel icon in a rounded box that lights up under the pointer. It
// never takes keyboard focus, so pressing it leaves the caret where it was.
class ToolButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolButton(IconName icon, const QString& label, std::function<void()> onTap,
               QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void animateHover(bool hovered);

    IconName _icon;
    bool _hovered = false;
    qreal _hover = 0;
    QVariantAnimation* _animation = nullptr;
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
