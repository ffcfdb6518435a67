#pragma once

// What Enter does at the end of a Markdown list item: the marker of the next
// item, or the end of the list when the item is still empty.

#include <string>
#include <string_view>
#include <variant>

namespace preview {

namespace list_continuation {
struct NotAList {
    friend bool operator==(const NotAList&, const NotAList&) = default;
};
// Only the marker is there: Enter takes it away and the list ends.
struct EmptyItem {
    friend bool operator==(const EmptyItem&, const EmptyItem&) = default;
};
// What the next line starts with: the indentation and the next marker.
struct NextItem {
    std::string prefix;
    friend bool operator==(const NextItem&, const NextItem&) = default;
};
}  // namespace list_continuation

using ListContinuation =
    std::variant<list_continuation::NotAList, list_continuation::EmptyItem, list_continuation::NextItem>;

// `line` is the line's text from its start up to the cursor.
ListContinuation markdown_list_continuation(std::string_view line);

}  // namespace preview
