#include "browser/cdp_connection.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "browser/error.h"
#include "browser/log_targets.h"

namespace browser {

struct CdpConnection::State {
    CdpWriter writer;
    std::atomic<std::uint64_t> next_id{1};

    // "cdp replies": the commands that wait, and whether the channel ended.
    std::mutex replies_mutex;
    std::unordered_map<std::uint64_t, runtime::OneshotSender<CdpReply>> replies;
    bool closed = false;

    // "cdp events": the queue, its drop counts and the task waiting on it.
    std::mutex events_mutex;
    std::deque<CdpEvent> events;
    std::uint64_t dropped_since_take = 0;
    std::uint64_t dropped_total = 0;
    bool events_closed = false;
    std::function<void()> events_waker;
};

namespace {

void wake_events(CdpConnection::State& state, std::unique_lock<std::mutex>& lock) {
    std::function<void()> wake = std::move(state.events_waker);
    state.events_waker = nullptr;
    lock.unlock();
    if (wake) wake();
}

}  // namespace

CdpConnection::CdpConnection(CdpWriter writer) : m_state(std::make_shared<State>()) {
    m_state->writer = std::move(writer);
}

CdpConnection CdpConnection::with_session(std::string session) const {
    return CdpConnection(m_state, std::move(session));
}

bool is_droppable_event(std::string_view method) {
    return method.starts_with("Network.") || method == "Log.entryAdded" || method == "Runtime.consoleAPICalled" ||
           method == "Runtime.exceptionThrown";
}

CdpReply reply_outcome(const base::Json& reply) {
    if (auto error = reply.find("error"); error != reply.end()) {
        std::string message = "DevTools error";
        if (error->is_object()) {
            if (auto text = base::json_string(*error, "message")) message = std::move(*text);
        }
        return base::fail(BrowserErrorKind::DevTools, std::move(message));
    }
    if (auto result = reply.find("result"); result != reply.end()) return *result;
    return base::Json();
}

void CdpConnection::handle_message(const base::Json& message) const {
    if (!message.is_object()) return;
    auto id = message.find("id");
    if (id != message.end() &&
        (id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0))) {
        std::optional<runtime::OneshotSender<CdpReply>> waiting;
        {
            std::lock_guard lock(m_state->replies_mutex);
            auto found = m_state->replies.find(id->get<std::uint64_t>());
            if (found == m_state->replies.end()) return;
            waiting.emplace(std::move(found->second));
            m_state->replies.erase(found);
        }
        waiting->send(reply_outcome(message));
        return;
    }
    auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return;
    CdpEvent event{.method = method->get<std::string>(),
                   .session_id = base::json_string(message, "sessionId"),
                   .params = base::Json()};
    if (auto params = message.find("params"); params != message.end()) event.params = *params;

    std::unique_lock lock(m_state->events_mutex);
    if (m_state->events_closed) return;
    auto& queue = m_state->events;
    if (queue.size() >= cdp_event_queue_limit) {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (is_droppable_event(it->method)) {
                queue.erase(it);
                ++m_state->dropped_since_take;
                ++m_state->dropped_total;
                break;
            }
        }
    }
    queue.push_back(std::move(event));
    wake_events(*m_state, lock);
}

void CdpConnection::close() const {
    std::unordered_map<std::uint64_t, runtime::OneshotSender<CdpReply>> dropped;
    {
        std::lock_guard lock(m_state->replies_mutex);
        m_state->closed = true;
        dropped.swap(m_state->replies);
    }
    // Dropping the senders unanswered is what the waiting commands read as
    // the channel's end.
    dropped.clear();
    std::unique_lock lock(m_state->events_mutex);
    m_state->events_closed = true;
    wake_events(*m_state, lock);
}

bool CdpConnection::is_closed() const {
    std::lock_guard lock(m_state->replies_mutex);
    return m_state->closed;
}

std::uint64_t CdpConnection::dropped_events() const {
    std::lock_guard lock(m_state->events_mutex);
    return m_state->dropped_total;
}

