#pragma once

// Run configurations: named one-line commands of a project. Those added by
// the user or an agent are stored per project; the found ones are worked out
// from the project's files each time. Agents list, add and remove them
// through three control methods; a change they make bumps `RunsRevision`,
// which every open runs panel observes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "store/call_folders.h"
#include "store/handle.h"

namespace runs {

enum class RunsErrorKind { Invalid, Store, Stop, Forward };
constexpr std::string_view error_domain(RunsErrorKind) { return "runs"; }

struct RunConfig {
    std::string name;
    std::string command;
    // Added by the user or an agent (stored), not found in the files.
    bool custom = false;
    // None: the project's (or the examined) folder.
    std::optional<std::filesystem::path> cwd;
    friend bool operator==(const RunConfig&, const RunConfig&) = default;
};

// "runs.<id>".
std::string configs_key(std::int64_t project_id);
// None when the value does not read as a list of configurations.
std::optional<std::vector<RunConfig>> configs_from_json(std::string_view text);
[[nodiscard]] base::Result<std::string> configs_json(const std::vector<RunConfig>& configs);

// The stored list; empty when missing or unreadable.
std::vector<RunConfig> load_configs(const store::StoreHandle& store, std::int64_t project_id);
// Replaces the stored list. A stored value that does not read is kept once
// under "runs.<id>.unreadable" before it is replaced.
[[nodiscard]] base::Result<void> save_configs(const store::StoreHandle& store, std::int64_t project_id,
                                              const std::vector<RunConfig>& configs);

// The process-wide counter that changes after an agent's change.
struct RunsRevision {
    std::uint64_t value = 0;
};
runtime::Entity<RunsRevision> revision(runtime::App& app);
void bump_revision(runtime::App& app);

// The folders a call reaches in the workspace it names: for an agent of a
// parallel run's lane, its copy alone.
using ProjectFolderLookup = store::CallFolderLookup;

// The first control character (C0, DEL or C1) of a text; none when it has none.
std::optional<char32_t> first_control(std::string_view text);
// The longest command a configuration holds, in characters.
inline constexpr std::size_t max_command_characters = 4000;
// Whether a name and a command may make a configuration: a name of at most 60
// characters and a command, each drawn as it is used (no control, format or
// separator character; in the command, no run of blanks that pushes its
// tail out of sight and no more than `max_command_characters`). Every door
// that stores a configuration or runs a stored one asks this.
[[nodiscard]] base::Result<void> check_config(std::string_view name, std::string_view command);

// For a write asked on the UI thread: the project's added configurations
// read, changed by `change` and written in one go on the store's writer lane,
// so that two changes asked one after the other never write over each
// other; the result is the list as stored.
[[nodiscard]] runtime::Task<base::Result<std::vector<RunConfig>>> change_configs_later(
    runtime::App& app, const store::StoreHandle& store, std::int64_t project_id,
    std::function<void(std::vector<RunConfig>&)> change);

// The method bodies, for the registry and for tests.
[[nodiscard]] base::Result<std::int64_t> project_id_of(const base::Json& params);
// The folder `runs.add` stores for the trimmed `folder` text.
[[nodiscard]] base::Result<std::optional<std::filesystem::path>> added_folder(const std::filesystem::path& project,
                                                                              std::string_view folder);
// runs.add and runs.remove: checked on the UI thread, stored on the store's
// writer lane; the answer comes once the list is stored.
[[nodiscard]] runtime::Task<base::Result<base::Json>> add_config(ProjectFolderLookup lookup, store::StoreHandle store,
                                                                 base::Json params, runtime::App& app);
// An agent of a parallel run's lane adds configurations that run in its copy,
// and replaces or removes only those.
[[nodiscard]] runtime::Task<base::Result<base::Json>> remove_config(ProjectFolderLookup lookup,
                                                                    store::StoreHandle store, base::Json params,
                                                                    runtime::App& app);
base::Json configs_answer(const std::vector<RunConfig>& found, const std::vector<RunConfig>& added);

// runs.configs, runs.add and runs.remove.
void register_methods(runtime::App& app, ProjectFolderLookup lookup, store::StoreHandle store);

}  // namespace runs
