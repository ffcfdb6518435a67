#pragma once

// The loaded chats of one workspace, and the application-wide hub that keeps
// them by workspace id. Both are written over the chat thread through a
// binding (ChatThreadBinding<Thread>) that tells how a thread is restored,
// saved and read for its status, and what its events mean; the program binds
// its chat thread, tests bind a small thread of their own.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/hub/chat_status.h"
#include "agent/hub/view_mode.h"
#include "agent/hub/workspace_info.h"
#include "agent/thread/chat_connection.h"
#include "base/error.h"
#include "base/log.h"
#include "base/utf8.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace agent {

// What a thread's event means to the chats of its workspace.
enum class ThreadEventKind : std::uint8_t {
    // The turn ended and the entries were saved.
    TurnSaved,
    // The chat got its `sessions` row.
    ChatStored,
    // The thread set one of its optional texts (its title among them).
    TextChanged,
    Other,
};

// Specialised for each thread type:
//   using Event = ...;                       the type the thread emits
//   static ThreadEventKind kind(const Event&);
//   static ThreadStatusView status(const Thread&, const runtime::App&);
//   static ThreadActivity activity(const Thread&, const runtime::App&);   as `status` says, cheaply
//   using Stored = ...;                      what is read of a stored chat
//   static void save_entries(Thread&, runtime::Context<Thread>&);   at once: the program quits
//   static base::Result<Stored> read(const store::StoreHandle&, const store::Session&);   blocking
//   static runtime::Entity<Thread> restore(runtime::App&, const store::StoreHandle&, const WorkspaceInfo&,
//                                          store::Session, Stored);
// and, for the chats started in the background:
//   static std::optional<std::int64_t> chat_id(const Thread&);   its stored row's id
//   // A new thread of the workspace with the default agent, its first turn
//   // started with the prompt (which stores the chat when it can).
//   static runtime::Entity<Thread> start_new(runtime::App&, BasicWorkspaceChats<Thread>&,
//                                            const std::string& title, const std::string& prompt);
template <class Thread>
struct ChatThreadBinding;

// A notice the workspace's chat panels show.
struct WorkspaceNotice {
    std::string title;
    std::string text;
    friend bool operator==(const WorkspaceNotice&, const WorkspaceNotice&) = default;
};

// A chat of the workspace that is being got ready before its agent can
// start (its folder prepared): what the workspace's chat lists show for it.
struct StartingChat {
    std::string title;
    std::string step;
    runtime::Instant since{};
    friend bool operator==(const StartingChat&, const StartingChat&) = default;
};

// The reply a watched chat gave: at most its first 400 characters.
struct ReplyEvent {
    std::string label;
    std::string reply;
    std::int64_t chat_id = 0;
    // The turn ended on an error (the agent could not start, the connection
    // broke): its text.
    std::optional<std::string> error = {};
};
// A chat's turn ended, or a thread changed one of its texts.
struct ChatsChanged {};

// How busy a workspace's chats are: chats running a turn (and one more while
// a chat is being got ready), chats whose question waits for the user, and
// chats marked as finished while the window was away.
struct ChatsSummary {
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
    std::uint64_t marked = 0;
    friend bool operator==(const ChatsSummary&, const ChatsSummary&) = default;
};

inline constexpr std::size_t reply_excerpt_chars = 400;

// A workspace keeps at most this many chats loaded, beyond those that may
// not be let go.
inline constexpr std::size_t loaded_chat_limit = 24;

// The key of a workspace's connection: the agent id, with "#" and the
// account when the chat names one (the account as the chat holds it, not
// trimmed or folded). What comes before the first "#" is always the agent.
inline std::string connection_key(std::string_view agent_id, std::string_view account) {
    if (account.empty()) return std::string(agent_id);
    return fmt::format("{}#{}", agent_id, account);
}

// The key of a parallel run's lane's connection: the agent and account's key
// with the lane's copy after a line feed, which no account holds, so that
// whatever reads the agent before the first "#" still finds it.
inline std::string lane_connection_key(std::string_view agent_id, std::string_view account,
                                       const std::filesystem::path& copy) {
    return fmt::format("{}#{}\n{}", agent_id, account, copy.string());
}

