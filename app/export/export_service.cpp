/*
 * Turns a document into bytes in a chosen format, asks where to save them and writes the file.
 * exportDocument chains these steps as futures: the content is made on a worker, the save dialog
 * is opened on the context object's side, and the write goes to a worker again. A failure in any
 * step ends the chain with an exception in the returned future, while a cancelled dialog is a
 * normal result without a path.
 */
#include "export/export_service.h"

#include "platform/owned_future.h"

#include "platform/file_ops.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

ExportService::ExportService(QObject* context, ExportSaveDialog saveDialog)
    : _context(context), _saveDialog(std::move(saveDialog)) {
    if (!_saveDialog) {
        // The default function may be called long after construction, so it holds a QPointer: a
        // destroyed context, or one that is not a widget, gives a dialog without a parent.
        QPointer<QObject> owner = context;
        _saveDialog = [owner](const ExportSaveRequest& request) {
            return showSaveDialog(qobject_cast<QWidget*>(owner.data()), request);
        };
    }
}

// Removes only the last extension: "notes.v2.md" becomes "notes.v2". "1. Intro" stays whole,
// because a space follows the dot.
QString ExportService::baseNameFor(const QString& title) {
    static const QRegularExpression trailingExtension(QStringLiteral("\\.\\w+$"));
    QString base = title;
    return base.replace(trailingExtension, QString());
}

ExportSaveRequest ExportService::saveRequest(const VestrelDocument& document,
                                             const ExportFormat& format, const QString& baseName) {
    ExportSaveRequest request;
    request.filterLabel = format.label();
    request.title = QStringLiteral("Export as ") + request.filterLabel;
    request.extension = format.extension();
    request.suggestedName = baseName + QLatin1Char('.') + request.extension;
    const std::optional<QString>& path = document.filePath;
    // A saved document is offered its own folder, an unsaved one the user's documents folder.
    request.directory = path && !path->isEmpty()
                            ? QFileInfo(*path).absolutePath()
                            : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return request;
}

// prepare() runs on the calling thread and write() on a pool thread. Errors from either arrive
// through the future, so callers have one place to handle them.
QFuture<QByteArray> ExportService::content(const VestrelDocument& document, ExportFormatPtr format,
                                           const ExportOptions& options) {
    if (!format)
        return QtFuture::makeExceptionalFuture<QByteArray>(
            ExportError(QStringLiteral("No export format was chosen")));
    try {
        format->prepare();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QByteArray>(
            ExportError(errorText(std::current_exception())));
    }
    // Captures by value, because the caller's references may be gone when the worker starts.
    return QtConcurrent::run([document, format, options] {
        try {
            return format->write(document, options);
        } catch (const ExportError&) {
            // Already in the form callers expect, so it passes unchanged; other exceptions are
            // reduced to their text.
            throw;
        } catch (...) {
            throw ExportError(errorText(std::current_exception()));
        }
    });
}

// The blocking counterpart of content(): both steps run on the caller's thread, and errors are
// thrown directly as ExportError.
QByteArray ExportService::contentNow(const VestrelDocument& document, const ExportFormat& format,
                                     const ExportOptions& options) {
    try {
        format.prepare();
        return format.write(document, options);
    } catch (const ExportError&) {
        throw;
    } catch (...) {
        throw ExportError(errorText(std::current_exception()));
    }
}

QFuture<void> ExportService::write(const QString& path, const QByteArray& bytes) {
    return QtConcurrent::run([path, bytes] {
        QString error;
        // The reason given by the file layer is preferred; the general message with the path is
        // used only when there is none.
        if (!fileops::writeFlushed(path, bytes, &error))
            throw ExportError(error.isEmpty() ? QStringLiteral("Could not write ") + path : error);
    });
}

QFuture<std::optional<QString>> ExportService::exportDocument(const VestrelDocument& document,
                                                              ExportFormatPtr format,
                                                              const QString& baseName,
                                                              const ExportOptions& options) {
    if (!format)
        return QtFuture::makeExceptionalFuture<std::optional<QString>>(
            ExportError(QStringLiteral("No export format was chosen")));
    // Built before the chain starts, while the document reference is certainly valid.
    const ExportSaveRequest request = saveRequest(document, *format, baseName);
    QObject* context = _context.data();
    if (!context)
        return QtFuture::makeExceptionalFuture<std::optional<QString>>(
            ExportError(QStringLiteral("The window was closed")));
    ExportSaveDialog saveDialog = _saveDialog;
    // 1. the content; 2. the save dialog (on the UI thread); 3. the write (on a worker).
    return onOwner(context, content(document, format, options))
        .then([saveDialog, request, context](const QByteArray& bytes) {
            // Reached only if the content was made, so a failing format never opens the save
            // dialog. The lambda uses its own copy of the dialog function, since the service may
            // no longer exist.
            return onOwner(context, saveDialog(request))
                .then([bytes](std::optional<QString> path) -> QFuture<std::optional<QString>> {
                    if (!path)
                        return QtFuture::makeReadyFuture(std::optional<QString>());
                    // The write yields no value, so its success is turned into the path. If it
                    // fails, this step is skipped and the error moves on to the caller.
                    return write(*path, bytes).then([path] {
                        return std::optional<QString>(*path);
                    });
                })
                .future();
        })
        .unwrap();
}

// Returns at once; the future is finished later by one of the two handlers below.
QFuture<std::optional<QString>> ExportService::showSaveDialog(QWidget* parent,
                                                              const ExportSaveRequest& request) {
    auto* dialog = new QFileDialog(parent, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(request.filterLabel + QStringLiteral(" (*.") + request.extension +
                          QLatin1Char(')'));
    if (!request.directory.isEmpty())
        dialog->setDirectory(request.directory);
    dialog->selectFile(request.suggestedName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    // Shared because both handlers need the promise and a QPromise can't be copied.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, promise](int result) {
        const QStringList files = dialog->selectedFiles();
        promise->addResult(result == QDialog::Accepted && !files.isEmpty()
                               ? std::optional<QString>(QDir::toNativeSeparators(files.first()))
                               : std::optional<QString>());
        promise->finish();
    });
    // Covers a dialog destroyed before it finished, for example along with its parent, and answers
    // as if it had been cancelled. The check prevents a second result after a normal finish.
    QObject::connect(dialog, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(std::optional<QString>());
            promise->finish();
        }
    });
    dialog->open();
    return promise->future();
}

QString ExportService::errorText(std::exception_ptr error) {
    try {
        // Rethrowing is the way to look inside an exception_ptr. QUnhandledException has to be
        // caught before std::exception, its base class; it wraps exceptions from a worker, so the
        // real one is unpacked by calling this method again.
        std::rethrow_exception(error);
    } catch (const QUnhandledException& unhandled) {
        if (unhandled.exception())
            return errorText(unhandled.exception());
        return QStringLiteral("Unknown error");
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? QStringLiteral("Unknown error") : text;
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
