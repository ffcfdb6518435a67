/*
 * Pins the JSON form of the studio's edit and export records, then the limits and geometry of
 * marks. Text goes through the JSON parser into a record's `from_json`, which yields either the
 * record or an error whose message is compared, and `to_json` brings it back to text. Reading and
 * range checking are separate steps: a reader accepts values such as a negative width or a stroke
 * of 300, and `check` later changes the mark in place or refuses it. Expected texts are exact, so
 * member order, number style and filled-in defaults are part of what is tested.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "studio/edit/image_edit.h"
#include "studio/video/edit.h"

namespace studio {
namespace {

// The parse result is dereferenced without a look at its error, so pass only well-formed JSON.
// Input that a record should refuse must still be valid JSON to reach that record's reader.
Json parse(std::string_view text) { return *base::parse_json(text); }

// Builds the mark directly instead of through `from_json`, so the members not set here keep the
// struct's own defaults and no reader has a say in the text.
MarkKind text_mark(std::string text, float size) {
    MarkKind::Text mark;
    mark.text = std::move(text);
    mark.size = size;
    return MarkKind(mark);
}

// The comparison is on text, not on parsed values, so it also catches a moved member, a `0`
// written for `0.0`, or an empty member left out instead of written as `null` or `[]`.
TEST(StudioRecords, an_untouched_picture_writes_every_member_in_order) {
    // An empty object is a valid edit because each top-level member is optional; a missing one
    // takes its default.
    const ImageEdit edit = *ImageEdit::from_json(Json::object());
    EXPECT_TRUE(edit.is_empty());
    EXPECT_EQ(base::to_json_text(edit.to_json()),
              R"({"orientation":{"turns":0,"flipped":false},"crop":null,"adjust":{"brightness":0.0,"contrast":0.0,)"
              R"("saturation":0.0,"grayscale":false,"invert":false,"blur":0.0,"sharpen":0.0},"marks":[],)"
              R"("resize":null,"frame":null})");
    const VideoEdit video = *VideoEdit::from_json(Json::object());
    EXPECT_EQ(base::to_json_text(video.to_json()),
              R"({"segments":[],"crop":null,"resize":null,"overlays":[],"mute":false})");
    EXPECT_EQ(base::to_json_text(ExportSettings{}.to_json()),
              R"({"format":"png","quality":85,"max_kb":null,"palette":false})");
    EXPECT_EQ(base::to_json_text(VideoExport{}.to_json()),
              R"({"format":"mp4","max_mb":null,"fps":null,"gif_width":720})");
}

TEST(StudioRecords, a_full_picture_edit_reads_back_as_written) {
    // Mixes the accepted spellings on purpose: records as positional arrays, an enum as an object
    // with a null value, whole numbers where floats are stored, and a mark without an id. Each
    // must come out in the one long form that `to_json` writes.
    const Json written = parse(R"({"orientation":[1,true],"crop":[1,2,3,4],"adjust":{"blur":80,"grayscale":true},
        "marks":[{"id":3,"type":"rect","x":0.1,"y":2,"width":3,"height":4,"fill":null},
                 {"id":4,"type":"pen","points":[[1,2],[3,4.5]]},
                 {"id":5,"type":"text","x":1,"y":2,"text":"hé","align":{"center":null},"background":"#00000088"},
                 {"type":"spotlight","x":1,"y":2,"width":3,"height":4}],
        "resize":{"width":640,"height":0},"frame":{"padding":10,"background":["#fff","#000000"]}})");
    auto edit = ImageEdit::from_json(written);
    // Stops the test here on a failed read, since the lines below dereference `edit`.
    ASSERT_TRUE(edit) << edit.error().message();
    EXPECT_EQ(edit->orientation, (Orientation{1, true}));
    EXPECT_EQ(edit->marks.size(), 4u);
    // The spotlight gives no id and reads as 0 rather than being refused or numbered; numbering
    // belongs to `add_mark`.
    EXPECT_EQ(edit->marks[3].id, 0u);
    const Json again = edit->to_json();
    // Floats are widened, whole numbers stay integers, and every field is written.
    EXPECT_EQ(base::to_json_text(again["marks"][0]),
              R"({"id":3,"type":"rect","x":0.10000000149011612,"y":2.0,"width":3.0,"height":4.0,)"
              R"("color":"#ff3b30","stroke":0.0,"fill":null,"radius":0.0})");
    EXPECT_EQ(base::to_json_text(again["marks"][2]),
              R"({"id":5,"type":"text","x":1.0,"y":2.0,"text":"hé","size":0.0,"color":"#ff3b30",)"
              R"("background":"#00000088","bold":true,"align":"center"})");
    // 55 is the default dim, written without a fraction because dim is a whole number.
    EXPECT_EQ(base::to_json_text(again["marks"][3]["dim"]), "55");
    // An enum may also be given by its position, counted from zero in the order left, center,
    // right, so 2 is right.
    EXPECT_EQ(std::get<MarkKind::Text>(
                  MarkKind::from_json(parse(R"({"type":"text","x":1,"y":1,"text":"","align":2})"))->shape)
                  .align,
              TextAlign::Right);
    // Only padding and background were given; radius 12 and shadow 40 are filled in, and the short
    // `#fff` is written with six digits.
    EXPECT_EQ(base::to_json_text(again["frame"]),
              R"({"padding":10,"background":["#ffffff","#000000"],"radius":12,"shadow":40})");
    // A height of 0 survives the round trip because the reader does not range-check; `normalize`
    // is what raises it to 1.
    EXPECT_EQ(base::to_json_text(again["resize"]), R"({"width":640,"height":0})");
    // The long form must read to an equal record even though its text differs from the input, so
    // saving and loading again changes nothing.
    EXPECT_EQ(*ImageEdit::from_json(again), *edit);
}

TEST(StudioRecords, video_records_read_back_as_written) {
    // The first overlay has no id and no fade, and the second puts its timing ahead of `type`, so
    // neither the optional members nor the order of keys may matter to the reader.
    const Json written = parse(R"({"segments":[[2.5,7],{"start":8,"end":9,"speed":2}],"mute":true,
        "overlays":[{"type":"rect","x":1,"y":2,"width":3,"height":4,"start":1,"end":4},
                    {"id":7,"start":0,"end":1,"fade":0.5,"type":"step","x":1,"y":1}]})");
    auto edit = VideoEdit::from_json(written);
    ASSERT_TRUE(edit) << edit.error().message();
    // A segment given as an array is start, end and then speed; the missing third value becomes 1,
    // the normal speed.
    EXPECT_EQ(edit->segments[0], (Segment{2.5, 7, 1}));
    EXPECT_EQ(edit->overlays[0].id, 0u);
    // Timing and mark members are written side by side in one object, not nested. Number 0 and
    // size 0.0 stay as they are, because reading does not pick values for a picture.
    EXPECT_EQ(base::to_json_text(edit->to_json()["overlays"][1]),
              R"({"id":7,"start":0.0,"end":1.0,"fade":0.5,"type":"step","x":1.0,"y":1.0,"number":0,)"
              R"("color":"#ff3b30","size":0.0})");
    EXPECT_EQ(*VideoEdit::from_json(edit->to_json()), *edit);
    EXPECT_EQ(VideoExport::from_json(parse(R"({"format":{"gif":null}})"))->format, VideoFormat::Gif);
}

TEST(StudioRecords, colours_read_in_every_form_and_write_short) {
    struct Row {
        const char* text;
        const char* written;
    };
    // Outer spaces are dropped, letters become lower case, and three digits are doubled, so `#F0A`
    // gives `#ff00aa`. An alpha of `ff` is opaque and is left out on writing, while `80` is kept.
    for (const Row& row : {Row{" #FFF ", "#ffffff"}, Row{"#12345678", "#12345678"}, Row{"#123456ff", "#123456"},
                           Row{"#F0A", "#ff00aa"}, Row{"#ff3b3080", "#ff3b3080"}}) {
        auto color = read_color(Json(row.text));
        ASSERT_TRUE(color) << row.text;
        EXPECT_EQ(color_text(*color), row.written);
    }
    // These fail for different reasons: no leading `#`, five or seven digits, or nothing at all.
    // The message quotes the input as given, so the empty text shows as two backquotes.
    for (const char* bad : {"red", "#12345", "123456", "#ff3b30f", ""})
        EXPECT_EQ(read_color(Json(bad)).error().message(),
                  std::string("`") + bad + "` is not a color: write #rrggbb or #rrggbbaa");
}

// Each row: a reader, the JSON it is given, and the message it must give
// (or a part of it, for the messages the JSON reader words).
TEST(StudioRecords, readers_refuse_what_their_types_do_not_allow) {
    // Both helpers take the error without testing for success, so they are only for input that
    // must be refused.
    auto mark = [](std::string_view t) { return MarkKind::from_json(parse(t)).error().message(); };
    auto edit = [](std::string_view t) { return ImageEdit::from_json(parse(t)).error().message(); };
    struct Row {
        std::string message;
        std::string expected;
    };
    // Missing members are reported in declared order, so a rect lacking both width and height
    // names width. Numbers are not converted: 1 is no bool, and 3.0 is no whole number. Dim must
    // fit 0 to 255, which refuses 256 and -1. `MarkKind` refuses `id` because the id belongs to
    // the mark around it. A bad color inside a frame background gives only the general Paint
    // message, since the reader tries each form and drops the separate errors.
    const Row rows[] = {
        {mark(R"({"type":"rect","x":1,"y":2,"width":3})"), "missing field `height`"},
        {mark(R"({"type":"rect","x":1,"y":2})"), "missing field `width`"},
        {mark(R"({"x":1})"), "missing field `type`"},
        {mark(R"({"type":"Rect"})"),
         "unknown variant `Rect`, expected one of `rect`, `ellipse`, `arrow`, `line`, "
         "`pen`, `text`, `step`, `highlight`, `blur`, `pixelate`, `spotlight`"},
        {mark(R"({"type":"ellipse","x":1,"y":1,"width":1,"height":1,"radius":2})"),
         "unknown field `radius`, expected one of `x`, `y`, `width`, `height`, `color`, `stroke`, `fill`"},
        {mark(R"({"type":"arrow","from":[1],"to":[1,2]})"), "invalid length 1"},
        {mark(R"({"type":"arrow","from":{"x":1,"y":2},"to":[1,2]})"), "invalid type: map"},
        {mark(R"({"type":"text","x":"10","y":1,"text":""})"), "invalid type: string \"10\", expected f32"},
        {mark(R"({"type":"text","x":1,"y":1,"text":"","align":"Center"})"),
         "unknown variant `Center`, expected one of `left`, `center`, `right`"},
        {mark(R"({"type":"text","x":1,"y":1,"text":"","bold":1})"), "invalid type: integer `1`"},
        {mark(R"({"type":"text","x":1,"y":1,"text":"","align":3})"), "invalid value: integer `3`"},
        {mark(R"({"type":"step","x":1,"y":1,"number":3.0})"), "invalid type: floating point `3.0`"},
        {mark(R"({"type":"spotlight","x":1,"y":1,"width":1,"height":1,"dim":256})"), "invalid value: integer `256`"},
        {mark(R"({"type":"spotlight","x":1,"y":1,"width":1,"height":1,"dim":-1})"), "invalid value: integer `-1`"},
        {mark(R"({"type":"rect","x":1,"y":1,"width":1,"height":1,"fill":""})"),
         "`` is not a color: write #rrggbb or #rrggbbaa"},
        {mark(R"({"id":1,"type":"step","x":1,"y":1})"), "unknown field `id`"},
        {edit(R"({"adjust":{"hue":3}})"), "unknown field `hue`"},
        {edit(R"({"marks":{}})"), "invalid type: map"},
        {edit(R"({"marks":["x"]})"), "invalid type: string"},
        {edit(R"({"marks":[{"id":2.5,"type":"step","x":1,"y":1}]})"), "floating point `2.5`"},
        {edit(R"({"crop":[1,2,3,4,5]})"), "invalid length 5"},
        {edit(R"({"resize":{"width":640.5,"height":1}})"), "floating point `640.5`"},
        {edit(R"({"frame":{"background":"red"}})"), "data did not match any variant of untagged enum Paint"},
        {edit(R"({"frame":{"background":["#fff"]}})"), "data did not match any variant of untagged enum Paint"},
        {edit(R"({"frame":{"background":["#fff","#000","#111"]}})"),
         "data did not match any variant of untagged enum Paint"},
        {edit(R"({"frame":{"background":["#fff","bad"]}})"), "data did not match any variant of untagged enum Paint"},
        {ExportSettings::from_json(parse(R"({"format":"jpg"})")).error().message(),
         "unknown variant `jpg`, expected one of `png`, `jpeg`, `webp`, `gif`, `bmp`, `tiff`, `ico`"},
        {VideoExport::from_json(parse(R"({"format":"mov"})")).error().message(),
         "unknown variant `mov`, expected one of `mp4`, `hevc`, `gif`, `webm`"},
        {VideoEdit::from_json(parse(R"({"speed":1})")).error().message(),
         "unknown field `speed`, expected one of `segments`, `crop`, `resize`, `overlays`, `mute`"},
        {VideoEdit::from_json(parse(R"({"segments":[{"from":1}]})")).error().message(), "unknown field `from`"},
        {VideoEdit::from_json(parse(R"({"segments":[[1]]})")).error().message(), "invalid length 1"},
        {VideoEdit::from_json(parse(R"({"overlays":[{"type":"rect","x":1,"y":1,"width":1,"height":1,"start":1}]})"))
             .error()
             .message(),
         "missing field `end`"},
        {VideoEdit::from_json(parse(R"({"overlays":[[1]]})")).error().message(), "invalid type: sequence"},
    };
    for (const Row& row : rows) {
        // A substring search, so a row may name just the telling part; the full message is printed
        // on failure.
        EXPECT_NE(row.message.find(row.expected), std::string::npos) << row.message;
    }
    // A float beyond the 32-bit range is read as infinity and written as null,
    // which the same reader then refuses.
    const ImageEdit wide = *ImageEdit::from_json(parse(R"({"crop":{"x":1e39,"y":0,"width":1,"height":1}})"));
    EXPECT_TRUE(wide.to_json()["crop"]["x"].is_null());
    // The crop as a whole may be null, but its `x` may not, so this record does not survive a
    // round trip.
    EXPECT_FALSE(ImageEdit::from_json(wide.to_json()));
}

TEST(StudioRecords, mark_checks_clamp_and_refuse) {
    // The box runs 20 to the left from 50. `check` moves x to 30 and makes the width 20, which
    // covers the same area, and lowers the stroke from 300 to its limit of 200.
    MarkKind box = *MarkKind::from_json(parse(R"({"type":"rect","x":50,"y":10,"width":-20,"height":5,"stroke":300})"));
    ASSERT_TRUE(box.check());
    EXPECT_EQ(std::get<MarkKind::Rect>(box.shape).x, 30);
    EXPECT_EQ(std::get<MarkKind::Rect>(box.shape).width, 20);
    EXPECT_EQ(std::get<MarkKind::Rect>(box.shape).stroke, 200);
    // 1e300 becomes infinity in a 32-bit float. No clamped position would make sense for it, so
    // `check` refuses where it would otherwise adjust.
    MarkKind far = *MarkKind::from_json(parse(R"({"type":"arrow","from":[1e300,0],"to":[0,0]})"));
    EXPECT_EQ(far.check().error().message(), "a mark's position is not a number");
    // 150 passes the reader because it fits in 8 bits, and only `check` knows that dim is a
    // percentage-like range ending at 100.
    MarkKind spotlight =
        *MarkKind::from_json(parse(R"({"type":"spotlight","x":0,"y":0,"width":1,"height":1,"dim":150})"));
    ASSERT_TRUE(spotlight.check());
    EXPECT_EQ(std::get<MarkKind::Spotlight>(spotlight.shape).dim, 100);
    MarkKind long_text = text_mark(std::string(501, 'a'), 10);
    EXPECT_EQ(long_text.check().error().message(), "a text mark has at most 500 characters");
    // Characters are counted, not bytes.
    std::string letters;
    // Each of these letters takes two bytes in UTF-8, so the text is 1000 bytes long yet exactly
    // at the limit of 500 characters.
    for (int i = 0; i < 500; ++i) letters += "é";
    MarkKind wide_letters = text_mark(letters, 10);
    EXPECT_TRUE(wide_letters.check());
}

TEST(StudioRecords, mark_geometry) {
    // The first argument is the kind's place, from zero, in the list that the unknown variant
    // message prints: 0 is rect, 4 is pen, 7 is highlight. Dragging up or left is allowed, so the
    // corners are sorted: x runs from 10 to 50 and y from 40 to 80.
    const MarkKind drag = MarkKind::from_drag(0, {50, 40}, {10, 80}, Color{1, 2, 3, 255});
    EXPECT_EQ(drag.bounds(), (Rect{10, 40, 40, 40}));
    // A highlight dragged with `mark_red` comes out yellow, unlike the rect above, which keeps the
    // color it was handed.
    EXPECT_EQ(std::get<MarkKind::Highlight>(MarkKind::from_drag(7, {0, 0}, {1, 1}, mark_red).shape).color,
              highlight_yellow);
    // The pen starts with both ends of the drag as its points. Its bounds span x from 1 to 5 and y
    // from 6 to 9.
    MarkKind pen = MarkKind::from_drag(4, {5, 6}, {1, 9}, mark_red);
    EXPECT_EQ(pen.points_mut().size(), 2u);
    EXPECT_EQ(pen.bounds(), (Rect{1, 6, 4, 3}));
    // Width follows the longest line counted in characters, so `édf` is 3 × 20 × 0.58 = 34.8.
    // Height is 1.25 times the size for each line, here 2 × 25.
    const MarkKind text = text_mark("ab\nédf", 20);
    EXPECT_FLOAT_EQ(text.bounds().width, 3 * 20 * 0.58f);
    EXPECT_FLOAT_EQ(text.bounds().height, 50);
    // Empty text still measures as one character on one line, so its box never shrinks to nothing.
    const MarkKind empty = text_mark("", 20);
    EXPECT_FLOAT_EQ(empty.bounds().width, 11.6f);
    EXPECT_FLOAT_EQ(empty.bounds().height, 25);
    // A step is placed by its center: 100 less half of 30 gives 85.
    EXPECT_EQ(MarkKind(MarkKind::Step{100, 100, 1, mark_red, 30}).bounds(), (Rect{85, 85, 30, 30}));
    EXPECT_TRUE(MarkKind(MarkKind::Rect{}).points_mut().empty());
    // The two drags differ by one pixel in height, and the description must show it.
    EXPECT_NE(drag.description(), MarkKind::from_drag(0, {50, 40}, {10, 81}, Color{1, 2, 3, 255}).description());
}

}  // namespace
}  // namespace studio
