/*
 * Loads the embedded font files into the font database once per process and builds fonts whose
 * family lists end with the script fallbacks. One static asset table feeds both the registration
 * and the path getters, and two of those getters pick entries by position, so the table's order
 * matters. Registration tries the embedded bytes first and turns to a copy renamed in memory when
 * those will not do. The font builders run the registration themselves, so their callers need only
 * a QGuiApplication.
 */
#include "theme/application_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QResource>

#include <algorithm>
#include <optional>

Q_LOGGING_CATEGORY(lcFonts, "yorv.fonts")

namespace {
const QString kAssetRoot = QStringLiteral(":/assets/fonts/");

// Each name serves as family, folder and file stem at once: "NotoSansTamil" leads to
// "NotoSansTamil/NotoSansTamil-Regular.ttf" under the asset root. A name that differs from its
// folder or file would be reported as a missing font.
const QStringList& fallbackNames() {
    static const QStringList names{
        QStringLiteral("NotoSansDevanagari"), QStringLiteral("NotoSansBengali"),
        QStringLiteral("NotoSansGujarati"),   QStringLiteral("NotoSansGurmukhi"),
        QStringLiteral("NotoSansKannada"),    QStringLiteral("NotoSansMalayalam"),
        QStringLiteral("NotoSansOriya"),      QStringLiteral("NotoSansTamil"),
        QStringLiteral("NotoSansTelugu"),     QStringLiteral("NotoNastaliqUrdu"),
        QStringLiteral("NotoSansOlChiki"),    QStringLiteral("NotoSansMeeteiMayek"),
    };
    return names;
}

} // namespace

const QStringList& fallbackFontFamilies() {
    return fallbackNames();
}

const std::vector<FontAsset>& applicationFontAssets() {
    static const std::vector<FontAsset> assets = [] {
        const QString body = QString::fromLatin1(kBodyFontFamily);
        const QString mono = QString::fromLatin1(kMonoFontFamily);
        // Positions 0 and 2 are fixed: bodyFontAsset() and monoFontAsset() index them directly, so
        // new faces belong after the first three entries.
        std::vector<FontAsset> list{
            {body, kAssetRoot + QStringLiteral("Inter/Inter-Variable.ttf")},
            {body, kAssetRoot + QStringLiteral("Inter/Inter-Italic-Variable.ttf")},
            {mono, kAssetRoot + QStringLiteral("JetBrainsMono/JetBrainsMono-Variable.ttf")},
            {mono, kAssetRoot + QStringLiteral("JetBrainsMono/JetBrainsMono-Bold.ttf")},
            {mono, kAssetRoot + QStringLiteral("JetBrainsMono/JetBrainsMono-Italic.ttf")},
            {mono, kAssetRoot + QStringLiteral("JetBrainsMono/JetBrainsMono-BoldItalic.ttf")},
            // Static heavier faces: the variable face is only registered at its default weight.
            {body, kAssetRoot + QStringLiteral("Inter/Inter-SemiBold.otf")},
            {body, kAssetRoot + QStringLiteral("Inter/Inter-Bold.otf")},
            {body, kAssetRoot + QStringLiteral("Inter/Inter-ExtraBold.otf")},
            {body, kAssetRoot + QStringLiteral("Inter/Inter-BoldItalic.otf")},
        };
        for (const QString& family : fallbackNames())
            list.push_back(
                {family, kAssetRoot + family + u'/' + family + QStringLiteral("-Regular.ttf")});
        return list;
    }();
    return assets;
}

QString bodyFontAsset() {
    return applicationFontAssets()[0].resourcePath;
}

QString monoFontAsset() {
    return applicationFontAssets()[2].resourcePath;
}

QStringList fallbackFontAssets() {
    QStringList paths;
    // Filtering the full table keeps the fallback order, because the table appends these families
    // in that order.
    for (const FontAsset& asset : applicationFontAssets()) {
        if (fallbackNames().contains(asset.family))
            paths << asset.resourcePath;
    }
    return paths;
}

namespace {

// An asset's data under its family name: a copy renamed here; empty where the file is missing
// or could not be renamed.
QByteArray renamedCopy(const FontAsset& asset) {
    QFile file(asset.resourcePath);
    return file.open(QIODevice::ReadOnly) ? fontDataWithFamily(file.readAll(), asset.family)
                                          : QByteArray();
}

// An asset's embedded bytes, not copied: the build embeds each font uncompressed and already
// under its family, and the font database then reads only some of their pages (megabytes stay
// out of memory). Empty when the resource is missing or compressed.
QByteArray embeddedData(const FontAsset& asset) {
    const QResource resource(asset.resourcePath);
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
        return {};
    // The array only points at the resource's memory, which stays in place after the local
    // QResource is gone because the data is built into the program.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
}

} // namespace

bool registerApplicationFonts() {
    static QMutex mutex;
    static std::optional<bool> result;
    // The lock is held for the whole load, so a second thread asking meanwhile waits and then gets
    // the stored result instead of registering the files again.
    QMutexLocker lock(&mutex);
    if (result)
        return *result;
    // This return leaves result unset, so a call made after the application object exists still
    // loads the fonts.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qCWarning(lcFonts) << "fonts need a QGuiApplication";
        return false;
    }
    bool allRegistered = true;
    for (const FontAsset& asset : applicationFontAssets()) {
        const QByteArray embedded = embeddedData(asset);
        // Empty bytes can also mean a compressed resource, so the file counts as missing only if
        // it does not exist either.
        if (embedded.isEmpty() && !QFile::exists(asset.resourcePath)) {
            qCWarning(lcFonts) << "missing font" << asset.resourcePath;
            allRegistered = false;
            continue;
        }
        int id = embedded.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(embedded);
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(asset.family)) {
            // Compressed or under its own name (a build without the renaming step): renamed here.
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            const QByteArray copy = renamedCopy(asset);
            id = copy.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(copy);
        }
        // Checks whichever attempt came last; one bad file is logged and the loop goes on with the
        // others.
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(asset.family)) {
            qCWarning(lcFonts) << "could not register" << asset.resourcePath << "as"
                               << asset.family;
            allRegistered = false;
        }
    }
    // A failure is remembered too, so later calls return false without another attempt.
    result = allRegistered;
    return allRegistered;
}

QStringList bodyFontFamilies() {
    return QStringList{QString::fromLatin1(kBodyFontFamily)} + fallbackNames();
}

QStringList monoFontFamilies() {
    return QStringList{QString::fromLatin1(kMonoFontFamily)} + fallbackNames();
}

namespace {
QFont fontOf(const QStringList& families, qreal pixelSize) {
    registerApplicationFonts();
    QFont font;
    font.setFamilies(families);
    // Rounds to whole pixels with a floor of 1, since QFont refuses sizes of zero or less: 13.5
    // becomes 14, and 0.3 rounds to 0 and is raised to 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}
} // namespace

QFont bodyFont(qreal pixelSize) {
    return fontOf(bodyFontFamilies(), pixelSize);
}

QFont monoFont(qreal pixelSize) {
    QFont font = fontOf(monoFontFamilies(), pixelSize);
    // The hint steers Qt to a fixed-pitch substitute if the named family cannot be found.
    font.setStyleHint(QFont::Monospace);
    return font;
}
