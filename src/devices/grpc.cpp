/*
 * Speaks just enough HTTP/2 and gRPC to call an emulator's control service on the loopback
 * address. A connection is found by matching the console port in a serial against published .ini
 * files, then opened and proved with a small screenshot. Outgoing calls are framed and written on
 * the caller's thread, while one reader thread per connection reassembles reply messages and
 * pushes them to the queue of the call's stream. Callers block on that queue until a message, the
 * end of the stream or a time limit. Key and touch calls instead go through a second thread that
 * sends them in order.
 */
#include "devices/grpc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "devices/socket_io.h"
#include "platform/path_looks.h"
#include "platform/read_file.h"

namespace devices::grpc {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t DATA = 0, HEADERS = 1, RST_STREAM = 3, SETTINGS = 4, PING = 6, GOAWAY = 7, WINDOW_UPDATE = 8;
// END_STREAM and ACK share bit 0x1; the frame type decides which is meant, so ACK is tested on
// SETTINGS and PING and END_STREAM on DATA and HEADERS.
constexpr std::uint8_t END_STREAM = 0x1, END_HEADERS = 0x4, PADDED = 0x8, ACK = 0x1;
// Bytes received before flow-control credit is handed back, one below 8 MiB. Larger values mean
// fewer WINDOW_UPDATE frames, but it must stay well under the window of 0x7fffffff granted in
// open_channel, or the sender would stall.
constexpr std::int64_t replenish_after = 0x7FFFFF;
// Checked against a message's announced size before its bytes are collected, which bounds how far
// a call's buffer can grow.
constexpr std::size_t max_message = 64u << 20;

// Needs at least four bytes. The casts through unsigned char stop a byte such as 0xff from being
// sign-extended over its neighbours.
std::uint32_t be32(std::string_view bytes) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3]));
}

void put_be32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

// Reads errno, so it must run before any other call that could change it, close() included.
base::Error system_error(std::string_view what) {
    return base::Error(fmt::format("{}: {}", what, base::errno_text(errno)));
}

// Moves `at` past the bytes it reads, also when it fails. Seven bits come from each byte, lowest
// group first: ac 02 gives 0x2c + (2 << 7) = 300. None when the data ends mid-number or the tenth
// byte still has its high bit set.
std::optional<std::uint64_t> read_varint(std::string_view data, std::size_t& at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        if (at >= data.size()) return std::nullopt;
        auto byte = static_cast<unsigned char>(data[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if (byte < 0x80) return value;
    }
    return std::nullopt;
}

}  // namespace

// ---- the connection

struct PendingCall {
    // Bytes of the stream not yet handed out: at most the start of one message once a DATA frame
    // has been processed.
    std::string buffer;
    std::shared_ptr<CallQueue> queue;
    // Bytes received on this stream since its last WINDOW_UPDATE, padding included.
    std::int64_t unacknowledged = 0;
};

// Owns the socket and its reader thread. Writers share the socket under m_writer, the reader alone
// reads from it, and m_calls maps each open stream to the queue its caller holds.
class Connection {
public:
    Connection(int fd, std::string authority, std::optional<std::string> token)
        : m_fd(fd), m_authority(std::move(authority)), m_token(std::move(token)) {}
    // The order matters: shutting the socket down wakes a reader blocked in a read, the join waits
    // for it, and only then is the descriptor closed, so the reader can't touch a number the
    // system has reused.
    ~Connection() {
        shutdown();
        if (m_reader.joinable()) m_reader.join();
        ::close(m_fd);
    }

