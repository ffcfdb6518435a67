/*
 * Opens a file in a window of its own and finds that window again when the same file is asked for.
 * open_lone_file_window looks the path up in the LoneFileWindows global, then either raises the
 * window it finds or builds a LoneFile, hands it to open_companion_window and enters it. The
 * LoneFile holds the file view and a watcher, and turns their events into a reload from disk or a
 * studio window. The window id ties the parts together: it is set just after the window opens, and
 * closing, deferred calls and the removal of the entry go by it.
 */
#include "workspace/companion/file_window.h"

#include <algorithm>

#include <QWidget>

#include "base/log.h"
#include "editor/code_editor.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "platform/path_text.h"
#include "platform/root.h"
#include "ui/file_icons.h"
#include "workspace/app_state.h"
#include "workspace/companion/frame.h"
#include "workspace/companion/studio_window.h"
#include "workspace/root/actions.h"
#include "workspace/root/open_paths.h"

namespace workspace::file_window {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view open_folder_tooltip = "Adds this file's folder to Quillmarch, with Git, chat and the rest";

// Runs when a LoneFile is released, which can come after a newer window has taken over the entry
// for the same path, hence the comparison of ids. If window 7 is released while the entry already
// names window 9, the entry stays.
void forget(const fs::path& path, std::uint64_t window_id, runtime::App& app) {
    if (!app.has_global<LoneFileWindows>()) return;
    app.update_global<LoneFileWindows>([&](LoneFileWindows& registry) {
        // A window opened since for the same file keeps its entry.
        auto it = registry.windows.find(LoneFileWindows::key(path));
        if (it != registry.windows.end() && it->second.window_id == window_id) registry.windows.erase(it);
    });
}

}  // namespace

// Works on the text alone and does not look at the disk: "/a/./b/../c.txt" gives "/a/c.txt". A
// relative path stays relative, so its key differs from that of its absolute form. Trailing
// slashes are dropped, and the size test keeps the root "/" from becoming empty.
std::string LoneFileWindows::key(const fs::path& path) {
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text;
}

// The view and the watcher are made before the subscriptions, which need both. The window id is
// still 0 here, so the handlers read it from self when an event arrives, by which time
// open_lone_file_window has set it.
LoneFile::LoneFile(fs::path path, Cx& cx) : m_path(std::move(path)) {
    runtime::App& app = cx.app();
    // May be null; the view is then given no store, and the window still opens.
    const auto* state = app.try_global<AppState>();
    // A lone file inside a workspace is written beneath that workspace's
    // held root, never beneath a root made from its own folder, which an
    // agent could have made a link; one outside every workspace stands in
    // its own folder.
    const auto workspace = platform::Root::held_holding(m_path);
    const documents::DocumentHome home = workspace
                                             ? documents::DocumentHome(documents::InWorkspace{workspace->path()})
                                             : documents::DocumentHome(documents::LoneFileFolder::of_file(m_path));
    m_file_view = app.new_entity<documents::FileView>([&](documents::FileView::Cx& fcx) {
        return documents::FileView(
            fcx, documents::DocumentOptions{.path = m_path,
                                            .home = home,
                                            .display_path = {},
                                            .navigate = {},
                                            .workspace_requests = false,
                                            .kept = {},
                                            .language_servers = {},
                                            .find_program = {},
                                            .store = state ? std::optional(state->store()) : std::nullopt});
    });
    m_watch = files::ProjectWatcher::for_file(m_path, app);
    m_subscriptions.push_back(cx.subscribe<documents::FileViewEvent>(
        m_file_view, [](LoneFile& self, const documents::FileViewEvent& event, Cx& lcx) {
            // The event is valid for this call alone, so the deferred call below takes its own
            // copy of the path, and the window's id in place of a pointer.
            const auto* asked = std::get_if<documents::event::OpenInCompanion>(&event);
            if (!asked) return;
            // Windows open outside of the document's update.
            lcx.defer([path = asked->path, window_id = self.m_window_id](runtime::App& later) {
                // The window can close between the event and this call, in which case nothing is
                // opened.
                if (gui::Window* window = find_companion_window(window_id))
                    studio_window::open_from_file_view(path, *window, later);
            });
        }));
    m_subscriptions.push_back(
        cx.subscribe<files::FilesChanged>(m_watch, [](LoneFile& self, const files::FilesChanged& changed, Cx& lcx) {
            // Both sides of the comparison go through key, so a watcher that spells the path
            // differently, say with a "./" in it, still matches. A rescan counts as a change to
            // this file whatever paths come with it.
            const std::string mine = LoneFileWindows::key(self.m_path);
            const bool ours = changed.rescan || std::ranges::any_of(changed.paths, [&](const fs::path& p) {
                                  return LoneFileWindows::key(p) == mine;
                              });
            if (!ours) return;
            self.m_file_view.update(lcx.app(),
                                    [](documents::FileView& v, documents::FileView::Cx& vcx) { v.disk_changed(vcx); });
        }));
    // The entry is dropped on release and not where the window is closed, so the close button, the
    // CloseFile action and open_folder need no cleanup of their own.
    cx.on_release([](LoneFile& self, runtime::App& a) { forget(self.m_path, self.m_window_id, a); });
}

