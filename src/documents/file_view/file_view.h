#pragma once

// One open file: the document behind an editor tab. It owns the editor that
// holds the text and keeps that text in step with the disk (loads, the
// changed-on-disk check before every save, kept copies of unsaved work),
// with git (blame, change marks against the staged copy) and with the
// language servers (change and save notices). Every pending piece of work
// sits in a slot of its own: a new task put in a slot cancels the old one,
// so only the newest request of a kind applies its result, and releasing
// the document cancels them all. Background work owns copies of what it
// needs and comes back through a weak handle.
//
//   auto doc = app.new_entity<documents::FileView>([&](auto& cx) {
//       return documents::FileView(cx, documents::DocumentOptions{.path = p, .home = documents::InWorkspace{root}});
//   });
//   div().child(gui::view(doc))

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "code_intel/outline.h"
#include "code_intel/references.h"
#include "documents/blame_view.h"
#include "documents/disk.h"
#include "documents/file_view/find_bar.h"
#include "documents/kept_copies.h"
#include "documents/language_servers.h"
#include "documents/line_diff.h"
#include "documents/previews/file_preview.h"
#include "documents/previews/text_preview.h"
#include "documents/server_offer.h"
#include "documents/viewers/large_file_view.h"
#include "editing/rename_edits.h"
#include "editor/code_editor.h"
#include "git/blame.h"
#include "gui/element.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "lsp/manager.h"
#include "preview/kind.h"
#include "preview/view_mode.h"
#include "runtime/app.h"
#include "runtime/channel.h"
#include "runtime/hooks.h"
#include "runtime/subscription.h"
#include "runtime/task.h"
#include "runtime/thread_lane.h"
#include "store/handle.h"

