#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// Fuzz bytes as text, read as UTF-8 the way files are (invalid sequences become U+FFFD).
inline QString fuzzText(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}
