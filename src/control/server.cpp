#include "control/server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "control/endpoint.h"
#include "control/messages.h"
#include "control/pipe.h"
#include "control/registry.h"
#include "platform/make_folders.h"
#include "platform/pipe.h"

namespace control {

namespace fs = std::filesystem;

namespace {

// A pause after a failed accept, so that an accept that keeps failing logs
// at most five warnings a second.
constexpr auto accept_retry_pause = std::chrono::milliseconds(200);

// What a connection is doing, which decides whether a newcomer may take its
// place when all are taken.
enum class ConnectionUse : std::uint8_t {
    // Between requests, or while a request line arrives.
    awaiting_request,
    // A call is under way: its place is never taken.
    answering,
    // The rest of an answer waits for its client to read it.
    awaiting_client,
};

// The order in which full places are let go: what holds a place without
// using it first, never a call under way.
std::optional<int> letting_go_rank(ConnectionUse use) {
    switch (use) {
        case ConnectionUse::awaiting_request:
            return 0;
        case ConnectionUse::awaiting_client:
            return 1;
        case ConnectionUse::answering:
            break;
    }
    return std::nullopt;
}

// What a connection does and since when, in one word: the UI thread records
// there that an answer has gone out without taking the server's lock, and a
// newcomer's choice reads it under the lock. The two never write at once:
// the UI thread writes only between the connection's posting of a call and
// its taking of the answer.
class UseRecord {
public:
    UseRecord() { set(ConnectionUse::awaiting_request); }
    // A new use starts its clock; the same use again keeps it.
    void set(ConnectionUse use) {
        if (m_word.load(std::memory_order_relaxed) != 0 && this->use() == use) return;
        const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        m_word.store((ticks << use_bits) | static_cast<std::uint64_t>(use), std::memory_order_release);
    }
    ConnectionUse use() const {
        return static_cast<ConnectionUse>(m_word.load(std::memory_order_acquire) & ((1u << use_bits) - 1));
    }
    std::uint64_t since() const { return m_word.load(std::memory_order_acquire) >> use_bits; }

private:
    static constexpr unsigned use_bits = 2;
    std::atomic<std::uint64_t> m_word = 0;
};

// Records what the connection now does; false once the server has let it
// go, when the connection thread should leave.
using MarkUse = std::function<bool(ConnectionUse)>;

// Written without waiting: the client may not be reading.
void answer_before_closing(const PipeConnection& connection, const std::string& message) {
    (void)connection.writer.write_without_waiting(write_response(error_response(0, base::Error(message))));
}

// What the connection thread still has to do for one answer once the UI
// thread has written what the socket took at once.
struct Delivery {
    // The tail of the answer's line that did not fit without waiting.
    std::string rest;
    // Writing failed: the client has gone.
    bool broken = false;
};

// Tells the connection thread that waits for it that its answer has been
// handled. The connection learns when the answer will never come: the sending
// end was dropped unsent (the application shut down, or the method's task was
// cancelled), or the server is stopping.
class ReplySlot {
public:
    void put(std::optional<Delivery> delivery) {
        int expected = empty;
        if (!m_state.compare_exchange_strong(expected, filling, std::memory_order_acquire)) return;
        m_delivery = std::move(delivery);
        m_state.store(ready, std::memory_order_release);
        m_state.notify_one();
    }
    std::optional<Delivery> wait(std::stop_token stop) {
        std::stop_callback on_stop(stop, [this] {
            int expected = empty;
            if (m_state.compare_exchange_strong(expected, stopped)) m_state.notify_one();
        });
        int state = m_state.load(std::memory_order_acquire);
        while (state == empty || state == filling) {
            m_state.wait(state, std::memory_order_acquire);
            state = m_state.load(std::memory_order_acquire);
        }
        if (state == stopped) return std::nullopt;
        return std::move(m_delivery);
    }

private:
    static constexpr int empty = 0, filling = 1, ready = 2, stopped = 3;
    std::atomic<int> m_state = empty;
    std::optional<Delivery> m_delivery;
};

// The UI-thread end of one call's answer. It writes the answer itself, as far
// as the socket takes it without waiting: handing every answer to the
// connection thread first cost a thread wake-up on the way to the client.
// Whatever does not fit goes to the connection thread, so a client that does
// not read can never hold up the UI thread.
//
// The connection thread meanwhile waits for its client's next bytes, so an
// answer that went out whole needs no wake-up of that thread at all; any
// other outcome is signalled through `waker` (when the connection has one)
// before it is put in the slot. Since that thread may sleep on until the
// client's next call, the sender itself records that the call is over: a
// client idle after its answer is idle, and its place may go to a newcomer.
class ReplySender {
public:
    ReplySender(std::shared_ptr<ReplySlot> slot, PipeWriter writer, std::shared_ptr<platform::PipeWriter> waker,
                std::shared_ptr<UseRecord> use)
        : m_slot(std::move(slot)), m_writer(std::move(writer)), m_waker(std::move(waker)), m_use(std::move(use)) {}
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() {
        if (!m_slot) return;
        wake();
        m_slot->put(std::nullopt);
    }
    void send(const Response& response) {
        auto slot = std::move(m_slot);
        if (!slot) return;
        std::string line = write_response(response);
        Delivery delivery;
        if (auto written = m_writer.write_without_waiting(line); !written) {
            delivery.broken = true;
        } else if (*written < line.size()) {
            line.erase(0, *written);
            delivery.rest = std::move(line);
        }
        if (!delivery.broken && m_use)
            m_use->set(delivery.rest.empty() ? ConnectionUse::awaiting_request : ConnectionUse::awaiting_client);
        if (delivery.broken || !delivery.rest.empty()) wake();
        slot->put(std::move(delivery));
    }

private:
    // One byte, taken by the connection thread before it goes on; with one
    // answer in flight the pipe never holds more, so this never blocks.
    void wake() {
        if (m_waker) (void)m_waker->write_all("!");
    }

