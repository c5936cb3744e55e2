/*
 * Plain string checks and rewrites for names and paths; nothing here touches the disk.
 * isSafeSyncPath judges a path character by character, then segment by segment, and hands the last
 * segment to isSyncableFile. The other two functions build the text of names.
 */
#include "sync/sync_paths.h"

#include <QStringList>

namespace syncpaths {

bool isSyncableFile(const QString& name) {
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".md")) || lower.endsWith(QLatin1String(".markdown")) ||
           lower.endsWith(QLatin1String(".txt"));
}

bool isSafeSyncPath(const QString& relativePath) {
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : relativePath) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\') ||
            c == QLatin1Char(':'))
            return false;
    }
    // split keeps empty parts, so "a//b.md" and "a/" each give an empty segment and are refused
    // below.
    const QStringList segments = relativePath.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment.startsWith(QLatin1Char('.')))
            return false; // also rules out "." and ".."
    }
    return isSyncableFile(segments.last());
}

QString sanitizeDeviceName(const QString& name) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
                   ? QLatin1Char('-')
                   : c;
    while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out.trimmed();
}

QString conflictCopyPath(const QString& path, const QString& device, const QString& stamp) {
    // A dot at index 0 does not start an extension. For "n/a.md", "pc" and "t1" the result is "n/a
    // (conflict — pc, t1).md", so the copy keeps its syncable ending.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 1 ? path.left(dot) : path;
    const QString extension = dot >= 1 ? path.mid(dot) : QString();
    return base + QStringLiteral(" (conflict \u2014 ") + device + QStringLiteral(", ") + stamp +
           QLatin1Char(')') + extension;
}

} // namespace syncpaths
