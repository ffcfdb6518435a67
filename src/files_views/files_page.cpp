/*
 * Keeps a workspace's open documents as tabs, with a diff tab and the search beside them, and
 * draws them. FilesPanel holds the state; FilesPanelPage turns the screen's calls into reads and
 * updates of that panel, and make_files_page builds both and connects the outside events. Opening
 * and closing keep the per-document vectors, the front index and the recency list in step, then
 * notify and emit StateChanged so that the open files can be stored. Menus, dialogs and saves can
 * outlast the panel, so their callbacks hold it weakly.
 */
#include "files_views/files_page.h"

#include <algorithm>
#include <atomic>
#include <map>

#include <fmt/format.h>

#include "code_intel/symbol_indexes.h"
#include "documents/diff_tab.h"
#include "documents/file_view/file_view.h"
#include "editor/code_editor.h"
#include "editor/editor_actions.h"
#include "files/display_paths.h"
#include "files/location_history.h"
#include "files/project_watcher.h"
#include "files_views/document_servers.h"
#include "files_views/file_tree_page.h"
#include "files_views/files_keymap.h"
#include "files_views/tab_recency.h"
#include "gui/view.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/dragged_entries.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "platform/drive_map.h"
#include "platform/paths.h"
#include "platform/root.h"
#include "preview/json_format.h"
#include "remote/drives.h"
#include "search/find_in_project.h"
#include "search_views/find_in_project_view.h"
#include "search_views/quick_open.h"
#include "store/paths.h"
#include "theme/preferences.h"
#include "ui/copy_notice.h"
#include "ui/empty_state.h"
#include "ui/file_icons.h"
#include "ui/links.h"
#include "ui/shortcut_label.h"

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

    // The order counts: the roots are gathered while the watchers are set up, m_find is made from
    // the finished roots, and m_find_view from m_find. The last two are optional only because they
    // cannot be made before this body runs. From its end on they are set, and the accessors and
    // the drawing code dereference them without a test.
    FilesPanel(Cx& cx, std::vector<fs::path> folders, std::function<void(App&)> changed,
               std::weak_ptr<gui::Window*> window)
        : m_folders(std::move(folders)), m_changed(std::move(changed)), m_window(window), m_self(cx.weak_entity()) {
        // Where a document's lists and its go to definition open a place,
        // in this panel's tabs.
        m_navigate = std::make_shared<const documents::Navigate>(
            [weak = cx.weak_entity()](const fs::path& path, std::uint32_t line, App& app) {
                weak.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.open_place(path, line, cx); });
            });
        std::vector<files::RootFolder> roots;
        for (const fs::path& folder : m_folders) {
            // An empty folder gets no root, no watcher and no subscriptions.
            if (folder.empty()) continue;
            roots.push_back({folder});
            auto watcher = files::ProjectWatcher::shared(folder, cx.app());
            m_watchers.push_back(watcher);
            // The folder's code index re-reads the changed files when next
            // asked, or is built again at once after lost events.
            m_subscriptions.push_back(cx.subscribe<files::FilesChanged>(
                watcher, [folder](FilesPanel& panel, const files::FilesChanged& e, Cx& cx) {
                    // An empty task means there is no rebuild to hold, and an earlier one in the
                    // map is left alone. A rebuild takes its folder's slot in place of the one
                    // kept before.
                    if (auto rebuild = code_intel::note_files_changed(cx.app(), folder, e); !rebuild.is_empty()) {
                        panel.m_index_rebuilds.insert_or_assign(folder, std::move(rebuild));
                    }
                    panel.on_disk(e.paths, cx);
                }));
            m_subscriptions.push_back(cx.subscribe<files::IgnoredFilesChanged>(
                watcher,
                [](FilesPanel& panel, const files::IgnoredFilesChanged& e, Cx& cx) { panel.on_disk(e.paths, cx); }));
            m_subscriptions.push_back(cx.subscribe<files::WatchLimitReached>(
                watcher, [window](FilesPanel&, const files::WatchLimitReached&, Cx&) {
                    // The handle is a weak pointer to a pointer, so two things are tested: that
                    // the slot still exists, and that it still names a window. Without either
                    // there is nowhere to show the notice.
                    if (auto shown = window.lock(); shown && *shown) watch_limit_notice(**shown);
                }));
        }
        m_roots = files::make_roots(roots);
        m_find = search::FindInProject::create(cx.app(), m_roots);
        // Whether a search is on decides what the side shows, so a change in the search redraws
        // the panel.
        m_subscriptions.push_back(cx.observe(*m_find, [](FilesPanel&, Cx& cx) { cx.notify(); }));
        auto weak = cx.weak_entity();
        m_find_view = search_views::FindInProjectView::create(
            cx.app(), *m_find,
            [weak](const std::string& path, std::optional<std::uint32_t> line, gui::Window& w, App& app) {
                weak.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.open(path, line, std::nullopt, w, cx); });
            });
    }

    const std::vector<Entity<FileView>>& documents() const { return m_documents; }
    std::optional<std::size_t> active() const { return m_active; }
    const std::vector<files::WorkspaceRoot>& roots() const { return m_roots; }
    const Entity<search::FindInProject>& find() const { return *m_find; }
    const Entity<search_views::FindInProjectView>& find_view() const { return *m_find_view; }

    // The absolute path of a display path: the folder whose name leads it
    // when there are several, else the first folder.
    fs::path resolve(const std::string& display_path) const {
        // An absolute path comes back unchanged, which open_place relies on for a place outside
        // the workspace. With no folder open there is nothing to join to, and the path also stays
        // as it is.
        fs::path shown(display_path);
        if (shown.is_absolute() || m_folders.empty()) return shown;
        // With /w/app and /w/lib open, "lib/src/a.cpp" has the head "lib" and gives
        // /w/lib/src/a.cpp. A head that is no folder's name falls through to the first folder.
        // With /w/app alone no head is looked for, and "src/a.cpp" gives /w/app/src/a.cpp.
        if (m_folders.size() > 1 && shown.begin() != shown.end()) {
            const fs::path head = *shown.begin();
            for (const fs::path& folder : m_folders) {
                if (folder.filename() != head) continue;
                const fs::path rest = platform::lexically_below(head, shown).value_or(fs::path());
                // A display path that is only the folder's name leaves no rest. Joining an empty
                // path would add a trailing separator, and the result would no longer equal the
                // folder's own path.
                return rest.empty() ? folder : folder / rest;
            }
        }
        return m_folders.front() / shown;
    }

    fs::path root_of(const fs::path& path) const {
        fs::path best;
        for (const fs::path& folder : m_folders) {
            if (platform::lexically_holds(folder, path) && folder.native().size() > best.native().size()) best = folder;
        }
        return best.empty() ? path.parent_path() : best;
    }

    // Brings a file to the front, in the tab it already has or in a new one, and goes to the line
    // when one is given. The steps before m_active changes depend on its old value: the place left
    // behind goes into the history, and leave_front pauses the document that was in front.
    // Keyboard focus is left to the callers, some of which want it to stay where it is.
    void open(const std::string& display_path, std::optional<std::uint32_t> line, std::optional<std::uint32_t> column,
              gui::Window& window, Cx& cx) {
        const fs::path path = resolve(display_path);
        // A folder replaced since the workspace opened is read from no
        // more, also through a tree listed before. A drive's folder is not
        // looked at here: the document's read on the drive's thread goes
        // through the held folder, and finds out there.
        if (auto split = files::split_display_path(m_roots, display_path);
            split && !platform::drive_at(split->first->path)) {
            // The check is passed over when no held root is found for the folder. The return comes
            // before the history, the tabs or the front index are touched, so a refused file
            // leaves the panel as it was.
            if (std::optional<platform::Root> held = platform::Root::held(split->first->path);
                held && held->replaced()) {
                (void)kit::notify(window,
                                  kit::Notification{.id = "workspace-folder-moved",
                                                    .message = platform::root_replaced_message(split->first->path),
                                                    .kind = gui::NotificationKind::Error});
                return;
            }
        }
        // Tabs are matched by resolved path, so "src/a.cpp" and the absolute path of the same file
        // lead to one tab.
        auto found = std::ranges::find_if(m_documents,
                                          [&](const Entity<FileView>& d) { return d.read(cx.app()).path() == path; });
        // For a file without a tab this is the size of the vector, one past its end. It is set
        // again below once the tab is made.
        std::size_t index = static_cast<std::size_t>(found - m_documents.begin());
        // Where the user was before this jump, for Back.
        if (auto here = current_location(cx.app())) {
            const bool same = found != m_documents.end() && m_active == index;
            if (!same || (line && *line != here->line)) m_history.record(std::move(*here));
        }
        if (found == m_documents.end()) {
            // The four vectors grow together, and listen_to comes last because it assigns into
            // slots that must already exist. The new document is at the end, so the indexes of the
            // other tabs stay valid.
            m_documents.emplace_back(make_document(path, display_path, cx));
            m_observed.emplace_back();
            m_heard.emplace_back();
            m_language.emplace_back();
            index = m_documents.size() - 1;
            listen_to(index, cx);
        }
        // Has to come before the two assignments below, since it works out from the old m_active
        // and m_diff_front which document is being left.
        leave_front(index, cx);
        m_active = index;
        m_diff_front = false;
        // Feeds the choice close makes: after the front tab goes, the document used before it
        // comes forward.
        note_recent(m_recency, m_documents[index].entity_id());
        m_tab_scroll.scroll_to_child(index);
        if (line) {
            m_documents[index].update(cx.app(),
                                      [&](FileView& v, FileView::Cx& dcx) { v.go_to_line(*line, column, dcx); });
        }
        (void)window;
        tabs_changed(cx);
    }

    // A place a document asked for, in its tab, with the keys in its editor.
    void open_place(const fs::path& path, std::uint32_t line, Cx& cx) {
        // A document's navigation callback brings no window along, so the panel uses the one it
        // was made for. Once that window has gone there is nowhere to put the tab or the keys, and
        // the request is dropped.
        auto shown = m_window.lock();
        if (!shown || !*shown) return;
        gui::Window& window = **shown;
        // A place outside the workspace has no display path; its absolute text stands in, and
        // resolve hands that back unchanged.
        open(files::display_path(m_roots, path).value_or(store::path_text(path)), line, std::nullopt, window, cx);
        give_keys_to_front(window, cx.app());
    }

    // The keys to the document in front's editor, one still loading included,
    // which takes them once its text is in.
    void give_keys_to_front(gui::Window& window, App& app) const {
        // The usual way is focus_front, which turns down a document that shows neither its source
        // nor a text rendering. One that is still loading gets the focus on its editor all the
        // same, so that typing right after opening is not left with the previous view.
        if (focus_front(window, app) || !m_active) return;
        const FileView& doc = m_documents[*m_active].read(app);
        if (std::holds_alternative<documents::content::Loading>(doc.content()))
            doc.editor().read(app).focus_handle().focus(window);
    }

    // The file in front and its cursor's line.
    std::optional<files::Location> current_location(const App& app) const {
        if (!m_active || *m_active >= m_documents.size()) return std::nullopt;
        const FileView& view = m_documents[*m_active].read(app);
        const editor::CodeEditor& e = view.editor().read(app);
        // With several selections the primary one counts, and of a selected stretch its head, the
        // end that moves.
        return files::Location{view.identifying_path(),
                               static_cast<std::uint32_t>(e.text().line_of(e.buffer().selections().primary().head))};
    }

    // Steps through the history and lets open do the jump. The history gets the present place
    // along with the direction, and a test that turns down places whose file is gone. The
    // navigating flag is set around open because open records the place it leaves, which would
    // make a new entry out of a mere step; it must be cleared again, or later real jumps would
    // count as steps too.
    void navigate(bool back, gui::Window& window, Cx& cx) {
        auto exists = [this](const std::string& display) { return remote::may_be_file(resolve(display)); };
        auto place = m_history.step(back, current_location(cx.app()), exists);
        if (!place) return;
        m_history.set_navigating(true);
        open(place->display_path, place->line, std::nullopt, window, cx);
        m_history.set_navigating(false);
        // The keys stay with the files tool, so that Back can be pressed again.
        focus_front(window, cx.app());
    }

    // The document in front, while no diff tab is.
    std::optional<Entity<FileView>> front_document() const {
        // m_active keeps its value while the diff tab covers the document. Commands meant for what
        // the user sees need this test and not m_active alone.
        if ((m_diff && m_diff_front) || !m_active || *m_active >= m_documents.size()) return std::nullopt;
        return m_documents[*m_active];
    }

    void open_front_find_bar(bool replace, gui::Window& window, Cx& cx) {
        if (auto front = front_document())
            front->update(cx.app(),
                          [&](FileView& doc, FileView::Cx& dcx) { doc.open_find_bar(replace, &window, dcx); });
    }

    // The new-file dialog in the folder of the file in front, else at the top.
    void new_file_beside_active(gui::Window& window, Cx& cx) {
        // Set when a tree view is made; until then there is no dialog to open.
        if (!m_new_file) return;
        std::string folder;
        if (m_active && *m_active < m_documents.size()) {
            const std::string& shown = m_documents[*m_active].read(cx.app()).identifying_path();
            // "src/ui/a.cpp" gives the folder "src/ui", and "a.cpp" gives an empty one, which is
            // the top of the workspace.
            auto slash = shown.rfind('/');
            folder = slash == std::string::npos ? std::string() : shown.substr(0, slash);
        } else if (m_roots.size() > 1) {
            // With several roots a display path starts with a root's name, so an empty folder
            // would not say which root is meant. The first one is taken when no file is in front.
            folder = m_roots.front().name;
        }
        m_new_file(folder, window, cx.app());
    }
    void set_new_file(std::function<void(const std::string&, gui::Window&, App&)> fn) { m_new_file = std::move(fn); }

    // Files from outside the program: those of the workspace open here, any other in a window of its own.
    void open_dropped_paths(const std::vector<QString>& paths, gui::Window& window, Cx& cx) {
        for (const QString& dropped : paths) {
            // Each entry is judged by itself: one that is not an absolute path, or that
            // may_be_file turns down, is passed over and the rest of the drop still opens.
            if (!dropped.startsWith('/')) continue;
            const fs::path path(dropped.toStdString());
            if (!remote::may_be_file(path)) continue;
            if (auto shown = files::display_path(m_roots, path))
                open(*shown, std::nullopt, std::nullopt, window, cx);
            else
                cx.emit(FilesPanelEvent(files_event::OpenInWindow{path}));
        }
    }

    // The JSON file in front laid out again, or left as it is when it is not JSON.
    void reformat_json(bool pretty, gui::Window& window, Cx& cx) {
        if (!m_active || *m_active >= m_documents.size()) return;
        const auto& doc = m_documents[*m_active];
        // Taken from the editor and not from the disk, so unsaved edits are checked and laid out
        // as well.
        const std::string text = doc.read(cx.app()).editor().read(cx.app()).text().to_string();
        if (auto valid = preview::json_is_valid(text); !valid) {
            kit::notify(window, kit::Notification{.message = "Not valid JSON: " + valid.error().message(),
                                                  .kind = gui::NotificationKind::Warning});
            return;
        }
        const std::string laid_out = preview::reformat_json(text, pretty);
        doc.update(cx.app(), [&](FileView& v, FileView::Cx& dcx) { v.set_text(laid_out, dcx); });
    }

    // The title of an open document with unsaved changes at the path or under it.
    std::optional<std::string> unsaved_under(const fs::path& path, const App& app) const {
        for (const auto& doc : m_documents) {
            const FileView& view = doc.read(app);
            // Holds for the file itself as well as for a folder above it. The first match in tab
            // order is returned, which is enough for a warning that names one file.
            if (view.unsaved() && files::path_holds(path, view.path())) return view.identifying_path();
        }
        return std::nullopt;
    }

    // Open documents of entries the tree moved open again at their new
    // paths, in their tabs; a move never takes unsaved work, so nothing is lost.
    void follow_moves(const std::vector<std::pair<fs::path, fs::path>>& moves, Cx& cx) {
        bool any = false;
        for (std::size_t i = 0; i < m_documents.size(); ++i) {
            const fs::path old_path = m_documents[i].read(cx.app()).path();
            for (const auto& [from, to] : moves) {
                // When /w/src moved to /w/lib, the open /w/src/ui/a.cpp has "ui/a.cpp" below the
                // old place and becomes /w/lib/ui/a.cpp. When the file itself moved, nothing is
                // below and the new path is the target. Documents outside the moved entry have no
                // value here and are skipped.
                const std::optional<fs::path> below = platform::lexically_below(from, old_path);
                if (from == to || !below) continue;
                const fs::path moved = below->empty() ? to : to / *below;
                // A target outside the workspace has no display path and is shown by its file
                // name.
                const std::string shown =
                    files::display_path(m_roots, moved).value_or(store::path_text(moved.filename()));
                // The new document takes the old one's slot, so the tab keeps its place and
                // m_active still points at it. listen_to must follow at once: it overwrites the
                // slot's three subscriptions, which still belong to the document just replaced.
                m_documents[i] = make_document(moved, shown, cx);
                listen_to(i, cx);
                any = true;
                // One move per document: old_path was read before the slot changed, and a second
                // match would start from a path that no longer holds.
                break;
            }
        }
        if (any) tabs_changed(cx);
    }

    // The one diff tab, made on the first request and given each later one,
    // so that it keeps its layout.
    void show_diff(std::string title, std::shared_ptr<const documents::DiffSource> source, Cx& cx) {
        if (m_diff) {
            m_diff->update(cx.app(), [&](documents::DiffTab& tab, documents::DiffTab::Cx& dcx) {
                tab.set_source(std::move(title), std::move(source), dcx);
            });
        } else {
            m_diff = cx.app().new_entity<documents::DiffTab>([&](documents::DiffTab::Cx& dcx) {
                return documents::DiffTab(dcx, std::move(title), std::move(source));
            });
            m_diff_observed = cx.observe(*m_diff, [](FilesPanel&, Cx& cx) { cx.notify(); });
        }
        leave_front(std::nullopt, cx);
        m_diff_front = true;
        // No StateChanged goes out from here, as tabs_changed would send it: the diff tab is not
        // among the documents that open_files lists.
        changed(cx);
    }
    // The document behind the diff kept its index in m_active all along, so clearing the flag is
    // enough to bring it back.
    void close_diff(Cx& cx) {
        m_diff.reset();
        m_diff_observed = {};
        m_diff_front = false;
        changed(cx);
    }
    const std::optional<Entity<documents::DiffTab>>& diff() const { return m_diff; }
    bool diff_front() const { return m_diff_front; }

    // The document in front pauses its sound or video when another tab takes
    // its place (none: the diff tab).
    void leave_front(std::optional<std::size_t> next, Cx& cx) {
        // Choosing the tab already in front must not stop its playback. With tab 2 in front, a
        // next of 2 returns here, while 0 or none pauses tab 2. The test reads the present
        // m_active, so callers run this before they change it.
        if (!m_active || *m_active >= m_documents.size() || (next == m_active && !m_diff_front)) return;
        m_documents[*m_active].update(cx.app(), [](FileView& v, FileView::Cx& dcx) { v.pause_media(dcx); });
    }

    void activate(std::size_t index, Cx& cx) {
        if (index >= m_documents.size()) return;
        leave_front(index, cx);
        m_diff_front = false;
        note_recent(m_recency, m_documents[index].entity_id());
        m_active = index;
        m_tab_scroll.scroll_to_child(index);
        // The file may have changed on disk while its tab was behind others, so it is checked as
        // it comes forward.
        m_documents[index].update(cx.app(), [](FileView& v, FileView::Cx& dcx) { v.check_disk(dcx); });
        tabs_changed(cx);
    }

    // A closed tab's unsaved work stays in its kept copy, brought back
    // when the file opens again.
    void close(std::size_t index, Cx& cx) {
        if (index >= m_documents.size()) return;
        // The id has to be read before the erase below, after which the index names the next tab
        // or none.
        std::erase(m_recency, m_documents[index].entity_id());
        const bool was_active = m_active == index;
        // The four vectors share their indexes and must lose the same slot together. Erasing one
        // alone would leave later tabs with their neighbours' subscriptions, and the next close
        // would end the wrong ones.
        m_documents.erase(m_documents.begin() + static_cast<std::ptrdiff_t>(index));
        m_observed.erase(m_observed.begin() + static_cast<std::ptrdiff_t>(index));
        m_heard.erase(m_heard.begin() + static_cast<std::ptrdiff_t>(index));
        m_language.erase(m_language.begin() + static_cast<std::ptrdiff_t>(index));
        if (m_documents.empty()) {
            m_active.reset();
        } else if (was_active) {
            // The document in front before it, else the tab at its place.
            const auto last = m_recency.empty() ? m_documents.end()
                                                : std::ranges::find_if(m_documents, [&](const Entity<FileView>& d) {
                                                      return d.entity_id() == m_recency.back();
                                                  });
            // Tabs A, B, C with B in front and C used before it: after the erase the list is A, C,
            // the last id in m_recency is C's, and m_active becomes 1. Without a match the same
            // place is taken, or the new last tab: closing index 2 of three gives the smaller of 2
            // and 1.
            m_active = last != m_documents.end() ? static_cast<std::size_t>(last - m_documents.begin())
                                                 : std::min(index, m_documents.size() - 1);
        } else if (m_active && *m_active > index) {
            // The front document moves one slot to the left: with tab 3 in front, closing tab 1
            // leaves the same document at 2. Closing a tab to the right of it changes nothing.
            m_active = *m_active - 1;
        }
        tabs_changed(cx);
    }

    // The tabs whose file has not finished opening, in tab order: the one in
    // front until a frame drew it, since drawing is where a file can hold
    // the window (a table's cells, a long paragraph).
    std::vector<std::string> opening(const App& app) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < m_documents.size(); ++i) {
            const FileView& doc = m_documents[i].read(app);
            // Being drawn is asked only of the document in sight. One behind other tabs, or behind
            // the diff, gets no frame, and would stay in the list for as long as it is hidden if
            // it had to be drawn too.
            const bool in_front = m_active == i && !(m_diff && m_diff_front);
            if (!doc.opened(app) || (in_front && !doc.drawn())) out.push_back(doc.identifying_path());
        }
        return out;
    }

    // Opens every listed file that exists (folders and missing files are
    // skipped) and brings `front` to the front when it is open.
    void open_documents(const std::vector<std::string>& display_paths, const std::optional<std::string>& front,
                        gui::Window& window, Cx& cx) {
        // Each open puts its file in front, so after the loop the last one opened is there.
        for (const std::string& shown : display_paths)
            if (remote::may_be_file(resolve(shown))) open(shown, std::nullopt, std::nullopt, window, cx);
        // Without a name, or with one that matches no open document, the last file opened stays in
        // front. The comparison is on the identifying path, the same text that active_file gives
        // out.
        if (!front) return;
        const auto found = std::ranges::find_if(
            m_documents, [&](const Entity<FileView>& d) { return d.read(cx.app()).identifying_path() == *front; });
        if (found != m_documents.end()) activate(static_cast<std::size_t>(found - m_documents.begin()), cx);
    }

    // The keyboard focus into the front document: its editor when its
    // source is in sight, else a rendering shown alone, so that the
    // document's own keys (close, find) still reach it.
    bool focus_front(gui::Window& window, const App& app) const {
        // The answer tells whether the keys found a place, and callers build on it: take_focus
        // goes to the search after a no, and give_keys_to_front tries the editor of a document
        // still loading.
        if (m_diff && m_diff_front) return false;
        if (focus_active_editor(window, app)) return true;
        if (!m_active || *m_active >= m_documents.size()) return false;
        const FileView& doc = m_documents[*m_active].read(app);
        if (!doc.shows_rendering() || !doc.text_preview()) return false;
        doc.text_preview()->read(app).focus_handle().focus(window);
        return true;
    }

    // The keyboard focus into the front document's editor, when its source
    // is in sight.
    bool focus_active_editor(gui::Window& window, const App& app) const {
        if (!m_active || *m_active >= m_documents.size()) return false;
        const FileView& doc = m_documents[*m_active].read(app);
        if (!doc.shows_text()) return false;
        // A text format in preview shows its rendering where the source would be. Focusing the
        // editor then would send keystrokes into text the user cannot see.
        if (doc.view_mode() == preview::ViewMode::Preview && doc.preview_kind().is_text_format()) return false;
        doc.editor().read(app).focus_handle().focus(window);
        return true;
    }

    const files::LocationHistory& history() const { return m_history; }

    // Closes tabs without losing typed work: what auto-save may save is saved
    // and its tab closes once written; the rest with changes is asked about
    // first, and nothing closes before the answer.
    void close_tabs(const std::vector<Entity<FileView>>& tabs, gui::Window& window, Cx& cx) {
        const bool may_save = theme::preferences(cx.app()).editor.auto_save != theme::AutoSave::Off;
        // to_close is what may go once nothing is left to ask: clean tabs and the ones asked
        // about. Tabs being saved are in saving alone, since close_after_saves closes them itself.
        // With tab 1 clean, tab 2 saved by auto-save and tab 3 needing an answer, saving is {2},
        // asked is {3} and to_close is {1, 3}.
        std::vector<Entity<FileView>> asked;
        std::vector<Entity<FileView>> to_close;
        std::vector<Entity<FileView>> saving;
        std::vector<runtime::Task<bool>> saves;
        for (const auto& tab : tabs) {
            const FileView& view = tab.read(cx.app());
            if (!view.unsaved()) {
                to_close.push_back(tab);
                continue;
            }
            // Auto-save leaves two kinds of changed tab to the user: one with restored text, and
            // one that already carries a save notice. When save gives back no task, the tab also
            // falls through to the question below.
            if (may_save && !view.restored() && !view.save_notice()) {
                std::optional<runtime::Task<bool>> save;
                tab.update(cx.app(), [&](FileView& v, FileView::Cx& dcx) { save = v.save(false, dcx); });
                if (save) {
                    saving.push_back(tab);
                    saves.push_back(std::move(*save));
                    continue;
                }
            }
            asked.push_back(tab);
            to_close.push_back(tab);
        }
        // These saves go their own way and do not wait for the answer to a question about other
        // tabs.
        if (!saving.empty()) close_after_saves(std::move(saving), std::move(saves), cx);
        if (asked.empty()) {
            close_listed(to_close, cx);
            return;
        }
        ask_before_closing(std::move(asked), std::move(to_close), window, cx);
    }

    // Closes each listed tab still open; indexes shift as tabs go.
    void close_listed(const std::vector<Entity<FileView>>& tabs, Cx& cx) {
        for (const auto& tab : tabs) {
            // Looked up anew each time: with tabs A, B, C, closing A moves C from index 2 to 1. A
            // tab closed since the list was made is not found and is passed over.
            auto at = std::ranges::find(m_documents, tab);
            if (at != m_documents.end()) close(static_cast<std::size_t>(at - m_documents.begin()), cx);
        }
    }

    void check_active(Cx& cx) {
        // No range test is needed: open and close keep m_active inside m_documents or empty.
        if (!m_active) return;
        m_documents[*m_active].update(cx.app(), [](FileView& v, FileView::Cx& dcx) { v.check_disk(dcx); });
    }

    void set_files_changed(runtime::Subscription subscription) { m_files_changed = std::move(subscription); }
    void set_window_activation(runtime::Subscription subscription) { m_activation = std::move(subscription); }
    // Where documents note the language servers they offered to install.
    void set_store(std::optional<store::StoreHandle> store) { m_store = std::move(store); }
    // Where a document's "reveal in the tree" goes.
    void set_reveal(std::function<void(const std::string&, App&)> reveal) { m_reveal = std::move(reveal); }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    // Waits for the saves in order; the tabs of those written close, a failed one stays with its problem shown.
    void close_after_saves(std::vector<Entity<FileView>> tabs, std::vector<runtime::Task<bool>> saves, Cx& cx) {
        // The task owns its tabs and saves, so it does not depend on the caller's lists. The saves
        // sit behind a shared pointer so that the lambda can be copied without copying the tasks
        // in it. It is detached because nothing in the panel holds it; with the panel gone by the
        // end, the update has nothing to close.
        auto task = cx.spawn(
            [tabs = std::move(tabs), saves = std::make_shared<std::vector<runtime::Task<bool>>>(std::move(saves))](
                WeakEntity<FilesPanel> self, App& app) mutable -> runtime::Task<void> {
                std::vector<Entity<FileView>> written;
                for (std::size_t i = 0; i < tabs.size() && i < saves->size(); ++i) {
                    // The tabs close together after the last save has ended, not one by one. i
                    // counts both lists, so tabs and saves must be handed over in the same order.
                    const bool ok = co_await std::move((*saves)[i]);
                    if (ok) written.push_back(tabs[i]);
                }
                (void)self.update(app, [&](FilesPanel& p, Cx& cx) { p.close_listed(written, cx); });
            });
        task.detach();
    }

    void ask_before_closing(std::vector<Entity<FileView>> asked, std::vector<Entity<FileView>> to_close,
                            gui::Window& window, Cx& cx) {
        std::string title;
        if (asked.size() == 1) {
            const std::string& shown = asked.front().read(cx.app()).identifying_path();
            const auto slash = shown.rfind('/');
            title =
                fmt::format("Save the changes to {}?", slash == std::string::npos ? shown : shown.substr(slash + 1));
        } else {
            title = fmt::format("Save the changes to {} files?", asked.size());
        }
        auto self = cx.weak_entity();
        // The changes are discarded before the tabs close, since closing alone would leave them in
        // the kept copy and bring them back at the next opening. The views are held by their own
        // handles, so discarding works even when the panel has gone.
        auto discard = [self, asked, to_close](gui::Window&, App& app) {
            for (const auto& view : asked)
                view.update(app, [](FileView& v, FileView::Cx& dcx) { v.discard_unsaved(dcx); });
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.close_listed(to_close, cx); });
        };
        auto save = [self, asked, to_close](gui::Window&, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) {
                std::vector<Entity<FileView>> saving;
                std::vector<runtime::Task<bool>> saves;
                for (const auto& view : asked) {
                    std::optional<runtime::Task<bool>> started;
                    view.update(app, [&](FileView& v, FileView::Cx& dcx) { started = v.save(true, dcx); });
                    // A save that does not start puts its tab in neither list, and the tab stays
                    // open with its changes.
                    if (!started) continue;
                    saving.push_back(view);
                    saves.push_back(std::move(*started));
                }
                // The clean tabs close now; each changed one once it is written.
                std::vector<Entity<FileView>> clean;
                // What is in to_close but was not asked about: from {1, 3} with {3} asked, tab 1
                // is clean and closes at once.
                for (const auto& tab : to_close)
                    if (std::ranges::find(asked, tab) == asked.end()) clean.push_back(tab);
                p.close_listed(clean, cx);
                p.close_after_saves(std::move(saving), std::move(saves), cx);
            });
        };
        // Cancel has no callback, so the tabs in both lists stay open and changed. The same save
        // function serves the Save button and the dialog's own confirmation, so both end the same
        // way.
        kit::open_dialog(
            window,
            kit::Dialog{
                .id = "close-unsaved",
                .title = std::move(title),
                .body = [](gui::Window&, App&) -> gui::Element {
                    return gui::div().text_sm().child("Your changes are lost if you don't save them.");
                },
                .width = rem(27.5),
                .buttons = {kit::DialogButton{.id = "close-discard", .label = "Don't Save", .on_click = discard},
                            kit::DialogButton{.id = "close-cancel", .label = "Cancel"},
                            kit::DialogButton{.id = "close-save",
                                              .label = "Save",
                                              .variant = kit::ButtonVariant::Primary,
                                              .on_click = save}},
                .on_confirm = save,
            });
    }

    // The tab's menu: closing commands, its path, and where it is.
    kit::PopupMenu tab_menu(kit::PopupMenu menu, std::size_t index, const App& app) const {
        // A const method with no context has nowhere to get a weak handle from, which is why the
        // panel keeps one to itself.
        auto self = WeakEntity<FilesPanel>(m_self);
        // Turns a choice of tabs into a click handler. The choice is made at the click and not
        // when the menu is built, so it works on the tabs open at that moment. The result goes
        // through close_tabs, which sees to unsaved changes; an empty choice closes nothing.
        auto closing = [self](std::function<std::vector<Entity<FileView>>(const FilesPanel&, const App&)> pick) {
            return [self, pick](gui::Window& w, App& app) {
                self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.close_tabs(pick(p, app), w, cx); });
            };
        };
        const FileView& view = m_documents[index].read(app);
        const fs::path path = view.path();
        const std::string shown = view.identifying_path();
        // The part below the root, without the root's name: with several roots, "app/src/a.cpp"
        // copies as "src/a.cpp". A document outside the roots has no such part and gives its whole
        // shown path.
        auto split = files::split_display_path(m_roots, shown);
        const std::string relative = split ? std::string(split->second) : shown;
        return std::move(menu)
            .item({.label = "Close", .id = "tab-close", .on_click = closing([index](const FilesPanel& p, const App&) {
                                                            return index < p.m_documents.size()
                                                                       ? std::vector{p.m_documents[index]}
                                                                       : std::vector<Entity<FileView>>{};
                                                        })})
            .item({.label = "Close Others",
                   .id = "tab-close-others",
                   .on_click = closing([index](const FilesPanel& p, const App&) {
                       std::vector<Entity<FileView>> out;
                       for (std::size_t i = 0; i < p.m_documents.size(); ++i)
                           if (i != index) out.push_back(p.m_documents[i]);
                       return out;
                   })})
            .item({.label = "Close to the Right",
                   .id = "tab-close-right",
                   .on_click = closing([index](const FilesPanel& p, const App&) {
                       std::vector<Entity<FileView>> out;
                       for (std::size_t i = index + 1; i < p.m_documents.size(); ++i) out.push_back(p.m_documents[i]);
                       return out;
                   })})
            .item({.label = "Close Saved",
                   .id = "tab-close-saved",
                   .on_click = closing([](const FilesPanel& p, const App& app) {
                       std::vector<Entity<FileView>> out;
                       for (const auto& doc : p.m_documents)
                           if (!doc.read(app).unsaved()) out.push_back(doc);
                       return out;
                   })})
            .item({.label = "Close All",
                   .id = "tab-close-all",
                   .on_click = closing([](const FilesPanel& p, const App&) { return p.m_documents; })})
            .separator()
            .item({.label = "Copy Path",
                   .id = "tab-copy-path",
                   .on_click = [text = store::path_text(path)](
                                   gui::Window&, App& app) { ui::copy_with_notice(app, text, "the path"); }})
            .item({.label = "Copy Relative Path",
                   .id = "tab-copy-relative-path",
                   .on_click = [relative](gui::Window&,
                                          App& app) { ui::copy_with_notice(app, relative, "the relative path"); }})
            .separator()
            .item({.label = "Show in File Manager",
                   .id = "tab-reveal",
                   .on_click = [path](gui::Window&, App& app) { ui::reveal_path(app, path); }})
            // The document asks, as its own command does, so that the panel
            // leaves its search the one way for both.
            .item({.label = "Reveal in Files",
                   .id = "tab-reveal-in-files",
                   .on_click = [self, index](gui::Window&, App& app) {
                       auto panel = self.upgrade();
                       if (!panel || index >= panel.read(app).m_documents.size()) return;
                       // A handle of its own, because the request ends in the panel's
                       // RevealInFiles handler, which changes the panel while the document is
                       // being asked.
                       const Entity<FileView> document = panel.read(app).m_documents[index];
                       document.update(app, [](FileView& v, FileView::Cx& vcx) { v.reveal_in_files(vcx); });
                   }});
    }

    Entity<FileView> make_document(const fs::path& path, const std::string& display_path, Cx& cx) {
        // Only makes the document. The caller has to put it in a slot and call listen_to, or its
        // requests and changes go unheard. For a file outside the open folders root_of gives its
        // own directory, which then serves as its home and as the folder for its language servers.
        return cx.app().new_entity<FileView>([&](FileView::Cx& dcx) {
            return FileView(dcx,
                            documents::DocumentOptions{.path = path,
                                                       .home = documents::InWorkspace{root_of(path)},
                                                       .display_path = display_path,
                                                       .navigate = m_navigate,
                                                       .workspace_requests = true,
                                                       .language_servers = document_notices(cx.app(), root_of(path)),
                                                       .find_program = server_program_finder(cx.app()),
                                                       .store = m_store});
        });
    }

    // What the panel hears from the document in the slot.
    void listen_to(std::size_t index, Cx& cx) {
        // Connects the three per-document subscriptions: language features, changes and events.
        // The slot has to exist in all of the vectors. Assigning replaces what the slot held,
        // which is how follow_moves lets go of the document that was there before. The document
        // itself must already be in the slot, as it is read from there.
        const Entity<FileView>& made = m_documents[index];
        // Both paths are copied into the event handler. They stay right because a moved file gets
        // a new document and a new call of this method.
        const fs::path path = made.read(cx.app()).path();
        const std::string display_path = made.read(cx.app()).identifying_path();
        m_language[index] = attach_language_features(cx.app(), made, root_of(path));
        // Documents notify for many reasons, so the list of opening tabs is compared with the one
        // last announced. StateChanged goes out only when they differ; otherwise a plain redraw
        // would make the open files be written down again.
        m_observed[index] = cx.observe(made, [](FilesPanel& panel, Cx& cx) {
            panel.changed(cx);
            // A tab that has finished opening is written down as such at once.
            if (panel.opening(cx.app()) != panel.m_opening_told) panel.tabs_changed(cx);
        });
        m_heard[index] = cx.subscribe<documents::FileViewEvent>(
            made, [path, display_path](FilesPanel& p, const documents::FileViewEvent& e, Cx& cx) {
                if (std::holds_alternative<documents::event::RevealInFiles>(e)) {
                    // The tree comes back from the search to show the file.
                    if (p.m_find->read(cx.app()).search_mode)
                        p.m_find->update(cx.app(), [](search::FindInProject& f,
                                                      runtime::Context<search::FindInProject>& fcx) { f.close(fcx); });
                    // Without a tree there is nowhere to reveal the file, and the request ends
                    // here.
                    if (p.m_reveal) p.m_reveal(display_path, cx.app());
                    return;
                }
                // A jump the document made by itself does not pass through open, so the line it
                // left is put in the history here.
                if (const auto* jumped = std::get_if<documents::event::Jumped>(&e)) {
                    p.m_history.record({display_path, jumped->from_line});
                    return;
                }
                pass_on(path, e, cx);
            });
    }

    // A document's requests reach the screen as the files tool's events.
    static void pass_on(const fs::path& path, const documents::FileViewEvent& event, Cx& cx) {
        // Each event kind is tried in turn; one that fits none of them is dropped, so a new kind
        // needs its own branch here to reach the screen.
        if (const auto* asked = std::get_if<documents::SelectionRequest>(&event)) {
            // The kind is carried over by its number, so the two enums must give the same number
            // to the same meaning. A value added in the middle of one alone would turn one request
            // into another.
            cx.emit(FilesPanelEvent(files_event::AskAboutSelection{
                CodeSelection{.display_path = asked->path,
                              .code = asked->text,
                              .language = asked->language,
                              .first_line = asked->start_line,
                              .last_line = asked->end_line,
                              .kind = static_cast<CodeSelection::Kind>(static_cast<std::uint8_t>(asked->intent))}}));
        } else if (const auto* why = std::get_if<documents::event::WhyIsThisHere>(&event)) {
            cx.emit(FilesPanelEvent(files_event::WhyIsThisHere{.path = path, .line = why->line}));
        } else if (const auto* page = std::get_if<documents::event::OpenInBrowser>(&event)) {
            cx.emit(FilesPanelEvent(files_event::OpenInBrowser{page->path}));
        } else if (const auto* edited = std::get_if<documents::event::OpenInCompanion>(&event)) {
            // Pictures and videos are edited in the studio.
            cx.emit(FilesPanelEvent(files_event::OpenInStudio{edited->path}));
        } else if (const auto* install = std::get_if<documents::event::InstallServer>(&event)) {
            cx.emit(FilesPanelEvent(files_event::InstallServer{.name = install->name, .command = install->command}));
        }
    }

    void changed(Cx& cx) {
        cx.notify();
        // Run after the present update has ended, so that the callback can read the panel while it
        // is not being changed. The function is copied, so it does not depend on the panel still
        // being there.
        if (m_changed) cx.defer([changed = m_changed](App& app) { changed(app); });
    }
    // The open files and the one in front are kept as they change: a
    // program killed before it quits reopens them too.
    void tabs_changed(Cx& cx) {
        // Stored before the notification goes out: the observer in listen_to compares against this
        // list, and an outdated one would make it call back here for the same change.
        m_opening_told = opening(cx.app());
        changed(cx);
        cx.emit(FilesPanelEvent(files_event::StateChanged{}));
    }

    void on_disk(const std::vector<fs::path>& paths, Cx& cx) {
        // Git keeps the staged state in .git/index, so a change there can alter the staged text of
        // open files that are not in the list themselves. That is why documents reload it whatever
        // their path, while disk_changed goes only to those listed.
        const bool index_changed = std::ranges::any_of(
            paths, [](const fs::path& p) { return p.filename() == "index" && p.parent_path().filename() == ".git"; });
        for (const auto& doc : m_documents) {
            doc.update(cx.app(), [&](FileView& v, FileView::Cx& dcx) {
                if (index_changed) v.reload_staged_text(dcx);
                if (std::ranges::find(paths, v.path()) != paths.end()) v.disk_changed(dcx);
            });
        }
    }

    gui::Element side(Cx& cx);
    gui::Element tab_strip(gui::Window& window, Cx& cx);

