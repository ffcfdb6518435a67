#pragma once

// One chat: one conversation between the user and one coding agent, bound to
// at most one agent session on one connection. The thread is an entity of the
// application and lives on the UI thread; every operation below runs inside
// an update of it (they take its Context). Work that waits runs as foreground
// tasks that hold the thread weakly and reach it again through later updates.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/connection/agent_options.h"
#include "agent/connection/agent_services.h"
#include "agent/connection/launch.h"
#include "agent/connection/supported_agents.h"
#include "agent/notes/auto_approval.h"
#include "agent/notes/review_answers.h"
#include "agent/notes/review_card.h"
#include "agent/notes/turn.h"
#include "agent/protocol/initialize.h"
#include "agent/protocol/permission.h"
#include "agent/protocol/session_update.h"
#include "agent/records/entries.h"
#include "agent/records/permission_request.h"
#include "agent/records/thread_entry.h"
#include "agent/records/transcript_change.h"
#include "agent/thread/chat_connection.h"
#include "agent/thread/cli_handover.h"
#include "agent/thread/tool_call_index.h"
#include "agent/thread/trailing_run.h"
#include "agent/thread/turn_change_tally.h"
#include "git/checkpoint.h"
#include "runtime/app.h"
#include "runtime/serial_queue.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "store/usage.h"

namespace agent {

// Where a chat works, copied from its workspace.
struct ChatSpec {
    std::string name;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> extra_folders;
    std::int64_t workspace_id = 0;
    // 0 to 9.
    std::uint64_t color = 0;
    // A workspace without folders; its folder shows as "Scratch".
    bool no_folder = false;
    // A chat of the GitHub view: no checkpoints, and its file changes are refused.
    bool github_view = false;
    // A parallel run's lane: `folder` is the lane's copy and the chat works
    // there alone, on an agent started for the copy, until the copy is gone;
    // it never falls back to the workspace's folder.
    bool lane = false;

    static ChatSpec from_project(const store::Project& project);
    // The folders as the turn's notes and attachments read them.
    WorkspaceContext workspace() const;
};

// The chat's agent, as far as the thread reads it.
struct ChatAgent {
    AgentInfo info;
    // Never asked to load an earlier session.
    bool no_load = false;
    // The adapter package the agent runs through, kept with its cached
    // options so that a new package makes them stale.
    std::optional<std::string> adapter_package = std::nullopt;

    static ChatAgent from(const SupportedAgent& agent);
};

// The background reading of a reviewing agent's findings.
class ReviewTaker {
public:
    virtual ~ReviewTaker() = default;
    virtual ReviewResult take(const ReviewHarvestJob& job) = 0;
};

class ChatThread;

// What every chat of a workspace shares.
struct ChatServices {
    store::StoreHandle store;
    std::shared_ptr<const ReviewAnswers> review_answers;
    std::shared_ptr<ReviewTaker> reviews;
    // Finds the program's own helper executables (the tool server).
    HelperProgramLookup helper_program;
    // The folders of the decks and boards the program made for a workspace.
    std::function<std::vector<std::filesystem::path>(std::int64_t workspace_id)> own_files;
    // Lets the windows drop the pictures they loaded from these files.
    std::function<void(const std::vector<std::string>& paths, runtime::App&)> release_images;
    // The connections that the chats of every workspace hold for an agent.
    std::function<std::vector<std::shared_ptr<ChatConnection>>(std::string_view agent_id, const runtime::App&)>
        agent_connections = {};
    // What agents are started in; none for the program's own.
    std::optional<LaunchEnvironment> surroundings = std::nullopt;
    // The program a chat that let go of its own talks to again: the one
    // its workspace's chats hold for its agent and account (a lane's for
    // its copy), started when none runs; none when none can be.
    std::function<std::shared_ptr<ChatConnection>(const ChatThread&, runtime::App&)> connect = {};

