/*
 * Serves a client over JSON lines: one thread reads the input and sorts each message into a
 * request, a cancel or an answer to a question the adapter asked. Requests run on detached
 * threads, so the reader stays free to take the answers and cancels that concern a running
 * request. These threads share one AdapterState, where write_lock keeps output lines whole,
 * pending_mutex guards the waiting questions and sessions_mutex guards the session table. At the
 * end of input the sessions are stopped first, then the waiting senders are dropped, which wakes
 * the threads blocked in ask_client.
 */
#include "agy/adapter.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "agy/error.h"
#include "agy/lines.h"
#include "agy/methods.h"
#include "agy/session.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/rpc_id.h"
#include "base/text.h"
#include "base/utf8.h"
#include "env/program_lookup.h"
#include "platform/end_now.h"
#include "platform/environment.h"

namespace agy {

namespace {

using base::Json;

// The watchdog holds the state weakly, so that it never keeps it alive.
void watch_idle_sessions(std::weak_ptr<AdapterState> weak, std::chrono::milliseconds period) {
    for (;;) {
        // The sleep comes before the lock, so no strong reference is held through it. Once the
        // owners are gone, the thread ends at its next wake-up, up to one period later.
        std::this_thread::sleep_for(period);
        std::shared_ptr<AdapterState> state = weak.lock();
        if (!state) return;
        check_idle_sessions(*state, std::chrono::steady_clock::now());
    }
}

void start_request(const std::shared_ptr<AdapterState>& state, std::string method, Json id, Json params) {
    // An id that would not go back as it came is refused before the request runs.
    if (!base::request_id_echoes(id)) {
        // answer_message puts an error in place of the result for such an id, so the empty object
        // here is not sent.
        write_message(*state, answer_message(id, Json::object()));
        return;
    }
    try {
        // The id is copied, not moved, because the catch below still needs it for the error
        // answer. The captured shared pointer keeps the state alive after the reading loop has
        // returned.
        std::thread([state, method = std::move(method), id, params = std::move(params)] {
            serve_request(state, method, id, params);
        }).detach();
    } catch (const std::system_error& error) {
        write_message(*state, answer_message(id, std::unexpected(RpcError{
                                                     .code = internal_error,
                                                     .message = fmt::format("the request could not be started: {}",
                                                                            base::errno_text(error.code().value()))})));
    }
}

// Hands an answer to the thread waiting in ask_client. The entry is removed with it, so a second
// answer under the same id, or one under an unknown id, is dropped.
void deliver_answer(AdapterState& state, std::uint64_t id, Json answer) {
    Channel<Json>::Sender sender;
    {
        std::lock_guard lock(state.pending_mutex);
        auto it = state.pending.find(id);
        if (it == state.pending.end()) return;
        // The sender is moved out so that the send runs without pending_mutex held.
        sender = std::move(it->second);
        state.pending.erase(it);
    }
    (void)sender.send(std::move(answer));
}

// ask_client numbers its questions with an unsigned counter, so only a non-negative integer can
// match one: 7 gives 7, while -1, 7.5 and "7" give nothing.
std::optional<std::uint64_t> answer_id(const Json& id) {
    if (id.is_number_unsigned()) return id.get<std::uint64_t>();
    if (id.is_number_integer() && id.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(id.get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

void write_message(AdapterState& state, const Json& message) {
    // The text is built before the lock is taken, and the line feed belongs to the same write, so
    // another thread's message cannot come between a message and its end.
    std::string line = base::to_json_text(message);
    line += '\n';
    std::lock_guard lock(state.write_lock);
    // A client that stopped reading loses the line; the adapter goes on.
    (void)write_all_to(state.output_fd, line);
}

// Blocks until the input loop delivers the answer, so it must not run on the thread of that loop.
// The caller gets the client's whole message, with its result or error still inside.
base::Result<Json> ask_client(AdapterState& state, std::string_view method, Json params) {
    std::uint64_t id = state.next_request_id.fetch_add(1);
    auto [sender, receiver] = Channel<Json>::make();
    {
        std::lock_guard lock(state.pending_mutex);
        // Registered before the request is written: the answer can arrive before write_message
        // returns, and deliver_answer would drop it if it found no entry.
        state.pending.insert_or_assign(id, std::move(sender));
    }
    Json request = Json::object();
    request["jsonrpc"] = "2.0";
    request["id"] = id;
    request["method"] = method;
    request["params"] = std::move(params);
    write_message(state, request);
    auto answer = receiver.receive();
    // Nothing is received when the sender was destroyed unused, as run_adapter does at the end of
    // input.
    if (!answer) return base::fail(AgyErrorKind::ClientClosed, "the client closed");
    return std::move(*answer);
}

void handle_line(const std::shared_ptr<AdapterState>& state, std::string_view line) {
    if (base::trim_unicode_space(line).empty()) return;
    auto parsed = base::parse_json(line);
    if (!parsed) {
        QM_WARN("agy-acp: ignoring a message that is not JSON: {}", parsed.error());
        return;
    }
    Json& message = *parsed;
    if (!message.is_object()) return;
    auto method = message.find("method");
    auto id = message.find("id");
    // A method with an id is a request, a method alone a notification, an id alone an answer. A
    // method that is not a string counts as missing, while an id of null counts as present.
    const bool has_method = method != message.end() && method->is_string();
    const bool has_id = id != message.end();
    if (has_method && has_id) {
        auto params = message.find("params");
        start_request(state, method->get<std::string>(), *id, params == message.end() ? Json(nullptr) : *params);
    } else if (has_method) {
        // The cancel runs here on the reading thread, so it gets through while the turn's own
        // thread is busy. A notification has no answer, so an unknown session is passed over
        // silently.
        if (method->get_ref<const std::string&>() != "session/cancel") return;
        auto params = message.find("params");
        auto session = find_session(*state, params == message.end() ? Json(nullptr) : *params);
        if (session) (*session)->cancel();
    } else if (has_id) {
        if (auto number = answer_id(*id)) deliver_answer(*state, *number, std::move(message));
    }
}

void check_idle_sessions(AdapterState& state, std::chrono::steady_clock::time_point now) {
    std::vector<std::shared_ptr<AgySession>> snapshot;
    {
        std::lock_guard lock(state.sessions_mutex);
        // The copied pointers keep the sessions alive if they are closed meanwhile, and
        // sessions_mutex is free again before any agy is stopped.
        snapshot.reserve(state.sessions.size());
        for (const auto& [id, session] : state.sessions) snapshot.push_back(session);
    }
    for (const auto& session : snapshot) {
        std::chrono::steady_clock::time_point last;
        {
            std::lock_guard lock(session->activity_mutex);
            last = session->last_activity;
        }
        // Activity noted after the caller read the clock makes `last` later than `now`; that
        // session is in use. With a limit of 10 minutes, 9 idle minutes are skipped and exactly 10
        // are not.
        if (now < last || now - last < state.timings.idle_limit) continue;
        // A running turn holds the lock; its agy is not idle.
        std::unique_lock lock(session->process_mutex, std::try_to_lock);
        if (!lock.owns_lock()) continue;
        // Only the process record goes; the session stays in the table.
        session->process.reset();
    }
}

base::Result<void> run_adapter(const std::filesystem::path& agy_path, int input_fd, int output_fd,
                               const AdapterTimings& timings) {
    auto state = std::make_shared<AdapterState>(agy_path, output_fd, timings);
    try {
        std::thread(watch_idle_sessions, std::weak_ptr<AdapterState>(state), timings.watchdog_period).detach();
    } catch (const std::system_error& error) {
        // Idle agy processes then live until their session ends.
        QM_WARN("agy-acp: the idle watchdog did not start: {}", base::errno_text(error.code().value()));
    }

    LineReader input(input_fd);
    for (;;) {
        auto line = input.next_line();
        // An error is a failed read, an empty optional is the end of the stream, and an empty line
        // is still a line.
        if (!line) return base::fail(std::move(line).error());
        if (!*line) break;
        if (!base::is_valid_utf8(**line))
            return base::fail(AgyErrorKind::BadInput, "stream did not contain valid UTF-8");
        handle_line(state, **line);
    }

    {
        std::lock_guard lock(state->sessions_mutex);
        // A turn in progress holds its own pointer to the session, so clearing the table alone
        // would not end it.
        for (auto& [id, session] : state->sessions) session->stop();
        state->sessions.clear();
    }
    // Questions to the client can no longer be answered; their turns end.
    std::unordered_map<std::uint64_t, Channel<Json>::Sender> unanswered;
    {
        std::lock_guard lock(state->pending_mutex);
        // The senders are destroyed when `unanswered` goes out of scope, after the lock is
        // released. Each one closes its channel, and the ask_client waiting on it returns
        // ClientClosed.
        unanswered.swap(state->pending);
    }
    return {};
}

base::Result<void> run_agy_adapter(const AdapterTimings& timings) {
    // Output to a client that went away must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The program starts the adapter with the user's login environment, so
    // the adapter's own PATH is the one to search.
    env::ProgramLookup lookup([](std::string_view name) { return platform::env_var(name); });
    auto found = lookup.find_program("agy");
    if (!found) return base::fail(AgyErrorKind::NotOnPath, "`agy` is not on your PATH");
    std::error_code ec;
    // Each agy starts in a working directory of its own, where a relative hit such as bin/agy
    // could name another file. If no absolute path can be made, the hit is used as found.
    std::filesystem::path agy = std::filesystem::absolute(*found, ec);
    return run_adapter(ec ? *found : agy, STDIN_FILENO, STDOUT_FILENO, timings);
}

void leave_adapter_process(int code) {
    base::log::flush();
    std::fflush(nullptr);
    platform::end_process_now(code);
}

}  // namespace agy
