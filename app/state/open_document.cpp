#include "state/open_document.h"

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

void OpenDocument::_autosave() {
    if (path && autosaveHandler && !_closed)
        autosaveHandler(*this);
}

void OpenDocument::noteOwnWrite(quint64 fingerprint) {
    _ownWrites.removeAll(fingerprint);
    _ownWrites.append(fingerprint);
    // A save and an autosave may overlap; a few are enough.
    while (_ownWrites.size() > 4)
        _ownWrites.removeFirst();
}

quint64 OpenDocument::fingerprint(const QString& content) {
    return quint64(qHash(content, 0x5eed)) ^ (quint64(content.size()) << 40);
}

void OpenDocument::dispose() {
    if (_closed)
        return;
    _closed = true;
    _watch.reset();
    _controller.dispose();
    _focus.dispose();
    _scroll.dispose();
}
