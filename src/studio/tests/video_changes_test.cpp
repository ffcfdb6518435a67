/*
 * Checks how JSON change sets act on a video edit and how VideoEdit keeps its parts. The first
 * test runs each row on a new document: edit_video answers or refuses, and the edit afterwards
 * must equal the edit before with the row's patch merged in. The second calls the part methods
 * directly on bare edits and needs no document. Rows with several keys rest on the fixed order in
 * which changes are applied, not on the order of the keys in the JSON.
 */
#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "studio/document.h"
#include "studio/edit/merge_patch.h"

namespace studio {
namespace {

// Expects valid JSON, since nothing checks the result before it is dereferenced.
Json parse(std::string_view text) { return *base::parse_json(text); }

// One change set on a 10-second 1920 × 1080 video with marks 1 and 2: the
// answer or refusal, and the edit after as a patch over the edit before.
struct VideoRow {
    const char* name;
    const char* changes;
    // The messages of the change set joined with "; ", or the error's text when it is refused.
    std::string answer;
    bool refused = false;
    // A patch over the edit before; {} means that the edit must not change. An array replaces the
    // whole array, so a row that touches one part or mark lists them all.
    const char* after = "{}";
};

// Leaves out colour, fade and fill, which the reader supplies; they show up in the row that lists
// mark 1 in full.
constexpr std::string_view marked =
    R"({"overlays":[{"id":1,"start":1,"end":4,"type":"rect","x":10,"y":10,"width":50,"height":40,"stroke":3},
                    {"id":2,"start":2,"end":3,"type":"step","x":5,"y":5,"number":1,"size":20}]})";

