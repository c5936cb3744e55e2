/*
 * On glibc, has malloc_trim hand freed heap pages back after texts of 1,048,576 characters or
 * more.
 */
#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreedMemory(qsizetype chars) {
#if defined(__GLIBC__)
    constexpr qsizetype largeText = 1 << 20;
    if (chars >= largeText)
        malloc_trim(0);
#else
    Q_UNUSED(chars);
#endif
}
