/*
 * Ties a tab's document to the text it was read from, so that a save can repeat the untouched
 * blocks as read. The controller's autosave callback passes through _autosave to the handler set
 * by the application state, and dispose() ends the tab's work once.
 */
#include "state/open_document.h"

#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

#include <QHash>

OpenDocument::OpenDocument(const VestrelDocument& document, std::optional<QString> path,
                           std::optional<QString> displayName)
    : path(std::move(path)), displayName(std::move(displayName)), readSource(document.readSource),
      _controller(document, [this](DocumentController&) { _autosave(); }) {}

OpenDocument::~OpenDocument() {
    dispose();
}

QString OpenDocument::title() const {
    if (displayName && !displayName->isEmpty())
        return *displayName;
    if (path) {
        QString normalized = *path;
        normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return normalized.split(QLatin1Char('/')).last();
    }
    return QStringLiteral("Untitled");
}

QString OpenDocument::savedText() const {
    // The copy gets the tab's own readSource, which loadTypedText may have replaced since the
    // controller received its document.
    VestrelDocument snapshot = _controller.document();
    snapshot.readSource = readSource;
    return MarkdownSerializer().serializePreserving(snapshot);
}

void OpenDocument::loadTypedText(const QString& text) {
    // The controller loads first because readSourceFor needs the blocks it holds afterwards.
    _controller.loadMarkdown(text);
    // The blocks now held are those typed, or equal to them where nothing changed.
    readSource = readSourceFor(MarkdownParser().parse(text), _controller.document().blocks);
}

void OpenDocument::_autosave() {
    // An untitled tab has no file to write, so its countdown ends without effect.
    if (path && autosaveHandler && !_closed)
        autosaveHandler(*this);
}

void OpenDocument::noteOwnWrite(quint64 fingerprint) {
    // A repeated fingerprint moves to the end: A, B, C, D becomes B, C, D, A, and a new E then
    // pushes out B.
    _ownWrites.removeAll(fingerprint);
    _ownWrites.append(fingerprint);
    // A save and an autosave may overlap; a few are enough.
    while (_ownWrites.size() > 4)
        _ownWrites.removeFirst();
}

quint64 OpenDocument::fingerprint(const QString& content) {
    // The fixed seed gives equal text an equal value; the length is mixed in from bit 40 up.
    return quint64(qHash(content, 0x5eed)) ^ (quint64(content.size()) << 40);
}

void OpenDocument::dispose() {
    if (_closed)
        return;
    // Set before the teardown, so an autosave raised during it is dropped. The destructor calls
    // dispose() again, which then returns at once.
    _closed = true;
    _watch.reset();
    _controller.dispose();
    _focus.dispose();
    _scroll.dispose();
}
