/*
 * Starts a workspace's terminals, keeps their order, front position and split groups, and decides
 * what becomes of each when its program ends. A start resolves its folder, spawns a program and
 * passes the result through adopt, which either stores the error or makes the entity and
 * subscribes to it; the caller then inserts it into the list. Groups, subscriptions and connection
 * checks refer to terminals by entity id, because positions shift, and remove_at is where they are
 * all brought back into step. An exit arrives through the subscription and leads to removal, a
 * closing line, or first a check of the server.
 */
#include "terminal/workspace_terminals.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <system_error>

#include "base/text.h"
#include "env/login_env.h"
#include "env/shells.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "remote/keys.h"
#include "remote/ssh.h"

namespace terminal {

namespace {

// Shells and commands share this opening, with the underlying causes after it.
std::string error_text(const base::Error& error) { return error.context("Could not start a shell").with_causes(); }

// `cwd` beneath the longest of the workspace's folders that holds it, so a
// shell starts in the folder the workspace holds, never in one put at its
// path since; none outside them all.
base::Result<std::optional<platform::Place>> workspace_place(const std::filesystem::path& cwd,
                                                             const std::filesystem::path& folder,
                                                             const std::vector<TerminalFolder>& folders) {
    // Stays empty until a folder is found that holds `cwd`.
    std::filesystem::path best;
    auto consider = [&](const std::filesystem::path& candidate) {
        // Each candidate that passes holds the same `cwd`, so the longer path is the deeper
        // folder: for /w/sub/a, /w/sub wins over /w. The comparison is strict, so of two equal
        // paths the first stays.
        if (!candidate.empty() && platform::lexically_holds(candidate, cwd) &&
            candidate.native().size() > best.native().size())
            best = candidate;
    };
    consider(folder);
    for (const TerminalFolder& each : folders) consider(each.path);
    // Success without a place, which callers must keep apart from an error: here no folder
    // applies, while below a folder applies but was refused.
    if (best.empty()) return std::optional<platform::Place>();
    // Either QM_TRY leaves the function with its error, so a folder that is not held, or was
    // replaced, never falls back to being opened by its path.
    platform::Root root = QM_TRY(platform::Root::held_folder(best));
    return std::optional<platform::Place>(QM_TRY(root.place(cwd)));
}

// The home folder when it lies on this computer's own disks, else the root.
std::filesystem::path local_folder() {
    // An unset, empty or relative HOME is passed over. The drive is ruled out before path_facts
    // looks at the folder, so a mount that does not answer is not touched here.
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::filesystem::path folder(home);
        if (folder.is_absolute() && !platform::drive_at(folder))
            if (auto facts = platform::path_facts(folder); facts && S_ISDIR(facts->st_mode)) return folder;
    }
    return "/";
}

// ssh's words when it could not reach the server or the connection broke.
constexpr std::string_view lost_connection_words[] = {
    "Connection refused",   "Connection timed out",   "Operation timed out", "Connection reset",
    "Connection closed by", "closed by remote host",  "Broken pipe",         "Could not resolve hostname",
    "No route to host",     "Network is unreachable", "not responding",      "kex_exchange_identification",
};

// A failure to connect is the last of ssh's words, a broken connection one
// of the last few; words before them (a forward that failed) say nothing.
constexpr std::size_t lost_connection_lines = 3;

// Plain substring search that minds upper and lower case, so the signs must be spelled as ssh
// prints them.
bool says(std::string_view words, std::string_view what) { return words.find(what) != std::string_view::npos; }

}  // namespace

// Returns an empty string when there is nothing to add. The changed key is looked for first and in
// all the words, since its warning runs over many lines; a lost connection is looked for only near
// the end.
std::string server_end_note(int code, std::string_view words, std::string_view server,
                            const std::function<std::string()>& forget_command) {
    // ssh returns 255 for its own errors, but a remote shell may end with 255 too, so the code
    // alone proves nothing and the words must decide.
    if (code != 255) return {};
    if (says(words, "REMOTE HOST IDENTIFICATION HAS CHANGED") && says(words, "Host key verification failed"))
        return remote::changed_key_warning(server, forget_command ? forget_command() : std::string());
    // Blank lines are dropped before counting, so they do not use up the few lines that are looked
    // at.
    std::vector<std::string_view> last;
    for (std::string_view line : base::split_lines(words))
        if (!base::is_blank(line)) last.push_back(line);
    // With five lines the search starts at index 2; with one line it starts at 0. The comparison
    // guards the unsigned subtraction, which would wrap for fewer than three lines.
    const std::size_t from = last.size() > lost_connection_lines ? last.size() - lost_connection_lines : 0;
    for (std::size_t i = from; i < last.size(); ++i)
        for (std::string_view sign : lost_connection_words)
            if (says(last[i], sign)) return remote::lost_server_sentence(server);
    return {};
}

