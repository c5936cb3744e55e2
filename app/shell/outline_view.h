#pragma once

#include "editor_core/document/blocks.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class AppState;
class OpenDocument;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ElidedLabel;

// The headings of the active document, one line each, indented by level. Clicking a line
// scrolls the editor to that heading and puts the caret in it. Rebuilt from the application
// state whenever it changes; lines are only recreated when the headings themselves changed.
class OutlineView : public QWidget {
    Q_OBJECT
public:
    static constexpr int levelIndent = 14;

    explicit OutlineView(AppState& state, QWidget* parent = nullptr);

    // One heading of the outline, with its position in the block list.
    struct Entry {
        QString blockId;
        qsizetype position = 0;
        int level = 1;
        QString text;
        bool operator==(const Entry&) const = default;
    };

    // The headings of a block list, in document order.
    static QList<Entry> headingsOf(const BlockList& blocks);

    // The top of block `position` in the scrolled editor: 24 plus the height of every block
    // before it, measured in the tab's height cache where known, else estimated (estimated
    // throughout when there is no tab).
    static double offsetOf(OpenDocument* tab, const BlockList& blocks, qsizetype position);

    const QList<Entry>& entries() const;
    // The line widgets, one per entry.
    QList<QWidget*> lines() const;
    // The centred "No headings yet." text, or empty while headings are shown.
    QString message() const;

    // Scrolls to the heading of line `index`, as a click on it does.
    void jumpTo(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _rebuild();
    // The document changed: rebuilt after the frame while shown, else when next shown or read.
    void _invalidate();
    void _bringUpToDate();
    // headingsOf, reading each heading block object's text once.
    QList<Entry> _headingsOf(const BlockList& blocks);

    AppState& _state;
    QList<Entry> _entries;
    bool _stale = true;
    QTimer _later;
    // The one-line text of each heading block object seen, held with the block so that its
    // address names no other block while cached.
    QHash<const Block*, std::pair<BlockPtr, QString>> _titles;
    QList<QWidget*> _lines;
    QLabel* _empty = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _listHost = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    ElidedLabel* _caption = nullptr;
};