public:
    // The box that opens the search. It sits at the top of the tree once the
    // screen shows one, and the search then takes the tree's place, so that
    // the open file keeps its room; the side shows it only while no tree is
    // in sight.
    gui::Element search_box(const App& app) const;
    void search_from_tree(Cx& cx) {
        m_search_in_tree = true;
        cx.notify();
    }
    void set_tree_shown(bool shown, Cx& cx) {
        // An unchanged value stops here, so repeated reports from the tree cause no needless
        // redraw.
        if (shown == m_tree_shown) return;
        m_tree_shown = shown;
        cx.notify();
    }
    bool search_shown_in_tree(const App& app) const {
        return m_search_in_tree && m_tree_shown && m_find->read(app).search_mode;
    }

private:
    // Decides with m_tree_shown where the search is drawn. It turns true when a tree view is made
    // and stays so. Before that the search is in the side; after it, in the tree's place while the
    // tree is shown, and in the side while the tree is hidden and a search is on.
    bool m_search_in_tree = false;
    bool m_tree_shown = true;

    std::vector<fs::path> m_folders;
    std::vector<files::WorkspaceRoot> m_roots;
    std::function<void(App&)> m_changed;
    std::optional<Entity<search::FindInProject>> m_find;
    std::optional<Entity<search_views::FindInProjectView>> m_find_view;
    // Slot i here, in m_observed, in m_heard and in m_language belongs to tab i. open adds to the
    // four and close erases from the four; code that inserts or reorders tabs has to do the same.
    std::vector<Entity<FileView>> m_documents;
    std::vector<runtime::Subscription> m_observed;
    // The tabs still opening when the state was last announced.
    std::vector<std::string> m_opening_told;
    std::vector<runtime::Subscription> m_heard;
    // Each document's diagnostics from its language server.
    std::vector<runtime::Subscription> m_language;
    // An index into m_documents, set while at least one document is open and empty otherwise. It
    // still names the document behind when the diff tab is in front, so both must be looked at to
    // know what is in sight.
    std::optional<std::size_t> m_active;
    // Documents in order of use, the latest at the back, by id and not by index, since indexes
    // shift when tabs close.
    std::vector<runtime::EntityId> m_recency;
    // The tab strip's scroll, which brings the tab in front into view.
    gui::ScrollHandle m_tab_scroll;
    // The open-files area's own focus: a click on its tabs leaves the keys
    // with the files tool rather than where they were, or nowhere.
    gui::FocusHandle m_open_files_focus;
    runtime::Subscription m_activation;
    std::optional<store::StoreHandle> m_store;
    std::vector<Entity<files::ProjectWatcher>> m_watchers;
    // Each folder's code index rebuild after a rescan, at most one kept.
    std::map<fs::path, runtime::Task<void>> m_index_rebuilds;
    std::vector<runtime::Subscription> m_subscriptions;
    runtime::Subscription m_files_changed;
    std::function<void(const std::string&, App&)> m_reveal;
    std::optional<Entity<documents::DiffTab>> m_diff;
    runtime::Subscription m_diff_observed;
    // Means something only while m_diff is set; close_diff clears the two together.
    bool m_diff_front = false;
    std::function<void(const std::string&, gui::Window&, App&)> m_new_file;
    files::LocationHistory m_history;
    std::weak_ptr<gui::Window*> m_window;
    std::shared_ptr<const documents::Navigate> m_navigate;
    WeakEntity<FilesPanel> m_self;
};