// Builds the arguments that make a shell run one command. The command is passed whole as the last
// argument, so the shell parses it and no quoting is added here.
std::vector<std::string> command_arguments(const ChosenShell& shell, const std::string& command) {
    std::vector<std::string> args = shell.arguments;
    // Lower case and without ".exe", so that PowerShell.exe is recognised as powershell.
    std::string name = base::ascii_lower(shell.program.filename().string());
    if (name.ends_with(".exe")) name.resize(name.size() - 4);
    if (name == "pwsh" || name == "powershell") {
        args.push_back("-Command");
    } else {
        // An interactive shell reads the startup file in which users commonly set aliases and
        // PATH, so the command finds what it would find when typed.
        args.push_back("-i");
        args.push_back("-c");
    }
    args.push_back(command);
    return args;
}

// Turns a started program into an entity the list listens to. It does not insert it into
// `terminals`: the caller chooses the position and must do so, or the subscription stays without a
// terminal in the list.
std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::adopt(base::Result<StartedTerminal> started,
                                                                   runtime::Context<WorkspaceTerminals>& cx) {
    if (!started) {
        // The error is kept for display and the views are told here, so callers can simply return
        // nothing on failure.
        error = error_text(started.error());
        cx.notify();
        return std::nullopt;
    }
    auto entity = cx.app().new_entity<Terminal>(
        [&](runtime::Context<Terminal>& tcx) { return Terminal::make(std::move(*started), tcx); });
    // The list owns the subscription, so a strong handle inside its callback would keep the
    // terminal alive for as long as the subscription exists.
    runtime::WeakEntity<Terminal> weak = entity.downgrade();
    subscriptions[entity.entity_id()] = cx.template subscribe<TerminalEvent>(
        entity, [weak](WorkspaceTerminals& list, const TerminalEvent& event, runtime::Context<WorkspaceTerminals>& cx) {
            if (auto terminal = weak.upgrade()) list.on_terminal_event(terminal, event, cx);
        });
    // A successful start clears the message of an earlier failure. Notifying is left to the
    // caller, once the terminal is in the list.
    error.reset();
    return entity;
}

