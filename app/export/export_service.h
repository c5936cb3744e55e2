#pragma once

#include "editor_core/document/document.h"
#include "plugin_api/export_format.h"
#include "plugins/export_format_registry.h"

#include <QException>
#include <QFuture>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QObject;
class QWidget;

// The failure of an export step; what() is the text shown after "Export failed: ".
class ExportError : public QException {
public:
    explicit ExportError(const QString& message) : _message(message), _utf8(message.toUtf8()) {}
    QString message() const { return _message; }
    const char* what() const noexcept override { return _utf8.constData(); }
    void raise() const override { throw *this; }
    ExportError* clone() const override { return new ExportError(*this); }

private:
    QString _message;
    QByteArray _utf8;
};

// What the save dialog of one export shows.
struct ExportSaveRequest {
    QString title;         // "Export as " + the format's label
    QString suggestedName; // base name + "." + extension
    QString extension;     // the only extension the filter allows
    QString filterLabel;   // the format's label
    QString directory;     // where the dialog starts (the document's folder when it has one)
};

// Shows a save dialog and ends with the chosen path, or nothing when cancelled.
using ExportSaveDialog = std::function<QFuture<std::optional<QString>>(const ExportSaveRequest&)>;

// Turns a document into the bytes of one format, asks where to put them and writes them. The
// content is produced before the save dialog opens, off the user-interface thread; the bytes
// are written, flushed to disk, on a worker thread too. Holds no state of its own beyond the
// object its continuations run on and the save dialog to use.
class ExportService {
public:
    // Continuations run on context's thread (the user-interface thread) and are dropped when
    // context is destroyed. Without a save dialog the platform's own is shown over context.
    explicit ExportService(QObject* context, ExportSaveDialog saveDialog = {});

    // The full path written, or nothing when the save dialog was cancelled. Fails with the
    // format's or the write's error. The format is kept alive until the export ends, also when
    // its plugin is switched off meanwhile.
    QFuture<std::optional<QString>> exportDocument(const VestrelDocument& document,
                                                   ExportFormatPtr format, const QString& baseName,
                                                   const ExportOptions& options);

    // The exported bytes: the format is prepared on the calling (user-interface) thread, then
    // writes on a worker thread. Failures arrive as ExportError.
    static QFuture<QByteArray> content(const VestrelDocument& document, ExportFormatPtr format,
                                       const ExportOptions& options);
    // The same bytes made on the calling thread (the command line's way); failures are thrown
    // as ExportError.
    static QByteArray contentNow(const VestrelDocument& document, const ExportFormat& format,
                                 const ExportOptions& options);
    // The bytes written to path and flushed to disk, replacing what was there.
    static QFuture<void> write(const QString& path, const QByteArray& bytes);

    // The title without one trailing extension ("\.\w+$"): report.final.md gives report.final.
    static QString baseNameFor(const QString& title);
    // The save dialog for a request.
    static ExportSaveRequest saveRequest(const VestrelDocument& document,
                                         const ExportFormat& format, const QString& baseName);
    // The platform's save dialog, window-modal over parent; never blocks.
    static QFuture<std::optional<QString>> showSaveDialog(QWidget* parent,
                                                          const ExportSaveRequest& request);
    // The one-line description of a failure carried by a future.
    static QString errorText(std::exception_ptr error);

private:
    QPointer<QObject> _context;
    ExportSaveDialog _saveDialog;
};
