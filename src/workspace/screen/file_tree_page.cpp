/*
 * Shows the workspace's folders as a tree and runs the file commands on it. Entries go by display
 * path, with the empty string for the top. A listing starts in load, runs in the background, is
 * merged into the model and reaches the kit tree through rebuild; opened folders and watcher
 * reports start listings the same way. Commands resolve the selection to real paths, do the disk
 * work in the background and end in a new listing of the folders they touched. The background jobs
 * work on copies, and their results come back through a weak handle, so a closed tree is left
 * alone.
 */
#include "workspace/screen/file_tree_page.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/assert.h"
#include "files/file_ops.h"
#include "files/file_tree_model.h"
#include "files/folder_listing.h"
#include "files/ignore_rules.h"
#include "files/project_watcher.h"
#include "files/watch_filter.h"
#include "gui/input.h"
#include "gui/view.h"
#include "kit/dialog.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/tree_view.h"
#include "platform/environment.h"
#include "store/paths.h"
#include "ui/copy_notice.h"
#include "ui/file_icons.h"
#include "ui/links.h"

namespace workspace {

namespace fs = std::filesystem;
using gui::rem;
using runtime::App;
using runtime::Entity;

namespace {

// The key strings are constants of the program, so one that can't be parsed is a programming
// mistake and trips the assertion. Where assertions do not stop the program, the result is an
// empty binding.
gui::KeyBinding key(std::string_view keys, gui::AnyAction action, std::string_view context) {
    auto binding = gui::KeyBinding::make(keys, std::move(action), context);
    QM_ASSERT(binding.has_value());
    return binding ? std::move(*binding) : gui::KeyBinding{};
}

// Copies the item with everything below it, calling itself for each child, so the kit tree owns
// its nodes and does not point into the model.
kit::TreeNode node_of(const files::TreeItem& item) {
    kit::TreeNode node{.id = item.id, .label = item.label, .expanded = item.expanded, .disabled = item.disabled};
    node.children.reserve(item.children.size());
    for (const auto& child : item.children) node.children.push_back(node_of(child));
    return node;
}

// "src/ui/a.cpp" gives "src/ui", and "src" gives the empty string, the top. The top's parent is
// the top again, so a loop that climbs with this has to stop at the empty string.
std::string parent_of(const std::string& display) {
    auto slash = display.rfind('/');
    return slash == std::string::npos ? std::string() : display.substr(0, slash);
}

// The id made for the empty folder name is the bare mark, and an id that ends with it is taken for
// a placeholder row. This relies on the mark standing at the end of a placeholder's id.
bool is_placeholder(const std::string& id) {
    static const std::string suffix = files::placeholder_id("");
    return id.size() >= suffix.size() && id.ends_with(suffix);
}

// The mark of a file's change: its letter and the theme colour it is drawn in.
std::pair<std::string_view, std::string_view> mark_of(git::StatusKind kind) {
    // There is no default label, so a compiler that warns about switches can point out a kind
    // added later. A value without a case is drawn as modified.
    switch (kind) {
        case git::StatusKind::Modified:
            return {"M", "warning.background"};
        case git::StatusKind::Added:
            return {"A", "success.background"};
        case git::StatusKind::Deleted:
            return {"D", "danger.background"};
        case git::StatusKind::Renamed:
            return {"R", "warning.background"};
        case git::StatusKind::Untracked:
            return {"U", "success.background"};
        case git::StatusKind::Conflicted:
            return {"!", "danger.background"};
    }
    return {"M", "warning.background"};
}

// What the name dialog is for. It decides the title, whether the name may contain separators, and
// whether the folder or the entry itself is resolved to a real path.
enum class NameAsk : std::uint8_t { NewFile, NewFolder, Rename };

// The tree's entry in a watcher's interest registry, withdrawn with the tree.
struct InterestHold {
    std::shared_ptr<files::InterestRegistry> registry;
    std::uint64_t key = 0;
    // The key comes from `registry`, not from `r`, which has been moved from by then. That works
    // because `registry` is declared before `key` and members are initialized in declaration
    // order.
    InterestHold(std::shared_ptr<files::InterestRegistry> r) : registry(std::move(r)), key(registry->new_key()) {}
    // A copy would withdraw the same key a second time, and the first copy to go would end the
    // interest of the others.
    InterestHold(const InterestHold&) = delete;
    InterestHold& operator=(const InterestHold&) = delete;
    ~InterestHold() { registry->set(key, std::nullopt); }
};

// The folders' tree: what is listed (the files component's tree model), the
// kit tree's rows and selection, and the listing jobs.
class FileTree {
public:
    using Cx = runtime::Context<FileTree>;

