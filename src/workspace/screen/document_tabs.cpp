/*
 * Shows open files as a row of tabs above the document in front. `DocumentTabs` holds the state
 * and draws it, while `DocumentTabsPage` adapts it to the `FilesPage` interface and is what the
 * screen receives. Opening, activating and closing all end in `changed`, which asks for a redraw
 * and later runs the screen's callback. Disk events arrive from one watcher per folder and are
 * handed to the open documents; requests made inside a document leave as `FilesPanelEvent`. Four
 * lists run in parallel, one entry per tab, and must be changed together.
 */
#include "workspace/screen/document_tabs.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "code_intel/symbol_indexes.h"
#include "documents/file_view.h"
#include "files/project_watcher.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "store/paths.h"
#include "workspace/screen/document_servers.h"

namespace workspace {

namespace fs = std::filesystem;
using documents::FileView;
using runtime::App;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

// The open documents in tab order and the one in front.
class DocumentTabs {
public:
    using Cx = runtime::Context<DocumentTabs>;

    // `window` is weak because the tabs may outlive it; the folders and the callback are kept for
    // the life of the object.
    DocumentTabs(Cx& cx, std::vector<fs::path> folders, std::function<void(App&)> changed,
                 std::weak_ptr<gui::Window*> window)
        : m_folders(std::move(folders)), m_changed(std::move(changed)) {
        for (const fs::path& folder : m_folders) {
            // An empty path names nothing to watch.
            if (folder.empty()) continue;
            auto watcher = files::ProjectWatcher::shared(folder, cx.app());
            m_watchers.push_back(watcher);
            // The folder's code index re-reads the changed files when next asked.
            m_subscriptions.push_back(cx.subscribe<files::FilesChanged>(
                watcher, [folder](DocumentTabs& tabs, const files::FilesChanged& e, Cx& cx) {
                    // The index hears of the change before the documents do, so whatever they ask
                    // of it afterwards already counts these files as changed.
                    code_intel::note_changed(folder, e.paths);
                    tabs.on_disk(e.paths, cx);
                }));
            m_subscriptions.push_back(cx.subscribe<files::WatchLimitReached>(
                watcher, [window](DocumentTabs&, const files::WatchLimitReached&, Cx&) {
                    // Both the holder and the pointer in it are tested, since either can be empty
                    // once the window has gone.
                    if (auto shown = window.lock(); shown && *shown) watch_limit_notice(**shown);
                }));
            // Changes to ignored files reach open documents but are not reported to the code
            // index.
            m_subscriptions.push_back(cx.subscribe<files::IgnoredFilesChanged>(
                watcher,
                [](DocumentTabs& tabs, const files::IgnoredFilesChanged& e, Cx& cx) { tabs.on_disk(e.paths, cx); }));
        }
    }

    const std::vector<Entity<FileView>>& documents() const { return m_documents; }
    std::optional<std::size_t> active() const { return m_active; }

    // The absolute path of a display path: the folder whose name leads it
    // when there are several, else the first folder.
    fs::path resolve(const std::string& display_path) const {
        // With folders /w/app and /w/lib, "lib/src/a.cpp" loses its head and becomes
        // /w/lib/src/a.cpp, while "docs/x.md" matches neither and becomes /w/app/docs/x.md. With a
        // single folder the head is never stripped. If two folders share a name, the first one
        // wins. Absolute paths, and all paths when there are no folders, pass through unchanged.
        fs::path shown(display_path);
        if (shown.is_absolute() || m_folders.empty()) return shown;
        if (m_folders.size() > 1 && shown.begin() != shown.end()) {
            const fs::path head = *shown.begin();
            for (const fs::path& folder : m_folders) {
                if (folder.filename() == head) return folder / shown.lexically_relative(head);
            }
        }
        return m_folders.front() / shown;
    }

    // Picks the innermost folder containing the path. All matches are ancestors of the same path,
    // so the longest one is the deepest: /w/app/a.cpp under both /w and /w/app gives /w/app. A
    // file outside every folder gets its own parent. The test compares path text and does not
    // touch the disk.
    fs::path root_of(const fs::path& path) const {
        fs::path best;
        for (const fs::path& folder : m_folders) {
            auto relative = path.lexically_relative(folder);
            if (!relative.empty() && *relative.begin() != ".." && folder.native().size() > best.native().size())
                best = folder;
        }
        return best.empty() ? path.parent_path() : best;
    }

