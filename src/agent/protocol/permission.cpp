/*
 * Turns an agent's permission request from JSON into typed values and back. Both structs are read
 * through a shape whose key order fixes the index handed to the field callback, so the key tables
 * and the switches have to change together. Reading goes from the request into its tool call and
 * option list, then into the options and their kinds, and an error in one of these parts comes
 * back up as the failure of the whole request.
 */
#include "agent/protocol/permission.h"

#include "agent/protocol/reading.h"

namespace acp {

using namespace detail;

namespace {

// Reading and writing both use the enumerator's number as the index here, so the order must match
// PermissionOptionKind: RejectOnce is 2 and entry 2 is "reject_once". Reordering one side alone
// would still compile but swap the user's answers.
constexpr std::string_view kKindNames[] = {"allow_once", "allow_always", "reject_once", "reject_always"};

constexpr std::string_view kOptionKeys[] = {"optionId", "name", "kind", "_meta"};
// The mask has one bit per key, lowest first: 0b0111 covers optionId, name and kind and leaves
// `_meta` out.
constexpr Shape kOptionShape{"struct PermissionOption", kOptionKeys, 0b0111, "fewer elements in array"};

constexpr std::string_view kRequestKeys[] = {"sessionId", "toolCall", "options", "_meta"};
constexpr Shape kRequestShape{"struct RequestPermissionRequest", kRequestKeys, 0b0111, "fewer elements in array"};

}  // namespace

// The index is not range-checked, so `kind` must be one of the declared enumerators.
std::string_view to_string(PermissionOptionKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

Result<PermissionOptionKind> read_permission_option_kind(const Json& value) {
    auto index = read_unit_enum(value, kKindNames, UnitForm::NullOnly);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<PermissionOptionKind>(*index);
}

Result<PermissionOption> PermissionOption::from_json(const Json& value) {
    return read_struct<PermissionOption>(kOptionShape, value,
                                         [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                             switch (index) {
                                                 case 0:
                                                     out.option_id = QM_TRY(read_id(field));
                                                     return {};
                                                 case 1:
                                                     out.name = QM_TRY(read_string(field));
                                                     return {};
                                                 case 2:
                                                     out.kind = QM_TRY(read_permission_option_kind(field));
                                                     return {};
                                                 default:
                                                     // There is no QM_TRY here, so a malformed `_meta`
                                                     // cannot fail the option, while a bad id, name or
                                                     // kind does.
                                                     out.meta = lenient_meta(field);
                                                     return {};
                                             }
                                         });
}

Json PermissionOption::to_json() const {
    Json object = Json::object();
    object["optionId"] = option_id.str();
    object["name"] = name;
    object["kind"] = to_string(kind);
    write_meta(object, meta);
    return object;
}

Result<std::vector<PermissionOption>> read_permission_options(const Json& value) {
    // The return type is spelled out because the lambda returns both an error and a vector, from
    // which no single type could be deduced.
    return guarded([&]() -> Result<std::vector<PermissionOption>> {
        if (!value.is_array()) return invalid_type(value, "a sequence");
        std::vector<PermissionOption> options;
        options.reserve(value.size());
        // QM_TRY leaves the lambda at the first bad element: with three options and a bad second
        // one, the third is not read and the first is discarded. An empty array passes and gives
        // an empty list.
        for (const auto& element : value) options.push_back(QM_TRY(PermissionOption::from_json(element)));
        return options;
    });
}

Result<RequestPermissionRequest> RequestPermissionRequest::from_json(const Json& value) {
    return read_struct<RequestPermissionRequest>(kRequestShape, value,
                                                 [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                                     switch (index) {
                                                         case 0:
                                                             out.session_id = QM_TRY(read_id(field));
                                                             return {};
                                                         case 1:
                                                             out.tool_call = QM_TRY(ToolCallUpdate::from_json(field));
                                                             return {};
                                                         case 2:
                                                             out.options = QM_TRY(read_permission_options(field));
                                                             return {};
                                                         default:
                                                             out.meta = lenient_meta(field);
                                                             return {};
                                                     }
                                                 });
}

Json RequestPermissionRequest::to_json() const {
    Json object = Json::object();
    object["sessionId"] = session_id.str();
    object["toolCall"] = tool_call.to_json();
    // Built separately so that a request without options still writes an empty "options" array
    // rather than dropping the key.
    Json array = Json::array();
    for (const auto& option : options) array.push_back(option.to_json());
    object["options"] = std::move(array);
    write_meta(object, meta);
    return object;
}

}  // namespace acp
