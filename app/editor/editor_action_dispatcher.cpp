/*
 * Turns one EditorAction into a call on the active tab, on the edit field that has the focus, on
 * the application state, or on an operation handed in by the shell. run() tries the inline markers
 * first, then underline, then the line prefixes, and leaves the rest to one switch. An action
 * recognised by an earlier step ends there even when the field refuses it. EditorActionHandler
 * sits in front of this and answers whether an intent may run, using the same whole-document flag
 * that run() tests for copy and delete.
 */
#include "editor/editor_action_dispatcher.h"

#include "editor/controllers/markdown_edit_target.h"
#include "state/app_state.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Invoking an empty std::function throws std::bad_function_call, so an operation left unset turns
// its action into a no-op instead.
void call(const EditorActionDispatcher::Operation& operation) {
    if (operation)
        operation();
}

// Gives the marker that goes on both sides of the selection. A null result tells run() that the
// action is no symmetric wrap and the next step should look at it.
const char* wrapMarker(EditorAction action) {
    switch (action) {
    case EditorAction::bold:
        return "**";
    case EditorAction::italic:
        return "*";
    case EditorAction::strikethrough:
        return "~~";
    case EditorAction::inlineCode:
        return "`";
    case EditorAction::highlight:
        return "==";
    default:
        return nullptr;
    }
}

// An empty string and nullopt mean different things here: paragraph yields an empty prefix that
// still reaches setLinePrefix(), while nullopt sends run() on to its switch.
std::optional<QString> linePrefix(EditorAction action) {
    switch (action) {
    case EditorAction::paragraph:
        return QString();
    case EditorAction::heading1:
    case EditorAction::heading2:
    case EditorAction::heading3:
    case EditorAction::heading4:
    case EditorAction::heading5:
    case EditorAction::heading6: {
        // Relies on heading1 to heading6 being adjacent and ascending in the enum. heading3 lies
        // two after heading1, so the level is 3 and the prefix "### ".
        const int level = static_cast<int>(action) - static_cast<int>(EditorAction::heading1) + 1;
        return QString(level, QLatin1Char('#')) + QLatin1Char(' ');
    }
    case EditorAction::quote:
        return QStringLiteral("> ");
    case EditorAction::unorderedList:
        return QStringLiteral("- ");
    case EditorAction::orderedList:
        return QStringLiteral("1. ");
    case EditorAction::taskList:
        return QStringLiteral("- [ ] ");
    default:
        return std::nullopt;
    }
}

} // namespace

// The six operations share one type, so swapped arguments still compile. The state is kept by
// reference and must outlive the dispatcher.
EditorActionDispatcher::EditorActionDispatcher(AppState& state, Operation toggleFind,
                                               Operation openExport, Operation openSettings,
                                               Operation openCommandPalette, Operation insertImage,
                                               Operation closeActiveTab)
    : _state(state), _toggleFind(std::move(toggleFind)), _openExport(std::move(openExport)),
      _openSettings(std::move(openSettings)), _openCommandPalette(std::move(openCommandPalette)),
      _insertImage(std::move(insertImage)), _closeActiveTab(std::move(closeActiveTab)) {}

void EditorActionDispatcher::run(EditorAction action) const {
    using A = EditorAction;
    OpenDocument* tab = _state.activeTab();
    // The cast gives null both without an active target and for a target that takes no Markdown
    // edits, so the two flags below cover either case.
    auto* target = tab ? dynamic_cast<MarkdownEditTarget*>(tab->focus().activeTarget()) : nullptr;
    const bool formattingAllowed = target && !target->isComposing() && target->acceptsMarkdown();
    // Unlike wrapping, a line prefix is not held back while the target is composing.
    const bool prefixAllowed = target && target->acceptsMarkdown();

    if (const char* marker = wrapMarker(action)) {
        if (formattingAllowed)
            target->wrapSelection(QString::fromLatin1(marker), QString::fromLatin1(marker));
        return;
    }
    if (action == A::underline) {
        if (formattingAllowed)
            target->wrapSelection(QStringLiteral("<u>"), QStringLiteral("</u>"));
        return;
    }
    if (const std::optional<QString> prefix = linePrefix(action)) {
        if (prefixAllowed)
            target->setLinePrefix(*prefix);
        return;
    }

    switch (action) {
    case A::horizontalRule: {
        if (!tab || !tab->focus().focusedBlockId())
            return;
        // Copied, so the id stays valid if the focus changes during the insertion.
        const QString blockId = *tab->focus().focusedBlockId();
        // The caret moves to the start of the returned paragraph; without one the focus stays
        // where it was.
        if (const std::optional<QString> paragraph = tab->controller().insertDivider(blockId))
            tab->focus().focus(*paragraph, 0);
        return;
    }
    case A::insertImage:
        return call(_insertImage);
    case A::undo:
        if (tab)
            tab->controller().undo();
        return;
    case A::redo:
        if (tab)
            tab->controller().redo();
        return;
    case A::save:
        _state.saveActive();
        return;
    case A::newFile:
        return _state.newDocument();
    case A::openFile:
        _state.openFromPicker();
        return;
    case A::find:
        return call(_toggleFind);
    case A::commandPalette:
        return call(_openCommandPalette);
    case A::toggleSidebar:
        return _state.toggleSidebar();
    case A::toggleOutline:
        return _state.toggleOutline();
    case A::toggleSourceMode:
        return _state.toggleSourceMode();
    case A::toggleFocusMode:
        return _state.toggleFocusMode();
    case A::toggleTypewriterMode:
        return _state.toggleTypewriterMode();
    case A::toggleTransliteration:
        return _state.cycleTransliteration();
    case A::exportAs:
        return call(_openExport);
    case A::openSettings:
        return call(_openSettings);
    case A::openWelcome:
        return _state.openWelcome();
    case A::nextTab:
        return _state.nextTab();
    case A::prevTab:
        return _state.prevTab();
    case A::closeTab:
        return call(_closeActiveTab);
    case A::selectAllDocument:
        if (tab)
            tab->focus().selectAllDocument();
        return;
    case A::copySelection:
        if (tab && tab->focus().wholeDocumentSelected())
            QGuiApplication::clipboard()->setText(tab->controller().document().toMarkdown());
        return;
    case A::deleteSelection:
        if (tab && tab->focus().wholeDocumentSelected()) {
            // The selection flag is cleared as a step of its own, since isEnabled() and the copy
            // case go by it.
            tab->controller().loadMarkdown(QString());
            tab->focus().clearDocumentSelection();
        }
        return;
    // A new action without a case ends here silently, and this label also keeps compilers from
    // warning about it.
    default:
        return;
    }
}

// Must agree with the guards in run(). True does not promise an effect: undo is enabled without a
// tab, yet does nothing.
bool EditorActionHandler::isEnabled(const EditorActionIntent& intent) const {
    if (intent.action != EditorAction::copySelection &&
        intent.action != EditorAction::deleteSelection)
        return true;
    OpenDocument* tab = _state.activeTab();
    return tab && tab->focus().wholeDocumentSelected();
}