    std::shared_ptr<ReplySlot> m_slot;
    PipeWriter m_writer;
    std::shared_ptr<platform::PipeWriter> m_waker;
    std::shared_ptr<UseRecord> m_use;
};

// The task that waits for a deferred call's answer, held where the UI thread
// finds it when the caller goes before the answer: dropping it cancels the
// call's work (a background job is asked to stop through its stop token).
// Only the UI thread touches the task; the connection thread keeps a weak
// pointer and posts the cancellation there.
struct CallWork {
    runtime::Task<void> task;
};

// One request on its way to the UI thread, and where its answer goes.
struct PendingCall {
    std::string method;
    base::Json params;
    std::uint64_t id = 0;
    std::shared_ptr<ReplySender> reply;
    std::shared_ptr<CallWork> work;
};

// Where a call passes on its way to the UI thread: once calls are refused
// (the program is ending, its UI thread busy keeping what the user made),
// a call that arrives is answered by its connection's thread, and one that
// waits for the UI thread is answered by the refusal itself; neither runs.
struct CallGate {
    std::mutex mutex;
    std::optional<std::string> refusal;
    // The calls posted to the UI thread that it has not taken yet, by a
    // number of the gate's own: their request ids and answers' senders,
    // which their posted jobs own (a job dropped unrun closes its call).
    std::map<std::uint64_t, std::pair<std::uint64_t, std::weak_ptr<ReplySender>>> waiting;
    std::uint64_t last = 0;
};

// How connection threads hand their calls to the UI thread: the foreground
// executor runs them one at a time, in the order they arrived from all
// connections together, and never makes a sender wait.
struct CallQueue {
    runtime::ForegroundExecutor foreground;
    // Touched only by the jobs, which run on the UI thread while the
    // application lives; once it has shut down, posted jobs are dropped.
    runtime::App* app;
    std::shared_ptr<CallGate> gate = std::make_shared<CallGate>();
};

// The UI-thread end of one call: the observer sees a success before the
// answer leaves, and a connection that has gone simply drops the answer.
void complete_call(runtime::App& app, const std::string& method, const base::Json& params, std::uint64_t id,
                   base::Result<base::Json> outcome, ReplySender& reply) {
    Response response;
    response.id = id;
    if (outcome) {
        // Its own update, so that what the observer changes is delivered
        // before the answer leaves.
        app.update([&](runtime::App& in) { ControlRegistry::notify_observer(method, params, *outcome, in); });
        response.result = std::move(*outcome);
    } else {
        response = error_response(id, outcome.error());
    }
    reply.send(response);
}

// `work` holds this very task, and the frame holds `work`: the task lives
// until it lets go of its own handle at its end, or until the caller's
// leaving (or the application's shutdown) drops it, frame and all.
runtime::Task<void> finish_call(runtime::App& app, MethodReply task, std::string method, base::Json params,
                                std::uint64_t id, std::shared_ptr<ReplySender> reply, std::shared_ptr<CallWork> work) {
    base::Result<base::Json> outcome = co_await std::move(task);
    complete_call(app, method, params, id, std::move(outcome), *reply);
    work->task.detach();
}

// On the UI thread: the caller of a call still waiting has gone.
void abandon_call(const std::weak_ptr<CallWork>& weak) {
    if (std::shared_ptr<CallWork> work = weak.lock()) work->task.reset();
}

void dispatch_request(runtime::App& app, PendingCall call) {
    // Copies for the observer, which sees the params as they were sent.
    std::string method = call.method;
    base::Json params = call.params;
    // The handler's effects are delivered when its update ends.
    CallOutcome outcome = app.update([&](runtime::App& in) {
        ControlRegistry::notify_arrival(method, params, in);
        return call_method(std::move(call.method), std::move(call.params), in);
    });
    if (outcome.pending || !QM_ASSERT(!outcome.reply.is_pending())) {
        // A task to wait for; other calls go on meanwhile.
        std::shared_ptr<CallWork> work = call.work ? std::move(call.work) : std::make_shared<CallWork>();
        runtime::Task<void> waiting = finish_call(app, std::move(outcome.reply), std::move(method), std::move(params),
                                                  call.id, std::move(call.reply), work);
        work->task = app.spawn(std::move(waiting));
        return;
    }
    // A cancelled or empty reply has no answer: the connection learns it
    // when the call's reply sender goes.
    if (std::optional<base::Result<base::Json>> result = outcome.reply.take())
        complete_call(app, method, params, call.id, std::move(*result), *call.reply);
}

// The call's place among those waiting for the UI thread; the refusal once
// calls are refused.
base::Result<std::uint64_t> wait_at_gate(CallGate& gate, std::uint64_t id, const std::shared_ptr<ReplySender>& reply) {
    std::lock_guard lock(gate.mutex);
    if (gate.refusal) return base::fail(base::Error(*gate.refusal));
    gate.waiting.emplace(++gate.last, std::pair(id, std::weak_ptr(reply)));
    return gate.last;
}

// On the UI thread: whether the call is still its to run, not answered by
// a refusal meanwhile.
bool taken_from_gate(CallGate& gate, std::uint64_t ticket) {
    std::lock_guard lock(gate.mutex);
    return gate.waiting.erase(ticket) == 1;
}

// One client, served until it leaves or breaks, or the server stops or lets
// it go: a line is read only after the previous one was answered.
void serve_connection(const PipeConnection& connection, const CallQueue& calls, std::size_t line_limit,
                      const MarkUse& mark, const std::shared_ptr<UseRecord>& use, std::stop_token stop) {
    LineReader reader(connection.reader);
    reader.set_line_limit(line_limit);
    // Without the pipe the thread simply waits for each answer.
    std::optional<platform::PipeReader> woken;
    std::shared_ptr<platform::PipeWriter> waker;
    if (auto pipe = platform::make_pipe()) {
        woken = std::move(pipe->reader);
        waker = std::make_shared<platform::PipeWriter>(std::move(pipe->writer));
    }
    std::string line;
    while (!stop.stop_requested()) {
        if (!mark(ConnectionUse::awaiting_request)) return;
        line.clear();
        auto n = reader.read_line(line);
        if (!n && line.size() > line_limit) {
            // The reader holds at most a buffer's worth past the limit.
            answer_before_closing(connection,
                                  fmt::format("A control request may be at most {} long; this one is longer, "
                                              "so the connection was closed.",
                                              byte_count_text(line_limit)));
            return;
        }
        if (!n || *n == 0 || !is_valid_utf8(line)) return;
        if (line.ends_with('\n')) line.pop_back();
        if (line.ends_with('\r')) line.pop_back();
        if (base::is_blank(line)) continue;
        if (!mark(ConnectionUse::answering)) return;

        // What this thread itself must write of the answer.
        std::string unsent;
        if (auto request = read_request(line); !request) {
            unsent = write_response(malformed_request_response(request.error()));
        } else {
            auto slot = std::make_shared<ReplySlot>();
            auto work = std::make_shared<CallWork>();
            const std::weak_ptr<CallWork> watched = work;
            auto reply = std::make_shared<ReplySender>(slot, connection.writer, waker, use);
            if (base::Result<std::uint64_t> ticket = wait_at_gate(*calls.gate, request->id, reply); ticket) {
                calls.foreground.post([app = calls.app, gate = calls.gate, ticket = *ticket,
                                       call = PendingCall{std::move(request->method), std::move(request->params),
                                                          request->id, std::move(reply), std::move(work)}]() mutable {
                    if (taken_from_gate(*gate, ticket)) dispatch_request(*app, std::move(call));
                });
            } else {
                reply->send(error_response(request->id, ticket.error()));
            }
            // The next line is not read before the answer is out; the wait
            // only notices that there is one, that the waker was used, or
            // that the caller closed the connection: then the call's work is
            // dropped, and its reply sender with it, which ends the wait.
            if (woken && !reader.has_buffered()) {
                auto hung_up = connection.reader.wait_readable(*woken);
                if (hung_up && *hung_up && !stop.stop_requested())
                    calls.foreground.post([watched] { abandon_call(watched); });
            }
            std::optional<Delivery> delivery = slot->wait(stop);
            if (!delivery || delivery->broken) return;
            if (!delivery->rest.empty() && woken) {
                char taken;
                if (auto got = woken->read_some({&taken, 1}); !got || *got == 0) return;
            }
            unsent = std::move(delivery->rest);
        }
        if (unsent.empty()) continue;
        if (!mark(ConnectionUse::awaiting_client)) return;
        if (!connection.writer.write_all(unsent) || !connection.writer.flush()) return;
    }
}

// The endpoint and every thread that serves it. The application owns it
// (through a global) and stops it when it shuts down: the threads are woken
// from their blocking calls and joined, and the socket file goes. The name
// file stays; the next start replaces it.
class ControlServer {
public:
    ControlServer(PipeEndpoint endpoint, fs::path name_file, CallQueue calls, ControlLimits limits)
        : m_endpoint(std::move(endpoint)),
          m_name_file(std::move(name_file)),
          m_calls(std::move(calls)),
          m_limits(limits) {}
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;
    ~ControlServer() { stop(); }

