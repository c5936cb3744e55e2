/*
 * Draws the panel's icons from vector strokes, so they stay sharp at any size. Both public
 * functions end in paintInto, which maps a 24 by 24 design box onto the target rectangle and lets
 * drawIcon stroke the shape there. panelIcon wraps this in an icon engine that paints in black on
 * demand, while panelPixmap renders one coloured pixmap at once.
 */
#include "shell/panel_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace {

// Draws one icon into a 24 by 24 box with the painter's pen and brush already chosen.
void drawIcon(QPainter& p, PanelIcon icon, const QColor& color) {
    // The width is in units of the 24 box and scales with the icon: at 16 pixels the stroke is 1.8
    // * 16 / 24 = 1.2 pixels wide.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case PanelIcon::document: {
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(14, 3);
        page.lineTo(19, 8);
        page.lineTo(19, 21);
        page.lineTo(6, 21);
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF{QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)});
        p.drawLine(QPointF(9, 13), QPointF(16, 13));
        p.drawLine(QPointF(9, 17), QPointF(16, 17));
        break;
    }
    case PanelIcon::folder: {
        QPainterPath path;
        path.moveTo(3, 6);
        path.lineTo(9, 6);
        path.lineTo(11, 8);
        path.lineTo(21, 8);
        path.lineTo(21, 19);
        path.lineTo(3, 19);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    // Both folder icons share the open shape; only openFolder gets the plus.
    case PanelIcon::folderOpen:
    case PanelIcon::openFolder: {
        QPainterPath back;
        back.moveTo(3, 18);
        back.lineTo(3, 5);
        back.lineTo(9, 5);
        back.lineTo(11, 7);
        back.lineTo(19, 7);
        back.lineTo(19, 10);
        p.drawPath(back);
        QPainterPath front;
        front.moveTo(3, 19);
        front.lineTo(6.5, 10);
        front.lineTo(22, 10);
        front.lineTo(18.5, 19);
        front.closeSubpath();
        p.drawPath(front);
        if (icon == PanelIcon::openFolder) {
            // A small plus: this button picks a folder.
            p.drawLine(QPointF(13.5, 12.5), QPointF(13.5, 16.5));
            p.drawLine(QPointF(11.5, 14.5), QPointF(15.5, 14.5));
        }
        break;
    }
    case PanelIcon::list:
    case PanelIcon::listFilled: {
        const bool filled = icon == PanelIcon::listFilled;
        if (filled) {
            // The dots and bars are cut out of the box rather than painted over it, so they stay
            // transparent and the icon still works as a mask. The rows sit at y 7.5, 12 and 16.5,
            // centred in the box.
            QPainterPath box;
            box.addRoundedRect(QRectF(2.5, 3.5, 19, 17), 3.5, 3.5);
            for (int i = 0; i < 3; ++i) {
                const qreal y = 7.5 + i * 4.5;
                QPainterPath hole;
                hole.addEllipse(QPointF(7, y), 1.3, 1.3);
                hole.addRoundedRect(QRectF(10, y - 0.9, 8, 1.8), 0.9, 0.9);
                box = box.subtracted(hole);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(box);
        } else {
            for (int i = 0; i < 3; ++i) {
                const qreal y = 6.5 + i * 5.5;
                p.drawEllipse(QPointF(5, y), 1.2, 1.2);
                p.drawLine(QPointF(9.5, y), QPointF(20, y));
            }
        }
        break;
    }
    case PanelIcon::refresh: {
        const QRectF ring(4.5, 4.5, 15, 15);
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
        // ring starts at 60 degrees and sweeps 270 to end at 330, leaving a quarter open on the
        // right.
        p.drawArc(ring, 60 * 16, 270 * 16);
        // Arrow head at the open end of the ring (upper right).
        p.drawPolyline(QPolygonF{QPointF(15, 3), QPointF(16.5, 6.2), QPointF(13.2, 7.6)});
        break;
    }
    case PanelIcon::translate: {
        // A sign-like glyph on the left and a Latin "A" on the right.
        p.drawLine(QPointF(3, 6), QPointF(12, 6));
        p.drawLine(QPointF(7.5, 3.5), QPointF(7.5, 6));
        QPainterPath hook;
        hook.moveTo(10, 6);
        hook.cubicTo(9.5, 10, 7, 13, 3.5, 15);
        p.drawPath(hook);
        p.drawLine(QPointF(6, 9.5), QPointF(11, 14));
        p.drawPolyline(QPolygonF{QPointF(12, 21), QPointF(16.5, 10), QPointF(21, 21)});
        p.drawLine(QPointF(13.6, 17.5), QPointF(19.4, 17.5));
        break;
    }
    case PanelIcon::close:
        // The painter holds its own copy of the pen, so the wider pen has to be set again to take
        // effect.
        pen.setWidthF(2);
        p.setPen(pen);
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    }
}

// Saving and restoring matters because the painter may belong to the caller, as in the engine's
// paint. Translating before scaling keeps the offset in target units. Width and height scale
// separately, so a rectangle that is not square stretches the icon.
void paintInto(QPainter& p, const QRectF& rect, PanelIcon icon, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    p.scale(rect.width() / 24.0, rect.height() / 24.0);
    drawIcon(p, icon, color);
    p.restore();
}

// Mode and state are ignored, so the engine draws a disabled or selected icon just like a normal
// one.
class PanelIconEngine : public QIconEngine {
public:
    explicit PanelIconEngine(PanelIcon icon) : _icon(icon) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        paintInto(*painter, rect, _icon, Qt::black);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        // The pixmap holds size times scale device pixels, while its pixel ratio lets the painter
        // work in logical units: size 16 at scale 2 gives 32 pixels, drawn as a 16 by 16 box. It
        // must be cleared first because a new pixmap's content is undefined.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintInto(p, QRectF(QPointF(0, 0), QSizeF(size)), _icon, Qt::black);
        return pixmap;
    }
    // The icon value is the engine's whole state, so a fresh engine is a full copy; the caller
    // owns it.
    QIconEngine* clone() const override { return new PanelIconEngine(_icon); }

private:
    PanelIcon _icon;
};

} // namespace

QIcon panelIcon(PanelIcon icon) {
    // The QIcon takes ownership of the engine.
    return QIcon(new PanelIconEngine(icon));
}

QPixmap panelPixmap(PanelIcon icon, const QColor& color, int size, qreal devicePixelRatio) {
    // Size 16 at a ratio of 1.5 allocates 24 by 24 pixels, and the drawing below still uses 0 to
    // 16.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintInto(p, QRectF(0, 0, size, size), icon, color);
    return pixmap;
}