namespace documents {

namespace content {
// A new document until its first load applies.
struct Loading {};
// The text is in the editor.
struct Text {};
// Larger than the text limit: never read whole.
struct LargeFile {
    std::uint64_t size = 0;
};
// Not text, or a kind shown by its preview only.
struct Preview {
    preview::PreviewKind kind;
};
struct Failed {
    std::string message;
};
}  // namespace content
using DocumentContent =
    std::variant<content::Loading, content::Text, content::LargeFile, content::Preview, content::Failed>;

// Requests to open a path at a line (from 0), which the opener carries out.
using Navigate = std::function<void(const std::filesystem::path& path, std::uint32_t line, runtime::App&)>;

struct DocumentOptions {
    std::filesystem::path path;
    // The folder that holds the file, where git runs and beneath which it
    // is saved; never left out.
    DocumentHome home;
    // The workspace's name for the file when it differs from the relative path.
    std::string display_path = {};
    std::shared_ptr<const Navigate> navigate = {};
    bool workspace_requests = false;
    // None: the data folder's "unsaved" folder.
    std::shared_ptr<const KeptCopies> kept = {};
    // None: no language server for any file.
    std::shared_ptr<LanguageServers> language_servers = {};
    // Where the watch after an install looks for the server's program;
    // none: the login shell's PATH.
    std::shared_ptr<const lsp::ProgramFinder> find_program = {};
    // The settings that remember when each missing server was last offered;
    // none: remembered for the run only.
    std::optional<store::StoreHandle> store = {};
};

// The texts the view shows.
inline constexpr std::string_view changed_on_disk_notice =
    "The file changed on disk since it was opened. Save again to write over it, or close without saving to keep the "
    "change.";
// The file's folder is another since it was opened, or it leads out of the
// workspace: `place` is where a save would write now. The notice says where
// in words that fit the status bar; its details name the whole path.
std::string moved_notice(const std::filesystem::path& place, const std::filesystem::path& root);
std::string moved_details(const std::filesystem::path& place);
// A save in place into a file of other names: asked before it is written.
inline constexpr std::string_view shared_file_notice =
    "The file has other names (hard links) and can only be saved in place, which changes them too. Save again to "
    "write it, or close without saving.";
std::string shared_file_details(const std::filesystem::path& path);
inline constexpr std::string_view gone_notice =
    "The file is no longer on disk. Save to write it again, or close without saving.";
// A save not under way by then says so, naming what holds it.
inline constexpr std::chrono::seconds save_start_limit{2};
std::string save_not_started_notice(const std::filesystem::path& path);
// What was typed while the file was read, when the text that came is read-only.
inline constexpr std::string_view typed_while_loading_notice =
    "What was typed while the file was read is not in it: the file opens read-only.";

// What the agent is asked about a selection.
enum class SelectionIntent : std::uint8_t { Explain, FindBugs, WriteTests, Ask };

struct SelectionRequest {
    // The display path when there is one, else the relative path.
    std::string path;
    std::string text;
    std::string language;
    // From 1.
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    SelectionIntent intent = SelectionIntent::Ask;
    friend bool operator==(const SelectionRequest&, const SelectionRequest&) = default;
};

// The lines the user means: the selection, or the cursor's line.
struct SelectedLines {
    std::string text;
    // From 1.
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    friend bool operator==(const SelectedLines&, const SelectedLines&) = default;
};

// What a document asks of its owner; it never acts beyond its own file.
namespace event {
struct WhyIsThisHere {
    // From 1.
    std::uint32_t line = 0;
};
struct RevealInFiles {};
// The cursor moved ten lines or more; the line it left, from 0.
struct Jumped {
    std::uint32_t from_line = 0;
};
// Show the page in the workspace's browser.
struct OpenInBrowser {
    std::filesystem::path path;
};
// Edit the picture or video in a companion window.
struct OpenInCompanion {
    std::filesystem::path path;
};
// The user accepted the offer to install the file's missing language server.
struct InstallServer {
    std::string name;
    std::string command;
};
}  // namespace event
using FileViewEvent = std::variant<SelectionRequest, event::WhyIsThisHere, event::RevealInFiles, event::Jumped,
                                   event::OpenInBrowser, event::OpenInCompanion, event::InstallServer>;

// The problems a language server reported for a file, by severity.
struct DiagnosticCounts {
    std::uint64_t errors = 0;
    std::uint64_t warnings = 0;
    friend bool operator==(const DiagnosticCounts&, const DiagnosticCounts&) = default;
};
// Severity 1 counts as an error and 2 as a warning; the rest not at all.
DiagnosticCounts count_diagnostics(const std::vector<base::Json>& diagnostics);

// A receiver for line questions exists (the workspace says so once).
void enable_why_is_this_here();
bool why_is_this_here_enabled();

// The Markdown fence's info string of a relative path: the lower-cased
// extension, or the file name when it has none.
std::string fence_language(std::string_view relative_path);

// A typed "line", "line:column" or "line,column", both from 1 (0 counts as
// 1); the result counts from 0.
struct LineTarget {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const LineTarget&, const LineTarget&) = default;
};
std::optional<LineTarget> parse_line_target(std::string_view typed);
inline constexpr std::string_view line_target_message = "Type a line number, or line:column.";

// The address of lines on the repository's host (GitLab's form when the
// host names "gitlab", GitHub's otherwise); none outside such a repository.
struct LineLinkRequest {
    // The folder git runs in; no default, so that a request always names it.
    std::filesystem::path root;
    std::string relative_path;
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
};
std::optional<std::string> line_link(const LineLinkRequest& request);
inline constexpr std::string_view no_line_link_message = "This file is not in a repository on GitHub or GitLab.";

// One line of the outline: the server's detail, or the pattern's kind text.
using OutlineEntry = code_intel::OutlineRow;

// One place that uses a name, its line as it is on disk, trimmed.
using ReferenceEntry = code_intel::Place;
using code_intel::reference_search_limit;
// The name searched literally as a whole word in every file of the folder
// the ignore files admit, sorted by path and line, at most the limit.
std::vector<ReferenceEntry> search_word(const std::filesystem::path& root, std::string_view name);

// What a server answers to a rename: each file's edits, or none.
using RenameAnswer = base::Result<std::optional<std::vector<editing::FileEdits>>>;
inline constexpr std::string_view nothing_to_rename_message = "Nothing to rename here.";
// A rename still writing after this long shows how far it is.
inline constexpr runtime::Duration rename_progress_after = std::chrono::seconds(1);

