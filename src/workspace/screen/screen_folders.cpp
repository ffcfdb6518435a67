/*
 * Keeps a workspace's folders and what is made for each: folder models, repository models, branch
 * pickers, git marks and detected facts. Repository models and pickers are cached by the folder's
 * position in folder_list(), so a change of folders has to drop them before the new positions are
 * used; apply_workspace does this and then rebuilds. They are made on demand: branch_picker asks
 * switch_folder, which asks folder_models. Changes in a repository model come back through
 * observers into push_git_marks, which hands the files panel its marks. Detection runs as a task
 * that reaches the screen through a weak handle.
 */
#include <dirent.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "base/assert.h"
#include "git/branches.h"
#include "git/names.h"
#include "gui/window.h"
#include "kit/theme.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "remote/look_handing_over.h"
#include "repo_views/notices.h"
#include "store/paths.h"
#include "uitest/test_files.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/active_folder.h"
#include "workspace/screen/folder_watch.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

std::vector<std::filesystem::path> ScreenFolderState::folder_list() const { return project.all_folders(); }

// Rebuilds the held roots from the record as it stands now, so the record has to be set first. A
// folder for which no root can be held is left out, so held_roots may be shorter than
// folder_list() and its positions are not folder indexes.
void ScreenFolderState::pin_folders() {
    // A folder added to the workspace since it was listed is held from now.
    hold_workspace_folders(project);
    std::vector<platform::Root> held;
    for (const std::filesystem::path& folder : project.all_folders())
        if (std::optional<platform::Root> root = platform::Root::held(folder)) held.push_back(std::move(*root));
    held_roots = std::move(held);
}

// The drive test comes first in the condition, so replaced() is not asked for a folder on a drive,
// and such a folder is never reported here. An empty result can also mean that no folder is held.
std::optional<std::filesystem::path> ScreenFolderState::moved_folder() const {
    // A drive's folder is not looked at here: its own looks tell of it.
    for (const platform::Root& root : held_roots)
        if (!platform::drive_at(root.path()) && root.replaced()) return root.path();
    return std::nullopt;
}

// Empty for a scratch workspace without added folders, which apply_workspace checks before it asks
// for a repository model. For a scratch workspace, positions in this list are not those of
// folder_list().
std::vector<std::filesystem::path> ScreenFolderState::work_folders() const {
    return project.main_is_scratch ? project.folders : project.all_folders();
}

// Gives one entry for each folder, in the order of folder_list(), so callers may index the result
// with a folder index. The names are made unique within the list.
std::vector<FolderRoot> ScreenFolderState::folder_roots() const {
    std::vector<FolderRoot> roots;
    const auto folders = folder_list();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::string name;
        if (i == 0 && project.main_is_scratch) {
            name = "Scratch";
        } else {
            name = store::path_text(folders[i].filename());
            // A path that ends in a slash has an empty filename: for "/w/app/" the parent is
            // "/w/app", which gives "app". For "/" both are empty, and the name becomes "folder".
            if (name.empty()) name = store::path_text(folders[i].parent_path().filename());
            if (name.empty()) name = "folder";
        }
        const auto taken = [&](const std::string& candidate) {
            return (std::ranges::find(roots, candidate, &FolderRoot::name) != std::ranges::end(roots));
        };
        if (taken(name)) {
            // Numbers start at 2 and skip names already given. Folders named "app", "app 2" and
            // "app" come out as "app", "app 2" and "app 3".
            for (int n = 2;; ++n) {
                std::string numbered = name + " " + std::to_string(n);
                if (!taken(numbered)) {
                    name = std::move(numbered);
                    break;
                }
            }
        }
        roots.push_back(FolderRoot{.name = std::move(name), .path = folders[i]});
    }
    return roots;
}

// With fewer than two git folders there is nothing to choose between, so the list is empty. The
// number in each pair is the folder index that select_folder takes, not the row's position. An
// index past the current folders is skipped instead of read out of range.
std::vector<std::pair<std::size_t, std::string>> ScreenFolderState::branch_folders() const {
    if (git_folders.size() < 2) return {};
    const auto roots = folder_roots();
    std::vector<std::pair<std::size_t, std::string>> rows;
    for (std::size_t index : git_folders) {
        if (index < roots.size()) rows.emplace_back(index, roots[index].name);
    }
    return rows;
}

