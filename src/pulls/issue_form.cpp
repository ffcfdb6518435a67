#include "pulls/issue_form.h"

#include <algorithm>
#include <tuple>

#include "base/text.h"

namespace pulls {

AssigneePicks pick_assignees(const std::vector<std::string>& logins, const std::set<std::string>& chosen,
                             std::string_view me, std::string_view query) {
    AssigneePicks out;
    out.search = logins.size() >= assignee_search_from;
    const std::string wanted = base::ascii_lower(base::trim_unicode_space(query));
    struct Ranked {
        bool other;
        bool not_me;
        std::string lower;
        const std::string* login;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(logins.size());
    for (const std::string& login : logins)
        ranked.push_back({!chosen.contains(login), !base::ascii_iequals(login, me), base::ascii_lower(login), &login});
    // Stable, so equal keys keep GitHub's order.
    std::ranges::stable_sort(ranked, {}, [](const Ranked& r) { return std::tie(r.other, r.not_me, r.lower); });
    if (!wanted.empty()) {
        for (const Ranked& r : ranked)
            if (!r.other || r.lower.find(wanted) != std::string::npos) out.shown.push_back(*r.login);
        return out;
    }
    const std::size_t keep = std::min(ranked.size(), std::max(assignees_shown, chosen.size()));
    for (std::size_t i = 0; i < keep; ++i) out.shown.push_back(*ranked[i].login);
    out.hidden = ranked.size() - keep;
    return out;
}

}  // namespace pulls
