/*
 * Keeps a workspace window's open documents, its search side and one diff tab together, and offers
 * them to the rest of the window as a page. Requests from the tree, quick open, the searches and
 * the page's callers end in the panel's open or compare, which choose what is in front and then
 * report through changed. News from disk flows the other way, from a watcher per folder to the
 * code index and the open documents. Callbacks given to views and dialogs hold the panel weakly,
 * so one that fires late does nothing.
 */
#include "workspace/screen/files_page.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "code_intel/symbol_indexes.h"
#include "documents/diff_tab.h"
#include "documents/file_view.h"
#include "files/display_paths.h"
#include "files/project_watcher.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "search/find_in_project.h"
#include "search_views/find_in_project_view.h"
#include "search_views/quick_open.h"
#include "store/paths.h"
#include "ui/empty_state.h"
#include "ui/file_icons.h"
#include "workspace/root/actions.h"
#include "workspace/screen/document_servers.h"
#include "workspace/screen/file_tree_page.h"

namespace workspace {

namespace fs = std::filesystem;
using documents::FileView;
using gui::rem;
using runtime::App;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

// The open documents in tab order with the one in front, and the search side.
class FilesPanel {
public:
    using Cx = runtime::Context<FilesPanel>;

    // The folder list is fixed here for the panel's life: the watchers, the roots and the search
    // are all built from it once. The roots must exist before the search is made, and the search
    // before its view.
    FilesPanel(Cx& cx, std::vector<fs::path> folders, std::function<void(App&)> changed,
               std::weak_ptr<gui::Window*> window)
        : m_folders(std::move(folders)), m_changed(std::move(changed)) {
        // Gathered first because make_roots takes all the folders in one call, after the loop. The
        // search, the symbol search and the tree then all work from that same result.
        std::vector<files::RootFolder> roots;
        for (const fs::path& folder : m_folders) {
            if (folder.empty()) continue;
            roots.push_back({folder});
            // Kept in m_watchers as well as subscribed to, so the panel holds its own handle on
            // the watcher for as long as it lives.
            auto watcher = files::ProjectWatcher::shared(folder, cx.app());
            m_watchers.push_back(watcher);
            // The folder's code index re-reads the changed files when next asked.
            m_subscriptions.push_back(cx.subscribe<files::FilesChanged>(
                watcher, [folder](FilesPanel& panel, const files::FilesChanged& e, Cx& cx) {
                    // The handler keeps its own copy of the folder, because it runs long after the
                    // loop is over and the index is told of changes by folder.
                    code_intel::note_changed(folder, e.paths);
                    panel.on_disk(e.paths, cx);
                }));
            // An ignored file can still be open in a tab, so the documents hear of these changes
            // too. The code index is not told of them.
            m_subscriptions.push_back(cx.subscribe<files::IgnoredFilesChanged>(
                watcher,
                [](FilesPanel& panel, const files::IgnoredFilesChanged& e, Cx& cx) { panel.on_disk(e.paths, cx); }));
            m_subscriptions.push_back(cx.subscribe<files::WatchLimitReached>(
                watcher, [window](FilesPanel&, const files::WatchLimitReached&, Cx&) {
                    // Two things can be missing: the handle itself, or the window pointer inside
                    // it. Both are tested before the call because watch_limit_notice marks its
                    // single notice as shown at once.
                    if (auto shown = window.lock(); shown && *shown) watch_limit_notice(**shown);
                }));
        }
        m_roots = files::make_roots(roots);
        m_find = search::FindInProject::create(cx.app(), m_roots);
        // The side is drawn from the search's search_mode, so a change there has to redraw the
        // panel. This is a plain notify: the owner's m_changed is not called, as no document has
        // changed.
        m_subscriptions.push_back(cx.observe(*m_find, [](FilesPanel&, Cx& cx) { cx.notify(); }));
        auto weak = cx.weak_entity();
        // The panel owns this view, so the view's callback must hold the panel weakly; a strong
        // handle would make each keep the other alive.
        m_find_view = search_views::FindInProjectView::create(
            cx.app(), *m_find,
            [weak](const std::string& path, std::optional<std::uint32_t> line, gui::Window& w, App& app) {
                // A search result brings at most a line, so no column is passed on.
                weak.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.open(path, line, std::nullopt, w, cx); });
            });
    }

    const std::vector<Entity<FileView>>& documents() const { return m_documents; }
    // Stays set while the diff tab is in front, so the page goes on reporting the document behind
    // it and closing the diff returns there.
    std::optional<std::size_t> active() const { return m_active; }
    const std::vector<files::WorkspaceRoot>& roots() const { return m_roots; }
    const Entity<search::FindInProject>& find() const { return *m_find; }
    const Entity<search_views::FindInProjectView>& find_view() const { return *m_find_view; }

    // The absolute path of a display path: the folder whose name leads it
    // when there are several, else the first folder.
    fs::path resolve(const std::string& display_path) const {
        fs::path shown(display_path);
        // An absolute path is taken as it is, and so is any path when there are no folders to
        // resolve against.
        if (shown.is_absolute() || m_folders.empty()) return shown;
        if (m_folders.size() > 1 && shown.begin() != shown.end()) {
            const fs::path head = *shown.begin();
            // With the folders /w/app and /w/lib, "lib/src/a.cpp" has the head "lib", loses it to
            // become "src/a.cpp" and gives /w/lib/src/a.cpp. A head that matches no folder's name
            // falls through to the first folder.
            for (const fs::path& folder : m_folders) {
                if (folder.filename() == head) return folder / shown.lexically_relative(head);
            }
        }
        return m_folders.front() / shown;
    }

    fs::path root_of(const fs::path& path) const {
        fs::path best;
        for (const fs::path& folder : m_folders) {
            auto relative = path.lexically_relative(folder);
            if (!relative.empty() && *relative.begin() != ".." && folder.native().size() > best.native().size())
                best = folder;
        }
        return best.empty() ? path.parent_path() : best;
    }

    // Brings a file to the front, making its document only if no tab has it. Tabs are matched by
    // resolved path, so the same file asked for by display path and by absolute path shares one
    // tab.
    void open(const std::string& display_path, std::optional<std::uint32_t> line, std::optional<std::uint32_t> column,
              gui::Window& window, Cx& cx) {
        const fs::path path = resolve(display_path);
        auto found = std::ranges::find_if(m_documents,
                                          [&](const Entity<FileView>& d) { return d.read(cx.app()).path() == path; });
        // When nothing was found this equals the number of documents, which is no valid index yet;
        // the branch below replaces it once the new document is in the list.
        std::size_t index = static_cast<std::size_t>(found - m_documents.begin());
        if (found == m_documents.end()) {
            auto made = cx.app().new_entity<FileView>([&](FileView::Cx& dcx) {
                return FileView(
                    dcx, documents::DocumentOptions{.path = path,
                                                    .root = root_of(path),
                                                    .display_path = display_path,
                                                    .workspace_requests = true,
                                                    .language_servers = document_notices(cx.app(), root_of(path))});
            });
            // One entry goes into each of m_language, m_observed, m_heard and m_documents for a
            // new document, so that one index fits all four. The document itself is moved in last,
            // because the three calls before it still need the handle.
            m_language.push_back(attach_language_features(cx.app(), made, root_of(path)));
            m_observed.push_back(cx.observe(made, [](FilesPanel& panel, Cx& cx) { panel.changed(cx); }));
            // Both paths are copied into the handler, which outlives this call. The reveal request
            // is answered inside the tool and stops here; other events go to pass_on.
            m_heard.push_back(cx.subscribe<documents::FileViewEvent>(
                made, [path, display_path](FilesPanel& p, const documents::FileViewEvent& e, Cx& cx) {
                    if (std::holds_alternative<documents::event::RevealInFiles>(e)) {
                        if (p.m_reveal) p.m_reveal(display_path, cx.app());
                        return;
                    }
                    pass_on(path, e, cx);
                }));
            m_documents.push_back(std::move(made));
            index = m_documents.size() - 1;
        }
        m_active = index;
        m_diff_front = false;
        // Runs for a tab that was already open as well as for a new one. Without a line the
        // document keeps its place, and a column given alone has no effect.
        if (line) {
            m_documents[index].update(cx.app(),
                                      [&](FileView& v, FileView::Cx& dcx) { v.go_to_line(*line, column, dcx); });
        }
        (void)window;
        changed(cx);
    }

    // The one diff tab, made on the first request and given each later one,
    // so that it keeps its layout.
    void compare(const std::string& display_path, Cx& cx) {
        // For "lib/src/a.cpp" with /w/lib among several folders, the folder is /w/lib, the
        // relative path "src/a.cpp" and the title "a.cpp since the last commit".
        const fs::path path = resolve(display_path);
        const fs::path folder = root_of(path);
        const std::string relative = path.lexically_relative(folder).generic_string();
        const std::size_t slash = display_path.rfind('/');
        std::string title =
            (slash == std::string::npos ? display_path : display_path.substr(slash + 1)) + " since the last commit";
        // Comparing a folder itself gives the relative path ".", which is handed over as an empty
        // one.
        auto source = documents::head_diff_source(folder, relative == "." ? std::string() : relative);
        if (m_diff) {
            m_diff->update(cx.app(), [&](documents::DiffTab& tab, documents::DiffTab::Cx& dcx) {
                tab.set_source(std::move(title), std::move(source), dcx);
            });
        } else {
            m_diff = cx.app().new_entity<documents::DiffTab>([&](documents::DiffTab::Cx& dcx) {
                return documents::DiffTab(dcx, std::move(title), std::move(source));
            });
            // Redraws the strip, which shows the diff's title, whenever the tab changes. It does
            // not call m_changed, unlike opening or closing the diff.
            m_diff_observed = cx.observe(*m_diff, [](FilesPanel&, Cx& cx) { cx.notify(); });
        }
        m_diff_front = true;
        changed(cx);
    }
    // The subscription is dropped together with the tab it watched. m_active is left alone, so the
    // document that was in front before the comparison shows again, or the empty state if there is
    // none.
    void close_diff(Cx& cx) {
        m_diff.reset();
        m_diff_observed = {};
        m_diff_front = false;
        changed(cx);
    }
    const std::optional<Entity<documents::DiffTab>>& diff() const { return m_diff; }
    bool diff_front() const { return m_diff_front; }

    void activate(std::size_t index, Cx& cx) {
        // The index comes from a click handler made at an earlier drawing, so it is checked
        // against the list as it is now.
        if (index >= m_documents.size()) return;
        m_diff_front = false;
        m_active = index;
        // The file may have changed while its tab was behind another, so the document looks at the
        // disk as it comes forward.
        m_documents[index].update(cx.app(), [](FileView& v, FileView::Cx& dcx) { v.check_disk(dcx); });
        changed(cx);
    }

    // A closed tab's unsaved work stays in its kept copy, brought back
    // when the file opens again.
    void close(std::size_t index, Cx& cx) {
        if (index >= m_documents.size()) return;
        // The same index has to leave all four lists. If one were missed, each later document
        // would be paired with its neighbour's subscriptions.
        m_documents.erase(m_documents.begin() + static_cast<std::ptrdiff_t>(index));
        m_observed.erase(m_observed.begin() + static_cast<std::ptrdiff_t>(index));
        m_heard.erase(m_heard.begin() + static_cast<std::ptrdiff_t>(index));
        m_language.erase(m_language.begin() + static_cast<std::ptrdiff_t>(index));
        // With tabs 0, 1 and 2 and tab 2 active, closing 0 makes the active index 1, still the
        // same document. Closing 2 itself also gives 1, its left neighbour. Closing an active tab
        // 0 keeps 0, now the document that followed it. Closing a tab to the right of the active
        // one changes nothing.
        if (m_documents.empty()) {
            m_active.reset();
        } else if (m_active && *m_active >= index) {
            m_active = *m_active == 0 ? 0 : *m_active - 1;
        }
        changed(cx);
    }

    void check_active(Cx& cx) {
        if (!m_active) return;
        m_documents[*m_active].update(cx.app(), [](FileView& v, FileView::Cx& dcx) { v.check_disk(dcx); });
    }

    // Handed in after construction because the subscription is made with the panel's own search,
    // which has to exist first.
    void set_files_changed(runtime::Subscription subscription) { m_files_changed = std::move(subscription); }
    // Where a document's "reveal in the tree" goes.
    void set_reveal(std::function<void(const std::string&, App&)> reveal) { m_reveal = std::move(reveal); }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    // A document's requests reach the screen as the files tool's events.
    static void pass_on(const fs::path& path, const documents::FileViewEvent& event, Cx& cx) {
        // Only these two kinds of request leave the tool; other document events end here without
        // effect. The intent is carried over by its number, so the values of CodeSelection::Kind
        // must stay in step with those of the document's intent.
        if (const auto* asked = std::get_if<documents::SelectionRequest>(&event)) {
            cx.emit(FilesPanelEvent(files_event::AskAboutSelection{
                CodeSelection{.display_path = asked->path,
                              .code = asked->text,
                              .language = asked->language,
                              .first_line = asked->start_line,
                              .last_line = asked->end_line,
                              .kind = static_cast<CodeSelection::Kind>(static_cast<std::uint8_t>(asked->intent))}}));
        } else if (const auto* why = std::get_if<documents::event::WhyIsThisHere>(&event)) {
            // Names the file by its resolved path, while the selection event above passes on the
            // path text that the document supplied.
            cx.emit(FilesPanelEvent(files_event::WhyIsThisHere{.path = path, .line = why->line}));
        }
    }

    // The way to report a change to what is open or in front. The owner's callback is deferred
    // until the current update is over and runs on its own copy of the function, so it can read
    // the panel then.
    void changed(Cx& cx) {
        cx.notify();
        if (m_changed) cx.defer([changed = m_changed](App& app) { changed(app); });
    }

    void on_disk(const std::vector<fs::path>& paths, Cx& cx) {
        // Git writes its index when something is staged or committed, so this is the sign that
        // staged text may differ. /w/.git/index counts, /w/src/index does not.
        const bool index_changed = std::ranges::any_of(
            paths, [](const fs::path& p) { return p.filename() == "index" && p.parent_path().filename() == ".git"; });
        // A changed index concerns every open document, whichever folder it is in, while a changed
        // file concerns only the document with that path. If /w/.git/index and /w/a.cpp arrive
        // together, all documents reload their staged text and a.cpp is also told that its file
        // changed.
        for (const auto& doc : m_documents) {
            doc.update(cx.app(), [&](FileView& v, FileView::Cx& dcx) {
                if (index_changed) v.reload_staged_text(dcx);
                if (std::ranges::find(paths, v.path()) != paths.end()) v.disk_changed(dcx);
            });
        }
    }

    gui::Element side(Cx& cx);
    gui::Element tab_strip(gui::Window& window, Cx& cx);

    // Order matters: a display path that no folder's name leads is resolved against the first one.
    std::vector<fs::path> m_folders;
    std::vector<files::WorkspaceRoot> m_roots;
    std::function<void(App&)> m_changed;
    // Optional only because it is created in the constructor's body. It is set from then on and
    // never reset, as is the view below, so both are dereferenced without a test.
    std::optional<Entity<search::FindInProject>> m_find;
    std::optional<Entity<search_views::FindInProjectView>> m_find_view;
    // Runs in step with m_observed, m_heard and m_language: entry i of each belongs to the same
    // tab, in the order the tabs are drawn.
    std::vector<Entity<FileView>> m_documents;
    std::vector<runtime::Subscription> m_observed;
    std::vector<runtime::Subscription> m_heard;
    // Each document's diagnostics from its language server.
    std::vector<runtime::Subscription> m_language;
    // Has a value exactly when a document is open, and is then below m_documents.size(). The page
    // relies on this when it indexes documents() without a range check.
    std::optional<std::size_t> m_active;
    std::vector<Entity<files::ProjectWatcher>> m_watchers;
    std::vector<runtime::Subscription> m_subscriptions;
    runtime::Subscription m_files_changed;
    // Empty until a tree has been made; a reveal request before that is dropped.
    std::function<void(const std::string&, App&)> m_reveal;
    std::optional<Entity<documents::DiffTab>> m_diff;
    runtime::Subscription m_diff_observed;
    // Has meaning only together with m_diff. It can be false while the diff is showing, namely
    // when no document is open, so the render code tests both.
    bool m_diff_front = false;
};

