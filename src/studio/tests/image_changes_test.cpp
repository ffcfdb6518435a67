/*
 * Runs JSON change sets through `edit_image` on a document and tests the picture rules beneath it
 * directly. A change set is carried out in a fixed order whatever the order of its keys: reset,
 * then transform, set, remove, update and add as one undo step, then export, which is not in the
 * history. The table test loads a starting edit, applies one change set, and compares the answer,
 * the resulting edit and the number of steps. The later tests call `apply_transform`, `normalize`
 * and `add_mark` without a document, with the picture's size passed in.
 */
#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "studio/document.h"
#include "studio/edit/image_changes.h"
#include "studio/edit/merge_patch.h"

namespace studio {
namespace {

Json parse(std::string_view text) { return *base::parse_json(text); }

// The rect has no stroke and keeps 0.0 in the results below: sizes are picked for marks being
// added, not for those already there. With ids 1 and 2 taken, the next mark gets 3.
constexpr std::string_view two_marks =
    R"({"marks":[{"id":1,"type":"rect","x":10,"y":10,"width":50,"height":40},
                 {"id":2,"type":"arrow","from":[0,0],"to":[5,5],"stroke":4}]})";

// Fills an edit exactly to the limit of 500, so that one more mark must be refused. The second
// loop gives the mark at index i the id i + 1, which keeps the ids distinct.
std::string five_hundred_marks() {
    Json edit = Json::object();
    edit["marks"] = Json::array();
    for (int i = 1; i <= 500; ++i) edit["marks"].push_back(parse(R"({"type":"step","x":1,"y":1,"size":20})"));
    for (int i = 0; i < 500; ++i) edit["marks"][i]["id"] = i + 1;
    return base::to_json_text(edit);
}

// One agent change set, run by the picture's dispatcher on a 1000 × 500
// picture: the edit before, the answer (or the refusal), the edit after as a
// patch over the edit before, and the undo steps it left.
struct ChangeRow {
    const char* name;
    std::string before;
    std::string changes;
    // On success, the labels of the parts that ran, joined with semicolons; on refusal, the error
    // message.
    std::string answer;
    // Kept apart from `after` and `steps` because a refusal does not always mean that nothing was
    // recorded: a reset that ran before the failing part stays.
    bool refused = false;
    // A merge patch replaces arrays whole, so a row that changes one mark must list the full set
    // of marks. The default `{}` says the edit is unchanged.
    const char* after = "{}";
    std::size_t steps = 1;
};

