#include "sync/sync_index.h"

#include "platform/file_ops.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

// A member that is missing or null reads as the empty string; any other non-string fails.
bool readText(const QJsonObject& object, const char* key, QString* out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        out->clear();
        return true;
    }
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

// A JSON string literal for text, with the escapes JSON needs.
QByteArray jsonString(const QString& text) {
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// The member names of the top-level "files" object in the order the text has them (the text is
// known to be valid JSON). Keys are decoded through the JSON parser, escapes included.
QStringList filesMemberOrder(const QString& text) {
    QStringList order;
    const qsizetype filesAt = text.indexOf(QStringLiteral("\"files\""));
    if (filesAt < 0)
        return order;
    int depth = 0;
    bool expectKey = false;
    for (qsizetype i = text.indexOf(QLatin1Char('{'), filesAt); i >= 0 && i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{')) {
            ++depth;
            expectKey = depth == 1;
        } else if (c == QLatin1Char('}')) {
            if (--depth == 0)
                break;
        } else if (c == QLatin1Char(',') && depth == 1) {
            expectKey = true;
        } else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j) != QLatin1Char('"'))
                j += text.at(j) == QLatin1Char('\\') ? 2 : 1;
            if (expectKey && depth == 1) {
                const QJsonDocument key =
                    QJsonDocument::fromJson(("[" + text.mid(i, j - i + 1) + "]").toUtf8());
                if (key.isArray())
                    order.append(key.array().at(0).toString());
                expectKey = false;
            }
            i = j;
        }
    }
    return order;
}

} // namespace

IndexEntry IndexEntry::fromJson(const QJsonObject& object) {
    IndexEntry entry;
    readText(object, "driveId", &entry.driveId);
    readText(object, "md5", &entry.md5);
    return entry;
}

QJsonObject IndexEntry::toJson() const {
    // QJsonObject sorts its keys; "driveId" sorts before "md5", the order the file uses.
    return QJsonObject{{QStringLiteral("driveId"), driveId}, {QStringLiteral("md5"), md5}};
}

SyncIndex::~SyncIndex() {
    if (_writer)
        _writer->waitForDone();
}

std::shared_ptr<SyncIndex> SyncIndex::loadSync(const QString& folder) {
    if (folder.isEmpty())
        return std::make_shared<SyncIndex>();
    auto index = std::make_shared<SyncIndex>(QDir(folder).filePath(QLatin1String(fileName)));
    if (!QFileInfo::exists(index->_filePath))
        return index;
    QByteArray bytes;
    if (!fileops::readAll(index->_filePath, &bytes))
        return index;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return index;
    const QJsonValue files = document.object().value(QStringLiteral("files"));
    if (files.isUndefined())
        return index;
    if (!files.isObject())
        return index;
    const QJsonObject map = files.toObject();
    // QJsonObject iterates in sorted order; the entries keep the order of the file.
    QStringList order = filesMemberOrder(QString::fromUtf8(bytes));
    if (order.size() != map.size())
        order = map.keys(); // the scan disagreed; fall back to the sorted order
    for (const QString& key : std::as_const(order)) {
        const QJsonValue value = map.value(key);
        if (!value.isObject())
            return index;
        const QJsonObject object = value.toObject();
        IndexEntry entry;
        if (!readText(object, "driveId", &entry.driveId) || !readText(object, "md5", &entry.md5))
            return index;
        index->set(key, entry);
    }
    return index;
}

QFuture<std::shared_ptr<SyncIndex>> SyncIndex::load(const QString& folder) {
    QString resolved = folder;
    if (resolved.isEmpty())
        resolved = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QtConcurrent::run([resolved] { return loadSync(resolved); });
}

const IndexEntry* SyncIndex::find(const QString& path) const {
    const auto it = _entries.constFind(path);
    return it == _entries.constEnd() ? nullptr : &it.value();
}

void SyncIndex::set(const QString& path, IndexEntry entry) {
    auto it = _entries.find(path);
    if (it == _entries.end()) {
        _order.append(path);
        _entries.insert(path, std::move(entry));
    } else {
        *it = std::move(entry);
    }
}

void SyncIndex::remove(const QString& path) {
    if (_entries.remove(path))
        _order.removeOne(path);
}

QByteArray SyncIndex::toJson() const {
    // Written by hand: the member order ("version" first, entries in map order) matters.
    QByteArray out = "{\"version\":1,\"files\":{";
    bool first = true;
    for (const QString& path : _order) {
        const IndexEntry& entry = _entries[path];
        if (!first)
            out += ',';
        first = false;
        out += jsonString(path);
        out += ":{\"driveId\":";
        out += jsonString(entry.driveId);
        out += ",\"md5\":";
        out += jsonString(entry.md5);
        out += '}';
    }
    out += "}}";
    return out;
}

QFuture<void> SyncIndex::save() {
    if (_filePath.isEmpty()) {
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    if (!_writer) {
        // Created here, on the thread that saves, rather than where the index was loaded.
        _writer = std::make_unique<QThreadPool>();
        _writer->setMaxThreadCount(1);
    }
    const QString path = _filePath;
    const QByteArray bytes = toJson();
    // A sync that changed nothing does not rewrite (and flush) the same bytes again.
    if (bytes == _lastWritten && QFileInfo::exists(path)) {
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }
    _lastWritten = bytes;
    return QtConcurrent::run(_writer.get(), [path, bytes] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString temp = path + QStringLiteral(".tmp");
        if (fileops::writeFlushed(temp, bytes))
            fileops::replaceFile(temp, path);
        else
            fileops::removeFile(temp);
    });
}

QFuture<void> SyncIndex::clear() {
    _order.clear();
    _entries.clear();
    return save();
}
