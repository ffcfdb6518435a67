#include "documents/file_view/file_view.h"

#include <chrono>
#include <ctime>
#include <sstream>
#include <tuple>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/error_text.h"
#include "base/log.h"
#include "code_intel/code_index.h"
#include "editing/fold_ranges.h"
#include "editor/operations.h"
#include "git/file_queries.h"
#include "kit/notification.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "remote/drive_looks.h"
#include "remote/drive_silence.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/landed_drive.h"
#include "runtime/thread_lane.h"
#include "theme/preferences.h"

namespace documents {

namespace fs = std::filesystem;
using runtime::App;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;
using Cx = FileView::Cx;

namespace {

bool inside(const fs::path& path, const fs::path& root) { return platform::lexically_holds(root, path); }

std::string relative_text(const fs::path& path, const fs::path& root) {
    if (auto below = platform::lexically_below(root, path)) return below->empty() ? "." : below->generic_string();
    return path.filename().string();
}

// The editor's language token: the file name's extension, or the whole name
// when it has none, so that "Makefile" can choose a grammar of its own.
std::string language_token_of(const fs::path& path) {
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(dot + 1);
}

struct LoadResult {
    LoadOutcome outcome;
    std::optional<KeptCopy> kept;
};

// "Restored unsaved changes", or for a copy a later keep could not replace
// "Restored an older copy (kept 14:32, 03 Jun); later changes were lost".
std::string restored_label(const KeptCopy& copy) {
    if (!copy.older) return "Restored unsaved changes";
    const std::time_t at = std::chrono::system_clock::to_time_t(copy.kept_at);
    std::tm local{};
    ::localtime_r(&at, &local);
    return fmt::format("Restored an older copy (kept {:%H:%M, %d %b}); later changes were lost", local);
}

// Lines as read from disk for the blame gutter: split at line feeds, a
// carriage return before one dropped, no empty line after a final one.
std::vector<std::string> disk_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string_view line : split_lines(text)) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return lines;
}

std::vector<editor::ChangeMark> editor_marks(const std::vector<LineMark>& marks) {
    std::vector<editor::ChangeMark> out;
    out.reserve(marks.size());
    for (const LineMark& mark : marks) {
        auto kind = mark.kind == LineMarkKind::Added      ? editor::ChangeMarkKind::Added
                    : mark.kind == LineMarkKind::Modified ? editor::ChangeMarkKind::Modified
                                                          : editor::ChangeMarkKind::Deleted;
        out.push_back(editor::ChangeMark{.line = mark.line, .kind = kind});
    }
    return out;
}

// Where line `line` (from 0) starts in `text`; the last line's start when the
// text has fewer lines.
std::size_t start_of_line(std::string_view text, std::size_t line) {
    std::size_t start = 0;
    for (; line > 0; --line) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return start;
}

}  // namespace

std::string moved_notice(const fs::path& place, const fs::path& root) {
    const bool inside_root = !root.empty() && platform::lexically_holds(root, place);
    const std::string_view where = root.empty()  ? "to another folder"
                                   : inside_root ? "elsewhere in the workspace"
                                                 : "outside the workspace";
    return fmt::format(
        "The file is no longer where it was opened from: saving now writes {}. Save again to write there, or close "
        "without saving.",
        where);
}

std::string moved_details(const fs::path& place) { return "Saving now writes " + place.string() + "."; }

std::string shared_file_details(const fs::path& path) {
    return "No temporary file can be made beside " + path.string() +
           ", and the file has other names: writing it in place changes the file under each of them, wherever they "
           "are.";
}

