#pragma once

// Inside the chat thread: the tasks it spawns and the host through which the
// two ends of a turn reach it. Not for other components.

#include <memory>
#include <optional>
#include <string>

#include "agent/connection/log_targets.h"
#include "agent/notes/record_watches.h"
#include "agent/notes/store_turn_store.h"
#include "agent/thread/chat_thread.h"
#include "store/writer_lane.h"

namespace agent {

inline constexpr const char* thread_log_target = "qm_agent::thread";
#define QM_THREAD_WARN(...) QM_LOG_TO(::agent::thread_log_target, ::base::log::Level::Warn, __VA_ARGS__)
#define QM_THREAD_INFO(...) QM_LOG_TO(::agent::thread_log_target, ::base::log::Level::Info, __VA_ARGS__)

using CheckpointResult = base::Result<std::optional<std::string>>;
using CheckpointTask = runtime::Task<CheckpointResult>;

// What the two ends of a turn need of the thread, for the span of one call.
class ThreadTurnHost final : public TurnHost {
public:
    ThreadTurnHost(ChatThread& thread, ChatThread::Cx& cx, std::shared_ptr<ChatConnection> connection = {})
        : m_thread(thread), m_cx(cx), m_connection(std::move(connection)), m_store(thread.m_services.store, cx.app()) {}

    TurnStore& store() override { return m_store; }
    const AgentInfo& agent() const override { return m_thread.m_agent.info; }
    std::vector<AgentOptionValue> option_values() const override;
    bool has_connection() const override { return m_connection || m_thread.m_connection; }
    WorkspaceContext workspace() const override { return m_thread.m_spec.workspace(); }
    std::int64_t project_id() const override { return m_thread.m_spec.workspace_id; }
    const ReviewAnswers& review_answers() override;
    std::chrono::steady_clock::time_point now() override { return m_cx.now(); }
    void push_entry(ThreadEntry entry) override { m_thread.push_entry(std::move(entry), m_cx); }
    void save_entries() override { m_thread.save_entries(m_cx); }
    void entry_updated(std::size_t index) override { m_thread.entry_updated(index, m_cx); }
    void notify() override { m_thread.changed(m_cx); }
    void chat_stored(const store::Session& row) override;
    void turn_finished() override;
    std::optional<CheckpointJob> start_checkpoint(const std::filesystem::path& folder, std::string message) override;
    void start_ticker() override;
    void start_turn_task(TurnLaunch launch) override;
    void wait_for_tools(std::size_t last_user_entry) override { m_thread.watch_agent_turn(last_user_entry, m_cx); }
    void send_next_queued() override { m_thread.send_next_queued(m_cx); }
    void start_review_harvest(ReviewHarvestJob job) override;
    void add_review_card(std::int64_t review_id) override;
    void explanations_changed(std::int64_t explanation_id) override {
        Explanations::changed(explanation_id, m_cx.app());
    }
    void review_rounds_changed(std::int64_t review_id) override { ReviewRounds::changed(review_id, m_cx.app()); }
    // Made at once when the store takes it, as the callers that start a
    // chat and read its id right after expect; refused, the turn goes on and
    // the row is made on the chat's writer once the store takes it. The
    // attempt at once never waits: not for the writer another thread holds,
    // nor for another process's lock on the file.
    // On the store's writer lane: the turn's end never waits on the database.
    void store_harvest(HarvestWrite write, HarvestTold told) override;
    bool make_chat_row(TurnThread& thread, NewChatRow row) override {
        // The writer held by another of our writes is no refusal: the row is
        // made on the chat's writer after it, and the turn goes on meanwhile.
        if (!m_thread.m_services.store.writer_free_now()) {
            m_thread.make_row_later(std::move(row), m_cx);
            return true;
        }
        base::Result<store::Session> made = store::write_at_once(
            m_thread.m_services.store, [&](const store::StoreHandle&) { return store_chat_row(m_store, row); });
        if (!made) {
            m_thread.row_refused(std::move(row), made.error(), m_cx);
            return true;
        }
        thread.stored_row = *made;
        chat_stored(*made);
        return true;
    }

private:
    ChatThread& m_thread;
    ChatThread::Cx& m_cx;
    std::shared_ptr<ChatConnection> m_connection;
    StoreTurnStore m_store;
};

// The thread's own tasks reach its private state through this, and nothing else does.
struct ThreadTasks {
    static TurnThread& turn(ChatThread& thread) { return thread.m_turn; }
    static runtime::SharedTask<SessionOutcome>& session_task(ChatThread& thread) { return thread.m_session_task; }
    static std::uint64_t session_generation(const ChatThread& thread) { return thread.m_session_generation; }
    static std::vector<AgentOption>& options(ChatThread& thread) { return thread.m_options; }
    static bool& images_ok(ChatThread& thread) { return thread.m_images_ok; }
    static void changed(ChatThread& thread, ChatThread::Cx& cx) { thread.changed(cx); }
};

// A chat's remembered choices (its row's options), on the store's writer
// lane: tried again while the database is locked, and a later set replaces
// an earlier one still waiting.
void keep_session_options_later(runtime::App& app, const store::StoreHandle& store, std::int64_t chat,
                                std::map<std::string, std::string> options);

// The review card of a stored review round, with its data read from the store.
std::shared_ptr<ReviewCard> load_review_card(const store::StoreHandle& store, std::int64_t review_id);

// The prompt's answer read as its stop reason; the reader's message otherwise.
base::Result<StopReason> read_prompt_response(const base::Json& value);

// A failure of a call as the one line the chat shows.
std::string call_error_text(const CallError& error);

}  // namespace agent
