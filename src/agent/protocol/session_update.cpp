/*
 * Turns the JSON of a "session/update" notification into typed records and back. Reading starts at
 * the notification, splits the tag off its update, maps the tag to a kind and gives the remaining
 * members to the record type of that kind. Each record defined here reads its fields by walking a
 * constant key table, whose positions are the case numbers in its callback. Writing goes the other
 * way: the update puts its tag into an object and the held record adds its members to that same
 * object. Tables and enums are joined only by position, so their orders must change together.
 */
#include "agent/protocol/session_update.h"

#include "agent/protocol/reading.h"
#include "base/assert.h"

namespace acp {

using namespace detail;

namespace {

// Indexed by the value of SessionUpdateKind in both directions, so the order must be that of the
// enum: "plan" is at index 5 and SessionUpdateKind::Plan has the value 5. A tag inserted in one
// place only would shift the meaning of those after it.
constexpr std::string_view kTags[] = {
    "user_message_chunk",
    "agent_message_chunk",
    "agent_thought_chunk",
    "tool_call",
    "tool_call_update",
    "plan",
    "available_commands_update",
    "current_mode_update",
    "config_option_update",
    "session_info_update",
    "usage_update",
    "notice",
    "compaction_update",
    "compaction_summary_chunk",
};

// The position of a key here is the index that the callback given to walk switches on, so
// reordering the keys means renumbering the cases.
constexpr std::string_view kChunkKeys[] = {"content", "messageId", "_meta"};
// Bit i of the mask stands for key i and marks it as required: 0b001 demands "content" and leaves
// "messageId" and "_meta" optional.
constexpr Shape kChunkShape{"struct ContentChunk", kChunkKeys, 0b001, "3 elements in sequence"};

constexpr std::string_view kModeKeys[] = {"currentModeId", "_meta"};
constexpr Shape kModeShape{"struct CurrentModeUpdate", kModeKeys, 0b01, "2 elements in sequence"};

constexpr std::string_view kInfoKeys[] = {"title", "updatedAt", "_meta"};
// A mask of 0 requires nothing, so an update that names neither a title nor a time stamp is still
// a valid one.
constexpr Shape kInfoShape{"struct SessionInfoUpdate", kInfoKeys, 0, "3 elements in sequence"};

// In the order of NoticeSeverity::Value. Other has no name here and must stay directly after the
// named values, since the table's size, 3, is the index that stands for it.
constexpr std::string_view kSeverityNames[] = {"info", "warning", "error"};
constexpr std::string_view kNoticeKeys[] = {"severity", "title", "description", "_meta"};
// 0b0011 sets the bits of keys 0 and 1, so severity and title must be there, while description and
// "_meta" may be missing.
constexpr Shape kNoticeShape{"struct Notice", kNoticeKeys, 0b0011, "4 elements in sequence"};

// In the order of CompactionStatus::Value, with Other (4) one past the last name, as for the
// severities.
constexpr std::string_view kCompactionStatusNames[] = {"in_progress", "completed", "failed", "cancelled"};
constexpr std::string_view kCompactionKeys[] = {"compactionId", "status", "summary", "error", "_meta"};
constexpr Shape kCompactionShape{"struct CompactionUpdate", kCompactionKeys, 0b00011, "5 elements in sequence"};

constexpr std::string_view kSummaryChunkKeys[] = {"compactionId", "content", "_meta"};
constexpr Shape kSummaryChunkShape{"struct CompactionSummaryChunk", kSummaryChunkKeys, 0b011, "3 elements in sequence"};

constexpr std::string_view kNotificationKeys[] = {"sessionId", "update", "_meta"};
// The session id and the update are both required, by bits 0 and 1.
constexpr Shape kNotificationShape{"struct SessionNotification", kNotificationKeys, 0b011, "fewer elements in array"};

// An open set of names: a known name (as text or as the one-member object
// {"name": null}) gives its index, any other text gives the last index, which
// stands for "other"; anything else matches nothing.
std::optional<std::size_t> read_open_name(const Json& value, std::span<const std::string_view> names) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // An unknown text gives names.size(): with the three severities "warning" gives 1 and
        // "critical" gives 3.
        return index_of(names, text).value_or(names.size());
    }
    if (value.is_object() && value.size() == 1) {
        // The size check above guarantees that there is a first member to bind to.
        const auto& [key, inner] = *value.get_ref<const Json::object_t&>().begin();
        // An unknown key gives no index here, unlike an unknown text. The "other" index therefore
        // comes only from a string, and the callers rely on that when they fetch the text.
        if (inner.is_null()) return index_of(names, key);
    }
    return std::nullopt;
}

