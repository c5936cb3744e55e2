/*
 * Turns the document's enumerations into text by position: each name table lists its strings in
 * the order the enumeration declares its values, so the numeric value is the index. The
 * valueName() overloads go through one bounded lookup, and printed() puts the type's name in front
 * of that result. The reverse lookup, for highlight colours alone, reads the same table.
 */
#include "editor_core/document/enums.h"

namespace {
// N is deduced from the table, so the bound follows its length. A value past the end gives an
// empty view, which leaves printed() with just its prefix, such as "CalloutType.".
template <class E, size_t N>
QLatin1StringView nameIn(const QLatin1StringView (&names)[N], E value) {
    const auto index = size_t(value);
    return index < N ? names[index] : QLatin1StringView();
}

const QLatin1StringView kTableAlign[] = {QLatin1StringView("left"), QLatin1StringView("center"),
                                         QLatin1StringView("right"), QLatin1StringView("none")};
const QLatin1StringView kDiagramType[] = {QLatin1StringView("mermaid"), QLatin1StringView("flow"),
                                          QLatin1StringView("sequence")};
const QLatin1StringView kCalloutType[] = {
    QLatin1StringView("info"),     QLatin1StringView("warning"),  QLatin1StringView("success"),
    QLatin1StringView("error"),    QLatin1StringView("note"),     QLatin1StringView("tip"),
    QLatin1StringView("question"), QLatin1StringView("pullquote")};
const QLatin1StringView kFrontMatterFormat[] = {QLatin1StringView("yaml"),
                                                QLatin1StringView("toml")};
const QLatin1StringView kHighlightColor[] = {
    QLatin1StringView("yellow"), QLatin1StringView("green"), QLatin1StringView("blue"),
    QLatin1StringView("pink"), QLatin1StringView("purple")};
} // namespace

QLatin1StringView valueName(TableAlign value) {
    return nameIn(kTableAlign, value);
}
QLatin1StringView valueName(DiagramType value) {
    return nameIn(kDiagramType, value);
}
QLatin1StringView valueName(CalloutType value) {
    return nameIn(kCalloutType, value);
}
QLatin1StringView valueName(FrontMatterFormat value) {
    return nameIn(kFrontMatterFormat, value);
}
QLatin1StringView valueName(HighlightColor value) {
    return nameIn(kHighlightColor, value);
}

QString printed(TableAlign value) {
    return QLatin1String("TableAlign.") + valueName(value);
}
QString printed(DiagramType value) {
    return QLatin1String("DiagramType.") + valueName(value);
}
QString printed(CalloutType value) {
    return QLatin1String("CalloutType.") + valueName(value);
}
QString printed(FrontMatterFormat value) {
    return QLatin1String("FrontMatterFormat.") + valueName(value);
}
QString printed(HighlightColor value) {
    return QLatin1String("HighlightColor.") + valueName(value);
}

// Turns the position of the matching name back into a value: "blue" is found at index 2, and
// HighlightColor(2) is blue. This holds only while table and enumeration share one order.
std::optional<HighlightColor> highlightColorFromName(QStringView name) {
    for (size_t i = 0; i < std::size(kHighlightColor); ++i) {
        if (name == kHighlightColor[i])
            return HighlightColor(i);
    }
    return std::nullopt;
}
