#pragma once

// `Terminal`: one program on a pseudo-terminal with its emulator state, an
// entity of the application. `Terminal::spawn` starts the program and its
// event loop; `Terminal::make` builds the entity's value inside
// `App::new_entity` and starts its two pumps, which apply the event loop's
// reports on the UI thread.
//
// Names: `name` is always set (the program's name, or what the starter
// gives); `label` is optional (the name of a named run, or one the user
// gave).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/environment.h"
#include "platform/pty.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "terminal/status_sequence.h"
#include "terminal/terminal_process.h"

namespace terminal {

// What a terminal emits to its subscribers.
enum class TerminalEvent {
    // The activity or the title changed.
    Changed,
    // A status report (or its clearing) was stored.
    StatusChanged,
    // The program or the event loop ended; emitted once.
    Exited,
};

// Where a program's clipboard writes go: installed by the view layer, which
// owns the system clipboard.
struct TerminalClipboard {
    std::function<void(const std::string&)> write;
};
QM_HOOK(terminal, TerminalClipboard);

inline constexpr int start_columns = 80;
inline constexpr int start_rows = 24;

struct StartedTerminal {
    std::shared_ptr<TerminalProcess> notifier;
    std::filesystem::path cwd;
    std::string name;
    std::shared_ptr<SharedEmulator> term;
    runtime::Receiver<LoopEvent> events;
    runtime::Receiver<StatusReport> statuses;
    // The network drive's server that the terminal's ssh reaches; none for
    // a program of this computer.
    std::optional<std::string> server = std::nullopt;
    // Where that ssh's own words are copied, apart from what the server's
    // programs print; none for a program of this computer.
    std::shared_ptr<const std::filesystem::path> ssh_words = nullptr;
};

struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path cwd;
    std::vector<std::pair<std::string, std::string>> extra_env;
    // `cwd` beneath the workspace folder's root, entered from the root's
    // opened folder; none for a folder outside every workspace folder.
    std::optional<platform::Place> place = std::nullopt;
};

// The environment of a terminal's program: `base` with TERM, COLORTERM and
// TERM_PROGRAM set, CLICOLOR added when missing, LANG=C.UTF-8 added when
// none of LC_ALL, LC_CTYPE and LANG is set, then the extra variables.
platform::EnvironmentMap terminal_environment(platform::EnvironmentMap base,
                                              const std::vector<std::pair<std::string, std::string>>& extra_env);
// The file stem of the program, "shell" when there is none.
std::string program_title(const std::filesystem::path& program);

class Terminal {
public:
    // Starts the program with the login environment as the base; while the
    // login shell has not answered, with the environment known so far, which
    // the first line of the screen tells.
    [[nodiscard]] static base::Result<StartedTerminal> spawn(SpawnRequest request);
    [[nodiscard]] static base::Result<StartedTerminal> spawn(SpawnRequest request, platform::TerminalSize size);
    [[nodiscard]] static base::Result<StartedTerminal> spawn(SpawnRequest request,
                                                             const platform::EnvironmentMap& base_env);
    // Starts the program on a pseudo-terminal of that size, for a shell
    // whose view is already known, so that its first prompt fits it.
    [[nodiscard]] static base::Result<StartedTerminal> spawn(SpawnRequest request,
                                                             const platform::EnvironmentMap& base_env,
                                                             platform::TerminalSize size);
    static Terminal make(StartedTerminal started, runtime::Context<Terminal>& cx);

    Terminal(Terminal&&) noexcept = default;
    Terminal& operator=(Terminal&&) noexcept = default;
    ~Terminal();

    std::shared_ptr<TerminalProcess> notifier;
    std::filesystem::path cwd;
    std::optional<ProgramStatus> status;
    std::optional<int> exit_code;
    std::optional<runtime::Instant> last_output;
    runtime::Task<void> status_task;
    runtime::Task<void> events_task;
    runtime::Task<void> pending_command;
    std::string title;
    std::string name;
    std::optional<std::string> label;
    std::shared_ptr<SharedEmulator> term;
    int columns = start_columns;
    int rows = start_rows;
    bool exited = false;
    std::optional<TerminalActivity> activity;
    // As StartedTerminal::server and StartedTerminal::ssh_words.
    std::optional<std::string> server;
    std::shared_ptr<const std::filesystem::path> ssh_words;

    // ----- Size
    // Resizes the grid and the pseudo-terminal; nothing when the size is the same.
    void resize(int new_columns, int new_rows, std::uint16_t cell_width, std::uint16_t cell_height);

    // ----- Input (dropped silently once the program's loop ended)
    void write(std::string bytes) const;
    // Back to the bottom, then the line and a carriage return.
    void run_line(std::string_view line) const;
    // Types the line once the program is ready for it; a newer request
    // replaces a waiting one.
    void type_command(std::string line, runtime::Context<Terminal>& cx);
    void paste(std::string_view text) const;
    bool bracketed_paste() const;

    // ----- Text
    std::optional<std::string> selection_text() const;
    std::string screen_text() const;
    std::string text_lines(std::size_t count) const;
    // Wrapped rows joined, as kept at quit.
    std::string written_lines(std::size_t count) const;

    // ----- Reports of the event loop
    void apply_status(const StatusReport& report, runtime::Context<Terminal>& cx);
    // The user saw to the program's finished work: its done mark goes. Any
    // other mark stays.
    void clear_done_mark(runtime::Context<Terminal>& cx);
    void handle_events(std::vector<LoopEvent> events, runtime::Context<Terminal>& cx);
    // Whether a command may be typed: exited, 8 s after the request, or
    // 250 ms after the last output.
    bool ready_for_command(runtime::Instant requested, runtime::Instant now) const;
    // Writes the closing line of a program that ended with `code` into the
    // display, dimmed, on a line of its own; a note, when given, comes on the
    // line before it.
    void write_ended_line(int code, std::string_view note = {});

private:
    Terminal() = default;
    // `note`, when given, is written into the display before the program's output.
    static base::Result<StartedTerminal> start(SpawnRequest request, const platform::EnvironmentMap& base_env,
                                               platform::TerminalSize size, std::string_view note);
    void mark_exited(runtime::Context<Terminal>& cx);
};

}  // namespace terminal
