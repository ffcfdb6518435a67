/*
 * Finds the running program through a name file, connects to its local socket and makes calls over
 * it. The way in goes from the file's text to a path of the expected form, then to a connection,
 * and then to a client, which numbers its requests. A call writes one request and reads one line
 * back. Failures come back as error values, and those met while connecting carry a context that
 * tells the user what they mean.
 */
#include "control/client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "control/endpoint.h"
#include "control/messages.h"
#include "platform/fd_io.h"
#include "platform/local_socket.h"

namespace control {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_control_pipe = "Quillmarch is not running (no control pipe)";
constexpr std::string_view cannot_open = "Quillmarch is not running (cannot open its control pipe)";

// Busy endpoints are tried again this often, a pause apart: about a second.
constexpr int busy_retries = 50;
constexpr auto busy_pause = std::chrono::milliseconds(20);

base::Result<std::string> read_text_file(const fs::path& path) {
    auto text = platform::read_whole_file(path);
    if (!text) return base::fail(os_error(text.error()));
    if (!is_valid_utf8(*text)) return base::fail(ControlErrorKind::Io, "stream did not contain valid UTF-8");
    return std::move(*text);
}

// An absolute path whose last component begins with the endpoints' prefix.
bool looks_like_pipe_name(std::string_view name) {
    if (name.empty() || name.front() != '/') return false;
    // The name begins with a slash, so rfind finds one; for /a/b the last component is b.
    std::string_view last = name.substr(name.rfind('/') + 1);
    return last.starts_with(pipe_name_prefix);
}

}  // namespace

base::Result<std::string> read_pipe_name(const fs::path& name_file) {
    auto text = read_text_file(name_file);
    if (!text) return base::fail(std::move(text).error().context(std::string(no_control_pipe)));
    // Space around the name, such as a final newline, is dropped before its form is tested.
    std::string name(trim_unicode_space(*text));
    if (!looks_like_pipe_name(name))
        return base::fail(fmt::format("unexpected control pipe name in {}", name_file.string()));
    return name;
}

base::Result<PipeConnection> connect(const fs::path& name_file) {
    std::string name = QM_TRY(read_pipe_name(name_file));
    // 50 pauses allow 51 tries in all; an error other than Busy ends the loop at once.
    for (int attempt = 0;; ++attempt) {
        auto stream = platform::connect_local(name);
        if (stream) return wrap_pipe_handle(std::move(*stream));
        if (stream.error().is(platform::PlatformErrorKind::Busy) && attempt < busy_retries) {
            std::this_thread::sleep_for(busy_pause);
            continue;
        }
        return base::fail(std::move(stream).error().context(std::string(cannot_open)));
    }
}

base::Result<ControlClient> open_client(const fs::path& name_file) {
    PipeConnection connection = QM_TRY(connect(name_file));
    return ControlClient(std::move(connection));
}

base::Result<void> control_request(ControlClient& client, std::string_view method, const base::Json& params) {
    // The number is used up even when the write fails. Without the flush the request could stay in
    // the buffer while the caller waits for its answer.
    QM_TRY(client.m_writer.write_all(write_request(client.m_next_id++, method, params)));
    return client.m_writer.flush();
}

namespace {

// An answer with id 0 is the server's word on a request it did not take as
// sent; the ones it closes the connection after say why it did.
base::Error unanswered_request(std::string reason) {
    if (reason == let_go_message) return base::Error(ControlErrorKind::LetGo, std::move(reason));
    return base::Error(ControlErrorKind::Refused, std::move(reason));
}

}  // namespace

base::Result<base::Json> control_call(ControlClient& client, std::string_view method, const base::Json& params,
                                      int onward) {
    if (auto sent = control_request(client, method, params); !sent) {
        // A server that closes a connection first writes why, and the
        // closed socket still gives what it wrote.
        std::string line;
        // Requests count from 1, so id 0 cannot belong to one. If no such line can be read, the
        // send's own error is returned.
        if (auto n = client.m_reader.read_line(line); n && *n > 0 && is_valid_utf8(line))
            if (auto response = read_response(line); response && response->id == 0 && response->error)
                return base::fail(unanswered_request(std::move(*response->error)));
        return base::fail(std::move(sent).error());
    }
    // Bytes already buffered no longer make the socket readable, so a wait with the answer in the
    // buffer might not end.
    if (onward >= 0 && !client.m_reader.has_buffered() && !QM_TRY(client.m_reader.reader().wait_readable_for(onward)))
        return base::fail(ControlErrorKind::Abandoned, "nobody is left to take the answer");
    std::string line;
    std::size_t n = QM_TRY(client.m_reader.read_line(line));
    if (!is_valid_utf8(line)) return base::fail(ControlErrorKind::Io, "stream did not contain valid UTF-8");
    // A length of 0 is the end of the stream, told as a closed connection and not handed to the
    // parser.
    if (n == 0) return base::fail(ControlErrorKind::Closed, std::string(connection_closed_message));
    Response response = QM_TRY(read_response(line));
    if (response.error) {
        if (response.id == 0) return base::fail(unanswered_request(std::move(*response.error)));
        return base::fail(std::move(*response.error));
    }
    if (response.result) return std::move(*response.result);
    return base::Json(nullptr);
}

}  // namespace control