    LaunchEnvironment launch_surroundings() const {
        return surroundings ? *surroundings : default_launch_environment();
    }
};

// What the thread emits.
namespace thread_event {
struct TurnEnded {};
struct SessionRowCreated {
    store::Session row;
};
struct TitleChanged {};
// An event of one of the chat's review cards, passed on.
struct ReviewCardPassed {
    ReviewCardEvent event;
};
}  // namespace thread_event
using ChatThreadEvent = std::variant<thread_event::ReviewCardPassed, thread_event::TurnEnded,
                                     thread_event::SessionRowCreated, thread_event::TitleChanged>;

// Whether a waiting prompt's user entry is in the transcript yet.
enum class QueuedKind : std::uint8_t {
    NotShown = 0,
    // The agent turned the prompt down for steering after it was shown.
    Shown = 1,
};

// A prompt waiting for the running turn to end.
struct QueuedPrompt {
    QueuedKind kind = QueuedKind::NotShown;
    std::uint64_t entry_index = 0;
    std::string text;
    std::vector<AttachmentSummary> attachments;
    // The chat title proposed from the prompt, used when the chat is first stored.
    std::string title;
    std::vector<ContentBlock> content;
    friend bool operator==(const QueuedPrompt&, const QueuedPrompt&) = default;
};

// How a turn ended: the agent's stop reason, or an error text.
using TurnResult = TurnOutcome;

// The result of a session opening: the session id, or the error text.
using SessionOutcome = base::Result<std::string>;

// A usage figure the agent reported.
struct ReportedUsage {
    std::optional<std::uint64_t> input_tokens;
    std::optional<std::uint64_t> output_tokens;
    std::optional<std::uint64_t> cached_read_tokens;
    std::optional<std::uint64_t> context_used;
    std::optional<std::uint64_t> context_size;
    std::optional<store::UsageCost> cost;
    // Filled in by the thread: the agent session and the current model.
    std::string session;
    std::optional<std::string> model;
    // The figures are running totals of the agent session (false: amounts to add).
    bool totals = false;
    bool known_agent = false;
};

// What a stored chat holds beside its row, read on the background executor
// before its thread is made.
struct StoredChat {
    std::vector<ThreadEntry> entries;
    std::optional<store::SessionUsage> usage;
    // The chat's latest review round.
    std::optional<store::PrReview> review;
    // The row's working folder (a lane's copy, for a lane's chat) still names
    // a directory.
    bool folder_exists = false;
    // The copy of the parallel run's lane whose chat this is: the lane's
    // record names the chat, or the row was stored as a lane's.
    std::optional<std::filesystem::path> lane_copy;
};

// Blocking: the chat's entries (review cards with their data), its usage
// row, its latest review round and whether its folder exists. Fails when
// the chat's messages cannot be read, since a chat opened without them
// would overwrite what the store knows of it; a failed read of the usage
// row or the review counts as none and is logged.
[[nodiscard]] base::Result<StoredChat> read_stored_chat(const store::StoreHandle& store, const store::Session& row);

// What a lane's chat says once its copy is gone.
std::string lane_copy_gone(const std::filesystem::path& copy);
// What it says once the user discarded it or removed its copy: true whether
// or not the folder's removal then succeeds, which the window tells.
std::string lane_copy_discarded(const std::filesystem::path& copy);

class ChatThread {
public:
    using Cx = runtime::Context<ChatThread>;

    // ----- Making a thread

    // A new chat: the agent's last reported options with its saved
    // preferences applied, an empty transcript.
    ChatThread(ChatServices services, ChatSpec spec, ChatAgent agent, Cx& cx);
    static runtime::Entity<ChatThread> create(runtime::App& app, ChatServices services, ChatSpec spec, ChatAgent agent);
    // A stored chat with what was read of it beforehand (read_stored_chat).
    static runtime::Entity<ChatThread> from_stored(runtime::App& app, ChatServices services, ChatSpec spec,
                                                   ChatAgent agent, store::Session row, StoredChat stored);

    ChatThread(ChatThread&&) = default;
    ChatThread& operator=(ChatThread&&) = default;

    // ----- Reading

