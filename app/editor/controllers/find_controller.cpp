#include "editor/controllers/find_controller.h"

#include "editor/controllers/document_controller.h"
#include "editor_core/editing/block_edit.h"
#include "platform/owned_future.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QCoreApplication>
#include <QPromise>
#include <QThreadPool>

#include <mutex>
#include <utility>
#include <vector>

namespace {

pcre2_code_16* code(void* p) {
    return static_cast<pcre2_code_16*>(p);
}

bool isLimitError(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
           rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

QString nfc(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

// Every character stands for itself: ASCII punctuation, symbols and spaces get a backslash,
// which the engine always reads as "this character, literally"; letters and digits must not
// (they would become escapes), and nothing outside ASCII is special.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                           (u >= 'A' && u <= 'Z') || u == '_';
        if (!plain && u >= 0x20 && u != 0x7F)
            out += QLatin1Char('\\');
        else if (!plain) {
            // Control characters are written as code points.
            out += QStringLiteral("\\x{%1}").arg(int(u), 0, 16);
            continue;
        }
        out += c;
    }
    return out;
}

// The worker that runs every search: one thread, so a new search waits for the old one to
// notice its cancellation, and searches never compete with each other for the cores.
QThreadPool* searchPool() {
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        pool->setObjectName(QStringLiteral("findWorker"));
    }
    return pool;
}

std::atomic_int runningCount{0};

} // namespace

// ---------------------------------------------------------------------------------------------
// FindPattern

QString FindPattern::source(const FindOptions& options) {
    QString pattern = options.useRegex ? options.pattern : escaped(nfc(options.pattern));
    if (options.wholeWord)
        pattern = QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + pattern +
                  QStringLiteral(")(?![\\p{L}\\p{N}_])");
    return pattern;
}

FindPattern::Built FindPattern::build(const FindOptions& options) {
    if (options.pattern.isEmpty())
        return {};
    const QString pattern = source(options);
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY;
    if (!options.caseSensitive)
        flags |= PCRE2_CASELESS;
    pcre2_compile_context_16* context = pcre2_compile_context_create_16(nullptr);
    // "." stops at every kind of line break, not only "\n".
    pcre2_set_newline_16(context, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code_16* compiled =
        pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()),
                         PCRE2_SIZE(pattern.size()), flags, &error, &errorOffset, context);
    pcre2_compile_context_free_16(context);
    if (!compiled) {
        PCRE2_UCHAR16 buffer[256];
        const int length = pcre2_get_error_message_16(error, buffer, 256);
        Built built;
        built.error = length > 0
                          ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length)
                          : QStringLiteral("error %1").arg(error);
        return built;
    }
    // Without JIT (an unsupported machine) the interpreter runs the same pattern, slower.
    pcre2_jit_compile_16(compiled, PCRE2_JIT_COMPLETE);
    Built built;
    built.pattern = std::shared_ptr<const FindPattern>(new FindPattern(compiled));
    return built;
}

FindPattern::~FindPattern() {
    pcre2_code_free_16(code(_code));
}

struct FindPattern::Matcher::Scratch {
    pcre2_match_data_16* data = nullptr;
    pcre2_match_context_16* context = nullptr;
    pcre2_jit_stack_16* stack = nullptr;
};

FindPattern::Matcher::Matcher(std::shared_ptr<const FindPattern> pattern)
    : _pattern(std::move(pattern)), _scratch(std::make_unique<Scratch>()) {
    _scratch->data = pcre2_match_data_create_from_pattern_16(code(_pattern->_code), nullptr);
    _scratch->context = pcre2_match_context_create_16(nullptr);
    pcre2_set_match_limit_16(_scratch->context, kMatchLimit);
    _scratch->stack = pcre2_jit_stack_create_16(32 * 1024, kJitStackBytes, nullptr);
    if (_scratch->stack)
        pcre2_jit_stack_assign_16(_scratch->context, nullptr, _scratch->stack);
}

