#pragma once

#include "editor/block_renderer.h"
#include "editor/controllers/block_focus_controller.h"
#include "editor/controllers/markdown_edit_target.h"

#include <QPointer>
#include <QTextEdit>
#include <QTimer>

class DocumentController;
class MarkdownHighlightingController;

// The field in which the focused block shows and edits its Markdown source.
//
// Paragraphs and headings ("live" fields) write every change through to the document and split
// into two blocks when a line break is typed; every other kind keeps its text in the field and
// hands it over, parsed again, when the caret leaves (commitPending). The field also continues
// lists on Enter, converts the typed word before a space when a typing scheme is active, and
// takes the keys that move the caret between blocks, so that the blocks read as one text.
//
// The field keeps no undo history of its own: Ctrl+Z and Ctrl+Y go to the document's, after the
// field's text has been committed.
class BlockEditField : public QTextEdit, public BlockEditTarget, public MarkdownEditTarget {
    Q_OBJECT
public:
    // Space kept above and below the caret when it moves out of view.
    static constexpr int kCaretMargin = 20;

    BlockEditField(const BlockPtr& block, DocumentController& controller,
                   BlockFocusController& focus, const VestrelBlockRenderer& renderer,
                   QWidget* parent = nullptr);
    ~BlockEditField() override;

    const QString& blockId() const { return _id; }
    const BlockPtr& block() const { return _block; }
    const EditFieldSettings& settings() const { return _settings; }
    QString text() const { return toPlainText(); }
    int caret() const { return textCursor().position(); }

    // Brings the field up to date with its (possibly changed) block: the settings of its kind,
    // the look, and the text when the document changed it from elsewhere.
    void updateBlock(const BlockPtr& block, const VestrelBlockRenderer& renderer);
    // Takes the caret waiting for this block, if any: the keyboard and a caret at that offset.
    void applyPendingFocus();

    // Whether the caret is on the first or last visual line of the text.
    bool caretOnFirstLine() const;
    bool caretOnLastLine() const;

    // BlockEditTarget
    void commitPending() override;
    // MarkdownEditTarget
    bool acceptsMarkdown() const override { return !_settings.monospace; }
    bool isComposing() const override { return !_preedit.isEmpty(); }
    void wrapSelection(const QString& before, const QString& after) override;
    void setLinePrefix(const QString& prefix) override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The caret moved; rect is where it is drawn, in the field's coordinates.
    void caretMoved(const QRect& rect);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _applyLook(const VestrelBlockRenderer& renderer);
    // The half leading above the first line, as the rendered text has it.
    void _applyFrameMargins();
    void _applyLineHeights(int from = 0, int to = -1);
    // Asks the row around the field to lay it out again (its text changed height).
    void _askForHeight();
    void _onContentsChange(int from, int removed, int added);
    void _onContentsChanged();
    void _onChanged(const QString& text);
    bool _maybeContinueList(const QString& text);
    bool _maybeTransliterate(const QString& text);
    // Sets text and caret without running _onChanged; the last text follows.
    void _setControllerValue(const QString& text, int caret);
    // Takes the block's source as the text, keeping the caret in place relative to what stayed.
    void _keepInStep(const QString& source);
    bool _handleKey(QKeyEvent* event);
    bool _claimsShortcut(const QKeyEvent* event) const;
    bool _focusSibling(int step, bool atEnd);
    void _indent();
    void _outdent();
    void _undoOrRedo(bool redo);
    // Writes through to the document, remembering that the block it produces is the field's own.
    template <typename Write> void _write(Write&& write);
    QRect _caretRect() const;
    void _restartBlink(const QRect& caret);
    // Repaints the caret where it was last drawn and at caret (in the field's coordinates).
    void _updateCaret(const QRect& caret);

    QString _id;
    BlockPtr _block;
    DocumentController& _controller;
    QPointer<BlockFocusController> _focus;
    EditFieldSettings _settings;
    // Reads a block's source the way the field shows it.
    VestrelBlockRenderer _renderer;
    QColor _accent;
    QString _lastText;
    QString _preedit;
    // The block the document holds after the field's own last write: its source may read
    // differently from the text typed ("- " is the list "-"), and is never taken back.
    BlockPtr _written;
    bool _writing = false;
    bool _settingText = false;
    double _lineHeightPx = 0;
    double _naturalLineHeight = 0;
    double _halfLeading = 0;
    MarkdownHighlightingController* _highlighter = nullptr;
    // The height last worked out for a width other than the field's own.
    struct Measured {
        int width = -1;
        int revision = -1;
        double height = 0;
    };
    mutable Measured _measured;
    QTimer _blink;
    bool _caretShown = true;
    // Where the caret was last drawn, in the viewport's coordinates; null when it was not.
    QRect _paintedCaret;
    // The characters the changes since the last contentsChanged touched, or -1.
    int _changedFrom = -1;
    int _changedTo = -1;
};
