/*
 * Starts the hub for the decks and boards that people and agents write together, and connects it
 * to the workspace windows. The hub comes up first, the deck and board kinds attach to it, and a
 * host made of callbacks then gives it what only the workspace knows: project folders, browsers,
 * the trash and how to open each kind. Pages travel the other way: a request to show an address
 * switches the workspace at once and opens the browser in a deferred step. Callbacks that outlive
 * a call hold ids or weak pointers, so each looks its target up again and copes with finding it
 * gone.
 */
#include "workspace/app/artifact_host.h"

#include "artifact_server/control.h"
#include "artifact_server/server.h"
#include "artifacts/hub.h"
#include "base/utf8.h"
#include "boards/hub.h"
#include "boards/illustration.h"
#include "control/registry.h"
#include "files/file_ops.h"
#include "files/project_watcher.h"
#include "gui/window.h"
#include "kit/theme.h"
#include "slides/deck_kind.h"
#include "slides/import/import_pptx.h"
#include "slides_views/decks.h"
#include "store/call_folders.h"
#include "store/parallel.h"
#include "theme/appearance.h"
#include "workspace/app/artifact_pages.h"
#include "workspace/app/board_chats.h"
#include "workspace/app/workspace_menus.h"
#include "workspace/app_state.h"
#include "workspace/companion/artifacts.h"
#include "workspace/companion/board_window.h"
#include "workspace/companion/slides_window.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/file_hosts.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// The browser of the workspace's screen in that window, brought to the front.
// An empty address only brings the browser to the front.
bool show_address(std::int64_t workspace_id, const std::string& address, std::uint64_t window_id, runtime::App& app) {
    // Window and workspace are looked up by id because the caller runs deferred, when either may
    // be gone. False means no browser was reached, and the caller turns that into a notice.
    gui::Window* window = find_window(app, window_id);
    runtime::Entity<Workspace> root = Windows::workspace_of(app, window_id);
    if (!window || !root) return false;
    const auto& screens = root.read(app).screens;
    auto it = screens.find(workspace_id);
    if (it == screens.end()) return false;
    return it->second.update(app, [&](WorkspaceScreen& screen, WorkspaceScreen::Cx& cx) {
        // A browser tool that is switched off is turned on before it is shown, so asking for a
        // page also changes that feature. Without an AppState the switch is skipped and showing is
        // still tried.
        if (!screen.tool_enabled(ContextTab::Browser, app) && app.try_global<AppState>())
            AppState::turn_feature_on(app, static_cast<std::uint8_t>(ContextTab::Browser));
        screen.show_tool(ContextTab::Browser, *window, cx);
        auto browser = screen.browser_page(*window, cx);
        if (!browser) return false;
        // True says that the browser was there to take the address, not that the page loaded.
        if (!address.empty()) browser->open_url(address, *window, app);
        return true;
    });
}

void show_in_window(std::int64_t workspace_id, std::string address, gui::Window& window, runtime::App& app) {
    // Only the id goes into the deferred step: the window may close before that runs, and a kept
    // reference would then dangle.
    const std::uint64_t window_id = window.id();
    (void)update_in_window(app, window_id, [&](Workspace& w, gui::Window& win, runtime::Context<Workspace>& cx) {
        switch_to_workspace(w, workspace_id, win, cx);
    });
    // The screen of the workspace exists once the switch has been drawn. A
    // workspace another window shows is brought forward there, so the page
    // opens in that window's browser.
    app.defer([workspace_id, address = std::move(address), window_id](runtime::App& app) {
        // If window 1 asks for a workspace that window 2 shows, the target is 2; if no window is
        // found showing it, the target falls back to 1. The notice of a failure goes to window 1
        // either way, where the request was made.
        const std::uint64_t target = Windows::window_showing(app, workspace_id, window_id).value_or(window_id);
        if (show_address(workspace_id, address, target, app)) return;
        if (gui::Window* shown = find_window(app, window_id))
            show_notice(*shown, "artifact-browser",
                        "The page could not be shown: open its workspace from the sidebar, then open the page again.",
                        gui::NotificationKind::Error);
    });
}

