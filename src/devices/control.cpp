/*
 * Answers the "device." control methods by turning JSON parameters into adb commands and their
 * results into JSON. Registration wraps each device method in a coroutine that waits for the SDK
 * lookup, picks the serial, and runs the blocking work on the background executor. Two pieces of
 * state are shared between those jobs: the recording flag, and the last UI tree read from each
 * device, guarded by a mutex. Reading the screen stores a tree; taps, swipes, typing, keys and
 * launches drop it once they succeed, because the screen may have changed. While recording is on,
 * taps, swipes and typing also describe what they acted on.
 */
#include "devices/control.h"

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "base/base64.h"
#include "base/text.h"
#include "control/registry.h"
#include "devices/apk_file.h"
#include "devices/emulator.h"
#include "devices/grpc.h"
#include "devices/logcat_query.h"
#include "devices/manager.h"
#include "platform/path_looks.h"
#include "remote/look_handing_over.h"

namespace devices {

namespace fs = std::filesystem;
using base::Json;

namespace {

// Atomic because the control handler sets it while device jobs on background threads read it.
std::atomic<bool> g_recording{false};

// The last tree parsed for each device, with the time it was stored. Every access to trees holds
// the mutex.
struct UiMemory {
    std::mutex mutex;
    std::map<DeviceSerial, std::pair<std::chrono::steady_clock::time_point, std::vector<UiNode>>> trees;
};

UiMemory& ui_memory() {
    static UiMemory memory;
    return memory;
}

// Replaces the device's earlier tree and restarts its age.
void remember_ui_tree(const DeviceSerial& serial, std::vector<UiNode> nodes) {
    std::lock_guard lock(ui_memory().mutex);
    ui_memory().trees[serial] = {std::chrono::steady_clock::now(), std::move(nodes)};
}

// The pointer leads into params, so it is valid while params lives and is not changed. Null stands
// for a missing member, and also for params that are not an object.
const Json* member(const Json& params, std::string_view name) {
    if (!params.is_object()) return nullptr;
    auto it = params.find(std::string(name));
    return it == params.end() ? nullptr : &*it;
}

// A value of another type reads the same as a missing one, so callers report both with one
// message.
std::optional<std::string> text_param(const Json& params, std::string_view name) {
    const Json* value = member(params, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// True needs a JSON true; the number 1 or the string "true" reads as false.
bool bool_param(const Json& params, std::string_view name) {
    const Json* value = member(params, name);
    return value && value->is_boolean() && value->get<bool>();
}

// The wait is held within 0 to 60000 ms: -5 gives 0 and 90000 gives 60000. Text and fractional
// numbers give 0.
std::uint32_t wait_ms(const Json& params) {
    const Json* value = member(params, "wait_ms");
    if (!value || !value->is_number_integer()) return 0;
    // Unsigned values are clamped as unsigned first, since one above the signed 64-bit range would
    // not survive a signed read.
    if (value->is_number_unsigned())
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), 60000));
    std::int64_t v = value->get<std::int64_t>();
    return v < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(v, 60000));
}

std::optional<ScreenSize> screen_param(const Json& params) {
    const Json* value = member(params, "screen");
    if (!value || !value->is_array() || value->size() < 2) return std::nullopt;
    const Json& w = (*value)[0];
    const Json& h = (*value)[1];
    if (!w.is_number_integer() || !h.is_number_integer()) return std::nullopt;
    std::int64_t width = w.get<std::int64_t>(), height = h.get<std::int64_t>();
    // Both sides must be at least 1 because scaled() divides by them.
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    return ScreenSize{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// Wraps coordinate() for parameters that have no fallback; the error names the missing one.
base::Result<std::int32_t> int_param(const Json& params, std::string_view name) {
    if (auto value = coordinate(params, name)) return *value;
    return base::fail(fmt::format("`{}` is required", name));
}

// The product is formed in 64 bits, as two 32-bit factors can overflow 32 bits. The division
// truncates: 540 on a 1080-wide picture becomes 720 on a 1440-wide screen. The divisor must not be
// zero.
std::int32_t scaled(std::int32_t value, std::int32_t to, std::int32_t from) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(value) * to / from);
}

