#pragma once

#include "editor_core/document/document.h"

#include <QString>
#include <QStringView>

// Title and author of a document as the LaTeX and DOCX exporters print them, read from the
// first top-level front-matter block's "title: …" and "author: …" lines.
struct FrontMatterFields {
    QString title;  // "Untitled" when there is none
    QString author; // may be empty
};

FrontMatterFields frontMatterFields(const VestrelDocument& document);

// The trimmed value of the first line of raw that reads key, colon, value ("title: x"), with
// one pair of surrounding quotes removed; empty when no line matches.
QString frontMatterValue(QStringView raw, QStringView key);

// Removes one pair of matching surrounding quotes ("…" or '…') from a text of at least two
// characters; any other text comes back unchanged.
QString stripQuotes(const QString& text);