FileView::FileView(Cx& cx, DocumentOptions options)
    : m_path(std::move(options.path)),
      m_home(std::move(options.home)),
      m_root(home_folder(m_home)),
      m_relative_path(relative_text(m_path, m_root)),
      m_display_path(std::move(options.display_path)),
      m_preview_kind(preview::kind_for_path(m_path.string())),
      m_ask_enabled(inside(m_path, m_root)),
      m_workspace_requests(options.workspace_requests),
      m_navigate(std::move(options.navigate)),
      m_kept(options.kept ? std::move(options.kept) : std::make_shared<const KeptCopies>(KeptCopies::in_data_folder())),
      m_language_servers(std::move(options.language_servers)),
      m_view_mode(preview::remembered_view_mode(m_preview_kind)),
      m_find_program(std::move(options.find_program)),
      m_store(std::move(options.store)) {
    App& app = cx.app();
    m_editor = app.new_entity<editor::CodeEditor>(
        [](runtime::Context<editor::CodeEditor>& ecx) { return editor::CodeEditor(ecx); });
    const std::string language = language_token_of(m_path);
    // Changes are taken up after the update that made them, so that a
    // document changing its own editor is not entered twice.
    m_editor_changes = m_editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        if (!language.empty()) e.set_language(language, ecx);
        // At the program's end what is still held goes newest first, so the
        // editor can go before its document: the work typed within the pause
        // is kept by whichever of the two goes first.
        ecx.on_release([weak = cx.weak_entity()](editor::CodeEditor& editor, App& app) {
            weak.update_if_live(app, [&](FileView& v, Cx&) {
                v.keep_at_release(editor.text().to_string());
                v.m_editor_released = true;
            });
        });
        return e.buffer().on_change([weak = cx.weak_entity(), app = &app](const editor::Change&) {
            app->defer(
                [weak](App& app) { weak.update_if_live(app, [](FileView& v, Cx& cx) { v.on_editor_change(cx); }); });
        });
    });
    m_editor_observed = cx.observe(m_editor, [](FileView& v, Cx& cx) { v.track_jump(cx); });
    m_definitions = cx.subscribe<editor::DefinitionRequested>(
        m_editor, [](FileView& v, const editor::DefinitionRequested& asked, Cx& cx) {
            // The first place, as the editor takes the first in this document.
            if (!asked.locations.empty()) v.open_other_file(asked.locations.front(), cx);
        });
    m_rename_requests = cx.subscribe<editor::RenameRequested>(
        m_editor, [](FileView& v, const editor::RenameRequested&, Cx& cx) { v.rename_symbol(cx); });
    // A definition, hover or completion its server did not answer in time.
    m_failed_requests =
        cx.subscribe<editor::RequestFailed>(m_editor, [](FileView& v, const editor::RequestFailed& failed, Cx&) {
            if (auto window = v.m_window.lock(); window && *window)
                kit::notify(**window, kit::Notification{.id = "notification-language-request",
                                                        .message = failed.message,
                                                        .kind = gui::NotificationKind::Warning});
        });
    m_preferences = app.observe_global<theme::Preferences>([weak = cx.weak_entity()](App& app) {
        weak.update_if_live(app, [](FileView& v, Cx& cx) { v.apply_editor_preferences(cx); });
    });
    apply_editor_preferences(cx);
    register_open(cx);
    // Work typed less than the pause before the document goes is kept now.
    cx.on_release([](FileView& v, App& app) {
        if (v.m_unsaved && v.shows_text() && !v.m_editor_released)
            v.keep_at_release(v.m_editor.read(app).text().to_string());
    });
    reload(cx);
}

void FileView::keep_at_release(const std::string& text) const {
    if (!m_unsaved || !shows_text()) return;
    // The program's end: the lane may be gone, and the quit handed this
    // text over already where it had no copy.
    if (auto kept = m_kept->keep(m_path, text); !kept)
        QM_WARN("keeping unsaved changes failed: {}", kept.error().with_causes());
}

// ----- Loading

void FileView::reload(Cx& cx) {
    if (std::holds_alternative<content::Preview>(m_content) || std::holds_alternative<content::LargeFile>(m_content)) {
        // Neither turns back into text; their views read the file themselves,
        // the large-file viewer counting on from where it stopped.
        if (m_file_preview && std::holds_alternative<content::Preview>(m_content))
            m_file_preview->update(cx.app(), [](FilePreview& v, FilePreview::Cx& fcx) { v.reload(fcx); });
        if (m_large && std::holds_alternative<content::LargeFile>(m_content))
            m_large->update(cx.app(), [](LargeFileView& v, LargeFileView::Cx& lcx) { v.reopen(lcx); });
        cx.notify();
        return;
    }
    if (m_preview_kind.is_binary_format()) {
        m_content = content::Preview{m_preview_kind};
        show_file_preview(m_preview_kind, cx);
        cx.notify();
        return;
    }
    m_blame.reset();
    if (m_blame_shown) load_blame(cx);
    watch_for_silence(cx);
    m_load_task =
        cx.spawn([path = m_path, kept = m_kept, home = m_home](WeakEntity<FileView> weak, App& app) -> Task<void> {
            // A file on a network drive is read on the drive's own thread.
            auto job = remote::look_at(app, path, [path, kept, home] {
                LoadResult result{.outcome = load_file(path), .kept = std::nullopt};
                if (auto* text = std::get_if<load::Text>(&result.outcome)) {
                    // A folder that does not open leaves the place to the
                    // first save, which says why it cannot write.
                    if (base::Result<Within> within = open_home(home)) text->place = place_of(path, *within);
                    std::optional<KeptCopy> copy = kept->read_copy(path);
                    if (!copy || copy->text == text->text) {
                        kept->discard(path);
                    } else {
                        result.kept = std::move(copy);
                    }
                }
                return result;
            });
            LoadResult result = co_await std::move(job);
            weak.update_if_live(
                app, [&](FileView& v, Cx& cx) { v.apply_load(std::move(result.outcome), std::move(result.kept), cx); });
        });
}

