/*
 * Closes one session on a connection that may still be starting, as a chain of waits: for the
 * session id, for the agent's handshake, and for the reply to the call. The chain ends quietly as
 * soon as one of these yields nothing to go on. The second coroutine races that chain against a
 * timer and returns when the first of them finishes.
 */
#include "agent/thread/session_close.h"

#include <chrono>

#include "agent/connection/log_targets.h"
#include "base/log.h"
#include "runtime/channel.h"

namespace agent {

namespace {

// Kept out of the coroutine body: g++ 12 mishandles some temporaries there.
void log_close_failure(const std::string& session_id, const CallError& error) {
    QM_LOG_TO(log_target::connection, base::log::Level::Debug, "closing agent session {}: {}", session_id,
              error.text());
}

}  // namespace

runtime::Task<void> close_chat_session(std::shared_ptr<ChatConnection> link, std::optional<std::string> session_id,
                                       runtime::Task<std::optional<std::string>> opening) {
    // A live id wins and the opening is then not awaited. If the opening yields no id, there is
    // nothing to close.
    if (!session_id && !opening.is_empty()) session_id = co_await std::move(opening);
    if (!session_id || !link) co_return;
    runtime::SharedTask<ReadyValue> ready = link->ready();
    if (ready.is_empty()) co_return;
    ReadyValue channel = co_await ready;
    // Known only after the handshake, hence the wait for ready even when the id is at hand.
    if (!channel || !(*channel)->session_close) co_return;
    base::Json params = base::Json::object();
    params["sessionId"] = *session_id;
    runtime::Task<CallResult> call = link->request("session/close", std::move(params));
    CallResult result = co_await std::move(call);
    if (!result) log_close_failure(*session_id, result.error());
}

runtime::Task<void> close_chat_session_within(runtime::ForegroundExecutor foreground,
                                              std::shared_ptr<ChatConnection> link,
                                              std::optional<std::string> session_id,
                                              runtime::Task<std::optional<std::string>> opening) {
    // Room for both finishers, so that neither finds the channel full.
    auto [sender, finished] = runtime::bounded_channel<int>(2);
    // Work and sender are parameters, not captures, so they live in the coroutine's own frame.
    auto done = [](runtime::Task<void> work, runtime::Sender<int> tell) -> runtime::Task<void> {
        co_await std::move(work);
        tell.send(1);
    };
    runtime::Task<void> close = close_chat_session(std::move(link), std::move(session_id), std::move(opening));
    runtime::Task<void> closing = foreground.spawn(done(std::move(close), sender));
    // The five seconds cover the waits for the opening and the handshake too, not just the call.
    runtime::Task<void> limit = foreground.timer(std::chrono::seconds(5));
    runtime::Task<void> timer = foreground.spawn(done(std::move(limit), sender));
    // From here on the two spawned tasks hold the senders, and this frame does not keep the
    // channel open itself.
    sender.reset();
    (void)co_await finished.recv();
    // Whichever still runs is dropped with this frame.
}

}  // namespace agent
