/*
 * Resolves a family name to one the font database can draw, downloading it when needed. resolve()
 * answers at once from memory, the font database or the disk cache, or else starts a fetch whose
 * replies pass through _get, _onCss and _onFontFile and end in _finish or _fail. A family's Fetch
 * record exists only while its download runs; afterwards the name sits in _available or _failed,
 * which decides later answers. Font ids are shared by all catalogues in the process, the other
 * state belongs to one catalogue. The closing functions apply the outcome to fonts and font lists.
 */
#include "theme/font_catalogue.h"

#include "theme/application_fonts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcFontCatalogue, "yorv.fonts.catalogue")

namespace {

// Both names are matched exactly, including case, and are served by the application's own faces
// without a catalogue lookup.
const QLatin1StringView kBodyChoice("Inter");
const QLatin1StringView kMonoChoice("JetBrains Mono");

// Google Fonts answers with TrueType URLs to clients that do not announce WOFF2 support.
constexpr const char* kUserAgent = "Yorv/1.0 (desktop; TrueType fonts)";
constexpr qint64 kMaxCssSize = 512 * 1024;
// More files than any family has styles is no font family.
constexpr int kMaxFiles = 16;

// Reads the first four bytes as a big-endian number, so 00 01 00 00 gives 0x00010000. The caller
// must make sure that four bytes exist.
quint32 readU32(const QByteArray& data) {
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

// Fonts registered by catalogues in this run, by the family they were registered under.
QHash<QString, QList<int>>& registeredFonts() {
    static QHash<QString, QList<int>> fonts;
    return fonts;
}

// Registers data (a font file) under family; false when Qt cannot load it.
bool registerFont(const QByteArray& data, const QString& family) {
    if (!looksLikeFontFile(data))
        return false;
    // The downloaded file carries its own family name; renaming it lets the database list it under
    // exactly the name that was requested.
    const QByteArray renamed = fontDataWithFamily(data, family);
    if (renamed.isEmpty())
        return false;
    const int id = QFontDatabase::addApplicationFontFromData(renamed);
    if (id < 0)
        return false;
    // Qt may accept the data yet list it under another name. It is then unloaded again, so that no
    // unreachable font stays registered.
    if (!QFontDatabase::applicationFontFamilies(id).contains(family)) {
        QFontDatabase::removeApplicationFont(id);
        return false;
    }
    registeredFonts()[family].append(id);
    return true;
}

} // namespace

bool looksLikeFontFile(const QByteArray& data) {
    // Twelve bytes is the length of the header that opens such a file; the check also covers the
    // four bytes read below.
    if (data.size() < 12)
        return false;
    const quint32 tag = readU32(data);
    return tag == 0x00010000u || data.startsWith("OTTO") || data.startsWith("true");
}

// Works in two passes: the first finds the value of each src descriptor, the second picks the
// url() functions inside it. URLs elsewhere in the CSS, such as in an import, are thus ignored.
QList<QUrl> fontUrlsInCss(const QString& css, const QUrl& base) {
    // A src descriptor runs to the next ";" or "}" outside parentheses (a data: URL has ";").
    static const QRegularExpression srcDescriptor(
        QStringLiteral(R"re(src\s*:((?:[^;}()]|\([^)]*\))*))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression urlFunction(
        QStringLiteral(R"re(url\(\s*(?:"([^"]*)"|'([^']*)'|([^)\s]*))\s*\))re"),
        QRegularExpression::CaseInsensitiveOption);
    QList<QUrl> urls;
    auto descriptors = srcDescriptor.globalMatch(css);
    while (descriptors.hasNext()) {
        const QString value = descriptors.next().captured(1);
        auto functions = urlFunction.globalMatch(value);
        while (functions.hasNext()) {
            const auto match = functions.next();
            // Only one of the three groups can hold text: double-quoted, single-quoted or bare. An
            // empty url() leaves all three empty and is skipped.
            QString text = match.captured(1);
            if (text.isEmpty())
                text = match.captured(2);
            if (text.isEmpty())
                text = match.captured(3);
            if (text.isEmpty())
                continue;
            const QUrl url = base.resolved(QUrl(text));
            // The scheme is tested after resolving, so a relative URL takes the scheme of the base
            // while a data: URL is dropped.
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || (scheme != u"http" && scheme != u"https"))
                continue;
            if (!urls.contains(url))
                urls.append(url);
        }
    }
    return urls;
}

// One family's download: its CSS, then its font files.
struct FontCatalogue::Fetch {
    // Replies still awaited: 1 for the CSS, then the number of font files.
    int pending = 0;
    int loaded = 0;
    QStringList errors;
    QList<QByteArray> files; // the loaded files, to be cached
};

FontCatalogue::FontCatalogue(QObject* parent)
    : QObject(parent), _baseUrl(QStringLiteral("https://fonts.googleapis.com/css2")),
      _cacheDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                QStringLiteral("/fonts")),
      _network(new QNetworkAccessManager(this)) {}

FontCatalogue::~FontCatalogue() {
    // The records are plain structs without a QObject parent, so downloads still running at this
    // point must have theirs freed here.
    qDeleteAll(_fetches);
}

FontCatalogue* FontCatalogue::instance() {
    static QPointer<FontCatalogue> shared;
    if (!shared) {
        shared = new FontCatalogue;
        // Owned by the application, on its thread, whichever thread asked first.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The move comes before setParent because an object with a parent cannot change
            // threads, and a parent must live on the same thread as its child. The network manager
            // is a child of the catalogue and moves along.
            shared->moveToThread(app->thread());
            shared->setParent(app);
        }
    }
    return shared;
}