FindPattern::Matcher::~Matcher() {
    pcre2_jit_stack_free_16(_scratch->stack);
    pcre2_match_context_free_16(_scratch->context);
    pcre2_match_data_free_16(_scratch->data);
}

FindPattern::Status FindPattern::Matcher::findAll(QStringView text, FindRanges& out) {
    // An empty (or null) text still needs a subject pointer.
    static const char16_t empty[1] = {0};
    const auto* subject = reinterpret_cast<PCRE2_SPTR16>(text.isEmpty() ? empty : text.utf16());
    const auto length = PCRE2_SIZE(text.size());
    PCRE2_SIZE offset = 0;
    while (offset <= length) {
        const int rc = pcre2_match_16(code(_pattern->_code), subject, length, offset, 0,
                                      _scratch->data, _scratch->context);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            return isLimitError(rc) ? Status::tooComplex : Status::ok;
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer_16(_scratch->data);
        const PCRE2_SIZE start = vector[0];
        const PCRE2_SIZE end = vector[1];
        if (end > start) {
            out.append({int(start), int(end)});
            offset = end;
            continue;
        }
        // An empty match (or a \K past the end): go on one character further.
        PCRE2_SIZE next = std::max(start, end);
        if (next >= length)
            break;
        next += (text[qsizetype(next)].isHighSurrogate() && next + 1 < length &&
                 text[qsizetype(next + 1)].isLowSurrogate())
                    ? 2
                    : 1;
        offset = std::max(next, offset + 1);
    }
    return Status::ok;
}

// ---------------------------------------------------------------------------------------------
// The worker's side

// Each block's NFC source and plain text, kept per block object: blocks are immutable, so an
// entry stays right for as long as its block lives, and a keystroke re-serialises one block
// instead of the whole document. The entries follow the document's order, so a pass finds most
// of them at the same position (or shifted by the blocks inserted or removed before them)
// without hashing; what a pass did not visit is dropped when it ends. Only the worker uses it,
// one pass at a time.
class FindController::SourceCache {
public:
    struct Entry {
        BlockPtr block;
        QString source;
        std::optional<QString> plain;
    };

    class Pass {
    public:
        Pass(SourceCache& cache, qsizetype size) : _cache(cache) {
            std::lock_guard lock(_cache._mutex);
            _old = std::move(_cache._entries);
            _oldNested = std::move(_cache._nested);
            _cache._entries.clear();
            _cache._nested.clear();
            _new.reserve(size);
        }
        ~Pass() {
            std::lock_guard lock(_cache._mutex);
            if (!_complete) {
                // Cancelled: keep what is known for the next pass.
                for (Entry& entry : _old)
                    if (entry.block)
                        _new.push_back(std::move(entry));
                for (auto it = _oldNested.begin(); it != _oldNested.end(); ++it)
                    _newNested.insert(it.key(), std::move(*it));
            }
            _cache._entries = std::move(_new);
            _cache._nested = std::move(_newNested);
        }
        void complete() { _complete = true; }

        // The entry of the top-level block at index, visited in document order.
        Entry& top(qsizetype index, const BlockPtr& block) {
            Entry* found = nullptr;
            const qsizetype guess = index + _shift;
            if (guess >= 0 && guess < qsizetype(_old.size()) && _old[guess].block == block) {
                found = &_old[guess];
            } else {
                if (!_indexed) {
                    _indexed = true;
                    _index.reserve(_old.size());
                    for (qsizetype i = 0; i < qsizetype(_old.size()); ++i)
                        _index.insert(_old[i].block.get(), i);
                }
                const auto it = _index.constFind(block.get());
                if (it != _index.constEnd() && _old[*it].block == block) {
                    found = &_old[*it];
                    _shift = *it - index;
                }
            }
            if (found) {
                _new.push_back(std::move(*found));
                found->block.reset();
            } else {
                _new.push_back({block, nfc(editableText(*block)), std::nullopt});
            }
            return _new.back();
        }