gui::Element FilesPanel::side(Cx& cx) {
    const App& app = cx.app();
    gui::Element side = gui::div()
                            .id("files-side")
                            .flex_col()
                            .flex_none()
                            .w(rem(18))
                            .h_full()
                            .min_h(gui::px(0))
                            .border_r(1)
                            .border_color(kit::color(app, "border"));
    // While a search is on, the search view takes the whole side. Otherwise there is only a box
    // that looks like an input and opens that view when clicked.
    if (m_find->read(app).search_mode) return std::move(side).child(gui::view(*m_find_view));
    auto weak_view = m_find_view->downgrade();
    return std::move(side).child(
        gui::div()
            .id("files-toolbar")
            .p(rem(0.5))
            .child(gui::div()
                       .id("files-search-box")
                       .flex_row()
                       .items_center()
                       .gap(rem(0.375))
                       .px(rem(0.5))
                       .h(rem(1.75))
                       .rounded(rem(0.375))
                       .border(1)
                       .border_color(kit::color(app, "border"))
                       .text_xs()
                       .text_color(kit::color(app, "muted.foreground"))
                       .cursor_pointer()
                       .on_click([weak_view](const gui::ClickEvent&, gui::Window& w, App& app) {
                           (void)weak_view.update(
                               app, [&](search_views::FindInProjectView& v,
                                        runtime::Context<search_views::FindInProjectView>& cx) { v.open(w, cx); });
                       })
                       .child(gui::svg("icons/search.svg").size(rem(0.875)))
                       .child("Search in workspace")));
}