// Starts an agent program for a workspace's chats. The program's start-up
// installs the one that launches agents (live_connection_starter in
// agent/hub/workspace_chats.h); tests install their own.
struct ConnectionStarter {
    std::function<std::shared_ptr<ChatConnection>(runtime::App&, const store::StoreHandle&, const WorkspaceInfo&,
                                                  std::string_view agent_id, std::string_view account)>
        start;
};
QM_HOOK(agent, ConnectionStarter);

template <class Thread>
class BasicWorkspaceChats {
public:
    using Binding = ChatThreadBinding<Thread>;
    using Event = typename Binding::Event;
    using Cx = runtime::Context<BasicWorkspaceChats>;

    struct ChatSlot {
        runtime::Entity<Thread> thread;
        std::uint64_t last_used = 0;
        runtime::Subscription observing;
        runtime::Subscription events;
    };

    std::optional<std::int64_t> active;
    WorkspaceInfo info;
    std::vector<std::int64_t> finished;
    std::optional<WorkspaceNotice> notice;
    // At most one chat of the workspace is being got ready at a time.
    std::optional<StartingChat> starting;
    store::StoreHandle store;
    std::unordered_map<std::string, std::shared_ptr<ChatConnection>> connections;
    std::unordered_map<std::int64_t, ChatSlot> chats;
    std::unordered_map<std::int64_t, runtime::Subscription> reply_watches;
    // Background chats whose row the store has not taken yet, by a number of
    // their own: each is held here until its thread has made the row.
    struct UnstoredChat {
        runtime::Entity<Thread> thread;
        runtime::Subscription stored;
    };
    std::unordered_map<std::uint64_t, UnstoredChat> unstored;
    std::uint64_t unstored_counter = 0;
    std::unordered_set<std::int64_t> unseen;
    std::unordered_map<std::int64_t, std::int64_t> finished_at;
    std::uint64_t use_counter = 0;
    runtime::Subscription quit_hook;
    bool window_active = false;

    BasicWorkspaceChats(store::StoreHandle store_handle, WorkspaceInfo workspace)
        : info(std::move(workspace)), store(std::move(store_handle)) {}

    // Made with its quit step registered: at quit every loaded chat saves.
    static runtime::Entity<BasicWorkspaceChats> create(runtime::App& app, store::StoreHandle store,
                                                       WorkspaceInfo info) {
        return app.new_entity<BasicWorkspaceChats>([&](Cx& cx) {
            BasicWorkspaceChats chats(std::move(store), std::move(info));
            chats.quit_hook = app.on_quit([weak = cx.weak_entity()](runtime::App& a) {
                if (auto saved = save_all_at_quit(a, weak); !saved)
                    QM_WARN("saving the chats at quit failed: {}", saved.error());
            });
            return chats;
        });
    }

    // Every loaded chat saves its entries, and so does every background chat
    // still waiting for its row (its thread keeps what it can beside the
    // database). Fails when the chats are gone.
    [[nodiscard]] static base::Result<void> save_all_at_quit(runtime::App& app,
                                                             const runtime::WeakEntity<BasicWorkspaceChats>& weak) {
        auto saved = weak.update(app, [&](BasicWorkspaceChats& chats) {
            auto save = [&app](const runtime::Entity<Thread>& thread) {
                thread.update(app, [](Thread& t, runtime::Context<Thread>& tcx) { Binding::save_entries(t, tcx); });
            };
            for (auto& [id, slot] : chats.chats) save(slot.thread);
            for (auto& [key, waiting] : chats.unstored) save(waiting.thread);
        });
        if (!saved) return base::fail("The workspace's chats were closed before they could be saved.");
        return {};
    }

    // The loaded thread of a chat, which becomes the most recently used; none
    // when the chat is not loaded.
    runtime::Entity<Thread> find_loaded(std::int64_t chat_id) {
        auto slot = chats.find(chat_id);
        if (slot == chats.end()) return {};
        slot->second.last_used = ++use_counter;
        return slot->second.thread;
    }

    // A stored chat read beforehand becomes a loaded thread; when an opening
    // that finished first loaded it already, that thread stays and the read
    // is dropped.
    runtime::Entity<Thread> adopt_stored(Cx& cx, store::Session session, typename Binding::Stored stored) {
        if (auto loaded = find_loaded(session.id)) return loaded;
        const std::int64_t id = session.id;
        auto thread = Binding::restore(cx.app(), store, info, std::move(session), std::move(stored));
        insert(cx, id, thread);
        return thread;
    }

