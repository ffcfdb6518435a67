#include "device_views/devices_panel.h"

#include "device_views/connect_dialog.h"
#include "device_views/emulator_confirmations.h"
#include "device_views/emulator_dialog.h"

#include <cmath>

#include <fmt/format.h>
#include <QStandardPaths>

#include "base/text.h"
#include "devices/commands.h"
#include "devices/connect_rules.h"
#include "devices/logcat_listings.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "ui/empty_state.h"
#include "ui/loader.h"
#include "workspace/app/notices.h"
#include "workspace/app/settings_values.h"
#include "workspace/app/tool_views.h"
#include "workspace/app_state.h"
#include "workspace/screen/capture_to_chat.h"

namespace device_views {

using devices::screen::DeviceScreen;
using devices::screen::NavButton;
using gui::rem;

namespace {

constexpr auto linger_time = std::chrono::seconds(20);
constexpr std::string_view key_context = "DevicesPanel";

std::string spaced(std::string text) {
    for (auto& c : text)
        if (c == '_') c = ' ';
    return text;
}

gui::Element status_line(gui::Window& window, runtime::App& app, std::string text) {
    return gui::div()
        .id("devices-status")
        .flex_row()
        .items_center()
        .gap(gui::px(8))
        .child(ui::Loader{.id = "devices-loader"}.render(window, app))
        .child(gui::div()
                   .text_size(rem(0.875))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::text(std::move(text))));
}

gui::Element buttons_row() { return gui::div().flex_row().flex_wrap().justify_center().gap(gui::px(8)); }

}  // namespace

std::vector<std::size_t> listed_nodes(const std::vector<devices::UiNode>& nodes) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& n = nodes[i];
        if (!n.resource_id.empty() || !n.text.empty() || !n.content_desc.empty() || n.clickable) rows.push_back(i);
    }
    return rows;
}

std::string mirror_key(const devices::Device& device) {
    if (!device.emulator && device.details && !device.details->hardware.empty()) return device.details->hardware;
    return device.serial;
}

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
        default:
            return "Medium (720p)";
    }
}

std::string display_name(const devices::Device& device) {
    return spaced(device.name.empty() ? device.serial : device.name);
}

std::shared_ptr<const QImage> picture_image(std::shared_ptr<const devices::h264::Picture> picture) {
    if (!picture || picture->width == 0 || picture->height == 0 ||
        picture->bgra.size() < std::size_t{picture->width} * picture->height * 4)
        return nullptr;
    // The image borrows the decoded bytes and keeps them alive with it.
    auto* keep = new std::shared_ptr<const devices::h264::Picture>(picture);
    return std::make_shared<const QImage>(
        picture->bgra.data(), static_cast<int>(picture->width), static_cast<int>(picture->height),
        static_cast<qsizetype>(picture->width) * 4, QImage::Format_RGB32,
        [](void* info) { delete static_cast<std::shared_ptr<const devices::h264::Picture>*>(info); }, keep);
}

media::live_tools_event::ChatRequest picked_element_request(std::string_view model, const devices::UiNode& node) {
    const auto dot = node.class_name.rfind('.');
    const std::string short_class = dot == std::string::npos ? node.class_name : node.class_name.substr(dot + 1);
    return {.title = short_class + " element",
            .text = fmt::format("Android element on {} (device pixels):\n{}", model, devices::ui_node_line(node))};
}

bool is_apk_file(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) return false;
    if (!base::ascii_iequals(std::string_view(name).substr(dot + 1), "apk")) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

namespace {

// The width of the layout's coordinates: its widest node's right edge.
float layout_width(const std::vector<devices::UiNode>& nodes) {
    std::int32_t widest = 0;
    for (const auto& node : nodes) widest = std::max(widest, node.right);
    return widest > 0 ? static_cast<float>(widest) : 1.0f;
}

// The device's display name for the live tools and the chat.
std::string device_label(const devices::DeviceManager& m) {
    if (!m.selected) return {};
    for (const auto& d : m.devices)
        if (d.serial == *m.selected) return display_name(d);
    return *m.selected;
}

}  // namespace

// ---- the panel's state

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

std::optional<devices::Device> DevicesPanel::current_device(const runtime::App& app) const {
    const auto& m = manager.read(app);
    if (!m.selected) return std::nullopt;
    for (const auto& device : m.devices)
        if (device.serial == *m.selected) return device.online() ? std::optional(device) : std::nullopt;
    return std::nullopt;
}

void DevicesPanel::drop_screen(Cx& cx) {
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
        files = std::make_shared<std::vector<devices::FileRow>>();
        ui_nodes = std::make_shared<std::vector<devices::UiNode>>();
        ui_rows = std::make_shared<std::vector<std::size_t>>();
        packages = std::make_shared<std::vector<std::string>>();
        m_pulled.clear();
        outlined.reset();
        drawer_status.reset();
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
    if (screen && !screen_error) return;
    if (screen) drop_screen(cx);
    tools.update(app, [&](media::LiveTools& t, media::LiveTools::Cx&) { t.label = device_label(m); });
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
    m_linger = {};
    if (on) {
        resume_mirror = false;
        manager.update(cx.app(), [](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& mcx) {
            m.start_tracking(mcx);
        });
        sync(cx);
        return;
    }
    if (!screen) {
        sync(cx);
        return;
    }
    // A glance at another tool keeps the stream; a longer absence ends it.
    resume_mirror = true;
    m_linger = cx.spawn([](runtime::WeakEntity<DevicesPanel> self, runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(linger_time);
        self.update_if_live(app, [](DevicesPanel& p, Cx& cx) {
            p.resume_mirror = false;
            p.sync(cx);
            cx.notify();
        });
    });
}

void DevicesPanel::set_mirror(bool on, Cx& cx) {
    const auto device = current_device(cx.app());
    if (!device || device->serial != screen_serial) return;
    const std::string key = mirror_key(*device);
    mirror_choices[key] = on;
    cx.emit(MirrorChanged{key, on});
    if (cx.app().has_global<workspace::AppState>()) workspace::report_mirroring(key, on, cx.app());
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
    drawer = drawer == which ? std::nullopt : std::optional(which);
    if (drawer == Drawer::Logcat && log_drawer && log_drawer->activate) log_drawer->activate(cx.app());
    if (drawer == Drawer::Files && files->empty()) open_folder(files_path, cx);
    if (drawer == Drawer::Layout && ui_nodes->empty()) read_screen(cx);
    cx.notify();
}

