#pragma once

// The emulator's control service over our own small HTTP/2 client: one
// plain-text connection per channel, a reader thread "emulator-grpc" that
// hands each reply message to the call waiting for it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "devices/commands.h"

namespace devices::grpc {

inline constexpr std::string_view service_path = "/android.emulation.control.EmulatorController";

struct GrpcEndpoint {
    std::uint16_t port = 0;
    std::optional<std::string> token;
};

// ---- pure pieces

std::optional<std::string> ini_value(std::string_view text, std::string_view key);
std::optional<std::uint16_t> read_port(std::string_view text);
base::Result<std::uint16_t> console_port(std::string_view serial);
// The folders emulators publish their endpoints in, in the order searched.
std::vector<std::filesystem::path> endpoint_folders();
std::optional<GrpcEndpoint> find_endpoint(std::uint16_t console_port,
                                          const std::vector<std::filesystem::path>& folders);
std::string frame_bytes(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload);
void put_string(std::string& block, std::string_view text);
std::string header_block(std::string_view path, std::string_view authority, const std::optional<std::string>& token);
void put_varint(std::string& out, std::uint64_t value);
std::string image_request(std::uint32_t width, std::uint32_t height);
// The control service's input messages; a field whose value is 0 is left
// out, and a negative number takes the ten-byte form.
std::string key_press_message(std::string_view key);
std::string key_text_message(std::string_view text);
std::string touch_message(std::int32_t x, std::int32_t y, bool pressed);

struct Field {
    std::uint32_t number = 0;
    std::optional<std::uint64_t> value;  // varint fields
    std::string_view bytes;              // length-delimited fields
};
std::vector<Field> parse_fields(std::string_view message);
std::optional<Picture> decode_image(std::string_view message);

// ---- the connection

// What the calls of one stream receive: whole messages with their 5-byte
// prefix, then the end.
class CallQueue {
public:
    void push(std::string message);
    void end();
    // The next message, or none once the stream ended; waits at most `limit`.
    // `timed_out` tells the two apart.
    std::optional<std::string> pop(std::chrono::milliseconds limit, bool* timed_out = nullptr);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_items;
    bool m_ended = false;
};

class Connection;

// One channel; copies share the connection. The last copy shuts it down,
// which wakes its reader, so no thread outlives the channel's users.
struct Channel {
    std::shared_ptr<Connection> connection;
};

// The queue of an emulator's key and touch calls, sent one after another by
// the thread named by the serial and "-input"; it ends with the queue.
class InputQueue;

// An emulator's channel with its input queue; copies share both.
struct EmulatorGrpc {
    Channel channel;
    std::shared_ptr<InputQueue> input;
    // Queues one call ("sendKey", "sendTouch") of the control service.
    void send_input(std::string method, std::string message) const;
};

// Opens a channel to 127.0.0.1:PORT and writes the opening sequence.
base::Result<Channel> open_channel(std::uint16_t port, std::optional<std::string> token);
// Starts the input thread of a channel.
EmulatorGrpc with_input(Channel channel, std::string_view serial);
// Opens the channel of the emulator named by its serial and proves it with
// a tiny screenshot.
base::Result<EmulatorGrpc> connect(std::string_view serial);
base::Result<std::shared_ptr<CallQueue>> start_call(const Channel& channel, std::string_view method,
                                                    std::string_view message);
// The first reply message, prefix included, within the limit.
base::Result<std::string> call(const Channel& channel, std::string_view method, std::string_view message,
                               std::chrono::milliseconds limit = std::chrono::seconds(30));
base::Result<Picture> get_screenshot(const Channel& channel, std::uint32_t width, std::uint32_t height);
base::Result<std::shared_ptr<CallQueue>> stream_screenshots(const Channel& channel, std::uint32_t width,
                                                            std::uint32_t height);
// Ends the connection: the reader wakes and ends every open call.
void shutdown(const Channel& channel);

}  // namespace devices::grpc
