/*
 * Turns JSON into tool call records and back: the announcement of a call, an update to it, and the
 * content entries and locations that either may carry. For calls and updates, from_json goes
 * through from_members, which picks a reader for a member by its position in a key table. Strict
 * readers pass their error up and end the read, while lenient ones yield an empty value that
 * becomes a default in an announcement and stays unset in an update. Writing runs the other way,
 * with write_members filling an object that to_json creates.
 */
#include "agent/protocol/tool_call.h"

#include "agent/protocol/reading.h"

namespace acp {

using namespace detail;

namespace {

// Each name stands at the numeric value of its ToolCallKind enumerator: reading casts the index
// found here to the enum, and to_string indexes with the enum value. "edit" is index 1 and
// ToolCallKind::Edit is 1, so a name inserted here but not in the enum would shift every later
// kind. The status names pair with ToolCallStatus in the same way.
constexpr std::string_view kKindNames[] = {"read",    "edit",  "delete", "move",        "search",
                                           "execute", "think", "fetch",  "switch_mode", "other"};
constexpr std::string_view kStatusNames[] = {"pending", "in_progress", "completed", "failed"};

constexpr std::string_view kLocationKeys[] = {"path", "line", "_meta"};
// A key's position in the list is the index that the read callback switches on, so a reordered
// list needs reordered cases. The set bits of the mask fall on the members read strictly: 0b001 is
// bit 0, path.
constexpr Shape kLocationShape{"struct ToolCallLocation", kLocationKeys, 0b001, "3 elements in sequence"};

// The order is that of the variant in ToolCallContent: to_json looks the tag up by
// payload.index(), and from_json switches on the index found here.
constexpr std::string_view kContentTypes[] = {"content", "diff", "terminal"};
constexpr std::string_view kContentKeys[] = {"content", "_meta"};
constexpr Shape kContentShape{"struct Content", kContentKeys, 0b01, "2 elements in sequence"};
constexpr std::string_view kDiffKeys[] = {"path", "oldText", "newText", "_meta"};
// 0b0101 sets bits 0 and 2, path and newText. Bit 1, oldText, stays clear because a diff of a new
// file has none.
constexpr Shape kDiffShape{"struct Diff", kDiffKeys, 0b0101, "4 elements in sequence"};
constexpr std::string_view kTerminalKeys[] = {"terminalId", "_meta"};
constexpr Shape kTerminalShape{"struct Terminal", kTerminalKeys, 0b01, "2 elements in sequence"};

constexpr std::string_view kToolCallKeys[] = {"toolCallId", "title",     "name",     "kind",      "status",
                                              "content",    "locations", "rawInput", "rawOutput", "_meta"};
constexpr Shape kToolCallShape{"struct ToolCall", kToolCallKeys, 0b11, "10 elements in sequence"};

// The update's own keys come first, then the group of optional fields.
constexpr std::string_view kUpdateFieldKeys[] = {"kind",    "status",    "title",    "name",
                                                 "content", "locations", "rawInput", "rawOutput"};

Result<std::size_t> read_content_type(const Json& tag) {
    if (tag.is_string()) {
        const auto& text = tag.get_ref<const std::string&>();
        if (auto index = index_of(kContentTypes, text)) return *index;
        return unknown_variant(text, kContentTypes);
    }
    // The sign is checked on the signed value before the unsigned read, because get<std::uint64_t>
    // would turn -1 into 18446744073709551615 and the error would name that number.
    if (tag.is_number_unsigned() || (tag.is_number_integer() && tag.get<std::int64_t>() >= 0)) {
        const auto n = tag.get<std::uint64_t>();
        if (n < std::size(kContentTypes)) return static_cast<std::size_t>(n);
        return invalid_value(fmt::format("integer `{}`", n), "variant index 0 <= i < 3");
    }
    return invalid_type(tag, "variant identifier");
}

std::optional<std::vector<ToolCallContent>> lenient_contents(const Json& value, std::size_t& left_out) {
    return lenient_list<ToolCallContent>(
        value, max_tool_call_contents, [](const Json& e) { return ToolCallContent::from_json(e); }, &left_out);
}

std::optional<std::vector<ToolCallLocation>> lenient_locations(const Json& value, std::size_t& left_out) {
    return lenient_list<ToolCallLocation>(
        value, max_tool_call_locations, [](const Json& e) { return ToolCallLocation::from_json(e); }, &left_out);
}

// Drops the error of read_tool_call_kind. Text that names no kind still gives Other, since that
// reader accepts it; a value of the wrong form, such as 5 or a two-member object, gives nullopt.
std::optional<ToolCallKind> lenient_kind(const Json& value) {
    auto kind = read_tool_call_kind(value);
    if (!kind) return std::nullopt;
    return *kind;
}

std::optional<ToolCallStatus> lenient_status(const Json& value) {
    auto status = read_tool_call_status(value);
    if (!status) return std::nullopt;
    return *status;
}

Json write_contents(const std::vector<ToolCallContent>& contents) {
    Json array = Json::array();
    for (const auto& c : contents) array.push_back(c.to_json());
    return array;
}

Json write_locations(const std::vector<ToolCallLocation>& locations) {
    Json array = Json::array();
    for (const auto& l : locations) array.push_back(l.to_json());
    return array;
}

}  // namespace

std::string_view to_string(ToolCallKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::string_view to_string(ToolCallStatus status) { return kStatusNames[static_cast<std::size_t>(status)]; }

Result<ToolCallKind> read_tool_call_kind(const Json& value) {
    auto named = [](std::string_view text) {
        auto index = index_of(kKindNames, text);
        return index ? static_cast<ToolCallKind>(*index) : ToolCallKind::Other;
    };
    if (value.is_string()) return named(value.get_ref<const std::string&>());
    if (value.is_object()) {
        if (value.size() != 1) return invalid_value("map", "map with a single key");
        const auto& [key, inner] = *value.get_ref<const Json::object_t&>().begin();
        // Checked before the key is looked up, so {"edit": 3} fails although the name is known,
        // while {"paint": null} passes and gives Other.
        if (!is_unit(inner, UnitForm::NullOrEmptyObject)) return invalid_type(inner, "unit");
        return named(key);
    }
    return invalid_type(value, "string or map");
}

// No enumerator stands for an unknown name, so there is nothing to fall back on as in
// read_tool_call_kind, and the error of read_unit_enum goes up to the caller.
Result<ToolCallStatus> read_tool_call_status(const Json& value) {
    auto index = read_unit_enum(value, kStatusNames, UnitForm::NullOrEmptyObject);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<ToolCallStatus>(*index);
}

Result<ToolCallLocation> ToolCallLocation::from_json(const Json& value) {
    return read_struct<ToolCallLocation>(kLocationShape, value,
                                         [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                             switch (index) {
                                                 case 0:
                                                     out.path = QM_TRY(read_path_text(field));
                                                     return {};
                                                 case 1:
                                                     out.line = lenient_u32(field);
                                                     return {};
                                                 default:
                                                     out.meta = lenient_meta(field);
                                                     return {};
                                             }
                                         });
}

Json ToolCallLocation::to_json() const {
    Json object = Json::object();
    object["path"] = path;
    if (line) object["line"] = *line;
    write_meta(object, meta);
    return object;
}

Result<ToolCallContent> ToolCallContent::from_json(const Json& value) {
    return guarded([&]() -> Result<ToolCallContent> {
        const auto [tag, members] = QM_TRY(split_tagged(value, "type", "ToolCallContent"));
        switch (QM_TRY(read_content_type(*tag))) {
            case 0: {
                // Optional because there is no block until the walk meets "content". The
                // dereference after the walk relies on a successful walk having met that member,
                // which bit 0 of kContentShape marks.
                std::optional<ContentBlock> block;
                Meta meta;
                if (auto walked = walk(kContentShape, members,
                                       [&](std::size_t index, const Json& field) -> Result<void> {
                                           if (index == 0) {
                                               block = QM_TRY(ContentBlock::from_json(field));
                                               // A call's output is kept whole in its card; only
                                               // here is a content block a call's output.
                                               if (auto* text = std::get_if<TextContent>(&block->payload))
                                                   text->text = bounded_text(std::move(text->text), max_content_text);
                                           } else {
                                               meta = lenient_meta(field);
                                           }
                                           return {};
                                       });
                    !walked) {
                    return std::unexpected(std::move(walked).error());
                }
                return ToolCallContent{Content{std::move(*block), std::move(meta)}};
            }
            case 1: {
                Diff diff;
                if (auto walked = walk(kDiffShape, members,
                                       [&](std::size_t index, const Json& field) -> Result<void> {
                                           switch (index) {
                                               case 0:
                                                   diff.path = QM_TRY(read_path_text(field));
                                                   return {};
                                               case 1:
                                                   // An old text that does not read leaves the field
                                                   // unset, and the diff then counts as one of a new
                                                   // file. The new text is strict, so a bad one fails
                                                   // the whole entry.
                                                   diff.old_text = lenient_bounded_string(field, max_content_text);
                                                   return {};
                                               case 2:
                                                   diff.new_text = QM_TRY(read_bounded_string(field, max_content_text));
                                                   return {};
                                               default:
                                                   diff.meta = lenient_meta(field);
                                                   return {};
                                           }
                                       });
                    !walked) {
                    return std::unexpected(std::move(walked).error());
                }
                return ToolCallContent{std::move(diff)};
            }
            // Stands for index 2, as read_content_type returns nothing above it. A fourth content
            // type needs a case of its own, or it would be read as a terminal.
            default: {
                Terminal terminal;
                if (auto walked = walk(kTerminalShape, members,
                                       [&](std::size_t index, const Json& field) -> Result<void> {
                                           if (index == 0) {
                                               terminal.terminal_id = QM_TRY(read_string(field));
                                           } else {
                                               terminal.meta = lenient_meta(field);
                                           }
                                           return {};
                                       });
                    !walked) {
                    return std::unexpected(std::move(walked).error());
                }
                return ToolCallContent{std::move(terminal)};
            }
        }
    });
}

Json ToolCallContent::to_json() const {
    Json object = Json::object();
    object["type"] = kContentTypes[payload.index()];
    if (const auto* c = std::get_if<Content>(&payload)) {
        object["content"] = c->content.to_json();
        write_meta(object, c->meta);
    } else if (const auto* d = std::get_if<Diff>(&payload)) {
        object["path"] = d->path;
        // Left out when unset, not written as "", because an empty old text means a file that
        // existed and was empty.
        if (d->old_text) object["oldText"] = *d->old_text;
        object["newText"] = d->new_text;
        write_meta(object, d->meta);
    } else if (const auto* t = std::get_if<Terminal>(&payload)) {
        object["terminalId"] = t->terminal_id;
        write_meta(object, t->meta);
    }
    return object;
}

// Starts from a record of defaults and overwrites the members that are present, so an absent kind
// stays Other and an absent status Pending. A failure in the id or the title discards the record
// and returns the error.
Result<ToolCall> ToolCall::from_members(const Members& members) {
    ToolCall out;
    auto walked = walk(kToolCallShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.tool_call_id = QM_TRY(read_id(field));
                return {};
            case 1:
                out.title = QM_TRY(read_bounded_string(field, max_line_text));
                return {};
            case 2:
                out.name = lenient_bounded_string(field, max_line_text);
                return {};
            case 3:
                // value_or makes a kind that does not read the same as a missing one; status,
                // content and locations below follow the same rule. ToolCallUpdate keeps the
                // optional instead, since there unset means no change.
                out.kind = lenient_kind(field).value_or(ToolCallKind::Other);
                return {};
            case 4:
                out.status = lenient_status(field).value_or(ToolCallStatus::Pending);
                return {};
            case 5:
                out.content = lenient_contents(field, out.content_left_out).value_or(std::vector<ToolCallContent>{});
                return {};
            case 6:
                out.locations =
                    lenient_locations(field, out.locations_left_out).value_or(std::vector<ToolCallLocation>{});
                return {};
            case 7:
                out.raw_input = lenient_raw(field);
                return {};
            case 8:
                out.raw_output = lenient_raw(field);
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

Result<ToolCall> ToolCall::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

// Adds to the object it is given without clearing it, so a caller may put members of its own in
// first. The id and title are written even when empty, because reading is strict about them.
void ToolCall::write_members(Json& object) const {
    object["toolCallId"] = tool_call_id.str();
    object["title"] = title;
    if (name) object["name"] = *name;
    // Skipping a default works only because from_members restores it: Pending is written as
    // nothing and reads back as Pending. Whoever changes the default of kind or status in ToolCall
    // has to change these tests too, or records would read back differently.
    if (kind != ToolCallKind::Other) object["kind"] = to_string(kind);
    if (status != ToolCallStatus::Pending) object["status"] = to_string(status);
    if (!content.empty()) object["content"] = write_contents(content);
    if (!locations.empty()) object["locations"] = write_locations(locations);
    if (raw_input) object["rawInput"] = *raw_input;
    if (raw_output) object["rawOutput"] = *raw_output;
    write_meta(object, meta);
}

Json ToolCall::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

Result<ToolCallUpdate> ToolCallUpdate::from_members(const Members& members) {
    const Json& value = *members.value;
    if (!value.is_object()) return invalid_type(value, "struct ToolCallUpdate");
    ToolCallUpdate out;
    bool has_id = false;
    for (const auto& [key, field] : value.get_ref<const Json::object_t&>()) {
        // An empty skip_key skips nothing; without the first test, a member whose name is empty
        // would be taken for the key to skip.
        if (!members.skip_key.empty() && key == members.skip_key) continue;
        if (key == "toolCallId") {
            out.tool_call_id = QM_TRY(read_id(field));
            has_id = true;
            continue;
        }
        if (key == "_meta") {
            out.meta = lenient_meta(field);
            continue;
        }
        auto index = index_of(kUpdateFieldKeys, key);
        // Null is dropped before the switch, so {"status": null} leaves the status unset, just as
        // if it were absent. The id and _meta are handled above and do not get this treatment: a
        // null id still goes to read_id.
        if (!index || field.is_null()) continue;
        auto& f = out.fields;
        switch (*index) {
            case 0:
                f.kind = lenient_kind(field);
                break;
            case 1:
                f.status = lenient_status(field);
                break;
            case 2:
                f.title = lenient_bounded_string(field, max_line_text);
                break;
            case 3:
                f.name = lenient_bounded_string(field, max_line_text);
                break;
            case 4:
                f.content = lenient_contents(field, f.content_left_out);
                break;
            case 5:
                f.locations = lenient_locations(field, f.locations_left_out);
                break;
            case 6:
                f.raw_input = lenient_raw(field);
                break;
            default:
                f.raw_output = lenient_raw(field);
                break;
        }
    }
    if (!has_id) return missing_field("toolCallId");
    return out;
}

Result<ToolCallUpdate> ToolCallUpdate::from_json(const Json& value) {
    return guarded([&] { return from_members(Members::of(value)); });
}

// Writes whatever is set, even a value that equals a ToolCall default: a status of Pending or an
// empty list is a change worth telling here, whereas ToolCall::write_members leaves both out. An
// empty content list goes out as [].
void ToolCallUpdate::write_members(Json& object) const {
    object["toolCallId"] = tool_call_id.str();
    const auto& f = fields;
    if (f.kind) object["kind"] = to_string(*f.kind);
    if (f.status) object["status"] = to_string(*f.status);
    if (f.title) object["title"] = *f.title;
    if (f.name) object["name"] = *f.name;
    if (f.content) object["content"] = write_contents(*f.content);
    if (f.locations) object["locations"] = write_locations(*f.locations);
    if (f.raw_input) object["rawInput"] = *f.raw_input;
    if (f.raw_output) object["rawOutput"] = *f.raw_output;
    write_meta(object, meta);
}

Json ToolCallUpdate::to_json() const {
    Json object = Json::object();
    write_members(object);
    return object;
}

}  // namespace acp
