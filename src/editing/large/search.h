#pragma once

// Finding text in a large file through its bytes, forwards or backwards,
// in windows of 1 MiB that overlap by the needle's length less one.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace editing::large {

// The search text, prepared once. Smart case: a text with an upper-case
// letter (ASCII or Unicode's Uppercase property) is matched exactly; any
// other ignores ASCII case only, so é never matches É.
struct FindQuery {
    std::string needle;  // lower-cased in ASCII when ignore_case is set
    bool ignore_case = false;

    static std::optional<FindQuery> create(std::string_view text);
};

// How much one read brings beside the needle's length; tests make it small
// to put matches across the windows' borders.
inline constexpr std::size_t k_search_window = 1 << 20;

// The first match that starts at or after `from` and ends before `limit`.
// A set `cancel` stops the search, which then reports no match.
base::Result<std::optional<std::uint64_t>> find_forward(int fd, std::uint64_t limit, const FindQuery& query,
                                                        std::uint64_t from, const std::atomic<bool>& cancel,
                                                        std::size_t window = k_search_window);

// The last match that starts before `before`; it may reach past it.
base::Result<std::optional<std::uint64_t>> find_backward(int fd, const FindQuery& query, std::uint64_t before,
                                                         const std::atomic<bool>& cancel,
                                                         std::size_t window = k_search_window);

}  // namespace editing::large
