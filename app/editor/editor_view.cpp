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

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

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
    connect(_list, &VirtualBlockList::rowBuilt, this, [this](const QString& id, QWidget* row) {
        for (StyledTextView* text : row->findChildren<StyledTextView*>())
            text->installEventFilter(this);
        row->installEventFilter(this);
        if (auto* blockRow = qobject_cast<BlockRow*>(row); blockRow && blockRow->isEditing())
            _hookField(static_cast<BlockEditField*>(blockRow->content()));
        else if (_find)
            _applyFindOverlay(row);
        // A row built again, or scrolled back into view, shows its part of the selection.
        _rowTexts.remove(id);
        _paintRow(id);
    });
    connect(_list, &VirtualBlockList::rowRemoved, this,
            [this](const QString& id, QWidget*) { _rowTexts.remove(id); });
    // While a drag holds the button, the selection follows the pointer over rows that the
    // wheel or the drag's own scrolling brought under it.
    connect(_list, &VirtualBlockList::rowsLaidOut, this, [this] {
        if (_dragging)
            _extendTo(_dragPoint);
    });
    _updateBanner();
    _shownFocus = _focusToShow();
    _list->setBlocks(_tab->controller().blocks());
    _list->viewport()->installEventFilter(this);
    _list->installEventFilter(this);

    // Typing replaces one block: when neither its old text (still in the list until the
    // change reaches it) nor its new text defines a footnote, the footnotes gathered before
    // stay right, and the whole document is not looked through again on every key.
    connect(&_tab->controller(), &DocumentController::blocksChanged, this,
            [this](const DocumentController::BlockChange& change) {
                const DocumentController& document = _tab->controller();
                if (change.all || !change.inserted.isEmpty() || !change.removed.isEmpty() ||
                    change.replaced.isEmpty() || !_footnotes ||
                    _footnoteRevision != document.revision() - change.replaced.size() ||
                    _list->blocks().size() != document.blocks().size())
                    return;
                for (const QString& id : change.replaced) {
                    const qsizetype at = _list->indexOfKey(id);
                    const BlockPtr now = document.byId(id);
                    if (at < 0 || !now || _list->blocks().at(at) == now ||
                        !footnotes(BlockList{_list->blocks().at(at)}).isEmpty() ||
                        !footnotes(BlockList{now}).isEmpty())
                        return;
                }
                _footnoteRevision = document.revision();
            });
    connect(&_tab->controller(), &DocumentController::changed, this,
            &EditorView::_onDocumentChanged);
    connect(&_tab->controller(), &DocumentController::changed, this,
            &EditorView::_selectionAfterChange);
    connect(&_tab->focus(), &BlockFocusController::changed, this, &EditorView::_onFocusChanged);
    connect(&_tab->focus(), &BlockFocusController::changed, this, [this] {
        if (!_tab->focus().wholeDocumentSelected())
            return;
        // The whole document replaces any selection; the keys that copy or delete it come to
        // the list when the edit field that asked for it let the keyboard go.
        if (_selAnchor)
            clearSelection();
        _list->viewport()->update();
        if (isVisible() && !QApplication::focusWidget())
            _list->setFocus(Qt::OtherFocusReason);
    });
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
    // Text of another size: rows not built yet take their old heights scaled until they are
    // built with the new font and measured.
    const double before = _renderer.inputs().fontSize;
    const double scale = before > 0 && in.fontSize > 0 ? in.fontSize / before : 1.0;
    _renderer = VestrelBlockRenderer(std::move(in));
    ++_renderCount;
    _shownFocus = _focusToShow();
    _list->rebuildRows();
    _list->scaleUnbuiltHeights(scale);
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
    // Typing elsewhere leaves the front matter as it was: the banner is not styled again.
    if (first && first != _banner->block())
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

// ---------------------------------------------------------------------------------------------
// Selection across rows
//
// The selection is two places in the blocks' text (block id and offset), so it outlives the
// rows: a row built later paints its part from them, and selectedText reads blocks without a
// row from the document. Presses, drags and releases on rendered text come here before the
// text view sees them; a press that does not move is a tap that edits the block.

