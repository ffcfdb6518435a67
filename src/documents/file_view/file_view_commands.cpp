// What a document does with its selection: references and links to its
// lines, requests to an agent, word deletion within the line, the next
// occurrence, and the jump tracking that feeds the back history.

#include <atomic>

#include <fmt/format.h>

#include "base/text.h"
#include "code_intel/code_intel.h"
#include "code_intel/line_link.h"
#include "documents/file_view/file_view.h"
#include "editing/comments.h"
#include "editing/line_commands.h"
#include "editor/motion.h"
#include "editor/operations.h"
#include "git/branches.h"
#include "git/runner.h"
#include "kit/dialog.h"
#include "kit/notification.h"
#include "kit/theme.h"
#include "preview/markdown_list.h"
#include "store/paths.h"
#include "ui/copy_notice.h"

namespace documents {

using runtime::App;
using Cx = FileView::Cx;

namespace {

// Commands that act on the selection read the editor's primary selection when they are called,
// then put text on the clipboard, emit an event for the workspace or replace one range of the
// buffer. References, Markdown blocks, line links and selection requests all rest on
// selected_lines, so when it gives nothing they do nothing. The editing commands run inside
// m_editor.update, where replace_range is followed by take_changes and then by notify. Lines count
// from 0 in the editor and from 1 in references, requests and the prompt. Between calls,
// m_last_cursor_line serves the jumps and m_occurrence_search the search for the next occurrence.
std::atomic<bool> why_enabled{false};

// The digits of a number from 1 that fits 32 bits, with one optional "+".
std::optional<std::uint32_t> parse_number(std::string_view text) {
    // Only one sign is removed, so "++5" fails at the second plus, and a lone "+" is empty by the
    // next test.
    if (text.starts_with('+')) text.remove_prefix(1);
    // Ten digits are the length of 4294967295. Refusing longer text first means the 64-bit sum
    // below cannot overflow, but it also refuses a small number padded with zeros to eleven
    // digits.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits can still be too large: 4294967295 passes and 4294967296 does not. Zero passes
    // too, and parse_line_target deals with it.
    if (value > 0xFFFFFFFFULL) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// The flag belongs to the process, so it holds for every document at once. Being atomic, it may be
// set on one thread while another reads it.
void enable_why_is_this_here() { why_enabled.store(true); }
bool why_is_this_here_enabled() { return why_enabled.load(); }

// Looks for the dot only after the last slash, so "v1.2/Makefile" gives "Makefile" and not a piece
// of the folder's name. "src/A.CPP" gives "cpp" and ".gitignore" gives "gitignore". A name with no
// dot, or with nothing after its last one, comes back whole with its case kept.
std::string fence_language(std::string_view relative_path) {
    std::string_view name = relative_path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::string(name);
    return base::ascii_lower(name.substr(dot + 1));
}

std::optional<LineTarget> parse_line_target(std::string_view typed) {
    typed = base::trim_unicode_space(typed);
    auto separator = typed.find_first_of(":,");
    // Without a separator the position is npos, and substr then takes the whole text as the line.
    std::string_view line_part = base::trim_unicode_space(typed.substr(0, separator));
    auto line = parse_number(line_part);
    if (!line) return std::nullopt;
    std::uint32_t column = 1;
    if (separator != std::string_view::npos) {
        std::string_view column_part = base::trim_unicode_space(typed.substr(separator + 1));
        if (!column_part.empty()) {
            auto parsed = parse_number(column_part);
            if (!parsed) return std::nullopt;
            column = *parsed;
        }
    }
    // Both values are unsigned, so taking 1 from 0 would wrap to 4294967295. The test makes a
    // typed 0 mean the same as 1.
    return LineTarget{.line = *line == 0 ? 0 : *line - 1, .column = column == 0 ? 0 : column - 1};
}

// Works from the request's values alone, which lets copy_line_link run it in the background
// without reading the document.
std::optional<std::string> line_link(const LineLinkRequest& request) {
    return code_intel::line_link(request.root, request.relative_path,
                                 code_intel::SelectedLines{.first = request.start_line, .last = request.end_line});
}

// ----- The selection and its references

std::optional<SelectedLines> FileView::selected_lines(const App& app) const {
    // The text is exactly what is selected and is not widened to whole lines, while the line
    // numbers name the lines it touches, counted from 1 with both ends included.
    const editor::CodeEditor& e = m_editor.read(app);
    const editor::Rope& text = e.text();
    editor::Range range = e.buffer().selections().primary().range();
    // A bare cursor stands for its whole line, so the copy commands and requests work without a
    // selection.
    if (range.begin == range.end) {
        const std::size_t line = text.line_of(range.begin);
        range = editor::Range{text.line_start(line), text.line_end(line)};
    }
    // Both ends are held to the length of the text before slicing.
    const std::size_t begin = std::min(range.begin, text.size());
    const std::size_t end = std::min(range.end, text.size());
    std::string selected = text.slice(begin, end);
    // A selection of nothing but white space counts as none, so a cursor on a blank line yields no
    // reference, link or request.
    if (base::trim_unicode_space(selected).empty()) return std::nullopt;
    const std::size_t first = text.line_of(begin);
    const std::size_t last = std::max(first, text.line_of(end == 0 ? 0 : end - 1));
    return SelectedLines{.text = std::move(selected),
                         .start_line = static_cast<std::uint32_t>(first + 1),
                         .end_line = static_cast<std::uint32_t>(last + 1)};
}

std::optional<std::string> FileView::reference(const App& app) const {
    auto lines = selected_lines(app);
    if (!lines) return std::nullopt;
    // One line gives "path:12" and several give "path:12-15".
    if (lines->start_line == lines->end_line) return fmt::format("{}:{}", identifying_path(), lines->start_line);
    return fmt::format("{}:{}-{}", identifying_path(), lines->start_line, lines->end_line);
}

std::optional<std::string> FileView::markdown_block(const App& app) const {
    auto lines = selected_lines(app);
    // reference reads the selection again, but within the same call, so the heading and the body
    // describe the same lines.
    auto where = reference(app);
    if (!lines || !where) return std::nullopt;
    // The closing fence brings its own line break, so those at the end of the selection are
    // dropped; otherwise blank lines would stand before the fence. The view points into lines,
    // which must live until the text is formatted.
    std::string_view body = lines->text;
    while (body.ends_with('\n')) body.remove_suffix(1);
    return fmt::format("`{}`\n```{}\n{}\n```\n", *where, fence_language(m_relative_path), body);
}

void FileView::copy_path(App& app) const { ui::copy_with_notice(app, store::path_text(m_path), "the path"); }

void FileView::copy_relative_path(App& app) const { ui::copy_with_notice(app, m_relative_path, "the relative path"); }

void FileView::copy_reference(App& app) const {
    if (auto text = reference(app)) ui::copy_with_notice(app, std::move(*text), "the reference");
}

void FileView::copy_as_markdown(App& app) const {
    if (auto text = markdown_block(app)) ui::copy_with_notice(app, std::move(*text), "as Markdown");
}

void FileView::copy_line_link(Cx& cx) const {
    auto lines = selected_lines(cx.app());
    if (!lines) return;
    // The values are copied out now because the selection may change, or the document close,
    // before the link is ready.
    LineLinkRequest request{
        .root = m_root, .relative_path = m_relative_path, .start_line = lines->start_line, .end_line = lines->end_line};
    // Not held by the document: a second request runs on its own.
    cx.spawn([request = std::move(request), shown = m_window](runtime::WeakEntity<FileView>,
                                                              App& app) -> runtime::Task<void> {
          auto job = app.background().spawn([request] { return line_link(request); });
          std::optional<std::string> link = co_await std::move(job);
          // A link that was found is copied even if the window has closed meanwhile. Only the
          // failure message needs the window, which is held weakly and may be gone after the wait.
          if (link) {
              ui::copy_with_notice(app, std::move(*link), "the link");
          } else if (auto window = shown.lock(); window && *window) {
              kit::notify(**window, kit::Notification{.message = std::string(no_line_link_message)});
          }
      }).detach();
}

// ----- Requests to an agent

void FileView::request_selection(SelectionIntent intent, Cx& cx) {
    // Without m_workspace_requests the request is dropped before the selection is even read.
    if (!m_workspace_requests) return;
    auto lines = selected_lines(cx.app());
    if (!lines) return;
    cx.emit(FileViewEvent(SelectionRequest{.path = identifying_path(),
                                           .text = std::move(lines->text),
                                           .language = fence_language(m_relative_path),
                                           .start_line = lines->start_line,
                                           .end_line = lines->end_line,
                                           .intent = intent}));
}

void FileView::why_is_this_here(Cx& cx) {
    if (!m_workspace_requests || !why_is_this_here_enabled()) return;
    const editor::CodeEditor& e = m_editor.read(cx.app());
    // Takes the start of the selection and not its head, so selecting upwards or downwards asks
    // about the same line.
    const std::size_t start = std::min(e.buffer().selections().primary().start(), e.text().size());
    cx.emit(FileViewEvent(event::WhyIsThisHere{static_cast<std::uint32_t>(e.text().line_of(start) + 1)}));
}

void FileView::reveal_in_files(Cx& cx) { cx.emit(FileViewEvent(event::RevealInFiles{})); }

void FileView::track_jump(Cx& cx) {
    const editor::CodeEditor& e = m_editor.read(cx.app());
    const auto line = static_cast<std::uint32_t>(e.text().line_of(e.buffer().selections().primary().head));
    // The new line is stored before the comparison, whether or not a jump is reported, so each
    // call measures from the one before. The first call has no old line and reports nothing.
    const std::optional<std::uint32_t> old = std::exchange(m_last_cursor_line, line);
    if (old && shows_text() && (line >= *old + 10 || *old >= line + 10)) cx.emit(FileViewEvent(event::Jumped{*old}));
    cx.notify();
}

// ----- Editing commands

bool FileView::continue_markdown_list(gui::Window& window, Cx& cx) {
    if (!shows_text() || m_read_only || m_preview_kind != preview::Kind::Markdown) return false;
    // Turns true only after an edit. Each early return inside the update leaves it false, which
    // tells the caller that nothing was done.
    bool handled = false;
    m_editor.update(cx.app(), [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        const editor::Selection primary = e.buffer().selections().primary();
        // Enter that accepts a shown completion stays the editor's.
        if (!e.focus_handle().is_focused(window) || !primary.empty() || e.completion()) return;
        const editor::Rope& text = e.text();
        const std::size_t cursor = std::min(primary.head, text.size());
        const std::size_t line_start = text.line_start(text.line_of(cursor));
        // Only the text between the line's start and the cursor is judged. Whatever follows the
        // cursor moves down behind the new prefix.
        const preview::ListContinuation next = preview::continue_list(text.slice(line_start, cursor));
        if (std::holds_alternative<preview::list_continuation::NotAList>(next)) return;
        // In the remaining case the text before the cursor is removed and no line is added, which
        // leaves the cursor at the start of the same line.
        if (const auto* item = std::get_if<preview::list_continuation::NextItem>(&next)) {
            const std::string inserted = "\n" + item->prefix;
            // Places the cursor after the prefix: at offset 10 with the prefix "- ", three bytes
            // go in and the cursor lands at 13.
            const std::size_t end = cursor + inserted.size();
            (void)e.buffer().replace_range(editor::Range{cursor, cursor}, inserted, editor::Range{end, end});
        } else {
            (void)e.buffer().replace_range(editor::Range{line_start, cursor}, "",
                                           editor::Range{line_start, line_start});
        }
        e.take_changes(ecx);
        e.reveal_cursor();
        ecx.notify();
        handled = true;
    });
    return handled;
}

void FileView::delete_word(bool left, Cx& cx) {
    if (!shows_text() || m_read_only) return;
    m_editor.update(cx.app(), [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        const editor::Rope& text = e.text();
        const editor::Selection primary = e.buffer().selections().primary();
        editor::Range range = primary.range();
        // An existing selection is deleted as it stands, and left or right makes no difference.
        if (primary.empty()) {
            const std::size_t cursor = primary.head;
            const std::size_t row = text.line_of(cursor);
            // Only the cursor's line and one neighbour on each side are copied, so the cost does
            // not grow with the length of the document. Both rows are held within the text, so the
            // first and last lines simply have one neighbour fewer.
            const std::size_t first = row == 0 ? 0 : row - 1;
            const std::size_t last = std::min(row + 1, text.line_count() == 0 ? 0 : text.line_count() - 1);
            const std::size_t cut_start = text.line_start(first);
            const std::string cut = text.slice(cut_start, text.raw_line_end(last));
            auto rule = left ? editing::word_left_range(cut, cursor - cut_start)
                             : editing::word_right_range(cut, cursor - cut_start);
            if (rule) {
                // The rule works in offsets of the cut, so its start is added back: with the cut
                // at 100 and the cursor at 130, the rule sees 30, and an answer of 25 to 30
                // becomes 125 to 130.
                range = editor::Range{cut_start + rule->start, cut_start + rule->end};
            } else {
                // The editor's own word motion decides the rest.
                const editor::Selection moved =
                    editor::move(text, editor::Selection::cursor(cursor),
                                 left ? editor::Motion::WordLeft : editor::Motion::WordRight);
                range = left ? editor::Range{moved.head, cursor} : editor::Range{cursor, moved.head};
            }
        }
        // A word motion with nowhere to go gives an empty range, and the buffer is then left
        // alone.
        if (range.begin == range.end) return;
        (void)e.buffer().replace_range(range, "", editor::Range{range.begin, range.begin});
        e.take_changes(ecx);
        ecx.notify();
    });
}

void FileView::select_next_occurrence(gui::Window& window, Cx& cx) {
    if (!shows_text()) return;
    const editor::CodeEditor& e = m_editor.read(cx.app());
    const std::string text = e.text().to_string();
    const editor::Range selection = e.buffer().selections().primary().range();
    // With a bare cursor, the first press only selects the word around it. Later presses then have
    // something to look for.
    if (selection.begin == selection.end) {
        const std::optional<code_intel::CursorWord> word = code_intel::word_at(text, selection.begin);
        if (!word) return;
        // The remembered search belonged to an earlier selection and must not steer the search for
        // this word.
        m_occurrence_search.reset();
        m_editor.update(cx.app(), [&](editor::CodeEditor& ed, runtime::Context<editor::CodeEditor>& ecx) {
            editor::select_range(ed, word->start, word->end, ecx);
        });
        return;
    }
    const std::string needle = text.substr(selection.begin, selection.end - selection.begin);
    std::size_t from = selection.end;
    // The remembered place counts only while the primary selection is still the one it was stored
    // with. After any other move the search starts again behind the selection.
    if (m_occurrence_search && m_occurrence_search->selection_start == selection.begin &&
        m_occurrence_search->selection_end == selection.end)
        from = m_occurrence_search->found_end;
    auto found = editing::find_next_occurrence(text, needle, from, selection.begin, selection.end);
    if (!found) return;
    m_editor.update(cx.app(), [&](editor::CodeEditor& ed, runtime::Context<editor::CodeEditor>& ecx) {
        editor::add_selection(ed, found->start, found->end, window, ecx);
    });
    // Remembered against the primary selection as it now stands, so that the
    // next press goes on from this place.
    const editor::Range now = m_editor.read(cx.app()).buffer().selections().primary().range();
    // In "foo foo foo" with 0 to 3 selected, the first press finds 4 to 7. If the primary
    // selection stays at 0 to 3, the next press searches from 7 and finds 8 to 11, where searching
    // from 3 would find 4 to 7 again.
    m_occurrence_search = OccurrenceSearch{now.begin, now.end, found->start, found->end};
}

void FileView::run_line_command(LineCommand command, Cx& cx) {
    if (!shows_text() || m_read_only) return;
    m_editor.update(cx.app(), [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        const std::string text = e.text().to_string();
        const editor::Selection primary = e.buffer().selections().primary();
        const std::size_t s = primary.start();
        const std::size_t end = primary.end();
        // Stays empty when a command has nothing to change, and the buffer is then not touched.
        std::optional<editing::LineEdit> edit;
        switch (command) {
            case LineCommand::ToggleComment:
                // A file whose comment syntax is not known leaves the edit empty, so the command
                // does nothing.
                if (auto syntax = editing::comment_syntax_for(m_relative_path))
                    edit = editing::toggle_comment(text, s, end, *syntax);
                break;
            case LineCommand::MoveUp:
                edit = editing::move_lines(text, s, end, true);
                break;
            case LineCommand::MoveDown:
                edit = editing::move_lines(text, s, end, false);
                break;
            case LineCommand::CopyUp:
                // The flag means down here, while in move_lines above it means up.
                edit = editing::copy_lines(text, s, end, false);
                break;
            case LineCommand::CopyDown:
                edit = editing::copy_lines(text, s, end, true);
                break;
            case LineCommand::Delete:
                edit = editing::delete_lines(text, s, end);
                break;
            case LineCommand::InsertAbove:
                // Opening a line goes by the head, the moving end of the selection, and not by its
                // whole range.
                edit = editing::open_line(text, primary.head, false);
                break;
            case LineCommand::InsertBelow:
                edit = editing::open_line(text, primary.head, true);
                break;
        }
        if (!edit) return;
        (void)e.buffer().replace_range(editor::Range{edit->range_start, edit->range_end}, edit->text,
                                       editor::Range{edit->selection_start, edit->selection_end});
        e.take_changes(ecx);
        ecx.notify();
    });
}

// ----- Going to a line

std::optional<std::string> FileView::submit_line_target(std::string_view typed, std::size_t line_count, Cx& cx) {
    auto target = parse_line_target(typed);
    // A returned text is the message to show; nullopt means that the move was made.
    if (!target) return std::string(line_target_message);
    const auto last = static_cast<std::uint32_t>(line_count == 0 ? 0 : line_count - 1);
    // A line past the end goes to the last one: 500 in a text of 120 lines becomes index 119. The
    // column is passed on as typed, less one.
    const std::uint32_t line = std::min(target->line, last);
    // Stored before the move, so a track_jump that follows finds the cursor on the line it already
    // knows and reports no jump.
    m_last_cursor_line = line;
    move_to_line(line, target->column, cx.app());
    return std::nullopt;
}

void FileView::open_go_to_line_prompt(gui::Window& window, Cx& cx) {
    if (!shows_text()) return;
    const editor::CodeEditor& e = m_editor.read(cx.app());
    // At least 1, so that an empty text does not offer the range from 1 to 0.
    const std::size_t count = std::max<std::size_t>(1, e.text().line_count());
    const std::size_t now = e.text().line_of(e.buffer().selections().primary().head) + 1;
    // The count is taken when the prompt opens and serves both the title and the later clamp. The
    // check and the confirmation use the same parser, so text that passed the first is not refused
    // by the second, and the result can be dropped. The document is held weakly because it may
    // close while the prompt is open.
    kit::prompt(window,
                kit::Prompt{.id = "go-to-line",
                            .title = fmt::format("Go to line (1\u2013{}, now {})", count, now),
                            .confirm_label = "Go",
                            // The prompt stays open with its message until the text is understood.
                            .check = [](const std::string& typed, App&) -> std::optional<std::string> {
                                if (parse_line_target(typed)) return std::nullopt;
                                return std::string(line_target_message);
                            },
                            .on_confirm =
                                [document = cx.weak_entity(), count](std::string typed, gui::Window&, App& app) {
                                    (void)document.update(app, [&](FileView& v, Cx& vcx) {
                                        (void)v.submit_line_target(typed, count, vcx);
                                    });
                                }});
}

}  // namespace documents