// A read on a drive that does not answer waits on the drive's own thread;
// the tab says so by the drive's deadline rather than stay blank.
void FileView::watch_for_silence(Cx& cx) {
    m_unanswered.reset();
    m_unanswered_task = {};
    auto landed = remote::landed_drive(m_path);
    if (!landed) return;
    m_unanswered_task =
        cx.spawn([drive = std::move(landed->drive), path = m_path](WeakEntity<FileView> weak, App& app) -> Task<void> {
            auto limit = remote::drive_silence_at(app, path);
            co_await std::move(limit);
            weak.update_if_live(app, [&](FileView& v, Cx& vcx) {
                if (!std::holds_alternative<content::Loading>(v.m_content)) return;
                v.m_unanswered = remote::unanswered_state(drive).sentence;
                vcx.notify();
            });
        });
}

void FileView::show_file_preview(preview::PreviewKind kind, Cx& cx) {
    if (m_file_preview)
        m_file_preview->update(cx.app(), [](FilePreview& v, FilePreview::Cx& fcx) { v.reload(fcx); });
    else {
        m_file_preview =
            cx.app().new_entity<FilePreview>([&](FilePreview::Cx& fcx) { return FilePreview(fcx, kind, m_path); });
        m_file_preview_opened = cx.observe(*m_file_preview, [](FileView&, Cx& fcx) { fcx.notify(); });
    }
}

bool FileView::opened(const App& app) const {
    if (std::holds_alternative<content::Loading>(m_content)) return false;
    if (std::holds_alternative<content::Preview>(m_content))
        return m_file_preview && m_file_preview->read(app).opened(app);
    return true;
}

void FileView::note_drawn(Cx& cx) {
    if (m_drawn || !opened(cx.app())) return;
    // A rendering that reads the text in the background lays out what may
    // hold the window (a table's cells) only in a later frame.
    if (shows_rendering() && m_text_preview && m_text_preview->read(cx.app()).laying_in(cx.app())) return;
    m_drawn = true;
    cx.notify();
}

void FileView::pause_media(Cx& cx) {
    if (m_file_preview) m_file_preview->update(cx.app(), [](FilePreview& v, FilePreview::Cx& fcx) { v.pause(fcx); });
}

void FileView::apply_load(LoadOutcome outcome, std::optional<KeptCopy> kept, Cx& cx) {
    App& app = cx.app();
    m_unanswered.reset();
    m_unanswered_task = {};
    if (std::holds_alternative<load::Binary>(outcome)) {
        m_content = content::Preview{preview::Kind::Other};
        show_file_preview(preview::Kind::Other, cx);
    } else if (const auto* large = std::get_if<load::TooLarge>(&outcome)) {
        m_content = content::LargeFile{large->size};
        // A reload of a file still too large counts on from where the
        // viewer's count stopped.
        if (m_large) {
            m_large->update(app, [](LargeFileView& v, LargeFileView::Cx& lcx) { v.reopen(lcx); });
        } else {
            m_large = app.new_entity<LargeFileView>([&](LargeFileView::Cx& lcx) { return LargeFileView(lcx, m_path); });
        }
    } else if (auto* failed = std::get_if<load::Unreadable>(&outcome)) {
        m_content = content::Failed{std::move(failed->message)};
    } else {
        auto& text = std::get<load::Text>(outcome);
        // The user's edits are never replaced by the disk; the next save
        // tells of the change.
        if (shows_text() && m_unsaved) return;
        m_disk_stamp = text.stamp;
        m_disk_place = text.place;
        m_read_only = text.lossy;
        m_bom = text.bom;
        sync_language(text.text, cx);
        m_saved_text = editor::Rope(text.text);
        const std::string& shown = kept ? kept->text : text.text;
        const bool was_text = shows_text();
        // Keys reach the editor while the text is read (the tab in front has
        // the focus): what they typed goes in where the cursor starts, as if
        // the text had been there.
        std::string typed;
        if (std::holds_alternative<content::Loading>(m_content)) typed = m_editor.read(app).text().to_string();
        m_editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
            e.buffer().set_read_only(false);
            if (!was_text || !e.text().equals(shown)) editor::show_loaded_text(e, shown, was_text, ecx);
            if (!typed.empty() && !m_read_only) {
                (void)e.buffer().replace_range(editor::Range{0, 0}, typed, editor::Range{typed.size(), typed.size()});
                e.take_changes(ecx);
                ecx.notify();
            }
            e.buffer().set_read_only(m_read_only);
        });
        if (!typed.empty() && m_read_only) m_save_notice = std::string(typed_while_loading_notice);
        m_content = content::Text{};
        m_restored = kept.has_value();
        m_restored_label = kept ? restored_label(*kept) : std::string();
        update_unsaved(cx);
        reload_staged_text(cx);
        update_rendered_view(cx);
        // A live code index of the folder reads what changed now, so that
        // the next symbol question finds it current; a folder nobody
        // indexes is not indexed for this.
        if (auto index = code_intel::CodeIndex::existing(m_root))
            cx.app().spawn(code_intel::warm_up(cx.app(), std::move(index))).detach();
        if (m_pending_line) {
            const std::uint32_t line = *m_pending_line;
            m_pending_line.reset();
            move_to_line(line, m_pending_column.value_or(0), app);
            m_pending_column.reset();
        }
    }
    cx.notify();
}

