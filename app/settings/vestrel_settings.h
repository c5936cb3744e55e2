#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>

class QJsonObject;

// The user's preferences as plain values. Field order is the order of keys in the file.
struct SettingsValues {
    QString theme = QStringLiteral("Indie Dark");
    bool followSystemDarkMode = false;
    QString bodyFont = QStringLiteral("Inter");
    QString headingFont = QStringLiteral("Inter");
    QString codeFont = QStringLiteral("JetBrains Mono");
    double fontSize = 17.0;
    double lineHeight = 1.65;
    bool syntaxHighlighting = true;
    bool autoSave = true;
    int autoSaveDelay = 2;
    bool smartPunctuation = false;
    bool spellCheck = false;
    QString spellCheckLanguage = QStringLiteral("en");
    QString transliterationLanguage = QStringLiteral("off");
    bool syncEnabled = false;
    QString syncVaultPath;
    QString syncDeviceName;
    QString syncFolderId;
    QString syncFolderName;
    qint64 lastSyncEpochMs = 0;
    bool enableMath = true;
    bool enableDiagrams = true;
    bool enableHighlight = true;
    bool enableWikiLinks = true;
    bool enableFootnotes = true;
    bool showLineNumbers = false;
    bool showWordCount = true;
    bool showReadingTime = true;
    double contentMaxWidth = 720.0;

    bool operator==(const SettingsValues&) const = default;
};

// The settings store: one instance for the whole run, living on the UI thread. Loading never
// fails; writes are atomic (a ".tmp" sibling renamed over "settings.json") and coalesced, so
// however many updates arrive during a write, at most one more write follows it.
class VestrelSettings : public QObject, public SettingsValues {
    Q_OBJECT
public:
    // Performs one write of the given bytes to the settings path; runs off the UI thread by
    // default. Tests replace it to observe or delay writes.
    using Writer = std::function<QFuture<void>(const QString& settingsPath, const QByteArray& json)>;

    static constexpr int fileVersion = 2;

    // Loads from the per-user application-support folder, or from folder when one is given.
    // An empty folder after resolution means no file: defaults, and nothing is ever written.
    static QFuture<std::shared_ptr<VestrelSettings>> load(const QString& folder = QString());

    // The folder the platform gives for per-user application data.
    static QString defaultFolder();

    explicit VestrelSettings(const SettingsValues& values = {}, const QString& file = {},
                             QObject* parent = nullptr);

    // Runs mutate (which assigns fields), notifies, then starts a write without waiting for it.
    void update(const std::function<void()>& mutate);

    // The settings file, empty when none.
    QString filePath() const { return _file; }

    // Resolves when no write is running or pending.
    QFuture<void> whenWritten() const;

    void setWriterForTesting(Writer writer) { _writer = std::move(writer); }

    // The file's content for the current values: "version" first, then every field in order.
    QByteArray toJson() const;

    // The default writer: the ".tmp" sibling written and flushed, then renamed over the file;
    // when the rename is refused, the old file is removed and the rename tried again. Failures
    // are silent: the previous file stays until the rename, a leftover ".tmp" is repaired at load.
    static void writeOnce(const QString& settingsPath, const QByteArray& json);

    // Reads a settings folder as load() does, synchronously (used by load on a worker thread).
    static SettingsValues readFolder(const QString& folder);

    // Fields take the map's values where their JSON type fits; older theme names migrate.
    static void apply(SettingsValues& values, const QJsonObject& map);

signals:
    void changed();

private:
    QFuture<void> _persist();
    void _pumpWrites();

    QString _file;
    Writer _writer;
    bool _dirty = false;
    bool _writing = false;
    std::shared_ptr<QPromise<void>> _idle;
};
