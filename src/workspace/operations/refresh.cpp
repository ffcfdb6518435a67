/*
 * Keeps what a workspace window shows in step with the store, the running agents and the disk. A
 * refresh first closes idle screens, then gathers fresh readings and compares them with those kept
 * on the root view, so that a redraw follows a difference and not every tick. Slow reads go to a
 * background job whose slot on the root stays filled until its result is applied, and a filled
 * slot keeps a second job from starting. Pins and done marks go the other way: they are written to
 * the store first, and the view takes them over once the store has answered. Code that changes
 * what the board shows resets the board before it asks for a redraw.
 */
#include "workspace/operations/refresh.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/hub/workspace_chats.h"
#include "base/log.h"
#include "store/paths.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/operations/chat_lists.h"
#include "workspace/root/windows.h"
#include "workspace/screen/task_facts.h"

namespace workspace {

namespace {

constexpr std::uint32_t fifth = 5;

const store::StoreHandle& store_of(const runtime::App& app) { return AppState::global(app).store(); }

// Chats that another window or a terminal stored show in the screen's lists.
void reload_screen_chats(const runtime::Entity<WorkspaceScreen>& screen, runtime::App& app) {
    screen.update(app, [](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) { s.reload_sessions(scx); });
}

void start_sidebar_job(Workspace& root, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    // The store handle and the ids are captured here, so the job runs without touching the root
    // view from another thread.
    auto job = app.background().spawn(
        [store = store_of(app), ids = root.ids_without_screen()] { return load_sidebar_chats(store, ids); });
    root.sidebar_job = cx.spawn(
        [job = std::move(job)](runtime::WeakEntity<Workspace> self, runtime::App& app) mutable -> runtime::Task<void> {
            auto loaded = co_await std::move(job);
            (void)self.update(app, [&](Workspace& w, runtime::Context<Workspace>& wcx) {
                // Emptying the slot lets a later refresh start the next job; left filled, it would
                // stop these reloads for good.
                w.sidebar_job.reset();
                // The ids are asked for again because a screen may have opened or closed while the
                // job ran, so the loaded lists can be for other workspaces than those now without
                // one.
                if (apply_sidebar_chats(w.pinned, w.chat_lists, std::move(loaded), w.ids_without_screen())) {
                    w.bridge.board.reset();
                    wcx.notify();
                }
            });
        });
}

}  // namespace

ActivitySummary activity_summary(runtime::App& app, std::int64_t workspace) {
    ActivitySummary summary;
    if (auto chats = agent::ChatHub::find_chat(app, workspace)) {
        const agent::ChatsSummary counts = chats.read(app).summary(app);
        summary = ActivitySummary{.running = counts.running, .waiting = counts.waiting, .marked = counts.marked};
    }
    // The hook's numbers come on top of the chats': 2 running chats and 1 running elsewhere give
    // 3. The tests flag has no counterpart among the chats, so it is taken over as it is.
    const auto* hooks = app.try_global<WorkspaceActivity>();
    if (!hooks || !hooks->of) return summary;
    const ActivitySummary more = hooks->of(app, workspace);
    summary.running += more.running;
    summary.waiting += more.waiting;
    summary.marked += more.marked;
    summary.tests_flag = more.tests_flag;
    return summary;
}

// The facts object is fetched on the first call and kept on the root, so the release observer is
// registered once per window. Later calls only hand over the current folders.
void gather_task_facts(Workspace& root, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    if (!root.task_facts) {
        root.task_facts = task_facts::TaskFacts::get_or_make(app, store_of(app));
        // A window that goes takes its folders out of the facts.
        root.subscriptions.push_back(
            app.observe_release(cx.entity(), [facts = root.task_facts.downgrade()](Workspace& w, runtime::App& a) {
                // At shutdown the globals go before the entities, and the
                // facts go too: there is nothing left to tell.
                if (!a.has_global<task_facts::TaskFactsGlobal>()) return;
                (void)facts.update(a, [&](task_facts::TaskFacts& f) { f.forget_window(w.window_id); });
            }));
    }
    std::vector<std::string> folders;
    for (const auto& watched : git_check_input(root.workspaces))
        for (const auto& folder : watched.folders) folders.push_back(store::path_text(folder));
    // The folders are filed under the window's id, the same key the release observer uses to take
    // them out again.
    root.task_facts.update(app, [&](task_facts::TaskFacts& f, runtime::Context<task_facts::TaskFacts>& fcx) {
        f.set_folders(root.window_id, std::move(folders), fcx);
    });
}

void close_idle_screens(Workspace& root, runtime::Duration limit, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    // The callback gives no value for a workspace without a screen, which keeps "nothing to close"
    // apart from "open but busy". During a refresh, root.activity still holds the previous
    // refresh's counts here, since the new ones are computed afterwards.
    auto idle = idle_workspaces(
        root.left_at, root.activity,
        [&](std::int64_t id) -> std::optional<bool> {
            auto screen = root.screens.find(id);
            if (screen == root.screens.end()) return std::nullopt;
            return screen->second.read(app).is_idle(app);
        },
        app.now(), limit);
    if (idle.empty()) return;
    for (auto id : idle) {
        QM_INFO("closing the screen of idle workspace {}", id);
        root.screens.erase(id);
        root.left_at.erase(id);
    }
    // The closed workspaces now count among those without a screen, so their chat lists are loaded
    // at once instead of waiting for the next background reload. The result can be ignored because
    // the redraw below happens either way.
    refresh_sidebar_chats(root, cx);
    root.bridge.board.reset();
    cx.notify();
}

void refresh_workspaces(Workspace& root, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    close_idle_screens(root, idle_screen_limit, cx);

    // Built anew from the current workspaces, so one that was added or removed also makes the map
    // differ from the old one in the comparison at the end.
    std::map<std::int64_t, ActivitySummary> activity;
    for (const auto& project : root.workspaces) activity[project.id] = activity_summary(app, project.id);

    // This counts calls, not seconds: marking chats done also runs a refresh and moves the count
    // on. As it is raised before the test, the 5th, 10th and 15th calls from zero do the extra
    // work.
    ++root.tick_count;
    const bool fifth_refresh = root.tick_count % fifth == 0;
    // A reload that is still running is not queued behind; the next attempt comes five refreshes
    // later.
    if (fifth_refresh && !root.sidebar_job) start_sidebar_job(root, cx);
    if (fifth_refresh) gather_task_facts(root, cx);
    watch_workspace_folders(root, fifth_refresh, cx);

    bool changed = false;
    const auto* hooks = app.try_global<WorkspaceActivity>();
    const auto agents =
        hooks && hooks->terminal_agents ? hooks->terminal_agents(app) : std::vector<TerminalAgentFacts>{};
    // The new fingerprint is stored at once, so one change among the terminal agents causes one
    // redraw, not one on every later tick.
    if (auto print = terminal_agents_fingerprint(agents); print != root.agents_fingerprint) {
        root.agents_fingerprint = print;
        changed = true;
    }

    if (const auto* queue = app.try_global<AgentNotices>()) {
        NoticeReading reading = read_agent_notices(*queue, root.notices_seen);
        if (reading.reload_every_screen) {
            for (const auto& [id, screen] : root.screens) reload_screen_chats(screen, app);
        } else {
            // Workspaces without an open screen are passed over here; their chats are covered by
            // the sidebar reload below, which runs on any notice.
            for (auto id : reading.workspaces)
                if (auto screen = root.screens.find(id); screen != root.screens.end())
                    reload_screen_chats(screen->second, app);
        }
        if (reading.any && refresh_sidebar_chats(root, cx)) changed = true;
    }

    // Returning here loses no redraw for closed screens, as close_idle_screens has already asked
    // for its own.
    if (activity == root.activity && !changed) return;
    root.activity = std::move(activity);
    root.bridge.board.reset();
    cx.notify();
}

void watch_workspace_folders(Workspace& root, bool force, runtime::Context<Workspace>& cx) {
    GitCheckInput current = git_check_input(root.workspaces);
    // A request made during a check, even a forced one, starts nothing and leaves watched_folders
    // alone. That field therefore still describes what the running check was given, and
    // apply_git_check can notice folders that changed meanwhile.
    if (root.git_check) return;
    if (!force && same_git_check_input(current, root.watched_folders)) return;
    root.watched_folders = current;
    runtime::App& app = cx;
    auto job = app.background().spawn([input = std::move(current)] { return find_git_workspaces(input); });
    root.git_check = cx.spawn([job = std::move(job)](runtime::WeakEntity<Workspace> self,
                                                     runtime::App& app) mutable -> runtime::Task<void> {
        auto found = co_await std::move(job);
        (void)self.update(app, [&](Workspace& w, runtime::Context<Workspace>& wcx) { apply_git_check(w, found, wcx); });
    });
}

void apply_git_check(Workspace& root, std::set<std::int64_t> found, runtime::Context<Workspace>& cx) {
    // The slot must be empty before the call at the end, which would otherwise return without
    // comparing the folders. That call is not forced, so the chain of checks ends as soon as the
    // folders match the last ones checked.
    root.git_check.reset();
    if (found != root.git_workspaces) {
        root.git_workspaces = std::move(found);
        cx.notify();
    }
    // Folders that changed while the check ran get a check of their own.
    watch_workspace_folders(root, false, cx);
}

// Neither the board nor the redraw is handled here; that is left to the caller.
bool reload_pinned_chats(Workspace& root, runtime::Context<Workspace>& cx) {
    auto pinned = read_pinned_chats(store_of(cx));
    const bool changed = pinned != root.pinned;
    root.pinned = std::move(pinned);
    return changed;
}

// Loading and applying happen in one go on this thread, so one list of ids serves both, unlike in
// the background job. The board is reset on a change, but the caller has to ask for the redraw.
bool refresh_sidebar_chats(Workspace& root, runtime::Context<Workspace>& cx) {
    const auto ids = root.ids_without_screen();
    const bool changed = apply_sidebar_chats(root.pinned, root.chat_lists, load_sidebar_chats(store_of(cx), ids), ids);
    if (changed) root.bridge.board.reset();
    return changed;
}

namespace {

// A card's Done or pin the store refused: the card shows what the store
// holds, and the window says why where the user acted.
void tell_refusal(const Workspace& root, std::string_view what, const base::Result<void>& saved, runtime::App& app) {
    // Callers pass every outcome through here, and a successful one ends at this line.
    if (saved) return;
    gui::Window* window = find_window(app, root.window_id);
    if (!window) return;
    window->notify(gui::Notification{.id = "chat-mark-refused",
                                     .text = fmt::format("{}: {}", what, saved.error().with_causes()),
                                     .kind = gui::NotificationKind::Error,
                                     .auto_dismiss = std::chrono::seconds(5),
                                     .content = {},
                                     .own_card = false});
}

}  // namespace

void toggle_pinned(Workspace&, std::int64_t chat, runtime::Context<Workspace>& cx) {
    // On the store's writer lane, so that a locked database holds no window;
    // the card shows the pin once the store answered.
    auto job = store::write_later(cx.app(), store_of(cx),
                                  [chat](const store::StoreHandle& store) { return toggle_pinned_chat(store, chat); });
    cx.spawn([job = std::move(job)](runtime::WeakEntity<Workspace> self,
                                    runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<void> saved = co_await std::move(job);
          (void)self.update(app, [&](Workspace& w, runtime::Context<Workspace>& wcx) {
              tell_refusal(w, "Could not pin or unpin the chat", saved, wcx);
              // The pins are read back after a refusal too, so the card shows the stored state
              // whatever the outcome.
              reload_pinned_chats(w, wcx);
              w.bridge.board.reset();
              wcx.notify();
          });
      }).detach();
}

namespace {

// The marks change on the writer lane; the cards show them, and the hooks
// hear of a chat marked done, only once the store took them: after a restart
// they read the same.
void change_settled(std::vector<std::pair<std::int64_t, std::int64_t>> marked, std::set<std::int64_t> unmarked,
                    std::string refused, runtime::Context<Workspace>& cx) {
    std::set<std::int64_t> marked_ids;
    // Each pair is workspace, then chat. The store needs only the chat ids, while the full pairs
    // are kept for the hooks, which also take the workspace.
    for (const auto& pair : marked) marked_ids.insert(pair.second);
    auto job = store::write_later(cx.app(), store_of(cx),
                                  [marked_ids, unmarked = std::move(unmarked)](const store::StoreHandle& store) {
                                      return change_settled_chats(store, marked_ids, unmarked);
                                  });
    cx.spawn([job = std::move(job), marked = std::move(marked), refused = std::move(refused)](
                 runtime::WeakEntity<Workspace> self, runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<std::set<std::int64_t>> saved = co_await std::move(job);
          // No value comes back when the view has gone, and the hooks are then not called even if
          // the store took the marks.
          const bool live =
              self.update(app,
                          [&](Workspace& w, runtime::Context<Workspace>& wcx) {
                              if (!saved) {
                                  tell_refusal(w, refused, base::Result<void>(std::unexpected(saved.error())), wcx);
                              } else {
                                  // The store's answer is the whole set of done chats and replaces
                                  // the window's copy, so nothing is merged by hand.
                                  w.settled = *saved;
                                  if (!marked.empty()) refresh_workspaces(w, wcx);
                              }
                              w.bridge.board.reset();
                              wcx.notify();
                          })
                  .has_value();
          if (!live || !saved) co_return;
          // The hooks run after the update of the root view has ended, once per marked chat.
          // Unmarking passes an empty list and so tells them nothing.
          if (const auto* hooks = app.try_global<ChatDoneHooks>(); hooks && hooks->marked_done)
              for (const auto& [workspace, chat] : marked) hooks->marked_done(app, workspace, chat);
      }).detach();
}

}  // namespace

void toggle_settled_chat(Workspace& root, std::int64_t workspace, std::int64_t chat, runtime::Context<Workspace>& cx) {
    // The direction comes from the window's copy of the done set, not from a fresh store read. The
    // workspace matters only for marking, since clearing a mark reaches no hook.
    if (root.settled.contains(chat)) {
        change_settled({}, {chat}, "Could not mark the chat not done", cx);
        return;
    }
    mark_chats_settled(root, {{workspace, chat}}, cx);
}

void mark_chats_settled(Workspace&, const std::vector<std::pair<std::int64_t, std::int64_t>>& chats,
                        runtime::Context<Workspace>& cx) {
    // All the chats go in one write with one outcome, so a refusal gives one message for the whole
    // list.
    change_settled(chats, {}, chats.size() == 1 ? "Could not mark the chat done" : "Could not mark the chats done", cx);
}

}  // namespace workspace