    // Brings the file to the front, making its document only when no tab already has the resolved
    // path. A repeated open therefore keeps the existing document and its unsaved text.
    void open(const std::string& display_path, std::optional<std::uint32_t> line, std::optional<std::uint32_t> column,
              gui::Window& window, Cx& cx) {
        const fs::path path = resolve(display_path);
        auto found = std::ranges::find_if(m_documents,
                                          [&](const Entity<FileView>& d) { return d.read(cx.app()).path() == path; });
        // When nothing was found this equals the number of documents, and the branch below
        // replaces it after the append.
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
            // Each parallel list gets its entry here, in the same position. `m_documents` comes
            // last because the handle is moved into it and the lines before still need it.
            m_language.push_back(attach_language_features(cx.app(), made, root_of(path)));
            m_observed.push_back(cx.observe(made, [](DocumentTabs& tabs, Cx& cx) { tabs.changed(cx); }));
            m_heard.push_back(cx.subscribe<documents::FileViewEvent>(
                made, [path](DocumentTabs&, const documents::FileViewEvent& e, Cx& cx) { pass_on(path, e, cx); }));
            m_documents.push_back(std::move(made));
            index = m_documents.size() - 1;
        }
        m_active = index;
        // Without a line the document stays where it was; a column given alone is ignored.
        if (line) {
            m_documents[index].update(cx.app(),
                                      [&](FileView& v, FileView::Cx& dcx) { v.go_to_line(*line, column, dcx); });
        }
        (void)window;
        changed(cx);
    }

    // An index past the end is ignored, since a click can come from a strip drawn before a tab was
    // closed. The document checks its file again because it may have changed while another tab was
    // in front.
    void activate(std::size_t index, Cx& cx) {
        if (index >= m_documents.size()) return;
        m_active = index;
        m_documents[index].update(cx.app(), [](FileView& v, FileView::Cx& dcx) { v.check_disk(dcx); });
        changed(cx);
    }

    // A closed tab's unsaved work stays in its kept copy, brought back
    // when the file opens again.
    void close(std::size_t index, Cx& cx) {
        if (index >= m_documents.size()) return;
        // The four erasures belong together: leaving one out would pair later tabs with another
        // document's subscriptions.
        m_documents.erase(m_documents.begin() + static_cast<std::ptrdiff_t>(index));
        m_observed.erase(m_observed.begin() + static_cast<std::ptrdiff_t>(index));
        m_heard.erase(m_heard.begin() + static_cast<std::ptrdiff_t>(index));
        m_language.erase(m_language.begin() + static_cast<std::ptrdiff_t>(index));
        if (m_documents.empty()) {
            // Keeps the same document in front when an earlier tab closes, and moves to the left
            // neighbour when the front one does. With tab 2 in front, closing 1 or 2 gives 1, and
            // closing 3 leaves 2. Closing tab 0 while it is in front leaves 0, which is now the
            // next document.
            m_active.reset();
        } else if (m_active && *m_active >= index) {
            m_active = *m_active == 0 ? 0 : *m_active - 1;
        }
        changed(cx);
    }

    // `m_active` is set whenever a document is open and lies within the list, so it can be used
    // here without a range check.
    void check_active(Cx& cx) {
        if (!m_active) return;
        m_documents[*m_active].update(cx.app(), [](FileView& v, FileView::Cx& dcx) { v.check_disk(dcx); });
    }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    // A document's requests reach the screen as the files tool's events.
    static void pass_on(const fs::path& path, const documents::FileViewEvent& event, Cx& cx) {
        // Only these two kinds of request are passed on; other document events end here.
        if (const auto* asked = std::get_if<documents::SelectionRequest>(&event)) {
            // The intent is carried over by number, so the enumerators of `CodeSelection::Kind`
            // must keep the same values as those of the document's intent.
            cx.emit(FilesPanelEvent(files_event::AskAboutSelection{
                CodeSelection{.display_path = asked->path,
                              .code = asked->text,
                              .language = asked->language,
                              .first_line = asked->start_line,
                              .last_line = asked->end_line,
                              .kind = static_cast<CodeSelection::Kind>(static_cast<std::uint8_t>(asked->intent))}}));
        } else if (const auto* why = std::get_if<documents::event::WhyIsThisHere>(&event)) {
            cx.emit(FilesPanelEvent(files_event::WhyIsThisHere{.path = path, .line = why->line}));
        }
    }

    // The callback is deferred so that it runs after the current update and may read the tabs
    // freely. It gets its own copy of the function, because the tabs may be gone by then.
    void changed(Cx& cx) {
        cx.notify();
        if (m_changed) cx.defer([changed = m_changed](App& app) { changed(app); });
    }

