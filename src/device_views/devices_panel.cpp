/*
 * Keeps one mirroring session in step with the selected device. Changes in the device manager,
 * visibility, the mirror choice and the stream quality all lead to sync, which compares the device
 * with screen_serial, clears what belonged to the previous one, and then drops, keeps or starts a
 * session. The surface and the tools are made once with the panel, while the screen comes and
 * goes. Callbacks reach the panel through weak handles, so late ones do nothing after it is gone.
 * The free functions turn device data into labels, keys, notices and images for the views.
 */
#include "device_views/devices_panel.h"

#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "device_views/panel_parts.h"
#include "platform/path_looks.h"
#include "workspace/app/settings_values.h"
#include "workspace/app_state.h"

// The panel's state: the session that follows the chosen device, the
// choices that shape it, and the drawer in front. Its adb work is in
// panel_actions.cpp, the input it passes on in panel_input.cpp and its
// drawing in panel_render.cpp and device_drawers.cpp.

namespace device_views {

using devices::screen::DeviceScreen;
using devices::screen::NavButton;

namespace {

constexpr auto linger_time = std::chrono::seconds(20);

// The device's display name for the live tools and the chat.
std::string device_label(const devices::DeviceManager& m) {
    if (!m.selected) return {};
    for (const auto& d : m.devices)
        if (d.serial == *m.selected) return display_name(d);
    // The selected serial may be absent from the list; the bare serial then serves as the name.
    return *m.selected;
}

}  // namespace

// Returns indices into the given nodes and not copies, so the rows are valid only together with
// that same list; sync replaces both at once. A node is listed if it has an id, text or a
// description, or can be clicked.
std::vector<std::size_t> listed_nodes(const std::vector<devices::UiNode>& nodes) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        if (!n.resource_id.empty() || !n.text.empty() || !n.content_desc.empty() || n.clickable) rows.push_back(i);
    }
    return rows;
}

// A phone is known by its hardware value once its details are there, so a choice outlives a change
// of serial. Until then, and for emulators, the serial is the key, which is why sync looks under
// both.
std::string mirror_key(const devices::Device& device) {
    if (!device.emulator && device.details && !device.details->hardware.empty()) return device.details->hardware;
    return device.serial;
}

// Only modes 2 and 3 give a notice, and the reason is added only for mode 3.
std::optional<std::string> stream_notice(std::uint8_t video_mode, const std::optional<std::string>& reason) {
    if (video_mode == 2)
        return "This computer has no H.264 decoder, so the phone sends whole frames: it is slower to use while "
               "mirrored.";
    if (video_mode != 3) return std::nullopt;
    std::string notice =
        "This device streams no video: its screen is shown in snapshots, with rests that leave it usable.";
    if (reason) notice += " (" + *reason + ")";
    return notice;
}

std::string_view quality_label(std::uint8_t quality) {
    switch (quality) {
        case 0:
            return "Low (480p)";
        case 2:
            return "High (1080p)";
        case 3:
            return "Full (the phone's own)";
        // Covers 1 and also any value outside 0 to 3, so a bad saved value still gets a label.
        default:
            return "Medium (720p)";
    }
}

std::string display_name(const devices::Device& device) {
    return spaced(device.name.empty() ? device.serial : device.name);
}

// Returns null for a missing or empty picture, or when the buffer is shorter than four bytes per
// pixel: 720 by 1280 needs 3,686,400 bytes. Without that check the image would read past the end
// of the buffer.
std::shared_ptr<const QImage> picture_image(std::shared_ptr<const devices::h264::Picture> picture) {
    if (!picture || picture->width == 0 || picture->height == 0 ||
        picture->bgra.size() < std::size_t{picture->width} * picture->height * 4)
        return nullptr;
    // The image borrows the decoded bytes and keeps them alive with it.
    auto* keep = new std::shared_ptr<const devices::h264::Picture>(picture);
    // QImage does not copy the buffer it is given. Its cleanup function takes a plain pointer, so
    // the shared pointer sits on the heap and is deleted when the last image sharing the data lets
    // go.
    return std::make_shared<const QImage>(
        picture->bgra.data(), static_cast<int>(picture->width), static_cast<int>(picture->height),
        static_cast<qsizetype>(picture->width) * 4, QImage::Format_RGB32,
        [](void* info) { delete static_cast<std::shared_ptr<const devices::h264::Picture>*>(info); }, keep);
}

media::live_tools_event::ChatRequest picked_element_request(std::string_view model, const devices::UiNode& node) {
    // Keeps what follows the last dot: "android.widget.Button" gives the title "Button element". A
    // name without a dot is used whole.
    const auto dot = node.class_name.rfind('.');
    const std::string short_class = dot == std::string::npos ? node.class_name : node.class_name.substr(dot + 1);
    return {.title = short_class + " element",
            .text = fmt::format("Android element on {} (device pixels):\n{}", model, devices::ui_node_line(node))};
}

bool has_apk_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // A dot at position 0 marks a hidden file and not an extension, so ".apk" is refused while
    // "App.APK" passes the comparison below.
    if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) return false;
    return base::ascii_iequals(std::string_view(name).substr(dot + 1), "apk");
}

