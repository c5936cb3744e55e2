#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Font families chosen by name in the settings, beyond the application's own. A family is
// looked up, in this order:
//   1. among the fonts already known to QFontDatabase (installed on the machine, or registered
//      earlier in this run under that name);
//   2. in the disk cache, <app data>/fonts, one file per face under a name hashed from the
//      family;
//   3. from Google Fonts' CSS API, in the background: the CSS names the font files, and every
//      TrueType or OpenType file among them (at most 10 MB each, each within 10 s) is checked
//      by loading it, saved to the cache atomically and registered under the requested family
//      name.
// Until a family arrives, and after any failure, callers keep their font. A family that failed
// is not looked up again while the catalogue lives (that is, until restart). fontsChanged tells
// views to lay their text out again when a family became available.
class FontCatalogue : public QObject {
    Q_OBJECT
public:
    enum class Status { Unknown, Fetching, Available, Failed };

    static constexpr int defaultTimeoutMs = 10000;
    static constexpr qint64 defaultMaxFileSize = 10 * 1024 * 1024;

    explicit FontCatalogue(QObject* parent = nullptr);
    ~FontCatalogue() override;

    // The catalogue the application uses.
    static FontCatalogue* instance();

    // The CSS endpoint; the family is added as "?family=<name, percent-encoded>". Defaults to
    // https://fonts.googleapis.com/css2.
    void setBaseUrl(const QUrl& url);
    QUrl baseUrl() const { return _baseUrl; }
    // Where downloaded fonts are kept; defaults to the app data folder's "fonts".
    void setCacheDirectory(const QString& path);
    QString cacheDirectory() const { return _cacheDir; }
    // Limits for each download (the CSS and every font file).
    void setTimeoutMs(int ms) { _timeoutMs = ms; }
    int timeoutMs() const { return _timeoutMs; }
    void setMaxFileSize(qint64 bytes) { _maxFileSize = bytes; }
    qint64 maxFileSize() const { return _maxFileSize; }

    // The family name to draw `family` with now, or an empty string when it is not available
    // (yet): the first call for a family that is neither registered nor cached starts its
    // download. Never blocks on the network.
    QString resolve(const QString& family);
    Status status(const QString& family) const;

    // The cache file of face `index` of a family.
    QString cacheFileFor(const QString& family, int index) const;

    // Removes from QFontDatabase every font that catalogues registered in this run, so that
    // the next lookup goes to the disk cache again.
    static void unregisterDownloadedFonts();

signals:
    // A family became available; rows drawn with it should be laid out again.
    void fontsChanged();
    void familyAvailable(const QString& family);
    void familyFailed(const QString& family, const QString& reason);

private:
    struct Fetch;

    bool _loadFromCache(const QString& family);
    void _startFetch(const QString& family);
    void _get(const QUrl& url, std::function<void(const QByteArray&, const QString&)> done);
    void _onCss(const QString& family, const QUrl& cssUrl, const QByteArray& css,
                const QString& error);
    void _onFontFile(const QString& family, int index, const QByteArray& data,
                     const QString& error);
    void _finish(const QString& family);
    void _fail(const QString& family, const QString& reason);
    QString _hashOf(const QString& family) const;

    QUrl _baseUrl;
    QString _cacheDir;
    int _timeoutMs = defaultTimeoutMs;
    qint64 _maxFileSize = defaultMaxFileSize;
    QNetworkAccessManager* _network = nullptr;
    QSet<QString> _available;
    QSet<QString> _failed;
    QHash<QString, Fetch*> _fetches;
};

// The font a text style uses for a family chosen in the settings. "Inter" (the body family)
// leaves font unchanged; "JetBrains Mono" gives the application's monospace family; any other
// name comes from the catalogue (the application's, when catalogue is null), followed by the
// script fallbacks; until it is available, or when it cannot be had, font is unchanged.
QFont applyFont(const QString& family, QFont font, FontCatalogue* catalogue = nullptr);
// The same for a list of families (QFont::families()).
QStringList applyFontFamilies(const QString& family, const QStringList& families,
                              FontCatalogue* catalogue = nullptr);

// Whether data starts like a TrueType or OpenType file.
bool looksLikeFontFile(const QByteArray& data);
// The font file URLs in the src descriptors of a CSS text, resolved against base; only http
// and https URLs, each once, in order.
QList<QUrl> fontUrlsInCss(const QString& css, const QUrl& base);