// The window's lists of the outline and of references, which the code
// intelligence installs; while absent the commands say so.
struct CodeLists {
    // The file's language server's rows, asked first when set; none or an
    // empty list leaves the document's own outline or whole-word search.
    std::function<runtime::Task<std::optional<std::vector<OutlineEntry>>>(runtime::App&, std::filesystem::path root,
                                                                          std::filesystem::path path)>
        server_outline;
    std::function<runtime::Task<std::optional<std::vector<ReferenceEntry>>>(
        runtime::App&, std::filesystem::path root, std::filesystem::path path, TextDocumentPosition position)>
        server_references;
    // The server's rename of the symbol at the position as each file's
    // edits; none when it finds nothing to rename there, an error when no
    // server can rename there.
    std::function<runtime::Task<RenameAnswer>(runtime::App&, std::filesystem::path root, std::filesystem::path path,
                                              TextDocumentPosition position, std::string new_name)>
        server_rename;
    std::function<void(gui::Window&, const std::filesystem::path&, std::vector<OutlineEntry>,
                       std::shared_ptr<const Navigate>, runtime::App&)>
        show_outline;
    std::function<void(gui::Window&, std::string title, std::vector<ReferenceEntry>, std::shared_ptr<const Navigate>,
                       runtime::App&)>
        show_references;
};
QM_HOOK(documents, CodeLists);

// What the "More for this file" menu is built from, taken when the header
// is drawn.
struct FileMoreMenuValues {
    // A language server holds the file open.
    bool has_code_intel = false;
    bool ask_enabled = false;
    bool blame_shown = false;
};

// One entry of the editor's right-click menu; without an action it is a
// separator.
struct EditorMenuEntry {
    std::string_view label;
    std::optional<gui::AnyAction> action;
    bool enabled = true;
};
// The editor menu's entries for a file: the agent's commands and the file's
// own only for a file of the workspace, "Why Is This Here?" only once it is
// offered, and the two commands of the file's language server disabled
// while no server holds the file.
std::vector<EditorMenuEntry> editor_menu_entries(bool in_workspace, bool server_has_file, bool why_offered);

class FileView {
public:
    using Cx = runtime::Context<FileView>;

    // Pauses of the edit chain.
    static constexpr runtime::Duration keep_pause = std::chrono::seconds(1);
    static constexpr runtime::Duration autosave_pause = std::chrono::seconds(1);
    static constexpr runtime::Duration did_change_pause = std::chrono::milliseconds(250);
    static constexpr runtime::Duration marks_pause = std::chrono::milliseconds(300);
    static constexpr runtime::Duration rendering_pause = std::chrono::milliseconds(150);
    static constexpr runtime::Duration folds_pause = std::chrono::milliseconds(300);
    static constexpr std::chrono::milliseconds diff_deadline{300};

    // Starts the first load before the opener receives the document.
    FileView(Cx& cx, DocumentOptions options);

    gui::Element render(gui::Window& window, Cx& cx);
    // Runs one of the document's commands as its root element answers it,
    // whatever has the keyboard: the files page hands it the commands of
    // the file in front. Whether the document answers that command.
    static bool run_command(const runtime::WeakEntity<FileView>& self, const gui::AnyAction& action,
                            gui::Window& window);
    // The types of those commands.
    static std::vector<gui::ActionTypeId> command_types();

    // ----- Identity
    const std::filesystem::path& path() const { return m_path; }
    const std::filesystem::path& root() const { return m_root; }
    const std::string& relative_path() const { return m_relative_path; }
    const std::string& display_path() const { return m_display_path; }
    // The display path when there is one, else the relative path.
    const std::string& identifying_path() const { return m_display_path.empty() ? m_relative_path : m_display_path; }
    preview::PreviewKind preview_kind() const { return m_preview_kind; }
    // The file lies inside its workspace folder: the header with its path,
    // blame and the agent's questions is drawn.
    bool ask_enabled() const { return m_ask_enabled; }
    const runtime::Entity<editor::CodeEditor>& editor() const { return m_editor; }
    // The viewer shown while the file is too large for the editor.
    const std::optional<runtime::Entity<LargeFileView>>& large_view() const { return m_large; }
    // The view of a file shown by its own reading of it: a binary kind, or
    // a file whose bytes are not text.
    const std::optional<runtime::Entity<FilePreview>>& file_preview() const { return m_file_preview; }

