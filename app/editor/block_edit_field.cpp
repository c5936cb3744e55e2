#include "editor/block_edit_field.h"

#include "editor/controllers/document_controller.h"
#include "editor/markdown_highlighting_controller.h"
#include "editor/window_shortcuts_first.h"
#include "editor_core/editing/block_edit.h"
#include "editor_core/input/transliteration.h"
#include "theme/application_fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <cmath>

namespace {

// White space as scripts on the web read "\s": Unicode spaces, line ends and the byte-order mark.
constexpr auto kSpace = "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}"
                        "\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]";

const QRegularExpression& bulletPattern() {
    static const QRegularExpression re(
        QStringLiteral("^(%1*)([-*+])[ \\t]+(\\[[ xX]\\][ \\t]+)?(.*)$")
            .arg(QLatin1String(kSpace)));
    return re;
}

const QRegularExpression& numberPattern() {
    static const QRegularExpression re(
        QStringLiteral("^(%1*)(\\d+)\\.[ \\t]+(.*)$").arg(QLatin1String(kSpace)));
    return re;
}

const QRegularExpression& prefixPattern() {
    static const QRegularExpression re(
        QStringLiteral("^%1*(#{1,6}%1+|>%1+|[-*+]%1+(?:\\[[ xX]\\]%1+)?|\\d+\\.%1+)")
            .arg(QLatin1String(kSpace)));
    return re;
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Blocks whose source a Backspace from the next block would mangle: the caret goes to their end.
bool isOpaqueBlock(BlockKind kind) {
    switch (kind) {
    case BlockKind::Code:
    case BlockKind::Math:
    case BlockKind::Diagram:
    case BlockKind::Table:
    case BlockKind::HorizontalRule:
    case BlockKind::FrontMatter:
        return true;
    default:
        return false;
    }
}

bool isListKind(BlockKind kind) {
    return kind == BlockKind::List || kind == BlockKind::TaskList;
}

} // namespace

BlockEditField::BlockEditField(const BlockPtr& block, DocumentController& controller,
                               BlockFocusController& focus, const VestrelBlockRenderer& renderer,
                               QWidget* parent)
    : QTextEdit(parent), _id(block->id()), _block(block), _controller(controller), _focus(&focus),
      _settings(renderer.editFieldSettings(*block)), _renderer(renderer) {
    setObjectName(QStringLiteral("blockEditField"));
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursorWidth(0); // the field draws its own caret, in the accent colour
    document()->setDocumentMargin(0);
    document()->setUseDesignMetrics(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The window's shortcuts win over the text widget's own bindings (Ctrl+K deleting to the
    // end of the line), except the keys of the field's table and the keys that edit text.
    WindowShortcutsFirst::install(this, [this](const QKeyEvent* key) {
        return (!isComposing() && _claimsShortcut(key)) ||
               WindowShortcutsFirst::isTextEditingKey(key);
    });

    // Before the layout runs on a change: the paragraphs it touched keep their shaped text, and
    // the line heights are set for them alone.
    connect(document(), &QTextDocument::contentsChange, this, &BlockEditField::_onContentsChange);
    _settingText = true;
    setPlainText(_renderer.editSource(*block));
    _settingText = false;
    _lastText = toPlainText();
    _applyLook(renderer);

    connect(document(), &QTextDocument::contentsChanged, this, &BlockEditField::_onContentsChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        const QRect caret = _caretRect();
        _restartBlink(caret);
        emit caretMoved(caret);
    });
    // The row grows and shrinks with the text: every box around the field is asked again.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &BlockEditField::_askForHeight);
    _blink.setInterval(std::max(100, QApplication::cursorFlashTime() / 2));
    connect(&_blink, &QTimer::timeout, this, [this] {
        _caretShown = !_caretShown;
        _updateCaret(_caretRect());
    });
}

BlockEditField::~BlockEditField() {
    if (_focus)
        _focus->unregisterTarget(this);
    // Text that never reached the document is handed over once the view tree has settled; the
    // block may be gone by then, which the controller ignores.
    if (!_settings.liveEdit) {
        const QString text = toPlainText();
        const BlockPtr current = _controller.byId(_id);
        if (current && _renderer.editSource(*current) != text) {
            QPointer<DocumentController> controller(&_controller);
            const QString id = _id;
            QTimer::singleShot(0, &_controller, [controller, id, text] {
                if (controller)
                    controller->replaceWithParsed(id, text);
            });
        }
    }
}

// ---- look and size

void BlockEditField::_applyLook(const VestrelBlockRenderer& renderer) {
    const VestrelBlockRenderer::Inputs& in = renderer.inputs();
    RunStyle style = _settings.monospace ? renderer.codeStyle() : renderer.baseStyle();
    if (!_settings.monospace && _block->kind() == BlockKind::Heading)
        style = VestrelBlockRenderer::_applyFont(in.headingFont, style);
    style.fontSize = _settings.fontSize;
    style.weight = _settings.weight;
    style.letterSpacing = 0;
    const QFont font = style.font();
    if (font != this->font())
        setFont(font);
    document()->setDefaultFont(font);

    if (!_highlighter)
        _highlighter = new MarkdownHighlightingController(document(), in.colors);
    _highlighter->setMonospace(_settings.monospace);
    _highlighter->setColors(in.colors);

    _accent = in.colors.accent();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, in.colors.foreground());
    palette.setColor(QPalette::Highlight, VestrelColors::withOpacity(in.colors.accent(), 0.3));
    palette.setColor(QPalette::HighlightedText, in.colors.foreground());
    setPalette(palette);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    // Lines are as tall as the rendered text's, with the text in the middle of each line: the
    // extra space Qt puts below a line's text is moved above the first line instead.
    const QFontMetricsF metrics(font);
    const double natural = metrics.ascent() + metrics.descent();
    // The height the document's layout gives a line of this font, which rounds the font's
    // metrics its own way: the line distance is measured from it, or every line drifts.
    QTextLayout probe(QStringLiteral("Xg"), font);
    probe.beginLayout();
    QTextLine probeLine = probe.createLine();
    probeLine.setLineWidth(1000);
    probe.endLayout();
    _naturalLineHeight = probeLine.isValid() ? probeLine.height() : natural;
    _lineHeightPx = std::ceil(std::max(natural, _settings.fontSize * _settings.lineHeight));
    _halfLeading = std::round((_lineHeightPx - natural) / 2);
    _applyFrameMargins();
    _applyLineHeights();

    setLayoutDirection(detectParagraphDirection(toPlainText()));
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    setViewportMargins(0, int(_settings.spaceAbove), 0, int(_settings.spaceBelow));
    updateGeometry();
}

void BlockEditField::_applyFrameMargins() {
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    // A list keeps the space the rendered list has above its first item and below its last.
    const int padding = VestrelBlockRenderer::isItemList(_block->kind())
                            ? VestrelBlockRenderer::kListItemPadding
                            : 0;
    frame.setTopMargin(_halfLeading + padding);
    frame.setBottomMargin(padding);
    frame.setLeftMargin(0);
    frame.setRightMargin(0);
    document()->rootFrame()->setFrameFormat(frame);
}

void BlockEditField::_applyLineHeights(int from, int to) {
    const bool wasSetting = _settingText;
    _settingText = true;
    QTextBlock block = document()->findBlock(from);
    QTextCursor cursor(document());
    // In a list the lines that start an item are spaced as the rendered items are, so that
    // the text stays where it was when the caret comes in.
    const bool spacedItems = VestrelBlockRenderer::isItemList(_block->kind());
    constexpr int padding = VestrelBlockRenderer::kListItemPadding;
    while (block.isValid() && (to < 0 || block.position() <= to)) {
        QTextBlockFormat format = block.blockFormat();
        // The extra space of a line goes below its text; the frame's top margin moves every
        // line down by half of it, so that the text sits in the middle as when rendered.
        const double extra = std::max(0.0, _lineHeightPx - _naturalLineHeight);
        double above = 0;
        if (spacedItems && block.position() > 0 &&
            VestrelBlockRenderer::itemMarkerLength(block.text()) >= 0)
            above = 2 * padding;
        if (format.lineHeightType() != QTextBlockFormat::LineDistanceHeight ||
            format.lineHeight() != extra || format.topMargin() != above) {
            format.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
            format.setTopMargin(above);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        block = block.next();
    }
    _settingText = wasSetting;
}

int BlockEditField::heightForWidth(int width) const {
    auto* doc = document();
    const double shown = doc->textWidth();
    double height = 0;
    if (std::abs(shown - width) <= 0.5) {
        height = doc->size().height();
    } else if (!isVisible() && width < 100) {
        // A passing question about a width the field is never shown at (minimum sizes).
        height = _lineHeightPx + _halfLeading;
    } else if (!isVisible()) {
        // Not laid out yet: the field will be given this width, so the text is laid out at it
        // once (a long text laid out at a passing width costs as much as typing it).
        doc->setTextWidth(width);
        height = doc->size().height();
    } else if (_measured.width == width && _measured.revision == doc->revision()) {
        height = _measured.height;
    } else {
        // Laid out at the asked width and back: the text shown keeps the field's own width.
        doc->setTextWidth(width);
        height = doc->size().height();
        doc->setTextWidth(shown);
        _measured = {width, doc->revision(), height};
    }
    height -= _halfLeading;
    return int(std::ceil(std::max(height, _lineHeightPx))) + int(_settings.spaceAbove) +
           int(_settings.spaceBelow);
}

QSize BlockEditField::sizeHint() const {
    const int width = std::max(100, this->width());
    return QSize(width, heightForWidth(width));
}

QSize BlockEditField::minimumSizeHint() const {
    return QSize(40, int(_lineHeightPx));
}

void BlockEditField::_askForHeight() {
    for (QWidget* w = this; w && !w->isWindow(); w = w->parentWidget()) {
        w->updateGeometry();
        if (w->inherits("MeasureSize"))
            break;
    }
}

void BlockEditField::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // The text is laid out at the new width only now; the row may need another height.
    if (event->size().width() != event->oldSize().width() && heightForWidth(width()) != height())
        _askForHeight();
    // The content never scrolls inside the field: it is always as tall as its text.
    verticalScrollBar()->setValue(0);
}

// ---- keeping in step

void BlockEditField::updateBlock(const BlockPtr& block, const VestrelBlockRenderer& renderer) {
    const BlockKind oldKind = _block->kind();
    _block = block;
    _renderer = renderer;
    const EditFieldSettings settings = renderer.editFieldSettings(*block);
    const bool lookChanged = settings != _settings || oldKind != block->kind();
    _settings = settings;
    if (_writing) {
        // The field's own write: the document's reading of the text is never taken back.
        _written = block;
    } else if (block != _written) {
        _keepInStep(_renderer.editSource(*block));
    }
    if (lookChanged)
        _applyLook(renderer);
}

void BlockEditField::_keepInStep(const QString& source) {
    if (isComposing())
        return;
    const QString old = toPlainText();
    if (old == source)
        return;
    const qsizetype m = old.size();
    const qsizetype n = source.size();
    const qsizetype b = textCursor().position();
    qsizetype i = 0;
    while (i < m && i < n && old[i] == source[i])
        ++i;
    const qsizetype caret = std::clamp<qsizetype>(i < b ? b + (n - m) : b, 0, n);
    _setControllerValue(source, int(caret));
}

void BlockEditField::_setControllerValue(const QString& text, int caret) {
    _settingText = true;
    setPlainText(text);
    // Setting the text makes a new root frame: its top margin is set again.
    _applyFrameMargins();
    _applyLineHeights();
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(caret, 0, int(text.size())));
    setTextCursor(cursor);
    _settingText = false;
    _lastText = toPlainText();
}

