#pragma once

// The screen server that the program pushes to a device and starts with the
// device's app_process: its launch over adb, its three side channels (its
// output, the device's messages, our control messages) and the control
// messages that carry input to it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "devices/adb.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "runtime/channel.h"

namespace devices::scrcpy {

inline constexpr std::string_view server_version = "5.0.1";
inline constexpr std::string_view device_jar_path = "/data/local/tmp/quillmarch-scrcpy-server.jar";

// The archive this build holds, if it was built with one.
std::optional<std::string_view> embedded_archive();
inline constexpr std::string_view no_archive_message = "This build holds no screen server.";

struct VideoOptions {
    std::uint32_t max_size = 0;
    std::uint32_t bit_rate = 0;
    std::uint32_t max_fps = 0;
    std::uint32_t alignment = 0;
    std::optional<std::string> encoder;
    friend bool operator==(const VideoOptions&, const VideoOptions&) = default;
};
// The form log lines show: VideoOptions { max_size: 854, ... encoder: None }.
std::string debug_text(const VideoOptions& options);

// The device shell's command line that waits for the pushed archive and
// starts the server with `options`.
std::string start_script(const VideoOptions& options, std::uint32_t connection_id, std::size_t archive_size);

// What the server said last; shared by its log thread and whoever needs the
// server's reason for failing.
class ServerLog {
public:
    // Files one line of the server's output.
    void file_line(std::string_view line);
    // The first "ERROR:" line, else the last line, cut to 240 characters.
    std::string reason_text() const;
    // As reason_text, after a moment for the last lines to arrive.
    std::string reason() const;
    std::optional<std::string> encoder() const;

private:
    mutable std::mutex m_mutex;
    std::string m_last_line;
    std::optional<std::string> m_first_error;
    std::optional<std::string> m_encoder;
};

// Lines of a byte stream, invalid UTF-8 replaced; the line feed and a
// carriage return before it removed; the last line needs no line feed.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}
    std::optional<std::string> next();

private:
    int m_fd;
    std::string m_buffer;
    std::size_t m_start = 0;
    bool m_ended = false;
};

// The body of "scrcpy-log".
void read_server_log(std::string serial, std::shared_ptr<ServerLog> log, platform::UniqueFd output);
// The body of "scrcpy-clipboard": texts the device put on its clipboard.
void read_device_messages(platform::UniqueFd connection, runtime::Sender<std::string> clipboard);
// The body of "scrcpy-control": writes each message whole, in order.
void write_control(runtime::Receiver<std::string> messages, platform::UniqueFd connection);

// A running server: stopping it kills the device shell that carries it,
// which ends its video, and removes the port forward.
class ScreenServer {
public:
    ScreenServer(std::filesystem::path adb, DeviceSerial serial, platform::UniqueFd video_duplicate,
                 std::shared_ptr<ServerLog> log, std::shared_ptr<platform::ChildProcess> process, std::uint16_t port);
    ~ScreenServer();
    ScreenServer(const ScreenServer&) = delete;
    ScreenServer& operator=(const ScreenServer&) = delete;

    // Acts once, from whichever thread comes first.
    void stop();
    const std::shared_ptr<ServerLog>& log() const { return m_log; }
    std::uint16_t port() const { return m_port; }

private:
    std::filesystem::path m_adb;
    DeviceSerial m_serial;
    platform::UniqueFd m_video_duplicate;
    std::shared_ptr<ServerLog> m_log;
    std::mutex m_process_mutex;
    std::shared_ptr<platform::ChildProcess> m_process;
    std::uint16_t m_port;
    std::atomic<bool> m_stopped{false};
};

// The threads of a server's side channels. Going, they stop the server, which
// ends its output; the control thread ends once the last control sender has
// gone and shuts the control connection, which ends the clipboard thread;
// then all three are joined.
struct ServerThreads {
    ServerThreads() = default;
    ServerThreads(ServerThreads&&) noexcept = default;
    ServerThreads& operator=(ServerThreads&&) noexcept = default;
    ~ServerThreads();

    std::shared_ptr<ScreenServer> server;
    std::jthread log;
    std::jthread control;
    std::jthread clipboard;
};

struct ScreenConnection {
    // First, so that it goes last, once the control sender has gone.
    ServerThreads threads;
    runtime::Sender<std::string> control;
    // Positioned after the codec id.
    platform::UniqueFd video;
    std::shared_ptr<ScreenServer> server;
};

// Where the launch keeps the device shell from its start, so that a stop
// of the screen reaches a launch still pushing or waiting.
struct LaunchSlot {
    std::mutex mutex;
    std::shared_ptr<platform::ChildProcess> process;
};

class Launcher {
public:
    // None: this build holds no archive, and every launch fails at once.
    explicit Launcher(std::optional<std::string> archive) : m_archive(std::move(archive)) {}
    static Launcher embedded();

    // Blocks for the adb commands and up to 40 seconds of waiting.
    base::Result<ScreenConnection> launch(const std::filesystem::path& adb, const DeviceSerial& serial,
                                          const VideoOptions& options, runtime::Sender<std::string> clipboard,
                                          LaunchSlot* slot = nullptr) const;

private:
    std::optional<std::string> m_archive;
};

// ---- control messages, program to server; positions in picture pixels

struct Position {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};
enum class KeyAction : std::uint8_t { Down = 0, Up = 1 };
enum class TouchAction : std::uint8_t { Down = 0, Up = 1, Move = 2 };

std::string keycode_message(KeyAction action, std::uint32_t code);
std::string text_message(std::string_view text);
std::string touch_message(TouchAction action, Position position);
// dx, dy as the wheel gives them.
std::string scroll_message(Position position, float dx, float dy);
std::string back_message(KeyAction action);
std::string get_clipboard_message(bool cut);
std::string set_clipboard_message(std::string_view text);

// The server's longest typed text, and the longest clipboard text it takes.
inline constexpr std::size_t text_limit = 300;
inline constexpr std::size_t clipboard_limit = 262130;

}  // namespace devices::scrcpy