    // The chat's thread: the loaded one, else read from the store on the
    // background executor and restored on the UI thread; either becomes the
    // most recently used. Fails when the chat cannot be read, or when the
    // chats were closed meanwhile.
    static runtime::Task<base::Result<runtime::Entity<Thread>>> open_stored(
        runtime::App& app, runtime::WeakEntity<BasicWorkspaceChats> weak, store::Session session) {
        auto held = weak.update(app, [&](BasicWorkspaceChats& chats) {
            return std::pair{chats.find_loaded(session.id), chats.store};
        });
        if (!held) co_return base::fail(std::string(closed_message));
        if (held->first) co_return std::move(held->first);
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto reading =
            app.background().spawn([db = std::move(held->second), session]() { return Binding::read(db, session); });
        base::Result<typename Binding::Stored> stored = co_await std::move(reading);
        if (!stored) co_return std::unexpected(std::move(stored).error());
        auto adopted = weak.update(app, [&](BasicWorkspaceChats& chats, Cx& cx) {
            return chats.adopt_stored(cx, std::move(session), std::move(*stored));
        });
        if (!adopted) co_return base::fail(std::string(closed_message));
        co_return std::move(*adopted);
    }
    static constexpr std::string_view closed_message = "The workspace's chats were closed before the chat opened.";

    // Records a chat (or only stamps it when it is loaded). A new chat may
    // make the least recently used one go, so that every way in keeps the
    // limit of loaded chats.
    void insert(Cx& cx, std::int64_t chat_id, const runtime::Entity<Thread>& thread) {
        ++use_counter;
        if (auto slot = chats.find(chat_id); slot != chats.end()) {
            slot->second.last_used = use_counter;
            return;
        }
        ChatSlot slot;
        slot.thread = thread;
        slot.last_used = use_counter;
        // Holds the thread and the chats weakly: a notifying thread makes the
        // chats notify their own observers.
        slot.observing =
            cx.app().observe(thread, [chats = cx.weak_entity(), weak_thread = thread.downgrade()](runtime::App& app) {
                if (weak_thread.is_released()) return;
                if (auto self = chats.upgrade()) app.notify(self.entity_id());
            });
        slot.events =
            cx.template subscribe<Event>(thread, [chat_id](BasicWorkspaceChats& chats, const Event& event, Cx& ecx) {
                chats.on_thread_event(ecx, chat_id, Binding::kind(event));
            });
        chats.emplace(chat_id, std::move(slot));
        evict(cx.app());
    }

    // Lets go of the chat's loaded thread, whatever it does, so that the next
    // opening reads it from the store again: a chat that moved into its
    // agent's own program, or came back from it, has rows its old thread
    // never saw. The stored chat stays.
    void forget_thread(Cx& cx, std::int64_t chat_id) {
        const bool held = chats.erase(chat_id) > 0;
        reply_watches.erase(chat_id);
        unseen.erase(chat_id);
        std::erase(finished, chat_id);
        if (held) cx.emit(ChatsChanged{});
    }

    // Lets go of the least recently used chats while more than the limit are
    // loaded. A chat that works, waits for an answer, holds queued prompts,
    // finished unseen while the window was inactive or was used last is kept;
    // letting go only drops this handle, the chat stays stored.
    void evict(const runtime::App& app) {
        while (chats.size() > loaded_chat_limit) {
            auto oldest = chats.end();
            for (auto it = chats.begin(); it != chats.end(); ++it) {
                if (!may_evict(app, it->first, it->second)) continue;
                if (oldest == chats.end() || it->second.last_used < oldest->second.last_used) oldest = it;
            }
            if (oldest == chats.end()) return;
            chats.erase(oldest);
        }
    }

    bool may_evict(const runtime::App& app, std::int64_t chat_id, const ChatSlot& slot) const {
        if (slot.last_used == use_counter) return false;
        ThreadStatusView status = Binding::status(slot.thread.read(app), app);
        // Letting go of a chat with unsent queued prompts, or with entries
        // its retries have not written yet, would lose them.
        if (status.running || status.newest_question || status.holds_queued_prompts || status.unsaved) return false;
        return std::find(finished.begin(), finished.end(), chat_id) == finished.end();
    }

