/*
 * Reads single values out of raw front-matter text by scanning lines instead of parsing the block.
 * frontMatterFields picks the block and asks frontMatterValue for each key; that function finds
 * the value with matchField, then trims it and removes its quotes.
 */
#include "plugins/bundled/front_matter_fields.h"

#include "editor_core/document/text_scan.h"

namespace {

// The value group of the first match of "^key:\s*(.+)" in multi-line mode with ECMAScript
// semantics: "\s" also crosses line ends, and when nothing but white space follows, the pattern
// still matches the last white-space character that is not a line end.
std::optional<QStringView> matchField(QStringView raw, QStringView key) {
    const qsizetype n = raw.size();
    // The key has to stand at the very start of a line, so an indented "title:" is not matched.
    for (qsizetype lineStart = 0; lineStart <= n;) {
        if (raw.mid(lineStart).startsWith(key)) {
            const qsizetype afterKey = lineStart + key.size();
            const qsizetype end = textscan::skipPatternSpace(raw, afterKey);
            qsizetype valueStart = -1;
            if (end < n && !textscan::isLineTerminator(raw[end].unicode())) {
                valueStart = end;
            } else {
                // Only white space follows the key. For "title:" plus two spaces, afterKey is 6
                // and end is 8, so k = 7 gives a one-space value. That is still a match and ends
                // the search; the caller trims it to an empty text.
                for (qsizetype k = end - 1; k >= afterKey; --k) {
                    if (!textscan::isLineTerminator(raw[k].unicode())) {
                        valueStart = k;
                        break;
                    }
                }
            }
            if (valueStart >= 0) {
                qsizetype valueEnd = valueStart;
                while (valueEnd < n && !textscan::isLineTerminator(raw[valueEnd].unicode()))
                    ++valueEnd;
                return raw.mid(valueStart, valueEnd - valueStart);
            }
        }
        qsizetype next = lineStart;
        while (next < n && !textscan::isLineTerminator(raw[next].unicode()))
            ++next;
        if (next >= n)
            break;
        lineStart = next + 1;
    }
    return std::nullopt;
}

} // namespace

QString stripQuotes(const QString& text) {
    // A lone quote character is both first and last, so the length check keeps it from being taken
    // as a pair.
    if (text.size() >= 2) {
        const QChar first = text.front();
        const QChar last = text.back();
        if ((first == u'"' && last == u'"') || (first == u'\'' && last == u'\''))
            return text.mid(1, text.size() - 2);
    }
    return text;
}

QString frontMatterValue(QStringView raw, QStringView key) {
    const QString pattern = key.toString() + u':';
    const std::optional<QStringView> value = matchField(raw, pattern);
    if (!value)
        return {};
    // Trimming comes first so that outer spaces can't hide the quotes; spaces inside the quotes
    // are kept.
    return stripQuotes(textscan::trim(*value).toString());
}

FrontMatterFields frontMatterFields(const VestrelDocument& document) {
    FrontMatterFields fields;
    for (const BlockPtr& block : document.blocks) {
        if (const auto* front = block->as<FrontMatterBlock>()) {
            fields.title = frontMatterValue(front->raw(), u"title");
            fields.author = frontMatterValue(front->raw(), u"author");
            // Stops at the first front-matter block even if it has neither field; later blocks are
            // not consulted.
            break;
        }
    }
    if (fields.title.isEmpty())
        fields.title = QStringLiteral("Untitled");
    return fields;
}
