#pragma once

// The find-and-replace bar of an editor tab as plain state and the rules of
// what it shows. The search itself (matches, the current one, replacing) is
// the editor's; the bar only drives it and shows its count.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace editing {

struct FindBarState {
    std::string query;
    std::string replacement;
    bool match_case = false;
    bool replacing = false;  // the replace row is wanted
    bool visible = false;
};

// Opens the bar. The primary selection's text becomes the query when it is
// one non-empty line; the Replace command shows the replace row and opening
// never hides it.
void open_find_bar(FindBarState& bar, std::string_view selection_text, bool replace);
void close_find_bar(FindBarState& bar);

struct FindResultLabel {
    enum class Kind { Count, NoResults };
    Kind kind = Kind::Count;
    std::string text;  // "3 of 12", or "No results"
    friend bool operator==(const FindResultLabel&, const FindResultLabel&) = default;
};

// None for an empty query.
std::optional<FindResultLabel> find_result_label(std::string_view query, std::size_t count, std::size_t current);

// Which controls the bar draws and which of them can be used. A document
// that cannot be edited gets no replace control at all.
struct FindBarControls {
    bool replacing_toggle = false;
    bool replace_row = false;
    bool previous_enabled = false;
    bool next_enabled = false;
    bool replace_enabled = false;  // "Replace" and "All"
    friend bool operator==(const FindBarControls&, const FindBarControls&) = default;
};
FindBarControls find_bar_controls(const FindBarState& bar, bool editable, std::size_t count);

}  // namespace editing
