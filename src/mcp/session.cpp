/*
 * Serves JSON-RPC messages, one to a line, from an input descriptor and writes the answers to an
 * output descriptor. serve_streams cuts the input into lines and parses them; tool calls go to
 * ToolCalls, which runs each on a thread with an McpSession lent to it, and other messages are
 * answered on the reading thread. Both ways lead through dispatch_message. A tool call then passes
 * through call_tool, which finds the project if it is not yet known and sends the call to the
 * running program through request(). The calls share the project id, kept in the main session
 * under a lock, and the output, written one whole line at a time.
 */
#include "mcp/session.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/program_version.h"
#include "base/rpc_id.h"
#include "base/text.h"
#include "base/utf8.h"
#include "control/messages.h"
#include "mcp/catalogue.h"
#include "platform/fd_io.h"

namespace mcp {

using base::Json;

namespace {

// The first entry is the answer to a client that asks for a version not listed here, or for none,
// so the preferred version has to stay in front.
constexpr std::string_view protocol_versions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};
constexpr std::string_view must_be_running = "Quillmarch must be running for its tools to work";
constexpr std::string_view restarted = "Quillmarch restarted; try the tool again";

// The code is a parameter rather than read from errno here, because one caller reports a hang-up
// seen by poll, for which no call has set errno.
base::Error stream_error(std::string_view doing, int code) {
    return base::Error(McpErrorKind::Stream, fmt::format("{} (os error {})", base::errno_text(code), code))
        .context(std::string(doing));
}

// Adds no line feed: the caller has already put it in the bytes, so that line and ending go out
// together.
base::Result<void> write_line(int fd, std::string_view bytes) {
    if (const int code = platform::write_all(fd, bytes); code != 0)
        return base::fail(stream_error("writing stdout", code));
    return {};
}

Json text_item(std::string text) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = std::move(text);
    return item;
}

// A failed tool call is an ordinary result marked "isError", not a JSON-RPC error, so the agent
// gets to read the whole chain of causes as text.
Json failure(const base::Error& error) {
    Json result = Json::object();
    result["content"] = Json::array({text_item(error.with_causes())});
    result["isError"] = true;
    return result;
}

// An existing connection is taken as it is, without a check that it still works; a dead one shows
// itself in the call, and request() deals with it there. When opening fails the session stays
// without one, so the next call tries again.
base::Result<void> ensure_connection(McpSession& session) {
    if (session.connection) return {};
    auto opened = control::open_client(session.control_endpoint);
    if (!opened) return base::fail(std::move(opened).error().context(std::string(must_be_running)));
    session.connection.emplace(std::move(*opened));
    return {};
}

// One request on the session's connection. A connection the program let go
// while idle is opened again and the request sent once more (it was not
// run); a lost one is dropped and told apart from an error answer, and a
// program that closed it saying why is passed on in its own words.
base::Result<Json> request(McpSession& session, std::string_view method, const Json& params) {
    // Two passes at most: only a connection let go on the first pass leads to another, and every
    // other outcome returns. The parameters come by const reference because the second pass sends
    // them again.
    for (int attempt = 0;; ++attempt) {
        QM_TRY(ensure_connection(session));
        auto answer = control::control_call(*session.connection, method, params, session.output_fd);
        if (answer) return answer;
        const base::Error& error = answer.error();
        if (error.is(control::ControlErrorKind::LetGo)) {
            session.connection.reset();
            if (attempt == 0) continue;
            return answer;
        }
        // The error goes back unchanged and nothing is sent again, but this connection is finished
        // with.
        if (error.is(control::ControlErrorKind::Abandoned) || error.is(control::ControlErrorKind::Refused)) {
            session.connection.reset();
            return answer;
        }
        // An error the program answered with leaves the connection in working order, so it is kept
        // for the next request.
        if (!control::is_connection_lost(error)) return answer;
        session.connection.reset();
        // call_tool looks for the Restarted kind to decide whether the project id must be found
        // again.
        return base::fail(std::move(answer).error().context(std::string(restarted)).with_kind(McpErrorKind::Restarted));
    }
}