// Built anew at each drawing. The click handlers remember a tab's position rather than its
// document, so a change to the list has to be followed by a redraw, which changed asks for.
gui::Element FilesPanel::tab_strip(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<FilesPanel> self = cx.weak_entity();
    gui::Element strip = gui::div()
                             .id("document-tabs")
                             .flex_row()
                             .flex_none()
                             .items_center()
                             .gap(rem(0.25))
                             .px(rem(0.5))
                             .py(rem(0.25))
                             .bg(kit::color(app, "background"))
                             .border_b(1)
                             .border_color(kit::color(app, "border"))
                             .overflow_x_scroll();
    for (std::size_t i = 0; i < m_documents.size(); ++i) {
        const FileView& doc = m_documents[i].read(app);
        std::string name = store::path_text(doc.path().filename());
        const bool front = m_active == i;
        gui::Element tab = gui::div()
                               .id(fmt::format("document-tab-{}", i))
                               .flex_row()
                               .items_center()
                               .gap(rem(0.375))
                               .px(rem(0.5))
                               .py(rem(0.125))
                               .rounded(rem(0.25))
                               .text_sm()
                               .tooltip(doc.identifying_path())
                               .text_color(kit::color(app, front ? "foreground" : "muted.foreground"))
                               .bg(kit::color(app, front ? "secondary.background" : "background"))
                               .cursor_pointer()
                               .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
                               .on_click([self, i](const gui::ClickEvent&, gui::Window&, App& app) {
                                   self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.activate(i, cx); });
                               })
                               .child(ui::file_icon(name, 14).flex_none());
        // Added after the icon has been chosen from the plain file name, so that the mark for
        // unsaved work cannot affect that choice.
        if (doc.unsaved()) name += " \u2022";
        strip = std::move(strip).child(
            std::move(tab)
                .child(gui::div().child(std::move(name)))
                .child(kit::icon_button(window, fmt::format("document-close-{}", i), "icons/close.svg")
                           .xsmall()
                           .tooltip("Close")
                           .on_click([self, i](const gui::ClickEvent&, gui::Window&, App& app) {
                               self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.close(i, cx); });
                           })));
    }
    // The diff is not one of m_documents, so its tab is drawn separately, after all of theirs,
    // with no index.
    if (m_diff) {
        strip = std::move(strip).child(
            gui::div()
                .id("diff-tab-label")
                .flex_row()
                .items_center()
                .gap(rem(0.375))
                .px(rem(0.5))
                .py(rem(0.125))
                .rounded(rem(0.25))
                .text_sm()
                .text_color(kit::color(app, m_diff_front ? "foreground" : "muted.foreground"))
                .bg(kit::color(app, m_diff_front ? "secondary.background" : "background"))
                .cursor_pointer()
                .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
                .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                    self.update_if_live(app, [](FilesPanel& p, Cx& cx) {
                        // Leaves m_active as it is, so the document tab to go back to is not lost.
                        p.m_diff_front = true;
                        p.changed(cx);
                    });
                })
                .child(gui::svg("icons/git-compare.svg").size(rem(0.875)).flex_none())
                .child(gui::div().child(m_diff->read(app).title()))
                .child(kit::icon_button(window, "diff-tab-close", "icons/close.svg")
                           .xsmall()
                           .tooltip("Close")
                           .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                               self.update_if_live(app, [](FilesPanel& p, Cx& cx) { p.close_diff(cx); });
                           })));
    }
    return strip;
}