// Writes nothing for a value that was not given, so that a reader can tell "leave it as it is"
// from the null that clears it.
void write_three_state_text(Json& object, std::string_view key, const ThreeState<std::string>& value) {
    if (value.has_value()) {
        object[key] = value.value();
    } else if (value.is_null()) {
        object[key] = nullptr;
    }
}

// Gives a record's own members as an object, without a "sessionUpdate" tag. It works for any type
// with a const write_members(Json&); SessionUpdate::to_json calls that method itself, because its
// object already holds the tag.
template <typename T>
Json payload_to_json(const T& record) {
    Json object = Json::object();
    record.write_members(object);
    return object;
}

}  // namespace

// Takes members that have already been separated from their container, so the same code serves a
// bare record and one whose tag was split off. It does not call guarded itself: both callers,
// from_json below and SessionUpdate::from_json, run it inside their own. The other from_members
// methods here follow the same pattern.
Result<ContentChunk> ContentChunk::from_members(const Members& members) {
    ContentChunk out;
    auto walked = walk(kChunkShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                // A content block that cannot be read fails the whole chunk, because there is
                // nothing to show without it.
                out.content = QM_TRY(ContentBlock::from_json(field));
                return {};
            case 1:
                out.message_id.reset();
                // An id that is not a string counts as no id and does not fail the chunk.
                if (field.is_string()) out.message_id = SharedText(field.get_ref<const std::string&>());
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<ContentChunk> ContentChunk::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void ContentChunk::write_members(Json& object) const {
    object["content"] = content.to_json();
    // Left out when there is no id, never written as null.
    if (message_id) object["messageId"] = message_id->str();
    write_meta(object, meta);
}

Json ContentChunk::to_json() const { return payload_to_json(*this); }

Result<CurrentModeUpdate> CurrentModeUpdate::from_members(const Members& members) {
    CurrentModeUpdate out;
    auto walked = walk(kModeShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        if (index == 0) {
            // The mode id is the point of this update, so a failure to read it is passed on;
            // "_meta" is read without a way to fail.
            out.current_mode_id = QM_TRY(read_id(field));
        } else {
            out.meta = lenient_meta(field);
        }
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<CurrentModeUpdate> CurrentModeUpdate::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void CurrentModeUpdate::write_members(Json& object) const {
    object["currentModeId"] = current_mode_id.str();
    write_meta(object, meta);
}

Json CurrentModeUpdate::to_json() const { return payload_to_json(*this); }

Result<SessionInfoUpdate> SessionInfoUpdate::from_members(const Members& members) {
    SessionInfoUpdate out;
    auto walked = walk(kInfoShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                // Keeps a missing title, a null one and a text apart; an absent key never reaches
                // this callback and leaves the member in its default state.
                out.title = three_state_string(field, max_line_text);
                return {};
            case 1:
                out.updated_at = three_state_string(field, max_line_text);
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<SessionInfoUpdate> SessionInfoUpdate::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void SessionInfoUpdate::write_members(Json& object) const {
    // A null title is written as null and one not given is left out, so the difference survives
    // writing and reading again.
    write_three_state_text(object, "title", title);
    write_three_state_text(object, "updatedAt", updated_at);
    write_meta(object, meta);
}

Json SessionInfoUpdate::to_json() const { return payload_to_json(*this); }

// The view points into the constant table or into other_text, so for Other it must not outlive
// this object or a change to that text.
std::string_view NoticeSeverity::text() const {
    // This test must come before the lookup: Other has the value 3, one past the end of the three
    // names.
    if (value == Value::Other) return other_text;
    return kSeverityNames[static_cast<std::size_t>(value)];
}

Result<NoticeSeverity> NoticeSeverity::from_json(const Json& value) {
    return guarded([&]() -> Result<NoticeSeverity> {
        auto index = read_open_name(value, kSeverityNames);
        if (!index) return no_variant_matched("NoticeSeverity");
        // The index is cast straight to the enum: "error" gives 2, which is Value::Error.
        // other_text stays empty for known names, so the defaulted comparison finds equal
        // severities equal.
        if (*index < std::size(kSeverityNames)) return NoticeSeverity{static_cast<Value>(*index), {}};
        // Only a string leads to this index, so the value can be fetched as text: "critical"
        // becomes Other with other_text "critical".
        return NoticeSeverity{Value::Other, value.get<std::string>()};
    });
}

// Always writes plain text: a severity that came as {"warning": null} goes out as "warning".
Json NoticeSeverity::to_json() const { return Json(text()); }

Result<Notice> Notice::from_members(const Members& members) {
    Notice out;
    auto walked = walk(kNoticeShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.severity = QM_TRY(NoticeSeverity::from_json(field));
                return {};
            case 1:
                // The title is required and a failure to read it fails the notice, whereas the
                // description below is read leniently and cannot.
                out.title = QM_TRY(read_bounded_string(field, max_line_text));
                return {};
            case 2:
                out.description = lenient_bounded_string(field, max_content_text);
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<Notice> Notice::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void Notice::write_members(Json& object) const {
    object["severity"] = severity.to_json();
    object["title"] = title;
    if (description) object["description"] = *description;
    write_meta(object, meta);
}

Json Notice::to_json() const { return payload_to_json(*this); }

// As for the severity, Other must be caught first: its value 4 lies past the four names, and its
// view lasts only as long as other_text.
std::string_view CompactionStatus::text() const {
    if (value == Value::Other) return other_text;
    return kCompactionStatusNames[static_cast<std::size_t>(value)];
}

Result<CompactionStatus> CompactionStatus::from_json(const Json& value) {
    return guarded([&]() -> Result<CompactionStatus> {
        auto index = read_open_name(value, kCompactionStatusNames);
        if (!index) return no_variant_matched("CompactionStatus");
        if (*index < std::size(kCompactionStatusNames)) return CompactionStatus{static_cast<Value>(*index), {}};
        // Reached only for a string that is none of the four names; "paused" gives index 4 and is
        // kept word for word.
        return CompactionStatus{Value::Other, value.get<std::string>()};
    });
}

Json CompactionStatus::to_json() const { return Json(text()); }

Result<CompactionUpdate> CompactionUpdate::from_members(const Members& members) {
    CompactionUpdate out;
    auto walked = walk(kCompactionShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.compaction_id = QM_TRY(read_id(field));
                return {};
            case 1:
                out.status = QM_TRY(CompactionStatus::from_json(field));
                return {};
            case 2:
                // Null is tested first because it is a message of its own, clearing the summary. A
                // list that can be read becomes the value, and anything else falls back to not
                // given, so that an unreadable summary is not mistaken for an order to clear it.
                if (field.is_null()) {
                    out.summary = ThreeState<std::vector<ContentBlock>>::null();
                } else if (auto blocks = read_content_blocks_leniently(field)) {
                    out.summary = std::move(*blocks);
                } else {
                    out.summary = {};
                }
                return {};
            case 3:
                out.error = three_state_string(field, max_content_text);
                return {};
            default:
                // Unlike the other records here, this one keeps a null "_meta" apart from a
                // missing one, so it does not use lenient_meta.
                out.meta = three_state_object(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<CompactionUpdate> CompactionUpdate::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void CompactionUpdate::write_members(Json& object) const {
    object["compactionId"] = compaction_id.str();
    object["status"] = status.to_json();
    // A summary given as an empty list is still a value and takes this branch, not the null one.
    if (summary.has_value()) {
        object["summary"] = write_content_blocks(summary.value());
    } else if (summary.is_null()) {
        object["summary"] = nullptr;
    }
    write_three_state_text(object, "error", error);
    // Written out by hand because write_three_state_text takes only strings and this member holds
    // JSON.
    if (meta.has_value()) {
        object["_meta"] = meta.value();
    } else if (meta.is_null()) {
        object["_meta"] = nullptr;
    }
}

Json CompactionUpdate::to_json() const { return payload_to_json(*this); }

Result<CompactionSummaryChunk> CompactionSummaryChunk::from_members(const Members& members) {
    CompactionSummaryChunk out;
    auto walked = walk(kSummaryChunkShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.compaction_id = QM_TRY(read_id(field));
                return {};
            case 1:
                // Unlike the summary of a CompactionUpdate, which is read leniently, a chunk's
                // single block must be readable or the whole chunk fails.
                out.content = QM_TRY(ContentBlock::from_json(field));
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<CompactionSummaryChunk> CompactionSummaryChunk::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

void CompactionSummaryChunk::write_members(Json& object) const {
    object["compactionId"] = compaction_id.str();
    object["content"] = content.to_json();
    write_meta(object, meta);
}

Json CompactionSummaryChunk::to_json() const { return payload_to_json(*this); }

// The kind is not checked against the table's size, so it must be one of the declared enumerators.
std::string_view to_string(SessionUpdateKind kind) { return kTags[static_cast<std::size_t>(kind)]; }

Result<SessionUpdateKind> read_session_update_kind(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "variant identifier");
    const auto& text = value.get_ref<const std::string&>();
    // The inverse of to_string: the position of the tag is the value of the kind, so "tool_call"
    // at index 3 becomes SessionUpdateKind::ToolCall.
    if (auto index = index_of(kTags, text)) return static_cast<SessionUpdateKind>(*index);
    return unknown_variant(text, kTags);
}

Result<SessionUpdate> SessionUpdate::from_json(const Json& value) {
    return guarded([&]() -> Result<SessionUpdate> {
        // The tag is taken out first because it decides which record the other members are read
        // as.
        const auto [tag, members] = QM_TRY(split_tagged(value, "sessionUpdate", "SessionUpdate"));
        const SessionUpdateKind kind = QM_TRY(read_session_update_kind(*tag));
        using K = SessionUpdateKind;
        switch (kind) {
            case K::UserMessageChunk:
            case K::AgentMessageChunk:
            case K::AgentThoughtChunk:
                // Three kinds share this record, so the kind must be stored beside it: the payload
                // alone cannot tell a user's message from the agent's.
                return SessionUpdate(kind, QM_TRY(ContentChunk::from_members(members)));
            case K::ToolCall:
                return SessionUpdate(kind, QM_TRY(ToolCall::from_members(members)));
            case K::ToolCallUpdate:
                return SessionUpdate(kind, QM_TRY(ToolCallUpdate::from_members(members)));
            case K::Plan:
                return SessionUpdate(kind, QM_TRY(Plan::from_members(members)));
            case K::AvailableCommandsUpdate:
                return SessionUpdate(kind, QM_TRY(AvailableCommandsUpdate::from_members(members)));
            case K::CurrentModeUpdate:
                return SessionUpdate(kind, QM_TRY(CurrentModeUpdate::from_members(members)));
            case K::ConfigOptionUpdate:
                return SessionUpdate(kind, QM_TRY(ConfigOptionUpdate::from_members(members)));
            case K::SessionInfoUpdate:
                return SessionUpdate(kind, QM_TRY(SessionInfoUpdate::from_members(members)));
            case K::UsageUpdate:
                return SessionUpdate(kind, QM_TRY(UsageUpdate::from_members(members)));
            case K::Notice:
                return SessionUpdate(kind, QM_TRY(Notice::from_members(members)));
            case K::CompactionUpdate:
                return SessionUpdate(kind, QM_TRY(CompactionUpdate::from_members(members)));
            case K::CompactionSummaryChunk:
                return SessionUpdate(kind, QM_TRY(CompactionSummaryChunk::from_members(members)));
        }
        // Every declared kind returns from the switch, so only a value outside the enum would get
        // here, and read_session_update_kind gives none. A new kind needs its own case above, or
        // it would end in this error.
        return invalid_value("an unknown kind", "a session update kind");
    });
}

// Maps a kind to its place in Payload, which has two alternatives fewer than there are kinds:
// ToolCall is kind 3 and alternative 1, CompactionSummaryChunk kind 13 and alternative 11. This
// holds only while Payload lists its records in the order of the enum.
std::size_t SessionUpdate::payload_index(SessionUpdateKind kind) {
    const auto k = static_cast<std::size_t>(kind);
    // The three chunk kinds share the first alternative.
    return k <= 2 ? 0 : k - 2;
}

Json SessionUpdate::to_json() const {
    // Kind and payload are public and set independently, so they can disagree. Without this check
    // a Plan kind holding a ContentChunk would be written with the tag "plan" and the members of a
    // chunk.
    QM_ASSERT(payload.index() == payload_index(kind));
    Json object = Json::object();
    // Set before the record adds its members, to keep the order the header promises.
    object["sessionUpdate"] = tag();
    // Compiles only if every alternative of Payload has write_members, so a new record type must
    // provide it.
    std::visit([&](const auto& record) { record.write_members(object); }, payload);
    return object;
}

Result<SessionNotification> SessionNotification::from_json(const Json& value) {
    return read_struct<SessionNotification>(kNotificationShape, value,
                                            [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                                switch (index) {
                                                    case 0:
                                                        out.session_id = QM_TRY(read_id(field));
                                                        return {};
                                                    case 1:
                                                        // An update of an unknown kind, or with a record
                                                        // that cannot be read, fails the whole notification.
                                                        out.update = QM_TRY(SessionUpdate::from_json(field));
                                                        return {};
                                                    default:
                                                        out.meta = lenient_meta(field);
                                                        return {};
                                                }
                                            });
}

Json SessionNotification::to_json() const {
    Json object = Json::object();
    object["sessionId"] = session_id.str();
    object["update"] = update.to_json();
    write_meta(object, meta);
    return object;
}

}  // namespace acp