template <typename Write> void BlockEditField::_write(Write&& write) {
    _writing = true;
    write();
    _writing = false;
    _written = _controller.byId(_id);
}

void BlockEditField::commitPending() {
    const QString text = toPlainText();
    if (_settings.liveEdit)
        _write([&] { _controller.setBlockRaw(_id, text); });
    else
        _write([&] { _controller.replaceWithParsed(_id, text); });
}

// ---- focus

void BlockEditField::applyPendingFocus() {
    if (!_focus)
        return;
    const std::optional<int> caret = _focus->takePendingFocus(_id);
    if (!caret)
        return;
    setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = textCursor();
    const int length = int(toPlainText().size());
    cursor.setPosition(*caret < 0 ? length : std::clamp(*caret, 0, length));
    setTextCursor(cursor);
    emit caretMoved(_caretRect());
}

void BlockEditField::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    if (_focus)
        _focus->registerTarget(_id, this);
    _restartBlink(_caretRect());
}

void BlockEditField::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    _blink.stop();
    viewport()->update();
    // A menu of the field's own keeps the field the target.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (_focus)
        _focus->unregisterTarget(this);
    if (!isComposing())
        commitPending();
}

// ---- changes

void BlockEditField::_onContentsChange(int from, int removed, int added) {
    Q_UNUSED(removed);
    // Qt drops a paragraph's shaped text once it is laid out and shapes it again to find the
    // caret and again to paint it; kept, a keystroke shapes the paragraph once.
    const int to = from + added;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (QTextLayout* layout = block.layout())
            layout->setCacheEnabled(true);
    }
    if (_changedFrom < 0) {
        _changedFrom = from;
        _changedTo = to;
    } else {
        _changedFrom = std::min(_changedFrom, from);
        _changedTo = std::max(_changedTo, to);
    }
}