    base::Result<void> send_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                                  std::string_view payload) {
        // Held for the whole write, so frames from the reader and from callers don't mix on the
        // wire.
        std::lock_guard lock(m_writer);
        if (!write_all(m_fd, frame_bytes(type, flags, stream, payload)))
            return std::unexpected(system_error("writing to the emulator"));
        return {};
    }

    // Sends one request message and returns the queue its replies will arrive in. The request side
    // is closed at once by END_STREAM on the DATA frame, so a call can't send a second message.
    base::Result<std::shared_ptr<CallQueue>> start_call(std::string_view method, std::string_view message) {
        auto queue = std::make_shared<CallQueue>();
        // Streams opened by an HTTP/2 client carry odd numbers, hence 1, 3, 5 and so on.
        const std::uint32_t stream = m_next_stream.fetch_add(2);
        {
            std::lock_guard lock(m_calls_mutex);
            // The reader sets m_closed and takes the map under this same mutex, so a call is
            // either in that map or sees the flag here. Its queue is ended in both cases and
            // nobody waits for a reader that is gone.
            if (m_closed) {
                queue->end();
                return queue;
            }
            // Registered before anything is written, because a reply can arrive before the write
            // returns and the reader drops data for streams it doesn't know.
            m_calls[stream] = PendingCall{.buffer = {}, .queue = queue, .unacknowledged = 0};
        }
        std::string data;
        // The gRPC message prefix: a zero byte for uncompressed, then the length in four bytes. A
        // 6-byte message starts with 00 00 00 00 06.
        data += '\0';
        put_be32(data, static_cast<std::uint32_t>(message.size()));
        data += message;
        std::string path = std::string(service_path) + "/" + std::string(method);
        std::string both = frame_bytes(HEADERS, END_HEADERS, stream, header_block(path, m_authority, m_token)) +
                           frame_bytes(DATA, END_STREAM, stream, data);
        // Both frames under one holding of the writer, so nothing comes between.
        std::lock_guard lock(m_writer);
        if (!write_all(m_fd, both)) {
            end_stream(stream);
            return std::unexpected(system_error("writing to the emulator"));
        }
        return queue;
    }

    // Leaves the descriptor open; closing it is left to the destructor, after the reader has
    // ended.
    void shutdown() {
        std::lock_guard lock(m_writer);
        ::shutdown(m_fd, SHUT_RDWR);
    }

    // Called once, after the opening sequence has been written, since the reader may answer the
    // peer's SETTINGS or PING straight away and those answers must not precede it.
    void start_reader() {
        m_reader = std::jthread([this] {
            base::set_current_thread_name("emulator-grpc");
            auto ended = read_loop();
            if (!ended)
                QM_LOG_TO("qm_devices::grpc", base::log::Level::Debug, "emulator gRPC connection closed: {}",
                          ended.error().with_causes());
            std::map<std::uint32_t, PendingCall> open;
            {
                std::lock_guard lock(m_calls_mutex);
                m_closed = true;
                // Taking the whole map lets the queues be ended without holding m_calls_mutex.
                // Swap and flag belong in one locked section, or a call could register after the
                // swap and never be ended.
                open.swap(m_calls);
            }
            for (auto& [id, call] : open) call.queue->end();
        });
    }