void FontCatalogue::setBaseUrl(const QUrl& url) {
    _baseUrl = url;
}

void FontCatalogue::setCacheDirectory(const QString& path) {
    _cacheDir = path;
}

// Only reports what earlier resolve() calls found and starts nothing: an installed family that was
// never resolved is still Unknown.
FontCatalogue::Status FontCatalogue::status(const QString& family) const {
    if (_available.contains(family))
        return Status::Available;
    if (_failed.contains(family))
        return Status::Failed;
    if (_fetches.contains(family))
        return Status::Fetching;
    return Status::Unknown;
}

QString FontCatalogue::resolve(const QString& family) {
    if (family.trimmed().isEmpty())
        return {};
    if (_available.contains(family))
        return family;
    // Repeated calls during layout end here, so a family has at most one download running and a
    // failed one is not requested again.
    if (_failed.contains(family) || _fetches.contains(family))
        return {};
    if (registeredFonts().contains(family) || QFontDatabase::hasFamily(family)) {
        _available.insert(family);
        return family;
    }
    if (_loadFromCache(family)) {
        _available.insert(family);
        return family;
    }
    _startFetch(family);
    return {};
}

QString FontCatalogue::_hashOf(const QString& family) const {
    // Hashing keeps characters such as slashes out of the file name. The input is case-sensitive,
    // and the result is cut to 32 hex digits, which is 16 bytes of the digest.
    return QString::fromLatin1(
        QCryptographicHash::hash(family.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString FontCatalogue::cacheFileFor(const QString& family, int index) const {
    return QDir(_cacheDir).filePath(_hashOf(family) + u'-' + QString::number(index) +
                                    QStringLiteral(".ttf"));
}

bool FontCatalogue::_loadFromCache(const QString& family) {
    QDir dir(_cacheDir);
    if (_cacheDir.isEmpty() || !dir.exists())
        return false;
    const QStringList names =
        dir.entryList({_hashOf(family) + QStringLiteral("-*.ttf")}, QDir::Files, QDir::Name);
    int loaded = 0;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        QByteArray data;
        // A file that is over the limit or cannot be opened leaves data empty; registerFont
        // refuses that, so the file takes the removal branch below.
        if (file.size() <= _maxFileSize && file.open(QIODevice::ReadOnly))
            data = file.readAll();
        file.close();
        if (registerFont(data, family)) {
            ++loaded;
        } else {
            qCWarning(lcFontCatalogue) << "dropping unreadable cached font" << name;
            QFile::remove(dir.filePath(name));
        }
    }
    // One usable face is enough for the family to count as available.
    return loaded > 0;
}

void FontCatalogue::_startFetch(const QString& family) {
    auto* fetch = new Fetch;
    fetch->pending = 1;
    // The record goes in before the request starts, so that resolve() and the reply handlers find
    // it.
    _fetches.insert(family, fetch);
    QUrl url = _baseUrl;
    const QString query = url.query(QUrl::FullyEncoded);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(family));
    // Any query already in the base URL is kept: "a=1" and the family "JetBrains Mono" give
    // "a=1&family=JetBrains%20Mono". An ampersand in a name is encoded as %26 and so cannot begin
    // a new parameter.
    url.setQuery((query.isEmpty() ? QString() : query + u'&') + QStringLiteral("family=") + encoded,
                 QUrl::StrictMode);
    _get(url, [this, family, url](const QByteArray& data, const QString& error) {
        _onCss(family, url, data, error);
    });
}

void FontCatalogue::_get(const QUrl& url,
                         std::function<void(const QByteArray&, const QString&)> done) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // This timeout counts only time without progress; the deadline timer below limits the whole
    // request, however steadily data trickles in.
    request.setTransferTimeout(_timeoutMs);
    QNetworkReply* reply = _network->get(request);
    const qint64 limit = std::max<qint64>(_maxFileSize, 0);

    struct State {
        QString error;
        bool finished = false;
    };
    // Shared by the handlers below, and freed with the last of them.
    auto state = std::make_shared<State>();
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, state] {
        // The reason must be stored before abort(), because abort() emits finished at once and
        // that handler reads it.
        state->error = QStringLiteral("timed out");
        reply->abort();
    });
    deadline->start(_timeoutMs);
    auto checkSize = [reply, state, limit](qint64 received) {
        // The first recorded error wins, so an aborted reply is not aborted again. A download of
        // exactly the limit passes; one byte more ends it.
        if (received > limit && state->error.isEmpty()) {
            state->error = QStringLiteral("larger than the size limit");
            reply->abort();
        }
    };
    // A declared length over the limit ends the request before the body arrives; the progress
    // check covers replies that declare none or send more.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, checkSize] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [checkSize](qint64 received, qint64) { checkSize(received); });
    connect(reply, &QNetworkReply::finished, this, [reply, state, done = std::move(done)] {
        // The reply is still emitting its signal here, so it may only be deleted later, from the
        // event loop.
        reply->deleteLater();
        if (state->finished)
            return;
        state->finished = true;
        // An error of our own comes first, since Qt would describe the abort merely as a cancelled
        // operation.
        QString error = state->error;
        if (error.isEmpty() && reply->error() != QNetworkReply::NoError)
            error = reply->errorString();
        if (error.isEmpty()) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // The status is 0 when the reply carries no HTTP status, and that is not treated as an
            // error.
            if (status != 0 && (status < 200 || status >= 300))
                error = QStringLiteral("HTTP status %1").arg(status);
        }
        done(error.isEmpty() ? reply->readAll() : QByteArray(), error);
    });
}

