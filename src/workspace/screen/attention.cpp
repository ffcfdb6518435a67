/*
 * Turns the current states of chats and terminal agents into notifications and status snapshots by
 * comparing them with the states of the tick before. A loop gathers the items through the
 * installed sources, works out which chats are in view, and hands both to the tracker, which alone
 * holds the earlier states. The tracker only computes; notifying and calling the receivers come
 * after it has returned. All of it hangs on one application global, so nothing runs until that is
 * installed.
 */
#include "workspace/screen/attention.h"

#include <functional>

#include "agent/hub/workspace_chats.h"
#include "base/log.h"
#include "gui/services.h"
#include "gui/window.h"
#include "store/projects.h"
#include "workspace/app_state.h"
#include "workspace/root/windows.h"

namespace workspace::attention {

// Only the id that belongs to the kind is hashed. Equality compares every field, so equal keys
// still get equal hashes; keys that differ only in the unused field would merely collide.
std::size_t AttentionKeyHash::operator()(const AttentionKey& key) const {
    const std::size_t kind = std::hash<int>{}(static_cast<int>(key.kind));
    const std::size_t id = key.kind == AttentionKey::Kind::Chat ? std::hash<std::int64_t>{}(key.chat)
                                                                : std::hash<std::string>{}(key.terminal);
    return kind ^ (id + 0x9e3779b97f4a7c15ULL + (kind << 6) + (kind >> 2));
}

// Depends on the ids alone, so the same chat gets the same identifier at each tick and a later
// notice can replace its earlier one.
std::string chat_identifier(std::int64_t workspace_id, std::int64_t chat_id) {
    return "chat-" + std::to_string(workspace_id) + "-" + std::to_string(chat_id);
}

// The prefix differs from a chat's, so the two kinds cannot share an identifier.
std::string terminal_agent_identifier(std::int64_t workspace_id, std::string_view terminal_id) {
    return "terminal-agent-" + std::to_string(workspace_id) + "-" + std::string(terminal_id);
}

namespace {

// One chat or terminal agent as the tick treats both.
struct Seen {
    AttentionKey key;
    std::string id;
    std::string title;
    std::string text;
    std::string workspace_name;
    AttentionState state;
    bool looked_at;
    // True when the chat has a line of its own for a stopped turn; it picks the wording only once
    // the state is Finished.
    bool stopped = false;
};

// Waiting earns words from any earlier state, an ending only when the turn was seen Working. So
// Idle to Finished is silent, while Working to Finished gives "finished" or "stopped".
std::optional<std::string_view> notice_words(AttentionState now, AttentionState before, bool stopped) {
    if (now == AttentionState::Waiting) return "needs your answer";
    if (before != AttentionState::Working) return std::nullopt;
    if (now == AttentionState::Finished) return stopped ? "stopped" : "finished";
    if (now == AttentionState::Failed) return "stopped with an error";
    return std::nullopt;
}

}  // namespace

// A key the last tick did not see counts as Idle.
AttentionState AttentionTracker::state(const AttentionKey& key) const {
    auto found = m_states.find(key);
    return found == m_states.end() ? AttentionState::Idle : found->second;
}

TickOutput AttentionTracker::tick(const std::vector<WorkspaceView>& workspaces,
                                  const std::vector<TerminalAgentItem>& agents) {
    TickOutput out;
    // Built afresh, so items that are gone drop out. One that comes back later is compared with
    // Idle again.
    std::unordered_map<AttentionKey, AttentionState, AttentionKeyHash> next;
    const auto take = [&](const Seen& item) {
        AgentStatusItem status{.id = item.id, .title = item.title, .workspace = item.workspace_name, .text = item.text};
        if (item.state == AttentionState::Waiting) out.chrome_waiting.push_back(status);
        // The move is safe after the copy above, since an item has one state and at most one of
        // the two lines runs.
        if (item.state == AttentionState::Working) out.chrome_working.push_back(std::move(status));
        if (item.state == AttentionState::Waiting)
            out.companion.waiting.push_back({.id = item.id, .title = item.title, .text = item.text});
        if (item.state == AttentionState::Working) ++out.companion.working;
        // Read from the last tick's map, which stays untouched until the loops are done.
        const AttentionState before = state(item.key);
        const bool ended = item.state == AttentionState::Failed || item.state == AttentionState::Finished;
        // The companion hears of every ended turn, looked at or not.
        if (before == AttentionState::Working && ended)
            out.companion.ended.push_back({.id = item.id,
                                           .title = item.title,
                                           .text = item.text,
                                           .error = item.state == AttentionState::Failed,
                                           .stopped = item.stopped && item.state == AttentionState::Finished});
        // Without the change test, a waiting chat would raise its notice again at each tick.
        if (item.state != before && !item.looked_at)
            if (auto words = notice_words(item.state, before, item.stopped))
                out.notices.push_back(
                    {.id = item.id, .title = item.title + ": " + std::string(*words), .body = item.text});
        // Recorded even when looked at, so a change the user saw raises no notice once they look
        // away.
        next[item.key] = item.state;
    };

    for (const WorkspaceView& view : workspaces) {
        const WorkspaceItems& items = *view.items;
        for (const ChatItem& chat : items.chats) {
            // A chat counts as looked at only when its window is in view, its chats are drawn and
            // it is the active one. With no active chat the comparison is false.
            take(Seen{.key = {.kind = AttentionKey::Kind::Chat, .chat = chat.chat_id},
                      .id = chat_identifier(items.workspace_id, chat.chat_id),
                      .title = chat.title,
                      // An ending no reply tells of (a stop, a failure, a
                      // sign-in's answer) is told in the chat's own words.
                      .text = chat.stopped  ? *chat.stopped
                              : chat.ending ? *chat.ending
                                            : chat.text.value_or(std::string()),
                      .workspace_name = view.name,
                      .state = chat.state,
                      .looked_at = view.in_view && items.on_screen && items.active_chat == chat.chat_id,
                      .stopped = chat.stopped.has_value()});
        }
    }
    // Whether an agent is looked at was settled by its source. No workspace name is filled in, so
    // its status line carries an empty one.
    for (const TerminalAgentItem& agent : agents) {
        take(Seen{.key = {.kind = AttentionKey::Kind::TerminalAgent, .terminal = agent.terminal_id},
                  .id = terminal_agent_identifier(agent.workspace_id, agent.terminal_id),
                  .title = agent.title,
                  .text = agent.message.value_or(std::string()),
                  .workspace_name = {},
                  .state = agent.state,
                  .looked_at = agent.looked_at,
                  .stopped = false});
    }
    m_states = std::move(next);
    return out;
}

std::vector<WorkspaceItems> hub_chats(runtime::App& app) {
    std::vector<WorkspaceItems> out;
    for (const auto& [id, chats] : agent::ChatHub::all(app)) {
        const agent::WorkspaceChats& c = chats.read(app);
        WorkspaceItems items{.workspace_id = id, .on_screen = c.window_active, .active_chat = c.active, .chats = {}};
        for (const agent::ChatStatus& status : c.chat_statuses(app))
            items.chats.push_back({.chat_id = status.chat_id,
                                   .text = status.text,
                                   .title = status.title,
                                   .state = static_cast<AttentionState>(status.state),
                                   .stopped = status.stopped,
                                   .ending = status.ending});
        out.push_back(std::move(items));
    }
    return out;
}

void Attention::install(runtime::App& app, AttentionSources sources) {
    if (app.has_global<Attention>()) return;
    // Only the chats get a default; other sources left empty are skipped by the tick.
    if (!sources.chats) sources.chats = hub_chats;
    Attention attention;
    attention.sources = std::move(sources);
    // The lambda captures nothing, as captures would be gone once the lambda object is destroyed
    // while the coroutine waits. The wait comes before the check, so the global set below is in
    // place by then.
    attention.loop = app.spawn([](runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            co_await app.timer(tick_interval);
            if (!app.has_global<Attention>()) co_return;
            tick(app);
        }
    });
    app.set_global(std::move(attention));
}