Json initialize_result(McpSession& session, const Json& params) {
    // Replaced below only when the client names a version from the list, which is then echoed
    // back.
    std::string_view version = protocol_versions[0];
    if (params.is_object())
        if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string())
            for (std::string_view known : protocol_versions)
                if (it->get_ref<const std::string&>() == known) version = known;
    Json result = Json::object();
    result["protocolVersion"] = version;
    result["capabilities"] = Json::object();
    // The empty object is what tells the client that this server has tools.
    result["capabilities"]["tools"] = Json::object();
    result["serverInfo"] = Json::object();
    result["serverInfo"]["name"] = "quillmarch";
    result["serverInfo"]["version"] = base::program_version();
    // May open the session's control connection and wait for the program's answer; no further
    // input is read meanwhile.
    result["instructions"] = instructions_text(session);
    return result;
}

}  // namespace

// project_id and owner are built from the members, not from the options, whose agent has been
// moved from by then. This relies on workspace_id and agent being declared before them in
// McpSession. An agent called "agent" in process 4321 gets the owner "agent-4321".
McpSession::McpSession(McpOptions options)
    : workspace_id(options.workspace_id),
      control_endpoint(std::move(options.control_endpoint)),
      project_folder(std::move(options.project_folder)),
      agent(std::move(options.agent)),
      project_id(workspace_id),
      owner(fmt::format("{}-{}", agent, ::getpid())) {}

// Callers pass a null id when the message gave none that can be sent back, as with text that does
// not parse.
Json error_response(Json id, std::int64_t code, std::string_view message) {
    Json answer = Json::object();
    answer["jsonrpc"] = "2.0";
    answer["id"] = base::answer_id(id);
    answer["error"] = Json::object();
    answer["error"]["code"] = code;
    answer["error"]["message"] = message;
    return answer;
}

std::optional<Json> mcp_dispatch(McpSession& session, std::string_view line) {
    auto parsed = base::parse_json(line);
    if (!parsed) return error_response(nullptr, -32700, parsed.error().message());
    return dispatch_message(session, *parsed);
}

// A message without an id is a notification and has no effect here, whatever its method. A JSON
// array gets no answer either.
std::optional<Json> dispatch_message(McpSession& session, const Json& message) {
    if (!message.is_object()) return std::nullopt;
    auto id = message.find("id");
    if (id == message.end()) return std::nullopt;
    if (!base::request_id_echoes(*id))
        return error_response(nullptr, base::rpc_invalid_request, base::unechoed_id_message);
    // A missing or non-string method leaves this empty, which ends in the "unknown method" error
    // below.
    std::string method;
    if (auto it = message.find("method"); it != message.end() && it->is_string()) method = it->get<std::string>();
    // Stays null when the message has none; the methods that read it check for an object first.
    Json params = nullptr;
    if (auto it = message.find("params"); it != message.end()) params = *it;

    Json result;
    if (method == "initialize") {
        result = initialize_result(session, params);
    } else if (method == "tools/list") {
        result = Json::object();
        result["tools"] = tool_list_entries();
    } else if (method == "tools/call") {
        // Needs no error path: call_tool turns its failures into results.
        result = call_tool(session, params);
    } else if (method == "ping") {
        result = Json::object();
    } else {
        return error_response(*id, -32601, fmt::format("unknown method `{}`", method));
    }
    Json answer = Json::object();
    answer["jsonrpc"] = "2.0";
    answer["id"] = *id;
    answer["result"] = std::move(result);
    return answer;
}

// On success the id is stored in the session as well as returned, so later calls skip this
// request. On failure the session keeps what it had.
base::Result<std::int64_t> resolve_project(McpSession& session) {
    // A path may hold bytes that are not UTF-8, which JSON text cannot carry.
    std::string folder = base::lossy_utf8(session.project_folder.native());
    Json params = Json::object();
    params["path"] = folder;
    Json answer = QM_TRY(request(session, "project.resolve", std::move(params)));
    if (answer.is_object())
        if (auto it = answer.find("id"); it != answer.end() && it->is_number_integer()) {
            // An unsigned id above the signed maximum would change its value in the conversion:
            // 9223372036854775807 is taken, 9223372036854775808 counts as no id.
            bool fits =
                !it->is_number_unsigned() ||
                it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (fits) {
                session.project_id = it->get<std::int64_t>();
                return *session.project_id;
            }
        }
    // Also reached when the answer is not an object or its id is missing or no integer.
    return base::fail(fmt::format("{} is not in a Quillmarch workspace; open it in Quillmarch first", folder));
}