gui::Element FilesPanel::side(Cx& cx) {
    const App& app = cx.app();
    // The share of 0.4 takes hold below 45 rem: a pane of 40 rem gives the side 16 rem instead of
    // 18. The shrink of 8 against the documents' 1 makes the side give way sooner when both want
    // more than there is.
    gui::Element side = gui::div()
                            .id("files-side")
                            .flex_col()
                            // In a narrow pane the search gives way to the file, down to a usable width;
                            // in a middling one it never takes the larger part.
                            .grow(0)
                            .shrink(8)
                            .w(rem(18))
                            .max_w(gui::fraction(0.4f))
                            .min_w(rem(10))
                            .h_full()
                            .min_h(gui::px(0))
                            .border_r(1)
                            .border_color(kit::color(app, "border"));
    if (m_find->read(app).search_mode) return std::move(side).child(gui::view(*m_find_view));
    return std::move(side).child(search_box(app));
}

// Drawn both in the side and, through the header hook, at the top of the tree. A click only opens
// the search view; the search being on is then what makes the box give its place to the results.
// The view is held weakly, as the element's handler can outlast it.
gui::Element FilesPanel::search_box(const App& app) const {
    auto weak_view = m_find_view->downgrade();
    return gui::div()
        .id("files-toolbar")
        .p(rem(0.5))
        .child(gui::div()
                   .id("files-search-box")
                   .flex_row()
                   .w_full()
                   .min_w(gui::px(0))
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
                   .role(gui::AccessRole::Button)
                   .label("Search in workspace")
                   .child(gui::svg("icons/search.svg").size(rem(0.875)))
                   .child(gui::div().truncate().child("Search files")));
}

