// The inline reader on any text: no crash, and every node writes and projects to plain text.
#include "fuzz_input.h"

#include "editor_core/parser/inline_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzzText(data, size);
    const InlineList nodes = InlineParser().parse(text);
    for (const InlinePtr& node : nodes) {
        (void)node->plainText();
        (void)node->toMarkdown();
    }
    return 0;
}