// Looks the tool up, makes sure of a project id, lets the tool turn its arguments into a control
// call, and shapes the answer into content items. The lookup comes first, so an unknown name costs
// no request to the program.
Json call_tool(McpSession& session, const Json& params) {
    std::string name;
    // A call without arguments hands the tool an empty object; arguments that are given replace
    // it, whatever their type.
    Json arguments = Json::object();
    if (params.is_object()) {
        if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
        if (auto it = params.find("arguments"); it != params.end()) arguments = *it;
    }
    const ToolDef* tool = find_tool(name);
    if (!tool) return failure(base::Error(fmt::format("unknown tool `{}`", name)));
    if (!session.project_id) {
        auto resolved = resolve_project(session);
        if (!resolved) return failure(resolved.error());
    }
    ControlCall call = tool->to_call(std::move(arguments), *session.project_id, session.agent);
    // The folder this server was started for goes with every call about the
    // workspace: the program holds the agent of a parallel run's lane to its
    // copy by it.
    if (call.params.is_object() && call.params.value("project_id", Json()) == Json(*session.project_id))
        call.params["agent_folder"] = base::lossy_utf8(session.project_folder.native());
    // Set after the tool has placed the agent's arguments, so members of the same names among them
    // are overwritten.
    if (call.method.starts_with("chrome.") && call.params.is_object()) {
        call.params["owner"] = session.owner;
        call.params["agent"] = session.agent;
    }
    auto answer = request(session, call.method, std::move(call.params));
    if (!answer) {
        bool lost = answer.error().is(McpErrorKind::Restarted);
        // The next call then resolves the folder anew. An id given at the start is kept, since it
        // did not come from a lookup.
        if (lost && !session.workspace_id) session.project_id.reset();
        return failure(answer.error());
    }
    // The text comes first, then any images found in the same answer.
    Json content = Json::array({text_item(tool->to_text(*answer))});
    for (Json& image : image_contents(*answer)) content.push_back(std::move(image));
    Json result = Json::object();
    result["content"] = std::move(content);
    return result;
}

namespace {

// Tool calls run side by side, each on a thread and a control connection of
// its own, so that one waiting on a held drive or a slow page never holds
// the agent's other calls; answers go out whole, one at a time, in the order
// they are ready, which JSON-RPC allows since each carries its id. The
// threads are joined before the stream's end is answered.
class ToolCalls {
public:
    // Also bounds the worker sessions: one is made only when none is idle and fewer than eight
    // calls run, so there are never more than eight. While eight run, start() blocks the reading
    // thread, and a ninth call or a ping behind it has to wait.
    static constexpr std::size_t most_at_once = 8;

    ToolCalls(McpSession& session, int output_fd) : m_session(session), m_output_fd(output_fd) {}
    // serve_streams returns early from several places; this makes each of them wait for the calls
    // that still use the session and the descriptor.
    ~ToolCalls() { finish(); }

    // Called from the reading thread and from the call threads. The text is made before the lock
    // is taken, and the lock covers the whole line, so two answers cannot mix. A lock apart from
    // m_state lets calls start and end while a slow reader holds up a write.
    base::Result<void> write(const Json& answer) {
        std::string out = base::to_json_text(answer);
        out += '\n';
        std::lock_guard lock(m_write);
        return write_line(m_output_fd, out);
    }