private:
    // A stream can be ended more than once, for example by END_STREAM and then RST_STREAM; later
    // calls find no entry and return. An incomplete message left in the buffer is dropped with the
    // entry.
    void end_stream(std::uint32_t stream) {
        std::shared_ptr<CallQueue> queue;
        {
            std::lock_guard lock(m_calls_mutex);
            auto it = m_calls.find(stream);
            if (it == m_calls.end()) return;
            queue = std::move(it->second.queue);
            m_calls.erase(it);
        }
        queue->end();
    }

    // Runs until the socket fails, a message is too large, an answer can't be written or GOAWAY
    // arrives. Returning ends the calls still open, so one oversized message ends the whole
    // connection and not just its stream.
    base::Result<void> read_loop() {
        std::string header(9, '\0');
        std::string payload;
        while (true) {
            if (!read_exact(m_fd, header.data(), 9)) return base::fail("the connection ended");
            // The 9-byte frame header holds a 24-bit length, type, flags and a 32-bit word whose
            // top bit is reserved and therefore masked off.
            const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(header[0])) << 16 |
                                       static_cast<std::size_t>(static_cast<unsigned char>(header[1])) << 8 |
                                       static_cast<unsigned char>(header[2]);
            const auto type = static_cast<std::uint8_t>(header[3]);
            const auto flags = static_cast<std::uint8_t>(header[4]);
            const std::uint32_t stream = be32(std::string_view(header).substr(5)) & 0x7fffffffu;
            // The buffer grows to the largest frame seen and is reused. Bytes of an earlier frame
            // may remain behind `length`, so the code below must use `body` and not `payload`.
            if (payload.size() < length) payload.resize(length);
            if (length && !read_exact(m_fd, payload.data(), length)) return base::fail("the connection ended");
            std::string_view body(payload.data(), length);
            switch (type) {
                case DATA: {
                    std::string_view data = body;
                    if (flags & PADDED) {
                        // A padded body starts with the pad length and ends with the padding: 10
                        // bytes with a pad of 3 leave 10 - 1 - 3 = 6 bytes of data. A pad longer
                        // than the rest yields no data.
                        std::size_t pad = body.empty() ? 0 : static_cast<unsigned char>(body[0]);
                        data = body.empty() || pad > body.size() - 1 ? std::string_view()
                                                                     : body.substr(1, body.size() - 1 - pad);
                    }
                    // Flow control counts the whole payload, padding included, and also data for
                    // streams already ended; counting just the useful bytes would slowly shrink
                    // the connection's window.
                    m_received += static_cast<std::int64_t>(length);
                    if (m_received > replenish_after) {
                        std::string increment;
                        put_be32(increment, static_cast<std::uint32_t>(m_received));
                        m_received = 0;
                        QM_TRY(send_frame(WINDOW_UPDATE, 0, 0, increment));
                    }
                    {
                        std::lock_guard lock(m_calls_mutex);
                        auto it = m_calls.find(stream);
                        if (it != m_calls.end()) {
                            PendingCall& call = it->second;
                            call.unacknowledged += static_cast<std::int64_t>(length);
                            // The stream has its own window beside the connection's. Once the peer
                            // has ended the stream no credit is needed.
                            if (!(flags & END_STREAM) && call.unacknowledged > replenish_after) {
                                std::string increment;
                                put_be32(increment, static_cast<std::uint32_t>(call.unacknowledged));
                                call.unacknowledged = 0;
                                QM_TRY(send_frame(WINDOW_UPDATE, 0, stream, increment));
                            }
                            call.buffer.append(data);
                            // DATA frames and messages don't line up: a message may span frames
                            // and a frame may hold several messages. With 25 bytes buffered and a
                            // size of 10, the first 15 are pushed and 10 stay as the start of the
                            // next message.
                            while (call.buffer.size() >= 5) {
                                const std::size_t size = be32(std::string_view(call.buffer).substr(1));
                                if (size > max_message)
                                    return base::fail(fmt::format("the emulator sent a {}-byte message", size));
                                if (call.buffer.size() < 5 + size) break;
                                // When the buffer holds exactly one message it is moved out whole,
                                // which spares a copy of a large picture.
                                if (call.buffer.size() == 5 + size) {
                                    call.queue->push(std::exchange(call.buffer, {}));
                                    break;
                                }
                                call.queue->push(call.buffer.substr(0, 5 + size));
                                call.buffer.erase(0, 5 + size);
                            }
                        }
                    }
                    // Comes after the pushes above, so messages carried by the last frame are
                    // queued before the end.
                    if (flags & END_STREAM) end_stream(stream);
                    break;
                }
                // The header block itself isn't decoded, so a gRPC status in it goes unread. A
                // call refused this way shows up as a stream that ends without a message.
                case HEADERS:
                    if (flags & END_STREAM) end_stream(stream);
                    break;
                case RST_STREAM:
                    end_stream(stream);
                    break;
                case SETTINGS:
                    // HTTP/2 requires SETTINGS to be acknowledged; the peer's values are not read.
                    // An ACK must not be answered in turn.
                    if (!(flags & ACK)) QM_TRY(send_frame(SETTINGS, ACK, 0, {}));
                    break;
                case PING:
                    // The answer must carry the same payload, by which the peer recognises its
                    // ping.
                    if (!(flags & ACK)) QM_TRY(send_frame(PING, ACK, 0, body));
                    break;
                case GOAWAY:
                    // Counts as an orderly end, so nothing is logged, but open calls are ended all
                    // the same.
                    return {};
                default:
                    break;
            }
        }
    }

    int m_fd;
    std::string m_authority;
    std::optional<std::string> m_token;
    std::mutex m_writer;
    std::mutex m_calls_mutex;
    std::map<std::uint32_t, PendingCall> m_calls;
    bool m_closed = false;
    std::atomic<std::uint32_t> m_next_stream{1};
    std::int64_t m_received = 0;  // the reader's alone
    std::jthread m_reader;
};

