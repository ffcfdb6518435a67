#include "agent/thread/chat_thread.h"

#include "agent/setup/cline.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "agent/connection/agent_session.h"
#include "agent/notes/notes.h"
#include "agent/records/chat_facts.h"
#include "agent/thread/kept_chats.h"
#include "agent/thread/text_rules.h"
#include "agent/thread/thread_tasks.h"
#include "base/text.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/path_text.h"
#include "runtime/thread_lane.h"
#include "store/parallel.h"

namespace agent {

// ----- ChatSpec

ChatSpec ChatSpec::from_project(const store::Project& project) {
    ChatSpec spec;
    spec.name = project.name;
    spec.folder = project.path;
    spec.extra_folders = project.folders;
    spec.workspace_id = project.id;
    if (project.color) {
        spec.color = *project.color % 10;
    } else {
        // The unsigned magnitude keeps the smallest id from overflowing.
        const std::uint64_t magnitude =
            project.id < 0 ? 0 - static_cast<std::uint64_t>(project.id) : static_cast<std::uint64_t>(project.id);
        spec.color = (magnitude - 1) % 10;
    }
    spec.no_folder = project.kind == store::ProjectKind::Empty;
    spec.github_view = project.kind == store::ProjectKind::Github;
    return spec;
}

WorkspaceContext ChatSpec::workspace() const {
    WorkspaceContext workspace;
    workspace.main.path = folder;
    for (const auto& extra : extra_folders) workspace.further.push_back(WorkspaceFolder{extra, 1});
    workspace.scratch = no_folder;
    workspace.github_copy = github_view;
    return workspace;
}

ChatAgent ChatAgent::from(const SupportedAgent& agent) {
    std::optional<std::string> package;
    if (const auto* npx = std::get_if<NpxLaunch>(&agent.launch)) package = std::string(npx->package);
    return ChatAgent{
        AgentInfo{std::string(agent.id), std::string(agent.name), std::string(agent.sign_in_hint), agent.no_images},
        agent.no_resume, std::move(package)};
}

// ----- Helpers

std::vector<AgentOption> starting_options(const store::StoreHandle& store, std::string_view agent_id,
                                          const LaunchEnvironment& surroundings) {
    std::vector<AgentOption> options =
        apply_chosen_options(load_agent_options(store, agent_id), agent_preferences(store, agent_id));
    if (agent_id == "cline")
        cline_provider(options, saved_provider_choice(agent_preferences(store, "cline")), surroundings);
    return options;
}

namespace {

bool tool_open(const ToolEntry& tool) {
    return tool.status == ToolStatus::Pending || tool.status == ToolStatus::Running;
}

}  // namespace

std::string tool_display_title(std::string_view title) {
    if (!title.starts_with("mcp__")) return std::string(title);
    std::string_view rest = title.substr(5);
    const std::size_t split = rest.find("__");
    if (split == std::string_view::npos) return std::string(title);
    std::string tool(rest.substr(split + 2));
    std::replace(tool.begin(), tool.end(), '_', ' ');
    return fmt::format("{} · {}", rest.substr(0, split), tool);
}

std::optional<std::string> activity_label(const std::vector<ThreadEntry>& entries) {
    // A server's tool reads as the tool first, as its row does.
    auto label = [](const ToolEntry& tool) {
        const std::string_view title = tool.title;
        if (!title.starts_with("mcp__")) return std::string(title);
        const std::string_view rest = title.substr(5);
        const std::size_t split = rest.find("__");
        if (split == std::string_view::npos) return std::string(title);
        std::string name(rest.substr(split + 2));
        std::replace(name.begin(), name.end(), '_', ' ');
        return fmt::format("{} \u00b7 {}", name, rest.substr(0, split));
    };
    for (std::size_t i = entries.size(); i > 0; --i) {
        if (std::holds_alternative<UserMessage>(entries[i - 1])) break;
        const auto* call = std::get_if<ToolCallEntry>(&entries[i - 1]);
        if (!call || !tool_open(call->tool)) continue;
        for (auto child = call->tool.children.rbegin(); child != call->tool.children.rend(); ++child)
            if (tool_open(*child)) return fmt::format("{} \u203a {}", label(call->tool), label(*child));
        return label(call->tool);
    }
    if (entries.empty()) return std::nullopt;
    if (std::holds_alternative<ThoughtEntry>(entries.back())) return std::string("Thinking");
    if (std::holds_alternative<AgentMessageEntry>(entries.back())) return std::string("Writing");
    return std::nullopt;
}

std::shared_ptr<ReviewCard> load_review_card(const store::StoreHandle& store, std::int64_t review_id) {
    auto card = std::make_shared<ReviewCard>(review_id);
    auto review = store::get_review(store, review_id);
    if (!review || !*review) return card;
    ReviewCardData data;
    data.review = std::move(**review);
    if (auto findings = store::findings_of_review(store, review_id)) data.findings = std::move(*findings);
    const store::PullKey pull{data.review.host, data.review.owner, data.review.repo, data.review.number};
    if (auto previous = store::previous_review(store, pull, data.review.id); previous && *previous) {
        if (auto earlier = store::findings_of_review(store, (*previous)->id)) {
            for (const store::PrFinding& finding : *earlier)
                data.previous_statuses.emplace_back(finding.label, finding.status);
        }
    }
    card->set_data(std::move(data));
    return card;
}

base::Result<StoredChat> read_stored_chat(const store::StoreHandle& store, const store::Session& row) {
    StoredChat chat;
    chat.entries = QM_TRY_CONTEXT(load_entries(store, row.id,
                                               [&](std::int64_t review_id) -> std::optional<ReviewEntry> {
                                                   return ReviewEntry{review_id, load_review_card(store, review_id)};
                                               }),
                                  fmt::format("The messages of the chat \u201c{}\u201d could not be read.", row.title));
    if (auto usage = store::session_usage(store, row.id); !usage)
        QM_THREAD_WARN("reading the chat's usage failed: {}", usage.error().with_causes());
    else
        chat.usage = std::move(*usage);
    if (auto review = store::review_of_session(store, row.id); !review)
        QM_THREAD_WARN("reading the chat's review round failed: {}", review.error().with_causes());
    else
        chat.review = std::move(*review);
    // The lane's record wins over the row: a chat that went into its agent's
    // own program and came back is stored as a plain chat again.
    if (auto lane = store::lane_of_session(store, row.id); !lane)
        QM_THREAD_WARN("reading the chat's parallel lane failed: {}", lane.error().with_causes());
    else if (*lane)
        chat.lane_copy = std::filesystem::path((*lane)->worktree);
    if (!chat.lane_copy && row.kind == "parallel" && row.cwd) chat.lane_copy = std::filesystem::path(*row.cwd);
    const std::optional<std::filesystem::path> folder =
        chat.lane_copy ? chat.lane_copy : (row.cwd ? std::optional(std::filesystem::path(*row.cwd)) : std::nullopt);
    if (folder) {
        // Read on a shared worker, which never looks at a network drive: a
        // folder on one is taken as still there, as it most often is.
        const auto facts = platform::drive_at(*folder) ? std::nullopt : std::optional(platform::path_facts(*folder));
        chat.folder_exists = !facts || (*facts && S_ISDIR((*facts)->st_mode));
    }
    return chat;
}

std::string lane_copy_discarded(const std::filesystem::path& copy) {
    return fmt::format(
        "This agent's copy of the project ({}) was let go, so the agent does not work any more: it never works in "
        "the project itself. Start a new chat to go on.",
        platform::path_text(copy));
}

std::string lane_copy_gone(const std::filesystem::path& copy) {
    return fmt::format(
        "This agent's copy of the project ({}) is gone, so the agent does not work any more: it never works in the "
        "project itself. Start a new chat to go on.",
        platform::path_text(copy));
}

// ----- Making a thread

ChatThread::ChatThread(ChatServices services_in, ChatSpec spec_in, ChatAgent agent_in, Cx& cx)
    : m_agent(std::move(agent_in)),
      m_services(std::move(services_in)),
      m_spec(std::move(spec_in)),
      // On the store's writer lane: a write waiting out another process's
      // lock on the database holds no shared worker.
      m_writes(cx.app().background(),
               [store = m_services.store](runtime::detail::Job job) { store.writer_lane().post(std::move(job)); }) {
    m_options = starting_options(m_services.store, m_agent.info.id, m_services.launch_surroundings());
    // The row is stored as the lane's, with its copy as its folder.
    m_turn.parallel = m_spec.lane;
    m_last_update_at = cx.now();
    cx.on_release([](ChatThread& thread, runtime::App& app) { thread.on_release(app); });
}

runtime::Entity<ChatThread> ChatThread::create(runtime::App& app, ChatServices services, ChatSpec spec,
                                               ChatAgent agent) {
    return app.new_entity<ChatThread>(
        [&](Cx& cx) { return ChatThread(std::move(services), std::move(spec), std::move(agent), cx); });
}

runtime::Entity<ChatThread> ChatThread::from_stored(runtime::App& app, ChatServices services, ChatSpec spec,
                                                    ChatAgent agent, store::Session row, StoredChat stored) {
    return app.new_entity<ChatThread>([&](Cx& cx) {
        ChatThread thread(std::move(services), std::move(spec), std::move(agent), cx);
        thread.m_turn.entries = std::move(stored.entries);
        // The program that ran them is gone (it was killed, or the machine
        // went down): a call stored as still open ends as failed, as one
        // open when the connection is lost does.
        for (ThreadEntry& entry : thread.m_turn.entries)
            if (auto* call = std::get_if<ToolCallEntry>(&entry)) (void)close_open_calls(call->tool);
        thread.m_turn_changes.replaced_from(thread.m_turn.entries, 0);
        thread.m_saved.saved_count = thread.m_turn.entries.size();
        thread.m_saved.facts = row.facts;
        thread.m_stored_rows->saved = thread.m_saved;
        thread.m_handed = thread.m_turn.entries.size();
        thread.m_session_usage = std::move(stored.usage);
        thread.m_turn.account = row.account;
        thread.m_turn.stored_row = std::move(row);
        return thread;
    });
}

// ----- Reading

std::string ChatThread::title() const { return chat_title(m_turn); }

bool ChatThread::offers_force_stop(runtime::Instant now) const {
    const std::optional<runtime::Instant> asked = m_turn.state.stop_requested_at();
    return m_turn.state.in_turn() && asked && now - *asked >= std::chrono::seconds(3);
}

bool ChatThread::start_unanswered() const {
    if (!m_connection) return false;
    if (m_connection->ready().is_pending()) return true;
    // The steps after the handshake (a sign-in, opening or loading the
    // session, setting its mode and model) are the start as well: an agent
    // may wait there for good, on its tool servers or a sign-in.
    return !m_turn.agent_session_id && m_session_task.is_pending();
}

std::vector<runtime::Entity<PermissionRequest>> ChatThread::pending_questions(const runtime::App& app) const {
    std::vector<runtime::Entity<PermissionRequest>> pending;
    for (const auto& request : m_permission_requests)
        if (request.read(app).pending()) pending.push_back(request);
    return pending;
}

bool ChatThread::has_pending_question(const runtime::App& app) const {
    return std::ranges::any_of(m_permission_requests, [&](const auto& request) { return request.read(app).pending(); });
}

std::vector<std::pair<std::size_t, const ToolEntry*>> ChatThread::agent_calls() const {
    const auto& entries = m_turn.entries;
    std::size_t from = 0;
    for (std::size_t i = entries.size(); i > 0; --i) {
        if (std::holds_alternative<UserMessage>(entries[i - 1])) {
            from = i;
            break;
        }
    }
    std::vector<std::pair<std::size_t, const ToolEntry*>> calls;
    for (std::size_t i = from; i < entries.size(); ++i) {
        const auto* call = std::get_if<ToolCallEntry>(&entries[i]);
        if (!call) continue;
        const ToolEntry& tool = call->tool;
        if (!tool.children.empty() || !tool.agent_text.empty() || (tool.kind == ToolKind::Think && tool_open(tool)) ||
            tool.title == "spawnAgent")
            calls.emplace_back(i, &tool);
    }
    return calls;
}

std::optional<std::string> ChatThread::current_activity() const {
    if (!m_turn.state.in_turn()) return std::nullopt;
    return activity_label(m_turn.entries);
}

const std::optional<std::string>& ChatThread::reply_summary() const {
    std::size_t entry = m_turn.entries.size();
    const AgentMessageEntry* last = nullptr;
    while (entry > 0 && !last) last = std::get_if<AgentMessageEntry>(&m_turn.entries[--entry]);
    const std::size_t length = last ? last->text.size() : 0;
    ReplySummary& kept = m_reply_summary;
    if (!kept.made || kept.revision != m_revision || kept.entry != entry || kept.length != length) {
        kept = ReplySummary{m_revision, entry, length, last ? std::optional(summary_line(last->text)) : std::nullopt,
                            true};
    }
    return kept.line;
}

bool ChatThread::can_steer() const {
    if (phase() != TurnPhase::Running && phase() != TurnPhase::AgentTurn) return false;
    if (!m_turn.agent_session_id || !m_connection) return false;
    runtime::SharedTask<ReadyValue> ready = m_connection->ready();
    const ReadyValue* value = ready.peek();
    return value && value->has_value() && (**value)->steering;
}

std::optional<std::pair<std::string, std::string>> ChatThread::handover() const {
    std::optional<std::string> note = takeover_note(m_turn.entries, m_agent.info.display_name, title());
    if (!note) return std::nullopt;
    std::string heading = "Terminal session";
    for (const ThreadEntry& entry : m_turn.entries) {
        const auto* user = std::get_if<UserMessage>(&entry);
        if (!user || user->text.empty()) continue;
        std::string_view line = user->text;
        if (const std::size_t feed = line.find('\n'); feed != std::string_view::npos) {
            line = line.substr(0, feed);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        heading = std::string(line);
        break;
    }
    return std::pair{std::move(*note), std::move(heading)};
}

// ----- What the chat is for

void ChatThread::set_pending_note(std::string note, Cx& cx) {
    m_turn.pending_note = std::move(note);
    changed(cx);
}

void ChatThread::link_review(std::int64_t review_id, Cx& cx) {
    m_turn.review_link = review_id;
    changed(cx);
}

void ChatThread::expect_harvest(Harvest harvest, Cx& cx) {
    m_turn.harvest = harvest;
    changed(cx);
}

void ChatThread::let_turn_commands_pass(Cx& cx) {
    m_turn.turn_commands_pass = true;
    changed(cx);
}

void ChatThread::let_turn_own_tools_pass(Cx& cx) {
    m_turn.turn_own_tools_pass = true;
    changed(cx);
}

void ChatThread::allow_artifact_work(bool own_tools, std::optional<std::filesystem::path> edit_folder, Cx& cx) {
    if (own_tools) m_own_tools_pass = true;
    if (edit_folder) m_edit_folder = std::move(edit_folder);
    changed(cx);
}

void ChatThread::lose_copy(std::string sentence, Told told, Cx& cx) {
    if (!QM_ASSERT(m_spec.lane)) return;
    const bool first = !m_copy_gone;
    m_copy_gone = sentence;
    m_queue.clear();
    // The lane's agent was started for the copy alone; nothing else holds it.
    let_go_of_agent(cx);
    m_turn_task.reset();
    close_open_tool_calls(cx);
    const bool signing_in = std::exchange(m_sign_in, std::nullopt).has_value();
    const bool in_turn = m_turn.state.in_turn();
    if (phase() == TurnPhase::AgentTurn)
        end_agent_turn_in_place(cx, "Stopped.");
    else if (in_turn)
        end_turn(TurnResult(StopReason::Cancelled), cx);
    ThreadTurnHost host(*this, cx);
    if (told == Told::InChat && first) {
        // The work it cut was stopped by the user's discard: told as stopped.
        if (in_turn || signing_in)
            push_stop_line(m_turn, host, std::move(sentence));
        else
            host.push_entry(notice(std::move(sentence), false));
        save_entries(cx);
    }
    if (signing_in && !in_turn) host.turn_finished();
    changed(cx);
}

void ChatThread::apply_chosen(const std::map<std::string, std::string>& chosen, Cx& cx) {
    m_options = apply_chosen_options(std::move(m_options), chosen);
    changed(cx);
}

void ChatThread::take_workspace(const ChatSpec& before, ChatSpec after, Cx& cx) {
    // A chat counts as started once its first prompt went; a new chat opens
    // its session at once, before anything is typed, and must still learn a
    // folder added meanwhile.
    const bool prompted = !m_turn.entries.empty() || !m_turn.state.idle() || m_turn.stored_row;
    // A lane works in its copy whatever the workspace's folders become.
    if (m_spec.lane || prompted || m_spec.folder.lexically_normal() != before.folder.lexically_normal()) return;
    const bool folders_changed = after.folder != m_spec.folder || after.extra_folders != m_spec.extra_folders;
    m_spec = std::move(after);
    // A session opened with the old folders is let go: the first prompt
    // opens one that names them all.
    if (folders_changed && (m_turn.agent_session_id || !m_session_task.is_empty())) {
        m_turn.agent_session_id.reset();
        let_go_of_session_step(cx.entity_id());
    }
    changed(cx);
}

void ChatThread::show_title(std::string title, Cx& cx) {
    if (!m_turn.stored_row) return;
    m_turn.stored_row->title = std::move(title);
    changed(cx);
}

// ----- The transcript

void ChatThread::push_entry(ThreadEntry entry, Cx& cx) {
    m_turn.entries.push_back(std::move(entry));
    const std::size_t index = m_turn.entries.size() - 1;
    turn_entry_changed(index, true, cx);
    m_turn_changes.appended(m_turn.entries);
    m_trailing_run.appended(m_turn.entries);
    m_trailing_run.sync(m_turn.entries);
    const auto group = m_trailing_run.group(m_turn.entries, index);
    // The row that was last loses what only the last row draws (the working
    // line, its bottom room), so it is measured again with the new one; of
    // the group it joins only the first row changes, which draws the
    // group's header. The rows between stay as they were.
    // A group its second call forms folds every row of the run: all of
    // them are measured again, once.
    const bool formed =
        group && std::holds_alternative<ToolCallEntry>(m_turn.entries[index]) && m_trailing_run.tools() == 2;
    std::size_t first = index > 0 ? index - 1 : index;
    if (formed) first = std::min(first, group->first);
    cx.emit(TranscriptChange{transcript_change::Appended{.count = index + 1, .remeasure_from = first}});
    if (group && group->first < first) rows_changed(group->first, group->first + 1, cx);
    changed(cx);
}

void ChatThread::entry_updated(std::size_t index, Cx& cx) {
    turn_entry_changed(index, false, cx);
    m_turn_changes.changed(m_turn.entries, index);
    m_trailing_run.changed(m_turn.entries, index);
    m_trailing_run.sync(m_turn.entries);
    // The row and its group's first row, which draws the group's header.
    if (const auto group = m_trailing_run.group(m_turn.entries, index); group && group->first < index)
        rows_changed(group->first, group->first + 1, cx);
    rows_changed(index, index + 1, cx);
    changed(cx);
}

void ChatThread::rows_changed(std::size_t start, std::size_t end, Cx& cx) {
    cx.emit(TranscriptChange{transcript_change::Changed{.start = start, .end = end}});
}

void ChatThread::changed(Cx& cx) {
    ++m_revision;
    cx.notify();
}

void ChatThread::row_grew(std::size_t index, Cx& cx) {
    turn_entry_changed(index, false, cx);
    rows_changed(index, index + 1, cx);
    // Whoever shows more than the rows (a status, a preview) still hears of it.
    cx.notify();
}

EntryBatch ChatThread::settling_batch() {
    // Rows before the batch's first entry stay as the writer holds them,
    // and its settling covers them too.
    std::size_t first = std::max(m_handed, std::min(m_writer_current_to, m_turn.entries.size()));
    // A question's row says its answer, which it hears of after the answer
    // came: it is made again, with every row after it.
    for (std::size_t i = m_handed; i < first; ++i)
        if (std::holds_alternative<PermissionEntry>(m_turn.entries[i])) {
            first = i;
            break;
        }
    EntryBatch batch = entry_batch(m_turn.entries, first);
    m_handed = m_writer_current_to = batch.end;
    m_unsaved_from.reset();
    return batch;
}

void ChatThread::save_entries(Cx& cx) {
    if (!m_turn.stored_row || m_saved_at_quit) return;
    hand_to_writer(settling_batch(), cx);
}

void ChatThread::save_turn_so_far(Cx& cx) {
    if (!m_unsaved_from || !m_turn.stored_row || m_saved_at_quit) return;
    const std::size_t first = std::max(*m_unsaved_from, m_handed);
    m_unsaved_from.reset();
    EntryBatch batch = entry_batch(m_turn.entries, first, false);
    if (m_writer_current_to >= first) m_writer_current_to = batch.end;
    hand_to_writer(std::move(batch), cx);
}

void ChatThread::turn_entry_changed(std::size_t index, bool finished, Cx& cx) {
    // Outside a turn too: a settling save then hands this entry again.
    m_writer_current_to = std::min(m_writer_current_to, index);
    if (!m_turn.state.in_turn() || !m_turn.stored_row || m_saved_at_quit) return;
    m_unsaved_from = std::min(index, m_unsaved_from.value_or(index));
    if (finished) {
        save_turn_so_far(cx);
        return;
    }
    if (m_turn_save_task.is_pending()) return;
    m_turn_save_task = cx.spawn([](runtime::WeakEntity<ChatThread> weak, runtime::App& app) -> runtime::Task<void> {
        co_await app.background().timer(turn_save_interval);
        (void)weak.update(app, [](ChatThread& thread, Cx& tcx) { thread.save_turn_so_far(tcx); });
    });
}

namespace {

using WriteReport = std::pair<SavedEntries, std::optional<std::string>>;

WriteReport report_of(const StoredRows& rows, const base::Result<void>& written) {
    return {rows.saved, written ? std::nullopt : std::optional(written.error().with_causes())};
}

}  // namespace

void ChatThread::hand_to_writer(EntryBatch batch, Cx& cx) {
    m_handed_batches->hand_in(std::move(batch));
    // The first write to run takes every batch handed in by then.
    watch_write(m_writes.spawn([store = m_services.store, id = m_turn.stored_row->id, rows = m_stored_rows,
                                handed = m_handed_batches]() {
        return report_of(*rows, write_handed(store, id, *handed, *rows));
    }),
                cx);
}

void ChatThread::watch_write(runtime::Task<WriteReport> writing, Cx& cx) {
    // Detached: a thread that goes meanwhile has nobody to tell; its rows are
    // written all the same.
    cx.spawn([writing = std::move(writing)](runtime::WeakEntity<ChatThread> weak,
                                            runtime::App& app) mutable -> runtime::Task<void> {
          WriteReport report = co_await std::move(writing);
          (void)weak.update(app, [&](ChatThread& thread, Cx& tcx) {
              thread.write_done(std::move(report.first), std::move(report.second), tcx);
          });
      }).detach();
}

void ChatThread::write_done(SavedEntries saved, std::optional<std::string> failure, Cx& cx) {
    m_saved = std::move(saved);
    // Writes come back in the order they were handed in, and each one writes
    // whatever earlier ones left: the last one tells the store's state.
    const bool told = m_unsaved.has_value();
    m_unsaved = std::move(failure);
    if (m_unsaved) retry_later(cx);
    if (told != m_unsaved.has_value()) changed(cx);
}

void ChatThread::retry_later(Cx& cx) {
    if (m_save_retry_task.is_pending() || m_saved_at_quit) return;
    m_save_retry_task = cx.spawn([](runtime::WeakEntity<ChatThread> weak, runtime::App& app) -> runtime::Task<void> {
        co_await app.background().timer(save_retry_interval);
        (void)weak.update(app, [](ChatThread& thread, Cx& tcx) { thread.retry_save(tcx); });
    });
}

void ChatThread::make_row_later(NewChatRow row, Cx& cx) {
    // What the agent's session and the account are by now goes with it.
    if (m_turn.agent_session_id) row.acp_session_id = m_turn.agent_session_id;
    if (!m_turn.account.empty()) row.account = m_turn.account;
    m_unmade_row = row;
    auto making = m_writes.spawn([store = m_services.store, row = std::move(row), made = m_made_row]() {
        StoreTurnStore turn_store(store);
        base::Result<store::Session> session = store_chat_row(turn_store, row);
        // The quit may come before the answer lands; it finds the row here.
        if (session) *made = *session;
        return session;
    });
    cx.spawn([making = std::move(making)](runtime::WeakEntity<ChatThread> weak,
                                          runtime::App& app) mutable -> runtime::Task<void> {
          base::Result<store::Session> made = co_await std::move(making);
          (void)weak.update(app, [&](ChatThread& thread, Cx& tcx) { thread.row_made(std::move(made), tcx); });
      }).detach();
}

void ChatThread::row_refused(NewChatRow row, const base::Error& error, Cx& cx) {
    const bool told = m_unsaved.has_value();
    m_unmade_row = std::move(row);
    m_unsaved = fmt::format("the chat could not be made: {}", error.with_causes());
    retry_later(cx);
    if (!told) changed(cx);
}

void ChatThread::row_made(base::Result<store::Session> made, Cx& cx) {
    if (!made) {
        row_refused(*m_unmade_row, made.error(), cx);
        return;
    }
    const NewChatRow asked = *std::exchange(m_unmade_row, std::nullopt);
    m_turn.stored_row = std::move(*made);
    m_unsaved.reset();
    // The agent's session may have opened while the row was being made.
    if (m_turn.agent_session_id && m_turn.agent_session_id != asked.acp_session_id) {
        m_turn.stored_row->acp_session_id = m_turn.agent_session_id;
        (void)m_writes.spawn(
            [store = m_services.store, id = m_turn.stored_row->id, session = *m_turn.agent_session_id] {
                if (auto stored = store::set_acp_session_id(store, id, session); !stored)
                    QM_THREAD_WARN("storing the agent session id: {}", stored.error().with_causes());
            });
    }
    ThreadTurnHost(*this, cx).chat_stored(*m_turn.stored_row);
    save_entries(cx);
    changed(cx);
}

void ChatThread::retry_save(Cx& cx) {
    // Run by the retry task itself, which ends right after; the write's
    // answer schedules the next retry when it fails again.
    if (!m_turn.stored_row && m_unmade_row && !m_saved_at_quit) {
        make_row_later(*m_unmade_row, cx);
        return;
    }
    if (!m_unsaved || !m_turn.stored_row || m_saved_at_quit) return;
    watch_write(m_writes.spawn([store = m_services.store, id = m_turn.stored_row->id, rows = m_stored_rows]() {
        return report_of(*rows, write_unwritten(store, id, *rows));
    }),
                cx);
}

void ChatThread::hand_over_entries(Cx& cx) {
    if (!m_turn.stored_row) return;
    hand_to_writer(settling_batch(), cx);
    // The chat may be let go right after (its program shows it now), and
    // its own retries with it: what the store refuses meanwhile is tried
    // again by the lane itself until it is stored.
    store::write_in_background(cx.app(), m_services.store, "storing a chat handed to its agent's program",
                               [id = m_turn.stored_row->id, rows = m_stored_rows](const store::StoreHandle& s) {
                                   return write_unwritten(s, id, *rows);
                               });
}

void ChatThread::save_entries_now(Cx& cx) {
    if (!m_turn.stored_row) return;
    EntryBatch batch = settling_batch();
    // The quit's: on the lane, after every earlier write; refused at once
    // rather than waiting for the writer, and what is refused is kept
    // beside the database by the caller.
    m_handed_batches->hand_in(std::move(batch));
    WriteReport report = m_writes.finish_now([&] {
        m_handed_batches->take_into(*m_stored_rows);
        return report_of(*m_stored_rows, store::write_at_once(m_services.store, [&](const store::StoreHandle& s) {
            return write_unwritten(s, m_turn.stored_row->id, *m_stored_rows);
        }));
    });
    m_saved = std::move(report.first);
    const bool told = m_unsaved.has_value();
    m_unsaved = std::move(report.second);
    if (told != m_unsaved.has_value()) changed(cx);
}

void ChatThread::close_open_tool_calls(Cx& cx) {
    for (std::size_t i = 0; i < m_turn.entries.size(); ++i)
        if (auto* call = std::get_if<ToolCallEntry>(&m_turn.entries[i]); call && close_open_calls(call->tool))
            entry_updated(i, cx);
}

void ChatThread::save_at_quit(Cx& cx) {
    // Reached by the workspace's list and by the panel that shows it.
    if (m_saved_at_quit) return;
    close_open_tool_calls(cx);
    // The turn is left as it was, but a message the agent said nothing to
    // would read after the next start as one still waiting for its answer.
    const bool prompt_turn = phase() == TurnPhase::Starting || phase() == TurnPhase::Running;
    if (prompt_turn && !m_turn.entries.empty() && std::holds_alternative<UserMessage>(m_turn.entries.back()))
        push_entry(notice(unanswered_at_quit_notice(m_agent.info.display_name), false), cx);
    // The quit's deadline is shorter than the busy wait: what the store
    // refuses now is kept beside it for the next start instead.
    m_services.store.stop_waiting_for_locks();
    make_row_at_quit();
    save_entries_now(cx);
    if (m_unmade_row || m_unsaved) keep_unsaved_at_quit(cx.app());
    m_saved_at_quit = true;
}

void ChatThread::make_row_at_quit() {
    if (m_turn.stored_row || !m_unmade_row) return;
    NewChatRow row = *m_unmade_row;
    if (m_turn.agent_session_id) row.acp_session_id = m_turn.agent_session_id;
    if (!m_turn.account.empty()) row.account = m_turn.account;
    m_unmade_row = row;
    base::Result<store::Session> made =
        m_writes.finish_now([store = m_services.store, row = std::move(row), made = m_made_row] {
            if (*made) return base::Result<store::Session>(**made);
            return store::write_at_once(store, [&](const store::StoreHandle& s) {
                StoreTurnStore turn_store(s);
                return store_chat_row(turn_store, row);
            });
        });
    if (!made) return;
    m_turn.stored_row = std::move(*made);
    m_unmade_row.reset();
    m_unsaved.reset();
}

void ChatThread::keep_unsaved_at_quit(runtime::App& app) {
    KeptChat kept;
    if (m_turn.stored_row) {
        // Every write has run (the quit's own last): the rows' state is the UI thread's now.
        kept.chat = m_turn.stored_row->id;
        kept.changes = changes_due(*m_stored_rows);
        kept.facts = m_stored_rows->facts_due;
    } else {
        kept.new_chat = m_unmade_row;
        for (const auto& [index, entry] : entry_batch(m_turn.entries, 0).entries)
            if (auto row = stored_row(entry)) kept.changes.added.push_back(std::move(*row));
        kept.facts = facts_of(m_turn.entries);
    }
    if (kept.changes.empty() && !kept.facts && kept.chat) return;
    const base::Result<void> written = keep_chat(m_services.store, kept);
    if (!app.has_global<ChatsKeptAtQuit>()) app.set_global(ChatsKeptAtQuit{});
    app.update_global<ChatsKeptAtQuit>([&](ChatsKeptAtQuit& tally) {
        ++(written ? tally.kept : tally.lost);
        if (!written && !tally.failure)
            tally.failure = fmt::format("the chat \u201c{}\u201d: {}", title(), written.error().with_causes());
    });
    if (!written)
        QM_THREAD_WARN("keeping the chat \u201c{}\u201d for the next start failed: {}", title(),
                       written.error().with_causes());
    else
        QM_THREAD_INFO("the chat \u201c{}\u201d is kept beside the database until the store takes it", title());
}

void ChatThread::set_user_checkpoint(std::size_t index, std::string checkpoint, Cx& cx) {
    if (index >= m_turn.entries.size()) return;
    auto* user = std::get_if<UserMessage>(&m_turn.entries[index]);
    if (!user) return;
    user->checkpoint = std::move(checkpoint);
    changed(cx);
    // An entry not handed on yet is written with its checkpoint by the next save.
    if (index >= m_handed) turn_entry_changed(index, false, cx);
    if (index >= m_handed || !m_turn.stored_row) return;
    auto row = stored_row(m_turn.entries[index]);
    if (!row) return;
    m_writes
        .spawn([store = m_services.store, index, row = std::move(*row), rows = m_stored_rows]() mutable {
            write_user_checkpoint(store, index, std::move(row), *rows);
        })
        .detach();
}

void ChatThread::add_permission_request(runtime::Entity<PermissionRequest> request, Cx& cx) {
    runtime::App& app = cx.app();
    ApprovalInbox::add(app, request);
    // Picks in its form and its answer come from the request's own updates;
    // its row is drawn again at each, and an answered request leaves the list.
    cx.observe(request, [answered = request.entity_id()](ChatThread& thread, Cx& tcx) {
          const runtime::App& a = tcx.app();
          std::erase_if(thread.m_permission_requests, [&](const auto& held) { return !held.read(a).pending(); });
          for (std::size_t i = thread.m_turn.entries.size(); i > 0; --i) {
              const auto* entry = std::get_if<PermissionEntry>(&thread.m_turn.entries[i - 1]);
              const auto* handle =
                  entry ? dynamic_cast<const PermissionQuestionHandle*>(entry->request.get()) : nullptr;
              if (handle && handle->entity().entity_id() == answered) {
                  thread.entry_updated(i - 1, tcx);
                  return;
              }
          }
      }).detach();
    auto handle = std::make_shared<PermissionQuestionHandle>(app, request);
    m_permission_requests.push_back(std::move(request));
    m_turn.open_requests.push_back(handle);
    push_entry(PermissionEntry{std::move(handle)}, cx);
}

void ChatThread::cancel_permission_requests(Cx& cx) {
    std::vector<runtime::Entity<PermissionRequest>> open = std::move(m_permission_requests);
    m_permission_requests.clear();
    // A request still being judged is answered "cancelled" by its responder.
    m_judging.clear();
    m_turn.open_requests.clear();
    for (const auto& request : open)
        request.update(cx.app(), [](PermissionRequest& r, runtime::Context<PermissionRequest>& rcx) { r.cancel(rcx); });
    changed(cx);
}

std::vector<AgentOptionValue> ThreadTurnHost::option_values() const {
    std::vector<AgentOptionValue> values;
    for (const AgentOption& option : m_thread.m_options) values.push_back(AgentOptionValue{option.id, option.current});
    return values;
}

}  // namespace agent
