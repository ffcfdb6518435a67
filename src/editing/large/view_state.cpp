/*
 * Turns wheel, key, pointer and resize events into a new top line, column, selection and follow
 * mode, and formats the viewer's texts and scrollbar thumb. Most vertical moves go through
 * scroll_to, which limits the target to max_top and switches following off when it moves away from
 * the end. Callers that want to follow set the flag before that call. The line total is passed in
 * on each call, since it can grow while the file is still being counted.
 */
#include "editing/large/view_state.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace editing::large {

std::uint64_t ViewState::max_top(std::uint64_t total) const { return total > rows - 1 ? total - (rows - 1) : 0; }

bool ViewState::scroll_to(std::uint64_t line, std::uint64_t total) {
    const std::uint64_t last = max_top(total);
    const std::uint64_t target = std::min(line, last);
    // When the top stays put, `follow` is left as the caller set it, even away from the end.
    if (target == top) return false;
    top = target;
    if (top != last) follow = false;
    return true;
}

void ViewState::scroll_to_end(std::uint64_t total) { top = max_top(total); }

bool ViewState::scroll_to_fraction(float y, const std::optional<Track>& track, std::uint64_t total) {
    if (!track) return false;
    const float fraction = std::clamp((y - track->top) / std::max(track->height, 1.0f), 0.0f, 1.0f);
    const auto target =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(fraction) * static_cast<double>(max_top(total))));
    if (target >= max_top(total)) follow = true;
    return scroll_to(target, total);
}

bool ViewState::set_rows_from_height(float height, std::uint64_t total) {
    // At least one row is kept even for a tiny height, which max_top relies on. A height of 615
    // gives 30 rows.
    const auto fitting = static_cast<std::uint64_t>(std::max(1.0f, std::floor(height / k_row_height)));
    if (fitting == rows) return false;
    rows = fitting;
    top = std::min(top, max_top(total));
    return true;
}

bool ViewState::wheel(float dx, float dy, bool shift, std::uint64_t total) {
    bool redraw = false;
    wheel_rest_x += shift ? dy : dx;
    const auto characters = static_cast<std::int64_t>(wheel_rest_x / k_column_width);
    // The part of a character not yet scrolled is kept, so small deltas add up. Vertically, two
    // deltas of 15 px against 20 px rows move nothing at first, then one line with 10 px left
    // over.
    wheel_rest_x -= static_cast<float>(characters) * k_column_width;
    if (characters != 0) {
        // Signed arithmetic lets a move past the left edge go negative and be clamped to 0.
        const std::int64_t moved = static_cast<std::int64_t>(column) - characters;
        column = static_cast<std::uint64_t>(std::clamp<std::int64_t>(moved, 0, k_largest_column));
        redraw = true;
    }
    if (shift) return redraw;
    wheel_rest_y += dy;
    const auto lines = static_cast<std::int64_t>(wheel_rest_y / k_row_height);
    wheel_rest_y -= static_cast<float>(lines) * k_row_height;
    if (lines == 0) return redraw;
    std::uint64_t target = 0;
    if (lines > 0) {
        target = top > static_cast<std::uint64_t>(lines) ? top - static_cast<std::uint64_t>(lines) : 0;
        follow = false;
    } else {
        target = top + static_cast<std::uint64_t>(-lines);
        follow = target >= max_top(total);
    }
    // scroll_to stands first so that it still runs when the sideways move has already asked for a
    // redraw.
    return scroll_to(target, total) || redraw;
}

void ViewState::toggle_follow(std::uint64_t total) {
    follow = !follow;
    if (follow) scroll_to_end(total);
}

void ViewState::press_row(std::uint64_t line, bool shift) {
    head = line;
    // Shift keeps the old anchor and moves only the head. Pressing 10 and then Shift with 5 leaves
    // anchor 10 and head 5, so the head may lie before the anchor.
    if (!(shift && has_selection)) anchor = line;
    has_selection = true;
}

bool ViewState::press_scrollbar(float y, const std::optional<Track>& track, std::uint64_t total) {
    dragging_scrollbar = true;
    scroll_to_fraction(y, track, total);
    // Reports a redraw even if the top did not move, because the drag itself has begun.
    return true;
}