// The device's size in the caller's orientation, when it differs from the
// caller's picture; nothing when no scaling is needed.
std::optional<std::pair<ScreenSize, ScreenSize>> scaling(const fs::path& adb, const DeviceSerial& serial,
                                                         const std::optional<ScreenSize>& screen) {
    // Callers that send no picture size give device coordinates, which spares the adb call. An
    // unreadable device size also means no scaling.
    if (!screen) return std::nullopt;
    auto device = screen_size(adb, serial);
    if (!device) return std::nullopt;
    const bool screen_landscape = screen->height < screen->width;
    const bool device_landscape = device->height < device->width;
    // The device's size is turned to match the picture. A 1080 by 2400 device and a 1200 by 540
    // picture give 2400 by 1080 against 1200 by 540, so coordinates double in both directions.
    if (screen_landscape != device_landscape) std::swap(device->width, device->height);
    if (*device == *screen) return std::nullopt;
    // The device's size comes first and the caller's second; callers scale to the first from the
    // second.
    return std::make_pair(*device, *screen);
}

// Prefers the tree the caller last saw, which also saves a slow dump. A failed dump gives an empty
// tree, so the recording lacks its description but the action still goes ahead.
std::vector<UiNode> tree_for_recording(const fs::path& adb, const DeviceSerial& serial) {
    if (auto cached = cached_ui_tree(serial)) return std::move(*cached);
    auto xml = dump_ui(adb, serial);
    return xml ? ui_tree::parse(*xml) : std::vector<UiNode>{};
}

Json screen_json(const ScreenSize& size) { return Json::array({size.width, size.height}); }

base::Result<std::string> png_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return base::fail("The screenshot could not be made into a PNG picture.");
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t round_half_away(float value) { return static_cast<std::int64_t>(std::lround(value)); }

// The ten methods that act on one device wait for the SDK lookup, then
// choose the device and run on the background executor.
control::MethodReply run_device_method(DeviceMethod method, Json params, runtime::App& app) {
    // The parameters are taken by value because they must outlive this suspension.
    co_await DeviceManager::wait_ready(app);
    auto manager = DeviceManager::global(app);
    // Tracking is started on demand, before the manager is asked for a serial.
    manager.update(app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) { m.start_tracking(cx); });
    // This reference is used only up to the spawn below, with no suspension in between; the job
    // receives copies of what it needs.
    const DeviceManager& m = manager.read(app);
    if (!m.adb) co_return std::unexpected(platform_tools_error());
    fs::path adb = *m.adb;
    auto chosen = m.resolve_serial(text_param(params, "serial"));
    // A failed choice is not an error yet: the job then lists the devices itself, because listing
    // blocks and belongs in the background.
    std::optional<DeviceSerial> serial = chosen ? std::optional<DeviceSerial>(*chosen) : std::nullopt;
    auto job = app.background().spawn(
        [method = std::move(method), adb, serial, params = std::move(params)]() -> base::Result<Json> {
            DeviceSerial target;
            if (serial) {
                target = *serial;
            } else {
                auto listed = list_devices(adb);
                if (!listed) return std::unexpected(listed.error());
                // The error from the pick, like one from the listing, becomes the method's answer.
                target = QM_TRY(pick_ready_device(*listed));
            }
            return method(adb, target, params);
        });
    co_return co_await std::move(job);
}

control::MethodReply list_method(runtime::App& app) {
    co_await DeviceManager::wait_ready(app);
    auto manager = DeviceManager::global(app);
    manager.update(app, [](DeviceManager& m, runtime::Context<DeviceManager>& cx) { m.start_tracking(cx); });
    const DeviceManager& m = manager.read(app);
    if (!m.adb) co_return std::unexpected(platform_tools_error());
    auto job = app.background().spawn(
        [adb = *m.adb, avds = m.avds, emulator = m.sdk_paths.emulator]() mutable -> base::Result<Json> {
            std::vector<Device> devices = QM_TRY(list_devices(adb));
            // The manager's list is used when it has entries; otherwise the emulator is asked
            // here. The result goes into the answer and is not stored back.
            if (avds.empty()) avds = list_avds(emulator);
            Json listed = Json::array();
            for (const Device& device : devices) {
                Json entry = Json::object();
                entry["serial"] = device.serial;
                entry["name"] = device.name;
                entry["state"] = device.state;
                entry["emulator"] = device.emulator;
                listed.push_back(std::move(entry));
            }
            Json answer = Json::object();
            answer["devices"] = std::move(listed);
            answer["avds"] = avds;
            return answer;
        });
    co_return co_await std::move(job);
}