    // The roots and the ignore rules have to be in place before the first listing, which captures
    // both. The callbacks hold the tree weakly, since the tree owns the state and the
    // subscriptions they hang on.
    FileTree(Cx& cx, std::vector<files::WorkspaceRoot> roots, OpenInFiles open, OpenInFiles compare)
        : m_roots(std::move(roots)), m_open(std::move(open)), m_compare(std::move(compare)) {
        m_state = cx.app().new_entity<kit::TreeState>();
        m_ignores = files::WorkspaceIgnores::make(m_roots, global_excludes());
        auto weak = cx.weak_entity();
        m_state.update(cx.app(), [&](kit::TreeState& s, runtime::Context<kit::TreeState>&) {
            s.on_expansion([weak, &app = cx.app()](const std::string& id, bool expanded) {
                // The tree reports from inside its own update: follow it once that is over.
                app.defer([weak, id, expanded](App& app) {
                    weak.update_if_live(app, [&](FileTree& t, Cx& cx) { t.set_expanded(id, expanded, cx); });
                });
            });
        });
        // Selection and scrolling live in the kit tree's state, so its changes have to make this
        // view draw again too.
        m_subscriptions.push_back(cx.observe(m_state, [](FileTree&, Cx& cx) { cx.notify(); }));
        for (const auto& root : m_roots) {
            auto watcher = files::ProjectWatcher::shared(root.path, cx.app());
            m_watchers.push_back(watcher);
            m_interests.push_back(std::make_shared<InterestHold>(watcher.read(cx.app()).interests()));
            // Ordinary and ignored files are reported as separate events, and both end in on_disk.
            // The second kind matters for ignored folders the user has opened, which rebuild
            // registers with the watchers.
            m_subscriptions.push_back(cx.subscribe<files::FilesChanged>(
                watcher, [](FileTree& t, const files::FilesChanged& e, Cx& cx) { t.on_disk(e.paths, cx); }));
            m_subscriptions.push_back(cx.subscribe<files::IgnoredFilesChanged>(
                watcher, [](FileTree& t, const files::IgnoredFilesChanged& e, Cx& cx) { t.on_disk(e.paths, cx); }));
        }
        // The empty name is the top, the one folder listed without being asked for. The others are
        // listed when they are opened or revealed.
        load({""}, cx);
    }

    const files::FileTreeModel& model() const { return m_model; }
    const Entity<kit::TreeState>& state() const { return m_state; }

    // Besides the marks it collects each folder above a changed file, so that a closed folder can
    // show that something in it changed. For "a/b/c.txt" these are "a/b" and "a". For "a/b/d.txt"
    // the climb then stops at once: a folder already in the set has had its own parents added
    // before.
    void show_git_marks(GitMarks marks, Cx& cx) {
        m_marks = std::move(marks);
        m_changed_folders.clear();
        for (const auto& [path, kind] : m_marks)
            for (std::string folder = parent_of(path); !folder.empty(); folder = parent_of(folder))
                if (!m_changed_folders.insert(folder).second) break;
        cx.notify();
    }

    // Opens each folder above the entry, but not the entry itself: "a/b/c.txt" opens "a" and then
    // "a/b". Only folders without a listing are fetched, all of them in one job.
    void reveal(const std::string& display, Cx& cx) {
        std::vector<std::string> unlisted;
        for (auto slash = display.find('/'); slash != std::string::npos; slash = display.find('/', slash + 1)) {
            std::string folder = display.substr(0, slash);
            m_model.set_expanded(folder, true);
            if (!m_model.loaded_folders().contains(folder)) unlisted.push_back(std::move(folder));
        }
        m_model.pending_reveal = display;
        load(std::move(unlisted), cx);
        rebuild(cx);
    }

    // Reached through the kit tree's expansion report. A folder listed before is shown from the
    // model at once; one opened for the first time is listed in the background, and the rebuild
    // here already shows it open meanwhile.
    void set_expanded(const std::string& id, bool expanded, Cx& cx) {
        m_model.set_expanded(id, expanded);
        if (expanded && !m_model.loaded_folders().contains(id)) load({id}, cx);
        rebuild(cx);
    }

    // Lists the folders in the background; a newer listing of a folder
    // replaces one still running.
    void load(std::vector<std::string> folders, Cx& cx) {
        if (folders.empty()) return;
        // The slot decides which running job a new one replaces. A single folder uses its own
        // display path. A job for several shares one slot, named by a lone NUL character, which
        // can't occur in a file name and differs from the empty string of the top.
        auto key = folders.size() == 1 ? folders.front() : std::string(1, '\0');
        // Roots, ignore rules and folder names are copied in, because the listing runs on another
        // thread while the tree may change its own. The rules are shared and constant, so that
        // copy costs only a pointer.
        m_jobs[key] = cx.spawn([roots = m_roots, ignores = m_ignores, wanted = std::move(folders)](
                                   runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
            auto job = app.background().spawn([roots, ignores, wanted] {
                std::vector<files::FolderListing> out;
                for (const auto& folder : wanted)
                    out.push_back({.folder = folder, .children = files::list_folder(roots, folder, *ignores)});
                return out;
            });
            // Awaited apart from its making: a lambda made inside the await is destroyed twice by this compiler.
            auto listings = co_await std::move(job);
            (void)self.update(app, [&](FileTree& t, Cx& cx) {
                // The finished job stays in its slot: dropping it here would end the task that runs this.
                if (t.m_model.apply_listings(listings)) t.rebuild(cx);
            });
        });
    }

