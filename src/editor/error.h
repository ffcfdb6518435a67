#pragma once

#include <string_view>

namespace editor {

enum class EditorErrorKind {
    // The buffer is read-only (the user's choice, or text that is not UTF-8).
    ReadOnly = 1,
    // A range or offset lies outside the text or cuts a character in two.
    BadRange,
    // The text to insert is not valid UTF-8.
    BadText,
};
constexpr std::string_view error_domain(EditorErrorKind) { return "editor"; }

}  // namespace editor
