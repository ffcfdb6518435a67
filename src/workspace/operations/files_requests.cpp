/*
 * Brings a workspace's Files tool forward for a search or a diff. A diff request switches to the
 * workspace, shows the tool and then, deferred, calls the installed `FilesPanelDiffs` hook. That
 * hook finds the Files page and gives it a tab title with a function that reads the file and
 * builds the patch when the page calls for it. Each step ends quietly if its window, workspace or
 * page is not there.
 */
#include "workspace/operations/files_requests.h"

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "files/display_paths.h"
#include "git/files.h"
#include "utils/text.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/tool_pages.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// The diff's own header names the file as the workspace shows it, so that
// the tab's file row reads like the tree.
std::string with_file_header(std::string patch, const std::string& shown) {
    constexpr std::string_view generic_header = "--- before\n+++ after\n";
    // A patch that does not begin with the generic header is returned unchanged. Otherwise only
    // these two lines are replaced: for "src/a.cpp" they become "--- a/src/a.cpp" and "+++
    // b/src/a.cpp".
    if (!patch.starts_with(generic_header)) return patch;
    return fmt::format("--- a/{0}\n+++ b/{0}\n", shown) + patch.substr(generic_header.size());
}

// Blocking: reads the file. An absolute path is taken as it is, a relative
// one from the first of the folders that holds it.
base::Result<std::string> diff_against_base(const std::vector<fs::path>& folders, const std::string& path,
                                            const std::string& base) {
    const fs::path named(path);
    std::vector<fs::path> candidates;
    if (named.is_absolute())
        candidates.push_back(named);
    else
        for (const fs::path& folder : folders) candidates.push_back(folder / named);
    std::vector<files::RootFolder> roots;
    for (const fs::path& folder : folders) roots.push_back({.path = folder});
    for (const fs::path& candidate : candidates) {
        // A file that does not exist sends the search on to the next folder, but a failed read
        // ends it with an error, so a copy in a later folder is not shown in its place.
        auto text = QM_TRY_CONTEXT(git::read_file_if_exists(candidate), fmt::format("Could not read {}.", path));
        if (!text) continue;
        // A file for which no display path is found is named by its full path with forward
        // slashes.
        const std::string shown =
            files::display_path(files::make_roots(roots), candidate).value_or(candidate.generic_string());
        return with_file_header(utils::unified_diff(base, *text, 3, false), shown);
    }
    // Also reached for a relative path when the workspace has no folders. A file deleted since the
    // base was taken therefore gives this error and not a diff of removed lines.
    return base::fail(base::Error(fmt::format("The file {} could not be found.", path)));
}

void show_diff_in_files_panel(std::int64_t workspace_id, std::string path, std::shared_ptr<const std::string> base,
                              gui::Window& window, runtime::App& app) {
    runtime::Entity<Workspace> root = Windows::workspace_of(app, window.id());
    if (!root) return;
    const auto& screens = root.read(app).screens;
    auto it = screens.find(workspace_id);
    if (it == screens.end()) return;
    std::shared_ptr<FilesPage> page;
    std::vector<fs::path> folders;
    // The page and the folders are copied out here, so that the tab is added after the screen's
    // update has ended and the background work never touches the screen.
    it->second.update(app, [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
        page = s.files_page(window, scx);
        folders = s.folder_list();
    });
    if (!page) return;
    // Taken before `path` is moved into the function below.
    std::string title = fs::path(path).filename().string();
    page->add_diff_tab(
        std::move(title),
        [folders = std::move(folders), path = std::move(path), base = std::move(base)] {
            // Without a base text the comparison is against an empty one, so the whole file
            // appears as added.
            return diff_against_base(folders, path, base ? *base : std::string());
        },
        window, app);
}

}  // namespace

void install_files_panel_diffs(runtime::App& app) { app.set_global(FilesPanelDiffs{show_diff_in_files_panel}); }

void find_in_project(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    if (!root.current) return;
    auto it = root.screens.find(*root.current);
    if (it == root.screens.end()) return;
    // A copy of the handle, not the iterator, so the screen stays reachable whatever
    // `show_front_view` does to the map.
    auto screen = it->second;
    if (root.front.kind != FrontView::Kind::Workspace) show_front_view(root, FrontView::workspace(), window, cx);
    screen.update(cx.app(),
                  [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) { s.find_in_project(window, scx); });
}

void show_file_diff(Workspace& root, std::int64_t workspace_id, std::string path,
                    std::shared_ptr<const std::string> base, gui::Window& window, runtime::Context<Workspace>& cx) {
    switch_to_workspace(root, workspace_id, window, cx);
    // The switch may not have taken place; going on would open the tool in a workspace that is not
    // in front. The screen is looked up only after the switch for the same reason.
    if (root.current != workspace_id) return;
    auto it = root.screens.find(workspace_id);
    if (it == root.screens.end()) return;
    it->second.update(cx.app(), [&](WorkspaceScreen& s, runtime::Context<WorkspaceScreen>& scx) {
        s.show_tool(ContextTab::Files, window, scx);
    });
    // The start installs the diffs; the wiring test asks them.
    const auto* diffs = cx.app().try_global<FilesPanelDiffs>();
    if (!diffs || !diffs->show_diff) return;
    // The panel draws in the window as the root view leaves it.
    cx.defer([show = diffs->show_diff, window_id = window.id(), workspace_id, path = std::move(path),
              base = std::move(base)](runtime::App& app) mutable {
        // The window is found again by its id because it may have closed before the deferred call
        // runs.
        if (gui::Window* win = find_window(app, window_id))
            show(workspace_id, std::move(path), std::move(base), *win, app);
    });
}

}  // namespace workspace
