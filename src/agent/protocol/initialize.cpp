/*
 * Reads and writes an agent's answer to the initialize request: its protocol version,
 * capabilities, login methods and description of itself. InitializeResponse::from_json walks the
 * top level and hands nested values to the records below, each with its own key table and Shape.
 * Tolerance is decided where a record is nested: optional_record turns a failed read into absence,
 * record_or_default into a default record, and read_auth_methods into a list without failures. As
 * a result the protocol version is the one member whose reader can fail the whole response.
 * AuthMethod has to choose between a terminal and an agent form, and does so by trying them in
 * order.
 */
#include "agent/protocol/initialize.h"

#include <limits>

#include "agent/protocol/reading.h"

namespace acp {

using namespace detail;

namespace {

// The position of a key is the case number in read_terminal, so the two have to change together.
// In the array form the same order applies to the elements after the tag.
constexpr std::string_view kTerminalKeys[] = {"id", "name", "description", "args", "env", "_meta"};
// The mask has bit 0 for the first key, and a set bit means required: 0b000011 stands for "id" and
// "name".
constexpr Shape kTerminalShape{"struct AuthMethodTerminal", kTerminalKeys, 0b000011, "6 elements in sequence"};
constexpr std::string_view kAgentKeys[] = {"id", "name", "description", "_meta"};
// Requires the same two members as the terminal form, so an object with just "id" and "name"
// satisfies both masks and the tag has to decide.
constexpr Shape kAgentShape{"struct AuthMethodAgent", kAgentKeys, 0b0011, "4 elements in sequence"};

constexpr std::string_view kPromptKeys[] = {"image", "audio", "embeddedContext", "_meta"};
// Nothing is required in a capability record, so an agent may send an empty object and keep the
// struct's defaults.
constexpr Shape kPromptShape{"struct PromptCapabilities", kPromptKeys, 0, "4 elements in sequence"};
constexpr std::string_view kMcpKeys[] = {"http", "sse", "_meta"};
constexpr Shape kMcpShape{"struct McpCapabilities", kMcpKeys, 0, "3 elements in sequence"};
constexpr std::string_view kAuthKeys[] = {"logout", "_meta"};
constexpr Shape kAuthShape{"struct AgentAuthCapabilities", kAuthKeys, 0, "2 elements in sequence"};

// One key table serves the six records that carry nothing but "_meta". They differ in the type
// name in their Shape.
constexpr std::string_view kMetaOnlyKeys[] = {"_meta"};
constexpr Shape kLogoutShape{"struct LogoutCapabilities", kMetaOnlyKeys, 0, "1 element in sequence"};
constexpr Shape kListShape{"struct SessionListCapabilities", kMetaOnlyKeys, 0, "1 element in sequence"};
constexpr Shape kDeleteShape{"struct SessionDeleteCapabilities", kMetaOnlyKeys, 0, "1 element in sequence"};
constexpr Shape kDirectoriesShape{"struct SessionAdditionalDirectoriesCapabilities", kMetaOnlyKeys, 0,
                                  "1 element in sequence"};
constexpr Shape kResumeShape{"struct SessionResumeCapabilities", kMetaOnlyKeys, 0, "1 element in sequence"};
constexpr Shape kCloseShape{"struct SessionCloseCapabilities", kMetaOnlyKeys, 0, "1 element in sequence"};

constexpr std::string_view kSessionKeys[] = {"list", "delete", "additionalDirectories", "resume", "close", "_meta"};
constexpr Shape kSessionShape{"struct SessionCapabilities", kSessionKeys, 0, "6 elements in sequence"};

constexpr std::string_view kAgentCapabilitiesKeys[] = {
    "loadSession", "promptCapabilities", "mcpCapabilities", "sessionCapabilities", "auth", "_meta"};
constexpr Shape kAgentCapabilitiesShape{"struct AgentCapabilities", kAgentCapabilitiesKeys, 0,
                                        "6 elements in sequence"};

constexpr std::string_view kImplementationKeys[] = {"name", "title", "version", "_meta"};
// Bits 0 and 2 require "name" and "version"; "title", bit 1, may be missing.
constexpr Shape kImplementationShape{"struct Implementation", kImplementationKeys, 0b0101, "4 elements in sequence"};

constexpr std::string_view kResponseKeys[] = {"protocolVersion", "agentCapabilities", "authMethods", "agentInfo",
                                              "_meta"};
// Only bit 0, "protocolVersion", is required. An answer holding just that member is complete and
// leaves the rest at the defaults.
constexpr Shape kResponseShape{"struct InitializeResponse", kResponseKeys, 0b00001, "fewer elements in array"};

// Nothing but a JSON true gives true: null, 1 and the string "true" all give false. A member that
// is present but malformed therefore sets false, whereas a missing one is not passed in and keeps
// the struct's default.
bool lenient_bool(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// Accepts integers from 0 to 65535. 65536 and -1 are reported as invalid values with the number in
// the message, while 1.0 is a float and is reported as a wrong type.
Result<std::uint16_t> read_u16(const Json& value) {
    // Has to come before the signed test, because is_number_integer is also true for unsigned
    // values. Read as signed, a number above the signed 64-bit maximum would show up in the
    // message as a negative one.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint16_t>::max()) return invalid_value(fmt::format("integer `{}`", n), "u16");
        return static_cast<std::uint16_t>(n);
    }
    // Reached by negative numbers and by non-negative ones stored as signed, so both ends of the
    // range need a check.
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0 || n > std::numeric_limits<std::uint16_t>::max())
            return invalid_value(fmt::format("integer `{}`", n), "u16");
        return static_cast<std::uint16_t>(n);
    }
    return invalid_type(value, "u16");
}