// The first two rows show the order at work. The crop is set before the mark is added, so the
// step's size comes from the 500 wide crop: 500 / 22 = 22.73, against 1000 / 22 = 45.45 on the
// uncropped picture. Removal also comes before adding, so the new mark gets id 1 again.
TEST(StudioPictureChanges, change_sets_apply_all_or_nothing) {
    // Gives no stroke, so adding it to the 1000 wide picture fills in 1000 / 280 = 3.57.
    const std::string rect = R"({"type":"rect","x":100,"y":50,"width":200,"height":100})";
    // A resize by width 400 takes height 200 from the picture's 2:1 shape, and 401.5 rounds to
    // 402. Cropping to 500 × 500 while the output is at half scale gives 250 × 250. A width of
    // 20000 brings a height of 10000, then is cut to 16384, and the product is still over the
    // limit. Removing an unknown id is accepted and recorded, but updating one is refused. An
    // empty transform list still answers `turned`, while a null `set` counts as not given.
    const ChangeRow rows[] = {
        {"keys in any order give one result", std::string(two_marks),
         R"({"add":[{"type":"step","x":5,"y":5}],"remove":"all","set":{"crop":{"x":0,"y":0,"width":500,"height":500}},
             "transform":[]})",
         "turned; changed; removed marks; added marks 1", false,
         R"({"crop":{"x":0.0,"y":0.0,"width":500.0,"height":500.0},
             "marks":[{"id":1,"type":"step","x":5.0,"y":5.0,"number":1,"color":"#ff3b30","size":22.727272033691406}]})"},
        {"the same keys in the applier's order", std::string(two_marks),
         R"({"transform":[],"set":{"crop":{"x":0,"y":0,"width":500,"height":500}},"remove":"all",
             "add":[{"type":"step","x":5,"y":5}]})",
         "turned; changed; removed marks; added marks 1", false,
         R"({"crop":{"x":0.0,"y":0.0,"width":500.0,"height":500.0},
             "marks":[{"id":1,"type":"step","x":5.0,"y":5.0,"number":1,"color":"#ff3b30","size":22.727272033691406}]})"},
        {"the first failure leaves edit and history alone", std::string(two_marks),
         R"({"set":{"adjust":{"brightness":5}},"add":[{"type":"circle"}]})",
         "add: unknown variant `circle`, expected one of `rect`, `ellipse`, `arrow`, `line`, `pen`, `text`, `step`, "
         "`highlight`, `blur`, `pixelate`, `spotlight`",
         true, "{}", 0},
        {"a change set that changes nothing is still a step", std::string(two_marks), R"({"remove":[99]})",
         "removed marks"},
        {"an applier without labels answers nothing to change, yet records", std::string(two_marks),
         R"({"update":{"id":1}})", "nothing to change: give set, transform, add, update, remove, export or reset", true,
         "{}", 1},
        // The reset is a stage of its own, recorded before the edit stage
        // reads the set: the agent's refusal keeps it.
        {"a reset stays when the set after it fails", std::string(two_marks), R"({"reset":true,"set":5})",
         "`set` is an object of the parts that change", true, R"({"marks":[]})", 1},
        {"reset of an unedited picture records nothing", "{}", R"({"reset":true})", "reset to the original", false,
         "{}", 0},
        {"reset, add and export", std::string(two_marks), R"({"reset":true,"add":[)" + rect + R"(],"export":{}})",
         "reset to the original; added marks 1; changed how it saves", false,
         R"({"marks":[{"id":1,"type":"rect","x":100.0,"y":50.0,"width":200.0,"height":100.0,"color":"#ff3b30",
             "stroke":3.5714285373687744,"fill":null,"radius":0.0}]})",
         2},
        {"an added mark's id is the edit's", std::string(two_marks), R"({"add":[{"id":7,"type":"step","x":1,"y":1}]})",
         "added marks 3", false,
         R"({"marks":[{"id":1,"type":"rect","x":10.0,"y":10.0,"width":50.0,"height":40.0,"color":"#ff3b30","stroke":0.0,
             "fill":null,"radius":0.0},{"id":2,"type":"arrow","from":[0.0,0.0],"to":[5.0,5.0],"color":"#ff3b30",
             "stroke":4.0},{"id":3,"type":"step","x":1.0,"y":1.0,"number":1,"color":"#ff3b30","size":45.454544067382812}]})"},
        {"an update changes only what it names", std::string(two_marks), R"({"update":[{"id":2,"color":"#00f"}]})",
         "updated marks", false,
         R"({"marks":[{"id":1,"type":"rect","x":10.0,"y":10.0,"width":50.0,"height":40.0,"color":"#ff3b30","stroke":0.0,
             "fill":null,"radius":0.0},{"id":2,"type":"arrow","from":[0.0,0.0],"to":[5.0,5.0],"color":"#0000ff",
             "stroke":4.0}]})"},
        {"resize by width keeps proportions", "{}", R"({"set":{"resize":{"width":400}}})", "changed", false,
         R"({"resize":{"width":400,"height":200}})"},
        {"resize by both rounds", "{}", R"({"set":{"resize":{"width":401.5,"height":200}}})", "changed", false,
         R"({"resize":{"width":402,"height":200}})"},
        {"a crop set keeps the output's scale", R"({"resize":{"width":500,"height":250}})",
         R"({"set":{"crop":{"x":0,"y":0,"width":500,"height":500}}})", "changed", false,
         R"({"crop":{"x":0.0,"y":0.0,"width":500.0,"height":500.0},"resize":{"width":250,"height":250}})"},
        {"a null set brings no label", "{}", R"({"set":null,"transform":[]})", "turned"},
        {"transform is a list", "{}", R"({"transform":"rotate_left"})",
         "transform: invalid type: string \"rotate_left\", expected a sequence", true, "{}", 0},
        {"transform names", "{}", R"({"transform":["spin"]})",
         "transform: unknown variant `spin`, expected one of `rotate_left`, `rotate_right`, `flip_horizontal`, "
         "`flip_vertical`",
         true, "{}", 0},
        {"set cannot turn", "{}", R"({"set":{"orientation":null}})",
         "change marks with add, update and remove, and turn with transform", true, "{}", 0},
        {"set names parts of the edit", "{}", R"({"set":{"hue":1}})",
         "set: unknown field `hue`, expected one of `orientation`, `crop`, `adjust`, `marks`, `resize`, `frame`", true,
         "{}", 0},
        {"a resize needs a number", "{}", R"({"set":{"resize":{"width":"400"}}})", "resize: give width, height or both",
         true, "{}", 0},
        {"a resize side below a pixel", "{}", R"({"set":{"resize":{"width":1.5}}})",
         "resize: sizes are whole pixels, at least 1", true, "{}", 0},
        {"a result too large", "{}", R"({"set":{"resize":{"width":20000}}})",
         "the result would be 16384 × 10000 pixels; at most 16384 a side and 100000000 in all", true, "{}", 0},
        {"a crop beyond the float range", "{}", R"({"set":{"crop":{"x":1e39,"y":0,"width":10,"height":10}}})",
         "the crop is not a number", true, "{}", 0},
        {"remove takes ids or all", "{}", R"({"remove":"3"})", "remove: a list of mark ids, or \"all\"", true, "{}", 0},
        {"update needs a whole id", std::string(two_marks), R"({"update":[{"id":3.0}]})",
         "update: each needs the mark's id", true, "{}", 0},
        {"update names a mark", std::string(two_marks), R"({"update":[{"id":7}]})", "update: no mark 7", true, "{}", 0},
        {"an updated mark reads again", std::string(two_marks), R"({"update":[{"id":1,"x":"a"}]})",
         "update mark 1: invalid type: string \"a\", expected f32", true, "{}", 0},
        {"an updated mark passes the check", std::string(two_marks), R"({"update":[{"id":1,"x":1e300}]})",
         "a mark's position is not a number", true, "{}", 0},
        {"an added mark reads", "{}", R"({"add":[{"type":"rect"}]})", "add: missing field `x`", true, "{}", 0},
        {"a mark's x beyond the float range", "{}", R"({"add":[{"type":"step","x":1e300,"y":1}]})",
         "a mark's position is not a number", true, "{}", 0},
        {"five hundred marks at most", five_hundred_marks(), R"({"add":[{"type":"step","x":1,"y":1}]})",
         "a picture has at most 500 marks", true, "{}", 0},
        {"nothing to change", "{}", R"({"reset":false,"export":null})",
         "nothing to change: give set, transform, add, update, remove, export or reset", true, "{}", 0},
    };
    for (const ChangeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new app and document for each row, so no step, clock time or setting carries over to
        // the next.
        runtime::TestApp app;
        ImageDocument doc("/pictures/a.png", 1, app);
        doc.decoded = true;
        doc.width = 1000;
        doc.height = 500;
        const ImageEdit before = *ImageEdit::from_json(parse(row.before));
        // Puts the starting edit in as the base of a new history rather than as a record, so the
        // steps counted below come from the change set alone.
        doc.history = EditHistory<ImageEdit>(app.shared_clock(), before);
        auto answer = edit_image(doc, parse(row.changes), app.now());
        EXPECT_EQ(answer ? *answer : answer.error().message(), row.answer);
        EXPECT_EQ(!answer, row.refused);
        // The expected edit is built from the starting one, so a row states only its differences
        // and the rest is checked as unchanged.
        Json expected = before.to_json();
        merge_patch(expected, parse(row.after));
        // The patched JSON is read back into a record first. That compares 32-bit floats with
        // 32-bit floats, and lets a row leave out members that have defaults.
        EXPECT_EQ(doc.edit(), *ImageEdit::from_json(expected)) << base::to_json_text(doc.edit().to_json());
        EXPECT_EQ(doc.history.undo_steps(), row.steps);
    }
}