void FileView::check_disk(Cx& cx) {
    if (m_unsaved || !shows_text()) return;
    m_check_task =
        cx.spawn([path = m_path, remembered = m_disk_stamp](WeakEntity<FileView> weak, App& app) -> Task<void> {
            auto job = remote::look_at(app, path, [path] { return stamp_of(path); });
            std::optional<DiskStamp> now = co_await std::move(job);
            weak.update_if_live(app, [&](FileView& v, Cx& cx) {
                if (!now || v.m_unsaved) return;
                // A save that moved the stamp meanwhile is not a change on disk.
                const bool appeared = !remembered && !v.m_disk_stamp;
                const bool changed = remembered && *remembered != *now && v.m_disk_stamp == remembered;
                if (appeared || changed) v.reload(cx);
            });
        });
}

void FileView::disk_changed(Cx& cx) {
    if (!m_unsaved) reload(cx);
}

// ----- Edits and the unsaved state

void FileView::on_editor_change(Cx& cx) {
    // Typed before the text is in: it goes in with the text (`apply_load`),
    // and nothing is kept, saved or sent of it before then.
    if (std::holds_alternative<content::Loading>(m_content)) return;
    update_unsaved(cx);
    refresh_folds(cx);
    schedule_did_change(cx);
    schedule_rendering(cx);
    schedule_autosave(cx);
}

void FileView::update_unsaved(Cx& cx) {
    m_occurrence_search.reset();
    refresh_line_marks(cx);
    const editor::Rope& now = m_editor.read(cx.app()).text();
    // A length compare on most keystrokes; the bytes only when it is equal.
    const bool clean = now.size() == m_saved_text.size() && now == m_saved_text;
    if (clean) {
        m_unkept.reset();
        if (m_unsaved || m_keep_task.is_pending()) discard_copy(cx);
    } else {
        schedule_keep(cx);
    }
    if (m_unsaved == clean) {
        m_unsaved = !clean;
        cx.notify();
    }
}

void FileView::set_text(std::string_view text, Cx& cx) {
    if (!shows_text() || m_read_only) return;
    const bool source_hidden = m_view_mode == preview::ViewMode::Preview && m_preview_kind.is_text_format();
    m_editor.update(cx.app(), [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        if (e.text().equals(text)) return;
        const std::size_t end = e.text().size();
        const std::size_t line = e.text().line_of(e.buffer().selections().primary().head);
        // The cursor goes to its line's start in the new text, or wherever
        // the editor puts it while the user cannot see it.
        std::size_t cursor = std::min(e.buffer().selections().primary().head, text.size());
        if (!source_hidden) cursor = start_of_line(text, line);
        (void)e.buffer().replace_range(editor::Range{0, end}, text, editor::Range{cursor, cursor});
        e.take_changes(ecx);
        ecx.notify();
    });
    // The rest of the edit chain runs from the editor's change notice.
    update_rendered_view(cx);
}

// ----- Kept copies

