/*
 * Mirrors a device's screen as frame and status events and sends the user's input back to it. The
 * task started in create probes the device on the background pool, starts the feed thread, then
 * takes the newest picture or status out of a shared sink and emits it. Pointer, key and typed
 * input takes the first route that exists: the emulator's gRPC channel, the scrcpy control link,
 * or `input` commands written to one long-lived adb shell. Points arrive in picture pixels; the
 * gRPC and shell routes scale them to the display size from the probe. stop_streams ends the feed,
 * wheel thread and shell, and their threads are joined on the pool.
 */
#include "devices/device_screen.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "devices/commands.h"
#include "platform/environment.h"

namespace devices::screen {

namespace {

constexpr std::string_view log_target = "qm_devices::screen";
// Echoed by the device's shell after each command; read_acks counts these lines to learn when
// commands have finished.
constexpr std::string_view input_done_marker = "qm-input-done";
// Shortest time between two hand-offs to the screen model, about 30 a second.
constexpr auto hand_off_interval = std::chrono::milliseconds(33);

// One key on the three input routes: `key` is matched against KeyInput, `code` is the Android key
// code for scrcpy and `input keyevent`, and `emulator` is the name sent over gRPC.
struct KeyEntry {
    std::string_view key;
    std::uint32_t code;
    std::string_view emulator;
};
// "home" and "end" are the cursor keys (122 and 123); the Home button is code 3 in press_nav.
// "escape" acts as Android's Back.
constexpr KeyEntry key_table[] = {
    {"up", 19, "ArrowUp"},     {"down", 20, "ArrowDown"},
    {"left", 21, "ArrowLeft"}, {"right", 22, "ArrowRight"},
    {"home", 122, "Home"},     {"end", 123, "End"},
    {"tab", 61, "Tab"},        {"enter", 66, "Enter"},
    {"delete", 112, "Delete"}, {"backspace", 67, "Backspace"},
    {"escape", 4, "GoBack"},
};

// Accepts spaces around the number and one leading "+". Everything else must be digits that fit 32
// bits, so "", "-5" and "12a" give none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    text = base::trim_unicode_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

namespace {

// Joins a thread on the background pool: one still waiting for an adb
// command never holds up the window, and the pool's end joins what is left.
void join_in_background(const std::optional<runtime::BackgroundExecutor>& pool, std::jthread thread) {
    // An empty handle needs no join. Without a pool, the destructor of `thread` joins at the end
    // of this function, so there the caller waits.
    if (!thread.joinable()) return;
    // The last holder of a shell let go on its own reader: the reader ends
    // right after, touching only what it holds.
    if (thread.get_id() == std::this_thread::get_id()) {
        // A thread that joins itself gets an exception, and in a destructor that would end the
        // program.
        thread.detach();
        return;
    }
    // A pool that runs no more jobs drops this one, which joins right here.
    if (pool) pool->post([thread = std::move(thread)]() mutable { thread.join(); });
}

}  // namespace

std::optional<DisplaySize> parse_wm_size(std::string_view output);

// The outer loop runs over the prefixes, so an override wins wherever its line stands: "Physical
// size: 1080x2400" followed by "Override size: 720x1600" gives 720x1600.
std::optional<DisplaySize> parse_wm_size(std::string_view output) {
    std::optional<std::string_view> chosen;
    for (std::string_view prefix : {std::string_view("Override size"), std::string_view("Physical size")}) {
        for (std::string_view line : base::split_lines(output)) {
            if (line.size() >= 13 && line.starts_with(prefix)) {
                chosen = line;
                break;
            }
        }
        if (chosen) break;
    }
    if (!chosen) return std::nullopt;
    // Both prefixes contain a space, so rfind finds one and this is the line's last word, such as
    // "720x1600".
    std::string_view last = chosen->substr(chosen->rfind(' ') + 1);
    const auto x = last.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parse_u32(last.substr(0, x)), h = parse_u32(last.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return DisplaySize{*w, *h};
}

// Blocks until adb answers, so create runs it on the background pool. A failure gives none, which
// map_to_device takes as no scaling.
std::optional<DisplaySize> probe_device(const std::filesystem::path& adb, const DeviceSerial& serial) {
    auto out = adb_text(adb, serial, {"shell", "wm size"});
    if (!out) return std::nullopt;
    return parse_wm_size(*out);
}

// Converting a float outside the integer's range is undefined behaviour, so the ends are handled
// first. NaN gives 0; the rest is cut toward zero, 12.9 to 12.
std::int32_t saturating_i32(float value) {
    if (std::isnan(value)) return 0;
    // As a float this constant is 2^31, the first value that no longer fits, hence >= and not >.
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Scales a point from the picture to device pixels. A picture of 800x360 on a display of 1080x2400
// is turned, so the box becomes 2400x1080, both scales are 3, and (100, 50) maps to (300, 150).
// The result also carries the vertical scale for wheel distances and the box itself.
DeviceMapping map_to_device(float x, float y, std::uint32_t wp, std::uint32_t hp, std::optional<DisplaySize> display) {
    // Without a display size the point stays as it is; an empty picture would make the scales
    // divide by zero.
    if (!display || wp == 0 || hp == 0) return {x, y, 1.0f, wp, hp};
    // One side is landscape and the other is not; the display's width and height then change
    // places.
    const bool rotated = (hp < wp) != (display->height < display->width);
    const float we = static_cast<float>(rotated ? display->height : display->width);
    const float he = static_cast<float>(rotated ? display->width : display->height);
    return {x * (we / static_cast<float>(wp)), y * (he / static_cast<float>(hp)), he / static_cast<float>(hp),
            static_cast<std::uint32_t>(we), static_cast<std::uint32_t>(he)};
}

// Turns a finished press into one `input` command. Under 12 pixels and 500 ms it is a tap. A press
// held still for 800 ms becomes a swipe from the point to itself lasting 800 ms, which the device
// takes as a long press.
std::string shell_gesture(float x0, float y0, float x1, float y1, std::chrono::steady_clock::duration held) {
    if (held < std::chrono::steady_clock::duration::zero()) held = {};
    const float distance = std::hypot(x1 - x0, y1 - y0);
    const auto ix0 = saturating_i32(x0), iy0 = saturating_i32(y0);
    if (distance < 12 && held < std::chrono::milliseconds(500)) return fmt::format("input tap {} {}", ix0, iy0);
    // A 40 ms flick plays for 100 ms, and a press of 5 s for 3 s.
    const auto ms =
        std::clamp<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(held).count(), 100, 3000);
    return fmt::format("input swipe {} {} {} {} {}", ix0, iy0, saturating_i32(x1), saturating_i32(y1), ms);
}

// ---- the input shell: one adb shell per screen, written to without waiting

class InputShell {
public:
    // Runs adb's shell without a command, so that it reads commands from its stdin for as long as
    // it lives. This spares starting an adb process for each input.
    static base::Result<std::shared_ptr<InputShell>> start(const std::filesystem::path& adb, const DeviceSerial& serial,
                                                           std::optional<runtime::BackgroundExecutor> pool) {
        platform::ProcessSpec spec;
        spec.program = adb;
        spec.arguments = {"-s", serial, "shell"};
        spec.environment = platform::current_environment();
        spec.stdin_mode = platform::Stdio::Piped;
        spec.stdout_mode = platform::Stdio::Piped;
        spec.stderr_mode = platform::Stdio::Null;
        auto child = platform::ChildProcess::spawn(spec);
        if (!child) return std::unexpected(child.error());
        auto shell = std::make_shared<InputShell>();
        shell->m_input = child->take_stdin().value_or(platform::PipeWriter{});
        auto out = child->take_stdout();
        // The reader gets a descriptor of its own, so it can go on reading to the end of the
        // output while the InputShell is being destroyed.
        platform::UniqueFd fd(out ? ::dup(out->native_handle()) : -1);
        if (out) out->close();
        shell->m_child = std::make_shared<platform::ChildProcess>(std::move(*child));
        shell->m_pool = std::move(pool);
        try {
            // The other members are set before this line because the reader can reach them as soon
            // as it runs. If the thread does not start, dropping `shell` kills the child.
            shell->m_reader = std::jthread(&InputShell::read_acks, shell, std::move(fd));
        } catch (const std::system_error& error) {
            return base::fail(
                fmt::format("the input shell's reader did not start: {}", base::errno_text(error.code().value())));
        }
        return shell;
    }
    // The kill ends the shell's output, so the reader is at its end.
    ~InputShell() {
        kill();
        join_in_background(m_pool, std::move(m_reader));
    }

    // May run more than once: the owner calls it before letting go, and the destructor calls it
    // again.
    void kill() {
        if (m_child) (void)m_child->kill_group();
    }

    base::Result<void> write(std::string_view command) {
        // The reader thread writes to the same pipe when it sends a gathered wheel swipe.
        std::lock_guard lock(m_mutex);
        return write_locked(command);
    }

    // Gathers wheel steps into one swipe, sent once nothing is in flight.
    base::Result<void> wheel(std::int32_t x, std::int32_t y, std::uint32_t box_w, std::uint32_t box_h, float dy) {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        // A step within 300 ms of the last one joins the same scroll and keeps the point and box
        // of its first step. After a longer gap the sum starts anew and an unsent rest is dropped.
        if (m_wheel_time && now - *m_wheel_time < std::chrono::milliseconds(300) && now >= *m_wheel_time) {
            m_wheel_distance += dy;
        } else {
            m_wheel_distance = dy;
            m_wheel_x = x, m_wheel_y = y;
            m_box_w = box_w, m_box_h = box_h;
        }
        m_wheel_time = now;
        // The step is kept in the sum; read_acks sends it once the last running command has
        // reported its end.
        if (m_in_flight > 0) return {};
        return flush_wheel_locked();
    }

private:
    // The caller must hold m_mutex. The semicolon lets the echo run even when the command fails,
    // so the count comes down either way: `input tap 10 20; echo qm-input-done`.
    base::Result<void> write_locked(std::string_view command) {
        ++m_in_flight;
        return m_input.write_all(fmt::format("{}; echo {}\n", command, input_done_marker));
    }

    // The caller must hold m_mutex. Sums under 48 pixels stay for later steps. In a box of
    // 1080x2400, a distance of 300 at (540, 1200) gives `input swipe 540 1200 540 900 180`: a
    // positive distance moves the finger up, at 0.6 ms a pixel.
    base::Result<void> flush_wheel_locked() {
        if (!m_wheel_time || std::fabs(m_wheel_distance) < 48 || m_box_w == 0 || m_box_h == 0) return {};
        const float w = static_cast<float>(m_box_w), h = static_cast<float>(m_box_h);
        // The start is pulled away from the borders, where Android may take a swipe as a system
        // gesture. The end may go further out than the start, so there is room to travel.
        const float x = std::clamp(static_cast<float>(m_wheel_x), 0.1f * w, 0.9f * w);
        const float y0 = std::clamp(static_cast<float>(m_wheel_y), 0.2f * h, 0.8f * h);
        const float y1 = std::clamp(y0 - m_wheel_distance, 0.05f * h, 0.95f * h);
        // The clamps can shorten the path. From 0.2 to 0.05 of the height is 0.15, so this matters
        // for boxes lower than 320 pixels.
        if (std::fabs(y0 - y1) < 48) return {};
        const auto ms = static_cast<std::uint32_t>(std::clamp(0.6f * std::fabs(y0 - y1), 120.0f, 450.0f));
        // The whole sum is used up, including a part the clamp cut off. The time and point stay,
        // so further steps of this scroll start from the same place.
        m_wheel_distance = 0;
        return write_locked(fmt::format("input swipe {} {} {} {} {}", saturating_i32(x), saturating_i32(y0),
                                        saturating_i32(x), saturating_i32(y1), ms));
    }

    // Reader thread: counts finished commands and sends the wheel steps that gathered meanwhile.
    // It owns `output`, which therefore outlives the shell object if need be.
    static void read_acks(std::shared_ptr<InputShell> self, platform::UniqueFd output) {
        base::set_current_thread_name("adb-input");
        std::weak_ptr<InputShell> weak = self;
        // Between lines the thread holds just the weak pointer. A strong one would keep the shell
        // alive, and the destructor that ends this loop would not run.
        self.reset();
        scrcpy::LineReader lines(output.get());
        while (auto line = lines.next()) {
            if (base::trim_unicode_space(*line) != input_done_marker) continue;
            auto shell = weak.lock();
            if (!shell) return;
            // Declared after `shell`, so the lock is released before that pointer can destroy the
            // mutex with the last reference.
            std::lock_guard lock(shell->m_mutex);
            // The device could print the marker by other means, so the unsigned count is kept from
            // going below zero.
            if (shell->m_in_flight > 0) --shell->m_in_flight;
            if (shell->m_in_flight == 0) (void)shell->flush_wheel_locked();
        }
    }

    // Guards the pipe, the in-flight count and the wheel fields, which the caller's thread and the
    // reader share.
    std::mutex m_mutex;
    platform::PipeWriter m_input;
    std::shared_ptr<platform::ChildProcess> m_child;
    // Commands written whose marker has not been read yet.
    std::uint64_t m_in_flight = 0;
    std::optional<std::chrono::steady_clock::time_point> m_wheel_time;
    std::int32_t m_wheel_x = 0, m_wheel_y = 0;
    std::uint32_t m_box_w = 0, m_box_h = 0;
    // Signed sum of the scroll in device pixels, not yet sent.
    float m_wheel_distance = 0;
    std::optional<runtime::BackgroundExecutor> m_pool;
    std::jthread m_reader;
};

// ---- the model

DeviceScreen::DeviceScreen(DeviceScreen&&) noexcept = default;
DeviceScreen& DeviceScreen::operator=(DeviceScreen&&) noexcept = default;

// Wheel steps add up here while a gesture plays; the next gesture takes
// them all.
struct EmulatorWheel {
    std::mutex mutex;
    std::condition_variable woken;
    // True while `distance` holds steps that run_wheel has not taken.
    bool pending = false;
    bool closed = false;
    std::int32_t x = 0, y = 0, distance = 0;

    void close() {
        {
            // `closed` changes under the lock, so the change cannot slip in between the waiter's
            // check and its sleep, where the wake-up would be lost.
            const std::lock_guard lock(mutex);
            closed = true;
        }
        woken.notify_all();
    }
};

namespace {

// A wheel gesture is a quick swipe of seven touches 12 ms apart, three
// device pixels a pixel of wheel, at most 900.
void run_wheel(grpc::EmulatorGrpc emulator, std::shared_ptr<EmulatorWheel> wheel) {
    while (true) {
        std::int32_t x = 0, y = 0, distance = 0;
        {
            std::unique_lock lock(wheel->mutex);
            wheel->woken.wait(lock, [&] { return wheel->pending || wheel->closed; });
            // Closing wins over pending steps, which are then not played.
            if (wheel->closed) return;
            // The steps are taken under the lock and played without it, so new steps can gather
            // during the gesture.
            wheel->pending = false;
            x = wheel->x, y = wheel->y, distance = wheel->distance;
        }
        // 64 bits, because three times a distance near the 32-bit limit would overflow.
        const std::int64_t f = std::clamp<std::int64_t>(3 * std::int64_t{distance}, -900, 900);
        // For f = 300 the touches go to y, y - 50 and so on to y - 300. Multiplying before
        // dividing makes the last one land exactly on y - f, where the release below follows.
        for (std::int64_t i = 1; i <= 7; ++i) {
            if (i > 1) std::this_thread::sleep_for(std::chrono::milliseconds(12));
            emulator.send_input("sendTouch",
                                grpc::touch_message(x, static_cast<std::int32_t>(y + f * (i - 1) / -6), true));
        }
        emulator.send_input("sendTouch", grpc::touch_message(x, static_cast<std::int32_t>(y - f), false));
    }
}

}  // namespace

DeviceScreen::~DeviceScreen() {
    // The stop comes first, or the join would wait for a feed that was not told to end.
    stop_streams();
    join_in_background(m_pool, std::move(m_feed));
}

void DeviceScreen::start_feed(MirrorRun run, std::optional<DisplaySize> size, std::shared_ptr<FrameSink> sink) {
    try {
        m_feed = std::jthread(
            [](MirrorRun run, std::optional<DisplaySize> size, std::shared_ptr<FrameSink> sink) {
                // Taken before `run` is moved into the feed, as the cells are needed once it
                // returns.
                const auto cells = run.cells;
                run_screen_feed(std::move(run), size, sink);
                sink->wake.reset();
                cells->feed_ended.store(true);
            },
            std::move(run), size, sink);
    } catch (const std::system_error&) {
        // No thread will write to the sink, so closing the wake-up channel lets the hand-off task
        // end instead of waiting for good.
        sink->wake.reset();
    }
}

// Needs m_emulator, which send_pointer checks. Steps are handed to a thread because playing one
// gesture takes some 70 ms, too long for the caller.
void DeviceScreen::emulator_wheel(float x, float y, float dy) {
    if (!m_wheel) {
        auto wheel = std::make_shared<EmulatorWheel>();
        try {
            m_wheel_thread = std::jthread(run_wheel, *m_emulator, wheel);
        } catch (const std::system_error& error) {
            QM_LOG_TO(log_target, base::log::Level::Warn, "{}: starting the wheel failed: {}", m_serial,
                      base::errno_text(error.code().value()));
            // m_wheel is still empty here, so the next step tries to start the thread again.
            return;
        }
        m_wheel = std::move(wheel);
    }
    const auto at = map_to_device(x, y, m_picture_width, m_picture_height, m_display);
    {
        const std::lock_guard lock(m_wheel->mutex);
        // A distance already taken by the thread must not count twice. Unlike the shell's wheel,
        // the point is that of the latest step.
        const std::int32_t previous = m_wheel->pending ? m_wheel->distance : 0;
        m_wheel->pending = true;
        m_wheel->x = saturating_i32(at.x);
        m_wheel->y = saturating_i32(at.y);
        // Two 32-bit values are added in 64 bits and clamped back, so a long pile-up stops at the
        // limit instead of wrapping.
        const std::int64_t sum = std::int64_t{saturating_i32(dy * at.y_scale)} + previous;
        m_wheel->distance = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    m_wheel->woken.notify_one();
}

runtime::Entity<DeviceScreen> DeviceScreen::create(runtime::App& app, DeviceSerial serial, std::filesystem::path adb,
                                                   StreamQuality quality,
                                                   std::shared_ptr<const scrcpy::Launcher> launcher) {
    return app.new_entity<DeviceScreen>([&](Cx& cx) {
        DeviceScreen screen;
        screen.m_serial = serial;
        screen.m_adb = adb;
        screen.m_quality = quality;
        screen.m_cells = std::make_shared<ScreenCells>();
        screen.m_pool = app.background();
        // The quit handler and the tasks get weak handles, so they do not keep the screen alive.
        auto weak = cx.weak_entity();
        screen.m_quit = app.on_quit(
            [weak](runtime::App& app) { weak.update_if_live(app, [](DeviceScreen& s, Cx&) { s.stop_streams(); }); });
        // One slot is enough: a wake-up carries no data, and the receiver takes whatever the sink
        // holds by then.
        auto [wake_tx, wake_rx] = runtime::bounded_channel<std::monostate>(1);
        auto [clip_tx, clip_rx] = runtime::bounded_channel<std::string>(4);
        auto sink = std::make_shared<FrameSink>();
        sink->wake = std::move(wake_tx);

        // Passes on clipboard text from the device as events, until the senders are gone or the
        // screen is.
        screen.m_clipboard = cx.spawn([rx = std::move(clip_rx)](runtime::WeakEntity<DeviceScreen> self,
                                                                runtime::App& app) mutable -> runtime::Task<void> {
            while (auto text = co_await rx.recv()) {
                const bool alive =
                    self.update(app, [&](DeviceScreen&,
                                         Cx& cx) { cx.emit(ScreenEvent(screen_event::Clipboard{std::move(*text)})); })
                        .has_value();
                if (!alive) co_return;
            }
        });

        MirrorRun run{.adb = adb,
                      .serial = serial,
                      .quality = quality,
                      .cells = screen.m_cells,
                      .launcher = std::move(launcher),
                      .clipboard = std::move(clip_tx)};
        screen.m_frames = cx.spawn([run = std::move(run), sink, rx = std::move(wake_rx)](
                                       runtime::WeakEntity<DeviceScreen> self,
                                       runtime::App& app) mutable -> runtime::Task<void> {
            // Both calls block, and connect_emulator may sleep between attempts, so they run off
            // the app's thread.
            auto probe = app.background().spawn([adb = run.adb, serial = run.serial] {
                return std::pair{connect_emulator(serial), probe_device(adb, serial)};
            });
            auto found = co_await std::move(probe);
            const std::optional<DisplaySize> size = found.second;
            (void)self.update(app, [&](DeviceScreen& s, Cx&) { s.apply_probe(size, found.first); });
            // The screen may have been stopped during the probe; then no feed is started.
            if (run.cells->stop.load()) co_return;
            run.emulator = std::move(found.first);
            // The thread is the sink's only writer; when it and all it
            // started let go, the wake-up channel closes and this task ends.
            // The screen keeps the thread, so that it is joined once the
            // screen goes.
            if (!self.update(app, [&](DeviceScreen& s, Cx&) { s.start_feed(std::move(run), size, sink); })) co_return;
            // Set one interval back, so the first picture is shown without a wait.
            auto last = app.clock().now() - hand_off_interval;
            while (co_await rx.recv()) {
                // With 10 ms gone since the last hand-off it waits the other 23. A clock that went
                // backwards waits one full interval.
                const auto elapsed = app.clock().now() - last;
                if (elapsed < decltype(elapsed)::zero())
                    co_await app.timer(hand_off_interval);
                else if (elapsed < hand_off_interval)
                    co_await app.timer(
                        std::chrono::duration_cast<std::chrono::milliseconds>(hand_off_interval - elapsed));
                std::optional<h264::Picture> picture;
                std::optional<std::string> status;
                {
                    std::lock_guard lock(sink->mutex);
                    picture = std::move(sink->latest);
                    status = std::move(sink->status);
                    // A moved-from optional still counts as holding a value, so without the resets
                    // the next wake-up would show a hollow picture.
                    sink->latest.reset();
                    sink->status.reset();
                }
                // A wake-up sent while the last hand-off was waiting can find the sink empty. It
                // leaves `last` alone, so the next picture is not delayed.
                if (!picture && !status) continue;
                last = app.clock().now();
                const bool alive =
                    self.update(app,
                                [&](DeviceScreen& s, Cx& cx) {
                                    // When both are there, the picture wins and the status is
                                    // dropped.
                                    if (picture)
                                        s.show_frame(std::make_shared<const h264::Picture>(std::move(*picture)), cx);
                                    else
                                        s.show_status(std::move(*status), cx);
                                })
                        .has_value();
                if (!alive) co_return;
            }
        });
        return screen;
    });
}

// Runs at app quit and again from the destructor. A second run finds the wheel, its thread and the
// shell already gone; a screen that was moved from has no cells and leaves at once.
void DeviceScreen::stop_streams() {
    if (!m_cells) return;
    stop_device_side(*m_cells);
    // Wakes the emulator stream's reader, so the screen thread sees the stop.
    if (m_emulator) grpc::shutdown(m_emulator->channel);
    if (m_wheel) {
        // Without the close, the thread would sleep on its condition and the join below would not
        // end.
        m_wheel->close();
        m_wheel.reset();
    }
    join_in_background(m_pool, std::move(m_wheel_thread));
    if (m_shell) {
        m_shell->kill();
        m_shell.reset();
    }
}

void DeviceScreen::apply_probe(std::optional<DisplaySize> size, std::optional<grpc::EmulatorGrpc> emulator) {
    m_display = size;
    // After a stop the channel is not kept, since stop_streams has already made its shutdown call.
    if (emulator && m_cells && !m_cells->stop.load()) m_emulator = std::move(emulator);
}

// Blocks for up to eight attempts with seven pauses between them. None means that the caller goes
// on with adb.
std::optional<grpc::EmulatorGrpc> connect_emulator(const DeviceSerial& serial, std::chrono::milliseconds pause) {
    if (serial.size() < 9 || !serial.starts_with("emulator-")) return std::nullopt;
    for (int attempt = 1;; ++attempt) {
        auto connected = grpc::connect(serial);
        if (connected) return std::move(*connected);
        // Only an emulator that published an endpoint is worth waiting for.
        const auto port = grpc::console_port(serial);
        // Gives up at once when the serial yields no port or no endpoint is found for it.
        if (attempt >= 8 || !port || !grpc::find_endpoint(*port, grpc::endpoint_folders())) {
            QM_LOG_TO("qm_devices::screen", base::log::Level::Info, "{}: emulator gRPC unavailable, using adb: {}",
                      serial, connected.error().with_causes());
            return std::nullopt;
        }
        QM_LOG_TO("qm_devices::emulator", base::log::Level::Debug, "{}: emulator gRPC not ready (attempt {}): {}",
                  serial, attempt, connected.error().with_causes());
        std::this_thread::sleep_for(pause);
    }
}

void DeviceScreen::show_frame(std::shared_ptr<const h264::Picture> picture, Cx& cx) {
    // Input points are relative to the shown picture, so its size is stored before listeners hear
    // of the frame and before the pointer is moved away.
    m_picture_width = picture->width;
    m_picture_height = picture->height;
    cx.emit(ScreenEvent(screen_event::Frame{std::move(picture)}));
    cx.notify();
}

void DeviceScreen::show_status(std::string text, Cx& cx) {
    cx.emit(ScreenEvent(screen_event::Status{std::move(text)}));
    cx.notify();
}

std::uint8_t DeviceScreen::video_mode() const {
    return m_cells ? m_cells->video_mode.load(std::memory_order_relaxed) : 0;
}

std::optional<std::string> DeviceScreen::no_video_reason() const {
    return m_cells ? screen::no_video_reason(*m_cells) : std::nullopt;
}

bool DeviceScreen::has_control_link() const { return control_sender().has_value(); }

// Returns a copy of the sender made under the lock, so callers send without holding it.
std::optional<runtime::Sender<std::string>> DeviceScreen::control_sender() const {
    if (!m_cells) return std::nullopt;
    std::lock_guard lock(m_cells->control_mutex);
    if (!m_cells->control) return std::nullopt;
    return m_cells->control->sender;
}

void DeviceScreen::send_control(std::string message) const {
    // Asks again for the sender: the link may have gone since the caller checked, and the message
    // is then dropped.
    if (auto sender = control_sender()) (void)sender->send(std::move(message));
}

// Not scaled to the display: the message carries the picture's size, and scrcpy's server relates
// the point to that.
scrcpy::Position DeviceScreen::server_position(float x, float y) const {
    return {saturating_i32(x), saturating_i32(y), m_picture_width, m_picture_height};
}

void DeviceScreen::run_shell_command(std::string line) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_shell) {
            auto started = InputShell::start(m_adb, m_serial, m_pool);
            if (!started) {
                QM_LOG_TO(log_target, base::log::Level::Warn, "{}: starting the input shell failed: {}", m_serial,
                          started.error().with_causes());
                return;
            }
            m_shell = std::move(*started);
        }
        // Success means that the line went into the pipe, not that the device has carried it out.
        if (m_shell->write(line)) return;
        // A shell that died takes the command with it; one fresh try.
        m_shell->kill();
        m_shell.reset();
    }
}

// A fresh shell begins with an empty sum, so after a retry just this step counts.
void DeviceScreen::shell_wheel(float x, float y, float dy) {
    const auto mapped = map_to_device(x, y, m_picture_width, m_picture_height, m_display);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_shell) {
            auto started = InputShell::start(m_adb, m_serial, m_pool);
            if (!started) {
                QM_LOG_TO(log_target, base::log::Level::Warn, "{}: starting the input shell failed: {}", m_serial,
                          started.error().with_causes());
                return;
            }
            m_shell = std::move(*started);
        }
        if (m_shell->wheel(saturating_i32(mapped.x), saturating_i32(mapped.y), mapped.box_width, mapped.box_height,
                           dy * mapped.y_scale))
            return;
        m_shell->kill();
        m_shell.reset();
    }
}

