#pragma once

#include <QIcon>

// The application's line icons, drawn from small vector outlines at any size. They are black
// on transparent; views that need another colour use them as masks (see tintedIcon).
enum class IconName {
    sidebar,
    bookOpen,
    pencil,
    terminal,
    search,
    newNote,
    folderOpen,
    save,
    share,
    gear,
    undo,
    redo,
    bold,
    italic,
    underline,
    strikethrough,
    code,
    highlighter,
    titleLetter,
    textFields,
    quote,
    bulletList,
    numberedList,
    checklist,
    horizontalLine,
    image,
    plus,
    editNote,
    // Rendered blocks.
    copy,
    infoOutline,
    warningSign,
    checkCircle,
    errorOutline,
    notePencil,
    lightbulb,
    helpCircle,
    tree,
    timeline,
    dataObject,
    chevronRight,
    chevronDown,
    checkboxChecked,
    checkboxBlank,
    formatQuote,
};

QIcon yorvIcon(IconName name);

// The icon drawn in one colour at a logical size for a device pixel ratio.
QPixmap tintedIcon(IconName name, const QColor& color, int size, qreal devicePixelRatio);