void BlockEditField::_onContentsChanged() {
    const int from = _changedFrom;
    const int to = _changedTo;
    _changedFrom = _changedTo = -1;
    if (_settingText || isComposing())
        return;
    const QString text = toPlainText();
    if (text == _lastText)
        return;
    // Only the paragraphs the change touched can be new (a line break splits one in two).
    if (from >= 0)
        _applyLineHeights(from, to);
    else
        _applyLineHeights();
    _onChanged(text);
}

void BlockEditField::_onChanged(const QString& text) {
    const QString previous = _lastText;
    _lastText = text;
    if (_settings.liveEdit && text.count(u'\n') > previous.count(u'\n')) {
        const int base = textCursor().position();
        qsizetype split = text.indexOf(u'\n');
        if (base >= 1 && base <= text.size() && text[base - 1] == u'\n')
            split = base - 1;
        std::optional<QString> next;
        const QString before = text.left(split);
        const QString after = text.mid(split + 1);
        _write([&] { next = _controller.splitRaw(_id, before, after); });
        // The field now holds only what stayed in its block; it must never write the rest
        // back when it commits on its way out.
        _setControllerValue(before, int(before.size()));
        if (next && _focus)
            _focus->focus(*next, 0);
        return;
    }
    // Only a line break just typed continues a list (an outdent may leave the caret after one).
    if (!_settings.liveEdit && isListKind(_block->kind()) &&
        text.count(u'\n') > previous.count(u'\n') && _maybeContinueList(text))
        return;
    if (_settings.transliteration && _maybeTransliterate(text))
        return;
    if (_settings.liveEdit)
        _write([&] { _controller.setBlockRaw(_id, text); });
}

