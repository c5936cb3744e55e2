#pragma once

#include "editor/controllers/document_controller.h"
#include "editor_core/document/document.h"

#include <QHash>
#include <QObject>
#include <QPointer>

// The word count, character count and reading time of one document, kept up to date from the
// blocks each change touched: a keystroke recounts the one block it changed, whatever the size
// of the document. The totals always equal those of wordCount, characterCount and
// readingTimeMinutes over the document's blocks; a change the counts did not hear of (or a
// document holding one id twice) is caught by the revision and counted afresh.
class DocumentStatistics : public QObject {
    Q_OBJECT
public:
    explicit DocumentStatistics(QObject* parent = nullptr);

    // Follows document (none: all counts 0, reading time 1). Counts its blocks at once.
    void follow(const DocumentController* document);
    const DocumentController* document() const { return _document; }

    // The totals for the document as it is now.
    BlockStatsCache::Totals totals();
    // How many blocks were counted since the document was followed (for tests: a keystroke
    // counts one).
    qint64 blocksCounted() const { return _blocksCounted; }

private:
    struct Counts {
        BlockPtr block;
        int words = 0;
        int characters = 0;
        bool indic = false;
    };
    void _countAll();
    Counts _count(const BlockPtr& block);
    void _onBlocksChanged(const DocumentController::BlockChange& change);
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
};
