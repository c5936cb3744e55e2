/*
 * Keeps the user's preferences in memory and mirrors them to one JSON file. Loading reads and
 * parses on a worker thread, copies the fields that fit over the defaults, and builds the store
 * object afterwards on the application's thread. Changes go through update, which marks the values
 * dirty and lets _pumpWrites run one write at a time, each with its own copy of the JSON text.
 * writeOnce and readBestCopy are two halves of one protocol: the first can leave a ".tmp" beside
 * the file, and the second adopts or drops it at the next load.
 */
#include "settings/vestrel_settings.h"

#include "platform/owned_future.h"

#include "platform/file_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString kFileName = QStringLiteral("settings.json");

// An empty folder has to stay an empty path, because QDir would take it for the working directory.
QString settingsPathIn(const QString& folder) {
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kFileName);
}

// How the text of a settings file reads as JSON. A JSON text that is valid but not an object
// (an array, a number) is left alone: only text that is not JSON at all is quarantined.
enum class JsonKind { Object, OtherValue, Invalid };

// object is filled for JsonKind::Object alone; for the other kinds it keeps what it held.
JsonKind classifyJson(const QByteArray& text, QJsonObject* object) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError) {
        if (doc.isObject()) {
            *object = doc.object();
            return JsonKind::Object;
        }
        return JsonKind::OtherValue;
    }
    // QJsonDocument only takes an object or an array at the top; a lone string, number,
    // boolean or null is still valid JSON, so try it as the only element of an array.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + text + "]", &error);
    // The size check turns away text that is JSON only inside the brackets: "1, 2" becomes an
    // array of two, and an empty file an array of none, so both count as Invalid.
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return JsonKind::OtherValue;
    return JsonKind::Invalid;
}

bool decodesAsJson(const QByteArray& text) {
    QJsonObject ignored;
    return classifyJson(text, &ignored) != JsonKind::Invalid;
}

// The best surviving copy after a write that may have stopped half way.
std::optional<QByteArray> readBestCopy(const QString& main) {
    const QString temp = main + QStringLiteral(".tmp");
    // While the main file exists it wins. A ".tmp" beside it comes from a write that did not get
    // as far as replacing it and may be cut short, so it is dropped.
    if (QFileInfo::exists(main)) {
        if (QFileInfo::exists(temp))
            fileops::removeFile(temp);
        QByteArray text;
        // A file that exists but cannot be read leads to the defaults and is neither moved nor
        // removed.
        if (!fileops::readAll(main, &text))
            return std::nullopt;
        return text;
    }
    if (QFileInfo::exists(temp)) {
        QByteArray text;
        // A lone ".tmp" is what remains when writeOnce has removed the old file and its second
        // rename failed, or when the very first write stopped. It has to parse before it becomes
        // the main file, since in the latter case it may be half written.
        if (fileops::readAll(temp, &text) && decodesAsJson(text) &&
            fileops::replaceFile(temp, main))
            return text;
        fileops::removeFile(temp);
    }
    return std::nullopt;
}

void quarantine(const QString& main, const QByteArray& text) {
    fileops::writeFlushed(main + QStringLiteral(".corrupt"), text);
    fileops::removeFile(main);
}

// Like the other read helpers, this leaves the field as it was when the key is absent (the value
// is then undefined) or has another type, so one bad entry costs only its own setting.
void readBool(const QJsonObject& map, const char* key, bool& field) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isBool())
        field = v.toBool();
}

template <typename Int> void readInt(const QJsonObject& map, const char* key, Int& field) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (!v.isDouble())
        return;
    // Fractions are cut towards zero: 2.9 reads as 2 and -2.9 as -2.
    const double d = std::trunc(v.toDouble());
    constexpr double lo = double(std::numeric_limits<Int>::min());
    constexpr double hi = double(std::numeric_limits<Int>::max());
    // Converting a double outside the range of Int is undefined, so the ends are handled before
    // the cast. For qint64, hi rounds up to 2^63, one more than the type holds, which is why the
    // test is >= and not >.
    field = d <= lo   ? std::numeric_limits<Int>::min()
            : d >= hi ? std::numeric_limits<Int>::max()
                      : Int(d);
}

void readReal(const QJsonObject& map, const char* key, double& field) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isDouble())
        field = v.toDouble();
}

void readText(const QJsonObject& map, const char* key, QString& field) {
    const QJsonValue v = map.value(QLatin1String(key));
    if (v.isString())
        field = v.toString();
}

// JSON writing by hand: the key order matters, and reals keep a fractional part ("17.0").
void appendString(QByteArray& out, const QString& text) {
    out += '"';
    // Runs over UTF-8 bytes. The bytes of a character beyond ASCII are all 0x80 or above, so they
    // match none of the cases and are copied unchanged.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendReal(QByteArray& out, double value) {
    // JSON has no NaN or infinity. readReal skips null, so such a field comes back with its
    // default.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    // to_chars gives the shortest digits that read back as the same double and ignores the locale:
    // 1.65 stays "1.65", while 17.0 gives "17" and gets ".0" below.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    const QByteArray digits(buf, int(result.ptr - buf));
    out += digits;
    if (!digits.contains('.') && !digits.contains('e'))
        out += ".0";
}

