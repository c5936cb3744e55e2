#pragma once

#include <QByteArray>
#include <QList>

// A generated Markdown corpus mixing every construct in proportions like those of real notes:
// mostly paragraphs with some emphasis, links and code, then lists, headings, code blocks,
// tables, quotes and callouts, tasks, math and the rarer forms.
QByteArray generatedCorpus(qsizetype targetBytes, quint32 seed);

// The Markdown files installed under /usr/share/doc (valid UTF-8 only).
QList<QByteArray> installedDocs();