void FontCatalogue::_onCss(const QString& family, const QUrl& cssUrl, const QByteArray& css,
                           const QString& error) {
    Fetch* fetch = _fetches.value(family);
    if (!fetch)
        return;
    fetch->pending = 0;
    if (!error.isEmpty()) {
        _fail(family, QStringLiteral("font list: ") + error);
        return;
    }
    if (css.size() > kMaxCssSize) {
        _fail(family, QStringLiteral("font list too large"));
        return;
    }
    // The CSS address serves as the base, so relative font URLs in the text resolve against it.
    QList<QUrl> urls = fontUrlsInCss(QString::fromUtf8(css), cssUrl);
    if (urls.size() > kMaxFiles)
        urls.resize(kMaxFiles);
    if (urls.isEmpty()) {
        _fail(family, QStringLiteral("no font files listed"));
        return;
    }
    // The full count is set before the first request, so the counter cannot reach zero while
    // requests are still being issued.
    fetch->pending = int(urls.size());
    for (int i = 0; i < urls.size(); ++i) {
        _get(urls[i], [this, family, i](const QByteArray& data, const QString& fileError) {
            _onFontFile(family, i, data, fileError);
        });
    }
}

void FontCatalogue::_onFontFile(const QString& family, int index, const QByteArray& data,
                                const QString& error) {
    Fetch* fetch = _fetches.value(family);
    if (!fetch)
        return;
    // Failed files count down as well; with three files, the third reply ends the fetch whatever
    // became of the other two.
    --fetch->pending;
    if (!error.isEmpty())
        fetch->errors.append(QStringLiteral("file %1: %2").arg(index).arg(error));
    else if (!looksLikeFontFile(data))
        fetch->errors.append(QStringLiteral("file %1: not a TrueType or OpenType font").arg(index));
    else if (!registerFont(data, family))
        fetch->errors.append(QStringLiteral("file %1: could not be loaded").arg(index));
    else
        fetch->files.append(data);
    if (fetch->pending == 0)
        _finish(family);
}

