#pragma once

// What the program sends to an agent: the params of "session/new",
// "session/load", "session/prompt" and "_session/steering", with the MCP
// servers the agent is to use.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "agent/protocol/common.h"
#include "agent/protocol/content.h"

namespace acp {

// One variable the agent sets for a stdio server's process.
struct EnvVariable {
    std::string name{};
    std::string value{};
    Meta meta{};

    [[nodiscard]] static Result<EnvVariable> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const EnvVariable&, const EnvVariable&) = default;
};

// One header the agent sends to an http or sse server.
struct HttpHeader {
    std::string name{};
    std::string value{};
    Meta meta{};

    [[nodiscard]] static Result<HttpHeader> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// A program that the agent starts and speaks MCP with over its standard streams.
struct McpServerStdio {
    std::string name{};
    std::filesystem::path command{};
    std::vector<std::string> args{};
    std::vector<EnvVariable> env{};
    Meta meta{};
    friend bool operator==(const McpServerStdio&, const McpServerStdio&) = default;
};

// A server reached over HTTP, or over server-sent events: the same fields.
struct McpServerHttp {
    std::string name{};
    std::string url{};
    std::vector<HttpHeader> headers{};
    Meta meta{};
    friend bool operator==(const McpServerHttp&, const McpServerHttp&) = default;
};
struct McpServerSse {
    std::string name{};
    std::string url{};
    std::vector<HttpHeader> headers{};
    Meta meta{};
    friend bool operator==(const McpServerSse&, const McpServerSse&) = default;
};

// A stdio entry has no "type"; http and sse entries carry it first. Lists are
// always written, empty ones as [].
struct McpServer {
    std::variant<McpServerStdio, McpServerHttp, McpServerSse> server{};

    [[nodiscard]] static Result<McpServer> from_json(const Json& value);
    // Fails with "path contains invalid UTF-8 characters" for a command path
    // that is not valid UTF-8, the only thing that cannot be written.
    [[nodiscard]] Result<Json> to_json() const;
    friend bool operator==(const McpServer&, const McpServer&) = default;
};

// The "mcpServers" array, one object per entry in order; fails whole, with no
// partial array, when one entry cannot be written.
[[nodiscard]] Result<Json> write_mcp_servers(std::span<const McpServer> servers);

// "session/new": "cwd", "mcpServers", and "additionalDirectories" only when
// there are further folders. Paths must be valid UTF-8 to be written.
struct NewSessionRequest {
    std::filesystem::path cwd{};
    std::vector<McpServer> mcp_servers{};
    std::vector<std::filesystem::path> additional_directories{};

    [[nodiscard]] static Result<NewSessionRequest> from_json(const Json& value);
    [[nodiscard]] Result<Json> to_json() const;
    friend bool operator==(const NewSessionRequest&, const NewSessionRequest&) = default;
};

// "session/load": "sessionId" first, then as "session/new".
struct LoadSessionRequest {
    SharedText session_id{};
    std::filesystem::path cwd{};
    std::vector<McpServer> mcp_servers{};
    std::vector<std::filesystem::path> additional_directories{};

    [[nodiscard]] static Result<LoadSessionRequest> from_json(const Json& value);
    [[nodiscard]] Result<Json> to_json() const;
    friend bool operator==(const LoadSessionRequest&, const LoadSessionRequest&) = default;
};

// "session/prompt": exactly "sessionId" and "prompt".
struct PromptRequest {
    SharedText session_id{};
    std::vector<ContentBlock> prompt{};

    [[nodiscard]] static Result<PromptRequest> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const PromptRequest&, const PromptRequest&) = default;
};

// "_session/steering": a message added to a running turn. Its "_meta" is
// always {"steering": {"idleBehavior": "promptRequired"}}.
struct SteeringRequest {
    SharedText session_id{};
    std::vector<ContentBlock> prompt{};

    [[nodiscard]] static Result<SteeringRequest> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SteeringRequest&, const SteeringRequest&) = default;
};

}  // namespace acp