    // ----- State
    const DocumentContent& content() const { return m_content; }
    bool shows_text() const { return std::holds_alternative<content::Text>(m_content); }
    // The sentence shown while a read on a network drive is not back by the
    // drive's deadline; none otherwise.
    const std::optional<std::string>& unanswered() const { return m_unanswered; }
    bool unsaved() const { return m_unsaved; }
    // The file's opening has finished: its text is in, or its own view
    // has shown it or said why not. A tab still opening when the program
    // ended is not opened again by itself at the next start.
    bool opened(const runtime::App& app) const;
    // A frame has laid the opened file out, with the text a rendering beside
    // or instead of it reads in the background: the slow part of showing a
    // file (shaping its text, a table's cells) is behind it. A file in front
    // that is not yet drawn is still opening for the next start's sake.
    bool drawn() const { return m_drawn; }
    bool restored() const { return m_restored; }
    bool read_only() const { return m_read_only; }
    bool has_bom() const { return m_bom; }
    const std::optional<DiskStamp>& disk_stamp() const { return m_disk_stamp; }
    const editor::Rope& saved_text() const { return m_saved_text; }
    const std::optional<std::string>& save_notice() const { return m_save_notice; }
    // Why the copy that brings unsaved work back after a crash or a quit
    // could not be written, as the sentence a question gives as its reason;
    // none once a copy of the text shown now is written.
    const std::optional<std::string>& unkept_reason() const { return m_unkept; }
    // Unsaved work that no kept copy holds as it stands: a keep refused, or
    // not written yet. What a quit hands over.
    bool uncopied(const runtime::App& app) const;
    // Where the copies of its unsaved work go.
    const KeptCopies& kept_copies() const { return *m_kept; }
    // What the notice leaves out to fit (a whole path), shown with it.
    const std::optional<std::string>& save_notice_details() const { return m_save_details; }
    std::uint64_t saves_in_flight() const { return m_saves_in_flight; }
    const std::shared_ptr<const std::vector<LineMark>>& line_marks() const { return m_line_marks; }
    const std::shared_ptr<const std::string>& staged_text() const { return m_staged_text; }
    const std::shared_ptr<const FileBlame>& blame() const { return m_blame; }
    bool blame_shown() const { return m_blame_shown; }
    const std::optional<std::string>& blame_notice() const { return m_blame_notice; }

    // ----- Loading
    // Loads or reloads; a newer load cancels an older one. A loaded text
    // never replaces unsaved edits.
    void reload(Cx& cx);
    // Its tab left the front: a sound or video stops playing.
    void pause_media(Cx& cx);
    // The window became active: reloads when the file changed on disk and
    // the document holds no edits.
    void check_disk(Cx& cx);
    // The watcher reported the file: read again unless unsaved.
    void disk_changed(Cx& cx);

    // ----- Edits and the unsaved state
    void update_unsaved(Cx& cx);
    // Replaces the whole text through the editor (one undo step), the
    // cursor kept at the start of its line while the source is shown;
    // nothing for read-only text or the same text.
    void set_text(std::string_view text, Cx& cx);

    // ----- The rendered view
    // Source, the rendering, or both; Source for a kind without a rendering.
    preview::ViewMode view_mode() const { return m_view_mode; }
    // Whether the rendering is drawn now (the editor may be too).
    bool shows_rendering() const;
    // Text in a mode that shows the rendering without the source: no status
    // rows and no menu of source commands then.
    bool shows_rendering_alone() const;
    // Text in a mode that shows a rendering, alone or beside the source;
    // the blame list is for the source alone and stays away.
    bool in_rendering_mode() const;
    // A mode the kind does not offer changes nothing and gives false; a
    // chosen mode is the one the next file of the kind opens in.
    bool set_view_mode(preview::ViewMode mode, Cx& cx);
    // Makes the rendering on first use and gives it the editor's text.
    void update_rendered_view(Cx& cx);
    const std::optional<runtime::Entity<TextPreview>>& text_preview() const { return m_text_preview; }

