#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/notes/chat_digests.h"
#include "base/error.h"
#include "store/handle.h"

// Which chat wrote a piece of code: the chats behind the working tree's
// current changes, and the one chat behind a single line. Both answer from
// the workspace's chat digests and, where those do not tell, from git's diff
// over the checkpoints of each turn. Git runs on the calling thread: callers
// run these as background work.
namespace agent {

// A changed file of the working tree and its changed lines.
struct ChangedFile {
    std::string path;
    std::vector<std::string> lines;
};

// The turn behind a change: its chat, prompt and reply.
struct ChangeHead {
    std::optional<std::int64_t> chat;
    std::string title;
    std::string agent;
    std::string prompt;
    std::string reply;
    friend bool operator==(const ChangeHead&, const ChangeHead&) = default;
};

// Each question asks git at most this many times.
inline constexpr std::size_t max_git_questions = 40;
// Shorter lines (after trimming) say too little to tell whose change it is.
inline constexpr std::size_t min_significant_bytes = 8;

// Whether a file path as a tool call gave it names the repository file:
// backslashes as slashes, the repository's folder (at a folder boundary) and
// any leading "./" taken off the front.
bool same_repo_path(const std::filesystem::path& repository, std::string_view tool_path, std::string_view repo_path);

// The turns that wrote some of the changes, oldest first, from the digests
// (ordered oldest first).
std::vector<ChangeHead> chats_behind_changes(const std::vector<ChatDigest>& digests,
                                             const std::filesystem::path& repository,
                                             const std::vector<ChangedFile>& changes);
// The turn behind one line of a file; none when no turn touched the file.
std::optional<ChangeHead> chat_behind_line(const std::vector<ChatDigest>& digests,
                                           const std::filesystem::path& repository, std::string_view repo_path,
                                           std::string_view line);

// The same over the workspace's stored chats.
[[nodiscard]] base::Result<std::vector<ChangeHead>> chats_behind_changes(const store::StoreHandle& store,
                                                                         std::int64_t project_id,
                                                                         const std::filesystem::path& repository,
                                                                         const std::vector<ChangedFile>& changes);
[[nodiscard]] base::Result<std::optional<ChangeHead>> chat_behind_line(const store::StoreHandle& store,
                                                                       std::int64_t project_id,
                                                                       const std::filesystem::path& repository,
                                                                       std::string_view repo_path,
                                                                       std::string_view line);

}  // namespace agent
