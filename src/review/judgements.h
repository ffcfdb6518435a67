#pragma once

// What the user does with one posted finding and with a watched pull
// request: judging it (the review's verdict follows), opening an issue for
// it, replying to it where it lives on GitHub, remembering its rule for the
// repository, and checking a watched pull request for pushes, answers and
// closing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "review/conversation.h"
#include "review/learned.h"
#include "review/posting.h"
#include "store/handle.h"
#include "store/reviews.h"

namespace review {

[[nodiscard]] base::Result<void> set_finding_status(const store::StoreHandle& store, std::int64_t finding_id,
                                                    std::string_view status, std::string_view reason);
// The new issue's number, labelled "quillmarch" where the label can be used.
[[nodiscard]] base::Result<std::uint64_t> open_issue_for_finding(const store::StoreHandle& store,
                                                                 std::int64_t finding_id, std::string_view title,
                                                                 std::string_view body,
                                                                 const std::vector<std::string>& assignees);

// In the finding's line thread when it was posted on a line, else in the
// conversation as "**F3**: text"; the new comment's id.
[[nodiscard]] base::Result<std::uint64_t> post_reply(const PullClient& target, std::uint64_t number,
                                                     const store::PrFinding& finding, std::string_view text);
[[nodiscard]] base::Result<void> reply_to_finding(const store::StoreHandle& store, const PullRef& pull,
                                                  const store::PrFinding& finding, std::string_view text);

// Adds the trimmed rule once; a blank one changes nothing.
[[nodiscard]] base::Result<void> learn_rule(const store::StoreHandle& store, const Repository& repository,
                                            std::string_view rule);
[[nodiscard]] base::Result<void> forget_rule(const store::StoreHandle& store, const Repository& repository,
                                             std::size_t index);

inline constexpr std::string_view watch_seen_key = "review.watch.seen";

struct WatchAnswer {
    std::string label = {};
    std::string status = {};
    std::string by = {};
    friend bool operator==(const WatchAnswer&, const WatchAnswer&) = default;
};

struct WatchNews {
    std::vector<WatchAnswer> answers = {};
    std::vector<UnclearReply> unclear = {};
    std::optional<std::string> pushed = {};
    bool closed = false;
};

std::optional<PullRef> parse_watched_entry(std::string_view entry);
std::vector<PullRef> watched_pulls(const store::StoreHandle& store);
[[nodiscard]] base::Result<WatchNews> check_watched(const store::StoreHandle& store, const PullRef& pull);

}  // namespace review
