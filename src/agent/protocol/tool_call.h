#pragma once

// Tool calls: the announcement of an agent's action, the later updates that
// name it by id, its locations and its content (blocks, diffs, terminals).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/protocol/common.h"
#include "agent/protocol/content.h"

namespace acp {

enum class ToolCallKind : std::uint8_t { Read, Edit, Delete, Move, Search, Execute, Think, Fetch, SwitchMode, Other };
std::string_view to_string(ToolCallKind kind);
// Any text reads: one that names no kind is Other. The one-member object form
// ({"edit": null} or {"edit": {}}) is accepted; anything else fails.
[[nodiscard]] Result<ToolCallKind> read_tool_call_kind(const Json& value);

enum class ToolCallStatus : std::uint8_t { Pending, InProgress, Completed, Failed };
std::string_view to_string(ToolCallStatus status);
[[nodiscard]] Result<ToolCallStatus> read_tool_call_status(const Json& value);

struct ToolCallLocation {
    std::string path{};  // as the agent sent it
    std::optional<std::uint32_t> line{};
    Meta meta{};

    [[nodiscard]] static Result<ToolCallLocation> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const ToolCallLocation&, const ToolCallLocation&) = default;
};

// Ordinary content of a tool call: one content block.
struct Content {
    ContentBlock content{};
    Meta meta{};
    friend bool operator==(const Content&, const Content&) = default;
};

// A change of one file. No old text (a new file) differs from an empty one.
struct Diff {
    std::string path{};
    std::optional<std::string> old_text{};
    std::string new_text{};
    Meta meta{};
    friend bool operator==(const Diff&, const Diff&) = default;
};

// A terminal that the agent runs.
struct Terminal {
    std::string terminal_id{};
    Meta meta{};
    friend bool operator==(const Terminal&, const Terminal&) = default;
};

enum class ToolCallContentKind : std::uint8_t { Content, Diff, Terminal };

// One entry of a tool call's "content", tagged by "type": "content", "diff" or
// "terminal" (or the index 0 to 2).
struct ToolCallContent {
    std::variant<Content, Diff, Terminal> payload{};

    ToolCallContentKind kind() const { return static_cast<ToolCallContentKind>(payload.index()); }
    [[nodiscard]] static Result<ToolCallContent> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const ToolCallContent&, const ToolCallContent&) = default;
};

// How many items of a call's content (texts, diffs, terminals) and of its
// locations are read.
inline constexpr std::size_t max_tool_call_contents = 100;
inline constexpr std::size_t max_tool_call_locations = 100;

// The announcement of a call. Only the id and the title are strict; every
// other member that does not read takes its default.
struct ToolCall {
    SharedText tool_call_id{};
    std::string title{};
    std::optional<std::string> name{};
    ToolCallKind kind = ToolCallKind::Other;
    ToolCallStatus status = ToolCallStatus::Pending;
    std::vector<ToolCallContent> content{};
    std::vector<ToolCallLocation> locations{};
    std::optional<Json> raw_input{};
    std::optional<Json> raw_output{};
    Meta meta{};
    // The items past the limits, not read; never written.
    std::size_t content_left_out = 0;
    std::size_t locations_left_out = 0;

    [[nodiscard]] static Result<ToolCall> from_json(const Json& value);
    [[nodiscard]] static Result<ToolCall> from_members(const Members& members);
    // Leaves out the members that hold their default (kind other, status
    // pending, empty lists), which read back as the same record.
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// What an update says about a call; every member absent says nothing.
struct ToolCallUpdateFields {
    std::optional<ToolCallKind> kind{};
    std::optional<ToolCallStatus> status{};
    std::optional<std::string> title{};
    std::optional<std::string> name{};
    std::optional<std::vector<ToolCallContent>> content{};
    std::optional<std::vector<ToolCallLocation>> locations{};
    std::optional<Json> raw_input{};
    std::optional<Json> raw_output{};
    // The items past the limits, not read; never written.
    std::size_t content_left_out = 0;
    std::size_t locations_left_out = 0;
    friend bool operator==(const ToolCallUpdateFields&, const ToolCallUpdateFields&) = default;
};

// A change of a call named by its id; also the "toolCall" of a permission
// request. Read from a JSON object only.
struct ToolCallUpdate {
    SharedText tool_call_id{};
    ToolCallUpdateFields fields{};
    Meta meta{};

    [[nodiscard]] static Result<ToolCallUpdate> from_json(const Json& value);
    [[nodiscard]] static Result<ToolCallUpdate> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const ToolCallUpdate&, const ToolCallUpdate&) = default;
};

}  // namespace acp
