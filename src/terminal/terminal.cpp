/*
 * Starts a program in a pseudo-terminal with an emulator for its screen, and keeps the state a
 * view shows of it. start() builds the emulator, the channels and the process; make() turns the
 * result into a Terminal and spawns two tasks, one feeding loop events to handle_events, the other
 * status reports to apply_status. Input goes the other way, through write() to the notifier. The
 * emulator is shared with the process, so it is reached through term->with throughout.
 */
#include "terminal/terminal.h"

#include <algorithm>

#include "base/log.h"
#include "env/login_env.h"
#include "lazy_libs/library.h"
#include "terminal/colors.h"
#include "terminal/input_encoding.h"

namespace terminal {

namespace {

// A command is typed once output has paused for this long, or after the limit at the latest. With
// the last output at 0.4 s it goes out at the first poll from 0.65 s on.
constexpr auto ready_quiet = std::chrono::milliseconds(250);
constexpr auto ready_limit = std::chrono::seconds(8);
constexpr auto ready_poll = std::chrono::milliseconds(50);

}  // namespace

platform::EnvironmentMap terminal_environment(platform::EnvironmentMap env,
                                              const std::vector<std::pair<std::string, std::string>>& extra_env) {
    // These three replace what the base environment says, since they describe this terminal and
    // not the one the application may have been started from.
    env["TERM"] = "xterm-256color";
    env["COLORTERM"] = "truecolor";
    env["TERM_PROGRAM"] = "Quillmarch";
    if (!env.contains("CLICOLOR")) env["CLICOLOR"] = "1";
    // Without a locale the shell would take the output as ASCII and the
    // line editor would mangle every other character.
    if (!env.contains("LC_ALL") && !env.contains("LC_CTYPE") && !env.contains("LANG")) env["LANG"] = "C.UTF-8";
    // Applied last, so a caller can override anything set above, TERM included.
    for (const auto& [key, value] : extra_env) env[key] = value;
    return env;
}

std::string program_title(const std::filesystem::path& program) {
    std::string file = program.filename().string();
    if (file.empty() || file == "." || file == "..") return "shell";
    std::size_t dot = file.rfind('.');
    // Only the last extension goes: "python3.11" becomes "python3". A name whose only dot comes
    // first, like ".tool", is kept whole.
    std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    return stem.empty() ? "shell" : stem;
}

namespace {

constexpr platform::TerminalSize start_size{
    .rows = start_rows, .columns = start_columns, .cell_width = 8, .cell_height = 16};

}  // namespace

base::Result<StartedTerminal> Terminal::spawn(SpawnRequest request) { return spawn(std::move(request), start_size); }

base::Result<StartedTerminal> Terminal::spawn(SpawnRequest request, platform::TerminalSize size) {
    // A login shell that has not answered yet never holds the window: the
    // program starts with what is known and the screen says so, as a new
    // terminal opened later gets the login shell's.
    if (auto known = env::env_while_pending())
        return start(std::move(request), *known, size,
                     "\x1b[2mThe login shell has not given its environment yet, so this terminal started with the "
                     "one the program was started with.\x1b[22m\r\n");
    return start(std::move(request), env::login_env(), size, {});
}

base::Result<StartedTerminal> Terminal::spawn(SpawnRequest request, const platform::EnvironmentMap& base_env) {
    return start(std::move(request), base_env, start_size, {});
}

base::Result<StartedTerminal> Terminal::spawn(SpawnRequest request, const platform::EnvironmentMap& base_env,
                                              platform::TerminalSize size) {
    return start(std::move(request), base_env, size, {});
}

base::Result<StartedTerminal> Terminal::start(SpawnRequest request, const platform::EnvironmentMap& base_env,
                                              platform::TerminalSize size, std::string_view note) {
    // Must come before the emulator is made, which needs the library; a failed load ends the start
    // here with its error.
    QM_TRY(lazy_libs::load(lazy_libs::Library::Vterm));
    // libvterm's screen is at least two columns, as the views' grids are.
    size.rows = std::max<std::uint16_t>(size.rows, 1);
    // Raised before the emulator and the process are given the size, so both begin with the same
    // one.
    size.columns = std::max<std::uint16_t>(size.columns, 2);
    auto term = std::make_shared<SharedEmulator>(size.rows, size.columns);
    // Written before the process exists, so the note stands above the program's first output.
    if (!note.empty()) term->emulator.write_start_note(note);
    // The sending ends go to the process, and the receiving ends travel in StartedTerminal to the
    // tasks that make() spawns.
    auto [events_tx, events_rx] = runtime::unbounded_channel<LoopEvent>();
    auto [status_tx, status_rx] = runtime::bounded_channel<StatusReport>(64);
    // Taken first, because request.program is moved away in the next statement. The cwd is copied
    // there for the same reason, as the result still needs it.
    std::string name = program_title(request.program);
    ProcessStart start{.program = std::move(request.program),
                       .arguments = std::move(request.arguments),
                       .cwd = request.cwd,
                       .place = std::move(request.place),
                       .environment = terminal_environment(base_env, request.extra_env),
                       .size = size};
    auto process = QM_TRY(TerminalProcess::start(std::move(start), term, std::move(events_tx), std::move(status_tx)));
    return StartedTerminal{.notifier = std::move(process),
                           .cwd = std::move(request.cwd),
                           .name = std::move(name),
                           .term = std::move(term),
                           .events = std::move(events_rx),
                           .statuses = std::move(status_rx),
                           .server = std::nullopt,
                           .ssh_words = nullptr};
}

Terminal Terminal::make(StartedTerminal started, runtime::Context<Terminal>& cx) {
    Terminal t;
    t.notifier = std::move(started.notifier);
    t.cwd = std::move(started.cwd);
    t.server = std::move(started.server);
    t.ssh_words = std::move(started.ssh_words);
    // Copied before the name is moved. The program's name serves as title until the program sets
    // one.
    t.title = started.name;
    t.name = std::move(started.name);
    t.term = std::move(started.term);
    // Read back from the emulator, as start() may have raised the size asked for. resize()
    // compares with these values.
    t.term->with([&](const Emulator& e) {
        t.columns = e.columns();
        t.rows = e.rows();
    });
    // Waits for one event and then takes along whatever else has already arrived, so a burst of
    // output costs one update and one redraw. The task holds the terminal only weakly: it ends
    // when the channel closes or the terminal is gone.
    t.events_task = cx.spawn([events = std::move(started.events)](runtime::WeakEntity<Terminal> self,
                                                                  runtime::App& app) mutable -> runtime::Task<void> {
        for (;;) {
            auto first = co_await events.recv();
            if (!first) co_return;
            std::vector<LoopEvent> batch;
            batch.push_back(std::move(*first));
            while (auto more = events.try_recv()) batch.push_back(std::move(*more));
            if (!self.update(
                    app, [&](Terminal& t, runtime::Context<Terminal>& cx) { t.handle_events(std::move(batch), cx); }))
                co_return;
        }
    });
    // Reports are applied one by one and in order, since each activity depends on the one before
    // it.
    t.status_task = cx.spawn([statuses = std::move(started.statuses)](
                                 runtime::WeakEntity<Terminal> self, runtime::App& app) mutable -> runtime::Task<void> {
        for (;;) {
            auto report = co_await statuses.recv();
            if (!report) co_return;
            if (!self.update(app, [&](Terminal& t, runtime::Context<Terminal>& cx) { t.apply_status(*report, cx); }))
                co_return;
        }
    });
    return t;
}

Terminal::~Terminal() {
    // The loop ends, closes the pseudo-terminal and hands the program to the
    // background end.
    if (notifier) notifier->shutdown();
}

void Terminal::resize(int new_columns, int new_rows, std::uint16_t cell_width, std::uint16_t cell_height) {
    if (new_columns == columns && new_rows == rows) return;
    columns = new_columns;
    rows = new_rows;
    // The emulator changes first, so what the program redraws on hearing of the new size meets a
    // screen that already has it.
    term->with([&](Emulator& e) { e.resize(new_rows, new_columns); });
    if (notifier)
        notifier->resize({.rows = static_cast<std::uint16_t>(std::clamp(new_rows, 1, 65535)),
                          .columns = static_cast<std::uint16_t>(std::clamp(new_columns, 1, 65535)),
                          .cell_width = cell_width,
                          .cell_height = cell_height});
}

void Terminal::write(std::string bytes) const {
    if (notifier) notifier->input(std::move(bytes));
}

void Terminal::run_line(std::string_view line) const {
    // Brings the prompt into view and drops the selection, so the user sees the line being run.
    term->with([](Emulator& e) {
        e.scroll_to_bottom();
        e.clear_selection();
    });
    std::string bytes(line);
    // A carriage return is what the Enter key sends.
    bytes.push_back('\r');
    write(std::move(bytes));
}

bool Terminal::ready_for_command(runtime::Instant requested, runtime::Instant now) const {
    // True here only ends the waiting; type_command checks `exited` again and types nothing.
    if (exited) return true;
    // Covers a program that prints nothing or never pauses.
    if (now - requested > ready_limit) return true;
    // Before the first output there is no prompt to wait for, so silence alone does not count as
    // ready. Output from before the request does count, so a shell long at rest is ready at the
    // first poll.
    return last_output && now - *last_output >= ready_quiet;
}

// Returns at once; the line is typed later by a task kept in pending_command. Each round sleeps
// first, so even a ready terminal gets the line one poll later.
void Terminal::type_command(std::string line, runtime::Context<Terminal>& cx) {
    const runtime::Instant requested = cx.now();
    pending_command = cx.spawn([line = std::move(line), requested](runtime::WeakEntity<Terminal> self,
                                                                   runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            co_await app.timer(ready_poll);
            auto done = self.update(app, [&](Terminal& t) {
                if (!t.ready_for_command(requested, app.now())) return false;
                if (!t.exited) t.run_line(line);
                return true;
            });
            // Empty means the terminal is gone, true that the line was typed or the program has
            // exited; only false polls again.
            if (!done || *done) co_return;
        }
    });
}

