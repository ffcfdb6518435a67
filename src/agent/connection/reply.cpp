/*
 * Carries one reply between threads through a ReplyState that the sender and the receiver both
 * hold by shared_ptr. The sender either stores an outcome or closes the slot, and finish() then
 * notifies a blocked wait() and runs the callback left by on_ready(). The receiver takes the
 * outcome through take_locked(), after which later takes report an exit. The mutex guards the
 * outcome, the flags and the callback, so code that tests them and acts on the result holds it
 * throughout.
 */
#include "agent/connection/reply.h"

#include <condition_variable>
#include <mutex>

#include "base/json.h"

namespace agent {

std::string RpcError::text() const { return fmt::format("{} (code {})", message, code); }

std::string RpcError::debug_text() const {
    return fmt::format("RpcError {{ code: {}, message: {} }}", code, base::to_json_text(base::Json(message)));
}

namespace detail {

struct ReplyState {
    std::mutex mutex;
    std::condition_variable ready;
    // Set once: the outcome, or closed without one.
    std::optional<ReplyOutcome> outcome;
    bool closed = false;
    // Set by the first take; later takes see it and return the exited error.
    bool taken = false;
    bool receiver_gone = false;
    std::function<void()> wake;

    bool done_locked() const { return outcome.has_value() || closed; }

    // Wakes the waiter; the callback runs outside the lock.
    void finish(std::unique_lock<std::mutex>& lock) {
        std::function<void()> callback = std::move(wake);
        wake = nullptr;
        // A callback may call try_take(), which locks this same non-recursive mutex, so the lock
        // has to be released first.
        lock.unlock();
        ready.notify_all();
        if (callback) callback();
    }
};

}  // namespace detail

using detail::ReplyState;

std::pair<ReplySender, PendingReply> make_reply_slot() {
    auto state = std::make_shared<ReplyState>();
    return {ReplySender(state), PendingReply(state)};
}

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    if (this != &other) {
        // `old` takes over the current slot and closes it when destroyed, so a caller waiting on
        // it wakes instead of blocking for ever.
        ReplySender old(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

ReplySender::~ReplySender() {
    if (!m_state) return;
    std::unique_lock lock(m_state->mutex);
    if (m_state->done_locked()) return;
    m_state->closed = true;
    m_state->finish(lock);
}

bool ReplySender::complete(ReplyOutcome outcome) {
    if (!m_state) return false;
    // Moving the state out makes this sender invalid, so a second complete() returns false and the
    // destructor does not close the slot again.
    std::shared_ptr<ReplyState> state = std::move(m_state);
    std::unique_lock lock(state->mutex);
    if (state->done_locked()) return false;
    if (state->receiver_gone) {
        // Closed rather than completed: the outcome is discarded.
        state->closed = true;
        return false;
    }
    state->outcome = std::move(outcome);
    state->finish(lock);
    return true;
}

PendingReply PendingReply::failed(CallError error) {
    PendingReply reply;
    reply.m_failed = std::move(error);
    return reply;
}

PendingReply& PendingReply::operator=(PendingReply&& other) noexcept {
    if (this != &other) {
        PendingReply old(std::move(*this));
        m_state = std::move(other.m_state);
        m_failed = std::move(other.m_failed);
    }
    return *this;
}

PendingReply::~PendingReply() {
    if (!m_state) return;
    std::lock_guard lock(m_state->mutex);
    m_state->receiver_gone = true;
    m_state->wake = nullptr;
}

bool PendingReply::is_ready() const {
    if (m_failed) return true;
    if (!m_state) return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->done_locked();
}

static CallResult take_locked(ReplyState& state) {
    state.taken = true;
    if (state.outcome) {
        ReplyOutcome outcome = std::move(*state.outcome);
        state.outcome.reset();
        // With the outcome reset, done_locked() would turn false and a second wait() would block
        // for ever; `closed` keeps it true.
        state.closed = true;
        if (outcome) return std::move(*outcome);
        return std::unexpected(CallError::rpc(std::move(outcome).error()));
    }
    return std::unexpected(CallError::exited());
}

CallResult PendingReply::wait() {
    if (m_failed) return std::unexpected(*m_failed);
    if (!m_state) return std::unexpected(CallError::exited());
    std::unique_lock lock(m_state->mutex);
    m_state->ready.wait(lock, [&] { return m_state->done_locked(); });
    if (m_state->taken) return std::unexpected(CallError::exited());
    return take_locked(*m_state);
}

std::optional<CallResult> PendingReply::try_take() {
    if (m_failed) return CallResult(std::unexpected(*m_failed));
    if (!m_state) return CallResult(std::unexpected(CallError::exited()));
    std::lock_guard lock(m_state->mutex);
    if (!m_state->done_locked()) return std::nullopt;
    if (m_state->taken) return CallResult(std::unexpected(CallError::exited()));
    return take_locked(*m_state);
}

void PendingReply::on_ready(std::function<void()> wake) {
    if (m_failed || !m_state) {
        if (wake) wake();
        return;
    }
    std::unique_lock lock(m_state->mutex);
    // Tested under the same lock that covers storing the callback: a completion in between would
    // otherwise find no callback, and the wake would be lost.
    if (m_state->done_locked()) {
        lock.unlock();
        if (wake) wake();
        return;
    }
    m_state->wake = std::move(wake);
}

}  // namespace agent
