#pragma once

#include "editor/controllers/document_controller.h"
#include "editor_core/document/blocks.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DocumentController;

// [start, end) pairs of UTF-16 offsets, end exclusive.
using FindRanges = QList<QPair<int, int>>;

// One match: the block, and [start, end) in the block's Markdown source after NFC
// normalisation.
struct FindHit {
    QString blockId;
    int start = 0;
    int end = 0;
    // The block's position in the document the hit was found in.
    qsizetype blockIndex = -1;

    bool operator==(const FindHit& other) const {
        return blockId == other.blockId && start == other.start && end == other.end;
    }
};

struct FindOptions {
    QString pattern;
    bool useRegex = false;
    bool caseSensitive = false;
    bool wholeWord = false;

    bool operator==(const FindOptions&) const = default;
};

// A compiled search pattern (PCRE2 on UTF-16 text, Unicode classes, JIT). Immutable and shared
// between threads: every Matcher brings its own match data, match limit and JIT stack, so one
// pattern may run on several threads at once. A pattern that backtracks without end stops at the
// match limit instead of holding its thread.
class FindPattern {
public:
    // Steps one match attempt may take. Ordinary patterns need a few thousand on the longest
    // block; "(a+)+$" over a run of 30 "a" needs billions.
    static constexpr unsigned kMatchLimit = 2'000'000;
    static constexpr int kJitStackBytes = 1024 * 1024;

    struct Built {
        // None for an empty pattern or one that does not compile.
        std::shared_ptr<const FindPattern> pattern;
        // PCRE2's message when the pattern does not compile, else empty.
        QString error;
    };

    // The pattern as handed to the engine: plain text normalised to NFC and escaped so that
    // every character stands for itself, regular expressions as written, then the whole-word
    // wrapper.
    static QString source(const FindOptions& options);
    // Compiles the options' pattern: Unicode-aware, the start and end anchors only at the ends of
    // the subject, "." never across a line break, case-insensitive unless asked otherwise.
    static Built build(const FindOptions& options);

    ~FindPattern();
    FindPattern(const FindPattern&) = delete;
    FindPattern& operator=(const FindPattern&) = delete;

    enum class Status { ok, tooComplex };

    // Runs the pattern on one thread; not shared between threads.
    class Matcher {
    public:
        explicit Matcher(std::shared_ptr<const FindPattern> pattern);
        ~Matcher();
        Matcher(const Matcher&) = delete;
        Matcher& operator=(const Matcher&) = delete;

        // Appends every non-empty match in text, left to right; after an empty match the
        // search goes on one character further. Invalid UTF-16 (a lone surrogate) never
        // matches and is no error. tooComplex when an attempt reached the match limit (out then
        // holds the matches found before it).
        Status findAll(QStringView text, FindRanges& out);

    private:
        std::shared_ptr<const FindPattern> _pattern;
        struct Scratch;
        std::unique_ptr<Scratch> _scratch;
    };

private:
    explicit FindPattern(void* code) : _code(code) {}
    void* _code; // pcre2_code_16
};

// The find state of one tab: the options, the hits in document order and the current hit.
// Searches never run on the UI thread: each change of the options or the document starts one on
// a worker over the immutable block list, and a newer search cancels the older one between
// blocks. Results of an older search, or of an older revision of the document, are dropped.
// While a search runs the counter keeps its value, and steps or a replace asked for meanwhile
// run when its result arrives.
class FindController : public QObject {
    Q_OBJECT
public:
    using RevealOperation = std::function<void(const QString& blockId, int offset)>;

    struct Update {
        std::optional<QString> pattern = std::nullopt;
        std::optional<bool> useRegex = std::nullopt;
        std::optional<bool> caseSensitive = std::nullopt;
        std::optional<bool> wholeWord = std::nullopt;
    };

    static inline const QString kTooComplexText =
        QStringLiteral("Search stopped: pattern too complex");

    FindController(DocumentController* document, RevealOperation reveal, QObject* parent = nullptr);
    ~FindController() override;

