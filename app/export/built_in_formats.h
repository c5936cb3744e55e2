#pragma once

#include "plugin_api/export_format.h"
#include "plugins/export_format_registry.h"

// The formats the application itself provides, in the order the export dialog offers them:
// PDF, HTML and plain text. Plugins add theirs after these (Word and LaTeX come from the two
// exporter plugins).

// A paged A4 PDF (PdfExporter); fonts are loaded on the GUI thread first.
class PdfExportFormat final : public ExportFormat {
public:
    QString id() const override { return QStringLiteral("pdf"); }
    QString label() const override { return QStringLiteral("PDF"); }
    QString extension() const override { return QStringLiteral("pdf"); }
    void prepare() const override;
    bool needsGuiApplication() const override { return true; }
    QByteArray write(const VestrelDocument& document, const ExportOptions& options) const override;
};

// One self-contained HTML page coloured from the chosen theme (HtmlExporter).
class HtmlExportFormat final : public ExportFormat {
public:
    QString id() const override { return QStringLiteral("html"); }
    QString label() const override { return QStringLiteral("HTML"); }
    QString extension() const override { return QStringLiteral("html"); }
    bool usesTheme() const override { return true; }
    QByteArray write(const VestrelDocument& document, const ExportOptions& options) const override;
};

// Readable plain text (PlainTextExporter).
class PlainTextExportFormat final : public ExportFormat {
public:
    QString id() const override { return QStringLiteral("plainText"); }
    QString label() const override { return QStringLiteral("Plain text"); }
    QString extension() const override { return QStringLiteral("txt"); }
    QByteArray write(const VestrelDocument& document, const ExportOptions& options) const override;
};

// The application's own formats, one shared object each.
const QList<ExportFormatPtr>& builtInExportFormats();

// Registers the application's own formats; called once, before the plugins load, so that they
// come first.
void registerBuiltInExportFormats(ExportFormatRegistry& registry);
