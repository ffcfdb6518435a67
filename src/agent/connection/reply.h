#pragma once

// What one call to the agent comes back with: the agent's JSON-RPC error
// object as the program keeps it, the error a caller sees, and the one-shot
// slot that carries a reply from the message consumer to the waiting caller.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"

namespace agent {

// The error object of a JSON-RPC reply. The message is already joined with
// the error's detail.
struct RpcError {
    std::int64_t code = 0;
    std::string message;

    // "{message} (code {code})".
    std::string text() const;
    // "RpcError { code: -32601, message: \"...\" }".
    std::string debug_text() const;
    friend bool operator==(const RpcError&, const RpcError&) = default;
};

// The codes the program itself uses.
inline constexpr std::int64_t rpc_method_not_found = -32601;
inline constexpr std::int64_t rpc_invalid_params = -32602;
inline constexpr std::int64_t rpc_internal_error = -32603;
inline constexpr std::int64_t rpc_agent_exited = -32000;

inline constexpr const char* agent_exited_message = "the agent process exited";

// The error a caller of the call layer sees: either the plain "the agent
// process exited" (nothing was or could be written) or the agent's RpcError.
class CallError {
public:
    static CallError exited() { return CallError(std::nullopt); }
    static CallError rpc(RpcError error) { return CallError(std::move(error)); }

    bool is_rpc() const { return m_rpc.has_value(); }
    // The agent's error, when this is one.
    const RpcError* rpc_error() const { return m_rpc ? &*m_rpc : nullptr; }
    std::string text() const { return m_rpc ? m_rpc->text() : std::string(agent_exited_message); }
    base::Error to_error() const { return base::Error(text()); }
    friend bool operator==(const CallError&, const CallError&) = default;

private:
    explicit CallError(std::optional<RpcError> rpc) : m_rpc(std::move(rpc)) {}
    std::optional<RpcError> m_rpc;
};

// What the agent answered to one call.
using ReplyOutcome = std::expected<base::Json, RpcError>;
// What the caller of a call gets.
using CallResult = std::expected<base::Json, CallError>;
using SendResult = std::expected<void, CallError>;

namespace detail {
struct ReplyState;
}

// The sending end of a reply slot. Completing it wakes the waiting caller;
// dropping it without an outcome closes the slot, which the caller sees as
// "the agent process exited".
class ReplySender {
public:
    ReplySender() = default;
    explicit ReplySender(std::shared_ptr<detail::ReplyState> state) : m_state(std::move(state)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender();

    // False when the caller stopped waiting; the outcome is then discarded.
    bool complete(ReplyOutcome outcome);
    bool valid() const { return m_state != nullptr; }

private:
    std::shared_ptr<detail::ReplyState> m_state;
};

// The caller's end of one call. It may be waited for from a background thread,
// polled, or given a callback; dropping it abandons the call (a late reply is
// then discarded).
class PendingReply {
public:
    PendingReply() = default;
    // A call that failed before anything was sent.
    static PendingReply failed(CallError error);
    explicit PendingReply(std::shared_ptr<detail::ReplyState> state) : m_state(std::move(state)) {}
    PendingReply(PendingReply&&) noexcept = default;
    PendingReply& operator=(PendingReply&& other) noexcept;
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply();

    bool is_ready() const;
    // Blocks until the outcome is there, then takes it. Only once.
    CallResult wait();
    // Takes the outcome when it is there, without waiting.
    std::optional<CallResult> try_take();
    // Runs `wake` once the outcome is there (at once when it already is), on
    // the thread that completes the slot. Replaces an earlier callback.
    void on_ready(std::function<void()> wake);

private:
    std::shared_ptr<detail::ReplyState> m_state;
    std::optional<CallError> m_failed;
};

std::pair<ReplySender, PendingReply> make_reply_slot();

}  // namespace agent

template <>
struct fmt::formatter<agent::RpcError> : fmt::formatter<std::string_view> {
    auto format(const agent::RpcError& e, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text(), ctx);
    }
};

template <>
struct fmt::formatter<agent::CallError> : fmt::formatter<std::string_view> {
    auto format(const agent::CallError& e, format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text(), ctx);
    }
};
