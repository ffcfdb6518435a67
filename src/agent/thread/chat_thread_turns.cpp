/*
 * Carries a chat turn from the submitted message to its end, and covers steering, stopping and the
 * turns an agent begins by itself. A message is queued or started; starting goes through
 * ThreadTurnHost, which spawns a coroutine that waits for the session and the channel, sends the
 * prompt and hands the result to end_turn. The coroutines keep a weak handle and touch the thread
 * only inside `weak.update`. What may happen next hangs on m_turn.state, while m_queue holds the
 * waiting prompts and m_turn_task the running one. A turn has to be over before the next queued
 * prompt can go out.
 */
#include <chrono>

#include "agent/connection/agent_session.h"
#include "agent/protocol/reading.h"
#include "agent/protocol/requests.h"
#include "agent/thread/routing.h"
#include "agent/thread/thread_tasks.h"
#include "remote/drive_looks.h"

namespace agent {

namespace {

using Weak = runtime::WeakEntity<ChatThread>;
using Cx = ChatThread::Cx;

// The answers of a workspace whose review readers are not there: nothing is
// ever found in a reply.
class NoReviewAnswers final : public ReviewAnswers {
public:
    std::optional<ClaimAnswer> parse_claim(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> walkthrough_text(std::string_view) const override { return std::nullopt; }
    std::string walkthrough_summary(std::string_view) const override { return {}; }
    std::string walkthrough_data(std::string_view) const override { return {}; }
    std::optional<std::string> explanation_text(std::string_view) const override { return std::nullopt; }
    std::string explanation_title(std::string_view) const override { return {}; }
};

// An open call counts as work under way for check_agent_turn, however long ago it was last heard
// of.
bool tool_open(const ToolEntry& tool) {
    return tool.status == ToolStatus::Pending || tool.status == ToolStatus::Running;
}

// A count that is missing, negative or not a whole number gives an empty answer and not 0, so "not
// reported" stays apart from "none used". 12 reads as 12, while -1, 1.5 and "12" read as nothing.
// The unsigned test comes first so that values beyond the signed range are kept.
std::optional<std::uint64_t> usage_count(const base::Json& usage, const char* key) {
    auto it = usage.find(key);
    if (it == usage.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value >= 0) return static_cast<std::uint64_t>(value);
    }
    return std::nullopt;
}

// Wakes once a second for as long as the turn lasts. `going` has two layers: it is empty when the
// thread could not be reached, and holds false when tick_last_entry found the turn over.
runtime::Task<void> tick_turn(Weak weak, runtime::App& app) {
    for (;;) {
        co_await app.background().timer(std::chrono::seconds(1));
        auto going = weak.update(app, [](ChatThread& thread, Cx& cx) { return thread.tick_last_entry(cx); });
        if (!going || !*going) co_return;
    }
}

// Unlike tick_turn, this loop can bring its turn to an end: check_agent_turn closes a turn gone
// quiet and then answers false.
runtime::Task<void> tick_agent_turn(Weak weak, runtime::App& app, std::size_t first_entry) {
    for (;;) {
        co_await app.background().timer(std::chrono::seconds(1));
        auto going = weak.update(
            app, [first_entry](ChatThread& thread, Cx& cx) { return thread.check_agent_turn(first_entry, cx); });
        if (!going || !*going) co_return;
    }
}

// Takes the steps in a fixed order: session, channel, history note, checkpoint, then the request.
// A failure of the session, the channel or the request becomes the turn's result as text, while a
// failed checkpoint is only logged. It does not end the turn itself; run_turn does that with what
// it returns.
runtime::Task<TurnResult> send_prompt(Weak weak, runtime::App& app, TurnLaunch launch,
                                      runtime::SharedTask<SessionOutcome> session,
                                      runtime::SharedTask<ReadyValue> ready, std::shared_ptr<ChatConnection> link) {
    if (session.is_empty()) co_return TurnResult(std::string(agent_exited_message));
    SessionOutcome opened = co_await session;
    if (!opened) co_return TurnResult(opened.error().message());
    if (ready.is_empty()) co_return TurnResult(std::string(agent_exited_message));
    ReadyValue channel = co_await ready;
    if (!channel) co_return TurnResult(channel.error().message());

    // The flag is read and cleared in one step, so the summary goes out with one prompt only. This
    // waits until the session and the channel are there: a turn that fails earlier leaves the flag
    // set for a later prompt.
    if (launch.history_note) {
        auto due = weak.update(app, [](ChatThread& thread) {
            return std::exchange(ThreadTasks::turn(thread).history_summary_due, false);
        });
        if (due && *due) launch.prompt.insert(launch.prompt.begin(), text_block(std::move(*launch.history_note)));
    }

    // Awaited before the prompt is sent, so that the checkpoint holds the folder as it was before
    // the agent works on this message. The result has three cases: an error is logged, an empty
    // success records nothing, and a checkpoint is attached to the user's entry.
    if (launch.checkpoint && launch.checkpoint->task) {
        auto job = std::static_pointer_cast<CheckpointTask>(launch.checkpoint->task);
        CheckpointResult made = co_await *job;
        if (!made) {
            QM_THREAD_WARN("checkpoint failed: {}", made.error().with_causes());
        } else if (*made) {
            (void)weak.update(app, [&](ChatThread& thread, Cx& cx) {
                thread.set_user_checkpoint(launch.user_entry, std::move(**made), cx);
            });
        }
    }

    (void)weak.update(app, [](ChatThread& thread, Cx& cx) { thread.prompt_went_out(cx); });

    acp::PromptRequest request{acp::SharedText(*opened), std::move(launch.prompt)};
    CallResult answer = co_await link->request("session/prompt", request.to_json());
    // The thread first gets the error along with the channel's sign-in methods; only afterwards
    // does run_turn end the turn with the same text.
    if (!answer) {
        std::string text = call_error_text(answer.error());
        const std::vector<SignInMethod> methods = (*channel)->sign_in_methods;
        (void)weak.update(app, [&](ChatThread& thread, Cx& cx) { thread.explain_agent_failure(text, methods, cx); });
        co_return TurnResult(std::move(text));
    }

    const base::Json& value = *answer;
    if (value.is_object()) {
        // Usage is read ahead of the stop reason, so it is recorded even when the reason turns out
        // to be unreadable.
        if (auto usage = value.find("usage"); usage != value.end() && usage->is_object()) {
            ReportedUsage record;
            record.input_tokens = usage_count(*usage, "inputTokens");
            record.output_tokens = usage_count(*usage, "outputTokens");
            record.cached_read_tokens = usage_count(*usage, "cachedReadTokens");
            // A reply that gives only cached tokens is not recorded.
            if (record.input_tokens || record.output_tokens) {
                (void)weak.update(app, [&](ChatThread& thread, Cx& cx) {
                    const std::string& id = thread.agent_id();
                    record.known_agent = id == "claude" || id == "codex" || id == "gemini";
                    thread.record_usage(std::move(record), cx);
                });
            }
        }
    }

    // An answer without a readable stop reason makes the turn a failed one, although the request
    // itself succeeded.
    base::Result<StopReason> reason = read_prompt_response(value);
    if (!reason) co_return TurnResult(fmt::format("Unexpected prompt reply: {}", reason.error().with_causes()));
    co_return TurnResult(*reason);
}

runtime::Task<void> run_turn(Weak weak, runtime::App& app, TurnLaunch launch,
                             runtime::SharedTask<SessionOutcome> session, runtime::SharedTask<ReadyValue> ready,
                             std::shared_ptr<ChatConnection> link) {
    TurnResult result =
        co_await send_prompt(weak, app, std::move(launch), std::move(session), std::move(ready), std::move(link));
    (void)weak.update(app, [&](ChatThread& thread, Cx& cx) { thread.end_turn(result, cx); });
}

// The cancel is a notification, so there is no reply to wait for. The next prompt is released only
// after it was handed to the link, which keeps the two in order. With a failed channel nothing is
// cancelled, but the next prompt is still tried.
runtime::Task<void> cancel_turn(Weak weak, runtime::App& app, runtime::SharedTask<ReadyValue> ready,
                                std::string session_id, bool send_next, std::shared_ptr<ChatConnection> link) {
    if (!ready.is_empty()) {
        ReadyValue channel = co_await ready;
        if (channel) {
            base::Json params = base::Json::object();
            params["sessionId"] = session_id;
            (void)link->notify("session/cancel", std::move(params));
        }
    }
    if (send_next) (void)weak.update(app, [](ChatThread& thread, Cx& cx) { thread.send_next_queued(cx); });
}

// Three seconds after a stop request the thread is reported as changed though nothing in it moved.
// What depends on the time gone by, such as offers_force_stop, is then asked again.
runtime::Task<void> wait_stop(Weak weak, runtime::App& app) {
    co_await app.background().timer(std::chrono::seconds(3));
    (void)weak.update(app, [](ChatThread& thread, Cx& cx) { ThreadTasks::changed(thread, cx); });
}

runtime::Task<void> steer_turn(Weak weak, runtime::App& app, base::Json params, QueuedPrompt prompt,
                               runtime::SharedTask<ReadyValue> ready, std::size_t entry_index,
                               std::shared_ptr<ChatConnection> link) {
    // Starts out as the error for an agent that is gone, which is what remains when there is no
    // channel to wait for. Every path leads to steering_done, which gets the prompt back and can
    // queue it again.
    base::Result<base::Json> outcome = base::fail(std::string(agent_exited_message));
    if (!ready.is_empty()) {
        ReadyValue channel = co_await ready;
        if (!channel) {
            outcome = std::unexpected(channel.error());
        } else {
            CallResult answer = co_await link->request("_session/steering", std::move(params));
            if (answer)
                outcome = std::move(*answer);
            else
                outcome = base::fail(call_error_text(answer.error()));
        }
    }
    (void)weak.update(
        app, [&](ChatThread& thread, Cx& cx) { thread.steering_done(std::move(prompt), entry_index, outcome, cx); });
}

}  // namespace

std::string call_error_text(const CallError& error) { return error.text(); }

base::Result<StopReason> read_prompt_response(const base::Json& value) {
    static constexpr std::string_view keys[] = {"stopReason", "_meta"};
    // The order here must match StopReason, because the position found is cast straight to the
    // enum: "refusal" stands at 3 and becomes the enumerator of value 3.
    static constexpr std::string_view reasons[] = {"end_turn", "max_tokens", "max_turn_requests", "refusal",
                                                   "cancelled"};
    const acp::detail::Shape shape{"struct PromptResponse", keys, 0b01, "struct PromptResponse with 2 elements"};
    std::optional<StopReason> reason;
    auto walked = acp::detail::walk(
        shape, acp::Members::of(value), [&](std::size_t index, const base::Json& field) -> base::Result<void> {
            // Index 0 is "stopReason" in `keys`; "_meta" is accepted and its content ignored.
            if (index != 0) return {};
            auto read = acp::detail::read_unit_enum(field, reasons, acp::detail::UnitForm::NullOnly);
            if (!read) return std::unexpected(std::move(read).error());
            reason = static_cast<StopReason>(*read);
            return {};
        });
    if (!walked) return std::unexpected(std::move(walked).error());
    if (!reason) return acp::detail::missing_field("stopReason");
    return *reason;
}

// ----- The host of the two ends of a turn

const ReviewAnswers& ThreadTurnHost::review_answers() {
    if (m_thread.m_services.review_answers) return *m_thread.m_services.review_answers;
    // One stateless object serves every thread without review readers, and being static it keeps
    // the returned reference valid.
    static const NoReviewAnswers none;
    return none;
}

void ThreadTurnHost::chat_stored(const store::Session& row) {
    // Lets apply_session_update tell an automatic name from a changed one: it takes the agent's
    // title only while the row's title still equals m_auto_title.
    m_thread.m_auto_title = row.title;
    m_cx.emit(ChatThreadEvent{thread_event::SessionRowCreated{row}});
}

void ThreadTurnHost::turn_finished() { m_cx.emit(ChatThreadEvent{thread_event::TurnEnded{}}); }

std::optional<CheckpointJob> ThreadTurnHost::start_checkpoint(const std::filesystem::path& folder,
                                                              std::string message) {
    // Run where a look at the chat's folder belongs: a drive's own thread
    // for a folder on one, so that git there never holds a shared worker.
    auto job = std::make_shared<CheckpointTask>(
        remote::look_at(m_cx.app(), folder, [folder, message = std::move(message)]() -> CheckpointResult {
            return git::create_checkpoint(folder, message);
        }));
    // The job travels without its type, and send_prompt casts it back to CheckpointTask. The type
    // made here and the one in that cast must stay the same.
    return CheckpointJob{std::move(job)};
}

void ThreadTurnHost::start_ticker() {
    // The same member holds the ticker of an agent's own turn, so starting one replaces the other.
    m_thread.m_ticker_task = m_cx.spawn([](Weak weak, runtime::App& app) { return tick_turn(std::move(weak), app); });
}

void ThreadTurnHost::start_turn_task(TurnLaunch launch) {
    // The link the turn was started with goes before the thread's own. With neither, the turn is
    // ended here at once, as no task would be there to end it.
    std::shared_ptr<ChatConnection> link = m_connection ? m_connection : m_thread.m_connection;
    if (!QM_ASSERT(link != nullptr)) {
        m_thread.end_turn(std::string(agent_exited_message), m_cx);
        return;
    }
    runtime::SharedTask<SessionOutcome> session = m_thread.ensure_session(link, m_cx);
    // An opening under way keeps the connection it started with.
    if (m_thread.m_connection) link = m_thread.m_connection;
    // Taken from the link settled on just above, so that the wait and the request concern the same
    // connection.
    runtime::SharedTask<ReadyValue> ready = link->ready();
    // Kept in m_turn_task and not detached, so that stopping can drop the prompt by resetting it.
    m_thread.m_turn_task = m_cx.spawn([launch = std::move(launch), session = std::move(session),
                                       ready = std::move(ready), link](Weak weak, runtime::App& app) mutable {
        return run_turn(std::move(weak), app, std::move(launch), std::move(session), std::move(ready), std::move(link));
    });
}

// Without a taker there is nothing to harvest. The work is detached from the turn and holds its
// own share of the taker, so it does not depend on the thread to keep that alive.
void ThreadTurnHost::start_review_harvest(ReviewHarvestJob job) {
    std::shared_ptr<ReviewTaker> reviews = m_thread.m_services.reviews;
    if (!reviews) return;
    m_cx.spawn([reviews, job = std::move(job)](Weak weak, runtime::App& app) mutable -> runtime::Task<void> {
            // The coroutine is an inner lambda without captures. Its parameters are moved into the
            // coroutine's frame, whereas captures would stay in the closure, which may be gone
            // when the coroutine resumes.
            return [](Weak weak, runtime::App& app, std::shared_ptr<ReviewTaker> reviews,
                      ReviewHarvestJob job) -> runtime::Task<void> {
                // Named first: g++ 12 destroys a capturing lambda made inside
                // a co_await expression twice. The reviewed files are read
                // where a look at the review's folder belongs.
                const std::filesystem::path folder = job.main_folder;
                auto taking =
                    remote::look_at(app, folder, [reviews, job = std::move(job)] { return reviews->take(job); });
                ReviewResult result = co_await std::move(taking);
                (void)weak.update(app, [&](ChatThread& thread, Cx& cx) { thread.review_done(result, cx); });
            }(std::move(weak), app, std::move(reviews), std::move(job));
        })
        .detach();
}

// The write runs later against the store, and `told` hears of its outcome in either case, success
// or error, provided the thread can still be reached.
void ThreadTurnHost::store_harvest(HarvestWrite write, HarvestTold told) {
    auto writing = store::write_later(m_cx.app(), m_thread.m_services.store,
                                      [write = std::move(write)](const store::StoreHandle& s) {
                                          StoreTurnStore turn_store(s);
                                          return write(turn_store);
                                      });
    m_cx.spawn([writing = std::move(writing), told = std::move(told)](Weak weak, runtime::App& app) mutable {
            return [](Weak weak, runtime::App& app, runtime::Task<base::Result<void>> writing,
                      HarvestTold told) -> runtime::Task<void> {
                const base::Result<void> saved = co_await std::move(writing);
                (void)weak.update(app, [&](ChatThread& thread, Cx& cx) {
                    // The host that asked for the write is bound to a context that may be over by
                    // now, so `told` gets a new one made from this update's context.
                    ThreadTurnHost host(thread, cx);
                    told(saved, host);
                });
            }(std::move(weak), app, std::move(writing), std::move(told));
        })
        .detach();
}

void ThreadTurnHost::add_review_card(std::int64_t review_id) {
    m_thread.push_entry(ReviewEntry{review_id, load_review_card(m_thread.services().store, review_id)}, m_cx);
}

// ----- Starting and ending turns

void ChatThread::submit_message(QueuedPrompt prompt, std::shared_ptr<ChatConnection> link, Cx& cx) {
    // While m_copy_gone holds a text, that text is shown as a notice and the message is neither
    // sent nor queued.
    if (m_copy_gone) {
        push_entry(notice(*m_copy_gone, true), cx);
        changed(cx);
        return;
    }
    // A prompt sent while the agent signs in waits for the sign-in's end.
    if (!m_turn.state.idle() || m_sign_in) {
        // With this kind start_turn names no existing entry when the prompt's time comes, and does
        // not read its entry_index.
        prompt.kind = QueuedKind::NotShown;
        m_queue.push_back(std::move(prompt));
        // A prompt that waits for a restore goes out on this connection.
        if (!m_connection) m_connection = std::move(link);
        changed(cx);
        return;
    }
    start_turn(std::move(prompt), std::move(link), cx);
}

// Call it only when the state is idle: otherwise it returns without a word and the prompt passed
// in is lost. submit_message and send_next_queued both check this first.
void ChatThread::start_turn(QueuedPrompt prompt, std::shared_ptr<ChatConnection> link, Cx& cx) {
    if (!m_turn.state.idle()) return;
    if (m_copy_gone) {
        push_entry(notice(*m_copy_gone, true), cx);
        changed(cx);
        return;
    }
    if (!link) link = m_connection;
    std::optional<std::size_t> existing;
    // A prompt that steering already put in the transcript names its entry, so the turn takes that
    // one over and the message is not shown twice.
    if (prompt.kind == QueuedKind::Shown) existing = static_cast<std::size_t>(prompt.entry_index);
    ThreadTurnHost host(*this, cx, std::move(link));
    agent::start_turn(m_turn, host,
                      TurnRequest{std::move(prompt.text), std::move(prompt.attachments), std::move(prompt.title),
                                  std::move(prompt.content), existing});
}

void ChatThread::end_turn(const TurnResult& result, Cx& cx) {
    // The quit stops the agents after the chat was saved: the turn they cut
    // is left as it was, so the next start shows no failure.
    if (m_saved_at_quit) return;
    // Whatever turn this ends, the agent's own is over too; the end may hand
    // the chat to a new watch of the agent's work.
    ThreadTurnHost host(*this, cx);
    finish_turn(m_turn, host, result);
}

void ChatThread::prompt_went_out(Cx& cx) {
    // prompt_sent tells whether the state moved; if it did not, there is no change to report.
    if (m_turn.state.prompt_sent()) changed(cx);
}

void ChatThread::review_done(const ReviewResult& result, Cx& cx) {
    ThreadTurnHost host(*this, cx);
    take_review_result(m_turn, host, result);
}

// With A, B, C queued, position 1 returns B and leaves A, C. A position past the end takes nothing
// and gives an empty answer.
std::optional<QueuedPrompt> ChatThread::take_queued(std::size_t position, Cx& cx) {
    std::optional<QueuedPrompt> taken;
    if (position < m_queue.size()) {
        taken = std::move(m_queue[position]);
        m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(position));
    }
    changed(cx);
    return taken;
}

