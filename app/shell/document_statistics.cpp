#include "shell/document_statistics.h"

#include <cmath>

namespace {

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

void DocumentStatistics::follow(const DocumentController* document) {
    if (document == _document && _countedRevision >= 0)
        return;
    disconnect(_connection);
    _document = document;
    _blocksCounted = 0;
    if (document)
        _connection = connect(document, &DocumentController::blocksChanged, this,
                              &DocumentStatistics::_onBlocksChanged);
    _countAll();
}

void DocumentStatistics::_countAll() {
    _byId.clear();
    _words = _characters = 0;
    _indicBlocks = 0;
    _countedRevision = -1;
    _sharedIds = false;
    if (!_document)
        return;
    const BlockList& blocks = _document->blocks();
    _byId.reserve(blocks.size());
    for (const BlockPtr& block : blocks) {
        const Counts counts = _count(block);
        _words += counts.words;
        _characters += counts.characters;
        _indicBlocks += counts.indic ? 1 : 0;
        // A second block with an id already seen counts in the totals; the map keeps the
        // first, and holding fewer entries than blocks sends every change to a full count.
        if (!_byId.contains(block->id()))
            _byId.insert(block->id(), counts);
    }
    _sharedIds = _byId.size() != blocks.size();
    _countedRevision = _document->revision();
}

DocumentStatistics::Counts DocumentStatistics::_count(const BlockPtr& block) {
    ++_blocksCounted;
    const BlockList one{block};
    return Counts{block, wordCount(one), characterCount(one), looksIndic(block->plainText())};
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

void DocumentStatistics::_onBlocksChanged(const DocumentController::BlockChange& change) {
    if (!_document || change.all || _countedRevision < 0 || _sharedIds) {
        _countAll();
        return;
    }
    // Whichever way the change went (an undo inserts what it names as removed), each id it
    // touched is now either in the document, perhaps as another block, or gone.
    const auto touch = [this](const QString& id) {
        const BlockPtr now = _document->byId(id);
        if (!now) {
            _drop(id);
            return;
        }
        const auto found = _byId.constFind(id);
        if (found == _byId.cend() || found->block != now)
            _add(now);
    };
    for (const QString& id : change.removed)
        touch(id);
    for (const QString& id : change.inserted)
        touch(id);
    for (const QString& id : change.replaced)
        touch(id);
    // One entry per block: otherwise an id appears twice and only a full count is right.
    if (_byId.size() != _document->blocks().size()) {
        _countAll();
        return;
    }
    _countedRevision = _document->revision();
}

BlockStatsCache::Totals DocumentStatistics::totals() {
    BlockStatsCache::Totals totals;
    if (!_document)
        return totals;
    if (_countedRevision != _document->revision())
        _countAll();
    totals.words = int(_words);
    totals.characters = int(_characters);
    totals.readingMinutes = minutesToRead(_words, _indicBlocks > 0);
    return totals;
}