    // ----- Kept copies
    // Closing without saving: the kept copy goes, nothing is kept on release.
    void discard_unsaved(Cx& cx);
    // Back to the file as saved.
    void discard_restored(Cx& cx);

    // ----- Saving
    // None (and nothing done) unless the document shows writable text. The
    // task's result is whether the file was saved; callers may detach it.
    std::optional<runtime::Task<bool>> save(bool explicit_save, Cx& cx);
    void autosave(Cx& cx);
    // The editor lost the keyboard focus.
    void editor_blurred(Cx& cx);

    // ----- Git
    void toggle_blame(Cx& cx);
    void load_blame(Cx& cx);
    void reload_staged_text(Cx& cx);
    void refresh_line_marks(Cx& cx);

    // ----- Folds
    // After a pause without edits, the blocks the braces of the text open
    // become the editor's fold candidates; with folding off it has none.
    void refresh_folds(Cx& cx);

    // ----- Language servers and places
    TextDocumentPosition lsp_position(const runtime::App& app) const;
    // A line from 0; asked while loading, it is taken once the text is in.
    void go_to_line(std::uint32_t line, std::optional<std::uint32_t> column, Cx& cx);
    const std::optional<std::uint32_t>& pending_line() const { return m_pending_line; }

    // ----- References, requests and commands of the selection
    std::optional<SelectedLines> selected_lines(const runtime::App& app) const;
    // "path:line" or "path:first-last".
    std::optional<std::string> reference(const runtime::App& app) const;
    // The reference and the selected code fenced as Markdown.
    std::optional<std::string> markdown_block(const runtime::App& app) const;
    void copy_path(runtime::App& app) const;
    void copy_relative_path(runtime::App& app) const;
    void copy_reference(runtime::App& app) const;
    void copy_as_markdown(runtime::App& app) const;
    // Copies the address of the selected lines on the repository's host.
    void copy_line_link(Cx& cx) const;
    void request_selection(SelectionIntent intent, Cx& cx);
    void why_is_this_here(Cx& cx);
    void reveal_in_files(Cx& cx);
    // Deletes the word before (after) the cursor, never past the line's edge.
    void delete_word(bool left, Cx& cx);
    // The word at the cursor, then each next place its text appears, added
    // as a further selection.
    void select_next_occurrence(gui::Window& window, Cx& cx);
    // Enter at the end of a Markdown list item starts the next item, or ends
    // the list when the item is still empty. False when Enter is the
    // editor's own to handle.
    bool continue_markdown_list(gui::Window& window, Cx& cx);
    enum class LineCommand : std::uint8_t {
        ToggleComment,
        MoveUp,
        MoveDown,
        CopyUp,
        CopyDown,
        Delete,
        InsertAbove,
        InsertBelow
    };
    // The editing rules of whole lines, as one undo step.
    void run_line_command(LineCommand command, Cx& cx);

    // The prompt that asks for a line, or line:column, and goes there.
    void open_go_to_line_prompt(gui::Window& window, Cx& cx);
    // What the prompt does with the typed text: an error message, or none
    // when it went there.
    std::optional<std::string> submit_line_target(std::string_view typed, std::size_t line_count, Cx& cx);

    // ----- Opening the file elsewhere
    // The "Open as" entries the kind offers (a web page in the workspace's
    // browser, a picture or video in a companion window, and with
    // `slides` a deck made from it, with `default_app` the desktop's own
    // program); none for others.
    static kit::PopupMenu open_as_menu(kit::PopupMenu menu, runtime::WeakEntity<FileView> view,
                                       preview::PreviewKind kind, bool workspace_requests, bool edit, bool slides,
                                       bool default_app);
    static bool offers_open_as(preview::PreviewKind kind, bool workspace_requests);
    // A picture or video goes to the studio; so does every picture the studio
    // reads, though the tab shows some of them only as bytes.
    bool offers_edit() const;
    // A file shown by its preview goes to the desktop's own program for it,
    // unless opening it would run code or install something.
    bool offers_default_app() const;
    // A PowerPoint file is offered to the slides, whatever the tab shows of it.
    bool offers_slides() const;
    void open_in_browser(Cx& cx);
    void open_in_companion(Cx& cx);
    void open_as_slides(Cx& cx);
    void open_with_default_app(gui::Window& window, Cx& cx);