bool ViewState::move_pointer(float y, bool left_button_held, const std::optional<Track>& track, std::uint64_t total) {
    if (!dragging_scrollbar) return false;
    if (left_button_held) return scroll_to_fraction(y, track, total);
    // The release happened outside the window.
    dragging_scrollbar = false;
    return true;
}

bool ViewState::release_pointer() {
    if (!dragging_scrollbar) return false;
    dragging_scrollbar = false;
    return true;
}

KeyOutcome ViewState::key(std::string_view name, bool secondary, bool focused, std::uint64_t total) {
    using Action = KeyOutcome::Action;
    if (secondary && name == "f") return {Action::FocusFind, false, false};
    if (secondary && name == "g") return {Action::FocusLine, false, false};
    // The find and line shortcuts above work from an input too; the keys below act only when the
    // view has the focus.
    if (!focused) return {};
    if (secondary && name == "c") return {Action::Copy, false, false};
    if (secondary && name == "a") {
        has_selection = true;
        anchor = 0;
        head = total > 0 ? total - 1 : 0;
        return {Action::None, true, false};
    }
    // A page keeps two rows of the old screen in sight, so 40 rows move by 38. The minimum of 1
    // keeps paging alive in a very low window.
    const std::uint64_t page = std::max<std::uint64_t>(rows > 2 ? rows - 2 : 0, 1);
    std::optional<std::uint64_t> target;
    bool to_end = false;
    if (name == "up") {
        target = secondary ? 0 : (top > 0 ? top - 1 : 0);
    } else if (name == "down") {
        to_end = secondary;
        // top + 1 may pass the end, as may a page down; scroll_to limits both.
        target = secondary ? max_top(total) : top + 1;
    } else if (name == "home") {
        target = 0;
    } else if (name == "end") {
        to_end = true;
        target = max_top(total);
    } else if (name == "pageup") {
        target = top > page ? top - page : 0;
    } else if (name == "pagedown" || name == "space") {
        target = top + page;
    }
    if (!target) return {};
    // Set before the scroll, which clears it again away from the end.
    follow = to_end;
    const bool moved = scroll_to(*target, total);
    return {Action::None, moved, true};
}

std::string ViewState::show_match(std::uint64_t line, std::uint64_t total) {
    has_selection = true;
    anchor = head = line;
    if (line < top || line >= top + rows) scroll_to(line > rows / 3 ? line - rows / 3 : 0, total);
    return fmt::format("Match on line {}", line + 1);
}

std::string copied_message(bool cut, std::uint64_t first, std::uint64_t last) {
    if (cut) return "Copied the first 32 MB of the selection.";
    // Both ends are included, so `last` must not be less than `first`.
    const std::uint64_t n = last - first + 1;
    return fmt::format("Copied {} line{}.", n, n == 1 ? "" : "s");
}

std::string group_digits(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: for 1234567, before the 2
        // with six left and before the 5 with three left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so larger sizes stay in TB with a number above 1024.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, units[unit]);
}

std::string status_text(std::uint64_t file_len, std::uint64_t total, std::uint64_t scanned, bool counting) {
    // An empty file takes the plain text below, which avoids dividing by its length.
    if (counting && file_len > 0) {
        return fmt::format("{} · counting lines… {}% ({} so far)", format_size(file_len), scanned * 100 / file_len,
                           group_digits(total));
    }
    return fmt::format("{} · {} lines", format_size(file_len), group_digits(total));
}

std::optional<Thumb> scrollbar_thumb(std::uint64_t top, std::uint64_t rows, std::uint64_t total, float track_height) {
    if (total < rows) return std::nullopt;
    const double h = track_height;
    const double share =
        std::min(1.0, static_cast<double>(rows) / static_cast<double>(std::max<std::uint64_t>(total, 1)));
    const double height = std::min(h, std::max(24.0, h * share));
    // The divisor equals max_top and is at least 1 after the check above. With 100 lines, 40 rows
    // and a 400 px track the thumb is 160 px high; at top 61 it starts at 240 and ends exactly at
    // 400.
    const double position = static_cast<double>(top) / static_cast<double>(total - rows + 1);
    return Thumb{static_cast<float>(position * (h - height)), static_cast<float>(height)};
}

}  // namespace editing::large
