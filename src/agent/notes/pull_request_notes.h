#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/notes/attachments.h"

namespace agent {

// A pull request that a chat knows, as it keeps it for prompts.
struct ChatPullRequest {
    std::string title;
    std::string author;
    // Head branch, " → ", base branch.
    std::string branches;
    std::string detail;
    std::string description;
    std::uint64_t number = 0;
};

// A text attachment for every pull request the prompt mentions as "@pr:N" or
// "@pr#N" that the chat knows, in the order of the first mention of each.
std::vector<SnippetAttachment> pull_request_notes(std::string_view prompt,
                                                  const std::vector<ChatPullRequest>& pull_requests);

}  // namespace agent
