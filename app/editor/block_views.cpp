/*
 * Small self-painted widgets from which rendered blocks are put together: boxes, lines, list
 * markers, a copy button, formulas, pictures and a tap target. Most take their look in the
 * constructor and just paint it. MathFormulaView and ImageView also start loading there: a cached
 * result is used at once, otherwise a placeholder is painted until the answer arrives, and the
 * view then asks its layout for a new size. The picture cache, the network manager and the notice
 * presenter are shared by the whole process.
 */
#include "editor/block_views.h"

#include "editor/block_renderer.h"
#include "editor/script_service.h"
#include "theme/application_fonts.h"
#include "theme/vestrel_colors.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCache>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QTimer>

// ---------------------------------------------------------------------------------------------
// BlockBox

BlockBox::BlockBox(const Look& look, const QMargins& padding, Qt::Orientation orientation,
                   QWidget* parent)
    : QWidget(parent), _look(look),
      _box(new QBoxLayout(
          orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this)) {
    _box->setContentsMargins(padding);
    _box->setSpacing(0);
}

// Walks the outline clockwise from the top left, with radii in the order top left, top right,
// bottom right, bottom left. Qt measures arc angles counter-clockwise from three o'clock, hence
// the sweeps of -90. A corner with radius 0 gets no arc and stays square.
QPainterPath BlockBox::shape(const QRectF& r, const double radii[4]) {
    QPainterPath path;
    const double tl = radii[0], tr = radii[1], br = radii[2], bl = radii[3];
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

void BlockBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QPainterPath outline = shape(r, _look.radii);
    if (_look.fill.alpha() > 0)
        painter.fillPath(outline, _look.fill);
    if (_look.leftBorderWidth > 0 && _look.leftBorder.alpha() > 0) {
        // The left edge follows the box's rounded corners.
        painter.save();
        painter.setClipPath(outline);
        painter.fillRect(QRectF(r.left(), r.top(), _look.leftBorderWidth, r.height()),
                         _look.leftBorder);
        painter.restore();
    }
    // A pen is centred on its path, so the path is moved in by half the width to keep the whole
    // stroke inside the widget. The radii shrink by the same amount to stay parallel to the outer
    // edge: a 2 pixel border on an 8 pixel corner is drawn with radius 7.
    if (_look.borderWidth > 0 && _look.border.alpha() > 0) {
        const double half = _look.borderWidth / 2;
        const double inner[4] = {
            std::max(0.0, _look.radii[0] - half), std::max(0.0, _look.radii[1] - half),
            std::max(0.0, _look.radii[2] - half), std::max(0.0, _look.radii[3] - half)};
        painter.setPen(QPen(_look.border, _look.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape(r.adjusted(half, half, -half, -half), inner));
    }
}

// ---------------------------------------------------------------------------------------------
// GradientLine

GradientLine::GradientLine(int height, const QGradientStops& stops, double radius, QWidget* parent)
    : QWidget(parent), _stops(stops), _radius(radius) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Clicks pass through to the widget underneath, so a decoration does not swallow a tap meant
    // for its block. The markers and icons below do the same.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Spans the current width, so the stops stretch with the line when it is resized.
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setStops(_stops);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

// ---------------------------------------------------------------------------------------------
// IconView, BulletDot, NumberLabel

IconView::IconView(IconName icon, const QColor& color, int size, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(color), _size(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The device pixel ratio is read at each paint, so the icon follows the window to a screen
    // with another scale.
    painter.drawPixmap(0, 0, tintedIcon(_icon, _color, _size, devicePixelRatioF()));
}

BulletDot::BulletDot(const QColor& color, int lineHeight, QWidget* parent, Shape shape)
    : QWidget(parent), _color(color), _lineHeight(lineHeight), _shape(shape) {
    setFixedWidth(28);
    // A minimum, not a fixed height: beside an item of several lines the marker may be stretched,
    // and painting still uses _lineHeight to stay on the first line.
    setMinimumHeight(lineHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Half the line, less half of the 5 pixel dot, plus 4% of the line height. A 28 pixel line gives
// 14 - 2.5 + 1.12 = 12.62. The result is held at 0 for very low lines.
double BulletDot::dotTop() const {
    // Lower-case letters sit a little below the middle of the line box.
    return std::max(0.0, _lineHeight / 2.0 - 2.5 + _lineHeight * 0.04);
}

void BulletDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(14, dotTop(), 5, 5);
    switch (_shape) {
    case Shape::disc:
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color);
        painter.drawEllipse(dot);
        break;
    case Shape::circle:
        painter.setPen(QPen(_color, 1.2));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half of the 1.2 pen, so the ring's outer edge is as wide as the filled disc.
        painter.drawEllipse(dot.adjusted(0.6, 0.6, -0.6, -0.6));
        break;
    case Shape::square:
        painter.setPen(Qt::NoPen);
        painter.setBrush(_color);
        painter.drawRect(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    }
}

NumberLabel::NumberLabel(const QString& text, const QFont& font, const QColor& color,
                         int lineHeight, QWidget* parent)
    : QWidget(parent), _text(text), _color(color), _lineHeight(lineHeight) {
    setFont(font);
    setFixedWidth(28);
    setMinimumHeight(lineHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NumberLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(_color);
    painter.setFont(font());
    // Centred on the first line the way the item's text is, so both share a baseline.
    painter.drawText(QRect(0, 0, width(), _lineHeight), Qt::AlignRight | Qt::AlignVCenter, _text);
}

// ---------------------------------------------------------------------------------------------
// CopyButton

CopyButton::CopyButton(const QString& text, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), _text(text), _color(color) {
    setToolTip(QStringLiteral("Copy"));
    setAccessibleName(QStringLiteral("Copy"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(22, 22);
    connect(this, &QAbstractButton::clicked, this, &CopyButton::copy);
}

namespace {
// The function-local static is built on first use, so a presenter can be set at any point of
// start-up. While none is set it is empty, and both callers test for that and show no notice.
CopyButton::NoticePresenter& noticePresenter() {
    static CopyButton::NoticePresenter presenter;
    return presenter;
}
} // namespace

void CopyButton::setNoticePresenter(NoticePresenter presenter) {
    noticePresenter() = std::move(presenter);
}

void CopyButton::showNotice(QWidget* window, const QString& message, int widthPx,
                            int durationMs) {
    if (window && noticePresenter())
        noticePresenter()(window, message, widthPx, durationMs);
}

void CopyButton::copy() {
    QGuiApplication::clipboard()->setText(_text);
    // The text is on the clipboard by now whatever happens here; a hidden button just gives no
    // notice.
    if (isVisible() && window() && noticePresenter())
        noticePresenter()(window(), QStringLiteral("Copied to clipboard"), kNoticeWidth, kNoticeMs);
}

void CopyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_hover || isDown()) {
        QColor wash = _color;
        wash.setAlphaF(isDown() ? 0.22 : 0.14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // 14 pixels of icon with 4 on either side fill the fixed 22 pixel button.
    painter.drawPixmap(4, 4, tintedIcon(IconName::copy, _color, 14, devicePixelRatioF()));
}

void CopyButton::enterEvent(QEnterEvent* event) {
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CopyButton::leaveEvent(QEvent* event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------
// MathFormulaView

MathFormulaView::MathFormulaView(const QString& tex, double pixelSize, const QColor& color,
                                 std::function<void(const QString&)> onError, QWidget* parent)
    : QWidget(parent), _tex(tex), _pixelSize(pixelSize), _color(color),
      _onError(std::move(onError)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont plain = monoFont(14);
    setFont(plain);
    fetch();
}

// Takes the formula's result if the service has it, otherwise waits for mathReady and runs again.
// It is called from the constructor, so a result that is already cached is in place before the
// first paint.
void MathFormulaView::fetch() {
    ScriptService& service = ScriptService::instance();
    const std::optional<MathResult> result = service.math(_tex, true, this);
    // Dropping any earlier connection first leaves this view with a single one, however often
    // fetch() has to wait.
    if (!result) {
        // Asked again once the worker has it (the answer is then cached).
        disconnect(&service, &ScriptService::mathReady, this, nullptr);
        connect(
            &service, &ScriptService::mathReady, this, [this](const QString& tex, bool display) {
                // The signal reaches every waiting view, so each picks out its own formula. Only
                // answers with the display flag set count, matching the true passed to math().
                if (!display || tex != _tex)
                    return;
                disconnect(&ScriptService::instance(), &ScriptService::mathReady, this, nullptr);
                fetch();
                // Runs for an answer that came later. A failure found by the constructor's own
                // fetch() only sets _failed and _error.
                if (_failed && _onError)
                    _onError(_error);
            });
        return;
    }
    if (result->ok)
        _image = MathImage::fromSvg(result->svg);
    // An accepted formula whose SVG yields no image counts as a failure too. _image stays null in
    // both cases, so paintEvent goes on showing the TeX source.
    if (!result->ok || _image.isNull()) {
        _failed = true;
        _error = result->ok ? QStringLiteral("The formula could not be drawn") : result->error;
    }
    updateGeometry();
    update();
}

// One text line while there is no image, then the formula's height at the given width. The
// updateGeometry() call in fetch() is what makes the layout ask again. Rounding up keeps a partial
// last pixel row from being cut off.
int MathFormulaView::heightForWidth(int width) const {
    if (_image.isNull())
        return fontMetrics().height();
    return qCeil(_image.size(_pixelSize, width).height());
}

QSize MathFormulaView::sizeHint() const {
    if (_image.isNull())
        return {fontMetrics().horizontalAdvance(_tex), fontMetrics().height()};
    return _image.size(_pixelSize).toSize();
}

void MathFormulaView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (_image.isNull()) {
        // The TeX in plain text until it is drawn.
        QColor faint = _color;
        faint.setAlphaF(0.5);
        painter.setPen(faint);
        painter.drawText(rect(), Qt::AlignCenter, _tex);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = _image.size(_pixelSize, width());
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    _image.paint(&painter, target, _color);
}

// ---------------------------------------------------------------------------------------------
// ImageView

namespace {

QCache<QString, QImage>& imageCache() {
    // Decoded pictures by source, up to about 128 MB: rows come and go as the list scrolls.
    static QCache<QString, QImage> cache(128 * 1024);
    return cache;
}

// Counted in KB, the unit of the cache's limit: a 1024 by 1024 picture at 4 bytes a pixel costs
// 4096. The minimum of 1 keeps tiny pictures from counting as free.
int costOf(const QImage& image) {
    return std::max<int>(1, int(image.sizeInBytes() / 1024));
}

QNetworkAccessManager* network() {
    // Owned by the application object, and created again if that object has been destroyed, since
    // the QPointer is then null.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setTransferTimeout(10000);
    }
    return manager;
}

} // namespace

void ImageView::clearCache() {
    imageCache().clear();
}

ImageView::ImageView(const QString& url, const std::optional<QString>& documentPath,
                     const QColor& placeholder, std::function<void()> onBroken, QWidget* parent)
    : QWidget(parent), _placeholder(placeholder), _onBroken(std::move(onBroken)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    const ImageSource source = resolveImageSource(url, documentPath);
    // The pool job can outlive the view, so it carries this guarded pointer instead of this.
    QPointer<ImageView> self(this);
    if (source.network) {
        const QString key = QStringLiteral("net:") + source.url.toString();
        // No loaded() signal here: nothing can be connected to a view still under construction,
        // and its first size hint already uses the picture.
        if (QImage* cached = imageCache().object(key)) {
            _image = *cached;
            return;
        }
        if (!source.url.isValid() || (source.url.scheme() != QLatin1String("http") &&
                                      source.url.scheme() != QLatin1String("https"))) {
            // Put off to the event loop so that onBroken does not run while its owner is still
            // inside this constructor.
            QTimer::singleShot(0, this, &ImageView::fail);
            return;
        }
        QNetworkRequest request(source.url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = network()->get(request);
        // Makes the download end with the view: a row that is scrolled away and destroyed takes
        // its reply along.
        reply->setParent(this);
        // The limit is checked as data comes in, without relying on an announced size. Aborting
        // makes the reply finish with an error, so an oversized picture ends in fail() below.
        connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
            if (received > kMaxBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() != QNetworkReply::NoError || status >= 400) {
                fail();
                return;
            }
            QImage image;
            image.loadFromData(reply->readAll());
            if (image.isNull()) {
                fail();
                return;
            }
            // The cache takes ownership of the pointer and may delete it at any insertion, hence a
            // separate QImage object. Its pixels are shared with the view's copy, not duplicated.
            imageCache().insert(key, new QImage(image), costOf(image));
            setImage(image);
        });
        return;
    }
    const QFileInfo info(source.path);
    // Time and size are part of the key, so a file changed on disk misses the old entry and is
    // decoded again.
    const QString key = QStringLiteral("file:") + source.path + u'@' +
                        QString::number(info.lastModified().toMSecsSinceEpoch()) + u'@' +
                        QString::number(info.size());
    if (QImage* cached = imageCache().object(key)) {
        _image = *cached;
        return;
    }
    const QString path = source.path;
    // Decoding a large photo takes long enough to be felt: done on the pool.
    QThreadPool::globalInstance()->start([self, path, key] {
        QImage image;
        // The size is checked before anything is read. A missing file, a folder or an oversized
        // file leaves the image null, which becomes fail() back on the main thread.
        if (QFileInfo(path).isFile() && QFileInfo(path).size() <= kMaxBytes) {
            QImageReader reader(path);
            // Applies the orientation stored in the file, so photos taken sideways are shown
            // upright.
            reader.setAutoTransform(true);
            image = reader.read();
        }
        // Back to the application object's thread, because the cache and the widget must not be
        // touched from the pool. The view itself cannot be the target, as it may be gone by now;
        // in that case the decoded picture is dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image, key] {
                if (!self)
                    return;
                if (image.isNull()) {
                    self->fail();
                    return;
                }
                imageCache().insert(key, new QImage(image), costOf(image));
                self->setImage(image);
            },
            Qt::QueuedConnection);
    });
}

void ImageView::setImage(const QImage& image) {
    _image = image;
    updateGeometry();
    update();
    emit loaded();
}

// Runs the callback at most once, however many failures are reported.
void ImageView::fail() {
    if (_broken)
        return;
    _broken = true;
    if (_onBroken)
        _onBroken();
}

// Pictures are scaled down to fit but not enlarged. At width 600, one of 1200 by 800 is shown as
// 600 by 400, while one of 300 by 200 keeps its size. Until the picture is there, the placeholder
// takes the full width at kLoadingHeight.
QSizeF ImageView::shownSize(int width) const {
    if (_image.isNull())
        return {double(width), double(kLoadingHeight)};
    const QSizeF natural = _image.deviceIndependentSize();
    if (natural.width() <= width || natural.width() <= 0)
        return natural;
    return {double(width), natural.height() * width / natural.width()};
}

int ImageView::heightForWidth(int width) const {
    return qCeil(shownSize(width).height());
}

QSize ImageView::sizeHint() const {
    if (_image.isNull())
        return {200, kLoadingHeight};
    return _image.deviceIndependentSize().toSize();
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = shownSize(width());
    // Uses the same size as heightForWidth, so the picture fills the height it asked for. A
    // picture narrower than the view sits at the left.
    const QRectF target(0, 0, size.width(), size.height());
    QPainterPath clip;
    clip.addRoundedRect(target, 8, 8);
    if (_image.isNull()) {
        painter.fillPath(clip, _placeholder);
        return;
    }
    painter.setClipPath(clip);
    painter.drawImage(target, _image);
}

// ---------------------------------------------------------------------------------------------
// TapArea

TapArea::TapArea(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
}

void TapArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        // Accepting the press makes this widget receive the matching release, even when the
        // pointer has left it. Other buttons go to the base class.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _pressed) {
        // Cleared before the callback, so each press gives at most one tap. Releasing outside the
        // widget cancels the tap but still uses up the event.
        _pressed = false;
        if (rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