        // The plain text of a block inside a quote, callout or toggle.
        const QString& nestedPlain(const BlockPtr& block) {
            auto it = _oldNested.find(block.get());
            if (it != _oldNested.end() && it->block == block) {
                auto inserted = _newNested.insert(block.get(), std::move(*it));
                _oldNested.erase(it);
                return *inserted->plain;
            }
            auto inserted =
                _newNested.insert(block.get(), Entry{block, QString(), block->plainText()});
            return *inserted->plain;
        }

    private:
        SourceCache& _cache;
        std::vector<Entry> _old;
        std::vector<Entry> _new;
        QHash<const Block*, Entry> _oldNested;
        QHash<const Block*, Entry> _newNested;
        QHash<const Block*, qsizetype> _index;
        bool _indexed = false;
        qsizetype _shift = 0;
        bool _complete = false;
    };

private:
    std::mutex _mutex;
    std::vector<Entry> _entries;
    QHash<const Block*, Entry> _nested;
};

struct FindController::Result {
    qint64 revision = -1;
    QList<FindHit> hits;
    QHash<QString, FindRanges> overlay;
    // Block id and new source, for a replace of all hits.
    QList<QPair<QString, QString>> replaced;
    bool tooComplex = false;
    bool cancelled = false;
};

namespace {

struct Job {
    BlockList blocks;
    qint64 revision = 0;
    std::shared_ptr<const FindPattern> pattern;
    std::shared_ptr<std::atomic_bool> cancel;
    std::optional<QString> replacement;
};

} // namespace

// Runs on the worker: only the job's values and the cache are touched.
template <typename ResultT, typename Cache> static ResultT runSearch(const Job& job, Cache& cache) {
    ResultT result;
    result.revision = job.revision;
    FindPattern::Matcher matcher(job.pattern);
    typename Cache::Pass pass(cache, job.blocks.size());
    FindRanges ranges;
    const auto stop = [&](bool tooComplex) {
        result.hits.clear();
        result.overlay.clear();
        result.replaced.clear();
        result.tooComplex = tooComplex;
        result.cancelled = !tooComplex;
        return result;
    };
    const auto rendered = [](const Block& block) {
        return block.kind() == BlockKind::Paragraph || block.kind() == BlockKind::Heading;
    };
    // The overlay: the same pattern over the plain text of rendered paragraphs and headings,
    // nested ones included. False when the pattern reached the limit.
    std::function<bool(const BlockList&)> overlayNested = [&](const BlockList& children) {
        for (const BlockPtr& child : children) {
            if (rendered(*child)) {
                ranges.clear();
                if (matcher.findAll(pass.nestedPlain(child), ranges) ==
                    FindPattern::Status::tooComplex)
                    return false;
                if (!ranges.isEmpty())
                    result.overlay.insert(child->id(), ranges);
            } else if (const BlockList* grandChildren = child->childList()) {
                if (!overlayNested(*grandChildren))
                    return false;
            }
        }
        return true;
    };
    for (qsizetype i = 0; i < job.blocks.size(); ++i) {
        if (job.cancel->load(std::memory_order_relaxed))
            return stop(false);
        const BlockPtr& block = job.blocks[i];
        auto& entry = pass.top(i, block);
        ranges.clear();
        if (matcher.findAll(entry.source, ranges) == FindPattern::Status::tooComplex)
            return stop(true);
        if (job.replacement) {
            if (ranges.isEmpty())
                continue;
            QString text;
            qsizetype at = 0;
            for (const auto& [start, end] : std::as_const(ranges)) {
                text += QStringView(entry.source).sliced(at, start - at);
                text += *job.replacement;
                at = end;
            }
            text += QStringView(entry.source).sliced(at);
            result.replaced.append({block->id(), nfc(text)});
            continue;
        }
        // A block without hits in its source paints none either: the overlay never shows what
        // the counter does not count.
        if (ranges.isEmpty())
            continue;
        for (const auto& [start, end] : std::as_const(ranges))
            result.hits.append({block->id(), start, end, i});
        if (rendered(*block)) {
            if (!entry.plain)
                entry.plain = block->plainText();
            ranges.clear();
            if (matcher.findAll(*entry.plain, ranges) == FindPattern::Status::tooComplex)
                return stop(true);
            if (!ranges.isEmpty())
                result.overlay.insert(block->id(), ranges);
        } else if (const BlockList* children = block->childList()) {
            if (!overlayNested(*children))
                return stop(true);
        }
    }
    pass.complete();
    return result;
}