TEST(StudioPictureChanges, export_settings_merge_and_stay_in_range) {
    struct Row {
        const char* patch;
        const char* stored;
    };
    // Quality is held to 1 to 100 and `max_kb` to at most 1000000. A `max_kb` of 0 means no limit
    // and is stored as null, the same as giving null.
    const Row rows[] = {
        {R"({"quality":0})", R"({"format":"png","quality":1,"max_kb":300,"palette":true})"},
        {R"({"quality":250})", R"({"format":"png","quality":100,"max_kb":300,"palette":true})"},
        {R"({"max_kb":0})", R"({"format":"png","quality":85,"max_kb":null,"palette":true})"},
        {R"({"max_kb":5000000})", R"({"format":"png","quality":85,"max_kb":1000000,"palette":true})"},
        {R"({"max_kb":null,"format":"webp"})", R"({"format":"webp","quality":85,"max_kb":null,"palette":true})"},
    };
    for (const Row& row : rows) {
        runtime::TestApp app;
        ImageDocument doc("/a.png", 1, app);
        doc.decoded = true;
        // These two start away from their defaults of null and false, so a patch that reset the
        // members it does not name would show up.
        doc.export_settings.max_kb = 300;
        doc.export_settings.palette = true;
        ASSERT_EQ(*edit_image(doc, parse(std::string(R"({"export":)") + row.patch + "}"), app.now()),
                  "changed how it saves");
        EXPECT_EQ(doc.export_settings.to_json(), parse(row.stored)) << row.patch;
        // Export settings live on the document, outside the edit, so changing them leaves nothing
        // to undo.
        EXPECT_FALSE(doc.history.can_undo());
    }
    runtime::TestApp app;
    ImageDocument doc("/a.png", 1, app);
    doc.decoded = true;
    // The reader's message is passed on with the name of the failing part in front, as with `add:`
    // and `transform:` above.
    EXPECT_EQ(edit_image(doc, parse(R"({"export":{"format":"jpg"}})"), app.now()).error().message(),
              "export: unknown variant `jpg`, expected one of `png`, `jpeg`, `webp`, `gif`, `bmp`, `tiff`, `ico`");
    // Even a reset, which needs nothing from the pixels, is refused until the picture is decoded.
    doc.decoded = false;
    EXPECT_EQ(edit_image(doc, parse(R"({"reset":true})"), app.now()).error().message(),
              "the picture is still opening; try again");
}

