#pragma once

// The UI side of one device's mirrored screen: it starts the device's screen
// thread, hands the newest picture to its subscribers at most every 33 ms,
// and carries the user's input back to the device, through the screen
// server's control connection while one runs, else through a long-lived adb
// shell running the device's `input` command.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "devices/adb.h"
#include "devices/h264_decoder.h"
#include "devices/mirror_run.h"
#include "runtime/app.h"
#include "runtime/entity.h"
#include "runtime/subscription.h"
#include "runtime/task.h"

namespace devices::screen {

namespace screen_event {
struct Frame {
    std::shared_ptr<const h264::Picture> picture;
};
// Shown in place of a picture: why the screen gave up.
struct Status {
    std::string text;
};
// A text the device put on its clipboard.
struct Clipboard {
    std::string text;
};
}  // namespace screen_event
using ScreenEvent = std::variant<screen_event::Frame, screen_event::Status, screen_event::Clipboard>;

struct PointerInput {
    enum class Kind : std::int32_t { Press = 0, Release = 1, Move = 2, Wheel = 3 };
    Kind kind = Kind::Move;
    float wheel_dx = 0, wheel_dy = 0;
    // In pixels of the shown picture.
    float x = 0, y = 0;
};
struct KeyInput {
    // The UI's lower-case key name: "enter", "backspace", "a".
    std::string key;
    std::optional<std::string> text;
};
enum class NavButton : std::uint8_t { Back = 0, Home = 1, RecentApps = 2 };

// Picture pixels to device pixels, for the paths that take device pixels.
struct DeviceMapping {
    float x = 0, y = 0;
    // Device pixels per picture pixel, vertically (for the wheel).
    float y_scale = 1;
    // The area a gesture stays in.
    std::uint32_t box_width = 0, box_height = 0;
};
DeviceMapping map_to_device(float x, float y, std::uint32_t picture_width, std::uint32_t picture_height,
                            std::optional<DisplaySize> display);
std::int32_t saturating_i32(float value);

// The shell path's reading of one press and release.
std::string shell_gesture(float x0, float y0, float x1, float y1, std::chrono::steady_clock::duration held);

class InputShell;
struct EmulatorWheel;

class DeviceScreen {
public:
    using Cx = runtime::Context<DeviceScreen>;

    static runtime::Entity<DeviceScreen> create(runtime::App& app, DeviceSerial serial, std::filesystem::path adb,
                                                StreamQuality quality,
                                                std::shared_ptr<const scrcpy::Launcher> launcher);
    DeviceScreen() = default;
    DeviceScreen(DeviceScreen&&) noexcept;
    DeviceScreen& operator=(DeviceScreen&&) noexcept;
    ~DeviceScreen();

    // Ends everything the screen runs on its device.
    void stop_streams();

    void send_pointer(PointerInput input);
    void send_key(const KeyInput& input);
    void press_nav(NavButton button);
    void type_text(std::string_view text);
    void paste_text(std::string_view text);
    void request_clipboard(bool cut);

    const DeviceSerial& serial() const { return m_serial; }
    StreamQuality quality() const { return m_quality; }
    // 0 nothing yet, 1 decoded video, 2 raw frames, 3 snapshots.
    std::uint8_t video_mode() const;
    std::optional<std::string> no_video_reason() const;
    bool has_control_link() const;
    std::uint32_t picture_width() const { return m_picture_width; }
    std::uint32_t picture_height() const { return m_picture_height; }
    std::optional<DisplaySize> display_size() const { return m_display; }
    // The shell path's delivery; starts the input shell when none runs.
    void run_shell_command(std::string line);

    // Input goes over the emulator's own channel while it has one.
    bool has_emulator() const { return m_emulator.has_value(); }
    // What the screen's thread shares; it outlives the screen while the
    // thread ends.
    const std::shared_ptr<ScreenCells>& cells() const { return m_cells; }

    // The screen task's hand-offs, inside an update of the model.
    void apply_probe(std::optional<DisplaySize> size, std::optional<grpc::EmulatorGrpc> emulator = std::nullopt);
    void show_frame(std::shared_ptr<const h264::Picture> picture, Cx& cx);
    void show_status(std::string text, Cx& cx);

private:
    std::optional<runtime::Sender<std::string>> control_sender() const;
    void send_control(std::string message) const;
    scrcpy::Position server_position(float x, float y) const;
    void shell_wheel(float x, float y, float dy);
    void emulator_wheel(float x, float y, float dy);
    void start_feed(MirrorRun run, std::optional<DisplaySize> size, std::shared_ptr<FrameSink> sink);

    DeviceSerial m_serial;
    std::filesystem::path m_adb;
    StreamQuality m_quality = 1;
    std::shared_ptr<ScreenCells> m_cells;
    std::uint32_t m_picture_width = 0, m_picture_height = 0;
    std::optional<DisplaySize> m_display;
    std::optional<grpc::EmulatorGrpc> m_emulator;
    // The emulator's wheel gestures, played by a thread of their own.
    std::shared_ptr<EmulatorWheel> m_wheel;
    std::jthread m_wheel_thread;
    // The screen thread; the screen's end stops it and has it joined on the
    // background pool, never on the window's thread.
    std::jthread m_feed;
    std::optional<runtime::BackgroundExecutor> m_pool;
    struct Touch {
        float x0, y0, x1, y1;
        std::chrono::steady_clock::time_point start;
    };
    std::optional<Touch> m_touch;
    std::shared_ptr<InputShell> m_shell;
    runtime::Task<void> m_frames;
    runtime::Task<void> m_clipboard;
    runtime::Subscription m_quit;
};

// What `screen::probe_device` found: the display size, if the device said.
std::optional<DisplaySize> probe_device(const std::filesystem::path& adb, const DeviceSerial& serial);
// An emulator's gRPC channel, given a few seconds while its service comes
// up; none for another device, or when the emulator publishes no endpoint.
std::optional<grpc::EmulatorGrpc> connect_emulator(const DeviceSerial& serial,
                                                   std::chrono::milliseconds pause = std::chrono::seconds(1));

}  // namespace devices::screen
