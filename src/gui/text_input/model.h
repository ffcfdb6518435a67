#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "gui/text_input/clipboard.h"

namespace gui {

// The editing model of a text input: its value, cursor and selection, undo
// history and input-method pre-edit, with no drawing of its own.
//
// How the text input element uses it: the element owns one model and draws
// `display()` (the value with any pre-edit in place, or the placeholder)
// through a QTextLayout, mapping byte offsets to the layout's UTF-16
// positions with utf16_position(). Keys become calls: arrows `move`, Backspace
// `delete_backward`, typed text `insert_text`, Enter `submit` in a single-line
// input (a multi-line input's owner picks the key that submits and the one
// that calls `insert_text("\n")`), the clipboard shortcuts `copy`, `cut` and
// `paste`. For Up and Down, and for Home and End on wrapped lines, the element
// passes its layout as a `TextLayout`. The host widget's inputMethodEvent goes
// to `input_method_event`, its inputMethodQuery to `input_method_surrounding`
// (the cursor rectangle is the element's own). Undo, redo, set_text and blur
// drop a pre-edit, after which the element resets the input method. The
// owner calls `break_undo_group` when the user pauses typing, and
// `set_focused` as focus comes and goes.
//
// Positions are byte offsets into the UTF-8 value. The cursor and both ends of
// the selection always sit on grapheme boundaries; offsets from outside are
// moved back to the nearest one.

enum class InputMode {
    SingleLine,
    MultiLine,
};

// What a single-line input does with line breaks in inserted text.
enum class NewlinePolicy {
    // Each line break becomes one space.
    Fold,
    // The whole insertion is refused and the value stays as it was.
    Refuse,
};

// The selection: `anchor` stays where it began, `head` is the cursor. Equal
// ends are a bare cursor.
struct TextSelection {
    std::size_t anchor = 0;
    std::size_t head = 0;

    std::size_t start() const { return anchor < head ? anchor : head; }
    std::size_t end() const { return anchor < head ? head : anchor; }
    bool empty() const { return anchor == head; }
    friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

enum class Movement {
    CharacterLeft,
    CharacterRight,
    WordLeft,
    WordRight,
    LineStart,
    LineEnd,
    Up,
    Down,
    DocumentStart,
    DocumentEnd,
};

// Whether a movement carries the cursor alone or extends the selection.
enum class Extend {
    No,
    Yes,
};

enum class DeleteUnit {
    Character,
    Word,
};

enum class TextInputEvent {
    // The value changed by an edit (never by set_text or by pre-edit).
    Changed,
    Submitted,
    Focused,
    Blurred,
};

// The element's laid-out text, as the model needs it to move between visual
// lines. Offsets are byte offsets into the value.
class TextLayout {
public:
    virtual ~TextLayout() = default;

    struct Position {
        std::size_t line = 0;
        double x = 0;
    };
    struct LineRange {
        std::size_t start = 0;
        std::size_t end = 0;
    };

    virtual std::size_t line_count() const = 0;
    // The visual line that shows the offset, and the x of a cursor there.
    virtual Position position_of(std::size_t offset) const = 0;
    // The offset on a visual line nearest to x.
    virtual std::size_t offset_at(std::size_t line, double x) const = 0;
    // The offsets where a cursor stands at the start and at the end of a line.
    virtual LineRange line_range(std::size_t line) const = 0;
};

// Where the element draws the caret, the selection and the pre-edit, in
// the text it shows.
struct DisplayPlaces {
    bool placeholder = false;
    // The pre-edit's bytes; empty when there is none.
    std::size_t preedit_start = 0;
    std::size_t preedit_end = 0;
    // The cursor, and the selection to highlight (empty while a pre-edit is
    // shown).
    std::size_t cursor = 0;
    TextSelection selection;
};

// What the element draws.
struct DisplayText {
    // The value with the pre-edit in place of the selection, or the
    // placeholder when both are empty.
    std::string text;
    bool placeholder = false;
    // The pre-edit's bytes within `text`; empty when there is none.
    std::size_t preedit_start = 0;
    std::size_t preedit_end = 0;
    // The cursor within `text`, and the selection to highlight (empty while a
    // pre-edit is shown).
    std::size_t cursor = 0;
    TextSelection selection;
};

// What changed in the value: its bytes from `start`, `removed` of them
// before, are `inserted` bytes now.
struct ValueChange {
    std::size_t start = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
    friend bool operator==(const ValueChange&, const ValueChange&) = default;
};

// What an input method reads around the cursor: the cursor's line, with the
// cursor and anchor in UTF-16 positions within it.
struct SurroundingText {
    QString text;
    int cursor = 0;
    int anchor = 0;
    QString selection;
};

// An input method's event as the host widget receives it. Positions are in
// UTF-16; the replacement range is relative to the cursor.
struct InputMethodInput {
    QString commit;
    int replacement_start = 0;
    int replacement_length = 0;
    QString preedit;
    // The cursor within the pre-edit; none hides it.
    std::optional<int> preedit_cursor;
};

class TextInputModel {
public:
    explicit TextInputModel(InputMode mode = InputMode::MultiLine, NewlinePolicy newlines = NewlinePolicy::Fold);

    InputMode mode() const { return m_mode; }
    const std::string& text() const { return m_text; }
    const TextSelection& selection() const { return m_selection; }
    std::size_t cursor() const { return m_selection.head; }
    std::string selected_text() const;