    // Throws std::system_error when the thread cannot be started.
    void start() {
        m_accept =
            base::spawn_named_thread("control-accept", [this](std::stop_token stop) { accept_connections(stop); });
    }

    // On the UI thread: every call from now on, and every one waiting for
    // this thread, is answered with `reason` and never runs.
    void refuse(const std::string& reason) {
        std::map<std::uint64_t, std::pair<std::uint64_t, std::weak_ptr<ReplySender>>> waiting;
        {
            std::lock_guard lock(m_calls.gate->mutex);
            if (m_calls.gate->refusal) return;
            m_calls.gate->refusal = reason;
            waiting = std::move(m_calls.gate->waiting);
        }
        for (auto& [ticket, call] : waiting)
            if (std::shared_ptr<ReplySender> reply = call.second.lock())
                reply->send(error_response(call.first, base::Error(reason)));
    }

    void stop() {
        std::map<std::uint64_t, Connection> connections;
        std::vector<std::jthread> finished;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            m_stopping = true;
            connections = std::move(m_connections);
            finished = std::move(m_finished);
        }
        if (m_accept.joinable()) {
            m_accept.request_stop();
            m_endpoint.shutdown();
            m_accept.join();
        }
        for (auto& [id, connection] : connections) {
            connection.thread.request_stop();
            connection.socket.reader.shutdown();
        }
        for (auto& [id, connection] : connections) connection.thread.join();
        for (auto& thread : finished) thread.join();
    }

private:
    struct Connection {
        PipeConnection socket;
        std::jthread thread;
        std::shared_ptr<UseRecord> use;
        // Its socket was shut down to make room; it leaves at once.
        bool let_go = false;
    };

