#include "workspace/root/start.h"
#include "workspace/bridge/bridge_view.h"
#include "workspace/root/restore.h"

#include <cmath>
#include <system_error>

#include "agent/panel_views/chat_panel_view.h"
#include "agent/setup/installed.h"
#include "base/json.h"
#include "base/log.h"
#include "chrome_link/agent_chrome.h"
#include "env/login_env.h"
#include "files_views/files_keymap.h"
#include "github/writes.h"
#include "gui/keys/dispatch.h"
#include "gui/keys/keymap.h"
#include "pulls/walkthrough_view.h"
#include "remote/ssh.h"
#include "store/paths.h"
#include "store/settings.h"
#include "workspace/agent_updates/agent_updates.h"
#include "workspace/agent_updates/updates_popover.h"
#include "workspace/app/app_actions.h"
#include "workspace/app/artifact_host.h"
#include "workspace/app/notices.h"
#include "workspace/app/quick_chat_shortcut.h"
#include "workspace/app/settings_opening.h"
#include "workspace/app/terminal_agent_launch.h"
#include "workspace/app/terminal_agents.h"
#include "workspace/app/terminal_cli_form.h"
#include "workspace/app_state.h"
#include "workspace/chrome/rail.h"
#include "workspace/chrome/sidebar_edge.h"
#include "workspace/chrome/status_bar.h"
#include "workspace/companion/page_close.h"
#include "workspace/companion/studio_window.h"
#include "workspace/github/github_screen.h"
#include "workspace/inbox/inbox_view.h"
#include "workspace/operations/network_drives.h"
#include "workspace/root/actions.h"
#include "workspace/root/chat_quit.h"
#include "workspace/root/keys.h"
#include "workspace/root/restore.h"
#include "workspace/root/unkept_quit.h"
#include "workspace/root/windows.h"
#include "workspace/screen/attention.h"
#include "workspace/updates/updater.h"

