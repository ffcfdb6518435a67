/*
 * Keeps a text together with its selections, undo history and version, and tells listeners of each
 * change. The editing calls build splices and go through edit, which checks them all, turns them
 * into steps, has apply_steps carry them out and records the transaction. undo and redo feed
 * recorded steps back through apply_steps. Loads go through replace_whole instead, which skips the
 * read-only check and empties the history. Offsets are bytes, and selections are fitted to
 * character boundaries whenever the text under them changes.
 */
#include "editor/buffer.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "editor/error.h"
#include "editor/unicode.h"

namespace editor {

namespace {

// The offset `at` of the text before the splices (sorted, disjoint) in the
// text after them: a place inside a replaced range goes to the end of its
// replacement, and so does a place where text was inserted.
std::size_t carry(std::size_t at, const std::vector<Splice>& splices) {
    // `at` stays in the old text's offsets while the splices are compared, and the shift is added
    // only at the end. With 1 to 3 replaced by three bytes, offset 2 moves to 3 with a shift of 1
    // and ends at 4, behind the replacement. An offset exactly at the start of a replaced range
    // stays there.
    std::ptrdiff_t shift = 0;
    for (const Splice& s : splices) {
        if (s.range.begin > at) break;
        if (at >= s.range.end || at > s.range.begin || s.range.empty()) {
            if (at < s.range.end) at = s.range.end;
            shift += static_cast<std::ptrdiff_t>(s.text.size()) - static_cast<std::ptrdiff_t>(s.range.length());
        }
    }
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + shift);
}

// Offsets within the text and on character boundaries.
Selections fitted(Selections selections, const Rope& text) {
    selections.transform([&](Selection s) {
        s.anchor = text.floor_char_boundary(std::min(s.anchor, text.size()));
        s.head = text.floor_char_boundary(std::min(s.head, text.size()));
        return s;
    });
    return selections;
}

}  // namespace

Buffer::Buffer(std::shared_ptr<const runtime::Clock> clock) : m_clock(std::move(clock)) {}

// A text that is not valid UTF-8 is still loaded, but m_valid_utf8 then keeps the buffer
// read-only.
Buffer::Buffer(std::string_view text, std::shared_ptr<const runtime::Clock> clock) : m_clock(std::move(clock)) {
    CheckedRope read = Rope::checked(text);
    m_text = std::move(read.rope);
    m_valid_utf8 = read.valid_utf8;
}

runtime::Instant Buffer::now() const { return m_clock ? m_clock->now() : std::chrono::steady_clock::now(); }

runtime::Subscription Buffer::on_change(std::move_only_function<void(const Change&)> listener) {
    // Listeners whose subscription ended are dropped here, when the next one subscribes.
    std::erase_if(m_listeners, [](const auto& handler) { return !handler->active(); });
    auto handler = std::make_shared<runtime::detail::Handler<void(const Change&)>>(std::move(listener));
    m_listeners.push_back(handler);
    // The list and the subscription share one handler, so ending the subscription is seen by the
    // list.
    return runtime::Subscription(std::move(handler));
}

base::Result<void> Buffer::check_editable() const {
    if (!m_valid_utf8)
        return base::fail(EditorErrorKind::ReadOnly, "The text is not valid UTF-8, so it can only be read.");
    if (m_read_only) return base::fail(EditorErrorKind::ReadOnly, "The text is read-only.");
    return {};
}