    // Makes the kit tree's nodes afresh from the model. Whatever changes what is listed or open
    // has to end here, or the rows on screen keep the former state.
    void rebuild(Cx& cx) {
        std::vector<kit::TreeNode> nodes;
        for (const auto& item : m_model.build_items()) nodes.push_back(node_of(item));
        // Ignored folders the user opened are watched too, so that their rows follow the disk.
        const auto ignored_open = m_model.open_ignored_folders(m_roots);
        // Each watcher gets the full list, not just the part below its own root. An empty list
        // replaces an earlier one, so folders closed since are no longer asked for.
        for (const auto& hold : m_interests) hold->registry->set(hold->key, ignored_open);
        auto reveal = std::exchange(m_model.pending_reveal, std::nullopt);
        m_state.update(cx.app(), [&](kit::TreeState& s, runtime::Context<kit::TreeState>& tcx) {
            if (s.set_items(std::move(nodes), reveal)) m_model.pending_reveal.reset();
            tcx.notify();
        });
        cx.notify();
    }

    // The selected entries, in row order; placeholders never count.
    std::vector<std::string> selected(const App& app) const {
        auto ids = m_state.read(app).selection_in_order();
        std::erase_if(ids, is_placeholder);
        return ids;
    }

    // Commands go through this before they touch the disk, and give up or skip the entry when
    // there is no real path for it.
    std::optional<fs::path> path_of(const std::string& display) const {
        return files::resolve_display_path(m_roots, display);
    }

    // The folder new entries go into: the selected folder, the selected
    // file's folder, else the top.
    std::string target_folder(const App& app) const {
        auto ids = selected(app);
        // With several folders the display paths begin with a folder's name, so "the top" has to
        // mean one of them, and the first is taken. With a single folder the empty string stands
        // for it.
        if (ids.empty()) return m_roots.size() == 1 ? std::string() : m_roots.front().name;
        const auto& id = ids.front();
        // A folder can be known in three ways: it has been listed, it is open, or its parent's
        // listing says so. A selected "src" gives "src", and a selected "src/main.cpp" gives "src"
        // as well.
        return m_model.loaded_folders().contains(id) || m_model.is_expanded(id) || is_folder(id) ? id : parent_of(id);
    }

    // Answers from the parent's listing without touching the disk. When the parent has not been
    // listed the answer is false, which is why target_folder asks the model in other ways first.
    bool is_folder(const std::string& id) const {
        auto it = m_model.loaded_folders().find(parent_of(id));
        if (it == m_model.loaded_folders().end()) return false;
        auto slash = id.rfind('/');
        std::string name = slash == std::string::npos ? id : id.substr(slash + 1);
        return std::ranges::any_of(it->second, [&](const files::FolderEntry& e) { return e.is_dir && e.name == name; });
    }

    // Opens each selected file and passes over folders, so a mixed selection opens just its files.
    // Nothing happens when no opener was given.
    void open_selected(gui::Window& window, App& app) const {
        for (const auto& id : selected(app))
            if (!is_folder(id) && m_open) m_open(id, window, app);
    }

    // What a finished operation leaves: the folder listed again, the new
    // entry selected.
    void after_operation(const std::string& folder, std::optional<std::string> reveal, Cx& cx) {
        // Left in the model for the next rebuild, which hands it to the kit tree together with the
        // rows. There is no rebuild here on purpose of order: the new entry has no row until the
        // listing has arrived.
        m_model.pending_reveal = std::move(reveal);
        // The top has no row of its own, so there is nothing to open for the empty name.
        if (!folder.empty()) m_model.set_expanded(folder, true);
        load({folder}, cx);
    }

    void ask_name(NameAsk ask, gui::Window& window, Cx& cx);
    static void open_name_dialog(runtime::WeakEntity<FileTree> self, NameAsk ask, std::string folder, std::string entry,
                                 std::string text, std::optional<std::string> error, gui::Window& window);
    void run_named(NameAsk ask, std::string folder, std::string entry, std::string name, gui::Window& window, Cx& cx);
    void trash_selected(gui::Window& window, Cx& cx);
    void duplicate_selected(gui::Window& window, Cx& cx);
    // Picks the selected entries for a later paste, which copies or moves them.
    void pick_selected(files::Transfer how, Cx& cx);
    void paste(gui::Window& window, Cx& cx);
    bool can_paste() const { return m_picked.has_value(); }

    gui::Element render(gui::Window& window, Cx& cx);

private:
    // Looked up once in a run of the program and then shared by all trees; a change of the
    // environment afterwards is not noticed.
    static std::optional<fs::path> global_excludes() {
        static const std::optional<fs::path> file = files::global_excludes_file(platform::current_environment());
        return file;
    }