bool BlockEditField::_maybeContinueList(const QString& text) {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    const int c = cursor.position();
    if (c <= 0 || c > text.size() || text[c - 1] != u'\n')
        return false;
    const qsizetype s = text.lastIndexOf(u'\n', c - 2 < 0 ? 0 : c - 2);
    const qsizetype start = (c - 2 < 0 || s < 0) ? 0 : s + 1;
    const QString line = text.mid(start, c - 1 - start);
    QString indent;
    QString content;
    QString prefix;
    if (const QRegularExpressionMatch bullet = bulletPattern().match(line); bullet.hasMatch()) {
        indent = bullet.captured(1);
        content = bullet.captured(4);
        prefix = indent + bullet.captured(2) + u' ';
        if (bullet.capturedLength(3) > 0)
            prefix += QStringLiteral("[ ] ");
    } else if (const QRegularExpressionMatch number = numberPattern().match(line);
               number.hasMatch()) {
        indent = number.captured(1);
        content = number.captured(3);
        bool ok = false;
        const qulonglong value = number.captured(2).toULongLong(&ok);
        prefix =
            indent + (ok ? QString::number(value + 1) : number.captured(2)) + QStringLiteral(". ");
    } else {
        return false;
    }
    if (!content.trimmed().isEmpty()) {
        _setControllerValue(text.left(c) + prefix + text.mid(c), int(c + prefix.size()));
    } else {
        // An empty item ends the list: the item and the line break just typed go.
        _setControllerValue(text.left(start) + text.mid(c), int(start));
    }
    return true;
}