void DevicesPanel::read_screen(Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    drawer_status = "Reading the screen\u2026";
    cx.notify();
    run_device_action<base::Result<std::vector<devices::UiNode>>>(
        [target = *target]() -> base::Result<std::vector<devices::UiNode>> {
            std::string xml = QM_TRY(devices::dump_ui(target.first, target.second));
            return devices::ui_tree::parse(xml);
        },
        [](base::Result<std::vector<devices::UiNode>> result, DevicesPanel& p, Cx&) {
            if (!result) {
                p.drawer_status = result.error().with_causes();
                return;
            }
            p.drawer_status.reset();
            p.ui_rows = std::make_shared<const std::vector<std::size_t>>(listed_nodes(*result));
            p.ui_nodes = std::make_shared<const std::vector<devices::UiNode>>(std::move(*result));
            p.outlined.reset();
        },
        cx);
}

void DevicesPanel::toggle_node(const devices::UiNode& node, Cx& cx) {
    const auto& frame = surface.read(cx.app()).current_frame();
    const float shown = frame && frame->width > 0 ? static_cast<float>(frame->width) : 1.0f;
    toggle_outline({node.left, node.top, node.right, node.bottom}, shown / layout_width(*ui_nodes), cx);
}

void DevicesPanel::toggle_outline(std::array<std::int32_t, 4> bounds, float scale, Cx& cx) {
    if (outlined == bounds) {
        outlined.reset();
        surface.update(cx.app(), [](media::SurfaceView& s, media::SurfaceView::Cx& scx) { s.set_outline({}, scx); });
    } else {
        outlined = bounds;
        const media::mark::Box box{{bounds[0] * scale, bounds[1] * scale}, {bounds[2] * scale, bounds[3] * scale}};
        surface.update(cx.app(), [&](media::SurfaceView& s, media::SurfaceView::Cx& scx) { s.set_outline(box, scx); });
    }
    cx.notify();
}

void DevicesPanel::pick_element(QPointF position, Cx& cx) {
    runtime::App& app = cx.app();
    const auto target = ready(app);
    if (!target) return;
    const auto& frame = surface.read(app).current_frame();
    const float frame_width = frame && frame->width > 0 ? static_cast<float>(frame->width) : 1.0f;
    std::string model;
    for (const auto& d : manager.read(app).devices)
        if (d.serial == target->second) model = spaced(d.name);
    drawer_status = "Reading the screen\u2026";
    cx.notify();
    run_device_action<base::Result<std::vector<devices::UiNode>>>(
        [target = *target]() -> base::Result<std::vector<devices::UiNode>> {
            std::string xml = QM_TRY(devices::dump_ui(target.first, target.second));
            return devices::ui_tree::parse(xml);
        },
        [position, frame_width, model](base::Result<std::vector<devices::UiNode>> result, DevicesPanel& p, Cx& cx) {
            p.finish_pick(std::move(result), position, frame_width, model, cx);
        },
        cx);
}

void DevicesPanel::finish_pick(base::Result<std::vector<devices::UiNode>> result, QPointF position, float frame_width,
                               const std::string& model, Cx& cx) {
    drawer_status.reset();
    if (!result) {
        drawer_status = result.error().with_causes();
        cx.notify();
        return;
    }
    const float scale = frame_width / layout_width(*result);
    const auto x = devices::screen::saturating_i32(static_cast<float>(position.x()) / scale);
    const auto y = devices::screen::saturating_i32(static_cast<float>(position.y()) / scale);
    if (auto node = devices::ui_tree::node_at(*result, x, y)) {
        toggle_outline({node->left, node->top, node->right, node->bottom}, scale, cx);
        cx.emit(media::LiveToolsEvent(picked_element_request(model, *node)));
    }
    const auto kept = outlined;
    ui_rows = std::make_shared<const std::vector<std::size_t>>(listed_nodes(*result));
    ui_nodes = std::make_shared<const std::vector<devices::UiNode>>(std::move(*result));
    outlined = kept;
    cx.notify();
}

void DevicesPanel::load_packages(Cx& cx) {
    const auto target = ready(cx.app());
    if (!target) return;
    cx.spawn([target = *target, start = screen_serial](runtime::WeakEntity<DevicesPanel> self,
                                                       runtime::App& app) -> runtime::Task<void> {
          auto job = app.background().spawn(
              [target] { return devices::logcat::installed_packages(target.first, target.second); });
          auto listed = co_await std::move(job);
          self.update_if_live(app, [&](DevicesPanel& p, Cx& cx) {
              if (p.screen_serial != start) return;
              // A device that will not list its apps simply offers none.
              p.packages = std::make_shared<const std::vector<std::string>>(listed ? std::move(*listed)
                                                                                   : std::vector<std::string>{});
              cx.notify();
          });
      }).detach();
}

void DevicesPanel::start_install(Cx& cx) {
    if (!ready(cx.app())) return;
    const auto& prompter = gui::services(cx.app()).paths;
    if (!prompter) return;
    auto weak = cx.weak_entity();
    runtime::App* app = &cx.app();
    prompter->prompt(
        gui::PathPromptOptions{
            .files = true, .folders = false, .multiple = false, .confirm_label = "Install", .start_folder = {}},
        [weak, app](std::optional<std::vector<QString>> chosen) {
            if (!chosen || chosen->empty()) return;
            std::filesystem::path local = chosen->front().toStdString();
            weak.update_if_live(*app, [&](DevicesPanel& p, Cx& cx) { p.install_file(local, cx); });
        });
}

void DevicesPanel::install_file(std::filesystem::path local, Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    if (!is_apk_file(local)) {
        drawer_status = "Choose an .apk file.";
        cx.notify();
        return;
    }
    drawer_status = "Installing\u2026";
    cx.notify();
    run_device_action<base::Result<void>>(
        [target = *target, local] { return devices::install_apk(target.first, target.second, local); },
        [](base::Result<void> result, DevicesPanel& p, Cx& cx) {
            if (!result) {
                p.drawer_status = result.error().with_causes();
                return;
            }
            p.load_packages(cx);
            p.drawer_status = "Installed";
        },
        cx);
}