// A 400 × 300 picture with a crop and one mark of each geometry, all on the
// box (10, 20, 100, 50) or its corners.
ImageEdit shapes() {
    // The crop and resize use the positional form. The output of 40 × 30 has unequal sides, so a
    // turn that forgot to swap them would be noticed.
    return *ImageEdit::from_json(parse(R"({"crop":[10,20,100,50],"resize":[40,30],"marks":[
        {"id":1,"type":"blur","x":10,"y":20,"width":100,"height":50},
        {"id":2,"type":"arrow","from":[10,20],"to":[110,70]},
        {"id":3,"type":"pen","points":[[10,20],[110,70]]},
        {"id":4,"type":"text","x":10,"y":20,"text":"a"}]})"));
}

TEST(StudioPictureRules, turns_and_flips_move_the_crop_and_every_mark) {
    struct Row {
        Transform step;
        Rect box;
        Point first, second;
        Orientation orientation;
    };
    // A right turn sends (x, y) to (300 - y, x), so (10, 20) goes to (280, 10) and (110, 70) to
    // (230, 110). A left turn sends it to (y, 400 - x), which gives (20, 390) and (70, 290). The
    // flips take x from 400 or y from 300. A vertical flip is stored as two quarter turns plus a
    // flip, as there is only one flip flag.
    const Row rows[] = {
        {Transform::RotateRight, {230, 10, 50, 100}, {280, 10}, {230, 110}, {1, false}},
        {Transform::RotateLeft, {20, 290, 50, 100}, {20, 390}, {70, 290}, {3, false}},
        {Transform::FlipHorizontal, {290, 20, 100, 50}, {390, 20}, {290, 70}, {0, true}},
        {Transform::FlipVertical, {10, 230, 100, 50}, {10, 280}, {110, 230}, {2, true}},
    };
    for (const Row& row : rows) {
        ImageEdit edit = shapes();
        edit.apply_transform(row.step, 400, 300);
        EXPECT_EQ(*edit.crop, row.box);
        const auto& blur = std::get<MarkKind::Blur>(edit.marks[0].kind.shape);
        // Boxes are rebuilt from their moved corners so that x and y are again the top left and
        // the sides stay positive.
        EXPECT_EQ((Rect{blur.x, blur.y, blur.width, blur.height}), row.box);
        const auto& arrow = std::get<MarkKind::Arrow>(edit.marks[1].kind.shape);
        // Arrow ends and pen points are moved one by one and never sorted, because their order
        // carries the direction.
        EXPECT_EQ(arrow.from, row.first);
        EXPECT_EQ(arrow.to, row.second);
        EXPECT_EQ(std::get<MarkKind::Pen>(edit.marks[2].kind.shape).points.get(),
                  (std::vector<Point>{row.first, row.second}));
        const auto& text = std::get<MarkKind::Text>(edit.marks[3].kind.shape);
        // Only the text's anchor is moved, so it lands where the arrow's first end does, not at
        // the corner of the turned box.
        EXPECT_EQ((Point{text.x, text.y}), row.first);
        EXPECT_EQ(edit.orientation, row.orientation);
        const bool turn = row.step == Transform::RotateLeft || row.step == Transform::RotateRight;
        // A quarter turn swaps the output's sides; a flip leaves them alone.
        EXPECT_EQ(*edit.resize, turn ? (Size{30, 40}) : (Size{40, 30}));
    }
    ImageEdit turned = shapes();
    // Four quarter turns must restore the crop, marks, output size and orientation exactly; the
    // turn count wraps from 3 back to 0.
    for (int i = 0; i < 4; ++i) turned.apply_transform(Transform::RotateRight, 400, 300);
    EXPECT_EQ(turned, shapes());
    ImageEdit flipped = shapes();
    for (int i = 0; i < 2; ++i) flipped.apply_transform(Transform::FlipVertical, 400, 300);
    EXPECT_EQ(flipped, shapes());
    ImageEdit both;
    both.apply_transform(Transform::RotateRight, 400, 300);
    both.apply_transform(Transform::FlipHorizontal, 400, 300);
    // The stored orientation means flip first, then turn. A right turn followed by a horizontal
    // flip is the same as a flip followed by three right turns, hence 3 and not 1.
    EXPECT_EQ(both.orientation, (Orientation{3, true}));
}

