#pragma once

// The large-file viewer's position, selection and modes as plain state with
// the rules of scrolling, following the end, the wheel and the scrollbar, and
// the texts of its toolbar; the view draws it and feeds it events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editing::large {

inline constexpr float k_row_height = 20.0f;
inline constexpr float k_column_width = 7.8f;
inline constexpr std::uint64_t k_largest_column = 4096;

// Where the scrollbar's track is, once it has been laid out.
struct Track {
    float top = 0;
    float height = 0;
};

// What a key asks of the view beyond the state's own changes.
struct KeyOutcome {
    enum class Action { None, FocusFind, FocusLine, Copy };
    Action action = Action::None;
    bool redraw = false;
    bool stop_propagation = false;
    friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

struct ViewState {
    std::uint64_t top = 0;
    std::uint64_t rows = 40;
    std::uint64_t column = 0;
    float wheel_rest_x = 0;
    float wheel_rest_y = 0;
    bool has_selection = false;
    std::uint64_t anchor = 0;
    std::uint64_t head = 0;
    bool follow = false;
    bool dragging_scrollbar = false;

    // The largest top: the last line then stands on the next-to-last row.
    std::uint64_t max_top(std::uint64_t total) const;

    // Each returns whether the view must be drawn again. `total` is the
    // index's line count at the time.
    bool scroll_to(std::uint64_t line, std::uint64_t total);
    void scroll_to_end(std::uint64_t total);
    bool scroll_to_fraction(float y, const std::optional<Track>& track, std::uint64_t total);
    bool set_rows_from_height(float height, std::uint64_t total);
    // Deltas in pixels; positive moves towards the start. With Shift the
    // vertical delta scrolls sideways instead.
    bool wheel(float dx, float dy, bool shift, std::uint64_t total);
    void toggle_follow(std::uint64_t total);
    void press_row(std::uint64_t line, bool shift);
    bool press_scrollbar(float y, const std::optional<Track>& track, std::uint64_t total);
    bool move_pointer(float y, bool left_button_held, const std::optional<Track>& track, std::uint64_t total);
    bool release_pointer();
    // A key by the framework's name. `secondary` is Ctrl or the platform key;
    // `focused` means the view itself has the focus, not one of its inputs.
    KeyOutcome key(std::string_view name, bool secondary, bool focused, std::uint64_t total);
    // Selects a found match's line and, when it is not on screen, scrolls it
    // a third of the way down; returns the message for the bottom row.
    std::string show_match(std::uint64_t line, std::uint64_t total);
};

// The bottom row's message after a copy of lines first..last.
std::string copied_message(bool cut, std::uint64_t first, std::uint64_t last);

// 1234567 as "1,234,567".
std::string group_digits(std::uint64_t n);
// "512 B", "1.0 KB", "1.5 MB" ... up to TB.
std::string format_size(std::uint64_t bytes);
// The toolbar's status after "Read-only · ".
std::string status_text(std::uint64_t file_len, std::uint64_t total, std::uint64_t scanned, bool counting);

struct Thumb {
    float top = 0;
    float height = 0;
};
// None while every line fits; `track_height` is 400 px before the first layout.
std::optional<Thumb> scrollbar_thumb(std::uint64_t top, std::uint64_t rows, std::uint64_t total, float track_height);

}  // namespace editing::large