// Of the refused rows, the two that split are the ones whose edit changes: a split adds no
// message, so a set of splits alone is answered with "nothing to change" while the edit holds the
// new parts.
TEST(StudioVideoChanges, change_sets_apply_all_or_nothing) {
    // In "add, update and remove" mark 2 goes first, which leaves 1 as the highest id and gives
    // the new mark id 2, not the 50 it came with. Its fade of 9 is held to 5, and its stroke is a
    // default that depends on the longer side, 1920. Width 500 with a crop of 1000 × 1000 gives
    // 500 × 500, since the ratio is the crop's. A split at 4.02 makes no part because it lies 0.02
    // s from the edge at 4.
    const VideoRow rows[] = {
        {"cut", R"({"cut":[{"from":2,"to":4}]})", "cut 2.00s to 4.00s", false,
         R"({"segments":[{"start":0.0,"end":2.0,"speed":1.0},{"start":4.0,"end":10.0,"speed":1.0}]})"},
        {"trim keeps the range, told in the given order", R"({"trim":{"from":8,"to":5}})", "kept 8.00s to 5.00s", false,
         R"({"segments":[{"start":5.0,"end":8.0,"speed":1.0}]})"},
        {"speed", R"({"speed":[{"from":3,"to":9,"speed":4}]})", "3.00s to 9.00s at 4×", false,
         R"({"segments":[{"start":0.0,"end":3.0,"speed":1.0},{"start":3.0,"end":9.0,"speed":4.0},
             {"start":9.0,"end":10.0,"speed":1.0}]})"},
        {"speeds at the ends of the range",
         R"({"speed":[{"from":0,"to":5,"speed":0.25},{"from":5,"to":10,"speed":32}]})",
         "0.00s to 5.00s at 0.25×; 5.00s to 10.00s at 32×", false,
         R"({"segments":[{"start":0.0,"end":5.0,"speed":0.25},{"start":5.0,"end":10.0,"speed":32.0}]})"},
        {"split keeps both halves", R"({"split":[4]})",
         "nothing to change: give cut, trim, speed, split, set, add, "
         "update, remove, export or reset",
         true, R"({"segments":[{"start":0.0,"end":4.0,"speed":1.0},{"start":4.0,"end":10.0,"speed":1.0}]})"},
        {"split at an existing edge makes no empty part", R"({"split":[4,4,4.02]})",
         "nothing to change: give cut, trim, speed, split, set, add, update, remove, export or reset", true,
         R"({"segments":[{"start":0.0,"end":4.0,"speed":1.0},{"start":4.0,"end":10.0,"speed":1.0}]})"},
        {"reset_timeline, then the cut", R"({"cut":[{"from":2,"to":4}],"reset_timeline":true})",
         "kept all of it again; cut 2.00s to 4.00s", false,
         R"({"segments":[{"start":0.0,"end":2.0,"speed":1.0},{"start":4.0,"end":10.0,"speed":1.0}]})"},
        {"a cut of everything keeps the parts", R"({"cut":[{"from":0,"to":10}]})", "cut 0.00s to 10.00s"},
        {"a time outside the video changes nothing", R"({"cut":[{"from":20,"to":30}],"split":[12]})",
         "cut 20.00s to 30.00s"},
        {"add, update and remove", R"({"remove":[2],"update":[{"id":1,"start":4,"end":6}],
             "add":[{"id":50,"type":"ellipse","x":1,"y":1,"width":9,"height":9,"start":0,"end":1,"fade":9}]})",
         "removed marks; updated mark 1; added mark 2", false,
         R"({"overlays":[{"id":1,"start":4.0,"end":6.0,"fade":0.0,"type":"rect","x":10.0,"y":10.0,"width":50.0,
             "height":40.0,"color":"#ff3b30","stroke":3.0,"fill":null,"radius":0.0},
             {"id":2,"start":0.0,"end":1.0,"fade":5.0,"type":"ellipse","x":1.0,"y":1.0,"width":9.0,"height":9.0,
             "color":"#ff3b30","stroke":6.857142925262451,"fill":null}]})"},
        {"set mute and resize from the crop set with it",
         R"({"set":{"mute":true,"crop":{"x":0,"y":0,"width":1000,"height":1000},"resize":{"width":500}}})", "changed",
         false,
         R"({"mute":true,"crop":{"x":0.0,"y":0.0,"width":1000.0,"height":1000.0},"resize":{"width":500,"height":500}})"},
        {"a mark's x beyond the float range", R"({"update":[{"id":1,"x":1e300}]})", "a mark's position is not a number",
         true},
        {"a part's speed beyond the float range", R"({"speed":[{"from":1,"to":2,"speed":1e300}]})",
         "speed: give speed, 0.25 to 32", true},
        {"a speed out of range", R"({"speed":[{"from":1,"to":2,"speed":40}]})", "speed: give speed, 0.25 to 32", true},
        {"a range needs both ends", R"({"cut":[{"from":1}]})", "cut: give from and to, in seconds of the source", true},
        {"trim needs an object", R"({"trim":5})", "trim: give from and to, in seconds of the source", true},
        {"split takes seconds", R"({"split":["3"]})", "split: seconds", true},
        {"set leaves the timeline to its keys", R"({"set":{"segments":[]}})",
         "set: crop, resize or mute; change marks with add, update, remove and the timeline with cut, trim, speed",
         true},
        {"set reads the edit back", R"({"set":{"mute":"yes"}})",
         "set: invalid type: string \"yes\", expected a boolean", true},
        {"resize range", R"({"set":{"resize":{"width":10}}})", "resize: 16 to 8192 pixels a side", true},
        {"resize needs a side", R"({"set":{"resize":{}}})", "resize: give width, height or both", true},
        {"remove ids", R"({"remove":null})", "remove: a list of mark ids, or \"all\"", true},
        {"update names a mark", R"({"update":[{"id":7}]})", "update: no mark 7", true},
        {"update needs an id", R"({"update":[{"id":-1}]})", "update: each needs the mark's id", true},
        {"add needs an end", R"({"add":[{"type":"step","x":1,"y":1,"start":0}]})", "add: missing field `end`", true},
        {"reset records and answers", R"({"reset":true})", "back to the source", false, R"({"overlays":[]})"},
        {"export in range", R"({"export":{"fps":500,"gif_width":10,"max_mb":0}})", "changed how it saves"},
        {"export reads four members", R"({"export":{"speed":1}})",
         "export: unknown field `speed`, expected one of `format`, `max_mb`, `fps`, `gif_width`", true},
        {"a format that needs ffmpeg", R"({"export":{"format":"webm"}})",
         "WebM cannot be written on this system (ffmpeg, which could, is not installed); use mp4", true},
        {"nothing to change", R"({"reset":false})",
         "nothing to change: give cut, trim, speed, split, set, add, update, remove, export or reset", true},
    };
    for (const VideoRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new app and document for each row, so no edit or history carries over.
        runtime::TestApp app;
        VideoDocument doc("/videos/a.mp4", 1, app);
        doc.facts = VideoFacts{.seconds = 10, .width = 1920, .height = 1080};
        const VideoEdit before = *VideoEdit::from_json(parse(marked));
        // The marked edit becomes the history's starting point.
        doc.history = EditHistory<VideoEdit>(app.shared_clock(), before);
        auto answer = edit_video(doc, parse(row.changes), app.now(), false);
        // Answers and refusals share one column, so the check after this one tells them apart.
        EXPECT_EQ(answer ? *answer : answer.error().message(), row.answer);
        EXPECT_EQ(!answer, row.refused);
        Json expected = before.to_json();
        // Merging over the edit before means a row names just what changes: the "cut" row lists
        // segments, and the marks are still expected as they were.
        merge_patch(expected, parse(row.after));
        // The expected JSON is read back into an edit, so both sides have the same defaults and
        // are compared as stored values, not as text.
        EXPECT_EQ(doc.edit(), *VideoEdit::from_json(expected)) << base::to_json_text(doc.edit().to_json());
    }
}