    void on_disk(const std::vector<fs::path>& paths, Cx& cx) {
        // A write to .git/index means the staged versions may differ, and that can concern any
        // document. For a batch of /w/.git/index and /w/a.cpp, every document reloads its staged
        // text but only a.cpp is told that its file changed.
        const bool index_changed = std::ranges::any_of(
            paths, [](const fs::path& p) { return p.filename() == "index" && p.parent_path().filename() == ".git"; });
        for (const auto& doc : m_documents) {
            doc.update(cx.app(), [&](FileView& v, FileView::Cx& dcx) {
                if (index_changed) v.reload_staged_text(dcx);
                if (std::ranges::find(paths, v.path()) != paths.end()) v.disk_changed(dcx);
            });
        }
    }

    // Order matters: the first folder is the fallback for display paths.
    std::vector<fs::path> m_folders;
    // May be empty, in which case changes only cause a redraw.
    std::function<void(App&)> m_changed;
    std::vector<Entity<FileView>> m_documents;
    // Observers and event subscriptions, matched to `m_documents` by position.
    std::vector<runtime::Subscription> m_observed;
    std::vector<runtime::Subscription> m_heard;
    // Each document's diagnostics from its language server.
    std::vector<runtime::Subscription> m_language;
    // Empty exactly when no document is open.
    std::optional<std::size_t> m_active;
    // Holding the handles keeps the shared watchers alive as long as the tabs.
    std::vector<Entity<files::ProjectWatcher>> m_watchers;
    // Three per watched folder, not tied to any tab.
    std::vector<runtime::Subscription> m_subscriptions;
};

gui::Element DocumentTabs::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    // The click handlers live in the drawn elements, so they hold the tabs weakly and do nothing
    // once these are gone.
    const WeakEntity<DocumentTabs> self = cx.weak_entity();
    gui::Element strip = gui::div()
                             .id("document-tabs")
                             .flex_row()
                             .items_center()
                             .gap(gui::rem(0.25))
                             .px(gui::rem(0.5))
                             .py(gui::rem(0.25))
                             .bg(kit::color(app, "background"))
                             .border_b(1)
                             .border_color(kit::color(app, "border"));
    for (std::size_t i = 0; i < m_documents.size(); ++i) {
        const FileView& doc = m_documents[i].read(app);
        std::string name = store::path_text(doc.path().filename());
        // A dot after the name marks unsaved work.
        if (doc.unsaved()) name += " \u2022";
        const bool front = m_active == i;
        strip = std::move(strip).child(
            gui::div()
                .id(fmt::format("document-tab-{}", i))
                .flex_row()
                .items_center()
                .gap(gui::rem(0.25))
                .px(gui::rem(0.5))
                .py(gui::rem(0.125))
                .rounded(gui::rem(0.25))
                .text_sm()
                .text_color(kit::color(app, front ? "foreground" : "muted.foreground"))
                .bg(kit::color(app, front ? "secondary.background" : "background"))
                .cursor_pointer()
                .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
                .on_click([self, i](const gui::ClickEvent&, gui::Window&, App& app) {
                    // `i` is the position at drawing time; each change asks for a redraw, which
                    // gives the handlers fresh positions.
                    self.update_if_live(app, [&](DocumentTabs& t, Cx& cx) { t.activate(i, cx); });
                })
                .child(gui::div().child(std::move(name)))
                .child(kit::icon_button(window, fmt::format("document-close-{}", i), "icons/close.svg")
                           .xsmall()
                           .tooltip("Close")
                           .on_click([self, i](const gui::ClickEvent&, gui::Window&, App& app) {
                               self.update_if_live(app, [&](DocumentTabs& t, Cx& cx) { t.close(i, cx); });
                           })));
    }
    // The zero minimum height lets the body shrink below its content, so a long document does not
    // push the layout past the window.
    gui::Element body = gui::div().flex_col().flex_1().min_h(gui::px(0));
    if (m_active && *m_active < m_documents.size()) {
        body = std::move(body).child(gui::view(m_documents[*m_active]));
    } else {
        body = std::move(body)
                   .items_center()
                   .justify_center()
                   .text_sm()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child("Files opened from the chat or the changes open here.");
    }
    return gui::div().id("documents").flex_col().size_full().child(std::move(strip)).child(std::move(body));
}

// Owns a handle to the tabs and forwards to them, leaving no state of its own to keep in step. The
// app is held by reference and must outlive the page.
class DocumentTabsPage final : public FilesPage {
public:
    DocumentTabsPage(Entity<DocumentTabs> tabs, App& app) : m_tabs(std::move(tabs)), m_app(app) {}