namespace {

BlockRow* rowOf(QWidget* widget, QWidget* stop) {
    for (QWidget* w = widget; w && w != stop; w = w->parentWidget()) {
        if (auto* row = qobject_cast<BlockRow*>(w))
            return row;
    }
    return nullptr;
}

// Text inside a tap target (a toggle's header) leaves its presses to the target.
bool insideTapArea(QWidget* widget, QWidget* stop) {
    for (QWidget* w = widget; w && w != stop; w = w->parentWidget()) {
        if (qobject_cast<TapArea*>(w))
            return true;
    }
    return false;
}

} // namespace

const EditorView::RowText* EditorView::_rowText(const QString& blockId) const {
    auto* row = qobject_cast<BlockRow*>(_list->rowFor(blockId));
    if (!row)
        return nullptr;
    auto found = _rowTexts.find(blockId);
    if (found != _rowTexts.end() && found->block == row->block() &&
        std::none_of(found->views.begin(), found->views.end(),
                     [](const QPointer<StyledTextView>& view) { return view.isNull(); }))
        return &*found;
    RowText text;
    text.block = row->block();
    text.text = BlockText(_renderer, *text.block);
    // Each piece is shown by the next text view, in the order the row made them, that shows the
    // same text; views that show none (a code block's language) are passed over.
    const QList<StyledTextView*> views =
        row->isEditing() ? QList<StyledTextView*>() : row->findChildren<StyledTextView*>();
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.text.pieceCount(); ++i) {
        StyledTextView* shown = nullptr;
        for (qsizetype j = next; j < views.size(); ++j) {
            if (views[j]->layoutText() == text.text.piece(i).layoutText()) {
                shown = views[j];
                next = j + 1;
                break;
            }
        }
        text.views.append(shown);
    }
    return &*_rowTexts.insert(blockId, std::move(text));
}

BlockText EditorView::_textOf(qsizetype index) const {
    const BlockList& blocks = _list->blocks();
    if (index < 0 || index >= blocks.size())
        return {};
    if (const RowText* row = _rowText(blocks[index]->id()))
        return row->text;
    return BlockText(_renderer, *blocks[index]);
}

std::optional<EditorView::Range> EditorView::_range() const {
    if (!_selAnchor || !_selFocus)
        return std::nullopt;
    const qsizetype anchor = _list->indexOfKey(_selAnchor->blockId);
    const qsizetype focus = _list->indexOfKey(_selFocus->blockId);
    if (anchor < 0 || focus < 0)
        return std::nullopt;
    Range range{anchor, _selAnchor->offset, focus, _selFocus->offset};
    if (focus < anchor || (focus == anchor && _selFocus->offset < _selAnchor->offset))
        range = Range{focus, _selFocus->offset, anchor, _selAnchor->offset};
    if (range.first == range.last && range.firstOffset == range.lastOffset)
        return std::nullopt;
    return range;
}

void EditorView::setSelection(const TextPoint& anchor, const TextPoint& focus) {
    _selAnchor = anchor;
    _selFocus = focus;
    _paintSelection();
}

void EditorView::clearSelection() {
    _selAnchor.reset();
    _selFocus.reset();
    for (QWidget* row : _list->builtRows()) {
        for (StyledTextView* text : row->findChildren<StyledTextView*>()) {
            if (text->hasSelection())
                text->clearSelection();
        }
    }
}

void EditorView::_paintSelection() {
    for (const QString& id : _list->builtRowIds())
        _paintRow(id);
}

void EditorView::_paintRow(const QString& blockId) {
    if (!_selAnchor)
        return;
    const RowText* row = _rowText(blockId);
    if (!row)
        return;
    const std::optional<Range> range = _range();
    const qsizetype index = _list->indexOfKey(blockId);
    const bool inside = range && index >= range->first && index <= range->last;
    const int start = inside && index == range->first ? range->firstOffset : 0;
    const int end = inside && index == range->last ? range->lastOffset : row->text.length();
    for (qsizetype i = 0; i < row->views.size(); ++i) {
        StyledTextView* view = row->views[i];
        if (!view)
            continue;
        const int from = row->text.pieceStart(i);
        const int length = row->text.piece(i).length();
        if (inside)
            view->setSelection(std::clamp(start - from, 0, length),
                               std::clamp(end - from, 0, length));
        else if (view->hasSelection())
            view->clearSelection();
    }
}

void EditorView::_selectionAfterChange() {
    if (!_selAnchor)
        return;
    // An end whose block went away ends the selection; otherwise the rows follow the blocks.
    if (_list->indexOfKey(_selAnchor->blockId) < 0 || _list->indexOfKey(_selFocus->blockId) < 0)
        clearSelection();
    else
        _paintSelection();
}

