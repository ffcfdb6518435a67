#pragma once

// The devices tool of a workspace: the chosen device's mirrored screen with
// its toolbar, an overlay that says why there is no live screen and what to
// do, and the drawers below it.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QSize>
#include <QSizeF>

#include "devices/device_files.h"
#include "devices/device_screen.h"
#include "devices/manager.h"
#include "devices/ui_tree.h"
#include "gui/element.h"
#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "media/live_tools.h"
#include "media/surface_view.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "runtime/subscription.h"
#include "runtime/task.h"
#include "workspace/screen/tool_pages.h"

namespace device_views {

QM_ACTION(devices, Back, "Press the mirrored device's Back key.");
QM_ACTION(devices, Home, "Press the mirrored device's Home key.");
QM_ACTION(devices, RecentApps, "Show the mirrored device's recent apps.");
QM_ACTION(devices, ToggleMirror, "Start or stop mirroring the chosen device's screen.");

enum class Drawer : std::uint8_t { Logcat = 0, Layout = 1, Files = 2 };

// The panel's own events for the workspace; what its live tools send and
// the elements picked on the screen go out as `media::LiveToolsEvent`.
struct MirrorChanged {
    std::string key;
    bool on = false;
};
struct QualityChanged {
    std::uint8_t quality = 1;
};
// Asks the workspace to give the device log the whole pane.
struct LogcatWholePane {};

// The nodes the Layout drawer lists: those with an id, a text, a
// description, or that take a tap.
std::vector<std::size_t> listed_nodes(const std::vector<devices::UiNode>& nodes);

// The key a device's mirroring choice is kept under: its hardware identity
// when it has one and is no emulator, else its serial.
std::string mirror_key(const devices::Device& device);
// The stream notice of a screen's video mode and reason; none while video flows.
std::optional<std::string> stream_notice(std::uint8_t video_mode, const std::optional<std::string>& reason);
std::string_view quality_label(std::uint8_t quality);
// The device's name as the toolbar and cards show it.
std::string display_name(const devices::Device& device);

// A picture of the device's screen as the surface shows it, sharing its bytes.
std::shared_ptr<const QImage> picture_image(std::shared_ptr<const devices::h264::Picture> picture);

// What the Logcat drawer shows of the device log, whose views sit beside
// these: the program composes the two through this hook.
struct LogDrawerContent {
    // Opening the drawer is the log's cue to start reading.
    std::function<void(runtime::App&)> activate;
    std::function<gui::Element(gui::Window&, runtime::App&)> render;
};
struct LogDrawerMaker {
    std::function<LogDrawerContent(const workspace::PageContext&, gui::Window&, runtime::App&)> make;
};
QM_HOOK(device_views, LogDrawerMaker);
// The toolbar's width-dependent choices work in pixels at a 16-pixel rem.
float width_at_16px_rem(float width, float rem_size);
// Whether the live tools bar must fold into the More menu: the controls'
// estimated room against the toolbar's width. None before the first layout.
bool compact_live_tools(std::optional<float> width16, bool screen_running, float full_tools_width, bool notice_shown);
// How many characters of the device's name the picker has room for.
std::size_t picker_label_room(float width16, bool screen_running, bool notice_shown, bool has_device,
                              float tools_width);
// The name cut to `room` characters with an ellipsis; none when it fits.
std::optional<std::string> cut_label(std::string_view label, std::size_t room);
// A file the install action takes: an existing regular file named "*.apk"
// in any letter case. The name alone is told without a look at the disk.
bool has_apk_name(const std::filesystem::path& path);
bool is_apk_file(const std::filesystem::path& path);
// The text sent to the chat for an element picked on the screen.
media::live_tools_event::ChatRequest picked_element_request(std::string_view model, const devices::UiNode& node);

class DevicesPanel {
public:
    using Cx = runtime::Context<DevicesPanel>;

    static runtime::Entity<DevicesPanel> create(runtime::App& app, std::uint8_t quality,
                                                std::unordered_map<std::string, bool> mirror_choices,
                                                std::shared_ptr<const devices::scrcpy::Launcher> launcher);

    runtime::Entity<devices::DeviceManager> manager;
    runtime::Entity<media::SurfaceView> surface;
    runtime::Entity<media::LiveTools> tools;
    std::optional<runtime::Entity<devices::screen::DeviceScreen>> screen;
    std::optional<devices::DeviceSerial> screen_serial;
    std::optional<std::string> screen_error;
    std::unordered_map<std::string, bool> mirror_choices;
    std::uint8_t stream_quality = 1;
    bool visible = false;
    bool resume_mirror = false;
    std::optional<Drawer> drawer;
    // The workspace's folder, where the install and upload pickers open.
    std::filesystem::path workspace_folder;
    // The Files drawer's folder and its listing, replaced whole by each listing.
    std::string files_path = "/sdcard";
    std::shared_ptr<const std::vector<devices::FileRow>> files = std::make_shared<std::vector<devices::FileRow>>();
    // The last layout read of the screen, and the nodes the Layout drawer lists.
    std::shared_ptr<const std::vector<devices::UiNode>> ui_nodes = std::make_shared<std::vector<devices::UiNode>>();
    std::shared_ptr<const std::vector<std::size_t>> ui_rows = std::make_shared<std::vector<std::size_t>>();
    // The device's own apps, sorted, for the More menu.
    std::shared_ptr<const std::vector<std::string>> packages = std::make_shared<std::vector<std::string>>();
    // The chosen node's rectangle, in device pixels.
    std::optional<std::array<std::int32_t, 4>> outlined;
    // The toolbar's width at its last layout, in whole pixels.
    std::optional<float> toolbar_width;
    // What the drawers' background work last said.
    std::optional<std::string> drawer_status;
    // The device log for the Logcat drawer, when the program gave one.
    std::optional<LogDrawerContent> log_drawer;