void CallQueue::push(std::string message) {
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(message));
    }
    m_changed.notify_all();
}

void CallQueue::end() {
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

// Queued messages are handed out even after the end was marked; none without a timeout means the
// stream has ended and the queue is empty. `timed_out` may be null.
std::optional<std::string> CallQueue::pop(std::chrono::milliseconds limit, bool* timed_out) {
    std::unique_lock lock(m_mutex);
    bool ready = m_changed.wait_for(lock, limit, [this] { return !m_items.empty() || m_ended; });
    if (timed_out) *timed_out = !ready;
    if (m_items.empty()) return std::nullopt;
    std::string message = std::move(m_items.front());
    m_items.pop_front();
    return message;
}

// ---- pure pieces

std::optional<std::string> ini_value(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The key must start the line and be followed directly by '=', so "grpc.port" doesn't
        // match "grpc.port2=1". The first matching line wins, and the value is trimmed.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(base::trim_unicode_space(line.substr(key.size() + 1)));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

// Takes decimal digits with an optional leading '+'. "65536" overflows 16 bits and gives none, as
// do "", "+" and "-1".
std::optional<std::uint16_t> read_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint16_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return std::nullopt;
    return value;
}

base::Result<std::uint16_t> console_port(std::string_view serial) {
    // The prefix "emulator-" is 9 characters long, so "emulator-5554" yields 5554.
    if (serial.size() < 9 || !serial.starts_with("emulator-")) return base::fail("not an emulator serial");
    auto port = read_port(serial.substr(9));
    if (!port) return base::fail("not an emulator serial");
    return *port;
}

std::vector<fs::path> endpoint_folders() {
    std::vector<fs::path> folders;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folders.push_back(fs::path(runtime) / "avd" / "running");
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    const char* user = std::getenv("USER");
    if (!ec) folders.push_back(temp / fmt::format("android-{}", user && *user ? user : "unknown") / "avd" / "running");
    return folders;
}

// Files that can't be read, lack a usable port or belong to another console port are passed over,
// so one bad file doesn't hide a good one. A missing token is accepted and stays empty in the
// result.
std::optional<GrpcEndpoint> find_endpoint(std::uint16_t console_port, const std::vector<fs::path>& folders) {
    std::optional<GrpcEndpoint> best;
    std::optional<std::chrono::system_clock::time_point> best_time;
    for (const fs::path& folder : folders) {
        auto entries = platform::folder_entries(folder, platform::Links::Refused);
        if (!entries) continue;
        for (const platform::FolderEntry& entry : *entries) {
            const fs::path path = folder / entry.name;
            if (path.extension() != ".ini" || path.filename() == ".ini") continue;
            auto text = platform::read_regular_file(path, 1 << 20);
            if (!text) continue;
            auto serial = ini_value(*text, "port.serial");
            if (!serial || read_port(*serial) != console_port) continue;
            auto port_text = ini_value(*text, "grpc.port");
            auto port = port_text ? read_port(*port_text) : std::nullopt;
            if (!port) continue;
            const auto facts = platform::path_facts(path);
            if (!facts) continue;
            const auto time = platform::written_at(*facts);
            // If several files name the same console port, the one written last wins. Equal times
            // keep the one found first, so earlier folders take precedence.
            if (best_time && !(time > *best_time)) continue;
            best = GrpcEndpoint{.port = *port, .token = ini_value(*text, "grpc.token")};
            best_time = time;
        }
    }
    return best;
}

// The length field has 24 bits, so a payload must stay below 16777216 bytes. An empty SETTINGS
// acknowledgement becomes 00 00 00 04 01 00 00 00 00.
std::string frame_bytes(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
    std::string out;
    out.reserve(9 + payload.size());
    out += static_cast<char>(payload.size() >> 16);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size());
    out += static_cast<char>(type);
    out += static_cast<char>(flags);
    put_be32(out, stream & 0x7fffffffu);
    out += payload;
    return out;
}

