#pragma once

// The content of a workspace window for one workspace: the chat column (one
// chat panel with its chat tabs) beside the result pane, whose tools work on
// the workspace's active folder. The window's root view keeps one screen per
// workspace shown in that window and draws the one in front.
//
// Every change of the layout ends in layout_changed(), which recomputes the
// pages on screen, tells the live pages, saves the screen state at once and
// whole, and redraws.
//
// Its state is kept by job in the records it is made of (the chat column,
// the layout, the folders, the result pane's pages, the background work),
// each in its own header; the screen's operations work across them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/panel/chat_panel.h"
#include "gui/element.h"
#include "repo/branch_picker.h"
#include "repo/repo.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "runtime/task.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "store/ui_state.h"
#include "workspace/screen/cli_form.h"
#include "workspace/screen/screen_chat_state.h"
#include "workspace/screen/screen_folder_state.h"
#include "workspace/screen/screen_layout_state.h"
#include "workspace/screen/screen_page_state.h"
#include "workspace/screen/screen_work_state.h"
#include "workspace/screen/self_review.h"
#include "workspace/screen/signals.h"
#include "workspace/screen/tool_pages.h"
#include "workspace/screen/tools.h"
#include "workspace/screen/why.h"

namespace gui {
class Window;
}

namespace workspace {

class Workspace;

// What a screen sends to its window's root view.
namespace screen_event {
// The chat in front or the chat list changed.
struct Changed {};
// A review that is not this screen's own, for the window's review view.
struct OpenReview {
    std::int64_t review_id = 0;
};
struct OpenReviewFindings {
    std::int64_t review_id = 0;
};
// The files panel asks the root view, which owns the workspace record, to
// make this folder the primary one or to take it out of the workspace.
struct MakeFolderPrimary {
    std::filesystem::path folder;
};
struct RemoveFolder {
    std::filesystem::path folder;
};
}  // namespace screen_event
using ScreenEvent = std::variant<screen_event::Changed, screen_event::OpenReview, screen_event::OpenReviewFindings,
                                 screen_event::MakeFolderPrimary, screen_event::RemoveFolder>;

// An absolute path as the files panel names it: relative to the longest
// folder that holds it, "/"-separated, after that folder's name when there
// are several; none outside every folder.
std::optional<std::string> files_display_path(const std::vector<FolderRoot>& roots, const std::filesystem::path& path);

// How long the chat split's drag must pause before the state is saved.
inline constexpr std::chrono::milliseconds chat_share_save_delay{400};

class WorkspaceScreen : public ScreenChatState,
                        public ScreenLayoutState,
                        public ScreenFolderState,
                        public ScreenPageState,
                        public ScreenWorkState {
public:
    using Cx = runtime::Context<WorkspaceScreen>;

    // A screen on the defaults, with no chat panel and no pages yet; the
    // construction of a shown screen fills in the rest.
    explicit WorkspaceScreen(store::Project project, std::optional<store::StoreHandle> store = std::nullopt);
    WorkspaceScreen(WorkspaceScreen&&) = default;
    WorkspaceScreen& operator=(WorkspaceScreen&&) = default;

    // ----- The fields (in the records above) change only through the
    // operations below and the construction, each of which redraws.

    // ----- The layout (every change ends in layout_changed)

    void layout_changed(Cx& cx);
    void sync_panel_visibility(Cx& cx);
    // The root view's call when the screen comes to the front of its window
    // (true) or leaves it (false). `ended_chats` and `ui_tests_ended` are
    // what the chats and the test runs answer to being told; a hidden screen
    // never changes its away summary.
    void set_shown(bool shown, Cx& cx);
    void set_in_front(bool in_front, Cx& cx) { set_shown(in_front, cx); }
    bool in_front() const { return shown; }

    // ----- The screen state record

    // Builds the record from the screen, keeps it as saved_state and writes
    // it; a failed write is logged.
    void save_ui_state(Cx& cx);
    store::ProjectUiState ui_state_record(const runtime::App& app) const;
    // Restores the layout from a stored record, choosing the defaults for
    // what it lacks.
    void apply_ui_state(const store::ProjectUiState& state, const runtime::App& app);

    // ----- Tools of the result pane

    // The tools in offer order, less those switched off.
    std::vector<ContextTab> enabled_tools(const runtime::App& app) const;
    bool tool_enabled(ContextTab tool, const runtime::App& app) const;
    bool tool_relevant(ContextTab tool) const;
    void show_tool(ContextTab tool, gui::Window& window, Cx& cx);
    void select_result_tab(ResultTab tab, gui::Window& window, Cx& cx);
    void toggle_terminal(gui::Window& window, Cx& cx);
    void reveal_tab(ResultTab tab);
    // Makes the tool's page when it has none and its component installed a
    // maker; per folder for changes and pull requests. Called where the
    // layout or the folder changes (a tool opened, a tab chosen, a folder
    // selected, the screen's start), never while drawing: render only reads
    // the pages.
    void ensure_tool_page(ContextTab tool, gui::Window& window, Cx& cx);
    // The files page, made when missing; none while files are not available.
    std::shared_ptr<FilesPage> files_page(gui::Window& window, Cx& cx);
    void quick_open(gui::Window& window, Cx& cx);
    void go_to_symbol(gui::Window& window, Cx& cx);
    void find_in_project(gui::Window& window, Cx& cx);
    void open_file_at(std::string display_path, std::optional<std::uint32_t> line, std::optional<std::uint32_t> column,
                      gui::Window& window, Cx& cx);

    // ----- Chats in the chat column

    void open_session(std::int64_t chat_id, Cx& cx);
    std::optional<std::int64_t> active_session() const { return session_id; }
    void start_new_chat(Cx& cx);
    void close_tab(std::int64_t chat_id, Cx& cx);
    void close_tabs(std::optional<std::int64_t> keep, Cx& cx);
    void reload_sessions(Cx& cx);
    bool focus_front_panel(gui::Window& window, Cx& cx);
    // Closing the screen loses nothing: no unsaved file, no unsent message,
    // no chat only its panel holds whose words the store has not taken.
    bool is_idle(const runtime::App& app) const;

    // ----- Workspace folders

    const std::vector<runtime::Entity<FolderModel>>& folder_models(Cx& cx);
    // Keeps the indexes (into the whole folder list) of the folders that lie
    // in a git repository, never a scratch folder of the program's own, and
    // answers the first, or 0 without any: the folder the screen shows.
    std::size_t repository_folders();
    // A changed record of this workspace. With other folders, the tools bound
    // to a folder are made again for them, showing the repository folder,
    // with the files that were open and the tools that were shown; a record
    // whose folders are the same (a new name or colour) leaves the tools as
    // they are. The chat panel and the CLI form take the record either way.
    void apply_workspace(store::Project record, gui::Window& window, Cx& cx);
    // The same without a window to make pages in: the record is taken, no
    // tool is made again.
    void take_record(store::Project record, Cx& cx);
    void select_folder(std::size_t index, gui::Window& window, Cx& cx);
    runtime::Entity<repo::Repo> switch_folder(std::size_t index, Cx& cx);
    runtime::Entity<repo::BranchPicker> branch_picker(Cx& cx);
    void refresh_repos(Cx& cx);
    void detect_project(Cx& cx);
    // Hands the repositories' marks to the files page. A change of the page
    // itself hands them only when they differ from those it holds: the page
    // reads the index again (a git run) at every handing, and announces
    // changes at every search step and keystroke.
    enum class MarksPush { Always, IfChanged };
    void push_git_marks(Cx& cx, MarksPush push = MarksPush::Always);
    gui::Element branch_folder_rows(gui::Window& window, Cx& cx);

    // ----- Reviews of the folder's own changes

    // Unfolds the chat and prepares the review in the background; its chat
    // starts in the chat column.
    void review_own_changes(gui::Window& window, Cx& cx);
    // The prepared review opens as a chat; a failure is the panel's notice.
    void take_self_review(base::Result<LocalReview> review, Cx& cx);
    // A chat prepared for a pull request opens in the chat panel.
    void show_review_notes(std::int64_t review_id, gui::Window& window, Cx& cx);

    // ----- Services for other views

    // The device log's stack frame: the file is searched in the background
    // and opened at the line, or the user is told it is not here.
    void open_frame_source(std::string file_name, std::optional<std::string> class_name, std::uint32_t line,
                           gui::Window& window, Cx& cx);

    // ----- Reactions to the chat panel and other views

    void on_chat_panel_event(const agent::ChatPanelEvent& event, gui::Window& window, Cx& cx);
    // A new chat in front with the column unfolded and the composer focused.
    void focus_chat(Cx& cx);
    // The same, and for an agent set to open its chats in its own program
    // the chat moves there (or the panel lets the user pick the agent or
    // account first).
    void focus_chat_or_cli(gui::Window& window, Cx& cx);
    // A message the program wrote starts a fresh chat in the screen's
    // panel, the three texts passed on as they are; the screen is drawn
    // again whether or not the chat could be stored.
    void send_prompt(std::string title, std::string entry_text, std::string prompt, gui::Window& window, Cx& cx);
    // Reads the agent's own sessions of the workspace's folder in the
    // background, then offers them in a dialog.
    void read_cli_sessions(std::string agent_id, gui::Window& window, Cx& cx);
    void show_cli_sessions(std::vector<agent::CliSession> sessions, std::string agent_id, gui::Window& window, Cx& cx);
    // Resumed in a chat, or in the agent's own program for an agent whose
    // sessions a chat cannot load.
    void go_on_with_cli_session(const std::string& agent_id, const agent::CliSession& session, gui::Window& window,
                                Cx& cx);
    // Its chat's row once stored: listed and opened.
    void show_resumed_session(std::int64_t chat_id, bool in_cli, Cx& cx);
    // The split's drag; saved once the drag pauses.
    void set_chat_share(float share, Cx& cx);
    void set_project_kinds(ProjectFacts facts, Cx& cx);

    // ----- The tools' events and what the chat panel asks of the screen

    void on_tool_event(const ToolEvent& event, gui::Window& window, Cx& cx);
    // What a page is made with: its events reach this screen while both live.
    static std::function<void(const ToolEvent&, gui::Window&, runtime::App&)> tool_event_sink(Cx& cx);
    // This workspace's own review of its changes opens here; any other goes
    // to the window's review view.
    void open_review_from_chat(std::int64_t review_id, bool findings, gui::Window& window, Cx& cx);
    void show_test_recording(gui::Window& window, Cx& cx);
    // The chat panel's composer gets the pull requests now and whenever
    // they change.
    void offer_pull_requests(gui::Window& window, Cx& cx);
    void copy_pull_requests(Cx& cx);
    // A review round was made, finished or deleted.
    void on_review_round(std::int64_t review_id, gui::Window& window, Cx& cx);
    // The form made for the chat panel, its events reaching this screen.
    void make_cli_form(gui::Window& window, Cx& cx);
    void on_cli_form_event(const CliFormEvent& event, gui::Window& window, Cx& cx);
    // ----- The tool side: the files panel's requests, explanations, terminals and the browser

    void on_files_panel_event(const FilesPanelEvent& event, gui::Window& window, Cx& cx);
    // The active folder's uncommitted changes (no subject) or a commit;
    // `again` does not look for an earlier explanation.
    void explain(explain::ExplainSubject subject, bool again, gui::Window& window, Cx& cx);
    void show_explanation(const explain::ExplainSubject& subject, gui::Window& window, Cx& cx);
    // An absolute path in the files tool, at a line counted from 1; nothing
    // for a path outside the workspace.
    void open_path_at_line(const std::filesystem::path& path, std::optional<std::uint32_t> line, gui::Window& window,
                           Cx& cx);
    void on_explanation_view_event(const ExplanationViewEvent& event, gui::Window& window, Cx& cx);
    // The changes page's view of a commit's explanation, in place of the one before.
    void set_commit_explanation(std::shared_ptr<ExplanationPage> view, gui::Window& window, Cx& cx);
    // Gathers the line's facts in the background and opens the why view.
    void why_is_this_here(std::filesystem::path path, std::uint32_t line, gui::Window& window, Cx& cx);
    void on_why_view_event(const std::filesystem::path& kept_path, const WhyViewEvent& event, gui::Window& window,
                           Cx& cx);
    // Made on first use; none while the tool is not available.
    std::shared_ptr<BrowserPage> browser_page(gui::Window& window, Cx& cx);
    // Switches the terminal tool on when it is off and brings it to the front.
    std::shared_ptr<TerminalPage> terminal_page(gui::Window& window, Cx& cx);
    void run_in_terminal(std::string title, std::string command, gui::Window& window, Cx& cx,
                         TerminalFocus focus = TerminalFocus::Take);
    // The window's active flag changed.
    void window_activation_changed(bool active, Cx& cx);
    // What a new page is tied to: the saved files restored into the files
    // page and its requests heard; a changes page's explanation view kept
    // and heard; the terminal page opening a shell in terminals made now.
    void wire_files_page(gui::Window& window, Cx& cx);
    // The saved record's files into the new files page, but for those the
    // last run ended while opening.
    void restore_saved_files(gui::Window& window, Cx& cx);
    void wire_changes_page(std::size_t folder, gui::Window& window, Cx& cx);
    // The active folder's repository model and file changes, for its changes page.
    void add_folder_sources(PageContext& context, Cx& cx);
    void wire_devices_page(gui::Window& window, Cx& cx);
    std::shared_ptr<TerminalPage> make_terminal_page(gui::Window& window, Cx& cx);
    // The kept terminal page follows a changed folder list or active folder.
    void terminals_follow_folders(Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);
};

// "Open a workspace in Quillmarch first."
base::Error no_workspace_error();

// The open ones among the pull requests, in their order, as the composer
// offers them.
std::vector<agent::ChatPullRequest> open_pull_summaries(const std::vector<PullRequest>& pulls);

// The source file of a stack frame among the folders: a file with exactly
// that name whose folder ends with the class's package wins, else the first
// file with that name. Blocking.
std::optional<std::filesystem::path> find_frame_source(const std::vector<std::filesystem::path>& folders,
                                                       std::string_view file_name,
                                                       const std::optional<std::string>& class_name);

// A review's open findings as notes beside changed lines and as list entries.
std::vector<FindingNote> finding_notes(const std::vector<store::PrFinding>& findings);
std::vector<FindingEntry> finding_entries(const std::vector<store::PrFinding>& findings);

// One row of the agent's own sessions that the chat column offers to go on with.
gui::Element render_agent_session_row(const agent::CliSession& session,
                                      std::function<void(const agent::CliSession&, gui::Window&, runtime::App&)> go_on,
                                      gui::Window& window, runtime::App& app);

}  // namespace workspace
