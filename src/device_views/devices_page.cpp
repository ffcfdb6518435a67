/*
 * Connects the devices panel to the workspace through an adapter that holds the panel entity and
 * forwards calls to it. Frames are read from the panel's surface, screenshots go through its
 * tools, and what the tools send comes back as events the panel emits again. The factory builds
 * the panel from the saved options, gives it its folder and, where one can be made, a log drawer,
 * and then wraps it in the page. The key bindings are made separately and tied to the panel's key
 * context.
 */
#include "device_views/devices_panel.h"

#include "device_views/panel_parts.h"
#include "workspace/app/tool_views.h"
#include "workspace/app_state.h"
#include "workspace/screen/capture_to_chat.h"

// The devices tool's page in the workspace: the panel as a live surface for
// the window's capture, and the panel's keys.

namespace device_views {

namespace {

class DevicesPage final : public workspace::DevicesPage, public workspace::LiveSurfacePage {
public:
    DevicesPage(runtime::Entity<DevicesPanel> panel, runtime::App& app) : m_panel(std::move(panel)), m_app(app) {}

    // With the user's marks and the element outline burned in.
    std::optional<QImage> current_frame(const runtime::App& app) const override {
        // Either the frame or its picture can be missing, and both cases mean there is no image to
        // capture.
        std::optional<media::SurfaceFrame> frame = m_panel.read(app).surface.read(app).annotated_frame();
        if (!frame || !frame->picture) return std::nullopt;
        return frame->picture->image;
    }
    bool surface_live(const runtime::App& app) const override {
        const DevicesPanel& p = m_panel.read(app);
        // A session exists before its first frame arrives, so both are checked.
        return p.screen.has_value() && p.surface.read(app).current_frame().has_value();
    }
    void send_marked_screenshot(gui::Window&, runtime::App& app) override {
        m_panel.read(app).tools.update(app,
                                       [](media::LiveTools& t, media::LiveTools::Cx& cx) { t.send_screenshot(cx); });
    }
    runtime::Subscription subscribe_live_sends(
        std::function<void(const workspace::LiveSend&, runtime::App&)> handler) override {
        // Listens to the panel and not to the tools, since the panel passes on each event of its
        // tools as its own.
        return m_app.subscribe<media::LiveToolsEvent>(
            m_panel, [handler = std::move(handler)](const media::LiveToolsEvent& event, runtime::App& app) {
                handler(workspace::live_send_of(event), app);
            });
    }
    void set_visibility(workspace::PageVisibility visibility, runtime::App& app) override {
        // Any visibility other than OnScreen counts as hidden, which starts the panel's grace
        // period for a running stream.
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
    // Kept because the two subscribing methods get no app argument; the app must outlive the page.
    runtime::App& m_app;
};

}  // namespace

std::shared_ptr<workspace::ToolPage> make_devices_page(const workspace::PageContext& context, gui::Window& window,
                                                       runtime::App& app) {
    // Without an app state the quality stays at 1, Medium, and there are no saved mirror choices,
    // so the panel falls back to mirroring emulators and not phones.
    std::uint8_t quality = 1;
    std::unordered_map<std::string, bool> mirror;
    if (app.has_global<workspace::AppState>()) {
        const auto options = workspace::devices_tool_options(app);
        quality = static_cast<std::uint8_t>(options.quality);
        mirror = options.mirror;
    }
    auto launcher = std::make_shared<const devices::scrcpy::Launcher>(devices::scrcpy::Launcher::embedded());
    auto panel = DevicesPanel::create(app, quality, std::move(mirror), std::move(launcher));
    panel.update(app, [&](DevicesPanel& p) { p.workspace_folder = context.folder; });
    // The maker is optional. Without it log_drawer stays empty, which toggle_drawer checks for
    // before it activates the drawer.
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
        // Keys that give no binding are skipped, and the remaining ones are still added.
        if (auto binding = gui::KeyBinding::make(keys, std::move(action), key_context))
            out.push_back(std::move(*binding));
    };
    add("alt-left", gui::AnyAction(Back{}));
    add("alt-home", gui::AnyAction(Home{}));
    add("alt-end", gui::AnyAction(RecentApps{}));
    return out;
}

}  // namespace device_views