gui::Element FilesPanel::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<FilesPanel> self = cx.weak_entity();
    // The key context and the CloseFile handler sit on the document column alone, not on the
    // search side next to it.
    gui::Element editor = gui::div()
                              .id("documents")
                              .flex_col()
                              .flex_1()
                              .min_w(gui::px(0))
                              .h_full()
                              .key_context("FilesPanel")
                              .on_action<files::CloseFile>([self](const files::CloseFile&, gui::Window&, App& app) {
                                  // Uses the same test as the drawing below, so the key closes
                                  // what is on screen: the diff when it is showing, else the
                                  // active document. With nothing open it does nothing.
                                  self.update_if_live(app, [](FilesPanel& p, Cx& cx) {
                                      if (p.m_diff && (p.m_diff_front || !p.m_active))
                                          p.close_diff(cx);
                                      else if (p.m_active)
                                          p.close(*p.m_active, cx);
                                  });
                              });
    // The diff also shows when it is not marked as in front but no document is left. Compare
    // a.cpp, click its document tab and close that: m_diff_front is false, m_active is empty, and
    // the diff takes the space.
    if (m_diff && (m_diff_front || !m_active)) {
        editor = std::move(editor)
                     .child(tab_strip(window, cx))
                     .child(gui::div().flex_col().flex_1().min_h(gui::px(0)).child(gui::view(*m_diff)));
    } else if (m_active && *m_active < m_documents.size()) {
        editor = std::move(editor)
                     .child(tab_strip(window, cx))
                     .child(gui::div().flex_col().flex_1().min_h(gui::px(0)).child(gui::view(m_documents[*m_active])));
    } else {
        // Drawn without a tab strip, since this branch is reached only when there is neither a
        // document nor a diff.
        editor = std::move(editor).child(gui::div().flex_1().flex_col().justify_center().child(
            ui::EmptyState{.icon = QString("icons/file.svg"),
                           .title = "No file open",
                           .description = "Open a file from the tree, the search, quick open or a chat."}
                .render(window, cx.app())));
    }
    return gui::div()
        .id("files-panel")
        .flex_row()
        .size_full()
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child(side(cx))
        .child(std::move(editor));
}