namespace {

// One tab of the strip, drawn as the front one or not.
gui::Element tab_chip(const App& app, std::string id, bool front) {
    // Shared by the file tabs and the diff tab so that they look alike; the click, the icon and
    // the close button are added by the caller.
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(rem(0.375))
        .px(rem(0.5))
        .py(rem(0.125))
        .rounded(rem(0.25))
        .text_sm()
        .text_color(kit::color(app, front ? "foreground" : "muted.foreground"))
        .bg(kit::color(app, front ? "secondary.background" : "background"));
}

}  // namespace

gui::Element FilesPanel::tab_strip(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<FilesPanel> self = cx.weak_entity();
    gui::Element strip = gui::div()
                             .id("open-files")
                             .flex_row()
                             .flex_none()
                             .items_center()
                             .gap(rem(0.25))
                             .px(rem(0.5))
                             .py(rem(0.25))
                             .bg(kit::color(app, "background"))
                             .border_b(1)
                             .border_color(kit::color(app, "border"))
                             .overflow_x_scroll()
                             .track_scroll(m_tab_scroll);
    // The handlers below hold the index and not the document. Tabs can close between the drawing
    // and the click, so activate, the close button and the menu each test the index against the
    // list of that moment before they use it.
    for (std::size_t i = 0; i < m_documents.size(); ++i) {
        const FileView& doc = m_documents[i].read(app);
        std::string name = store::path_text(doc.path().filename());
        // The diff tab, when in front, is the one tab drawn as such.
        const bool front = m_active == i && !(m_diff && m_diff_front);
        gui::Element tab = tab_chip(app, fmt::format("open-file-label-{}", i), front)
                               .tooltip(doc.identifying_path())
                               .cursor_pointer()
                               .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
                               .on_click([self, i](const gui::ClickEvent&, gui::Window&, App& app) {
                                   self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.activate(i, cx); });
                               })
                               .child(ui::file_icon(name, 14).flex_none());
        // A full strip narrows its tabs down to a least width and then
        // scrolls; a name is cut with an ellipsis, never wrapped, and the
        // unsaved dot keeps its place beside it.
        tab.min_w(rem(9))
            .child(
                gui::div().id(fmt::format("open-file-name-{}", i)).min_w(gui::px(0)).truncate().child(std::move(name)))
            .when(doc.unsaved(),
                  [&](gui::Element& e) {
                      e.child(gui::div().id(fmt::format("open-file-unsaved-{}", i)).flex_none().child("\u2022"));
                  })
            .child(kit::icon_button(window, fmt::format("close-file-{}", i), "icons/close.svg")
                       .xsmall()
                       .tooltip("Close file")
                       .on_click([self, i](const gui::ClickEvent&, gui::Window& w, App& app) {
                           self.update_if_live(app, [&](FilesPanel& p, Cx& cx) {
                               // Goes through close_tabs and not close, so that unsaved changes
                               // are saved or asked about first.
                               if (i < p.m_documents.size()) p.close_tabs({p.m_documents[i]}, w, cx);
                           });
                       }));
        strip.child(kit::context_menu(
            fmt::format("context-menu-open-file-label-{}", i), std::move(tab),
            [self, i](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& mcx) {
                // The menu is filled when it opens, later than this drawing. With the panel or the
                // tab gone by then it is returned as it came, without entries.
                auto panel = self.upgrade();
                if (!panel || i >= panel.read(mcx.app()).m_documents.size()) return menu;
                return panel.read(mcx.app()).tab_menu(std::move(menu), i, mcx.app());
            },
            window, cx.app()));
    }
    if (m_active && *m_active < m_documents.size()) {
        const FileView& front = m_documents[*m_active].read(app);
        // Laying the text out again needs it on screen and writable.
        if (front.shows_text() && front.preview_kind() == preview::Kind::Json &&
            front.view_mode() != preview::ViewMode::Preview && !front.read_only()) {
            // Makes the click handler for either layout, so that the two buttons differ only in
            // the flag they pass.
            auto run = [self](bool pretty) {
                return [self, pretty](const gui::ClickEvent&, gui::Window& w, App& app) {
                    self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.reformat_json(pretty, w, cx); });
                };
            };
            // The empty stretching element takes the free room and pushes the buttons away from
            // the file tabs.
            strip.child(gui::div().flex_1())
                .child(kit::icon_button(window, "json-format", "icons/braces.svg")
                           .xsmall()
                           .tooltip("Indent the JSON two spaces a level")
                           .on_click(run(true)))
                .child(kit::icon_button(window, "json-minify", "icons/code.svg")
                           .xsmall()
                           .tooltip("Put the JSON on one line")
                           .on_click(run(false)));
        }
    }
    // Added after the loop, so the diff tab comes last whatever the number of files. It has no
    // index of its own, which is why m_diff_front exists beside m_active.
    if (m_diff) {
        strip = std::move(strip).child(tab_chip(app, "diff-tab-label", m_diff_front)
                                           .cursor_pointer()
                                           .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
                                           .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                                               self.update_if_live(app, [](FilesPanel& p, Cx& cx) {
                                                   p.leave_front(std::nullopt, cx);
                                                   p.m_diff_front = true;
                                                   p.changed(cx);
                                               });
                                           })
                                           .child(gui::svg("icons/git-compare.svg").size(rem(0.875)).flex_none())
                                           .child(gui::div().child(m_diff->read(app).title()))
                                           .child(kit::icon_button(window, "close-diff", "icons/close.svg")
                                                      .xsmall()
                                                      .tooltip("Close the changes")
                                                      .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                                                          self.update_if_live(
                                                              app, [](FilesPanel& p, Cx& cx) { p.close_diff(cx); });
                                                      })));
    }
    return strip;
}