// May be called at any moment, since it does nothing unless a prompt can start now. Every check
// comes before the prompt leaves the queue, because start_turn would not put it back.
void ChatThread::send_next_queued(Cx& cx) {
    if (!m_connection || m_sign_in) return;
    if (!m_turn.state.idle() || m_queue.empty()) return;
    QueuedPrompt prompt = std::move(m_queue.front());
    m_queue.pop_front();
    start_turn(std::move(prompt), m_connection, cx);
}

// Takes one of three ways. Outside a turn the first queued prompt simply starts one; with an agent
// that cannot be steered the turn is stopped and the prompt follows; otherwise the prompt is added
// to the running turn.
void ChatThread::steer(Cx& cx) {
    if (m_queue.empty()) return;
    if (!m_turn.state.in_turn()) {
        send_next_queued(cx);
        return;
    }
    if (!can_steer()) {
        // Has to be set before the stop: stop_turn can end the turn at once and reads the wish
        // from the ended turn.
        m_turn.state.send_after_stop_wanted();
        // The waiting prompt goes instead, on the start under way.
        stop_turn(cx, false);
        return;
    }
    // Checked while the prompt is still queued, so that it stays there when no session can take
    // it.
    if (!m_connection || !m_turn.agent_session_id) return;
    QueuedPrompt prompt = std::move(m_queue.front());
    m_queue.pop_front();
    // The position the message is about to get: with 4 entries it is 4. steering_done needs it
    // should the message have to become a turn of its own.
    const std::size_t index = m_turn.entries.size();
    push_entry(UserMessage{prompt.text, prompt.attachments, std::nullopt}, cx);
    // Built from a copy of the content, as the prompt itself moves into the task below and may
    // come back to the queue.
    acp::SteeringRequest request{acp::SharedText(*m_turn.agent_session_id), prompt.content};
    cx.spawn([params = request.to_json(), prompt = std::move(prompt), ready = m_connection->ready(), index,
              link = m_connection](Weak weak, runtime::App& app) mutable {
          return steer_turn(std::move(weak), app, std::move(params), std::move(prompt), std::move(ready), index,
                            std::move(link));
      }).detach();
}