// Wraps the panel for callers that know only FilesPage. It owns the panel's handle and keeps a
// reference to the application, which must therefore outlive the page.
class FilesPanelPage final : public FilesPage {
public:
    FilesPanelPage(Entity<FilesPanel> panel, App& app) : m_panel(std::move(panel)), m_app(app) {}

    void set_visibility(PageVisibility visibility, App& app) override {
        // A file can change while the page is hidden, so the active document checks the disk when
        // the page comes on screen. Other visibility changes need no work.
        if (visibility == PageVisibility::OnScreen)
            m_panel.update(app, [](FilesPanel& p, FilesPanel::Cx& cx) { p.check_active(cx); });
    }
    gui::AnyView view() const override { return gui::AnyView(m_panel); }

    // Gives the files in tab order; this list and active_file have the form that restore_files
    // takes back.
    std::vector<std::string> open_files(const App& app) const override {
        std::vector<std::string> out;
        for (const auto& doc : m_panel.read(app).documents()) out.push_back(doc.read(app).identifying_path());
        return out;
    }
    std::optional<std::string> active_file(const App& app) const override {
        const FilesPanel& panel = m_panel.read(app);
        if (!panel.active()) return std::nullopt;
        return panel.documents()[*panel.active()].read(app).identifying_path();
    }
    std::size_t unsaved_files(const App& app) const override {
        const auto& docs = m_panel.read(app).documents();
        return static_cast<std::size_t>(
            std::ranges::count_if(docs, [&](const Entity<FileView>& d) { return d.read(app).unsaved(); }));
    }
    void show_git_marks(GitMarks marks, App& app) override {
        // Kept even when a tree exists, because a tree made later starts from these marks. The
        // copy has to be taken before the marks are moved into the tree.
        m_marks = marks;
        if (auto tree = m_tree.lock()) tree->show_git_marks(std::move(marks), app);
    }
    // The front document's editor, else the search.
    bool take_focus(gui::Window& window, App& app) override {
        const FilesPanel& panel = m_panel.read(app);
        if (panel.active()) {
            const auto& doc = panel.documents()[*panel.active()].read(app);
            // A document that shows no text has no editor to focus, so it falls through to the
            // search just as an empty panel does. Either way the focus is taken and the answer is
            // true.
            if (doc.shows_text()) {
                doc.editor().read(app).focus_handle().focus(window);
                return true;
            }
        }
        focus_search(window, app);
        return true;
    }
    void quick_open(gui::Window& window, App& app) override {
        search_views::open_quick_open(window, m_panel.read(app).find(), opener());
    }
    void go_to_symbol(gui::Window& window, App& app) override {
        auto weak = m_panel.downgrade();
        // A symbol always comes with a line, so the file opens at it and not merely at the front.
        search_views::open_symbol_search(window, m_panel.read(app).roots(),
                                         [weak](const std::string& path, std::uint32_t line, gui::Window& w, App& app) {
                                             weak.update_if_live(app, [&](FilesPanel& p, FilesPanel::Cx& cx) {
                                                 p.open(path, line, std::nullopt, w, cx);
                                             });
                                         });
    }
    void focus_search(gui::Window& window, App& app) override {
        // A copy of the handle, so that the update does not run on a reference into the panel's
        // state.
        auto find_view = m_panel.read(app).find_view();
        find_view.update(
            app, [&](search_views::FindInProjectView& v, runtime::Context<search_views::FindInProjectView>& cx) {
                v.set_search_scope(window, cx, std::nullopt);
            });
    }
    void open_file_at(const std::string& display_path, std::optional<std::uint32_t> line,
                      std::optional<std::uint32_t> column, gui::Window& window, App& app) override {
        m_panel.update(app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.open(display_path, line, column, window, cx); });
    }
    void restore_files(const std::vector<std::string>& open_files, const std::optional<std::string>& active_file,
                       gui::Window& window, App& app) override {
        // Each open brings its file to the front, so after a, b and c it is c that shows. If b was
        // the active file, opening it again finds its tab and brings it forward without making a
        // second one.
        for (const std::string& file : open_files) open_file_at(file, std::nullopt, std::nullopt, window, app);
        if (active_file) open_file_at(*active_file, std::nullopt, std::nullopt, window, app);
    }
    runtime::Subscription subscribe_events(std::function<void(const FilesPanelEvent&, App&)> fn) override {
        return m_app.subscribe<FilesPanelEvent>(
            m_panel, [fn = std::move(fn)](const FilesPanelEvent& e, App& app) { fn(e, app); });
    }
    runtime::Subscription observe_changes(std::function<void(App&)> fn) override {
        return m_app.observe(m_panel, [fn = std::move(fn)](App& app) { fn(app); });
    }
    // The tree reaches the panel through weak handles, and the page and the panel keep only weak
    // pointers to the tree, so it is the caller who must hold the result. A second call makes a
    // new tree, which then receives the marks and the reveal requests in place of the first.
    std::shared_ptr<ToolPage> make_tree_view(gui::Window&, App& app) override {
        auto weak = m_panel.downgrade();
        auto tree = make_file_tree_page(
            m_panel.read(app).roots(),
            [weak](const std::string& path, gui::Window& w, App& app) {
                weak.update_if_live(
                    app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.open(path, std::nullopt, std::nullopt, w, cx); });
            },
            app,
            [weak](const std::string& path, gui::Window&, App& app) {
                weak.update_if_live(app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.compare(path, cx); });
            });
        // Marks may have arrived before there was a tree to show them; this passes on the latest
        // ones.
        tree->show_git_marks(m_marks, app);
        m_tree = tree;
        m_panel.update(app, [&](FilesPanel& p, FilesPanel::Cx&) {
            p.set_reveal([weak_tree = std::weak_ptr<FileTreePage>(tree)](const std::string& path, App& app) {
                if (auto alive = weak_tree.lock()) alive->reveal(path, app);
            });
        });
        return tree;
    }

