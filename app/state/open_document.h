#pragma once

#include "editor/controllers/block_focus_controller.h"
#include "editor/controllers/document_controller.h"
#include "platform/file_service.h"
#include "scroll_engine/block_height_cache.h"
#include "scroll_engine/scroll_position.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

// One tab: its document controller, where the caret is, its scroll position and row heights,
// and the file it belongs to. Work that finishes after the tab was closed finds isClosed() set
// and leaves it alone.
class OpenDocument {
public:
    OpenDocument(const VestrelDocument& document, std::optional<QString> path = std::nullopt,
                 std::optional<QString> displayName = std::nullopt);
    ~OpenDocument();
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    DocumentController& controller() { return _controller; }
    const DocumentController& controller() const { return _controller; }
    BlockFocusController& focus() { return _focus; }
    ScrollPosition& scroll() { return _scroll; }
    BlockHeightCache& heights() { return _heights; }

    // Absent for an untitled tab; set by a save-as.
    std::optional<QString> path;
    // Shown instead of the file name when present and not empty.
    std::optional<QString> displayName;
    // The text the tab's document was read from: a save writes the blocks still as read (the
    // very block objects) as they were read. A reload from disk or text typed in source mode
    // takes its place.
    std::shared_ptr<const ReadSource> readSource;
    // Run when the autosave countdown of a tab with a file ends (set by the application state).
    std::function<void(OpenDocument&)> autosaveHandler;

    // What a save writes now: the blocks still as read as the text has them, the others in
    // canonical form. Source mode shows this text, so that what is typed there is what is saved.
    QString savedText() const;
    // Takes text typed in source mode as the document: its blocks replace the tab's (undoably,
    // where they differ), and the next save writes it as typed.
    void loadTypedText(const QString& text);

    // The display name, else the file name, else "Untitled".
    QString title() const;
    bool dirty() const { return _controller.dirty(); }
    bool isClosed() const { return _closed; }

    // The outside-change subscription of the tab's file.
    void setWatch(std::unique_ptr<FileWatch> watch) { _watch = std::move(watch); }
    bool isWatched() const { return _watch != nullptr; }

    // Fingerprints of what this program itself wrote to the file lately: a change on disk that
    // matches one of them is the echo of its own save, not another program's edit.
    void noteOwnWrite(quint64 fingerprint);
    bool isOwnWrite(quint64 fingerprint) const { return _ownWrites.contains(fingerprint); }
    void forgetOwnWrites() { _ownWrites.clear(); }
    static quint64 fingerprint(const QString& content);

    void dispose();

private:
    void _autosave();

    DocumentController _controller;
    BlockFocusController _focus;
    ScrollPosition _scroll;
    BlockHeightCache _heights;
    std::unique_ptr<FileWatch> _watch;
    QList<quint64> _ownWrites;
    bool _closed = false;
};