std::optional<EditorView::TextPoint> EditorView::_pointAt(const QPoint& point) const {
    // The row at the point's height: the first whose bottom is not above it, else the last.
    QString id;
    QRect rect;
    for (const QString& built : _list->builtRowIds()) {
        const QRect r = _list->rowRect(built);
        if (r.isEmpty())
            continue;
        id = built;
        rect = r;
        if (point.y() <= r.bottom())
            break;
    }
    const RowText* row = id.isEmpty() ? nullptr : _rowText(id);
    if (!row)
        return std::nullopt;
    // In the row, the text view nearest the point: nearest in height first, then across.
    QWidget* viewport = _list->viewport();
    qsizetype best = -1;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (qsizetype i = 0; i < row->views.size(); ++i) {
        StyledTextView* view = row->views[i];
        if (!view || !view->isVisibleTo(viewport))
            continue;
        const QRect box(view->mapTo(viewport, QPoint(0, 0)), view->size());
        const int dx = std::max({box.left() - point.x(), 0, point.x() - box.right()});
        const int dy = std::max({box.top() - point.y(), 0, point.y() - box.bottom()});
        const qint64 distance = qint64(dy) * 1000000 + dx;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (best < 0)
        return TextPoint{id, point.y() < rect.center().y() ? 0 : row->text.length()};
    StyledTextView* view = row->views[best];
    return TextPoint{id, row->text.pieceStart(best) +
                             view->nearestPositionAt(view->mapFrom(viewport, point))};
}

void EditorView::_extendTo(const QPoint& viewportPoint) {
    const int height = _list->viewport()->height();
    const QPoint inside(viewportPoint.x(),
                        std::clamp(viewportPoint.y(), 0, std::max(height - 1, 0)));
    const std::optional<TextPoint> at = _pointAt(inside);
    if (!at || at == _selFocus)
        return;
    _selFocus = at;
    _paintSelection();
}

bool EditorView::hasSelection() const {
    return _tab->focus().wholeDocumentSelected() || _range() || !_viewSelections().isEmpty();
}

QString EditorView::_viewSelections() const {
    QStringList parts;
    for (QWidget* row : _list->builtRows()) {
        for (StyledTextView* text : row->findChildren<StyledTextView*>()) {
            if (text->hasSelection())
                parts << text->selectedText();
        }
    }
    return parts.join(u'\n');
}

QString EditorView::selectedText() const {
    const BlockList& blocks = _list->blocks();
    QStringList parts;
    if (_tab->focus().wholeDocumentSelected()) {
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            if (const QString part = _textOf(i).copyText(); !part.isEmpty())
                parts << part;
        }
        return parts.join(u'\n');
    }
    const std::optional<Range> range = _range();
    // Without a drag across rows, what a view selected on its own (a double-clicked word).
    if (!range)
        return _viewSelections();
    for (qsizetype i = range->first; i <= range->last; ++i) {
        const BlockText text = _textOf(i);
        const int start = i == range->first ? range->firstOffset : 0;
        const int end = i == range->last ? range->lastOffset : text.length();
        if (const QString part = text.copyText(start, end); !part.isEmpty())
            parts << part;
    }
    return parts.join(u'\n');
}