    // ----- The language server of the file, and the offer to install it
    // Opens the loaded text on the file's server; when none takes it,
    // decides whether this document offers to install one.
    void sync_language(std::string_view text, Cx& cx);
    // None without language servers, once the file's server is starting,
    // running or failed, and for a kind whose servers install by hand only.
    std::optional<ServerOffer> server_offer(const runtime::App& app) const;
    // The banner is open (while there is an offer).
    bool server_offer_shown() const { return m_server_offer_shown; }
    // The user's answers; either way no file offers the server again this
    // run. Install also watches for the program to appear.
    void install_server(const ServerOffer& offer, Cx& cx);
    void decline_server(std::string_view name, Cx& cx);
    // Opens or closes the banner again from the status bar, whatever was answered.
    void toggle_server_offer(Cx& cx);
    // Opens the current text on the file's server again, as the watch does
    // once the installed program is found.
    void retry_language(Cx& cx);
    bool install_watch_running() const { return m_install_watch.is_pending(); }
    // The watch looks this often, this many times: for six minutes.
    static constexpr runtime::Duration install_watch_pause = std::chrono::seconds(4);
    static constexpr int install_watch_checks = 90;

    // ----- Diagnostics
    // Follows the manager's diagnostics of this file while the document lives.
    void follow_diagnostics(const runtime::Entity<lsp::LspManager>& manager, Cx& cx);
    const DiagnosticCounts& diagnostic_counts() const { return m_diagnostic_counts; }

    // The entries of the header's "More for this file" menu; each holds the
    // document weakly.
    static kit::PopupMenu build_file_more_menu(kit::PopupMenu menu, runtime::WeakEntity<FileView> view,
                                               FileMoreMenuValues values);
    // The editor's right-click menu, with the two flags taken when the
    // editor was drawn; each item gives the editor the focus and sends it
    // the item's command.
    static kit::PopupMenu editor_menu(kit::PopupMenu menu, gui::FocusHandle editor, bool in_workspace,
                                      bool server_has_file);

    // ----- Finding in the text
    const FindBar& find_bar() const { return m_find_bar; }
    // Shows the find bar over the editor (with its replace row when asked
    // and the text takes edits); nothing unless text is shown.
    void open_find_bar(bool replace, gui::Window* window, Cx& cx);
    void close_find_bar(gui::Window* window, Cx& cx);
    // The operations of the bar's controls.
    void find_step(bool forward, Cx& cx);
    void find_replace(bool all, Cx& cx);
    void find_toggle_match_case(Cx& cx);
    void find_toggle_replacing(Cx& cx);