// Spawns a shell without changing the list. The folder decides first: one that maps to a network
// drive gets ssh, whatever shell was asked for. Otherwise a given shell is tried alone, and
// without one the configured or preferred shell is tried with /bin/sh behind it.
base::Result<StartedTerminal> WorkspaceTerminals::open_shell(const std::filesystem::path& in,
                                                             const std::optional<env::ShellChoice>& given,
                                                             std::optional<platform::TerminalSize> size) const {
    const std::filesystem::path cwd = in.empty() ? folder : in;
    // The environment and the size are each optional, and the choice between the four overloads is
    // made here, so the routes below need not repeat it.
    auto spawn = [&](SpawnRequest request) {
        if (!size)
            return base_env ? Terminal::spawn(std::move(request), *base_env) : Terminal::spawn(std::move(request));
        return base_env ? Terminal::spawn(std::move(request), *base_env, *size)
                        : Terminal::spawn(std::move(request), *size);
    };
    auto start = [&](ChosenShell chosen) -> base::Result<StartedTerminal> {
        if (!platform::drive_at(cwd)) {
            // Taken before the request is built: a refusal returned from
            // inside its initialiser would leave the members made so far
            // undestroyed.
            std::optional<platform::Place> place = QM_TRY(workspace_place(cwd, folder, folders));
            return spawn(SpawnRequest{.program = std::move(chosen.program),
                                      .arguments = std::move(chosen.arguments),
                                      .cwd = cwd,
                                      .extra_env = {},
                                      .place = std::move(place)});
        }
        // A mount no drive names a server for: the shell is started in a
        // folder of this computer and changes into the mount's folder
        // itself, so that a mount that does not answer holds the terminal
        // alone, never the window that starts it.
        const std::string title = program_title(chosen.program);
        // sh -c takes the next argument as $0 and the rest as "$@". For /mnt/a b and bash -l, $0
        // is "/mnt/a b" and "$@" is bash -l, so no path needs quoting. exec puts the shell in sh's
        // place, and && keeps it from starting in the wrong folder when cd fails.
        std::vector<std::string> arguments = {"-c", "cd -- \"$0\" && exec \"$@\"", cwd.string(),
                                              chosen.program.string()};
        std::ranges::move(chosen.arguments, std::back_inserter(arguments));
        auto started = spawn(SpawnRequest{
            .program = "/bin/sh", .arguments = std::move(arguments), .cwd = local_folder(), .extra_env = {}});
        if (started) {
            // The spawn saw only /bin/sh in a local folder. The real folder is put back because
            // split starts the next shell from `cwd`, and the name because it would otherwise be
            // that of the helper.
            started->cwd = cwd;
            started->name = title;
        }
        return started;
    };
    // A folder on a network drive gets the login shell of its server, in the
    // same folder there. The ssh here runs in a folder of this computer: one
    // working on the mount would keep the drive from being unmounted. The
    // terminal still stands for the drive's folder. A shell chosen by name
    // gets the server's too: the one named here would work on the mount.
    if (auto match = remote::map_local_path(cwd)) {
        // What the server's shell prints shares the screen with ssh's own
        // words, so these are kept apart to tell how the session ended.
        std::shared_ptr<const std::filesystem::path> words = remote::new_ssh_words_file();
        // Without a file for the words ssh still starts; the end of the session is then judged
        // with empty words.
        remote::TerminalCommand ssh = words ? remote::terminal_command(match->drive, match->server_path, *words)
                                            : remote::terminal_command(match->drive, match->server_path);
        SpawnRequest request{
            .program = ssh.program, .arguments = std::move(ssh.arguments), .cwd = local_folder(), .extra_env = {}};
        auto started = spawn(std::move(request));
        if (started) {
            // on_terminal_event maps this path back to the drive when the session ends, so it must
            // be the drive's folder and not the local one ssh runs in.
            started->cwd = cwd;
            // Named for ssh, not for the shell that copies its words.
            started->name = program_title("ssh");
            // Marks the terminal as a server's: only terminals with this set get a note or a
            // connection check after they end.
            started->server = match->drive.server_label();
            // Moved last, since the ssh command above was built from the path it points to.
            started->ssh_words = std::move(words);
        }
        return started;
    }
    // A shell picked by name gets no fallback: if it fails, the caller receives its error and not
    // a different shell under its label.
    if (given) {
        auto started = start({given->program, given->args});
        if (started) started->name = given->label;
        return started;
    }
    ChosenShell chosen;
    // A callback set on the list takes the place of the environment's choice; the tests use it to
    // run /bin/cat.
    if (shell) {
        chosen = shell();
    } else {
        auto preferred = env::preferred_shell_choice();
        auto fallback = env::default_shell();
        chosen =
            preferred ? ChosenShell{preferred->program, preferred->args} : ChosenShell{fallback.program, fallback.args};
    }
    // Remembered so that a failed sh is not tried a second time. `start` takes its shell by value,
    // so `chosen` is only copied.
    const bool was_sh = chosen.program.filename() == "sh";
    auto started = start(chosen);
    if (started || was_sh) return started;
    // A broken login shell still leaves the user a terminal.
    auto second = start({"/bin/sh", {}});
    // When both fail, the first error is returned, as it concerns the shell that was meant to run.
    if (second) return second;
    return started;
}

std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::new_terminal(const std::filesystem::path& in,
                                                                          runtime::Context<WorkspaceTerminals>& cx) {
    return new_terminal(in, std::nullopt, cx);
}

std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::new_terminal(const std::filesystem::path& in,
                                                                          const std::optional<env::ShellChoice>& given,
                                                                          runtime::Context<WorkspaceTerminals>& cx) {
    return new_terminal(in, given, std::nullopt, cx);
}

// The shorter overloads end here. The new terminal goes to the end of the list and to the front of
// the view, outside any split group.
std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::new_terminal(const std::filesystem::path& in,
                                                                          const std::optional<env::ShellChoice>& given,
                                                                          std::optional<platform::TerminalSize> size,
                                                                          runtime::Context<WorkspaceTerminals>& cx) {
    auto terminal = adopt(open_shell(in, given, size), cx);
    // adopt has already stored the error and notified, and the list and the active position are
    // unchanged.
    if (!terminal) return std::nullopt;
    terminals.push_back(*terminal);
    active = terminals.size() - 1;
    cx.notify();
    return terminal;
}

