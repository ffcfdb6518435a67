#pragma once

// The result pane's files tool: the open files as documents in tabs (each an
// editor that loads, saves and keeps its unsaved work, with its folder's
// language servers), the find-in-project search (in the tree's pane while
// the tree is in sight, else in a column beside them), quick open and
// symbol search over the workspace's folders, and the folders' tree that the
// screen shows beside the page. It follows the folders' watchers so that open
// files and the tree follow the disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "files_views/files_panel_events.h"
#include "git/status.h"
#include "gui/keys/keymap.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "store/handle.h"
#include "ui/tool_page.h"

namespace workspace {

using ui::PageVisibility;
using ui::ToolPage;

// A change of the folder's work that the files panel marks beside a file.
using GitMarks = std::unordered_map<std::string, git::StatusKind>;

// An open file's changes that no kept copy holds: closing its page loses
// them, as nothing brings them back at the next start.
struct UnkeptFile {
    std::string path;
    // Why the copy could not be written.
    std::string reason;
};

class FilesPage : public ToolPage {
public:
    // The open file tabs' display paths in tab order, and the active one.
    virtual std::vector<std::string> open_files(const runtime::App& app) const = 0;
    virtual std::optional<std::string> active_file(const runtime::App& app) const = 0;
    virtual std::size_t unsaved_files(const runtime::App& app) const = 0;
    virtual void show_git_marks(GitMarks marks, runtime::App& app) = 0;
    // Whether it took the keyboard focus.
    virtual bool take_focus(gui::Window& window, runtime::App& app) = 0;
    virtual void quick_open(gui::Window& window, runtime::App& app) = 0;
    virtual void go_to_symbol(gui::Window& window, runtime::App& app) = 0;
    virtual void focus_search(gui::Window& window, runtime::App& app) = 0;
    // A display path, reusing a tab that shows it; the line and column count from 0.
    virtual void open_file_at(const std::string& display_path, std::optional<std::uint32_t> line,
                              std::optional<std::uint32_t> column, gui::Window& window, runtime::App& app) = 0;

    // What a page that offers less keeps as it is.

    // The open files' display paths whose opening has not finished.
    virtual std::vector<std::string> opening_files(const runtime::App&) const { return {}; }
    // The open files' absolute paths, in tab order.
    virtual std::vector<std::filesystem::path> open_paths(const runtime::App&) const { return {}; }
    // The open files whose changes have no kept copy, in tab order.
    virtual std::vector<UnkeptFile> unkept_files(const runtime::App&) const { return {}; }

    // The files of the saved screen state opened again, the active one in front.
    virtual void restore_files(const std::vector<std::string>& /*open_files*/,
                               const std::optional<std::string>& /*active_file*/, gui::Window&, runtime::App&) {}
    // The panel's requests, heard while the subscription is kept.
    virtual runtime::Subscription subscribe_events(std::function<void(const FilesPanelEvent&, runtime::App&)>) {
        return {};
    }
    // Every change the panel announces, heard while the subscription is kept.
    virtual runtime::Subscription observe_changes(std::function<void(runtime::App&)>) { return {}; }
    // A diff tab that computes its text (blocking) when it needs it.
    virtual void add_diff_tab(std::string /*title*/, std::function<base::Result<std::string>()> /*diff*/, gui::Window&,
                              runtime::App&) {}
    // The view of the folders' tree shown beside the panel, made for it;
    // none while the panel offers none.
    virtual std::shared_ptr<ToolPage> make_tree_view(gui::Window&, runtime::App&) { return nullptr; }
    // Runs a command of the file in front (save, find, go to line, its JSON
    // laid out) whatever has the keyboard; false while no file is in front.
    virtual bool run_on_front_file(const gui::AnyAction&, gui::Window&, runtime::App&) { return false; }
};

// Tells the user, once in a run of the program, that a folder watcher
// reached the system's limit on followed folders.
void watch_limit_notice(gui::Window& window);

// The commands of the file in front: the document's own and its JSON
// layouts. The window hands each one to the files page wherever the
// keyboard is, so that they do not depend on the text having it.
const std::vector<gui::ActionTypeId>& front_file_commands();

// What the screen gives the files page it makes.
struct FilesPageContext {
    // The workspace's folders, the tree's roots.
    std::vector<std::filesystem::path> folders;
    // Runs on the UI thread after the page changed.
    std::function<void(runtime::App&)> changed;
    // Calls the callback whenever something under the folders changed, while
    // the subscription is kept.
    std::function<runtime::Subscription(std::function<void(runtime::App&)>)> files_changed = {};
};

// The files page; the store keeps the tree's choices (none: nothing is kept).
std::shared_ptr<FilesPage> make_files_page(FilesPageContext context, gui::Window& window, runtime::App& app,
                                           std::optional<store::StoreHandle> store = std::nullopt);

}  // namespace workspace
