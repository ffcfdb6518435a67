#pragma once

// The id of a JSON-RPC request that another program sent, as its answer
// carries it back.

#include <cstdint>
#include <string_view>

#include "base/json.h"

namespace base {

// Whether a JSON-RPC request's id goes back exactly as it was sent: a
// string, null, or an integer the reader held whole (64 bits, signed or
// not). A number read as a double (past 64 bits, or with a fraction or an
// exponent) would go back as another number, so its request is refused and
// its answer names no id (JSON-RPC 2.0 answers an id it cannot read with null).
bool request_id_echoes(const Json& id);
// The id an answer carries: the request's, or null for one that does not echo.
Json answer_id(const Json& id);
inline constexpr std::int64_t rpc_invalid_request = -32600;
inline constexpr std::string_view unechoed_id_message =
    "The request's id is neither a string nor a whole number of at most 64 bits, so it cannot be answered.";

}  // namespace base
