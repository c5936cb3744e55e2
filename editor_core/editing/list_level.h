#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One step of a list or task item's level, for Tab and Shift+Tab at the start of an item.
enum class LevelStep { In, Out };

// The raw Markdown of one list or task item line (as "  - text", "1. text" or "- [ ] text")
// moved one level in or out; nothing when the line is no item or cannot move that way.
// `above` holds the raw lines of the items before it in the same list, nearest last. Columns
// are counted with a tab reaching the next multiple of 4; the new indent is written as spaces.
// - In: the item goes under the item just above it, at the column where that item's text
//   begins ("- a" gives 2, "10. a" gives 4); an item already that deep, or the first item of a
//   list, cannot go further in.
// - Out: the item goes to the indent of the nearest item above it that is less indented (its
//   parent), or to 0 when it has none; an item at indent 0 cannot go further out.
// The rest of the line (marker, checkbox, text) is kept as it is.
std::optional<QString> itemAtNextLevel(QStringView line, LevelStep step,
                                       const QList<QStringView>& above);
