/*
 * Keeps the tasks as one JSON array under a single settings key, and builds the names, warnings
 * and shell commands shown or run for a task. Readers go from the stored text through
 * stored_task_list to task_from_json and skip entries that do not parse. record_task and
 * forget_task_record rewrite the array under a shared mutex and carry such entries along
 * unchanged. The text functions further down keep no state and work from their arguments, apart
 * from the lookup of the user's shell.
 */
#include "workspace/operations/tasks.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "base/shown_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "env/shells.h"
#include "store/paths.h"
#include "store/settings.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/root/workspace.h"

namespace workspace {

namespace {

// Must name each key that task_to_json writes itself. A key left out would be taken for an unknown
// member, land in `kept`, and be written over the task's own value on the next save.
constexpr std::array<std::string_view, 8> task_keys = {"project", "root", "branch", "base",
                                                       "start",   "path", "port",   "extras"};

// No setting, text that is not JSON and JSON that is not an array all come out as nothing. Readers
// take that for no tasks; the two functions that change the list start from an empty array.
std::optional<base::Json> stored_task_list(const store::StoreHandle& store) {
    auto text = store::get_setting(store, tasks_key);
    if (!text) return std::nullopt;
    auto value = base::parse_json(*text);
    if (!value || !value->is_array()) return std::nullopt;
    return std::move(*value);
}

}  // namespace

base::Json task_to_json(const Task& task) {
    base::Json extras = base::Json::array();
    for (const auto& extra : task.extras) extras.push_back(store::path_text(extra));
    base::Json out = base::Json::object();
    out["project"] = task.project;
    out["root"] = store::path_text(task.root);
    out["branch"] = task.branch;
    out["base"] = task.base;
    out["start"] = task.start;
    out["path"] = store::path_text(task.path);
    out["port"] = task.port;
    out["extras"] = std::move(extras);
    // Members this code does not know are written back, so reading and saving a task does not lose
    // them. They come last and would replace a field of the same name, which is why task_from_json
    // keeps the known keys out of `kept`.
    for (const auto& [key, value] : task.kept.items()) out[key] = value;
    return out;
}

// All or nothing: one known member that is absent or of the wrong type gives no task, and so does
// a single extra that is not a string.
std::optional<Task> task_from_json(const base::Json& value) {
    if (!value.is_object()) return std::nullopt;
    Task task;
    auto project = base::json_i64(value, "project");
    auto port = base::json_u64(value, "port");
    auto root = base::json_string(value, "root");
    auto branch = base::json_string(value, "branch");
    auto base_branch = base::json_string(value, "base");
    auto start = base::json_string(value, "start");
    auto path = base::json_string(value, "path");
    const base::Json* extras = base::json_array(value, "extras");
    // The port is checked before it is narrowed to 16 bits; 70000 would otherwise quietly turn
    // into 4464.
    if (!project || !port || *port > 0xFFFF || !root || !branch || !base_branch || !start || !path || !extras)
        return std::nullopt;
    task.project = *project;
    task.port = static_cast<std::uint16_t>(*port);
    task.root = *root;
    task.branch = std::move(*branch);
    task.base = std::move(*base_branch);
    task.start = std::move(*start);
    task.path = *path;
    for (const auto& extra : *extras) {
        if (!extra.is_string()) return std::nullopt;
        task.extras.emplace_back(extra.get<std::string>());
    }
    // An object with the eight known keys and a "note" leaves just "note" in `kept`.
    for (const auto& [key, member] : value.items())
        if (std::find(task_keys.begin(), task_keys.end(), key) == task_keys.end()) task.kept[key] = member;
    return task;
}

std::vector<Task> saved_tasks(const store::StoreHandle& store) {
    std::vector<Task> tasks;
    auto list = stored_task_list(store);
    if (!list) return tasks;
    for (const auto& entry : *list)
        if (auto task = task_from_json(entry)) tasks.push_back(std::move(*task));
    return tasks;
}

// Replaces the stored array with exactly these tasks. Entries that saved_tasks skipped are not in
// the vector and so not in the result, unlike with record_task.
base::Result<void> save_tasks(const store::StoreHandle& store, const std::vector<Task>& tasks) {
    base::Json list = base::Json::array();
    for (const auto& task : tasks) list.push_back(task_to_json(task));
    return store::set_setting(store, tasks_key, list);
}

std::optional<Task> task_for_workspace(const store::StoreHandle& store, std::int64_t workspace) {
    for (auto& task : saved_tasks(store))
        if (task.project == workspace) return std::move(task);
    return std::nullopt;
}

namespace {

// The list is read, changed and written whole, from the UI thread and from
// background removals alike: one change at a time, or one of two is lost.
std::mutex task_list_changes;

}  // namespace

// An entry is dropped only if it parses and belongs to the workspace; one that does not parse is
// kept as it stands. The list is written back even when nothing matched.
base::Result<void> forget_task_record(const store::StoreHandle& store, std::int64_t workspace) {
    // Held from the read to the end of the write. The mutex is not recursive, so nothing called
    // under it may come back to this function or to record_task.
    const std::scoped_lock lock(task_list_changes);
    auto list = stored_task_list(store).value_or(base::Json::array());
    base::Json kept = base::Json::array();
    for (auto& entry : list) {
        auto task = task_from_json(entry);
        if (task && task->project == workspace) continue;
        kept.push_back(std::move(entry));
    }
    return store::set_setting(store, tasks_key, kept);
}

// Keeps one entry for each project by dropping the old one and adding the new one at the end:
// recording project 1 over a list of 1, 2 gives 2, 1.
base::Result<void> record_task(const store::StoreHandle& store, const Task& task) {
    const std::scoped_lock lock(task_list_changes);
    auto list = stored_task_list(store).value_or(base::Json::array());
    base::Json kept = base::Json::array();
    for (auto& entry : list) {
        auto saved = task_from_json(entry);
        if (saved && saved->project == task.project) continue;
        kept.push_back(std::move(entry));
    }
    kept.push_back(task_to_json(task));
    return store::set_setting(store, tasks_key, kept);
}

std::uint16_t first_free_task_port(const std::vector<Task>& tasks) {
    // Steps through 4100, 4110, 4120 and so on: with 4100 and 4120 taken the answer is 4110. The
    // counter is wider than a port on purpose: after 65530 comes 65540, which ends the loop, while
    // in 16 bits it would wrap to 4 and go on.
    for (std::uint32_t port = 4100; port <= 0xFFFF; port += 10) {
        bool used = std::any_of(tasks.begin(), tasks.end(), [&](const Task& t) { return t.port == port; });
        if (!used) return static_cast<std::uint16_t>(port);
    }
    // Zero means that each candidate is taken by a task. Only the given tasks are compared;
    // whether another program listens on a port is not asked.
    return 0;
}

std::vector<store::Project> load_workspaces(const store::StoreHandle& store) {
    return load_workspace_list(store).value_or(std::vector<store::Project>{});
}

std::vector<std::filesystem::path> listed_folders(const store::Project& project) {
    if (project.kind == store::ProjectKind::Empty) return project.folders;
    return project.all_folders();
}

// Folders come in the order of the projects, and one listed by two projects appears twice.
std::vector<std::filesystem::path> listed_folders(const std::vector<store::Project>& projects) {
    std::vector<std::filesystem::path> folders;
    for (const auto& project : projects)
        for (auto& folder : listed_folders(project)) folders.push_back(std::move(folder));
    return folders;
}

std::string with_port_variable(std::string_view command, std::uint16_t port, const std::filesystem::path& shell) {
    // The variable is set for the terminal's shell, not only for the first
    // command, so that what the user runs there later sees it too.
    const std::string name = base::ascii_lower(shell.filename().stem().string());
    if (name == "pwsh" || name == "powershell") return fmt::format("$env:QUILLMARCH_PORT={}; {}", port, command);
    // No space before "&&": cmd takes everything up to it as the value, so the variable would end
    // in a space.
    if (name == "cmd") return fmt::format("set QUILLMARCH_PORT={}&& {}", port, command);
    if (name == "fish") return fmt::format("set -gx QUILLMARCH_PORT {}; {}", port, command);
    return fmt::format("export QUILLMARCH_PORT={}; {}", port, command);
}

// The syntax has to fit the shell the line is typed into, so the user's chosen shell decides and
// the default one stands in when none is chosen.
std::string with_port_variable(std::string_view command, std::uint16_t port) {
    if (auto chosen = env::preferred_shell_choice()) return with_port_variable(command, port, chosen->program);
    return with_port_variable(command, port, env::default_shell().program);
}

std::string task_workspace_name(std::string_view source_name, std::string_view title) {
    // A pull request's or an issue's title, anyone's to write: the task is
    // picked by what its name shows.
    return fmt::format("{} \u00b7 {}", source_name, base::with_hidden_shown(base::trim_unicode_space(title), false));
}

std::string setup_command_excerpt(std::string_view command) {
    // Read before the user runs it: breaks and tabs as spaces, and what
    // else draws otherwise than it runs written out, never left out.
    std::string flat;
    // The limit counts characters of the command as written. Hidden characters are written out
    // afterwards, so the excerpt itself can be longer than 400.
    const std::string_view kept = base::first_chars(command, 400);
    for (std::size_t at = 0; at < kept.size();) {
        auto c = base::decode_utf8(kept, at);
        // Each break becomes its own space, so "a\r\nb" gives two. This has to happen before the
        // last step, which would otherwise meet the breaks as characters to write out.
        if (c.code_point == U'\n' || c.code_point == U'\r' || c.code_point == U'\t')
            flat += ' ';
        else
            flat.append(kept.substr(at, c.length));
        at += c.length;
    }
    return base::with_hidden_shown(base::trim_unicode_space(flat), false);
}

// The 400 here is the limit of setup_command_excerpt and must change together with it: the
// ellipsis is to appear only when the excerpt was cut, so a command of exactly 400 characters has
// none.
std::string setup_command_warning(std::string_view command) {
    return fmt::format(
        "This folder's quillmarch.toml asks for a setup command. It was not run, because the folder is a copy that "
        "may hold someone else's files. Read it, and run it in the terminal only if you trust it: {}{}",
        setup_command_excerpt(command), base::utf8_char_count(command) > 400 ? "\u2026" : "");
}

// Meant for a list with at least one entry; an empty one would read "some" and name nothing. Two
// entries are joined as "a (why); b (why)".
std::string left_out_extras_sentence(const std::vector<std::string>& left_out) {
    return fmt::format("The task's worktree was made without {} of the files quillmarch.toml brings in: {}.",
                       left_out.size() == 1 ? "one" : "some", fmt::join(left_out, "; "));
}

// A setup command from a copied folder is not returned, only the harmless line that prints the
// port. The command comes back unchanged: setting the port variable is the work of
// with_port_variable.
std::string task_terminal_command(const std::optional<std::string>& setup, bool root_is_copy, std::uint16_t port) {
    if (setup && !base::is_blank(*setup) && !root_is_copy) return *setup;
    return fmt::format("echo \"Port for this task: {}\"", port);
}

}  // namespace workspace