    void accept_connections(std::stop_token stop) {
        while (!stop.stop_requested()) {
            auto connection = m_endpoint.accept();
            if (stop.stop_requested()) return;
            if (!connection) {
                QM_WARN("control accept failed on {}: {}", m_name_file.string(), connection.error());
                std::mutex pause_mutex;
                std::condition_variable_any pause;
                std::unique_lock lock(pause_mutex);
                pause.wait_for(lock, stop, accept_retry_pause, [] { return false; });
                continue;
            }
            start_connection(std::move(*connection), stop);
        }
    }

    // Under the lock, while every place is taken: the connection to let go,
    // the one that has held its place longest without using it.
    std::map<std::uint64_t, Connection>::iterator place_to_free() {
        auto going = m_connections.end();
        std::optional<int> going_rank;
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            const std::optional<int> rank = letting_go_rank(it->second.use->use());
            if (!rank) continue;
            // Ids grow with admission: the older of two equal times goes.
            if (!going_rank || *rank < *going_rank ||
                (*rank == *going_rank && it->second.use->since() < going->second.use->since())) {
                going = it;
                going_rank = rank;
            }
        }
        return going;
    }

    void start_connection(PipeConnection connection, std::stop_token stop) {
        std::vector<std::jthread> finished;
        {
            std::unique_lock lock(m_mutex);
            const std::size_t limit = std::max<std::size_t>(m_limits.connections, 1);
            while (!m_stopping && m_connections.size() >= limit) {
                const bool leaving = std::ranges::any_of(m_connections, [](const auto& c) { return c.second.let_go; });
                if (!leaving) {
                    auto going = place_to_free();
                    if (going == m_connections.end()) {
                        answer_before_closing(connection,
                                              fmt::format("Quillmarch is already answering a call on each of "
                                                          "its {} control connections; try again when one "
                                                          "has been answered.",
                                                          limit));
                        return;
                    }
                    going->second.let_go = true;
                    // Between calls nothing else writes to it, and its client
                    // learns that no call it sends now was run.
                    if (going->second.use->use() == ConnectionUse::awaiting_request)
                        answer_before_closing(going->second.socket, std::string(let_go_message));
                    going->second.socket.reader.shutdown();
                }
                // A connection let go leaves at once, its socket shut down;
                // waiting for it keeps the descriptors within the bound.
                m_ended.wait(lock, stop, [&] { return m_stopping || m_connections.size() < limit; });
                if (stop.stop_requested()) return;
            }
            // A connection that arrives while the server stops is closed.
            if (m_stopping) return;
            finished = std::move(m_finished);
            std::uint64_t id = m_next_connection++;
            PipeConnection socket = connection;
            auto use = std::make_shared<UseRecord>();
            try {
                // The thread cannot end before it is recorded: it takes the
                // lock held here to leave.
                std::jthread thread = base::spawn_named_thread(
                    "control-conn", [this, id, use, connection = std::move(connection)](std::stop_token stop) {
                        serve_connection(
                            connection, m_calls, m_limits.line_bytes,
                            [this, id](ConnectionUse now) { return mark_use(id, now); }, use, stop);
                        connection_ended(id);
                    });
                m_connections.emplace(
                    id, Connection{.socket = std::move(socket), .thread = std::move(thread), .use = std::move(use)});
            } catch (const std::system_error&) {
                // The connection closes with the failed thread's closure.
            }
        }
        // Threads that have left are joined here, on the accept thread.
        for (auto& thread : finished) thread.join();
    }

