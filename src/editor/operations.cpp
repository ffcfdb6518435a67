/*
 * Carries out named edits, cursor moves and setting changes on a code editor by driving its buffer
 * and then its view. Edits of a range go through through_refusal, which lifts the read-only and
 * disabled flags around the buffer call, and then through finished, which takes the resulting
 * changes and requests the redraw. The go-to functions only prepare a line and leave the cursor,
 * focus and scrolling to move_to_point.
 */
#include "editor/operations.h"

#include <algorithm>

#include "base/log.h"

namespace editor {

namespace {

// Lifts the refusal flags for one edit and puts them back.
template <class F>
void through_refusal(CodeEditor& e, EditorContext& cx, F&& edit) {
    // Both flags are read before either is lifted. Read-only on text that is not valid UTF-8 does
    // not count as a choice, so false is written back after the edit.
    const bool read_only = e.buffer().read_only() && e.buffer().valid_utf8();
    const bool disabled = e.disabled();
    e.buffer().set_read_only(false);
    if (disabled) e.set_disabled(false, cx);
    edit();
    e.buffer().set_read_only(read_only);
    if (disabled) e.set_disabled(true, cx);
}

void finished(CodeEditor& e, EditorContext& cx) {
    e.take_changes(cx);
    cx.notify();
}

}  // namespace

void move_to_point(CodeEditor& e, std::size_t line, std::size_t column, gui::Window& window, EditorContext& cx) {
    e.take_changes(cx);
    const std::size_t offset = e.buffer().move_to_point(line, column);
    e.focus(window);
    // The line comes from the offset the buffer settled on, since the requested line may lie past
    // the end.
    const std::size_t shown = e.text().line_of(offset);
    const LayoutFacts& f = e.layout_facts();
    const float h = float(f.text_area.height());
    if (f.laid_out && h > 0 && (shown < f.first_line || shown >= f.end_line)) {
        const float y = std::max(0.0f, float(e.line_top(shown)) - h / 2);
        e.set_scroll_offset(QPointF(e.scroll_offset().x(), y), cx);
    }
    window.restart_caret_blink();
    cx.notify();
}

void set_value(CodeEditor& e, std::string_view text, std::optional<std::size_t> line, EditorContext& cx) {
    e.buffer().set_value(text, line);
    finished(e, cx);
}

void select_range(CodeEditor& e, std::size_t start, std::size_t end, EditorContext& cx) {
    e.take_changes(cx);
    e.buffer().select_range(start, end);
    cx.notify();
}

void replace_range(CodeEditor& e, Range range, std::string_view text, Range selection, EditorContext& cx) {
    e.take_changes(cx);
    through_refusal(e, cx, [&] {
        if (auto done = e.buffer().replace_range(range, text, selection); !done)
            QM_INFO("The range was not replaced: {}", done.error().message());
    });
    finished(e, cx);
}

void show_loaded_text(CodeEditor& e, std::string_view text, bool keep, EditorContext& cx) {
    // Read before the text changes and written back after take_changes, so it overrides any
    // scrolling those steps cause.
    const QPointF scroll = e.scroll_offset();
    e.buffer().show_loaded_text(text, keep);
    e.take_changes(cx);
    if (keep) e.set_scroll_offset(scroll, cx);
    cx.notify();
}

void go_to_position(CodeEditor& e, std::uint32_t line, std::uint32_t column, std::size_t line_count,
                    gui::Window& window, EditorContext& cx) {
    const std::size_t limited = line_count == 0 ? 0 : std::min<std::size_t>(line, line_count - 1);
    move_to_point(e, limited, column, window, cx);
}

void go_to_line(CodeEditor& e, std::size_t line, gui::Window& window, EditorContext& cx) {
    move_to_point(e, line, 0, window, cx);
}

void add_selection(CodeEditor& e, std::size_t start, std::size_t end, gui::Window& window, EditorContext& cx) {
    e.take_changes(cx);
    const Rope& text = e.text();
    const std::size_t a = clamp_offset(text, text.size(), std::min(start, end));
    const std::size_t b = clamp_offset(text, text.size(), std::max(start, end));
    // One selection must cover the whole range; 4 to 9 inside 2 to 10 returns here, without a
    // reveal or redraw.
    for (const Selection& s : e.buffer().selections())
        if (s.start() <= a && s.end() >= b) return;
    Selections all = e.buffer().selections();
    all.add(Selection::span(a, b));
    e.buffer().set_selections(std::move(all));
    window.restart_caret_blink();
    e.reveal_cursor();
    cx.notify();
}

void insert_break_or_delete(CodeEditor& e, std::variant<std::string, Range> what, EditorContext& cx) {
    e.take_changes(cx);
    through_refusal(e, cx, [&] {
        base::Result<void> done;
        if (const auto* text = std::get_if<std::string>(&what)) {
            const Range main = e.buffer().selections().primary().range();
            // The cursor lands after the inserted bytes whatever the selection's length: replacing
            // 10 to 14 with a break and "- " puts it at 13.
            const std::string inserted = "\n" + *text;
            done =
                e.buffer().replace_range(main, inserted, {main.begin + inserted.size(), main.begin + inserted.size()});
        } else {
            const Range range = std::get<Range>(what);
            done = e.buffer().replace_range(range, "", {range.begin, range.begin});
        }
        if (!done) QM_INFO("The list continuation was not applied: {}", done.error().message());
    });
    e.reveal_cursor();
    finished(e, cx);
}

void apply_preferences(CodeEditor& e, const theme::EditorPreferences& preferences, EditorContext& cx) {
    // Starts from the current settings so that fields not assigned here keep their values.
    EditorSettings settings = e.settings();
    settings.line_numbers = preferences.line_numbers;
    settings.soft_wrap = preferences.soft_wrap;
    settings.folding = preferences.folding;
    settings.indent_guides = preferences.indent_guides;
    settings.tab_size = std::size_t(std::max<std::uint64_t>(1, preferences.tab_size));
    e.set_settings(std::move(settings), cx);
}

void focus_editor(CodeEditor& e, gui::Window& window) { e.focus(window); }

std::size_t clamp_offset(const Rope& text, std::size_t limit, std::size_t offset) {
    // If a two-byte character starts at 1, offset 2 gives 1.
    const std::size_t m = std::min({offset, limit, text.size()});
    return text.floor_char_boundary(m);
}

}  // namespace editor