void ChatThread::steering_done(QueuedPrompt prompt, std::size_t entry_index, const base::Result<base::Json>& outcome,
                               Cx& cx) {
    if (!outcome) {
        // Goes back to the front, ahead of prompts queued while the request was under way.
        m_queue.push_front(std::move(prompt));
        push_entry(notice(fmt::format("Could not add the message to the turn: {}", outcome.error()), true), cx);
        return;
    }
    const base::Json& value = *outcome;
    if (value.is_object()) {
        auto it = value.find("outcome");
        // The agent did not take the message into its turn and wants it as a prompt. The message
        // already has its entry, hence Shown with that index. If a turn is still running,
        // send_next_queued does nothing and the prompt waits at the front. Any other successful
        // answer counts as accepted.
        if (it != value.end() && it->is_string() && it->get_ref<const std::string&>() == "promptRequired") {
            prompt.kind = QueuedKind::Shown;
            prompt.entry_index = entry_index;
            m_queue.push_front(std::move(prompt));
            send_next_queued(cx);
            changed(cx);
            return;
        }
    }
    changed(cx);
}

void ChatThread::watch_agent_turn(std::size_t first_entry, Cx& cx) {
    // Does nothing when the state refuses such a turn. `first_entry` marks where the agent's work
    // begins, so that calls of earlier turns do not keep this one alive.
    if (!m_turn.state.begin_agent_turn(cx.now())) return;
    m_ticker_task = cx.spawn(
        [first_entry](Weak weak, runtime::App& app) { return tick_agent_turn(std::move(weak), app, first_entry); });
    changed(cx);
}