// Makes the models of all folders on the first call, in folder order. An empty list stands for
// "not made yet", which is why apply_workspace clears it to have them made again.
const std::vector<runtime::Entity<FolderModel>>& WorkspaceScreen::folder_models(Cx& cx) {
    if (folder_models_made.empty()) {
        runtime::App& app = cx;
        for (const auto& folder : folder_list()) {
            // Made in two steps because the watch needs a handle to the model that will own it.
            // The handle is weak; a strong one would make the model and its watch keep each other
            // alive.
            auto model = app.new_entity<FolderModel>([&] { return FolderModel{.path = folder}; });
            model.update(
                app, [&](FolderModel& m) { m.watch = std::make_shared<FolderWatch>(app, model.downgrade(), folder); });
            folder_models_made.push_back(std::move(model));
        }
    }
    return folder_models_made;
}

// Also refreshes git_folders, which branch_folders reads. A result of 0 can mean the first folder
// or that no folder is in git; only git_folders tells which.
std::size_t WorkspaceScreen::repository_folders() {
    git_folders = git_folder_indexes(project);
    return git_folders.empty() ? 0 : git_folders.front();
}

namespace {

// Order counts: swapping two added folders is a change, because the per-folder state is cached by
// position.
bool same_folders(const store::Project& a, const store::Project& b) {
    return a.path == b.path && a.folders == b.folders && a.main_is_scratch == b.main_is_scratch;
}

// The tools whose pages are made for the workspace's folders. The terminal
// keeps its shells, and the browser, the devices and their log have nothing
// of a folder.
constexpr std::array folder_tools{ContextTab::Files, ContextTab::Changes, ContextTab::Pulls, ContextTab::Runs,
                                  ContextTab::Tests};

}  // namespace

// The part shared by both ways through apply_workspace. The record is stored first, since
// pin_folders and the chat panel's workspace info are taken from it.
void WorkspaceScreen::take_record(store::Project record, Cx& cx) {
    project = std::move(record);
    pin_folders();
    if (cli_form) cli_form->set_folder(project.path);
    if (chat_panel) {
        chat_panel.update(cx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            panel.set_workspace(agent::WorkspaceInfo::from_workspace(project), pcx);
        });
    }
    cx.notify();
}

// When the folders differ, what has to survive is read first (the open files and which tools had
// pages), then the per-folder state is dropped, then it is built again from the new record.
// Reading after the reset would find no files page and no tools to restore.
void WorkspaceScreen::apply_workspace(store::Project record, gui::Window& window, Cx& cx) {
    // Making the tools again would lose each editor's undo and place for
    // nothing when only the name or the colour changed.
    if (same_folders(project, record)) {
        take_record(std::move(record), cx);
        return;
    }
    runtime::App& app = cx;
    FilesToReopen reopen;
    if (files_panel) {
        reopen.paths = files_panel->open_paths(app);
        const auto names = files_panel->open_files(app);
        if (auto front = files_panel->active_file(app)) {
            // The front file is looked up among the names, but its position is used for the paths,
            // so open_files and open_paths have to list the files in the same order.
            if (auto at = std::ranges::find(names, *front); at != names.end())
                reopen.front = static_cast<std::size_t>(at - names.begin());
        }
    }
    std::vector<ContextTab> made_before;
    for (ContextTab tool : folder_tools) {
        // The last case stands for runs and tests, whose pages are kept in tool_pages.
        const bool made = tool == ContextTab::Files     ? files_panel != nullptr
                          : tool == ContextTab::Changes ? !changes_panels.empty()
                          : tool == ContextTab::Pulls   ? !pulls_panels.empty()
                                                        : tool_pages.contains(tool);
        if (made) made_before.push_back(tool);
    }

    // From here a folder index means a folder of the new record, so the caches below must be
    // emptied before anything asks them. A repository model left under index 1 would be returned
    // by switch_folder for whatever folder is now second.
    project = std::move(record);
    files_panel.reset();
    files_panel_marks.reset();
    file_tree.reset();
    changes_panels.clear();
    explanation_views.clear();
    commit_explanation.reset();
    commit_explanation_events = {};
    pulls_panels.clear();
    for (ContextTab tool : folder_tools) tool_pages.erase(tool);
    folder_subscriptions.clear();
    branch_pickers.clear();
    repos.clear();
    folder_models_made.clear();

    // Reads the new record, so it has to come after the assignment above; it also fills
    // git_folders anew.
    active_folder = repository_folders();
    files_to_reopen = std::move(reopen);
    // Passes a copy, as the record is already in place; the call is for pinning the folders and
    // telling the terminal form and the chat panel.
    take_record(project, cx);
    // switch_folder asserts that there is a folder model, and a scratch workspace without added
    // folders needs no repository model.
    if (!work_folders().empty()) (void)switch_folder(active_folder, cx);
    terminals_follow_folders(cx);
    detect_project(cx);
    for (ContextTab tool : made_before) ensure_tool_page(tool, window, cx);
    // Outside a scratch workspace the files page is made even if there was none before.
    // files_to_reopen is set by now, so the page can open the earlier files.
    if (!project.main_is_scratch) (void)files_page(window, cx);
    sync_panel_visibility(cx);
    // The saved state names the open files as the new folders do.
    save_ui_state(cx);
    cx.notify();
}