// Decks are served by their page kind from the start; the hub that hears
// its channel starts with it.
void install_deck_kind(const std::shared_ptr<artifacts::Servers>& servers, runtime::App& app) {
    // The kind registry belongs to the hub's entity, so this has to run after Hub::init. With no
    // entity or no registry it returns early, and neither the deck kind nor its hub is set up.
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return;
    const std::shared_ptr<artifacts::KindRegistry> kinds = entity->read(app).handles().kinds;
    if (!kinds) return;
    // The page's import, the hub and deck.import share the one reader.
    const slides::PptxImporter importer = [](const std::filesystem::path& kept, slides::LiveDeck& deck, bool look) {
        return slides::import_pptx(kept, deck, look);
    };
    slides::DeckKindOptions options;
    options.disk = files::ProjectWatcher::disk(app);
    // Held weakly, so the deck kind does not keep the servers alive; once they are gone, a room
    // lookup gives null.
    std::weak_ptr<artifacts::Servers> weak = servers;
    options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
        auto held = weak.lock();
        auto server = held ? held->find_room(id) : nullptr;
        // The pointer leads to the room inside the server but shares ownership of the whole
        // server, so the server cannot go while someone holds its room.
        return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
    };
    // One channel joins the two halves: the kind gets the sending end through its options, and the
    // decks' hub gets the receiving end below.
    auto [notices, heard] = runtime::unbounded_channel<slides::DeckNotice>();
    options.notices = std::move(notices);
    options.import_pptx = importer;
    auto kind = std::make_shared<slides::DeckKind>(std::move(options));
    kind->set_chrome_css(artifacts::page_theme_css(app));
    artifacts::register_kind(*kinds, "slides", kind);
    std::weak_ptr<slides::DeckKind> weak_kind = kind;
    // The subscription is stored in the global next to the kind, because one left local would end
    // with this function. Its callback holds the kind weakly and so does not prolong its life.
    auto theme_changed =
        std::make_shared<runtime::Subscription>(app.observe_global<theme::AppliedTheme>([weak_kind](runtime::App& app) {
            if (auto held = weak_kind.lock()) held->set_chrome_css(artifacts::page_theme_css(app));
        }));
    // The global takes a copy of the pointer and has to come before the next call, which moves it
    // away and leaves it null here.
    app.set_global(slides::InstalledDeckKind{kind, std::move(theme_changed)});
    slides_views::Decks::init(app, std::move(kind), std::move(heard), importer);
    // The decks' drawing views are made in the program's windows.
    if (auto decks = slides_views::Decks::global(app))
        decks->update(app, [](slides_views::Decks& d) {
            // The windows are asked for at each call instead of being stored, so windows opened or
            // closed later are accounted for. Before an AppState exists the list is empty.
            d.use_windows([](runtime::App& app) {
                const auto* state = app.try_global<AppState>();
                return state ? state->open_windows() : std::vector<gui::Window*>{};
            });
        });
}

artifacts::HostKind slides_kind() {
    artifacts::HostKind kind;
    // The same name under which install_deck_kind registers the page kind; change both together.
    kind.name = "slides";
    kind.title = "Slides";
    kind.description = "A deck you and the agent write together";
    kind.icon = "icons/presentation.svg";
    // A small slide: a title and two lines of text on the page's colours.
    kind.picture = [](float size, gui::Window&, runtime::App& app) {
        const float width = size * 0.55f;
        auto line = [&](float part, const char* colour) {
            return gui::div().w(gui::px(width * part)).h(gui::px(4)).rounded(gui::px(2)).bg(kit::color(app, colour));
        };
        return gui::div()
            .size_full()
            .flex_row()
            .items_center()
            .justify_center()
            .bg(kit::color(app, "muted.background"))
            .child(gui::div()
                       .w(gui::px(width))
                       .h(gui::px(width * 9.0f / 16.0f))
                       .flex_col()
                       .justify_center()
                       .gap(gui::px(6))
                       .px(gui::px(10))
                       .rounded(gui::px(4))
                       .border()
                       .border_color(kit::color(app, "border"))
                       .bg(kit::color(app, "background"))
                       .child(line(0.5f, "foreground"))
                       .child(line(0.7f, "muted.foreground"))
                       .child(line(0.45f, "muted.foreground")));
    };
    kind.create = &slides_window::new_deck_window;
    kind.open = &slides_window::open_deck_from_view;
    return kind;
}

