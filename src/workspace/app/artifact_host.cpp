#include "workspace/app/artifact_host.h"

#include "artifact_server/control.h"
#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "base/base64.h"
#include "control/registry.h"
#include "files/file_ops.h"
#include "files/project_watcher.h"
#include "gui/window.h"
#include "slides/deck_kind.h"
#include "slides/guide.h"
#include "theme/appearance.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/app_state.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// The browser of the workspace's screen in that window, brought to the front.
// An empty address only brings the browser to the front.
bool show_address(std::int64_t workspace_id, const std::string& address, std::uint64_t window_id, runtime::App& app) {
    gui::Window* window = find_window(app, window_id);
    runtime::Entity<Workspace> root = Windows::workspace_of(app, window_id);
    if (!window || !root) return false;
    const auto& screens = root.read(app).screens;
    auto it = screens.find(workspace_id);
    if (it == screens.end()) return false;
    return it->second.update(app, [&](WorkspaceScreen& screen, WorkspaceScreen::Cx& cx) {
        if (!screen.tool_enabled(ContextTab::Browser, app) && app.try_global<AppState>())
            AppState::set_feature_enabled(app, static_cast<std::uint8_t>(ContextTab::Browser), true);
        screen.show_tool(ContextTab::Browser, *window, cx);
        auto browser = screen.browser_page(*window, cx);
        if (!browser) return false;
        if (!address.empty()) browser->open_url(address, *window, app);
        return true;
    });
}

void show_in_window(std::int64_t workspace_id, std::string address, gui::Window& window, runtime::App& app) {
    const std::uint64_t window_id = window.id();
    (void)update_in_window(app, window_id, [&](Workspace& w, gui::Window& win, runtime::Context<Workspace>& cx) {
        switch_to_workspace(w, workspace_id, win, cx);
    });
    // The screen of the workspace exists once the switch has been drawn.
    app.defer([workspace_id, address = std::move(address), window_id](runtime::App& app) {
        if (show_address(workspace_id, address, window_id, app)) return;
        if (gui::Window* shown = find_window(app, window_id))
            show_notice(*shown, "artifact-browser", "The built-in browser is not available yet.",
                        gui::NotificationKind::Error);
    });
}

// The page opened through the method an agent's browser_open uses, so the
// picture is taken once the page has loaded; PNG bytes.
runtime::Task<base::Result<std::string>> picture_in_browser(std::int64_t workspace_id, std::string address,
                                                            runtime::App& app) {
    base::Json open = base::Json::object();
    open["project_id"] = workspace_id;
    open["url"] = std::move(address);
    open["quiet"] = true;
    base::Result<base::Json> opened = co_await control::call_method("browser.open", std::move(open), app).reply;
    if (!opened) co_return base::fail(std::move(opened.error()));
    base::Json shot = base::Json::object();
    shot["project_id"] = workspace_id;
    shot["quiet"] = true;
    base::Result<base::Json> taken = co_await control::call_method("browser.screenshot", std::move(shot), app).reply;
    if (!taken) co_return base::fail(std::move(taken.error()));
    const base::Json* images = base::json_member(*taken, "images");
    const base::Json* data =
        images && images->is_array() && !images->empty() ? base::json_member((*images)[0], "data") : nullptr;
    if (!data || !data->is_string()) co_return base::fail("the built-in browser gave no picture of the page");
    base::Result<std::string> png = base::base64_decode(data->get<std::string>());
    if (!png) co_return base::fail(std::move(png.error()).context("the built-in browser's picture does not read"));
    co_return std::move(*png);
}

// Decks are served by their page kind from the start; the deck windows that
// will hear its notices come later, so until then the notices are dropped.
void install_deck_kind(const std::shared_ptr<artifacts::Servers>& servers, runtime::App& app) {
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return;
    const std::shared_ptr<artifacts::KindRegistry> kinds = entity->read(app).handles().kinds;
    if (!kinds) return;
    slides::DeckKindOptions options;
    options.disk = files::ProjectWatcher::disk(app);
    std::weak_ptr<artifacts::Servers> weak = servers;
    options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
        auto held = weak.lock();
        auto server = held ? held->find_room(id) : nullptr;
        return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
    };
    options.notices = runtime::unbounded_channel<slides::DeckNotice>().first;
    auto kind = std::make_shared<slides::DeckKind>(std::move(options));
    kind->set_chrome_css(artifacts::page_theme_css(app));
    artifacts::register_kind(*kinds, "slides", kind);
    std::weak_ptr<slides::DeckKind> weak_kind = kind;
    auto theme_changed =
        std::make_shared<runtime::Subscription>(app.observe_global<theme::AppliedTheme>([weak_kind](runtime::App& app) {
            if (auto held = weak_kind.lock()) held->set_chrome_css(artifacts::page_theme_css(app));
        }));
    app.set_global(slides::InstalledDeckKind{std::move(kind), std::move(theme_changed)});
    slides::register_guide_method(app);
}

}  // namespace

void open_artifact_in_browser(std::int64_t workspace_id, std::string address, gui::Window& window, runtime::App& app) {
    show_in_window(workspace_id, std::move(address), window, app);
}

void install_artifact_hub(runtime::App& app) {
    auto servers = std::make_shared<artifacts::Servers>();
    artifacts::Hub::init(artifacts::artifacts_folder(), app, servers);
    install_deck_kind(servers, app);
    artifacts::HubHost host;
    host.project = [](std::int64_t id, runtime::App& app) -> std::optional<artifacts::HubHost::Project> {
        auto described = describe_workspace_for_artifacts(id, app);
        if (!described) return std::nullopt;
        return artifacts::HubHost::Project{std::move(described->name), std::move(described->folders)};
    };
    host.open_in_browser = [](std::int64_t id, std::string address, gui::Window& window, runtime::App& app) {
        open_artifact_in_browser(id, std::move(address), window, app);
    };
    host.show_in_browser = [](std::int64_t id, std::string address,
                              runtime::App& app) -> runtime::Task<base::Result<std::string>> {
        if (auto front = front_workspace_window(app)) show_in_window(id, {}, *front->window, app);
        return app.spawn(picture_in_browser(id, std::move(address), app));
    };
    host.trash = &files::move_to_trash;
    // Decks and boards, whose windows and chats these would follow, come
    // later; other artifacts have nothing of the workspace's to close.
    host.artifact_removed = [](const artifacts::Artifact&, runtime::App&) {};
    host.folder_moved = [](const artifacts::Artifact&, const std::string&, runtime::App&) {};
    artifacts::Hub::set_host(std::move(host), app);
    artifacts::register_methods(app);
}

}  // namespace workspace
