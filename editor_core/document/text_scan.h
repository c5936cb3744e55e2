/*
 * Classifies single UTF-16 code units and trims text without copying it. The trimming functions
 * return views into the caller's characters, so a result must not outlive the text it came from.
 * The scanning functions return an index, which equals the size when only spaces remain.
 */
#pragma once

#include <QStringView>

// Character classes and trimming shared by the reader and the writer. The reader's patterns
// follow ECMAScript semantics: "\s" is isPatternSpace, "." excludes isLineTerminator. Trimming
// uses a slightly larger set that also holds U+0085.
namespace textscan {

constexpr bool isPatternSpace(char16_t c) {
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    // U+0085 falls in this gap, so only isTrimSpace() accepts it.
    if (c < 0xA0)
        return false;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

constexpr bool isTrimSpace(char16_t c) {
    return c == 0x85 || isPatternSpace(c);
}

constexpr bool isLineTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

constexpr bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
constexpr bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
constexpr bool isWordChar(char16_t c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_';
}

inline qsizetype firstNonTrimSpace(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && isTrimSpace(s[i].unicode()))
        ++i;
    return i;
}

inline QStringView trimStart(QStringView s) {
    return s.mid(firstNonTrimSpace(s));
}

inline QStringView trimEnd(QStringView s) {
    qsizetype end = s.size();
    while (end > 0 && isTrimSpace(s[end - 1].unicode()))
        --end;
    return s.first(end);
}

// For " a " the start moves to index 1, leaving "a ", and the end then drops to 1, leaving "a".
inline QStringView trim(QStringView s) {
    return trimEnd(trimStart(s));
}

// An empty view is blank too, as 0 equals its size.
inline bool isBlank(QStringView s) {
    return firstNonTrimSpace(s) == s.size();
}

// Expects a non-negative i; one at or past the end comes back unchanged.
inline qsizetype skipPatternSpace(QStringView s, qsizetype i) {
    while (i < s.size() && isPatternSpace(s[i].unicode()))
        ++i;
    return i;
}

inline bool hasLineTerminator(QStringView s) {
    for (QChar c : s) {
        if (isLineTerminator(c.unicode()))
            return true;
    }
    return false;
}

} // namespace textscan