    void set_visibility(PageVisibility visibility, App& app) override {
        // Only coming on screen matters: files may have changed while the page was hidden.
        if (visibility == PageVisibility::OnScreen)
            m_tabs.update(app, [](DocumentTabs& t, DocumentTabs::Cx& cx) { t.check_active(cx); });
    }
    gui::AnyView view() const override { return gui::AnyView(m_tabs); }

    // Listed in tab order.
    std::vector<std::string> open_files(const App& app) const override {
        std::vector<std::string> out;
        for (const auto& doc : m_tabs.read(app).documents()) out.push_back(doc.read(app).identifying_path());
        return out;
    }
    std::optional<std::string> active_file(const App& app) const override {
        const DocumentTabs& tabs = m_tabs.read(app);
        if (!tabs.active()) return std::nullopt;
        return tabs.documents()[*tabs.active()].read(app).identifying_path();
    }
    // Counts all tabs, not just the one in front.
    std::size_t unsaved_files(const App& app) const override {
        const auto& docs = m_tabs.read(app).documents();
        return static_cast<std::size_t>(
            std::ranges::count_if(docs, [&](const Entity<FileView>& d) { return d.read(app).unsaved(); }));
    }
    // This page shows no git marks, so they are dropped.
    void show_git_marks(GitMarks, App&) override {}
    // False tells the caller that focus did not move, either because no document is open or
    // because the one in front is not shown as text.
    bool take_focus(gui::Window& window, App& app) override {
        const DocumentTabs& tabs = m_tabs.read(app);
        if (!tabs.active()) return false;
        const auto& doc = tabs.documents()[*tabs.active()].read(app);
        if (!doc.shows_text()) return false;
        doc.editor().read(app).focus_handle().focus(window);
        return true;
    }
    void quick_open(gui::Window&, App&) override {}
    void go_to_symbol(gui::Window&, App&) override {}
    void focus_search(gui::Window&, App&) override {}
    void open_file_at(const std::string& display_path, std::optional<std::uint32_t> line,
                      std::optional<std::uint32_t> column, gui::Window& window, App& app) override {
        m_tabs.update(app,
                      [&](DocumentTabs& t, DocumentTabs::Cx& cx) { t.open(display_path, line, column, window, cx); });
    }
    void restore_files(const std::vector<std::string>& open_files, const std::optional<std::string>& active_file,
                       gui::Window& window, App& app) override {
        // Each open takes the front, so the active file is opened again last; it finds its
        // existing tab and only moves forward. With files a, b, c and active b, the tabs stay a,
        // b, c with b in front. Without an active file the last one stays there.
        for (const std::string& file : open_files) open_file_at(file, std::nullopt, std::nullopt, window, app);
        if (active_file) open_file_at(*active_file, std::nullopt, std::nullopt, window, app);
    }
    runtime::Subscription subscribe_events(std::function<void(const FilesPanelEvent&, App&)> fn) override {
        // The interface passes no app to the subscribing calls, which is why the page keeps one.
        return m_app.subscribe<FilesPanelEvent>(
            m_tabs, [fn = std::move(fn)](const FilesPanelEvent& e, App& app) { fn(e, app); });
    }
    runtime::Subscription observe_changes(std::function<void(App&)> fn) override {
        return m_app.observe(m_tabs, [fn = std::move(fn)](App& app) { fn(app); });
    }

private:
    Entity<DocumentTabs> m_tabs;
    App& m_app;
};

}  // namespace

void watch_limit_notice(gui::Window& window) {
    // Every watcher reports the limit with each batch of changes while it
    // lasts, in every window; the user needs to hear it once.
    static std::atomic<bool> shown = false;
    // `exchange` sets the flag and returns its old value in one step, so only the first caller
    // gets past. The flag is shared by all windows and is not cleared while the program runs.
    if (shown.exchange(true)) return;
    kit::notify(window, kit::Notification{.message = std::string(files::watch_limit_notice),
                                          .kind = gui::NotificationKind::Warning});
}

std::shared_ptr<FilesPage> make_document_tabs(const PageContext& context, gui::Window& window, App& app) {
    // The screen answers line questions.
    documents::enable_why_is_this_here();
    // The project's own folders come first and the context's folder only stands in when there are
    // none. With neither, nothing is watched and display paths are used as given.
    std::vector<fs::path> folders = context.project.user_folders();
    if (folders.empty() && !context.folder.empty()) folders.push_back(context.folder);
    auto tabs = app.new_entity<DocumentTabs>([&](DocumentTabs::Cx& cx) {
        return DocumentTabs(cx, std::move(folders), context.changed, window.weak_handle());
    });
    return std::make_shared<DocumentTabsPage>(std::move(tabs), app);
}

}  // namespace workspace