gui::Element FilesPanel::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<FilesPanel> self = cx.weak_entity();
    // The key context and the tracked focus are on this area and not on the whole panel, so that
    // the actions below answer while the keys are in the open files or on their tabs. The search
    // side is a sibling and stays outside.
    gui::Element editor = gui::div()
                              .id("documents")
                              .flex_col()
                              // Asks for 16 rem beside the search, which gives way first; a pane too
                              // narrow for both shares what it has rather than cutting the file off.
                              .grow(1)
                              .shrink(1)
                              .basis(rem(16))
                              .min_w(gui::px(0))
                              .h_full()
                              .key_context(files_panel_key_context)
                              .track_focus(m_open_files_focus)
                              .on_action<files::CloseFile>([self](const files::CloseFile&, gui::Window& w, App& app) {
                                  // The same test as the one that picks what is drawn below, so
                                  // the key closes the tab in sight: the diff when it is in front
                                  // or alone, else the active document.
                                  self.update_if_live(app, [&](FilesPanel& p, Cx& cx) {
                                      if (p.m_diff && (p.m_diff_front || !p.m_active))
                                          p.close_diff(cx);
                                      else if (p.m_active && *p.m_active < p.m_documents.size())
                                          p.close_tabs({p.m_documents[*p.m_active]}, w, cx);
                                  });
                              });
    editor
        // The front document's find bar, also when the keys are on its tab
        // rather than in the document itself.
        .on_action<editor::Search>([self](const editor::Search&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.open_front_find_bar(false, w, cx); });
        })
        .on_action<editor::Replace>([self](const editor::Replace&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.open_front_find_bar(true, w, cx); });
        })
        .on_action<files::NewFile>([self](const files::NewFile&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.new_file_beside_active(w, cx); });
        })
        .on_action<files::NavigateBack>([self](const files::NavigateBack&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.navigate(true, w, cx); });
        })
        .on_action<files::NavigateForward>([self](const files::NavigateForward&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.navigate(false, w, cx); });
        })
        .on_action<files::FormatJson>([self](const files::FormatJson&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.reformat_json(true, w, cx); });
        })
        .on_action<files::MinifyJson>([self](const files::MinifyJson&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.reformat_json(false, w, cx); });
        })
        // Files dropped on the open files open in tabs; folders are passed over.
        .drag_over(gui::paint().bg(kit::color(app, "drop_target.background")))
        .on_drop<kit::DraggedEntries>([self](const kit::DraggedEntries& dropped, gui::Window& w, App& app) {
            // The dragged data can come without a list of entries, and then there is nothing to
            // open.
            if (!dropped.entries) return;
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) {
                for (const std::string& shown : *dropped.entries)
                    if (remote::may_be_file(p.resolve(shown))) p.open(shown, std::nullopt, std::nullopt, w, cx);
            });
        })
        .on_drop_paths([self](const std::vector<QString>& paths, gui::Window& w, App& app) {
            self.update_if_live(app, [&](FilesPanel& p, Cx& cx) { p.open_dropped_paths(paths, w, cx); });
        });
    // A diff also shows when it is not in front but no document is open. Otherwise closing the
    // last file would show the empty state with a diff tab still there.
    if (m_diff && (m_diff_front || !m_active)) {
        editor = std::move(editor)
                     .child(tab_strip(window, cx))
                     .child(gui::div().flex_col().flex_1().min_h(gui::px(0)).child(gui::view(*m_diff)));
    } else if (m_active && *m_active < m_documents.size()) {
        editor = std::move(editor)
                     .child(tab_strip(window, cx))
                     .child(gui::div().flex_col().flex_1().min_h(gui::px(0)).child(gui::view(m_documents[*m_active])));
    } else {
        editor = std::move(editor).child(gui::div().flex_1().flex_col().justify_center().child(
            ui::EmptyState{.icon = QString("icons/file.svg"),
                           .title = "No file open",
                           .description = fmt::format("Pick a file in the tree, or press {} to find one.",
                                                      ui::shortcut_label("secondary-p"))}
                .render(window, cx.app())));
    }
    // Three cases. Without a tree view the side is drawn and holds the search or its box. With a
    // tree in sight an empty element takes its place, since the tree shows both. With the tree
    // hidden the side comes back only while a search is on, so that its results stay reachable.
    return gui::div()
        .id("files-panel")
        .flex_row()
        .size_full()
        .bg(kit::color(app, "background"))
        .text_color(kit::color(app, "foreground"))
        .child((m_find->read(app).search_mode && !m_tree_shown) || !m_search_in_tree ? side(cx) : gui::div())
        .child(std::move(editor));
}

