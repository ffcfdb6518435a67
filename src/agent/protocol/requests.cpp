/*
 * Converts session requests, and the server descriptions inside them, between JSON and C++
 * records. Reading walks a value against a constexpr shape and hands each member's index to a
 * switch, so the key order in a shape and the case numbers in its reader must agree. It is strict:
 * one bad server, path or header fails the whole request, though a malformed `_meta` is merely
 * dropped. Writing builds the object member by member, and returns a Result where a path is
 * involved, since a path may hold bytes that JSON cannot carry.
 */
#include "agent/protocol/requests.h"

#include "agent/protocol/reading.h"
#include "base/utf8.h"

namespace acp {

using namespace detail;

namespace {

// The position of a key is the index read_pair switches on: 0 name, 1 value, 2 `_meta`. The masks
// below have the bits of name and value set and that of `_meta` clear, the one member write_pair
// may leave out.
constexpr std::string_view kPairKeys[] = {"name", "value", "_meta"};
constexpr Shape kEnvShape{"struct EnvVariable", kPairKeys, 0b011, "3 elements in sequence"};
constexpr Shape kHeaderShape{"struct HttpHeader", kPairKeys, 0b011, "3 elements in sequence"};

constexpr std::string_view kStdioKeys[] = {"name", "command", "args", "env", "_meta"};
constexpr Shape kStdioShape{"struct McpServerStdio", kStdioKeys, 0b01111, "5 elements in sequence"};
// Shared by the http and sse shapes, which is what lets read_remote serve both with one switch.
constexpr std::string_view kHttpKeys[] = {"name", "url", "headers", "_meta"};
constexpr Shape kHttpShape{"struct McpServerHttp", kHttpKeys, 0b0111, "4 elements in sequence"};
constexpr Shape kSseShape{"struct McpServerSse", kHttpKeys, 0b0111, "4 elements in sequence"};
// Used for the error message about an unknown "type"; keep it in step with the comparisons in
// McpServer::from_json. Stdio is not listed because it is the form without a tag.
constexpr std::string_view kServerTypes[] = {"http", "sse"};

constexpr std::string_view kNewKeys[] = {"cwd", "mcpServers", "additionalDirectories"};
constexpr Shape kNewShape{"struct NewSessionRequest", kNewKeys, 0b011, "3 elements in sequence"};
// The same members as kNewKeys after a leading sessionId, so each index is one higher than in the
// reader of a new session.
constexpr std::string_view kLoadKeys[] = {"sessionId", "cwd", "mcpServers", "additionalDirectories"};
constexpr Shape kLoadShape{"struct LoadSessionRequest", kLoadKeys, 0b0111, "4 elements in sequence"};
constexpr std::string_view kPromptKeys[] = {"sessionId", "prompt"};
constexpr Shape kPromptShape{"struct PromptRequest", kPromptKeys, 0b11, "2 elements in sequence"};
constexpr std::string_view kSteeringKeys[] = {"sessionId", "prompt", "_meta"};
constexpr Shape kSteeringShape{"struct SteeringRequest", kSteeringKeys, 0b011, "3 elements in sequence"};

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// JSON text must be UTF-8, while a POSIX path is just bytes, and the JSON library throws on
// invalid UTF-8 when it serializes with its default settings. Checking here turns that into a
// Write error at the point where the path is still known.
Result<Json> path_text(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (!base::is_valid_utf8(text)) return base::fail(ProtocolErrorKind::Write, std::string(kInvalidPath));
    return Json(text);
}

// The counterpart of lenient_list: the first element that does not read ends the loop and its
// error becomes the result, so a returned vector has exactly as many elements as the array, in the
// same order. An empty array gives an empty vector, but null is an error.
template <typename T, typename Read>
Result<std::vector<T>> strict_list(const Json& value, Read&& read) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(QM_TRY(read(element)));
    return out;
}

Result<std::vector<std::filesystem::path>> read_paths(const Json& value) {
    return strict_list<std::filesystem::path>(value, [](const Json& e) -> Result<std::filesystem::path> {
        return std::filesystem::path(QM_TRY(read_string(e)));
    });
}

Result<std::vector<McpServer>> read_servers(const Json& value) {
    return strict_list<McpServer>(value, [](const Json& e) { return McpServer::from_json(e); });
}

// Works for any record with name, value and meta members. The shape supplies the record's name,
// and read_struct supplies the guard against exceptions.
template <typename Pair>
Result<Pair> read_pair(const Shape& shape, const Json& value) {
    return read_struct<Pair>(shape, value, [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.name = QM_TRY(read_string(field));
                return {};
            case 1:
                out.value = QM_TRY(read_string(field));
                return {};
            default:
                // Lenient on purpose of the shape of `_meta`: null, a string or an array here
                // leaves meta empty and the record still reads.
                out.meta = lenient_meta(field);
                return {};
        }
    });
}

