/*
 * Shows a Mermaid diagram as a picture made by a shared render service, or an error box in its
 * place, and lets the user enlarge it or save it as PNG. The view builds a key from its source,
 * colours and pixel ratio; a result comes back at once or later by signal, and both ways end in
 * applyResult. A controller links the header actions to the view: the view attaches a capture
 * function, and the actions call it and go on when its future is done. Layout and painting use the
 * same fitting rule, so the height asked for matches the picture drawn.
 */
#include "editor/mermaid_diagram_view.h"

#include "editor/block_views.h"
#include "platform/file_service.h"
#include "platform/owned_future.h"
#include "theme/application_fonts.h"
#include "theme/vestrel_colors.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A future that is already finished and holds no picture, so callers handle "nothing to capture"
// in the same continuation as a real capture.
QFuture<std::optional<QByteArray>> nothing() {
    QPromise<std::optional<QByteArray>> promise;
    // The order matters: a result is added between start and finish, and a promise destroyed
    // before finish would leave a cancelled future.
    promise.start();
    promise.addResult(std::nullopt);
    promise.finish();
    return promise.future();
}

// Returns a reference to the pointer itself, so the setter can assign through it. The service is
// not owned here and has to outlive its use.
FileService*& fileServiceSlot() {
    static FileService* files = nullptr;
    return files;
}

