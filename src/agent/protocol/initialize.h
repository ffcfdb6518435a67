#pragma once

// The agent's answer to "initialize": its protocol version, what it can do,
// how a user signs in to it and who it is.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/protocol/common.h"

namespace acp {

// A sign-in run in a terminal, with its arguments and environment.
struct AuthMethodTerminal {
    std::string id{};
    std::string name{};
    std::optional<std::string> description{};
    std::vector<std::string> args{};
    std::map<std::string, std::string> env{};  // keeps no order of its own
    Meta meta{};
    friend bool operator==(const AuthMethodTerminal&, const AuthMethodTerminal&) = default;
};

// A sign-in that the agent carries out itself.
struct AuthMethodAgent {
    std::string id{};
    std::string name{};
    std::optional<std::string> description{};
    Meta meta{};
    friend bool operator==(const AuthMethodAgent&, const AuthMethodAgent&) = default;
};

// An entry whose "type" is "terminal" must have the terminal shape; any other
// entry is an agent method. Every rejection is the one message "data did not
// match any variant of untagged enum AuthMethod".
struct AuthMethod {
    std::variant<AuthMethodTerminal, AuthMethodAgent> method{};

    bool is_terminal() const { return method.index() == 0; }
    const std::string& id() const;
    [[nodiscard]] static Result<AuthMethod> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const AuthMethod&, const AuthMethod&) = default;
};

// The "authMethods" list: entries that do not read are dropped, and those
// past the first `max_auth_methods`; a value that is not an array gives no
// methods.
inline constexpr std::size_t max_auth_methods = 50;
std::vector<AuthMethod> read_auth_methods(const Json& value);

struct PromptCapabilities {
    bool image = false;
    bool audio = false;
    bool embedded_context = false;
    Meta meta{};

    [[nodiscard]] static Result<PromptCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const PromptCapabilities&, const PromptCapabilities&) = default;
};

struct McpCapabilities {
    bool http = false;
    bool sse = false;
    Meta meta{};

    [[nodiscard]] static Result<McpCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const McpCapabilities&, const McpCapabilities&) = default;
};

struct LogoutCapabilities {
    Meta meta{};

    [[nodiscard]] static Result<LogoutCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const LogoutCapabilities&, const LogoutCapabilities&) = default;
};

struct AgentAuthCapabilities {
    std::optional<LogoutCapabilities> logout{};
    Meta meta{};

    [[nodiscard]] static Result<AgentAuthCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const AgentAuthCapabilities&, const AgentAuthCapabilities&) = default;
};

// The optional session operations an agent supports; each is present when the
// agent sent any value that reads as it (the empty object included).
struct SessionListCapabilities {
    Meta meta{};
    [[nodiscard]] static Result<SessionListCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionListCapabilities&, const SessionListCapabilities&) = default;
};
struct SessionDeleteCapabilities {
    Meta meta{};
    [[nodiscard]] static Result<SessionDeleteCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionDeleteCapabilities&, const SessionDeleteCapabilities&) = default;
};
struct SessionAdditionalDirectoriesCapabilities {
    Meta meta{};
    [[nodiscard]] static Result<SessionAdditionalDirectoriesCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionAdditionalDirectoriesCapabilities&,
                           const SessionAdditionalDirectoriesCapabilities&) = default;
};
struct SessionResumeCapabilities {
    Meta meta{};
    [[nodiscard]] static Result<SessionResumeCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionResumeCapabilities&, const SessionResumeCapabilities&) = default;
};
// The one the program acts on: without it no "session/close" is sent.
struct SessionCloseCapabilities {
    Meta meta{};
    [[nodiscard]] static Result<SessionCloseCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionCloseCapabilities&, const SessionCloseCapabilities&) = default;
};

struct SessionCapabilities {
    std::optional<SessionListCapabilities> list{};
    std::optional<SessionDeleteCapabilities> delete_{};  // "delete"
    std::optional<SessionAdditionalDirectoriesCapabilities> additional_directories{};
    std::optional<SessionResumeCapabilities> resume{};
    std::optional<SessionCloseCapabilities> close{};
    Meta meta{};

    [[nodiscard]] static Result<SessionCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionCapabilities&, const SessionCapabilities&) = default;
};

// A nested block that does not read takes its default, so a fault deep inside
// resets only the block that holds it.
struct AgentCapabilities {
    bool load_session = false;
    PromptCapabilities prompt_capabilities{};
    McpCapabilities mcp_capabilities{};
    SessionCapabilities session_capabilities{};
    AgentAuthCapabilities auth{};
    Meta meta{};

    [[nodiscard]] static Result<AgentCapabilities> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const AgentCapabilities&, const AgentCapabilities&) = default;
};

// The agent's identity.
struct Implementation {
    std::string name{};
    std::optional<std::string> title{};
    std::string version{};
    Meta meta{};

    [[nodiscard]] static Result<Implementation> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const Implementation&, const Implementation&) = default;
};

// Fails only for its own shape or its protocol version; everything below it
// is absorbed into defaults.
struct InitializeResponse {
    std::uint16_t protocol_version = 0;
    AgentCapabilities agent_capabilities{};
    std::vector<AuthMethod> auth_methods{};
    std::optional<Implementation> agent_info{};
    Meta meta{};

    [[nodiscard]] static Result<InitializeResponse> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const InitializeResponse&, const InitializeResponse&) = default;
};

}  // namespace acp
