/*
 * Holds the built-in colour themes in one table and finds them by name. Both functions return
 * references into that table, which lives until the program ends.
 */
#include "theme/theme_def.h"

namespace {
// The colours are written without alpha, and QColor::fromRgb() makes them opaque. Names are
// decoded as UTF-8, so the bytes C3 A9 in one of them become a single é.
ThemeDef def(const char* name, Brightness brightness, QRgb background, QRgb foreground,
             QRgb accent) {
    return ThemeDef{QString::fromUtf8(name), brightness, QColor::fromRgb(background),
                    QColor::fromRgb(foreground), QColor::fromRgb(accent)};
}
} // namespace

const std::vector<ThemeDef>& themeDefs() {
    using enum Brightness;
    // Built on the first call and shared afterwards. The first entry doubles as the fallback of
    // themeByName(), so moving another theme to the front changes that fallback.
    static const std::vector<ThemeDef> themes{
        def("Light", light, 0xFFFFFF, 0x1A1A1A, 0x2563EB),
        def("Sepia", light, 0xF5ECD8, 0x3B2A14, 0xA0622A),
        def("Ocean", light, 0xEEF4FB, 0x0A1E36, 0x0369A1),
        def("Rose", light, 0xFFF0F5, 0x3D1A2F, 0xDB2777),
        def("Mint", light, 0xEEFBF4, 0x14372A, 0x059669),
        def("Latte", light, 0xEFF1F5, 0x4C4F69, 0x1E66F5),
        def("Solaris", light, 0xFDF6E3, 0x586E75, 0x268BD2),
        def("Graphite Light", light, 0xF4F5F7, 0x23272F, 0x5B6BF5),
        def("Indie Dark", dark, 0x070A06, 0xEEF2E6, 0xC9F73D),
        def("Midnight", dark, 0x0E0F14, 0xE6E8EF, 0x7D8CFF),
        def("Dark", dark, 0x1E1E1E, 0xD4D4D4, 0x4FC3F7),
        def("Mono", dark, 0x000000, 0xFFFFFF, 0xA0A0A0),
        def("Nord", dark, 0x2E3440, 0xCCDCEA, 0x5BA3BF),
        def("Amber", dark, 0x2A1A06, 0xFFE4A0, 0xFF8C00),
        def("Twilight", dark, 0x1A0E38, 0xE4D8FF, 0xA855F7),
        def("Forest", dark, 0x0D1F14, 0xC8E8D0, 0x34D399),
        def("Tokyo Night", dark, 0x1A1B26, 0xC0CAF5, 0x7AA2F7),
        def("Catppuccin", dark, 0x1E1E2E, 0xCDD6F4, 0x89B4FA),
        def("Dracula", dark, 0x282A36, 0xF8F8F2, 0xBD93F9),
        def("Ros\xC3\xA9 Pine", dark, 0x191724, 0xE0DEF4, 0xEB6F92),
        def("Gruvbox", dark, 0x282828, 0xEBDBB2, 0xFE8019),
        def("Everforest", dark, 0x2D353B, 0xD3C6AA, 0xA7C080),
        def("Solarized Dark", dark, 0x002B36, 0x93A1A1, 0x268BD2),
        def("Graphite", dark, 0x0D0D10, 0xE4E4E7, 0xF43F5E),
        def("Aurora", dark, 0x07141A, 0xD6EAF0, 0x22D3EE),
    };
    return themes;
}

// The comparison is exact and case-sensitive: "Nord" is found, whereas "nord", like an unknown
// name, yields "Light". Callers thus get a usable theme whatever the name.
const ThemeDef& themeByName(const QString& name) {
    const auto& themes = themeDefs();
    for (const ThemeDef& theme : themes) {
        if (theme.name == name)
            return theme;
    }
    return themes.front();
}