    // Turns changed paths into folders to list again. Only the folder directly around each path
    // counts, and only while it is open in the tree. Three changed files in one open folder lead
    // to one listing of it.
    void on_disk(const std::vector<fs::path>& paths, Cx& cx) {
        // Comes before the listing below, because load captures the rules that are current when it
        // is called. Listings already running keep the former rules through their own pointer.
        if (std::ranges::any_of(paths, [](const fs::path& p) { return files::is_ignore_file(p); }))
            m_ignores = files::WorkspaceIgnores::make(m_roots, global_excludes());
        std::vector<std::string> again;
        const auto open = m_model.open_folders();
        for (const auto& path : paths) {
            auto shown = files::display_path(m_roots, path.parent_path());
            // With a single folder, a change directly in it belongs to the top. Where that folder
            // has no display path of its own, the empty name is put in: for the root /w and the
            // path /w/a.txt the parent is /w itself.
            if (!shown && m_roots.size() == 1 && path.parent_path() == m_roots.front().path) shown = "";
            // The binary search needs the open folders in sorted order, as the model has to give
            // them.
            if (shown && std::ranges::binary_search(open, *shown) && std::ranges::find(again, *shown) == again.end())
                again.push_back(*shown);
        }
        if (!again.empty()) load(std::move(again), cx);
    }

    gui::Element row_label(const kit::TreeRow& row, gui::Window& window, App& app) const;
    static kit::PopupMenu entry_menu(kit::PopupMenu menu, bool folder, bool can_paste);

    std::vector<files::WorkspaceRoot> m_roots;
    // May be empty; each use checks it before the call.
    OpenInFiles m_open;
    // May be empty too, and then the menu has no entry for comparing.
    OpenInFiles m_compare;
    files::FileTreeModel m_model;
    // Replaced as a whole and not changed in place, since listings on other threads may still be
    // reading the former rules.
    std::shared_ptr<const files::WorkspaceIgnores> m_ignores;
    Entity<kit::TreeState> m_state;
    gui::FocusHandle m_focus;
    GitMarks m_marks;
    // The folders above the entries in `m_marks`, kept so that drawing a row needs one lookup and
    // no search through the marks. To be filled anew together with them.
    std::unordered_set<std::string> m_changed_folders;
    // The listing tasks by slot. A finished task stays until the next one for its slot takes its
    // place.
    std::map<std::string, runtime::Task<void>> m_jobs;
    // One slot for create, rename, duplicate, paste and trash. Dropping a task ends it, so the
    // part that runs at the end of an operation must not assign to this member.
    runtime::Task<void> m_operation;
    struct Picked {
        // Real paths, so a paste does not depend on what the tree shows or has selected by then.
        std::vector<fs::path> paths;
        files::Transfer how = files::Transfer::Copy;
    };
    std::optional<Picked> m_picked;
    std::vector<Entity<files::ProjectWatcher>> m_watchers;
    std::vector<std::shared_ptr<InterestHold>> m_interests;
    // Declared last and so destroyed first: the callbacks are gone before the watchers, the
    // interests and the state they work with.
    std::vector<runtime::Subscription> m_subscriptions;
};

// For a new entry the folder comes from the selection, and the name starts empty. For a rename
// only the first selected entry counts: "src/main.cpp" gives the folder "src", to be listed
// afterwards, and the text "main.cpp". Without a selection there is nothing to rename.
void FileTree::ask_name(NameAsk ask, gui::Window& window, Cx& cx) {
    std::string folder = target_folder(cx.app());
    std::string entry;
    std::string text;
    if (ask == NameAsk::Rename) {
        auto ids = selected(cx.app());
        if (ids.empty()) return;
        entry = ids.front();
        folder = parent_of(entry);
        auto slash = entry.rfind('/');
        text = slash == std::string::npos ? entry : entry.substr(slash + 1);
    }
    open_name_dialog(cx.weak_entity(), ask, std::move(folder), std::move(entry), std::move(text), std::nullopt, window);
}

// Enter closes a dialog, so a refused name opens it again with the reason under the typed text.
void FileTree::open_name_dialog(runtime::WeakEntity<FileTree> self, NameAsk ask, std::string folder, std::string entry,
                                std::string text, std::optional<std::string> error, gui::Window& window) {
    // The callbacks below take copies of this input and read the typed text through them, which
    // relies on the copies sharing one model. The text is selected, so typing replaces it.
    gui::TextInput input;
    input.model().set_text(text);
    input.model().select_all();
    const char* title = ask == NameAsk::NewFile ? "New file" : ask == NameAsk::NewFolder ? "New folder" : "Rename";
    // Serves both the button and Enter. It checks the name before any disk work, and a refused one
    // calls the enclosing function again with the typed text and the reason. The tree is held
    // weakly, because the dialog may still be open when the tree is gone.
    auto confirm = [self, input, ask, folder, entry](gui::Window& w, App& app) {
        const std::string name = input.text();
        // A new entry may name missing folders on its way; a rename stays in its folder.
        auto refused =
            files::check_name(name, ask == NameAsk::Rename ? files::Separators::Refused : files::Separators::Allowed);
        if (refused) {
            open_name_dialog(self, ask, folder, entry, name, std::move(refused), w);
            return;
        }
        self.update_if_live(app, [&](FileTree& t, Cx& cx) { t.run_named(ask, folder, entry, name, w, cx); });
    };
    kit::open_dialog(window, kit::Dialog{
                                 .id = "file-name-dialog",
                                 .title = title,
                                 .body = [input, error](gui::Window& w, App& app) -> gui::Element {
                                     gui::Element body = gui::div().flex_col().gap(rem(0.5)).child(
                                         kit::text_field(w, "file-name-input", input).build());
                                     if (error)
                                         body.child(gui::div()
                                                        .id("file-name-error")
                                                        .text_xs()
                                                        .text_color(kit::color(app, "danger.foreground"))
                                                        .child(*error));
                                     return body;
                                 },
                                 .width = rem(24),
                                 .buttons = {kit::DialogButton{.id = "file-name-cancel", .label = "Cancel"},
                                             kit::DialogButton{.id = "file-name-confirm",
                                                               .label = ask == NameAsk::Rename ? "Rename" : "Create",
                                                               .on_click = confirm}},
                                 .on_confirm = confirm,
                                 .initial_focus = input.focus_handle(),
                             });
}

namespace {
// Called when background work has ended, by which time the window may have closed. Both the handle
// and the pointer in it are checked, and without a window the message is dropped.
void tell_error(const std::weak_ptr<gui::Window*>& window, const std::string& message) {
    if (auto alive = window.lock(); alive && *alive)
        kit::notify(**alive, kit::Notification{.message = message, .kind = gui::NotificationKind::Error});
}
}  // namespace

void FileTree::run_named(NameAsk ask, std::string folder, std::string entry, std::string name, gui::Window& window,
                         Cx& cx) {
    // A rename works on the entry itself, a new entry on the folder it goes into. If that no
    // longer resolves to a real path, nothing is done.
    auto where = path_of(ask == NameAsk::Rename ? entry : folder);
    if (!where) return;
    m_operation = cx.spawn([ask, where = *where, folder, name, win = window.weak_handle()](
                               runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        auto job = app.background().spawn([ask, where, name]() -> base::Result<fs::path> {
            switch (ask) {
                case NameAsk::NewFile:
                    return files::create_file(where, name);
                case NameAsk::NewFolder:
                    return files::create_folder(where, name);
                // Leaves the switch for the return below it, so that the function returns a value
                // for every kind.
                case NameAsk::Rename:
                    break;
            }
            return files::rename_entry(where, name);
        });
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (!done) {
                tell_error(win, done.error().message());
                return;
            }
            auto shown = files::display_path(t.m_roots, *done);
            // On success the folder is listed again with the finished path to be revealed. That
            // path comes from the operation's result, not from the typed name.
            t.after_operation(folder, shown, cx);
            auto alive = win.lock();
            // Only a new file is opened at once. It needs a display path, an opener and a window
            // that is still there; without one of them the file exists but stays closed.
            if (ask == NameAsk::NewFile && shown && t.m_open && alive && *alive) t.m_open(*shown, **alive, app);
        });
    });
}

