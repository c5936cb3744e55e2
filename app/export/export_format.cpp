/*
 * Maps each ExportFormat value to its name, label and file extension, and maps text back to a
 * value. A new format needs an entry in the list and a case in each of the three switches.
 */
#include "export/export_format.h"

// exportFormatFromName searches this list, so a value left out of it can't be found by name.
const QList<ExportFormat>& exportFormats() {
    static const QList<ExportFormat> all = {ExportFormat::pdf, ExportFormat::html,
                                            ExportFormat::plainText, ExportFormat::docx,
                                            ExportFormat::latex};
    return all;
}

QLatin1StringView valueName(ExportFormat format) {
    switch (format) {
    case ExportFormat::pdf:
        return QLatin1StringView("pdf");
    case ExportFormat::html:
        return QLatin1StringView("html");
    case ExportFormat::plainText:
        return QLatin1StringView("plainText");
    case ExportFormat::docx:
        return QLatin1StringView("docx");
    case ExportFormat::latex:
        return QLatin1StringView("latex");
    }
    // Reached only by a value outside the enumerators. Having no default case lets the compiler
    // warn when a new one is not handled.
    return {};
}

QString exportFormatLabel(ExportFormat format) {
    switch (format) {
    case ExportFormat::pdf:
        return QStringLiteral("PDF");
    case ExportFormat::html:
        return QStringLiteral("HTML");
    case ExportFormat::plainText:
        return QStringLiteral("Plain text");
    case ExportFormat::docx:
        return QStringLiteral("Word (.docx)");
    case ExportFormat::latex:
        return QStringLiteral("LaTeX (.tex)");
    }
    return {};
}

QString exportFormatExtension(ExportFormat format) {
    switch (format) {
    case ExportFormat::pdf:
        return QStringLiteral("pdf");
    case ExportFormat::html:
        return QStringLiteral("html");
    case ExportFormat::plainText:
        return QStringLiteral("txt");
    case ExportFormat::docx:
        return QStringLiteral("docx");
    case ExportFormat::latex:
        return QStringLiteral("tex");
    }
    return {};
}

// "tex" differs from the value name "latex" but equals that format's extension, so it gives latex;
// "TEX" matches neither and gives nothing.
std::optional<ExportFormat> exportFormatFromName(QStringView name) {
    for (ExportFormat format : exportFormats()) {
        if (name == valueName(format) || name == exportFormatExtension(format))
            return format;
    }
    return std::nullopt;
}
