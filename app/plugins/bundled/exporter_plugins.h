#pragma once

#include "plugin_api/export_format.h"
#include "plugin_api/vestrel_plugin.h"

// The ".docx" format: a Word package made by DocxExporter.
class DocxExportFormat final : public ExportFormat {
public:
    QString id() const override { return QStringLiteral("docx"); }
    QString label() const override { return QStringLiteral("Word (.docx)"); }
    QString extension() const override { return QStringLiteral("docx"); }
    QByteArray write(const VestrelDocument& document, const ExportOptions& options) const override;
};

// The ".tex" format: the source of a LaTeX article made by LaTeXExporter.
class LaTeXExportFormat final : public ExportFormat {
public:
    QString id() const override { return QStringLiteral("latex"); }
    QString label() const override { return QStringLiteral("LaTeX (.tex)"); }
    QString extension() const override { return QStringLiteral("tex"); }
    QByteArray write(const VestrelDocument& document, const ExportOptions& options) const override;
};

// The DOCX exporter as a plugin: it registers the "Word (.docx)" format, which the export
// dialog and "yorv export" offer while the plugin is active. It registers no commands and
// ignores document events.
class DocxExporterPlugin : public VestrelPlugin {
public:
    void onLoad() override;
};

// The LaTeX exporter as a plugin: it registers the "LaTeX (.tex)" format.
class LaTeXExporterPlugin : public VestrelPlugin {
public:
    void onLoad() override;
};