bool BlockEditField::_maybeTransliterate(const QString& text) {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    const int c = cursor.position();
    if (c <= 0 || c > text.size() || text[c - 1] != u' ')
        return false;
    int start = c - 1;
    while (start > 0 && isAsciiLetter(text[start - 1]))
        --start;
    const QStringView word = QStringView(text).mid(start, c - 1 - start);
    if (word.isEmpty())
        return false;
    const QString result = _settings.transliteration->transliterate(word);
    if (result == word)
        return false;
    const QString updated = text.left(start) + result + text.mid(c - 1);
    _setControllerValue(updated, int(start + result.size() + 1));
    if (_settings.liveEdit)
        _write([&] { _controller.setBlockRaw(_id, updated); });
    return true;
}

// ---- formatting from the actions

void BlockEditField::wrapSelection(const QString& before, const QString& after) {
    const QString text = toPlainText();
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const QString selected = text.mid(start, end - start);
    const QString updated = text.left(start) + before + selected + after + text.mid(end);
    const int caret = selected.isEmpty()
                          ? int(start + before.size())
                          : int(start + before.size() + selected.size() + after.size());
    _setControllerValue(updated, caret);
    _onChanged(updated);
}

void BlockEditField::setLinePrefix(const QString& prefix) {
    QString text = toPlainText();
    if (const QRegularExpressionMatch match = prefixPattern().match(text); match.hasMatch())
        text.remove(0, match.capturedLength(0));
    const QString updated = prefix + text;
    _setControllerValue(updated, int(updated.size()));
    _onChanged(updated);
}

void BlockEditField::_indent() {
    QTextCursor cursor = textCursor();
    const QString text = toPlainText();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const QString updated = text.left(start) + QStringLiteral("  ") + text.mid(end);
    _setControllerValue(updated, start + 2);
    _onChanged(updated);
}

void BlockEditField::_outdent() {
    const QString text = toPlainText();
    const int caret = textCursor().position();
    const int lineStart = caret > 0 ? int(text.lastIndexOf(u'\n', caret - 1)) + 1 : 0;
    int removed = 0;
    while (removed < 2 && lineStart + removed < text.size() && text[lineStart + removed] == u' ')
        ++removed;
    if (removed == 0)
        return;
    const QString updated = text.left(lineStart) + text.mid(lineStart + removed);
    _setControllerValue(updated, std::max(lineStart, caret - removed));
    _onChanged(updated);
}

// ---- keys

bool BlockEditField::_claimsShortcut(const QKeyEvent* key) const {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool control = mods & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return !control;
    case Qt::Key_Z:
    case Qt::Key_Y:
        return control && !(mods & Qt::AltModifier);
    case Qt::Key_A:
        return control && !(mods & (Qt::ShiftModifier | Qt::AltModifier));
    default:
        return false;
    }
}