TEST(StudioPictureRules, normalize_holds_the_edit_in_range) {
    struct Row {
        const char* edit;
        const char* expected;  // the edit after, or the refusal
    };
    // Five turns wrap to 1. A crop that covers the picture, even after being cut to it, becomes
    // null, and one lying outside keeps one pixel at x 399. The area limit is inclusive: 10000 ×
    // 10000 passes, 16384 × 6103 is 99991552 and passes, and 16384 × 6104 is 100007936 and is
    // refused. A resize side over 16384 is cut, but frame padding counts on both sides afterwards,
    // so 16200 + 2 × 100 = 16400 is refused.
    const Row rows[] = {
        {R"({"orientation":[5]})", R"({"orientation":{"turns":1,"flipped":false}})"},
        {R"({"crop":[0,0,400,300]})", R"({"crop":null})"},
        {R"({"crop":[0,0,900,900]})", R"({"crop":null})"},
        {R"({"crop":[5000,0,10,10]})", R"({"crop":{"x":399.0,"y":0.0,"width":1.0,"height":10.0}})"},
        {R"({"adjust":{"brightness":250,"blur":-4}})", R"({"adjust":{"brightness":100.0,"blur":0.0}})"},
        {R"({"resize":[0,50]})", R"({"resize":{"width":1,"height":50}})"},
        {R"({"resize":[20000,100]})", R"({"resize":{"width":16384,"height":100}})"},
        {R"({"resize":[16384,6103]})", R"({})"},
        {R"({"resize":[10000,10000]})", R"({})"},
        {R"({"resize":[16384,6104]})",
         "the result would be 16384 × 6104 pixels; at most 16384 a side and 100000000 in all"},
        {R"({"resize":[16200,100],"frame":{"padding":100}})",
         "the result would be 16400 × 300 pixels; at most 16384 a side and 100000000 in all"},
        {R"({"frame":{"padding":5000,"radius":5000,"shadow":255}})",
         R"({"frame":{"padding":2000,"radius":2000,"shadow":100}})"},
    };
    for (const Row& row : rows) {
        ImageEdit edit = *ImageEdit::from_json(parse(row.edit));
        // Taken before `normalize`, which changes the edit in place; afterwards there would be
        // nothing left to compare with.
        Json expected = edit.to_json();
        auto checked = edit.normalize(400, 300);
        // A patch starts with a brace and a refusal message does not, which is how one column
        // serves both. For a refusal only the message is checked.
        if (row.expected[0] != '{') {
            EXPECT_EQ(checked.error().message(), row.expected);
            continue;
        }
        ASSERT_TRUE(checked) << row.edit;
        merge_patch(expected, parse(row.expected));
        EXPECT_EQ(edit, *ImageEdit::from_json(expected)) << row.edit;
    }
}

