#pragma once

#include "editor/controllers/document_controller.h"
#include "editor_core/document/document.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QThreadPool;

// The word count, character count and reading time of one document, kept up to date from the
// blocks each change touched: a keystroke recounts the one block it changed, whatever the size
// of the document. The totals always equal those of wordCount, characterCount and
// readingTimeMinutes over the document's blocks; a change the counts did not hear of (or a
// document holding one id twice) is caught by the revision and counted afresh.
// A document of many blocks is counted afresh on a worker thread (blocks never change, so the
// worker reads them safely): opening a large file does not wait for its word count. Meanwhile
// counting() is true and the totals are those of an empty document; changes made meanwhile are
// counted block by block when the count lands, and counted() is emitted.
class DocumentStatistics : public QObject {
    Q_OBJECT
public:
    // Below this many blocks a full count is quick enough to take at once (about 10 ms).
    static constexpr qsizetype kBackgroundCountFrom = 2000;

    explicit DocumentStatistics(QObject* parent = nullptr);

    // Follows document (none: all counts 0, reading time 1). Counts its blocks at once, or
    // starts counting them on a worker thread.
    void follow(const DocumentController* document);
    const DocumentController* document() const { return _document; }

    // The totals for the document as it is now (those of an empty document while counting).
    BlockStatsCache::Totals totals();
    // Whether a full count is under way on the worker thread.
    bool counting() const { return _counting; }
    // How many blocks were counted since the document was followed (for tests: a keystroke
    // counts one).
    qint64 blocksCounted() const { return _blocksCounted; }
    // For tests: documents of at least `blocks` blocks are counted on the worker thread.
    void setBackgroundCountFrom(qsizetype blocks) { _backgroundFrom = blocks; }
    // The threads that count, at idle priority (for tests, which hold them).
    static QThreadPool* workers();

signals:
    // A full count on the worker thread landed; the totals are current again.
    void counted();

private:
    struct Counts {
        BlockPtr block;
        int words = 0;
        int characters = 0;
        bool indic = false;
    };
    struct FullCount;
    static Counts countOf(const BlockPtr& block);
    static FullCount countAll(const BlockList& blocks);
    void _countAll();
    void _install(const FullCount& count, qint64 revision);
    Counts _count(const BlockPtr& block);
    void _onBlocksChanged(const DocumentController::BlockChange& change);
    // Brings the entry of the block named id in line with the document.
    void _touch(const QString& id);
    void _add(const BlockPtr& block);
    void _drop(const QString& id);

    QPointer<const DocumentController> _document;
    QMetaObject::Connection _connection;
    QHash<QString, Counts> _byId;
    qint64 _words = 0;
    qint64 _characters = 0;
    qsizetype _indicBlocks = 0;
    qint64 _countedRevision = -1;
    // Some id names more than one block: the map cannot tell them apart.
    bool _sharedIds = false;
    qint64 _blocksCounted = 0;
    qsizetype _backgroundFrom = kBackgroundCountFrom;
    bool _counting = false;
    // Tells a landing count whether a later one superseded it.
    quint64 _generation = 0;
    // Blocks changed while the worker counted.
    QSet<QString> _touched;
};
