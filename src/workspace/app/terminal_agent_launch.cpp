/*
 * Starts agents' command-line programs in terminals, lists them in the registry global, and
 * carries what changes there into the store. launch_terminal_agent appends an entry; afterwards
 * each call of watched_terminal_agents runs the watch, the farewells, the save and the background
 * checks in that order, then turns the remaining live entries into attention items. The registry
 * is the shared state: the save takes all entries out, works on them, and puts them back before it
 * returns. The saved_ fields of an entry record what was already handed to the store, so a tick
 * queues only differences.
 */
#include "workspace/app/terminal_agent_launch.h"

#include <fmt/format.h>

#include "agent/connection/agent_services.h"
#include "agent/connection/profiles.h"
#include "agent/connection/supported_agents.h"
#include "agent/terminal_agents/cli_config.h"
#include "agent/terminal_agents/hook_events.h"
#include "agent/terminal_agents/watch.h"
#include "env/shells.h"
#include "platform/paths.h"
#include "store/helpers.h"
#include "store/paths.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "terminal/terminal_hub.h"
#include "workspace/app/terminal_agent_sync.h"
#include "workspace/app/terminal_agents.h"
#include "workspace/app_state.h"
#include "workspace/operations/housekeeping.h"

namespace workspace {

namespace {

// Wall-clock time in milliseconds, the unit in which registry entries and saved times are
// compared; setting the system clock moves it.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Gathers the inputs, starts the program and only then lists it, so a failure on the way leaves
// the registry as it was. A chat row that cannot be read is no failure: the launch goes on without
// its title and account.
base::Result<runtime::Entity<terminal::Terminal>> launch_terminal_agent(const TerminalAgentLaunch& launch,
                                                                        runtime::App& app) {
    const agent::LaunchRequest& request = launch.request;
    agent::LaunchInputs inputs;
    inputs.files_dir = store::data_dir() / agent::terminal_agents_folder;
    inputs.socket_file = store::pipe_name_file("control");
    // The program's own path is looked up only for agents with hooks, so failing to find it does
    // not stop an agent without them.
    if (agent::cli_row(request.agent_id) && agent::cli_row(request.agent_id)->hooks) {
        auto exe = platform::current_exe();
        if (!exe) return base::fail(exe.error());
        inputs.exe = *exe;
    }
    inputs.mcp_server = agent::own_mcp_server(request.folder, request.agent_id, request.workspace_id,
                                              [](std::string_view name) { return store::helper_executable(name); });
    std::optional<store::Session> row;
    if (const auto* state = app.try_global<AppState>()) {
        if (auto read = store::get_session(state->store(), request.chat_id); read && *read) row = **read;
        inputs.profile = agent::profile_of(agent::agent_profiles(state->store()), request.agent_id);
    }
    inputs.env = agent::launch_environment(inputs.profile, row ? row->account : std::string());
    const auto shell = env::agent_terminal_shell(request.folder);
    inputs.shell = {shell.program, shell.args};
    auto set = terminal::TerminalHub::cli_terminals_for(app, request.workspace_id, request.folder);
    auto launched = agent::launch_terminal_agent(request, inputs, set, app);
    if (!launched) return base::fail(launched.error());
    const std::int64_t now = now_ms();
    // Set only when absent, because a new registry would replace the entries already listed.
    if (!app.has_global<agent::TerminalAgents>()) app.set_global(agent::TerminalAgents{});
    app.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& agents) {
        // The entry holds the terminal weakly, so being listed does not keep a closed terminal
        // alive. A title is carried only when it was asked for and the row was read; otherwise it
        // stays empty and the save picks one. Both times start equal, so the launch itself counts
        // as the first event.
        agents.entries.push_back(agent::TerminalAgent{
            .chat_id = request.chat_id,
            .pane = launched->pane,
            .env = inputs.env,
            .title = launch.keep_title && row ? std::optional(row->title) : std::nullopt,
            .session_id = launched->session_id,
            .transcript_path = std::nullopt,
            .activity = std::nullopt,
            .terminal = launched->terminal.downgrade(),
            .agent_id = request.agent_id,
            .project_id = request.workspace_id,
            .last_event_at = now,
            .created_at = now,
            .source = launched->hooks ? agent::TerminalAgentSource::Hooks : agent::TerminalAgentSource::Launched,
            .state = agent::TerminalAgentState::Idle});
    });
    return launched->terminal;
}

