/*
 * Derives the interface's shades from a background, a foreground and an accent. The named shades
 * call the static helpers, which work on RGB channels in doubles and round back to 8 bits. Shades
 * made by withOpacity() alone stay translucent, while the two surfaces are blended into the
 * background and come out opaque. Light or dark is decided from the background's luminance, not
 * from the theme's declared brightness.
 */
#include "theme/vestrel_colors.h"

#include "theme/theme_def.h"
#include "theme/vestrel_theme.h"

#include <algorithm>
#include <cmath>

namespace {
// Undoes the sRGB gamma of one 0..255 channel. Near black the curve is a straight line: 10 becomes
// 0.0392 and takes the linear branch, 11 becomes 0.0431 and takes the power.
double linearChannel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int clampByte(double value) {
    return std::clamp(int(std::lround(value)), 0, 255);
}

const QColor kDarkInk(0x0B, 0x0B, 0x0F);
} // namespace

VestrelColors::VestrelColors(const QColor& background, const QColor& foreground,
                             const QColor& accent)
    : _background(background), _foreground(foreground), _accent(accent) {}

VestrelColors VestrelColors::fromDef(const ThemeDef& def) {
    return VestrelColors(def.background, def.foreground, def.accent);
}

// Returns a copy, so colours held across a VestrelTheme::apply() stay those of the earlier theme.
VestrelColors VestrelColors::of(const QWidget*) {
    return VestrelTheme::current().colors();
}

double VestrelColors::relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linearChannel(rgb.red()) + 0.7152 * linearChannel(rgb.green()) +
           0.0722 * linearChannel(rgb.blue());
}

double VestrelColors::contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor VestrelColors::withOpacity(const QColor& color, double opacity) {
    QColor result = color.toRgb();
    // Replaces any alpha the colour had instead of scaling it; 0.05 * 255 = 12.75 becomes 13.
    result.setAlpha(clampByte(std::clamp(opacity, 0.0, 1.0) * 255.0));
    return result;
}

QString VestrelColors::css(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QColor VestrelColors::alphaBlend(const QColor& overlay, const QColor& base) {
    const QColor top = overlay.toRgb();
    const QColor bottom = base.toRgb();
    const double a = top.alpha() / 255.0;
    return QColor(clampByte(top.red() * a + bottom.red() * (1 - a)),
                  clampByte(top.green() * a + bottom.green() * (1 - a)),
                  clampByte(top.blue() * a + bottom.blue() * (1 - a)));
}

QColor VestrelColors::lerpColor(const QColor& a, const QColor& b, double t) {
    const QColor from = a.toRgb();
    const QColor to = b.toRgb();
    // t itself is not clamped: outside 0..1 the channels extrapolate until they stop at 0 or 255.
    auto mix = [t](int x, int y) { return clampByte(x + (y - x) * t); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()), mix(from.alpha(), to.alpha()));
}

bool VestrelColors::isDark() const {
    // Luminance measures linear light, so the switch lies well above middle grey: a grey of 187
    // still counts as dark, 188 does not.
    return relativeLuminance(_background) < 0.5;
}

QColor VestrelColors::faint() const {
    return withOpacity(_foreground, 0.68);
}

QColor VestrelColors::codeBackground() const {
    return withOpacity(_foreground, 0.05);
}

QColor VestrelColors::hairline() const {
    return withOpacity(_foreground, isDark() ? 0.09 : 0.10);
}

QColor VestrelColors::glow() const {
    return withOpacity(_accent, isDark() ? 0.40 : 0.28);
}

QColor VestrelColors::accentSoft() const {
    return withOpacity(_accent, isDark() ? 0.16 : 0.12);
}

QColor VestrelColors::surface() const {
    // Over white, black at 0.04 has alpha 10, which gives 245 in each channel.
    return alphaBlend(withOpacity(isDark() ? Qt::white : Qt::black, 0.04), _background);
}

QColor VestrelColors::surfaceHigh() const {
    return alphaBlend(withOpacity(isDark() ? Qt::white : Qt::black, 0.07), _background);
}

QColor VestrelColors::onAccent() const {
    const QColor white(Qt::white);
    // For the default accent #2563EB white wins, with a ratio of about 5.2 against 3.8.
    return contrastRatio(kDarkInk, _accent) >= contrastRatio(white, _accent) ? kDarkInk : white;
}

VestrelColors VestrelColors::lerp(const VestrelColors* other, double t) const {
    if (!other)
        return *this;
    return VestrelColors(lerpColor(_background, other->_background, t),
                         lerpColor(_foreground, other->_foreground, t),
                         lerpColor(_accent, other->_accent, t));
}