TEST(StudioVideoChanges, kept_parts) {
    const double length = 10;
    VideoEdit edit;
    // 0.03 and 9.97 would each leave a part of 0.03 s, below the least length, and 12 lies past
    // the end. The list stays empty, which stands for the whole video.
    edit.split_at(length, 0.03);
    edit.split_at(length, 9.97);
    edit.split_at(length, 12);
    EXPECT_TRUE(edit.segments.empty());
    // The first split gives {0, 4} and {4, 10}; the second finds 6 inside the latter.
    edit.split_at(length, 4);
    edit.split_at(length, 6);
    EXPECT_EQ(edit.segments, (std::vector<Segment>{{0, 4, 1}, {4, 6, 1}, {6, 10, 1}}));
    // Deleting the middle part leaves a gap from 4 to 6, and the neighbours keep their source
    // times.
    edit.delete_part(length, 1);
    EXPECT_EQ(edit.segments, (std::vector<Segment>{{0, 4, 1}, {6, 10, 1}}));
    VideoEdit whole;
    whole.set_part_speed(length, 0, 2);
    EXPECT_EQ(whole.segments, (std::vector<Segment>{{0, 10, 2}}));
    // Back at speed 1 the one part covers the whole video again, so the list is emptied rather
    // than left as {0, 10, 1}.
    whole.set_part_speed(length, 0, 1);
    EXPECT_TRUE(whole.segments.empty());
    // The only part cannot be deleted.
    whole.delete_part(length, 0);
    EXPECT_TRUE(whole.segments.empty());
    VideoEdit fast;
    fast.segments = {{0, 4, 2}, {4, 10, 1}};
    // 4 s at speed 2 take 2 s and 6 s at speed 1 take 6, together 8.
    EXPECT_DOUBLE_EQ(fast.result_length(length), 8);
    // 3 s of the result is 1 s past the first part's 2 s, so the source time is 4 + 1 = 5.
    EXPECT_DOUBLE_EQ(fast.source_time(length, 3).second, 5);
    // A time past the end of the result is held to the end of the last part.
    EXPECT_DOUBLE_EQ(fast.source_time(length, 30).second, 10);
}

}  // namespace
}  // namespace studio