    void set_placeholder(std::string placeholder) {
        m_placeholder = std::move(placeholder);
        ++m_revision;
    }
    // A masked value is drawn and read out as one "*" a byte (so offsets
    // stay those of the value) and is never copied.
    void set_masked(bool masked) {
        m_masked = masked;
        ++m_revision;
    }
    bool masked() const { return m_masked; }
    // The value as drawn: masked or as it is.
    std::string readable_text() const { return m_masked ? std::string(m_text.size(), '*') : m_text; }
    const std::string& placeholder() const { return m_placeholder; }
    bool shows_placeholder() const { return m_text.empty() && m_preedit.empty(); }
    DisplayText display() const;
    // The places of display() without a copy of its text, and whether its
    // text is the value as it is (no placeholder, pre-edit or mask).
    DisplayPlaces display_places() const;
    bool displays_value() const { return !shows_placeholder() && m_preedit.empty() && !m_masked; }
    // Moves on whenever what display() shows may have changed, so that
    // what was made of it (its layouts) is made again only then.
    std::uint64_t display_revision() const { return m_revision; }
    // Moves on whenever the value changes: a keeper of it compares this,
    // not a copy.
    std::uint64_t text_revision() const { return m_text_revision; }
    // What changed in the value since a text revision, all its edits taken
    // as one, so that what was made of the value then is made again only
    // there; none when the model cannot tell (the owner replaced the value
    // since, or it was many edits ago).
    std::optional<ValueChange> change_since(std::uint64_t text_revision) const;

    // Receives every event, synchronously, once the model is consistent again.
    void set_event_sink(std::function<void(TextInputEvent)> sink) { m_sink = std::move(sink); }

    // The owner's replacement of the whole value: fires no change, puts the
    // cursor at the end, and clears the undo history, because undoing into a
    // value the owner has replaced (a sent prompt, another record) would only
    // bring back something stale. Line breaks follow the input's mode.
    void set_text(std::string_view text);
    void set_selection(TextSelection selection);
    void select_all();

    void move(Movement movement, Extend extend = Extend::No, const TextLayout* layout = nullptr);

    // Typing: replaces the selection. Consecutive typing is one undo step.
    // False when a single-line input refuses the line breaks in it.
    bool insert_text(std::string_view text);
    void delete_backward(DeleteUnit unit);
    void delete_forward(DeleteUnit unit);
    // Replaces a range of the value as its own undo step and leaves the cursor
    // after the new text. Ends inside a character are moved to its start.
    bool replace_range(std::size_t start, std::size_t end, std::string_view text);

    void copy(TextClipboard& clipboard) const;
    void cut(TextClipboard& clipboard);
    // False when the clipboard holds no text or a single-line input refuses it.
    bool paste(TextClipboard& clipboard);

    bool can_undo() const { return !m_undo.empty(); }
    bool can_redo() const { return !m_redo.empty(); }
    void undo();
    void redo();
    // Ends the open group of typing, so the next keystroke starts a new step.
    void break_undo_group() { m_open_group = Group::None; }

    void submit();
    void set_focused(bool focused);
    bool focused() const { return m_focused; }

    void input_method_event(const InputMethodInput& input);
    const std::string& preedit() const { return m_preedit; }
    SurroundingText input_method_surrounding() const;

private:
    enum class Group { None, Typing, DeleteBackward, DeleteForward, Other };

    // One replacement of [at, at + removed) by the inserted bytes. Of the
    // two texts a step holds only the one the value does not: an undo step
    // the removed bytes (the inserted ones are in the value, taken back out
    // when it is undone), a redo step the inserted ones, so that a long
    // paste is not held twice.
    struct Edit {
        std::size_t at = 0;
        std::string removed;
        std::string inserted;
        std::size_t removed_size = 0;
        std::size_t inserted_size = 0;
    };
    struct UndoStep {
        std::vector<Edit> edits;
        TextSelection before;
        TextSelection after;
    };

    // Normalises line breaks for the mode; nothing when the text is refused.
    std::optional<std::string> accept(std::string_view text) const;
    void edit(std::size_t start, std::size_t end, std::string inserted, Group group);
    bool merge_into_open_group(const Edit& edit, Group group);
    void delete_range(std::size_t start, std::size_t end, Group group);
    void end_gesture();
    void fire(TextInputEvent event);
    // Counts a change of the value, and remembers what it was.
    void changed(std::size_t at, std::size_t removed, std::size_t inserted);

    InputMode m_mode;
    NewlinePolicy m_newlines;
    std::string m_text;
    TextSelection m_selection;
    std::string m_placeholder;
    bool m_masked = false;
    std::string m_preedit;
    std::optional<std::size_t> m_preedit_cursor;
    std::vector<UndoStep> m_undo;
    std::vector<UndoStep> m_redo;
    Group m_open_group = Group::None;
    // The x that Up and Down keep aiming at across consecutive presses.
    std::optional<double> m_goal_x;
    bool m_focused = false;
    std::uint64_t m_revision = 0;
    std::uint64_t m_text_revision = 0;
    // The latest changes, each with the text revision it made; what came
    // before the first of them is not known.
    std::deque<std::pair<std::uint64_t, ValueChange>> m_changes;
    std::uint64_t m_changes_known_from = 0;
    std::function<void(TextInputEvent)> m_sink;
};

}  // namespace gui
