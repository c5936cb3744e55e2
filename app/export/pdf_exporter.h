#pragma once

#include "editor_core/document/document.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <stdexcept>

// Raised when a PDF cannot be made (a font asset missing or unreadable); what() is the message
// the user sees after "Export failed: ".
class PdfExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A paged A4 PDF of a document, set in the application's own fonts so that Indic scripts and
// Urdu print shaped through the fallback families. Local images are embedded (a relative path is
// taken from the document's folder, or the current folder for an unsaved document); remote
// images are never fetched. Blocks taller than a page flow across pages, and a table repeats its
// header row on every page it spans.
class PdfExporter {
public:
    // Needs a QGuiApplication and is called on its thread; the layout runs on a worker thread.
    // The future fails with PdfExportError when a font asset cannot be loaded.
    static QFuture<QByteArray> exportDocument(const VestrelDocument& document);

    // The same, waiting for the result on the calling thread.
    static QByteArray exportDocumentNow(const VestrelDocument& document);

    // The two steps of an export: the fonts are loaded on the GUI application's thread (once;
    // throws PdfExportError when one cannot be), then render runs on any thread.
    static void prepare();
    static QByteArray render(const VestrelDocument& document);
};
