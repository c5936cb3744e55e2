#pragma once

#include <QString>
#include <QStringView>

// A large text read into a document is held once: the strings cut from it (the text of inline
// nodes, say) share its buffer rather than copy their characters, and the buffer lives as long
// as any of them does. Such a string is not followed by a '\0' in memory; everything here reads
// strings by their length. Changing one copies it first, as changing any shared string does.

// The characters of `part`, which must lie within `owner`: sharing owner's buffer when it has
// one, copied otherwise (a string made from raw data does not own what it points at).
inline QString sharedSlice(const QString& owner, QStringView part) {
    QString::DataPointer whole = owner.data_ptr(); // holds the buffer while the slice is made
    auto* header = whole.d_ptr();
    const char16_t* begin = whole.data();
    const bool inside = part.utf16() >= begin && part.utf16() + part.size() <= begin + whole.size;
    if (!header || !inside || part.isEmpty())
        return part.toString();
    header->ref(); // the slice's own hold on the buffer
    return QString(QString::DataPointer(header, const_cast<char16_t*>(part.utf16()), part.size()));
}