namespace {

// Every open document, asked at a quit which of them hold work that no kept
// copy has.
struct OpenDocuments {
    std::vector<WeakEntity<FileView>> views;
};

template <class Pick>
std::vector<Entity<FileView>> open_documents_where(App& app, Pick pick) {
    std::vector<Entity<FileView>> out;
    if (!app.has_global<OpenDocuments>()) return out;
    for (const WeakEntity<FileView>& weak : app.global<OpenDocuments>().views)
        if (Entity<FileView> view = weak.upgrade(); view && pick(view.read(app))) out.push_back(view);
    return out;
}

// The one thread of every kept copy's write and let-go, in the order asked,
// so that a full or slow disk holds neither the window nor the shared
// workers; it goes with the application, and the quit waits (within the
// quit callbacks' time) for what was asked before it, so that no copy the
// user let go comes back at the next start.
struct KeptCopiesLane {
    std::shared_ptr<runtime::ThreadLane> lane;
    std::shared_ptr<runtime::Subscription> quit;
};

runtime::ThreadLane& kept_copies_lane(App& app) {
    if (!app.has_global<KeptCopiesLane>()) {
        auto lane = std::make_shared<runtime::ThreadLane>("kept-copies");
        auto quit = std::make_shared<runtime::Subscription>(app.on_quit([lane](App& a) {
            return runtime::spawn_on(
                *lane, a, [] {}, "the kept copies' writes before the quit");
        }));
        app.set_global(KeptCopiesLane{.lane = std::move(lane), .quit = std::move(quit)});
    }
    return *app.global<KeptCopiesLane>().lane;
}

// The test application's one thread stands for the lane.
template <class F>
auto on_kept_copies_lane(App& app, F job, const char* kind) {
    if (app.background().thread_count() == 0) return app.background().spawn(std::move(job));
    return runtime::spawn_on(kept_copies_lane(app), app, std::move(job), kind);
}

}  // namespace

void FileView::register_open(Cx& cx) {
    if (!cx.app().has_global<OpenDocuments>()) cx.app().set_global(OpenDocuments{});
    cx.app().update_global<OpenDocuments>([&](OpenDocuments& open) {
        std::erase_if(open.views, [](const WeakEntity<FileView>& weak) { return !weak.upgrade(); });
        open.views.push_back(cx.weak_entity());
    });
}

std::vector<Entity<FileView>> unkept_documents(App& app) {
    return open_documents_where(app, [](const FileView& v) { return v.unsaved() && v.unkept_reason(); });
}

std::vector<Entity<FileView>> uncopied_documents(App& app) {
    return open_documents_where(app, [&app](const FileView& v) { return v.uncopied(app); });
}

bool FileView::uncopied(const App& app) const {
    return m_unsaved && shows_text() && m_copied_version != m_editor.read(app).buffer().version();
}

void FileView::schedule_keep(Cx& cx) {
    m_keep_task = cx.spawn([](WeakEntity<FileView> weak, App& app) -> Task<void> {
        auto pause = app.timer(keep_pause);
        co_await std::move(pause);
        weak.update_if_live(app, [](FileView& v, Cx& cx) { v.keep_now(cx); });
    });
}

void FileView::keep_now(Cx& cx) {
    const editor::Buffer& buffer = m_editor.read(cx.app()).buffer();
    const std::uint64_t version = buffer.version();
    Task<base::Result<KeptAs>> job = on_kept_copies_lane(
        cx.app(),
        [kept = m_kept, path = m_path, ticket = m_kept->ticket(), text = buffer.text().to_string()] {
            return kept->keep(path, text, ticket);
        },
        "the keep of unsaved changes");
    // Every answer is noted, a later keep cancelling none: a refusal left
    // unnoted would have the document taken for kept.
    cx.spawn([job = std::move(job), version](WeakEntity<FileView> weak, App& app) mutable -> Task<void> {
          base::Result<KeptAs> kept = co_await std::move(job);
          weak.update_if_live(app, [&](FileView& v, Cx& cx) {
              v.note_kept(KeepAnswer{.version = version, .kept = std::move(kept)}, cx);
          });
      }).detach();
}

void FileView::note_kept(const KeepAnswer& answer, Cx& cx) {
    if (answer.version < m_answers_from) return;
    m_answers_from = answer.version;
    std::optional<std::string> reason = m_unkept;
    if (!answer.kept) {
        QM_WARN("keeping unsaved changes failed: {}", answer.kept.error().with_causes());
        // Said to the user when closing would lose the changes: the log has the chain.
        reason = base::innermost_cause_sentence(answer.kept.error());
        m_copied_version.reset();
    } else if (*answer.kept == KeptAs::Written) {
        m_copied_version = answer.version;
        // A copy of an older text leaves the mark to the keep of the text shown.
        if (answer.version == m_editor.read(cx.app()).buffer().version()) reason.reset();
    }
    if (reason == m_unkept) return;
    m_unkept = std::move(reason);
    cx.notify();
}

void FileView::discard_copy(Cx& cx) {
    m_keep_task = {};
    m_copied_version.reset();
    // The answers of keeps asked before say nothing now: a later keep is of
    // a later version, the text changing first.
    m_answers_from = m_editor.read(cx.app()).buffer().version() + 1;
    on_kept_copies_lane(
        cx.app(), [kept = m_kept, path = m_path, ticket = m_kept->ticket()] { kept->discard(path, ticket); },
        "the let-go of a kept copy")
        .detach();
}

