/*
 * Joins the program's chat thread to the generic chat hub: it builds the services, agent and spec
 * a thread needs, finds or starts the agent program it talks to, and reports its events and status
 * back to the hub. New and restored chats take the same path, from a WorkspaceInfo through
 * chat_spec_of to a ChatThread that gets its services from chat_services. Those services lead back
 * here, because their default hooks look up connections through the hub when they are called.
 */
#include "agent/hub/workspace_chats.h"

#include "agent/connection/agent_options.h"
#include "agent/connection/connection.h"
#include "agent/hub/own_files.h"
#include "agent/records/permission_request.h"
#include "agent/setup/installed.h"
#include "agent/thread/live_connection.h"

namespace agent {

namespace {

// The agent's running programs that every workspace's chats hold.
std::vector<std::shared_ptr<ChatConnection>> agent_connections(std::string_view agent_id, const runtime::App& app) {
    std::vector<std::shared_ptr<ChatConnection>> links;
    const std::string plain(agent_id);
    // Connections are keyed by the agent id alone or by the id, "#" and an account. Matching with
    // the "#" keeps longer ids out: for "abc", the keys "abc" and "abc#work" match but "abcd" does
    // not.
    const std::string with_account = plain + "#";
    for (const auto& [id, chats] : ChatHub::all(app))
        for (const auto& [key, link] : chats.read(app).connections)
            if (key == plain || key.starts_with(with_account)) links.push_back(link);
    return links;
}

// Looks the workspace up by its id at the time of the call, so a thread whose workspace has no
// chats in the hub gets null instead of a program.
std::shared_ptr<ChatConnection> reconnect(const ChatThread& thread, runtime::App& app) {
    auto chats = ChatHub::find_chat(app, thread.spec().workspace_id);
    if (!chats) return nullptr;
    return chats.update(app, [&](WorkspaceChats& c) { return chat_connection(c, thread, app); });
}

}  // namespace

std::shared_ptr<ChatConnection> chat_connection(WorkspaceChats& chats, const ChatThread& thread, runtime::App& app) {
    // A lane's agent is started for its copy: its working folder and its
    // tool server are the copy's, never the workspace's.
    const ChatSpec& spec = thread.spec();
    // The folder is passed only for a lane, since it is what sets one copy's program apart from
    // another's under the same agent and account.
    return spec.lane ? chats.lane_connection(app, thread.agent_id(), thread.turn().account, spec.folder)
                     : chats.connection(app, thread.agent_id(), thread.turn().account);
}

ChatServices chat_services(const runtime::App& app, const store::StoreHandle& store) {
    const auto* global = app.try_global<ChatServicesGlobal>();
    // The application outlives its chats, so its own-files record may be read later.
    ChatServices services =
        global && global->make
            ? global->make(store)
            : ChatServices{.store = store,
                           .review_answers = nullptr,
                           .reviews = nullptr,
                           .helper_program = {},
                           .own_files = [&app](std::int64_t workspace_id) { return OwnFiles::get(app, workspace_id); },
                           .release_images = {}};
    // Runs for both branches above: a maker may set its own hooks, and whichever it leaves empty
    // gets the hub's lookup, as the fallback's do.
    if (!services.agent_connections) services.agent_connections = agent_connections;
    if (!services.connect) services.connect = reconnect;
    return services;
}

void end_lane(runtime::App& app, std::int64_t workspace_id, std::optional<std::int64_t> chat_id,
              const std::filesystem::path& copy, const std::string& sentence) {
    auto chats = ChatHub::find_chat(app, workspace_id);
    if (!chats) return;
    runtime::Entity<ChatThread> thread;
    // Without a chat id, or when the chat is not loaded, the thread stays empty and only the
    // connections are ended.
    if (chat_id) thread = chats.update(app, [&](WorkspaceChats& c) { return c.find_loaded(*chat_id); });
    // An ordinary chat under this id keeps its folder; only a lane's chat can lose a copy.
    if (thread && thread.read(app).spec().lane)
        thread.update(app,
                      [&](ChatThread& t, ChatThread::Cx& cx) { t.lose_copy(sentence, ChatThread::Told::InChat, cx); });
    // Outside the check above, because programs started for the copy must stop even when no loaded
    // chat was there to be told.
    chats.update(app, [&](WorkspaceChats& c) { c.end_lane_connections(copy, sentence); });
}

// The starter keeps its own copy of the environment and copies it into each plan, so it can be
// called any number of times. The helper program is asked for at each start, not when the starter
// is made, so it follows the services global of that moment.
ConnectionStarter live_connection_starter(LaunchEnvironment surroundings) {
    return ConnectionStarter{
        [surroundings = std::move(surroundings)](runtime::App& app, const store::StoreHandle& store,
                                                 const WorkspaceInfo& info, std::string_view agent_id,
                                                 std::string_view account) -> std::shared_ptr<ChatConnection> {
            const SupportedAgent* agent = supported_agent(agent_id);
            if (!agent) return nullptr;
            const WorkspaceFacts facts{info.path, info.empty, info.id, std::string(account)};
            WorkspaceStart plan = plan_workspace_start(store, *agent, facts, chat_services(app, store).helper_program);
            plan.surroundings = surroundings;
            return LiveConnection::start_for_workspace(app, *agent, plan);
        }};
}

ChatAgent chat_agent_of(const SupportedAgent& agent) { return ChatAgent::from(agent); }

ChatSpec chat_spec_of(const WorkspaceInfo& info) {
    ChatSpec spec;
    spec.name = info.name;
    spec.folder = info.path;
    // Only the paths go into the spec; the folders' flags are dropped here.
    for (const auto& [path, flag] : info.folders) spec.extra_folders.push_back(path);
    spec.workspace_id = info.id;
    spec.color = info.color_index;
    spec.no_folder = info.empty;
    spec.github_view = info.github;
    return spec;
}

// Picks the chat's working folder, builds the thread from the stored records, then applies what
// needs a live thread: a lost copy, the review link and the chosen options. The folder is settled
// on a copy of the workspace's info, so the caller's stays as it was.
runtime::Entity<ChatThread> restore_chat_thread(runtime::App& app, const store::StoreHandle& store,
                                                const WorkspaceInfo& info, store::Session session, StoredChat stored) {
    const SupportedAgent* row = supported_agent(session.agent_id);
    // Relies on the table of supported agents having at least one row.
    if (!row) row = &supported_agents().front();
    WorkspaceInfo workspace = info;
    // These two, like the review and the options below, are taken out before the session and the
    // stored chat are moved into the thread; reading them afterwards would find moved-from values.
    const std::optional<std::filesystem::path> lane_copy = stored.lane_copy;
    const bool folder_exists = stored.folder_exists;
    if (lane_copy) {
        // A lane's chat works in its copy or nowhere: never in the project.
        workspace.path = *lane_copy;
        workspace.path_flag = 0;
        workspace.folders.clear();
        // The copy is a real folder, so the spec must not say no_folder even when the workspace
        // itself is of the empty kind.
        workspace.empty = false;
    } else if (session.cwd && stored.folder_exists) {
        // When the session's folder is gone, the workspace's own path stays in place.
        workspace.path = *session.cwd;
        workspace.path_flag = 0;
    }
    ChatSpec spec = chat_spec_of(workspace);
    spec.lane = lane_copy.has_value();
    std::optional<store::PrReview> review = std::move(stored.review);
    const std::map<std::string, std::string> chosen = session.options;
    auto thread = ChatThread::from_stored(app, chat_services(app, store), std::move(spec), chat_agent_of(*row),
                                          std::move(session), std::move(stored));
    thread.update(app, [&](ChatThread& t, ChatThread::Cx& cx) {
        if (lane_copy && !folder_exists) t.lose_copy(lane_copy_gone(*lane_copy), ChatThread::Told::Later, cx);
        if (review) {
            t.link_review(review->id, cx);
            // The round still waits for this chat's answer.
            if (!review->finished && review->round > 0) t.expect_harvest(Harvest{HarvestKind::Review, review->id}, cx);
        }
        t.apply_chosen(chosen, cx);
    });
    return thread;
}

runtime::Entity<ChatThread> ChatThreadBinding<ChatThread>::start_new(runtime::App& app, WorkspaceChats& chats,
                                                                     const std::string& title,
                                                                     const std::string& prompt) {
    const SupportedAgent& agent = default_agent(chats.store);
    auto thread =
        ChatThread::create(app, chat_services(app, chats.store), chat_spec_of(chats.info), chat_agent_of(agent));
    // The empty account gives the agent's plain connection, not one of a named account.
    std::shared_ptr<ChatConnection> link = chats.connection(app, agent.id, "");
    // No agent program to start: the chat is never stored, and the caller
    // learns it could not be made.
    if (!link) return thread;
    thread.update(app, [&](ChatThread& t, ChatThread::Cx& cx) {
        QueuedPrompt message;
        message.text = prompt;
        message.title = title;
        message.content = {text_block(prompt)};
        t.start_turn(std::move(message), std::move(link), cx);
    });
    return thread;
}

// Narrows the thread's events to the kinds the hub tells apart; an event that is none of the three
// tested here becomes Other.
ThreadEventKind ChatThreadBinding<ChatThread>::kind(const Event& event) {
    if (std::holds_alternative<thread_event::TurnEnded>(event)) return ThreadEventKind::TurnSaved;
    if (std::holds_alternative<thread_event::SessionRowCreated>(event)) return ThreadEventKind::ChatStored;
    if (std::holds_alternative<thread_event::TitleChanged>(event)) return ThreadEventKind::TextChanged;
    return ThreadEventKind::Other;
}

ThreadStatusView ChatThreadBinding<ChatThread>::status(const ChatThread& thread, const runtime::App& app) {
    ThreadStatusView view;
    auto waiting = thread.pending_questions(app);
    // The last pending question counts as the newest, so this rests on the thread listing them
    // oldest first.
    if (!waiting.empty()) view.newest_question = waiting.back().read(app).title;
    view.running = thread.busy();
    if (thread.in_turn()) view.current_step = thread.current_activity();
    // Points into the thread instead of copying, so the view must not be kept longer than the
    // thread.
    view.entries = &thread.entries();
    view.title = thread.title();
    view.agent_id = thread.agent_id();
    view.holds_queued_prompts = !thread.queue().empty();
    view.unsaved = thread.unsaved().has_value();
    // The closing lines are filled only for a chat at rest: while it runs or a question waits, the
    // summary, the stopped line and the told line stay unset.
    if (!view.running && !view.newest_question) view.reply_summary = thread.reply_summary();
    if (!view.running && !view.newest_question) {
        if (auto line = thread.stopped_line()) view.stopped = std::string(*line);
        if (auto line = thread.told_line()) view.told = std::string(*line);
    }
    return view;
}

}  // namespace agent