template <typename Pair>
Json write_pair(const Pair& pair) {
    Json object = Json::object();
    object["name"] = pair.name;
    object["value"] = pair.value;
    write_meta(object, pair.meta);
    return object;
}

// Takes Members and not the value, because the caller has already used the "type" key to choose
// `Server`. It calls walk directly, without read_struct, so it has no exception guard of its own
// and relies on the one in McpServer::from_json.
template <typename Server>
Result<Server> read_remote(const Shape& shape, const Members& members) {
    Server out;
    auto walked = walk(shape, members, [&](std::size_t index, const Json& field) -> Result<void> {
        switch (index) {
            case 0:
                out.name = QM_TRY(read_string(field));
                return {};
            case 1:
                out.url = QM_TRY(read_string(field));
                return {};
            case 2:
                out.headers =
                    QM_TRY(strict_list<HttpHeader>(field, [](const Json& e) { return HttpHeader::from_json(e); }));
                return {};
            default:
                out.meta = lenient_meta(field);
                return {};
        }
    });
    if (!walked) return std::unexpected(std::move(walked).error());
    return out;
}

// `type` must be one of the names McpServer::from_json compares with, or the written server cannot
// be read back. Headers are written even when there are none, as an empty array.
template <typename Server>
Json write_remote(std::string_view type, const Server& server) {
    Json object = Json::object();
    object["type"] = type;
    object["name"] = server.name;
    object["url"] = server.url;
    Json headers = Json::array();
    for (const auto& header : server.headers) headers.push_back(header.to_json());
    object["headers"] = std::move(headers);
    write_meta(object, server.meta);
    return object;
}

// On a bad path the error goes into `status` and the returned value is null JSON, so the caller
// must look at `status` before it uses the array. On success `status` is left as it was, and must
// therefore start out without an error.
Json write_paths(const std::vector<std::filesystem::path>& paths, Result<void>& status) {
    Json array = Json::array();
    for (const auto& path : paths) {
        auto text = path_text(path);
        if (!text) {
            status = std::unexpected(std::move(text).error());
            return {};
        }
        array.push_back(std::move(*text));
    }
    return array;
}

// The members a new and a loaded session share: where it works and the tools it may reach.
Result<void> write_session_setup(Json& object, const std::filesystem::path& cwd, std::span<const McpServer> mcp_servers,
                                 const std::vector<std::filesystem::path>& additional_directories) {
    // A failure at any step leaves `object` partly filled. Both callers pass a local object and
    // return the error, so the partial one is dropped.
    object["cwd"] = QM_TRY(path_text(cwd));
    object["mcpServers"] = QM_TRY(write_mcp_servers(mcp_servers));
    // An empty list leaves the key out, so the written request does not tell "none" from "not
    // given".
    if (!additional_directories.empty()) {
        Result<void> status;
        object["additionalDirectories"] = write_paths(additional_directories, status);
        if (!status) return std::unexpected(std::move(status).error());
    }
    return {};
}

}  // namespace

