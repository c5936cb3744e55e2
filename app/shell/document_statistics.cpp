#include "shell/document_statistics.h"

#include "platform/owned_future.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

namespace {

// A large document is counted at idle priority on threads of its own, so that the count never
// takes the processor from the first keys typed after opening.
Q_GLOBAL_STATIC(QThreadPool, countingThreads)

// Whether text has a code point in U+0900–U+0DFF (Devanagari to Sinhala): such a document is
// read more slowly. Characters of that range are never surrogates.
bool looksIndic(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x0900 && c.unicode() <= 0x0DFF)
            return true;
    }
    return false;
}

int minutesToRead(qint64 words, bool indic) {
    const double minutes = double(words) / (indic ? 150.0 : 200.0);
    return minutes < 1 ? 1 : int(std::round(minutes));
}

} // namespace

DocumentStatistics::DocumentStatistics(QObject* parent) : QObject(parent) {}

QThreadPool* DocumentStatistics::workers() {
    return countingThreads();
}

void DocumentStatistics::follow(const DocumentController* document) {
    if (document == _document && (_countedRevision >= 0 || _counting))
        return;
    disconnect(_connection);
    _document = document;
    _blocksCounted = 0;
    if (document)
        _connection = connect(document, &DocumentController::blocksChanged, this,
                              &DocumentStatistics::_onBlocksChanged);
    _countAll();
}

struct DocumentStatistics::FullCount {
    QHash<QString, Counts> byId;
    qint64 words = 0;
    qint64 characters = 0;
    qsizetype indicBlocks = 0;
    bool sharedIds = false;
    qsizetype blocks = 0;
};

DocumentStatistics::Counts DocumentStatistics::countOf(const BlockPtr& block) {
    const BlockList one{block};
    return Counts{block, wordCount(one), characterCount(one), looksIndic(block->plainText())};
}

DocumentStatistics::FullCount DocumentStatistics::countAll(const BlockList& blocks) {
    FullCount all;
    all.blocks = blocks.size();
    all.byId.reserve(blocks.size());
    for (const BlockPtr& block : blocks) {
        const Counts counts = countOf(block);
        all.words += counts.words;
        all.characters += counts.characters;
        all.indicBlocks += counts.indic ? 1 : 0;
        // A second block with an id already seen counts in the totals; the map keeps the
        // first, and holding fewer entries than blocks sends every change to a full count.
        if (!all.byId.contains(block->id()))
            all.byId.insert(block->id(), counts);
    }
    all.sharedIds = all.byId.size() != blocks.size();
    return all;
}

void DocumentStatistics::_countAll() {
    ++_generation; // a count under way no longer lands
    _counting = false;
    _touched.clear();
    _install(FullCount(), -1);
    if (!_document)
        return;
    const BlockList blocks = _document->blocks();
    const qint64 revision = _document->revision();
    if (blocks.size() < _backgroundFrom) {
        _install(countAll(blocks), revision);
        return;
    }
    _counting = true;
    const quint64 generation = _generation;
    onOwner(this,
            QtConcurrent::run(workers(),
                              [blocks] {
                                  QThread::currentThread()->setPriority(QThread::IdlePriority);
                                  return countAll(blocks);
                              }))
        .then([this, generation, revision](const FullCount& count) {
            if (generation != _generation)
                return;
            _counting = false;
            _install(count, revision);
            const QSet<QString> touched = std::exchange(_touched, {});
            if (_document && _document->revision() != revision) {
                // Changes made while the worker counted, block by block.
                if (_sharedIds) {
                    _countAll();
                } else {
                    for (const QString& id : touched)
                        _touch(id);
                    if (_byId.size() != _document->blocks().size())
                        _countAll();
                    else
                        _countedRevision = _document->revision();
                }
            }
            // A count started again above has landed (or will land) on its own and says so.
            if (generation == _generation)
                emit counted();
        });
}

void DocumentStatistics::_install(const FullCount& count, qint64 revision) {
    _byId = count.byId;
    _words = count.words;
    _characters = count.characters;
    _indicBlocks = count.indicBlocks;
    _sharedIds = count.sharedIds;
    _blocksCounted += count.blocks;
    _countedRevision = revision;
}

DocumentStatistics::Counts DocumentStatistics::_count(const BlockPtr& block) {
    ++_blocksCounted;
    return countOf(block);
}

void DocumentStatistics::_onBlocksChanged(const DocumentController::BlockChange& change) {
    if (_counting && !change.all) {
        for (const QStringList* ids : {&change.removed, &change.inserted, &change.replaced}) {
            for (const QString& id : *ids)
                _touched.insert(id);
        }
        return;
    }
    if (!_document || change.all || _countedRevision < 0 || _sharedIds) {
        _countAll();
        return;
    }
    // Whichever way the change went (an undo inserts what it names as removed), each id it
    // touched is now either in the document, perhaps as another block, or gone.
    for (const QStringList* ids : {&change.removed, &change.inserted, &change.replaced}) {
        for (const QString& id : *ids)
            _touch(id);
    }
    // One entry per block: otherwise an id appears twice and only a full count is right.
    if (_byId.size() != _document->blocks().size()) {
        _countAll();
        return;
    }
    _countedRevision = _document->revision();
}

void DocumentStatistics::_touch(const QString& id) {
    const BlockPtr now = _document->byId(id);
    if (!now) {
        _drop(id);
        return;
    }
    const auto found = _byId.constFind(id);
    if (found == _byId.cend() || found->block != now)
        _add(now);
}

BlockStatsCache::Totals DocumentStatistics::totals() {
    BlockStatsCache::Totals totals;
    if (!_document)
        return totals;
    if (!_counting && _countedRevision != _document->revision())
        _countAll();
    totals.words = int(_words);
    totals.characters = int(_characters);
    totals.readingMinutes = minutesToRead(_words, _indicBlocks > 0);
    return totals;
}

void DocumentStatistics::_add(const BlockPtr& block) {
    _drop(block->id());
    const Counts counts = _count(block);
    _words += counts.words;
    _characters += counts.characters;
    _indicBlocks += counts.indic ? 1 : 0;
    _byId.insert(block->id(), counts);
}

void DocumentStatistics::_drop(const QString& id) {
    const auto found = _byId.constFind(id);
    if (found == _byId.cend())
        return;
    _words -= found->words;
    _characters -= found->characters;
    _indicBlocks -= found->indic ? 1 : 0;
    _byId.erase(found);
}