private:
    // Quick open names only a file, so the document opens without a line and keeps its place if it
    // was already open.
    search_views::OpenPath opener() const {
        auto weak = m_panel.downgrade();
        return [weak](const std::string& path, gui::Window& w, App& app) {
            weak.update_if_live(
                app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.open(path, std::nullopt, std::nullopt, w, cx); });
        };
    }

    Entity<FilesPanel> m_panel;
    App& m_app;
    GitMarks m_marks;
    std::weak_ptr<FileTreePage> m_tree;
};

}  // namespace

void watch_limit_notice(gui::Window& window) {
    // Every watcher reports the limit with each batch of changes while it
    // lasts, in every window; the user needs to hear it once.
    static std::atomic<bool> shown = false;
    // The exchange sets the flag and returns its old value in one step, so only the first caller
    // in the whole program sees false and goes on, even if two calls come together.
    if (shown.exchange(true)) return;
    kit::notify(window, kit::Notification{.message = std::string(files::watch_limit_notice),
                                          .kind = gui::NotificationKind::Warning});
}

std::shared_ptr<FilesPage> make_files_page(const PageContext& context, gui::Window& window, App& app) {
    // The screen answers line questions.
    documents::enable_why_is_this_here();
    // The project's own folders come first, with the context's folder as a substitute when there
    // are none. If both are empty, the panel still works but has nothing to watch, and paths are
    // opened as given.
    std::vector<fs::path> folders = context.project.user_folders();
    if (folders.empty() && !context.folder.empty()) folders.push_back(context.folder);
    auto panel = app.new_entity<FilesPanel>(
        [&](FilesPanel::Cx& cx) { return FilesPanel(cx, std::move(folders), context.changed, window.weak_handle()); });
    if (context.files_changed) {
        // A changed tree makes the next quick open or search list the files again.
        auto subscription = context.files_changed([weak = panel.read(app).find().downgrade()](App& app) {
            (void)weak.update(app, [](search::FindInProject& f, runtime::Context<search::FindInProject>& cx) {
                f.mark_file_list_stale(cx);
            });
        });
        panel.update(app, [&](FilesPanel& p, FilesPanel::Cx&) { p.set_files_changed(std::move(subscription)); });
    }
    return std::make_shared<FilesPanelPage>(std::move(panel), app);
}

}  // namespace workspace
