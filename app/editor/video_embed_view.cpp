/*
 * Shows a video block as a painted placeholder and swaps in a web player when it is clicked. The
 * source string decides the course: a YouTube or Vimeo match gives a badge and an id, anything
 * else is treated as a file. A click runs from the placeholder's signal through _play, which fills
 * _address for a site and leaves it empty for a file, to _startPlayer, which reads it to pick a
 * web address or an inline page. _layoutArea puts placeholder and player on the same rectangle, so
 * it has to run after the player is made as well as on resize.
 */
#include "editor/video_embed_view.h"
#include "editor/web_engine_module.h"

#include "editor/block_renderer.h"
#include "editor/block_views.h"
#include "theme/vestrel_colors.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr double kRadius = 8;

// One manager for all blocks, made on first use. The application object owns it, so that object
// must exist before the first call.
QNetworkAccessManager& network() {
    static QNetworkAccessManager* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

QPainterPath roundedPath(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    return path;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Placeholder

VideoPlaceholder::VideoPlaceholder(const QString& badge, QWidget* parent)
    : QWidget(parent), _badge(badge) {
    setObjectName(QStringLiteral("videoPlaceholder"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Play video"));
}

void VideoPlaceholder::setThumbnail(const QImage& image) {
    _thumbnail = image;
    update();
}

void VideoPlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    painter.setClipPath(roundedPath(area));
    painter.fillRect(area, QColor::fromRgba(kBackground));
    if (!_thumbnail.isNull()) {
        // Scaled to cover the area, centred.
        const QSizeF size =
            QSizeF(_thumbnail.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        // For a 480 x 360 picture in a 640 x 360 area the size is 640 x 480 and the top lies at
        // 180 - 240 = -60; the clip set above cuts off the 60 extra pixels at top and bottom.
        const QRectF target(area.center().x() - size.width() / 2,
                            area.center().y() - size.height() / 2, size.width(), size.height());
        painter.drawImage(target, _thumbnail);
    }
    painter.fillRect(area, QColor(0, 0, 0, qRound(255 * 0.25)));
    // The play button.
    const QRectF button(area.center().x() - 30, area.center().y() - 30, 60, 60);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.6)));
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.85)), 2));
    // The pen is 2 wide and straddles the outline, so the inset of 1 keeps the whole ring inside
    // the 60 pixel square.
    painter.drawEllipse(button.adjusted(1, 1, -1, -1));
    // A play icon of 38 pixels: its triangle fills the middle of that square.
    const QPointF c = button.center();
    QPainterPath triangle;
    triangle.moveTo(c.x() - 8, c.y() - 12.5);
    triangle.lineTo(c.x() + 13, c.y());
    triangle.lineTo(c.x() - 8, c.y() + 12.5);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
    // The badge.
    QFont font = this->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, qRound(255 * 0.8)));
    const QFontMetricsF metrics(font);
    painter.drawText(QPointF(10, area.height() - 8 - metrics.descent()), _badge);
}