void DevicesPanel::launch_package(std::string package, Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    drawer_status = "Launching\u2026";
    cx.notify();
    run_device_action<base::Result<void>>(
        [target = *target, package] { return devices::launch_with_monkey(target.first, target.second, package); },
        [](base::Result<void> result, DevicesPanel& p, Cx&) {
            if (result)
                p.drawer_status.reset();
            else
                p.drawer_status = result.error().with_causes();
        },
        cx);
}

void DevicesPanel::watch_toolbar_width(float width, Cx& cx) {
    const float rounded = std::round(width);
    if (toolbar_width == rounded) return;
    toolbar_width = rounded;
    cx.notify();
}

std::optional<std::pair<std::filesystem::path, devices::DeviceSerial>> DevicesPanel::ready(
    const runtime::App& app) const {
    const auto& m = manager.read(app);
    const auto device = current_device(app);
    if (!m.adb || !device) return std::nullopt;
    return std::pair{*m.adb, device->serial};
}

template <class R>
void DevicesPanel::run_device_action(std::function<R()> work, std::function<void(R, DevicesPanel&, Cx&)> done, Cx& cx) {
    cx.spawn([work = std::move(work), done = std::move(done), start = screen_serial](
                 runtime::WeakEntity<DevicesPanel> self, runtime::App& app) -> runtime::Task<void> {
          auto job = app.background().spawn(work);
          R result = co_await std::move(job);
          self.update_if_live(app, [&](DevicesPanel& p, Cx& cx) {
              if (p.screen_serial != start) return;
              done(std::move(result), p, cx);
              cx.notify();
          });
      }).detach();
}

void DevicesPanel::open_folder(std::string folder, Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    drawer_status = "Listing files\u2026";
    cx.notify();
    m_files_task = cx.spawn([target = *target, folder = std::move(folder)](runtime::WeakEntity<DevicesPanel> self,
                                                                           runtime::App& app) -> runtime::Task<void> {
        auto job = app.background().spawn(
            [target, folder] { return devices::list_files(target.first, target.second, folder); });
        auto rows = co_await std::move(job);
        self.update_if_live(app, [&](DevicesPanel& p, Cx& cx) {
            if (rows) {
                p.files_path = folder;
                p.files = std::make_shared<const std::vector<devices::FileRow>>(std::move(*rows));
                p.drawer_status.reset();
            } else {
                p.drawer_status = rows.error().with_causes();
            }
            cx.notify();
        });
    });
}

void DevicesPanel::download_file(const std::string& name, Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    const std::string remote = devices::child_path(files_path, name);
    std::filesystem::path downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    if (downloads.empty()) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return;
        downloads = std::filesystem::path(home) / "Downloads";
    }
    const auto local = devices::free_download_path(downloads, name, [](const std::filesystem::path& p) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(p, error));
    });
    drawer_status = "Downloading\u2026";
    cx.notify();
    run_device_action<base::Result<void>>(
        [target = *target, remote, local]() -> base::Result<void> {
            std::error_code error;
            std::filesystem::create_directories(local.parent_path(), error);
            return devices::pull_file(target.first, target.second, remote, local);
        },
        [local, remote](base::Result<void> result, DevicesPanel& p, Cx&) {
            p.drawer_status = result ? "Saved to " + local.string() : result.error().with_causes();
            if (result) p.m_pulled.insert_or_assign(remote, local);
        },
        cx);
}

void DevicesPanel::start_upload(Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    const auto& prompter = gui::services(cx.app()).paths;
    if (!prompter) return;
    auto weak = cx.weak_entity();
    runtime::App* app = &cx.app();
    prompter->prompt(
        gui::PathPromptOptions{
            .files = true, .folders = false, .multiple = false, .confirm_label = "Upload", .start_folder = {}},
        [weak, app, folder = files_path](std::optional<std::vector<QString>> chosen) {
            if (!chosen || chosen->empty()) return;
            std::filesystem::path local = chosen->front().toStdString();
            weak.update_if_live(*app, [&](DevicesPanel& p, Cx& cx) { p.upload_file(local, folder, cx); });
        });
}

void DevicesPanel::upload_file(std::filesystem::path local, std::string folder, Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    drawer_status = "Uploading\u2026";
    cx.notify();
    run_device_action<base::Result<void>>(
        [target = *target, local, folder] { return devices::push_file(target.first, target.second, local, folder); },
        [folder](base::Result<void> result, DevicesPanel& p, Cx& cx) {
            if (!result) {
                p.drawer_status = result.error().with_causes();
                return;
            }
            p.open_folder(folder, cx);
            p.drawer_status = "Uploaded";
        },
        cx);
}

void DevicesPanel::on_screen_event(const devices::screen::ScreenEvent& event, Cx& cx) {
    namespace se = devices::screen::screen_event;
    runtime::App& app = cx.app();
    if (const auto* frame = std::get_if<se::Frame>(&event)) {
        if (screen_error) {
            screen_error.reset();
            cx.notify();
        }
        auto image = picture_image(frame->picture);
        if (!image) return;
        // The decoded bytes are shared all the way: no copy per frame.
        const media::SurfaceFrame shown = media::frame_of_image(std::move(image));
        surface.update(app, [&](media::SurfaceView& s, media::SurfaceView::Cx& scx) { s.set_frame(shown, scx); });
        tools.update(app, [&](media::LiveTools& t, media::LiveTools::Cx&) { t.push_frame(shown); });
    } else if (const auto* status = std::get_if<se::Status>(&event)) {
        screen_error = status->text;
        cx.notify();
    } else if (const auto* copied = std::get_if<se::Clipboard>(&event)) {
        if (const auto& clipboard = gui::services(app).clipboard)
            clipboard->write(gui::ClipboardText{.plain = copied->text, .html = {}});
    }
}

