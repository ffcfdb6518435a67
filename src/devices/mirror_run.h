#pragma once

// The mirroring run of one device: which way pictures come (the screen
// server with falling option sets, the device's own recorder, raw frames
// without a decoder, snapshots at the last), and the cells that the run's
// thread shares with the screen on the UI thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/adb.h"
#include "devices/grpc.h"
#include "devices/h264_decoder.h"
#include "devices/scrcpy.h"
#include "devices/video_reader.h"
#include "devices/video_stream.h"
#include "platform/process.h"
#include "runtime/channel.h"

namespace devices::screen {

// 0 low, 1 medium, 2 high, 3 full.
using StreamQuality = std::uint8_t;
StreamQuality parse_stream_quality(std::string_view text);
std::string_view stream_quality_text(StreamQuality quality);

// What the video mode byte says the screen shows.
inline constexpr std::uint8_t raw_video = 2;
inline constexpr std::uint8_t snapshot_video = 3;

// The screen server's control sender as input finds it.
struct ControlLink {
    runtime::Sender<std::string> sender;
    std::shared_ptr<scrcpy::ScreenServer> server;
};

// Everything the screen's thread and the UI side both touch; each slot is
// locked only to put a value in or take it out.
struct ScreenCells {
    std::atomic<bool> stop{false};
    std::mutex recorder_mutex;
    std::shared_ptr<platform::ChildProcess> recorder;
    std::mutex control_mutex;
    std::optional<ControlLink> control;
    scrcpy::LaunchSlot launch;
    std::atomic<std::uint8_t> video_mode{0};
    std::mutex reason_mutex;
    std::optional<std::string> reason;
    // Set by the screen thread as its last act.
    std::atomic<bool> feed_ended{false};
};

// The device's display in its natural orientation, when the probe read it.
struct DisplaySize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

struct MirrorRun {
    std::filesystem::path adb;
    DeviceSerial serial;
    StreamQuality quality = 1;
    std::shared_ptr<ScreenCells> cells;
    std::shared_ptr<const scrcpy::Launcher> launcher;
    runtime::Sender<std::string> clipboard;
    // An emulator whose own screenshot stream shows its screen.
    std::optional<grpc::EmulatorGrpc> emulator = std::nullopt;
};

bool is_network_device(std::string_view serial);
scrcpy::VideoOptions first_options(StreamQuality quality, std::optional<DisplaySize> size, bool network);
std::vector<scrcpy::VideoOptions> fallback_options(const scrcpy::VideoOptions& first);
void set_no_video_reason(ScreenCells& cells, std::string text);
std::optional<std::string> no_video_reason(ScreenCells& cells);

// Stops everything the run started on the device: the stop flag, the
// recorder, the screen server and a launch still under way.
void stop_device_side(ScreenCells& cells);

// One screen-server connection from launch to its end.
VideoEnd read_video(const MirrorRun& run, const scrcpy::VideoOptions& options, bool first_picture_deadline,
                    h264::Decoder& decoder, FrameSink& sink);

struct RecorderSize {
    std::uint32_t width = 0, height = 0;
    std::uint32_t bit_rate = 0;
    friend bool operator==(const RecorderSize&, const RecorderSize&) = default;
};
// The size and bit rate asked of the recorder for the display as it stands.
RecorderSize recorder_size(StreamQuality quality, std::optional<DisplaySize> natural, bool turned, bool network);
// The display's rotation 0..3, when the device says.
std::optional<std::uint8_t> current_rotation(const std::filesystem::path& adb, const DeviceSerial& serial);
std::optional<std::uint8_t> parse_rotation(std::string_view output);

// The device's own recorder in H.264; false when it gives no video.
bool record_h264(const MirrorRun& run, std::optional<DisplaySize> size, h264::Decoder& decoder, FrameSink& sink);

// The raw-frame size asked of the recorder when there is no decoder.
DisplaySize raw_frame_size(StreamQuality quality, std::optional<DisplaySize> size, bool network);
struct RawFrameHeader {
    std::uint32_t length = 0, width = 0, height = 0, stride = 0;
};
// None for a record that cannot be valid.
std::optional<RawFrameHeader> parse_raw_frame_header(std::string_view twenty_bytes);
h264::Picture bgra_from_rgb_rows(const char* rows, const RawFrameHeader& header);
bool record_raw_frames(const MirrorRun& run, std::optional<DisplaySize> size, FrameSink& sink);

// True when stopped or the screen is gone; false when no stream can be had.
bool run_mirroring(const MirrorRun& run, std::optional<DisplaySize> size, FrameSink& sink);

// The body of the screen thread "screen-SERIAL": mirroring, else snapshots.
void run_screen_feed(MirrorRun run, std::optional<DisplaySize> size, std::shared_ptr<FrameSink> sink);

}  // namespace devices::screen