Result<EnvVariable> EnvVariable::from_json(const Json& value) { return read_pair<EnvVariable>(kEnvShape, value); }
Json EnvVariable::to_json() const { return write_pair(*this); }

// Differs from EnvVariable in the struct name its shape carries; keys, mask and switch are the
// same.
Result<HttpHeader> HttpHeader::from_json(const Json& value) { return read_pair<HttpHeader>(kHeaderShape, value); }
Json HttpHeader::to_json() const { return write_pair(*this); }

// The presence of "type" decides the form. An object with it must be http or sse, so {"type":
// "stdio"} fails as an unknown variant and {"type": null} as an invalid type. An object without
// it, or a value that is not an object, is read as stdio; the array form therefore exists for
// stdio alone.
Result<McpServer> McpServer::from_json(const Json& value) {
    // QM_TRY inside the lambda ends the lambda, and guarded passes its result on. The return type
    // is spelled out because the branches return errors and servers, which are different types.
    return guarded([&]() -> Result<McpServer> {
        if (value.is_object()) {
            auto tag = value.find("type");
            if (tag != value.end()) {
                if (!tag->is_string()) return invalid_type(*tag, "variant identifier");
                const auto& text = tag->get_ref<const std::string&>();
                const Members members{&value, "type", 0};
                if (text == "http") return McpServer{QM_TRY(read_remote<McpServerHttp>(kHttpShape, members))};
                if (text == "sse") return McpServer{QM_TRY(read_remote<McpServerSse>(kSseShape, members))};
                return unknown_variant(text, kServerTypes);
            }
        }
        // `out` is filled in place, but it is returned only after the walk has succeeded, so a
        // half-read server never gets out.
        McpServerStdio out;
        auto walked = walk(kStdioShape, Members::of(value), [&](std::size_t index, const Json& field) -> Result<void> {
            switch (index) {
                case 0:
                    out.name = QM_TRY(read_string(field));
                    return {};
                case 1:
                    out.command = QM_TRY(read_string(field));
                    return {};
                case 2:
                    out.args = QM_TRY(strict_list<std::string>(field, [](const Json& e) { return read_string(e); }));
                    return {};
                case 3:
                    out.env = QM_TRY(
                        strict_list<EnvVariable>(field, [](const Json& e) { return EnvVariable::from_json(e); }));
                    return {};
                default:
                    out.meta = lenient_meta(field);
                    return {};
            }
        });
        if (!walked) return std::unexpected(std::move(walked).error());
        return McpServer{std::move(out)};
    });
}

// Stdio is written without a "type", since from_json would refuse any tag but http and sse. A
// further alternative in the variant needs its own branch before std::get, which throws
// std::bad_variant_access when the variant holds something else.
Result<Json> McpServer::to_json() const {
    if (const auto* http = std::get_if<McpServerHttp>(&server)) return write_remote("http", *http);
    if (const auto* sse = std::get_if<McpServerSse>(&server)) return write_remote("sse", *sse);
    const auto& stdio = std::get<McpServerStdio>(server);
    Json object = Json::object();
    object["name"] = stdio.name;
    // The one step here that can fail: the command is held as a path and gets the UTF-8 check,
    // while arguments and variables are copied in as they are.
    object["command"] = QM_TRY(path_text(stdio.command));
    // Set to an array before the loop so that a server without arguments still writes [] and not a
    // missing or null member.
    object["args"] = Json::array();
    for (const auto& arg : stdio.args) object["args"].push_back(arg);
    Json env = Json::array();
    for (const auto& variable : stdio.env) env.push_back(variable.to_json());
    object["env"] = std::move(env);
    write_meta(object, stdio.meta);
    return object;
}

// Stops at the first server that cannot be written and returns its error, never a shortened list.
// An empty span gives an empty array.
Result<Json> write_mcp_servers(std::span<const McpServer> servers) {
    Json array = Json::array();
    for (const auto& server : servers) array.push_back(QM_TRY(server.to_json()));
    return array;
}