// Shared reader for the records whose sole member is "_meta". The lambda ignores the index because
// there is one key, and it returns no error, so a failure can come only from the walk itself. What
// matters to callers is mostly whether the read succeeded, since that decides if the capability
// counts as present.
template <typename T>
Result<T> read_meta_only(const Shape& shape, const Json& value) {
    return guarded([&]() -> Result<T> {
        T out;
        auto walked = walk(shape, Members::of(value), [&](std::size_t, const Json& field) -> Result<void> {
            out.meta = lenient_meta(field);
            return {};
        });
        if (!walked) return std::unexpected(std::move(walked).error());
        return out;
    });
}

template <typename T>
Json write_meta_only(const T& record) {
    // An explicit object makes a record without metadata come out as {}. A default Json would be
    // null, which optional_record reads as absent, and the capability would be lost on the way
    // back.
    Json object = Json::object();
    write_meta(object, record.meta);
    return object;
}

// A nested record that may be absent: null and a value that does not read
// both leave it out.
template <typename T>
std::optional<T> optional_record(const Json& value) {
    // Null is settled before from_json is asked, so it means absent even for records that require
    // no members.
    if (value.is_null()) return std::nullopt;
    auto record = T::from_json(value);
    // The reason for the failure is dropped here, so the caller cannot tell a malformed record
    // from a missing one.
    if (!record) return std::nullopt;
    return std::move(*record);
}

// A nested record with a default: a value that does not read gives it.
template <typename T>
T record_or_default(const Json& value) {
    auto record = T::from_json(value);
    // Returns a fresh record instead of a partly read one, so a failure never mixes values from
    // the agent with defaults.
    if (!record) return T{};
    return std::move(*record);
}

// Null means no arguments, the same as leaving the key out. Otherwise every element must read as a
// string: in ["--login", 5] the number fails the list, and with it the terminal method, instead of
// shifting or shortening the arguments.
Result<std::vector<std::string>> read_args(const Json& value) {
    if (value.is_null()) return std::vector<std::string>{};
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<std::string> args;
    args.reserve(value.size());
    for (const auto& element : value) args.push_back(QM_TRY(read_string(element)));
    return args;
}

