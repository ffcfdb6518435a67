#pragma once

// The "session/update" notification: the session it concerns and one update,
// tagged by "sessionUpdate", of fourteen kinds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/protocol/common.h"
#include "agent/protocol/config_option.h"
#include "agent/protocol/content.h"
#include "agent/protocol/plan.h"
#include "agent/protocol/tool_call.h"
#include "agent/protocol/usage.h"

namespace acp {

// A piece of the user's or the agent's message or of the agent's thinking.
struct ContentChunk {
    ContentBlock content{};
    std::optional<SharedText> message_id{};
    Meta meta{};

    [[nodiscard]] static Result<ContentChunk> from_json(const Json& value);
    [[nodiscard]] static Result<ContentChunk> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const ContentChunk&, const ContentChunk&) = default;
};

struct CurrentModeUpdate {
    SharedText current_mode_id{};
    Meta meta{};

    [[nodiscard]] static Result<CurrentModeUpdate> from_json(const Json& value);
    [[nodiscard]] static Result<CurrentModeUpdate> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const CurrentModeUpdate&, const CurrentModeUpdate&) = default;
};

// Every member optional; null clears the title or the time stamp.
struct SessionInfoUpdate {
    ThreeState<std::string> title{};
    ThreeState<std::string> updated_at{};  // a time stamp kept as text
    Meta meta{};

    [[nodiscard]] static Result<SessionInfoUpdate> from_json(const Json& value);
    [[nodiscard]] static Result<SessionInfoUpdate> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const SessionInfoUpdate&, const SessionInfoUpdate&) = default;
};

// "info", "warning", "error", or any other text kept as it came.
struct NoticeSeverity {
    enum class Value : std::uint8_t { Info, Warning, Error, Other };
    Value value = Value::Info;
    std::string other_text{};  // only for Other

    std::string_view text() const;
    [[nodiscard]] static Result<NoticeSeverity> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const NoticeSeverity&, const NoticeSeverity&) = default;
};

struct Notice {
    NoticeSeverity severity{};
    std::string title{};
    std::optional<std::string> description{};
    Meta meta{};

    [[nodiscard]] static Result<Notice> from_json(const Json& value);
    [[nodiscard]] static Result<Notice> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// "in_progress", "completed", "failed", "cancelled", or any other text.
struct CompactionStatus {
    enum class Value : std::uint8_t { InProgress, Completed, Failed, Cancelled, Other };
    Value value = Value::InProgress;
    std::string other_text{};  // only for Other

    std::string_view text() const;
    [[nodiscard]] static Result<CompactionStatus> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const CompactionStatus&, const CompactionStatus&) = default;
};

// A compaction of the agent's context. Its summary, error and "_meta" may be
// cleared by a later update, so each keeps not given, null and a value apart.
struct CompactionUpdate {
    SharedText compaction_id{};
    CompactionStatus status{};
    ThreeState<std::vector<ContentBlock>> summary{};
    ThreeState<std::string> error{};
    ThreeState<Json> meta{};

    [[nodiscard]] static Result<CompactionUpdate> from_json(const Json& value);
    [[nodiscard]] static Result<CompactionUpdate> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const CompactionUpdate&, const CompactionUpdate&) = default;
};

struct CompactionSummaryChunk {
    SharedText compaction_id{};
    ContentBlock content{};
    Meta meta{};

    [[nodiscard]] static Result<CompactionSummaryChunk> from_json(const Json& value);
    [[nodiscard]] static Result<CompactionSummaryChunk> from_members(const Members& members);
    Json to_json() const;
    void write_members(Json& object) const;
    friend bool operator==(const CompactionSummaryChunk&, const CompactionSummaryChunk&) = default;
};

// The fourteen kinds in their declared order; the value is the kind's index.
enum class SessionUpdateKind : std::uint8_t {
    UserMessageChunk,
    AgentMessageChunk,
    AgentThoughtChunk,
    ToolCall,
    ToolCallUpdate,
    Plan,
    AvailableCommandsUpdate,
    CurrentModeUpdate,
    ConfigOptionUpdate,
    SessionInfoUpdate,
    UsageUpdate,
    Notice,
    CompactionUpdate,
    CompactionSummaryChunk,
};
std::string_view to_string(SessionUpdateKind kind);
// Exact tag text to kind; any other text fails with the unknown-variant error
// listing all fourteen, any other value with "expected variant identifier".
[[nodiscard]] Result<SessionUpdateKind> read_session_update_kind(const Json& value);

struct SessionUpdate {
    using Payload = std::variant<ContentChunk, ToolCall, ToolCallUpdate, Plan, AvailableCommandsUpdate,
                                 CurrentModeUpdate, ConfigOptionUpdate, SessionInfoUpdate, UsageUpdate, Notice,
                                 CompactionUpdate, CompactionSummaryChunk>;

    SessionUpdateKind kind = SessionUpdateKind::AgentMessageChunk;
    // Holds the record of the kind (a ContentChunk for the three chunk kinds).
    Payload payload{};

    SessionUpdate() = default;
    SessionUpdate(SessionUpdateKind kind, Payload payload) : kind(kind), payload(std::move(payload)) {}

    std::string_view tag() const { return to_string(kind); }
    // Which alternative of Payload holds the record of a kind.
    static std::size_t payload_index(SessionUpdateKind kind);
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&payload);
    }

    // An object with the tag among its members, or an array whose first
    // element is the tag and whose others are the record's fields by position.
    [[nodiscard]] static Result<SessionUpdate> from_json(const Json& value);
    // The tag first, then the record's members.
    Json to_json() const;
    friend bool operator==(const SessionUpdate&, const SessionUpdate&) = default;
};

// The params of "session/update".
struct SessionNotification {
    SharedText session_id{};
    SessionUpdate update{};
    Meta meta{};

    [[nodiscard]] static Result<SessionNotification> from_json(const Json& value);
    Json to_json() const;
    friend bool operator==(const SessionNotification&, const SessionNotification&) = default;
};

}  // namespace acp