void EditorView::copySelection() const {
    if (_tab->focus().wholeDocumentSelected())
        QGuiApplication::clipboard()->setText(_tab->controller().document().toMarkdown());
    else if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void EditorView::selectAll() {
    clearSelection();
    _tab->focus().selectAllDocument();
    // The keys that copy or delete the document come to the list.
    if (!_list->hasFocus())
        _list->setFocus(Qt::OtherFocusReason);
}

bool EditorView::deleteSelection() {
    if (!_tab->focus().wholeDocumentSelected())
        return false;
    _tab->controller().loadMarkdown(QString());
    _tab->focus().clearDocumentSelection();
    return true;
}

QMenu* EditorView::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this, [this] { copySelection(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelection());
    QAction* all = menu->addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    return menu;
}

void EditorView::_dragScrollStep() {
    if (!_dragging || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        _dragScroll.stop();
        return;
    }
    const int height = _list->viewport()->height();
    const int beyond = _dragPoint.y() < 0 ? _dragPoint.y() : _dragPoint.y() - height + 1;
    if (beyond == 0 || (_dragPoint.y() >= 0 && _dragPoint.y() < height)) {
        _dragScroll.stop();
        return;
    }
    ScrollPosition& scroll = _tab->scroll();
    scroll.jumpTo(scroll.offset() + std::clamp(beyond / 2, -60, 60));
    // The selection follows to the text now at the edge.
    _extendTo(_dragPoint);
}

void EditorView::_paintTintJoins() {
    // Each row lies on its own tint with rounded corners; where two tinted rows meet, the
    // corners would leave notches in the band. They are filled here, under the rows, so the
    // whole document reads as one selected area with rounded ends.
    QWidget* viewport = _list->viewport();
    QPainterPath joins;
    std::optional<QRectF> above;
    for (QWidget* built : _list->builtRows()) {
        auto* row = qobject_cast<BlockRow*>(built);
        if (!row || !row->isTinted() || !row->isVisible()) {
            above.reset();
            continue;
        }
        const QRectF box(row->mapTo(viewport, QPoint(0, 0)), row->size());
        if (above && box.top() - above->bottom() <= 1 && box.bottom() >= 0 &&
            above->top() <= viewport->height()) {
            const double r = kTintRadius;
            QPainterPath strip;
            strip.addRect(
                QRectF(std::max(above->left(), box.left()), above->bottom() - r,
                       std::min(above->right(), box.right()) - std::max(above->left(), box.left()),
                       box.top() - above->bottom() + 2 * r));
            QPainterPath corners;
            corners.addRoundedRect(*above, r, r);
            corners.addRoundedRect(box, r, r);
            corners.setFillRule(Qt::WindingFill);
            joins.addPath(strip.subtracted(corners));
        }
        above = box;
    }
    if (joins.isEmpty())
        return;
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(viewport);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(joins,
                     VestrelColors::withOpacity(colors.accent(), colors.isDark() ? 0.2 : 0.14));
}

bool EditorView::_pressMouse(QWidget* source, QMouseEvent* mouse, bool ownsTaps) {
    QWidget* viewport = _list->viewport();
    const QPoint global = mouse->globalPosition().toPoint();
    switch (mouse->type()) {
    case QEvent::MouseButtonPress: {
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A press that went on from a row's text to the row, or from a row to the list, is
        // the same press.
        if (_pressing && mouse->timestamp() == _pressTime)
            return ownsTaps;
        _pressSource = source;
        _pressGlobal = global;
        _pressTime = mouse->timestamp();
        _pressing = true;
        if (mouse->modifiers() & Qt::ShiftModifier && _selAnchor) {
            // Shift+click moves the selection's free end; the drag goes on from there.
            _dragging = true;
            _dragPoint = viewport->mapFromGlobal(global);
            _extendTo(_dragPoint);
            return true;
        }
        clearSelection();
        _dragging = false;
        _pressPoint = _pointAt(viewport->mapFromGlobal(global));
        if (!ownsTaps)
            return false;
        _tab->focus().clearDocumentSelection();
        // The keyboard follows: Ctrl+C reaches the view (or the list) that holds the selection.
        if (source->focusPolicy() & Qt::ClickFocus)
            source->setFocus(Qt::MouseFocusReason);
        else if (!_list->hasFocus())
            _list->setFocus(Qt::MouseFocusReason);
        return true;
    }
    case QEvent::MouseMove: {
        if (!_pressing || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPoint point = viewport->mapFromGlobal(global);
        _dragPoint = point;
        if (!_dragging) {
            // Until the pointer has moved as far as a drag needs, the press is still a tap.
            if ((global - _pressGlobal).manhattanLength() < QApplication::startDragDistance())
                return ownsTaps;
            _dragging = true;
            _selAnchor = _pressPoint;
            _selFocus = _pressPoint;
            _tab->focus().clearDocumentSelection();
            if (!_list->hasFocus() && !(QApplication::focusWidget() &&
                                        QApplication::focusWidget() == _pressSource.data()))
                _list->setFocus(Qt::MouseFocusReason);
        }
        // Past the top or bottom edge the list scrolls on while the button is held.
        if (point.y() < 0 || point.y() >= viewport->height()) {
            if (!_dragScroll.isActive())
                _dragScroll.start();
        } else {
            _dragScroll.stop();
        }
        _extendTo(point);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!_pressing || mouse->button() != Qt::LeftButton)
            return false;
        _pressing = false;
        _dragScroll.stop();
        const bool dragged = std::exchange(_dragging, false);
        if (!ownsTaps) {
            // A drag is no tap on the row or beside it.
            if (dragged)
                _tapPressed = false;
            return dragged;
        }
        if (!dragged && source == _pressSource && !_state.readMode()) {
            // A press and release in place edits the block where it was pressed.
            if (BlockRow* row = rowOf(source, viewport))
                row->tap(row->mapFromGlobal(global));
        }
        return true;
    }
    default:
        return false;
    }
}

bool EditorView::_key(QKeyEvent* key, bool shortcutOverride) {
    BlockFocusController& focus = _tab->focus();
    const bool whole = focus.wholeDocumentSelected();
    // While the whole document is selected the window's own bindings, when there are any, go
    // first; these keys reach the view only without them.
    if (key->matches(QKeySequence::Copy)) {
        if (!whole && !hasSelection())
            return false;
        if (shortcutOverride) {
            if (whole)
                return false;
            key->accept();
            return true;
        }
        copySelection();
        return true;
    }
    if (shortcutOverride)
        return false;
    if (key->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    if (whole && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        deleteSelection();
        return true;
    }
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
        if (key->matches(QKeySequence::Undo))
            _tab->controller().undo();
        else
            _tab->controller().redo();
        return true;
    }
    // Typing ends the whole-document selection.
    if (whole && (!key->text().isEmpty() || key->key() == Qt::Key_Escape))
        focus.clearDocumentSelection();
    return false;
}

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool isKey = type == QEvent::KeyPress || type == QEvent::ShortcutOverride;
    if (auto* text = qobject_cast<StyledTextView*>(watched)) {
        if (isKey)
            return _key(static_cast<QKeyEvent*>(event), type == QEvent::ShortcutOverride);
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
            type == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (type == QEvent::MouseMove && !_pressing && !text->isSelectable() &&
                !text->linkAt(mouse->position().toPoint()) &&
                !insideTapArea(text, _list->viewport())) {
                // Text that a click edits and a drag selects shows the text pointer.
                text->setCursor(text->positionAt(mouse->position().toPoint()) ? Qt::IBeamCursor
                                                                              : Qt::ArrowCursor);
                return true;
            }
            // Links and tap targets (a toggle's header) keep their presses.
            if (type == QEvent::MouseButtonPress &&
                (text->linkAt(mouse->position().toPoint()) ||
                 insideTapArea(text, _list->viewport()) || !rowOf(text, _list->viewport())))
                return false;
            return _pressMouse(text, mouse, true);
        }
        if (type == QEvent::MouseButtonDblClick)
            clearSelection();
        return false;
    }
    if (watched == _list) {
        if (isKey)
            return _key(static_cast<QKeyEvent*>(event), type == QEvent::ShortcutOverride);
        return false;
    }
    if (auto* row = qobject_cast<BlockRow*>(watched)) {
        // Beside a row's text (its padding, a bullet) a press is the row's tap, or the start of
        // a drag that selects.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
            type == QEvent::MouseButtonRelease)
            return _pressMouse(row, static_cast<QMouseEvent*>(event), false);
        return false;
    }
    if (watched != _list->viewport())
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::Paint && _tab->focus().wholeDocumentSelected())
        _paintTintJoins();
    if (type == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // An edit field keeps its own menu.
        for (QWidget* w = _list->viewport()->childAt(menuEvent->pos()); w && w != _list->viewport();
             w = w->parentWidget()) {
            if (qobject_cast<BlockEditField*>(w))
                return false;
        }
        std::unique_ptr<QMenu> menu(makeContextMenu(this));
        menu->exec(menuEvent->globalPos());
        return true;
    }
    // Taps that no block took; a drag from beside the rows selects.
    if (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
        if (_pressMouse(_list->viewport(), static_cast<QMouseEvent*>(event), false))
            return true;
    }
    if (type == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        _tapPressed = mouse->button() == Qt::LeftButton;
        _pressMouse(_list->viewport(), mouse, false);
        _list->setFocus(Qt::MouseFocusReason);
    } else if (type == QEvent::MouseButtonRelease && _tapPressed) {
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