namespace workspace {

namespace {

// The chats that wait and work, as the Chrome extension's popup lists them.
void chrome_status_chats(runtime::App& app, const std::vector<attention::AgentStatusItem>& waiting,
                         const std::vector<attention::AgentStatusItem>& working) {
    auto chats = [](const std::vector<attention::AgentStatusItem>& items) {
        std::vector<browser::StatusChat> out;
        for (const auto& item : items) out.push_back({item.id, item.title, item.workspace, item.text});
        return out;
    };
    browser::set_status_chats(app, chats(waiting), chats(working));
}

}  // namespace

namespace fs = std::filesystem;

namespace {

// Marks that the start ran, so that a second call adds nothing twice.
struct WorkspaceStarted {};

}  // namespace

float read_sidebar_width(const store::StoreHandle& store) {
    constexpr float fallback = github_view::sidebar_default_width;
    auto text = store::get_setting(store, sidebar_width_key);
    if (!text) return fallback;
    auto json = base::parse_json(*text);
    if (!json || !json->is_number()) return fallback;
    const double width = json->get<double>();
    if (!(width > 0)) return fallback;
    return std::clamp(static_cast<float>(width), github_view::sidebar_min_width, github_view::sidebar_max_width);
}

void init_workspace(runtime::App& app) {
    if (app.has_global<WorkspaceStarted>()) return;
    app.set_global(WorkspaceStarted{});
    const store::StoreHandle& store = AppState::global(app).store();

    // The network drives: their server commands sign in with the login
    // environment's agent, trust the program's own known_hosts, and share
    // one connection per server; the saved list maps folders from now on.
    remote::set_ssh_folder(store::data_dir() / "ssh");
    remote::set_login_environment([] {
        const auto var = [](std::string_view name) {
            const auto value = env::get_var(name);
            return value ? std::optional<std::string>(*value) : std::nullopt;
        };
        return remote::LoginSsh{.auth_sock = var("SSH_AUTH_SOCK"), .path = var("PATH")};
    });
    remote::set_drives(read_network_drives(store));

    // A GitHub write sent before a quit or a crash, whose answer never came,
    // is looked for on GitHub before it is sent again.
    github::keep_pending_writes(store);

    // The Chats workspace is there before the first window asks for it.
    check_scratch_workspace(app, ScratchCheck::Now);

    // What agents in terminals left from the last run is of no use now.
    {
        std::error_code ec;
        fs::remove_all(store::data_dir() / "terminal-agents", ec);
    }

    // The agents in terminals report through their hooks.
    register_agent_event(app);
    init_terminal_agents(app);
    // Every screen's chat, and every pull request's chat in the GitHub view,
    // can move into its agent's own program and back.
    install_cli_forms(app);
    // A review card opens its pull request in the GitHub view, which the
    // opener makes when the window has none yet.
    install_review_opener(app);
    // A pull request's walkthrough names the agent that would write it.
    app.set_global(pulls::WalkthroughAuthor{.name = [](const runtime::App& a) {
        return std::string(agent::default_agent(AppState::global(a).store()).name);
    }});

    app.set_global(Installation{updates::probe_this_install().kind});

    // The window's keys first, then the files tool's, then the start's own:
    // of equally fitting bindings the later one wins.
    if (!app.has_global<gui::Keymap>()) app.set_global(gui::Keymap{});
    app.update_global<gui::Keymap>([](gui::Keymap& keymap) { keymap.add_bindings(bind_workspace_keys()); });
    files::register_files_keymap(app, context_outside_terminal("secondary-p", "Workspace"));
    app.update_global<gui::Keymap>([](gui::Keymap& keymap) {
        keymap.add_bindings(start_up_bindings());
        keymap.add_bindings(agent::chat_key_bindings());
    });

    // The commands that work in every window and with no window focused.
    register_app_actions(app);
    gui::AppActionHandlers handlers = app.global<gui::AppActionHandlers>();
    // Files shown in windows of their own close with Ctrl+W there; elsewhere
    // the key does nothing.
    handlers.on_action<files::CloseFile>([](const files::CloseFile&, gui::ActionEvent&) {});
    app.set_global(std::move(handlers));

    // The settings' commands (an agent's install) run in the terminal of the workspace in front.
    install_settings_commands(app);

    set_sidebar_width(app, 0, read_sidebar_width(store));
    install_sidebar_edge(app);

    start_quick_chat_shortcut(app);

    // The reminder notices' buttons and the `todo.add` method have the main
    // window's inbox read its lists again.
    app.set_global(InboxRefresh{.reload = [](runtime::App& a) {
        if (auto main = main_window(a)) inbox::reload_window_inbox(main->window->id(), a);
    }});

    // The status bar's device, ports, network drive and agent updates
    // items come with their subsystems, which fill these in.
    if (!app.has_global<StatusItems>()) app.set_global(StatusItems{});
    // The rail's Artifacts dot, likewise.
    if (!app.has_global<RailSources>()) app.set_global(RailSources{});

    // Chats and terminal agents that need the user, once a second.
    attention::Attention::install(app, {.chats = {},
                                        .terminal_agents = watched_terminal_agents,
                                        .chrome_status = chrome_status_chats,
                                        .companion_activity = {}});

    // The artifact library is read, and its pages open in the browser beside the chat.
    install_artifact_hub(app);
    // A file opens alone in its window, a picture in the studio's; quitting
    // asks the studio windows first, then about unsaved changes that have
    // no kept copy, then about a deck or board page showing "Not saved".
    studio_window::install_companion_windows(app);
    install_unkept_quit_question(app);
    install_page_quit_question(app);
    // Asked before those: chats that hold messages not sent yet.
    install_chat_quit_question(app);

    // The palette lists the Bridge's chats under way; a chat marked done
    // settles its agent program in a terminal.
    bridge::install_bridge_hooks(app);
}

void start_updates(runtime::App& app) {
    if (app.has_global<updates::Updater>()) return;
    // The program's own updates: checked 20 s after start and every six
    // hours, installed at quit.
    updates::Updater::install(app, updates::probe_this_install(), updates::release_jobs());
    // The agents' CLIs against their npm packages, a minute after start and
    // then daily, counted in the status bar.
    agent_updates::AgentUpdates::install(app, agent_updates::login_setup());
    if (!app.has_global<StatusItems>()) app.set_global(StatusItems{});
    app.update_global<StatusItems>([](StatusItems& items) { items.agent_updates = agent_updates::status_item; });
}

}  // namespace workspace