    // ----- Code intelligence
    // The declarations of the current text from the symbol patterns.
    std::vector<OutlineEntry> pattern_outline(const runtime::App& app) const;
    void show_outline(Cx& cx);
    // The uses of the name at the cursor.
    void find_references(Cx& cx);
    // Asks for the new name of the symbol at the cursor, then renames it.
    void rename_symbol(Cx& cx);
    // Renames the symbol at a position through the language server that
    // holds the file (an empty name asks for one first); without one the
    // user is told so. This document takes its new text when nothing was
    // typed into it since the request (else nothing is renamed), then the
    // other files are written in the background, progress shown past a
    // second; a failed write puts every file back, this one too unless it
    // was typed into since.
    void rename_to(std::string new_name, TextDocumentPosition position, Cx& cx);
    // Opens the place of a definition in another file through the opener;
    // false for a place in this document or without an opener.
    bool open_other_file(const editor::Location& place, Cx& cx);
    // Hands the editor the user's editor preferences.
    void apply_editor_preferences(Cx& cx);

private:
    // The commands the root element answers.
    static gui::Element with_commands(gui::Element root, runtime::WeakEntity<FileView> self);
    // Work typed since the last kept copy, kept as the document or its editor goes.
    void keep_at_release(const std::string& text) const;
    void close_editor_popovers(Cx& cx);
    void finish_rename(base::Result<editing::RenameOutcome> outcome, std::string_view snapshot,
                       const std::optional<std::string>& renamed_tab, Cx& cx);
    void on_editor_change(Cx& cx);
    void track_jump(Cx& cx);
    void apply_load(LoadOutcome outcome, std::optional<KeptCopy> kept, Cx& cx);
    // Makes the preview of `kind` the first time, reads the file again after.
    void watch_for_silence(Cx& cx);
    void show_file_preview(preview::PreviewKind kind, Cx& cx);
    void apply_save(SaveOutcome outcome, const editor::Rope& written, Cx& cx);
    void watch_save_start(std::shared_ptr<const std::atomic<bool>> started, Cx& cx);
    // One keep's answer, for the text of one version of the editor's
    // buffer: only the version shown now clears the document's mark.
    struct KeepAnswer {
        std::uint64_t version = 0;
        base::Result<KeptAs> kept;
    };
    void schedule_keep(Cx& cx);
    void keep_now(Cx& cx);
    void register_open(Cx& cx);
    void note_kept(const KeepAnswer& answer, Cx& cx);
    // Lets the copy go, after every keep asked before.
    void discard_copy(Cx& cx);
    void schedule_did_change(Cx& cx);
    void schedule_autosave(Cx& cx);
    void schedule_rendering(Cx& cx);
    // The mode shown, not remembered for the kind.
    void show_view_mode(preview::ViewMode mode, Cx& cx);
    void open_from_rendering(const preview_event::OpenRequest& request, Cx& cx);
    gui::Element view_mode_switch(gui::Window& window, Cx& cx) const;
    gui::Element text_body(gui::Window& window, Cx& cx) const;
    gui::Element editor_with_menu(gui::Window& window, Cx& cx) const;
    void move_to_line(std::uint32_t line, std::uint32_t column, runtime::App& app);
    gui::Element notices(Cx& cx) const;
    gui::Element body(gui::Window& window, Cx& cx) const;
    std::optional<gui::Element> header(gui::Window& window, Cx& cx) const;
    gui::Element status_bar(gui::Window& window, Cx& cx) const;
    std::optional<gui::Element> server_offer_banner(gui::Window& window, Cx& cx) const;
    // None without a manager or a server row for the file's extension.
    std::optional<gui::Element> language_server_item(const runtime::App& app, Cx& cx) const;
    // The state of the file's server, none while it has not been started.
    std::optional<std::pair<std::string, lsp::ServerStatus>> server_status(const runtime::App& app) const;
    gui::Element find_bar_element(gui::Window& window, Cx& cx) const;

    // Identity.
    std::filesystem::path m_path;
    DocumentHome m_home;
    // The folder of `m_home`; empty for the user's own file.
    std::filesystem::path m_root;
    std::string m_relative_path;
    std::string m_display_path;
    preview::PreviewKind m_preview_kind;
    bool m_ask_enabled = false;
    bool m_workspace_requests = false;
    std::shared_ptr<const Navigate> m_navigate;
    std::shared_ptr<const KeptCopies> m_kept;
    std::shared_ptr<LanguageServers> m_language_servers;

    // Content and editor.
    DocumentContent m_content = content::Loading{};
    runtime::Entity<editor::CodeEditor> m_editor;
    runtime::Subscription m_editor_changes;
    std::optional<std::uint32_t> m_pending_line;
    std::optional<std::uint32_t> m_pending_column;
    std::optional<std::uint32_t> m_last_cursor_line;
    runtime::Subscription m_editor_observed;
    // The editor's go to definition into another file, and its rename key.
    runtime::Subscription m_definitions;
    runtime::Subscription m_rename_requests;
    runtime::Subscription m_failed_requests;
    struct OccurrenceSearch {
        std::size_t selection_start = 0;
        std::size_t selection_end = 0;
        std::size_t found_start = 0;
        std::size_t found_end = 0;
    };
    std::optional<OccurrenceSearch> m_occurrence_search;
    FindBar m_find_bar;
    std::optional<runtime::Entity<LargeFileView>> m_large;
    preview::ViewMode m_view_mode = preview::ViewMode::Source;
    std::optional<runtime::Entity<TextPreview>> m_text_preview;
    runtime::Subscription m_text_preview_events;
    runtime::Task<void> m_rendering_task;
    DiagnosticCounts m_diagnostic_counts;
    std::shared_ptr<const lsp::ProgramFinder> m_find_program;
    std::optional<store::StoreHandle> m_store;
    bool m_server_offer_shown = false;
    runtime::Task<void> m_install_watch;
    runtime::Subscription m_diagnostics;
    // The manager followed for diagnostics, asked for its server's state.
    std::optional<runtime::WeakEntity<lsp::LspManager>> m_language_server;
    std::optional<runtime::Entity<FilePreview>> m_file_preview;
    // The preview telling that it opened.
    runtime::Subscription m_file_preview_opened;
    std::weak_ptr<gui::Window*> m_window;
    bool m_editor_focused = false;
    bool m_drawn = false;
    void note_drawn(Cx& cx);

