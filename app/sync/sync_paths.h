#pragma once

#include <QString>

// Rules for the paths and names that the sync writes into the vault. Remote paths are outside
// input: only a path that passes isSafeSyncPath is ever turned into a file in the vault, and the
// local scan uses the same rule so that both sides agree on what is syncable.
namespace syncpaths {

// True when the name, in lower case, ends with ".md", ".markdown" or ".txt".
bool isSyncableFile(const QString& name);

// True for a "/"-separated relative path that stays inside the vault and is synced: no leading
// "/", no drive letter or other ":", no backslash, no control character, no empty, "." or ".."
// segment, no segment beginning with "." (hidden), and a syncable file name.
bool isSafeSyncPath(const QString& relativePath);

// A device name usable inside a file name on every platform: path separators, the characters
// Windows forbids and control characters become "-", trailing dots and spaces are dropped.
QString sanitizeDeviceName(const QString& name);

// The conflict copy's relative path for path, device and time stamp (already formatted).
QString conflictCopyPath(const QString& path, const QString& device, const QString& stamp);

} // namespace syncpaths