// The tick reads the registry without asking whether it exists, so one has to be set by then.
void init_terminal_agents(runtime::App& app) { app.set_global(agent::TerminalAgents{}); }

// Works in two steps. A missing chat row is found or made at once, because the later writes need
// its id; title, session id, time and last line are then queued as one background batch.
void save_terminal_agents(runtime::App& app) {
    if (!app.has_global<agent::TerminalAgents>()) return;
    const auto& current = app.global<agent::TerminalAgents>().entries;
    // Leaves early on a tick where nothing needs saving, before the store is touched or the
    // registry emptied.
    if (std::ranges::none_of(current, agent::needs_save)) return;
    const auto* state = app.try_global<AppState>();
    if (!state) return;
    const store::StoreHandle store = state->store();
    // The store calls run without a hold on the registry.
    std::vector<agent::TerminalAgent> entries;
    // Until the entries are put back below, the registry is empty for whoever reads it. The loop
    // therefore skips a failing entry with continue; a return from it would lose them all.
    app.update_global<agent::TerminalAgents>(
        [&](agent::TerminalAgents& all) { entries = std::exchange(all.entries, {}); });
    // A workspace may be listed several times, for instance when a chat's title and time both
    // change, and then gets one notice for each.
    std::vector<std::int64_t> changed;
    // The rows' changes, in order, as one job on the writer lane.
    std::vector<store::BackgroundWrite> writes;
    for (auto& e : entries) {
        if (!agent::needs_save(e)) continue;
        const agent::SupportedAgent* supported = agent::supported_agent(e.agent_id);
        const std::string title =
            e.title.value_or(fmt::format("{} in a terminal", supported ? supported->name : e.agent_id));
        if (!e.chat_id) {
            // A chat already stored for the same project, agent and session is taken over, so that
            // a resumed session does not get a second row. A failed listing counts as no match and
            // leads to a new row.
            if (e.session_id)
                if (auto rows = store::sessions_of_project(store, e.project_id))
                    for (const auto& row : *rows)
                        if (row.kind == "terminal" && row.agent_id == e.agent_id &&
                            row.acp_session_id == e.session_id) {
                            e.chat_id = row.id;
                            // Both fields take the stored title, so the comparison below sees no
                            // difference and does not write it back.
                            if (!e.title) e.title = e.saved_title = row.title;
                            break;
                        }
            if (!e.chat_id) {
                std::optional<std::string> cwd;
                // A terminal that is already gone leaves the folder empty, and the row is made
                // without one.
                if (auto t = e.terminal.upgrade()) cwd = t.read(app).cwd.string();
                // The row and its kind at once, as one: what reads the new
                // chat at once (a pull request's chats) reads it as the
                // terminal's. Refused, the entry stays unsaved and the next
                // pass makes it.
                auto made = store::write_at_once(store, [&](const store::StoreHandle& s) -> base::Result<std::int64_t> {
                    const store::Session row = QM_TRY(store::create_session(s, e.project_id, title, e.agent_id));
                    if (auto kind = store::set_session_kind(s, row.id, "terminal", cwd); !kind)
                        QM_WARN("marking chat {} as a terminal's failed: {}", row.id, kind.error().with_causes());
                    return row.id;
                });
                if (!made) {
                    QM_DEBUG("keeping a terminal agent's chat waits: {}", made.error().with_causes());
                    // The steps below dereference the chat id, so an entry without one must leave
                    // the loop here.
                    continue;
                }
                e.chat_id = *made;
            }
            changed.push_back(e.project_id);
        }
        // An entry without a title of its own never gets its fallback written here; that text only
        // names a newly made row.
        if (e.title && e.saved_title != e.title) {
            // The captures are copies, because the write runs after this function has moved its
            // entries away.
            writes.push_back([id = *e.chat_id, title](const store::StoreHandle& s) {
                return store::set_session_title(s, id, title);
            });
            // Marked when queued, not when written: the next tick does not queue the same value
            // while this one still waits.
            e.saved_title = e.title;
            changed.push_back(e.project_id);
        }
        if (e.session_id && e.saved_session_id != e.session_id) {
            writes.push_back([id = *e.chat_id, session = e.session_id](const store::StoreHandle& s) {
                return store::set_acp_session_id(s, id, session);
            });
            e.saved_session_id = e.session_id;
        }
        // The first time is written at once, later ones only after a full step, which spares the
        // store a write for every event. Were the step 2000 and saved_at 5000, an event at 6500
        // would wait and one at 7000 would be written.
        if (e.last_event_at > e.saved_at && (e.saved_at == 0 || e.last_event_at - e.saved_at >= agent::touch_step_ms)) {
            writes.push_back([id = *e.chat_id, at = e.last_event_at](const store::StoreHandle& s) {
                return store::touch_session(s, id, at);
            });
            e.saved_at = e.last_event_at;
            changed.push_back(e.project_id);
        }
        // The last line is stored only at rest, so the passing activity of a working agent causes
        // no writes.
        if ((e.state == agent::TerminalAgentState::Finished || e.state == agent::TerminalAgentState::Idle) &&
            e.activity && e.saved_activity != e.activity) {
            writes.push_back([id = *e.chat_id, line = e.activity](const store::StoreHandle& s) {
                return store::set_last_line(s, id, line);
            });
            e.saved_activity = e.activity;
            changed.push_back(e.project_id);
        }
    }
    // Inserted at the front, so that an entry added while the store calls ran comes after the
    // older ones and the order holds.
    app.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& all) {
        all.entries.insert(all.entries.begin(), std::make_move_iterator(entries.begin()),
                           std::make_move_iterator(entries.end()));
    });
    // Ignores the batch's result, so the workspaces are told after a refusal too.
    auto tell = [changed](const base::Result<void>&, runtime::App& app) {
        for (std::int64_t workspace : changed) post_agent_notice(app, workspace);
    };
    // A chat just bound or made can call for a notice with no write queued, so the notices go out
    // here directly.
    if (writes.empty()) {
        tell({}, app);
        return;
    }
    // Each is a whole value, so that the batch tried again after a lock
    // writes the same.
    store::write_in_background(
        app, store, "keeping the terminal agents' chats",
        [writes = std::move(writes)](const store::StoreHandle& s) -> base::Result<void> {
            base::Result<void> first_refusal;
            // One refused write does not stop the others. The result starts as a success, so the
            // second condition holds only until the first error is kept, and that one is returned.
            for (const auto& write : writes)
                if (auto written = write(s); !written && first_refusal) first_refusal = std::move(written);
            return first_refusal;
        },
        std::move(tell));
}