// The cheap name test comes first; the file system is then asked so that a folder named like an
// APK is refused. A link to a file is accepted.
bool is_apk_file(const std::filesystem::path& path) {
    return has_apk_name(path) && platform::path_kind(path, platform::Links::Followed) == platform::PathKind::File;
}

// Builds the panel with its own surface and tools. The surface has to come first, because the
// tools are constructed around it, and the subscriptions are stored in the panel they serve.
runtime::Entity<DevicesPanel> DevicesPanel::create(runtime::App& app, std::uint8_t quality,
                                                   std::unordered_map<std::string, bool> mirror_choices,
                                                   std::shared_ptr<const devices::scrcpy::Launcher> launcher) {
    return app.new_entity<DevicesPanel>([&](Cx& cx) {
        DevicesPanel panel;
        panel.manager = devices::DeviceManager::global(app);
        panel.surface = app.new_entity<media::SurfaceView>();
        auto surface = panel.surface;
        panel.tools = app.new_entity<media::LiveTools>(
            [surface] { return media::LiveTools("device", surface, /*can_pick=*/true); });
        panel.stream_quality = quality;
        panel.mirror_choices = std::move(mirror_choices);
        panel.m_launcher = std::move(launcher);
        auto weak = cx.weak_entity();
        panel.m_subscriptions.push_back(app.observe(panel.manager, [weak](runtime::App& app) {
            weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) {
                p.sync(cx);
                cx.notify();
            });
        }));
        panel.m_subscriptions.push_back(
            app.subscribe<media::SurfaceEvent>(panel.surface, [weak](const media::SurfaceEvent& e, runtime::App& app) {
                weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.on_surface_event(e, cx); });
            }));
        // What the bar sends goes on to the chat as the panel's own.
        panel.m_subscriptions.push_back(app.subscribe<media::LiveToolsEvent>(
            panel.tools, [weak](const media::LiveToolsEvent& e, runtime::App& app) {
                weak.update_if_live(app, [&](DevicesPanel&, Cx& cx) { cx.emit(media::LiveToolsEvent(e)); });
            }));
        // Frames come often: the panel draws again only when the picture's
        // shape changes or the surface let go of the outline.
        panel.m_subscriptions.push_back(app.observe(panel.surface, [weak](runtime::App& app) {
            weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) {
                const auto& s = p.surface.read(cx.app());
                const auto& frame = s.current_frame();
                // No frame counts as an empty size, so the first frame, the loss of the picture
                // and a turn from 1080 by 2400 to 2400 by 1080 each cause one new draw, while
                // frames of the same size cause none.
                const QSize shape = frame ? QSize(int(frame->width), int(frame->height)) : QSize();
                bool changed = shape != p.m_frame_shape;
                p.m_frame_shape = shape;
                if (p.outlined && !s.has_outline()) {
                    p.outlined.reset();
                    changed = true;
                }
                if (changed) cx.notify();
            });
        }));
        return panel;
    });
}

// A selected device that is offline counts as none, so sync ends its session just as if nothing
// were selected.
std::optional<devices::Device> DevicesPanel::current_device(const runtime::App& app) const {
    const auto& m = manager.read(app);
    if (!m.selected) return std::nullopt;
    for (const auto& device : m.devices)
        if (device.serial == *m.selected) return device.online() ? std::optional(device) : std::nullopt;
    return std::nullopt;
}

void DevicesPanel::drop_screen(Cx& cx) {
    // The subscriptions are released before the streams are stopped, so that the ending session no
    // longer calls back into the panel.
    m_screen_events = {};
    m_screen_observation = {};
    if (screen) screen->update(cx.app(), [](DeviceScreen& s, DeviceScreen::Cx&) { s.stop_streams(); });
    screen.reset();
    screen_error.reset();
    outlined.reset();
    surface.update(cx.app(), [](media::SurfaceView& s, media::SurfaceView::Cx& scx) {
        s.clear_frame(scx);
        s.reset(scx);
    });
}

