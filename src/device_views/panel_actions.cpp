#include "device_views/devices_panel.h"

#include <cstdlib>

#include <QStandardPaths>

#include "device_views/panel_parts.h"
#include "devices/commands.h"
#include "devices/logcat_listings.h"
#include "gui/prompt_start.h"
#include "gui/services.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "remote/drive_looks.h"

// The panel's adb work off the UI thread: the layout dump and the pick on
// the screen, the device's apps, installing and launching, and the Files
// drawer's listing, downloads and uploads. Each result lands only while the
// panel still shows the device it was asked of.

namespace device_views {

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
    prompter->prompt(gui::PathPromptOptions{.files = true,
                                            .folders = false,
                                            .multiple = false,
                                            .confirm_label = "Install",
                                            .start_folder = gui::prompt_start_folder({workspace_folder})},
                     [weak, app](std::optional<std::vector<QString>> chosen) {
                         if (!chosen || chosen->empty()) return;
                         std::filesystem::path local = chosen->front().toStdString();
                         weak.update_if_live(*app, [&](DevicesPanel& p, Cx& cx) { p.install_file(local, cx); });
                     });
}

void DevicesPanel::install_file(std::filesystem::path local, Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    if (!has_apk_name(local)) {
        drawer_status = "Choose an .apk file.";
        cx.notify();
        return;
    }
    drawer_status = "Installing\u2026";
    cx.notify();
    // The chosen file may lie on a drive: it is looked at on that drive's
    // lane, never on the UI thread.
    auto look = remote::look_at(cx.app(), local.parent_path(), [local] { return is_apk_file(local); });
    cx.spawn([look = std::move(look), target = *target, local](runtime::WeakEntity<DevicesPanel> self,
                                                               runtime::App& app) mutable -> runtime::Task<void> {
          const bool apk = co_await std::move(look);
          self.update_if_live(app, [&](DevicesPanel& p, Cx& pcx) {
              if (!apk) {
                  p.drawer_status = "Choose an .apk file.";
                  pcx.notify();
                  return;
              }
              p.run_device_action<base::Result<void>>(
                  [target, local] { return devices::install_apk(target.first, target.second, local); },
                  [](base::Result<void> result, DevicesPanel& panel, Cx& done_cx) {
                      if (!result) {
                          panel.drawer_status = result.error().with_causes();
                          return;
                      }
                      panel.load_packages(done_cx);
                      panel.drawer_status = "Installed";
                  },
                  pcx);
          });
      }).detach();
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

std::optional<std::pair<std::filesystem::path, devices::DeviceSerial>> DevicesPanel::ready(
    const runtime::App& app) const {
    const auto& m = manager.read(app);
    const auto device = current_device(app);
    if (!m.adb || !device) return std::nullopt;
    return std::pair{*m.adb, device->serial};
}

template <class R>
void DevicesPanel::run_device_action(std::function<R()> work, std::function<void(R, DevicesPanel&, Cx&)> done, Cx& cx,
                                     std::filesystem::path within) {
    cx.spawn([work = std::move(work), done = std::move(done), start = screen_serial, within = std::move(within)](
                 runtime::WeakEntity<DevicesPanel> self, runtime::App& app) -> runtime::Task<void> {
          auto job = remote::look_at(app, within, work);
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
    drawer_status = "Downloading\u2026";
    cx.notify();
    using Pulled = std::pair<std::filesystem::path, base::Result<void>>;
    // The free name is looked for, and the folder made, where the downloads
    // folder lies: never on the window's thread or a shared worker.
    run_device_action<Pulled>(
        [target = *target, remote, downloads, name]() -> Pulled {
            const auto local = devices::free_download_path(downloads, name, &platform::names_anything);
            // A folder that cannot be made is told by the pull that cannot write there.
            (void)platform::make_folders(local.parent_path());
            return {local, devices::pull_file(target.first, target.second, remote, local)};
        },
        [remote](Pulled pulled, DevicesPanel& p, Cx&) {
            const auto& [local, result] = pulled;
            p.drawer_status = result ? "Saved to " + local.string() : result.error().with_causes();
            if (result) p.m_pulled.insert_or_assign(remote, local);
        },
        cx, downloads);
}

void DevicesPanel::start_upload(Cx& cx) {
    auto target = ready(cx.app());
    if (!target) return;
    const auto& prompter = gui::services(cx.app()).paths;
    if (!prompter) return;
    auto weak = cx.weak_entity();
    runtime::App* app = &cx.app();
    prompter->prompt(gui::PathPromptOptions{.files = true,
                                            .folders = false,
                                            .multiple = false,
                                            .confirm_label = "Upload",
                                            .start_folder = gui::prompt_start_folder({workspace_folder})},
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

}  // namespace device_views
