#pragma once

// The root view of a workspace window: the user's workspaces, one screen per
// workspace opened in the window, the view in front and the window-wide
// state of the sidebar's chat lists, the switcher and the background checks.
// There is one per workspace window; everything else reaches it through a
// weak handle, and an update that comes after its window closed does nothing.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "github_view/github_page.h"
#include "gui/element.h"
#include "gui/view.h"
#include "runtime/app.h"
#include "runtime/clock.h"
#include "runtime/subscription.h"
#include "runtime/task.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "workspace/bridge/bridge_items.h"
#include "workspace/github/github_screen.h"
#include "workspace/root/workspace_screen.h"
#include "workspace/root/workspace_switcher.h"
#include "workspace/screen/task_facts.h"

namespace gui {
class Window;
}

namespace workspace::inbox {
class InboxView;
}

namespace workspace {

struct QuickChatRequest;

// The view in front of a workspace window. Saved under
// "workspace.front_view" as "workspace" for Kind::Workspace and "bridge" for
// every other kind.
struct FrontView {
    enum class Kind : std::uint8_t { Bridge = 0, Workspace = 1, GitHub = 2, Artifacts = 3, Named = 4, Workspaces = 5 };
    Kind kind = Kind::Bridge;
    // The registered view's id, for Kind::Named only.
    std::string id;

    static FrontView bridge() { return {}; }
    static FrontView workspace() { return {.kind = Kind::Workspace, .id = {}}; }
    static FrontView github() { return {.kind = Kind::GitHub, .id = {}}; }
    static FrontView artifacts() { return {.kind = Kind::Artifacts, .id = {}}; }
    // The page that says what a workspace is, while there is none.
    static FrontView workspaces() { return {.kind = Kind::Workspaces, .id = {}}; }
    static FrontView named(std::string id) { return {.kind = Kind::Named, .id = std::move(id)}; }
    friend bool operator==(const FrontView&, const FrontView&) = default;
};

// What the sidebar and the idle rule know of one workspace's live work.
struct ActivitySummary {
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
    std::uint64_t marked = 0;
    std::uint8_t tests_flag = 0;
    friend bool operator==(const ActivitySummary&, const ActivitySummary&) = default;
};

// The Bridge's four columns as last built, shared with the drawing that
// reads them, with what they were built for. The root view drops it when
// what the cards show changed, so that the next draw builds them again.
struct BridgeBoard {
    runtime::Instant built_at{};
    std::shared_ptr<const bridge::BridgeColumns> columns;
    std::optional<std::int64_t> filter;
    bool dark = false;
    // The items existed before the filter was applied.
    bool any_cards = false;
    // The chats' live mark when built (bridge::live_mark).
    std::uint64_t live = 0;
};

// The board's state kept by the root view.
struct BridgeState {
    // The workspace the board is narrowed to; one that is no longer listed
    // counts as none.
    std::optional<std::int64_t> workspace;
    std::optional<BridgeBoard> board;
    // The redraw that follows a draw served from the columns kept.
    std::optional<runtime::Task<void>> job;
    // The columns that show all their cards.
    std::set<std::string> keys;
    // The workspaces' chats the board follows, by entity: a chat that
    // starts, changes its state or ends is drawn at once.
    std::map<runtime::EntityId, runtime::Subscription> followed;
};

// One workspace's folders as handed to the folder check.
struct WatchedFolders {
    std::int64_t id = 0;
    std::vector<std::filesystem::path> folders;
};

// A workspace's chats, newest first, shared read-only between the root view
// and the background load that made them.
using ChatList = std::shared_ptr<const std::vector<store::Session>>;

class Workspace {
public:
    Workspace() = default;
    Workspace(Workspace&&) = default;
    Workspace& operator=(Workspace&&) = default;

    // The fields are released in this order when the view is dropped.

    gui::FocusHandle focus;
    // The listed workspaces: kinds "folder" and "empty", highest id first.
    std::vector<store::Project> workspaces;
    BridgeState bridge;
    // Made when first brought to the front.
    std::optional<runtime::Entity<github_view::GithubPage>> github_view;
    // The page with its pull-request chats beside it, made with it.
    std::optional<runtime::Entity<GithubScreen>> github_screen;
    // Views that can be brought to the front by id.
    std::map<std::string, gui::AnyView> views;
    std::optional<gui::AnyView> artifacts_view;
    // The pinned chats, in pin order; chats that are gone are left out.
    std::vector<store::Session> pinned;
    // The chats marked done.
    std::set<std::int64_t> settled;
    // The chats of the listed workspaces that have no screen in this window.
    std::map<std::int64_t, ChatList> chat_lists;
    std::map<std::int64_t, runtime::Entity<WorkspaceScreen>> screens;
    runtime::Entity<WorkspaceSwitcher> switcher;
    std::map<std::int64_t, ActivitySummary> activity;
    // When the user last switched away from each workspace; the one in
    // front has no entry.
    std::map<std::int64_t, runtime::Instant> left_at;
    // The one-second refresh; dropping the view ends it.
    runtime::Task<void> tick;
    // The background jobs, at most one of each kind; the step that applies a
    // job's result empties its slot.
    std::optional<runtime::Task<void>> sidebar_job;
    std::optional<runtime::Task<void>> git_check;
    // The appearance hook, the inbox observer, the schedules subscription,
    // the activation hook and the agents' limits, in that order.
    std::vector<runtime::Subscription> subscriptions;
    // The inbox shown in the title bar's popover, and its view.
    std::optional<runtime::Entity<inbox::InboxView>> inbox_view;
    std::optional<gui::AnyView> inbox;
    // The application's task facts, which hold this window's folders while
    // the window lives.
    runtime::Entity<task_facts::TaskFacts> task_facts;
    std::set<std::int64_t> git_workspaces;
    // What the last folder check was given, in list order.
    std::vector<WatchedFolders> watched_folders;

