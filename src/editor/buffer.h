#pragma once

// The text model an editor element owns: the rope, the selections, the undo
// history, the read-only state and a version that moves with every change of
// the text. Every change is a transaction; listeners hear of it as a Change
// that carries the edited ranges, so that marks, folds, highlighting and the
// language server's document follow without reading the whole text again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "editor/history.h"
#include "editor/rope.h"
#include "editor/selection.h"
#include "runtime/clock.h"
#include "runtime/subscription.h"

namespace editor {

// One applied replacement as listeners see it. The edits of a change apply
// in their order, each in the text as the ones before it left it (so a
// reader can replay them one by one). Rows are 0-based lines; the UTF-16
// columns are those a language server counts, in the text before the edit.
struct Edit {
    Range old_range;
    Range new_range;
    Point start;
    Point old_end;
    Point new_end;
    std::size_t start_utf16 = 0;
    std::size_t old_end_utf16 = 0;

    std::size_t start_row() const { return start.line; }
    std::size_t old_end_row() const { return old_end.line; }
    std::size_t new_end_row() const { return new_end.line; }
    friend bool operator==(const Edit&, const Edit&) = default;
};

struct Change {
    std::uint64_t version = 0;
    std::vector<Edit> edits;
    // The whole text was replaced (set_value, show_loaded_text): readers that
    // keep per-line state start again. `edits` still holds the one edit.
    bool whole_text = false;
    // The texts before and after: snapshots, O(1) to keep.
    Rope before;
    Rope after;
};

// A replacement asked of the buffer, in the text before the transaction.
struct Splice {
    Range range;
    std::string text;
};

class Buffer {
public:
    // `clock` decides which typing joins one undo step; null reads the
    // steady clock.
    explicit Buffer(std::shared_ptr<const runtime::Clock> clock = {});
    Buffer(std::string_view text, std::shared_ptr<const runtime::Clock> clock = {});
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    const Rope& text() const { return m_text; }
    // A copy for background work: never changes under its reader.
    Rope snapshot() const { return m_text; }
    std::size_t size() const { return m_text.size(); }
    std::uint64_t version() const { return m_version; }
    const Selections& selections() const { return m_selections; }

    // Read-only when set so, or when the text is not valid UTF-8.
    bool read_only() const { return m_read_only || !m_valid_utf8; }
    void set_read_only(bool read_only) { m_read_only = read_only; }
    bool valid_utf8() const { return m_valid_utf8; }

    // The callback runs after every change of the text, on the thread that
    // changed it, with the buffer already in its new state.
    runtime::Subscription on_change(std::move_only_function<void(const Change&)> listener);

    // --- Edits. Each refuses with EditorErrorKind::ReadOnly while read-only,
    // and with BadRange / BadText for ranges outside the text, ranges that
    // cut a character, overlapping splices and text that is not UTF-8.

    // Applies the splices (ranges in the current text, not overlapping; any
    // order) as one transaction. `after` becomes the selections; without it
    // the current ones are carried through the splices.
    base::Result<void> edit(std::vector<Splice> splices, std::optional<Selections> after = {},
                            EditKind kind = EditKind::Other);
    // Typing: replaces every selection by `text`, each cursor after it.
    base::Result<void> type(std::string_view text);
    // Backspace and Delete: an empty selection takes the grapheme cluster
    // before (after) the cursor, "\r\n" as one; a selection goes as a whole.
    base::Result<void> delete_backward();
    base::Result<void> delete_forward();

    bool can_undo() const { return m_history.can_undo(); }
    bool can_redo() const { return m_history.can_redo(); }
    // Restore the text and the selections of before (after) the step; false
    // when there is none or the buffer is read-only.
    bool undo();
    bool redo();
    // The next typing starts a new undo step (the cursor was moved, the
    // element lost focus).
    void break_undo_group() { m_history.break_group(); }

    // --- Selections (no change of the text, no version step).
    void set_selections(Selections selections);

    // --- The operations callers use by name.

    // Replaces the whole text (a load: the history starts again), then puts
    // the cursor at the start of `line` when one is given (clamped to the
    // last line), else at the start of the text. Allowed while read-only.
    void set_value(std::string_view text, std::optional<std::size_t> line = {});
    // Replaces the whole text with a loaded one; with `keep_selection`, each
    // selection offset is clamped to the new length and moved back to the
    // previous character boundary, else the cursor goes to the start.
    void show_loaded_text(std::string_view text, bool keep_selection);
    // One selection between `a` and `b`, the cursor at its end. Offsets
    // are clamped to the text and moved back to a character boundary.
    void select_range(std::size_t a, std::size_t b);
    // Replaces `range` by `text` and then selects `selection` (in the new
    // text, clamped, cursor at its end): one undo step.
    base::Result<void> replace_range(Range range, std::string_view text, Range selection);
    // Puts a single cursor at (line, column): the line limited to the last
    // line, the column to the line's length counting characters. Returns the
    // cursor's offset.
    std::size_t move_to_point(std::size_t line, std::size_t column);

private:
    base::Result<void> check_editable() const;
    // Applies a transaction's steps to the text and tells the listeners.
    void apply_steps(const std::vector<EditStep>& steps, bool whole_text);
    void replace_whole(std::string_view text);
    runtime::Instant now() const;

    std::shared_ptr<const runtime::Clock> m_clock;
    Rope m_text;
    Selections m_selections;
    History m_history;
    std::uint64_t m_version = 0;
    bool m_read_only = false;
    bool m_valid_utf8 = true;
    std::vector<std::shared_ptr<runtime::detail::Handler<void(const Change&)>>> m_listeners;
};

}  // namespace editor