std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::split(const std::optional<env::ShellChoice>& given,
                                                                   runtime::Context<WorkspaceTerminals>& cx) {
    return split(given, std::nullopt, cx);
}

// Opens a shell beside the front terminal and joins both in a group. Returns nothing when the
// group is full, which sets no error, or when the start fails, which does.
std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::split(const std::optional<env::ShellChoice>& given,
                                                                   std::optional<platform::TerminalSize> size,
                                                                   runtime::Context<WorkspaceTerminals>& cx) {
    // With no terminal in front there is nothing to stand beside, so an ordinary one is opened in
    // the workspace's folder.
    if (active >= terminals.size()) return new_terminal(folder, given, cx);
    const runtime::Entity<Terminal> front = terminals[active];
    const runtime::EntityId front_id = front.entity_id();
    auto holds = [&](const std::vector<runtime::EntityId>& g) { return std::ranges::find(g, front_id) != g.end(); };
    auto group = std::ranges::find_if(groups, holds);
    // Checked before anything is spawned, so a full group does not cost a process that would have
    // to be ended again.
    if (group != groups.end() && group->size() >= max_split) return std::nullopt;
    // The split starts where the one beside it is, not where the workspace is now.
    auto terminal = adopt(open_shell(front.read(cx.app()).cwd, given, size), cx);
    if (!terminal) return std::nullopt;
    // Looked up afresh, so that no iterator from before the start is relied on after adopt.
    group = std::ranges::find_if(groups, holds);
    // A first split makes the group with the front terminal alone; the new one joins just below,
    // so no group of one is left behind.
    if (group == groups.end()) {
        groups.push_back({front_id});
        group = groups.end() - 1;
    }
    // Read before the new id is added, because the terminal goes after the group's last member and
    // not after the front one. With A, B, C listed, A and B grouped and A in front, D lands at
    // position 2: A, B, D, C. This keeps the group side by side in the list.
    const runtime::EntityId last = group->back();
    group->push_back(terminal->entity_id());
    std::size_t position = terminals.size();
    if (auto index = index_of(last)) position = *index + 1;
    terminals.insert(terminals.begin() + static_cast<std::ptrdiff_t>(position), *terminal);
    active = position;
    cx.notify();
    return terminal;
}

// Affects only later starts. Terminals already running keep the folder they were started in.
void WorkspaceTerminals::set_folder(std::filesystem::path active_folder, std::vector<TerminalFolder> all,
                                    runtime::Context<WorkspaceTerminals>& cx) {
    folder = std::move(active_folder);
    folders = std::move(all);
    cx.notify();
}

// An unknown id or the terminal already in front changes nothing and wakes no view.
void WorkspaceTerminals::activate(runtime::EntityId id, runtime::Context<WorkspaceTerminals>& cx) {
    auto index = index_of(id);
    if (!index || *index == active) return;
    active = *index;
    cx.notify();
}

// Notifies even when the index is already the active one, unlike activate. An index past the end
// is ignored.
void WorkspaceTerminals::set_active(std::size_t index, runtime::Context<WorkspaceTerminals>& cx) {
    if (index >= terminals.size()) return;
    active = index;
    cx.notify();
}

// Takes ids because every removal shifts the positions after it; each is looked up just before it
// is used, so an unknown or repeated id is skipped.
void WorkspaceTerminals::close(const std::vector<runtime::EntityId>& ids, runtime::Context<WorkspaceTerminals>& cx) {
    for (runtime::EntityId id : ids)
        if (auto index = index_of(id)) remove_at(*index, cx);
    cx.notify();
}

// The members come in the group's order, not the list's. Nothing is returned for a terminal that
// is not split, and ids no longer in the list are left out.
std::optional<std::vector<runtime::Entity<Terminal>>> WorkspaceTerminals::group_of(runtime::EntityId id) const {
    for (const auto& group : groups) {
        if (std::ranges::find(group, id) == group.end()) continue;
        std::vector<runtime::Entity<Terminal>> members;
        for (runtime::EntityId member : group)
            if (auto index = index_of(member)) members.push_back(terminals[*index]);
        return members;
    }
    return std::nullopt;
}

// The bounds check also covers the empty list, where `active` is 0 but names no terminal.
std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::active_terminal() const {
    if (active >= terminals.size()) return std::nullopt;
    return terminals[active];
}