// ---------------------------------------------------------------------------------------------
// FindController

FindController::FindController(DocumentController* document, RevealOperation reveal,
                               QObject* parent)
    : QObject(parent), _document(document), _revealOperation(std::move(reveal)),
      _cache(_cacheFor(document)) {
    if (_document) {
        connect(_document, &DocumentController::changed, this, [this] {
            if (_replacing || _options.pattern.isEmpty() || _disposed)
                return;
            _startSearch();
        });
    }
}

std::shared_ptr<FindController::SourceCache>
FindController::_cacheFor(DocumentController* document) {
    // One cache per document, kept while the document lives: reopening the panel finds the
    // sources already serialised.
    static QHash<const DocumentController*, std::shared_ptr<SourceCache>> caches;
    if (!document)
        return std::make_shared<SourceCache>();
    auto it = caches.find(document);
    if (it != caches.end())
        return *it;
    auto cache = std::make_shared<SourceCache>();
    caches.insert(document, cache);
    QObject::connect(document, &QObject::destroyed, QCoreApplication::instance(),
                     [document] { caches.remove(document); });
    return cache;
}

FindController::~FindController() {
    dispose();
}

void FindController::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    if (_document)
        disconnect(_document, nullptr, this, nullptr);
    ++_generation;
    ++_replaceGeneration;
    if (_cancel)
        _cancel->store(true);
    if (_cancelReplace)
        _cancelReplace->store(true);
    _searching = false;
    _replacingAll = false;
    _afterSearch.clear();
}

int FindController::runningSearches() {
    return runningCount.load();
}

std::optional<FindHit> FindController::currentHit() const {
    if (_current < 0 || _current >= _hits.size())
        return std::nullopt;
    return _hits[_current];
}

std::optional<QString> FindController::currentHitBlockId() const {
    if (_current < 0 || _current >= _hits.size())
        return std::nullopt;
    return _hits[_current].blockId;
}

void FindController::_runBefore() {
    if (_beforeAction)
        _beforeAction();
}

void FindController::update(const Update& changes) {
    if (_disposed)
        return;
    if (changes.pattern)
        _options.pattern = *changes.pattern;
    if (changes.useRegex)
        _options.useRegex = *changes.useRegex;
    if (changes.caseSensitive)
        _options.caseSensitive = *changes.caseSensitive;
    if (changes.wholeWord)
        _options.wholeWord = *changes.wholeWord;
    // A replace of all hits made for other options is no longer wanted.
    ++_replaceGeneration;
    if (_cancelReplace)
        _cancelReplace->store(true);
    _replacingAll = false;
    _runBefore();
    _startSearch();
}

void FindController::_clearResults() {
    const std::optional<QString> oldCurrent = currentHitBlockId();
    _hits.clear();
    _current = -1;
    _remembered.reset();
    _anchor.reset();
    _setOverlay({}, oldCurrent);
}

