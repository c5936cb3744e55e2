#pragma once

#include "editor_core/document/document.h"

#include <QString>

// The source of a LaTeX article: a fixed preamble, a title block from the front matter, and one
// fragment per block. Holds no state; the LaTeX export plugin's format calls it.
class LaTeXExporter {
public:
    static QString exportDocument(const VestrelDocument& document);

    // The pieces, public for tests.
    static QString blockToLatex(const Block& block);
    static QString escape(QStringView text);
    // The listings language for a fence's info string, or empty when listings has none.
    static QString lstLanguage(const QString& language);
    static QString texPath(const QString& path);
    static bool isRemote(const QString& source);
};
