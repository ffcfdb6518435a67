#include "runtime/async_lock.h"

#include <algorithm>

namespace runtime {

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void AsyncLock::Guard::release() {
    if (auto state = std::move(m_state)) AsyncLock::pass_on(state);
}

AsyncLock::AsyncLock() : m_state(std::make_shared<State>()) {}

Task<AsyncLock::Guard> AsyncLock::lock() {
    if (!m_state->held && m_state->line.empty()) {
        m_state->held = true;
        return Task<Guard>::ready(Guard(m_state));
    }
    auto core = std::make_shared<detail::TaskCore<Guard>>();
    core->started = true;
    core->kind = "the wait for a lock";
    // A waiter that is cancelled leaves the line; when it was the last one
    // and the lock is free meanwhile, nothing else is needed.
    core->on_cancel = [weak_state = std::weak_ptr<State>(m_state), raw = core.get()] {
        auto state = weak_state.lock();
        if (!state) return;
        std::erase_if(state->line, [raw](const std::weak_ptr<detail::TaskCore<Guard>>& waiter) {
            auto held = waiter.lock();
            return !held || held.get() == raw;
        });
    };
    m_state->line.push_back(core);
    return Task<Guard>(std::move(core));
}

bool AsyncLock::is_locked() const { return m_state->held; }

std::size_t AsyncLock::waiting() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        m_state->line, [](const std::weak_ptr<detail::TaskCore<Guard>>& waiter) { return !waiter.expired(); }));
}

void AsyncLock::pass_on(const std::shared_ptr<State>& state) {
    while (!state->line.empty()) {
        auto waiter = state->line.front().lock();
        state->line.pop_front();
        if (!waiter || waiter->status != detail::TaskStatus::Pending) continue;
        // The lock stays held: it changes hands without a free moment, so a
        // newcomer cannot overtake the line.
        waiter->complete(Guard(state));
        return;
    }
    state->held = false;
}

}  // namespace runtime
