#pragma once

#include <QColor>
#include <QPixmap>

// Line icons of the settings, sync and plugin views, drawn from vector outlines in one colour.
enum class LineIcon {
    cloudDone,   // cloud with a tick
    cloudOff,    // cloud crossed out
    cloudUpload, // cloud with an upward arrow
    cloudSync,   // cloud with circular arrows
    newFolder,   // folder with a plus
    folder,
    save,
    login,
    sync,
    extension, // a plug-in piece
    close,
    chevronUp,
    chevronDown,
    dataObject, // curly braces
};

class QSvgRenderer;

// An SVG drawing filled with one colour, at a logical size for a device pixel ratio.
QPixmap tintedSvg(QSvgRenderer& renderer, const QColor& color, int size, qreal devicePixelRatio);

// The icon in color at a logical size for a device pixel ratio.
QPixmap lineIcon(LineIcon icon, const QColor& color, int size, qreal devicePixelRatio = 1.0);
