/*
 * Turns key actions, typed text and input method events into cursor moves and edits of a
 * CodeEditor. The handlers that attach_input puts on the element reach the editor through a weak
 * handle, change its buffer, selections or folds, and end in moved or edited, which pass the
 * change on, bring the cursor into view and ask for a repaint. Text from the platform comes in
 * through EditorTextClient instead and goes through type_into, while the client reports the caret
 * and the text around it back. The key table at the end only ties keys to action types, so a new
 * command needs both a key there and a handler on an element.
 */
#include "editor/editor_input.h"

#include <algorithm>

#include "base/log.h"
#include "editor/editor_actions.h"
#include "editor/motion.h"
#include "editor/unicode.h"
#include "gui/text_input/utf16.h"

namespace editor {

namespace {

using Cx = runtime::Context<CodeEditor>;

// Closes the undo group first, so that text typed after a cursor move is undone apart from text
// typed before it. This is the one step that edited does not share.
void moved(CodeEditor& e, gui::Window& window, Cx& cx) {
    e.buffer().break_undo_group();
    e.take_changes(cx);
    e.reveal_cursor();
    window.restart_caret_blink();
    cx.notify();
}

// A refused edit is only logged; the refresh runs either way. Callers make the edit while building
// the `done` argument, so the buffer has already changed when take_changes runs here.
void edited(CodeEditor& e, gui::Window& window, Cx& cx, const base::Result<void>& done) {
    if (!done) QM_DEBUG("The edit was refused: {}", done.error().message());
    e.take_changes(cx);
    e.reveal_cursor();
    window.restart_caret_blink();
    cx.notify();
}

// One line less than fits, so that a page move keeps a line of the old page in view: a text area
// 405 high with lines of 20 holds 20 whole lines and gives 19. Before the first layout there is no
// height to divide, and 20 stands in.
std::size_t page_lines(const CodeEditor& e) {
    const LayoutFacts& f = e.layout_facts();
    if (!f.laid_out || f.line_height <= 0) return 20;
    return std::max<std::size_t>(1, std::size_t(f.text_area.height() / f.line_height) - 1);
}

// Up or Down by one row the user sees when soft wrap broke the line it
// leaves or the line it reaches; none when neither is broken (the buffer's
// line motion, which keeps the column, serves then) or the row lies in a fold.
std::optional<Selection> row_move(const CodeEditor& e, const Selection& s, bool down, bool extend, double& goal_x,
                                  const runtime::App& app) {
    const Rope& text = e.text();
    const std::size_t line = text.line_of(s.head);
    const ShapedLine& shaped = e.shaped_line(line, app);
    const std::size_t start = text.line_start(line);
    // The head is clamped to the shaped text, so a head beyond its last byte counts as the end of
    // the line.
    const QPointF at = shaped.caret_point(std::min(s.head - start, shaped.text().size()));
    // A negative goal means none is set yet. The first vertical move takes the caret's x and later
    // ones reuse it, so passing through a short row does not lose the horizontal position. The
    // goal is a reference into the editor's row goals and is set even when this function then
    // returns none.
    if (goal_x < 0) goal_x = at.x();
    // The y of caret_point counts rows within the line, not pixels.
    int row = int(at.y()) + (down ? 1 : -1);
    std::size_t target = line;
    if (row < 0 || row >= shaped.rows()) {
        // There is no line beyond the first or last one; returning none leaves this selection to
        // move_all.
        if (down ? line + 1 >= text.line_count() : line == 0) return std::nullopt;
        target = down ? line + 1 : line - 1;
        if (e.folds().is_hidden(target)) return std::nullopt;
    }
    const ShapedLine& reached = target == line ? shaped : e.shaped_line(target, app);
    if (target != line) {
        if (shaped.rows() <= 1 && reached.rows() <= 1) return std::nullopt;
        // A neighbouring line is entered at its near edge: its first row going down, its last
        // going up. Going up from row 0 into a line of three rows lands on row 2.
        row = down ? 0 : reached.rows() - 1;
    }
    // byte_at_row counts from the start of the line, so the line's own offset is added to get an
    // offset into the text.
    const std::size_t byte =
        text.line_start(target) + std::min(reached.byte_at_row(row, goal_x), reached.text().size());
    // Without extend, anchor and head fall together into a cursor. The selection's own goal is
    // carried through untouched, because row moves keep theirs in the row goals.
    return Selection{extend ? s.anchor : byte, byte, s.goal};
}

void move_by(CodeEditor& e, Motion motion, bool extend, gui::Window& window, Cx& cx) {
    const MotionOptions options{extend, page_lines(e)};
    // Row moves need shaped rows, hence a layout. They also need an empty pre-edit: the cursor's
    // line is shaped with the pre-edit in it, and its offsets would then not match the buffer's.
    if ((motion == Motion::LineUp || motion == Motion::LineDown) && e.settings().soft_wrap &&
        e.layout_facts().laid_out && e.preedit().empty()) {
        const Selections& now = e.buffer().selections();
        CodeEditor::RowGoals& goals = e.row_goals();
        // The goals belong to the exact selections that the last row move left behind. If the
        // selections differ now, every goal is cleared and the next step takes a fresh x from its
        // caret.
        if (!(goals.after == now) || goals.x.size() != now.size()) goals.x.assign(now.size(), -1);
        std::vector<Selection> moved_items;
        bool any_row = false;
        std::size_t i = 0;
        for (const Selection& s : now) {
            if (auto by_row = row_move(e, s, motion == Motion::LineDown, extend, goals.x[i], cx.app())) {
                moved_items.push_back(*by_row);
                any_row = true;
            } else {
                // A selection that row_move declines is moved alone by the plain motion, so
                // moved_items keeps one entry per selection in the same order and the primary
                // index still fits.
                Selections one({s}, 0);
                moved_items.push_back(move_all(e.text(), one, motion, options).primary());
            }
            ++i;
        }
        // When no selection moved by row, moved_items is dropped and the whole set takes the plain
        // path below, which also steps over folds.
        if (any_row) {
            Selections next(std::move(moved_items), now.primary_index());
            e.buffer().set_selections(next);
            // Merging may have joined selections: the goals hold only while none did.
            goals.after = e.buffer().selections();
            if (goals.after.size() != goals.x.size()) goals.x.assign(goals.after.size(), -1);
            // The completion list was asked for at the old cursor position, so it does not outlive
            // the move.
            if (e.completion()) e.close_popovers(cx);
            moved(e, window, cx);
            return;
        }
    }
    Selections next = move_all(e.text(), e.buffer().selections(), motion, options);
    // A vertical move does not stop on a line inside a fold.
    if (!e.folds().empty() && (motion == Motion::LineUp || motion == Motion::LineDown)) {
        // Repeats the motion until the primary head is on a visible line; the other selections
        // move along and are not tested. A step that changes nothing ends the loop, and the guard
        // bounds it in any case.
        for (int guard = 0; guard < 100000; ++guard) {
            const std::size_t line = e.text().line_of(next.primary().head);
            if (!e.folds().is_hidden(line)) break;
            const Selections again = move_all(e.text(), next, motion, options);
            if (again == next) break;
            next = again;
        }
    }
    e.buffer().set_selections(std::move(next));
    if (e.completion()) e.close_popovers(cx);
    moved(e, window, cx);
}

// What a new line starts with: the line ending the cursor's line uses, and
// the white space that its line begins with.
std::string line_break_at(const CodeEditor& e) {
    const Rope& text = e.text();
    const std::size_t head = e.buffer().selections().primary().start();
    const std::size_t line = text.line_of(head);
    const std::size_t start = text.line_start(line);
    // A gap between the raw end and the text end of a line is taken as a CRLF ending. The last
    // line has no ending of its own, so the line before it decides.
    const bool crlf =
        text.raw_line_end(line) != text.line_end(line) ||
        (line > 0 && text.raw_line_end(line - 1) != text.line_end(line - 1) && line + 1 == text.line_count());
    std::string out = crlf ? "\r\n" : "\n";
    // Stops at the cursor, so only white space before it is copied: with the cursor at column 2 of
    // a line indented by 4 spaces, the new line starts with 2.
    for (std::size_t at = start; at < head; ++at) {
        const char c = text.byte_at(at);
        if (c != ' ' && c != '\t') break;
        out.push_back(c);
    }
    return out;
}

// Joins the selected pieces with a newline in selection order. Bare cursors are skipped and add no
// blank line, so with cursors alone the result is empty.
std::string selected_text(const CodeEditor& e) {
    std::string out;
    bool first = true;
    for (const Selection& s : e.buffer().selections()) {
        if (s.empty()) continue;
        if (!first) out.push_back('\n');
        out += e.text().slice(s.start(), s.end());
        first = false;
    }
    return out;
}

// Replaces every selection by `text`, each cursor after its copy.
base::Result<void> replace_selections(CodeEditor& e, std::string_view text, EditKind kind) {
    std::vector<Splice> splices;
    std::vector<Selection> after;
    // The splices use offsets of the old text, but the cursors need offsets of the new one; shift
    // is the growth so far and may be negative. With "ab" replacing 0 to 3 and inserted at 10, the
    // first cursor is at 2, shift becomes -1, and the second is at 10 - 1 + 2 = 11. This relies on
    // selections that ascend without overlap.
    std::ptrdiff_t shift = 0;
    for (const Selection& s : e.buffer().selections()) {
        splices.push_back(Splice{s.range(), std::string(text)});
        const std::size_t end = std::size_t(std::ptrdiff_t(s.start()) + shift) + text.size();
        after.push_back(Selection::cursor(end));
        shift += std::ptrdiff_t(text.size()) - std::ptrdiff_t(s.range().length());
    }
    return e.buffer().edit(std::move(splices), Selections(std::move(after), e.buffer().selections().primary_index()),
                           kind);
}

// With nothing selected the clipboard keeps what it holds.
void copy(CodeEditor& e, gui::Window& window) {
    const std::string text = selected_text(e);
    if (!text.empty()) window.clipboard().write(gui::ClipboardText{text, {}});
}

void cut(CodeEditor& e, gui::Window& window, Cx& cx) {
    if (e.refuses_edits()) return;
    // The copy has to come before the edit, which removes the selected text.
    copy(e, window);
    edited(e, window, cx, replace_selections(e, "", EditKind::Other));
}

void paste(CodeEditor& e, gui::Window& window, Cx& cx) {
    if (e.refuses_edits()) return;
    const std::optional<std::string> text = window.clipboard().read_text();
    if (!text || text->empty()) return;
    // Every selection receives the whole clipboard text; pieces copied from several selections are
    // not dealt out one to each.
    edited(e, window, cx, replace_selections(e, *text, EditKind::Other));
}

// Enter serves an open popover first: a completion, then the selected code action. Only when
// neither takes the key does it break the line.
void newline(CodeEditor& e, gui::Window& window, Cx& cx) {
    if (e.accept_completion(cx)) return;
    if (!e.code_actions().empty()) {
        e.apply_code_action(e.code_action_selected(), cx);
        return;
    }
    if (e.refuses_edits()) return;
    // The break and its indentation are worked out once, from the primary selection, and inserted
    // at every cursor.
    edited(e, window, cx, replace_selections(e, line_break_at(e), EditKind::Other));
}

void tab(CodeEditor& e, gui::Window& window, Cx& cx) {
    if (e.accept_completion(cx)) return;
    if (e.refuses_edits()) return;
    // Indentation inserts spaces up to the next tab stop.
    const std::size_t width = std::max<std::size_t>(1, e.settings().tab_size);
    const std::size_t head = e.buffer().selections().primary().start();
    const std::size_t column = e.text().char_column(head);
    // With a tab size of 4, column 6 gets 2 spaces and column 8 gets 4. The width is at least 1,
    // which keeps the remainder from dividing by zero. The count comes from the primary selection
    // and is used at every cursor.
    const std::string spaces(width - column % width, ' ');
    edited(e, window, cx, replace_selections(e, spaces, EditKind::Typing));
}

// The block that the line at the cursor opens: the candidate the owner
// found there, else the lines after it that are indented further, or blank.
void toggle_fold(CodeEditor& e, gui::Window& window, Cx& cx) {
    if (!e.settings().folding) return;
    const Rope& text = e.text();
    const std::size_t line = text.line_of(e.buffer().selections().primary().head);
    // A line that is hidden, or that already has a fold, is opened; a new fold is made only
    // otherwise.
    if (e.folds().fold_at(line) || e.folds().is_hidden(line)) {
        e.folds().unfold(line);
    } else if (std::optional<Fold> candidate = e.fold_candidate_at(line)) {
        e.folds().fold(candidate->first, candidate->last);
    } else {
        // None marks a line that is empty or all white space, which is different from an indent of
        // 0. A tab adds the full tab size wherever it stands.
        auto indent = [&](std::size_t l) -> std::optional<std::size_t> {
            std::size_t n = 0;
            const std::string s = text.line_text(l);
            for (char c : s) {
                if (c == ' ') {
                    ++n;
                } else if (c == '\t') {
                    n += e.settings().tab_size;
                } else {
                    return n;
                }
            }
            return std::nullopt;
        };
        const std::size_t own = indent(line).value_or(0);
        std::size_t last = line;
        for (std::size_t l = line + 1; l < text.line_count(); ++l) {
            const auto i = indent(l);
            if (i && *i <= own) break;
            if (i) last = l;
        }
        // Nothing below is indented further, so there is nothing to fold or refresh.
        if (last == line) return;
        e.folds().fold(line, last);
    }
    e.folds_changed(cx);
    moved(e, window, cx);
}

// The handler captures the weak handle, so the element does not keep the editor alive. The result
// of update is dropped on purpose: an action that comes after the editor is gone has no effect.
template <gui::ActionType A, class F>
void bind(gui::Element& element, runtime::WeakEntity<CodeEditor> weak, F fn) {
    element.on_action<A>([weak, fn](const A&, gui::Window& window, runtime::App& app) {
        (void)weak.update(app, [&](CodeEditor& e, Cx& cx) { fn(e, window, cx); });
    });
}

template <gui::ActionType A>
void bind_move(gui::Element& element, runtime::WeakEntity<CodeEditor> weak, Motion motion, bool extend) {
    bind<A>(element, weak,
            [motion, extend](CodeEditor& e, gui::Window& w, Cx& cx) { move_by(e, motion, extend, w, cx); });
}

}  // namespace

void type_into(CodeEditor& e, std::string_view text, gui::Window& window, Cx& cx) {
    if (e.refuses_edits() || text.empty()) return;
    edited(e, window, cx, e.buffer().type(text));
    // The cast matters because isalnum is undefined for negative values, which bytes of UTF-8 text
    // can be where char is signed.
    const bool word = std::all_of(text.begin(), text.end(),
                                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    // Asked for after edited, so the request sees the text just typed. An open list is not
    // requested again, and text with a space or punctuation in it starts none.
    if (word && !e.completion() && e.has_provider()) e.request_completions(cx);
}

void EditorTextClient::type_text(const std::string& text, gui::Window& window, runtime::App& app) {
    (void)m_editor.update(app, [&](CodeEditor& e, Cx& cx) { type_into(e, text, window, cx); });
}

void EditorTextClient::input_method_event(const gui::InputMethodInput& input, gui::Window& window, runtime::App& app) {
    (void)m_editor.update(app, [&](CodeEditor& e, Cx& cx) {
        // The old pre-edit goes first, even when the editor refuses edits. Then come the replaced
        // range, the commit typed over it, and the new pre-edit, in that order.
        e.set_preedit({});
        if (!e.refuses_edits()) {
            if (input.replacement_length > 0) {
                // The replaced range is relative to the cursor, in UTF-16 units of its line.
                const std::size_t head = e.buffer().selections().primary().head;
                const std::size_t line = e.text().line_of(head);
                const std::size_t column = e.text().utf16_column(head);
                // With the cursor at column 10, a start of -3 and a length of 3 select columns 7
                // to 10, and the commit then replaces them.
                const std::ptrdiff_t from = std::ptrdiff_t(column) + input.replacement_start;
                const std::ptrdiff_t to = from + input.replacement_length;
                // A range that would begin before the line is ignored, and the commit goes in at
                // the current selections. Since the length is positive, `to` cannot be negative
                // either once `from` is not.
                if (from >= 0) {
                    const std::size_t a = e.text().offset_of_utf16(line, std::size_t(from));
                    const std::size_t b = e.text().offset_of_utf16(line, std::size_t(to));
                    // This leaves a single selection, so other cursors are dropped.
                    e.buffer().set_selections(Selections(Selection::span(a, b)));
                }
            }
            if (!input.commit.isEmpty()) type_into(e, input.commit.toStdString(), window, cx);
            e.set_preedit(input.preedit.toStdString());
        }
        // The cursor's line shows the pre-edit: its shaping goes.
        const std::size_t line = e.text().line_of(e.buffer().selections().primary().head);
        // A pre-edit is not buffer text, so no buffer change would report this line. The line is
        // looked up after the commit, which may have moved the cursor.
        e.lines().edited(line, line + 1, line + 1);
        window.restart_caret_blink();
        cx.notify();
    });
}

// The rectangle stays empty without an app, or when the editor cannot be read.
QRectF EditorTextClient::caret_rect() const {
    QRectF out;
    if (!m_app) return out;
    (void)m_editor.read_with(*m_app,
                             [&](const CodeEditor& e) { out = e.caret_rect(e.buffer().selections().primary().head); });
    return out;
}

// Reports only the line of the primary head, with positions in UTF-16 units from the start of that
// line, while the buffer counts bytes.
gui::SurroundingText EditorTextClient::surrounding_text() const {
    gui::SurroundingText out;
    if (!m_app) return out;
    (void)m_editor.read_with(*m_app, [&](const CodeEditor& e) {
        const Selection& s = e.buffer().selections().primary();
        const std::size_t line = e.text().line_of(s.head);
        const std::size_t start = e.text().line_start(line);
        const std::string text = e.text().line_text(line);
        out.text = QString::fromStdString(text);
        const auto utf16 = [&](std::size_t offset) {
            // An anchor on another line is pulled to the nearer end of this one: for a line of 20
            // bytes starting at 100, an anchor at 90 becomes position 0.
            offset = std::clamp(offset, start, start + text.size());
            return int(gui::utf16_position(text, offset - start));
        };
        out.cursor = utf16(s.head);
        out.anchor = utf16(s.anchor);
        // A selection that spans lines is left empty, since the reported text could not contain
        // it.
        if (e.text().line_of(s.anchor) == line)
            out.selection = QString::fromStdString(e.text().slice(s.start(), s.end()));
    });
    return out;
}

// The client holds the editor weakly and the app by plain pointer, so it keeps neither alive.
std::shared_ptr<EditorTextClient> make_text_client(runtime::WeakEntity<CodeEditor> editor, runtime::App* app) {
    auto client = std::make_shared<EditorTextClient>(std::move(editor));
    client->set_app(app);
    return client;
}

void attach_input(gui::Element& element, CodeEditor& editor, Cx& cx) {
    (void)editor;
    // One weak handle is copied into every handler below.
    const auto weak = cx.weak_entity();
    bind_move<MoveLeft>(element, weak, Motion::CharLeft, false);
    bind_move<MoveRight>(element, weak, Motion::CharRight, false);
    bind_move<WordLeft>(element, weak, Motion::WordLeft, false);
    bind_move<WordRight>(element, weak, Motion::WordRight, false);
    bind_move<LineStart>(element, weak, Motion::LineStart, false);
    bind_move<LineEnd>(element, weak, Motion::LineEnd, false);
    bind_move<PageUp>(element, weak, Motion::PageUp, false);
    bind_move<PageDown>(element, weak, Motion::PageDown, false);
    bind_move<DocumentStart>(element, weak, Motion::DocumentStart, false);
    bind_move<DocumentEnd>(element, weak, Motion::DocumentEnd, false);
    bind_move<SelectLeft>(element, weak, Motion::CharLeft, true);
    bind_move<SelectRight>(element, weak, Motion::CharRight, true);
    bind_move<SelectUp>(element, weak, Motion::LineUp, true);
    bind_move<SelectDown>(element, weak, Motion::LineDown, true);
    bind_move<SelectWordLeft>(element, weak, Motion::WordLeft, true);
    bind_move<SelectWordRight>(element, weak, Motion::WordRight, true);
    bind_move<SelectLineStart>(element, weak, Motion::LineStart, true);
    bind_move<SelectLineEnd>(element, weak, Motion::LineEnd, true);
    bind_move<SelectPageUp>(element, weak, Motion::PageUp, true);
    bind_move<SelectPageDown>(element, weak, Motion::PageDown, true);
    bind_move<SelectDocumentStart>(element, weak, Motion::DocumentStart, true);
    bind_move<SelectDocumentEnd>(element, weak, Motion::DocumentEnd, true);
    // Up and Down pick in the completion list while one is shown.
    bind<MoveUp>(element, weak, [](CodeEditor& e, gui::Window& w, Cx& cx) {
        // The same call steps through code actions, so an open popover takes the arrow key and the
        // cursor stays.
        if (e.completion() || !e.code_actions().empty()) return e.select_completion(-1, cx);
        move_by(e, Motion::LineUp, false, w, cx);
    });
    bind<MoveDown>(element, weak, [](CodeEditor& e, gui::Window& w, Cx& cx) {
        if (e.completion() || !e.code_actions().empty()) return e.select_completion(1, cx);
        move_by(e, Motion::LineDown, false, w, cx);
    });
    bind<SelectAll>(element, weak, [](CodeEditor& e, gui::Window& w, Cx& cx) {
        e.buffer().set_selections(Selections(Selection::span(0, e.text().size())));
        moved(e, w, cx);
    });
    bind<Backspace>(element, weak, [](CodeEditor& e, gui::Window& w, Cx& cx) {
        if (e.refuses_edits()) return;
        edited(e, w, cx, e.buffer().delete_backward());
    });
    bind<Delete>(element, weak, [](CodeEditor& e, gui::Window& w, Cx& cx) {
        if (e.refuses_edits()) return;
        edited(e, w, cx, e.buffer().delete_forward());
    });
    bind<Newline>(element, weak, newline);
    bind<Tab>(element, weak, tab);
    bind<Escape>(element, weak, [](CodeEditor& e, gui::Window& w, Cx& cx) {
        // Each press undoes one layer: popovers first, then the extra cursors, and with neither
        // left the key is passed on to outer handlers.
        if (e.completion() || e.hover() || !e.code_actions().empty()) return e.close_popovers(cx);
        if (e.buffer().selections().size() > 1) {
            e.buffer().set_selections(Selections(e.buffer().selections().primary()));
            moved(e, w, cx);
            return;
        }
        w.propagate();
    });
    bind<Copy>(element, weak, [](CodeEditor& e, gui::Window& w, Cx&) { copy(e, w); });
    bind<Cut>(element, weak, cut);
    bind<Paste>(element, weak, paste);
    bind<Undo>(element, weak, [](CodeEditor& e, gui::Window& w, Cx& cx) {
        if (e.refuses_edits()) return;
        e.buffer().undo();
        // Ends in edited, not moved, so an undo does not break the undo group; the empty result
        // stands for an edit without an error.
        edited(e, w, cx, {});
    });
    bind<Redo>(element, weak, [](CodeEditor& e, gui::Window& w, Cx& cx) {
        if (e.refuses_edits()) return;
        e.buffer().redo();
        edited(e, w, cx, {});
    });
    bind<ToggleFold>(element, weak, toggle_fold);
    bind<ShowCompletions>(element, weak, [](CodeEditor& e, gui::Window&, Cx& cx) { e.request_completions(cx); });
    bind<GoToDefinition>(element, weak, [](CodeEditor& e, gui::Window&, Cx& cx) {
        e.request_definition(e.buffer().selections().primary().head, cx);
    });
    bind<ShowCodeActions>(element, weak, [](CodeEditor& e, gui::Window&, Cx& cx) { e.request_code_actions(cx); });
    bind<Rename>(element, weak, [](CodeEditor& e, gui::Window&, Cx& cx) {
        if (!e.has_provider()) return;
        // Nothing is edited here: the event carries the word's range and current text, and whoever
        // listens carries out the rename.
        const Range word = word_range_at(e.text(), e.buffer().selections().primary().head);
        cx.emit(RenameRequested{word, e.text().slice(word.begin, word.end)});
    });
}

namespace {

// The key strings are constants of the table below, so one that does not parse is a programming
// error and asserts. Should execution go on, an empty binding is returned rather than reading a
// missing value. The context name limits the key to the editor's key context.
gui::KeyBinding binding(std::string_view keys, gui::AnyAction action) {
    auto made = gui::KeyBinding::make(keys, std::move(action), key_context_name);
    QM_ASSERT(made.has_value());
    return made ? std::move(*made) : gui::KeyBinding{};
}

}  // namespace

// An action may have several keys, and their order matters: of ctrl-shift-z and ctrl-y for Redo, a
// menu shows ctrl-y because it comes last.
std::vector<gui::KeyBinding> key_bindings() {
    using gui::AnyAction;
    return {
        binding("left", AnyAction(MoveLeft{})),
        binding("right", AnyAction(MoveRight{})),
        binding("up", AnyAction(MoveUp{})),
        binding("down", AnyAction(MoveDown{})),
        binding("ctrl-left", AnyAction(WordLeft{})),
        binding("ctrl-right", AnyAction(WordRight{})),
        binding("home", AnyAction(LineStart{})),
        binding("end", AnyAction(LineEnd{})),
        binding("pageup", AnyAction(PageUp{})),
        binding("pagedown", AnyAction(PageDown{})),
        binding("ctrl-home", AnyAction(DocumentStart{})),
        binding("ctrl-end", AnyAction(DocumentEnd{})),
        binding("shift-left", AnyAction(SelectLeft{})),
        binding("shift-right", AnyAction(SelectRight{})),
        binding("shift-up", AnyAction(SelectUp{})),
        binding("shift-down", AnyAction(SelectDown{})),
        binding("ctrl-shift-left", AnyAction(SelectWordLeft{})),
        binding("ctrl-shift-right", AnyAction(SelectWordRight{})),
        binding("shift-home", AnyAction(SelectLineStart{})),
        binding("shift-end", AnyAction(SelectLineEnd{})),
        binding("shift-pageup", AnyAction(SelectPageUp{})),
        binding("shift-pagedown", AnyAction(SelectPageDown{})),
        binding("ctrl-shift-home", AnyAction(SelectDocumentStart{})),
        binding("ctrl-shift-end", AnyAction(SelectDocumentEnd{})),
        binding("ctrl-a", AnyAction(SelectAll{})),
        binding("backspace", AnyAction(Backspace{})),
        binding("shift-backspace", AnyAction(Backspace{})),
        binding("delete", AnyAction(Delete{})),
        binding("enter", AnyAction(Newline{})),
        binding("shift-enter", AnyAction(Newline{})),
        binding("tab", AnyAction(Tab{})),
        binding("escape", AnyAction(Escape{})),
        // The usual key of each last: a menu shows the last one bound.
        binding("ctrl-insert", AnyAction(Copy{})),
        binding("ctrl-c", AnyAction(Copy{})),
        binding("shift-delete", AnyAction(Cut{})),
        binding("ctrl-x", AnyAction(Cut{})),
        binding("shift-insert", AnyAction(Paste{})),
        binding("ctrl-v", AnyAction(Paste{})),
        binding("ctrl-z", AnyAction(Undo{})),
        binding("ctrl-shift-z", AnyAction(Redo{})),
        binding("ctrl-y", AnyAction(Redo{})),
        binding("ctrl-shift-[", AnyAction(ToggleFold{})),
        binding("ctrl-space", AnyAction(ShowCompletions{})),
        binding("f12", AnyAction(GoToDefinition{})),
        binding("ctrl-.", AnyAction(ShowCodeActions{})),
        binding("f2", AnyAction(Rename{})),
        binding("ctrl-f", AnyAction(Search{})),
        binding("ctrl-h", AnyAction(Replace{})),
    };
}

}  // namespace editor
