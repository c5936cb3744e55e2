#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;

// A button that runs a callback when clicked and whose look follows the pointer: the hover
// amount eases from 0 to 1 as the pointer enters and back as it leaves, repainting each step.
// Subclasses paint with hoverAmount().
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    HoverButton(std::function<void()> onTap, int transitionMs, QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }

protected:
    qreal hoverAmount() const { return _hover; }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void animateHover(bool hovered);

    bool _hovered = false;
    qreal _hover = 0;
    QVariantAnimation* _animation = nullptr;
};