void DevicesPanel::on_surface_event(const media::SurfaceEvent& event, Cx& cx) {
    if (!screen) return;
    using devices::screen::PointerInput;
    if (const auto* pointer = std::get_if<media::surface_event::Pointer>(&event)) {
        const auto& in = pointer->input;
        PointerInput out{.kind = PointerInput::Kind::Move,
                         .wheel_dx = static_cast<float>(in.wheel_delta.x()),
                         .wheel_dy = static_cast<float>(in.wheel_delta.y()),
                         .x = static_cast<float>(in.position.x()),
                         .y = static_cast<float>(in.position.y())};
        switch (in.phase) {
            case media::PointerInput::Phase::Down:
                out.kind = PointerInput::Kind::Press;
                break;
            case media::PointerInput::Phase::Up:
                out.kind = PointerInput::Kind::Release;
                break;
            case media::PointerInput::Phase::Wheel:
                out.kind = PointerInput::Kind::Wheel;
                break;
            case media::PointerInput::Phase::Move:
                // A finger only moves on the glass while it is down.
                if (!in.button) return;
                break;
        }
        if (in.button && *in.button != gui::MouseButton::Left && in.phase != media::PointerInput::Phase::Wheel) return;
        screen->update(cx.app(), [&](DeviceScreen& s, DeviceScreen::Cx&) { s.send_pointer(out); });
    } else if (const auto* key = std::get_if<media::surface_event::Key>(&event)) {
        const auto& k = key->keystroke;
        // The editing shortcuts work on the device's clipboard; select-all
        // and undo would only surprise there, so they go nowhere.
        const bool shortcut = k.modifiers.control && !k.modifiers.alt;
        if (shortcut && k.key.size() == 1 && k.key[0] >= 'a' && k.key[0] <= 'z') {
            switch (k.key[0]) {
                case 'a':
                case 'z':
                    return;
                case 'c':
                case 'x':
                    screen->update(cx.app(),
                                   [&](DeviceScreen& s, DeviceScreen::Cx&) { s.request_clipboard(k.key[0] == 'x'); });
                    return;
                case 'v': {
                    const auto& clipboard = gui::services(cx.app()).clipboard;
                    const auto text = clipboard ? clipboard->read_text() : std::nullopt;
                    if (text)
                        screen->update(cx.app(), [&](DeviceScreen& s, DeviceScreen::Cx&) { s.paste_text(*text); });
                    return;
                }
                default:
                    break;
            }
        }
        devices::screen::KeyInput input{.key = k.key, .text = k.key_char};
        screen->update(cx.app(), [&](DeviceScreen& s, DeviceScreen::Cx&) { s.send_key(input); });
    } else if (const auto* pick = std::get_if<media::surface_event::Pick>(&event)) {
        pick_element(pick->position, cx);
    }
}

// ---- drawing

gui::Element DevicesPanel::render_overlay(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto& m = manager.read(app);
    auto weak = cx.weak_entity();
    auto overlay = [&](gui::Element content) {
        return gui::div()
            .id("devices-overlay")
            .absolute()
            .inset(gui::px(0))
            .flex_col()
            .items_center()
            .justify_center()
            .p(rem(1.5))
            .bg(kit::color(app, "background"))
            .child(std::move(content));
    };
    if (m.sdk_lookup_running) return overlay(status_line(window, app, "Looking for the Android SDK\u2026"));
    if (!m.adb)
        return overlay(ui::EmptyState{.icon = QString("icons/smartphone.svg"),
                                      .title = "Android SDK not found",
                                      .description = "Android platform tools were not found. Install Android Studio "
                                                     "(or the SDK command-line tools), or set ANDROID_HOME to your SDK "
                                                     "folder, then reopen this pane."}
                           .render(window, app));
    if (!m.starting.empty())
        return overlay(
            status_line(window, app, "Starting " + m.starting.front() + "\u2026 the first boot can take a minute."));
    std::optional<devices::Device> chosen;
    if (m.selected)
        for (const auto& d : m.devices)
            if (d.serial == *m.selected) {
                chosen = d;
                break;
            }
    if (chosen && !chosen->online())
        return overlay(ui::EmptyState{.icon = QString("icons/triangle-alert.svg"),
                                      .title = display_name(*chosen) + " is " + chosen->state,
                                      .description = chosen->state == "unauthorized"
                                                         ? "Unlock the phone and allow USB debugging for this computer."
                                                         : "The device is not ready yet."}
                           .render(window, app));
    if (screen) {
        if (screen_error)
            return overlay(ui::EmptyState{.icon = QString("icons/triangle-alert.svg"),
                                          .title = "The screen is not available",
                                          .description = *screen_error}
                               .render(window, app));
        if (!surface.read(app).frame()) return overlay(status_line(window, app, "Connecting to the screen\u2026"));
        return gui::div();
    }
    if (chosen) {
        auto row = buttons_row();
        row.child(kit::button(window, "card-mirror")
                      .label("Mirror screen")
                      .icon("icons/smartphone.svg")
                      .primary()
                      .small()
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                          weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) { p.set_mirror(true, cx); });
                      }));
        row.child(kit::button(window, "card-logcat")
                      .label("Logcat")
                      .icon("icons/scroll-text.svg")
                      .outline()
                      .small()
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                          weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) {
                              if (p.drawer != Drawer::Logcat) p.toggle_drawer(Drawer::Logcat, cx);
                          });
                      }));
        row.child(kit::button(window, "card-files")
                      .label("Files")
                      .icon("icons/folder-open.svg")
                      .outline()
                      .small()
                      .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                          weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) {
                              if (p.drawer != Drawer::Files) p.toggle_drawer(Drawer::Files, cx);
                          });
                      }));
        const std::string kind = chosen->emulator ? "Emulator" : "Phone";
        return overlay(
            ui::EmptyState{.icon = QString(chosen->emulator ? "icons/tablet-smartphone.svg" : "icons/smartphone.svg"),
                           .title = display_name(*chosen),
                           .description = kind + " connected. Mirror its screen to see and use it here, or "
                                                 "read its log and files without it. Agents can use it "
                                                 "either way.",
                           .action = std::move(row)}
                .render(window, app));
    }
    auto row = buttons_row();
    auto manager_handle = manager;
    for (std::size_t i = 0; i < std::min<std::size_t>(m.avds.size(), 3); ++i) {
        auto button =
            kit::button(window, fmt::format("start-avd-{}", i))
                .label(spaced(m.avds[i]))
                .icon("icons/play.svg")
                .small()
                .on_click([manager_handle, name = m.avds[i]](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                    manager_handle.update(
                        app, [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& mcx) {
                            if (auto started = dm.start_emulator(name, mcx)) started->detach();
                        });
                });
        if (i == 0)
            button.primary();
        else
            button.outline();
        row.child(std::move(button));
    }
    auto make_one = kit::button(window, "new-avd")
                        .label("New emulator")
                        .icon("icons/plus.svg")
                        .small()
                        .on_click([manager_handle](const gui::ClickEvent&, gui::Window& w, runtime::App& app) {
                            NewEmulator::open(manager_handle, w, app);
                        });
    if (m.avds.empty())
        make_one.primary();
    else
        make_one.ghost();
    row.child(std::move(make_one));
    return overlay(ui::EmptyState{.icon = QString("icons/tablet-smartphone.svg"),
                                  .title = "No device connected",
                                  .description = m.avds.empty() ? "Make an emulator, or connect a phone with USB "
                                                                  "debugging on. Agents can use it too."
                                                                : "Start an emulator, or connect a phone with USB "
                                                                  "debugging on. Agents can use it too.",
                                  .action = std::optional<gui::Element>(std::move(row))}
                       .render(window, app));
}