// Reports the last entry as updated even when it holds nothing new. The answer tells tick_turn
// whether to go on.
bool ChatThread::tick_last_entry(Cx& cx) {
    if (m_turn.state.in_turn() && !m_turn.entries.empty()) entry_updated(m_turn.entries.size() - 1, cx);
    return m_turn.state.in_turn();
}

// Judges the end of an agent's own turn by silence, measured from m_last_update_at, which
// apply_session_update sets as updates arrive.
bool ChatThread::check_agent_turn(std::size_t first_entry, Cx& cx) {
    if (phase() != TurnPhase::AgentTurn) return false;
    const runtime::Instant now = cx.now();
    const auto quiet = now - m_last_update_at;
    bool busy = false;
    for (std::size_t i = first_entry; i < m_turn.entries.size() && !busy; ++i) {
        const auto* call = std::get_if<ToolCallEntry>(&m_turn.entries[i]);
        if (!call) continue;
        const ToolEntry& tool = call->tool;
        // A finished call still counts as busy for ten seconds after it was last recorded, which
        // leaves the agent time to go on from its result. A call's direct children are judged in
        // the same way.
        auto recent = [&](const ToolEntry& t) {
            return tool_open(t) || (t.recorded_at && now - *t.recorded_at < std::chrono::seconds(10));
        };
        if (recent(tool)) busy = true;
        for (const ToolEntry& child : tool.children)
            if (recent(child)) busy = true;
    }
    // After 9 seconds of silence the turn ends if no call is open or recent; with a running call
    // it goes on. After 91 seconds it ends whatever the calls say, so a call that is never closed
    // cannot hold the chat for good.
    if ((quiet > std::chrono::seconds(8) && !busy) || quiet > std::chrono::seconds(90)) {
        // The turn has to end first, because send_next_queued starts nothing unless the state is
        // idle.
        end_agent_turn_in_place(cx);
        send_next_queued(cx);
        return false;
    }
    changed(cx);
    return true;
}