void VideoPlaceholder::mousePressEvent(QMouseEvent* event) {
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void VideoPlaceholder::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the widget cancels the click. _pressed is read, then cleared, before the
    // signal goes out, as its handler may hide this widget.
    const bool click = _pressed && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

// ---------------------------------------------------------------------------------------------
// VideoEmbedView

std::optional<QString> VideoEmbedView::_youtubeId(const QString& source) {
    // Matches anywhere in the source. The id ends at the first character outside the set, so a
    // trailing ?t=5 is left out, and fewer than six characters are no match.
    static const QRegularExpression pattern(QStringLiteral(
        R"((?:youtube\.com/(?:watch\?v=|shorts/|embed/|live/)|youtu\.be/)([A-Za-z0-9_-]{6,}))"));
    const QRegularExpressionMatch match = pattern.match(source);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> VideoEmbedView::_vimeoId(const QString& source) {
    static const QRegularExpression pattern(QStringLiteral(R"(vimeo\.com/(?:video/)?([0-9]+))"));
    const QRegularExpressionMatch match = pattern.match(source);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

bool VideoEmbedView::isVideo(const QString& source) {
    if (_youtubeId(source) || _vimeoId(source))
        return true;
    // Lower case and without the query, so Clip.MP4?dl=1 is compared as clip.mp4.
    QString path = source.toLower();
    const qsizetype query = path.indexOf(u'?');
    if (query >= 0)
        path.truncate(query);
    return path.endsWith(QLatin1String(".mp4")) || path.endsWith(QLatin1String(".webm")) ||
           path.endsWith(QLatin1String(".m4v"));
}

QString VideoEmbedView::filePage(const QString& address) {
    QString escaped = address.toHtmlEscaped();
    // Has to follow toHtmlEscaped, which would otherwise escape the ampersand of this replacement
    // again.
    escaped.replace(u'\'', QLatin1String("&#39;"));
    return QStringLiteral("<!DOCTYPE html><html><head><meta name=\"viewport\" "
                          "content=\"width=device-width, initial-scale=1.0\"><style>html,body{"
                          "margin:0;background:#000;height:100%;overflow:hidden}video{width:100%;"
                          "height:100%}</style></head><body><video controls autoplay src=\"") +
           escaped + QStringLiteral("\"></video></body></html>");
}

QUrl VideoEmbedView::fileAddress(const QString& source,
                                 const std::optional<QString>& documentPath) {
    if (source.startsWith(QLatin1String("http")))
        return QUrl(source);
    if (source.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(source);
    const ImageSource resolved = resolveImageSource(source, documentPath);
    return QUrl::fromLocalFile(QFileInfo(resolved.path).absoluteFilePath());
}

VideoEmbedView::VideoEmbedView(const QString& source, const QString& caption,
                               const std::optional<QString>& documentPath, QWidget* parent)
    : QWidget(parent), _source(source), _caption(caption), _documentPath(documentPath) {
    setObjectName(QStringLiteral("videoEmbed"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A container apart from the caption: _layoutArea masks it to round the player's corners, and
    // the caption must stay outside that mask.
    _area = new QWidget(this);
    const std::optional<QString> youtube = _youtubeId(source);
    const QString badge = youtube            ? QStringLiteral("YouTube")
                          : _vimeoId(source) ? QStringLiteral("Vimeo")
                                             : QStringLiteral("Video");
    _placeholder = new VideoPlaceholder(badge, _area);
    connect(_placeholder, &VideoPlaceholder::clicked, this, &VideoEmbedView::_play);
    if (!caption.isEmpty()) {
        _captionLabel = new QLabel(caption, this);
        _captionLabel->setObjectName(QStringLiteral("videoCaption"));
        // Otherwise the label would guess the format and render a caption that looks like HTML as
        // markup.
        _captionLabel->setTextFormat(Qt::PlainText);
        _captionLabel->setAlignment(Qt::AlignHCenter);
        _captionLabel->setWordWrap(true);
        QFont font = _captionLabel->font();
        font.setPointSizeF(13 * 0.75);
        font.setPixelSize(13);
        _captionLabel->setFont(font);
        // A style sheet: the application's own would win over a palette.
        _captionLabel->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;")
                .arg(VestrelColors::of(parent).faint().name(QColor::HexArgb)));
    }
    if (youtube)
        _loadThumbnail(*youtube);
}

void VideoEmbedView::_loadThumbnail(const QString& id) {
    QNetworkRequest request(QUrl(VideoSiteHosts::current().thumbnailAddress(id)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network().get(request);
    // The reply belongs to the manager and can outlive this view, so the callback holds a guarded
    // pointer that turns null when the placeholder is deleted.
    QPointer<VideoPlaceholder> placeholder(_placeholder);
    connect(reply, &QNetworkReply::finished, reply, [reply, placeholder] {
        // Comes first so that the early return frees the reply too.
        reply->deleteLater();
        if (!placeholder)
            return;
        // At most 8 * 1024 * 1024 = 8388608 bytes are decoded, and data that is no picture counts
        // as a failure, like a network error.
        QImage image;
        // A failed picture leaves the dark background.
        const bool ok = reply->error() == QNetworkReply::NoError &&
                        image.loadFromData(reply->read(8 * 1024 * 1024));
        if (ok)
            placeholder->setThumbnail(image);
        emit placeholder->thumbnailFinished(ok);
    });
}

void VideoEmbedView::_play() {
    if (_playing)
        return;
    const std::optional<QString> youtube = _youtubeId(_source);
    const std::optional<QString> vimeo = _vimeoId(_source);
    if (!youtube && !vimeo) {
        // Set before the call because _startPlayer clears it again when there is no web module;
        // set afterwards, it would make later clicks return early with no player shown.
        _playing = true;
        _startPlayer();
        return;
    }
    // YouTube wins when both patterns match, as in the constructor, so badge and player agree.
    const VideoEmbedKind kind = youtube ? VideoEmbedKind::youtube : VideoEmbedKind::vimeo;
    const QString id = youtube ? *youtube : *vimeo;
    std::optional<QUrl> page = EmbedPageServer::instance().pageFor(kind, id);
    // Without the server the site's player is opened directly.
    _address = page ? *page : QUrl(VideoSiteHosts::current().playerAddress(kind, id));
    _playing = true;
    _startPlayer();
}

void VideoEmbedView::_startPlayer() {
    WebEngineModule* module = webEngineModule();
    if (!module) {
        _playing = false; // the placeholder stays
        return;
    }
    if (_address) {
        _player = module->createVideoPlayer(_area, *_address, {}, {});
    } else {
        // A file my clip.mp4 in /videos is written into the page as my%20clip.mp4, and the base
        // ends in /videos/; without the closing slash, videos would be read as a file name rather
        // than the folder.
        const QUrl address = fileAddress(_source, _documentPath);
        QUrl base;
        if (address.isLocalFile()) {
            // An inline page has an opaque origin, which may not load file: media; the video's
            // folder as its base gives it a file: origin.
            base = QUrl::fromLocalFile(QFileInfo(address.toLocalFile()).absolutePath() + u'/');
        }
        _player = module->createVideoPlayer(_area, {},
                                            filePage(address.toString(QUrl::FullyEncoded)), base);
    }
    _player->setObjectName(QStringLiteral("videoPlayer"));
    _placeholder->hide();
    _player->show();
    // The new player has not been given its place yet. This call also sets the mask, which is
    // skipped while there is no player.
    _layoutArea();
    emit playerStarted();
}

int VideoEmbedView::heightForWidth(int width) const {
    // At 640 wide the picture takes 640 / (16 / 9) = 360 pixels. The gap of 8 above the caption
    // has to match the one in _layoutArea.
    int height = int(std::round(width / kAspect));
    if (_captionLabel)
        height += 8 + _captionLabel->heightForWidth(width);
    return height;
}

QSize VideoEmbedView::sizeHint() const {
    // A width of 0 or 1 counts as not laid out yet and is replaced by 640.
    return {640, heightForWidth(std::max(width(), 1) > 1 ? width() : 640)};
}

void VideoEmbedView::resizeEvent(QResizeEvent*) {
    _layoutArea();
}

void VideoEmbedView::_layoutArea() {
    const int areaHeight = int(std::round(width() / kAspect));
    _area->setGeometry(0, 0, width(), areaHeight);
    _placeholder->setGeometry(_area->rect());
    if (_player) {
        _player->setGeometry(_area->rect());
        QPainterPath path = roundedPath(_area->rect());
        // The placeholder rounds itself with a clip while painting, but the web view fills its
        // whole rectangle, so its corners are cut by a mask on the parent.
        _area->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    if (_captionLabel)
        _captionLabel->setGeometry(0, areaHeight + 8, width(),
                                   _captionLabel->heightForWidth(width()));
}