    // What a group's header says of its calls: kept for the run at the end,
    // walked for an earlier one.
    RunTally tool_group_tally(std::pair<std::size_t, std::size_t> group) const {
        if (auto kept = m_trailing_run.tally(m_turn.entries, group)) return std::move(*kept);
        return tally_run(m_turn.entries, group);
    }
    const std::vector<ThreadEntry>& entries() const { return m_turn.entries; }
    // What the turn the entry is in changed in files so far (the whole turn
    // when the entry closes it), kept as its entries come and change.
    TurnChangeCounts turn_changes(std::size_t index) const { return m_turn_changes.turn_of(index); }
    const std::optional<store::Session>& session() const { return m_turn.stored_row; }
    const std::optional<std::string>& acp_session_id() const { return m_turn.agent_session_id; }
    TurnPhase phase() const { return m_turn.state.phase(); }
    // A prompt turn or the agent's own turn is under way.
    bool in_turn() const { return m_turn.state.in_turn(); }
    // A turn is under way, or a sign-in waits for its answer: a step of the
    // start, which the chat's status and its ending tell as a turn's.
    bool busy() const { return in_turn() || m_sign_in.has_value(); }
    bool agent_turn() const { return phase() == TurnPhase::AgentTurn; }
    const ChatAgent& agent() const { return m_agent; }
    const std::string& agent_id() const { return m_agent.info.id; }
    const ChatSpec& spec() const { return m_spec; }
    const ChatServices& services() const { return m_services; }
    // The turn's record as its two ends keep it: the stored row, the
    // session id, the turn's state, its job and passes.
    const TurnThread& turn() const { return m_turn; }
    // What the store holds of the entries, as the last finished save left it.
    const SavedEntries& saved() const { return m_saved; }
    // Why the store still lacks some of what the chat handed it (the last
    // failed write, with its causes); none once every save went in.
    const std::optional<std::string>& unsaved() const { return m_unsaved; }
    // A new chat whose first message went while the store could not make its
    // row: its entries live here alone until the row is made.
    bool row_unmade() const { return m_unmade_row.has_value(); }
    const std::shared_ptr<ChatConnection>& connection() const { return m_connection; }
    // A session opening is under way or done.
    bool has_session_task() const { return !m_session_task.is_empty(); }
    const std::vector<AgentOption>& options() const { return m_options; }
    // The agent's slash commands as (name, description).
    const std::vector<std::pair<std::string, std::string>>& available_commands() const { return m_available_commands; }
    // The agent takes pictures in prompts.
    bool images_ok() const { return m_images_ok; }
    // The prompts waiting for the running turn to end, oldest first.
    const std::deque<QueuedPrompt>& queue() const { return m_queue; }
    const std::optional<ReportedUsage>& usage() const { return m_usage; }
    // The stored chat's usage row as last read or saved; none for a chat
    // without a row, or whose row holds no usage yet.
    const std::optional<store::SessionUsage>& session_usage() const { return m_session_usage; }
    // The questions shown in this chat that were not answered yet, oldest first.
    const std::vector<runtime::Entity<PermissionRequest>>& permission_requests() const { return m_permission_requests; }
    const std::optional<std::filesystem::path>& edit_folder() const { return m_edit_folder; }
    bool own_tools_pass() const { return m_own_tools_pass; }
    // "New chat" without a stored row, else the row's title.
    std::string title() const;
    // Whether the stop control now ends the agent's process.
    bool offers_force_stop(runtime::Instant now) const;
    // The chat's connection is there but its agent program has not answered
    // its start-up yet: a stop then ends the program, since a start that
    // never answers would hold every later message of the agent's chats.
    bool start_unanswered() const;
    // How long a start may stay silent before the chat says so.
    static constexpr std::chrono::seconds silent_start_limit{20};
    // The permission questions still waiting, oldest first.
    std::vector<runtime::Entity<PermissionRequest>> pending_questions(const runtime::App& app) const;
    bool has_pending_question(const runtime::App& app) const;
    // The last turn's tool calls that run sub-agents or are still thinking.
    std::vector<std::pair<std::size_t, const ToolEntry*>> agent_calls() const;
    // What the running turn does now (`activity_label`); none when idle.
    std::optional<std::string> current_activity() const;
    // The summary line (`summary_line`) of the last agent message; none
    // without one. Worked out again only once the transcript changed, since
    // the chats' statuses ask every second and a reply may be megabytes.
    const std::optional<std::string>& reply_summary() const;
    // The chat's own line for a last turn or sign-in that was stopped (by the
    // user, or from another chat); none once anything follows it.
    std::optional<std::string_view> stopped_line() const { return agent::stopped_line(m_turn); }
    // The chat's own line for a sign-in that was answered; none once anything follows it.
    std::optional<std::string_view> told_line() const { return agent::told_line(m_turn); }
    // Whether a waiting prompt can join the running turn now.
    bool can_steer() const;
    // What a new chat needs to continue this one: the note that tells the
    // next agent whose work it takes over, and the new chat's title.
    std::optional<std::pair<std::string, std::string>> handover() const;