void FontCatalogue::_finish(const QString& family) {
    // Taking the record out of the hash ends the Fetching state, and the smart pointer frees it on
    // every return path.
    std::unique_ptr<Fetch> fetch(_fetches.take(family));
    if (!fetch)
        return;
    if (fetch->files.isEmpty()) {
        // The record is already out of the hash, so _fail deletes a null pointer, which does
        // nothing, while the error texts stay alive in this scope.
        _fail(family, fetch->errors.join(QStringLiteral("; ")));
        return;
    }
    // The cache takes the whole set or keeps what it had; each file is written under a
    // temporary name and renamed into place.
    if (!_cacheDir.isEmpty() && QDir().mkpath(_cacheDir)) {
        QDir dir(_cacheDir);
        // The old set may have had more faces: after five files, a new set of three would
        // otherwise leave numbers 3 and 4 behind to be loaded with it.
        for (const QString& stale :
             dir.entryList({_hashOf(family) + QStringLiteral("-*.ttf")}, QDir::Files))
            dir.remove(stale);
        // Numbers follow the list of loaded files, not the CSS: if the second of three files
        // failed, the other two are stored as 0 and 1.
        for (int i = 0; i < fetch->files.size(); ++i) {
            QSaveFile file(cacheFileFor(family, i));
            // A write failure is only logged; the fonts are already registered, so the family
            // still works in this run.
            if (!file.open(QIODevice::WriteOnly) || file.write(fetch->files[i]) < 0 ||
                !file.commit())
                qCWarning(lcFontCatalogue) << "could not cache" << family << file.errorString();
        }
    }
    // Recorded before the signals go out, so a handler that calls resolve() gets the name at once.
    _available.insert(family);
    emit familyAvailable(family);
    emit fontsChanged();
}

void FontCatalogue::_fail(const QString& family, const QString& reason) {
    delete _fetches.take(family);
    // Marked as failed before the signal, so a handler that calls resolve() does not start a new
    // download.
    _failed.insert(family);
    qCInfo(lcFontCatalogue) << "font family" << family << "is not available:" << reason;
    emit familyFailed(family, reason);
}

void FontCatalogue::unregisterDownloadedFonts() {
    for (const QList<int>& ids : std::as_const(registeredFonts()))
        for (int id : ids)
            QFontDatabase::removeApplicationFont(id);
    // The ids are no longer valid once removed, so they are forgotten along with the family names.
    registeredFonts().clear();
}

QStringList applyFontFamilies(const QString& family, const QStringList& families,
                              FontCatalogue* catalogue) {
    if (family.isEmpty() || family == kBodyChoice)
        return families;
    // Needs no catalogue, so this choice works on any thread.
    if (family == kMonoChoice)
        return monoFontFamilies();
    if (!catalogue)
        catalogue = FontCatalogue::instance();
    // The catalogue lives on the UI thread; text laid out elsewhere keeps its font.
    if (QThread::currentThread() != catalogue->thread())
        return families;
    const QString name = catalogue->resolve(family);
    if (name.isEmpty())
        return families;
    // The chosen family replaces the caller's list, and the script fallbacks follow for characters
    // it lacks.
    return QStringList{name} + fallbackFontFamilies();
}

QFont applyFont(const QString& family, QFont font, FontCatalogue* catalogue) {
    if (family.isEmpty() || family == kBodyChoice)
        return font;
    const QStringList families = applyFontFamilies(family, font.families(), catalogue);
    // Setting the list marks it as explicitly chosen in the QFont, so an unchanged list is left
    // alone.
    if (families != font.families())
        font.setFamilies(families);
    if (family == kMonoChoice)
        font.setStyleHint(QFont::Monospace);
    return font;
}
