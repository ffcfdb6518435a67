/*
 * Feeds whole board.json texts to `board_summary` and compares the plain text it returns with the
 * expected wording, byte for byte. One table holds both sides of a case, and a single loop runs
 * them, so a new case needs only a new row. Two inputs are too long to write out and are built
 * first. The message for text that is not JSON is checked apart, by its start and end only.
 */
#include "boards/summary.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace boards {
namespace {

TEST(BoardSummary, each_fixture_reads_as_its_golden_text) {
    struct Case {
        const char* what;
        // Owned strings, since some rows are put together at run time rather than written as
        // literals.
        std::string board;
        std::string summary;
    };
    std::string many = R"({"elements": [)";
    // No frame is among these notes, so the expected text has no "In no section:" heading. The 450
    // here, the loop's bound and the 50 in the closing line must change together.
    std::string many_lines = "450 things on the board: 450 sticky.\n";
    for (int i = 0; i < 450; ++i) {
        // Doubled braces come out as single ones, and the comma goes before each element but the
        // first: i = 1 adds `,{"id": "n1", "type": "sticky", "x": 1, "y": 0}`.
        many += fmt::format(R"({}{{"id": "n{}", "type": "sticky", "x": {}, "y": 0}})", i == 0 ? "" : ",", i, i);
        // The summary lists at most 400 things: n0 to n399 get a line, and n400 to n449 are only
        // counted, 450 - 400 = 50.
        if (i < 400) many_lines += fmt::format("- n{} sticky at ({}, 0)\n", i, i);
    }
    many += "]}";
    many_lines += "… and 50 more (board.json has them all)\n";
    // One character over the limit of 120: the whole word must come back as 120 and an ellipsis,
    // while `substr(1)`, exactly 120 long, must come back uncut.
    const std::string long_words(121, 'w');
    // Several rules show only in the numbers. A thing belongs to a section by its middle, edges
    // included: `edge` has its middle at (140 + 10, 90 + 10) = (150, 100), the very corner of `b`.
    // `both`, with its middle at (70, 50), lies in both frames and is listed once, under the later
    // one. Halves round away from zero, so 5.5 gives 6 and -2.5 gives -3. A drawing is counted but
    // gets no line, a numeric id counts as none, and three things sharing an id give two warnings.
    const Case cases[] = {
        {"the example: a section, a note in it, a shape outside, a line to nothing",
         R"({"elements": [
            {"id": "f1", "type": "frame", "x": 0, "y": 0, "w": 400, "h": 300, "title": "Ideas"},
            {"id": "n1", "type": "sticky", "x": 20, "y": 20, "w": 200, "h": 200, "text": "Ship\n  it"},
            {"id": "s1", "type": "shape", "shape": "rounded", "x": 500, "y": 0, "w": 180, "h": 110, "text": "Build"},
            {"id": "l1", "type": "line", "from": {"id": "n1"}, "to": {"id": "gone"}, "text": "next"}]})",
         "4 things on the board: 1 frame, 1 sticky, 1 shape, 1 line.\n"
         "- f1 frame at (0, 0) 400×300 “Ideas”\n"
         "  - n1 sticky at (20, 20) 200×200 “Ship it”\n"
         "In no section:\n"
         "- s1 shape rounded at (500, 0) 180×110 “Build”\n"
         "- l1 line from n1 to gone “next”\n"
         "To fix in board.json:\n"
         "- line l1: its `to` names `gone`, which is not on the board (it is drawn where its other end is)\n"},
        {"450 body lines", many, many_lines},
        {"overlapping sections and a middle on an edge",
         R"({"elements": [
            {"id": "a", "type": "frame", "x": 0, "y": 0, "w": 100, "h": 100},
            {"id": "b", "type": "frame", "x": 50, "y": 0, "w": 100, "h": 100, "locked": true},
            {"id": "both", "type": "sticky", "x": 60, "y": 40, "w": 20, "h": 20},
            {"id": "edge", "type": "text", "x": 140, "y": 90, "w": 20, "h": 20},
            {"id": "out", "type": "sticker", "x": 300, "y": 0, "emoji": "👍"},
            {"id": "c1", "type": "comment", "x": 5.5, "y": -2.5, "text": "why?", "resolved": "true", "replies": [{}, {}]},
            {"id": "d1", "type": "draw", "points": [[0, 0], [1, 1]]}]})",
         "7 things on the board: 2 frame, 1 sticky, 1 text, 1 sticker, 1 comment, 1 draw.\n"
         "- a frame at (0, 0) 100×100\n"
         "- b frame at (50, 0) 100×100 (locked)\n"
         "  - both sticky at (60, 40) 20×20\n"
         "  - edge text at (140, 90) 20×20\n"
         "In no section:\n"
         "- out sticker at (300, 0) “👍”\n"
         "- c1 comment at (6, -3) “why?” (open, 2 replies)\n"},
        {"ids missing, repeated and numeric, and a line between points",
         R"({"elements": [
            {"id": "a", "type": "sticky"}, {"id": "a", "type": "sticky"}, {"id": "a", "type": "table",
             "rows": [["Name", 3, "Role"], ["x"]]},
            {"id": 7, "type": "sticky"}, {"type": "shape"},
            {"id": "l", "type": "line", "from": {"x": 5, "y": 6}, "to": {"id": "nowhere"}},
            {"id": "m", "type": "line", "from": {"id": "x"}, "to": {"id": "y"}}]})",
         "7 things on the board: 3 sticky, 1 table, 1 shape, 2 line.\n"
         "- a sticky at (0, 0)\n"
         "- a sticky at (0, 0)\n"
         "- a table at (0, 0) “Name | Role”\n"
         "-  sticky at (0, 0)\n"
         "-  shape  at (0, 0)\n"
         "- l line from (5, 6) to nowhere\n"
         "- m line from x to y\n"
         "To fix in board.json:\n"
         "- line l: its `to` names `nowhere`, which is not on the board (it is drawn where its other end is)\n"
         "- line m: its `from` names `x`, which is not on the board (it is drawn from the board's corner)\n"
         "- line m: its `to` names `y`, which is not on the board (it is drawn from the board's corner)\n"
         "- two things have the id `a`: ids are unique\n"
         "- two things have the id `a`: ids are unique\n"
         "- a sticky has no `id`: give it one\n"
         "- a shape has no `id`: give it one\n"},
        {"words cut after 120 characters",
         R"({"elements": [{"id": "n", "type": "sticky", "x": 100.4, "y": 200.5, "w": 0, "h": 5, "text": ")" +
             long_words + R"("}, {"id": "k", "type": "sticky", "text": ")" + long_words.substr(1) + R"("}]})",
         "2 things on the board: 2 sticky.\n- n sticky at (100, 201) “" + long_words.substr(1) + "…”\n" +
             "- k sticky at (0, 0) “" + long_words.substr(1) + "”\n"},
        {"only drawings", R"({"elements": [{"id": "d", "type": "draw"}]})", "1 things on the board: 1 draw.\n"},
        {"empty", R"({"elements": []})", "The board is empty."},
        {"no list", R"({"elements": {}})",
         "The board cannot be read: board.json has no list of `elements`. Write it again whole."},
        {"an array", "[]", "The board cannot be read: board.json has no list of `elements`. Write it again whole."},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; the loop goes on to the remaining rows after a
        // mismatch.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(board_summary(c.board), c.summary);
    }
    // The JSON reader's own words stand in the middle of this message, so only the fixed parts
    // around them are compared, and a change in its wording does not break the test.
    const std::string empty = board_summary("");
    EXPECT_TRUE(empty.starts_with("The board cannot be read: board.json is not JSON: ")) << empty;
    EXPECT_TRUE(empty.ends_with(". Write it again whole.")) << empty;
}

}  // namespace
}  // namespace boards
