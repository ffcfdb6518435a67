#pragma once

// Named links to the program's own executable, under which it starts itself
// for a sub-command ("quillmarch-mcp" and the like). Each executable version
// gets a folder of its own in the data folder's "helpers"; older ones go once
// a link for the current one works.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace store {

class HelperLinks {
public:
    using ExecutableSource = std::function<base::Result<std::filesystem::path>()>;
    using FolderSource = std::function<std::filesystem::path()>;

    HelperLinks(ExecutableSource executable, FolderSource helpers_folder)
        : m_executable(std::move(executable)), m_helpers_folder(std::move(helpers_folder)) {}

    // The path to start for the sub-command: its link, or the executable itself
    // when no link can be made or run. Fails only when the executable is unknown.
    [[nodiscard]] base::Result<std::filesystem::path> executable(std::string_view name);

private:
    std::filesystem::path make_link(std::string_view name, const std::filesystem::path& exe);

    ExecutableSource m_executable;
    FolderSource m_helpers_folder;
    // Held across a link's check run too, so calls wait on one another.
    std::mutex m_lock;
    std::vector<std::pair<std::string, std::filesystem::path>> m_answers;
};

// `quillmarch-<name>` in `helpers`: a hard link to `exe`, under which the
// program starts itself for a sub-command, so that the process carries the
// sub-command's name. A file of that name that is not the same file as
// `exe` (an older build, a stray copy) is replaced in one step, so a second
// program starting the sub-command meanwhile finds either the old file or
// the new link. Where no link can be made (another file system, no
// permission) the answer is `exe` itself; fails only when `exe` cannot be
// resolved.
[[nodiscard]] base::Result<std::filesystem::path> subcommand_link(const std::filesystem::path& helpers,
                                                                  std::string_view name,
                                                                  const std::filesystem::path& exe);
// The link for the running program in the data folder's "helpers".
[[nodiscard]] base::Result<std::filesystem::path> subcommand_executable(std::string_view name);

// The process-wide links of the running program, in the data folder.
[[nodiscard]] base::Result<std::filesystem::path> helper_executable(std::string_view name);

}  // namespace store
