#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/connection/workspace_folders.h"
#include "agent/notes/prompt_block.h"
#include "agent/notes/review_answers.h"
#include "agent/notes/turn_state.h"
#include "agent/records/thread_entry.h"
#include "base/error.h"
#include "store/reviews.h"
#include "store/sessions.h"

// The two ends of every turn of a chat: the send step, which stores a new
// chat, adds the user's entry, starts a checkpoint and puts the notes in
// front of the prompt; and the turn's end, which tells the user why the agent
// stopped, harvests what the chat was started for, saves and sends the next
// waiting message. Both run on the UI thread on the chat thread's state; what
// they need of the chat thread beyond its fields goes through `TurnHost`.
namespace agent {

// What a turn needs of the chat's agent.
struct AgentInfo {
    std::string id;
    std::string display_name;
    std::string sign_in_hint;
    // The agent reads text prompts only.
    bool plain_text = false;
};

struct AgentOptionValue {
    std::string id;
    std::optional<std::string> current;
};

enum class HarvestKind : std::uint8_t { Review, ClaimAnswer, Walkthrough, Explanation };
struct Harvest {
    HarvestKind kind = HarvestKind::Review;
    std::int64_t target = 0;
};

// The fields of a chat thread that the two ends of a turn read and write.
// What the thread holds for itself (its agent, options, connection and
// folders) the ends read through `TurnHost`.
struct TurnThread {
    TurnMachine state;
    std::optional<store::Session> stored_row;
    std::vector<ThreadEntry> entries;
    std::optional<std::string> agent_session_id;
    // The next prompt owes the agent a summary of the earlier conversation:
    // the opening had to start a fresh session for a chat that had one.
    bool history_summary_due = false;
    std::optional<std::string> pending_note;
    std::string account;
    std::optional<std::int64_t> review_link;
    bool parallel = false;
    bool plain_chat = false;
    // The turn's shortcuts that let commands and own tools pass without asking.
    bool turn_commands_pass = false;
    bool turn_own_tools_pass = false;
    std::optional<Harvest> harvest;
    bool review_notice_given = false;
    std::vector<std::shared_ptr<PermissionQuestion>> open_requests;
    // The entry that told how the chat's last work ended when no reply of
    // the agent tells it: a stop, or the answer to a sign-in.
    struct EndingLine {
        std::size_t entry = 0;
        bool stopped = false;
    };
    std::optional<EndingLine> ending_line;
};

// The chat's line for a last turn or sign-in that was stopped, while it is
// still the last entry; what others show of the chat's ending says the same.
std::optional<std::string_view> stopped_line(const TurnThread& thread);
// The chat's line for work of it that ended with no reply to tell it and was
// not stopped (a sign-in answered or refused), while it is the last entry.
std::optional<std::string_view> told_line(const TurnThread& thread);

// "New chat" until the chat has its stored row, then the row's title.
std::string chat_title(const TurnThread& thread);

// The store's operations on chats, reviews and explanations that the two ends
// of a turn use.
class TurnStore {
public:
    virtual ~TurnStore() = default;
    [[nodiscard]] virtual base::Result<store::Session> create_session(std::int64_t project_id, std::string_view title,
                                                                      std::string_view agent_id) = 0;
    [[nodiscard]] virtual base::Result<void> set_acp_session_id(std::int64_t session_id, std::string_view id) = 0;
    [[nodiscard]] virtual base::Result<void> set_session_account(std::int64_t session_id, std::string_view account) = 0;
    [[nodiscard]] virtual base::Result<void> set_session_options(std::int64_t session_id,
                                                                 const std::map<std::string, std::string>& options) = 0;
    [[nodiscard]] virtual base::Result<void> set_session_kind(std::int64_t session_id, std::string_view kind,
                                                              std::string_view cwd) = 0;
    [[nodiscard]] virtual base::Result<void> set_review_session(std::int64_t review_id, std::int64_t session_id) = 0;
    [[nodiscard]] virtual base::Result<std::optional<store::PrReview>> get_review(std::int64_t review_id) = 0;
    [[nodiscard]] virtual base::Result<std::optional<store::PrFinding>> get_finding(std::int64_t finding_id) = 0;
    [[nodiscard]] virtual base::Result<void> update_finding(const store::PrFinding& finding) = 0;
    [[nodiscard]] virtual base::Result<void> finish_walkthrough(std::int64_t review_id, std::string_view summary,
                                                                std::string_view data) = 0;
    [[nodiscard]] virtual base::Result<void> finish_explanation(std::int64_t explanation_id, std::string_view title,
                                                                std::string_view markdown,
                                                                std::optional<std::int64_t> session_id) = 0;
    [[nodiscard]] virtual base::Result<void> delete_explanation(std::int64_t explanation_id) = 0;
};

// What a new chat's stored row is made of, gathered when its first message
// goes, so that the row can be written later, on another thread.
struct NewChatRow {
    std::int64_t project_id = 0;
    std::string title;
    std::string agent_id;
    std::optional<std::string> acp_session_id;
    std::string account;
    std::map<std::string, std::string> options;
    std::optional<std::string> kind;
    std::string cwd;
    std::optional<std::int64_t> review_link;
};

// Writes the row and fills its further columns: the row's own failure is the
// failure; a further column that fails is logged, and later writes fill it.
[[nodiscard]] base::Result<store::Session> store_chat_row(TurnStore& store, const NewChatRow& row);

// A checkpoint being made in the background, handed on to the turn task.
struct CheckpointJob {
    std::shared_ptr<void> task;
};

// What the turn task is started with.
struct TurnLaunch {
    std::vector<ContentBlock> prompt;
    // The summary of the earlier conversation, for a chat whose agent session
    // may still be resumed: the prompt request puts it first only when the
    // opening finds that the agent lost the conversation.
    std::optional<std::string> history_note;
    std::optional<CheckpointJob> checkpoint;
    std::size_t user_entry = 0;
};

// The background harvest of a review reply: parse the findings block and
// store the findings.
struct ReviewHarvestJob {
    store::PrReview review;
    std::string reply;
    std::filesystem::path main_folder;
    std::string agent_name;
};

struct ReviewNoBlock {};
struct ReviewSaved {};
struct ReviewFailed {
    base::Error error;
};
using ReviewResult = std::variant<ReviewNoBlock, ReviewSaved, ReviewFailed>;

// What the chat thread does for the two ends of a turn.
class TurnHost {
public:
    virtual ~TurnHost() = default;
    virtual TurnStore& store() = 0;
    virtual const AgentInfo& agent() const = 0;
    // The current value of each of the agent's options.
    virtual std::vector<AgentOptionValue> option_values() const = 0;
    virtual bool has_connection() const = 0;
    virtual WorkspaceContext workspace() const = 0;
    virtual std::int64_t project_id() const = 0;
    virtual const ReviewAnswers& review_answers() = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Appends to the thread's entries and tells the transcript and observers.
    virtual void push_entry(ThreadEntry entry) = 0;
    virtual void save_entries() = 0;
    virtual void entry_updated(std::size_t index) = 0;
    virtual void notify() = 0;
    // The thread's event that the chat now has its stored row.
    virtual void chat_stored(const store::Session& row) = 0;
    // The thread's turn-finished event.
    virtual void turn_finished() = 0;
    // Starts making a checkpoint of the folder on the background executor.
    virtual std::optional<CheckpointJob> start_checkpoint(const std::filesystem::path& folder, std::string message) = 0;
    // Replaces the one-second ticker that redraws the last entry while a turn runs.
    virtual void start_ticker() = 0;
    // Replaces the turn task with one that sends the prompt on the chat's connection.
    virtual void start_turn_task(TurnLaunch launch) = 0;
    virtual void wait_for_tools(std::size_t last_user_entry) = 0;
    virtual void send_next_queued() = 0;
    // Runs the job on the background executor; its result comes back to take_review_result.
    virtual void start_review_harvest(ReviewHarvestJob job) = 0;
    // Adds a review card entry for the review, watched by the thread.
    virtual void add_review_card(std::int64_t review_id) = 0;
    virtual void explanations_changed(std::int64_t explanation_id) = 0;
    virtual void review_rounds_changed(std::int64_t review_id) = 0;
    // Makes the new chat's stored row for its first message: here, on this
    // thread, by default, answering whether it was made (a notice says why
    // not). A host whose store runs on a writer of its own makes it there
    // and lets the turn go on at once.
    virtual bool make_chat_row(TurnThread& thread, NewChatRow row);
    // A reply's harvest stored (a finding's answer, a walkthrough, an
    // explanation) and then told in the chat: here, at once, by default. A
    // host whose store runs on a writer of its own writes there and tells
    // the chat when the store has answered, if the chat is still there.
    using HarvestWrite = std::function<base::Result<void>(TurnStore&)>;
    using HarvestTold = std::function<void(const base::Result<void>&, TurnHost&)>;
    virtual void store_harvest(HarvestWrite write, HarvestTold told) { told(write(store()), *this); }
};

// The row the thread's first message makes under `title`.
NewChatRow new_chat_row(const TurnThread& thread, TurnHost& host, std::string_view title);

struct TurnRequest {
    std::string shown_text;
    std::vector<AttachmentSummary> attachments;
    // The title under which a new chat is stored.
    std::string title;
    std::vector<ContentBlock> content;
    // The user entry already in the transcript for this message (a prompt
    // the agent turned down for steering); none adds one.
    std::optional<std::size_t> existing_entry = std::nullopt;
};

// Starts a turn with the user's message. Does nothing unless the turn state
// is idle (callers queue the message instead).
void start_turn(TurnThread& thread, TurnHost& host, TurnRequest request);

enum class StopReason : std::uint8_t { EndTurn, MaxTokens, MaxTurnRequests, Refusal, Cancelled };
std::optional<StopReason> stop_reason_from_name(std::string_view name);

// A turn cut by something the user did elsewhere (another chat stopped or
// restarted the agent): told as the plain explanation it is, not as a failure.
struct TurnCutElsewhere {
    std::string text;
    friend bool operator==(const TurnCutElsewhere&, const TurnCutElsewhere&) = default;
};

// How a turn ended: the agent's stop reason, an error message, or a cut
// explained.
using TurnOutcome = std::variant<StopReason, std::string, TurnCutElsewhere>;

// Ends a turn: with the agent's answer, with "cancelled" when the user stops
// it or the connection ends, or with an error.
void finish_turn(TurnThread& thread, TurnHost& host, const TurnOutcome& outcome);

// Adds a plain line telling how the chat's work was stopped ("Stopped.", the
// cut from another chat, why the program had to be ended), whatever that work
// was (a prompt's turn, the agent's own, a sign-in); the last such line of a
// stop is what `stopped_line` gives while nothing follows it.
void push_stop_line(TurnThread& thread, TurnHost& host, std::string text);
// Adds a plain line telling how work that no reply tells of ended without a
// stop (a sign-in's answer): what `told_line` gives while nothing follows it.
void push_told_line(TurnThread& thread, TurnHost& host, std::string text);

// Applies the result of the background review harvest to the thread as it is now.
void take_review_result(TurnThread& thread, TurnHost& host, const ReviewResult& result);

// Empties the turn's open permission questions, cancelling each that still waits.
void cancel_pending_requests(TurnThread& thread);

// Whether an agent's error message looks like a sign-in problem.
bool is_sign_in_error(std::string_view message);

}  // namespace agent