gui::Element DevicesPanel::render_drawers(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto weak = cx.weak_entity();
    auto strip = gui::div().id("device-drawers").flex_col();
    if (drawer == Drawer::Logcat && log_drawer && log_drawer->render) {
        strip.child(gui::div()
                        .id("device-logcat-drawer")
                        .h(gui::px(220))
                        .border_t(1.0f)
                        .border_color(kit::color(app, "border"))
                        .flex_col()
                        .child(log_drawer->render(window, app)));
    } else if (drawer == Drawer::Logcat) {
        strip.child(gui::div()
                        .id("device-logcat-drawer")
                        .h(gui::px(220))
                        .border_t(1.0f)
                        .border_color(kit::color(app, "border"))
                        .flex_col()
                        .items_center()
                        .justify_center()
                        .child(ui::EmptyState{.icon = QString("icons/scroll-text.svg"),
                                              .title = "No device log yet",
                                              .description = "The device's log shows here."}
                                   .render(window, app)));
    }
    if (drawer == Drawer::Files) strip.child(render_files(window, cx));
    if (drawer == Drawer::Layout) strip.child(render_layout(window, cx));
    auto tabs = gui::div().flex_row().items_center().gap(rem(0.25)).px(rem(0.5)).py(rem(0.25));
    struct Tab {
        const char* id;
        const char* label;
        const char* icon;
        Drawer which;
    };
    for (const Tab& tab : {Tab{"drawer-logcat", "Logcat", "icons/scroll-text.svg", Drawer::Logcat},
                           Tab{"drawer-layout", "Layout", "icons/list-tree.svg", Drawer::Layout},
                           Tab{"drawer-files", "Files", "icons/folder-open.svg", Drawer::Files}})
        tabs.child(kit::button(window, tab.id)
                       .label(tab.label)
                       .icon(tab.icon)
                       .ghost()
                       .xsmall()
                       .selected(drawer == tab.which)
                       .on_click([weak, which = tab.which](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                           weak.update_if_live(app, [which](DevicesPanel& p, Cx& cx) { p.toggle_drawer(which, cx); });
                       }));
    tabs.child(gui::div().grow());
    if (drawer_status)
        tabs.child(gui::div()
                       .id("drawer-status")
                       .min_w(gui::px(0))
                       .truncate()
                       .text_size(rem(0.75))
                       .text_color(kit::color(app, "muted.foreground"))
                       .child(gui::text(*drawer_status)));
    auto bar_button = [&](std::string id, QString icon, std::string tip, auto fn) {
        return kit::icon_button(window, std::move(id), std::move(icon))
            .ghost()
            .xsmall()
            .tooltip(std::move(tip))
            .on_click(
                [weak, fn](const gui::ClickEvent&, gui::Window&, runtime::App& app) { weak.update_if_live(app, fn); });
    };
    if (drawer == Drawer::Logcat)
        tabs.child(bar_button("drawer-logcat-tool", "icons/maximize-2.svg", "Give Logcat the whole pane",
                              [](DevicesPanel&, Cx& cx) { cx.emit(LogcatWholePane{}); }));
    if (drawer)
        tabs.child(
            bar_button("drawer-close", "icons/chevron-down.svg", "Close the drawer", [](DevicesPanel& p, Cx& cx) {
                if (p.drawer) p.toggle_drawer(*p.drawer, cx);
            }));
    strip.child(std::move(tabs));
    return strip;
}

gui::Element DevicesPanel::render_layout(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto weak = cx.weak_entity();
    auto box = gui::div()
                   .id("device-layout-drawer")
                   .h(gui::px(220))
                   .border_t(1.0f)
                   .border_color(kit::color(app, "border"))
                   .flex_col();
    auto head = gui::div().flex_row().items_center().gap(rem(0.25)).px(rem(0.5)).py(rem(0.25));
    head.child(gui::div()
                   .id("layout-count")
                   .grow()
                   .text_size(rem(0.75))
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::text(fmt::format("{} elements", ui_rows->size()))));
    head.child(kit::icon_button(window, "layout-refresh", "icons/refresh-cw.svg")
                   .tooltip("Read the screen again")
                   .xsmall()
                   .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                       weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) { p.read_screen(cx); });
                   }));
    box.child(std::move(head));
    auto list = gui::div().id("ui-node-rows").grow().overflow_y_scroll().flex_col().px(rem(0.25));
    const auto nodes = ui_nodes;
    const auto rows = ui_rows;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if ((*rows)[i] >= nodes->size()) continue;
        const devices::UiNode& node = (*nodes)[(*rows)[i]];
        const auto cut = [](std::string_view text, char mark) {
            const auto at = text.rfind(mark);
            return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
        };
        const std::string short_class = cut(node.class_name, '.');
        const std::string short_id = cut(node.resource_id, '/');
        const std::string label = !node.text.empty() ? "\u201c" + node.text + "\u201d" : node.content_desc;
        const bool selected = outlined == std::array<std::int32_t, 4>{node.left, node.top, node.right, node.bottom};
        auto row = gui::div()
                       .id(fmt::format("ui-node-{}", i))
                       .flex_row()
                       .items_center()
                       .gap(rem(0.5))
                       .h(rem(1.5))
                       .px(rem(0.5))
                       .rounded(gui::px(kit::active_theme(app).radius))
                       .cursor_pointer()
                       .text_size(rem(0.8125))
                       .tooltip(devices::ui_node_line(node));
        if (selected) row.bg(kit::color(app, "list.active.background"));
        QColor badge = kit::color(app, "link");
        badge.setAlphaF(badge.alphaF() * 0.14f);
        row.child(gui::div()
                      .flex_none()
                      .px(rem(0.375))
                      .rounded(gui::px(kit::active_theme(app).radius))
                      .bg(badge)
                      .text_color(kit::color(app, "link"))
                      .child(gui::text(short_class)));
        row.child(gui::div().grow().min_w(gui::px(0)).truncate().child(gui::text(label)));
        if (!short_id.empty())
            row.child(gui::div()
                          .flex_none()
                          .text_color(kit::color(app, "muted.foreground"))
                          .child(gui::text("#" + short_id)));
        row.on_click([weak, node](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.toggle_node(node, cx); });
        });
        list.child(std::move(row));
    }
    box.child(std::move(list));
    return box;
}

