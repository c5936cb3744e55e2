#pragma once

#include <QString>

// A fresh block id: a random version-4 UUID in lower case with hyphens (36 characters).
// The only source of block ids; ids are never derived from content.
QString newBlockId();