control::MethodReply start_emulator_method(std::string avd, runtime::App& app) {
    co_await DeviceManager::wait_ready(app);
    auto manager = DeviceManager::global(app);
    // Starting has two stages that can fail: the start itself, and the wait for the serial of the
    // new emulator. Each error is returned as it stands.
    auto started = manager.update(app, [&](DeviceManager& m, runtime::Context<DeviceManager>& cx) {
        return m.start_emulator(std::move(avd), cx);
    });
    if (!started) co_return std::unexpected(started.error());
    base::Result<DeviceSerial> serial = co_await std::move(*started);
    if (!serial) co_return std::unexpected(serial.error());
    Json answer = Json::object();
    answer["serial"] = *serial;
    co_return answer;
}

}  // namespace

void set_recording(bool on) { g_recording.store(on); }
bool recording() { return g_recording.load(); }

// Returns a copy, so the caller can use the nodes after the lock is released.
std::optional<std::vector<UiNode>> cached_ui_tree(const DeviceSerial& serial) {
    std::lock_guard lock(ui_memory().mutex);
    auto it = ui_memory().trees.find(serial);
    if (it == ui_memory().trees.end()) return std::nullopt;
    auto age = std::chrono::steady_clock::now() - it->second.first;
    // A tree of 20 seconds or older counts as unknown. It stays in the map until it is replaced or
    // forgotten.
    if (age >= std::chrono::seconds(20)) return std::nullopt;
    return it->second.second;
}

// Called after input has reached the device, so that a later recording does not describe the
// earlier screen.
void forget_ui_tree(const DeviceSerial& serial) {
    std::lock_guard lock(ui_memory().mutex);
    ui_memory().trees.erase(serial);
}

// Accepts any JSON number and clamps it to 32 bits instead of failing; nothing is returned for a
// missing or non-numeric value. Unsigned, signed and fractional values are clamped in their own
// type, before the cast.
std::optional<std::int32_t> coordinate(const Json& params, std::string_view name) {
    const Json* value = member(params, name);
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_unsigned())
        return static_cast<std::int32_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT32_MAX));
    if (value->is_number_integer())
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value->get<std::int64_t>(), INT32_MIN, INT32_MAX));
    double v = value->get<double>();
    // NaN passes through clamp unchanged and cannot be cast to an integer, so it becomes 0.
    if (std::isnan(v)) return 0;
    // Rounding comes before the clamp: 10.5 gives 11 and -10.5 gives -11.
    v = std::round(v);
    return static_cast<std::int32_t>(std::clamp<double>(v, INT32_MIN, INT32_MAX));
}

// Names are compared in lower case, so "Back" and "BACK" both give 4. Some names share a code, as
// "delete" and "backspace" do.
std::optional<std::uint32_t> key_code(std::string_view name) {
    static const std::map<std::string, std::uint32_t, std::less<>> codes = {
        {"back", 4},  {"home", 3},  {"enter", 66},    {"delete", 67},      {"backspace", 67},   {"escape", 111},
        {"tab", 61},  {"menu", 82}, {"recents", 187}, {"app_switch", 187}, {"up", 19},          {"power", 26},
        {"down", 20}, {"left", 21}, {"right", 22},    {"volume_up", 24},   {"volume_down", 25},
    };
    auto it = codes.find(base::ascii_lower(name));
    if (it == codes.end()) return std::nullopt;
    return it->second;
}