void FindController::_startSearch() {
    if (_disposed || !_document)
        return;
    ++_generation;
    if (_cancel)
        _cancel->store(true);
    const FindPattern::Built built = FindPattern::build(_options);
    _compiled = built.pattern;
    if (!_compiled) {
        // Nothing to run: an empty or invalid pattern has no hits.
        _searching = false;
        _afterSearch.clear();
        _error =
            built.error.isEmpty() ? QString() : QStringLiteral("Invalid pattern: ") + built.error;
        _clearResults();
        _hitsRevision = _document->revision();
        emit changed();
        emit searchFinished();
        return;
    }
    if (!_searching)
        _remembered = currentHit();
    _searching = true;
    _cancel = std::make_shared<std::atomic_bool>(false);

    Job job{_document->blocks(), _document->revision(), _compiled, _cancel, std::nullopt};
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    // The continuation is attached before the work starts, so that the result always arrives
    // through the event loop, never inside this call.
    const quint64 generation = _generation;
    onOwner(this, future).then([this, generation](const Result& result) {
        _accept(generation, result);
    });
    runningCount.fetch_add(1);
    searchPool()->start([promise, job = std::move(job), cache = _cache]() mutable {
        promise->addResult(runSearch<Result>(job, *cache));
        promise->finish();
        // Dropped here, on the worker: the old block list may be the last owner of 10 MB.
        job.blocks.clear();
        runningCount.fetch_sub(1);
    });
}

void FindController::_accept(quint64 generation, const Result& result) {
    if (generation != _generation || _disposed || !_document || result.cancelled)
        return;
    if (result.revision != _document->revision()) {
        // The document changed under the search without telling us: search again.
        _startSearch();
        return;
    }
    _searching = false;
    const std::optional<QString> oldCurrent = currentHitBlockId();
    _hits = result.hits;
    _hitsRevision = result.revision;
    _error = result.tooComplex ? kTooComplexText : QString();
    if (_hits.isEmpty()) {
        _current = -1;
    } else if (_anchor) {
        _current = _firstHitAtOrAfter(_anchor->first, _anchor->second);
    } else if (_remembered) {
        _current = std::max(0, _firstHitAtOrAfter(_remembered->blockId, _remembered->start));
    } else {
        _current = 0;
    }
    _anchor.reset();
    _remembered.reset();
    _setOverlay(result.overlay, oldCurrent);
    emit changed();
    if (_revealAfterSearch) {
        _revealAfterSearch = false;
        _reveal();
    }
    emit searchFinished();
    const QList<std::function<void()>> queued = std::exchange(_afterSearch, {});
    for (const auto& action : queued)
        action();
}

void FindController::_setOverlay(QHash<QString, FindRanges> overlay,
                                 const std::optional<QString>& oldCurrent) {
    QStringList touched;
    for (auto it = _overlay.constBegin(); it != _overlay.constEnd(); ++it) {
        const auto other = overlay.constFind(it.key());
        if (other == overlay.constEnd() || *other != *it)
            touched << it.key();
    }
    for (auto it = overlay.constBegin(); it != overlay.constEnd(); ++it) {
        if (!_overlay.contains(it.key()))
            touched << it.key();
    }
    _overlay = std::move(overlay);
    // The current hit's block paints in another colour.
    const std::optional<QString> newCurrent = currentHitBlockId();
    if (oldCurrent != newCurrent) {
        for (const std::optional<QString>& id : {oldCurrent, newCurrent}) {
            if (id && _overlay.contains(*id) && !touched.contains(*id))
                touched << *id;
        }
    }
    if (!touched.isEmpty())
        emit overlayChanged(touched);
}

int FindController::_firstHitAtOrAfter(const QString& blockId, int offset) const {
    if (_hits.isEmpty())
        return -1;
    const qsizetype a = _document ? _document->indexOf(blockId) : -1;
    for (int i = 0; i < _hits.size(); ++i) {
        const FindHit& hit = _hits[i];
        if (hit.blockIndex > a || (hit.blockIndex == a && hit.start >= offset))
            return i;
    }
    return 0;
}

void FindController::_reveal() {
    if (const std::optional<FindHit> hit = currentHit(); hit && _revealOperation)
        _revealOperation(hit->blockId, hit->start);
}

void FindController::next() {
    _step(1);
}

void FindController::prev() {
    _step(-1);
}

