#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "control/pipe.h"

namespace control {

// Opens the endpoint named in the name file at `name_file`, retrying for
// about a second while it is busy.
[[nodiscard]] base::Result<PipeConnection> connect(const std::filesystem::path& name_file);

// The socket path that a name file holds, checked to look like one of ours.
[[nodiscard]] base::Result<std::string> read_pipe_name(const std::filesystem::path& name_file);

// One connection to the running program, carrying one call at a time.
// Requests are numbered 1, 2, 3 ... per connection.
class ControlClient {
public:
    explicit ControlClient(PipeConnection connection)
        : m_writer(std::move(connection.writer)), m_reader(std::move(connection.reader)) {}

private:
    friend base::Result<void> control_request(ControlClient&, std::string_view, const base::Json&);
    friend base::Result<base::Json> control_call(ControlClient&, std::string_view, const base::Json&, int);

    PipeWriter m_writer;
    std::uint64_t m_next_id = 1;
    LineReader m_reader;
};

[[nodiscard]] base::Result<ControlClient> open_client(const std::filesystem::path& name_file);

// Writes one request without waiting for an answer.
[[nodiscard]] base::Result<void> control_request(ControlClient& client, std::string_view method,
                                                 const base::Json& params);

// Writes one request and reads one answer: the result (null when the answer
// has none), or an error whose message is the answer's error text. With an
// `onward` descriptor (the one the answer is passed on to), the wait ends
// with an Abandoned error once that has lost its reader; the answer may
// still come then, so the connection is for closing only: the program drops
// the call's work when it closes. When the server closed the connection with
// a line saying why (even before the request was all written), that reason
// is the error, of kind LetGo when the connection was let go between calls
// and Refused otherwise.
[[nodiscard]] base::Result<base::Json> control_call(ControlClient& client, std::string_view method,
                                                    const base::Json& params, int onward = -1);

}  // namespace control
