#include "control/server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "control/endpoint.h"
#include "control/messages.h"
#include "control/pipe.h"
#include "control/registry.h"

namespace control {

namespace fs = std::filesystem;

namespace {

// A pause after a failed accept, so that an accept that keeps failing logs
// at most five warnings a second.
constexpr auto accept_retry_pause = std::chrono::milliseconds(200);

// Carries one answer from the UI thread to the connection thread that waits
// for it. The connection learns when the answer will never come: the sending
// end was dropped unsent (the application shut down, or the method's task was
// cancelled).
class ReplySlot {
public:
    void put(std::optional<Response> response) {
        {
            std::lock_guard lock(m_mutex);
            m_response = std::move(response);
            m_done = true;
        }
        m_changed.notify_one();
    }
    std::optional<Response> wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done; });
        return std::move(m_response);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Response> m_response;
    bool m_done = false;
};

class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<ReplySlot> slot) : m_slot(std::move(slot)) {}
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() {
        if (m_slot) m_slot->put(std::nullopt);
    }
    void send(Response response) {
        if (auto slot = std::move(m_slot)) slot->put(std::move(response));
    }

private:
    std::shared_ptr<ReplySlot> m_slot;
};

// One request on its way to the UI thread, and where its answer goes.
struct PendingCall {
    std::string method;
    base::Json params;
    std::uint64_t id = 0;
    std::shared_ptr<ReplySender> reply;
};

// How connection threads hand their calls to the UI thread: the foreground
// executor runs them one at a time, in the order they arrived from all
// connections together, and never makes a sender wait.
struct CallQueue {
    runtime::ForegroundExecutor foreground;
    // Touched only by the jobs, which run on the UI thread while the
    // application lives; once it has shut down, posted jobs are dropped.
    runtime::App* app;
};

// The UI-thread end of one call: the observer sees a success before the
// answer leaves, and a connection that has gone simply drops the answer.
void complete_call(runtime::App& app, const std::string& method, const base::Json& params, std::uint64_t id,
                   base::Result<base::Json> outcome, ReplySender& reply) {
    Response response;
    response.id = id;
    if (outcome) {
        ControlRegistry::notify_observer(method, params, *outcome, app);
        response.result = std::move(*outcome);
    } else {
        response = error_response(id, outcome.error());
    }
    reply.send(std::move(response));
}

runtime::Task<void> finish_call(runtime::App& app, MethodReply task, std::string method, base::Json params,
                                std::uint64_t id, std::shared_ptr<ReplySender> reply) {
    base::Result<base::Json> outcome = co_await std::move(task);
    complete_call(app, method, params, id, std::move(outcome), *reply);
}

void dispatch_request(runtime::App& app, PendingCall call) {
    // Copies for the observer, which sees the params as they were sent.
    std::string method = call.method;
    base::Json params = call.params;
    CallOutcome outcome = call_method(std::move(call.method), std::move(call.params), app);
    if (outcome.pending || !QM_ASSERT(!outcome.reply.is_pending())) {
        // A task to wait for; other calls go on meanwhile.
        app.spawn(finish_call(app, std::move(outcome.reply), std::move(method), std::move(params), call.id,
                              std::move(call.reply)))
            .detach();
        return;
    }
    // A cancelled or empty reply has no answer: the connection learns it
    // when the call's reply sender goes.
    if (std::optional<base::Result<base::Json>> result = outcome.reply.take())
        complete_call(app, method, params, call.id, std::move(*result), *call.reply);
}

// One client, served until it leaves or breaks: a line is read only after
// the previous one was answered.
void serve_connection(PipeConnection connection, const CallQueue& calls) {
    LineReader reader(connection.reader);
    std::string line;
    while (true) {
        line.clear();
        auto n = reader.read_line(line);
        if (!n || *n == 0 || !is_valid_utf8(line)) return;
        if (line.ends_with('\n')) line.pop_back();
        if (line.ends_with('\r')) line.pop_back();
        if (trim_unicode_space(line).empty()) continue;

        Response response;
        if (auto request = read_request(line); !request) {
            response = malformed_request_response(request.error());
        } else {
            auto slot = std::make_shared<ReplySlot>();
            calls.foreground.post([app = calls.app, call = PendingCall{std::move(request->method),
                                                                       std::move(request->params), request->id,
                                                                       std::make_shared<ReplySender>(slot)}]() mutable {
                dispatch_request(*app, std::move(call));
            });
            std::optional<Response> received = slot->wait();
            if (!received) return;
            response = std::move(*received);
        }
        if (!connection.writer.write_all(write_response(response)) || !connection.writer.flush()) return;
    }
}

void accept_connections(PipeEndpoint& endpoint, const fs::path& name_file, const CallQueue& calls) {
    while (true) {
        auto connection = endpoint.accept();
        if (!connection) {
            QM_WARN("control accept failed on {}: {}", name_file.string(), connection.error());
            std::this_thread::sleep_for(accept_retry_pause);
            continue;
        }
        try {
            base::spawn_named_thread("control-conn", [connection = std::move(*connection), calls](std::stop_token) {
                serve_connection(connection, calls);
            }).detach();
        } catch (const std::system_error&) {
            // The connection closes with the failed thread's closure.
        }
    }
}

}  // namespace

base::Result<void> start_control_server(const fs::path& name_file, runtime::App& app) {
    return start_control_server(name_file, app, fs::path());
}

base::Result<void> start_control_server(const fs::path& name_file, runtime::App& app, const fs::path& socket_folder) {
    QM_ASSERT(app.is_foreground_thread());
    if (fs::path folder = name_file.parent_path(); !folder.empty()) {
        std::error_code failure;
        fs::create_directories(folder, failure);
        if (failure) return base::fail(os_error(failure.value()).context("creating " + folder.string()));
    }
    auto created = socket_folder.empty() ? create_endpoint(name_file) : create_endpoint(name_file, socket_folder);
    if (!created) return base::fail(std::move(created).error());
    auto endpoint = std::make_shared<PipeEndpoint>(std::move(*created));

    CallQueue calls{app.foreground(), &app};
    try {
        base::spawn_named_thread("control-accept", [endpoint, name_file, calls](std::stop_token) {
            accept_connections(*endpoint, name_file, calls);
        }).detach();
    } catch (const std::system_error& failure) {
        return base::fail(os_error(failure.code().value()));
    }
    QM_INFO("control endpoint listening at {}", name_file.string());
    return {};
}

}  // namespace control
