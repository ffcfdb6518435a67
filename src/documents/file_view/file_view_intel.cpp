// The document's code intelligence: the outline from the server or the
// symbol patterns, the references from the server or a whole-word search of
// its folder, and the rename through the server.

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "base/text.h"
#include "code_intel/code_intel.h"
#include "documents/file_view/file_view.h"
#include "documents/lone_file_folder.h"
#include "editor/operations.h"
#include "kit/dialog.h"
#include "kit/notification.h"
#include "platform/path_facts.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "theme/preferences.h"

namespace documents {

namespace fs = std::filesystem;
using runtime::App;
using Cx = FileView::Cx;

namespace {

void notify(const std::weak_ptr<gui::Window*>& shown, gui::NotificationKind kind, std::string message) {
    if (auto window = shown.lock(); window && *window)
        kit::notify(**window, kit::Notification{.message = std::move(message), .kind = kind});
}

// A rename's progress and its outcome are one notice, the outcome replacing
// the progress.
void notify_rename(const std::weak_ptr<gui::Window*>& shown, gui::NotificationKind kind, std::string message,
                   std::optional<runtime::Duration> hide = std::chrono::seconds(5)) {
    if (auto window = shown.lock(); window && *window)
        kit::notify(**window,
                    kit::Notification{
                        .id = "notification-rename", .message = std::move(message), .kind = kind, .auto_hide = hide});
}

// Asks for the new name, the current one given; a blank or unchanged name
// renames nothing.
void show_rename_prompt(gui::Window& window, runtime::WeakEntity<FileView> document, TextDocumentPosition position,
                        std::string current) {
    kit::prompt(window, kit::Prompt{.id = "rename",
                                    .title = "Rename symbol",
                                    .text = current,
                                    .confirm_label = "Rename",
                                    .width = gui::rem(26.25f),
                                    .on_confirm = [document = std::move(document), position = std::move(position),
                                                   current](std::string typed, gui::Window&, App& app) {
                                        std::string name(base::trim_unicode_space(typed));
                                        if (name.empty() || name == current) return;
                                        (void)document.update(app, [&](FileView& v, Cx& cx) {
                                            v.rename_to(std::move(name), position, cx);
                                        });
                                    }});
}

// The root a rename's edits stay beneath: the document's home, or for the
// user's own file the workspace that holds it, else the file's own folder.
base::Result<platform::Root> rename_root(const DocumentHome& home, const fs::path& path) {
    if (std::holds_alternative<platform::Unconfined>(home)) {
        if (std::optional<platform::Root> held = platform::Root::held_holding(path)) return *held;
        return open_lone_file_folder(path.parent_path());
    }
    base::Result<Within> within = open_home(home);
    if (!within) return std::unexpected(std::move(within).error());
    return std::get<platform::Root>(std::move(*within));
}

}  // namespace

std::vector<ReferenceEntry> search_word(const fs::path& root, std::string_view name) {
    std::vector<ReferenceEntry> found = code_intel::search_references(root, name).places;
    for (ReferenceEntry& entry : found) entry.text = std::string(base::trim_unicode_space(entry.text));
    return found;
}

std::vector<OutlineEntry> FileView::pattern_outline(const App& app) const {
    return code_intel::outline_from_text(m_relative_path, m_editor.read(app).text().to_string());
}

void FileView::close_editor_popovers(Cx& cx) {
    m_editor.update(cx.app(),
                    [](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) { e.close_popovers(ecx); });
}

void FileView::show_outline(Cx& cx) {
    if (!m_navigate) return;
    // The list's dialog takes the user's eyes: a hover card would sit over it.
    close_editor_popovers(cx);
    // One code-intelligence request at a time: a newer one cancels the older.
    m_lsp_task = {};
    auto shown = m_window.lock();
    if (!shown || !*shown) return;
    // The start installs the lists; the wiring test asks them.
    const auto* lists = cx.app().try_global<CodeLists>();
    if (!lists || !lists->show_outline) return;
    std::vector<OutlineEntry> own = pattern_outline(cx.app());
    if (!lists->server_outline) {
        lists->show_outline(**shown, m_path, std::move(own), m_navigate, cx.app());
        return;
    }
    auto asking = lists->server_outline(cx.app(), m_root, m_path);
    m_lsp_task = cx.spawn([asking = std::move(asking), own = std::move(own), path = m_path, navigate = m_navigate,
                           shown = m_window](runtime::WeakEntity<FileView>, App& app) mutable -> runtime::Task<void> {
        std::optional<std::vector<OutlineEntry>> served = co_await std::move(asking);
        auto window = shown.lock();
        const auto* lists = app.try_global<CodeLists>();
        if (!window || !*window || !lists || !lists->show_outline) co_return;
        lists->show_outline(**window, path, served && !served->empty() ? std::move(*served) : std::move(own), navigate,
                            app);
    });
}

void FileView::find_references(Cx& cx) {
    if (!m_navigate) return;
    close_editor_popovers(cx);
    const editor::CodeEditor& e = m_editor.read(cx.app());
    const std::size_t head = e.buffer().selections().primary().head;
    const std::size_t row = e.text().line_of(head);
    auto word = code_intel::word_at(e.text().line_text(row), head - e.text().line_start(row));
    if (!word) {
        notify(m_window, gui::NotificationKind::Warning, "No name under the cursor.");
        return;
    }
    const auto* lists = cx.app().try_global<CodeLists>();
    std::optional<runtime::Task<std::optional<std::vector<ReferenceEntry>>>> asking;
    if (lists && lists->server_references)
        asking = lists->server_references(cx.app(), m_root, m_path, position_of(m_path, e.text(), head));
    m_lsp_task =
        cx.spawn([root = m_root, name = word->name, navigate = m_navigate, shown = m_window,
                  asking = std::move(asking)](runtime::WeakEntity<FileView>, App& app) mutable -> runtime::Task<void> {
            std::vector<ReferenceEntry> entries;
            if (asking) {
                std::optional<std::vector<ReferenceEntry>> served = co_await std::move(*asking);
                if (served) entries = std::move(*served);
            }
            if (entries.empty()) {
                // A drive mounted inside the workspace is read on its own
                // thread; held, the places found on this computer are listed.
                const remote::WalkWait wait =
                    remote::drive_of(root) ? remote::WalkWait::Answer : remote::WalkWait::Deadline;
                auto job = remote::walk_handing_over(
                    app, {root}, [root, name] { return search_word(root, name); }, wait);
                remote::Walked<std::vector<ReferenceEntry>> walked = co_await std::move(job);
                if (walked.found) entries = std::move(*walked.found);
                if (walked.unanswered) notify(shown, gui::NotificationKind::Error, walked.unanswered->message());
            }
            auto window = shown.lock();
            if (!window || !*window) co_return;
            const auto* lists = app.try_global<CodeLists>();
            if (!lists || !lists->show_references) co_return;
            std::string title = fmt::format("References to {} ({})", name, entries.size());
            lists->show_references(**window, std::move(title), std::move(entries), navigate, app);
        });
}

void FileView::rename_symbol(Cx& cx) {
    const auto* lists = cx.app().try_global<CodeLists>();
    if (!lists || !lists->server_rename) {
        notify(m_window, gui::NotificationKind::Error, no_language_server().with_causes());
        return;
    }
    if (!shows_text()) return;
    auto shown = m_window.lock();
    if (!shown || !*shown) return;
    const editor::CodeEditor& e = m_editor.read(cx.app());
    const std::size_t head = e.buffer().selections().primary().head;
    const std::size_t row = e.text().line_of(head);
    const auto word = code_intel::word_at(e.text().line_text(row), head - e.text().line_start(row));
    std::string current = word ? word->name : std::string();
    TextDocumentPosition position = position_of(m_path, e.text(), head);
    close_editor_popovers(cx);
    show_rename_prompt(**shown, cx.weak_entity(), std::move(position), std::move(current));
}

void FileView::rename_to(std::string new_name, TextDocumentPosition position, Cx& cx) {
    if (m_rename_task.is_pending()) {
        notify(m_window, gui::NotificationKind::Warning,
               "A rename is still under way here; rename again once it ends.");
        return;
    }
    const auto* lists = cx.app().try_global<CodeLists>();
    if (!lists || !lists->server_rename) {
        notify(m_window, gui::NotificationKind::Error, no_language_server().with_causes());
        return;
    }
    if (new_name.empty()) {
        rename_symbol(cx);
        return;
    }
    if (!shows_text()) return;
    // The text the edit is computed from, and compared with at the end: the
    // server is given it first, so that its positions are this text's, and
    // anything typed after it shows as a difference.
    auto snapshot = std::make_shared<const std::string>(m_editor.read(cx.app()).text().to_string());
    if (m_language_servers && m_language_servers->is_open(m_path)) m_language_servers->did_change(m_path, *snapshot);
    auto asking = lists->server_rename(cx.app(), m_root, m_path, position, std::move(new_name));
    m_rename_task = cx.spawn([asking = std::move(asking), path = m_path, home = m_home, kept = m_kept, shown = m_window,
                              snapshot](runtime::WeakEntity<FileView> self, App& app) mutable -> runtime::Task<void> {
        RenameAnswer answer = co_await std::move(asking);
        if (!answer) {
            notify_rename(shown, gui::NotificationKind::Error, answer.error().with_causes());
            co_return;
        }
        if (!*answer) {
            notify_rename(shown, gui::NotificationKind::Warning, std::string(nothing_to_rename_message));
            co_return;
        }
        // Every file's new text is made in memory first; another file's
        // unsaved work, kept aside, would be overwritten, so it refuses.
        auto planning = app.background().spawn(
            [edits = std::move(**answer), path, snapshot, kept, home]() -> base::Result<editing::RenamePlan> {
                // A file the document holds no root for reaches as far as the
                // workspace holding it, else its own folder, which is the
                // user's: a root below a workspace is never made from the
                // path the rename writes.
                const platform::Root within = QM_TRY(rename_root(home, path));
                return editing::plan_rename(
                    edits, path, *snapshot,
                    [&kept](const fs::path& other) {
                        return kept && platform::path_facts(kept->file_for(other)).has_value();
                    },
                    within);
            });
        base::Result<editing::RenamePlan> plan = co_await std::move(planning);
        if (!plan) {
            notify_rename(shown, gui::NotificationKind::Error, plan.error().with_causes());
            co_return;
        }
        // The tab takes its new text before any file is written, checked
        // against the text the server was given: typed into since, nothing
        // is renamed anywhere; typed into from now on, the rename is whole.
        std::optional<std::string> renamed_tab = plan->current_new_text;
        bool went_on = false;
        (void)self.update(app, [&](FileView& v, Cx& cx) {
            const editor::Rope& now = v.m_editor.read(cx.app()).text();
            if (now.size() != snapshot->size() || now.to_string() != *snapshot) {
                notify_rename(shown, gui::NotificationKind::Warning,
                              fmt::format("{} changed while the server worked on the rename, so nothing was renamed; "
                                          "rename again.",
                                          v.identifying_path()));
                return;
            }
            if (renamed_tab) v.set_text(*renamed_tab, cx);
            went_on = true;
        });
        if (!went_on) co_return;
        const std::size_t total = plan->file_count;
        auto written = std::make_shared<std::atomic<std::size_t>>(0);
        auto writing = app.background().spawn([plan = std::move(*plan), written] {
            return editing::write_rename(plan, [&written](std::size_t n) { written->store(n); });
        });
        // Owned here: it ends with the writes.
        // The second counts from now, not from the task's first turn.
        runtime::Task<void> first_second = app.timer(rename_progress_after);
        runtime::Task<void> progress = app.spawn(
            [shown, written, total, first_second = std::move(first_second)](App& app) mutable -> runtime::Task<void> {
                co_await std::move(first_second);
                for (;;) {
                    notify_rename(shown, gui::NotificationKind::Info,
                                  fmt::format("Renaming in {} files: {} written\u2026", total, written->load()),
                                  std::nullopt);
                    co_await app.timer(std::chrono::milliseconds(250));
                }
            });
        base::Result<editing::RenameOutcome> outcome = co_await std::move(writing);
        progress = {};
        (void)self.update(
            app, [&](FileView& v, Cx& cx) { v.finish_rename(std::move(outcome), *snapshot, renamed_tab, cx); });
    });
}

void FileView::finish_rename(base::Result<editing::RenameOutcome> outcome, std::string_view snapshot,
                             const std::optional<std::string>& renamed_tab, Cx& cx) {
    if (!outcome) {
        std::string message = outcome.error().with_causes();
        // The tab goes back with the other files, unless it was typed into
        // since it took the new name.
        if (renamed_tab) {
            if (m_editor.read(cx.app()).text().equals(*renamed_tab)) {
                set_text(snapshot, cx);
            } else {
                message += fmt::format(" {} keeps the new name, as it was typed into since.", identifying_path());
            }
        }
        notify_rename(m_window, gui::NotificationKind::Error, std::move(message));
        return;
    }
    // The servers read the rewritten files again, or keep seeing the old names.
    if (m_language_servers && !outcome->written.empty()) m_language_servers->files_changed(outcome->written);
    notify_rename(m_window, gui::NotificationKind::Success,
                  fmt::format("Renamed in {} file{}", outcome->file_count, outcome->file_count == 1 ? "" : "s"));
    cx.notify();
}

void FileView::apply_editor_preferences(Cx& cx) {
    const theme::EditorPreferences preferences = theme::preferences(cx.app()).editor;
    m_editor.update(cx.app(), [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        editor::apply_preferences(e, preferences, ecx);
    });
    refresh_folds(cx);
}

}  // namespace documents