// Entries and paths are fixed when the question is asked, so a selection changed while the dialog
// is open does not change what goes to the trash. The work starts only from the confirm button's
// callback.
void FileTree::trash_selected(gui::Window& window, Cx& cx) {
    auto ids = selected(cx.app());
    if (ids.empty()) return;
    std::vector<fs::path> paths;
    for (const auto& id : ids)
        if (auto p = path_of(id)) paths.push_back(*p);
    std::string message = ids.size() == 1 ? fmt::format("Move \"{}\" to the trash?", ids.front())
                                          : fmt::format("Move {} entries to the trash?", ids.size());
    auto weak = cx.weak_entity();
    kit::confirm(
        window,
        kit::Confirmation{
            .id = "trash-confirm",
            .title = "Move to trash",
            .message = std::move(message),
            .confirm_label = "Move to Trash",
            .danger = true,
            .on_confirm =
                [weak, paths, ids](gui::Window& w, App& app) {
                    weak.update_if_live(app, [&](FileTree& t, Cx& cx) {
                        t.m_operation = cx.spawn([paths, ids, win = w.weak_handle()](runtime::WeakEntity<FileTree> self,
                                                                                     App& app) -> runtime::Task<void> {
                            auto job = app.background().spawn([paths] { return files::move_to_trash(paths); });
                            auto done = co_await std::move(job);
                            (void)self.update(app, [&](FileTree& t, Cx& cx) {
                                // A failure is reported but does not end the handler: some entries
                                // may have gone before it, and the new listings show what is
                                // really left.
                                if (!done) tell_error(win, done.error().message());
                                // Each parent folder once: "src/a.cpp", "src/b.cpp" and "doc/x.md"
                                // give "src" and "doc", listed in a single job.
                                std::vector<std::string> folders;
                                for (const auto& id : ids)
                                    if (std::ranges::find(folders, parent_of(id)) == folders.end())
                                        folders.push_back(parent_of(id));
                                t.load(std::move(folders), cx);
                            });
                        });
                    });
                },
        });
}

