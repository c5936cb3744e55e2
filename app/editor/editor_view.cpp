#include "editor/editor_view.h"

#include "editor/block_edit_field.h"
#include "editor/block_views.h"
#include "editor/controllers/block_focus_controller.h"
#include "editor/controllers/document_controller.h"
#include "editor/controllers/find_controller.h"
#include "editor/find_panel.h"
#include "editor/front_matter_banner.h"
#include "editor/link_opener.h"
#include "editor/styled_text_view.h"
#include "scroll_engine/scroll_position.h"
#include "scroll_engine/virtual_block_list.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"
#include "state/open_document.h"
#include "theme/font_catalogue.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Whether two sets of inputs draw the same rows (the focused block is read live by the rows).
bool drawSame(const VestrelBlockRenderer::Inputs& a, const VestrelBlockRenderer::Inputs& b) {
    return a.controller == b.controller && a.focus == b.focus && a.focusMode == b.focusMode &&
           a.readMode == b.readMode && a.activeScheme == b.activeScheme &&
           a.footnotes == b.footnotes && a.bodyFont == b.bodyFont &&
           a.headingFont == b.headingFont && a.codeFont == b.codeFont && a.fontSize == b.fontSize &&
           a.lineHeight == b.lineHeight && a.syntaxHighlighting == b.syntaxHighlighting &&
           a.find == b.find && a.documentPath == b.documentPath && a.colors == b.colors &&
           a.readSource == b.readSource;
}

} // namespace