// The rows in branch_folder_rows carry the index they were drawn with, so an index past the
// present folders is ignored. Choosing the active folder again does nothing.
void WorkspaceScreen::select_folder(std::size_t index, gui::Window& window, Cx& cx) {
    if (index == active_folder) return;
    if (index >= folder_list().size()) return;
    active_folder = index;
    (void)switch_folder(index, cx);
    terminals_follow_folders(cx);
    ensure_tool_page(context_tab, window, cx);
    sync_panel_visibility(cx);
    cx.notify();
}

// Returns the folder's repository model, making and wiring it on first use. It does not set
// active_folder; callers that change the folder do so themselves.
runtime::Entity<repo::Repo> WorkspaceScreen::switch_folder(std::size_t index, Cx& cx) {
    if (auto it = repos.find(index); it != repos.end()) return it->second;
    const auto& models = folder_models(cx);
    // A workspace without folders never asks for a repository model.
    QM_ASSERT(!models.empty());
    // An index past the end takes the last folder's model, yet the result is cached under the
    // index asked for: with two folders, index 5 uses model 1 and is stored under 5.
    const auto& model = models[std::min(index, models.size() - 1)];
    runtime::App& app = cx;
    auto made = repo::Repo::create<FolderChanged>(app, model, model.read(app).path);
    // The subscriptions are kept in folder_subscriptions until apply_workspace clears them along
    // with the models they listen to.
    folder_subscriptions.push_back(cx.observe(made, [](WorkspaceScreen& s, Cx& scx) {
        s.push_git_marks(scx);
        scx.notify();
    }));
    // An operation's outcome is told in the screen's window; nowhere once
    // that window or its root view is gone.
    folder_subscriptions.push_back(
        cx.template subscribe<repo::RepoEvent>(made, [](WorkspaceScreen& s, const repo::RepoEvent& event, Cx& scx) {
            runtime::App& a = scx;
            if (auto root = s.workspace_view.upgrade())
                if (gui::Window* window = find_window(a, root.read(a).window_id))
                    repo_views::show_repo_event(*window, event);
            scx.notify();
        }));
    repos.emplace(index, made);
    return made;
}

// The picker is built on the same repository model that switch_folder caches, so both work on one
// state. It is cached under the active folder and stays there when another folder is chosen.
runtime::Entity<repo::BranchPicker> WorkspaceScreen::branch_picker(Cx& cx) {
    if (auto it = branch_pickers.find(active_folder); it != branch_pickers.end()) return it->second;
    auto repo_model = switch_folder(active_folder, cx);
    auto picker = repo::BranchPicker::create(cx.app(), repo_model);
    branch_pickers.emplace(active_folder, picker);
    return picker;
}