    // The chosen device when it is in the list and online.
    std::optional<devices::Device> current_device(const runtime::App& app) const;
    // Makes or drops the screen session to match the chosen device and choices.
    void sync(Cx& cx);
    void set_active(bool on, Cx& cx);
    void set_mirror(bool on, Cx& cx);
    void set_stream_quality(std::uint8_t quality, Cx& cx);
    void press_nav(devices::screen::NavButton button, Cx& cx);
    void toggle_drawer(Drawer which, Cx& cx);
    void read_screen(Cx& cx);
    void toggle_node(const devices::UiNode& node, Cx& cx);
    // Outlines a rectangle of device pixels on the picture, `scale` picture
    // pixels a device pixel; the same rectangle again takes it away.
    void toggle_outline(std::array<std::int32_t, 4> bounds, float scale, Cx& cx);
    // The element under a point of the picture, read from a layout dump.
    void pick_element(QPointF position, Cx& cx);
    void finish_pick(base::Result<std::vector<devices::UiNode>> result, QPointF position, float frame_width,
                     const std::string& model, Cx& cx);
    void load_packages(Cx& cx);
    void start_install(Cx& cx);
    void install_file(std::filesystem::path local, Cx& cx);
    void launch_package(std::string package, Cx& cx);
    // The toolbar's measuring element reports its width here.
    void watch_toolbar_width(float width, Cx& cx);
    void open_folder(std::string folder, Cx& cx);
    void download_file(const std::string& name, Cx& cx);
    void start_upload(Cx& cx);
    void upload_file(std::filesystem::path local, std::string folder, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    void on_screen_event(const devices::screen::ScreenEvent& event, Cx& cx);
    void on_surface_event(const media::SurfaceEvent& event, Cx& cx);
    void drop_screen(Cx& cx);
    gui::Element render_toolbar(gui::Window& window, Cx& cx);
    gui::Element render_overlay(gui::Window& window, Cx& cx);
    gui::Element render_drawers(gui::Window& window, Cx& cx);
    gui::Element render_files(gui::Window& window, Cx& cx);
    gui::Element render_layout(gui::Window& window, Cx& cx);
    // The ready device's adb and serial, when there is one.
    std::optional<std::pair<std::filesystem::path, devices::DeviceSerial>> ready(const runtime::App& app) const;
    // One adb job off the UI thread, on the lane of the drive `within` lies
    // on when it writes there; its result is dropped when the panel moved to
    // another device meanwhile.
    template <class R>
    void run_device_action(std::function<R()> work, std::function<void(R, DevicesPanel&, Cx&)> done, Cx& cx,
                           std::filesystem::path within = {});

    std::shared_ptr<const devices::scrcpy::Launcher> m_launcher;
    std::vector<runtime::Subscription> m_subscriptions;
    runtime::Subscription m_screen_events;
    runtime::Subscription m_screen_observation;
    runtime::Task<void> m_linger;
    runtime::Task<void> m_files_task;
    QSizeF m_area;
    QSize m_frame_shape;
    // Files saved to this computer, by their device path, so that their rows
    // can be dragged out to other programs.
    std::unordered_map<std::string, std::filesystem::path> m_pulled;
};

// A device as the device menu names it: its model, its state when not
// online, its Android release, and for a network phone its host.
std::string device_menu_label(const devices::Device& device);
// The host of a network serial, "Wi-Fi" for a phone known by its service name.
std::string network_host_label(std::string_view serial);
// Connects a saved network device again, telling the window how it went.
void connect_saved_device(runtime::Entity<devices::DeviceManager> manager, const std::string& address,
                          gui::Window& window, runtime::App& app);
// What the More menu shows, captured when the toolbar was drawn.
struct MoreMenuInput {
    runtime::WeakEntity<DevicesPanel> panel;
    std::shared_ptr<const std::vector<std::string>> packages;
    std::optional<std::uint8_t> quality;
    // The live tools bar is folded into the menu.
    std::optional<runtime::Entity<media::LiveTools>> tools;
};
kit::PopupMenu device_more_menu(kit::PopupMenu menu, const MoreMenuInput& input, gui::Window& window,
                                runtime::App& app);

// The device menu: the devices to choose from, then the stream quality.
kit::PopupMenu device_menu(kit::PopupMenu menu, runtime::Entity<devices::DeviceManager> manager, gui::Window& window,
                           runtime::App& app);

// The panel's keys, in its own key context.
std::vector<gui::KeyBinding> key_bindings();
// The status bar's device menu lists the devices through this.
void install_device_menu(runtime::App& app);

// The maker the program installs for the devices tool.
std::shared_ptr<workspace::ToolPage> make_devices_page(const workspace::PageContext& context, gui::Window& window,
                                                       runtime::App& app);

}  // namespace device_views
