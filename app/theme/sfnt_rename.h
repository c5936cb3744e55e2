#pragma once

#include <QByteArray>
#include <QString>

// A copy of an OpenType/TrueType file whose family names (name IDs 1, 4, 6, 16, 21) say family;
// the glyphs and every other table are unchanged. An empty array when data is not a font file.
// Qt Core alone: the build renames the application's own fonts with it (font_tool/).
QByteArray fontDataWithFamily(const QByteArray& data, const QString& family);
