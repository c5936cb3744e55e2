#pragma once

#include "theme/glass_painting.h"
#include "theme/vestrel_colors.h"

#include <QList>
#include <QMargins>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// The outline of a glass panel: a colour and width on some or all edges. A hairline border
// follows the current theme's hairline colour.
struct GlassBorder {
    QColor color;
    qreal width = 1;
    Qt::Edges edges = Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge;
    bool followsHairline = false;

    static GlassBorder hairline(Qt::Edges edges = Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge |
                                                  Qt::BottomEdge);
    // The colour to draw with under colors.
    QColor resolvedColor(const VestrelColors& colors) const;
    bool operator==(const GlassBorder&) const = default;
};

// A frosted box holding one child: a diagonal gradient of the theme's surfaces, a border, a
// highlight along its top edge, optional drop shadows and an optional blur of what lies behind.
// The widget reserves shadowMargins() around the visible box so its shadows have room; the child
// sits inside the box with inset() around it.
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    struct FillStops {
        QColor start;  // top left
        QColor middle; // centre
        QColor end;    // bottom right
    };

    explicit GlassPanel(QWidget* child = nullptr, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Replaces the child; the panel takes ownership, the old child is deleted.
    void setChild(QWidget* child);

    qreal borderRadius() const { return _borderRadius; }
    void setBorderRadius(qreal radius);
    // Strength (Gaussian deviation in pixels) of the backdrop blur; 0 draws no backdrop.
    qreal blur() const { return _blur; }
    void setBlur(qreal blur);
    qreal opacity() const { return _opacity; }
    void setOpacity(qreal opacity);
    // Without a border of its own the panel draws 1 pixel of white at 10 % (dark theme) or 60 %.
    std::optional<GlassBorder> border() const { return _border; }
    void setBorder(std::optional<GlassBorder> border);
    QList<GlassShadow> shadows() const { return _shadows; }
    void setShadows(const QList<GlassShadow>& shadows);
    QMargins inset() const { return _inset; }
    void setInset(const QMargins& inset);

    // Room kept around the box for the shadows.
    QMargins shadowMargins() const;
    // The visible box within the widget.
    QRect boxRect() const;
    // Places the panel so that its visible box covers box (parent coordinates); the shadows
    // reach beyond it.
    void setBoxGeometry(const QRect& box);

    // Forgets the blurred backdrop, for when what lies behind has changed.
    void invalidateBackdrop();

    // The gradient stops for a panel of the given opacity: surfaceHigh at opacity + 0.06,
    // surface at opacity, surface at opacity − 0.14, each clamped to 0..1.
    static FillStops fillStops(const VestrelColors& colors, qreal opacity);
    // The default border colour under the current theme.
    static QColor defaultBorderColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateMargins();

    QWidget* _child = nullptr;
    QVBoxLayout* _layout = nullptr;
    qreal _borderRadius = 16;
    qreal _blur = 0;
    qreal _opacity = 0.7;
    std::optional<GlassBorder> _border;
    QList<GlassShadow> _shadows;
    QMargins _inset;
    BackdropCache _backdrop;
};