void DeviceScreen::send_pointer(PointerInput input) {
    using Kind = PointerInput::Kind;
    // Comes before the general emulator branch, which would send a wheel step as a finger held
    // down.
    if (m_emulator && input.kind == Kind::Wheel) {
        emulator_wheel(input.x, input.y, input.wheel_dy);
        return;
    }
    if (m_emulator) {
        const auto at = map_to_device(input.x, input.y, m_picture_width, m_picture_height, m_display);
        // One message covers press and move, which differ just in position; the release is the one
        // with the finger up.
        m_emulator->send_input(
            "sendTouch", grpc::touch_message(saturating_i32(at.x), saturating_i32(at.y), input.kind != Kind::Release));
        return;
    }
    if (control_sender()) {
        const auto at = server_position(input.x, input.y);
        switch (input.kind) {
            case Kind::Press:
                send_control(scrcpy::touch_message(scrcpy::TouchAction::Down, at));
                break;
            case Kind::Release:
                send_control(scrcpy::touch_message(scrcpy::TouchAction::Up, at));
                break;
            case Kind::Move:
                send_control(scrcpy::touch_message(scrcpy::TouchAction::Move, at));
                break;
            case Kind::Wheel:
                send_control(scrcpy::scroll_message(at, input.wheel_dx, input.wheel_dy));
                break;
        }
        return;
    }
    // `input` plays whole gestures, so on this route nothing is sent until the release. The press
    // stores the start and the time.
    const auto mapped = map_to_device(input.x, input.y, m_picture_width, m_picture_height, m_display);
    const auto now = std::chrono::steady_clock::now();
    switch (input.kind) {
        case Kind::Press:
            // Start and end begin equal, so a release without a move has no distance and can
            // become a tap.
            m_touch = Touch{mapped.x, mapped.y, mapped.x, mapped.y, now};
            break;
        case Kind::Move:
            if (m_touch) m_touch->x1 = mapped.x, m_touch->y1 = mapped.y;
            break;
        case Kind::Release: {
            if (!m_touch) return;
            const Touch touch = *m_touch;
            m_touch.reset();
            // The gesture ends at the last Move, while the time runs up to the release.
            run_shell_command(shell_gesture(touch.x0, touch.y0, touch.x1, touch.y1, now - touch.start));
            break;
        }
        case Kind::Wheel:
            shell_wheel(input.x, input.y, input.wheel_dy);
            break;
    }
}

