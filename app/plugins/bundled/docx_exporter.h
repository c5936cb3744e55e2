#pragma once

#include "editor_core/document/document.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Raised when the archive cannot be built; what() is the message the user sees.
class DocxExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A minimal Office Open XML word-processing package: eight parts in a ZIP archive, a fixed style
// sheet, a numbering part built for the document's lists, document properties from the front
// matter, and WordprocessingML paragraphs and tables for the blocks. Holds no state; the DOCX
// export plugin's format calls it. Characters XML 1.0 forbids (control characters
// other than tab, line feed and carriage return, unpaired surrogates, U+FFFE, U+FFFF) are dropped
// so that every part stays well-formed.
class DocxExporter {
public:
    // The package parts in archive order: entry name and text.
    struct Part {
        QString name;
        QString text;
    };

    // The bytes of the ".docx" file; throws DocxExportError when the archive cannot be built.
    static QByteArray exportDocument(const VestrelDocument& document);

    // The eight parts, public for tests.
    static QList<Part> parts(const VestrelDocument& document);
    static QString escapeXml(QStringView text);
};