void FindController::_step(int delta) {
    if (_disposed)
        return;
    _runBefore();
    // A step asked during a search, or on hits of an older revision, runs when the search ends.
    if (searching() || _hitsRevision != (_document ? _document->revision() : -1)) {
        _afterSearch.append([this, delta] { _step(delta); });
        if (!searching())
            _startSearch();
        return;
    }
    if (_hits.isEmpty())
        return;
    const std::optional<QString> oldCurrent = currentHitBlockId();
    const int count = int(_hits.size());
    _current = delta > 0 ? (_current + 1) % count : (std::max(_current, 0) + count - 1) % count;
    _setOverlay(_overlay, oldCurrent);
    emit changed();
    _reveal();
}

void FindController::replaceCurrent(const QString& replacement) {
    if (_disposed || !_document)
        return;
    _runBefore();
    if (searching() || _hitsRevision != _document->revision()) {
        // Only hits of the document as it is now are replaced.
        _afterSearch.append([this, replacement] { replaceCurrent(replacement); });
        if (!searching())
            _startSearch();
        return;
    }
    const std::optional<FindHit> hit = currentHit();
    if (!hit)
        return;
    const BlockPtr block = _document->byId(hit->blockId);
    const QString text = block ? nfc(editableText(*block)) : QString();
    if (!block || hit->end > text.size() || hit->start > hit->end) {
        _startSearch();
        return;
    }
    // Taken literally: "$1" stays "$1".
    const QString inserted = nfc(replacement);
    const QString changedText = nfc(text.left(hit->start) + inserted + text.mid(hit->end));
    _replacing = true;
    _document->replaceWithParsed(hit->blockId, changedText);
    _replacing = false;
    _anchor = QPair<QString, int>(hit->blockId, int(hit->start + inserted.size()));
    _revealAfterSearch = true;
    _startSearch();
}

void FindController::replaceAll(const QString& replacement) {
    if (_disposed || !_document)
        return;
    _runBefore();
    _startReplaceAll(replacement, 0);
}

void FindController::_startReplaceAll(const QString& replacement, int attempt) {
    const FindPattern::Built built = FindPattern::build(_options);
    if (!built.pattern)
        return;
    ++_replaceGeneration;
    if (_cancelReplace)
        _cancelReplace->store(true);
    _cancelReplace = std::make_shared<std::atomic_bool>(false);
    _replacingAll = true;
    Job job{_document->blocks(), _document->revision(), built.pattern, _cancelReplace,
            nfc(replacement)};
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    const quint64 generation = _replaceGeneration;
    onOwner(this, future).then([this, generation, replacement, attempt](const Result& result) {
        _acceptReplaceAll(generation, replacement, attempt, result);
    });
    runningCount.fetch_add(1);
    searchPool()->start([promise, job = std::move(job), cache = _cache]() mutable {
        promise->addResult(runSearch<Result>(job, *cache));
        promise->finish();
        job.blocks.clear();
        runningCount.fetch_sub(1);
    });
}

void FindController::_acceptReplaceAll(quint64 generation, const QString& replacement, int attempt,
                                       const Result& result) {
    if (generation != _replaceGeneration || _disposed || !_document || result.cancelled)
        return;
    _replacingAll = false;
    if (result.tooComplex) {
        // Nothing is replaced when the pattern could not be run to the end.
        _afterSearch.clear();
        _error = kTooComplexText;
        emit changed();
        return;
    }
    if (result.revision != _document->revision()) {
        // The document changed while the texts were built: build them again, a few times.
        if (attempt < 5)
            _startReplaceAll(replacement, attempt + 1);
        else
            _startSearch();
        return;
    }
    if (!result.replaced.isEmpty()) {
        _replacing = true;
        try {
            _document->transaction([&] {
                for (const auto& [id, text] : result.replaced)
                    _document->replaceWithParsed(id, text);
            });
        } catch (...) {
            _replacing = false;
            throw;
        }
        _replacing = false;
    }
    _startSearch();
}