    // The running program the workspace's chats of that agent and account
    // share; a stopped one is replaced, and chats that still hold it keep
    // seeing its stop text. A failed start stays in the table (every chat of
    // the key gets the same failure) until it is stopped. None only while no
    // starter is installed or the starter knows no such agent.
    std::shared_ptr<ChatConnection> connection(runtime::App& app, std::string_view agent_id, std::string_view account) {
        const std::string key = connection_key(agent_id, account);
        if (auto held = connections.find(key);
            held != connections.end() && held->second && !held->second->exit_message())
            return held->second;
        const auto* starter = app.try_global<ConnectionStarter>();
        if (!starter || !starter->start) return nullptr;
        auto started = starter->start(app, store, info, agent_id, account);
        if (started) connections.insert_or_assign(key, started);
        return started;
    }

    // The running program of a parallel run's lane: started for the lane's
    // copy alone (its working folder and the program's tool server are the
    // copy's, and none of the workspace's further folders), shared by no
    // chat of the workspace's own folders.
    std::shared_ptr<ChatConnection> lane_connection(runtime::App& app, std::string_view agent_id,
                                                    std::string_view account, const std::filesystem::path& copy) {
        const std::string key = lane_connection_key(agent_id, account, copy);
        if (auto held = connections.find(key);
            held != connections.end() && held->second && !held->second->exit_message())
            return held->second;
        const auto* starter = app.try_global<ConnectionStarter>();
        if (!starter || !starter->start) return nullptr;
        WorkspaceInfo lane = info;
        lane.path = copy;
        lane.path_flag = 0;
        lane.folders.clear();
        lane.empty = false;
        auto started = starter->start(app, store, lane, agent_id, account);
        if (started) connections.insert_or_assign(key, started);
        return started;
    }

