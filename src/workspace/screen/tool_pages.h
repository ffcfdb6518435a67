#pragma once

// The pages of the result pane as the screen holds them. The tools' own
// components implement these interfaces and install their makers in the
// `ToolPageMakers` global, every one at start (the wiring test asks each);
// a tool without a maker would have an empty page.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/error.h"
#include "files_views/files_page.h"
#include "git/status.h"
#include "repo/repo.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "runtime/subscription.h"
#include "store/projects.h"
#include "ui/tool_page.h"
#include "workspace/screen/capture_records.h"
#include "workspace/screen/explain.h"
#include "workspace/screen/tool_events.h"
#include "workspace/screen/tools.h"

namespace gui {
class Window;
class AnyView;
class AnyAction;
}  // namespace gui

namespace workspace {

struct PageContext;

// The page itself is the interface below the screen that every tool
// implements; the files tool's page is its own component's.
using ui::PageVisibility;
using ui::ToolPage;

// The tree view beside the files panel, made for that panel; none without one.
std::shared_ptr<ToolPage> file_tree_view(const std::shared_ptr<FilesPage>& panel, gui::Window& window,
                                         runtime::App& app);

// What an explanation view asks of the screen.
namespace explanation_event {
// Explain the subject the view shows, the first time or again.
struct Explain {
    explain::ExplainSubject subject;
};
struct OpenFile {
    std::filesystem::path path;
    // From 1.
    std::optional<std::uint32_t> line;
};
// The view wrote or removed its shared explanation file in the repository.
struct FilesChanged {};
}  // namespace explanation_event
using ExplanationViewEvent =
    std::variant<explanation_event::Explain, explanation_event::OpenFile, explanation_event::FilesChanged>;

// The view of one explanation (of a folder's uncommitted changes or of one
// commit), made by the changes page; the screen marks it while an
// explanation is prepared and asks it to read the stored one again.
class ExplanationPage {
public:
    virtual ~ExplanationPage() = default;
    virtual explain::ExplainSubject subject(const runtime::App& app) const = 0;
    // Asking: the explanation is being prepared, for the agent of that name.
    virtual void set_asking(bool asking, const std::string& agent_name, runtime::App& app) = 0;
    // The agent's answer is awaited.
    virtual void set_writing(runtime::App& app) = 0;
    // Reads the stored explanation again when it draws next.
    virtual void reload(runtime::App& app) = 0;
    virtual runtime::Subscription subscribe_events(
        std::function<void(const ExplanationViewEvent&, runtime::App&)> handler) = 0;
};

// One note of a review beside a changed line.
struct FindingNote {
    std::string path;
    std::uint32_t line = 1;
    std::string text;
    std::string first_line;
    std::uint8_t kind = 1;
    friend bool operator==(const FindingNote&, const FindingNote&) = default;
};

// One entry of a review's findings list.
struct FindingEntry {
    std::string label;
    std::string severity;
    std::string title;
    std::string path;
    std::string body;
    std::string advice;
    std::optional<std::uint32_t> line;
    friend bool operator==(const FindingEntry&, const FindingEntry&) = default;
};

class ChangesPage : public ToolPage {
public:
    // Replaces the review notes and findings it shows.
    virtual void show_review(std::vector<FindingNote> notes, std::vector<FindingEntry> entries, runtime::App& app) = 0;

    // What a page that offers less keeps as it is.

    // The view of the folder's uncommitted changes' explanation, made with the page.
    virtual std::shared_ptr<ExplanationPage> explanation_view() const { return nullptr; }
    // Its page of the uncommitted changes' explanation in front.
    virtual void show_explanation_page(runtime::App&) {}
    // Its history page showing the commit's explanation view.
    virtual void show_commit_explanation(const std::shared_ptr<ExplanationPage>&, runtime::App&) {}
    virtual void refresh(runtime::App&) {}
    // The window came back: read what may have changed meanwhile.
    virtual void refresh_on_focus(runtime::App&) {}
};

// The terminal tool's panel over the workspace's terminals, which outlive it.
class TerminalPage : public ToolPage {
public:
    virtual std::size_t terminal_count(const runtime::App& app) const = 0;
    // A new tab with the user's shell.
    virtual void new_terminal(gui::Window& window, runtime::App& app) = 0;
    virtual void open_terminal_in(const std::filesystem::path& folder, gui::Window& window, runtime::App& app) = 0;
    // A new tab of that title running the command, shown; with its input
    // focused unless `focus` leaves the keyboard where it is.
    virtual void run_command(const std::string& title, const std::string& command,
                             const std::optional<std::filesystem::path>& folder, TerminalFocus focus,
                             gui::Window& window, runtime::App& app) = 0;

