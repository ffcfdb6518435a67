/*
 * Drives TextInputModel through its editing calls and checks the text, cursor, selection, undo
 * history, events and clipboard traffic that follow. Expected states are mostly written as one
 * string with "|" at the cursor, which the fixtures convert to and from a text and a byte offset.
 * A fake clipboard stands in for the system one, so no Qt application is needed, and Recorder
 * collects the events a model fires. The last test checks change tracking by rebuilding the
 * present text from each earlier one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui/text_input/clipboard.h"
#include "gui/text_input/model.h"
#include "gui/text_input/tests/fixtures.h"

namespace gui {
namespace {

using testing::mark;
using testing::unmark;

class Recorder {
public:
    // The sink keeps `this`, so a recorder must not be copied or moved, and must live until the
    // model has fired its last event.
    explicit Recorder(TextInputModel& model) {
        model.set_event_sink([this](TextInputEvent event) { events.push_back(event); });
    }
    std::size_t count(TextInputEvent kind) const { return std::count(events.begin(), events.end(), kind); }
    std::vector<TextInputEvent> events;
};

// Each byte goes in by its own insert_text call, as separate key presses would. Keys must
// therefore be ASCII: a longer UTF-8 character would arrive in broken pieces, so such text is
// given to insert_text whole.
void type(TextInputModel& model, std::string_view keys) {
    for (const char c : keys) model.insert_text(std::string_view(&c, 1));
}

std::string marked(const TextInputModel& model) { return mark(model.text(), model.cursor()); }

// Five separate inserts make one group, so a single undo empties the text and leaves nothing more
// to undo, and a single redo brings back the whole word with the cursor at its end.
TEST(TextInputUndo, ARunOfTypingIsOneStep) {
    TextInputModel model;
    type(model, "hello");
    model.undo();
    EXPECT_EQ(model.text(), "");
    EXPECT_FALSE(model.can_undo());
    model.redo();
    EXPECT_EQ(marked(model), "hello|");
}

// Three groups form: "ab", then "c" because the cursor moved, then "d" because break_undo_group
// stands for the pause. Each undo also puts the cursor back where that group began, so undoing "c"
// gives "a|b" and not "ab|".
TEST(TextInputUndo, AMoveOrAPauseEndsTheGroup) {
    TextInputModel model;
    type(model, "ab");
    model.move(Movement::CharacterLeft);
    type(model, "c");
    model.break_undo_group();
    type(model, "d");
    EXPECT_EQ(marked(model), "acd|b");
    model.undo();
    EXPECT_EQ(marked(model), "ac|b");
    model.undo();
    EXPECT_EQ(marked(model), "a|b");
    model.undo();
    EXPECT_EQ(marked(model), "|");
}

// The history holds four steps: typing "hello ", pasting "world", typing "!", and cutting "hello".
// The "!" must not join the paste before it, or the second undo would take both away.
TEST(TextInputUndo, PasteAndCutAreStepsOfTheirOwnAndRestoreTheSelection) {
    TextInputModel model;
    FakeTextClipboard clipboard;
    type(model, "hello ");
    clipboard.content = ClipboardText{"world", ""};
    EXPECT_TRUE(model.paste(clipboard));
    type(model, "!");
    EXPECT_EQ(model.text(), "hello world!");

    model.set_selection({0, 5});
    model.cut(clipboard);
    EXPECT_EQ(clipboard.content->plain, "hello");
    EXPECT_EQ(marked(model), "| world!");

    model.undo();
    EXPECT_EQ(model.text(), "hello world!");
    // Undoing the cut restores the range that was selected, not just a cursor, so the user can
    // repeat or change the action.
    EXPECT_EQ(model.selection(), (TextSelection{0, 5}));
    model.undo();
    EXPECT_EQ(marked(model), "hello world|");
    model.undo();
    EXPECT_EQ(marked(model), "hello |");
    model.undo();
    EXPECT_EQ(model.text(), "");
    model.redo();
    model.redo();
    EXPECT_EQ(marked(model), "hello world|");
    // A step undone and done again, more than once, brings the same text
    // each way.
    model.undo();
    // From here the three redos replay the paste, the "!" and the cut. Two undos then take back
    // the cut and the "!", and the last redo types the "!" again.
    EXPECT_EQ(marked(model), "hello |");
    model.redo();
    model.redo();
    model.redo();
    EXPECT_EQ(marked(model), "| world!");
    model.undo();
    model.undo();
    EXPECT_EQ(marked(model), "hello world|");
    model.redo();
    EXPECT_EQ(model.text(), "hello world!");
}

// The stars count bytes, not characters: "pwé" is three characters but four bytes, giving "****".
// Display offsets then equal text offsets, which is why the cursor is at 4 in both. A cut of a
// masked value does nothing at all, since deleting what was not copied would lose it.
TEST(TextInputMasked, AMaskedValueIsDrawnAsStarsAByteAndNeverLeavesByTheClipboard) {
    TextInputModel model;
    FakeTextClipboard clipboard;
    model.set_masked(true);
    type(model, "pw");
    model.insert_text("é");
    EXPECT_EQ(model.text(), "pwé");
    EXPECT_EQ(model.display().text, "****");
    EXPECT_EQ(model.display().cursor, 4u);
    EXPECT_EQ(model.readable_text(), "****");
    model.set_selection({0, 2});
    model.copy(clipboard);
    model.cut(clipboard);
    EXPECT_FALSE(clipboard.content.has_value());
    EXPECT_EQ(model.text(), "pwé");
}

// The first key replaces the selected text and the second joins the same group, so one undo
// removes "xy" and brings back both "hello" and its selection.
TEST(TextInputUndo, TypingOverASelectionBringsTheSelectionBack) {
    TextInputModel model;
    model.set_text("hello");
    model.select_all();
    type(model, "xy");
    EXPECT_EQ(marked(model), "xy|");
    model.undo();
    EXPECT_EQ(model.text(), "hello");
    EXPECT_EQ(model.selection(), (TextSelection{0, 5}));
}

// Two backspaces turn "abcd|ef" into "ab|ef" and form one group. The forward delete of "e" changes
// direction and starts another, so two undos are needed. Typing after an undo must discard the
// undone steps, because they no longer fit the text.
TEST(TextInputUndo, RunsOfDeletionGroupAndANewEditDropsRedo) {
    TextInputModel model;
    model.set_text("abcdef");
    model.set_selection({4, 4});
    model.delete_backward(DeleteUnit::Character);
    model.delete_backward(DeleteUnit::Character);
    model.delete_forward(DeleteUnit::Character);
    EXPECT_EQ(marked(model), "ab|f");
    model.undo();
    EXPECT_EQ(marked(model), "ab|ef");
    model.undo();
    EXPECT_EQ(marked(model), "abcd|ef");
    EXPECT_TRUE(model.can_redo());
    type(model, "x");
    EXPECT_FALSE(model.can_redo());
}

// Each case builds a fresh model, so no history or selection carries over from the one before. The
// cases at either end of the text check that a deletion with nothing in its direction leaves the
// text and cursor alone.
TEST(TextInputEditing, DeletesByGraphemeAndByWord) {
    struct Case {
        const char* name;
        std::string_view before;
        bool backward;
        DeleteUnit unit;
        std::string_view after;
    };
    const Case cases[] = {
        {"backspace an emoji", "a\xF0\x9F\x98\x80|b", true, DeleteUnit::Character, "a|b"},
        {"backspace a letter with its accent", "e\xCC\x81|", true, DeleteUnit::Character, "|"},
        {"backspace joins lines", "ab\n|cd", true, DeleteUnit::Character, "ab|cd"},
        {"delete forward a two-byte letter", "|\xC3\xA9x", false, DeleteUnit::Character, "|x"},
        {"backspace a word", "one tw\xC3\xB6|", true, DeleteUnit::Word, "one |"},
        {"delete a word forward", "one| two three", false, DeleteUnit::Word, "one| three"},
        {"backspace at the start", "|ab", true, DeleteUnit::Character, "|ab"},
        {"delete at the end", "ab|", false, DeleteUnit::Word, "ab|"},
    };
    for (const Case& c : cases) {
        const auto before = unmark(c.before);
        TextInputModel model;
        model.set_text(before.text);
        model.set_selection({before.cursor, before.cursor});
        c.backward ? model.delete_backward(c.unit) : model.delete_forward(c.unit);
        EXPECT_EQ(marked(model), c.after) << c.name;
    }
    // With a selection the unit does not matter: bytes 1 to 4, "bcd", go, and the word after them
    // stays.
    TextInputModel model;
    model.set_text("abcdef");
    model.set_selection({1, 4});
    model.delete_forward(DeleteUnit::Word);
    EXPECT_EQ(marked(model), "a|ef");
}

// Events follow edits and not undo groups: two keys fire two Changed events though they undo as
// one step. set_text is the owner's own assignment, so it fires none, and undo cannot reach back
// past it.
TEST(TextInputEditing, SetTextFiresNothingAndClearsTheHistory) {
    TextInputModel model;
    Recorder recorder(model);
    type(model, "ab");
    EXPECT_EQ(recorder.count(TextInputEvent::Changed), 2u);
    model.set_text("replaced");
    EXPECT_EQ(recorder.count(TextInputEvent::Changed), 2u);
    EXPECT_EQ(marked(model), "replaced|");
    EXPECT_FALSE(model.can_undo());
    model.undo();
    EXPECT_EQ(model.text(), "replaced");
}

// The second set_focused(true) changes no state and must fire no second Focused event. The two
// Changed events are the typed "a" and the deletion that removes it.
TEST(TextInputEditing, EventsForChangesSubmitAndFocus) {
    TextInputModel model(InputMode::SingleLine);
    Recorder recorder(model);
    model.set_focused(true);
    model.set_focused(true);
    type(model, "a");
    model.delete_backward(DeleteUnit::Character);
    // Nothing left to delete: no change.
    model.delete_backward(DeleteUnit::Character);
    model.submit();
    model.set_focused(false);
    EXPECT_EQ(recorder.events, (std::vector{TextInputEvent::Focused, TextInputEvent::Changed, TextInputEvent::Changed,
                                            TextInputEvent::Submitted, TextInputEvent::Blurred}));
}

// Bytes 3 to 7 hold "@scr". Its replacement ends in a space and the old space stays, hence two
// spaces around the cursor. The 14 events are 13 typed characters and one replacement, and the
// undo takes back the replacement without touching the typing.
TEST(TextInputEditing, ReplaceRangeIsItsOwnStepWithTheCursorAfterIt) {
    TextInputModel model;
    Recorder recorder(model);
    type(model, "hi @scr there");
    model.replace_range(3, 7, "@screenshot ");
    EXPECT_EQ(marked(model), "hi @screenshot | there");
    EXPECT_EQ(recorder.count(TextInputEvent::Changed), 14u);
    model.undo();
    EXPECT_EQ(model.text(), "hi @scr there");
    // An end inside a character moves to its start.
    model.set_text("a\xC3\xA9");
    // Offset 2 lies between the two bytes of the letter, so both ends move back to 1 and "x" goes
    // in before it.
    model.replace_range(2, 2, "x");
    EXPECT_EQ(marked(model), "ax|\xC3\xA9");
}

// A "\r\n" pair is one line break: folding gives "one two" with a single space, and a multi-line
// model stores a single "\n". Refusing rejects the whole insertion, returns false and fires no
// event, so the old value stays complete.
TEST(TextInputEditing, PasteIntoSingleLineFoldsOrRefusesLineBreaks) {
    FakeTextClipboard clipboard;
    clipboard.content = ClipboardText{"one\r\ntwo\rthree\nfour", ""};

    TextInputModel fold(InputMode::SingleLine, NewlinePolicy::Fold);
    EXPECT_TRUE(fold.paste(clipboard));
    EXPECT_EQ(fold.text(), "one two three four");

    TextInputModel refuse(InputMode::SingleLine, NewlinePolicy::Refuse);
    refuse.set_text("kept");
    Recorder recorder(refuse);
    EXPECT_FALSE(refuse.paste(clipboard));
    EXPECT_FALSE(refuse.insert_text("a\nb"));
    EXPECT_EQ(refuse.text(), "kept");
    EXPECT_TRUE(recorder.events.empty());

    TextInputModel multi(InputMode::MultiLine);
    EXPECT_TRUE(multi.paste(clipboard));
    EXPECT_EQ(multi.text(), "one\ntwo\nthree\nfour");
}

TEST(TextInputEditing, PasteOfNothingOrBrokenBytes) {
    TextInputModel model;
    FakeTextClipboard clipboard;
    EXPECT_FALSE(model.paste(clipboard));
    // The byte 0xFF can never occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, and
    // the rest is still pasted. The literal is split because "b" is a hex digit and would
    // otherwise be read as part of the escape.
    clipboard.content = ClipboardText{
        "a\xFF"
        "b",
        ""};
    EXPECT_TRUE(model.paste(clipboard));
    EXPECT_EQ(model.text(),
              "a\xEF\xBF\xBD"
              "b");
}

// With an empty selection both copy and cut must leave what is on the clipboard, rather than
// overwrite it with an empty string.
TEST(TextInputEditing, CopyWithoutSelectionLeavesTheClipboard) {
    TextInputModel model;
    FakeTextClipboard clipboard;
    clipboard.content = ClipboardText{"before", ""};
    model.set_text("text");
    model.copy(clipboard);
    model.cut(clipboard);
    EXPECT_EQ(clipboard.content->plain, "before");
    EXPECT_EQ(model.text(), "text");
    model.set_selection({1, 3});
    model.copy(clipboard);
    EXPECT_EQ(clipboard.content, (ClipboardText{"ex", ""}));
}

TEST(TextInputEditing, PlaceholderShowsOnlyWhenEmpty) {
    TextInputModel model;
    model.set_placeholder("Filter models");
    EXPECT_TRUE(model.display().placeholder);
    EXPECT_EQ(model.display().text, "Filter models");
    type(model, "x");
    EXPECT_FALSE(model.display().placeholder);
    EXPECT_EQ(model.display().text, "x");
}

// What the model says changed since an earlier revision, its edits taken
// as one, turns the value then into the value now, whatever came between
// (typing, deleting, pasting, undoing and redoing); past a replacement of
// the value, or too many edits back, it says it cannot tell.
TEST(TextInputEditing, WhatChangedSinceARevisionTurnsTheValueThenIntoTheValueNow) {
    TextInputModel model;
    model.set_text("The parser reads a token at a time.\nThen the next.");
    FakeTextClipboard clipboard;
    clipboard.content = ClipboardText{"pasted\nlines", ""};
    // The steps run in order on one model, so each starts from the text and history the last one
    // left. Those that only move the selection are there to place the next edit and to check that
    // a move alone breaks nothing.
    const std::vector<std::function<void()>> steps = {
        [&] { type(model, "abc"); },
        [&] {
            model.set_selection({4, 4});
        },
        [&] { type(model, "x"); },
        [&] { model.delete_backward(DeleteUnit::Word); },
        [&] {
            model.set_selection({10, 20});
        },
        [&] { model.paste(clipboard); },
        [&] { model.undo(); },
        [&] { model.undo(); },
        [&] { model.redo(); },
        [&] {
            model.set_selection({0, 0});
        },
        [&] { model.delete_forward(DeleteUnit::Character); },
        [&] { model.replace_range(2, 30, "é𝄞"); },
    };
    std::vector<std::pair<std::uint64_t, std::string>> seen = {{model.text_revision(), model.text()}};
    for (const auto& step : steps) {
        step();
        seen.emplace_back(model.text_revision(), model.text());
        // Compares against each revision seen so far, not just the previous one, so that merging
        // several edits is tested. After "abc" is typed at the end and "x" at 4, the smallest span
        // from the first text starts at 4, removes 46 bytes and inserts 50: 50 - 46 + 50 = 54
        // bytes.
        for (const auto& [revision, then] : seen) {
            const std::optional<ValueChange> change = model.change_since(revision);
            ASSERT_TRUE(change) << revision;
            const std::string& now = model.text();
            // These two must hold before the text is rebuilt: a start past the end would make
            // substr throw, and a wrong length would make the comparison below meaningless.
            ASSERT_LE(change->start + change->removed, then.size());
            ASSERT_EQ(then.size() - change->removed + change->inserted, now.size());
            EXPECT_EQ(then.substr(0, change->start) + now.substr(change->start, change->inserted) +
                          then.substr(change->start + change->removed),
                      now)
                << revision;
        }
    }
    EXPECT_EQ(model.change_since(model.text_revision()), ValueChange{});
    const std::uint64_t before_replace = model.text_revision();
    model.set_text("another record");
    EXPECT_FALSE(model.change_since(before_replace));
    const std::uint64_t replaced = model.text_revision();
    // A hundred edits must run past what the model remembers, while a revision 10 back must still
    // get an answer.
    for (int i = 0; i < 100; ++i) type(model, "k");
    EXPECT_FALSE(model.change_since(replaced)) << "too many edits ago";
    EXPECT_TRUE(model.change_since(model.text_revision() - 10));
}

}  // namespace
}  // namespace gui