    // ----- What the chat is for (each notifies)

    // The note that goes in front of the next prompt.
    void set_pending_note(std::string note, Cx& cx);
    // The chat is the review round's: its reply's findings are read into it.
    void link_review(std::int64_t review_id, Cx& cx);
    // What the next reply's answer fills.
    void expect_harvest(Harvest harvest, Cx& cx);
    // The next turn's commands, or its calls of the program's own tools,
    // pass without a question.
    void let_turn_commands_pass(Cx& cx);
    void let_turn_own_tools_pass(Cx& cx);
    // An artifact window's chat: its own tool calls pass always, and so do
    // file changes inside the folder.
    void allow_artifact_work(bool own_tools, std::optional<std::filesystem::path> edit_folder, Cx& cx);
    // A parallel run's lane whose copy is gone (discarded, or not there at
    // a restart): the chat's agent is ended, a turn under way ends, and
    // every later prompt is refused with the sentence, so that the lane's
    // agent never works anywhere but in its copy. `Told::InChat` also puts
    // the sentence in the transcript.
    enum class Told : std::uint8_t { Later, InChat };
    void lose_copy(std::string sentence, Told told, Cx& cx);
    // Why the chat takes no prompt any more; none while its copy is there.
    const std::optional<std::string>& copy_gone() const { return m_copy_gone; }
    // The choices stored with the chat win over the agent's defaults.
    void apply_chosen(const std::map<std::string, std::string>& chosen, Cx& cx);
    // The title the chat's row shows, as the list renamed it.
    void show_title(std::string title, Cx& cx);

    // ----- The transcript
    //
    // Every change of the entries is emitted as a `TranscriptChange`, for
    // whoever keeps rows for them.

    // Appends an entry; entries are never removed or reordered.
    void push_entry(ThreadEntry entry, Cx& cx);
    // An entry changed and must be measured and drawn again.
    void entry_updated(std::size_t index, Cx& cx);
    // Changes with every change of the thread but a piece streamed into the
    // last agent message, which only remeasures that message's row: what
    // draws the transcript's rows renders again when it changes.
    std::uint64_t transcript_revision() const { return m_revision; }
    // Hands the entries not yet saved to the chat's writer, which appends
    // them as `messages` rows of the chat's row on the store's writer lane,
    // after every earlier save of the chat.
    void save_entries(Cx& cx);
    // The same, written before it returns (at quit, when no later turn of
    // the loop comes): waits for the earlier saves first.
    void save_entries_now(Cx& cx);
    // The entries not handed to the writer yet, handed now, without waiting
    // for them to be stored.
    void hand_over_entries(Cx& cx);
    // Hands what changed in the turn under way to the writer, so that a
    // crash loses at most its last seconds; later saves rewrite those rows
    // in place and the turn's end settles them.
    void save_turn_so_far(Cx& cx);
    // The longest a change of the turn under way waits for its save.
    static constexpr std::chrono::seconds turn_save_interval{2};
    // How long a failed save waits before it is written again; it is tried
    // until the store takes it, turn or no turn.
    static constexpr std::chrono::seconds save_retry_interval{2};
    // The program quits: what the chat holds now is written before this
    // returns, or kept beside the database when the store refuses it (read
    // back at the next start), and nothing after it is stored. The agents are stopped next;
    // the turn they cut ends without an error the user did not cause.
    void save_at_quit(Cx& cx);
    bool saved_at_quit() const { return m_saved_at_quit; }
    // The checkpoint of the prompt at `index` became known: the entry gets
    // it, and its row is rewritten once its save was handed on.
    void set_user_checkpoint(std::size_t index, std::string checkpoint, Cx& cx);
    // Adds a question to the transcript and the approval inbox; the end of
    // the turn cancels it when it still waits.
    void add_permission_request(runtime::Entity<PermissionRequest> request, Cx& cx);
    // Answers every question still waiting as cancelled.
    void cancel_permission_requests(Cx& cx);

