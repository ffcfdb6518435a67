#pragma once

// The agent work a pull request's screens ask for that runs in a chat: a
// review round of any kind, a walkthrough and a question about a file or
// some of its lines. Each is prepared off the UI thread on the pull
// request's review copy (cloned or brought up to date with the account's
// token), with its prompt and, for reviews and walkthroughs, its stored
// round; the holder then opens the chat.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "pulls/pull_action.h"
#include "pulls/repo_link.h"
#include "store/handle.h"

namespace pulls {

struct PullChatInput {
    store::StoreHandle store;
    std::int64_t project_id = 0;
    std::string agent_id;
    RepoLink link;
    PullAction action;
};

struct PullChat {
    std::filesystem::path folder;
    std::string agent_id;
    std::string title;
    std::string opening_message;
    std::string prompt;
    // The round the chat's answer is taken into; none for a question.
    std::optional<std::int64_t> review_id;
};

// Whether the action is one this module prepares.
bool is_chat_action(const PullAction& action);

// Blocking: prepares the review copy, the prompt and the round.
[[nodiscard]] base::Result<PullChat> prepare_pull_chat(const PullChatInput& input);

}  // namespace pulls
