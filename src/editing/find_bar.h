#pragma once

// The find-and-replace bar of an editor tab as plain state and the rules of
// what it shows, with the search it drives: plain text, ASCII case folding
// when case is ignored, matches that never overlap, and the current one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A match as byte offsets of the text searched.
struct FindMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

// The search state over one text: rebuilt when the query or the case
// choice changes, and searched again before every step or replacement so
// that it follows the edits made since.
struct FindSearch {
    std::string query;
    bool match_case = false;
    std::vector<FindMatch> matches;
    std::size_t current = 0;
    // Off once the bar closes: the editor shows no matches.
    bool active = false;
};

// Every non-overlapping place of the query, from the start; none for an
// empty query.
std::vector<FindMatch> find_matches(std::string_view text, std::string_view query, bool match_case);

// Hands the search a query. When it or the case choice changed, the matches
// are found again and the current one becomes the first that does not end
// before the cursor (the last when all do).
void run_find_search(FindSearch& search, std::string_view text, std::string_view query, bool match_case,
                     std::size_t cursor);
// Finds the matches in the current text again, keeping the current index
// within them.
void refresh_find_search(FindSearch& search, std::string_view text);

// The next match current (after the last, the first) or the previous one
// (before the first, the last); the match, or none without matches.
std::optional<FindMatch> step_find(FindSearch& search, std::string_view text, bool forward);

// The text with every match replaced, literally, and the one replaced
// with the current match alone; none without matches.
std::optional<std::string> replace_all_matches(FindSearch& search, std::string_view text, std::string_view replacement);
struct ReplacedMatch {
    FindMatch replaced;
    std::string text;  // the text after the replacement
};
std::optional<ReplacedMatch> replace_current_match(FindSearch& search, std::string_view text,
                                                   std::string_view replacement);

}  // namespace editing