    DocumentController* document() const { return _document; }
    const FindOptions& options() const { return _options; }
    const QString& pattern() const { return _options.pattern; }
    bool useRegex() const { return _options.useRegex; }
    bool caseSensitive() const { return _options.caseSensitive; }
    bool wholeWord() const { return _options.wholeWord; }

    // Runs before every search, step or replace: the shell commits pending edits of a source
    // field here, so that the document holds what the user sees.
    void setBeforeAction(std::function<void()> hook) { _beforeAction = std::move(hook); }

    // Sets the values given, keeps the others, and searches again.
    void update(const Update& changes);
    void next();
    void prev();
    void replaceCurrent(const QString& replacement);
    void replaceAll(const QString& replacement);

    int matchCount() const { return int(_hits.size()); }
    // 0 without hits, else the current hit's number counting from 1.
    int currentDisplay() const { return _hits.isEmpty() ? 0 : _current + 1; }
    int current() const { return _current; }
    const QList<FindHit>& hits() const { return _hits; }
    std::optional<FindHit> currentHit() const;
    std::optional<QString> currentHitBlockId() const;
    // The pattern of the last search; none when it is empty or does not compile.
    const std::shared_ptr<const FindPattern>& compiledPattern() const { return _compiled; }
    // The line under the find field: "Invalid pattern: " + the engine's message, or
    // kTooComplexText; empty when all is well.
    const QString& errorText() const { return _error; }
    // A search (or a replace of all hits) is under way.
    bool searching() const { return _searching || _replacingAll; }

    // The hits to paint on a rendered paragraph or heading: [start, end) in its plainText.
    // Empty for other blocks and for blocks without hits.
    FindRanges overlayHits(const QString& blockId) const { return _overlay.value(blockId); }
    const QHash<QString, FindRanges>& overlay() const { return _overlay; }
    // The block whose hits are painted in the stronger colour.
    bool isCurrentHitBlock(const QString& blockId) const {
        return _current >= 0 && _hits[_current].blockId == blockId;
    }

    // The first hit in the block at or after offset, else the first hit of a later block, else
    // 0 (wrapping to the top); -1 without hits.
    int _firstHitAtOrAfter(const QString& blockId, int offset) const;

    // Stops listening to the document and cancels what runs.
    void dispose();

    // Searches queued or running on the worker, across all controllers.
    static int runningSearches();

signals:
    void changed();
    // The overlay of these blocks changed: other hits, or another colour.
    void overlayChanged(const QStringList& blockIds);
    // A search result was taken in (the hits, the counter and the overlay are up to date).
    void searchFinished();

private:
    // One hit on (delta 1) or back (delta -1), wrapping around.
    void _step(int delta);
    struct Result;
    void _startSearch();
    void _accept(quint64 generation, const Result& result);
    void _acceptReplaceAll(quint64 generation, const QString& replacement, int attempt,
                           const Result& result);
    void _startReplaceAll(const QString& replacement, int attempt);
    void _setOverlay(QHash<QString, FindRanges> overlay, const std::optional<QString>& oldCurrent);
    void _reveal();
    void _clearResults();
    void _runBefore();

    QPointer<DocumentController> _document;
    RevealOperation _revealOperation;
    std::function<void()> _beforeAction;
    FindOptions _options;
    QList<FindHit> _hits;
    int _current = -1;
    std::shared_ptr<const FindPattern> _compiled;
    QString _error;
    QHash<QString, FindRanges> _overlay;
    qint64 _hitsRevision = -1;

    bool _replacing = false;
    bool _searching = false;
    bool _replacingAll = false;
    bool _disposed = false;
    quint64 _generation = 0;
    quint64 _replaceGeneration = 0;
    std::shared_ptr<std::atomic_bool> _cancel;
    std::shared_ptr<std::atomic_bool> _cancelReplace;
    // The hit that was current when the running search started.
    std::optional<FindHit> _remembered;
    // Where the current hit goes once the running search ends (after a replace).
    std::optional<QPair<QString, int>> _anchor;
    bool _revealAfterSearch = false;
    QList<std::function<void()>> _afterSearch;

    class SourceCache;
    static std::shared_ptr<SourceCache> _cacheFor(DocumentController* document);
    std::shared_ptr<SourceCache> _cache;
};