void Terminal::paste(std::string_view text) const {
    // Asked at the moment of pasting, as the program can switch the mode at any time.
    bool bracketed = bracketed_paste();
    write(paste_bytes(text, bracketed));
}

bool Terminal::bracketed_paste() const {
    return term->with([](Emulator& e) { return e.modes().bracketed_paste; });
}

std::optional<std::string> Terminal::selection_text() const {
    return term->with([](Emulator& e) { return e.selection_text(); });
}
std::string Terminal::screen_text() const {
    return term->with([](Emulator& e) { return e.screen_text(); });
}
std::string Terminal::text_lines(std::size_t count) const {
    return term->with([&](Emulator& e) { return e.text_lines(count); });
}
std::string Terminal::written_lines(std::size_t count) const {
    return term->with([&](Emulator& e) { return e.written_lines(count); });
}

void Terminal::clear_done_mark(runtime::Context<Terminal>& cx) {
    // Working and Blocked marks stay, as they tell of something still going on. The stored status
    // is left alone too.
    if (activity != TerminalActivity::Done) return;
    activity.reset();
    cx.emit(TerminalEvent::Changed);
    cx.notify();
}

void Terminal::apply_status(const StatusReport& report, runtime::Context<Terminal>& cx) {
    switch (report.kind) {
        case StatusReport::Kind::Query:
            // The answer goes to the program as input; neither the activity nor the status
            // changes.
            write(std::string(status_query_answer));
            return;
        case StatusReport::Kind::Clear:
            // Changed is emitted only when a mark was really removed, StatusChanged in either
            // case.
            if (activity) {
                activity.reset();
                cx.emit(TerminalEvent::Changed);
                cx.notify();
            }
            status.reset();
            cx.emit(TerminalEvent::StatusChanged);
            cx.notify();
            return;
        case StatusReport::Kind::Status: {
            // Computed from the present mark, so Idle after Done gives Done again: no Changed is
            // emitted, though the stored status becomes Idle.
            auto next = activity_after(activity, report.status.state);
            if (next != activity) {
                activity = next;
                cx.emit(TerminalEvent::Changed);
                cx.notify();
            }
            // Replaces the earlier status whole, so a title or msg that this report leaves out is
            // gone.
            status = report.status;
            cx.emit(TerminalEvent::StatusChanged);
            cx.notify();
            return;
        }
    }
}

