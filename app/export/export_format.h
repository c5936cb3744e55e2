#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The formats a document exports to, in the order the export dialog offers them.
enum class ExportFormat { pdf, html, plainText, docx, latex };

// Every format, in declaration order.
const QList<ExportFormat>& exportFormats();

// The value's own name: "pdf", "html", "plainText", "docx", "latex".
QLatin1StringView valueName(ExportFormat format);

// "PDF", "HTML", "Plain text", "Word (.docx)", "LaTeX (.tex)".
QString exportFormatLabel(ExportFormat format);

// The file extension without the dot: "pdf", "html", "txt", "docx", "tex".
QString exportFormatExtension(ExportFormat format);

// The format named by its value name or by its file extension ("plainText" or "txt", "latex" or
// "tex"); case-sensitive. Nothing for any other text.
std::optional<ExportFormat> exportFormatFromName(QStringView name);
