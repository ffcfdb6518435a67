#pragma once

// Markdown list items read from their first line: what Enter does at the end
// of one in the editor, and what kind of block a list item is when a long
// document is cut into blocks. Both read the marker the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace preview {

namespace list_marker {
struct Bullet {
    char marker = '-';
    friend bool operator==(const Bullet&, const Bullet&) = default;
};
struct Ordered {
    std::uint32_t number = 0;
    char delimiter = '.';
    friend bool operator==(const Ordered&, const Ordered&) = default;
};
struct Task {
    char marker = '-';
    bool ticked = false;
    friend bool operator==(const Task&, const Task&) = default;
};
}  // namespace list_marker

using ListMarker = std::variant<list_marker::Bullet, list_marker::Ordered, list_marker::Task>;

struct ListItem {
    // The leading spaces and tabs, as written.
    std::string_view indent;
    ListMarker marker;
    // After the marker and its one separating space, to the end of the
    // text, line feeds included.
    std::string_view content;
    friend bool operator==(const ListItem&, const ListItem&) = default;
};

// The item the text starts with; none when it does not start with a marker
// followed by a space, a tab, a line feed or nothing. The views point into
// `text`.
std::optional<ListItem> parse_list_item(std::string_view text);

namespace list_continuation {
struct NotAList {
    friend bool operator==(const NotAList&, const NotAList&) = default;
};
// Only the marker is there: Enter takes it away and the list ends.
struct EndList {
    friend bool operator==(const EndList&, const EndList&) = default;
};
// What the next line starts with: the indentation and the next marker.
struct NextItem {
    std::string prefix;
    friend bool operator==(const NextItem&, const NextItem&) = default;
};
}  // namespace list_continuation

using ListContinuation =
    std::variant<list_continuation::NotAList, list_continuation::EndList, list_continuation::NextItem>;

// `line` is the line's text from its start up to the cursor. A new task is
// never ticked, whatever the one above it is.
ListContinuation continue_list(std::string_view line);

}  // namespace preview
