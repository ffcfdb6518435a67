/*
 * Starts one program directly on a pseudo-terminal and gives the calling view what it needs to
 * show it. The spawned process becomes a `Terminal` entity, a `TerminalView` is built on that
 * entity, and the view and event subscription end up in the caller's `EmbeddedRun`. A failed start
 * returns before either is touched and changes only `failure`.
 */
#include "terminal_panel/embedded_run.h"

#include "platform/environment.h"
#include "platform/path_facts.h"

namespace terminal {

namespace {

// `HOME` counts only when it is set, not empty and names an existing directory. Otherwise the
// process's current directory is used, or "/" when even that cannot be read.
std::filesystem::path home_or_current() {
    if (auto home = platform::env_var("HOME"); home && !home->empty()) {
        if (auto facts = platform::path_facts(*home); facts && S_ISDIR(facts->st_mode)) return *home;
    }
    std::error_code ec;
    auto current = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path("/") : current;
}

}  // namespace

void run_in_terminal(EmbeddedRun& run, const std::filesystem::path& program, std::vector<std::string> arguments,
                     std::uint8_t follow_up, EmbeddedRunHandler handler, gui::Window& window, runtime::App& app,
                     std::optional<platform::EnvironmentMap> base_env) {
    SpawnRequest request{
        .program = program, .arguments = std::move(arguments), .cwd = home_or_current(), .extra_env = {}};
    auto started = base_env ? Terminal::spawn(std::move(request), *base_env) : Terminal::spawn(std::move(request));
    if (!started) {
        run.failure = "Could not start " + program.string() + ": " + started.error().with_causes();
        return;
    }
    run.failure.reset();
    auto terminal = app.new_entity<Terminal>(
        [&](runtime::Context<Terminal>& cx) { return Terminal::make(std::move(*started), cx); });
    auto view = app.new_entity<TerminalView>(
        [&](runtime::Context<TerminalView>& cx) { return TerminalView::make(terminal, cx); });
    // The handler is moved into the closure, which lives as long as the subscription. An empty
    // handler is allowed: events are then ignored.
    run.events = app.subscribe<TerminalEvent>(
        terminal, [handler = std::move(handler), follow_up](const TerminalEvent& event, runtime::App& a) {
            if (handler) handler(event, follow_up, a);
        });
    // Focus has to be set here, because the next line moves `view` away.
    view.read(app).focus_handle().focus(window);
    run.view = std::move(view);
}

void add_key_to_ssh_agent(EmbeddedRun& run, const std::filesystem::path& key, EmbeddedRunHandler handler,
                          gui::Window& window, runtime::App& app) {
    // The path is one argument of its own and no shell reads it, so a key path with spaces needs
    // no quoting.
    run_in_terminal(run, "ssh-add", {key.string()}, 0, std::move(handler), window, app);
}

}  // namespace terminal
