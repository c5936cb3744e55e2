/*
 * Each plugin's onLoad registers one shared format object with the context. Its write passes the
 * document to the matching exporter and returns the bytes; export options are ignored, and LaTeX
 * text is encoded as UTF-8.
 */
#include "plugins/bundled/exporter_plugins.h"

#include "plugins/bundled/docx_exporter.h"
#include "plugins/bundled/latex_exporter.h"

#include <memory>

QByteArray DocxExportFormat::write(const VestrelDocument& document, const ExportOptions&) const {
    return DocxExporter::exportDocument(document);
}

QByteArray LaTeXExportFormat::write(const VestrelDocument& document, const ExportOptions&) const {
    return LaTeXExporter::exportDocument(document).toUtf8();
}

void DocxExporterPlugin::onLoad() {
    context->registerExportFormat(std::make_shared<DocxExportFormat>());
}

void LaTeXExporterPlugin::onLoad() {
    context->registerExportFormat(std::make_shared<LaTeXExportFormat>());
}