// Indexes follow kNewKeys: 0 cwd, 1 mcpServers, 2 additionalDirectories. The last is read as
// strictly as the others when it is given: null or a single non-string element fails the request.
Result<NewSessionRequest> NewSessionRequest::from_json(const Json& value) {
    return read_struct<NewSessionRequest>(kNewShape, value,
                                          [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                              switch (index) {
                                                  case 0:
                                                      out.cwd = QM_TRY(read_string(field));
                                                      return {};
                                                  case 1:
                                                      out.mcp_servers = QM_TRY(read_servers(field));
                                                      return {};
                                                  default:
                                                      out.additional_directories = QM_TRY(read_paths(field));
                                                      return {};
                                              }
                                          });
}

Result<Json> NewSessionRequest::to_json() const {
    Json object = Json::object();
    // QM_TRY is here for the error alone, as the call fills `object` and has no value to give.
    QM_TRY(write_session_setup(object, cwd, mcp_servers, additional_directories));
    return object;
}

// Indexes follow kLoadKeys, where sessionId comes first: cwd is 1 here, not 0 as in
// NewSessionRequest.
Result<LoadSessionRequest> LoadSessionRequest::from_json(const Json& value) {
    return read_struct<LoadSessionRequest>(kLoadShape, value,
                                           [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                               switch (index) {
                                                   case 0:
                                                       out.session_id = QM_TRY(read_id(field));
                                                       return {};
                                                   case 1:
                                                       out.cwd = QM_TRY(read_string(field));
                                                       return {};
                                                   case 2:
                                                       out.mcp_servers = QM_TRY(read_servers(field));
                                                       return {};
                                                   default:
                                                       out.additional_directories = QM_TRY(read_paths(field));
                                                       return {};
                                               }
                                           });
}

Result<Json> LoadSessionRequest::to_json() const {
    Json object = Json::object();
    object["sessionId"] = session_id.str();
    QM_TRY(write_session_setup(object, cwd, mcp_servers, additional_directories));
    return object;
}

// The shape has two keys, so the else branch stands for index 1, the prompt. A key added to
// kPromptKeys would land in that branch too unless it gets a test of its own.
Result<PromptRequest> PromptRequest::from_json(const Json& value) {
    return read_struct<PromptRequest>(kPromptShape, value,
                                      [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                          if (index == 0) {
                                              out.session_id = QM_TRY(read_id(field));
                                          } else {
                                              out.prompt = QM_TRY(read_content_blocks(field));
                                          }
                                          return {};
                                      });
}

// Returns plain Json, unlike the session requests, because it writes no path itself and so has no
// path_text error to pass on.
Json PromptRequest::to_json() const {
    Json object = Json::object();
    object["sessionId"] = session_id.str();
    object["prompt"] = write_content_blocks(prompt);
    return object;
}

// Index 2, `_meta`, is a known member that matches neither branch: it is accepted whatever its
// kind and its content is not kept.
Result<SteeringRequest> SteeringRequest::from_json(const Json& value) {
    return read_struct<SteeringRequest>(kSteeringShape, value,
                                        [&](auto& out, std::size_t index, const Json& field) -> Result<void> {
                                            if (index == 0) {
                                                out.session_id = QM_TRY(read_id(field));
                                            } else if (index == 1) {
                                                out.prompt = QM_TRY(read_content_blocks(field));
                                            }
                                            return {};
                                        });
}

Json SteeringRequest::to_json() const {
    Json object = Json::object();
    object["sessionId"] = session_id.str();
    object["prompt"] = write_content_blocks(prompt);
    // Always the same object, {"steering": {"idleBehavior": "promptRequired"}}, and not something
    // taken from the record, so a request that was read and is written again carries this `_meta`
    // whatever it arrived with. Json::object is spelled out at both levels because bare nested
    // braces leave the library to guess between an array and an object.
    object["_meta"] = Json::object({{"steering", Json::object({{"idleBehavior", "promptRequired"}})}});
    return object;
}

}  // namespace acp