// Works on the first selected entry in row order and leaves the rest of a larger selection alone.
// The copy's name comes from the file operation, which is why its result is what gets revealed.
void FileTree::duplicate_selected(gui::Window& window, Cx& cx) {
    auto ids = selected(cx.app());
    if (ids.empty()) return;
    auto path = path_of(ids.front());
    if (!path) return;
    m_operation = cx.spawn([path = *path, folder = parent_of(ids.front()), win = window.weak_handle()](
                               runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        auto job = app.background().spawn([path] { return files::duplicate(path); });
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (!done) {
                tell_error(win, done.error().message());
                return;
            }
            t.after_operation(folder, files::display_path(t.m_roots, *done), cx);
        });
    });
}

// Only remembers the entries; the disk is not touched before paste. Cut and copy differ just in
// the recorded kind, so a cut entry stays where it is until it is pasted.
void FileTree::pick_selected(files::Transfer how, Cx& cx) {
    Picked picked{.paths = {}, .how = how};
    for (const auto& id : selected(cx.app()))
        if (auto p = path_of(id)) picked.paths.push_back(*p);
    // An empty selection leaves an earlier pick as it was.
    if (picked.paths.empty()) return;
    m_picked = std::move(picked);
    // The rows take in whether a paste is possible when they are drawn, so they have to be drawn
    // again for their menus to offer it.
    cx.notify();
}

// The entries go into the folder target_folder names: the selected folder, or the one around the
// selected file. A copy stays picked and can be pasted again elsewhere.
void FileTree::paste(gui::Window& window, Cx& cx) {
    if (!m_picked) return;
    const std::string folder = target_folder(cx.app());
    auto destination = path_of(folder);
    if (!destination) return;
    // The pick is copied into the task, so choosing other entries during a long transfer does not
    // change what this one carries over.
    m_operation = cx.spawn([picked = *m_picked, destination = *destination, folder, win = window.weak_handle()](
                               runtime::WeakEntity<FileTree> self, App& app) -> runtime::Task<void> {
        auto job = app.background().spawn(
            [picked, destination] { return files::transfer(picked.paths, destination, picked.how); });
        auto done = co_await std::move(job);
        (void)self.update(app, [&](FileTree& t, Cx& cx) {
            if (!done) {
                tell_error(win, done.error().with_causes());
                return;
            }
            // What was cut is no longer where it was picked: a second paste
            // would find nothing.
            if (picked.how == files::Transfer::Move) t.m_picked.reset();
            std::optional<std::string> reveal;
            // Each result pairs a picked path with its new place. The first new place is revealed;
            // an empty result reveals nothing, and the folder is listed all the same.
            if (!done->empty()) reveal = files::display_path(t.m_roots, done->front().second);
            t.after_operation(folder, std::move(reveal), cx);
        });
    });
}

// Draws one row's content from the node, the git marks and the ignore state, then wraps it in the
// menu for right clicks. Placeholder rows return early and so have no icon, mark or menu.
gui::Element FileTree::row_label(const kit::TreeRow& row, gui::Window& window, App& app) const {
    const kit::TreeNode& node = *row.node;
    gui::Element label = gui::div().flex_row().items_center().gap(rem(0.25)).grow().min_w(gui::px(0));
    if (is_placeholder(node.id)) {
        return std::move(label)
            .child(gui::div().w(rem(1)).flex_none())
            .child(gui::div().italic().text_color(kit::color(app, "muted.foreground")).child(node.label));
    }
    // Told by the node's children here, placeholders included, while is_folder asks the parent's
    // listing. The value also goes into the menu, where it decides whether "Open" is offered.
    const bool folder = !node.children.empty();
    label.child(folder ? ui::folder_icon(node.label, 16) : ui::file_icon(node.label, 16));
    gui::Element name = gui::div().min_w(gui::px(0)).grow().truncate().tooltip(node.label).child(node.label);
    auto mark = m_marks.find(node.id);
    if (mark != m_marks.end()) name.text_color(kit::color(app, mark_of(mark->second).second));
    // Fades the whole label, icon included, and is independent of the git mark.
    if (m_model.is_ignored(node.id)) label.opacity(0.5f);
    label.child(std::move(name));
    // An entry's own mark comes first. Only a folder without one gets the dot, which says that
    // something below it has changed.
    if (mark != m_marks.end()) {
        auto [letter, colour] = mark_of(mark->second);
        label.child(gui::div()
                        .id(fmt::format("git-mark-{}", node.id))
                        .flex_none()
                        .text_xs()
                        .text_color(kit::color(app, colour))
                        .child(std::string(letter)));
    } else if (folder && m_changed_folders.contains(node.id)) {
        label.child(gui::div().flex_none().size(gui::px(6)).rounded_full().bg(kit::color(app, "warning.background")));
    }
    // A right click makes the entry the selection, unless it is in it already, and
    // offers the tree's entry commands for it.
    return kit::context_menu(
        "context-menu-" + node.id, std::move(label),
        [state = m_state.downgrade(), id = node.id, folder, compare = m_compare, can_paste = can_paste()](
            kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& cx) {
            (void)state.update(cx.app(), [&](kit::TreeState& s, runtime::Context<kit::TreeState>& tcx) {
                if (s.selected_ids().contains(id)) return;
                // The row may have gone between the drawing and the click, and then the selection
                // stays as it is. The menu's commands act on the selection, so this has to come
                // before one of them is chosen.
                if (auto at = s.row_of(id)) s.select(*at);
                tcx.notify();
            });
            menu = entry_menu(std::move(menu), folder, can_paste);
            // Unlike the other entries this one calls back with the row's own id, so it concerns
            // the clicked row alone even when several are selected.
            if (compare)
                menu.separator().item({.label = "Compare with Last Commit",
                                       .id = "entry-compare",
                                       .on_click = [compare, id](gui::Window& w, App& app) { compare(id, w, app); }});
            return menu;
        },
        window, app);
}