// Writes an HPACK string without Huffman coding: the length has a 7-bit prefix, and from 127 up
// the remainder follows in groups of seven bits. A length of 300 leaves 173 and is written 7f ad
// 01; 127 itself is written 7f 00.
void put_string(std::string& block, std::string_view text) {
    std::size_t length = text.size();
    if (length < 127) {
        block += static_cast<char>(length);
    } else {
        block += static_cast<char>(0x7f);
        length -= 127;
        while (length >= 128) {
            block += static_cast<char>((length & 0x7f) | 0x80);
            length >>= 7;
        }
        block += static_cast<char>(length);
    }
    block += text;
}

std::string header_block(std::string_view path, std::string_view authority, const std::optional<std::string>& token) {
    std::string block;
    auto header = [&](std::string_view name, std::string_view value) {
        // Marks a literal header with a spelled-out name that isn't added to the compression
        // table, so blocks don't depend on one another and no table has to be kept between calls.
        // HTTP/2 wants the names starting with ':' before the others.
        block += '\0';
        put_string(block, name);
        put_string(block, value);
    };
    header(":method", "POST");
    header(":scheme", "http");
    header(":path", path);
    header(":authority", authority);
    header("content-type", "application/grpc");
    header("te", "trailers");
    if (token) header("authorization", "Bearer " + *token);
    return block;
}

// The inverse of read_varint: 300 is written as ac 02.
void put_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// The tags are protobuf ones, field number << 3: 0x18 is field 3 and 0x20 is field 4, the numbers
// decode_image reads the size from. A size of 64 by 64 gives 08 02 18 40 20 40, and a zero side is
// left out.
std::string image_request(std::uint32_t width, std::uint32_t height) {
    std::string out("\x08\x02", 2);
    if (width) {
        out += '\x18';
        put_varint(out, width);
    }
    if (height) {
        out += '\x20';
        put_varint(out, height);
    }
    return out;
}

namespace {

void put_bytes_field(std::string& out, std::uint32_t field, std::string_view bytes) {
    // Wire type 2 marks a length-delimited field, so field 5 gets the tag 5 << 3 | 2 = 0x2a.
    put_varint(out, std::uint64_t{field} << 3 | 2);
    put_varint(out, bytes.size());
    out += bytes;
}

void put_int_field(std::string& out, std::uint32_t field, std::int64_t value) {
    if (value == 0) return;
    put_varint(out, std::uint64_t{field} << 3);
    // The value is sign-extended to 64 bits by the cast, which is how protobuf encodes a negative
    // int32.
    put_varint(out, static_cast<std::uint64_t>(value));
}

}  // namespace

std::string key_press_message(std::string_view key) {
    std::string out;
    put_int_field(out, 2, 2);
    put_bytes_field(out, 4, key);
    return out;
}

std::string key_text_message(std::string_view text) {
    std::string out;
    put_bytes_field(out, 5, text);
    return out;
}

// The touch is a nested message in field 1. For x = 100, y = 0 and not pressed, the zero fields
// drop out and the result is 0a 04 08 64 38 01.
std::string touch_message(std::int32_t x, std::int32_t y, bool pressed) {
    std::string touch;
    put_int_field(touch, 1, x);
    put_int_field(touch, 2, y);
    put_int_field(touch, 4, pressed ? 1024 : 0);
    put_int_field(touch, 7, 1);
    std::string out;
    put_bytes_field(out, 1, touch);
    return out;
}