EditorView::EditorView(std::shared_ptr<OpenDocument> tab, FindController* findController,
                       AppState& state, VestrelSettings& settings, QWidget* parent)
    : QWidget(parent), _tab(std::move(tab)), _state(state), _settings(settings) {
    setObjectName(QStringLiteral("editorView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The front matter's banner stands above the list while the document has front matter.
    _banner = new FrontMatterBanner(nullptr, false, this);
    _banner->setVisible(false);
    layout->addWidget(_banner);
    _list = new VirtualBlockList(this);
    _list->setObjectName(QStringLiteral("blockList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setRowAlignment(Qt::AlignLeft);
    layout->addWidget(_list);
    setFocusProxy(_list);

    _gatherFootnotes();
    _renderer = VestrelBlockRenderer(_inputs());
    _list->setRowBuilder([this](const BlockPtr& block) { return _renderer.buildBlock(block); });
    _list->setHeightCache(&_tab->heights());
    _list->setScrollPosition(&_tab->scroll());
    _applyMargins();
    _applyLook();
    _dragScroll.setInterval(30);
    connect(&_dragScroll, &QTimer::timeout, this, &EditorView::_dragScrollStep);
    // A row whose block changed while its field is being typed in keeps the field.
    _list->setRowUpdater(
        [this](QWidget* row, const BlockPtr& block) { return _updateRow(row, block); });
    // Rendered text can be selected across blocks: the list's text views report to the view.
    connect(_list, &VirtualBlockList::rowBuilt, this, [this](const QString&, QWidget* row) {
        for (StyledTextView* text : row->findChildren<StyledTextView*>())
            text->installEventFilter(this);
        if (auto* blockRow = qobject_cast<BlockRow*>(row); blockRow && blockRow->isEditing())
            _hookField(static_cast<BlockEditField*>(blockRow->content()));
        else if (_find)
            _applyFindOverlay(row);
    });
    _updateBanner();
    _shownFocus = _focusToShow();
    _list->setBlocks(_tab->controller().blocks());
    _list->viewport()->installEventFilter(this);

    connect(&_tab->controller(), &DocumentController::changed, this,
            &EditorView::_onDocumentChanged);
    connect(&_tab->focus(), &BlockFocusController::changed, this, &EditorView::_onFocusChanged);
    // Only real changes of the modes render again.
    connect(&_state, &AppState::modesChanged, this, [this] {
        _applyMargins();
        _refresh();
    });
    connect(&_settings, &VestrelSettings::changed, this, [this] {
        _applyMargins();
        _refresh();
    });
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        _applyLook();
        _refresh();
    });
    connect(FontCatalogue::instance(), &FontCatalogue::fontsChanged, this,
            [this] { _refresh(true); });
    setFindController(findController);
}

EditorView::~EditorView() {
    // Coming back to the tab puts the caret back where it was.
    if (BlockEditField* field = editField())
        _tab->focus().keepCaretForReturn(field->caret());
}

VestrelBlockRenderer::Inputs EditorView::_inputs() const {
    VestrelBlockRenderer::Inputs in;
    in.controller = &_tab->controller();
    in.focus = &_tab->focus();
    in.focusMode = _state.focusMode();
    in.focusedId = _tab->focus().focusedBlockId();
    in.readMode = _state.readMode();
    in.activeScheme = _state.activeScheme();
    in.footnotes = _footnotes;
    in.bodyFont = _settings.bodyFont;
    in.headingFont = _settings.headingFont;
    in.codeFont = _settings.codeFont;
    in.fontSize = _settings.fontSize;
    in.lineHeight = _settings.lineHeight;
    in.syntaxHighlighting = _settings.syntaxHighlighting;
    in.find = _find;
    in.documentPath = _tab->path;
    in.readSource = _tab->readSource;
    // Tapped links open from this view; their notices show only while it exists.
    in.linkHandler =
        [view = QPointer<EditorView>(const_cast<EditorView*>(this))](const QString& target) {
            if (view)
                LinkOpener::_openLink(LinkContext{view.data(), nullptr, &view->_state, {}}, target);
        };
    in.colors = VestrelColors::of(this);
    return in;
}

void EditorView::_gatherFootnotes() {
    const qint64 revision = _tab->controller().revision();
    if (revision == _footnoteRevision && _footnotes)
        return;
    // Gathered once per revision of the document, however often the rows are rendered. The
    // map is replaced only when it changed, so that unchanged definitions render nothing again.
    _footnoteRevision = revision;
    ++_footnoteScans;
    auto gathered =
        std::make_shared<const FootnoteMap>(_footnoteCache.footnotes(_tab->controller().blocks()));
    if (!_footnotes || *gathered != *_footnotes)
        _footnotes = std::move(gathered);
}

void EditorView::_refresh(bool force) {
    _gatherFootnotes();
    VestrelBlockRenderer::Inputs in = _inputs();
    if (!force && drawSame(in, _renderer.inputs()))
        return;
    _renderer = VestrelBlockRenderer(std::move(in));
    ++_renderCount;
    _shownFocus = _focusToShow();
    _list->rebuildRows();
}

std::optional<QString> EditorView::_focusToShow() const {
    return _state.readMode() ? std::nullopt : _tab->focus().focusedBlockId();
}

BlockEditField* EditorView::editField() const {
    if (!_shownFocus)
        return nullptr;
    auto* row = qobject_cast<BlockRow*>(_list->rowFor(*_shownFocus));
    return row && row->isEditing() ? static_cast<BlockEditField*>(row->content()) : nullptr;
}

bool EditorView::_updateRow(QWidget* row, const BlockPtr& block) {
    auto* blockRow = qobject_cast<BlockRow*>(row);
    if (!blockRow || !blockRow->isEditing() || _state.readMode() ||
        !_tab->focus().isFocused(block->id()))
        return false;
    static_cast<BlockEditField*>(blockRow->content())->updateBlock(block, _renderer);
    blockRow->setBlock(block);
    return true;
}

void EditorView::_hookField(BlockEditField* field) {
    connect(field, &BlockEditField::caretMoved, this, [this, field](const QRect& rect) {
        QWidget* row = _list->rowFor(field->blockId());
        if (!row || !field->hasFocus())
            return;
        const QRect inRow(field->mapTo(row, rect.topLeft()), rect.size());
        if (_state.typewriterMode())
            _scheduleRecenter();
        else
            _list->ensureVisible(field->blockId(), inRow, BlockEditField::kCaretMargin);
    });
    // The caret waiting for this block is placed once the field is laid out.
    QTimer::singleShot(0, field, &BlockEditField::applyPendingFocus);
}

void EditorView::setFindController(FindController* find) {
    if (find == _find)
        return;
    if (_find)
        disconnect(_find, nullptr, this, nullptr);
    _find = find;
    if (_find) {
        connect(_find, &FindController::overlayChanged, this, [this](const QStringList& ids) {
            for (const QString& id : ids) {
                if (QWidget* row = _list->rowFor(id))
                    _applyFindOverlay(row);
            }
        });
    }
    // Hits appear on, or leave, the rows already built.
    for (QWidget* row : _list->builtRows())
        _applyFindOverlay(row);
}

void EditorView::_applyFindOverlay(QWidget* row) {
    auto* blockRow = qobject_cast<BlockRow*>(row);
    if (!blockRow || blockRow->isEditing())
        return;
    const BlockKind kind = blockRow->block()->kind();
    if (kind != BlockKind::Paragraph && kind != BlockKind::Heading)
        return;
    if (auto* text = blockRow->content()->findChild<StyledTextView*>();
        text || (text = qobject_cast<StyledTextView*>(blockRow->content()))) {
        if (_find || !text->findHits().isEmpty())
            applyFindOverlay(*text, _find, blockRow->block()->id());
    }
}

void EditorView::_updateBanner() {
    const auto first = FrontMatterBanner::firstFrontMatter(_tab->controller().blocks());
    if (first)
        _banner->setBlock(first);
    _banner->setVisible(first != nullptr);
}

void EditorView::_onDocumentChanged() {
    // A changed footnote changes the rows that point at it: those render again.
    _refresh();
    _list->setBlocks(_tab->controller().blocks());
    _updateBanner();
    // An undo can take away the focused block: the block now in its place takes the caret,
    // once the change that removed it has finished (a merge focuses the joined block itself).
    if (const std::optional<QString>& focused = _tab->focus().focusedBlockId()) {
        const qsizetype index = _tab->controller().indexOf(*focused);
        if (index >= 0) {
            _focusIndex = index;
        } else {
            QTimer::singleShot(0, this, [this, gone = *focused] {
                const BlockList& blocks = _tab->controller().blocks();
                if (_tab->focus().focusedBlockId() != gone || blocks.isEmpty())
                    return;
                const qsizetype at = std::clamp<qsizetype>(_focusIndex, 0, blocks.size() - 1);
                _tab->focus().focus(blocks[at]->id());
            });
        }
    }
    _scheduleRecenter();
}

void EditorView::_onFocusChanged() {
    const std::optional<QString> now = _focusToShow();
    if (now != _shownFocus) {
        const std::optional<QString> old = std::exchange(_shownFocus, now);
        if (old)
            _list->rebuildRow(*old);
        if (now) {
            if (_list->rowFor(*now))
                _list->rebuildRow(*now);
            else
                // A block without a built row is scrolled to; building it brings its field.
                _list->ensureVisible(*now, {}, BlockEditField::kCaretMargin);
        }
    } else if (BlockEditField* field = editField()) {
        QTimer::singleShot(0, field, &BlockEditField::applyPendingFocus);
    }
    if (now) {
        const qsizetype index = _tab->controller().indexOf(*now);
        if (index >= 0)
            _focusIndex = index;
    }
    _list->repaintRows();
    _scheduleRecenter();
}

void EditorView::_scheduleRecenter() {
    if (_recenterScheduled || !_state.typewriterMode())
        return;
    _recenterScheduled = true;
    // After the frame that shows the change: the rows are laid out by then.
    QTimer::singleShot(0, this, [this] {
        _recenterScheduled = false;
        _recenter();
    });
}

void EditorView::_recenter() {
    ScrollPosition& scroll = _tab->scroll();
    if (!_state.typewriterMode() || !scroll.isAttached())
        return;
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused) || !focused->isVisible())
        return;
    // The focused row, and the caret inside it when the focus is a text field.
    QWidget* row = nullptr;
    QString blockId;
    for (QWidget* w = focused; w && w != _list->viewport(); w = w->parentWidget()) {
        if (auto* blockRow = qobject_cast<BlockRow*>(w)) {
            row = blockRow;
            blockId = blockRow->block()->id();
            break;
        }
    }
    if (!row)
        return;
    QRect rect(QPoint(0, 0), row->size());
    if (auto* field = qobject_cast<BlockEditField*>(focused)) {
        const QRect caret = field->cursorRect().translated(field->viewport()->pos());
        rect = QRect(field->mapTo(row, caret.topLeft()), caret.size());
    }
    const double viewportHeight = _list->viewport()->height();
    const double top = _list->offsetOfBlock(blockId) + rect.top();
    const double target = std::clamp(top - 0.4 * (viewportHeight - rect.height()), 0.0,
                                     std::max(0.0, scroll.maxExtent()));
    if (std::abs(target - scroll.offset()) >= 2)
        scroll.jumpTo(target);
}

