#pragma once

#include <QPointer>
#include <QWidget>

class GlassScrim;
class QGraphicsOpacityEffect;

// A modal layer inside a window: it covers the whole window with the glass scrim and holds one
// centred panel. A click on the scrim or Escape dismisses it; while it is open the window's
// editor shortcuts stand still (isOpen). It deletes itself once closed.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    // Opens over window (the top-level widget is used) and fades in.
    explicit ModalOverlay(QWidget* window);
    ~ModalOverlay() override;

    // The centred content; the overlay takes ownership. maxHeightRatio limits its height to that
    // share of the window.
    void setPanel(QWidget* panel, int width, qreal maxHeightRatio = 0.85);
    QWidget* panel() const { return _panel; }
    GlassScrim* scrim() const { return _scrim; }

    // Closes the overlay (idempotent) and emits dismissed() when closed by Escape or a click
    // outside the panel; close() below emits only closed().
    void dismiss();
    void closeOverlay();
    bool isClosing() const { return _closing; }

    // True while any overlay is open over window.
    static bool isOpen(const QWidget* window);
    // The topmost open overlay over window, or none.
    static ModalOverlay* top(const QWidget* window);

signals:
    void dismissed();
    void closed();
    // Emitted from the destructor while the object is still an overlay, for listeners that
    // must let go of it; QObject::destroyed comes too late to touch it as one.
    void goingAway();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPanel();

    GlassScrim* _scrim = nullptr;
    QWidget* _panel = nullptr;
    int _panelWidth = 0;
    qreal _maxHeightRatio = 0.85;
    QPointer<QWidget> _previousFocus;
    QGraphicsOpacityEffect* _fade = nullptr;
    bool _closing = false;
};
