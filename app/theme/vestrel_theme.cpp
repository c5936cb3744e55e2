/*
 * Turns a ThemeDef into a complete VestrelTheme and installs it on the application. fromDef()
 * takes the three colours into VestrelColors and expands them into a QPalette, while text styles
 * are computed on request from a table of roles. One process-wide theme, created as "Light" on
 * first use, is what current() returns and apply() overwrites. apply() sets palette and font
 * before ThemeNotifier signals a change, so listeners already find the new state.
 */
#include "theme/vestrel_theme.h"

#include "theme/application_fonts.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {
VestrelTheme& currentTheme() {
    static VestrelTheme theme = VestrelTheme::fromDef(themeByName(QStringLiteral("Light")));
    return theme;
}

// A colour of the accent's hue at the given lightness, its saturation scaled down: the tones of
// the seed-derived scheme.
QColor seedTone(const QColor& seed, double saturationScale, double lightness) {
    const QColor hsl = seed.toHsl();
    const double saturation = std::clamp(hsl.hslSaturationF() * saturationScale, 0.0, 1.0);
    // Qt reports a hue of -1 for a grey seed. Raising it to 0 does not tint the result, because
    // the saturation is 0 there as well.
    return QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), float(saturation),
                            float(std::clamp(lightness, 0.0, 1.0)))
        .toRgb();
}

QPalette buildPalette(const ThemeDef& def, const VestrelColors& colors) {
    using VC = VestrelColors;
    // Follows the declared brightness, whereas surface() and surfaceHigh() used below judge by the
    // background's luminance.
    const bool dark = def.isDark();
    const QColor background = colors.background();
    const QColor foreground = colors.foreground();
    const QColor accent = colors.accent();
    const double baseLightness = background.toHsl().lightnessF();
    // Neutral tones tinted by the seed, stepping away from the background.
    auto neutral = [&](double step) {
        // On a white background in a light theme, step 0.10 asks for lightness 0.90, and the tenth
        // of white showing through lifts the result to about 0.91. seedTone() clamps steps that
        // would pass 0 or 1.
        return VC::alphaBlend(
            VC::withOpacity(
                seedTone(accent, 0.12, dark ? baseLightness + step : baseLightness - step), 0.9),
            background);
    };

    QPalette p;
    const QColor disabledText = VC::withOpacity(foreground, 0.38);
    // Disabled differs from the other two groups only in fading WindowText, Text, ButtonText and
    // HighlightedText and in a weaker Highlight.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : foreground);
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::AlternateBase, colors.surface());
        p.setColor(group, QPalette::Text, disabled ? disabledText : foreground);
        p.setColor(group, QPalette::PlaceholderText, VC::withOpacity(foreground, 0.45));
        p.setColor(group, QPalette::Button, colors.surfaceHigh());
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : foreground);
        p.setColor(group, QPalette::BrightText, colors.onAccent());
        p.setColor(group, QPalette::Light, neutral(0.10));
        p.setColor(group, QPalette::Midlight, neutral(0.06));
        p.setColor(group, QPalette::Mid,
                   VC::alphaBlend(VC::withOpacity(foreground, 0.18), background));
        p.setColor(group, QPalette::Dark,
                   VC::alphaBlend(VC::withOpacity(foreground, 0.30), background));
        p.setColor(group, QPalette::Shadow, VC::withOpacity(Qt::black, dark ? 0.6 : 0.25));
        // Selected text keeps its colour over the accent at 25 %.
        p.setColor(group, QPalette::Highlight,
                   disabled ? VC::withOpacity(accent, 0.12) : VC::withOpacity(accent, 0.25));
        p.setColor(group, QPalette::HighlightedText, disabled ? disabledText : foreground);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, seedTone(accent, 0.8, dark ? 0.75 : 0.35));
        p.setColor(group, QPalette::ToolTipBase, colors.surfaceHigh());
        p.setColor(group, QPalette::ToolTipText, foreground);
    }
    return p;
}

struct RoleSpec {
    int pixelSize;
    QFont::Weight weight;
    double letterSpacing;
};

RoleSpec roleSpec(TextRole role) {
    switch (role) {
    case TextRole::displayLarge:
        return {57, QFont::Normal, -0.25};
    case TextRole::displayMedium:
        return {45, QFont::Normal, 0};
    case TextRole::displaySmall:
        return {36, QFont::Normal, 0};
    case TextRole::headlineLarge:
        return {32, QFont::Normal, 0};
    case TextRole::headlineMedium:
        return {28, QFont::Normal, 0};
    case TextRole::headlineSmall:
        return {24, QFont::Normal, 0};
    case TextRole::titleLarge:
        return {22, QFont::Normal, 0};
    case TextRole::titleMedium:
        return {16, QFont::Medium, 0.15};
    case TextRole::titleSmall:
        return {14, QFont::Medium, 0.1};
    case TextRole::bodyLarge:
        return {16, QFont::Normal, 0.5};
    case TextRole::bodyMedium:
        return {14, QFont::Normal, 0.25};
    case TextRole::bodySmall:
        return {12, QFont::Normal, 0.4};
    case TextRole::labelLarge:
        return {14, QFont::Medium, 0.1};
    case TextRole::labelMedium:
        return {12, QFont::Medium, 0.5};
    case TextRole::labelSmall:
        return {11, QFont::Medium, 0.5};
    }
    // Reached only by a value outside the enumerators, since each of them returns above; it gives
    // bodyMedium's size and weight without the letter spacing.
    return {14, QFont::Normal, 0};
}
} // namespace

VestrelTheme VestrelTheme::fromDef(const ThemeDef& def) {
    VestrelTheme theme;
    theme._def = def;
    theme._colors = VestrelColors::fromDef(def);
    // The colours must be set by now, because buildPalette() reads them.
    theme._palette = buildPalette(def, theme._colors);
    return theme;
}

VestrelTheme VestrelTheme::dark() {
    return fromDef(themeByName(QStringLiteral("Dark")));
}

// The reference is to the shared object that apply() assigns to, so a caller that keeps it sees
// later themes; copy the theme to hold on to one.
const VestrelTheme& VestrelTheme::current() {
    return currentTheme();
}

QFont VestrelTheme::font() const {
    return textStyle(TextRole::bodyMedium).font;
}

TextStyle VestrelTheme::textStyle(TextRole role) const {
    const RoleSpec spec = roleSpec(role);
    QFont font = bodyFont(spec.pixelSize);
    font.setWeight(spec.weight);
    if (spec.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing);
    return TextStyle{font, _colors.foreground()};
}

void VestrelTheme::apply(QApplication* app) const {
    // Without an application nothing changes, not even current().
    if (!app)
        return;
    registerApplicationFonts();
    // Platform styles draw some controls from native colours; Fusion follows the palette.
    if (app->style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        // create() returns null for a style Qt cannot supply, and the present style then stays.
        // setStyle() takes ownership of the new one.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    // Must be compared before the assignment below, after which the two would be equal. Applying a
    // theme equal to the current one, such as the initial "Light", still sets palette and font but
    // sends no signal.
    const bool changed = !(currentTheme()._def == _def);
    currentTheme() = *this;
    QApplication::setPalette(_palette);
    QApplication::setFont(font());
    if (changed)
        emit ThemeNotifier::instance()->themeChanged();
}

ThemeNotifier* ThemeNotifier::instance() {
    // Created on the first call and shared by all callers, who must not delete it.
    static ThemeNotifier notifier;
    return &notifier;
}
