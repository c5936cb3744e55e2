// Block reading and writing on any text, with the lossless-save property as the oracle:
// reading what was written gives what was read (with the join and trim exceptions of the
// written forms), and formatting twice changes nothing more. A save that keeps the text as
// read writes an unedited text unchanged.
#include "fuzz_input.h"

#include "round_trip.h"

#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0; // long inputs add time, not paths
    const QString text = fuzzText(data, size);
    QString problem = roundtrip::checkBoth(text);
    if (problem.isEmpty() &&
        MarkdownSerializer().serializePreserving(MarkdownParser().parse(text)) != text)
        problem = QStringLiteral("an unedited save changed the text");
    if (!problem.isEmpty()) {
        // Written whole: the text may hold NUL characters.
        const QByteArray report = problem.toUtf8() + '\n';
        std::fwrite(report.constData(), 1, size_t(report.size()), stderr);
        std::abort();
    }
    return 0;
}