gui::Element DevicesPanel::render_files(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto weak = cx.weak_entity();
    auto drawer_box = gui::div()
                          .id("device-files-drawer")
                          .h(gui::px(220))
                          .border_t(1.0f)
                          .border_color(kit::color(app, "border"))
                          .flex_col();
    auto head = gui::div().flex_row().items_center().gap(rem(0.25)).px(rem(0.5)).py(rem(0.25));
    if (auto parent = devices::parent_folder(files_path)) {
        head.child(kit::button(window, "files-up")
                       .label("Up")
                       .icon("icons/arrow-up.svg")
                       .ghost()
                       .xsmall()
                       .on_click([weak, parent = *parent](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                           weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.open_folder(parent, cx); });
                       }));
    }
    head.child(gui::div()
                   .id("files-path")
                   .grow()
                   .min_w(gui::px(0))
                   .truncate()
                   .text_size(rem(0.75))
                   .child(gui::text(files_path)));
    head.child(kit::button(window, "files-upload")
                   .label("Upload")
                   .icon("icons/arrow-up.svg")
                   .ghost()
                   .xsmall()
                   .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                       weak.update_if_live(app, [](DevicesPanel& p, Cx& cx) { p.start_upload(cx); });
                   }));
    drawer_box.child(std::move(head));
    auto list = gui::div().id("file-rows").grow().overflow_y_scroll().flex_col().px(rem(0.5));
    const auto rows = files;
    const std::size_t shown = std::min<std::size_t>(rows->size(), 500);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& row = (*rows)[i];
        auto line = gui::div()
                        .id(fmt::format("remote-file-{}", i))
                        .flex_row()
                        .items_center()
                        .gap(rem(0.5))
                        .py(gui::px(2))
                        .text_size(rem(0.8125));
        line.child(gui::svg(row.is_dir ? "icons/folder.svg" : "icons/file.svg")
                       .size(rem(0.875))
                       .text_color(kit::color(app, "muted.foreground")));
        line.child(gui::div().grow().min_w(gui::px(0)).truncate().child(gui::text(row.name)));
        if (row.is_dir) {
            const std::string folder = devices::child_path(files_path, row.name);
            line.cursor_pointer().on_click([weak, folder](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.open_folder(folder, cx); });
            });
        } else {
            // A file already saved here can be dragged out to other programs.
            if (auto pulled = m_pulled.find(devices::child_path(files_path, row.name)); pulled != m_pulled.end()) {
                line.tooltip("Drag to another program to hand it the saved copy")
                    .on_drag(gui::OutgoingFiles{{QString::fromStdString(pulled->second.string())}});
            }
            line.child(gui::div()
                           .text_size(rem(0.75))
                           .text_color(kit::color(app, "muted.foreground"))
                           .child(gui::text(devices::format_size(row.size))));
            line.child(kit::icon_button(window, fmt::format("pull-file-{}", i), "icons/arrow-down-to-line.svg")
                           .tooltip("Save to Downloads")
                           .xsmall()
                           .on_click([weak, name = row.name](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                               weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { p.download_file(name, cx); });
                           }));
        }
        list.child(std::move(line));
    }
    drawer_box.child(std::move(list));
    return drawer_box;
}

gui::Element DevicesPanel::render(gui::Window& window, Cx& cx) {
    auto weak = cx.weak_entity();
    const auto with = [weak](auto fn) {
        return [weak, fn](const auto&, gui::Window&, runtime::App& app) {
            weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) { fn(p, cx); });
        };
    };
    auto pane =
        gui::div()
            .id("devices-pane")
            .key_context(key_context)
            .size_full()
            .flex_col()
            .bg(kit::color(cx.app(), "background"))
            .text_color(kit::color(cx.app(), "foreground"))
            .on_action<Back>(with([](DevicesPanel& p, Cx& cx) { p.press_nav(NavButton::Back, cx); }))
            .on_action<Home>(with([](DevicesPanel& p, Cx& cx) { p.press_nav(NavButton::Home, cx); }))
            .on_action<RecentApps>(with([](DevicesPanel& p, Cx& cx) { p.press_nav(NavButton::RecentApps, cx); }))
            .on_action<ToggleMirror>(with([](DevicesPanel& p, Cx& cx) { p.set_mirror(!p.screen.has_value(), cx); }));
    pane.child(render_toolbar(window, cx));
    // The picture keeps the device's shape: the surface gets the largest
    // box of that shape the area holds, centred.
    auto holder = gui::div().absolute().inset(gui::px(0)).flex_col().items_center().justify_center();
    const auto& frame = surface.read(cx.app()).frame();
    if (frame && frame->width() > 0 && frame->height() > 0 && m_area.width() > 0 && m_area.height() > 0) {
        const double scale = std::min(m_area.width() / frame->width(), m_area.height() / frame->height());
        holder.child(gui::div()
                         .w(gui::px(static_cast<float>(frame->width() * scale)))
                         .h(gui::px(static_cast<float>(frame->height() * scale)))
                         .child(gui::view(surface)));
    } else {
        holder.child(gui::div().size_full().child(gui::view(surface)));
    }
    auto area = gui::div().id("device-screen").grow().relative().overflow_hidden();
    area.on_layout([weak](const QRectF& bounds, gui::Window&, runtime::App& app) {
        weak.update_if_live(app, [&](DevicesPanel& p, Cx& cx) {
            if (bounds.size() == p.m_area) return;
            p.m_area = bounds.size();
            cx.notify();
        });
    });
    area.child(std::move(holder));
    area.child(render_overlay(window, cx));
    pane.child(std::move(area));
    pane.child(render_drawers(window, cx));
    return pane;
}