    // Starts the call `message`, waiting first while as many run as may.
    void start(Json message) {
        std::unique_lock lock(m_state);
        m_changed.wait(lock, [&] { return m_running < most_at_once; });
        // Lets go of the lock for a while. The count cannot rise meanwhile, because only this
        // method raises it and the reading thread alone calls it.
        reap(lock);
        std::unique_ptr<McpSession> worker;
        // A worker used before may still have its control connection, which saves opening another.
        if (!m_idle.empty()) {
            worker = std::move(m_idle.back());
            m_idle.pop_back();
        } else {
            worker = std::make_unique<McpSession>(McpOptions{.workspace_id = m_session.workspace_id,
                                                             .control_endpoint = m_session.control_endpoint,
                                                             .project_folder = m_session.project_folder,
                                                             .agent = m_session.agent});
            // The same owner for all workers, so that the agent's Chrome tabs are found whichever
            // worker runs the call.
            worker->owner = m_session.owner;
            worker->line_limit = m_session.line_limit;
            worker->output_fd = m_session.output_fd;
        }
        // Needed for a reused worker too: its own id dates from its last call, and another call
        // may have changed the shared one since.
        worker->project_id = m_session.project_id;
        ++m_running;
        const std::uint64_t number = ++m_started;
        // The lock is still held here, so even a call that ends at once cannot list its number in
        // m_finished before its thread is in the map.
        m_threads.emplace(
            number, std::jthread([this, number, worker = std::move(worker), message = std::move(message)]() mutable {
                std::optional<Json> answer = dispatch_message(*worker, message);
                // Written before m_state is taken and before the call counts as ended, so once
                // finish() returns, the answers of all calls have been written or have failed.
                base::Result<void> written = answer ? write(*answer) : base::Result<void>{};
                std::lock_guard done(m_state);
                // What one call learnt of the project (found, or lost to a
                // restart) holds for the calls after it.
                m_session.project_id = worker->project_id;
                if (!written && !m_failure) m_failure = std::move(written).error();
                m_idle.push_back(std::move(worker));
                m_finished.push_back(number);
                --m_running;
                // Wakes start(), which waits for a free place, and finish(), which waits for the
                // last call to end.
                m_changed.notify_all();
            }));
    }

    // The first answer that could not be written, if any.
    std::optional<base::Error> failure() {
        std::lock_guard lock(m_state);
        return m_failure;
    }

    // May be called again: with nothing running it returns without waiting.
    void finish() {
        std::unique_lock lock(m_state);
        m_changed.wait(lock, [&] { return m_running == 0; });
        reap(lock);
    }

private:
    // Expects m_state held and holds it again on return, but not throughout. The threads are moved
    // out of the map under the lock and joined outside it.
    void reap(std::unique_lock<std::mutex>& lock) {
        std::vector<std::jthread> ended;
        for (const std::uint64_t number : m_finished) {
            auto found = m_threads.find(number);
            if (found == m_threads.end()) continue;
            ended.push_back(std::move(found->second));
            m_threads.erase(found);
        }
        m_finished.clear();
        // A finished thread may still be on its way out of the lock.
        lock.unlock();
        // Joins the threads: the destructor of a jthread waits for its thread to end.
        ended.clear();
        lock.lock();
    }

    McpSession& m_session;
    const int m_output_fd;
    std::mutex m_write;
    // Guards the members below it and, while calls run, the main session's project_id.
    std::mutex m_state;
    std::condition_variable m_changed;
    std::size_t m_running = 0;
    // The number names a thread in m_threads, so that a call can report its own end; counting up
    // means no number is used twice.
    std::uint64_t m_started = 0;
    // Keeps the first error only; serve_streams looks at it before it handles each further line.
    std::optional<base::Error> m_failure;
    std::vector<std::unique_ptr<McpSession>> m_idle;
    std::vector<std::uint64_t> m_finished;
    // Declared last: the threads end before what they use.
    std::map<std::uint64_t, std::jthread> m_threads;
};

// Has to agree with the "tools/call" branch of dispatch_message. A call without an id is a
// notification, so it stays on the reading thread, where it is dropped.
bool is_tool_call(const Json& message) {
    if (!message.is_object() || !message.contains("id")) return false;
    const auto method = message.find("method");
    return method != message.end() && method->is_string() && method->get_ref<const std::string&>() == "tools/call";
}

}  // namespace