base::Result<void> Buffer::edit(std::vector<Splice> splices, std::optional<Selections> after, EditKind kind) {
    if (auto editable = check_editable(); !editable) return editable;
    // The sort is stable, so inserts at one offset keep the caller's order; the steps then run
    // from the back, which leaves the first of them in front in the text.
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice& a, const Splice& b) { return a.range.begin < b.range.begin; });
    // Every splice is checked before the text is touched, so a refused edit changes nothing.
    for (std::size_t k = 0; k < splices.size(); ++k) {
        const Splice& s = splices[k];
        if (s.range.begin > s.range.end || s.range.end > m_text.size())
            return base::fail(EditorErrorKind::BadRange, "The range to replace lies outside the text.");
        if (!m_text.is_char_boundary(s.range.begin) || !m_text.is_char_boundary(s.range.end))
            return base::fail(EditorErrorKind::BadRange, "The range to replace cuts a character in two.");
        if (k > 0 && s.range.begin < splices[k - 1].range.end)
            return base::fail(EditorErrorKind::BadRange, "The ranges to replace overlap.");
        if (!base::is_valid_utf8(s.text))
            return base::fail(EditorErrorKind::BadText, "The text to insert is not valid UTF-8.");
    }
    std::erase_if(splices, [](const Splice& s) { return s.range.empty() && s.text.empty(); });
    if (!after) {
        std::vector<Selection> carried;
        for (const Selection& s : m_selections)
            carried.push_back({carry(s.anchor, splices), carry(s.head, splices), std::nullopt});
        after = Selections(std::move(carried), m_selections.primary_index());
    }
    // With nothing to replace, only the selections move: no undo step, no new version and no call
    // to the listeners.
    if (splices.empty()) {
        set_selections(std::move(*after));
        return {};
    }
    // Last to first, so that each range still holds in the text the steps
    // before it leave.
    std::vector<EditStep> steps;
    steps.reserve(splices.size());
    // The old text is cut out here, while m_text is unchanged, because undo needs it to put the
    // text back.
    for (auto s = splices.rbegin(); s != splices.rend(); ++s)
        steps.push_back({s->range.begin, m_text.slice(s->range.begin, s->range.end), std::move(s->text)});
    // Takes the selections as they were before the edit; `after` is filled in once the new ones
    // are fitted to the new text.
    Transaction transaction{steps, m_selections, {}, kind, now()};
    apply_steps(steps, false);
    m_selections = fitted(std::move(*after), m_text);
    transaction.after = m_selections;
    m_history.record(std::move(transaction));
    return {};
}

base::Result<void> Buffer::type(std::string_view text) {
    std::vector<Splice> splices;
    std::vector<Selection> after;
    std::ptrdiff_t shift = 0;
    for (const Selection& s : m_selections) {
        splices.push_back({s.range(), std::string(text)});
        // The start is moved by what the earlier replacements added or removed. Typing "x" over 0
        // to 2 and 3 to 5 of "ab cd" gives cursors at 1 and, with a shift of -1, at 3. This counts
        // on the selections running in text order.
        const auto at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.start()) + shift) + text.size();
        after.push_back(Selection::cursor(at));
        shift += static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(s.range().length());
    }
    return edit(std::move(splices), Selections(std::move(after), m_selections.primary_index()), EditKind::Typing);
}

base::Result<void> Buffer::delete_backward() {
    std::vector<Splice> splices;
    // A cursor with nothing before it to delete gives an empty splice, which edit drops. Without
    // selections passed along, edit carries the cursors to where the deleted text was.
    for (const Selection& s : m_selections)
        splices.push_back({s.empty() ? Range{previous_grapheme(m_text, s.head), s.head} : s.range(), {}});
    return edit(std::move(splices), std::nullopt, EditKind::Deleting);
}

base::Result<void> Buffer::delete_forward() {
    std::vector<Splice> splices;
    for (const Selection& s : m_selections)
        splices.push_back({s.empty() ? Range{s.head, next_grapheme(m_text, s.head)} : s.range(), {}});
    return edit(std::move(splices), std::nullopt, EditKind::Deleting);
}

void Buffer::apply_steps(const std::vector<EditStep>& steps, bool whole_text) {
    Change change;
    change.before = m_text;
    change.whole_text = whole_text;
    change.edits.reserve(steps.size());
    for (const EditStep& step : steps) {
        Edit e;
        e.old_range = {step.begin, step.begin + step.old_text.size()};
        e.new_range = {step.begin, step.begin + step.new_text.size()};
        // The start and old end must be measured before the replacement and the new end after it,
        // since each exists only in that state of the text.
        e.start = m_text.point_of(e.old_range.begin);
        e.old_end = m_text.point_of(e.old_range.end);
        e.start_utf16 = m_text.utf16_column(e.old_range.begin);
        e.old_end_utf16 = m_text.utf16_column(e.old_range.end);
        m_text.replace(e.old_range.begin, e.old_range.end, step.new_text);
        e.new_end = m_text.point_of(e.new_range.end);
        change.edits.push_back(e);
    }
    // One step for the whole transaction, however many edits it holds.
    ++m_version;
    change.version = m_version;
    change.after = m_text;
    // A listener may subscribe or end its subscription while being told.
    const auto listeners = m_listeners;
    for (const auto& handler : listeners) handler->call(change);
}