// ---- the device menu

std::string network_host_label(std::string_view serial) {
    const std::size_t colon = serial.rfind(':');
    if (colon == std::string_view::npos) return "Wi-Fi";
    const std::string_view host = serial.substr(0, colon);
    return devices::is_network_serial(host) ? "Wi-Fi" : std::string(host);
}

std::string device_menu_label(const devices::Device& device) {
    std::string label = spaced(device.name);
    if (device.state != "device") label = fmt::format("{} ({})", label, device.state);
    if (device.details && !device.details->release.empty())
        label += fmt::format(" \u00b7 Android {}", device.details->release);
    if (!device.emulator && devices::is_network_serial(device.serial))
        label += " \u00b7 " + network_host_label(device.serial);
    return label;
}

void connect_saved_device(runtime::Entity<devices::DeviceManager> manager, const std::string& address,
                          gui::Window& window, runtime::App& app) {
    kit::notify(window, kit::Notification{.id = "device-connecting",
                                          .title = std::nullopt,
                                          .message = fmt::format("Connecting to {}\u2026", address),
                                          .kind = gui::NotificationKind::Info});
    auto work = manager.update(app, [&](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) {
        return m.connect(address, cx);
    });
    auto shown_in = window.weak_handle();
    auto tell_failure = [shown_in, address](const base::Error& error) {
        auto held = shown_in.lock();
        if (!held || !*held) return;
        kit::notify(**held, kit::Notification{.id = "device-connecting",
                                              .title = std::nullopt,
                                              .message = devices::explain_connect_failure(address, error.with_causes()),
                                              .kind = gui::NotificationKind::Error});
    };
    if (!work) return tell_failure(work.error());
    app.foreground()
        .spawn([task = std::move(*work), tell_failure]() mutable -> runtime::Task<void> {
            base::Result<devices::DeviceSerial> connected = co_await std::move(task);
            if (!connected) tell_failure(connected.error());
        })
        .detach();
}

kit::PopupMenu device_menu(kit::PopupMenu menu, runtime::Entity<devices::DeviceManager> manager, gui::Window&,
                           runtime::App& app) {
    // The menu shows what tracking has found; opening it is reason enough to follow the server.
    manager.update(
        app, [](devices::DeviceManager& m, runtime::Context<devices::DeviceManager>& cx) { m.start_tracking(cx); });
    const auto& m = manager.read(app);
    if (!m.adb && !m.sdk_lookup_running) {
        menu.item({.label = "Android platform tools were not found", .disabled = true});
        return menu;
    }
    menu.label("Connected");
    if (m.devices.empty()) menu.item({.label = "None", .disabled = true});
    for (const auto& device : m.devices) {
        const std::string serial = device.serial;
        const bool network = devices::is_network_serial(device.serial) && !device.emulator;
        menu.item({.label = device_menu_label(device),
                   .icon = QString(device.emulator ? "icons/tablet-smartphone.svg"
                                   : network       ? "icons/wifi.svg"
                                                   : "icons/smartphone.svg"),
                   .checked = m.selected == device.serial,
                   .on_click = [manager, serial](gui::Window&, runtime::App& app) {
                       manager.update(app,
                                      [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& cx) {
                                          dm.select(serial, cx);
                                      });
                   }});
    }
    std::vector<const devices::SavedDevice*> again;
    for (const auto& saved : m.known)
        if (!devices::is_saved_device_connected(m.devices, saved)) again.push_back(&saved);
    if (!again.empty()) {
        menu.separator().label("Connect again");
        for (const devices::SavedDevice* saved : again)
            menu.item({.label = fmt::format("{} \u00b7 {}", devices::saved_title(*saved), saved->address),
                       .id = "device-menu-again-" + saved->address,
                       .icon = QString("icons/wifi.svg"),
                       .on_click = [manager, address = saved->address](gui::Window& w, runtime::App& app) {
                           connect_saved_device(manager, address, w, app);
                       }});
    }
    std::vector<std::string> idle;
    for (const auto& avd : m.avds) {
        const bool running = std::any_of(m.devices.begin(), m.devices.end(),
                                         [&](const devices::Device& d) { return d.emulator && d.name == avd; });
        const bool starting = std::find(m.starting.begin(), m.starting.end(), avd) != m.starting.end();
        if (!running && !starting) idle.push_back(avd);
    }
    if (!idle.empty()) {
        menu.separator().label("Start an emulator");
        for (const auto& avd : idle) {
            menu.item({.label = spaced(avd),
                       .icon = QString("icons/play.svg"),
                       .on_click = [manager, avd](gui::Window&, runtime::App& app) {
                           manager.update(
                               app, [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& cx) {
                                   if (auto started = dm.start_emulator(avd, cx)) started->detach();
                               });
                       }});
        }
    }
    menu.separator().item(
        {.label = "Connect a device\u2026",
         .id = "device-menu-connect",
         .icon = QString("icons/plug.svg"),
         .on_click = [manager](gui::Window& w, runtime::App& a) { ConnectForm::open(manager, w, a); }});
    const auto chosen =
        m.selected ? std::ranges::find(m.devices, *m.selected, &devices::Device::serial) : m.devices.end();
    if (chosen != m.devices.end()) {
        const std::string serial = chosen->serial;
        if (chosen->emulator)
            menu.item({.label = "Stop " + spaced(chosen->name),
                       .id = "device-menu-stop",
                       .icon = QString("icons/power.svg"),
                       .on_click = [manager, serial](gui::Window&, runtime::App& app) {
                           manager.update(
                               app, [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& cx) {
                                   dm.stop_emulator(serial, cx);
                               });
                       }});
        else if (devices::is_network_serial(serial))
            menu.item({.label = "Disconnect " + spaced(chosen->name),
                       .id = "device-menu-disconnect",
                       .icon = QString("icons/wifi-off.svg"),
                       .on_click = [manager, serial](gui::Window&, runtime::App& app) {
                           manager.update(
                               app, [&](devices::DeviceManager& dm, runtime::Context<devices::DeviceManager>& cx) {
                                   dm.disconnect(serial, cx);
                               });
                       }});
    }
    // Each idle emulator's files behind a confirmation, since neither can be
    // undone; one that runs or starts is in neither list.
    std::vector<std::string> at_rest;
    for (const auto& avd : idle)
        if (std::find(m.starting.begin(), m.starting.end(), avd) == m.starting.end()) at_rest.push_back(avd);
    auto emulators = [at_rest](void (*open)(std::string_view, gui::Window&, runtime::App&)) {
        return [at_rest, open](kit::PopupMenu sub, gui::Window&, auto&) {
            for (const std::string& id : at_rest)
                sub.item(
                    {.label = spaced(id), .on_click = [id, open](gui::Window& w, runtime::App& a) { open(id, w, a); }});
            return sub;
        };
    };
    menu.separator().submenu(
        "Emulators",
        [manager, at_rest, emulators](kit::PopupMenu sub, gui::Window&, auto&) {
            sub.item({.label = "New emulator\u2026",
                      .id = "device-menu-new-emulator",
                      .icon = QString("icons/plus.svg"),
                      .on_click = [manager](gui::Window& w, runtime::App& a) { NewEmulator::open(manager, w, a); }});
            if (!at_rest.empty())
                sub.separator()
                    .submenu("Wipe data", emulators(open_wipe_confirmation), std::nullopt, "device-menu-wipe")
                    .submenu("Delete", emulators(open_delete_confirmation), std::nullopt, "device-menu-delete");
            return sub;
        },
        std::nullopt, "device-menu-emulators");
    return menu;
}

