#include "shell/find_host.h"

#include "editor/controllers/find_controller.h"
#include "editor/editor_view.h"
#include "editor/find_panel.h"
#include "editor/link_opener.h"
#include "editor/source_mode_view.h"
#include "scroll_engine/virtual_block_list.h"
#include "shell/notices.h"
#include "state/app_state.h"
#include "state/open_document.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

FindHost::FindHost(AppState& state, QWidget* shell, Views views)
    : QObject(shell), _state(state), _shell(shell), _views(std::move(views)) {
    // The panel keeps to the area's corner as the area moves or changes size.
    if (QWidget* area = _views.area ? _views.area() : nullptr)
        area->installEventFilter(this);
    // Tapped links that cannot be opened say so in the window's notices.
    LinkOpener::setNoticePresenter([](QWidget* window, const QString& message) {
        showNoticeAfterFrame(window, message, NotificationType::error);
    });
}

bool FindHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        place();
    return QObject::eventFilter(watched, event);
}

FindHost::~FindHost() {
    if (_controller)
        _controller->dispose();
    delete _controller;
}

void FindHost::_toggleFind() {
    if (_panel) {
        FindPanel* panel = _panel;
        _panel = nullptr;
        // Escape closes from inside the panel's own key handling: it goes once that returns.
        panel->hide();
        panel->deleteLater();
        _setController(nullptr);
        if (SourceModeView* source = _views.sourceView ? _views.sourceView() : nullptr)
            source->field()->setFocus(Qt::OtherFocusReason);
        else if (EditorView* editor = _views.editorView ? _views.editorView() : nullptr)
            editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    OpenDocument* tab = _state.activeTab();
    if (!tab || !_shell)
        return;
    _setController(&tab->controller());
    _panel = new FindPanel(
        _controller, [this] { _toggleFind(); }, _shell);
    place();
    _panel->show();
    _panel->raise();
    _panel->focusFindField();
}

void FindHost::_findFor() {
    if (!_panel)
        return;
    OpenDocument* tab = _state.activeTab();
    DocumentController* document = tab ? &tab->controller() : nullptr;
    if (document == _document && _controller)
        return;
    if (!document) {
        _toggleFind();
        return;
    }
    _setController(document);
    _panel->setController(_controller);
    place();
}

void FindHost::_setController(DocumentController* document) {
    if (_controller) {
        _controller->dispose();
        _controller->deleteLater();
    }
    _controller = nullptr;
    _document = document;
    if (document) {
        _controller = new FindController(
            document, [this](const QString& id, int offset) { _revealMatch(id, offset); }, this);
        _controller->setBeforeAction([this] {
            // What the user typed reaches the document before it is searched or replaced.
            if (SourceModeView* source = _views.sourceView ? _views.sourceView() : nullptr)
                source->commit();
            _state.flushActiveEdit();
        });
    }
    emit controllerChanged(_controller);
}

void FindHost::place() {
    if (!_panel || !_views.area)
        return;
    QWidget* area = _views.area();
    if (!area || !_shell)
        return;
    const QRect rect(area->mapTo(_shell, QPoint(0, 0)), area->size());
    _panel->placeOver(rect);
}

void FindHost::_revealMatch(const QString& blockId, int offset) {
    OpenDocument* tab = _state.activeTab();
    if (!tab || tab->controller().indexOf(blockId) < 0)
        return;
    if (SourceModeView* source = _views.sourceView ? _views.sourceView() : nullptr) {
        _revealInSource(source, blockId, offset);
        return;
    }
    if (_views.editorView && _views.editorView()) {
        // Aims with the heights known now and again as the rows above get measured; the caret
        // stays where it was, so the find field keeps the keyboard.
        SettleLoop::start(&_state, blockId, false);
    }
}

void FindHost::_revealInSource(SourceModeView* view, const QString& blockId, int offset) {
    QPlainTextEdit* field = view->field();
    const QString text = field->toPlainText();
    const DocumentController& document = view->tab()->controller();
    const BlockList& blocks = document.blocks();
    const qsizetype index = document.indexOf(blockId);
    if (index < 0)
        return;
    // The block's span in the field: each block's source in order, from where the previous one
    // ended. The spans found are kept until the text or the document changes, so that stepping
    // through the hits of a long document serialises its blocks once.
    if (_spans.view != view || _spans.revision != document.revision() || _spans.text != text) {
        _spans = {view, document.revision(), text, {}, 0};
    }
    while (_spans.starts.size() <= index) {
        const BlockPtr& block = blocks.at(_spans.starts.size());
        const QString source = block->toMarkdown();
        const qsizetype lineEnd = source.indexOf(QLatin1Char('\n'));
        const QStringView firstLine =
            QStringView(source).left(lineEnd < 0 ? source.size() : lineEnd);
        const qsizetype at =
            firstLine.isEmpty() ? _spans.from : text.indexOf(firstLine, _spans.from);
        if (at >= 0) {
            _spans.starts.append(at);
            _spans.from = at + source.size();
        } else {
            _spans.starts.append(_spans.from);
        }
    }
    const qsizetype blockStart = _spans.starts.at(index);
    const QString blockSource = blocks.at(index)->toMarkdown();
    int start = int(blockStart);
    int end = start;
    const std::optional<FindHit> hit = _controller ? _controller->currentHit() : std::nullopt;
    if (hit && hit->blockId == blockId && hit->start == offset) {
        const QString normalised = blockSource.normalized(QString::NormalizationForm_C);
        const QString wanted = normalised.mid(hit->start, hit->end - hit->start);
        const auto same = [&](qsizetype at) {
            return text.mid(at, wanted.size()).normalized(QString::NormalizationForm_C) == wanted;
        };
        if (same(blockStart + hit->start)) {
            start = int(blockStart + hit->start);
            end = start + int(wanted.size());
        } else {
            // The field's text differs from the canonical source: look for the hit's text in
            // the block's span.
            const qsizetype found = text.indexOf(wanted, blockStart, Qt::CaseInsensitive);
            if (found >= 0 && found < blockStart + blockSource.size() + 16) {
                start = int(found);
                end = start + int(wanted.size());
            }
        }
    }
    QTextCursor cursor(field->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    field->centerCursor();
    // The selection stays drawn while the find field keeps the keyboard focus.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    field->setPalette(palette);
}