// The byte fields are views into `message`, which must outlive them. Damaged or cut input ends the
// parsing, and the fields read up to that point are returned.
std::vector<Field> parse_fields(std::string_view message) {
    std::vector<Field> fields;
    std::size_t at = 0;
    while (at < message.size()) {
        auto key = read_varint(message, at);
        if (!key) break;
        const auto number = static_cast<std::uint32_t>(*key >> 3);
        const auto wire = *key & 7;
        if (wire == 0) {
            auto value = read_varint(message, at);
            if (!value) break;
            fields.push_back(Field{.number = number, .value = *value, .bytes = {}});
        } else if (wire == 2) {
            auto length = read_varint(message, at);
            // Compared with the bytes left instead of adding to `at`, so a huge length can't
            // overflow the sum.
            if (!length || *length > message.size() - at) break;
            fields.push_back(Field{.number = number, .value = std::nullopt, .bytes = message.substr(at, *length)});
            // Fixed-size fields of 8 or 4 bytes are stepped over without being reported, so the
            // fields after them are still found.
            at += *length;
        } else if (wire == 1 || wire == 5) {
            std::size_t skip = wire == 1 ? 8 : 4;
            if (message.size() - at < skip) break;
            at += skip;
        } else {
            break;
        }
    }
    return fields;
}

// Field 1 is a nested message with the width and height, field 4 the pixels. The pixel size tells
// the layout: 64 by 64 must come with 12288 bytes for three channels or 16384 for four, and other
// sizes are rejected.
std::optional<Picture> decode_image(std::string_view message) {
    std::uint32_t width = 0, height = 0;
    std::optional<std::string_view> pixels;
    for (const Field& field : parse_fields(message)) {
        if (field.number == 1 && !field.value) {
            for (const Field& inner : parse_fields(field.bytes)) {
                if (inner.number == 3 && inner.value) width = static_cast<std::uint32_t>(*inner.value);
                if (inner.number == 4 && inner.value) height = static_cast<std::uint32_t>(*inner.value);
            }
        } else if (field.number == 4 && !field.value) {
            pixels = field.bytes;
        }
    }
    if (!pixels) return std::nullopt;
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    Picture picture{width, height, {}};
    if (width != 0 && pixels->size() == count * 3) {
        picture.bgra.resize(count * 4);
        const char* from = pixels->data();
        char* to = picture.bgra.data();
        for (std::uint64_t i = 0; i < count; ++i, from += 3, to += 4) {
            // Red and blue change places because the picture is stored as BGRA; alpha is set to
            // opaque.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = static_cast<char>(0xff);
        }
        return picture;
    }
    if (width != 0 && pixels->size() == count * 4) return picture_from_rgba(width, height, *pixels);
    return std::nullopt;
}

// ---- channels

base::Result<Channel> open_channel(std::uint16_t port, std::optional<std::string> token) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(system_error("making a socket"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // The error is built before close(), which could overwrite errno.
        auto error = system_error("connect");
        ::close(fd);
        return std::unexpected(std::move(error).context(fmt::format("connecting to the emulator on port {}", port)));
    }
    int one = 1;
    // Sends small frames at once instead of holding them back to be merged, which matters for
    // touches and keys.
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0) {
        auto error = system_error("setting TCP_NODELAY");
        ::close(fd);
        return std::unexpected(std::move(error));
    }
    std::string opening = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    // Setting 4 is the initial stream window, raised to 0x7fffffff. The connection's window starts
    // at 65535 and can only be raised by WINDOW_UPDATE: 65535 + 0x7fff0000 = 0x7fffffff, the
    // largest allowed.
    opening += frame_bytes(SETTINGS, 0, 0, std::string("\x00\x04\x7f\xff\xff\xff", 6));
    opening += frame_bytes(WINDOW_UPDATE, 0, 0, std::string("\x7f\xff\x00\x00", 4));
    if (!write_all(fd, opening)) {
        auto error = system_error("writing to the emulator");
        ::close(fd);
        return std::unexpected(std::move(error));
    }
    // From here the connection owns the descriptor, so the paths above must close it themselves
    // and the code below must not.
    auto connection = std::make_shared<Connection>(fd, fmt::format("127.0.0.1:{}", port), std::move(token));
    connection->start_reader();
    return Channel{std::move(connection)};
}

