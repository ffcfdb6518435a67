/*
 * Implements a bounded queue between the thread that reads an agent's output and the consumer of
 * its messages. Both ends share one IncomingState. A send merges a text piece into the last entry,
 * or waits for room and appends, then wakes the consumer through a condition or a one-shot waker.
 * The consumer side completes replies in place and hands other messages on. Destroying either end
 * sets a flag that releases the other. Wakers and reply completions run outside the mutex, because
 * they may lead back into the queue.
 */
#include "agent/connection/incoming.h"

namespace agent {

namespace detail {

// The mutex guards every member that changes. Both `gone` flags go from false to true once and
// never back.
struct IncomingState {
    explicit IncomingState(std::size_t capacity) : capacity(capacity) {}

    const std::size_t capacity;
    mutable std::mutex mutex;
    // Two sides wait, each on its own condition, and each is woken only when
    // it waits: the reader sends one entry per line and must not pay for a
    // wake-up nobody needs.
    mutable std::condition_variable not_full;
    mutable std::condition_variable not_empty;
    // The counts change under the mutex, so a thread that reads one while holding it cannot
    // overlook a waiter.
    mutable int senders_waiting = 0;
    mutable int receivers_waiting = 0;
    std::deque<AgentMessage> entries;
    bool sender_gone = false;
    bool receiver_gone = false;
    std::function<void()> wake;