TEST(StudioPictureRules, new_marks_are_numbered_and_sized_for_the_picture) {
    // The gaps are deliberate. The next id is the highest plus one, 8 and not 4, and the next step
    // number is the highest plus one, 6 and not 3, so numbers in use are not given out twice.
    ImageEdit edit = *ImageEdit::from_json(parse(R"({"marks":[{"id":1,"type":"step","x":0,"y":0,"number":2},
        {"id":2,"type":"step","x":0,"y":0,"number":5},{"id":7,"type":"rect","x":0,"y":0,"width":1,"height":1}]})"));
    // The zeros for number and size are the unset values that `add_mark` replaces.
    const MarkKind step{MarkKind::Step{1, 1, 0, mark_red, 0}};
    EXPECT_EQ(*edit.add_mark(step, 2800, 1000), 8u);
    EXPECT_EQ(std::get<MarkKind::Step>(edit.marks.back().kind.shape).number, 6u);
    const MarkKind arrow = *MarkKind::from_json(parse(R"({"type":"arrow","from":[100,80],"to":[240,160]})"));
    struct Row {
        std::uint32_t width, height;
        float stroke;
    };
    // The stroke is the width here over 280, held between 2 and 48: 2800 gives 10, 280 gives 1 and
    // is raised to 2, and 28000 gives 100 and is lowered to 48.
    for (const Row& row : {Row{2800, 1000, 10}, Row{280, 100, 2}, Row{28000, 1000, 48}}) {
        ImageEdit fresh;
        // An edit without marks starts its ids at 1, which leaves 0 for marks that were read
        // without one.
        EXPECT_EQ(*fresh.add_mark(arrow, row.width, row.height), 1u);
        EXPECT_EQ(std::get<MarkKind::Arrow>(fresh.marks[0].kind.shape).stroke, row.stroke);
    }
}

}  // namespace
}  // namespace studio