// Refreshes only the repository models made so far; a folder not yet switched to has none and
// reads its state when it is made.
void WorkspaceScreen::refresh_repos(Cx& cx) {
    for (auto& [index, repo_model] : repos)
        repo_model.update(cx.app(), [](repo::Repo& r, runtime::Context<repo::Repo>& rcx) { r.request_refresh(rcx); });
    detect_project(cx);
    cx.notify();
}

namespace {

// The names of a folder's entries as text; none when it cannot be listed.
std::vector<std::string> dir_entry_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    auto listed = platform::open_named_folder(folder);
    // On success the stream owns the descriptor and closedir closes it, so the first owner must
    // let go or it would be closed twice. If fdopendir fails, that owner still holds it and closes
    // it.
    DIR* listing = listed ? ::fdopendir(listed->get()) : nullptr;
    if (!listing) return names;
    (void)listed->release();
    // readdir returns null at the end and on an error alike, so a listing that breaks off keeps
    // the names read so far.
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.push_back(store::path_text(std::filesystem::path(name)));
    }
    ::closedir(listing);
    return names;
}

}  // namespace

// Looks at the disk on the calling thread, so detect_project hands it to other threads. The remote
// is asked for only inside a repository.
ProjectFacts detect_folder_facts(const std::filesystem::path& folder) {
    ProjectFacts facts;
    facts.kinds = folder_kinds(dir_entry_names(folder));
    if (git::in_repository(folder)) {
        facts.in_repository = true;
        facts.has_remote = git::main_remote(folder).has_value();
    }
    return facts;
}

// Kinds are joined without duplicates in order of first appearance: A, B joined with B, C gives A,
// B, C. The share and the UI tests are not merged here; the callers set them for the whole
// workspace.
void add_folder_facts(ProjectFacts& into, const ProjectFacts& folder) {
    for (ProjectKind kind : folder.kinds)
        if (std::find(into.kinds.begin(), into.kinds.end(), kind) == into.kinds.end()) into.kinds.push_back(kind);
    into.in_repository = into.in_repository || folder.in_repository;
    into.has_remote = into.has_remote || folder.has_remote;
}

// Gathers the same facts as detect_project, but one folder after the other on the calling thread,
// returning only when all are read.
ProjectFacts detect_project_kinds(const std::filesystem::path& project_path,
                                  const std::vector<std::filesystem::path>& folders) {
    ProjectFacts facts;
    facts.has_ui_tests = !uitest::list_tests(project_path).empty();
    if (!folders.empty()) facts.share = remote::share_of(folders.front());
    for (const auto& folder : folders) add_folder_facts(facts, detect_folder_facts(folder));
    return facts;
}

// The path and folders are copied into the task, since the record may be replaced while the walks
// run. Assigning to detection replaces the task of an earlier call.
void WorkspaceScreen::detect_project(Cx& cx) {
    detection = cx.spawn([path = project.path, folders = work_folders()](runtime::WeakEntity<WorkspaceScreen> weak,
                                                                         runtime::App& app) -> runtime::Task<void> {
        // Each folder is looked at on its own drive's thread (or the shared
        // workers), all at once, so that a drive that does not answer holds
        // only its own folders' facts, never another drive's thread; the
        // facts are shown as they come, in the folders' order.
        // A drive mounted inside a folder is walked on that drive's thread
        // too, and waited for as the folder's own drive is.
        auto tests = remote::walk_handing_over(
            app, {path}, [path] { return !uitest::list_tests(path).empty(); }, remote::WalkWait::Answer);
        std::vector<runtime::Task<remote::Walked<ProjectFacts>>> readings;
        readings.reserve(folders.size());
        for (const std::filesystem::path& folder : folders)
            readings.push_back(remote::walk_handing_over(
                app, {folder}, [folder] { return detect_folder_facts(folder); }, remote::WalkWait::Answer));
        ProjectFacts facts;
        // The mount table alone: no look at the folder.
        if (!folders.empty()) facts.share = remote::share_of(folders.front());
        auto show = [&] {
            (void)weak.update(app, [&](WorkspaceScreen& s, Cx& scx) {
                s.project_facts = facts;
                scx.notify();
            });
        };
        // Awaited in folder order, so the kinds keep that order. If the second folder answers
        // before the first, its facts wait until the first is done.
        for (runtime::Task<remote::Walked<ProjectFacts>>& reading : readings) {
            remote::Walked<ProjectFacts> folder = co_await std::move(reading);
            // A walk that brings no result adds empty facts, so the other folders still count.
            add_folder_facts(facts, folder.found.value_or(ProjectFacts{}));
            show();
        }
        // The tests come last; with no folders at all, the call to show() after this is the only
        // one.
        remote::Walked<bool> listed = co_await std::move(tests);
        facts.has_ui_tests = listed.found.value_or(false);
        show();
    });
}