void BlockEditField::keyPressEvent(QKeyEvent* event) {
    if (!isComposing() && _handleKey(event)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool BlockEditField::_handleKey(QKeyEvent* event) {
    if (!hasFocus())
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool repeat = event->isAutoRepeat();
    const QTextCursor cursor = textCursor();
    const bool collapsed = !cursor.hasSelection();
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (control)
            return false;
        if (event->key() == Qt::Key_Backtab || shift)
            _outdent();
        else
            _indent();
        // A list's level change is one step of the document's history at once.
        if (isListKind(_block->kind()))
            commitPending();
        return true;
    case Qt::Key_Backspace: {
        if (repeat || control || shift || alt || !_settings.liveEdit || !collapsed ||
            cursor.position() != 0)
            return false;
        const qsizetype index = _controller.indexOf(_id);
        if (index < 0)
            return false;
        if (index == 0)
            return true;
        const BlockPtr previous = _controller.blocks()[index - 1];
        if (!toPlainText().isEmpty() && isOpaqueBlock(previous->kind())) {
            if (_focus)
                _focus->focus(previous->id(), std::nullopt);
            return true;
        }
        std::optional<DocumentController::MergeResult> merged;
        _write([&] { merged = _controller.mergeWithPrevious(_id); });
        if (merged && _focus)
            _focus->focus(merged->id, merged->offset);
        return true;
    }
    case Qt::Key_Up:
        if (control || shift || !caretOnFirstLine())
            return false;
        return _focusSibling(-1, true);
    case Qt::Key_Down:
        if (control || shift || !caretOnLastLine())
            return false;
        return _focusSibling(1, false);
    case Qt::Key_Left:
        if (control || shift || !collapsed || cursor.position() != 0)
            return false;
        return _focusSibling(-1, true);
    case Qt::Key_Right:
        if (control || shift || !collapsed || cursor.position() != toPlainText().size())
            return false;
        return _focusSibling(1, false);
    case Qt::Key_Z:
        if (!control || alt)
            return false;
        _undoOrRedo(shift);
        return true;
    case Qt::Key_Y:
        if (!control || alt)
            return false;
        _undoOrRedo(true);
        return true;
    case Qt::Key_A:
        if (!control || shift || alt || repeat)
            return false;
        clearFocus();
        if (_focus)
            _focus->selectAllDocument();
        return true;
    default:
        return false;
    }
}

void BlockEditField::_undoOrRedo(bool redo) {
    // Text typed into a field that writes only when left is made a step of its own first, so
    // that undo takes back the latest change, never an older one elsewhere.
    if (!_settings.liveEdit) {
        const BlockPtr current = _controller.byId(_id);
        if (current && _renderer.editSource(*current) != toPlainText())
            commitPending();
    }
    QPointer<DocumentController> controller(&_controller);
    if (redo)
        controller->redo();
    else
        controller->undo();
}

bool BlockEditField::_focusSibling(int step, bool atEnd) {
    const qsizetype index = _controller.indexOf(_id);
    if (index < 0)
        return false;
    const qsizetype target = index + step;
    if (target < 0 || target >= _controller.blocks().size() || !_focus)
        return false;
    _focus->focus(_controller.blocks()[target]->id(), atEnd ? std::nullopt : std::optional<int>(0));
    return true;
}

bool BlockEditField::caretOnFirstLine() const {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    QTextCursor above = cursor;
    if (!above.movePosition(QTextCursor::Up))
        return true;
    return cursorRect(above).top() >= cursorRect(cursor).top() - 0.5;
}

bool BlockEditField::caretOnLastLine() const {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false;
    QTextCursor below = cursor;
    if (!below.movePosition(QTextCursor::Down))
        return true;
    return cursorRect(below).top() <= cursorRect(cursor).top() + 0.5;
}

// ---- input methods

void BlockEditField::inputMethodEvent(QInputMethodEvent* event) {
    _preedit = event->preeditString();
    QTextEdit::inputMethodEvent(event);
    if (!isComposing()) {
        const QString text = toPlainText();
        if (text != _lastText)
            _onChanged(text);
    }
}

// ---- the caret

QRect BlockEditField::_caretRect() const {
    QRect rect = cursorRect();
    rect.setWidth(2);
    return rect.translated(viewport()->pos());
}

void BlockEditField::_restartBlink(const QRect& caret) {
    _caretShown = true;
    if (hasFocus())
        _blink.start();
    _updateCaret(caret);
}

void BlockEditField::_updateCaret(const QRect& caret) {
    // Where the caret was drawn and where it goes: the text around it repaints itself.
    const QPoint offset = viewport()->pos();
    if (!_paintedCaret.isNull())
        viewport()->update(_paintedCaret.adjusted(-2, -2, 2, 2));
    viewport()->update(caret.translated(-offset).adjusted(-2, -2, 2, 2));
}

void BlockEditField::paintEvent(QPaintEvent* event) {
    QTextEdit::paintEvent(event);
    if (!hasFocus() || !_caretShown) {
        _paintedCaret = QRect();
        return;
    }
    QPainter painter(viewport());
    QRect rect = cursorRect();
    rect.setWidth(2);
    painter.fillRect(rect, _accent);
    _paintedCaret = rect;
}
