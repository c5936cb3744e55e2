#pragma once

#include "editor_core/document/inline_nodes.h"

#include <QStringView>

// Turns the text of one paragraph, heading, list item, task item or table cell into inline
// nodes. Never fails: whatever matches no construct is plain text. Stateless; one parser may
// parse any number of texts, from any thread.
class InlineParser {
public:
    InlineList parse(QStringView text) const;
};
