#pragma once

#include <QString>

// The documents the crash-safety test saves: each version has its own size and every line
// names its version, so a file holding parts of two versions, or a cut-off one, never equals
// the text of any single version.
namespace crashcontent {

inline QString versionText(qint64 version) {
    const int lines = 40000 + int(version % 7) * 3000; // about 2.6 to 3.8 MB
    QString text;
    text.reserve(lines * 72);
    text += QStringLiteral("version %1\n").arg(version);
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("v%1 line %2 — the quick brown fox jumps over the lazy dog.\n")
                    .arg(version)
                    .arg(i, 6, 10, QLatin1Char('0'));
    return text;
}

// The version named on the first line, or -1.
inline qint64 versionOf(const QString& text) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (!text.startsWith(QStringLiteral("version ")) || end < 0)
        return -1;
    bool ok = false;
    const qint64 version = text.mid(8, end - 8).toLongLong(&ok);
    return ok ? version : -1;
}

} // namespace crashcontent
