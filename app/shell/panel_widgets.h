#pragma once

#include "shell/panel_icons.h"
#include "theme/vestrel_colors.h"

#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// The interface font (the body family with its fallbacks) at a pixel size and weight.
QFont panelFont(qreal pixelSize, int weight = QFont::Normal, qreal letterSpacing = 0);

// One line of text cut with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    void setTextFont(const QFont& font);
    void setAlignment(Qt::Alignment alignment);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _color;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// One line of the folder tree or of the recent list: an icon, a label, indentation by depth,
// an active look and a hover look; a click runs its action.
class SidebarRow : public QWidget {
    Q_OBJECT
public:
    struct Item {
        PanelIcon icon = PanelIcon::document;
        QString label;
        int depth = 0;
        bool active = false;
        // The file or folder the line stands for (lines are matched on it when redrawn).
        QString key;

        bool operator==(const Item&) const = default;
    };

    static constexpr int iconSize = 16;
    static constexpr int iconGap = 8;
    static constexpr int depthIndent = 14;
    static constexpr int baseIndent = 8;

    SidebarRow(const Item& item, std::function<void()> onTap, QWidget* parent = nullptr);

    const Item& item() const { return _item; }
    void setItem(const Item& item);
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
    bool isHovered() const { return _hovered; }
    // Runs the line's action, as a click does.
    void tap();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Item _item;
    std::function<void()> _onTap;
    bool _hovered = false;
};

// A thin line in the theme's hairline colour.
class HairlineDivider : public QWidget {
    Q_OBJECT
public:
    explicit HairlineDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
