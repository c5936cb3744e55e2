#pragma once

#include "editor_core/document/document.h"

#include <QByteArray>
#include <QString>

struct ThemeDef;

// One self-contained HTML5 page: a fixed head with a style sheet coloured from the theme, the
// blocks as plain semantic HTML, and, only when the page needs them, the MathJax and Mermaid
// scripts from a public CDN, pinned to exact versions and checked by subresource integrity.
// Every piece of document text is escaped, and link targets with schemes other than http,
// https, mailto and tel are replaced by "#", so no document can make the page run its code.
// Holds no state.
class HtmlExporter {
public:
    static QString exportDocument(const VestrelDocument& document, const ThemeDef& theme);
    // The same page as UTF-8, made without holding the whole page as UTF-16 first.
    static QByteArray exportDocumentUtf8(const VestrelDocument& document, const ThemeDef& theme);

    // The pieces of the page, public for tests.
    static QString css(const ThemeDef& theme);
    static QString escape(QStringView text);
    // The plain text of the first heading, or "Document"; not escaped.
    static QString title(const VestrelDocument& document);
    static QString block(const Block& block);
    static QString safeHref(const QString& href);

    // The script elements a page with math or diagrams gets (each line ends with "\n").
    static QString mathJaxScriptLines();
    static QString mermaidScriptLines();
};