    // Disk state.
    editor::Rope m_saved_text;
    std::optional<DiskStamp> m_disk_stamp;
    std::optional<std::filesystem::path> m_disk_place;
    bool m_unsaved = false;
    // The editor went first (at the program's end) and kept the work itself.
    bool m_editor_released = false;
    bool m_restored = false;
    // What the restored copy is said to be: the unsaved changes, or an
    // older copy of them and from when.
    std::string m_restored_label;
    bool m_read_only = false;
    bool m_bom = false;
    std::optional<std::string> m_save_notice;
    std::optional<std::string> m_save_details;
    std::optional<std::string> m_unkept;
    // The buffer's version the kept copy holds, and the oldest version whose
    // keep's answer still tells of the copy (one of an older text, after a
    // newer one's or a let-go, tells nothing).
    std::optional<std::uint64_t> m_copied_version;
    std::uint64_t m_answers_from = 0;
    // The file of other names the user was asked about: the next save
    // writes it in place.
    std::optional<FileIdentity> m_shared_confirmed;
    std::uint64_t m_saves_in_flight = 0;
    // The completion of the latest started save: its sender closes when
    // that save has applied (or was dropped).
    std::optional<runtime::Receiver<bool>> m_last_save;
    bool m_save_again = false;
    runtime::Task<void> m_load_task;
    // A file on a network drive whose read is not back by the drive's look
    // deadline: the drive's sentence, shown in place of the file.
    std::optional<std::string> m_unanswered;
    runtime::Task<void> m_unanswered_task;
    runtime::Task<void> m_check_task;
    runtime::Task<void> m_keep_task;
    runtime::Task<void> m_autosave_task;
    // This document's saves of a file on no drive run here, one after the
    // other, so that no other work (a reader held on the shared workers)
    // can hold a save. Made at the first save.
    std::shared_ptr<runtime::ThreadLane> m_save_lane;
    runtime::Task<void> m_save_watch;

    // Git.
    std::shared_ptr<const FileBlame> m_blame;
    // The blame list's scroll, its own and not the editor's.
    gui::UniformListState m_blame_scroll;
    bool m_blame_shown = false;
    std::optional<std::string> m_blame_notice;
    runtime::Task<void> m_blame_task;
    std::shared_ptr<const std::string> m_staged_text;
    runtime::Task<void> m_staged_text_task;
    std::shared_ptr<const std::vector<LineMark>> m_line_marks = std::make_shared<const std::vector<LineMark>>();
    runtime::Task<void> m_line_marks_task;

    // Folds: a scan in the background gives up once the text moved on.
    runtime::Task<void> m_folds_task;
    std::shared_ptr<std::atomic<std::uint64_t>> m_fold_version = std::make_shared<std::atomic<std::uint64_t>>(0);

    // Language servers.
    runtime::Task<void> m_did_change_task;
    runtime::Task<void> m_lsp_task;
    // A rename of its own: a newer request of another kind must not stop
    // it between its writes.
    runtime::Task<void> m_rename_task;
    runtime::Subscription m_preferences;
};

// The open documents whose unsaved changes have no kept copy (it could not
// be written), which a quit would lose: asked about as any unsaved change.
std::vector<runtime::Entity<FileView>> unkept_documents(runtime::App& app);
// Those whose kept copy does not hold the text shown (`FileView::uncopied`):
// refused, or asked and not written yet. Every ending hands these over.
std::vector<runtime::Entity<FileView>> uncopied_documents(runtime::App& app);

}  // namespace documents
