#pragma once

// The log view's text side, headless: how a row reads, the selection over
// rows by match number, what copying and sending to a chat take, the error
// excerpt chats can take in, and the filter text edits of the menus.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/logcat_history.h"

namespace devices::logcat {

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

struct RowText {
    std::string text;
    ByteRange time_range, level_range, tag_range, message_range;
};

RowText row_text(const LogLine& line);
bool is_word_boundary(char32_t c);

// `row` is a match number: the evicted count plus the index among the shown
// lines, so a selection stays on its lines as old ones leave.
struct LogPosition {
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    auto operator<=>(const LogPosition&) const = default;
};

struct LogSelection {
    LogPosition anchor, head;
    LogPosition start() const { return std::min(anchor, head); }
    LogPosition end() const { return std::max(anchor, head); }
    bool empty() const { return anchor == head; }
    bool operator==(const LogSelection&) const = default;
};

// A double click: the word around `column` of `text` on `row`.
LogSelection word_at(std::uint64_t row, std::string_view text, std::uint64_t column);

// What Ctrl+C puts on the clipboard; none when nothing is taken.
std::optional<std::string> copy_text(const FilteredLines& shown, const LogSelection& selection);
// The message for the chat's composer: the selected rows still shown (the
// last 500), else the last 80 shown; none when no row results.
std::optional<std::string> chat_text(const FilteredLines& shown, const std::optional<LogSelection>& selection,
                                     std::string_view device_name);
// The newest 40 error lines (of the project's apps when known), oldest first.
std::optional<std::string> error_context(const LogHistory& history, const std::vector<std::string>& own_packages);

// Drops every token starting with one of `prefixes` and appends `term`.
std::string replace_filter_terms(std::string_view filter, const std::vector<std::string_view>& prefixes,
                                 const std::optional<std::string>& term);
// Adds `term` unless a token already equals it.
std::string exclude_term(std::string_view filter, std::string_view term);

}  // namespace devices::logcat