// A board opens in a window of its own beside its chat.
artifacts::HostKind whiteboard_kind() {
    artifacts::HostKind kind;
    kind.name = "whiteboard";
    kind.title = "Whiteboard";
    kind.description = "notes, shapes and arrows on an endless board, beside a chat";
    kind.icon = "icons/sticky-note.svg";
    kind.picture = [](float size, gui::Window&, runtime::App& app) { return boards::draw_illustration(size, app); };
    kind.create = &board_window::new_board_window;
    kind.open = &board_window::open_board_or_notify;
    return kind;
}

// The board chats' notes read what the board pages told through this.
void install_board_service(runtime::App& app) {
    // The boards' hub must already be running, so init_boards comes before this. Without it no
    // service is installed.
    auto hub = boards::Boards::global(app);
    if (!hub) return;
    std::weak_ptr<boards::BoardKind> weak = hub->read(app).kind();
    app.set_global(Boards{
        .selection = [weak](std::string_view id) -> std::optional<base::Json> {
            auto kind = weak.lock();
            return kind ? kind->selection_of(std::string(id)) : std::nullopt;
        },
        .take_hand_edit =
            [weak](std::string_view id) {
                // The count is reduced to a yes or no: three edits give true, none gives false,
                // and so does a board kind that is already gone.
                auto kind = weak.lock();
                return kind && kind->take_hand_edits(std::string(id)) > 0;
            },
    });
}

// Files of slides the files panel offers to make a deck of.
void install_deck_file_hosts(runtime::App& app) {
    // The global is created only when missing, and only the deck import is set in it, so that
    // hosts other code put there stay.
    if (!app.try_global<FileHosts>()) app.set_global(FileHosts{});
    app.update_global<FileHosts>([](FileHosts& hosts) {
        hosts.import_deck = [](const std::filesystem::path& path, runtime::App& app) {
            auto front = front_workspace_window(app);
            // The decks start with the hub, before any window.
            if (!slides_views::Decks::global(app)) return;
            if (front) slides_window::open_file_as_deck(path, *front->window, app);
        };
    });
}

}  // namespace

// Returns before the page is shown. A failure comes later, as a notice in the window, and the
// caller does not hear of it.
void open_artifact_in_browser(std::int64_t workspace_id, std::string address, gui::Window& window, runtime::App& app) {
    show_in_window(workspace_id, std::move(address), window, app);
}

// The order matters: the deck and board kinds need the running hub, and the board service needs
// the boards' own. The host is filled in completely before it is moved into the hub, since later
// changes to the local one would not reach it.
void install_artifact_hub(runtime::App& app) {
    auto servers = std::make_shared<artifacts::Servers>();
    artifacts::Hub::init(artifacts::artifacts_folder(), app, servers);
    install_deck_kind(servers, app);
    slides_window::install_deck_windows(app);
    boards::init_boards(app);
    install_board_service(app);
    board_window::install_board_windows(app);
    artifacts::HubHost host;
    host.project = [](std::int64_t id, runtime::App& app) -> std::optional<artifacts::HubHost::Project> {
        auto described = describe_workspace_for_artifacts(id, app);
        if (!described) return std::nullopt;
        return artifacts::HubHost::Project{std::move(described->name), std::move(described->folders)};
    };
    // There are three outcomes: an error from the folder lookup is passed up, an empty optional is
    // a success meaning the agent's folder is in no lane, and otherwise the main folder of the
    // lane's copy is returned.
    host.lane_copy = [](std::int64_t id, const std::filesystem::path& agent_folder,
                        runtime::App& app) -> base::Result<std::optional<std::filesystem::path>> {
        const base::Json call{{"agent_folder", base::lossy_utf8(agent_folder.native())}};
        store::CallFolders reached = QM_TRY(store::folders_of_call(AppState::global(app).store(), id, call));
        if (!reached.lane) return std::optional<std::filesystem::path>();
        return std::optional(reached.main());
    };
    host.open_in_browser = [](std::int64_t id, std::string address, gui::Window& window, runtime::App& app) {
        open_artifact_in_browser(id, std::move(address), window, app);
    };
    host.show_in_browser = &show_in_browser;
    host.trash = &files::move_own_to_trash;
    host.kinds.push_back(slides_kind());
    host.kinds.push_back(whiteboard_kind());
    host.artifact_removed = &before_artifact_delete;
    host.folder_moved = &artifact_folder_moved;
    artifacts::Hub::set_host(std::move(host), app);
    artifacts::register_methods(app);
    install_deck_file_hosts(app);
}

}  // namespace workspace