    bool mark_use(std::uint64_t id, ConnectionUse use) {
        std::lock_guard lock(m_mutex);
        auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second.let_go) return false;
        // A new wait starts its clock; blank lines do not.
        it->second.use->set(use);
        return true;
    }

    // Called by a connection thread as its last step.
    void connection_ended(std::uint64_t id) {
        {
            std::lock_guard lock(m_mutex);
            if (auto node = m_connections.extract(id)) m_finished.push_back(std::move(node.mapped().thread));
        }
        m_ended.notify_all();
    }

    PipeEndpoint m_endpoint;
    const fs::path m_name_file;
    const CallQueue m_calls;
    const ControlLimits m_limits;

    std::mutex m_mutex;
    // Told when a connection has left.
    std::condition_variable_any m_ended;
    bool m_stopping = false;
    std::uint64_t m_next_connection = 0;
    std::map<std::uint64_t, Connection> m_connections;
    std::vector<std::jthread> m_finished;

    std::jthread m_accept;
};

// The application's servers, stopped when it drops its globals at shutdown.
struct ControlServers {
    std::shared_ptr<std::vector<std::unique_ptr<ControlServer>>> servers =
        std::make_shared<std::vector<std::unique_ptr<ControlServer>>>();
};

}  // namespace

void refuse_calls(runtime::App& app, const std::string& reason) {
    QM_ASSERT(app.is_foreground_thread());
    if (const auto* servers = app.try_global<ControlServers>())
        for (const auto& server : *servers->servers) server->refuse(reason);
}

base::Result<void> start_control_server(const fs::path& name_file, runtime::App& app) {
    return start_control_server(name_file, app, fs::path());
}

base::Result<void> start_control_server(const fs::path& name_file, runtime::App& app, const fs::path& socket_folder,
                                        ControlLimits limits) {
    QM_ASSERT(app.is_foreground_thread());
    if (fs::path folder = name_file.parent_path(); !folder.empty()) {
        if (auto made = platform::make_folders(folder); !made) return base::fail(std::move(made).error());
    }
    auto created = socket_folder.empty() ? create_endpoint(name_file) : create_endpoint(name_file, socket_folder);
    if (!created) return base::fail(std::move(created).error());

    auto server =
        std::make_unique<ControlServer>(std::move(*created), name_file, CallQueue{app.foreground(), &app}, limits);
    try {
        server->start();
    } catch (const std::system_error& failure) {
        return base::fail(os_error(failure.code().value()));
    }
    if (!app.has_global<ControlServers>()) app.set_global(ControlServers{});
    app.global<ControlServers>().servers->push_back(std::move(server));
    QM_INFO("control endpoint listening at {}", name_file.string());
    return {};
}

}  // namespace control