class InputQueue {
public:
    InputQueue(Channel channel, std::string serial) {
        // The thread holds its own copy of the channel, so the connection lives at least until the
        // queued calls have been sent.
        m_thread = std::jthread([this, channel = std::move(channel), name = std::move(serial) + "-input"] {
            base::set_current_thread_name(name);
            while (auto item = next()) {
                // Waits for the reply before taking the next item, which keeps input in order. A
                // failure is logged and the queue goes on.
                auto sent = call(channel, item->first, item->second);
                if (!sent)
                    QM_LOG_TO("qm_devices::grpc", base::log::Level::Debug, "emulator {}: {}", item->first,
                              sent.error().with_causes());
            }
        });
    }
    // Blocks until the remaining items have been sent or have failed, each within the time limit
    // of call().
    ~InputQueue() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void push(std::string method, std::string message) {
        {
            std::lock_guard lock(m_mutex);
            m_items.emplace_back(std::move(method), std::move(message));
        }
        m_changed.notify_all();
    }

private:
    // The queued calls are sent before the thread ends.
    std::optional<std::pair<std::string, std::string>> next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_items.empty() || m_closed; });
        // Empty here means closed, since the wait ends for no other reason; while items remain
        // they are still handed out after closing.
        if (m_items.empty()) return std::nullopt;
        auto item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<std::string, std::string>> m_items;
    bool m_closed = false;
    std::jthread m_thread;
};

// Returns without waiting for the emulator, and does nothing when there is no input queue.
void EmulatorGrpc::send_input(std::string method, std::string message) const {
    if (input) input->push(std::move(method), std::move(message));
}

EmulatorGrpc with_input(Channel channel, std::string_view serial) {
    auto input = std::make_shared<InputQueue>(channel, std::string(serial));
    return EmulatorGrpc{std::move(channel), std::move(input)};
}

base::Result<EmulatorGrpc> connect(std::string_view serial) {
    std::uint16_t console = QM_TRY(console_port(serial));
    auto endpoint = find_endpoint(console, endpoint_folders());
    if (!endpoint) return base::fail("the emulator did not publish a gRPC endpoint");
    Channel channel = QM_TRY(open_channel(endpoint->port, endpoint->token));
    EmulatorGrpc emulator = with_input(std::move(channel), serial);
    // Opening the channel proves only that something accepts connections; this call also tries the
    // token and the service itself.
    auto probe = get_screenshot(emulator.channel, 64, 64);
    if (!probe)
        return std::unexpected(std::move(probe).error().context("the emulator's gRPC endpoint refused Quillmarch"));
    return emulator;
}

base::Result<std::shared_ptr<CallQueue>> start_call(const Channel& channel, std::string_view method,
                                                    std::string_view message) {
    return channel.connection->start_call(method, message);
}

base::Result<std::string> call(const Channel& channel, std::string_view method, std::string_view message,
                               std::chrono::milliseconds limit) {
    auto queue = QM_TRY(start_call(channel, method, message));
    bool timed_out = false;
    auto reply = queue->pop(limit, &timed_out);
    std::string path = std::string(service_path) + "/" + std::string(method);
    // A timeout means the stream was still open with no message. An end without a message is
    // reported as a refusal, which also covers a connection that closed meanwhile.
    if (timed_out) return base::fail("the emulator did not answer " + path);
    if (!reply) return base::fail("the emulator refused " + path);
    return std::move(*reply);
}

base::Result<Picture> get_screenshot(const Channel& channel, std::uint32_t width, std::uint32_t height) {
    std::string reply = QM_TRY(call(channel, "getScreenshot", image_request(width, height)));
    // Skips the 5-byte gRPC prefix that messages keep in the queue.
    auto picture = reply.size() >= 5 ? decode_image(std::string_view(reply).substr(5)) : std::nullopt;
    if (!picture) return base::fail("unexpected screenshot reply");
    return std::move(*picture);
}

// The caller pops one reply per picture, each still with its 5-byte prefix, until the queue
// reports the end.
base::Result<std::shared_ptr<CallQueue>> stream_screenshots(const Channel& channel, std::uint32_t width,
                                                            std::uint32_t height) {
    return start_call(channel, "streamScreenshot", image_request(width, height));
}

void shutdown(const Channel& channel) {
    if (channel.connection) channel.connection->shutdown();
}

}  // namespace devices::grpc
