#pragma once

#include <QIcon>

// The line icons of the side panel, tab bar and status bar, drawn from vector outlines at any
// size. They are black on transparent, so glass buttons can use them as masks; panelPixmap
// gives one in a colour.
enum class PanelIcon {
    document,
    folder,
    folderOpen,
    list,       // outlined: the outline is hidden
    listFilled, // filled: the outline is shown
    refresh,
    openFolder,
    translate,
    close,
};

QIcon panelIcon(PanelIcon icon);

// The icon drawn in one colour at a logical size for a device pixel ratio.
QPixmap panelPixmap(PanelIcon icon, const QColor& color, int size, qreal devicePixelRatio);