    // Takes the waker when there is something for the consumer; it runs
    // outside the lock.
    std::function<void()> take_wake_locked() {
        // The sender's end counts as something to take, otherwise a consumer relying on the waker
        // would never learn that the queue ended.
        if (!wake || (entries.empty() && !sender_gone)) return nullptr;
        std::function<void()> out = std::move(wake);
        // A moved-from std::function has an unspecified value; clearing it ensures the waker fires
        // once.
        wake = nullptr;
        return out;
    }
};

}  // namespace detail

using detail::IncomingState;

// A capacity of 0 becomes 1, since a queue with no room would make its first send wait until the
// receiver goes away.
std::pair<IncomingSender, IncomingReceiver> make_incoming_queue(std::size_t capacity) {
    auto state = std::make_shared<IncomingState>(capacity == 0 ? 1 : capacity);
    return {IncomingSender(state), IncomingReceiver(state)};
}

IncomingSender& IncomingSender::operator=(IncomingSender&& other) noexcept {
    if (this != &other) {
        // The temporary's destructor closes the queue held so far. Merely replacing the pointer
        // would leave its receiver waiting for an end that is never announced.
        IncomingSender old(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

IncomingSender::~IncomingSender() {
    if (!m_state) return;
    std::function<void()> wake;
    {
        std::lock_guard lock(m_state->mutex);
        // Entries already queued stay there, and the receiver reports the end only after taking
        // them all.
        m_state->sender_gone = true;
        wake = m_state->take_wake_locked();
    }
    m_state->not_empty.notify_all();
    if (wake) wake();
}

bool IncomingSender::send(AgentMessage message) const {
    if (!m_state) return false;
    std::function<void()> wake;
    bool notify = false;
    {
        std::unique_lock lock(m_state->mutex);
        // Tried before the capacity check, so a piece can merge even into a full queue. No wake-up
        // is needed, because the entry it joins is already there to be taken.
        if (!m_state->receiver_gone && !m_state->entries.empty() && merge_text_chunk(m_state->entries.back(), message))
            return true;
        if (!m_state->receiver_gone && m_state->entries.size() >= m_state->capacity) {
            ++m_state->senders_waiting;
            // A vanished receiver also ends the wait, as nobody would make room any more. At
            // capacity 1024, a sender finding 1024 entries sleeps until a pop leaves 1023.
            m_state->not_full.wait(
                lock, [&] { return m_state->receiver_gone || m_state->entries.size() < m_state->capacity; });
            --m_state->senders_waiting;
        }
        if (m_state->receiver_gone) {
            lock.unlock();
            // Dropping the entry here, outside the lock, closes a reply's slot.
            return false;
        }
        m_state->entries.push_back(std::move(message));
        // The waker is taken under the lock but called after it is released: one that called
        // try_pop or size would otherwise lock the same mutex twice.
        wake = m_state->take_wake_locked();
        notify = m_state->receivers_waiting > 0;
    }
    if (notify) m_state->not_empty.notify_all();
    if (wake) wake();
    return true;
}

IncomingReceiver& IncomingReceiver::operator=(IncomingReceiver&& other) noexcept {
    if (this != &other) {
        IncomingReceiver old(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

IncomingReceiver::~IncomingReceiver() {
    if (!m_state) return;
    std::deque<AgentMessage> left;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_gone = true;
        m_state->wake = nullptr;
        // Swapping the entries out lets the replies be delivered without holding the lock.
        left.swap(m_state->entries);
    }
    // Blocked senders wake, see `receiver_gone` and return false.
    m_state->not_full.notify_all();
    for (auto& message : left) deliver_response(message);
}

std::optional<AgentMessage> IncomingReceiver::try_pop() {
    if (!m_state) return std::nullopt;
    std::optional<AgentMessage> out;
    bool notify = false;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->entries.empty()) return std::nullopt;
        out.emplace(std::move(m_state->entries.front()));
        m_state->entries.pop_front();
        notify = m_state->senders_waiting > 0;
    }
    // One pop frees one place, so waking a single sender is enough.
    if (notify) m_state->not_full.notify_one();
    return out;
}

bool IncomingReceiver::ended() const {
    if (!m_state) return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->sender_gone && m_state->entries.empty();
}

void IncomingReceiver::wait() const {
    if (!m_state) return;
    std::unique_lock lock(m_state->mutex);
    ++m_state->receivers_waiting;
    // Returns at once if an entry is already queued. It takes nothing, so the caller still has to
    // pop.
    m_state->not_empty.wait(lock, [&] { return !m_state->entries.empty() || m_state->sender_gone; });
    --m_state->receivers_waiting;
}

void IncomingReceiver::set_waker(std::function<void()> wake) {
    if (!m_state) {
        // An end without a queue counts as ended, so the waker runs right away, in line with
        // ended().
        if (wake) wake();
        return;
    }
    std::function<void()> now;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->wake = std::move(wake);
        // Checked under the same lock that installs the waker, so an entry that arrived after the
        // consumer's last empty poll still triggers it. A waker installed earlier is replaced
        // without being called.
        now = m_state->take_wake_locked();
    }
    if (now) now();
}

std::size_t IncomingReceiver::size() const {
    if (!m_state) return 0;
    std::lock_guard lock(m_state->mutex);
    return m_state->entries.size();
}

namespace {

// The text of a piece that may merge: a chunk kind holding a text block with
// nothing beside the text.
std::string* mergeable_text(AgentMessage& message) {
    // Returns a pointer into the message, so that merging can append in place. Each null return
    // marks content that joining bare text would lose or mix up.
    auto* update = std::get_if<AgentMessage::SessionUpdate>(&message.value);
    if (!update || update->rate_limit) return nullptr;
    using Kind = acp::SessionUpdateKind;
    const Kind kind = update->update.kind;
    if (kind != Kind::AgentMessageChunk && kind != Kind::AgentThoughtChunk && kind != Kind::UserMessageChunk)
        return nullptr;
    auto* chunk = std::get_if<acp::ContentChunk>(&update->update.payload);
    if (!chunk || chunk->meta) return nullptr;
    auto* text = std::get_if<acp::TextContent>(&chunk->content.payload);
    if (!text || text->annotations || text->meta) return nullptr;
    return &text->text;
}

}  // namespace

bool merge_text_chunk(AgentMessage& queued, AgentMessage& next, std::size_t limit) {
    std::string* into = mergeable_text(queued);
    std::string* from = into ? mergeable_text(next) : nullptr;
    // Sizes count bytes. With the default limit of 1048576, a queued 1048570 takes 6 more but not
    // 7.
    if (!from || into->size() + from->size() > limit) return false;
    // These accesses cannot throw: mergeable_text has already found a SessionUpdate with a
    // ContentChunk in both messages.
    const auto& a = queued.as<AgentMessage::SessionUpdate>();
    const auto& b = next.as<AgentMessage::SessionUpdate>();
    if (a.session_id != b.session_id || a.update.kind != b.update.kind || a.parent_tool_use_id != b.parent_tool_use_id)
        return false;
    if (std::get<acp::ContentChunk>(a.update.payload).message_id !=
        std::get<acp::ContentChunk>(b.update.payload).message_id)
        return false;
    into->append(*from);
    return true;
}

// True means the entry is used up, its outcome moved out, and must not be handed on.
bool deliver_response(AgentMessage& message) {
    auto* response = std::get_if<AgentMessage::Response>(&message.value);
    if (!response) return false;
    // A caller that stopped waiting discards the outcome.
    (void)response->slot.complete(std::move(response->outcome));
    return true;
}

NextMessage poll_next_message(IncomingReceiver& receiver) {
    std::optional<AgentMessage> entry = receiver.try_pop();
    if (!entry) {
        // Asked only after the pop came back empty. If the last entry arrives and the sender
        // leaves in between, ended() is still false, so the step says Pending and that entry is
        // not lost.
        if (receiver.ended()) return {NextMessage::State::End, std::nullopt};
        return {NextMessage::State::Pending, std::nullopt};
    }
    // A queue of reply, reply, request gives Yield, Yield and then Message over three calls.
    if (deliver_response(*entry)) return {NextMessage::State::Yield, std::nullopt};
    return {NextMessage::State::Message, std::move(entry)};
}

std::optional<AgentMessage> next_message_blocking(IncomingReceiver& receiver) {
    for (;;) {
        NextMessage next = poll_next_message(receiver);
        switch (next.state) {
            case NextMessage::State::Message:
                return std::move(next.message);
            case NextMessage::State::End:
                return std::nullopt;
            case NextMessage::State::Yield:
                // This thread resumes nobody by yielding, so it goes straight to the next entry.
                continue;
            case NextMessage::State::Pending:
                // wait() also returns when the queue ends, so the loop polls again to tell an
                // entry from the end.
                receiver.wait();
                continue;
        }
    }
}

}  // namespace agent
