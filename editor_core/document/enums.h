#pragma once

#include <QLatin1StringView>
#include <QString>

#include <optional>

// The document's enumerations. Values are declared in the order views and writers rely on
// when they pick by position. valueName() gives the value's own name ("warning"), which is
// also the text used in Markdown; printed() gives "CalloutType.warning".

enum class TableAlign { left, center, right, none };
enum class DiagramType { mermaid, flow, sequence };
enum class CalloutType { info, warning, success, error, note, tip, question, pullquote };
enum class FrontMatterFormat { yaml, toml };
enum class HighlightColor { yellow, green, blue, pink, purple };

QLatin1StringView valueName(TableAlign value);
QLatin1StringView valueName(DiagramType value);
QLatin1StringView valueName(CalloutType value);
QLatin1StringView valueName(FrontMatterFormat value);
QLatin1StringView valueName(HighlightColor value);

QString printed(TableAlign value);
QString printed(DiagramType value);
QString printed(CalloutType value);
QString printed(FrontMatterFormat value);
QString printed(HighlightColor value);

// The colour whose name is exactly `name` (case-sensitive), if any.
std::optional<HighlightColor> highlightColorFromName(QStringView name);
