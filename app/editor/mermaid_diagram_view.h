#pragma once

#include "editor/diagram_render_service.h"
#include "editor/editor_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileService;
class QLabel;

// The link from a diagram's header buttons to the view that shows it: the view attaches its
// capture while it lives. capturePng yields the PNG bytes, or nothing when no view is attached
// or the capture fails.
class MermaidExportController {
public:
    using Capture = std::function<QFuture<std::optional<QByteArray>>(double scale)>;

    void attach(QWidget* view, Capture capture);
    void detach(const QWidget* view);
    QWidget* view() const { return _view; }

    QFuture<std::optional<QByteArray>> capturePng(double scale = 2) const;

    // Full screen: one capture and one viewer at a time.
    bool fullscreenPending = false;
    QPointer<QDialog> viewer;

private:
    QPointer<QWidget> _view;
    Capture _capture;
};

// A diagram drawn by the shared DiagramRenderService: 48 pixels high until the first result,
// then the picture scaled down to the width (never up) on the opaque background, or the error
// box with Mermaid's message and the source. A result already in the cache is shown from the
// start, so the row has its height at its first layout.
class MermaidDiagramView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialHeight = 48;
    static constexpr int kPadding = 8;
    static constexpr QRgb kErrorColor = 0xFFE5484D;

    MermaidDiagramView(const QString& source, bool dark, const QColor& background,
                       const QColor& lineColour, const QColor& textColour,
                       std::shared_ptr<MermaidExportController> controller,
                       QWidget* parent = nullptr);
    ~MermaidDiagramView() override;

    // New values: unchanged ones do nothing; others render the new key (clearing an error).
    void setValues(const QString& source, bool dark, const QColor& background,
                   const QColor& lineColour, const QColor& textColour);

    const DiagramKey& key() const { return _key; }
    bool hasPicture() const { return _result.has_value(); }
    QImage picture() const { return _result ? _result->image : QImage(); }
    // The picture's logical size as laid out (changes of 1 pixel or less are not taken).
    QSizeF shownSize() const { return _shownSize; }
    std::optional<QString> errorText() const { return _error; }
    QString source() const { return _source; }
    // Rounds the bottom corners of the background (the frame's corners).
    void setBottomRadius(double radius) { _bottomRadius = radius; }

    // The PNG of the rendered diagram at scale; nothing before the first render or with an
    // error shown. Calls while one is running share it.
    QFuture<std::optional<QByteArray>> capturePng(double scale);

    // Takes a result as if the service had sent it (also used by tests).
    void applyResult(const DiagramResult& result);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

signals:
    void pictureChanged();
    void errorShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _request();
    void _showError(const QString& message);
    void _clearError();
    QRectF _pictureRect() const;

    QString _source;
    bool _dark;
    QColor _background;
    QColor _line;
    QColor _text;
    std::shared_ptr<MermaidExportController> _controller;
    DiagramKey _key;
    std::optional<DiagramResult> _result;
    QSizeF _shownSize;
    std::optional<QString> _error;
    QWidget* _errorBox = nullptr;
    std::optional<QFuture<std::optional<QByteArray>>> _pendingCapture;
    QMetaObject::Connection _serviceConnection;
    double _bottomRadius = 0;
};

// The small round buttons of the diagram header.
class DiagramHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Glyph { expand, download, close };
    DiagramHeaderButton(Glyph glyph, const QColor& color, const QString& tooltip,
                        QWidget* parent = nullptr);
    Glyph glyph() const { return _glyph; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Glyph _glyph;
    QColor _color;
    bool _hover = false;
};

// The diagram's header band: accent wash, bottom rule, top corners rounded; the icon, the label
// in capitals, then the buttons given.
class DiagramHeader : public QWidget {
    Q_OBJECT
public:
    DiagramHeader(IconName icon, const QString& label, const QColor& accent,
                  const QList<QWidget*>& buttons, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _accent;
};

// The picture of the full-screen viewer: opens fitted; the wheel zooms about the pointer, a pinch
// zooms, dragging pans; zoom from 0.1 to 8 times the fit.
class DiagramZoomView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 8;

    explicit DiagramZoomView(const QImage& image, QWidget* parent = nullptr);
    // Relative to the fit.
    double zoom() const { return _zoom; }
    QPointF offset() const { return _offset; }
    double fitScale() const;
    // Where the picture is drawn.
    QRectF imageRect() const;
    // Zooms by factor about a point of the widget.
    void zoomAbout(const QPointF& point, double factor);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage _image;
    double _zoom = 1;
    QPointF _offset;
    std::optional<QPointF> _dragFrom;
};

// A dialog over the whole window showing a diagram's PNG with pan and zoom; Escape or the close
// button closes it.
class DiagramFullscreenViewer : public QDialog {
    Q_OBJECT
public:
    DiagramFullscreenViewer(QWidget* window, const QByteArray& png, const QString& label);
    DiagramZoomView* zoomView() const { return _zoomView; }

private:
    DiagramZoomView* _zoomView = nullptr;
};

// The file service the PNG button saves through (set by the shell).
void setDiagramFileService(FileService* files);
FileService* diagramFileService();

// The full-screen button: a capture at scale 4, then the viewer (or a notice when there is no
// picture yet). A press while one is on its way, or while the viewer is open, does nothing.
void showDiagramFullscreen(QWidget* context,
                           const std::shared_ptr<MermaidExportController>& controller,
                           const QString& label);
// The PNG button: a capture at scale 2, saved through the save picker as label-diagram.png.
void saveDiagramPng(QWidget* context, const std::shared_ptr<MermaidExportController>& controller,
                    const QString& label);