void Attention::forget_names(runtime::App& app) {
    if (!app.has_global<Attention>()) return;
    app.update_global<Attention>([](Attention& a) { a.names.clear(); });
}

void Attention::tick(runtime::App& app) {
    if (!app.has_global<Attention>()) return;
    // A copy, so the callbacks do not run from inside the global, which they can reach through the
    // app.
    const AttentionSources sources = app.global<Attention>().sources;
    std::vector<TerminalAgentItem> agents;
    if (sources.terminal_agents) agents = sources.terminal_agents(app);
    std::vector<WorkspaceItems> chats = sources.chats ? sources.chats(app) : std::vector<WorkspaceItems>{};

    gui::Window* active = nullptr;
    for (gui::Window* window : workspace_windows(app))
        if (window->is_active()) active = window;
    Windows::prune(app);
    const Windows* windows = app.try_global<Windows>();
    const AppState* state = app.try_global<AppState>();

    TickOutput out = app.update_global<Attention>([&](Attention& a) {
        std::vector<AttentionTracker::WorkspaceView> views;
        for (const WorkspaceItems& items : chats) {
            // Kept between ticks to spare the store a read each second. A name that could not be
            // read is kept as empty, until forget_names clears the map.
            auto name = a.names.find(items.workspace_id);
            if (name == a.names.end()) {
                std::string read;
                if (state)
                    if (auto project = store::get_project(state->store(), items.workspace_id); project && *project)
                        read = (*project)->name;
                name = a.names.emplace(items.workspace_id, std::move(read)).first;
            }
            // A workspace with a window of its own is in view when that
            // window is active; one in the main window when any is.
            bool in_view = active != nullptr;
            if (windows)
                if (auto shown = windows->shown.find(items.workspace_id); shown != windows->shown.end())
                    in_view = active && active->id() == shown->second;
            // Holds a pointer into the chats list, which must stay unchanged until the tracker
            // returns.
            views.push_back({.items = &items, .name = name->second, .in_view = in_view});
        }
        return a.tracker.tick(views, agents);
    });

    const gui::PlatformServices& services = gui::services(app);
    if (services.desktop)
        for (const AttentionNotice& notice : out.notices)
            services.desktop->notify(QString::fromStdString(notice.id), QString::fromStdString(notice.title),
                                     QString::fromStdString(notice.body));
    // Both receivers are called at each tick, with empty lists too, so they learn when nothing
    // waits or works any more.
    if (sources.chrome_status) sources.chrome_status(app, out.chrome_waiting, out.chrome_working);
    if (sources.companion_activity) sources.companion_activity(app, out.companion);
}

}  // namespace workspace::attention