// The state ends first, so that the updated entry is seen with the turn over. The stop line goes
// in before the save and is thus stored with the rest, and TurnEnded is told after the save was
// asked for. The ended turn is returned because stop_turn needs its send_after_stop.
std::optional<EndedTurn> ChatThread::end_agent_turn_in_place(Cx& cx, std::optional<std::string> stop_line) {
    std::optional<EndedTurn> ended = m_turn.state.end_turn();
    if (!m_turn.entries.empty()) entry_updated(m_turn.entries.size() - 1, cx);
    if (stop_line) {
        ThreadTurnHost host(*this, cx);
        push_stop_line(m_turn, host, std::move(*stop_line));
    }
    save_entries(cx);
    cx.emit(ChatThreadEvent{thread_event::TurnEnded{}});
    changed(cx);
    return ended;
}

// ----- Stopping

void ChatThread::stop(Cx& cx) {
    // Without a turn, the sign-in under way is what there is to stop.
    if (m_sign_in && m_turn.state.idle()) {
        give_up_sign_in(cx);
        return;
    }
    // The first stop asks the agent to cancel; one made once offers_force_stop agrees ends the
    // agent's process instead.
    if (offers_force_stop(cx.now()))
        end_agent_process(cx);
    else
        stop_turn(cx);
}