// The order matters: the farewells take the entries the watch removed, which the save no longer
// sees, and the save gives new entries the chat id without which no answer check starts.
std::vector<attention::TerminalAgentItem> watched_terminal_agents(runtime::App& app) {
    const auto removed = agent::watch_terminal_agents(app);
    say_farewell(app, removed);
    save_terminal_agents(app);
    start_session_lookups(
        app, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count());
    start_answer_checks(app);
    std::vector<attention::TerminalAgentItem> items;
    for (const auto& entry : app.global<agent::TerminalAgents>().entries) {
        // An entry can outlive its terminal, since it holds it weakly; such an entry gives no
        // item.
        if (!entry.terminal.upgrade()) continue;
        const agent::SupportedAgent* supported = agent::supported_agent(entry.agent_id);
        attention::AttentionState state = attention::AttentionState::Idle;
        switch (entry.state) {
            case agent::TerminalAgentState::NeedsUser:
                state = attention::AttentionState::Waiting;
                break;
            case agent::TerminalAgentState::Working:
                state = attention::AttentionState::Working;
                break;
            case agent::TerminalAgentState::Error:
                state = attention::AttentionState::Failed;
                break;
            case agent::TerminalAgentState::Finished:
                state = attention::AttentionState::Finished;
                break;
            case agent::TerminalAgentState::Idle:
                break;
        }
        // The title falls back from the entry's own to the agent's name, and to the bare agent id
        // for an agent that is not in the supported list.
        items.push_back({.terminal_id = entry.pane,
                         .workspace_id = entry.project_id,
                         .title = entry.title.value_or(supported ? std::string(supported->name) : entry.agent_id),
                         .message = entry.activity,
                         .state = state,
                         .looked_at = terminal_agent_looked_at(entry, app)});
    }
    return items;
}

}  // namespace workspace
