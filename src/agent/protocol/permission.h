#pragma once

// The agent's request for the user's consent before it runs a tool call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/protocol/common.h"
#include "agent/protocol/tool_call.h"

namespace acp {

enum class PermissionOptionKind : std::uint8_t { AllowOnce, AllowAlways, RejectOnce, RejectAlways };
std::string_view to_string(PermissionOptionKind kind);
// Exact names only, or the one-member object {"allow_once": null}.
[[nodiscard]] Result<PermissionOptionKind> read_permission_option_kind(const Json& value);

struct PermissionOption {
    SharedText option_id{};  // sent back to choose this answer
    std::string name{};
    PermissionOptionKind kind = PermissionOptionKind::AllowOnce;
    Meta meta{};

    [[nodiscard]] static Result<PermissionOption> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const PermissionOption&, const PermissionOption&) = default;
};

// Every element must read: the first that does not fails the whole list. A
// value that is not an array fails with "expected a sequence".
[[nodiscard]] Result<std::vector<PermissionOption>> read_permission_options(const Json& value);

// The params of "session/request_permission". A failure's message is what the
// agent is told in the JSON-RPC error -32602.
struct RequestPermissionRequest {
    SharedText session_id{};
    ToolCallUpdate tool_call{};
    std::vector<PermissionOption> options{};
    Meta meta{};

    [[nodiscard]] static Result<RequestPermissionRequest> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const RequestPermissionRequest&, const RequestPermissionRequest&) = default;
};

}  // namespace acp
