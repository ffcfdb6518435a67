/*
 * Turns calls, notifications and answers into JSON-RPC messages, each queued as one line, and
 * interprets the replies that come back. request() leaves a ReplySender in the shared pending
 * table under its id and hands the matching PendingReply to the caller; reply_outcome() turns a
 * reply message into the value or error such a slot carries. The child process is kept apart under
 * its own mutex, and stop() takes it out so that it is ended at most once.
 */
#include "agent/connection/rpc.h"

#include <limits>

#include "agent/connection/process_reaper.h"
#include "base/rpc_id.h"
#include "base/text.h"

namespace agent {

Rpc::Rpc(Parts parts)
    : m_writer(std::move(parts.writer)),
      m_pending(std::move(parts.pending)),
      m_stderr_tail(std::move(parts.stderr_tail)),
      m_child(std::move(parts.child)) {}

Rpc::~Rpc() { stop(StopForm::Waiting); }

SendResult Rpc::send_message(const base::Json& message) {
    std::string buffer;
    buffer.reserve(128);
    buffer += base::to_json_text(message);
    buffer.push_back('\n');
    if (!m_writer.send(std::move(buffer))) return std::unexpected(CallError::exited());
    return {};
}

PendingReply Rpc::request(std::string_view method, base::Json params) {
    // Ids run 1, 2, 3 and so on; the atomic counter keeps them distinct between threads, and a
    // call that fails still uses up its id.
    const std::uint64_t id = m_next_id.fetch_add(1);
    auto [sender, reply] = make_reply_slot();
    {
        std::lock_guard lock(m_pending->mutex);
        if (m_pending->closed) return PendingReply::failed(CallError::exited());
        // Registering comes before sending: a reply that arrives at once must already find its
        // entry.
        m_pending->calls.insert_or_assign(id, std::move(sender));
    }
    base::Json message = base::Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["method"] = method;
    message["params"] = std::move(params);
    if (auto sent = send_message(message); !sent) return PendingReply::failed(sent.error());
    // A structured binding is not moved implicitly on return, and PendingReply cannot be copied,
    // so the move is spelled out.
    return std::move(reply);
}

SendResult Rpc::send_notification(std::string_view method, base::Json params) {
    base::Json message = base::Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = method;
    message["params"] = std::move(params);
    return send_message(message);
}

SendResult Rpc::respond(const base::Json& id, ReplyOutcome outcome) {
    base::Json message = base::Json::object();
    message["jsonrpc"] = "2.0";
    // An id that would go back changed answers nothing the agent asked: the
    // request is refused under no id instead.
    message["id"] = base::answer_id(id);
    // This replaces even a successful outcome, so the branch below then writes an error and no
    // result.
    if (!base::request_id_echoes(id))
        outcome = std::unexpected(RpcError{base::rpc_invalid_request, std::string(base::unechoed_id_message)});
    if (outcome) {
        message["result"] = std::move(*outcome);
    } else {
        base::Json error = base::Json::object();
        error["code"] = outcome.error().code;
        error["message"] = outcome.error().message;
        message["error"] = std::move(error);
    }
    return send_message(message);
}

std::vector<std::string> Rpc::stderr_lines() const { return m_stderr_tail->lines(); }

std::vector<std::string> Rpc::final_stderr_lines(std::chrono::milliseconds limit) const {
    m_stderr_tail->wait_finished(limit);
    return m_stderr_tail->lines();
}

void Rpc::stop(StopForm form) {
    std::optional<platform::ChildProcess> child;
    {
        std::lock_guard lock(m_child_mutex);
        child = std::move(m_child);
        // A moved-from optional still holds a value; without the reset, pid() and a second stop()
        // would use the emptied child.
        m_child.reset();
    }
    if (!child) return;
    // At quit nothing else is left to wait for; otherwise the caller may be
    // the UI thread, which must not wait for a child slow to die.
    if (form == StopForm::Waiting) {
        reap_in_background(std::move(*child));
        return;
    }
    // Errors of a stop are ignored: the group may already be gone.
    (void)child->kill_group();
}

std::optional<int> Rpc::pid() const {
    std::lock_guard lock(m_child_mutex);
    if (!m_child) return std::nullopt;
    return m_child->pid();
}

namespace {

std::int64_t error_code(const base::Json& error) {
    const base::Json* code = base::json_member(error, "code");
    if (!code) return rpc_internal_error;
    if (code->is_number_integer() && !code->is_number_unsigned()) return code->get<std::int64_t>();
    if (code->is_number_unsigned()) {
        auto value = code->get<std::uint64_t>();
        // A code above 9223372036854775807 does not fit the signed field and falls through to
        // -32603 instead of wrapping to a negative number.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value);
    }
    return rpc_internal_error;
}

std::optional<std::string> error_detail(const base::Json& error) {
    const base::Json* data = base::json_member(error, "data");
    if (!data) return std::nullopt;
    if (data->is_string()) return data->get<std::string>();
    if (data->is_object()) {
        // The first key with a text wins: {"message": "a", "error": "b"} gives "a".
        for (const char* key : {"details", "message", "error"}) {
            if (auto text = base::json_string(*data, key)) return text;
        }
    }
    return std::nullopt;
}

}  // namespace

ReplyOutcome reply_outcome(const base::Json& reply) {
    // An `error` member decides the outcome even when a `result` is present.
    if (reply.is_object() && reply.contains("error")) {
        const base::Json& error = reply["error"];
        RpcError out;
        out.code = error.is_object() ? error_code(error) : rpc_internal_error;
        std::optional<std::string> message = error.is_object() ? base::json_string(error, "message") : std::nullopt;
        out.message = message ? std::move(*message) : std::string("unknown error");
        if (error.is_object()) {
            if (auto detail = error_detail(error)) {
                std::string_view trimmed = base::trim_unicode_space(*detail);
                // Detail already contained in the message is not added twice: "Invalid params"
                // with "missing cwd" becomes "Invalid params: missing cwd", while with "params" it
                // stays as it is.
                if (!trimmed.empty() && out.message.find(trimmed) == std::string::npos)
                    out.message = fmt::format("{}: {}", out.message, trimmed);
            }
        }
        return std::unexpected(std::move(out));
    }
    if (reply.is_object()) {
        auto result = reply.find("result");
        if (result != reply.end()) return *result;
    }
    // A reply with neither member counts as a success with a null value.
    return base::Json();
}

}  // namespace agent
