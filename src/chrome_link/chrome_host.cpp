#include "chrome_link/chrome_host.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "base/json.h"
#include "chrome_link/extension_id.h"
#include "control/client.h"
#include "control/messages.h"
#include "store/paths.h"

namespace browser {

namespace {

constexpr std::string_view parent_window_prefix = "--parent-window=";

void say(std::string_view line) {
    std::string text = fmt::format("{}\n", line);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

base::Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(control::os_error(errno));
        }
        if (n == 0) return base::fail("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Fills `buffer` from `fd`; fails on a read error and on the end of the
// stream before the buffer is full.
base::Result<void> read_exactly(int fd, std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(control::os_error(errno));
        }
        if (n == 0) return base::fail("the input ended inside a frame");
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

void put_length(std::string& frame, std::size_t length) {
    auto n = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

base::Result<void> write_frame(const FrameSink& out, std::string_view text) {
    std::string header;
    put_length(header, text.size());
    QM_TRY(write_all(out.fd, header));
    return write_all(out.fd, text);
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A SAX reader that keeps nothing: it follows the depth and notes whether
// the outermost value is an object.
class ObjectCheck {
public:
    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(base::Json::number_integer_t) { return scalar(); }
    bool number_unsigned(base::Json::number_unsigned_t) { return scalar(); }
    bool number_float(base::Json::number_float_t, const base::Json::string_t&) { return scalar(); }
    bool string(base::Json::string_t&) { return scalar(); }
    bool binary(base::Json::binary_t&) { return scalar(); }
    bool start_object(std::size_t) { return open(true); }
    bool key(base::Json::string_t&) { return true; }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool outer_is_object() const { return m_outer_object; }

private:
    // A bare scalar at the top is a whole document that is not an object;
    // stopping there saves reading the rest.
    bool scalar() { return m_depth > 0; }
    bool open(bool object) {
        if (m_depth == 0) {
            if (!object) return false;
            m_outer_object = true;
        }
        return ++m_depth <= link_max_depth;
    }
    bool close() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
    bool m_outer_object = false;
};

}  // namespace

std::string allowed_origin() { return fmt::format("chrome-extension://{}/", chrome_extension_id); }

bool is_json_object(std::string_view text) {
    ObjectCheck check;
    bool read = base::Json::sax_parse(text.begin(), text.end(), &check, nlohmann::detail::input_format_t::json, true);
    return read && check.outer_is_object();
}

base::Result<void> write_native_message(const FrameSink& out, std::string_view text, std::uint64_t id) {
    if (text.size() < whole_frame_limit) return write_frame(out, text);
    std::vector<std::string_view> pieces;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t cut = std::min(chunk_piece_bytes, rest.size());
        while (cut < rest.size() && cut > 0 && is_continuation(rest[cut])) --cut;
        pieces.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut);
    }
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        base::Json chunk = {
            {"chunk", {{"id", id}, {"index", index}, {"count", pieces.size()}, {"data", std::string(pieces[index])}}}};
        QM_TRY(write_frame(out, base::to_json_text(chunk)));
    }
    return {};
}

void relay_app_to_chrome(control::PipeReader from_app, const FrameSink& out) {
    control::LineReader reader(std::move(from_app));
    reader.set_line_limit(host_line_limit);
    std::uint64_t number = 0;
    std::string line;
    while (true) {
        line.clear();
        auto read = reader.read_line(line);
        if (!read || *read == 0) return;
        if (line.ends_with('\n')) line.pop_back();
        if (!is_json_object(line)) continue;
        ++number;
        if (!write_native_message(out, line, number)) return;
    }
}

base::Result<void> relay_frames(int in_fd, const control::PipeWriter& to_app) {
    std::string frame;
    while (true) {
        char header[4];
        std::size_t got = 0;
        // The end of the input between frames is Chrome closing the port.
        while (got < 4) {
            ssize_t n = ::read(in_fd, header + got, 4 - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                return base::fail(control::os_error(errno));
            }
            if (n == 0) {
                if (got == 0) return {};
                return base::fail("the input ended inside a frame");
            }
            got += static_cast<std::size_t>(n);
        }
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
        if (length > browser_frame_limit) return base::fail("message too large");
        frame.resize(length);
        QM_TRY(read_exactly(in_fd, frame));
        if (!is_json_object(frame)) continue;
        // A raw line feed in valid JSON can only be white space; left in, it
        // would cut the message into two broken lines on the socket.
        for (char& byte : frame)
            if (byte == '\n') byte = ' ';
        frame.push_back('\n');
        QM_TRY(to_app.write_all(frame));
        QM_TRY(to_app.flush());
    }
}

void relay_chrome_to_app(control::PipeWriter to_app) {
    (void)relay_frames(STDIN_FILENO, to_app);
    // Everything written has gone out unbuffered; static destructors would
    // race the main thread, which may still be writing to Chrome.
    ::_exit(0);
}

int run_chrome_host(std::span<const std::string> args) {
    if (args.empty()) {
        say("quillmarch chrome-host is started by Chrome for Quillmarch's extension");
        return 2;
    }
    bool extras_ok = true;
    for (const auto& extra : args.subspan(1))
        if (!extra.starts_with(parent_window_prefix)) extras_ok = false;
    if (args.front() != allowed_origin() || !extras_ok) {
        say(fmt::format("quillmarch chrome-host: refusing {}: only Quillmarch's extension may use it", args.front()));
        return 1;
    }
    // A closed standard output is a failed write that ends the relay, not a
    // signal that kills the host with a status Chrome does not expect.
    ::signal(SIGPIPE, SIG_IGN);
    FrameSink out{STDOUT_FILENO};
    auto connection = control::connect(store::pipe_name_file("chrome-bridge"));
    if (!connection) {
        base::Json unavailable = {{"method", "Quillmarch.unavailable"},
                                  {"params", {{"message", "Quillmarch is not running"}}}};
        (void)write_native_message(out, base::to_json_text(unavailable), 0);
        return 0;
    }
    std::thread(relay_chrome_to_app, std::move(connection->writer)).detach();
    relay_app_to_chrome(std::move(connection->reader), out);
    return 0;
}

}  // namespace browser
