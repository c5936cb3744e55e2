#pragma once

#include <QString>

#include <optional>

// The kind of a notice a plugin shows; it decides the notice's colour.
enum class NotificationType { info, success, warning, error };

// What a plugin learns about a document.
struct DocumentInfo {
    // The document's file; absent for an untitled document that was never saved.
    std::optional<QString> path;
};
