#include "terminal/workspace_terminals.h"

#include <algorithm>

#include "base/text.h"
#include "env/shells.h"

namespace terminal {

namespace {

std::string error_text(const base::Error& error) { return "Could not start a shell: " + error.with_causes(); }

}  // namespace

std::vector<std::string> command_arguments(const ChosenShell& shell, const std::string& command) {
    std::vector<std::string> args = shell.arguments;
    std::string name = base::ascii_lower(shell.program.filename().string());
    if (name.ends_with(".exe")) name.resize(name.size() - 4);
    if (name == "pwsh" || name == "powershell") {
        args.push_back("-Command");
    } else {
        args.push_back("-i");
        args.push_back("-c");
    }
    args.push_back(command);
    return args;
}

std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::adopt(base::Result<StartedTerminal> started,
                                                                   runtime::Context<WorkspaceTerminals>& cx) {
    if (!started) {
        error = error_text(started.error());
        cx.notify();
        return std::nullopt;
    }
    auto entity = cx.app().new_entity<Terminal>(
        [&](runtime::Context<Terminal>& tcx) { return Terminal::make(std::move(*started), tcx); });
    runtime::WeakEntity<Terminal> weak = entity.downgrade();
    subscriptions[entity.entity_id()] = cx.template subscribe<TerminalEvent>(
        entity, [weak](WorkspaceTerminals& list, const TerminalEvent& event, runtime::Context<WorkspaceTerminals>& cx) {
            if (auto terminal = weak.upgrade()) list.on_terminal_event(terminal, event, cx);
        });
    error.reset();
    return entity;
}

std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::new_terminal(const std::filesystem::path& in,
                                                                          runtime::Context<WorkspaceTerminals>& cx) {
    ChosenShell chosen;
    if (shell) {
        chosen = shell();
    } else {
        auto preferred = env::preferred_shell_choice();
        auto fallback = env::default_shell();
        chosen =
            preferred ? ChosenShell{preferred->program, preferred->args} : ChosenShell{fallback.program, fallback.args};
    }
    SpawnRequest request{
        .program = chosen.program, .arguments = chosen.arguments, .cwd = in.empty() ? folder : in, .extra_env = {}};
    auto started = base_env ? Terminal::spawn(std::move(request), *base_env) : Terminal::spawn(std::move(request));
    auto terminal = adopt(std::move(started), cx);
    if (!terminal) return std::nullopt;
    terminals.push_back(*terminal);
    active = terminals.size() - 1;
    cx.notify();
    return terminal;
}

std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::run_named(const std::string& label,
                                                                       const std::string& command,
                                                                       const std::optional<std::filesystem::path>& in,
                                                                       runtime::Context<WorkspaceTerminals>& cx) {
    runtime::App& app = cx.app();
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        const Terminal& t = terminals[i].read(app);
        if (t.exited && t.label == label) {
            remove_at(i, cx);
            break;
        }
    }
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        if (terminals[i].read(app).label != label) continue;
        active = i;
        runtime::Entity<Terminal> terminal = terminals[i];
        terminal.read(app).write("\x03");
        // The interrupted program needs a moment to give the prompt back.
        app.spawn([weak = terminal.downgrade(), command](runtime::App& app) -> runtime::Task<void> {
               co_await app.timer(std::chrono::milliseconds(400));
               (void)weak.update(app, [&](Terminal& t) { t.run_line(command); });
           })
            .detach();
        cx.notify();
        return terminal;
    }
    auto terminal = new_terminal(in.value_or(folder), cx);
    if (!terminal) return std::nullopt;
    terminal->update(app, [&](Terminal& t, runtime::Context<Terminal>& tcx) {
        t.label = label;
        t.type_command(command, tcx);
    });
    cx.notify();
    return terminal;
}

std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::open_command(
    const std::string& label, const std::string& command, const std::filesystem::path& in,
    std::vector<std::pair<std::string, std::string>> extra_env, const ChosenShell& chosen,
    runtime::Context<WorkspaceTerminals>& cx) {
    SpawnRequest request{.program = chosen.program,
                         .arguments = command_arguments(chosen, command),
                         .cwd = in,
                         .extra_env = std::move(extra_env)};
    auto started = base_env ? Terminal::spawn(std::move(request), *base_env) : Terminal::spawn(std::move(request));
    auto terminal = adopt(std::move(started), cx);
    if (!terminal) {
        if (error)
            *error +=
                " (" + chosen.program.string() + " runs it: another shell can be chosen in Settings \u2192 Terminal.)";
        return std::nullopt;
    }
    terminal->update(cx.app(), [&](Terminal& t) {
        t.title = label;
        t.name = label;
        t.label = label;
    });
    terminals.push_back(*terminal);
    active = terminals.size() - 1;
    cx.notify();
    return terminal;
}

void WorkspaceTerminals::remove_at(std::size_t index, runtime::Context<WorkspaceTerminals>& cx) {
    if (index >= terminals.size()) return;
    runtime::Entity<Terminal> taken = terminals[index];
    terminals.erase(terminals.begin() + static_cast<std::ptrdiff_t>(index));
    const runtime::EntityId id = taken.entity_id();
    subscriptions.erase(id);
    if (index < active) --active;
    active = terminals.empty() ? 0 : std::min(active, terminals.size() - 1);
    for (auto& group : groups) std::erase(group, id);
    std::erase_if(groups, [](const auto& group) { return group.size() < 2; });
    cx.notify();
}

void WorkspaceTerminals::unsplit(runtime::EntityId id, runtime::Context<WorkspaceTerminals>& cx) {
    std::erase_if(groups, [&](const auto& group) { return std::ranges::find(group, id) != group.end(); });
    cx.notify();
}

std::optional<std::size_t> WorkspaceTerminals::index_of(runtime::EntityId id) const {
    for (std::size_t i = 0; i < terminals.size(); ++i)
        if (terminals[i].entity_id() == id) return i;
    return std::nullopt;
}

void WorkspaceTerminals::on_terminal_event(const runtime::Entity<Terminal>& terminal, TerminalEvent event,
                                           runtime::Context<WorkspaceTerminals>& cx) {
    if (event != TerminalEvent::Exited) {
        cx.notify();
        return;
    }
    runtime::App& app = cx.app();
    std::optional<int> code = terminal.read(app).exit_code;
    if (code && *code != 0) {
        terminal.update(app, [&](Terminal& t, runtime::Context<Terminal>& tcx) {
            t.write_ended_line(*code, app);
            tcx.notify();
        });
        cx.notify();
        return;
    }
    if (auto index = index_of(terminal.entity_id())) remove_at(*index, cx);
    cx.notify();
}

void acknowledge_done(runtime::App& app, const runtime::Entity<Terminal>& terminal) {
    terminal.update(app, [](Terminal& t, runtime::Context<Terminal>& cx) {
        if (t.activity != TerminalActivity::Done) return;
        t.activity.reset();
        cx.emit(TerminalEvent::Changed);
        cx.notify();
    });
}

}  // namespace terminal