void FileView::discard_unsaved(Cx& cx) {
    m_unsaved = false;
    m_restored = false;
    m_unkept.reset();
    discard_copy(cx);
    cx.notify();
}

void FileView::discard_restored(Cx& cx) {
    discard_copy(cx);
    m_restored = false;
    m_unsaved = false;
    m_unkept.reset();
    reload(cx);
    cx.notify();
}

// ----- Saving

std::optional<Task<bool>> FileView::save(bool explicit_save, Cx& cx) {
    if (!shows_text() || m_read_only) return std::nullopt;
    editor::Rope snapshot = m_editor.read(cx.app()).buffer().snapshot();
    auto [done, finished] = runtime::oneshot_channel<bool>();
    std::optional<runtime::Receiver<bool>> previous = std::move(m_last_save);
    m_last_save = std::move(finished);
    ++m_saves_in_flight;
    if (!m_save_lane) m_save_lane = std::make_shared<runtime::ThreadLane>("file-save");
    auto started = std::make_shared<std::atomic<bool>>(false);
    watch_save_start(started, cx);
    return cx.spawn([path = m_path, home = m_home, snapshot = std::move(snapshot), explicit_save,
                     done = std::move(done), previous = std::move(previous), lane = m_save_lane,
                     started](WeakEntity<FileView> weak, App& app) mutable -> Task<bool> {
        // Saves of one document write in the order they started.
        if (previous) {
            while (co_await previous->recv()) {
            }
        }
        auto facts = weak.update(app, [](FileView& v, Cx&) {
            return std::tuple(v.m_disk_stamp, v.m_bom, v.m_disk_place, v.m_shared_confirmed);
        });
        auto write = [path, home, snapshot, facts, explicit_save, started] {
            started->store(true);
            // Opened where the save runs: the folder may lie on a drive.
            base::Result<Within> within = open_home(home);
            if (!within) return SaveOutcome{save::Failed{within.error().message()}};
            return save_file(SaveRequest{.path = path,
                                         .within = std::move(*within),
                                         .text = snapshot,
                                         .bom = facts && std::get<1>(*facts),
                                         .stamp = facts ? std::get<0>(*facts) : std::nullopt,
                                         .explicit_save = explicit_save,
                                         .place = facts ? std::get<2>(*facts) : std::nullopt,
                                         .shared_confirmed = facts ? std::get<3>(*facts) : std::nullopt});
        };
        // A file on a drive is written after the drive's looks, on its own
        // thread; any other on this document's lane. The test application's
        // one thread stands for both.
        std::optional<Task<SaveOutcome>> job;
        if (remote::drive_of(path) || app.background().thread_count() == 0)
            job.emplace(remote::look_at(app, path, std::move(write)));
        else
            job.emplace(runtime::spawn_on(*lane, app, std::move(write), "the save of a file"));
        SaveOutcome outcome = co_await std::move(*job);
        auto saved = weak.update(app, [&](FileView& v, Cx& cx) {
            v.apply_save(outcome, snapshot, cx);
            return std::holds_alternative<save::Saved>(outcome);
        });
        done.send(true);
        co_return saved&&* saved;
    });
}

std::string save_not_started_notice(const fs::path& path) {
    if (auto landed = remote::landed_drive(path); landed && landed->declared)
        return fmt::format(
            "Not saved yet: the network drive {} does not answer. The save goes on once it does, and "
            "the text stays here until then.",
            landed->drive.host);
    else if (landed)
        return fmt::format(
            "Not saved yet: the drive mounted at {} does not answer. The save goes on once it does, "
            "and the text stays here until then.",
            landed->lane);
    return fmt::format(
        "Not saved yet: the save has not started within {} seconds, as the disk or an earlier save of "
        "this file does not answer. It goes on by itself, and the text stays here until it is written.",
        save_start_limit.count());
}

void FileView::watch_save_start(std::shared_ptr<const std::atomic<bool>> started, Cx& cx) {
    m_save_watch = cx.spawn([started = std::move(started)](WeakEntity<FileView> weak, App& app) -> Task<void> {
        auto limit = app.timer(save_start_limit);
        co_await std::move(limit);
        weak.update_if_live(app, [&](FileView& v, Cx& vcx) {
            if (started->load() || v.m_saves_in_flight == 0) return;
            v.m_save_notice = save_not_started_notice(v.m_path);
            vcx.notify();
        });
    });
}

