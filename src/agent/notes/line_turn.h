#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "review/explain_prompt.h"
#include "store/handle.h"

// Which chat turn wrote a line that is not committed yet, for "Why is this
// here?": the chats' records are searched, never the agents asked.
namespace agent {

// The newest turn of the project's recent chats whose recorded edits of the
// file (or, failing those, the file's change between the turn's checkpoints)
// added this text; else the newest turn that edited the file at all. Never
// fails: an unreadable store or checkpoint counts as nothing found.
std::optional<review::Asked> turn_that_wrote(const store::StoreHandle& store, std::int64_t project_id,
                                             const std::filesystem::path& root, const std::string& path,
                                             const std::string& text);

}  // namespace agent