// The screen's way to the panel, which it keeps alive by a strong handle. It holds no tab state
// itself: reads go straight to the panel, and changes go through its update, where they can
// notify. It remembers the git marks and the tree because the marks may arrive before a tree is
// made.
class FilesPanelPage final : public FilesPage {
public:
    FilesPanelPage(Entity<FilesPanel> panel, std::optional<store::StoreHandle> store, App& app)
        : m_panel(std::move(panel)), m_app(app), m_store(std::move(store)) {}

    void set_visibility(PageVisibility visibility, App& app) override {
        // The file in front may have changed on disk while the page was hidden.
        if (visibility == PageVisibility::OnScreen)
            m_panel.update(app, [](FilesPanel& p, FilesPanel::Cx& cx) { p.check_active(cx); });
    }
    gui::AnyView view() const override { return gui::AnyView(m_panel); }

    std::vector<std::string> open_files(const App& app) const override {
        std::vector<std::string> out;
        for (const auto& doc : m_panel.read(app).documents()) out.push_back(doc.read(app).identifying_path());
        return out;
    }
    std::vector<std::string> opening_files(const App& app) const override { return m_panel.read(app).opening(app); }
    std::vector<fs::path> open_paths(const App& app) const override {
        std::vector<fs::path> out;
        for (const auto& doc : m_panel.read(app).documents()) out.push_back(doc.read(app).path());
        return out;
    }
    std::optional<std::string> active_file(const App& app) const override {
        const FilesPanel& panel = m_panel.read(app);
        if (!panel.active()) return std::nullopt;
        // Needs no range test, since the panel keeps its index inside the list or empty.
        return panel.documents()[*panel.active()].read(app).identifying_path();
    }
    std::size_t unsaved_files(const App& app) const override {
        const auto& docs = m_panel.read(app).documents();
        return static_cast<std::size_t>(
            std::ranges::count_if(docs, [&](const Entity<FileView>& d) { return d.read(app).unsaved(); }));
    }
    std::vector<UnkeptFile> unkept_files(const App& app) const override {
        std::vector<UnkeptFile> out;
        for (const Entity<FileView>& doc : m_panel.read(app).documents()) {
            const FileView& view = doc.read(app);
            // Both have to hold: a document without unsaved changes has nothing to lose, whatever
            // its reason says.
            if (view.unsaved() && view.unkept_reason())
                out.push_back({.path = view.identifying_path(), .reason = *view.unkept_reason()});
        }
        return out;
    }
    void show_git_marks(GitMarks marks, App& app) override {
        // Stored as well as passed on: with no tree yet, make_tree_view hands the stored marks to
        // the one it makes.
        m_marks = marks;
        if (auto tree = m_tree.lock()) tree->show_git_marks(std::move(marks), app);
    }
    // The front document's editor, else the search.
    bool take_focus(gui::Window& window, App& app) override {
        // The answer is yes either way, as the search takes the keys when the front document
        // cannot, for instance with no file open or the diff in front.
        if (m_panel.read(app).focus_front(window, app)) return true;
        focus_search(window, app);
        return true;
    }
    void quick_open(gui::Window& window, App& app) override {
        auto weak = m_panel.downgrade();
        search_views::open_quick_open(window, m_panel.read(app).find(),
                                      [weak](const std::string& path, gui::Window& w, App& app) {
                                          open_picked(weak, path, std::nullopt, w, app);
                                      });
    }
    void go_to_symbol(gui::Window& window, App& app) override {
        auto weak = m_panel.downgrade();
        search_views::open_symbol_search(window, m_panel.read(app).roots(),
                                         [weak](const std::string& path, std::uint32_t line, gui::Window& w, App& app) {
                                             open_picked(weak, path, line, w, app);
                                         });
    }
    void focus_search(gui::Window& window, App& app) override {
        auto find_view = m_panel.read(app).find_view();
        find_view.update(
            app, [&](search_views::FindInProjectView& v, runtime::Context<search_views::FindInProjectView>& cx) {
                // No folder means the whole workspace. The tree's find_in_folder hook calls the
                // same method with a folder, so this also lifts a scope set from there.
                v.set_search_scope(window, cx, std::nullopt);
            });
    }
    void open_file_at(const std::string& display_path, std::optional<std::uint32_t> line,
                      std::optional<std::uint32_t> column, gui::Window& window, App& app) override {
        m_panel.update(app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.open(display_path, line, column, window, cx); });
    }
    void restore_files(const std::vector<std::string>& open_files, const std::optional<std::string>& active_file,
                       gui::Window& window, App& app) override {
        m_panel.update(
            app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.open_documents(open_files, active_file, window, cx); });
    }
    runtime::Subscription subscribe_events(std::function<void(const FilesPanelEvent&, App&)> fn) override {
        // Subscribed through the stored application, since the interface passes none here; the
        // page must therefore not outlive it.
        return m_app.subscribe<FilesPanelEvent>(
            m_panel, [fn = std::move(fn)](const FilesPanelEvent& e, App& app) { fn(e, app); });
    }
    runtime::Subscription observe_changes(std::function<void(App&)> fn) override {
        return m_app.observe(m_panel, [fn = std::move(fn)](App& app) { fn(app); });
    }
    void add_diff_tab(std::string title, std::function<base::Result<std::string>()> diff, gui::Window&,
                      App& app) override {
        // The diff comes as a function and not as text, and the panel puts it in its one diff tab,
        // new or already there.
        auto source = std::make_shared<const documents::DiffSource>(std::move(diff));
        m_panel.update(app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.show_diff(std::move(title), source, cx); });
    }
    bool run_on_front_file(const gui::AnyAction& action, gui::Window& window, App& app) override {
        // With no document in sight the command is not taken, and the caller learns so from the
        // result. The JSON commands are picked out first because the panel carries them out; the
        // rest goes to the document.
        std::optional<Entity<FileView>> front = m_panel.read(app).front_document();
        if (!front) return false;
        if (action.as<files::FormatJson>() || action.as<files::MinifyJson>()) {
            // The conversion gives a pointer that is null for another action type. As one of the
            // two JSON actions is certain here, no match with FormatJson means MinifyJson.
            const bool pretty = action.as<files::FormatJson>() != nullptr;
            m_panel.update(app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.reformat_json(pretty, window, cx); });
            return true;
        }
        return FileView::run_command(front->downgrade(), action, window);
    }
    std::shared_ptr<ToolPage> make_tree_view(gui::Window&, App& app) override {
        auto weak = m_panel.downgrade();
        // What the tree needs from the panel, given as functions so that it does not know the
        // panel's type. They hold the panel and the search view weakly. With the panel gone, each
        // gives a harmless answer: nothing unsaved, an empty header, or no search in the tree's
        // place.
        FileTreeHooks hooks{
            .open = opener(),
            .unsaved_under = [weak](const fs::path& path, const App& app) -> std::optional<std::string> {
                auto panel = weak.upgrade();
                return panel ? panel.read(app).unsaved_under(path, app) : std::nullopt;
            },
            .moved =
                [weak](const std::vector<std::pair<fs::path, fs::path>>& moves, App& app) {
                    weak.update_if_live(app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.follow_moves(moves, cx); });
                },
            .store = m_store,
            .event =
                [weak](FilesPanelEvent event, App& app) {
                    weak.update_if_live(app, [&](FilesPanel&, FilesPanel::Cx& cx) { cx.emit(std::move(event)); });
                },
            .find_in_folder =
                [find_view = m_panel.read(app).find_view().downgrade()](std::optional<std::string> folder,
                                                                        gui::Window& w, App& app) {
                    (void)find_view.update(app, [&](search_views::FindInProjectView& v,
                                                    runtime::Context<search_views::FindInProjectView>& cx) {
                        v.set_search_scope(w, cx, std::move(folder));
                    });
                },
            .header =
                [weak](gui::Window&, App& app) {
                    auto panel = weak.upgrade();
                    return panel ? panel.read(app).search_box(app) : gui::div();
                },
            .in_place = [weak](gui::Window&, App& app) -> std::optional<gui::Element> {
                auto panel = weak.upgrade();
                if (!panel || !panel.read(app).search_shown_in_tree(app)) return std::nullopt;
                return gui::view(panel.read(app).find_view());
            },
            .watch_in_place =
                [find = m_panel.read(app).find(), &app](std::function<void(App&)> fn) {
                    return app.observe(find, [fn = std::move(fn)](App& a) { fn(a); });
                },
            .shown =
                [weak](bool shown, App& app) {
                    weak.update_if_live(app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.set_tree_shown(shown, cx); });
                },
        };
        auto tree = make_file_tree_page(m_panel.read(app).roots(), std::move(hooks), app);
        // Marks that came before this tree existed are held in m_marks, and without this step it
        // would show none until the next change.
        tree->show_git_marks(m_marks, app);
        m_tree = tree;
        // The other direction: the panel learns where the search is now drawn and how to reach the
        // tree. The tree is held weakly here and in m_tree, so its life is up to whoever holds the
        // returned page. Once it is gone, revealing and making a file do nothing.
        m_panel.update(app, [&](FilesPanel& p, FilesPanel::Cx& cx) {
            p.search_from_tree(cx);
            p.set_reveal([weak_tree = std::weak_ptr<FileTreePage>(tree)](const std::string& path, App& app) {
                if (auto alive = weak_tree.lock()) alive->reveal(path, app);
            });
            p.set_new_file(
                [weak_tree = std::weak_ptr<FileTreePage>(tree)](const std::string& folder, gui::Window& w, App& app) {
                    if (auto alive = weak_tree.lock()) alive->new_file_in(folder, w, app);
                });
        });
        return tree;
    }