    // What a page that offers less keeps as it is.

    // The workspace's folders or its active one changed while the page
    // stayed: new shells open in `context.folder`, and the new-terminal menu
    // offers the folders of `context.project`.
    virtual void follow_folders(const PageContext&, runtime::App&) {}
    // Puts that terminal in front and gives it the keys; a terminal that is
    // not among the page's changes nothing.
    virtual void show_terminal(runtime::EntityId, gui::Window&, runtime::App&) {}

    // The page's asks to show or hide the transcript beside an agent's
    // terminal, heard while the subscription is kept.
    virtual runtime::Subscription on_transcript_toggle(
        std::function<void(runtime::EntityId terminal, gui::Window&, runtime::App&)>) {
        return {};
    }
};

// The devices tool's page; the screen hears its request for the device log.
class DevicesPage : public ToolPage {
public:
    virtual runtime::Subscription on_open_log(std::function<void(runtime::App&)> handler) = 0;
};

// The built-in browser's panel.
class BrowserPage : public ToolPage {
public:
    virtual void open_url(const std::string& url, gui::Window& window, runtime::App& app) = 0;
    // What the user captured on the page for the chat, heard while the
    // subscription is kept.
    virtual runtime::Subscription subscribe_captures(std::function<void(const CaptureRecord&, runtime::App&)>) {
        return {};
    }
};

// A pull request as the pull-request page holds it.
struct PullRequest {
    std::uint64_t number = 0;
    std::string state;
    std::string title;
    std::string author_login;
    std::string head_ref;
    std::string base_ref;
    std::string html_url;
    std::optional<std::string> body;
};

class PullsPage : public ToolPage {
public:
    virtual std::vector<PullRequest> pull_requests(const runtime::App& app) const = 0;
    // Loads the pull requests; the screen hears of the new list through
    // the change callback it was made with.
    virtual void refresh(runtime::App& app) = 0;
};

// What a page maker is given.
struct PageContext {
    store::Project project;
    // The folder the page works on (the active folder for per-folder pages).
    std::filesystem::path folder;
    std::size_t folder_index = 0;
    // Runs on the UI thread after the page changed.
    std::function<void(runtime::App&)> changed;
    // What the page asks of the screen, on the UI thread.
    std::function<void(const ToolEvent&, gui::Window&, runtime::App&)> event = {};
    // The folder's repository model, for the pages that show it.
    std::optional<runtime::Entity<repo::Repo>> repo = {};
    // Calls the callback whenever something under the folder changed, while
    // the subscription is kept.
    std::function<runtime::Subscription(std::function<void(runtime::App&)>)> files_changed = {};
};

// The files page for the project's folders (the page's own folder for a
// project without any); the store keeps the tree's choices.
std::shared_ptr<FilesPage> make_files_page(const PageContext& context, gui::Window& window, runtime::App& app,
                                           std::optional<store::StoreHandle> store = std::nullopt);

// The makers the tools' components install at start.
struct ToolPageMakers {
    std::function<std::shared_ptr<FilesPage>(const PageContext&, gui::Window&, runtime::App&)> files;
    std::function<std::shared_ptr<ChangesPage>(const PageContext&, gui::Window&, runtime::App&)> changes;
    std::function<std::shared_ptr<PullsPage>(const PageContext&, gui::Window&, runtime::App&)> pulls;
    std::function<std::shared_ptr<TerminalPage>(const PageContext&, gui::Window&, runtime::App&)> terminal;
    // Whether the workspace's terminals are kept already (from an earlier
    // screen of the workspace); none means never.
    std::function<bool(std::int64_t workspace_id, const runtime::App&)> terminals_kept;
    std::function<std::shared_ptr<BrowserPage>(const PageContext&, gui::Window&, runtime::App&)> browser;
    // Devices, runs, tests and logcat, by tool.
    std::unordered_map<ContextTab,
                       std::function<std::shared_ptr<ToolPage>(const PageContext&, gui::Window&, runtime::App&)>>
        others;
};
QM_HOOK(workspace, ToolPageMakers);

// Whether the program has a page for the tool.
bool tool_available(const runtime::App& app, ContextTab tool);

}  // namespace workspace