    // ----- Keeping the transcript in step

    // Entries from `from` on (or none, past the end) give way to `entries`;
    // the pictures of the removed ones are let go.
    void replace_entries_from(std::size_t from, std::vector<ThreadEntry> entries, Cx& cx);
    // Opens the tool call at `index`; opening never closes anything.
    void open_entry(std::size_t index, Cx& cx);
    // The note for the next prompt, with a notice in the transcript saying why.
    void set_note_with_notice(std::string note, std::string notice_text, Cx& cx);
    // Appends an agent message.
    void push_agent_message(std::string text, Cx& cx);
    // A streamed piece of the agent message at `index`.
    void append_agent_text(std::size_t index, std::string_view piece, Cx& cx);

    // ----- Prompts and turns

    // A composed prompt: queued while a turn runs, else its turn starts now
    // on the given connection.
    void submit_message(QueuedPrompt prompt, std::shared_ptr<ChatConnection> connection, Cx& cx);
    // Starts a prompt turn; does nothing unless idle.
    void start_turn(QueuedPrompt prompt, std::shared_ptr<ChatConnection> connection, Cx& cx);
    // Ends a prompt turn with the agent's answer or an error.
    void end_turn(const TurnResult& result, Cx& cx);
    // Takes a waiting prompt back out; nothing past the end.
    std::optional<QueuedPrompt> take_queued(std::size_t position, Cx& cx);
    void send_next_queued(Cx& cx);
    // Sends the first waiting prompt into the running turn, or stops the turn
    // so that it goes next.
    void steer(Cx& cx);
    // The stop control: asks the agent to stop, or ends its process once a
    // stop was asked 3 seconds ago without effect. A turn still starting
    // ends at once; when its agent had not answered its start-up, that
    // program is ended too and the next message starts a new one.
    void stop(Cx& cx);
    // A stop of a start that has not answered (`ends_start`) ends it, so
    // that the next message asks again.
    void stop_turn(Cx& cx, bool ends_start = true);
    void end_agent_process(Cx& cx);
    // The agent works without a prompt of ours; its turn is watched.
    void watch_agent_turn(std::size_t first_entry, Cx& cx);

    // ----- The agent session

    // The one shared opening every waiter gets; starts it when there is none.
    runtime::SharedTask<SessionOutcome> ensure_session(std::shared_ptr<ChatConnection> connection, Cx& cx);
    // Keeps the connection and opens the session in the background, unless
    // the chat has a session already.
    void attach_connection(std::shared_ptr<ChatConnection> connection, Cx& cx);
    // The agent's process ended or restarted: it failed, or the user stopped
    // or restarted it from another chat, which the chat tells as plain news.
    enum class Loss : std::uint8_t { Failed, StoppedElsewhere };
    void connection_lost(const std::string& reason, Loss loss, Cx& cx);
    // Asks the agent to sign in with the method, on the program the chat's
    // services give when the chat let go of its own. Until it answers the
    // chat is busy as in a start: messages wait, Stop gives up on it, one
    // that stays silent is told of as a start that does not answer, and its
    // end is told as a turn's (`stopped_line`, `told_line`, the turn-ended
    // event).
    void sign_in(const SignInMethod& method, Cx& cx);
    // When the sign-in under way began; none without one.
    std::optional<runtime::Instant> signing_in_since() const {
        return m_sign_in ? std::optional(m_sign_in->since) : std::nullopt;
    }
    // Opens or closes a thought or a tool call; nothing for other entries.
    void toggle_entry(std::size_t index, Cx& cx);
    // Puts the working folder back to a checkpoint; without a message the
    // restore undoes an earlier one.
    void restore_checkpoint(std::string checkpoint, std::optional<std::string> message, Cx& cx);
    // A fresh chat only: another account lets go of the session.
    void set_account(std::string account, Cx& cx);
    // Lets go of the session: the connection, the live id and the opening
    // leave the chat, and the agent is asked in the background to close the
    // session. Nothing without a connection.
    void release_session(runtime::App& app);
    // Hands the chat over to the agent's own command-line program: saves
    // it and makes the agent let go of its session, or refuses with the
    // sentence that says why while the chat is busy or has something pending.
    [[nodiscard]] base::Result<CliHandover> hand_over_to_cli(Cx& cx);