void FileView::apply_save(SaveOutcome outcome, const editor::Rope& written, Cx& cx) {
    if (m_saves_in_flight > 0) --m_saves_in_flight;
    m_save_details.reset();
    if (const auto* changed = std::get_if<save::Changed>(&outcome)) {
        m_disk_stamp = changed->stamp;
        m_save_notice = std::string(changed_on_disk_notice);
    } else if (const auto* moved = std::get_if<save::Moved>(&outcome)) {
        // Asked as a change on disk is: the next save writes to the new place.
        m_disk_place = moved->place;
        m_disk_stamp = moved->stamp;
        m_save_notice = moved_notice(moved->place, m_root);
        m_save_details = moved_details(moved->place);
    } else if (const auto* shared = std::get_if<save::Shared>(&outcome)) {
        // Asked as a change on disk is: the next save writes this very file.
        m_shared_confirmed = shared->file;
        m_save_notice = std::string(shared_file_notice);
        m_save_details = shared_file_details(m_path);
    } else if (std::holds_alternative<save::Gone>(outcome)) {
        m_save_notice = std::string(gone_notice);
    } else if (const auto* failed = std::get_if<save::Failed>(&outcome)) {
        m_save_notice = "Could not save: " + failed->message;
    } else {
        m_disk_stamp = std::get<save::Saved>(outcome).stamp;
        m_saved_text = written;
        m_restored = false;
        m_save_notice.reset();
        update_unsaved(cx);
        if (m_language_servers) m_language_servers->did_save(m_path);
        m_blame.reset();
        if (m_blame_shown) load_blame(cx);
    }
    if (m_saves_in_flight == 0 && m_save_again) {
        m_save_again = false;
        autosave(cx);
    }
    cx.notify();
}

void FileView::schedule_autosave(Cx& cx) {
    if (theme::preferences(cx.app()).editor.auto_save != theme::AutoSave::AfterPause) {
        m_autosave_task = {};
        return;
    }
    m_autosave_task = cx.spawn([](WeakEntity<FileView> weak, App& app) -> Task<void> {
        auto pause = app.timer(autosave_pause);
        co_await std::move(pause);
        weak.update_if_live(app, [](FileView& v, Cx& cx) { v.autosave(cx); });
    });
}

void FileView::autosave(Cx& cx) {
    if (m_saves_in_flight != 0) {
        m_save_again = true;
        return;
    }
    if (theme::preferences(cx.app()).editor.auto_save == theme::AutoSave::Off) return;
    // A kept copy brought back is written only when the user saves it.
    if (!m_unsaved || m_restored || m_save_notice) return;
    if (auto task = save(false, cx)) task->detach();
}

void FileView::editor_blurred(Cx& cx) {
    if (theme::preferences(cx.app()).editor.auto_save == theme::AutoSave::OnFocusLoss) autosave(cx);
}

// ----- Git

void FileView::toggle_blame(Cx& cx) {
    m_blame_shown = !m_blame_shown;
    if (m_blame_shown && !m_blame) load_blame(cx);
    cx.notify();
}

void FileView::load_blame(Cx& cx) {
    m_blame_task = cx.spawn([root = m_root, relative = m_relative_path, path = m_path](WeakEntity<FileView> weak,
                                                                                       App& app) -> Task<void> {
        // git's run and the read both reach the drive a file may lie on.
        auto job = remote::look_at(app, path, [root, relative, path]() -> base::Result<FileBlame> {
            auto entries = git::blame_file(root, relative);
            if (!entries) return base::fail(std::move(entries).error());
            auto bytes = platform::read_named_file(path, text_limit);
            if (!bytes)
                return base::fail(
                    base::Error("The file could not be read after git's blame.").with_cause(std::move(bytes).error()));
            return FileBlame{.lines = disk_lines(*bytes), .entries = std::move(*entries)};
        });
        base::Result<FileBlame> loaded = co_await std::move(job);
        weak.update_if_live(app, [&](FileView& v, Cx& cx) {
            if (loaded) {
                v.m_blame = std::make_shared<const FileBlame>(std::move(*loaded));
                v.m_blame_notice.reset();
            } else {
                v.m_blame_notice = "No blame: " + loaded.error().with_causes();
                v.m_blame_shown = false;
            }
            cx.notify();
        });
    });
}

void FileView::reload_staged_text(Cx& cx) {
    m_staged_text_task =
        cx.spawn([root = m_root, relative = m_relative_path](WeakEntity<FileView> weak, App& app) -> Task<void> {
            auto job = remote::look_at(app, root, [root, relative]() -> std::shared_ptr<const std::string> {
                auto text = git::index_text(root, relative);
                if (!text) return nullptr;
                drop_byte_order_mark(*text);
                return std::make_shared<const std::string>(std::move(*text));
            });
            std::shared_ptr<const std::string> staged = co_await std::move(job);
            weak.update_if_live(app, [&](FileView& v, Cx& cx) {
                v.m_staged_text = std::move(staged);
                v.refresh_line_marks(cx);
            });
        });
}

