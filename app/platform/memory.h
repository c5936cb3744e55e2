#pragma once

#include <QtGlobal>

// Reading a large text leaves many small freed pieces of scratch (lines, frames, pending text)
// between the blocks a document keeps; some allocators hold on to such pages unless asked to
// give them back. Asks, after a text of `chars` characters was read, where that is possible;
// does nothing for small texts or elsewhere. Safe on any thread.
void releaseFreedMemory(qsizetype chars);
