#include "workspace/app/app_actions.h"

#include <array>
#include <utility>

#include "gui/keys/dispatch.h"
#include "workspace/app/settings_opening.h"
#include "workspace/app_state.h"
#include "workspace/root/actions.h"
#include "workspace/root/workspace.h"

namespace workspace {

namespace {

void quit_when_allowed(runtime::App& app) {
    const auto* check = app.try_global<QuitCheck>();
    if (check && check->may_quit && !check->may_quit(app)) return;
    app.quit();
}

template <class A>
void on_settings_action(gui::Element& root, SettingsStart start, runtime::WeakEntity<Workspace> workspace) {
    root.on_action<A>([start, workspace](const A&, gui::Window& window, runtime::App& app) {
        open_settings(start, front_workspace_context(workspace, app), window, app);
    });
}

}  // namespace

void register_app_actions(runtime::App& app) {
    gui::AppActionHandlers handlers;
    if (const auto* installed = app.try_global<gui::AppActionHandlers>()) handlers = *installed;
    runtime::App* self = &app;
    handlers.on_action<ZoomIn>([self](const ZoomIn&, gui::ActionEvent&) { AppState::zoom_in(*self); });
    handlers.on_action<ZoomOut>([self](const ZoomOut&, gui::ActionEvent&) { AppState::zoom_out(*self); });
    handlers.on_action<ResetZoom>([self](const ResetZoom&, gui::ActionEvent&) { AppState::reset_zoom(*self); });
    handlers.on_action<ChatWidthNormal>([self](const ChatWidthNormal&, gui::ActionEvent&) {
        AppState::set_chat_width(*self, theme::ChatWidth::Comfortable);
    });
    handlers.on_action<ChatWidthWide>(
        [self](const ChatWidthWide&, gui::ActionEvent&) { AppState::set_chat_width(*self, theme::ChatWidth::Wide); });
    handlers.on_action<ChatWidthFull>(
        [self](const ChatWidthFull&, gui::ActionEvent&) { AppState::set_chat_width(*self, theme::ChatWidth::Full); });
    // The check runs after the current effects, so that what the pick
    // started is settled before the windows are asked.
    handlers.on_action<Quit>([self](const Quit&, gui::ActionEvent&) { self->defer(quit_when_allowed); });
    app.set_global(std::move(handlers));
}

void add_window_app_actions(gui::Element& root, runtime::WeakEntity<Workspace> workspace) {
    root.on_action<UseDarkAppearance>([](const UseDarkAppearance&, gui::Window&, runtime::App& app) {
        AppState::use_mode_appearance(app, theme::Mode::Dark);
    });
    root.on_action<UseLightAppearance>([](const UseLightAppearance&, gui::Window&, runtime::App& app) {
        AppState::use_mode_appearance(app, theme::Mode::Light);
    });
    root.on_action<UseSystemAppearance>([](const UseSystemAppearance&, gui::Window&, runtime::App& app) {
        AppState::save_theme_choice(app, Appearance::system());
    });
    on_settings_action<OpenSettings>(root, SettingsStart::First, workspace);
    on_settings_action<browser::OpenChromeExtensionSettings>(root, SettingsStart::ChromeExtension, workspace);
    on_settings_action<OpenGitHubSettings>(root, SettingsStart::GitHub, workspace);
    on_settings_action<OpenStorageSettings>(root, SettingsStart::Storage, workspace);
    root.on_action<ShowUtilities>(
        [](const ShowUtilities&, gui::Window& window, runtime::App& app) { show_utilities(window, app); });
    root.on_action<ShowNetworkDrives>([workspace](const ShowNetworkDrives&, gui::Window& window, runtime::App& app) {
        show_network_drives(front_drive_context(workspace, app), window, app);
    });
}

}  // namespace workspace
