#include "editing/find_bar.h"

#include <fmt/format.h>

namespace editing {

void open_find_bar(FindBarState& bar, std::string_view selection_text, bool replace) {
    bar.visible = true;
    bar.replacing = bar.replacing || replace;
    if (!selection_text.empty() && selection_text.find('\n') == std::string_view::npos) {
        bar.query = std::string(selection_text);
    }
}

void close_find_bar(FindBarState& bar) { bar.visible = false; }

std::optional<FindResultLabel> find_result_label(std::string_view query, std::size_t count, std::size_t current) {
    if (query.empty()) return std::nullopt;
    if (count == 0) return FindResultLabel{FindResultLabel::Kind::NoResults, "No results"};
    return FindResultLabel{FindResultLabel::Kind::Count, fmt::format("{} of {}", current + 1, count)};
}

FindBarControls find_bar_controls(const FindBarState& bar, bool editable, std::size_t count) {
    FindBarControls controls;
    controls.replacing_toggle = editable;
    controls.replace_row = editable && bar.replacing;
    controls.previous_enabled = controls.next_enabled = count > 0;
    controls.replace_enabled = controls.replace_row && count > 0;
    return controls;
}

}  // namespace editing
