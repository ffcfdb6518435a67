/*
 * Feeds one device's screen into a FrameSink until it is told to stop or the sink refuses a
 * picture. run_screen_feed picks the source: an emulator's screenshot stream, or else
 * run_mirroring, which tries the screen server with several option sets, then the device's H.264
 * recorder, or raw frames where no decoder exists. In these steps true means the run is over and
 * false sends run_screen_feed on to single snapshots. The shared state is run.cells: a stop flag,
 * plus process and server handles behind mutexes, which stop_device_side takes out and ends so
 * that a blocked read returns.
 */
#include "devices/mirror_run.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "base/utf8.h"
#include "devices/commands.h"
#include "devices/h264_units.h"
#include "platform/environment.h"

namespace devices::screen {

namespace {

constexpr std::string_view log_target = "qm_devices::screen";
using clock = std::chrono::steady_clock;

#define SCREEN_LOG(...) QM_LOG_TO(log_target, base::log::Level::Info, __VA_ARGS__)

// A whole pixel count: fraction dropped, negative as 0, saturating.
std::uint32_t whole(double value) {
    // Written as a negated comparison so that NaN also gives 0; casting NaN or an out-of-range
    // double to an integer would be undefined.
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

// Scaled down, never up, to fit the box. The side that limits the scale is
// the box's own, so it comes out whole and not a rounding below.
DisplaySize fit_inside(DisplaySize size, DisplaySize box) {
    // A zero side counts as 1 so that the divisions below stay defined.
    const double w = std::max(size.width, 1u), h = std::max(size.height, 1u);
    if (box.width >= w && box.height >= h) return size;
    // Cross-multiplied comparison of the two scales. For 1080x2400 in a 720x1280 box, 720*2400 is
    // more than 1280*1080, so the height limits and the result is 576x1280.
    if (double(box.width) * h <= double(box.height) * w) return {box.width, whole(h * box.width / w)};
    return {whole(w * box.height / h), box.height};
}

bool stopped(const MirrorRun& run) { return run.cells->stop.load(std::memory_order_relaxed); }

// Waits in short steps so that a stop is seen within a tenth of a second.
bool sleep_unless_stopped(const MirrorRun& run, std::chrono::milliseconds total) {
    // A steady clock deadline, so changes of the wall clock neither lengthen nor cut the wait. The
    // result is true if the whole time passed without a stop.
    const auto end = clock::now() + total;
    while (clock::now() < end) {
        if (stopped(run)) return false;
        std::this_thread::sleep_for(std::min<clock::duration>(std::chrono::milliseconds(100), end - clock::now()));
    }
    return !stopped(run);
}

// Runs screenrecord through adb with its output on a pipe. exec-out passes the bytes through
// unchanged, which binary video needs, and stderr is dropped so that adb's messages don't mix with
// it.
base::Result<std::shared_ptr<platform::ChildProcess>> start_recorder(const MirrorRun& run,
                                                                     std::vector<std::string> arguments) {
    platform::ProcessSpec spec;
    spec.program = run.adb;
    spec.arguments = {"-s", run.serial, "exec-out", "screenrecord"};
    spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Piped;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return std::unexpected(child.error());
    return std::make_shared<platform::ChildProcess>(std::move(*child));
}

// Puts the recorder where stop_device_side can kill it. Callers check the stop flag after parking
// and before they wait for output: a stop that came too early to find the child has already set
// the flag.
void park_recorder(const MirrorRun& run, std::shared_ptr<platform::ChildProcess> child) {
    std::lock_guard lock(run.cells->recorder_mutex);
    run.cells->recorder = std::move(child);
}

// Takes the handle out under the lock and kills after releasing it. If stop_device_side took it
// first, the cell is empty and nothing happens here.
void end_recorder(const MirrorRun& run) {
    std::shared_ptr<platform::ChildProcess> child;
    {
        std::lock_guard lock(run.cells->recorder_mutex);
        child = std::move(run.cells->recorder);
    }
    if (child) (void)child->kill_group();
}

}  // namespace

// The levels run from 0 (low) to 3 (full). Unknown or empty text becomes 1, medium, and
// stream_quality_text likewise writes any other number as medium.
StreamQuality parse_stream_quality(std::string_view text) {
    if (text == "low") return 0;
    if (text == "high") return 2;
    if (text == "full") return 3;
    return 1;
}

std::string_view stream_quality_text(StreamQuality quality) {
    switch (quality) {
        case 0:
            return "low";
        case 2:
            return "high";
        case 3:
            return "full";
        default:
            return "medium";
    }
}

// A network serial is either an mDNS service name or a host:port pair. Callers use the answer to
// ask for less data: half the bit rate for video, a smaller box for raw frames.
bool is_network_device(std::string_view serial) {
    if (serial.find("._adb-tls-connect.") != std::string_view::npos) return true;
    return serial.find(':') != std::string_view::npos && !serial.starts_with("emulator-");
}

// The preferred settings for the screen server, starting from medium and adjusted by level. The
// result is also the base from which fallback_options derives its more modest sets.
scrcpy::VideoOptions first_options(StreamQuality quality, std::optional<DisplaySize> size, bool network) {
    scrcpy::VideoOptions o{.max_size = 1280, .bit_rate = 8'000'000, .max_fps = 60, .alignment = 8, .encoder = {}};
    switch (quality) {
        case 0:
            o.max_size = 854, o.bit_rate = 3'000'000;
            break;
        case 2:
            o.max_size = 1920, o.bit_rate = 12'000'000;
            break;
        case 3:
            o.bit_rate = 16'000'000;
            // The product is taken in 64 bits so that it can't wrap. A 2160x3840 screen has
            // 8,294,400 pixels and is capped at 2560, while 1440x3200 has 4,608,000 and is sent
            // uncapped, as is a screen of unknown size.
            if (size && std::uint64_t{size->width} * size->height >= 7'000'001) {
                o.max_size = 2560;
            } else {
                o.max_size = 0;
                o.alignment = 1;
            }
            break;
        default:
            break;
    }
    if (network) o.bit_rate >>= 1;
    return o;
}

// The sets are ordered from best to most modest, and run_mirroring tries them in this order. The
// last two name Android's software encoders, for devices whose default encoder gives no usable
// stream.
std::vector<scrcpy::VideoOptions> fallback_options(const scrcpy::VideoOptions& first) {
    // A max_size of 0 means no cap, so a plain minimum would keep it uncapped; it is turned into
    // 1024 first. The other limits only lower what was asked: low quality over the network stays
    // at 854 and 1,500,000 bits.
    scrcpy::VideoOptions plain{.max_size = first.max_size == 0 ? 1024u : std::min(first.max_size, 1024u),
                               .bit_rate = std::min(first.bit_rate, 4'000'000u),
                               .max_fps = std::min(first.max_fps, 30u),
                               .alignment = 16,
                               .encoder = {}};
    auto software = [&](std::string name) {
        auto o = plain;
        o.encoder = std::move(name);
        o.bit_rate = std::min(first.bit_rate, 2'000'000u);
        return o;
    };
    return {first, plain, software("c2.android.avc.encoder"), software("OMX.google.h264.encoder")};
}

// An empty text clears the reason, so a stored reason is never an empty string.
void set_no_video_reason(ScreenCells& cells, std::string text) {
    std::lock_guard lock(cells.reason_mutex);
    if (text.empty())
        cells.reason.reset();
    else
        cells.reason = std::move(text);
}

std::optional<std::string> no_video_reason(ScreenCells& cells) {
    std::lock_guard lock(cells.reason_mutex);
    return cells.reason;
}

void stop_device_side(ScreenCells& cells) {
    // The flag goes up before anything is killed. The feed then finds it set when its read or
    // launch breaks off, and reports a stop and not a failure.
    cells.stop.store(true, std::memory_order_relaxed);
    std::shared_ptr<platform::ChildProcess> recorder, launching;
    std::optional<ControlLink> link;
    {
        std::lock_guard lock(cells.recorder_mutex);
        recorder = std::move(cells.recorder);
    }
    {
        std::lock_guard lock(cells.launch.mutex);
        launching = std::move(cells.launch.process);
    }
    {
        std::lock_guard lock(cells.control_mutex);
        link = std::move(cells.control);
        // A moved-from optional still counts as holding a value, so it is emptied explicitly. The
        // kills and the server's stop come after the locks are released, so the feed isn't kept
        // waiting on a mutex meanwhile.
        cells.control.reset();
    }
    if (recorder) (void)recorder->kill_group();
    if (launching) (void)launching->kill_group();
    if (link) link->server->stop();
}

// ---- the screen server's road

VideoEnd read_video(const MirrorRun& run, const scrcpy::VideoOptions& options, bool first_picture_deadline,
                    h264::Decoder& decoder, FrameSink& sink) {
    // One full session with the screen server: launch, publish the control link, read packets
    // until the stream ends, withdraw the link. The launch gets the cell for its process so that a
    // stop can interrupt it too.
    auto launched = run.launcher->launch(run.adb, run.serial, options, run.clipboard, &run.cells->launch);
    {
        // The launch is over whether it worked or not, so its process must no longer be offered to
        // stop_device_side.
        std::lock_guard lock(run.cells->launch.mutex);
        run.cells->launch.process.reset();
    }
    if (!launched) {
        // A stop kills the launch's children, which is not the server's failure.
        if (stopped(run)) return {VideoEnd::Kind::Stopped, {}};
        return {VideoEnd::Kind::Failed, launched.error().with_causes()};
    }
    auto server = launched->server;
    {
        // The link is published before the stop flag is checked again. In that order a stop either
        // finds the server in the cell or is noticed by the check; the other way round one could
        // slip between the two.
        std::lock_guard lock(run.cells->control_mutex);
        run.cells->control = ControlLink{launched->control, server};
    }
    // A stop that came during the launch found no server to stop yet.
    if (stopped(run)) server->stop();
    auto control = launched->control;
    // The connection borrows the video descriptor, so launched must outlive read_packets. The
    // callbacks carry their own copies of the control and the log.
    const VideoConnection connection{
        .video_fd = launched->video.get(),
        .send_control = [control](std::string message) mutable { (void)control.send(std::move(message)); },
        .reason_text = [log = server->log()] { return log->reason_text(); },
        .encoder = [log = server->log()] { return log->encoder(); },
    };
    const VideoLoop loop{.serial = run.serial,
                         .options_text = scrcpy::debug_text(options),
                         .first_picture_deadline = first_picture_deadline};
    VideoEnd end = read_packets(connection, loop, decoder, sink, run.cells->stop, run.cells->video_mode);
    {
        std::lock_guard lock(run.cells->control_mutex);
        run.cells->control.reset();
    }
    server.reset();
    launched->server.reset();
    // Stopping the server also ends the stream, which read_packets may report as an ordinary end
    // or a failure. The flag decides, so that callers don't go on to another attempt.
    if (stopped(run)) end = {VideoEnd::Kind::Stopped, {}};
    return end;
}

// ---- the device's own recorder in H.264

RecorderSize recorder_size(StreamQuality quality, std::optional<DisplaySize> natural, bool turned, bool network) {
    // An unknown size is treated as a 720x1280 phone. It never counts as large, since that needs a
    // measured size.
    DisplaySize device = natural.value_or(DisplaySize{720, 1280});
    const bool large = natural && std::uint64_t{natural->width} * natural->height >= 7'000'001;
    // The natural size is that of the unrotated device, so a quarter turn swaps its sides.
    DisplaySize display = turned ? DisplaySize{device.height, device.width} : device;
    DisplaySize box{720, 1280};
    std::uint32_t rate = 8'000'000;
    switch (quality) {
        case 0:
            box = {480, 854}, rate = 3'000'000;
            break;
        case 2:
            box = {1080, 1920}, rate = 12'000'000;
            break;
        case 3:
            rate = 16'000'000;
            box = large ? DisplaySize{1440, 2560}
                        : DisplaySize{std::min(device.width, device.height), std::max(device.width, device.height)};
            break;
        default:
            break;
    }
    // The full level's small box keeps its shape whatever the orientation;
    // the others turn with the display.
    const bool keep_box = quality == 3 && !large;
    // A turned 1080x2400 device at the high level gets the box 1920x1080. At the full level the
    // box stays 1080x2400, so the 2400x1080 display is fitted to 1080x486 and asked for as
    // 1072x480.
    if (!keep_box && display.width > display.height) std::swap(box.width, box.height);
    if (network) rate >>= 1;
    const DisplaySize fitted = fit_inside(display, box);
    // Both sides are rounded down to a multiple of 16, and never below 16: 1080 becomes 1072.
    auto sixteen = [](std::uint32_t v) { return std::max(v / 16 * 16, 16u); };
    return {sixteen(fitted.width), sixteen(fitted.height), rate};
}

std::optional<std::uint8_t> parse_rotation(std::string_view output) {
    output = base::trim_unicode_space(output);
    constexpr std::string_view prefix = "mCurrentOrientation=";
    if (output.size() <= 19 || !output.starts_with(prefix)) return std::nullopt;
    // The bare prefix without a digit passes the length check above; its empty rest is refused
    // below.
    std::string_view rest = output.substr(prefix.size());
    // from_chars doesn't accept a leading plus sign, so it is removed here.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The whole rest must be one number from 0 to 3, in quarter turns; trailing text makes the
    // answer unknown rather than partly read.
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || value >= 4) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Asks the device through adb and waits for the answer. Empty if the command fails or its first
// match can't be parsed, which callers take as unknown and not as upright.
std::optional<std::uint8_t> current_rotation(const std::filesystem::path& adb, const DeviceSerial& serial) {
    auto out =
        adb_text(adb, serial, {"shell", "dumpsys display 2>/dev/null | grep -m1 -o 'mCurrentOrientation=[0-9]'"});
    if (!out) return std::nullopt;
    return parse_rotation(*out);
}

// Runs screenrecord again and again, decoding its H.264 output. Each pass asks for the rotation
// anew, because a recording keeps the size it was started with. Returns true once stopped or the
// decoding reports that it can't go on, false if the first attempt at a level below full gives no
// video.
bool record_h264(const MirrorRun& run, std::optional<DisplaySize> size, h264::Decoder& decoder, FrameSink& sink) {
    enum class End { Stopped, Restart, NoVideo };
    const bool network = is_network_device(run.serial);
    StreamQuality quality = run.quality;
    bool attempt_done = false;
    // Delays after a letterbox mark at which the rotation is asked again. Several are used because
    // the device may report its new orientation late; a new mark starts the series over.
    constexpr std::array<std::chrono::milliseconds, 3> checks{
        std::chrono::milliseconds(400), std::chrono::milliseconds(2000), std::chrono::milliseconds(6000)};
    while (true) {
        const auto rotation = current_rotation(run.adb, run.serial);
        const bool turned = rotation && (*rotation % 2 == 1);
        const RecorderSize asked = recorder_size(quality, size, turned, network);
        End end = End::NoVideo;
        std::uint64_t pictures = 0, errors = 0;
        std::string first_bytes;
        auto child =
            start_recorder(run, {"--output-format=h264", "--size", fmt::format("{}x{}", asked.width, asked.height),
                                 "--bit-rate", std::to_string(asked.bit_rate), "-"});
        if (!child) {
            SCREEN_LOG("screenrecord failed to start: {}", child.error().with_causes());
        } else {
            // The pump thread owns a duplicate of the pipe's descriptor, so its reading doesn't
            // depend on the child object, and the original is closed at once.
            std::optional<platform::PipeReader> out = (*child)->take_stdout();
            platform::UniqueFd pipe(out ? ::dup(out->native_handle()) : -1);
            if (out) out->close();
            park_recorder(run, *child);
            auto chunks = std::make_shared<ChunkQueue>();
            std::jthread pump;
            try {
                pump = std::jthread(pump_output, std::move(pipe), chunks);
            } catch (const std::system_error&) {
                // Without a pump nothing would ever arrive, so the queue is closed for the loop
                // below to see an end.
                chunks->close_sending();
            }
            h264::AccessUnits units;
            LetterboxMark mark;
            unsigned checks_done = 0;
            LetterboxMark series;
            while (true) {
                if (stopped(run)) {
                    end = End::Stopped;
                    break;
                }
                // Leaves end at NoVideo: three decoding errors before any picture mean that this
                // output is no use. Once a picture has come, errors no longer end the recording
                // here.
                if (pictures == 0 && errors >= 3) break;
                if (mark != series) {
                    series = mark;
                    checks_done = 0;
                }
                if (mark && checks_done < checks.size() && clock::now() - *mark >= checks[checks_done]) {
                    ++checks_done;
                    const auto now_rotation = current_rotation(run.adb, run.serial);
                    // Any change of the reported rotation restarts the recorder, and so does a
                    // first known answer where none was had at the start. An unknown answer now
                    // changes nothing.
                    if (now_rotation && (!rotation || *now_rotation != *rotation)) {
                        end = End::Restart;
                        break;
                    }
                }
                // The end of an H.264 unit shows only when the next one begins. With a unit
                // pending, 10 ms of silence is taken as its end, so the last picture before a
                // still screen isn't held back; otherwise 250 ms bounds the wait for the stop
                // check.
                auto received = chunks->receive_for(units.pending() ? std::chrono::milliseconds(10)
                                                                    : std::chrono::milliseconds(250));
                bool alive = true;
                if (auto* chunk = std::get_if<std::string>(&received)) {
                    // The first 300 bytes are kept for the log, where they show what the recorder
                    // sent in place of video.
                    if (pictures == 0 && first_bytes.size() < 300)
                        first_bytes.append(chunk->substr(0, 300 - first_bytes.size()));
                    alive =
                        decode_units(decoder, units.push(*chunk), pictures, errors, mark, run.cells->video_mode, sink);
                } else if (std::holds_alternative<ChunkQueue::Timeout>(received)) {
                    alive = decode_units(decoder, units.finish(), pictures, errors, mark, run.cells->video_mode, sink);
                } else {
                    alive = decode_units(decoder, units.finish(), pictures, errors, mark, run.cells->video_mode, sink);
                    // screenrecord ends by itself at its time limit, so an end after pictures is
                    // normal and leads straight to a new recording.
                    if (alive) end = pictures > 0 ? End::Restart : End::NoVideo;
                }
                if (!alive) {
                    end = End::Stopped;
                    break;
                }
                if (std::holds_alternative<ChunkQueue::Ended>(received)) break;
            }
            if (end == End::NoVideo)
                SCREEN_LOG("{}: screenrecord gave no video ({} decoding failures); it began: {}", run.serial, errors,
                           base::lossy_utf8(first_bytes));
            // The order matters: killing the recorder ends the pipe and closing the queue turns
            // away further chunks, so that the pump can finish. Joining first could wait for as
            // long as the recorder runs.
            end_recorder(run);
            chunks->close_receiving();
            if (pump.joinable()) pump.join();
        }
        // True for the first attempt at the current quality. If that one gives no video, the level
        // is at fault; a later one follows a recording that worked, so it is merely repeated after
        // a second.
        const bool first = !attempt_done;
        attempt_done = true;
        if (end == End::Stopped) return true;
        if (end == End::Restart) {
            if (stopped(run)) return true;
            continue;
        }
        if (!first) {
            if (!sleep_unless_stopped(run, std::chrono::seconds(1))) return true;
            continue;
        }
        if (quality == 3) {
            SCREEN_LOG("{}: full size refused, streaming 1080p", run.serial);
            if (stopped(run)) return true;
            quality = 2;
            // The lower level gets a first attempt of its own, so if it gives no video either, the
            // function returns false instead of retrying forever.
            attempt_done = false;
            continue;
        }
        SCREEN_LOG("{}: no video stream, taking snapshots", run.serial);
        return false;
    }
}

// ---- raw frames, for a computer without an H.264 decoder

DisplaySize raw_frame_size(StreamQuality quality, std::optional<DisplaySize> size, bool network) {
    // High and full share the factor 1.5, since uncompressed frames are costly. High over the
    // network gives a box of 600x1320, in which a 1080x2400 device becomes 594x1320.
    const double factor = quality == 0 ? 0.75 : quality == 1 ? 1.0 : 1.5;
    const std::uint32_t short_side = whole((network ? 400 : 640) * factor);
    const std::uint32_t long_side = whole((network ? 880 : 1280) * factor);
    const DisplaySize device = size.value_or(DisplaySize{640, 1280});
    const bool wide = device.width > device.height;
    const DisplaySize box = wide ? DisplaySize{long_side, short_side} : DisplaySize{short_side, long_side};
    const DisplaySize fitted = fit_inside(device, box);
    // Clears the lowest bit, so 577 becomes 576, with 2 as the least.
    auto even = [](std::uint32_t v) { return (v < 3 ? 2u : v) & ~1u; };
    return {even(fitted.width), even(fitted.height)};
}

std::optional<RawFrameHeader> parse_raw_frame_header(std::string_view bytes) {
    // The header is 20 bytes: a length, then 16 bytes which that length counts along with the
    // pixels. The fields are little-endian and are put together byte by byte, whatever the
    // computer's own order; the last four bytes are not read.
    if (bytes.size() < 20) return std::nullopt;
    auto le = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    RawFrameHeader h{le(0), le(4), le(8), le(12)};
    // Checked before any arithmetic on the length: below 16 the subtraction of the header part
    // would wrap. The upper limit bounds the buffer that record_raw_frames allocates from this
    // number.
    if (h.length < 16 || h.length > 99'532'816 || h.width == 0 || h.height == 0) return std::nullopt;
    // Rows may be padded but not shorter than three bytes a pixel, and the pixel data must hold
    // all rows. For 640x1280 with a stride of 1920 the length must be at least 2,457,616. The
    // products are in 64 bits so that they can't wrap and pass.
    if (std::uint64_t{h.stride} < std::uint64_t{h.width} * 3) return std::nullopt;
    if (std::uint64_t{h.length} - 16 < std::uint64_t{h.stride} * h.height) return std::nullopt;
    return h;
}

// Relies on a header accepted by parse_raw_frame_header and on rows holding length - 16 bytes; it
// checks no bounds itself.
h264::Picture bgra_from_rgb_rows(const char* rows, const RawFrameHeader& header) {
    h264::Picture picture{header.width, header.height, {}};
    // Filling with 255 makes each pixel opaque, so the loop writes just the three colours, in
    // reverse order. Each row starts at its stride, which skips the padding.
    picture.bgra.assign(std::size_t{header.width} * header.height * 4, 255);
    auto* out = picture.bgra.data();
    for (std::uint32_t y = 0; y < header.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(rows) + std::size_t{y} * header.stride;
        for (std::uint32_t x = 0; x < header.width; ++x, out += 4) {
            out[0] = row[x * 3 + 2];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3];
        }
    }
    return picture;
}

bool record_raw_frames(const MirrorRun& run, std::optional<DisplaySize> size, FrameSink& sink) {
    const DisplaySize asked = raw_frame_size(run.quality, size, is_network_device(run.serial));
    // Kept across frames and restarts and only ever grown, so it may be longer than the current
    // frame; the header's length says how much of it counts.
    std::string record;
    for (bool first = true;; first = false) {
        std::uint64_t frames = 0;
        bool gone = false;
        auto child = start_recorder(
            run, {"--output-format=frames", "--size", fmt::format("{}x{}", asked.width, asked.height), "-"});
        if (!child) {
            SCREEN_LOG("screenrecord failed to start: {}", child.error().with_causes());
        } else {
            std::optional<platform::PipeReader> out = (*child)->take_stdout();
            park_recorder(run, *child);
            // A pipe may return less than asked, so this reads on until the count is full. An end
            // or an error midway gives false, and the incomplete frame is dropped.
            auto read_exact = [&](char* into, std::size_t count) {
                std::size_t got = 0;
                while (got < count) {
                    auto n = out->read_some(std::span<char>(into + got, count - got));
                    if (!n || *n == 0) return false;
                    got += *n;
                }
                return true;
            };
            while (out && !stopped(run)) {
                char head[20];
                if (!read_exact(head, sizeof head)) break;
                const auto header = parse_raw_frame_header(std::string_view(head, sizeof head));
                if (!header) break;
                if (record.size() < header->length - 16) record.resize(header->length - 16);
                if (!read_exact(record.data(), header->length - 16)) break;
                run.cells->video_mode.store(raw_video, std::memory_order_relaxed);
                if (!publish_frame(sink, bgra_from_rgb_rows(record.data(), *header))) {
                    gone = true;
                    break;
                }
                ++frames;
            }
            end_recorder(run);
        }
        if (gone || stopped(run)) return true;
        // A recorder that gave frames is started again at once. One that gave none ends the run
        // with false if it was the first, and otherwise is tried again after a second.
        if (frames > 0) continue;
        if (first) return false;
        if (!sleep_unless_stopped(run, std::chrono::seconds(1))) return true;
    }
}

// ---- the run

bool run_mirroring(const MirrorRun& run, std::optional<DisplaySize> size, FrameSink& sink) {
    auto decoder = h264::Decoder::make();
    if (!decoder) {
        SCREEN_LOG("{}: no video decoder here, streaming raw frames", run.serial);
        return record_raw_frames(run, size, sink);
    }
    const auto sets = fallback_options(first_options(run.quality, size, is_network_device(run.serial)));
    std::vector<std::optional<std::string>> outcomes;
    std::optional<scrcpy::VideoOptions> working;
    // Each pass that doesn't leave the loop adds exactly one outcome, so outcomes[i] belongs to
    // sets[i]; the lookup below depends on it. An empty outcome means no picture came in time, a
    // text means a failure.
    for (const auto& set : sets) {
        VideoEnd end = read_video(run, set, true, *decoder, sink);
        if (end.kind == VideoEnd::Kind::Stopped) return true;
        if (end.kind == VideoEnd::Kind::Ended) {
            working = set;
            break;
        }
        if (end.kind == VideoEnd::Kind::NoVideo) {
            SCREEN_LOG("{}: the screen server sent no picture in 10s ({})", run.serial, scrcpy::debug_text(set));
            outcomes.emplace_back(std::nullopt);
        } else {
            SCREEN_LOG("{}: the screen server failed ({}): {}", run.serial, scrcpy::debug_text(set), end.text);
            outcomes.emplace_back(end.text);
        }
    }
    if (!working) {
        const auto quiet = std::find(outcomes.begin(), outcomes.end(), std::nullopt);
        if (quiet != outcomes.end()) {
            const auto& set = sets[static_cast<std::size_t>(quiet - outcomes.begin())];
            SCREEN_LOG("{}: waiting for the screen's first picture ({})", run.serial, scrcpy::debug_text(set));
            // A server that ran but stayed silent may just have a still or dark screen before it.
            // The first such set is tried again without a deadline before the server is given up.
            VideoEnd end = read_video(run, set, false, *decoder, sink);
            if (end.kind == VideoEnd::Kind::Stopped) return true;
            if (end.kind == VideoEnd::Kind::Ended)
                working = set;
            else
                set_no_video_reason(*run.cells, end.kind == VideoEnd::Kind::Failed ? end.text : std::string());
        } else {
            // All sets failed outright. The reason kept is that of the first, preferred set, not
            // that of the last fallback.
            set_no_video_reason(*run.cells, outcomes.empty() ? std::string() : outcomes.front().value_or(""));
        }
    }
    if (!working) {
        SCREEN_LOG("{}: no screen server, recording the screen", run.serial);
        return record_h264(run, size, *decoder, sink);
    }
    // Once the server has shown pictures, only a stop ends the wait for it.
    while (true) {
        if (stopped(run)) return true;
        if (!sleep_unless_stopped(run, std::chrono::seconds(1))) return true;
        // Any end but a stop leads to another try with the same set a second later. The failure is
        // logged at debug level because it can recur with every try while the device is away.
        VideoEnd end = read_video(run, *working, false, *decoder, sink);
        if (end.kind == VideoEnd::Kind::Stopped) return true;
        if (end.kind == VideoEnd::Kind::Failed)
            QM_LOG_TO(log_target, base::log::Level::Debug, "{}: the screen server is not back: {}", run.serial,
                      end.text);
    }
}

namespace {

h264::Picture emulator_picture(const Picture& shot) {
    return h264::Picture{shot.width, shot.height, h264::PixelBytes(shot.bgra.begin(), shot.bgra.end())};
}

// The emulator's own screenshots, asked at a size its messages carry
// whole; the stream never goes back to another source.
void run_emulator_feed(const MirrorRun& run, const grpc::EmulatorGrpc& emulator, FrameSink& sink) {
    constexpr std::uint32_t width = 640, height = 1280;
    // A failed first screenshot is passed over, since the stream opened next reports its own error
    // to the sink.
    run.cells->video_mode.store(1, std::memory_order_relaxed);
    // A first picture shows at once; the stream's first may take a moment.
    if (auto first = grpc::get_screenshot(emulator.channel, width, height)) {
        if (!publish_frame(sink, emulator_picture(*first))) return;
    }
    auto stream = grpc::stream_screenshots(emulator.channel, width, height);
    if (!stream) {
        (void)publish_status(sink, stream.error().with_causes());
        return;
    }
    while (!stopped(run)) {
        bool timed_out = false;
        // A short wait, so that a stop is seen even while no picture comes.
        auto message = (*stream)->pop(std::chrono::milliseconds(250), &timed_out);
        if (!message) {
            // An empty result has two meanings: after a timeout the stream is still alive,
            // otherwise it has ended and the sink is told.
            if (timed_out) continue;
            (void)publish_status(sink, "The emulator stopped streaming.");
            return;
        }
        // A gRPC message starts with five bytes, a compression flag and a length, before the image
        // message. Anything shorter is skipped, as substr would throw on it. An image that can't
        // be decoded is skipped too, and the stream goes on.
        if (message->size() < 5) continue;
        auto picture = grpc::decode_image(std::string_view(*message).substr(5));
        if (picture && !publish_frame(sink, emulator_picture(*picture))) return;
    }
}

}  // namespace

// The body of the screen thread. It takes the run by value and shares ownership of the sink, so
// both live as long as the feed whatever the caller does with its own.
void run_screen_feed(MirrorRun run, std::optional<DisplaySize> size, std::shared_ptr<FrameSink> sink) {
    base::set_current_thread_name("screen-" + run.serial);
    if (run.emulator) {
        run_emulator_feed(run, *run.emulator, *sink);
        grpc::shutdown(run.emulator->channel);
        return;
    }
    if (run_mirroring(run, size, *sink)) return;
    run.cells->video_mode.store(snapshot_video, std::memory_order_relaxed);
    bool raw = true;
    int failures = 0;
    while (!stopped(run)) {
        const auto start = clock::now();
        auto shot = devices::screenshot(run.adb, run.serial, raw);
        const auto took = clock::now() - start;
        if (shot) {
            // Raw shots save the device the encoding but move more data. Once one takes over 600
            // ms the feed changes to the other form and doesn't go back.
            if (raw && took > std::chrono::milliseconds(600)) raw = false;
            // Only failures in a row count: the third ends the feed with its error as the status,
            // and one good shot starts the count anew.
            failures = 0;
            h264::Picture picture{shot->width, shot->height, h264::PixelBytes(shot->bgra.begin(), shot->bgra.end())};
            if (!publish_frame(*sink, std::move(picture))) return;
        } else if (++failures >= 3) {
            (void)publish_status(*sink, shot.error().with_causes());
            return;
        }
        const auto elapsed = clock::now() - start;
        // Rests for twice the time the shot took, but at least long enough to fill 250 ms, and at
        // most 4 s. A 50 ms shot is followed by 200 ms of rest, a 600 ms one by 1.2 s, and a 3 s
        // one by 4 s rather than 6.
        auto rest = std::max<clock::duration>(2 * elapsed, std::chrono::milliseconds(250) - elapsed);
        rest = std::min<clock::duration>(rest, std::chrono::seconds(4));
        if (!sleep_unless_stopped(run, std::chrono::duration_cast<std::chrono::milliseconds>(rest))) return;
    }
}

}  // namespace devices::screen
