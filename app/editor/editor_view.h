#pragma once

#include "editor/block_renderer.h"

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
// Text in a block can be selected with the mouse and copied with Ctrl+C; the wheel and the keys
// scroll. A tap that no block takes clears the focus in read mode.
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
    // The selected text of every block, in reading order, one block a line. A drag that starts
    // in one block's text and ends in another's selects across them; Ctrl+C copies it all.
    QString selectedText() const;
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
    QList<StyledTextView*> _textViews() const;
    StyledTextView* _textAt(const QPoint& viewportPoint) const;
    void _clearSelections(StyledTextView* keep);
    void _spanTo(StyledTextView* target, const QPoint& viewportPoint);
    void _dragScrollStep();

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
    // A press on rendered text that may turn out to be a tap.
    QPointer<StyledTextView> _tapText;
    QPoint _tapStart;
    // The text a drag started in, and where; whether the selection spans several blocks.
    QPointer<StyledTextView> _anchorView;
    int _anchorPosition = 0;
    bool _spanning = false;
    QTimer _dragScroll;
    QPoint _dragPoint;
};
