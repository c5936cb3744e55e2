#pragma once

#include <mimalloc.h>

// The program's allocator hands pages that fall empty back to the system at once instead of
// keeping them a few milliseconds for reuse: reading a large file frees the scratch of each
// line while the reading thread keeps allocating, and the kept pages would otherwise stay
// resident for as long as that thread sleeps, tens of megabytes for a 10 MB file.
// For the window program's executables only (they link the allocator); call in main before
// the application object.
inline void tuneAllocator() {
    mi_option_set(mi_option_decommit_delay, 0);
}
