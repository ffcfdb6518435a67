#pragma once

// How one log row is drawn, as plain functions: the source reference at the
// end of a stack frame, the filter words to mark, which part of the row the
// selection covers, and the labels of the toolbar's pickers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/logcat_filter.h"
#include "devices/logcat_selection.h"

namespace device_log_views {

using devices::logcat::ByteRange;

// "(File.kt:42)" at the end of a message: what a click on it opens.
struct SourceLink {
    // The text between the parentheses, in row-text bytes.
    ByteRange range;
    std::string file;
    std::uint32_t line = 0;
    std::optional<std::string> qualifier;
    bool operator==(const SourceLink&) const = default;
};
// `message_start` moves the range into the row text.
std::optional<SourceLink> source_link(std::string_view message, std::size_t message_start);

// Where the filter words occur in a piece of a row, merged where they
// overlap or touch; none for a piece with any byte outside ASCII.
std::vector<ByteRange> word_ranges(std::string_view piece, const std::vector<std::string>& words);

// The part of a row the selection covers. `whole` rows are drawn with the
// selection colour behind them instead of a mark in their text.
struct SelectedPart {
    ByteRange range;
    bool whole = false;
};
std::optional<SelectedPart> selected_part(const std::optional<devices::logcat::LogSelection>& selection,
                                          std::uint64_t row, std::size_t text_length);

// "Verbose" when the filter sets no level.
std::string level_label(const devices::logcat::LogFilter& filter);
// "All apps", "This project", or the last part of the first package.
std::string app_label(const devices::logcat::LogFilter& filter);
// The line the list shows when nothing matches; `has_reader` false means no
// device is read.
std::string empty_text(bool has_reader, const devices::logcat::LogFilter& filter,
                       const std::vector<std::string>& own_packages);
// The width of the sideways list in px: the fixed columns and room for the
// widest message, capped so one huge line cannot make the list endless.
float sideways_width(std::uint64_t widest_message, float advance, float rem);

// A process name that can stand in a "package:" term as it is.
bool plain_process_name(std::string_view name);
// The first run of non-blank characters of a tag; empty when it has none.
std::string first_word(std::string_view text);

}  // namespace device_log_views
