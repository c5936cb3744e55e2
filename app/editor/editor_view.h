#pragma once

#include "editor/block_renderer.h"
#include "editor/block_text.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class BlockEditField;
class FrontMatterBanner;
class FindController;
class OpenDocument;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class StyledTextView;
class VestrelSettings;
class VirtualBlockList;

// The rendered view of one tab: its blocks in a lazily built list, drawn by a block renderer
// made from the tab, the application's modes and the settings. The list is padded 40 left and
// 24 above, right and below (typewriter mode pads above and below by parts of the window's
// height), and rows are at most `contentMaxWidth` wide.
//
// Document changes give the list the new blocks (only changed rows are built again); focus
// changes repaint the rows; a change of mode, setting, theme or font renders the rows again.
// Rendered text is selected with the mouse: a click on a block edits it (outside read mode), a
// drag selects, across as many blocks as it passes and on while the list scrolls. The selection
// is kept as two places in the blocks' text, so rows dropped while scrolling and rows built
// again paint their part of it when they come back, and blocks without a row count in full.
// Ctrl+C copies it; Ctrl+A selects the whole document (every row lies on the accent tint), which
// Ctrl+C then copies as Markdown and Delete or Backspace empties as one undoable change. The
// context menu offers "Copy" and "Select All". Without the window's own bindings, Ctrl+Z and
// Ctrl+Y reach the document from the list. The wheel and the keys scroll. A tap that no block
// takes clears the focus in read mode.
class EditorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadLeft = 40;
    static constexpr int kPad = 24;

    EditorView(std::shared_ptr<OpenDocument> tab, FindController* findController, AppState& state,
               VestrelSettings& settings, QWidget* parent = nullptr);
    ~EditorView() override;

    const std::shared_ptr<OpenDocument>& tab() const { return _tab; }
    VirtualBlockList* list() const { return _list; }
    // The renderer the rows are built with now.
    const VestrelBlockRenderer& renderer() const { return _renderer; }
    // How many times the rows were rendered again as a whole (mode, setting, theme or font
    // changes).
    int renderCount() const { return _renderCount; }
    // How many times the footnote definitions were gathered from the document.
    int footnoteScans() const { return _footnoteScans; }
    // A place in a block's rendered text: the block's id and an offset in its BlockText.
    struct TextPoint {
        QString blockId;
        int offset = 0;
        bool operator==(const TextPoint&) const = default;
    };
    // The selected text of every block, in reading order, one block a line, blocks without a
    // built row included; the rendered text of every block while the whole document is
    // selected.
    QString selectedText() const;
    // Whether anything is selected: text across rows, text inside one view, or the document.
    bool hasSelection() const;
    // Where a drag across rows began and where it ends now; none without one.
    std::optional<TextPoint> selectionAnchor() const { return _selAnchor; }
    std::optional<TextPoint> selectionFocus() const { return _selFocus; }
    // Selects from anchor to focus (either order); a block id not in the document selects
    // nothing.
    void setSelection(const TextPoint& anchor, const TextPoint& focus);
    // Clears the selection across rows and every row's own.
    void clearSelection();
    // The whole document's Markdown while it is all selected, else selectedText(), goes on the
    // clipboard; nothing happens without a selection.
    void copySelection() const;
    // Selects the whole document.
    void selectAll();
    // While the whole document is selected: it becomes one empty paragraph, as one undoable
    // change, and the selection ends (true). Otherwise nothing happens (false).
    bool deleteSelection();
    // The context menu of the rendered text: "Copy" (only with a selection) and "Select All".
    QMenu* makeContextMenu(QWidget* parent);
    // The find panel's controller while the panel is open (null when it closes): its hits are
    // painted on the rendered paragraphs and headings.
    void setFindController(FindController* find);
    FrontMatterBanner* banner() const { return _banner; }
    // The edit field of the focused block, while its row is built (none in read mode).
    BlockEditField* editField() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VestrelBlockRenderer::Inputs _inputs() const;
    // Makes a new renderer; the rows are rendered again when anything they show changed.
    void _refresh(bool force = false);
    void _gatherFootnotes();
    void _onDocumentChanged();
    void _onFocusChanged();
    std::optional<QString> _focusToShow() const;
    bool _updateRow(QWidget* row, const BlockPtr& block);
    void _hookField(BlockEditField* field);
    void _scheduleRecenter();
    void _recenter();
    void _tapBeside(const QPoint& viewportPoint);
    void _applyFindOverlay(QWidget* row);
    void _updateBanner();
    void _applyMargins();
    void _applyLook();
    // A built row's text and the views that show each of its pieces (null where none does).
    struct RowText {
        BlockPtr block;
        BlockText text;
        QList<QPointer<StyledTextView>> views;
    };
    // The selection in block order: first and last block index and the offsets in them.
    struct Range {
        qsizetype first = 0;
        int firstOffset = 0;
        qsizetype last = 0;
        int lastOffset = 0;
    };
    const RowText* _rowText(const QString& blockId) const;
    BlockText _textOf(qsizetype index) const;
    std::optional<Range> _range() const;
    std::optional<TextPoint> _pointAt(const QPoint& viewportPoint) const;
    void _paintSelection();
    void _paintRow(const QString& blockId);
    void _selectionAfterChange();
    void _extendTo(const QPoint& viewportPoint);
    // Presses, drags and releases on rendered text (which owns its taps), on rows and beside
    // them (which tap on their own unless the pointer drags); true when the event was taken.
    bool _pressMouse(QWidget* source, QMouseEvent* mouse, bool ownsTaps);
    bool _key(QKeyEvent* key, bool shortcutOverride);
    QString _viewSelections() const;
    void _dragScrollStep();
    void _paintTintJoins();

    // The corner radius of each row's whole-document tint.
    static constexpr double kTintRadius = 4;

    std::shared_ptr<OpenDocument> _tab;
    QPointer<FindController> _find;
    FrontMatterBanner* _banner = nullptr;
    AppState& _state;
    VestrelSettings& _settings;
    VirtualBlockList* _list = nullptr;
    VestrelBlockRenderer _renderer;

    std::shared_ptr<const FootnoteMap> _footnotes;
    qint64 _footnoteRevision = -1;
    FootnoteCache _footnoteCache; // each block object read once
    int _renderCount = 0;
    int _footnoteScans = 0;
    bool _tapPressed = false;
    // The block whose row shows the edit field, and its last known place in the document.
    std::optional<QString> _shownFocus;
    qsizetype _focusIndex = 0;
    bool _recenterScheduled = false;
    // The selection across rows, and each built row's text (by block id).
    std::optional<TextPoint> _selAnchor;
    std::optional<TextPoint> _selFocus;
    mutable QHash<QString, RowText> _rowTexts;
    // A press on rendered text that is a tap until it moves far enough to be a drag.
    QPointer<QWidget> _pressSource;
    QPoint _pressGlobal;
    quint64 _pressTime = 0;
    std::optional<TextPoint> _pressPoint;
    bool _pressing = false;
    bool _dragging = false;
    QTimer _dragScroll;
    QPoint _dragPoint;
};