private:
    // A file picked by name or symbol is opened where it is seen: the Files
    // tool comes forward from whichever tool was in front.
    static void open_picked(const runtime::WeakEntity<FilesPanel>& weak, const std::string& path,
                            std::optional<std::uint32_t> line, gui::Window& w, App& app) {
        // The order counts. open makes the picked file the front document, the event then asks for
        // the files tool to come forward, and the keys go last, because give_keys_to_front aims at
        // whatever document is in front at that moment.
        weak.update_if_live(app, [&](FilesPanel& p, FilesPanel::Cx& cx) {
            p.open(path, line, std::nullopt, w, cx);
            cx.emit(FilesPanelEvent(files_event::ShowFilesTool{}));
            // What is typed next goes into the file picked.
            p.give_keys_to_front(w, cx.app());
        });
    }
    search_views::OpenPath opener() const {
        auto weak = m_panel.downgrade();
        // Unlike open_picked, this leaves the keyboard focus alone and asks for no tool to come
        // forward, so the keys can stay in the tree while files are opened from it.
        return [weak](const std::string& path, gui::Window& w, App& app) {
            weak.update_if_live(
                app, [&](FilesPanel& p, FilesPanel::Cx& cx) { p.open(path, std::nullopt, std::nullopt, w, cx); });
        };
    }

    Entity<FilesPanel> m_panel;
    App& m_app;
    std::optional<store::StoreHandle> m_store;
    GitMarks m_marks;
    std::weak_ptr<FileTreePage> m_tree;
};

}  // namespace

