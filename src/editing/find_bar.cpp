/*
 * Keeps the find bar's state and runs the search behind it, as free functions over structs that
 * the caller owns. run_find_search stores a query with its matches and must come first, since
 * stepping and replacing take the query from there. Those search the text they are given again
 * before using a match, because stored offsets fit just the text they were found in. Replacing
 * returns new text and leaves it to the caller to put it in place.
 */
#include "editing/find_bar.h"

#include <fmt/format.h>

#include "base/text.h"

namespace editing {

void open_find_bar(FindBarState& bar, std::string_view selection_text, bool replace) {
    bar.visible = true;
    bar.replacing = bar.replacing || replace;
    // An empty selection or one with a line feed leaves the previous query standing.
    if (!selection_text.empty() && selection_text.find('\n') == std::string_view::npos) {
        bar.query = std::string(selection_text);
    }
}

void close_find_bar(FindBarState& bar) { bar.visible = false; }

std::optional<FindResultLabel> find_result_label(std::string_view query, std::size_t count, std::size_t current) {
    if (query.empty()) return std::nullopt;
    if (count == 0) return FindResultLabel{FindResultLabel::Kind::NoResults, "No results"};
    // `current` is 0-based: index 2 among 12 matches reads "3 of 12".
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

namespace editing {

namespace {

// Needs at + query.size() <= text.size(), since the folding loop indexes the text without a check.
bool same_at(std::string_view text, std::size_t at, std::string_view query, bool match_case) {
    if (match_case) return text.compare(at, query.size(), query) == 0;
    for (std::size_t i = 0; i < query.size(); ++i)
        if (base::ascii_lower(text[at + i]) != base::ascii_lower(query[i])) return false;
    return true;
}

}  // namespace

std::vector<FindMatch> find_matches(std::string_view text, std::string_view query, bool match_case) {
    std::vector<FindMatch> matches;
    if (query.empty() || query.size() > text.size()) return matches;
    // The last start where the query still fits; the size test above keeps this from wrapping.
    const std::size_t last = text.size() - query.size();
    for (std::size_t at = 0; at <= last;) {
        if (same_at(text, at, query, match_case)) {
            matches.push_back({at, at + query.size()});
            // Going on behind the match prevents overlaps: "aa" in "aaaa" gives [0, 2) and [2, 4),
            // not [1, 3).
            at += query.size();
        } else {
            ++at;
        }
    }
    return matches;
}

void run_find_search(FindSearch& search, std::string_view text, std::string_view query, bool match_case,
                     std::size_t cursor) {
    search.active = true;
    // The same query keeps its matches and current index even if the text or the cursor changed.
    if (search.query == query && search.match_case == match_case) return;
    search.query = std::string(query);
    search.match_case = match_case;
    search.matches = find_matches(text, query, match_case);
    search.current = 0;
    while (search.current + 1 < search.matches.size() && search.matches[search.current].end < cursor) ++search.current;
}

void refresh_find_search(FindSearch& search, std::string_view text) {
    search.matches = find_matches(text, search.query, search.match_case);
    if (search.current >= search.matches.size()) search.current = 0;
}

std::optional<FindMatch> step_find(FindSearch& search, std::string_view text, bool forward) {
    refresh_find_search(search, text);
    const std::size_t count = search.matches.size();
    if (count == 0) return std::nullopt;
    // Adding count first keeps the unsigned index from wrapping: back from 0 among 3 gives (0 + 3
    // - 1) % 3 = 2.
    search.current = forward ? (search.current + 1) % count : (search.current + count - 1) % count;
    return search.matches[search.current];
}

std::optional<std::string> replace_all_matches(FindSearch& search, std::string_view text,
                                               std::string_view replacement) {
    refresh_find_search(search, text);
    if (search.matches.empty()) return std::nullopt;
    std::string out(text);
    // From the last match to the first, so a replacement of another length shifts no offset still
    // to be used.
    for (auto it = search.matches.rbegin(); it != search.matches.rend(); ++it)
        out.replace(it->begin, it->end - it->begin, replacement);
    return out;
}

std::optional<ReplacedMatch> replace_current_match(FindSearch& search, std::string_view text,
                                                   std::string_view replacement) {
    refresh_find_search(search, text);
    if (search.matches.empty()) return std::nullopt;
    // A copy, because search.matches is rebuilt before this is returned.
    const FindMatch replaced = search.matches[search.current];
    std::string out(text);
    out.replace(replaced.begin, replaced.end - replaced.begin, replacement);
    // The following match becomes current: the one that now starts where
    // the replaced text ends, or the first after the last.
    const std::size_t after = replaced.begin + replacement.size();
    search.matches = find_matches(out, search.query, search.match_case);
    search.current = 0;
    // Matches inside the inserted text are passed over: replacing the first "a" of "a a" with "aa"
    // gives "aa a" and after = 2, so the match at 3 becomes current. Without a later match, index
    // 0 stays.
    for (std::size_t i = 0; i < search.matches.size(); ++i) {
        if (search.matches[i].begin >= after) {
            search.current = i;
            break;
        }
    }
    return ReplacedMatch{replaced, std::move(out)};
}

}  // namespace editing
