#pragma once

#include <QColor>
#include <QString>

class QWidget;
struct ThemeDef;

// The theme's three colours and everything the views derive from them. A plain value: cheap to
// copy, compared by its three colours.
class VestrelColors {
public:
    VestrelColors() = default;
    VestrelColors(const QColor& background, const QColor& foreground, const QColor& accent);
    static VestrelColors fromDef(const ThemeDef& def);

    // The colours of the theme the application currently shows (VestrelTheme::apply).
    static VestrelColors of(const QWidget* context = nullptr);

    QColor background() const { return _background; }
    QColor foreground() const { return _foreground; }
    QColor accent() const { return _accent; }

    // True when the background's relative luminance is below 0.5.
    bool isDark() const;
    QColor faint() const;
    QColor codeBackground() const;
    QColor hairline() const;
    QColor glow() const;
    QColor accentSoft() const;
    QColor surface() const;
    QColor surfaceHigh() const;
    // #0B0B0F or white, whichever stands out more against the accent (#0B0B0F on a tie).
    QColor onAccent() const;

    // Each colour moved t of the way towards other's; without other, this unchanged.
    VestrelColors lerp(const VestrelColors* other, double t) const;

    bool operator==(const VestrelColors&) const = default;

    // WCAG 2 relative luminance of the colour's RGB (alpha ignored), 0 for black to 1 for white.
    static double relativeLuminance(const QColor& color);
    // WCAG 2 contrast ratio, from 1 (same luminance) to 21 (black on white).
    static double contrastRatio(const QColor& a, const QColor& b);
    // The colour with its alpha set to opacity (clamped to 0..1), rounded to 8 bits.
    static QColor withOpacity(const QColor& color, double opacity);
    // The colour as a style sheet writes it, "rgba(r,g,b,a)" with every channel 0..255.
    static QString css(const QColor& color);
    // An opaque result of drawing overlay (with its alpha) over an opaque base.
    static QColor alphaBlend(const QColor& overlay, const QColor& base);
    // Channel-wise interpolation including alpha, rounded to 8 bits.
    static QColor lerpColor(const QColor& a, const QColor& b, double t);

private:
    QColor _background = QColor(0xFF, 0xFF, 0xFF);
    QColor _foreground = QColor(0x1A, 0x1A, 0x1A);
    QColor _accent = QColor(0x25, 0x63, 0xEB);
};
