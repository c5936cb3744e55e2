#pragma once

#include "theme/theme_def.h"
#include "theme/vestrel_colors.h"

#include <QFont>
#include <QObject>
#include <QPalette>

class QApplication;

// The standard text styles of the toolkit theme (sizes in pixels).
enum class TextRole {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

struct TextStyle {
    QFont font;
    QColor color;
};

// The toolkit theme built from one ThemeDef: a palette generated from the accent with the
// definition's brightness, the body font with its fallbacks, the selection colours, and the
// VestrelColors every view draws with. Applying it re-themes the whole application.
class VestrelTheme {
public:
    static VestrelTheme fromDef(const ThemeDef& def);
    static VestrelTheme dark();

    // The theme last applied to the application; "Light" before any.
    static const VestrelTheme& current();

    const ThemeDef& def() const { return _def; }
    Brightness brightness() const { return _def.brightness; }
    bool isDark() const { return _def.isDark(); }
    const VestrelColors& colors() const { return _colors; }
    const QPalette& palette() const { return _palette; }

    // Body text font: "VestrelBody" with the fallback families, 14 pixels.
    QFont font() const;
    TextStyle textStyle(TextRole role) const;
    QColor caretColor() const { return _colors.accent(); }
    QColor selectionColor() const { return VestrelColors::withOpacity(_colors.accent(), 0.25); }

    // Registers the fonts, switches to the palette-driven Fusion style, sets palette and font on
    // the application and makes this the current theme; open widgets repaint.
    void apply(QApplication* app) const;

private:
    ThemeDef _def;
    VestrelColors _colors;
    QPalette _palette;
};

// Announces that another theme was applied; views that cache colours listen to it.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier* instance();

signals:
    void themeChanged();
};