gui::Element LoneFile::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    const std::string name = file_display_name(m_path);
    const fs::path folder = m_path.parent_path();
    // A bare file name has an empty parent path, and the folder name is then left empty.
    const std::string folder_name = folder.empty() ? std::string() : file_display_name(folder);
    const auto muted = kit::color(app, "muted.foreground");
    // Weak, so that the click handler stored in the element tree does not keep this entity alive.
    // The update in the handler has no effect once the entity has gone, and its result is dropped.
    auto weak = cx.weak_entity();
    gui::Element header = gui::div()
                              .id("lone-file-header")
                              .flex_none()
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5))
                              .h(gui::rem(2.25))
                              .px(gui::rem(0.75))
                              .bg(kit::color(app, "title_bar.background"))
                              .border_b(1)
                              .border_color(kit::color(app, "title_bar.border"))
                              .child(ui::file_icon(name, 16))
                              .child(gui::div().id("lone-file-name").font_medium().text_sm().truncate().child(name))
                              .child(gui::div()
                                         .id("lone-file-folder")
                                         .flex_1()
                                         .min_w(gui::px(0))
                                         .text_sm()
                                         .text_color(muted)
                                         .truncate()
                                         .tooltip(platform::path_text(folder))
                                         .child("in " + folder_name))
                              .child(kit::button(window, "open-folder-as-project")
                                         .label("Open folder")
                                         .small()
                                         .tooltip(std::string(open_folder_tooltip))
                                         .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                                             (void)weak.update(a, [](LoneFile& f, Cx& fcx) { f.open_folder(fcx); });
                                         }));
    // The file is all this window holds, so CloseFile closes the window itself. The zero minimum
    // height lets the view shrink below the height of its content and stay within the window.
    return gui::div()
        .id("lone-file")
        .flex_col()
        .size_full()
        .bg(kit::color(app, "background"))
        .on_action<files::CloseFile>(
            [](const files::CloseFile&, gui::Window& w, runtime::App& a) { (void)close_companion_window(w.id(), a); })
        .child(std::move(header))
        .child(gui::div().id("lone-file-view").flex_1().min_h(gui::px(0)).flex_col().child(gui::view(m_file_view)));
}

// Both steps are deferred: close_companion_window queues the close, and the opening is queued
// behind it. The folder and file are copied into the second call because this entity may have been
// released by the time it runs.
void LoneFile::open_folder(Cx& cx) {
    // A path such as "notes.txt" names no folder to open, so the window is left as it is.
    if (!m_path.has_parent_path()) return;
    const fs::path folder = m_path.parent_path();
    (void)close_companion_window(m_window_id, cx.app());
    // After the close: the folder's workspace is made by the first path, so
    // that the second finds the file inside it.
    cx.defer([folder, file = m_path](runtime::App& app) {
        if (auto opened = open_paths(app, {folder.native(), file.native()}); !opened)
            QM_WARN("opening the folder failed: {}", opened.error().with_causes());
    });
}

// bring_companion_forward alone would report success for a window that is hidden and waiting to be
// deleted. The visibility test on the top-level widget rules that out, and the false result makes
// open_lone_file_window build a new window. Qt counts a minimized window as visible, so that one
// is restored and not replaced.
bool bring_forward_if_open(std::uint64_t window_id) {
    gui::Window* window = find_companion_window(window_id);
    const QWidget* widget = window ? window->widget() : nullptr;
    if (!widget || !widget->window()->isVisible()) return false;
    return bring_companion_forward(window_id).has_value();
}

base::Result<void> open_lone_file_window(const fs::path& path, runtime::App& app) {
    if (!app.has_global<LoneFileWindows>()) app.set_global(LoneFileWindows{});
    const std::string key = LoneFileWindows::key(path);
    // An entry can outlive its window for a moment. When it cannot be brought forward the code
    // goes on as if there were none, and the new window's entry replaces it below.
    const auto& registry = app.global<LoneFileWindows>();
    if (auto it = registry.windows.find(key); it != registry.windows.end())
        if (bring_forward_if_open(it->second.window_id)) return {};

    auto root = app.new_entity<LoneFile>([&](LoneFile::Cx& cx) { return LoneFile(path, cx); });
    auto opened = open_companion_window(app, gui::AnyView(root), CompanionKind::LoneFile,
                                        QString::fromStdString(file_display_name(path)));
    // The registry has not been touched yet, so a window that fails to open leaves no entry
    // behind.
    if (!opened) return base::fail(base::Error("opening a window for the file").with_cause(opened.error()));
    gui::Window& window = **opened;
    // The id exists only once the window does. It has to be set before any event is handled,
    // because the subscriptions, open_folder and forget would otherwise work with id 0.
    root.update(app, [&](LoneFile& file, LoneFile::Cx&) {
        file.set_window_id(window.id());
        // Typing goes to the file at once.
        file.file_view().read(app).editor().update(
            app, [&](editor::CodeEditor& editor, runtime::Context<editor::CodeEditor>&) { editor.focus(window); });
    });
    app.update_global<LoneFileWindows>([&](LoneFileWindows& windows) {
        // Assigns over an existing entry, since one for a closing window may still be there; a
        // plain insert would keep the old id. The view is held weakly, as a strong handle here
        // would keep the LoneFile from being released, and its release is what removes the entry.
        windows.windows.insert_or_assign(key, LoneFileWindows::Entry{window.id(), root.downgrade()});
    });
    return {};
}

}  // namespace workspace::file_window
