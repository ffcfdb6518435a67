/*
 * Keeps a text value and turns typing, deleting, pasting and input-method commits into one
 * operation, the replacement of a byte range. Inserted text first passes accept(); edit() then
 * replaces the range, places the cursor, records the undo step and fires Changed. undo() and
 * redo() replay recorded replacements without going through edit(), and all three report to
 * changed(), whose log change_since() folds into one stretch. The pre-edit stays outside the
 * value, and display() splices it in. Calls that interrupt a run of typing go through
 * end_gesture(), so that the next edit opens a new undo step.
 */
#include "gui/text_input/model.h"

#include <algorithm>

#include "base/utf8.h"
#include "gui/text_input/boundaries.h"
#include "gui/text_input/utf16.h"

namespace gui {

namespace {

// Enough to take back a long session of edits while a forgotten input cannot
// grow without bound.
constexpr std::size_t max_undo_steps = 1000;
// Changes remembered for `change_since`: more than the edits between two
// frames.
constexpr std::size_t remembered_changes = 64;

// Line feeds only: a carriage return, alone or before a line feed, is one line
// break, so that no cursor stop falls between the two.
std::string normalise_line_breaks(std::string text) {
    // Most text has none: a paste of megabytes is not copied again for it.
    if (text.find('\r') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // The break is already written, so the line feed of a pair is skipped: "a\r\nb\rc" becomes
        // "a\nb\nc".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// Expects normalised breaks, as a carriage return would pass through unchanged. One byte replaces
// one byte, so the length stays the same.
std::string fold_line_breaks(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The grapheme boundary at or after `at`.
std::size_t ceil_grapheme(std::string_view text, std::size_t at) {
    const std::size_t floor = floor_grapheme(text, at);
    return floor == at ? at : next_grapheme(text, floor);
}

}  // namespace

TextInputModel::TextInputModel(InputMode mode, NewlinePolicy newlines) : m_mode(mode), m_newlines(newlines) {}

std::string TextInputModel::selected_text() const {
    return m_text.substr(m_selection.start(), m_selection.end() - m_selection.start());
}

DisplayPlaces TextInputModel::display_places() const {
    DisplayPlaces out;
    if (shows_placeholder()) {
        out.placeholder = true;
        return out;
    }
    if (m_preedit.empty()) {
        out.cursor = m_selection.head;
        out.selection = m_selection;
        return out;
    }
    const std::size_t start = m_selection.start();
    out.preedit_start = start;
    out.preedit_end = start + m_preedit.size();
    // Without a cursor from the input method, the end of the pre-edit is used. With bytes 1 to 3
    // selected and a 4-byte pre-edit, the pre-edit spans 1 to 5 and the cursor is at 5.
    out.cursor = start + m_preedit_cursor.value_or(m_preedit.size());
    out.selection = {out.cursor, out.cursor};
    return out;
}

DisplayText TextInputModel::display() const {
    const DisplayPlaces places = display_places();
    DisplayText out{.text = {},
                    .placeholder = places.placeholder,
                    .preedit_start = places.preedit_start,
                    .preedit_end = places.preedit_end,
                    .cursor = places.cursor,
                    .selection = places.selection};
    if (places.placeholder) {
        out.text = m_placeholder;
        return out;
    }
    if (m_preedit.empty()) {
        out.text = readable_text();
        return out;
    }
    const std::size_t start = m_selection.start();
    const std::size_t end = m_selection.end();
    out.text.reserve(m_text.size() - (end - start) + m_preedit.size());
    out.text.append(m_text, 0, start).append(m_preedit).append(m_text, end);
    // Filling after the splice masks the pre-edit as well, and one star for each byte keeps the
    // places worked out above valid.
    if (m_masked) std::ranges::fill(out.text, '*');
    return out;
}

// An empty string and no value mean different things to the callers: empty text is accepted and
// still replaces the selection, which deletes it, while no value leaves the text alone. Only a
// single-line input with the Refuse policy gives no value.
std::optional<std::string> TextInputModel::accept(std::string_view text) const {
    std::string normal = normalise_line_breaks(base::lossy_utf8(text));
    if (m_mode == InputMode::MultiLine || normal.find('\n') == std::string::npos) return normal;
    if (m_newlines == NewlinePolicy::Refuse) return std::nullopt;
    return fold_line_breaks(std::move(normal));
}

void TextInputModel::set_text(std::string_view text) {
    std::string normal = normalise_line_breaks(base::lossy_utf8(text));
    // The newline policy is not asked here: even an input that refuses typed line breaks folds
    // them when the owner sets the value.
    if (m_mode == InputMode::SingleLine) normal = fold_line_breaks(std::move(normal));
    m_text = std::move(normal);
    ++m_revision;
    ++m_text_revision;
    m_changes.clear();
    // Earlier revisions can no longer be traced to this value. If this call makes revision 8,
    // change_since(7) gives nothing and change_since(8) gives an empty change.
    m_changes_known_from = m_text_revision;
    m_selection = {m_text.size(), m_text.size()};
    m_preedit.clear();
    m_preedit_cursor.reset();
    m_undo.clear();
    m_redo.clear();
    end_gesture();
}

void TextInputModel::set_selection(TextSelection selection) {
    // Each end is floored by itself and the two are not sorted, so a selection made backwards
    // keeps its head before its anchor.
    m_selection = {floor_grapheme(m_text, selection.anchor), floor_grapheme(m_text, selection.head)};
    end_gesture();
}

void TextInputModel::select_all() { set_selection({0, m_text.size()}); }

void TextInputModel::move(Movement movement, Extend extend, const TextLayout* layout) {
    // Read before end_gesture() clears it. Only Up and Down store it again at the end, so any
    // other movement forgets the column.
    const std::optional<double> goal_x = m_goal_x;
    end_gesture();
    const std::size_t head = m_selection.head;
    if (extend == Extend::No && !m_selection.empty()) {
        // A bare arrow on a selection lands on the side it points to.
        if (movement == Movement::CharacterLeft) return set_selection({m_selection.start(), m_selection.start()});
        if (movement == Movement::CharacterRight) return set_selection({m_selection.end(), m_selection.end()});
    }
    const bool vertical_layout = layout != nullptr && m_mode == InputMode::MultiLine && layout->line_count() > 0;
    std::size_t target = head;
    std::optional<double> next_goal_x;
    switch (movement) {
        case Movement::CharacterLeft:
            target = previous_grapheme(m_text, head);
            break;
        case Movement::CharacterRight:
            target = next_grapheme(m_text, head);
            break;
        case Movement::WordLeft:
            target = previous_word_start(m_text, head);
            break;
        case Movement::WordRight:
            target = next_word_end(m_text, head);
            break;
        case Movement::LineStart:
        case Movement::LineEnd: {
            // With a layout these are the ends of the visual line, so a wrapped line has its own;
            // without one they are the places next to the line feeds.
            if (layout != nullptr && layout->line_count() > 0) {
                const auto range = layout->line_range(layout->position_of(head).line);
                target = movement == Movement::LineStart ? range.start : range.end;
            } else {
                const auto span = line_span(m_text, head);
                target = movement == Movement::LineStart ? span.start : span.end;
            }
            break;
        }
        case Movement::DocumentStart:
            target = 0;
            break;
        case Movement::DocumentEnd:
            target = m_text.size();
            break;
        case Movement::Up:
        case Movement::Down: {
            const bool up = movement == Movement::Up;
            if (!vertical_layout) {
                target = up ? 0 : m_text.size();
                break;
            }
            const auto position = layout->position_of(head);
            // The first vertical move takes the cursor's own x, and later ones reuse it. Going
            // down from x 120 across a line that ends at x 30 still aims at 120 on the line after.
            const double x = goal_x.value_or(position.x);
            next_goal_x = x;
            if (up && position.line == 0) {
                target = 0;
            } else if (!up && position.line + 1 >= layout->line_count()) {
                target = m_text.size();
            } else {
                target = layout->offset_at(up ? position.line - 1 : position.line + 1, x);
            }
            break;
        }
    }
    // Offsets from the layout need not fall on a grapheme boundary, so every target is floored
    // before it becomes a cursor.
    target = floor_grapheme(m_text, target);
    m_selection = {extend == Extend::Yes ? m_selection.anchor : target, target};
    m_goal_x = next_goal_x;
}

bool TextInputModel::insert_text(std::string_view text) {
    std::optional<std::string> accepted = accept(text);
    if (!accepted) return false;
    edit(m_selection.start(), m_selection.end(), std::move(*accepted), Group::Typing);
    return true;
}

void TextInputModel::delete_backward(DeleteUnit unit) {
    if (!m_selection.empty()) return delete_range(m_selection.start(), m_selection.end(), Group::Other);
    const std::size_t head = m_selection.head;
    const std::size_t from =
        unit == DeleteUnit::Character ? previous_grapheme(m_text, head) : previous_word_start(m_text, head);
    // At the start of the value the range is empty and edit() returns at once, so there is no
    // event, no undo step, and the redo history survives.
    delete_range(from, head, Group::DeleteBackward);
}

void TextInputModel::delete_forward(DeleteUnit unit) {
    if (!m_selection.empty()) return delete_range(m_selection.start(), m_selection.end(), Group::Other);
    const std::size_t head = m_selection.head;
    const std::size_t to = unit == DeleteUnit::Character ? next_grapheme(m_text, head) : next_word_end(m_text, head);
    delete_range(head, to, Group::DeleteForward);
}

bool TextInputModel::replace_range(std::size_t start, std::size_t end, std::string_view text) {
    std::optional<std::string> accepted = accept(text);
    if (!accepted) return false;
    // Character boundaries are enough here, so a caller can replace part of a grapheme; edit()
    // moves the cursor to a grapheme boundary afterwards. Ends given in reverse order are swapped.
    start = floor_char_boundary(m_text, start);
    end = floor_char_boundary(m_text, end);
    if (start > end) std::swap(start, end);
    edit(start, end, std::move(*accepted), Group::Other);
    return true;
}

void TextInputModel::copy(TextClipboard& clipboard) const {
    if (m_selection.empty() || m_masked) return;
    clipboard.write({selected_text(), {}});
}

void TextInputModel::cut(TextClipboard& clipboard) {
    // The same test as in copy(), so nothing is deleted that was not copied first.
    if (m_selection.empty() || m_masked) return;
    copy(clipboard);
    delete_range(m_selection.start(), m_selection.end(), Group::Other);
}

bool TextInputModel::paste(TextClipboard& clipboard) {
    const std::optional<std::string> text = clipboard.read_text();
    if (!text || text->empty()) return false;
    std::optional<std::string> accepted = accept(*text);
    if (!accepted) return false;
    edit(m_selection.start(), m_selection.end(), std::move(*accepted), Group::Other);
    return true;
}

void TextInputModel::undo() {
    m_preedit.clear();
    m_preedit_cursor.reset();
    end_gesture();
    if (m_undo.empty()) return;
    UndoStep step = std::move(m_undo.back());
    m_undo.pop_back();
    // Last edit first, because each offset counts in the text as the edits before it left it.
    for (auto edit = step.edits.rbegin(); edit != step.edits.rend(); ++edit) {
        // The inserted bytes exist only in the value, so they must be saved for redo before the
        // next line overwrites them. Undoing "abc" typed at 5 saves those 3 bytes and reports 3
        // removed and 0 inserted.
        edit->inserted = m_text.substr(edit->at, edit->inserted_size);
        m_text.replace(edit->at, edit->inserted_size, edit->removed);
        // Swapping with a temporary releases the buffer, whereas clear() may keep its capacity.
        // The sizes stay behind in the edit, and redo() needs them.
        std::string().swap(edit->removed);
        changed(edit->at, edit->inserted_size, edit->removed_size);
    }
    ++m_revision;
    m_selection = step.before;
    m_redo.push_back(std::move(step));
    fire(TextInputEvent::Changed);
}

void TextInputModel::redo() {
    m_preedit.clear();
    m_preedit_cursor.reset();
    end_gesture();
    if (m_redo.empty()) return;
    UndoStep step = std::move(m_redo.back());
    m_redo.pop_back();
    // Mirrors undo(): edits run in their first order, and the removed bytes are saved again before
    // they are overwritten, so a step can go back and forth any number of times.
    for (Edit& edit : step.edits) {
        edit.removed = m_text.substr(edit.at, edit.removed_size);
        m_text.replace(edit.at, edit.removed_size, edit.inserted);
        std::string().swap(edit.inserted);
        changed(edit.at, edit.removed_size, edit.inserted_size);
    }
    ++m_revision;
    m_selection = step.after;
    m_undo.push_back(std::move(step));
    fire(TextInputEvent::Changed);
}

void TextInputModel::submit() {
    end_gesture();
    fire(TextInputEvent::Submitted);
}

void TextInputModel::set_focused(bool focused) {
    // A repeated report stops here, so it fires no event and does not end a run of typing.
    if (focused == m_focused) return;
    m_focused = focused;
    end_gesture();
    if (!focused) {
        // An input method abandons its composition when focus leaves.
        m_preedit.clear();
        ++m_revision;
        m_preedit_cursor.reset();
    }
    fire(focused ? TextInputEvent::Focused : TextInputEvent::Blurred);
}

void TextInputModel::input_method_event(const InputMethodInput& input) {
    ++m_revision;
    // A start other than zero counts even with no length: the commit then goes in away from the
    // cursor. With an empty commit, a replacement range is simply deleted.
    const bool replaces = input.replacement_start != 0 || input.replacement_length > 0;
    if (!input.commit.isEmpty() || replaces) {
        std::size_t start = m_selection.start();
        std::size_t end = m_selection.end();
        if (replaces) {
            const auto length = static_cast<long long>(utf16_length(m_text));
            const auto cursor = static_cast<long long>(utf16_position(m_text, m_selection.head));
            // Counted in UTF-16 and turned into bytes below. In "héllo" with the cursor at the end
            // (5), start -2 and length 2 give 3 to 5, which are bytes 4 to 6. Clamping `from`
            // first keeps the bounds of the second clamp in order.
            const long long from = std::clamp(cursor + input.replacement_start, 0LL, length);
            const long long to = std::clamp(from + std::max(input.replacement_length, 0), from, length);
            start = utf8_offset(m_text, static_cast<std::size_t>(from));
            end = utf8_offset(m_text, static_cast<std::size_t>(to));
        }
        // A commit that a single-line input refuses still ends the composition.
        std::optional<std::string> commit = accept(to_utf8(input.commit));
        if (commit) edit(start, end, std::move(*commit), Group::Typing);
    }
    // Set after the commit, since the pre-edit is shown at the selection the commit leaves behind.
    // Its breaks are folded in both modes.
    std::string preedit = fold_line_breaks(normalise_line_breaks(to_utf8(input.preedit)));
    m_preedit = std::move(preedit);
    m_preedit_cursor.reset();
    if (input.preedit_cursor && !m_preedit.empty()) {
        m_preedit_cursor = utf8_offset(m_preedit, static_cast<std::size_t>(std::max(*input.preedit_cursor, 0)));
    }
}

SurroundingText TextInputModel::input_method_surrounding() const {
    const LineSpan line = line_span(m_text, m_selection.head);
    const std::string_view text = std::string_view(m_text).substr(line.start, line.end - line.start);
    // The anchor may be on another line, but only the cursor's line is reported. For a line from
    // 10 to 20 an anchor at 4 becomes 10, reported as 0. The selected text is still given whole.
    const std::size_t anchor = std::clamp(m_selection.anchor, line.start, line.end);
    SurroundingText out;
    out.text = to_qstring(text);
    out.cursor = static_cast<int>(utf16_position(text, m_selection.head - line.start));
    out.anchor = static_cast<int>(utf16_position(text, anchor - line.start));
    out.selection = to_qstring(selected_text());
    return out;
}

// Needs start <= end, both within the value and on character boundaries. `inserted` must already
// have passed accept().
void TextInputModel::edit(std::size_t start, std::size_t end, std::string inserted, Group group) {
    if (start == end && inserted.empty()) return;
    const TextSelection before = m_selection;
    Edit change{.at = start,
                .removed = m_text.substr(start, end - start),
                .inserted = {},
                .removed_size = end - start,
                .inserted_size = inserted.size()};
    // Room to grow, so that typing on after a long paste or text does not
    // copy the whole value into a bigger buffer at the next key.
    const std::size_t size = m_text.size() - change.removed_size + change.inserted_size;
    if (size > m_text.capacity()) m_text.reserve(size + size / 4);
    m_text.replace(start, end - start, inserted);
    ++m_revision;
    changed(start, change.removed_size, change.inserted_size);
    // New bytes can join what follows them: "e" typed before a two-byte combining accent forms one
    // grapheme, so the cursor goes to 3, not 1.
    const std::size_t cursor = ceil_grapheme(m_text, start + change.inserted_size);
    m_selection = {cursor, cursor};
    m_goal_x.reset();
    // `before` is kept only for a new step; a merged edit keeps the step's first selection and
    // moves only its `after`, so one undo returns to where the run began.
    if (!merge_into_open_group(change, group)) {
        m_undo.push_back({{std::move(change)}, before, m_selection});
        if (m_undo.size() > max_undo_steps) m_undo.erase(m_undo.begin());
    } else {
        m_undo.back().after = m_selection;
    }
    // Other closes the group, so typing after a paste starts its own step.
    m_open_group = group == Group::Other ? Group::None : group;
    m_redo.clear();
    fire(TextInputEvent::Changed);
}

bool TextInputModel::merge_into_open_group(const Edit& change, Group group) {
    if (group != m_open_group || group == Group::None || group == Group::Other || m_undo.empty()) return false;
    Edit& last = m_undo.back().edits.back();
    switch (group) {
        case Group::Typing:
            // Typing merges only where the last insertion ended: a byte at 4, then one at 5,
            // become one edit of 2 bytes. Typing over a selection starts a new step, which later
            // keys may extend.
            if (change.removed_size != 0 || change.at != last.at + last.inserted_size) return false;
            last.inserted_size += change.inserted_size;
            return true;
        case Group::DeleteBackward:
            // Each backspace must end where the last began. Removing byte 7, then byte 6, leaves
            // one edit at 6 with the newer byte put in front.
            if (last.inserted_size != 0 || change.at + change.removed_size != last.at) return false;
            last.at = change.at;
            last.removed.insert(0, change.removed);
            last.removed_size += change.removed_size;
            return true;
        case Group::DeleteForward:
            // Deleting forward leaves the offset in place, so the bytes are appended in reading
            // order.
            if (last.inserted_size != 0 || change.at != last.at) return false;
            last.removed += change.removed;
            last.removed_size += change.removed_size;
            return true;
        case Group::None:
        case Group::Other:
            return false;
    }
    return false;
}

void TextInputModel::delete_range(std::size_t start, std::size_t end, Group group) { edit(start, end, {}, group); }

void TextInputModel::end_gesture() {
    m_open_group = Group::None;
    m_goal_x.reset();
}

void TextInputModel::changed(std::size_t at, std::size_t removed, std::size_t inserted) {
    ++m_text_revision;
    m_changes.emplace_back(m_text_revision, ValueChange{.start = at, .removed = removed, .inserted = inserted});
    if (m_changes.size() > remembered_changes) {
        // The dropped change led to this revision, so the value at it can still be traced. After
        // revisions 1 to 65 the first is dropped: change_since(1) works, change_since(0) gives
        // nothing.
        m_changes_known_from = m_changes.front().first;
        m_changes.pop_front();
    }
}

std::optional<ValueChange> TextInputModel::change_since(std::uint64_t text_revision) const {
    if (text_revision < m_changes_known_from || text_revision > m_text_revision) return std::nullopt;
    // One stretch [start, end) of the value now, which was `end - start -
    // grown` bytes then; each later change widens it to take its own in.
    std::optional<std::size_t> start;
    std::size_t end = 0;
    std::ptrdiff_t grown = 0;
    for (const auto& [revision, change] : m_changes) {
        if (revision <= text_revision) continue;
        const std::ptrdiff_t by = std::ptrdiff_t(change.inserted) - std::ptrdiff_t(change.removed);
        if (!start) {
            start = change.start;
            end = change.start + change.inserted;
        } else {
            // `change` counts in the value just before it, as `end` does, so the larger end is
            // taken first and then shifted. If 1 byte at 2 becomes 3, the stretch is 2 to 5;
            // removing 2 bytes at 8 then gives max(5, 10) - 2 = 8. `grown` is 2 - 2 = 0, so 6
            // bytes replaced 6.
            end = std::size_t(std::ptrdiff_t(std::max(end, change.start + change.removed)) + by);
            start = std::min(*start, change.start);
        }
        grown += by;
    }
    // Nothing newer was found, so the caller is up to date; that is an empty change, not the
    // "cannot tell" above.
    if (!start) return ValueChange{};
    return ValueChange{
        .start = *start, .removed = std::size_t(std::ptrdiff_t(end - *start) - grown), .inserted = end - *start};
}

// edit(), undo() and redo() call this last, because the sink runs inside the call and may read the
// value, selection and history.
void TextInputModel::fire(TextInputEvent event) {
    if (!m_sink) return;
    // The sink may replace itself while it runs.
    const auto sink = m_sink;
    sink(event);
}

}  // namespace gui
