#pragma once

#include "theme/vestrel_colors.h"

#include <QAbstractButton>
#include <QIcon>

#include <functional>

class QVariantAnimation;

// A small square button showing an 18-pixel monochrome icon with 7 pixels of inner space,
// 1 pixel of margin left and right and rounded corners. It is enabled while it has an onPressed
// action; a click or Space/Enter while focused runs it. The tooltip text is also the name
// accessibility services read. Its look follows hover, keyboard focus, the active flag and the
// enabled state, changing over 160 ms.
class GlassIconButton : public QAbstractButton {
    Q_OBJECT
public:
    using OnPressed = std::function<void()>;

    static constexpr int kIconSize = 18;
    static constexpr int kPadding = 7;
    static constexpr int kMargin = 1;
    static constexpr qreal kRadius = 10;

    // The colours of one state of the button.
    struct Look {
        QColor background;
        QColor border;
        QColor icon;
        QColor glow;
        bool operator==(const Look&) const = default;
    };

    explicit GlassIconButton(const QIcon& icon = {}, const QString& tooltip = {},
                             OnPressed onPressed = {}, bool active = false,
                             QWidget* parent = nullptr);

    void setOnPressed(OnPressed onPressed);
    bool isActive() const { return _active; }
    void setActive(bool active);
    // Sets the tooltip and the accessible name together; empty clears both.
    void setTooltipText(const QString& text);

    bool isHovered() const { return _hovered; }

    // The look the button settles on for its current state under colors.
    Look targetLook(const VestrelColors& colors) const;
    // The look as drawn right now (between two looks while changing).
    Look currentLook() const;
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void stateChanged();
    QRectF boxRect() const;

    OnPressed _onPressed;
    bool _active = false;
    bool _hovered = false;
    Look _from;
    Look _to;
    qreal _progress = 1;
    QVariantAnimation* _animation = nullptr;
    class GlowEffect* _glow = nullptr;
};