// As strict as read_args: null gives an empty map, and one value that is not a string fails the
// whole set. The std::map sorts by name, so the order in the input is not kept.
Result<std::map<std::string, std::string>> read_env(const Json& value) {
    std::map<std::string, std::string> env;
    if (value.is_null()) return env;
    if (!value.is_object()) return invalid_type(value, "a map");
    for (const auto& [name, text] : value.get_ref<const Json::object_t&>())
        env.emplace(name, QM_TRY(read_string(text)));
    return env;
}

// The caller has already set the tag aside, so index 0 is "id" in both the object and the array
// form. "id", "name", "args" and "env" can each fail the method, but "description" and "_meta"
// cannot.
Result<AuthMethodTerminal> read_terminal(const Members& members) {
    AuthMethodTerminal out;
    auto walked = walk(kTerminalShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.id = QM_TRY(read_string(field));
                return {};
            case 1:
                // The name goes through a reader bounded by max_line_text that can fail the
                // method. The description has the same bound but a lenient reader, so a bad one
                // does not cost the method.
                out.name = QM_TRY(read_bounded_string(field, max_line_text));
                return {};
            case 2:
                out.description = lenient_bounded_string(field, max_line_text);
                return {};
            case 3:
                out.args = QM_TRY(read_args(field));
                return {};
            case 4:
                out.env = QM_TRY(read_env(field));
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

// The terminal reader without "args" and "env", which puts "_meta" at index 3. The cases for "id",
// "name" and "description" match those in read_terminal and should be kept in step.
Result<AuthMethodAgent> read_agent(const Members& members) {
    AuthMethodAgent out;
    auto walked = walk(kAgentShape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.id = QM_TRY(read_string(field));
                return {};
            case 1:
                out.name = QM_TRY(read_bounded_string(field, max_line_text));
                return {};
            case 2:
                out.description = lenient_bounded_string(field, max_line_text);
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

// With allow_index the integer 0 counts as the tag as well as the name. AuthMethod::from_json uses
// both settings: the wide one to decide whether to try the terminal form, the narrow one to decide
// whether a failed try is final.
bool is_terminal_tag(const Json& tag, bool allow_index) {
    if (tag.is_string()) return tag.get_ref<const std::string&>() == "terminal";
    if (!allow_index) return false;
    // Zero is the terminal form's index; other numbers are not a terminal tag, and neither is 0.0,
    // which Json stores as a float.
    return (tag.is_number_unsigned() || tag.is_number_integer()) && tag.get<std::int64_t>() == 0;
}

}  // namespace

// The reference points into the active alternative, so it is valid only until method is assigned
// again or the AuthMethod goes away. The lambda spells out its return type because plain deduction
// would copy the string and leave a reference to a temporary.
const std::string& AuthMethod::id() const {
    return std::visit([](const auto& m) -> const std::string& { return m.id; }, method);
}

// Tries the terminal form if the tag asks for it, then the agent form, and replaces their errors
// with a single "no variant matched". A value that is neither an object nor an array goes straight
// to that error.
Result<AuthMethod> AuthMethod::from_json(const Json& value) {
    return guarded([&]() -> Result<AuthMethod> {
        if (value.is_object()) {
            auto tag = value.find("type");
            const bool tagged_terminal = tag != value.end() && is_terminal_tag(*tag, true);
            if (tagged_terminal) {
                // The Members value leaves out "type", so the walk sees just the method's own
                // members. On failure control goes on to the tests below and does not return yet.
                if (auto terminal = read_terminal(Members{&value, "type", 0})) return AuthMethod{std::move(*terminal)};
            }
            // A method that says it is a terminal method but lacks the shape is
            // refused rather than taken for an agent method.
            if (tag != value.end() && is_terminal_tag(*tag, false)) return no_variant_matched("AuthMethod");
            // Reached without a "type", with some other "type", or after a failed read under index
            // 0. The members are passed whole, without leaving out the tag.
            if (auto agent = read_agent(Members::of(value))) return AuthMethod{std::move(*agent)};
        } else if (value.is_array()) {
            // The emptiness test has to come first, because indexing an empty constant array is
            // undefined. In an array only the name counts as a tag, not the index 0.
            if (!value.empty() && is_terminal_tag(value[0], false)) {
                // Starts at element 1, just past the tag, so that element 1 becomes "id" and
                // element 2 "name".
                if (auto terminal = read_terminal(Members{&value, {}, 1})) return AuthMethod{std::move(*terminal)};
            }
            if (auto agent = read_agent(Members::of(value))) return AuthMethod{std::move(*agent)};
        }
        return no_variant_matched("AuthMethod");
    });
}

// "type" is written for the terminal form alone. An agent method goes out untagged, and from_json
// takes an object without a tag for an agent method, so both forms survive a round trip.
Json AuthMethod::to_json() const {
    Json object = Json::object();
    if (const auto* terminal = std::get_if<AuthMethodTerminal>(&method)) {
        object["type"] = "terminal";
        object["id"] = terminal->id;
        object["name"] = terminal->name;
        if (terminal->description) object["description"] = *terminal->description;
        // Empty arguments and an empty environment are left out. The reader gives empty containers
        // for missing keys, so nothing is lost.
        if (!terminal->args.empty()) object["args"] = terminal->args;
        if (!terminal->env.empty()) {
            Json env = Json::object();
            for (const auto& [name, text] : terminal->env) env[name] = text;
            object["env"] = std::move(env);
        }
        write_meta(object, terminal->meta);
    } else {
        // std::get throws if the variant holds anything else, so a further kind of method would
        // need a branch of its own before this one.
        const auto& agent = std::get<AuthMethodAgent>(method);
        object["id"] = agent.id;
        object["name"] = agent.name;
        if (agent.description) object["description"] = *agent.description;
        write_meta(object, agent.meta);
    }
    return object;
}

// Cannot fail: entries are read through lenient_list with max_auth_methods as the limit, and a
// value that gives no list at all becomes an empty one. A malformed login method therefore does
// not stop the rest of the response from reading.
std::vector<AuthMethod> read_auth_methods(const Json& value) {
    return lenient_list<AuthMethod>(value, max_auth_methods, [](const Json& e) { return AuthMethod::from_json(e); })
        .value_or(std::vector<AuthMethod>{});
}

// The lambda returns no error for any member, since each flag goes through lenient_bool. {"image":
// "yes"} reads with image false instead of failing the record and resetting the other flags.
Result<PromptCapabilities> PromptCapabilities::from_json(const Json& value) {
    return read_struct<PromptCapabilities>(kPromptShape, value,
                                           [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                               switch (index) {
                                                   case 0:
                                                       out.image = lenient_bool(field);
                                                       return {};
                                                   case 1:
                                                       out.audio = lenient_bool(field);
                                                       return {};
                                                   case 2:
                                                       out.embedded_context = lenient_bool(field);
                                                       return {};
                                                   default:
                                                       out.meta = lenient_meta(field);
                                                       return {};
                                               }
                                           });
}

Json PromptCapabilities::to_json() const {
    Json object = Json::object();
    // Flags are written even when false, so the output states each one and does not lean on the
    // reader's defaults.
    object["image"] = image;
    object["audio"] = audio;
    object["embeddedContext"] = embedded_context;
    write_meta(object, meta);
    return object;
}

// Treats its two transport flags as the prompt flags are treated: anything but true is false.
Result<McpCapabilities> McpCapabilities::from_json(const Json& value) {
    return read_struct<McpCapabilities>(kMcpShape, value,
                                        [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                            switch (index) {
                                                case 0:
                                                    out.http = lenient_bool(field);
                                                    return {};
                                                case 1:
                                                    out.sse = lenient_bool(field);
                                                    return {};
                                                default:
                                                    out.meta = lenient_meta(field);
                                                    return {};
                                            }
                                        });
}

Json McpCapabilities::to_json() const {
    Json object = Json::object();
    object["http"] = http;
    object["sse"] = sse;
    write_meta(object, meta);
    return object;
}

Result<LogoutCapabilities> LogoutCapabilities::from_json(const Json& value) {
    return read_meta_only<LogoutCapabilities>(kLogoutShape, value);
}
Json LogoutCapabilities::to_json() const { return write_meta_only(*this); }

// Support for logout is shown by the presence of the record, not by a flag inside it: {"logout":
// {}} sets it, while {"logout": null} leaves it unset.
Result<AgentAuthCapabilities> AgentAuthCapabilities::from_json(const Json& value) {
    return read_struct<AgentAuthCapabilities>(kAuthShape, value,
                                              [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                                  if (index == 0) {
                                                      out.logout = optional_record<LogoutCapabilities>(field);
                                                  } else {
                                                      out.meta = lenient_meta(field);
                                                  }
                                                  return {};
                                              });
}

Json AgentAuthCapabilities::to_json() const {
    Json object = Json::object();
    // Omitted when unset, so a reader does not mistake the key for support.
    if (logout) object["logout"] = logout->to_json();
    write_meta(object, meta);
    return object;
}

Result<SessionListCapabilities> SessionListCapabilities::from_json(const Json& value) {
    return read_meta_only<SessionListCapabilities>(kListShape, value);
}
Json SessionListCapabilities::to_json() const { return write_meta_only(*this); }

Result<SessionDeleteCapabilities> SessionDeleteCapabilities::from_json(const Json& value) {
    return read_meta_only<SessionDeleteCapabilities>(kDeleteShape, value);
}
Json SessionDeleteCapabilities::to_json() const { return write_meta_only(*this); }

Result<SessionAdditionalDirectoriesCapabilities> SessionAdditionalDirectoriesCapabilities::from_json(
    const Json& value) {
    return read_meta_only<SessionAdditionalDirectoriesCapabilities>(kDirectoriesShape, value);
}
Json SessionAdditionalDirectoriesCapabilities::to_json() const { return write_meta_only(*this); }

Result<SessionResumeCapabilities> SessionResumeCapabilities::from_json(const Json& value) {
    return read_meta_only<SessionResumeCapabilities>(kResumeShape, value);
}
Json SessionResumeCapabilities::to_json() const { return write_meta_only(*this); }

Result<SessionCloseCapabilities> SessionCloseCapabilities::from_json(const Json& value) {
    return read_meta_only<SessionCloseCapabilities>(kCloseShape, value);
}
Json SessionCloseCapabilities::to_json() const { return write_meta_only(*this); }

// Each of the five session features is an optional record whose presence is the signal. They are
// read independently, so a malformed "resume" leaves out that feature and keeps the others.
Result<SessionCapabilities> SessionCapabilities::from_json(const Json& value) {
    return read_struct<SessionCapabilities>(
        kSessionShape, value, [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
            switch (index) {
                case 0:
                    out.list = optional_record<SessionListCapabilities>(field);
                    return {};
                case 1:
                    // The trailing underscore is there because delete is a C++ keyword; the JSON
                    // key has none.
                    out.delete_ = optional_record<SessionDeleteCapabilities>(field);
                    return {};
                case 2:
                    out.additional_directories = optional_record<SessionAdditionalDirectoriesCapabilities>(field);
                    return {};
                case 3:
                    out.resume = optional_record<SessionResumeCapabilities>(field);
                    return {};
                case 4:
                    out.close = optional_record<SessionCloseCapabilities>(field);
                    return {};
                default:
                    out.meta = lenient_meta(field);
                    return {};
            }
        });
}

// Writes a key just for the features that are set. One without metadata still appears, as an empty
// object, which the reader takes as present.
Json SessionCapabilities::to_json() const {
    Json object = Json::object();
    if (list) object["list"] = list->to_json();
    if (delete_) object["delete"] = delete_->to_json();
    if (additional_directories) object["additionalDirectories"] = additional_directories->to_json();
    if (resume) object["resume"] = resume->to_json();
    if (close) object["close"] = close->to_json();
    write_meta(object, meta);
    return object;
}

// Nested groups fall back one at a time: if "mcpCapabilities" does not read, it alone gets
// defaults while the prompt and session groups keep what was sent. No case returns an error, so
// just the walk can fail this record.
Result<AgentCapabilities> AgentCapabilities::from_json(const Json& value) {
    return guarded([&]() -> Result<AgentCapabilities> {
        AgentCapabilities out;
        auto walked = walk(kAgentCapabilitiesShape, Members::of(value),
                           [&](std::size_t index, const Json& field) -> Result<void> {
                               switch (index) {
                                   case 0:
                                       out.load_session = lenient_bool(field);
                                       return {};
                                   case 1:
                                       out.prompt_capabilities = record_or_default<PromptCapabilities>(field);
                                       return {};
                                   case 2:
                                       out.mcp_capabilities = record_or_default<McpCapabilities>(field);
                                       return {};
                                   case 3:
                                       out.session_capabilities = record_or_default<SessionCapabilities>(field);
                                       return {};
                                   case 4:
                                       out.auth = record_or_default<AgentAuthCapabilities>(field);
                                       return {};
                                   default:
                                       out.meta = lenient_meta(field);
                                       return {};
                               }
                           });
        if (!walked) return std::unexpected(std::move(walked).error());
        return out;
    });
}

Json AgentCapabilities::to_json() const {
    Json object = Json::object();
    object["loadSession"] = load_session;
    // The four groups are not optional, so they are always written, even when they hold nothing
    // but defaults.
    object["promptCapabilities"] = prompt_capabilities.to_json();
    object["mcpCapabilities"] = mcp_capabilities.to_json();
    object["sessionCapabilities"] = session_capabilities.to_json();
    object["auth"] = auth.to_json();
    write_meta(object, meta);
    return object;
}

// Strict about "name" and "version", lenient about "title". InitializeResponse reads it through
// optional_record, so an agent that leaves out its version loses its agent_info but not the
// response.
Result<Implementation> Implementation::from_json(const Json& value) {
    return guarded([&]() -> Result<Implementation> {
        Implementation out;
        auto walked =
            walk(kImplementationShape, Members::of(value), [&](std::size_t index, const Json& field) -> Result<void> {
                switch (index) {
                    case 0:
                        out.name = QM_TRY(read_string(field));
                        return {};
                    case 1:
                        out.title = lenient_string(field);
                        return {};
                    case 2:
                        out.version = QM_TRY(read_string(field));
                        return {};
                    default:
                        out.meta = lenient_meta(field);
                        return {};
                }
            });
        if (!walked) return std::unexpected(std::move(walked).error());
        return out;
    });
}

Json Implementation::to_json() const {
    Json object = Json::object();
    object["name"] = name;
    if (title) object["title"] = *title;
    object["version"] = version;
    write_meta(object, meta);
    return object;
}

// {"protocolVersion": 1} is enough to succeed, while 70000 fails the response because it does not
// fit 16 bits. Errors in the other members are absorbed by the helper called in each case.
Result<InitializeResponse> InitializeResponse::from_json(const Json& value) {
    return read_struct<InitializeResponse>(
        kResponseShape, value, [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
            switch (index) {
                case 0:
                    out.protocol_version = QM_TRY(read_u16(field));
                    return {};
                case 1:
                    out.agent_capabilities = record_or_default<AgentCapabilities>(field);
                    return {};
                case 2:
                    // Assigned without QM_TRY because the function returns a plain vector;
                    // unusable entries have been dealt with by then.
                    out.auth_methods = read_auth_methods(field);
                    return {};
                case 3:
                    out.agent_info = optional_record<Implementation>(field);
                    return {};
                default:
                    out.meta = lenient_meta(field);
                    return {};
            }
        });
}

Json InitializeResponse::to_json() const {
    Json object = Json::object();
    object["protocolVersion"] = protocol_version;
    object["agentCapabilities"] = agent_capabilities.to_json();
    // Built as an array before the loop, so an agent without login methods is written with [] and
    // not null.
    Json methods = Json::array();
    for (const auto& method : auth_methods) methods.push_back(method.to_json());
    object["authMethods"] = std::move(methods);
    // Left out when unknown, which reads back as unset just as a null would.
    if (agent_info) object["agentInfo"] = agent_info->to_json();
    write_meta(object, meta);
    return object;
}

}  // namespace acp