// Runs a command in the terminal carrying this label: a live one is interrupted and used again,
// otherwise a new one is opened. `in` counts only for a new terminal; one used again stays in its
// own folder.
std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::run_named(const std::string& label,
                                                                       const std::string& command,
                                                                       const std::optional<std::filesystem::path>& in,
                                                                       runtime::Context<WorkspaceTerminals>& cx) {
    runtime::App& app = cx.app();
    // An ended terminal with the label is cleared away first, since the next loop matches by label
    // and does not ask whether the program still runs. The loop stops at once because the removal
    // shifts the positions.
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
        // The byte 0x03 is Ctrl-C, which a terminal in its usual mode turns into an interrupt for
        // the program in front.
        terminal.read(app).write("\x03");
        // The interrupted program needs a moment to give the prompt back.
        app.spawn([weak = terminal.downgrade(), command](runtime::App& app) -> runtime::Task<void> {
               // The wait runs on the app's timer, so the caller has its terminal back at once.
               // Only a weak handle is held meanwhile, so closing the terminal in those 400 ms is
               // allowed and the update's result is ignored.
               co_await app.timer(std::chrono::milliseconds(400));
               (void)weak.update(app, [&](Terminal& t) { t.run_line(command); });
           })
            .detach();
        cx.notify();
        return terminal;
    }
    auto terminal = new_terminal(in.value_or(folder), cx);
    if (!terminal) return std::nullopt;
    // The label is what lets the next run with the same name find this terminal.
    terminal->update(app, [&](Terminal& t, runtime::Context<Terminal>& tcx) {
        t.label = label;
        t.type_command(command, tcx);
    });
    cx.notify();
    return terminal;
}