void FileView::refresh_line_marks(Cx& cx) {
    if (!m_staged_text) {
        if (!m_line_marks->empty()) {
            m_line_marks = std::make_shared<const std::vector<LineMark>>();
            m_editor.update(cx.app(), [](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
                e.set_change_marks({}, ecx);
            });
            cx.notify();
        }
        return;
    }
    editor::Rope snapshot = m_editor.read(cx.app()).buffer().snapshot();
    if (snapshot.size() > text_limit) return;
    m_line_marks_task = cx.spawn(
        [snapshot = std::move(snapshot), staged = m_staged_text](WeakEntity<FileView> weak, App& app) -> Task<void> {
            auto pause = app.timer(marks_pause);
            co_await std::move(pause);
            auto job = app.background().spawn([snapshot, staged] {
                const auto deadline = std::chrono::steady_clock::now() + diff_deadline;
                const std::string text = snapshot.to_string();
                return documents::line_marks(diff_lines(*staged, text, deadline));
            });
            std::vector<LineMark> marks = co_await std::move(job);
            weak.update_if_live(app, [&](FileView& v, Cx& cx) {
                if (marks == *v.m_line_marks) return;
                v.m_line_marks = std::make_shared<const std::vector<LineMark>>(std::move(marks));
                v.m_editor.update(cx.app(), [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
                    e.set_change_marks(editor_marks(*v.m_line_marks), ecx);
                });
                cx.notify();
            });
        });
}

// ----- Folds

void FileView::refresh_folds(Cx& cx) {
    const std::uint64_t version = ++*m_fold_version;
    const editor::CodeEditor& e = m_editor.read(cx.app());
    if (!e.settings().folding || !shows_text()) {
        m_folds_task = {};
        if (!e.fold_candidates().empty())
            m_editor.update(cx.app(), [](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
                e.set_fold_candidates({}, ecx);
            });
        return;
    }
    m_folds_task = cx.spawn([snapshot = e.buffer().snapshot(), counter = m_fold_version, version](
                                WeakEntity<FileView> weak, App& app) -> Task<void> {
        auto pause = app.timer(folds_pause);
        co_await std::move(pause);
        auto job = app.background().spawn([snapshot, counter, version] {
            return editing::brace_fold_ranges(snapshot.to_string(), *counter, version);
        });
        std::optional<std::vector<editing::FoldRange>> ranges = co_await std::move(job);
        if (!ranges) co_return;
        weak.update_if_live(app, [&](FileView& v, Cx& cx) {
            if (*v.m_fold_version != version) return;
            std::vector<editor::Fold> candidates;
            candidates.reserve(ranges->size());
            for (const editing::FoldRange& range : *ranges)
                candidates.push_back(editor::Fold{.first = range.start_line, .last = range.end_line});
            v.m_editor.update(cx.app(), [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
                e.set_fold_candidates(std::move(candidates), ecx);
            });
        });
    });
}

// ----- Language servers and places

void FileView::schedule_did_change(Cx& cx) {
    if (!m_language_servers) return;
    m_did_change_task = cx.spawn([](WeakEntity<FileView> weak, App& app) -> Task<void> {
        auto pause = app.timer(did_change_pause);
        co_await std::move(pause);
        weak.update_if_live(app, [](FileView& v, Cx& cx) {
            if (!v.m_language_servers) return;
            v.m_language_servers->did_change(v.m_path, v.m_editor.read(cx.app()).text().to_string());
        });
    });
}

TextDocumentPosition FileView::lsp_position(const App& app) const {
    const editor::CodeEditor& e = m_editor.read(app);
    return position_of(m_path, e.text(), e.buffer().selections().primary().head);
}

void FileView::go_to_line(std::uint32_t line, std::optional<std::uint32_t> column, Cx& cx) {
    if (std::holds_alternative<content::Loading>(m_content)) {
        m_pending_line = line;
        m_pending_column = column;
        return;
    }
    if (!shows_text()) return;
    const std::size_t lines = m_editor.read(cx.app()).text().line_count();
    // A move of its own is not a jump.
    m_last_cursor_line = std::min<std::uint32_t>(line, static_cast<std::uint32_t>(lines == 0 ? 0 : lines - 1));
    move_to_line(line, column.value_or(0), cx.app());
}

void FileView::move_to_line(std::uint32_t line, std::uint32_t column, App& app) {
    auto shown = m_window.lock();
    m_editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        if (shown && *shown) {
            editor::move_to_point(e, line, column, **shown, ecx);
        } else {
            (void)e.buffer().move_to_point(line, column);
            ecx.notify();
        }
    });
}

}  // namespace documents
