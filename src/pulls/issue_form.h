#pragma once

// Which people the new-issue form's assignee picker shows: the chosen ones
// first, then the signed-in user, then everyone else by name, with a
// search box once the list is too long to take in at a glance.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pulls {

// From this many people up the picker has a search box.
inline constexpr std::size_t assignee_search_from = 9;
// Without a query the picker shows this many, or every chosen one when more.
inline constexpr std::size_t assignees_shown = 8;

struct AssigneePicks {
    bool search = false;
    // The logins to draw as chips, in order.
    std::vector<std::string> shown;
    // How many were left out for want of a query.
    std::size_t hidden = 0;
};

// `logins` in GitHub's order; `query` as typed (trimmed and lower-cased here).
AssigneePicks pick_assignees(const std::vector<std::string>& logins, const std::set<std::string>& chosen,
                             std::string_view me, std::string_view query);

}  // namespace pulls
