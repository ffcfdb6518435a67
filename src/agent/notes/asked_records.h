#pragma once

#include <filesystem>
#include <vector>

#include "git/changed_lines.h"
#include "review/explain_prompt.h"
#include "store/handle.h"
#include "store/projects.h"

// Which chats of a workspace worked on a change, for the agent that explains
// it: the chats' records are searched, never the agents asked.
namespace agent {

// One record per chat of the project, newest chat first, whose recorded
// edits (of its tool calls and their direct children) changed a file of
// `hunks` and share a changed line's text with it, trimmed; blank lines and
// lines of only punctuation tie nothing. An edit's path may be absolute or
// relative to the chat's folder, the workspace's or the top folder `root`.
// Each record holds the chat's title, its agent's display name and its row
// id, and of the last turn that matched the user's request, the agent's last
// reply (trimmed) and the commands the turn ran, each once. Reads the store
// only; a chat or row that does not read is skipped, and nothing is found
// when the chats cannot be listed.
std::vector<review::Asked> asked_records(const store::StoreHandle& store, const store::Project& project,
                                         const std::filesystem::path& root,
                                         const std::vector<git::ChangedLines>& hunks);

}  // namespace agent