    // ----- What the agent sends

    void apply_session_update(const acp::SessionUpdate& update, std::string_view session_id,
                              const std::optional<std::string>& parent_tool_use_id, Cx& cx);
    void take_permission_request(const acp::RequestPermissionRequest& request, PermissionResponder responder, Cx& cx);
    void take_input_request(AgentForm form, PermissionResponder responder, Cx& cx);
    void record_usage(ReportedUsage usage, Cx& cx);

    // ----- Options

    void set_session_option(const std::string& option_id, const std::string& value, Cx& cx);
    void remember_option_choice(const std::string& option_id, const std::string& value, runtime::App& app);
    // An answer's "configOptions" replaces the configuration options.
    void apply_config_options(const std::optional<base::Json>& config_options, Cx& cx);
    void refresh_options(Cx& cx);
    // A chat that has not started may change its agent.
    void switch_agent(ChatAgent next, Cx& cx);
    // The workspace's folders changed from `before` to `after`: a chat that
    // has not started and works where the workspace did takes them, so that
    // its session and first prompt know them. A started chat keeps those
    // its session was opened with.
    void take_workspace(const ChatSpec& before, ChatSpec after, Cx& cx);

    // ----- Result steps of the tasks (run on the thread by them)

    bool tick_last_entry(Cx& cx);
    // "session/prompt" of the starting turn has gone out.
    void prompt_went_out(Cx& cx);
    bool check_agent_turn(std::size_t first_entry, Cx& cx);
    void steering_done(QueuedPrompt prompt, std::size_t entry_index, const base::Result<base::Json>& outcome, Cx& cx);
    void restore_done(const base::Result<git::RestoreOutcome>& report, const std::optional<std::string>& message,
                      Cx& cx);
    void sign_in_done(std::uint64_t serial, const base::Result<void>& result, Cx& cx);
    // Each second of a sign-in under way; whether it still is.
    bool tick_sign_in(Cx& cx);
    void review_done(const ReviewResult& result, Cx& cx);
    void explain_agent_failure(std::string_view error, const std::vector<SignInMethod>& methods, Cx& cx);
    void finish_option_change(const std::string& option_id, const std::string& option_name,
                              const std::string& new_value, const std::string& old_value,
                              const base::Result<base::Json>& outcome, Cx& cx);

private:
    friend class ThreadTurnHost;
    friend struct ThreadTasks;
    // Tells the observers of a change, one its transcript's rows may draw.
    void changed(Cx& cx);
    // The row of `index` grew with a streamed piece and is measured and
    // drawn again; nothing else it drew changed.
    void row_grew(std::size_t index, Cx& cx);
    // An entry of the turn under way came (`finished`: the one before it is
    // done, or a question waits) or changed: saved at once, or within
    // `turn_save_interval`.
    void turn_entry_changed(std::size_t index, bool finished, Cx& cx);
    // The settling save of every entry from `m_handed` on, with the stored
    // forms of those the writer's open rows do not hold as they are.
    EntryBatch settling_batch();
    void hand_to_writer(EntryBatch batch, Cx& cx);
    // A write of the chat's writer came back: a failure keeps the chat
    // telling it and writes again after `save_retry_interval`.
    void write_done(SavedEntries saved, std::optional<std::string> failure, Cx& cx);
    void retry_save(Cx& cx);
    void watch_write(runtime::Task<std::pair<SavedEntries, std::optional<std::string>>> writing, Cx& cx);
    // The agent ended (or the program quits): no tool call of it is still
    // at work, so those still open end as failed.
    void close_open_tool_calls(Cx& cx);
    // Stops the chat's agent program for every chat that shares it and lets
    // go of the connection and the session, so that the next message starts
    // the program anew.
    void let_go_of_agent(Cx& cx);
    // Lets go of the session being opened alone, keeping the program.
    void let_go_of_session_step(runtime::EntityId self);
    // Rows start..end of whoever keeps them are measured again.
    void rows_changed(std::size_t start, std::size_t end, Cx& cx);
    // The thread goes: its session is closed in the background and the
    // pictures its entries and waiting prompts hold are let go.
    void on_release(runtime::App& app);
    // Ends the agent's own turn where it stands; a stop tells it by its line.
    std::optional<EndedTurn> end_agent_turn_in_place(Cx& cx, std::optional<std::string> stop_line = std::nullopt);
    std::map<std::string, std::string> remembered_choices() const;
    // Cline reads its provider only when it starts: its programs restart,
    // unless one of its chats is at work.
    void restart_for_cline_provider(const std::string& option_id, const std::string& value, Cx& cx);
    // A sub-agent's update goes to its parent call when the chat has it;
    // true when the update was taken (or dropped) there.
    bool apply_to_parent(const acp::SessionUpdate& update, std::string_view parent_id, Cx& cx);