// Can be called after any change, as it works out the wanted state afresh and leaves a healthy
// session alone. Callers that need a restart must first drop the screen or reset screen_serial.
void DevicesPanel::sync(Cx& cx) {
    runtime::App& app = cx.app();
    const auto device = current_device(app);
    const auto& m = manager.read(app);
    // Without a saved choice an emulator is mirrored and a phone is not.
    const bool wanted = device && m.adb && (visible || resume_mirror) && [&] {
        auto it = mirror_choices.find(mirror_key(*device));
        if (it == mirror_choices.end()) it = mirror_choices.find(device->serial);
        return it != mirror_choices.end() ? it->second : device->emulator;
    }();
    const std::optional<devices::DeviceSerial> serial = device ? std::optional(device->serial) : std::nullopt;
    if (serial != screen_serial) {
        drop_screen(cx);
        screen_serial = serial;
        m_files_task = {};
        // New lists are made instead of clearing the old ones, so a menu still holding an earlier
        // list does not have it emptied underneath it.
        files = std::make_shared<std::vector<devices::FileRow>>();
        ui_nodes = std::make_shared<std::vector<devices::UiNode>>();
        ui_rows = std::make_shared<std::vector<std::size_t>>();
        packages = std::make_shared<std::vector<std::string>>();
        m_pulled.clear();
        outlined.reset();
        drawer_status.reset();
        // The packages are loaded even when the device is not mirrored, as the launch menu is
        // offered then too; files and layout are read only if their drawer is open.
        if (serial) load_packages(cx);
        if (serial && drawer == Drawer::Files) open_folder(files_path, cx);
        if (serial && drawer == Drawer::Layout) read_screen(cx);
    }
    // A screen that stopped with a status line starts again at the next
    // change: that is how a stream that failed gets another try.
    if (!wanted) {
        if (screen || screen_error) drop_screen(cx);
        return;
    }
    // Manager notifications also arrive while a stream runs well, and this return keeps them from
    // restarting it.
    if (screen && !screen_error) return;
    if (screen) drop_screen(cx);
    tools.update(app, [&](media::LiveTools& t, media::LiveTools::Cx&) { t.label = device_label(m); });
    // The quality is handed over when the session is created, which is why a new quality needs a
    // new session.
    screen = DeviceScreen::create(app, device->serial, *m.adb, stream_quality, m_launcher);
    auto weak = cx.weak_entity();
    m_screen_events = app.subscribe<devices::screen::ScreenEvent>(
        *screen, [weak](const devices::screen::ScreenEvent& e, runtime::App& app) {
            weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.on_screen_event(e, cx); });
        });
    m_screen_observation = app.observe(
        *screen, [weak](runtime::App& app) { weak.update_if_live(app, [](DevicesPanel&, Cx& cx) { cx.notify(); }); });
}

void DevicesPanel::set_active(bool on, Cx& cx) {
    if (visible == on) return;
    visible = on;
    // Letting go of the pending task cancels its timer; otherwise a panel shown again within the
    // 20 seconds would still have its old timer running.
    m_linger = {};
    if (on) {
        resume_mirror = false;
        manager.update(cx.app(), [](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& mcx) {
            m.start_tracking(mcx);
        });
        sync(cx);
        return;
    }
    // With no stream there is nothing to keep alive, so no grace period is started.
    if (!screen) {
        sync(cx);
        return;
    }
    // A glance at another tool keeps the stream; a longer absence ends it.
    resume_mirror = true;
    m_linger = cx.spawn([](runtime::WeakEntity<DevicesPanel> self, runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(linger_time);
        self.update_if_live(app, [](DevicesPanel& p, Cx& cx) {
            // With visible and resume_mirror both false, the stream is no longer wanted, and the
            // sync that follows drops it.
            p.resume_mirror = false;
            p.sync(cx);
            cx.notify();
        });
    });
}

void DevicesPanel::set_mirror(bool on, Cx& cx) {
    const auto device = current_device(cx.app());
    // Ignores the click if the online device is no longer the one the panel has synced to, so the
    // choice is not stored for another device.
    if (!device || device->serial != screen_serial) return;
    const std::string key = mirror_key(*device);
    mirror_choices[key] = on;
    cx.emit(MirrorChanged{key, on});
    if (cx.app().has_global<workspace::AppState>()) workspace::report_mirroring(key, on, cx.app());
    // Makes sync see the device as new, which drops the current session and also loads the
    // device's lists again.
    screen_serial.reset();
    sync(cx);
    cx.notify();
}

void DevicesPanel::set_stream_quality(std::uint8_t quality, Cx& cx) {
    if (quality == stream_quality) return;
    stream_quality = quality;
    cx.emit(QualityChanged{quality});
    if (cx.app().has_global<workspace::AppState>()) workspace::report_stream_quality(quality, cx.app());
    // The session starts again at the new quality.
    if (screen) drop_screen(cx);
    sync(cx);
    cx.notify();
}

void DevicesPanel::press_nav(NavButton button, Cx& cx) {
    if (screen) screen->update(cx.app(), [&](DeviceScreen& s, DeviceScreen::Cx&) { s.press_nav(button); });
}

void DevicesPanel::toggle_drawer(Drawer which, Cx& cx) {
    // Asking for the drawer that is open closes it, and asking for another replaces it. After a
    // close none of the comparisons below match, so nothing is loaded.
    drawer = drawer == which ? std::nullopt : std::optional(which);
    if (drawer == Drawer::Logcat && log_drawer && log_drawer->activate) log_drawer->activate(cx.app());
    // Loads only when the list is empty; reopening the drawer shows what was read before.
    if (drawer == Drawer::Files && files->empty()) open_folder(files_path, cx);
    if (drawer == Drawer::Layout && ui_nodes->empty()) read_screen(cx);
    cx.notify();
}

void DevicesPanel::watch_toolbar_width(float width, Cx& cx) {
    // Rounding hides fractions of a pixel between layouts: 600.2 and then 600.4 both become 600,
    // and the second asks for no new draw.
    const float rounded = std::round(width);
    if (toolbar_width == rounded) return;
    toolbar_width = rounded;
    cx.notify();
}

}  // namespace device_views