// Writes the keys in the order of the calls, whereas QJsonObject would sort them by name. It holds
// a reference to the output, which must outlive it.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(QByteArray& out) : _out(out) { _out += "{"; }
    void key(const char* name) {
        // The comma goes before each key but the first, so none is left over when close() ends the
        // object.
        _out += _first ? "\n  " : ",\n  ";
        _first = false;
        appendString(_out, QString::fromLatin1(name));
        _out += ": ";
    }
    // Text must be passed as a QString: a string literal would pick this bool overload, since a
    // pointer converts to bool more readily than to a class.
    void field(const char* name, bool v) { key(name), _out += v ? "true" : "false"; }
    void field(const char* name, int v) { key(name), _out += QByteArray::number(v); }
    void field(const char* name, qint64 v) { key(name), _out += QByteArray::number(v); }
    void field(const char* name, double v) { key(name), appendReal(_out, v); }
    void field(const char* name, const QString& v) { key(name), appendString(_out, v); }
    void close() { _out += _first ? "}" : "\n}"; }

private:
    QByteArray& _out;
    bool _first = true;
};

} // namespace

QString VestrelSettings::defaultFolder() {
    // Qt derives this path from the application's name, which must therefore be set before the
    // first load.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

VestrelSettings::VestrelSettings(const SettingsValues& values, const QString& file, QObject* parent)
    : QObject(parent), SettingsValues(values), _file(file) {
    // path and json are captured by value, because the worker may run after the caller's
    // references are gone.
    _writer = [](const QString& path, const QByteArray& json) {
        return QtConcurrent::run([path, json] { writeOnce(path, json); });
    };
}

QFuture<std::shared_ptr<VestrelSettings>> VestrelSettings::load(const QString& folder) {
    const QString resolved = folder.isEmpty() ? defaultFolder() : folder;
    // The worker returns plain values only. The store is a QObject and belongs to the thread that
    // creates it, so it is made in the continuation.
    return QtConcurrent::run([resolved] { return readFolder(resolved); })
        .then(QCoreApplication::instance(), [resolved](const SettingsValues& values) {
            return std::make_shared<VestrelSettings>(values, settingsPathIn(resolved));
        });
}

SettingsValues VestrelSettings::readFolder(const QString& folder) {
    SettingsValues values;
    const QString main = settingsPathIn(folder);
    if (main.isEmpty())
        return values;
    const std::optional<QByteArray> text = readBestCopy(main);
    if (!text)
        return values;
    QJsonObject map;
    switch (classifyJson(*text, &map)) {
    case JsonKind::Object:
        apply(values, map);
        break;
    case JsonKind::Invalid:
        quarantine(main, *text);
        break;
    // The file is left as it is and the defaults apply; the next successful write replaces it.
    case JsonKind::OtherValue:
        break;
    }
    return values;
}

void VestrelSettings::apply(SettingsValues& v, const QJsonObject& map) {
    readText(map, "theme", v.theme);
    // A file without a version counts as version 1. The renaming needs the theme read first and is
    // limited to old files, so a "Midnight" in a version 2 file stays.
    int version = 1;
    readInt(map, "version", version);
    if (version < 2 && v.theme == QLatin1String("Midnight"))
        v.theme = QStringLiteral("Indie Dark");
    readBool(map, "followSystemDarkMode", v.followSystemDarkMode);
    readText(map, "bodyFont", v.bodyFont);
    readText(map, "headingFont", v.headingFont);
    readText(map, "codeFont", v.codeFont);
    readReal(map, "fontSize", v.fontSize);
    readReal(map, "lineHeight", v.lineHeight);
    readBool(map, "syntaxHighlighting", v.syntaxHighlighting);
    readBool(map, "autoSave", v.autoSave);
    readInt(map, "autoSaveDelay", v.autoSaveDelay);
    readBool(map, "smartPunctuation", v.smartPunctuation);
    readBool(map, "spellCheck", v.spellCheck);
    readText(map, "spellCheckLanguage", v.spellCheckLanguage);
    readText(map, "transliterationLanguage", v.transliterationLanguage);
    readBool(map, "syncEnabled", v.syncEnabled);
    readText(map, "syncVaultPath", v.syncVaultPath);
    readText(map, "syncDeviceName", v.syncDeviceName);
    readText(map, "syncFolderId", v.syncFolderId);
    readText(map, "syncFolderName", v.syncFolderName);
    readInt(map, "lastSyncEpochMs", v.lastSyncEpochMs);
    readBool(map, "enableMath", v.enableMath);
    readBool(map, "enableDiagrams", v.enableDiagrams);
    readBool(map, "enableHighlight", v.enableHighlight);
    readBool(map, "enableWikiLinks", v.enableWikiLinks);
    readBool(map, "enableFootnotes", v.enableFootnotes);
    readBool(map, "showLineNumbers", v.showLineNumbers);
    readBool(map, "showWordCount", v.showWordCount);
    readBool(map, "showReadingTime", v.showReadingTime);
    readReal(map, "contentMaxWidth", v.contentMaxWidth);
}

// The keys must match those in apply: one that stands in only one of the two is lost between runs.
QByteArray VestrelSettings::toJson() const {
    QByteArray out;
    JsonObjectWriter w(out);
    w.field("version", fileVersion);
    w.field("theme", theme);
    w.field("followSystemDarkMode", followSystemDarkMode);
    w.field("bodyFont", bodyFont);
    w.field("headingFont", headingFont);
    w.field("codeFont", codeFont);
    w.field("fontSize", fontSize);
    w.field("lineHeight", lineHeight);
    w.field("syntaxHighlighting", syntaxHighlighting);
    w.field("autoSave", autoSave);
    w.field("autoSaveDelay", autoSaveDelay);
    w.field("smartPunctuation", smartPunctuation);
    w.field("spellCheck", spellCheck);
    w.field("spellCheckLanguage", spellCheckLanguage);
    w.field("transliterationLanguage", transliterationLanguage);
    w.field("syncEnabled", syncEnabled);
    w.field("syncVaultPath", syncVaultPath);
    w.field("syncDeviceName", syncDeviceName);
    w.field("syncFolderId", syncFolderId);
    w.field("syncFolderName", syncFolderName);
    w.field("lastSyncEpochMs", lastSyncEpochMs);
    w.field("enableMath", enableMath);
    w.field("enableDiagrams", enableDiagrams);
    w.field("enableHighlight", enableHighlight);
    w.field("enableWikiLinks", enableWikiLinks);
    w.field("enableFootnotes", enableFootnotes);
    w.field("showLineNumbers", showLineNumbers);
    w.field("showWordCount", showWordCount);
    w.field("showReadingTime", showReadingTime);
    w.field("contentMaxWidth", contentMaxWidth);
    w.close();
    return out;
}

void VestrelSettings::writeOnce(const QString& settingsPath, const QByteArray& json) {
    if (settingsPath.isEmpty())
        return;
    if (!QDir().mkpath(QFileInfo(settingsPath).absolutePath()))
        return;
    // A sibling in the same folder keeps the rename within one volume, and the old file is not
    // touched before the new bytes are written out.
    const QString temp = settingsPath + QStringLiteral(".tmp");
    if (!fileops::writeFlushed(temp, json))
        return;
    if (fileops::replaceFile(temp, settingsPath))
        return;
    // A refused replace: clear the way and try once more. If that fails too the ".tmp" copy
    // holds the new settings and is adopted at the next start.
    if (QFileInfo::exists(settingsPath) && !fileops::removeFile(settingsPath))
        return;
    fileops::replaceFile(temp, settingsPath);
}

void VestrelSettings::update(const std::function<void()>& mutate) {
    // Listeners of changed() see the new values. _persist comes last, so fields that a listener
    // sets directly are in the snapshot too. Each call asks for a write, even if mutate changed
    // nothing.
    mutate();
    emit changed();
    _persist();
}

QFuture<void> VestrelSettings::whenWritten() const {
    if (!_writing)
        return QtFuture::makeReadyFuture();
    return _idle->future();
}

QFuture<void> VestrelSettings::_persist() {
    _dirty = true;
    // The write now running took its snapshot earlier; _dirty makes the loop go round once more,
    // and callers share the one future that finishes after that.
    if (_writing)
        return _idle->future();
    _writing = true;
    _idle = std::make_shared<QPromise<void>>();
    _idle->start();
    // Taken before pumping: without a file the loop finishes (and drops _idle) at once.
    QFuture<void> idle = _idle->future();
    _pumpWrites();
    return idle;
}

void VestrelSettings::_pumpWrites() {
    if (!_dirty) {
        _writing = false;
        // The state is reset and _idle moved out before finish(), because a continuation may run
        // at once and call update, which then has to find the store idle and make a new promise.
        const auto idle = std::move(_idle);
        idle->finish();
        return;
    }
    // Cleared before the snapshot: an update during the write sets it again, while clearing it
    // afterwards would lose that update.
    _dirty = false;
    // With no file to write, the second call finds _dirty false and finishes the promise.
    if (_file.isEmpty()) {
        _pumpWrites();
        return;
    }
    // Each write takes its snapshot now; updates during it only set _dirty.
    onOwner(this, _writer(_file, toJson())).then([this] { _pumpWrites(); }).onFailed([this] {
        // A failed write is not repeated by itself: the loop goes on, and whenWritten resolves all
        // the same. The next update writes the full values again.
        _pumpWrites();
    });
}