// Acts by phase: a starting turn is dropped here, an agent's own turn is ended here and then
// cancelled, and a prompt's turn is only asked to stop and ends when the agent answers. Pass false
// for `ends_start` to keep a start that has not been answered yet, as steer does.
void ChatThread::stop_turn(Cx& cx, bool ends_start) {
    bool send_next = false;
    if (phase() == TurnPhase::Starting) {
        // Nothing was sent, so there is nothing to cancel; but a program that
        // never answered its start-up is not kept, or the next message would
        // wait on it again.
        const bool unanswered = ends_start && start_unanswered();
        // A program whose handshake is done and that other chats are at
        // work with keeps running for them; this chat only lets go of the
        // session it was opening, and its next message asks for one again.
        const bool keep_program = unanswered && !m_connection->ready().is_pending() &&
                                  other_chat_working(*m_connection, cx.entity_id(), cx.app());
        // Dropped before end_turn is called, so that run_turn cannot end the same turn a second
        // time.
        m_turn_task.reset();
        if (keep_program) {
            let_go_of_session_step(cx.entity_id());
        } else if (unanswered) {
            let_go_of_agent(cx);
        }
        end_turn(TurnResult(StopReason::Cancelled), cx);
        if (unanswered) {
            const std::string& name = m_agent.info.display_name;
            ThreadTurnHost host(*this, cx);
            // Comes after end_turn, so the line stands below what ending the turn adds, and it
            // needs a save of its own.
            push_stop_line(m_turn, host, keep_program ? unopened_session_notice(name) : unanswered_start_notice(name));
            save_entries(cx);
        }
        return;
    }
    if (phase() == TurnPhase::AgentTurn) {
        // No prompt of ours waits for a "cancelled" answer to say it: the
        // turn ends here, told as stopped like a prompt's.
        const std::optional<EndedTurn> ended = end_agent_turn_in_place(cx, "Stopped.");
        // The queued prompt goes out once, by one of two ways: right here when there is no session
        // to cancel, else from cancel_turn after the cancel.
        send_next = ended && ended->send_after_stop;
        if (!m_connection || !m_turn.agent_session_id) {
            if (send_next) send_next_queued(cx);
            return;
        }
    } else if (!m_connection || !m_turn.agent_session_id) {
        return;
    }
    // The id and the link are copied into the task, so the cancel reaches this session even if the
    // thread lets go of it meanwhile.
    cx.spawn([ready = m_connection->ready(), id = *m_turn.agent_session_id, send_next, link = m_connection](
                 Weak weak, runtime::App& app) mutable {
          return cancel_turn(std::move(weak), app, std::move(ready), std::move(id), send_next, std::move(link));
      }).detach();
    cancel_permission_requests(cx);
    // A true answer means a stop is now being waited for, and wait_stop comes back to it.
    if (m_turn.state.stop_requested(cx.now())) {
        cx.spawn([](Weak weak, runtime::App& app) { return wait_stop(std::move(weak), app); }).detach();
    }
}