void Terminal::mark_exited(runtime::Context<Terminal>& cx) {
    // Both ChildExited and LoopEnded lead here, in whichever order they come, and Exited must be
    // emitted just once.
    if (exited) return;
    exited = true;
    cx.emit(TerminalEvent::Exited);
}

void Terminal::handle_events(std::vector<LoopEvent> events, runtime::Context<Terminal>& cx) {
    // Looked up at the first colour query and kept for the batch, so several queries in a row cost
    // one lookup.
    std::optional<TerminalColors> colors;
    for (auto& event : events) {
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, OutputSeen>) {
                    // Tells the notifier that this output notice was handled; the time kept next
                    // is what ready_for_command measures its pause from.
                    if (notifier) notifier->output_taken();
                    last_output = cx.now();
                } else if constexpr (std::is_same_v<E, TitleSet>) {
                    title = std::move(e.title);
                    cx.emit(TerminalEvent::Changed);
                } else if constexpr (std::is_same_v<E, ClipboardStore>) {
                    // Without a registered clipboard, or one without a write function, the
                    // program's request is dropped.
                    if (const auto* clipboard = cx.app().template try_global<TerminalClipboard>();
                        clipboard && clipboard->write)
                        clipboard->write(e.text);
                } else if constexpr (std::is_same_v<E, ColorQuery>) {
                    // A colour the program set itself is read from the emulator and weighed
                    // together with the application's colours, and the reply goes back as input.
                    auto program = term->with([&](Emulator& em) { return em.program_color(e.slot); });
                    if (!colors) colors = color_set(cx.app());
                    write(color_reply(e, answer_color(*colors, e.slot, program)));
                } else if constexpr (std::is_same_v<E, ChildExited>) {
                    // Stored before the exit is announced, so a listener to Exited finds the code.
                    // When the loop ends without this event, the code stays as it was.
                    exit_code = e.code;
                    mark_exited(cx);
                } else if constexpr (std::is_same_v<E, LoopEnded>) {
                    mark_exited(cx);
                }
            },
            event);
    }
    // One redraw for the whole batch, whatever it held.
    cx.notify();
}

void Terminal::write_ended_line(int code, std::string_view note) {
    term->with([&](Emulator& e) {
        std::string text;
        // A last line without a line break is kept, as the text then begins on a line of its own.
        if (e.cursor().column != 0) text += "\r\n";
        if (!note.empty()) text += fmt::format("\x1b[0m{}\r\n", note);
        // The program may have left colours or styles on, so they are reset before the dim line
        // and again after it. The text goes straight to the emulator, not through write(), so the
        // program is not sent it.
        text += fmt::format("\x1b[0m\x1b[2m\u2500\u2500 Ended with code {} \u2500\u2500\x1b[0m\r\n", code);
        e.write_local(text);
    });
}

}  // namespace terminal
