/*
 * Drives a Buffer through its public calls and compares the resulting text, selections, errors and
 * change events with values worked out by hand, then checks the merging of Selections on its own.
 * Expected offsets are UTF-8 bytes, so é counts 2, € 3 and 😀 4. Within a test the steps build on
 * each other: an edit or selection left by one block is the starting point of the next.
 */
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/buffer.h"
#include "editor/error.h"

namespace editor {
namespace {

using namespace std::chrono_literals;

// Equality covers the goal of a selection too, since Selection compares it, although PrintTo below
// leaves it out. Two states that differ in the goal alone therefore print alike.
struct State {
    std::string text;
    Selections selections;
    friend bool operator==(const State&, const State&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of State.
void PrintTo(const State& state, std::ostream* out) {
    *out << testing::PrintToString(state.text) << " with";
    for (const Selection& s : state.selections) *out << " " << s.anchor << "-" << s.head;
}

State state_of(const Buffer& buffer) { return {buffer.text().to_string(), buffer.selections()}; }

TEST(Buffer, undo_and_redo_walk_a_recorded_session_back_and_forth_grouped_by_pauses) {
    // The test holds on to the clock it hands to the buffer, so pauses are exact and cost no real
    // waiting.
    auto clock = std::make_shared<runtime::FakeClock>();
    Buffer buffer("fn main() {\r\n}\r\n", clock);
    buffer.select_range(11, 11);
    // Each undo step's state before and after: undo comes back to the
    // first, redo to the second.
    std::vector<State> before;
    std::vector<State> after;
    // A failing ASSERT inside `run` leaves just that lambda; the state after it is still recorded,
    // so both vectors keep the same length.
    const auto step = [&](const auto& run) {
        before.push_back(state_of(buffer));
        run();
        after.push_back(state_of(buffer));
    };

    // Typing with short pauses is one step...
    step([&] {
        // The four pieces lie 400ms apart and must come back as one undo step.
        for (const char* piece : {"\r\n", "  ", "let", " x"}) {
            ASSERT_TRUE(buffer.type(piece));
            clock->advance(400ms);
        }
    });
    // ...and a longer pause starts the next one.
    clock->advance(2s);
    // 2.4s have passed since the last piece: the 400ms after it and the 2s here.
    step([&] { ASSERT_TRUE(buffer.type(" = 1;")); });
    // Deleting does not join typing; backspaces join each other.
    step([&] {
        ASSERT_TRUE(buffer.delete_backward());
        ASSERT_TRUE(buffer.delete_backward());
    });
    // Typing after the cursor was moved starts a step of its own.
    buffer.select_range(0, 2);
    // The state before this step has 0 to 2 selected, so undo must bring back that selection, not
    // the cursor the deletions left.
    step([&] { ASSERT_TRUE(buffer.type("pub fn")); });
    // Two cursors type as one transaction.
    buffer.set_selections(Selections({Selection::cursor(0), Selection::cursor(buffer.size())}, 1));
    step([&] { ASSERT_TRUE(buffer.type("é")); });
    // After é (2 bytes) and "pub", bytes 5 to 8 are " fn". The last argument is the selection
    // afterwards, in offsets of the new text: "FN" lies at 5 to 7.
    step([&] { ASSERT_TRUE(buffer.replace_range({5, 8}, "FN", {5, 7})); });
    EXPECT_EQ(buffer.text().to_string(), "épubFN main() {\r\n  let x = \r\n}\r\né");

    // Counts down without letting the unsigned index go below zero inside the body. Six steps were
    // recorded, so a seventh undo must find nothing.
    for (std::size_t k = before.size(); k-- > 0;) {
        ASSERT_TRUE(buffer.undo());
        EXPECT_EQ(state_of(buffer), before[k]) << k;
    }
    EXPECT_FALSE(buffer.undo());
    for (std::size_t k = 0; k < after.size(); ++k) {
        ASSERT_TRUE(buffer.redo());
        EXPECT_EQ(state_of(buffer), after[k]) << k;
    }
    EXPECT_FALSE(buffer.redo());
    // A new edit drops what could be redone.
    ASSERT_TRUE(buffer.undo());
    // The undo just before leaves something to redo, without which the check below would prove
    // nothing.
    ASSERT_TRUE(buffer.type("x"));
    EXPECT_FALSE(buffer.can_redo());
}

TEST(Buffer, change_events_carry_edits_that_replay_onto_the_old_text) {
    Buffer buffer("one\ntwo\nthree\n");
    std::vector<Change> changes;
    auto subscription = buffer.on_change([&](const Change& c) { changes.push_back(c); });
    // The selections end at 3 and start at 4, with the line feed between them, so they do not
    // touch and stay two.
    buffer.set_selections(Selections({Selection::span(0, 3), Selection::span(4, 9)}, 0));
    ASSERT_TRUE(buffer.type("1\n2\n😀"));
    ASSERT_EQ(changes.size(), 1u);
    const Change& change = changes.front();
    EXPECT_EQ(change.version, buffer.version());
    EXPECT_EQ(change.after.to_string(), buffer.text().to_string());
    // Each edit holds in the text the edits before it left.
    std::string replayed = change.before.to_string();
    const std::string inserted = "1\n2\n😀";
    // Replaying in the given order works because the edit at 4 to 9 comes first and leaves offsets
    // 0 to 3 where they were.
    for (const Edit& e : change.edits) {
        ASSERT_EQ(e.new_range.length(), inserted.size());
        replayed.replace(e.old_range.begin, e.old_range.length(), inserted);
    }
    EXPECT_EQ(replayed, buffer.text().to_string());
    // The later selection went first: "two\nt" spans rows 1 to 2.
    const Edit& first = change.edits.front();
    EXPECT_EQ(first.old_range, (Range{4, 9}));
    EXPECT_EQ(first.start_row(), 1u);
    EXPECT_EQ(first.old_end_row(), 2u);
    // The inserted text holds two line feeds, so row 1 becomes row 3, and the 4 bytes of 😀 give
    // column 4. The old end lies after the "t" of row 2, hence one UTF-16 unit.
    EXPECT_EQ(first.new_end_row(), 3u);
    EXPECT_EQ(first.new_end, (Point{3, 4}));
    EXPECT_EQ(first.old_end_utf16, 1u);

    // Once the subscription has ended, the replacement below must not reach the callback.
    subscription.end();
    buffer.set_value("new");
    EXPECT_EQ(changes.size(), 1u);
}

TEST(Buffer, read_only_and_text_that_is_not_utf8_refuse_edits) {
    Buffer buffer("abc");
    buffer.set_read_only(true);
    const auto refused = buffer.type("x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(EditorErrorKind::ReadOnly));
    EXPECT_FALSE(buffer.replace_range({0, 1}, "z", {0, 0}));
    buffer.set_read_only(false);

    buffer.set_value("ok \xFF bytes\r\n");
    EXPECT_FALSE(buffer.valid_utf8());
    // The flag was cleared above, so the read-only state comes from the invalid bytes alone.
    // set_value still works on such a text, and valid bytes make it editable again.
    EXPECT_TRUE(buffer.read_only());
    EXPECT_FALSE(buffer.delete_backward());
    EXPECT_EQ(buffer.text().to_string(), "ok \xFF bytes\r\n");
    buffer.set_value("fine");
    EXPECT_FALSE(buffer.read_only());

    // Ranges that cut a character, overlap or leave the text; bad text.
    buffer.set_value("é€");
    // The text is 5 bytes: é at 0 to 2 and € at 2 to 5. Offset 1 cuts é, and 9 lies past the end.
    EXPECT_TRUE(buffer.edit({{{1, 2}, "x"}}).error().is(EditorErrorKind::BadRange));
    EXPECT_TRUE(buffer.edit({{{0, 2}, "x"}, {{1, 5}, "y"}}).error().is(EditorErrorKind::BadRange));
    EXPECT_TRUE(buffer.edit({{{0, 9}, "x"}}).error().is(EditorErrorKind::BadRange));
    // The range is fine here; a lead byte with no continuation is what gets refused.
    EXPECT_TRUE(buffer.edit({{{0, 0}, "\xC3"}}).error().is(EditorErrorKind::BadText));
    // A refused call changes nothing, not even through the range 0 to 2 that would have been valid
    // alone.
    EXPECT_EQ(buffer.text().to_string(), "é€");
}

TEST(Buffer, the_callers_operations_clamp_as_they_promise) {
    Buffer buffer("é€x\r\nsecond\nlast");
    struct Case {
        std::size_t line, column, offset;
    };
    // Columns count characters and stop at the line's content end (before
    // "\r\n"); lines stop at the last.
    for (const Case c : {Case{0, 0, 0}, Case{0, 2, 5}, Case{0, 9, 6}, Case{1, 3, 11}, Case{1, 99, 14}, Case{7, 2, 17},
                         Case{7, 99, 19}}) {
        EXPECT_EQ(buffer.move_to_point(c.line, c.column), c.offset) << c.line << "," << c.column;
        EXPECT_EQ(buffer.selections(), Selections(Selection::cursor(c.offset)));
    }

    // One selection, the cursor at its end, offsets on character boundaries.
    buffer.select_range(6, 1);
    // Offset 1 lies inside é and moves back to 0; the reversed arguments still give a head at the
    // larger end.
    EXPECT_EQ(buffer.selections(), Selections(Selection{0, 6, std::nullopt}));
    buffer.select_range(3, 999);
    // Offset 3 lies inside € and moves back to 2, while 999 stops at the size, 19.
    EXPECT_EQ(buffer.selections(), Selections(Selection{2, 19, std::nullopt}));

    ASSERT_TRUE(buffer.replace_range({8, 14}, "2nd", {8, 11}));
    EXPECT_EQ(buffer.text().to_string(), "é€x\r\n2nd\nlast");
    EXPECT_EQ(buffer.selections(), Selections(Selection{8, 11, std::nullopt}));

    buffer.set_value("a\nb\nc", 1);
    EXPECT_EQ(buffer.selections(), Selections(Selection::cursor(2)));
    // The second argument is a line, and 40 is taken as the last one, which starts at offset 4.
    buffer.set_value("a\nb\nc", 40);
    EXPECT_EQ(buffer.selections(), Selections(Selection::cursor(4)));
    EXPECT_FALSE(buffer.can_undo());

    // A reload keeps the selection, clamped and on a character boundary.
    buffer.set_value("0123456789");
    buffer.set_selections(Selections({Selection{2, 4, std::nullopt}, Selection::cursor(9)}, 1));
    buffer.show_loaded_text("ab€", true);
    // In "ab€" offset 4 falls inside € and moves back to 2, leaving an empty selection, and 9 is
    // clamped to 5. The two do not touch, so both remain.
    EXPECT_EQ(buffer.selections(), Selections({Selection{2, 2, std::nullopt}, Selection::cursor(5)}, 1));
    buffer.show_loaded_text("other", false);
    EXPECT_EQ(buffer.selections(), Selections());
}

TEST(Selections, merge_when_they_touch_or_overlap_and_keep_the_primary) {
    struct Case {
        std::vector<Selection> given;
        std::size_t primary;
        std::vector<Selection> merged;
        std::size_t merged_primary;
    };
    // The fifth case has two selections starting at 3. The cursor sorts first because it ends
    // earlier, and being empty it takes on the reversed direction of the other.
    const std::vector<Case> cases = {
        {{Selection::cursor(5), Selection::cursor(1)}, 0, {Selection::cursor(1), Selection::cursor(5)}, 1},
        {{Selection::span(0, 4), Selection::span(3, 8)}, 1, {Selection::span(0, 8)}, 0},
        {{Selection::span(0, 4), Selection::span(4, 6)}, 0, {Selection::span(0, 6)}, 0},
        {{Selection{6, 2, std::nullopt}, Selection::cursor(4)}, 1, {Selection{6, 2, std::nullopt}}, 0},
        {{Selection::cursor(3), Selection{9, 3, std::nullopt}}, 0, {Selection{9, 3, std::nullopt}}, 0},
        {{Selection::cursor(7), Selection::cursor(7), Selection::cursor(2)},
         1,
         {Selection::cursor(2), Selection::cursor(7)},
         1},
        {{}, 0, {Selection::cursor(0)}, 0},
    };
    for (const Case& c : cases) {
        const Selections s(c.given, c.primary);
        EXPECT_EQ(s.all(), c.merged);
        EXPECT_EQ(s.primary_index(), c.merged_primary);
    }
    // Cursors that meet while deleting become one.
    Buffer buffer("abcd");
    buffer.set_selections(Selections({Selection::cursor(1), Selection::cursor(2)}, 0));
    // Removes "a" and "b" together, which brings both cursors to offset 0.
    ASSERT_TRUE(buffer.delete_backward());
    EXPECT_EQ(buffer.text().to_string(), "cd");
    EXPECT_EQ(buffer.selections(), Selections(Selection::cursor(0)));
}

}  // namespace
}  // namespace editor
