#pragma once

#include <QColor>
#include <QString>

#include <vector>

enum class Brightness { light, dark };

// One entry of the fixed theme list: every colour of the interface derives from the three
// colours here (see VestrelColors).
struct ThemeDef {
    QString name;
    Brightness brightness = Brightness::light;
    QColor background;
    QColor foreground;
    QColor accent;

    bool isDark() const { return brightness == Brightness::dark; }
    bool operator==(const ThemeDef&) const = default;
};

// The themes in the order the theme picker lists them.
const std::vector<ThemeDef>& themeDefs();

// The first theme whose name equals name exactly (case and accents count); "Light" when none does.
const ThemeDef& themeByName(const QString& name);