bool Buffer::undo() {
    if (read_only()) return false;
    const Transaction* done = m_history.undo();
    if (!done) return false;
    // Copies: a listener may edit again, which changes the history.
    std::vector<EditStep> inverse;
    inverse.reserve(done->steps.size());
    // The steps are undone in the opposite order with old and new text swapped, so each offset is
    // read in the same text as when the step was made.
    for (auto s = done->steps.rbegin(); s != done->steps.rend(); ++s)
        inverse.push_back({s->begin, s->new_text, s->old_text});
    Selections before = done->before;
    apply_steps(inverse, false);
    m_selections = fitted(std::move(before), m_text);
    return true;
}

bool Buffer::redo() {
    if (read_only()) return false;
    const Transaction* undone = m_history.redo();
    if (!undone) return false;
    // Copied for the same reason as in undo: the transaction belongs to the history, which a
    // listener may change.
    std::vector<EditStep> steps = undone->steps;
    Selections after = undone->after;
    apply_steps(steps, false);
    m_selections = fitted(std::move(after), m_text);
    return true;
}

void Buffer::set_selections(Selections selections) { m_selections = fitted(std::move(selections), m_text); }

void Buffer::replace_whole(std::string_view text) {
    CheckedRope read = Rope::checked(text);
    // Judged afresh at each load, so a valid text makes a buffer editable again that an invalid
    // one had locked, unless it was set read-only.
    m_valid_utf8 = read.valid_utf8;
    Change change;
    change.before = m_text;
    change.whole_text = true;
    Edit e;
    e.old_range = {0, m_text.size()};
    e.new_range = {0, text.size()};
    e.old_end = m_text.point_of(m_text.size());
    e.old_end_utf16 = m_text.utf16_column(m_text.size());
    m_text = std::move(read.rope);
    e.new_end = m_text.point_of(m_text.size());
    change.edits.push_back(e);
    // The recorded steps hold offsets into the text that is gone.
    m_history.clear();
    ++m_version;
    change.version = m_version;
    change.after = m_text;
    m_selections = fitted(m_selections, m_text);
    const auto listeners = m_listeners;
    for (const auto& handler : listeners) handler->call(change);
}

void Buffer::set_value(std::string_view text, std::optional<std::size_t> line) {
    // Reset before the load, so listeners do not meet selections that belonged to the old text.
    m_selections = Selections();
    replace_whole(text);
    m_selections = Selections(Selection::cursor(line ? m_text.line_start(*line) : 0));
}

void Buffer::show_loaded_text(std::string_view text, bool keep_selection) {
    // Taken before replace_whole, so the offsets are fitted once more from where they stood and
    // not from what happened during the load.
    Selections kept = m_selections;
    replace_whole(text);
    m_selections = keep_selection ? fitted(std::move(kept), m_text) : Selections();
}

void Buffer::select_range(std::size_t a, std::size_t b) {
    // Typing after a move of the selection becomes an undo step of its own.
    m_history.break_group();
    m_selections = fitted(Selections(Selection::span(std::min(a, b), std::max(a, b))), m_text);
}

base::Result<void> Buffer::replace_range(Range range, std::string_view text, Range selection) {
    // The end is limited first and the start then to that end, so the range cannot be reversed or
    // leave the text.
    range.end = m_text.floor_char_boundary(std::min(range.end, m_text.size()));
    range.begin = m_text.floor_char_boundary(std::min(range.begin, range.end));
    // Only put in order here; edit fits it to the text as it stands after the replacement.
    Selections after(
        Selection::span(std::min(selection.begin, selection.end), std::max(selection.begin, selection.end)));
    std::vector<Splice> splices{{range, std::string(text)}};
    return edit(std::move(splices), std::move(after), EditKind::Other);
}

std::size_t Buffer::move_to_point(std::size_t line, std::size_t column) {
    m_history.break_group();
    const std::size_t at = m_text.offset_of_char_column(std::min(line, m_text.line_count() - 1), column);
    m_selections = Selections(Selection::cursor(at));
    return at;
}

}  // namespace editor