base::Result<void> serve_streams(McpSession& session, int input_fd, int output_fd) {
    session.output_fd = output_fd;
    ToolCalls calls(session, output_fd);
    auto answer_line = [&](const Json& answer) { return calls.write(answer); };
    std::string pending;
    // How much of pending is known to hold no line feed, so that a long line is not searched from
    // its start after every read. After 65536 bytes without one, the next search begins at 65536.
    std::size_t scanned = 0;
    bool ended = false;
    // Past the bound a line is refused at once, and its rest read and
    // dropped up to its line feed rather than held.
    bool dropping = false;
    char buffer[65536];
    while (true) {
        std::size_t newline = pending.find('\n', scanned);
        if (dropping) {
            if (newline == std::string::npos) {
                pending.clear();
            } else {
                pending.erase(0, newline + 1);
                dropping = false;
            }
            scanned = 0;
            // What follows the dropped line may already hold the next one, so the search starts
            // over from the front.
            newline = pending.find('\n');
        }
        if (!dropping && newline == std::string::npos && pending.size() > session.line_limit) {
            QM_TRY(answer_line(error_response(nullptr, -32700,
                                              fmt::format("A message may be at most {} long; this one is longer.",
                                                          control::byte_count_text(session.line_limit)))));
            pending.clear();
            scanned = 0;
            // Stays set across reads, so an overlong line is answered with one error, not one for
            // each piece of it.
            dropping = true;
        }
        // Reads only when no whole line is left in pending. After the end of input it falls
        // through, so that a last line without a line feed is still served.
        if (newline == std::string::npos && !ended) {
            scanned = pending.size();
            // An agent that stops reading its answers has left: the calls
            // under way see it too, and end.
            pollfd watched[2] = {{.fd = input_fd, .events = POLLIN, .revents = 0},
                                 {.fd = output_fd, .events = 0, .revents = 0}};
            // Waits without a time limit. The output asks for no events because poll reports
            // errors and hang-ups unasked.
            if (platform::retry_on_eintr([&] { return ::poll(watched, 2, -1); }) < 0)
                return base::fail(stream_error("waiting for stdin", errno));
            // Input that is ready goes first, even when the output is gone.
            if ((watched[1].revents & (POLLERR | POLLHUP)) != 0 && (watched[0].revents & POLLIN) == 0) {
                calls.finish();
                // An error met by a call while writing says more than the general one below.
                if (auto failed = calls.failure()) return base::fail(std::move(*failed));
                return base::fail(stream_error("writing stdout", EPIPE));
            }
            ssize_t n = platform::retry_on_eintr([&] { return ::read(input_fd, buffer, sizeof buffer); });
            if (n < 0) return base::fail(stream_error("reading stdin", errno));
            if (n == 0)
                ended = true;
            else
                pending.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // Once an answer could not be written, the lines still waiting are not served.
        if (auto failed = calls.failure()) return base::fail(std::move(*failed));
        if (newline == std::string::npos && pending.empty()) {
            // Lets the calls under way write their answers before success is returned; the check
            // after it catches a write that failed during this wait.
            calls.finish();
            if (auto failed = calls.failure()) return base::fail(std::move(*failed));
            return {};
        }
        // For "{}\r\n" the line feed is at 3, so 4 bytes are taken and "{}" remains once the
        // ending is cut off. Without a line feed, at the end of input, all that is left is the
        // line.
        std::size_t taken = newline == std::string::npos ? pending.size() : newline + 1;
        std::string line = pending.substr(0, taken);
        pending.erase(0, taken);
        // One read can bring several lines, so what remains has to be searched from its start.
        scanned = 0;
        if (line.ends_with('\n')) {
            line.pop_back();
            if (line.ends_with('\r')) line.pop_back();
        }
        // A line that is not text is answered as one that is not JSON.
        if (!base::is_valid_utf8(line)) {
            QM_TRY(answer_line(error_response(nullptr, -32700, "The message is not valid UTF-8 text.")));
            continue;
        }
        // A blank line gets no answer, not even a parse error.
        if (base::trim_unicode_space(line).empty()) continue;
        // Read once: a call goes to its own thread, anything else is answered here.
        auto parsed = base::parse_json(line);
        if (!parsed) {
            QM_TRY(answer_line(error_response(nullptr, -32700, parsed.error().message())));
            continue;
        }
        if (is_tool_call(*parsed)) {
            calls.start(std::move(*parsed));
            continue;
        }
        // This answer can go out before those of tool calls that were read earlier and still run.
        if (auto answer = dispatch_message(session, *parsed)) QM_TRY(answer_line(*answer));
    }
}

base::Result<void> mcp_main(const McpOptions& options) {
    // A closed reader must end the server with an error, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    McpSession session(options);
    QM_DEBUG("serving tools for {} as {}", session.project_folder.string(), session.agent);
    return serve_streams(session, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace mcp