    // The lane's copy is gone: every program started for it is stopped with
    // the sentence, and forgotten.
    void end_lane_connections(const std::filesystem::path& copy, const std::string& sentence) {
        const std::string tail = "\n" + copy.string();
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->first.ends_with(tail) && it->first.find('\n') == it->first.size() - tail.size()) {
                if (it->second) it->second->shut_down(sentence);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    void on_thread_event(Cx& cx, std::int64_t chat_id, ThreadEventKind kind) {
        if (kind == ThreadEventKind::TurnSaved) {
            finished_at[chat_id] =
                std::chrono::duration_cast<std::chrono::milliseconds>(cx.app().system_now().time_since_epoch()).count();
            if (!window_active && std::find(finished.begin(), finished.end(), chat_id) == finished.end())
                finished.push_back(chat_id);
            if (!(window_active && active == chat_id)) unseen.insert(chat_id);
        } else if (kind != ThreadEventKind::TextChanged) {
            return;
        }
        cx.emit(ChatsChanged{});
        cx.notify();
    }

    // The user has dealt with the chat (marked it done): its finished turn
    // is no longer news. A turn that ends later is.
    void mark_seen(Cx& cx, std::int64_t chat_id) {
        const bool was_unseen = unseen.erase(chat_id) > 0;
        const bool was_finished = std::erase(finished, chat_id) > 0;
        if (was_unseen || was_finished) cx.notify();
    }

    void set_active(Cx& cx, std::optional<std::int64_t> chat_id) {
        active = chat_id;
        if (chat_id && window_active && unseen.erase(*chat_id)) cx.notify();
    }

    // Hands out the chats that finished while the window was inactive.
    std::vector<std::int64_t> set_window_active(Cx& cx, bool on) {
        window_active = on;
        if (!on) return {};
        if (active && unseen.erase(*active)) cx.notify();
        if (finished.empty()) return {};
        cx.notify();
        return std::exchange(finished, {});
    }

    void set_notice(Cx& cx, std::optional<WorkspaceNotice> next) {
        notice = std::move(next);
        cx.notify();
    }

    void set_starting(Cx& cx, std::optional<StartingChat> next) {
        starting = std::move(next);
        cx.notify();
    }

    std::optional<ChatStatus> chat_status(const runtime::App& app, std::int64_t chat_id) const {
        auto slot = chats.find(chat_id);
        if (slot == chats.end()) return std::nullopt;
        const Thread& thread = slot->second.thread.read(app);
        return status_of(chat_id, Binding::status(thread, app), unseen.contains(chat_id));
    }

    ChatsSummary summary(const runtime::App& app) const {
        ChatsSummary out{.running = starting ? 1u : 0u, .waiting = 0, .marked = finished.size()};
        for (const auto& [id, slot] : chats) {
            const ThreadStatusView status = Binding::status(slot.thread.read(app), app);
            if (status.running) ++out.running;
            if (status.newest_question) ++out.waiting;
        }
        return out;
    }

    // In the map's own order.
    std::vector<ChatStatus> chat_statuses(const runtime::App& app) const {
        std::vector<ChatStatus> out;
        for (const auto& [id, slot] : chats) {
            if (out.empty()) out.reserve(4);
            if (auto status = chat_status(app, id)) out.push_back(std::move(*status));
        }
        return out;
    }

    // Starts a new chat with the prompt, shown in no panel; its id, or none
    // when the chat has no row yet (see below) or could not be started. Its
    // first reply comes as the chats' reply event, labelled with the title.
    std::optional<std::int64_t> start_background_chat(Cx& cx, const std::string& title, const std::string& prompt) {
        std::optional<std::int64_t> made;
        (void)start_background_chat(cx, title, prompt, [&made](std::int64_t chat_id, Cx&) { made = chat_id; });
        return made;
    }

    enum class BackgroundStart {
        Stored,
        // The store refused the chat's row for now (a lock on the database):
        // the turn goes on, and the row is made once the store takes it.
        Unstored,
        NotMade,
    };
    using BackgroundStored = std::function<void(std::int64_t chat_id, Cx& cx)>;
    // As above, for a caller that must learn the chat's id even when its row
    // is made later: `stored` hears it once the chat has its row, at once or
    // when its thread made it; the chat is kept and watched from then on.
    BackgroundStart start_background_chat(Cx& cx, const std::string& title, const std::string& prompt,
                                          BackgroundStored stored) {
        runtime::Entity<Thread> thread = Binding::start_new(cx.app(), *this, title, prompt);
        const Thread& started = thread.read(cx.app());
        if (std::optional<std::int64_t> chat_id = Binding::chat_id(started)) {
            keep_background_chat(cx, title, *chat_id, thread);
            if (stored) stored(*chat_id, cx);
            return BackgroundStart::Stored;
        }
        const ThreadStatusView status = Binding::status(started, cx.app());
        if (!status.running && !status.unsaved) return BackgroundStart::NotMade;
        const std::uint64_t key = ++unstored_counter;
        auto on_stored = [key, title, stored = std::move(stored), weak_thread = thread.downgrade()](
                             BasicWorkspaceChats& chats, const Event& event, Cx& scx) {
            if (Binding::kind(event) != ThreadEventKind::ChatStored) return;
            auto thread_now = weak_thread.upgrade();
            const std::optional<std::int64_t> chat_id =
                thread_now ? Binding::chat_id(thread_now.read(scx.app())) : std::nullopt;
            if (!chat_id || !chats.unstored.contains(key)) return;
            chats.keep_background_chat(scx, title, *chat_id, thread_now);
            if (stored) stored(*chat_id, scx);
            // Its own subscription is running: it goes once this call is over.
            scx.defer([weak = scx.weak_entity(), key](runtime::App& app) {
                (void)weak.update(app, [&](BasicWorkspaceChats& chats) { chats.unstored.erase(key); });
            });
        };
        runtime::Subscription watch = cx.template subscribe<Event>(thread, std::move(on_stored));
        unstored.emplace(key, UnstoredChat{std::move(thread), std::move(watch)});
        return BackgroundStart::Unstored;
    }

    void keep_background_chat(Cx& cx, const std::string& title, std::int64_t chat_id,
                              const runtime::Entity<Thread>& thread) {
        insert(cx, chat_id, thread);
        watch_reply(cx, title, chat_id, thread);
        cx.emit(ChatsChanged{});
    }

    // Emits the chat's reply once its next turn has ended and been saved.
    void watch_reply(Cx& cx, std::string label, std::int64_t chat_id, const runtime::Entity<Thread>& thread) {
        auto fired = std::make_shared<bool>(false);
        reply_watches[chat_id] = cx.template subscribe<Event>(
            thread, [label = std::move(label), chat_id, fired, weak_thread = thread.downgrade()](
                        BasicWorkspaceChats&, const Event& event, Cx& wcx) {
                if (*fired || Binding::kind(event) != ThreadEventKind::TurnSaved) return;
                *fired = true;
                std::string reply;
                std::optional<std::string> error;
                if (auto thread_now = weak_thread.upgrade()) {
                    const auto* entries = Binding::status(thread_now.read(wcx.app()), wcx.app()).entries;
                    if (entries) {
                        reply = base::first_chars(last_agent_message(*entries).value_or(std::string_view()),
                                                  reply_excerpt_chars);
                        error = ending_error(*entries);
                    }
                }
                wcx.emit(ReplyEvent{label, std::move(reply), chat_id, std::move(error)});
                wcx.defer([weak = wcx.weak_entity(), chat_id](runtime::App& app) {
                    // The chats may be gone by then; nothing is left to drop.
                    (void)weak.update(app, [&](BasicWorkspaceChats& chats) { chats.reply_watches.erase(chat_id); });
                });
            });
    }
};

// The application-wide map from workspace id to its chats. It keeps them
// alive, with all their loaded chats, until the workspace is removed.
template <class Thread>
struct BasicChatHub {
    using Chats = BasicWorkspaceChats<Thread>;
    std::unordered_map<std::int64_t, runtime::Entity<Chats>> by_workspace;