    ChatAgent m_agent;
    ChatServices m_services;
    ChatSpec m_spec;
    // The turn's state and the entries, as the two ends of a turn keep them.
    TurnThread m_turn;
    SavedEntries m_saved;
    // The chat's store writes, one at a time and in order, on the store's
    // writer lane; the rows' state on the store's side belongs to its jobs.
    runtime::SerialQueue m_writes;
    std::shared_ptr<StoredRows> m_stored_rows = std::make_shared<StoredRows>();
    // The saves handed to the writer and not taken by a write yet.
    std::shared_ptr<HandedBatches> m_handed_batches = std::make_shared<HandedBatches>();
    // How many entries, from the first, were handed to the writer settled.
    std::size_t m_handed = 0;
    // The first entry of the turn under way changed since its last save.
    std::optional<std::size_t> m_unsaved_from;
    // The writer's open rows stand for the entries [m_handed, this) as they
    // are now, so that a settling save hands it only what changed since:
    // the end of a turn of many thousand calls copies none of them again.
    std::size_t m_writer_current_to = 0;
    runtime::Task<void> m_turn_save_task;
    std::optional<std::string> m_unsaved;
    runtime::Task<void> m_save_retry_task;
    // A new chat's row is made on the chat's writer, so that a locked
    // database holds neither the window nor the first message, and is tried
    // again until the store takes it; its entries are saved after it.
    void make_row_later(NewChatRow row, Cx& cx);
    void row_refused(NewChatRow row, const base::Error& error, Cx& cx);
    void row_made(base::Result<store::Session> made, Cx& cx);
    void retry_later(Cx& cx);
    std::optional<NewChatRow> m_unmade_row;
    // The row once the writer made it, before its answer lands.
    std::shared_ptr<std::optional<store::Session>> m_made_row = std::make_shared<std::optional<store::Session>>();
    // At the quit: the row asked for is made now when the store takes it;
    // what the store still lacks after the last write is kept in a file
    // beside the database (`kept_chats.h`).
    void make_row_at_quit();
    void keep_unsaved_at_quit(runtime::App& app);
    bool m_saved_at_quit = false;