// The items carry the same actions as the keys and hold no paths. Handlers on the panel carry them
// out for the current selection, so a command does the same from the menu and from the keyboard.
kit::PopupMenu FileTree::entry_menu(kit::PopupMenu menu, bool folder, bool can_paste) {
    if (!folder) menu.item({.label = "Open", .id = "entry-open", .action = gui::AnyAction(files::OpenSelected{})});
    return std::move(menu)
        .item({.label = "New File…", .id = "entry-new-file", .action = gui::AnyAction(files::NewFile{})})
        .item({.label = "New Folder…", .id = "entry-new-folder", .action = gui::AnyAction(files::NewFolder{})})
        .separator()
        .item({.label = "Rename…", .id = "entry-rename", .action = gui::AnyAction(files::RenameEntry{})})
        .item({.label = "Cut", .id = "entry-cut", .action = gui::AnyAction(files::CutEntry{})})
        .item({.label = "Copy", .id = "entry-copy", .action = gui::AnyAction(files::CopyEntry{})})
        .item({.label = "Paste",
               .id = "entry-paste",
               .disabled = !can_paste,
               .action = gui::AnyAction(files::PasteEntry{})})
        .item({.label = "Duplicate", .id = "entry-duplicate", .action = gui::AnyAction(files::DuplicateEntry{})})
        .item({.label = "Move to Trash", .id = "entry-trash", .action = gui::AnyAction(files::TrashEntry{})})
        .separator()
        .item({.label = "Copy Path", .id = "entry-copy-path", .action = gui::AnyAction(files::CopyEntryPath{})})
        .item({.label = "Copy Relative Path",
               .id = "entry-copy-relative-path",
               .action = gui::AnyAction(files::CopyRelativePath{})})
        .item({.label = "Show in File Manager", .id = "entry-reveal", .action = gui::AnyAction(files::RevealEntry{})});
}