    // The chats the hub keeps for the workspace; never creates the hub.
    static runtime::Entity<Chats> find_chat(const runtime::App& app, std::int64_t workspace_id) {
        const auto* hub = app.try_global<BasicChatHub>();
        if (!hub) return {};
        auto found = hub->by_workspace.find(workspace_id);
        return found == hub->by_workspace.end() ? runtime::Entity<Chats>{} : found->second;
    }

    // The workspace's chats, made and registered on first use. An existing
    // entity keeps its description; callers with a newer record refresh it.
    static runtime::Entity<Chats> workspace_chats_for(runtime::App& app, const store::StoreHandle& store,
                                                      const store::Project& project) {
        if (auto found = find_chat(app, project.id)) return found;
        auto chats = Chats::create(app, store, WorkspaceInfo::from_workspace(project));
        if (!app.has_global<BasicChatHub>()) app.set_global(BasicChatHub{});
        app.update_global<BasicChatHub>(
            [&](BasicChatHub& hub) { hub.by_workspace.insert_or_assign(project.id, chats); });
        return chats;
    }

    // The name the schedules and the other services of the hub reach it by.
    static runtime::Entity<Chats> chats_of_project(runtime::App& app, const store::StoreHandle& store,
                                                   const store::Project& project) {
        return workspace_chats_for(app, store, project);
    }

    static void remove_workspace(runtime::App& app, std::int64_t workspace_id) {
        if (!app.has_global<BasicChatHub>()) return;
        app.update_global<BasicChatHub>([&](BasicChatHub& hub) { hub.by_workspace.erase(workspace_id); });
    }

    // Every entry, in no order.
    static std::vector<std::pair<std::int64_t, runtime::Entity<Chats>>> all(const runtime::App& app) {
        std::vector<std::pair<std::int64_t, runtime::Entity<Chats>>> out;
        if (const auto* hub = app.try_global<BasicChatHub>())
            for (const auto& [id, chats] : hub->by_workspace) out.emplace_back(id, chats);
        return out;
    }
};

// What a new chat panel takes from the hub: the chat view mode loaded once
// per run, the workspace's chats (made on first use) with their description
// refreshed from the caller's record, and the panel's own description.
template <class Thread>
struct PanelWorkspace {
    runtime::Entity<BasicWorkspaceChats<Thread>> chats;
    WorkspaceInfo workspace;
};

template <class Thread>
PanelWorkspace<Thread> prepare_panel_workspace(runtime::App& app, const store::StoreHandle& store,
                                               const store::Project& project) {
    load_view_mode(app, store);
    auto chats = BasicChatHub<Thread>::workspace_chats_for(app, store, project);
    WorkspaceInfo info = WorkspaceInfo::from_workspace(project);
    chats.update(app, [&](BasicWorkspaceChats<Thread>& c) { c.info = info; });
    return PanelWorkspace<Thread>{std::move(chats), std::move(info)};
}

}  // namespace agent