QFont monoFont(double points, bool bold, double letterSpacing) {
    QFont font;
    font.setFamilies(monoFontFamilies());
    // "-->" stays three characters: no ligatures.
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setPointSizeF(points);
    font.setBold(bold);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// The application's style sheet would win over a palette, so labels take their colour from a
// style sheet of their own.
void setTextColour(QLabel* label, const QColor& colour) {
    // HexArgb keeps the colour's alpha, which the plain name() would drop.
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MermaidExportController

void MermaidExportController::attach(QWidget* view, Capture capture) {
    // A later view replaces an earlier one, so captures go to the view attached last.
    _view = view;
    _capture = std::move(capture);
}

void MermaidExportController::detach(const QWidget* view) {
    // When a view is replaced, the old one may be destroyed after the new one has attached.
    // Comparing the pointers keeps the old view's destructor from removing the new view's capture
    // function.
    if (_view == view || !_view) {
        _view = nullptr;
        _capture = nullptr;
    }
}

QFuture<std::optional<QByteArray>> MermaidExportController::capturePng(double scale) const {
    if (!_view || !_capture)
        return nothing();
    return _capture(scale);
}

// ---------------------------------------------------------------------------------------------
// MermaidDiagramView

MermaidDiagramView::MermaidDiagramView(const QString& source, bool dark, const QColor& background,
                                       const QColor& lineColour, const QColor& textColour,
                                       std::shared_ptr<MermaidExportController> controller,
                                       QWidget* parent)
    : QWidget(parent), _source(source), _dark(dark), _background(background), _line(lineColour),
      _text(textColour), _controller(std::move(controller)) {
    setObjectName(QStringLiteral("mermaidDiagram"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the surrounding layout would not ask heightForWidth, and the height would
    // not follow the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // No layout: a layout of its own would decide the view's height for the layout around it.
    if (_controller) {
        // The controller is shared and may outlive the view, so the function holds a guarded
        // pointer and answers with an empty result once the view is gone.
        QPointer<MermaidDiagramView> self(this);
        _controller->attach(
            this, [self](double scale) { return self ? self->capturePng(scale) : nothing(); });
    }
    _request();
}

MermaidDiagramView::~MermaidDiagramView() {
    if (_controller)
        _controller->detach(this);
}

void MermaidDiagramView::setValues(const QString& source, bool dark, const QColor& background,
                                   const QColor& lineColour, const QColor& textColour) {
    // Equal values return before anything is requested, so callers may pass the same ones
    // repeatedly at little cost.
    if (source == _source && dark == _dark && background == _background && lineColour == _line &&
        textColour == _text)
        return;
    _source = source;
    _dark = dark;
    _background = background;
    _line = lineColour;
    _text = textColour;
    // An old picture stays visible until the new one arrives, but an old error is removed at once
    // because it belongs to the previous source. With no result and no size the view goes back to
    // its initial height.
    if (_error) {
        _clearError();
        _result.reset();
        _shownSize = {};
        updateGeometry();
    }
    _request();
    update();
}

// The key is filled before the request because the signal handler compares incoming results with
// it. Whatever affects the picture must be in the key, or a result made for other values could be
// taken as a match.
void MermaidDiagramView::_request() {
    _key.source = _source;
    _key.background = diagram_page::colorText(_background);
    _key.themeVariables = diagram_page::themeVariables(_dark, _background, _line, _text);
    _key.devicePixelRatio = devicePixelRatioF();
    DiagramRenderService& service = DiagramRenderService::instance();
    // Connected once and kept for later requests, and made before the first one so that its signal
    // is not missed. The handler reads the key when the signal comes, so a late result for an
    // earlier source does not match and is ignored.
    if (!_serviceConnection) {
        _serviceConnection = connect(&service, &DiagramRenderService::finished, this,
                                     [this](const QString& cacheKey, const DiagramResult& result) {
                                         if (cacheKey == _key.cacheKey())
                                             applyResult(result);
                                     });
    }
    // A value here is a result that was ready; otherwise it comes through the signal above.
    if (std::optional<DiagramResult> hit = service.request(_key, this))
        applyResult(*hit);
}

void MermaidDiagramView::applyResult(const DiagramResult& result) {
    if (!result.ok) {
        _showError(result.error.isEmpty() ? QStringLiteral("Render error") : result.error);
        return;
    }
    _clearError();
    // Compared with the size last laid out, not with the previous result, so small changes cannot
    // add up unnoticed. From a width of 300, a result of 300.8 keeps the layout, and a following
    // 301.6 differs by 1.6 and changes it. A kept size is also the size the new picture is drawn
    // at.
    const bool resize = !_result || std::abs(result.cssSize.width() - _shownSize.width()) > 1 ||
                        std::abs(result.cssSize.height() - _shownSize.height()) > 1;
    _result = result;
    if (resize) {
        _shownSize = result.cssSize;
        updateGeometry();
    }
    update();
    emit pictureChanged();
}

// Drops the picture and puts a new box with the message and the source in its place. With the
// result gone, capturePng has nothing to give until a later render succeeds.
void MermaidDiagramView::_showError(const QString& message) {
    _error = message;
    _result.reset();
    _shownSize = {};
    // The box is rebuilt for each error, so its labels need no updating; deleting a null pointer
    // does nothing.
    delete _errorBox;
    _errorBox = new QWidget(this);
    _errorBox->setObjectName(QStringLiteral("diagramError"));
    auto* column = new QVBoxLayout(_errorBox);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    const QColor red = QColor::fromRgba(kErrorColor);
    row->addWidget(new IconView(IconName::errorOutline, red, 14, _errorBox), 0, Qt::AlignTop);
    // Plain text: Qt would take a message that looks like HTML as rich text.
    auto* title = new QLabel(_errorBox);
    title->setObjectName(QStringLiteral("diagramErrorMessage"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setText(QStringLiteral("Diagram error: ") + message);
    // Monospace, so that the caret under Mermaid's quoted line points at the right place.
    title->setFont(monoFont(12, false, 0));
    setTextColour(title, red);
    row->addWidget(title, 1);
    column->addLayout(row);
    auto* source = new QLabel(_errorBox);
    source->setObjectName(QStringLiteral("diagramErrorSource"));
    source->setTextFormat(Qt::PlainText);
    source->setWordWrap(true);
    // Lets the user select and copy the source with the mouse even though no picture can be shown.
    source->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source->setText(_source);
    source->setFont(monoFont(13, false, 0));
    setTextColour(source, _text);
    column->addWidget(source);
    // No layout places the box, so it is sized by hand here and again in resizeEvent. Its height
    // depends on how the labels wrap at the current width.
    _errorBox->setGeometry(0, 0, width(), _errorBox->heightForWidth(width()));
    // A child added to a widget that is already visible stays hidden until it is shown.
    _errorBox->show();
    updateGeometry();
    update();
    emit errorShown();
}

void MermaidDiagramView::_clearError() {
    // Returns early without an error, so a normal result does not cause a needless layout pass.
    if (!_error)
        return;
    _error.reset();
    delete _errorBox;
    _errorBox = nullptr;
    updateGeometry();
}

QFuture<std::optional<QByteArray>> MermaidDiagramView::capturePng(double scale) {
    // Nothing can be exported before the first result or while an error is shown.
    if (!_result || _error)
        return nothing();
    if (_pendingCapture && !_pendingCapture->isFinished())
        return *_pendingCapture;
    // Made anew from the result's SVG, not from the image on screen, so the export does not depend
    // on the screen's resolution.
    QFuture<std::optional<QByteArray>> capture = DiagramRenderService::instance().capturePng(
        _result->svg, _result->cssSize, _key.background, scale);
    _pendingCapture = capture;
    // Taking the future itself, not its value, lets this continuation run after a failed capture
    // too, so the pending slot is emptied either way.
    onOwner(this, capture).then([this](QFuture<std::optional<QByteArray>>) {
        _pendingCapture.reset();
    });
    return capture;
}

int MermaidDiagramView::heightForWidth(int width) const {
    if (_errorBox)
        return _errorBox->heightForWidth(width);
    // Before the first result no size is known, so a fixed height is reserved.
    if (!_result || _shownSize.isEmpty())
        return kInitialHeight;
    const double room = std::max(1, width - 2 * kPadding);
    // Shrinks to fit but does not enlarge. With 400 pixels of room an 800 x 400 diagram is scaled
    // by 0.5, so the height is 200 plus the padding above and below. The room is at least 1, so a
    // very narrow view still gives a positive scale.
    const double scale = std::min(1.0, room / _shownSize.width());
    return int(std::ceil(_shownSize.height() * scale)) + 2 * kPadding;
}

QSize MermaidDiagramView::sizeHint() const {
    const int width = _result ? int(std::ceil(_shownSize.width())) + 2 * kPadding : 400;
    // The height is worked out for the larger of the preferred and the current width, so a view
    // that has not been laid out yet does not report the height of a tiny width.
    return {width, heightForWidth(std::max(width, this->width()))};
}

void MermaidDiagramView::resizeEvent(QResizeEvent*) {
    if (_errorBox)
        _errorBox->setGeometry(0, 0, width(), _errorBox->heightForWidth(width()));
}

QRectF MermaidDiagramView::_pictureRect() const {
    if (_shownSize.isEmpty())
        return {};
    // The same room and scale as in heightForWidth. If one changed without the other, the picture
    // would be cut off or leave a gap below.
    const double room = std::max(1, width() - 2 * kPadding);
    const double scale = std::min(1.0, room / _shownSize.width());
    const QSizeF size = _shownSize * scale;
    // Centred across the view, with the padding above it.
    return {(width() - size.width()) / 2, double(kPadding), size.width(), size.height()};
}

void MermaidDiagramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the bottom corners are rounded; DiagramHeader rounds only its top ones, so the two
    // shapes can meet along a straight edge.
    const double radii[4] = {0, 0, _bottomRadius, _bottomRadius};
    painter.fillPath(BlockBox::shape(QRectF(rect()), radii), _background);
    // The background is filled in all cases, so a view that waits for its first picture shows a
    // plain area.
    if (_result && !_errorBox) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(_pictureRect(), _result->image);
    }
}

// ---------------------------------------------------------------------------------------------
// Header

DiagramHeaderButton::DiagramHeaderButton(Glyph glyph, const QColor& color, const QString& tooltip,
                                         QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _color(color) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void DiagramHeaderButton::enterEvent(QEnterEvent* event) {
    // The hover state is kept by hand because paintEvent draws the whole button, and it takes the
    // update call to make the change visible.
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DiagramHeaderButton::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DiagramHeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_hover || isDown()) {
        QColor wash = _color;
        // A pressed button gets a stronger wash than one merely under the pointer; when both hold,
        // pressed wins.
        wash.setAlphaF(isDown() ? 0.22 : 0.14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    QPen pen(_color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF c = QRectF(rect()).center();
    switch (_glyph) {
    case Glyph::expand: {
        const double r = 5.5, a = 3.5;
        // Visits the four corners of a square around the centre and draws two short strokes from
        // each back towards the middle. For the lower right one, the corner is 5.5 from the centre
        // both ways, and the strokes end 2 from the centre line.
        for (int sx : {-1, 1}) {
            for (int sy : {-1, 1}) {
                const QPointF corner(c.x() + sx * r, c.y() + sy * r);
                painter.drawLine(corner, corner - QPointF(sx * a, 0));
                painter.drawLine(corner, corner - QPointF(0, sy * a));
            }
        }
        break;
    }
    case Glyph::download:
        // The stem and both halves of the arrow head end at the same point, 2 below the centre;
        // the last line is the tray under them.
        painter.drawLine(QPointF(c.x(), c.y() - 6), QPointF(c.x(), c.y() + 2));
        painter.drawLine(QPointF(c.x() - 3.5, c.y() - 1.5), QPointF(c.x(), c.y() + 2));
        painter.drawLine(QPointF(c.x() + 3.5, c.y() - 1.5), QPointF(c.x(), c.y() + 2));
        painter.drawLine(QPointF(c.x() - 6, c.y() + 6), QPointF(c.x() + 6, c.y() + 6));
        break;
    case Glyph::close:
        painter.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        painter.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
        break;
    }
}

DiagramHeader::DiagramHeader(IconName icon, const QString& label, const QColor& accent,
                             const QList<QWidget*>& buttons, QWidget* parent)
    : QWidget(parent), _accent(accent) {
    setObjectName(QStringLiteral("diagramHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 6, 5);
    row->setSpacing(2);
    row->addWidget(new IconView(icon, accent, 15, this), 0, Qt::AlignVCenter);
    row->addSpacing(6);
    auto* text = new QLabel(label.toUpper(), this);
    text->setObjectName(QStringLiteral("diagramLabel"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(monoFont(11, true, 0.8));
    setTextColour(text, accent);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    for (QWidget* button : buttons) {
        // The caller creates the buttons; from here on they are children of the header and are
        // deleted with it.
        button->setParent(this);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
}

void DiagramHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel at the left, top and right but not at the bottom, so the fill reaches
    // the edge where the line below is drawn.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0);
    const double radii[4] = {9.5, 9.5, 0, 0};
    painter.fillPath(BlockBox::shape(r, radii), VestrelColors::withOpacity(_accent, 0.1));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), VestrelColors::withOpacity(_accent, 0.2));
}

// ---------------------------------------------------------------------------------------------
// Full screen

DiagramZoomView::DiagramZoomView(const QImage& image, QWidget* parent)
    : QWidget(parent), _image(image) {
    setObjectName(QStringLiteral("diagramZoomView"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::OpenHandCursor);
}

double DiagramZoomView::fitScale() const {
    // A null image has no size to divide by.
    if (_image.isNull())
        return 1;
    // The size in logical pixels: 3200 x 1600 pixels at ratio 4 are 800 x 400. In a view of 1248 x
    // 848 the limits are then 2, 1200 / 800 = 1.5 and 800 / 400 = 2, so the scale is 1.5.
    const QSizeF natural = QSizeF(_image.size()) / _image.devicePixelRatio();
    const double room = 48;
    // Filling the area, up to twice the diagram's size (the picture has four times its pixels).
    return std::min({2.0, std::max(1.0, width() - room) / natural.width(),
                     std::max(1.0, height() - room) / natural.height()});
}

QRectF DiagramZoomView::imageRect() const {
    const QSizeF natural = QSizeF(_image.size()) / _image.devicePixelRatio();
    // The zoom multiplies the fitting scale, so 1 means fitted at any window size. The offset
    // counts from the view's centre, so a resize keeps the picture in place relative to the
    // middle.
    const QSizeF size = natural * (fitScale() * _zoom);
    const QPointF centre = QRectF(rect()).center() + _offset;
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
            size.height()};
}

void DiagramZoomView::zoomAbout(const QPointF& point, double factor) {
    const double next = std::clamp(_zoom * factor, kMinZoom, kMaxZoom);
    // At either limit the zoom does not change. Leaving here keeps the offset unchanged too, so
    // further scrolling does not shift the picture.
    if (next == _zoom)
        return;
    const double ratio = next / _zoom;
    // The point under the pointer stays where it is.
    const QPointF fromCentre = point - QRectF(rect()).center();
    // The distance from the picture's centre to the pointer grows by the ratio, and the offset
    // makes up for it. With the pointer 100 right of centre, no offset and a ratio of 2, the new
    // offset is 100 - 200 = -100, and the same spot lies under the pointer again.
    _offset = fromCentre - (fromCentre - _offset) * ratio;
    _zoom = next;
    update();
}

bool DiagramZoomView::event(QEvent* event) {
    // Trackpad pinches arrive as native gestures, for which QWidget has no handler of its own, so
    // they are picked out here. Other events must still reach QWidget::event, or painting and
    // mouse handling would stop.
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The value is the change since the last event, so 0.1 enlarges by a factor of 1.1.
            zoomAbout(gesture->position(), 1 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void DiagramZoomView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), _image);
}

void DiagramZoomView::wheelEvent(QWheelEvent* event) {
    // An ordinary wheel notch is 120. Finer devices send parts of it, and the power makes them add
    // up: two half steps give the same 1.2 as one whole step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomAbout(event->position(), std::pow(1.2, steps));
    // Accepted even without vertical movement, so the event does not go on to the parent.
    event->accept();
}

void DiagramZoomView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The stored position also marks that a drag is under way; mouseMoveEvent does nothing
        // without it.
        _dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void DiagramZoomView::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragFrom)
        return;
    _offset += event->position() - *_dragFrom;
    // The start moves along with the pointer, so each event adds just the movement since the one
    // before.
    _dragFrom = event->position();
    update();
}

void DiagramZoomView::mouseReleaseEvent(QMouseEvent*) {
    _dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

DiagramFullscreenViewer::DiagramFullscreenViewer(QWidget* window, const QByteArray& png,
                                                 const QString& label)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("diagramFullscreen"));
    // The dialog deletes itself when it closes, so whoever opens it must not delete it as well.
    setAttribute(Qt::WA_DeleteOnClose);
    const VestrelColors colors = VestrelColors::of(window);
    // The selector names this dialog alone, so its child widgets do not take on the background.
    setStyleSheet(
        QStringLiteral("#diagramFullscreen { background: %1; }").arg(colors.background().name()));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 10, 10);
    row->addWidget(new IconView(IconName::tree, colors.accent(), 16, header), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    auto* title = new QLabel(label.toUpper(), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(monoFont(12, true, 0.8));
    setTextColour(title, colors.foreground());
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* hint = new QLabel(QStringLiteral("Scroll / pinch to zoom · drag to pan"), header);
    hint->setObjectName(QStringLiteral("diagramFullscreenHint"));
    QFont hintFont = hint->font();
    hintFont.setPointSizeF(12);
    hint->setFont(hintFont);
    setTextColour(hint, colors.faint());
    row->addWidget(hint, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    auto* close = new DiagramHeaderButton(DiagramHeaderButton::Glyph::close, colors.foreground(),
                                          QStringLiteral("Close"), header);
    close->setObjectName(QStringLiteral("diagramFullscreenClose"));
    // The button ends the dialog in the same way as the Escape key does in a QDialog.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(close, 0, Qt::AlignVCenter);
    column->addWidget(header);
    QImage image;
    // If the bytes cannot be read the image stays null; the zoom view then has nothing to draw and
    // uses a scale of 1.
    image.loadFromData(png, "PNG");
    // The capture is made at four times the diagram's size.
    image.setDevicePixelRatio(4);
    // The zoom view derives the diagram's natural size from the image's pixel ratio, so the ratio
    // is set before the image is handed over. It must match the scale showDiagramFullscreen
    // captures at; a different one would misstate the size.
    _zoomView = new DiagramZoomView(image, this);
    column->addWidget(_zoomView, 1);
    if (window) {
        QWidget* top = window->window();
        // Covers the content area of the top-level window, without its frame. The origin is mapped
        // to the screen because the dialog is a window of its own.
        setGeometry(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()));
    }
}

// ---------------------------------------------------------------------------------------------
// Header actions

void setDiagramFileService(FileService* files) {
    // Stores the pointer for later saves. While it is null, saveDiagramPng stops after the capture
    // without opening a picker.
    fileServiceSlot() = files;
}

FileService* diagramFileService() {
    return fileServiceSlot();
}

void showDiagramFullscreen(QWidget* context,
                           const std::shared_ptr<MermaidExportController>& controller,
                           const QString& label) {
    // A viewer that is open or on its way blocks another, so a double click does not open two.
    if (!controller || controller->fullscreenPending || controller->viewer)
        return;
    controller->fullscreenPending = true;
    // The window may be closed while the capture runs, so a guarded pointer is kept for the
    // continuation.
    QPointer<QWidget> window = context ? context->window() : nullptr;
    onOwner(context, controller->capturePng(4))
        .then([controller, window, label](std::optional<QByteArray> png) {
            // Cleared before the checks below, so each way out of this continuation leaves the
            // action available again.
            controller->fullscreenPending = false;
            if (!png) {
                CopyButton::showNotice(window,
                                       QStringLiteral("Diagram is not rendered yet — try "
                                                      "again in a moment"),
                                       0, 2000);
                return;
            }
            QWidget* view = controller->view();
            // The view may have been removed or hidden while the capture ran; a viewer would then
            // appear for a diagram that is no longer on screen.
            if (!view || !view->isVisible())
                return;
            auto* viewer = new DiagramFullscreenViewer(window, *png, label);
            // Recorded before opening, so that a further request finds the viewer and returns
            // early.
            controller->viewer = viewer;
            // Returns at once, unlike exec(), so no nested event loop runs inside this
            // continuation.
            viewer->open();
        });
}

void saveDiagramPng(QWidget* context, const std::shared_ptr<MermaidExportController>& controller,
                    const QString& label) {
    if (!controller)
        return;
    QPointer<QWidget> window = context ? context->window() : nullptr;
    // Two guarded pointers: the window is where notices appear, and the owner is what the second
    // wait below is tied to. Either may go away while the capture or the picker is pending.
    QPointer<QWidget> owner(context);
    // Captured at twice the diagram's size, against four times for the full-screen view, which has
    // to stand zooming.
    onOwner(context, controller->capturePng(2))
        .then([window, owner, label](std::optional<QByteArray> png) {
            if (!png) {
                CopyButton::showNotice(window,
                                       QStringLiteral("Could not export the diagram — wait for it "
                                                      "to render, then try again"),
                                       0, 2000);
                return;
            }
            // Looked up after the capture, so the service in place at this moment is used. Without
            // it or the owner the save ends here without a notice.
            FileService* files = diagramFileService();
            if (!files || !owner)
                return;
            // A label of "mermaid" suggests the name "mermaid-diagram.png".
            onOwner(owner, files->saveWithPicker(label + QStringLiteral("-diagram.png"), *png,
                                                 {QStringLiteral("png")}))
                .then([window](std::optional<PickedPath> picked) {
                    // No path means nothing was saved, as when the picker is cancelled, so no
                    // notice appears.
                    if (picked)
                        CopyButton::showNotice(
                            window, QStringLiteral("Diagram saved to ") + picked->path, 0, 2000);
                })
                .onFailed([window](const std::exception& error) {
                    // Reached when the save or the notice step ends in an exception; the error's
                    // text is shown for three seconds, one longer than the other notices.
                    CopyButton::showNotice(window,
                                           QStringLiteral("Could not save PNG: ") +
                                               QString::fromUtf8(error.what()),
                                           0, 3000);
                });
        });
}
