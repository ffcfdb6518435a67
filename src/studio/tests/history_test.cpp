/*
 * Tests the merge patch that changes JSON in place, and the undo history that holds whole copies
 * of an edit. The history is driven by a fake clock: a record joins the last step when the label
 * is the same and less than 1.2 seconds have passed, unless `break_merge` came between. Tests that
 * need separate steps must therefore vary the label, move the clock or break the merge. The last
 * two tests use real picture edits, to check that an agent's change set stands alone and that
 * steps share large point lists.
 */
#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "studio/document.h"
#include "studio/edit/merge_patch.h"
#include "studio/history.h"

namespace studio {
namespace {

using std::chrono::milliseconds;

Json parse(std::string_view text) { return *base::parse_json(text); }

TEST(StudioMergePatch, follows_the_examples_of_the_rfc) {
    struct Row {
        const char* target;
        const char* patch;
        const char* result;
    };
    // A null removes the member it names, while a null already in the target stays. Arrays and
    // plain values are replaced whole, never merged. An object patch over anything else starts
    // from an empty object, so `[1,2]` patched with `a` and a null `c` ends as just `a`.
    const Row rows[] = {
        {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
        {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
        {R"({"a":"b"})", R"({"a":null})", R"({})"},
        {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
        {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
        {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
        {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
        {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
        {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
        {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
        {R"({"a":"foo"})", "null", "null"},
        {R"({"a":"foo"})", R"("bar")", R"("bar")"},
        {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
        {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
        {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
        {"7", R"({"a":1})", R"({"a":1})"},
        {R"({"b":5})", R"({"b":{"c":null}})", R"({"b":{}})"},
    };
    for (const Row& row : rows) {
        Json target = parse(row.target);
        merge_patch(target, parse(row.patch));
        // The expected text is parsed and written again, which evens out its spacing but keeps
        // member order in the comparison.
        EXPECT_EQ(base::to_json_text(target), base::to_json_text(parse(row.result))) << row.target << " " << row.patch;
    }
    // Members keep their places; new ones come last.
    Json target = parse(R"({"a":1,"b":2,"c":{"x":1},"d":4})");
    // `b` goes, `a` and `c` change where they stand, and the new `e` is put at the end although
    // the patch names it first.
    merge_patch(target, parse(R"({"e":5,"c":{"y":2},"b":null,"a":0})"));
    EXPECT_EQ(base::to_json_text(target), R"({"a":0,"c":{"x":1,"y":2},"d":4,"e":5})");
}

// The smallest edit a history can hold here. A default `n` of 0 marks the state before the first
// record, which lets the tests tell how far undo went.
struct Counted {
    int n = 0;
    friend bool operator==(const Counted&, const Counted&) = default;
};

TEST(StudioHistory, undo_redo_and_the_step_limit) {
    runtime::TestApp app;
    EditHistory<Counted> history(app.shared_clock());
    EXPECT_FALSE(history.undo());
    // The clock does not move between these two, so only the different labels keep them as two
    // steps.
    history.record("move", {1});
    history.record("turn", {2});
    ASSERT_EQ(history.undo_steps(), 2u);
    EXPECT_TRUE(history.undo());
    EXPECT_EQ(history.edit().n, 1);
    EXPECT_TRUE(history.redo());
    EXPECT_EQ(history.edit().n, 2);
    EXPECT_TRUE(history.undo());
    // Recording after an undo starts a new branch, so the undone `turn` can no longer be redone.
    history.record("move", {3});
    EXPECT_FALSE(history.can_redo());
    EditHistory<Counted> long_one(app.shared_clock());
    for (int i = 1; i <= 201; ++i) {
        // Label and time are the same on each pass; without this the 201 records would join into
        // one step.
        long_one.break_merge();
        long_one.record("x", {i});
    }
    int undone = 0;
    while (long_one.undo()) ++undone;
    // The 201st step pushes out the oldest, so undo ends at 1 and the starting 0 can no longer be
    // reached.
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(long_one.edit().n, 1);
}

TEST(StudioHistory, records_of_one_label_join_within_the_window) {
    struct Row {
        const char* name;
        milliseconds gap;
        const char* second_label;
        bool broken;
        std::size_t steps;
    };
    // The window is open at its far end: 1199 ms joins, 1200 ms does not.
    const Row rows[] = {
        {"the same label at 1.199 s joins", milliseconds(1199), "Brightness", false, 1},
        {"at exactly 1.2 s it does not", milliseconds(1200), "Brightness", false, 2},
        {"another label never joins", milliseconds(10), "Contrast", false, 2},
        {"after break_merge nothing joins", milliseconds(10), "Brightness", true, 2},
    };
    for (const Row& row : rows) {
        runtime::TestApp app;
        EditHistory<Counted> history(app.shared_clock());
        history.record("Brightness", {1});
        app.fake_clock().advance(row.gap);
        if (row.broken) history.break_merge();
        history.record(row.second_label, {2});
        EXPECT_EQ(history.undo_steps(), row.steps) << row.name;
    }
    // A burst lasts while each record follows the last within the window.
    runtime::TestApp app;
    EditHistory<Counted> history(app.shared_clock());
    // The burst spans 19 seconds, far beyond the window, yet stays one step because each gap is
    // only one second. Undo then returns to the edit before the burst, not to the record before
    // the last.
    for (int i = 1; i <= 20; ++i) {
        history.record("text", {i});
        app.fake_clock().advance(milliseconds(1000));
    }
    EXPECT_EQ(history.undo_steps(), 1u);
    EXPECT_TRUE(history.undo());
    EXPECT_EQ(history.edit().n, 0);
}

TEST(StudioHistory, an_agent_change_set_never_joins_the_users_steps) {
    runtime::TestApp app;
    ImageDocument doc("/a.png", 1, app);
    // `edit_image` refuses a picture that is not decoded, so the test sets this and the size by
    // hand.
    doc.decoded = true;
    doc.width = doc.height = 100;
    ImageEdit brighter;
    brighter.adjust.brightness = 5;
    doc.history.record("agent", brighter);
    ASSERT_TRUE(edit_image(doc, parse(R"({"set":{"adjust":{"brightness":10}}})"), app.now()));
    brighter.adjust.brightness = 20;
    doc.history.record("agent", brighter);
    // Records of the agent's own label around it, within the window, still
    // stand alone: the change set breaks the merge before and after.
    EXPECT_EQ(doc.history.undo_steps(), 3u);
}

// Two hundred slider steps over five hundred long pen strokes keep one copy
// of the points: the copies share them.
TEST(StudioHistory, steps_share_the_pen_points) {
    runtime::TestApp app;
    ImageEdit edit;
    std::vector<Point> points(5000, Point{1, 2});
    // Each stroke gets its own `SharedPoints` of 5000 points; the sharing tested is between steps,
    // not between marks.
    for (std::uint32_t i = 1; i <= 500; ++i) edit.marks.push_back({i, MarkKind{MarkKind::Pen{SharedPoints(points)}}});
    EditHistory<ImageEdit> history(app.shared_clock(), edit);
    for (int i = 0; i < 200; ++i) {
        // Copies the whole edit but touches only the brightness, as a slider would; the pen points
        // must not be duplicated by it.
        ImageEdit next = history.edit();
        next.adjust.brightness = static_cast<float>(i);
        history.break_merge();
        history.record("Brightness", std::move(next));
    }
    const auto& first = std::get<MarkKind::Pen>(history.edit().marks[0].kind.shape).points.get();
    history.undo();
    // Compares addresses rather than contents, since a separate copy with equal points would be
    // exactly the cost this guards against.
    EXPECT_EQ(&std::get<MarkKind::Pen>(history.edit().marks[0].kind.shape).points.get(), &first);
}

}  // namespace
}  // namespace studio