    std::shared_ptr<ChatConnection> m_connection;
    runtime::SharedTask<SessionOutcome> m_session_task;
    std::uint64_t m_session_generation = 0;
    std::vector<AgentOption> m_options;
    std::vector<std::pair<std::string, std::string>> m_available_commands;
    bool m_images_ok = true;
    std::optional<std::string> m_auto_title;

    std::uint64_t m_revision = 0;
    // What `reply_summary` last gave, and the transcript it read: its
    // revision, the message's entry and the message's length (a streamed
    // piece changes no revision but the length).
    struct ReplySummary {
        std::uint64_t revision = 0;
        std::size_t entry = 0;
        std::size_t length = 0;
        std::optional<std::string> line;
        bool made = false;
    };
    mutable ReplySummary m_reply_summary;
    // The questions shown in this chat, oldest first; answered ones leave
    // when their answer is reported.
    std::vector<runtime::Entity<PermissionRequest>> m_permission_requests;
    // The agent's permission requests whose judgement looks at where their
    // paths land, on that place's lane (chat_thread_permissions.cpp), oldest
    // first: each is answered or asked once those before it were, so the
    // questions keep the order the agent asked them in.
    struct Judgement {
        std::uint64_t id = 0;
        acp::RequestPermissionRequest request;
        PermissionResponder responder;
        std::string title;
        std::optional<PermissionVerdict> verdict;
    };
    std::deque<Judgement> m_judging;
    std::uint64_t m_next_judgement = 0;
    void judged(std::uint64_t id, PermissionVerdict verdict, Cx& cx);
    void answer_permission_request(const acp::RequestPermissionRequest& request, PermissionResponder responder,
                                   const std::string& title, const PermissionVerdict& verdict, Cx& cx);

    runtime::Task<void> m_turn_task;
    runtime::Task<void> m_ticker_task;
    ToolCallIndex m_tool_calls;
    TrailingRun m_trailing_run;
    TurnChangeTally m_turn_changes;
    // The sign-in under way: an answer of an earlier one (given up on)
    // finds another serial and is dropped.
    struct SignInWait {
        runtime::Instant since;
        std::uint64_t serial = 0;
        runtime::Task<void> ticker;
    };
    std::optional<SignInWait> m_sign_in;
    // The sign-in card no sign-in has answered yet, by entry index.
    std::optional<std::size_t> m_sign_in_card;
    // The one door a sign-in card comes in by.
    void offer_sign_in(ErrorEntry offer, Cx& cx);
    std::uint64_t m_sign_in_serial = 0;
    // Stop while signing in: the agent's process ends, unless other chats
    // work with it.
    void give_up_sign_in(Cx& cx);
    runtime::Instant m_last_update_at{};
    std::deque<QueuedPrompt> m_queue;
    std::optional<ReportedUsage> m_usage;
    std::optional<store::SessionUsage> m_session_usage;

    // File changes inside this folder pass without a question.
    std::optional<std::filesystem::path> m_edit_folder;
    bool m_own_tools_pass = false;
    std::optional<std::string> m_copy_gone;
};

// The starting option list of an agent: its last reported options with its
// saved preferences applied.
std::vector<AgentOption> starting_options(const store::StoreHandle& store, std::string_view agent_id,
                                          const LaunchEnvironment& surroundings);

// The picture files the entries hold, in order: a user message's attached
// pictures, a tool call's pictures and then those of its nested calls.
std::vector<std::string> collect_held_pictures(std::span<const ThreadEntry> entries);

// A title made of "mcp__", a server and "__" and a tool shows as the server,
// " · " and the tool with its underscores as spaces.
std::string tool_display_title(std::string_view title);

// The text of the transcript entry after a restore: what was put back and
// removed, before the message of the turn whose checkpoint it was (cut to 60
// characters); without a message the restore undid an earlier one.
std::string restore_entry_text(const git::RestoreOutcome& report, const std::optional<std::string>& message);

// What the running turn does now: its newest running tool call (with that
// call's newest running step after " › "), else "Thinking" or "Writing" by
// the last entry; none when nothing of the turn is under way.
std::optional<std::string> activity_label(const std::vector<ThreadEntry>& entries);

}  // namespace agent
