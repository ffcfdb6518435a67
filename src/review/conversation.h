#pragma once

// Reading a posted review's answers back from the pull request: ticked
// boxes of the summary comment, replies in the findings' line threads and
// conversation comments naming a finding, by the people who take part. The
// findings take the statuses they name, the verdict follows, and what was
// read is remembered so that no answer is taken twice.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "review/data_block.h"
#include "review/posting.h"
#include "store/handle.h"

namespace review {

struct StatusChange {
    std::string label = {};
    std::string status = {};
    // Empty when a ticked box set it.
    std::string by = {};
    std::string reason = {};
    friend bool operator==(const StatusChange&, const StatusChange&) = default;
};

struct UnclearReply {
    std::string label = {};
    std::string author = {};
    friend bool operator==(const UnclearReply&, const UnclearReply&) = default;
};

struct ConversationSync {
    std::vector<StatusChange> changes = {};
    std::vector<UnclearReply> unclear = {};
};

inline constexpr std::string_view conversation_seen_key = "review.conversation_seen";

[[nodiscard]] base::Result<ConversationSync> sync_conversation(const store::StoreHandle& store, const PullRef& pull);
// The newest conversation comment of the account or the repository's people
// that carries a review's data block, with its id.
[[nodiscard]] base::Result<std::optional<std::pair<std::int64_t, SharedReview>>> latest_shared_data(
    const store::StoreHandle& store, const PullRef& pull);

}  // namespace review