namespace {

// The path as the files panel shows it: relative to the longest folder that
// holds it.
std::optional<std::string> display_path_of(const std::filesystem::path& full, const std::vector<FolderRoot>& roots) {
    // With roots /w and /w/app, the file /w/app/src/a.c is shown as "src/a.c", not "app/src/a.c".
    // Of two roots with paths of equal length the first stays. Without a root that holds the path
    // there is no display path.
    const FolderRoot* best = nullptr;
    std::filesystem::path best_rel;
    for (const FolderRoot& root : roots) {
        auto rel = platform::lexically_below(root.path, full);
        if (!rel) continue;
        if (!best || root.path.native().size() > best->path.native().size()) {
            best = &root;
            // The folder itself is named as the files panel names it.
            best_rel = rel->empty() ? std::filesystem::path(".") : std::move(*rel);
        }
    }
    if (!best) return std::nullopt;
    return store::path_text(best_rel);
}

}  // namespace

void WorkspaceScreen::push_git_marks(Cx& cx, MarksPush push) {
    if (!files_panel) return;
    runtime::App& app = cx;
    const auto roots = folder_roots();
    GitMarks marks;
    for (const auto& [index, repo_model] : repos) {
        const repo::Repo& r = repo_model.read(app);
        // A repository whose status has not been read yet adds no marks.
        if (!r.status) continue;
        // Git names paths from the top of the repository, which may lie above the folder.
        const std::filesystem::path& top = r.top ? *r.top : r.path;
        // With the top at /w and only /w/app as a folder, the entry "app/a.c" gets the mark "a.c",
        // while "lib/b.c" lies outside the folder and is dropped.
        for (const auto& entry : r.status->entries) {
            if (auto shown_path = display_path_of(top / entry.path, roots))
                marks.insert_or_assign(std::move(*shown_path), entry.kind);
        }
    }
    // An unset files_panel_marks equals no marks, not even an empty set, so a new page gets its
    // first marks either way.
    if (push == MarksPush::IfChanged && files_panel_marks == marks) return;
    files_panel_marks = marks;
    files_panel->show_git_marks(std::move(marks), app);
}

// The click handler holds the screen weakly and the index by value, as it may run after the screen
// is gone or the folders have changed.
gui::Element WorkspaceScreen::branch_folder_rows(gui::Window&, Cx& cx) {
    runtime::App& app = cx;
    auto rows = gui::div().id("branch-folders").flex_col().gap(gui::rem(0.125));
    for (const auto& [index, name] : branch_folders()) {
        const bool selected = index == active_folder;
        rows.child(
            gui::div()
                .id("branch-folder-" + std::to_string(index))
                .flex_row()
                .items_center()
                .h(gui::rem(1.75))
                .px(gui::rem(0.5))
                .rounded(gui::px(kit::active_theme(app).radius))
                .cursor_pointer()
                .text_sm()
                .selected(selected)
                .when(selected, [&](gui::Element& e) { e.bg(kit::color(app, "list.active.background")); })
                .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
                .on_click([weak = cx.weak_entity(), index](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                    (void)weak.update(a, [&](WorkspaceScreen& s, Cx& scx) { s.select_folder(index, w, scx); });
                })
                .child(name));
    }
    return rows;
}

}  // namespace workspace