void ChatThread::let_go_of_agent(Cx& cx) {
    // Moved out of the member first, so the thread already has no connection while stop_agent
    // runs.
    if (std::shared_ptr<ChatConnection> link = std::move(m_connection)) {
        m_connection.reset();
        stop_agent(*link, cx.entity_id(), stopped_from_other_chat(m_agent.info.display_name), cx.app());
    }
    m_turn.agent_session_id.reset();
    // Marks answers to the old session's opening as out of date. The session id and task go too,
    // so the next message has to open a session anew.
    ++m_session_generation;
    m_session_task = {};
    m_turn.turn_commands_pass = false;
    m_turn.turn_own_tools_pass = false;
}

// The milder form of let_go_of_agent: the connection stays, and only the opening of this chat's
// session is given up.
void ChatThread::let_go_of_session_step(runtime::EntityId self) {
    // A late answer to the abandoned step finds another generation and is dropped.
    ++m_session_generation;
    m_session_task = {};
    if (m_connection) m_connection->sessions().forget_opening(self);
}

// The order matters: the agent is let go and the turn's task dropped before the turn is ended, so
// no late result from it can end the turn again.
void ChatThread::end_agent_process(Cx& cx) {
    const std::string name = m_agent.info.display_name;
    let_go_of_agent(cx);
    m_turn_task.reset();
    // Calls still open are closed while the turn is running, ahead of the saves below, since no
    // more updates for them will come from the agent let go.
    close_open_tool_calls(cx);
    if (phase() == TurnPhase::AgentTurn) {
        end_agent_turn_in_place(cx, "Stopped.");
    } else if (m_turn.state.in_turn()) {
        end_turn(TurnResult(StopReason::Cancelled), cx);
    }
    ThreadTurnHost host(*this, cx);
    // Added after the turn's end whatever the phase was, hence the further save.
    push_stop_line(m_turn, host, stuck_agent_notice(name));
    save_entries(cx);
}

}  // namespace agent