// Builds the kit tree and puts around it a panel with the handlers for the file commands. The
// callbacks made here hold the tree weakly or copy what they need, so a drawn element does not
// keep the tree alive.
gui::Element FileTree::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    auto weak = cx.weak_entity();
    // Wraps a function of the tree as an action handler: the action's value is ignored, and the
    // function runs only if the tree still exists. It takes any action type, so one wrapper serves
    // all the handlers below.
    auto with = [weak](auto fn) {
        return [weak, fn](const auto&, gui::Window& w, App& app) {
            weak.update_if_live(app, [&](FileTree& t, Cx& cx) { fn(t, w, cx); });
        };
    };
    gui::Element tree = kit::TreeView{
        .id = "file-tree",
        .state = m_state,
        .focus = m_focus,
        .render_label = [weak](const kit::TreeRow& row, gui::Window& w, App& app) -> gui::Element {
            // A row may be asked for after the tree has gone; an empty element stands in for it.
            auto entity = weak.upgrade();
            if (!entity) return gui::div();
            return entity.read(app).row_label(row, w, app);
        },
        .on_open =
            [open = m_open](const std::string& id, gui::Window& w, App& app) {
                if (open) open(id, w, app);
            }}.render(window, cx.app());
    // The entry keys sit around the kit tree, which keeps its own context for the arrows.
    gui::Element panel = gui::div()
                             .id("file-tree-panel")
                             .flex_col()
                             .size_full()
                             .bg(kit::color(app, "background"))
                             .text_color(kit::color(app, "foreground"))
                             .key_context(file_tree_key_context);
    panel
        .on_action<files::OpenSelected>(with([](FileTree& t, gui::Window& w, Cx& cx) { t.open_selected(w, cx.app()); }))
        .on_action<files::NewFile>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.ask_name(NameAsk::NewFile, w, cx); }))
        .on_action<files::NewFolder>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.ask_name(NameAsk::NewFolder, w, cx); }))
        .on_action<files::RenameEntry>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.ask_name(NameAsk::Rename, w, cx); }))
        .on_action<files::TrashEntry>(with([](FileTree& t, gui::Window& w, Cx& cx) { t.trash_selected(w, cx); }))
        .on_action<files::CopyEntry>(
            with([](FileTree& t, gui::Window&, Cx& cx) { t.pick_selected(files::Transfer::Copy, cx); }))
        .on_action<files::CutEntry>(
            with([](FileTree& t, gui::Window&, Cx& cx) { t.pick_selected(files::Transfer::Move, cx); }))
        .on_action<files::PasteEntry>(with([](FileTree& t, gui::Window& w, Cx& cx) { t.paste(w, cx); }))
        .on_action<files::DuplicateEntry>(
            with([](FileTree& t, gui::Window& w, Cx& cx) { t.duplicate_selected(w, cx); }))
        .on_action<files::RevealEntry>(with([](FileTree& t, gui::Window&, Cx& cx) {
            // Acts on the first selected entry only. Without a selection, or without a real path
            // for it, nothing happens.
            auto ids = t.selected(cx.app());
            if (!ids.empty())
                if (auto p = t.path_of(ids.front())) ui::reveal_path(cx.app(), *p);
        }))
        .on_action<files::CopyEntryPath>(with([](FileTree& t, gui::Window&, Cx& cx) {
            auto ids = t.selected(cx.app());
            if (!ids.empty())
                if (auto p = t.path_of(ids.front())) ui::copy_with_notice(cx.app(), store::path_text(*p), "the path");
        }))
        .on_action<files::CopyRelativePath>(with([](FileTree& t, gui::Window&, Cx& cx) {
            // The id is the display path already, so it is copied as it is. In a workspace with
            // several folders it therefore begins with the folder's name.
            auto ids = t.selected(cx.app());
            if (!ids.empty()) ui::copy_with_notice(cx.app(), ids.front(), "the path");
        }));
    return std::move(panel).child(std::move(tree));
}

// The face of the tree for the rest of the screen: it holds the entity and passes each call on as
// an update of it, so callers need not know the tree's type.
class TreePage final : public FileTreePage {
public:
    explicit TreePage(Entity<FileTree> tree) : m_tree(std::move(tree)) {}
    // Nothing to do: the watchers and listings go on while the page is hidden, so it is current
    // when it is shown again.
    void set_visibility(PageVisibility, App&) override {}
    gui::AnyView view() const override { return gui::AnyView(m_tree); }
    void show_git_marks(GitMarks marks, App& app) override {
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.show_git_marks(std::move(marks), cx); });
    }
    void reveal(const std::string& display_path, App& app) override {
        m_tree.update(app, [&](FileTree& t, FileTree::Cx& cx) { t.reveal(display_path, cx); });
    }

private:
    Entity<FileTree> m_tree;
};

}  // namespace

// Enter is bound in the kit tree's own context and the other keys in that of the panel around it.
// The handlers for all of them sit on the panel in render. New file and new folder have no key in
// this list and are offered by the row menu.
std::vector<gui::KeyBinding> file_tree_key_bindings() {
    return {
        key("enter", gui::AnyAction(files::OpenSelected{}), kit::tree_key_context),
        key("f2", gui::AnyAction(files::RenameEntry{}), file_tree_key_context),
        key("delete", gui::AnyAction(files::TrashEntry{}), file_tree_key_context),
        key("ctrl-d", gui::AnyAction(files::DuplicateEntry{}), file_tree_key_context),
        key("ctrl-c", gui::AnyAction(files::CopyEntry{}), file_tree_key_context),
        key("ctrl-x", gui::AnyAction(files::CutEntry{}), file_tree_key_context),
        key("ctrl-v", gui::AnyAction(files::PasteEntry{}), file_tree_key_context),
        key("alt-ctrl-r", gui::AnyAction(files::RevealEntry{}), file_tree_key_context),
        key("alt-ctrl-c", gui::AnyAction(files::CopyEntryPath{}), file_tree_key_context),
        key("alt-shift-ctrl-c", gui::AnyAction(files::CopyRelativePath{}), file_tree_key_context),
    };
}

// Wraps a new tree as a page. The lambda moves out of this function's parameters through
// references, so it has to run once and before new_entity returns. Both callbacks may be empty,
// and the tree checks them where it uses them.
std::shared_ptr<FileTreePage> make_file_tree_page(std::vector<files::WorkspaceRoot> roots, OpenInFiles open, App& app,
                                                  OpenInFiles compare) {
    auto tree = app.new_entity<FileTree>(
        [&](FileTree::Cx& cx) { return FileTree(cx, std::move(roots), std::move(open), std::move(compare)); });
    return std::make_shared<TreePage>(std::move(tree));
}

}  // namespace workspace