namespace {

// A coroutine of its own that holds the state, since the task is lazy and the
// connection it was asked of may be gone before it first runs.
runtime::Task<std::optional<CdpEventBatch>> take_events(std::shared_ptr<CdpConnection::State> state) {
    for (;;) {
        runtime::OneshotReceiver<int> woken;
        {
            std::lock_guard lock(state->events_mutex);
            if (!state->events.empty() || state->dropped_since_take > 0) {
                CdpEventBatch batch;
                std::size_t count = std::min(state->events.size(), cdp_event_batch_limit);
                batch.events.reserve(count);
                for (std::size_t i = 0; i < count; ++i) {
                    batch.events.push_back(std::move(state->events.front()));
                    state->events.pop_front();
                }
                batch.dropped = std::exchange(state->dropped_since_take, 0);
                co_return batch;
            }
            if (state->events_closed) co_return std::nullopt;
            auto [sender, receiver] = runtime::oneshot_channel<int>();
            auto shared = std::make_shared<runtime::OneshotSender<int>>(std::move(sender));
            state->events_waker = [shared] { shared->send(1); };
            woken = std::move(receiver);
        }
        (void)co_await woken.recv();
    }
}

}  // namespace

runtime::Task<std::optional<CdpEventBatch>> CdpConnection::next_events() const { return take_events(m_state); }

base::Result<CdpConnection::Sent> CdpConnection::send_command(std::string_view method, base::Json params) const {
    return send_prepared(prepare_command(method, std::move(params)));
}

CdpConnection::Prepared CdpConnection::prepare_command(std::string_view method, base::Json params) const {
    std::uint64_t id = m_state->next_id.fetch_add(1);
    base::Json message = base::Json::object();
    message["id"] = id;
    message["method"] = method;
    message["params"] = params.is_null() ? base::Json::object() : std::move(params);
    if (m_session) message["sessionId"] = *m_session;
    return Prepared{.id = id, .method = std::string(method), .text = base::to_json_text(message)};
}

base::Result<CdpConnection::Sent> CdpConnection::send_prepared(Prepared command) const {
    const std::uint64_t id = command.id;
    const std::string& method = command.method;
    auto [sender, receiver] = runtime::oneshot_channel<CdpReply>();
    {
        std::lock_guard lock(m_state->replies_mutex);
        if (m_state->closed) return base::fail(BrowserErrorKind::Closed, browser_closed_message);
        m_state->replies.emplace(id, std::move(sender));
    }
    if (auto written = m_state->writer ? m_state->writer(std::move(command.text))
                                       : base::Result<void>(base::fail("The channel has no writer."));
        !written) {
        forget(id);
        return base::fail(std::move(written.error()).with_kind(BrowserErrorKind::SendFailed));
    }
    QM_LOG_TO(log_target::cdp, base::log::Level::Trace, "sent {} #{}", method, id);
    return Sent{.id = id, .reply = std::move(receiver)};
}

bool CdpConnection::complete(std::uint64_t id, CdpReply reply) const {
    std::optional<runtime::OneshotSender<CdpReply>> waiting;
    {
        std::lock_guard lock(m_state->replies_mutex);
        auto found = m_state->replies.find(id);
        if (found == m_state->replies.end()) return false;
        waiting.emplace(std::move(found->second));
        m_state->replies.erase(found);
    }
    waiting->send(std::move(reply));
    return true;
}

void CdpConnection::forget(std::uint64_t id) const {
    std::optional<runtime::OneshotSender<CdpReply>> dropped;
    std::lock_guard lock(m_state->replies_mutex);
    if (auto found = m_state->replies.find(id); found != m_state->replies.end()) {
        dropped.emplace(std::move(found->second));
        m_state->replies.erase(found);
    }
}

std::size_t CdpConnection::waiting_commands() const {
    std::lock_guard lock(m_state->replies_mutex);
    return m_state->replies.size();
}

}  // namespace browser
