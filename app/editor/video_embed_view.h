#pragma once

#include "editor/embed_page_server.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QNetworkAccessManager;

// The picture area of a video: the placeholder until clicked, then the player.
class VideoPlaceholder : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFF14151A;

    VideoPlaceholder(const QString& badge, QWidget* parent = nullptr);
    void setThumbnail(const QImage& image);
    bool hasThumbnail() const { return !_thumbnail.isNull(); }
    QString badge() const { return _badge; }

signals:
    void clicked();
    // The thumbnail's loading ended; ok when it is shown.
    void thumbnailFinished(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _badge;
    QImage _thumbnail;
    bool _pressed = false;
};

// An image block whose source is a video: a 16:9 area with rounded corners holding a light
// placeholder (thumbnail, play button, site badge) until clicked, then a web view with the
// player; the caption below in muted text. Video files play in an inline page with a <video>
// element; the sites' players come through EmbedPageServer.
class VideoEmbedView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kAspect = 16.0 / 9.0;

    // documentPath: the tab's file, against whose folder a relative video path is resolved.
    VideoEmbedView(const QString& source, const QString& caption,
                   const std::optional<QString>& documentPath = std::nullopt,
                   QWidget* parent = nullptr);

    static bool isVideo(const QString& source);
    // Group 1 of the site patterns, or nothing.
    static std::optional<QString> _youtubeId(const QString& source);
    static std::optional<QString> _vimeoId(const QString& source);
    // The page a video file plays in: the address escaped as an attribute value.
    static QString filePage(const QString& address);
    // The address a video file is played from (the source for "http…", else a file URL of the
    // path resolved against the document's folder), and the base URL of its page.
    static QUrl fileAddress(const QString& source, const std::optional<QString>& documentPath);

    bool isPlaying() const { return _playing; }
    // The player's address (a site's page), or nothing for a file.
    std::optional<QUrl> playerAddress() const { return _address; }
    // The player, a QWebEngineView, once playing.
    QWidget* player() const { return _player; }
    VideoPlaceholder* placeholder() const { return _placeholder; }

    // What a click does.
    void _play();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

signals:
    void playerStarted();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _startPlayer();
    void _loadThumbnail(const QString& id);
    void _layoutArea();

    QString _source;
    QString _caption;
    std::optional<QString> _documentPath;
    bool _playing = false;
    std::optional<QUrl> _address;
    QWidget* _area = nullptr;
    VideoPlaceholder* _placeholder = nullptr;
    QWidget* _player = nullptr;
    QLabel* _captionLabel = nullptr;
};
