#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

// The history of the chats that worked in a workspace, one digest per prompt
// the user sent, for an agent asked why a change or a line is there.
namespace agent {

struct DigestFile {
    std::string path;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    friend bool operator==(const DigestFile&, const DigestFile&) = default;
};

struct ChatDigest {
    std::optional<std::int64_t> chat;
    std::string title;
    std::string agent;
    std::string request;
    // The last reply after the prompt that is not blank.
    std::string outcome;
    // At most 8, each "`command` (outcome)", every command once with its latest outcome.
    std::vector<std::string> commands;
    std::vector<DigestFile> files;
    std::optional<std::string> checkpoint;
    std::optional<std::string> checkpoint_after;
    // When the prompt's row was made, in milliseconds since 1970.
    std::int64_t at = 0;
    friend bool operator==(const ChatDigest&, const ChatDigest&) = default;
};

// The digests of the prompts of the workspace's 15 most recently active
// chats, oldest first. Reads the store only.
[[nodiscard]] base::Result<std::vector<ChatDigest>> chat_digests(const store::StoreHandle& store,
                                                                 std::int64_t project_id);

// The display name of a supported agent; the id itself for another agent.
std::string agent_display_name(std::string_view agent_id);

}  // namespace agent
