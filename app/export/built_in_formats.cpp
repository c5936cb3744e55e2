/*
 * Connects the export format interface to the three built-in exporters and puts them into a
 * registry. Each write() returns the finished bytes and leaves saving them to the caller.
 */
#include "export/built_in_formats.h"

#include "export/html_exporter.h"
#include "export/pdf_exporter.h"
#include "export/plain_text_exporter.h"
#include "theme/theme_def.h"

#include <memory>

void PdfExportFormat::prepare() const {
    PdfExporter::prepare();
}

QByteArray PdfExportFormat::write(const VestrelDocument& document, const ExportOptions&) const {
    return PdfExporter::render(document);
}

QByteArray HtmlExportFormat::write(const VestrelDocument& document,
                                   const ExportOptions& options) const {
    // Only the theme's name travels in the options; it is looked up here, during the write.
    return HtmlExporter::exportDocumentUtf8(document, themeByName(options.themeName));
}

QByteArray PlainTextExportFormat::write(const VestrelDocument& document,
                                        const ExportOptions&) const {
    return PlainTextExporter::exportDocument(document).toUtf8();
}

// The list is built on the first call and then shared, so the dialog's fallback and the registry
// use the same objects.
const QList<ExportFormatPtr>& builtInExportFormats() {
    static const QList<ExportFormatPtr> formats = {std::make_shared<PdfExportFormat>(),
                                                   std::make_shared<HtmlExportFormat>(),
                                                   std::make_shared<PlainTextExportFormat>()};
    return formats;
}

void registerBuiltInExportFormats(ExportFormatRegistry& registry) {
    for (const ExportFormatPtr& format : builtInExportFormats())
        registry.registerFormat(format);
}