void watch_limit_notice(gui::Window& window) {
    // Every watcher reports the limit with each batch of changes while it
    // lasts, in every window; the user needs to hear it once.
    static std::atomic<bool> shown = false;
    // exchange sets the flag and gives its old value in one step, so of several callers just the
    // first gets false and shows the notice. The flag is static and shared by the windows of the
    // process.
    if (shown.exchange(true)) return;
    kit::notify(window, kit::Notification{.message = std::string(files::watch_limit_notice),
                                          .kind = gui::NotificationKind::Warning});
}

const std::vector<gui::ActionTypeId>& front_file_commands() {
    // Built on the first call and kept, so the returned reference stays valid for the life of the
    // program. It joins the documents' own commands with the two JSON ones, the same split that
    // run_on_front_file makes.
    static const std::vector<gui::ActionTypeId> commands = [] {
        std::vector<gui::ActionTypeId> types = FileView::command_types();
        types.push_back(gui::action_type_id<files::FormatJson>());
        types.push_back(gui::action_type_id<files::MinifyJson>());
        return types;
    }();
    return commands;
}

std::shared_ptr<FilesPage> make_files_page(FilesPageContext context, gui::Window& window, App& app,
                                           std::optional<store::StoreHandle> store) {
    // The screen answers line questions.
    documents::enable_why_is_this_here();
    // The panel comes first, because the connections below need a handle to it. The folders are
    // moved out of the context, while the callback is copied; context.files_changed is still used
    // after this.
    auto panel = app.new_entity<FilesPanel>([&](FilesPanel::Cx& cx) {
        return FilesPanel(cx, std::move(context.folders), context.changed, window.weak_handle());
    });
    // Optional: without this source of changes the search is not told from here that its list of
    // files is out of date.
    if (context.files_changed) {
        // A changed tree makes the next quick open or search list the files again.
        auto subscription = context.files_changed([weak = panel.read(app).find().downgrade()](App& app) {
            (void)weak.update(app, [](search::FindInProject& f, runtime::Context<search::FindInProject>& cx) {
                f.mark_file_list_stale(cx);
            });
        });
        panel.update(app, [&](FilesPanel& p, FilesPanel::Cx&) { p.set_files_changed(std::move(subscription)); });
    }
    // Coming back to the window, the file in front may have changed meanwhile.
    auto activation = window.on_activation_changed([weak = panel.downgrade()](bool active, gui::Window&, App& app) {
        if (active) weak.update_if_live(app, [](FilesPanel& p, FilesPanel::Cx& cx) { p.check_active(cx); });
    });
    // The panel owns the subscription, so the connection lasts as long as the panel does. The
    // store has to be set before the first file opens, since make_document copies it into the
    // document's options. It is copied here because the page takes the original below.
    panel.update(app, [&](FilesPanel& p, FilesPanel::Cx&) {
        p.set_window_activation(std::move(activation));
        p.set_store(store);
    });
    return std::make_shared<FilesPanelPage>(std::move(panel), std::move(store), app);
}

}  // namespace workspace
