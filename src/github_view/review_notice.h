#pragma once

// What the chat of an agent review shows while the review copy is got
// ready: a title naming the kind of review and the pull request, and the
// step under way.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace github_view {

struct ReviewPending {
    std::string title;
    std::string notice;
};

// `phrase` names the kind: "Review", "A second opinion on" and so on. An
// empty title keeps the blank after the number.
inline ReviewPending review_pending(std::string_view phrase, std::uint64_t number, std::string_view title,
                                    std::string_view owner, std::string_view name, bool copy_missing) {
    return {fmt::format("{} #{} {}", phrase, number, title), copy_missing
                                                                 ? fmt::format("Cloning {}/{}\u2026", owner, name)
                                                                 : fmt::format("Checking out #{}\u2026", number)};
}

}  // namespace github_view