bool is_apk_path(const fs::path& path) {
    std::string name = path.filename().string();
    std::size_t dot = name.rfind('.');
    // A name that is nothing but ".apk" has no stem and is refused. The last dot decides, so
    // "a.apk.zip" fails and "App.APK" passes.
    if (dot == std::string::npos || dot == 0) return false;
    if (base::ascii_lower(std::string_view(name).substr(dot + 1)) != "apk") return false;
    // Links are followed, so a link to an APK passes, while a dangling link or a folder named like
    // one does not.
    const platform::PathKind kind = platform::path_kind(path, platform::Links::Followed);
    return kind != platform::PathKind::Nothing && kind != platform::PathKind::Folder;
}

base::Result<Json> device_screenshot(const fs::path& adb, const DeviceSerial& serial, const Json& params) {
    std::optional<Picture> picture;
    if (serial.starts_with("emulator-")) {
        // An emulator is asked over gRPC first. If no channel opens, adb takes the picture below,
        // but once a channel is open its failure ends the request.
        if (auto channel = grpc::connect(serial)) {
            picture = QM_TRY(grpc::get_screenshot(channel->channel, 10000, 10000));
        }
    }
    if (!picture) picture = QM_TRY(screenshot(adb, serial, true));
    const std::uint32_t width = picture->width, height = picture->height;
    // QImage borrows the picture's bytes without copying, so picture must outlive it. Rows are
    // width times four bytes with no padding, and ARGB32 lies in memory as blue, green, red, alpha
    // on little-endian machines.
    QImage image(reinterpret_cast<const uchar*>(picture->bgra.data()), static_cast<int>(width),
                 static_cast<int>(height), static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32);
    // The longer side is brought down to 1280 and smaller pictures are never enlarged: 1080 by
    // 2400 becomes 576 by 1280.
    QImage fitted = (width > 1280 || height > 1280)
                        ? image.scaled(1280, 1280, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        : image.copy();
    std::string png = QM_TRY(png_of(fitted));
    // Device pixels per image pixel, taken from the width: 1080 / 576 gives 1.875.
    const float scale = fitted.width() > 0 ? static_cast<float>(width) / static_cast<float>(fitted.width()) : 1.0f;
    Json status_bar = nullptr;
    if (bool_param(params, "status_bar")) {
        if (auto frame = status_bar_frame(adb, serial)) {
            // The frame is given in pixels of the reduced image, as left, top, width and height,
            // with two added to the height. At a scale of 1.875, a bar of 1080 by 120 becomes 576
            // by 66. An unreadable frame leaves the entry null.
            auto px = [&](float v) { return std::max<std::int64_t>(0, round_half_away(v / scale)); };
            status_bar = Json::array({px(static_cast<float>(frame->left)), px(static_cast<float>(frame->top)),
                                      px(static_cast<float>(frame->right - frame->left)),
                                      px(static_cast<float>(frame->bottom - frame->top)) + 2});
        }
    }
    Json answer = Json::object();
    answer["status_bar"] = status_bar;
    // These are the sizes before reduction, so they can differ from those of the PNG.
    answer["width"] = width;
    answer["height"] = height;
    // The note appears when the image was noticeably reduced; up to a factor of 1.01 it stays
    // empty.
    answer["note"] = scale > 1.01f ? fmt::format(
                                         "The image is {}\u00d7{}; multiply its coordinates by {:.3f} for "
                                         "device_tap.",
                                         fitted.width(), fitted.height(), scale)
                                   : std::string();
    Json image_entry = Json::object();
    image_entry["data"] = base::base64_encode(png);
    image_entry["mimeType"] = "image/png";
    answer["images"] = Json::array({std::move(image_entry)});
    return answer;
}

// Every screen has its window's node at least: a dump without any was cut or
// taken while the screen changed, and shows nothing of it.
constexpr std::string_view empty_dump_message = "the device gave an empty screen dump; read the screen again";

base::Result<Json> device_ui(const fs::path& adb, const DeviceSerial& serial, const Json&) {
    std::string xml = QM_TRY(dump_ui(adb, serial));
    std::vector<UiNode> nodes = ui_tree::parse(xml);
    if (nodes.empty()) return base::fail(std::string(empty_dump_message));
    Json answer = Json::object();
    answer["text"] = ui_tree::render_text(nodes);
    answer["texts"] = ui_tree::visible_texts(nodes);
    // Moved last, since both renderings above still read the nodes. Storing the tree lets a
    // following tap be recorded against the screen just reported.
    remember_ui_tree(serial, std::move(nodes));
    return answer;
}

// Taps an element found by id, text or description, or else a bare point. The element path looks
// at the screen again until a match or the deadline; the point path taps once and describes the
// target when recording.
base::Result<Json> device_tap(const fs::path& adb, const DeviceSerial& serial, const Json& params) {
    ui_tree::ElementQuery query{.id = text_param(params, "id").value_or(""),
                                .text = text_param(params, "text").value_or(""),
                                .desc = text_param(params, "desc").value_or(""),
                                .hint = std::nullopt};
    auto x = coordinate(params, "x");
    auto y = coordinate(params, "y");
    auto screen = screen_param(params);
    if (!query.id.empty() || !query.text.empty() || !query.desc.empty()) {
        // The deadline is tested after an attempt, so a wait of 0 still reads the screen once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms(params));
        while (true) {
            std::string message;
            auto xml = dump_ui(adb, serial);
            if (xml) {
                std::vector<UiNode> nodes = ui_tree::parse(*xml);
                // A screen not read is not a screen without the element.
                if (nodes.empty()) {
                    if (std::chrono::steady_clock::now() >= deadline)
                        return base::fail(std::string(empty_dump_message));
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    continue;
                }
                // With an element given, the point serves only as a hint to the search. It is
                // scaled from the caller's picture to the size the tree itself reports, because
                // the nodes' bounds are in those units.
                if (x && y) {
                    ui_tree::Point hint{*x, *y};
                    if (auto size = ui_tree::screen_size(nodes); size && screen && !(*size == *screen)) {
                        hint.x = scaled(hint.x, size->width, screen->width);
                        hint.y = scaled(hint.y, size->height, screen->height);
                    }
                    query.hint = hint;
                }
                auto found = ui_tree::find_element(nodes, query);
                if (found) {
                    // The tap goes to the middle of the bounds, summed in 64 bits: left 100 and
                    // right 301 give 200.
                    std::int32_t cx =
                        static_cast<std::int32_t>((static_cast<std::int64_t>(found->left) + found->right) / 2);
                    std::int32_t cy =
                        static_cast<std::int32_t>((static_cast<std::int64_t>(found->top) + found->bottom) / 2);
                    // A failed tap ends the request at once; only reading and finding are retried.
                    QM_TRY(tap(adb, serial, cx, cy));
                    forget_ui_tree(serial);
                    Json answer = Json::object();
                    answer["x"] = cx;
                    answer["y"] = cy;
                    return answer;
                }
                message = found.error();
            } else {
                message = xml.error().with_causes();
            }
            // The caller gets the reason of the latest attempt, whether the dump failed or the
            // element was not found.
            if (std::chrono::steady_clock::now() >= deadline) return base::fail(message);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    // Reached when no element was named; one coordinate alone is not enough.
    if (!x || !y) return base::fail("give `x` and `y`, or the element's `text`, `id` or `desc`");
    // From here on x and y are device pixels, which both the node lookup and the tap expect.
    if (auto scale = scaling(adb, serial, screen)) {
        *x = scaled(*x, scale->first.width, scale->second.width);
        *y = scaled(*y, scale->first.height, scale->second.height);
    }
    Json answer = Json::object();
    // The target is described before the tap, which may replace the screen it belongs to.
    if (recording()) {
        std::vector<UiNode> nodes = tree_for_recording(adb, serial);
        if (auto node = ui_tree::node_at(nodes, *x, *y)) {
            auto element = ui_tree::element_of(*node);
            // A node without id, text or description could not be found again by a query, so no
            // element is reported for it.
            if (!element.id.empty() || !element.text.empty() || !element.desc.empty()) {
                Json described = Json::object();
                described["id"] = element.id;
                described["text"] = element.text;
                described["desc"] = element.desc;
                answer["element"] = std::move(described);
            }
        }
        if (auto size = ui_tree::screen_size(nodes)) answer["screen"] = screen_json(*size);
    }
    QM_TRY(tap(adb, serial, *x, *y));
    forget_ui_tree(serial);
    return answer;
}

// Swipes between two points, all four coordinates being required. The first one missing, in the
// order x1, y1, x2, y2, is named in the error.
base::Result<Json> device_swipe(const fs::path& adb, const DeviceSerial& serial, const Json& params) {
    // 300 ms holds when the duration is missing, negative or not an integer.
    std::uint32_t duration = 300;
    if (const Json* value = member(params, "duration_ms"); value && value->is_number_integer()) {
        if (value->is_number_unsigned())
            duration = static_cast<std::uint32_t>(value->get<std::uint64_t>());
        else if (value->get<std::int64_t>() >= 0)
            duration = static_cast<std::uint32_t>(value->get<std::int64_t>());
    }
    std::int32_t x1 = QM_TRY(int_param(params, "x1"));
    std::int32_t y1 = QM_TRY(int_param(params, "y1"));
    std::int32_t x2 = QM_TRY(int_param(params, "x2"));
    std::int32_t y2 = QM_TRY(int_param(params, "y2"));
    // Both ends use one scale, so the device's size is asked for once and the stroke keeps its
    // direction.
    if (auto scale = scaling(adb, serial, screen_param(params))) {
        x1 = scaled(x1, scale->first.width, scale->second.width);
        x2 = scaled(x2, scale->first.width, scale->second.width);
        y1 = scaled(y1, scale->first.height, scale->second.height);
        y2 = scaled(y2, scale->first.height, scale->second.height);
    }
    Json answer = Json::object();
    // Read before the swipe; if the size cannot be read, the entry is left out and the swipe still
    // runs.
    if (recording())
        if (auto size = screen_size(adb, serial)) answer["screen"] = screen_json(*size);
    QM_TRY(swipe(adb, serial, x1, y1, x2, y2, duration));
    forget_ui_tree(serial);
    return answer;
}

// Types into whatever has the focus, after an optional wait for a focused node.
base::Result<Json> device_type(const fs::path& adb, const DeviceSerial& serial, const Json& params) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms(params));
    // A wait of 0 skips the loop entirely. Running out of time is not an error: the text is typed
    // even if no focus was seen.
    while (std::chrono::steady_clock::now() < deadline) {
        auto xml = dump_ui(adb, serial);
        // A failed dump counts as one more unsuccessful look and is tried again after the pause.
        if (xml) {
            auto nodes = ui_tree::parse(*xml);
            if (std::ranges::any_of(nodes, &UiNode::focused)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    Json answer = Json::object();
    // The tree is read before typing, while the field that receives the text should still be the
    // focused one. A focused password field marks the answer as secret, and the flag is absent
    // otherwise.
    if (recording()) {
        auto nodes = tree_for_recording(adb, serial);
        if (std::ranges::any_of(nodes, [](const UiNode& n) { return n.focused && n.password; }))
            answer["secret"] = true;
    }
    auto text = text_param(params, "text");
    if (!text) return base::fail("`text` is required");
    QM_TRY(type_text(adb, serial, *text));
    forget_ui_tree(serial);
    return answer;
}

// The key is looked up before adb is called, so an unknown name never reaches the device. Success
// has nothing to report and answers null.
base::Result<Json> device_key(const fs::path& adb, const DeviceSerial& serial, const Json& params) {
    auto key = text_param(params, "key");
    if (!key) return base::fail("`key` is required");
    auto code = key_code(*key);
    if (!code) return base::fail(fmt::format("unknown key `{}`", *key));
    QM_TRY(press_key(adb, serial, *code));
    forget_ui_tree(serial);
    return Json(nullptr);
}

// An absolute path is kept whatever the folder. With the folder "/work/shop", "out/app.apk"
// becomes "/work/shop/out/app.apk", and without a folder it is refused. Existence is not tested
// here.
base::Result<fs::path> install_path(std::string_view apk, const std::optional<fs::path>& folder) {
    const fs::path path{std::string(apk)};
    if (path.is_absolute()) return path;
    if (!folder)
        return base::fail(fmt::format("{} is not a full path, and no workspace folder is known to find it in", apk));
    return *folder / path;
}

namespace {

// The APK an install names, checked and copied aside: blocking, and a look
// at the workspace, so run where a look at the APK belongs.
base::Result<std::shared_ptr<const CheckedApk>> checked_install(const Json& params) {
    auto apk = text_param(params, "apk");
    if (!apk) return base::fail("`apk` is required");
    // Tested before is_apk_path, which is also false for a missing file, so that the caller learns
    // which of the two it was.
    if (platform::path_kind(fs::path(*apk), platform::Links::Followed) == platform::PathKind::Nothing)
        return base::fail(fmt::format("{} was not found", *apk));
    if (!is_apk_path(*apk)) return base::fail(fmt::format("{} is not an .apk file", *apk));
    std::optional<fs::path> workspace;
    if (auto folder = text_param(params, "workspace_folder")) workspace = fs::path(*folder);
    // The device gets the bytes checked, read through the workspace's root.
    return std::make_shared<const CheckedApk>(QM_TRY(CheckedApk::take(*apk, workspace)));
}

// The APK is taken on its own lane (a drive's thread for one on a drive,
// one mounted inside the workspace included), and installed from the copy
// on the shared workers as any device method runs.
control::MethodReply install_method(Json params, runtime::App& app) {
    // The paths the look will touch are handed along with it, since they decide where it runs.
    std::vector<fs::path> looked;
    if (auto apk = text_param(params, "apk")) looked.emplace_back(*apk);
    if (auto folder = text_param(params, "workspace_folder")) looked.emplace_back(*folder);
    // The look captures a copy of params because the original is still needed for the device run
    // below.
    auto taking = remote::look_handing_over(app, std::move(looked), [params] { return checked_install(params); });
    base::Result<std::shared_ptr<const CheckedApk>> checked = co_await std::move(taking);
    // A refused APK ends the request before any device is chosen.
    if (!checked) co_return base::fail(std::move(checked).error());
    // The method shares ownership of the checked copy, which keeps it alive until adb has finished
    // reading it. The parameters are ignored because the path now comes from that copy.
    DeviceMethod install = [checked = std::move(*checked)](const fs::path& adb, const DeviceSerial& serial,
                                                           const Json&) -> base::Result<Json> {
        QM_TRY(install_apk(adb, serial, checked->path()));
        return Json(nullptr);
    };
    auto running = run_device_method(std::move(install), std::move(params), app);
    co_return co_await std::move(running);
}

}  // namespace

// Does the check and the install in one blocking call on the caller's thread. The registered
// "device.install" goes through install_method instead, which separates the two.
base::Result<Json> device_install(const fs::path& adb, const DeviceSerial& serial, const Json& params) {
    const std::shared_ptr<const CheckedApk> checked = QM_TRY(checked_install(params));
    QM_TRY(install_apk(adb, serial, checked->path()));
    return Json(nullptr);
}

base::Result<Json> device_launch(const fs::path& adb, const DeviceSerial& serial, const Json& params) {
    auto package = text_param(params, "package");
    if (!package) return base::fail("`package` is required");
    const bool clear = bool_param(params, "clear");
    // Clearing must report "Success" before anything is launched, so the app never starts with its
    // old data after a failed clear.
    if (clear) QM_TRY(adb_expect(adb, serial, {"shell", "pm", "clear", *package}, "Success"));
    // Clearing implies a fresh start. Without either flag the app is launched through monkey, with
    // no stop asked for first.
    if (clear || bool_param(params, "fresh"))
        QM_TRY(launch_app(adb, serial, *package));
    else
        QM_TRY(launch_with_monkey(adb, serial, *package));
    forget_ui_tree(serial);
    return Json(nullptr);
}

base::Result<Json> device_front(const fs::path& adb, const DeviceSerial& serial, const Json&) {
    Json answer = Json::object();
    auto package = front_app(adb, serial);
    // When no front app can be told, the package is null and the call still succeeds.
    answer["package"] = package ? Json(*package) : Json(nullptr);
    answer["serial"] = serial;
    return answer;
}

// The handler keeps the method and passes a copy to each request, so one registration serves many
// calls.
void register_device_method(runtime::App& app, std::string name, DeviceMethod method) {
    control::ControlRegistry::register_method(
        app, name, control::MethodKind::Deferred,
        control::deferred_handler([method = std::move(method)](Json params, runtime::App& app) {
            return run_device_method(method, std::move(params), app);
        }));
}

void register_device_methods(runtime::App& app, store::StoreHandle store, ProjectFolderLookup folders) {
    // The store is made a global before any method is registered, so it is in place when the first
    // request arrives.
    app.set_global(DeviceStore{std::move(store)});
    using control::MethodKind;
    control::ControlRegistry::register_method(
        app, "device.list", MethodKind::Deferred,
        control::deferred_handler([](Json, runtime::App& app) { return list_method(app); }));
    control::ControlRegistry::register_method(
        app, "device.start_emulator", MethodKind::Deferred,
        control::deferred_handler([](Json params, runtime::App& app) -> control::MethodReply {
            auto avd = text_param(params, "avd");
            // A missing name is answered at once, without waiting for the SDK lookup.
            if (!avd) return control::MethodReply::ready(base::fail("`avd` is required"));
            return start_emulator_method(std::move(*avd), app);
        }));
    register_device_method(app, "device.screenshot", device_screenshot);
    register_device_method(app, "device.ui", device_ui);
    register_device_method(app, "device.tap", device_tap);
    register_device_method(app, "device.swipe", device_swipe);
    register_device_method(app, "device.type", device_type);
    register_device_method(app, "device.key", device_key);
    // A relative APK is the workspace's, not the program's working folder's.
    control::ControlRegistry::register_method(
        app, "device.install", MethodKind::Deferred,
        control::deferred_handler([folders = std::move(folders)](Json params, runtime::App& app) {
            if (auto apk = text_param(params, "apk")) {
                std::optional<fs::path> folder;
                // The workspace is looked up when there is a lookup function and the request
                // carries an integer project id. Otherwise folder stays empty, and install_path
                // accepts absolute paths alone.
                const Json* id = base::json_member(params, "project_id");
                if (folders && id && id->is_number_integer()) {
                    auto reached = folders(id->get<std::int64_t>(), params);
                    // A workspace that is not known leaves a relative APK
                    // unplaced, as before; an agent held to its copy is told.
                    if (!reached && base::json_member(params, "agent_folder"))
                        return control::MethodReply::ready(
                            base::Result<Json>(std::unexpected(std::move(reached).error())));
                    if (reached) folder = reached->main();
                }
                auto path = install_path(*apk, folder);
                if (!path)
                    return control::MethodReply::ready(base::Result<Json>(std::unexpected(std::move(path).error())));
                // The resolved path replaces the caller's, so the later steps see one full path.
                params["apk"] = path->native();
                // Ours alone: the caller never names the root it is read through.
                if (params.is_object()) params.erase("workspace_folder");
                // Set for an absolute APK too, whenever the workspace was found; checked_install
                // hands it to CheckedApk::take.
                if (folder) params["workspace_folder"] = folder->native();
            }
            return install_method(std::move(params), app);
        }));
    register_device_method(app, "device.launch", device_launch);
    register_device_method(app, "device.front", device_front);
    register_device_method(app, "device.logcat", logcat::device_logcat);
    // Immediate because it only sets a flag and needs neither a device nor the SDK. A missing or
    // non-boolean "on" turns recording off.
    control::ControlRegistry::register_method(
        app, "device.record", MethodKind::Immediate,
        control::immediate_handler([](const Json& params, runtime::App&) -> base::Result<Json> {
            set_recording(bool_param(params, "on"));
            return Json::object();
        }));
}

}  // namespace devices
