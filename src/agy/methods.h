#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "agy/state.h"
#include "base/error.h"
#include "base/json.h"

namespace agy {

struct RpcError {
    std::int64_t code = 0;
    std::string message;
    friend bool operator==(const RpcError&, const RpcError&) = default;
};

// The result of a request, or its error answer.
using RequestOutcome = std::expected<base::Json, RpcError>;

inline constexpr std::int64_t method_not_found = -32601;
inline constexpr std::int64_t internal_error = -32603;

// Answers one request on the thread the loop started for it, and after a
// session was opened before the model list was ready, sends its options
// again once the list is there.
void serve_request(const std::shared_ptr<AdapterState>& state, const std::string& method, const base::Json& id,
                   const base::Json& params);

RequestOutcome handle_request(const std::shared_ptr<AdapterState>& state, std::string_view method,
                              const base::Json& params);

// The -32603 answer for a failure of a known method: the message with its causes.
std::unexpected<RpcError> error_response(const base::Error& error);

// Writes a "session/update" notification.
void send_session_update(AdapterState& state, base::Json params);

// The answer line of a request.
base::Json answer_message(const base::Json& id, const RequestOutcome& outcome);

// The fixed answer to "initialize".
base::Json initialize_result();

}  // namespace agy