void DeviceScreen::send_key(const KeyInput& input) {
    const auto entry =
        std::find_if(std::begin(key_table), std::end(key_table), [&](const KeyEntry& e) { return e.key == input.key; });
    // A key outside the table is sent as the text it produces; one without text, such as a bare
    // modifier, does nothing.
    if (entry == std::end(key_table)) {
        if (input.text && !input.text->empty()) type_text(*input.text);
        return;
    }
    if (m_emulator) {
        m_emulator->send_input("sendKey", grpc::key_press_message(entry->emulator));
        return;
    }
    if (control_sender()) {
        if (entry->key == "escape") {
            send_control(scrcpy::back_message(scrcpy::KeyAction::Down));
            send_control(scrcpy::back_message(scrcpy::KeyAction::Up));
        } else {
            // Down and Up go as a pair, or the device would take the key as held. The gRPC message
            // above is a single key press.
            send_control(scrcpy::keycode_message(scrcpy::KeyAction::Down, entry->code));
            send_control(scrcpy::keycode_message(scrcpy::KeyAction::Up, entry->code));
        }
        return;
    }
    run_shell_command(fmt::format("input keyevent {}", entry->code));
}

void DeviceScreen::press_nav(NavButton button) {
    // Android's codes for Back, Home and the app switcher.
    const std::uint32_t code = button == NavButton::Back ? 4 : button == NavButton::Home ? 3 : 187;
    if (m_emulator) {
        const std::string_view key = button == NavButton::Back   ? "GoBack"
                                     : button == NavButton::Home ? "GoHome"
                                                                 : "AppSwitch";
        m_emulator->send_input("sendKey", grpc::key_press_message(key));
        return;
    }
    if (control_sender()) {
        if (button == NavButton::Back) {
            send_control(scrcpy::back_message(scrcpy::KeyAction::Down));
            send_control(scrcpy::back_message(scrcpy::KeyAction::Up));
        } else {
            send_control(scrcpy::keycode_message(scrcpy::KeyAction::Down, code));
            send_control(scrcpy::keycode_message(scrcpy::KeyAction::Up, code));
        }
        return;
    }
    run_shell_command(fmt::format("input keyevent {}", code));
}

void DeviceScreen::type_text(std::string_view text) {
    if (m_emulator) {
        m_emulator->send_input("sendKey", grpc::key_text_message(text));
        return;
    }
    if (control_sender()) {
        // The cast matters where char is signed: bytes of 0x80 and up would be negative and pass
        // as ASCII. Android's text injection cannot produce many other characters, so such text
        // takes the clipboard message that paste_text uses, which replaces the device's clipboard.
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        send_control(ascii ? scrcpy::text_message(text) : scrcpy::set_clipboard_message(text));
        return;
    }
    run_shell_command(input_text_command(text));
}

void DeviceScreen::paste_text(std::string_view text) {
    // Unlike the other input, this asks for the control link before the emulator. Without a link
    // the text is typed by whichever route type_text finds.
    if (control_sender()) {
        send_control(scrcpy::set_clipboard_message(text));
        return;
    }
    type_text(text);
}

void DeviceScreen::request_clipboard(bool cut) {
    // Without a control link the request is dropped, as the other two routes offer no way to ask.
    if (control_sender()) send_control(scrcpy::get_clipboard_message(cut));
}

}  // namespace devices::screen
