#pragma once

// Reading a whole small file in one open: the file must be a regular file
// named directly (a link is refused, a pipe is never waited for) and no
// larger than the caller's limit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/root.h"
#include "platform/unique_fd.h"

namespace platform {

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// A regular file reached from `root` without leaving it (`open_beneath`: a
// link on the way that leads out is refused), read whole; a pipe is never
// waited for. The failure is the system's words.
[[nodiscard]] base::Result<std::string> read_file_beneath(const Root& root, const std::filesystem::path& path);

// The files directly in a folder, read one by one the same way. The folder
// is opened once and never through a link; each file is opened relative to
// it, so that a folder renamed or replaced meanwhile is never followed.
class FolderFiles {
public:
    // The names of the first `most_entries` entries in the order the folder
    // lists them, without those the listing itself knows are no regular file
    // (links, folders, pipes); none when the folder cannot be opened.
    static std::optional<FolderFiles> open(const std::filesystem::path& folder, std::size_t most_entries);

    const std::vector<std::string>& names() const { return m_names; }
    // The file of that name read into `bytes`, which keeps its room from one
    // file to the next; false, the file unread, when it is no longer a
    // regular file named directly or is larger than `max_bytes`. Threads may
    // read files of one folder at once.
    bool read(const std::string& name, std::uintmax_t max_bytes, std::string& bytes) const;

private:
    FolderFiles(UniqueFd folder, std::vector<std::string> names)
        : m_folder(std::move(folder)), m_names(std::move(names)) {}
    UniqueFd m_folder;
    std::vector<std::string> m_names;
};

}  // namespace platform
