/*
 * Turns callbacks into awaitable waits: each function makes a one-shot channel, gives its sending
 * end to a callback and suspends on the receiving end. The value sent means nothing; only the
 * wake-up counts.
 */
#include "agent/connection/await.h"

#include <memory>

#include "runtime/channel.h"

namespace agent {

namespace {

// A waker that any thread may run, once or more, to finish one wait.
std::function<void()> waker(runtime::OneshotSender<int> sender) {
    auto shared = std::make_shared<runtime::OneshotSender<int>>(std::move(sender));
    return [shared] { shared->send(1); };
}

}  // namespace

runtime::Task<CallResult> await_reply(PendingReply reply) {
    if (!reply.is_ready()) {
        auto [sender, receiver] = runtime::oneshot_channel<int>();
        reply.on_ready(waker(std::move(sender)));
        (void)co_await receiver.recv();
    }
    // An empty reply after the wait is reported as an exited agent, so callers need no separate
    // case for it.
    std::optional<CallResult> outcome = reply.try_take();
    if (!outcome) co_return std::unexpected(CallError::exited());
    co_return std::move(*outcome);
}

runtime::Task<void> await_incoming(IncomingReceiver& receiver) {
    auto [sender, waiting] = runtime::oneshot_channel<int>();
    receiver.set_waker(waker(std::move(sender)));
    (void)co_await waiting.recv();
    // Cleared so that later arrivals do not call a waker whose wait is over.
    receiver.set_waker(nullptr);
}

runtime::Task<void> yield_once(runtime::ForegroundExecutor foreground) {
    auto [sender, waiting] = runtime::oneshot_channel<int>();
    foreground.post(waker(std::move(sender)));
    (void)co_await waiting.recv();
}

}  // namespace agent
