#pragma once

// `TerminalHub`: the application's terminal lists, one per workspace for
// its terminal panel and one per workspace for the agents' own programs,
// which live as long as the program (or until the workspace is removed),
// whatever window shows them. At quit the panel lists' text is kept in
// "<workspace id>.json" of the hub's folder; the next run shows it again,
// dimmed, above fresh shells in the same folders.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "runtime/app.h"
#include "terminal/workspace_terminals.h"

namespace terminal {

struct KeptGrid {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    friend bool operator==(const KeptGrid&, const KeptGrid&) = default;
};

// One terminal's text kept from the last run.
struct Kept {
    std::string text;
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> label;
    // The split group it was shown in, numbered within its file; the
    // records of one number come back side by side again.
    std::optional<std::uint32_t> group;
    // Its grid when it was kept, which its shell starts at again, so that
    // the kept text and the first prompt are not cut to another width.
    std::optional<KeptGrid> grid;
    friend bool operator==(const Kept&, const Kept&) = default;
};

// The terminals restored so far from one file, by their group's number.
using KeptGroups = std::map<std::uint32_t, runtime::EntityId>;

inline constexpr std::size_t kept_lines = 2000;
inline constexpr runtime::Duration kept_restore_step = std::chrono::milliseconds(40);

// The file's JSON array, compact; none when a folder is not UTF-8 text.
std::optional<std::string> kept_file_text(const std::vector<Kept>& kept);
[[nodiscard]] base::Result<std::vector<Kept>> parse_kept_file(std::string_view text);
// What a restored terminal shows above its shell: the lines dimmed, control
// characters removed, and a closing line.
std::string kept_display_text(std::string_view text);

struct TerminalHub {
    std::optional<std::filesystem::path> dir;
    std::map<std::int64_t, runtime::Entity<WorkspaceTerminals>> workspaces;
    std::map<std::int64_t, runtime::Entity<WorkspaceTerminals>> cli_terminals;
    // Runs on every new list before it starts a shell; tests give their
    // shell and environment here.
    std::function<void(WorkspaceTerminals&)> prepare;
    runtime::Subscription quit_hook;

    // The hub, made empty on first use.
    static const TerminalHub& get(runtime::App& app);
    // The workspace's panel list, made on first use with `folder` and
    // filled with the terminals kept from the last run.
    static runtime::Entity<WorkspaceTerminals> terminals_for(runtime::App& app, std::int64_t workspace,
                                                             const std::filesystem::path& folder);
    static std::optional<runtime::Entity<WorkspaceTerminals>> workspace_terminals(const runtime::App& app,
                                                                                  std::int64_t workspace);
    static std::optional<runtime::Entity<WorkspaceTerminals>> cli_terminals_of(const runtime::App& app,
                                                                               std::int64_t workspace);
    static runtime::Entity<WorkspaceTerminals> cli_terminals_for(runtime::App& app, std::int64_t workspace,
                                                                 const std::filesystem::path& folder);
    // The panel lists, then the agents' lists.
    static std::vector<std::pair<std::int64_t, runtime::Entity<WorkspaceTerminals>>> all_terminals(
        const runtime::App& app);
    // Ends the workspace's terminals and deletes its kept file.
    static void forget(runtime::App& app, std::int64_t workspace);
    // Writes every panel list's kept file (or deletes it when no terminal
    // holds text); file-system errors are ignored.
    static void save_kept(runtime::App& app);
    // A fresh shell for the record, its text shown, put beside the one
    // restored before it of the same group; false when the list is gone or
    // no shell started.
    static bool restore_kept(runtime::App& app, std::int64_t workspace, const Kept& kept, KeptGroups& groups);

private:
    static std::filesystem::path kept_path(const std::filesystem::path& dir, std::int64_t workspace);
    static void restore_file(runtime::App& app, std::int64_t workspace);
};

// Where kept terminals live, and their saving at quit.
void init(runtime::App& app, std::filesystem::path kept_dir);

}  // namespace terminal