// Always opens a new terminal and hands the command to the shell as an argument, where run_named
// types it into a prompt. No other shell is tried if the chosen one fails.
std::optional<runtime::Entity<Terminal>> WorkspaceTerminals::open_command(
    const std::string& label, const std::string& command, const std::filesystem::path& in,
    std::vector<std::pair<std::string, std::string>> extra_env, const ChosenShell& chosen,
    runtime::Context<WorkspaceTerminals>& cx) {
    // Resolved before the request is built. A refused folder is reported here without the hint
    // about choosing another shell, which would not help.
    auto place = workspace_place(in, folder, folders);
    if (!place) {
        error = error_text(place.error());
        cx.notify();
        return std::nullopt;
    }
    SpawnRequest request{.program = chosen.program,
                         .arguments = command_arguments(chosen, command),
                         .cwd = in,
                         .extra_env = std::move(extra_env),
                         .place = std::move(*place)};
    auto started = base_env ? Terminal::spawn(std::move(request), *base_env) : Terminal::spawn(std::move(request));
    auto terminal = adopt(std::move(started), cx);
    // adopt has just stored the reason, so the hint naming the shell is added to that text.
    if (!terminal) {
        if (error)
            *error +=
                " (" + chosen.program.string() + " runs it: another shell can be chosen in Settings \u2192 Terminal.)";
        return std::nullopt;
    }
    // All three carry the label, so the terminal shows it from the start, and a later run_named
    // with the same label will find this terminal.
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

// Takes one terminal out of the list and out of everything that refers to it. A position past the
// end does nothing.
void WorkspaceTerminals::remove_at(std::size_t index, runtime::Context<WorkspaceTerminals>& cx) {
    if (index >= terminals.size()) return;
    // This copy keeps the entity alive until the bookkeeping below is done, after its place in the
    // vector has gone.
    runtime::Entity<Terminal> taken = terminals[index];
    terminals.erase(terminals.begin() + static_cast<std::ptrdiff_t>(index));
    const runtime::EntityId id = taken.entity_id();
    // From here on the list no longer listens to this terminal, and a connection check kept for it
    // is forgotten as well.
    subscriptions.erase(id);
    end_checks.erase(id);
    // Removing position 0 while 2 is active gives 1, the same terminal. Removing the active one
    // leaves the index, so the next terminal comes to the front.
    if (index < active) --active;
    // If the last one went, the one before it becomes active. The empty case is split off because
    // size() - 1 would wrap.
    active = terminals.empty() ? 0 : std::min(active, terminals.size() - 1);
    // The id must leave the groups before their sizes are judged, so that a pair which lost a
    // member is dissolved.
    for (auto& group : groups) std::erase(group, id);
    std::erase_if(groups, [](const auto& group) { return group.size() < 2; });
    cx.notify();
}

// Dissolves the whole group that holds this id, not just one membership; the terminals stay open.
void WorkspaceTerminals::unsplit(runtime::EntityId id, runtime::Context<WorkspaceTerminals>& cx) {
    std::erase_if(groups, [&](const auto& group) { return std::ranges::find(group, id) != group.end(); });
    cx.notify();
}

// The position holds only until the next insertion or removal, so callers look it up again rather
// than keep it.
std::optional<std::size_t> WorkspaceTerminals::index_of(runtime::EntityId id) const {
    for (std::size_t i = 0; i < terminals.size(); ++i)
        if (terminals[i].entity_id() == id) return i;
    return std::nullopt;
}

// Any event but an exit only redraws. A program that ended with 0, or without a known code, takes
// its terminal with it; any other code keeps the terminal on screen with a closing line, so its
// output can be read.
void WorkspaceTerminals::on_terminal_event(const runtime::Entity<Terminal>& terminal, TerminalEvent event,
                                           runtime::Context<WorkspaceTerminals>& cx) {
    if (event != TerminalEvent::Exited) {
        cx.notify();
        return;
    }
    runtime::App& app = cx.app();
    std::optional<int> code = terminal.read(app).exit_code;
    if (code && *code != 0) {
        std::optional<remote::NetworkDrive> ask;
        terminal.update(app, [&](Terminal& t, runtime::Context<Terminal>& tcx) {
            // Only terminals that kept ssh's words apart have any; for others the text is empty.
            const std::string words = t.ssh_words ? remote::read_ssh_words(*t.ssh_words) : std::string();
            const std::string note =
                t.server ? server_end_note(*code, words, *t.server,
                                           [&] {
                                               // Runs only if the key has changed. The folder is
                                               // mapped afresh, and if no drive stands there any
                                               // more the warning goes out without a command.
                                               auto match = remote::map_local_path(t.cwd);
                                               return match ? remote::forget_changed_key_command(match->drive, words)
                                                            : std::string();
                                           })
                         : std::string();
            // On the shared connection ssh ends alike whether the server went
            // or the shell there ended with 255: the connection check tells.
            if (note.empty() && *code == 255 && t.server)
                if (auto match = remote::map_local_path(t.cwd)) ask = std::move(match->drive);
            // The closing line waits for the check's answer, so that it is written once and with
            // the right note.
            if (ask) return;
            t.write_ended_line(*code, note);
            tcx.notify();
        });
        // Started after the update has returned, with the drive carried out in `ask`.
        if (ask) check_server_after_end(terminal, std::move(*ask), cx);
        cx.notify();
        return;
    }
    if (auto index = index_of(terminal.entity_id())) remove_at(*index, cx);
    cx.notify();
}

// Finds out whether a session that ended with 255 lost its server, then writes the closing line
// that on_terminal_event held back.
void WorkspaceTerminals::check_server_after_end(const runtime::Entity<Terminal>& terminal, remote::NetworkDrive drive,
                                                runtime::Context<WorkspaceTerminals>& cx) {
    // The task is kept under the terminal's id, which is how remove_at finds and drops it. The
    // handle is weak, so the check does not keep a closed terminal alive.
    end_checks[terminal.entity_id()] =
        cx.spawn([weak = terminal.downgrade(), drive = std::move(drive)](runtime::WeakEntity<WorkspaceTerminals>,
                                                                         runtime::App& app) -> runtime::Task<void> {
            // Trying the connection can take long, so it runs in the background with its own copy
            // of the drive.
            auto check = app.background().spawn(
                [drive] { return remote::test_connection(drive).kind == remote::ConnectionState::Kind::Failed; });
            const bool lost = co_await std::move(check);
            (void)weak.update(app, [&](Terminal& t, runtime::Context<Terminal>& tcx) {
                // Only the code 255 leads here, so it is written as it stands. If the server
                // answered, the shell itself ended with 255 and the line goes out without a note.
                t.write_ended_line(255, lost && t.server ? remote::lost_server_sentence(*t.server) : std::string());
                tcx.notify();
            });
        });
}

// Clears a finished mark once it has been seen. With any other activity it emits nothing, so it
// can be called again without waking subscribers.
void acknowledge_done(runtime::App& app, const runtime::Entity<Terminal>& terminal) {
    terminal.update(app, [](Terminal& t, runtime::Context<Terminal>& cx) {
        if (t.activity != TerminalActivity::Done) return;
        t.activity.reset();
        cx.emit(TerminalEvent::Changed);
        cx.notify();
    });
}

}  // namespace terminal