// ---- the page

namespace {

class DevicesPage final : public workspace::DevicesPage, public workspace::LiveSurfacePage {
public:
    DevicesPage(runtime::Entity<DevicesPanel> panel, runtime::App& app) : m_panel(std::move(panel)), m_app(app) {}

    // With the user's marks and the element outline burned in.
    std::optional<QImage> current_frame(const runtime::App& app) const override {
        std::optional<media::SurfaceFrame> frame = m_panel.read(app).surface.read(app).annotated_frame();
        if (!frame || !frame->picture) return std::nullopt;
        return frame->picture->image;
    }
    bool surface_live(const runtime::App& app) const override {
        const DevicesPanel& p = m_panel.read(app);
        return p.screen.has_value() && p.surface.read(app).current_frame().has_value();
    }
    void send_marked_screenshot(gui::Window&, runtime::App& app) override {
        m_panel.read(app).tools.update(app,
                                       [](media::LiveTools& t, media::LiveTools::Cx& cx) { t.send_screenshot(cx); });
    }
    runtime::Subscription subscribe_live_sends(
        std::function<void(const workspace::LiveSend&, runtime::App&)> handler) override {
        return m_app.subscribe<media::LiveToolsEvent>(
            m_panel, [handler = std::move(handler)](const media::LiveToolsEvent& event, runtime::App& app) {
                handler(workspace::live_send_of(event), app);
            });
    }
    void set_visibility(workspace::PageVisibility visibility, runtime::App& app) override {
        const bool on = visibility == workspace::PageVisibility::OnScreen;
        m_panel.update(app, [&](DevicesPanel& p, DevicesPanel::Cx& cx) { p.set_active(on, cx); });
    }
    gui::AnyView view() const override { return gui::AnyView(m_panel); }
    runtime::Subscription on_open_log(std::function<void(runtime::App&)> handler) override {
        return m_app.subscribe<LogcatWholePane>(
            m_panel, [handler = std::move(handler)](const LogcatWholePane&, runtime::App& app) { handler(app); });
    }

private:
    runtime::Entity<DevicesPanel> m_panel;
    runtime::App& m_app;
};

}  // namespace

std::shared_ptr<workspace::ToolPage> make_devices_page(const workspace::PageContext& context, gui::Window& window,
                                                       runtime::App& app) {
    std::uint8_t quality = 1;
    std::unordered_map<std::string, bool> mirror;
    if (app.has_global<workspace::AppState>()) {
        const auto options = workspace::devices_tool_options(app);
        quality = static_cast<std::uint8_t>(options.quality);
        mirror = options.mirror;
    }
    auto launcher = std::make_shared<const devices::scrcpy::Launcher>(devices::scrcpy::Launcher::embedded());
    auto panel = DevicesPanel::create(app, quality, std::move(mirror), std::move(launcher));
    if (const auto* maker = app.try_global<LogDrawerMaker>(); maker && maker->make) {
        LogDrawerContent log = maker->make(context, window, app);
        panel.update(app, [&](DevicesPanel& p) { p.log_drawer = std::move(log); });
    }
    std::shared_ptr<workspace::DevicesPage> page = std::make_shared<DevicesPage>(std::move(panel), app);
    return page;
}

std::vector<gui::KeyBinding> key_bindings() {
    std::vector<gui::KeyBinding> out;
    const auto add = [&](std::string_view keys, gui::AnyAction action) {
        if (auto binding = gui::KeyBinding::make(keys, std::move(action), key_context))
            out.push_back(std::move(*binding));
    };
    add("alt-left", gui::AnyAction(Back{}));
    add("alt-home", gui::AnyAction(Home{}));
    add("alt-end", gui::AnyAction(RecentApps{}));
    return out;
}

void install_device_menu(runtime::App& app) {
    app.set_global(workspace::DeviceMenuItems{[](kit::PopupMenu menu, gui::Window& window, runtime::App& app) {
        return device_menu(std::move(menu), devices::DeviceManager::global(app), window, app);
    }});
}

}  // namespace device_views