    // Plain values.

    // The folderless "Chats" workspace; none when making it failed.
    std::optional<std::int64_t> scratch_id;
    // The workspace whose screen is shown when a workspace is in front.
    std::optional<std::int64_t> current;
    std::optional<std::int64_t> previous;
    FrontView front;
    // The frame's title as last set.
    std::string shown_title;
    // The framework window showing this view (gui::Window::id()).
    std::uint64_t window_id = 0;
    std::uint64_t agents_fingerprint = 0;
    std::uint64_t notices_seen = 0;
    std::uint32_t tick_count = 0;
    bool switcher_open = false;
    bool switcher_stepping = false;
    // Whether the switcher was open when the press of a click on its
    // button or the rail's item went down: that press closed it.
    bool switcher_open_at_press = false;
    // The inbox's fired reminders and finished schedule runs, as last read
    // by a window without an inbox view.
    std::uint64_t inbox_items = 0;
    bool sidebar_collapsed = false;

    gui::Element render(gui::Window& window, runtime::Context<Workspace>& cx);

    // Lookups.
    const store::Project* find_workspace(std::int64_t id) const;
    bool is_listed(std::int64_t id) const { return find_workspace(id) != nullptr; }
    // The screen of `current` while a workspace is in front.
    runtime::Entity<WorkspaceScreen> front_screen() const;
    // The ids of the listed workspaces (in list order) without a screen here.
    std::vector<std::int64_t> ids_without_screen() const;

    // Shows a workspace in this window, making its screen on first show; a
    // workspace that is not listed changes nothing.
    void show_workspace(std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx);
    // Brings a view to the front: a workspace with none current shows the
    // board instead, and a named view that is not registered changes nothing.
    void bring_to_front(FrontView view, gui::Window& window, runtime::Context<Workspace>& cx);
    // Puts a changed record in place of the one with the same id and hands
    // it to that workspace's screen.
    void replace_project(store::Project project, runtime::Context<Workspace>& cx);
    // Forgets a workspace that is no longer listed: its screen and its
    // entries in every map.
    void drop_workspace(std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx);
    // Shows a stored chat of a workspace: in the window that has the
    // workspace open, else here after switching to it; scrolled to a
    // message when one is given.
    void open_chat_of_workspace(std::int64_t workspace_id, std::int64_t chat_id, gui::Window& window,
                                runtime::Context<Workspace>& cx, std::optional<std::int64_t> message_id = std::nullopt);
    // The agent running in a terminal of the workspace, by its pane.
    void show_terminal_agent(std::int64_t workspace_id, const std::string& pane, gui::Window& window,
                             runtime::Context<Workspace>& cx);
    // The once-a-second refresh of the window's lists and checks.
    void refresh(gui::Window& window, runtime::Context<Workspace>& cx);
    // Gives the focus to the view in front.
    void focus_front_view(gui::Window& window, runtime::App& app);

    // ----- Operations added by the other areas of this component (keep below)

    // Shows the quick chat window's chat in the workspace in front, else in
    // the Chats workspace; fails when neither can be had.
    base::Result<void> take_quick_chat_request(const QuickChatRequest& request, gui::Window& window,
                                               runtime::Context<Workspace>& cx);
    // A workspace's stored chats in the order it keeps them: its screen's
    // list when it has a screen here, else the list kept for it, else none.
    ChatList screen_of(std::int64_t id, const runtime::App& app) const;
};

// The one way a workspace comes into a window: a workspace that another
// window shows is shown there (after the current update), else here.
void switch_to_workspace(Workspace& workspace, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx);
// Brings the GitHub view to the front, making it on first use, with the
// window's current workspaces; it reads GitHub again when they changed or
// its last result is older than two minutes.
void show_github_view(Workspace& workspace, gui::Window& window, runtime::Context<Workspace>& cx);
// Makes the window's GitHub view when it has none, without bringing it to
// the front, so that its refresh and notices run; false without a store.
bool make_github_view(Workspace& workspace, gui::Window& window, runtime::Context<Workspace>& cx);

// Brings a view to the front and remembers under "workspace.front_view"
// whether a workspace is in front.
void show_front_view(Workspace& workspace, FrontView view, gui::Window& window, runtime::Context<Workspace>& cx);

// The projects that are workspaces, highest id first, or the logged failure
// to read them, which is never an empty list: a caller keeps the list it
// has. Their folders are held (`hold_workspace_folders`), so that a
// workspace listed at start or just added stays held to the folders it had
// then.
base::Result<std::vector<store::Project>> load_workspace_list(const store::StoreHandle& store);
// Holds the project's folders for the run (`platform::Root::hold`): a
// folder held already keeps the folder it was first held to. A network
// drive's folder is left as it is: it is another folder each time the drive
// is mounted again, and a look at it may wait on a server that no longer
// answers.
void hold_workspace_folders(const store::Project& project);
// Keeps, in place and in order, the projects of kind "folder" or "empty".
void keep_workspace_projects(std::vector<store::Project>& projects);
// Stable sort by id, largest first.
void sort_workspace_list(std::vector<store::Project>& projects);

}  // namespace workspace
