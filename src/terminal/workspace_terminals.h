#pragma once

// `WorkspaceTerminals`: the terminals of one workspace in tab order, their
// split groups, the terminal in front and the last failure to start a
// shell, with the operations the terminal panel and the rest of the program
// call. Each runs on the UI thread inside an update of the list.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/shells.h"
#include "remote/drives.h"
#include "runtime/app.h"
#include "terminal/terminal.h"

namespace terminal {

// The shell a terminal runs: its program and its own arguments.
struct ChosenShell {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// The arguments that make `shell` run `command` and end: "-Command" for
// PowerShell, else "-i" "-c" (bash, zsh, fish, dash and other POSIX shells).
std::vector<std::string> command_arguments(const ChosenShell& shell, const std::string& command);

// A folder of the workspace as the new-terminal menu offers it.
struct TerminalFolder {
    std::string label;
    std::filesystem::path path;
    friend bool operator==(const TerminalFolder&, const TerminalFolder&) = default;
};

// The most terminals one split group shows side by side.
inline constexpr std::size_t max_split = 4;

struct WorkspaceTerminals {
    std::filesystem::path folder;
    std::vector<TerminalFolder> folders;
    std::vector<runtime::Entity<Terminal>> terminals;
    std::vector<std::vector<runtime::EntityId>> groups;
    std::optional<std::string> error;
    std::map<runtime::EntityId, runtime::Subscription> subscriptions;
    // The connection checks of server terminals whose ssh ended with 255
    // and said nothing of why, by terminal.
    std::map<runtime::EntityId, runtime::Task<void>> end_checks;
    std::size_t active = 0;
    // Starts shells for new_terminal; the user's chosen shell by default.
    std::function<ChosenShell()> shell;
    // The base environment of new shells; the login environment when unset.
    std::optional<platform::EnvironmentMap> base_env;

    // The started terminal as an entity of the list's subscriptions, or the
    // start's error as the list's error text.
    std::optional<runtime::Entity<Terminal>> adopt(base::Result<StartedTerminal> started,
                                                   runtime::Context<WorkspaceTerminals>& cx);
    // Starts a shell in `in` without registering it: `shell` when given
    // (no second try), else the chosen or default shell, which falls back
    // once to /bin/sh when it fails to start (not when it was sh itself);
    // on a pseudo-terminal of `size` when given.
    base::Result<StartedTerminal> open_shell(const std::filesystem::path& in,
                                             const std::optional<env::ShellChoice>& shell,
                                             std::optional<platform::TerminalSize> size = std::nullopt) const;
    // Starts the shell in `in` (the list's folder when empty), appends it and
    // puts it in front.
    std::optional<runtime::Entity<Terminal>> new_terminal(const std::filesystem::path& in,
                                                          runtime::Context<WorkspaceTerminals>& cx);
    std::optional<runtime::Entity<Terminal>> new_terminal(const std::filesystem::path& in,
                                                          const std::optional<env::ShellChoice>& shell,
                                                          runtime::Context<WorkspaceTerminals>& cx);
    // The same, its shell started at `size` when given.
    std::optional<runtime::Entity<Terminal>> new_terminal(const std::filesystem::path& in,
                                                          const std::optional<env::ShellChoice>& shell,
                                                          std::optional<platform::TerminalSize> size,
                                                          runtime::Context<WorkspaceTerminals>& cx);
    // A shell beside the one in front, in that one's folder, shown with it;
    // none when its group is full. Without terminals, a first one.
    std::optional<runtime::Entity<Terminal>> split(const std::optional<env::ShellChoice>& shell,
                                                   runtime::Context<WorkspaceTerminals>& cx);
    // The same, the new shell started at `size`: the size its pane will give it.
    std::optional<runtime::Entity<Terminal>> split(const std::optional<env::ShellChoice>& shell,
                                                   std::optional<platform::TerminalSize> size,
                                                   runtime::Context<WorkspaceTerminals>& cx);
    void set_folder(std::filesystem::path active_folder, std::vector<TerminalFolder> all,
                    runtime::Context<WorkspaceTerminals>& cx);
    void activate(runtime::EntityId id, runtime::Context<WorkspaceTerminals>& cx);
    void set_active(std::size_t index, runtime::Context<WorkspaceTerminals>& cx);
    // Closes without asking; ids no longer in the list are skipped.
    void close(const std::vector<runtime::EntityId>& ids, runtime::Context<WorkspaceTerminals>& cx);
    // The members still in the list of the first group holding `id`, in
    // group order; none when no group holds it.
    std::optional<std::vector<runtime::Entity<Terminal>>> group_of(runtime::EntityId id) const;
    // The terminal in front, when there is one.
    std::optional<runtime::Entity<Terminal>> active_terminal() const;
    // Runs `command` in the terminal labelled `label`: a live one is
    // interrupted with Ctrl+C and given the line 400 ms later; an ended one
    // is replaced by a new shell.
    std::optional<runtime::Entity<Terminal>> run_named(const std::string& label, const std::string& command,
                                                       const std::optional<std::filesystem::path>& in,
                                                       runtime::Context<WorkspaceTerminals>& cx);
    // A new terminal that runs one command line through `shell`, labelled.
    std::optional<runtime::Entity<Terminal>> open_command(const std::string& label, const std::string& command,
                                                          const std::filesystem::path& in,
                                                          std::vector<std::pair<std::string, std::string>> extra_env,
                                                          const ChosenShell& shell,
                                                          runtime::Context<WorkspaceTerminals>& cx);
    void remove_at(std::size_t index, runtime::Context<WorkspaceTerminals>& cx);
    void unsplit(runtime::EntityId id, runtime::Context<WorkspaceTerminals>& cx);
    void on_terminal_event(const runtime::Entity<Terminal>& terminal, TerminalEvent event,
                           runtime::Context<WorkspaceTerminals>& cx);
    std::optional<std::size_t> index_of(runtime::EntityId id) const;
    // Writes the ended line of a server terminal once the connection check
    // said whether its server is still there.
    void check_server_after_end(const runtime::Entity<Terminal>& terminal, remote::NetworkDrive drive,
                                runtime::Context<WorkspaceTerminals>& cx);
};

// What a server terminal adds after its ssh ended with `code`, read from
// what that ssh itself wrote, `words` (never the screen, where the server's
// programs write too): that the server cannot be reached only when ssh's
// words say the connection failed or broke, the warning of a changed server
// key with `forget_command()` (asked only then), and nothing otherwise: the
// server's own shell may end with code 255 too.
std::string server_end_note(int code, std::string_view words, std::string_view server,
                            const std::function<std::string()>& forget_command);

// Brings a terminal's "done" mark to an end as the user looks at it.
void acknowledge_done(runtime::App& app, const runtime::Entity<Terminal>& terminal);

}  // namespace terminal
