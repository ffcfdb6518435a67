#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"

namespace control {

enum class ControlErrorKind {
    // Reading or writing the connection failed, or its bytes were unusable.
    Io = 1,
    // A message could not be read as JSON or as the record it should be.
    Json,
    // The other side ended the connection before it answered.
    Closed,
    UnknownMethod,
    // Whoever the answer was for went away while it was awaited.
    Abandoned,
    // The server let the connection go between calls to make room for
    // another client: the request was not run, and a new connection may
    // send it again.
    LetGo,
    // The server answered that it could not take the request and closed the
    // connection; the message is its reason.
    Refused,
};
constexpr std::string_view error_domain(ControlErrorKind) { return "control"; }

// Messages nest at most this deep, the record itself counting as the first level.
inline constexpr int max_message_depth = 127;

// One call of one control method.
struct Request {
    std::uint64_t id = 0;
    std::string method;
    // Null when the caller has no parameters.
    base::Json params;
};

// The answer to one request: exactly one of `result` and `error` is set by the
// server. A result of JSON null is a result.
struct Response {
    std::uint64_t id = 0;
    std::optional<base::Json> result;
    std::optional<std::string> error;
};

// Read one line (with or without its line feed). Errors name the problem and
// end with " at line L column C".
[[nodiscard]] base::Result<Request> read_request(std::string_view line);
[[nodiscard]] base::Result<Response> read_response(std::string_view line);

// Compact JSON in field order, ended by one line feed.
std::string write_request(const Request& request);
// The same without a copy of the parameters.
std::string write_request(std::uint64_t id, std::string_view method, const base::Json& params);
std::string write_response(const Response& response);

// The answer to a line that is not a readable request: id 0 and
// "malformed request: " followed by the reader's message.
Response malformed_request_response(const base::Error& reading_error);

// The error of a failed call as it travels in a response.
Response error_response(std::uint64_t id, const base::Error& error);

// Whether the error means that the connection is gone or broken (reading,
// writing or decoding failed, or the server closed it), as opposed to a method
// that failed.
bool is_connection_lost(const base::Error& error);

// The last line of a connection let go between calls to make room for a
// newcomer, with id 0: no request sent on it after its last answer was run.
inline constexpr std::string_view let_go_message =
    "Quillmarch let this idle control connection go to make room for another client";

// Text that the client gives when the stream ends before the answer.
inline constexpr std::string_view connection_closed_message = "Quillmarch closed the control connection";

// A size as the line bounds are worded: "64 MB", or "4096 bytes" when not
// whole megabytes.
std::string byte_count_text(std::size_t bytes);

// A failed system call as an error: the system's text and its number, e.g.
// "No such file or directory (os error 2)".
base::Error os_error(int code);

// Helpers shared by both ends of the connection.
using base::is_valid_utf8;
using base::trim_unicode_space;

}  // namespace control