void EditorView::_applyMargins() {
    const QMargins margins = _state.typewriterMode() ? QMargins(kPadLeft, int(0.42 * height()),
                                                                kPad, int(0.6 * height()))
                                                     : QMargins(kPadLeft, kPad, kPad, kPad);
    if (margins != _list->contentMargins())
        _list->setContentMargins(margins);
    const int maxWidth = int(_settings.contentMaxWidth);
    if (maxWidth != _list->maxRowWidth())
        _list->setMaxRowWidth(maxWidth);
}

void EditorView::_applyLook() {
    const VestrelColors colors = VestrelColors::of(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colors.background());
    palette.setColor(QPalette::Base, colors.background());
    palette.setColor(QPalette::Text, colors.foreground());
    palette.setColor(QPalette::WindowText, colors.foreground());
    setPalette(palette);
    setAutoFillBackground(true);
    _list->viewport()->setPalette(palette);
    _list->viewport()->setAutoFillBackground(true);
}

void EditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_state.typewriterMode())
        _applyMargins();
}

QList<StyledTextView*> EditorView::_textViews() const {
    QList<StyledTextView*> texts;
    for (QWidget* row : _list->builtRows()) {
        for (StyledTextView* text : row->findChildren<StyledTextView*>()) {
            if (text->isSelectable() && text->isVisible())
                texts << text;
        }
    }
    // In reading order: top to bottom, then left to right (table cells).
    QWidget* viewport = _list->viewport();
    std::stable_sort(texts.begin(), texts.end(), [viewport](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(viewport, QPoint(0, 0));
        const QPoint pb = b->mapTo(viewport, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return texts;
}

StyledTextView* EditorView::_textAt(const QPoint& viewportPoint) const {
    QWidget* viewport = _list->viewport();
    for (QWidget* w = viewport->childAt(viewportPoint); w && w != viewport; w = w->parentWidget()) {
        if (auto* text = qobject_cast<StyledTextView*>(w))
            return text->isSelectable() ? text : nullptr;
    }
    return nullptr;
}

void EditorView::_clearSelections(StyledTextView* keep) {
    for (StyledTextView* text : _textViews()) {
        if (text != keep && text->hasSelection())
            text->clearSelection();
    }
    _spanning = false;
}

void EditorView::_spanTo(StyledTextView* target, const QPoint& viewportPoint) {
    const QList<StyledTextView*> texts = _textViews();
    const qsizetype from = texts.indexOf(_anchorView.data());
    const qsizetype to = texts.indexOf(target);
    if (from < 0 || to < 0)
        return;
    const QPoint local = target->mapFrom(_list->viewport(), viewportPoint);
    const int targetEnd = int(target->layoutText().size());
    const int targetPosition =
        target->positionAt(local).value_or(local.y() > target->height() / 2 ? targetEnd : 0);
    const int anchorEnd = int(_anchorView->layoutText().size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        StyledTextView* text = texts[i];
        const int end = int(text->layoutText().size());
        if (i == from)
            text->setSelection(_anchorPosition, to > from ? anchorEnd : 0);
        else if (i == to)
            text->setSelection(to > from ? 0 : end, targetPosition);
        else if (i > std::min(from, to) && i < std::max(from, to))
            text->setSelection(0, end);
        else if (text->hasSelection())
            text->clearSelection();
    }
    _spanning = true;
}

void EditorView::_dragScrollStep() {
    if (!_anchorView || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        _dragScroll.stop();
        return;
    }
    const int height = _list->viewport()->height();
    const int beyond = _dragPoint.y() < 0 ? _dragPoint.y() : _dragPoint.y() - height + 1;
    if (beyond == 0) {
        _dragScroll.stop();
        return;
    }
    ScrollPosition& scroll = _tab->scroll();
    scroll.jumpTo(scroll.offset() + std::clamp(beyond / 2, -60, 60));
    // The selection follows to the text now at the edge.
    const QPoint edge(_dragPoint.x(), std::clamp(_dragPoint.y(), 1, height - 2));
    if (StyledTextView* over = _textAt(edge); over && over != _anchorView)
        _spanTo(over, edge);
}

QString EditorView::selectedText() const {
    QStringList parts;
    for (StyledTextView* text : _textViews()) {
        if (text->hasSelection())
            parts << text->selectedText();
    }
    return parts.join(u'\n');
}

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
    if (auto* text = qobject_cast<StyledTextView*>(watched)) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            _dragScroll.stop();
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint global = mouse->globalPosition().toPoint();
            // A press and release in place, selecting nothing, is a tap that edits the block.
            const bool tap =
                _tapText == text && mouse->button() == Qt::LeftButton && !_state.readMode() &&
                !_spanning && !text->hasSelection() &&
                (global - _tapStart).manhattanLength() < QApplication::startDragDistance();
            _tapText = nullptr;
            if (!tap)
                break;
            for (QWidget* w = text; w && w != _list->viewport(); w = w->parentWidget()) {
                if (auto* row = qobject_cast<BlockRow*>(w)) {
                    row->tap(row->mapFromGlobal(global));
                    break;
                }
            }
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            _tapText = text->linkAt(mouse->position().toPoint()) ? nullptr : text;
            _tapStart = mouse->globalPosition().toPoint();
            _clearSelections(text);
            _anchorView = nullptr;
            if (const std::optional<int> position = text->positionAt(mouse->position().toPoint());
                position && text->isSelectable()) {
                _anchorView = text;
                _anchorPosition = *position;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!(mouse->buttons() & Qt::LeftButton) || text != _anchorView)
                break;
            const QPoint point =
                _list->viewport()->mapFromGlobal(mouse->globalPosition().toPoint());
            _dragPoint = point;
            // Dragging past the top or bottom edge scrolls on while the button is held.
            const int height = _list->viewport()->height();
            if (point.y() < 0 || point.y() >= height) {
                if (!_dragScroll.isActive())
                    _dragScroll.start();
            } else {
                _dragScroll.stop();
            }
            StyledTextView* over = _textAt(point);
            if (over && over != text) {
                _spanTo(over, point);
                return true;
            }
            if (over == text && _spanning)
                _clearSelections(text);
            // Between blocks the selection stays as it was.
            if (!over && _spanning)
                return true;
            break;
        }
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!_spanning || !key->matches(QKeySequence::Copy))
                break;
            event->accept();
            if (event->type() == QEvent::KeyPress)
                QGuiApplication::clipboard()->setText(selectedText());
            return true;
        }
        default:
            break;
        }
        return false;
    }
    if (watched != _list->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        // The text under the pointer offers to copy its selection or to select all of it.
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        QWidget* hit = _list->viewport()->childAt(menuEvent->pos());
        StyledTextView* text = nullptr;
        for (QWidget* w = hit; w && w != _list->viewport() && !text; w = w->parentWidget())
            text = qobject_cast<StyledTextView*>(w);
        if (!text || !text->isSelectable())
            return false;
        QMenu menu(this);
        const bool spanning = _spanning;
        QAction* copy = menu.addAction(QStringLiteral("Copy"), text, [this, text, spanning] {
            if (spanning)
                QGuiApplication::clipboard()->setText(selectedText());
            else
                text->copy();
        });
        copy->setShortcut(QKeySequence::Copy);
        copy->setEnabled(text->hasSelection());
        menu.addAction(QStringLiteral("Select All"), text, [text] {
            text->setSelection(0, int(text->layoutText().size()));
            text->setFocus(Qt::OtherFocusReason);
        });
        menu.exec(menuEvent->globalPos());
        return true;
    }
    // Taps that no block took.
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        _tapPressed = mouse->button() == Qt::LeftButton;
        if (_tapPressed)
            _clearSelections(nullptr);
        _list->setFocus(Qt::MouseFocusReason);
    } else if (event->type() == QEvent::MouseButtonRelease && _tapPressed) {
        _tapPressed = false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        _tapBeside(mouse->position().toPoint());
    }
    return false;
}

void EditorView::_tapBeside(const QPoint& point) {
    BlockFocusController& focus = _tab->focus();
    if (_state.readMode()) {
        focus.unfocusAll();
        return;
    }
    // Beside a row (in the margins, or past a narrow row's end) the tap belongs to that row.
    for (QWidget* row : _list->builtRows()) {
        auto* blockRow = qobject_cast<BlockRow*>(row);
        const QRect rect = blockRow ? _list->rowRect(blockRow->block()->id()) : QRect();
        if (rect.isEmpty() || point.y() < rect.top() || point.y() > rect.bottom())
            continue;
        const QPoint inside(std::clamp(point.x(), rect.left(), rect.right()), point.y());
        blockRow->tap(inside - rect.topLeft());
        return;
    }
    // Below the last row: the empty paragraph that ends the document, made when needed.
    if (BlockEditTarget* target = focus.activeTarget())
        target->commitPending();
    if (const BlockPtr last = _tab->controller().ensureTrailingParagraph())
        focus.focus(last->id(), 0);
}
