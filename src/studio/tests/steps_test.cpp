/*
 * Drives the picture and video steps on documents under a fake clock, and checks the edit each
 * step leaves, whether it reports a change and how many undo steps it records. Picture tests go
 * through the fixture, whose picture() starts a new document with its own history, so the blocks
 * of one test do not affect each other. Steps carry the time at which they were built, so the
 * checks on joining build new ones after the clock has moved. The part-edge test calls VideoEdit
 * directly first, then the step built on it.
 */
#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "studio/steps.h"

namespace studio {
namespace {

using std::chrono::milliseconds;

// The result is dereferenced unchecked, so the text must be valid JSON.
Json parse(std::string_view text) { return *base::parse_json(text); }

class StudioStepsTest : public ::testing::Test {
protected:
    // Replaces the document of an earlier call, so references into the old one end here. The new
    // history starts from the given edit with nothing to undo.
    ImageDocument& picture(std::uint32_t width, std::uint32_t height, std::string_view edit = "{}") {
        m_picture.emplace("/a.png", 1, m_app);
        m_picture->decoded = true;
        m_picture->width = width;
        m_picture->height = height;
        m_picture->history = EditHistory<ImageEdit>(m_app.shared_clock(), *ImageEdit::from_json(parse(edit)));
        return *m_picture;
    }
    // Built anew on each call to carry the clock's current time; a kept PictureSteps would go on
    // with the old one.
    PictureSteps steps() { return {*m_picture, m_app.now()}; }
    const ImageEdit& edit() const { return m_picture->edit(); }

    runtime::TestApp m_app;
    // Declared after the app it is built with, so it is destroyed first.
    std::optional<ImageDocument> m_picture;
};

TEST_F(StudioStepsTest, picture_steps_change_one_aspect_each) {
    picture(2000, 1600, R"({"crop":[0,0,1000,800],"resize":[500,500]})");
    // Each side keeps its own scale: 500 of 1000 is 0.5 and 500 of 800 is 0.625, so the full 2000
    // × 1600 gives 1000 × 1000.
    EXPECT_TRUE(steps().remove_crop());
    EXPECT_EQ(*edit().resize, (Size{1000, 1000}));

    picture(1600, 900);
    // The largest square in 1600 × 900 has sides of 900 and is centred at x = (1600 - 900) / 2 =
    // 350.
    EXPECT_TRUE(steps().crop_to_ratio(1, std::nullopt));
    EXPECT_EQ(*edit().crop, (Rect{350, 0, 900, 900}));

    picture(2000, 1000, R"({"crop":[0,0,1001,500]})");
    // The percentage is of the crop, not of the whole picture: half of 1001 is 500.5, which rounds
    // up to 501.
    EXPECT_TRUE(steps().size_percent(50));
    EXPECT_EQ(*edit().resize, (Size{501, 250}));

    picture(1600, 900);
    // With the second argument true the height follows the ratio: 800 × 900 / 1600 = 450.
    EXPECT_TRUE(steps().typed_size(TypedSide::Width, true, 800));
    EXPECT_EQ(*edit().resize, (Size{800, 450}));

    picture(100, 100);
    // The picture has no frame yet, so this step makes one, with defaults for all but the
    // background.
    EXPECT_TRUE(steps().frame_background(Paint(Solid{mark_red})));
    EXPECT_EQ(edit().frame->padding, 64u);
    EXPECT_EQ(edit().frame->shadow, 40);
    EXPECT_EQ(edit().frame->background, std::optional<Paint>(Solid{mark_red}));
    // The rows run in order on one frame, so each expects what the earlier ones left: the padding
    // of 13, rounded from 12.5, still stands in the last row. Shadow is held to 0 to 100, and a
    // negative radius becomes 0.
    for (auto [slider, value, padding, radius, shadow] : {std::tuple{FrameSlider::Shadow, 300.0f, 64u, 12u, 100},
                                                          {FrameSlider::Shadow, -5.0f, 64u, 12u, 0},
                                                          {FrameSlider::Padding, 12.5f, 13u, 12u, 0},
                                                          {FrameSlider::Corners, -3.0f, 13u, 0u, 0}}) {
        steps().frame_slider(slider, value);
        EXPECT_EQ(edit().frame->padding, padding);
        EXPECT_EQ(edit().frame->radius, radius);
        EXPECT_EQ(edit().frame->shadow, shadow);
    }

    // A line width for a text mark changes nothing and records nothing.
    picture(100, 100, R"({"marks":[{"id":1,"type":"text","x":0,"y":0,"text":"a","size":12},
                                    {"id":2,"type":"rect","x":0,"y":0,"width":5,"height":5},
                                    {"id":2,"type":"rect","x":1,"y":1,"width":5,"height":5}]})");
    EXPECT_FALSE(steps().line_width(1, 9));
    EXPECT_FALSE(m_picture->history.can_undo());
    // A fill takes the colour but not its opacity: alpha 255 comes out as 70.
    EXPECT_TRUE(steps().fill(2, Color{1, 2, 3, 255}));
    EXPECT_EQ(std::get<MarkKind::Rect>(edit().marks[1].kind.shape).fill, (Color{1, 2, 3, 70}));
    // The JSON gives id 2 to two marks, and one call leaves just mark 1.
    EXPECT_TRUE(steps().delete_mark(2));
    EXPECT_EQ(edit().marks.size(), 1u);
    // The box contrasts with the text: white text gets a dark box, mark_red a light one.
    EXPECT_TRUE(steps().text_box(1, text_box_color(Color{255, 255, 255, 255})));
    EXPECT_EQ(std::get<MarkKind::Text>(edit().marks[0].kind.shape).background, (Color{0, 0, 0, 200}));
    EXPECT_EQ(text_box_color(mark_red), (Color{255, 255, 255, 230}));
}

TEST_F(StudioStepsTest, labels_decide_which_picture_steps_join) {
    picture(100, 100);
    steps().adjust(AdjustSlider::Brightness, 10);
    m_app.fake_clock().advance(milliseconds(500));
    steps().adjust(AdjustSlider::Brightness, 20);
    EXPECT_EQ(m_picture->history.undo_steps(), 1u);
    // Two turns stay apart at the same gap that joined the two brightness changes, which brings
    // the count from 1 to 3.
    steps().turn(Transform::RotateRight);
    m_app.fake_clock().advance(milliseconds(500));
    steps().turn(Transform::RotateRight);
    EXPECT_EQ(m_picture->history.undo_steps(), 3u);
    // A step whose result equals the edit records nothing.
    EXPECT_FALSE(steps().adjust(AdjustSlider::Brightness, 20));
    EXPECT_FALSE(steps().move(99, 1, 1));
}

TEST_F(StudioStepsTest, canvas_gestures_on_a_picture) {
    picture(1000, 1000, R"({"resize":[800,600]})");
    auto id = steps().add_mark(MarkKind::from_drag(0, {10, 10}, {110, 60}, mark_red));
    ASSERT_EQ(id, 1u);
    // A move by nothing records nothing, and two equal moves do not join: with the added mark that
    // makes three steps.
    EXPECT_FALSE(steps().move(1, 0, 0));
    EXPECT_TRUE(steps().move(1, 5, 5));
    EXPECT_TRUE(steps().move(1, 5, 5));
    EXPECT_EQ(m_picture->history.undo_steps(), 3u);
    // The bottom-right handle dragged past the top-left corner turns the box over.
    EXPECT_TRUE(steps().resize_mark(1, 4, {0, 0}));
    // The two moves put the top-left corner at 20, 20. It stays fixed, so dragging the opposite
    // corner to 0, 0 gives a box from 0, 0 to 20, 20.
    const auto& box = std::get<MarkKind::Rect>(edit().marks[0].kind.shape);
    EXPECT_EQ((Rect{box.x, box.y, box.width, box.height}), (Rect{0, 0, 20, 20}));
    // The crop halves the width and keeps the height, and the resize follows in proportion, from
    // 800 × 600 to 400 × 600.
    EXPECT_TRUE(steps().crop({0, 0, 500, 1000}));
    EXPECT_EQ(*edit().resize, (Size{400, 600}));
}

TEST_F(StudioStepsTest, video_steps) {
    runtime::TestApp& app = m_app;
    VideoDocument doc("/a.mp4", 1, app);
    doc.facts = VideoFacts{.seconds = 60, .width = 1920, .height = 1080};
    VideoSteps video{doc, app.now()};
    // A mark added at 59 s would run past the end of the video, so its three seconds are moved
    // back to 57 to 60.
    const auto id = video.add_mark(MarkKind::from_drag(8, {0, 0}, {100, 100}, mark_red), 59);
    ASSERT_EQ(id, 1u);
    EXPECT_EQ(doc.edit().overlays[0].start, 57);
    EXPECT_EQ(doc.edit().overlays[0].end, 60);
    // An end before the start is held 0.1 s after it, so 10 becomes 57.1.
    EXPECT_TRUE(video.mark_end(1, 10));
    EXPECT_DOUBLE_EQ(doc.edit().overlays[0].end, 57.1);
    EXPECT_TRUE(video.crop_to_ratio(1));
    EXPECT_EQ(*doc.edit().crop, (Rect{420, 0, 1080, 1080}));
    EXPECT_TRUE(video.remove_crop());
    // 720 is the height; the width follows as 720 × 1920 / 1080 = 1280.
    EXPECT_TRUE(video.resize(720));
    EXPECT_EQ(*doc.edit().resize, (Size{1280, 720}));
    // A strength slider dragged for three seconds is one step.
    const std::size_t before = doc.history.undo_steps();
    for (int i = 1; i <= 30; ++i) {
        app.fake_clock().advance(milliseconds(100));
        VideoSteps{doc, app.now()}.property(1, "Strength", MarkProperty::Strength, static_cast<float>(i));
    }
    EXPECT_EQ(doc.history.undo_steps(), before + 1);
    EXPECT_FALSE(video.property(1, "Dim", MarkProperty::Dim, 9));
    EXPECT_TRUE(video.split(30));
    // 30.02 lies 0.02 s from the edge just made, too near for another part.
    EXPECT_FALSE(video.split(30.02));
    EXPECT_TRUE(video.part_speed(1, 2));
    EXPECT_TRUE(video.reset());
    EXPECT_TRUE(doc.edit().is_empty());
    EXPECT_FALSE(video.reset());
}

TEST(VideoPartEdges, an_edge_moves_within_its_limits) {
    // One edge move on a 10-second video: end_edge picks the end of part index, otherwise its
    // start.
    struct Row {
        const char* name;
        std::vector<Segment> parts;
        std::size_t index;
        bool end_edge;
        double time;
        std::vector<Segment> after;
    };
    const std::vector<Segment> two{{0, 5, 1}, {5, 10, 1}};
    // In the second row 9.99 is held to 9.96. The 0.04 s left for the next part comes out a hair
    // short in floating point, so the store drops it and one part remains.
    const Row rows[] = {
        {"a shared edge moves for both", two, 0, true, 7, {{0, 7, 1}, {7, 10, 1}}},
        {"it keeps the next part's least length", two, 0, true, 9.99, {{0, 9.96, 1}}},
        {"an end stops at the next part after a cut", {{0, 5, 1}, {6, 10, 1}}, 0, true, 7, {{0, 6, 1}, {6, 10, 1}}},
        {"a first start stops at the video's start", {{1, 5, 1}, {6, 10, 1}}, 0, false, -3, {{0, 5, 1}, {6, 10, 1}}},
        {"a last end stops at the video's end", {{1, 5, 1}}, 0, true, 12, {{1, 10, 1}}},
        {"an index past the parts changes nothing", two, 2, true, 7, two},
        {"the implicit part", {}, 0, false, 2, {{2, 10, 1}}},
        // Two touching parts of the least length leave the shared edge
        // no room: it goes to the upper bound.
        {"no room", {{0, 0.04, 1}, {0.0400005, 0.08, 2}}, 0, true, 0.06, {{0, 0.04, 1}, {0.04, 0.08, 2}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoEdit edit;
        edit.segments = row.parts;
        edit.set_part_edge(10, row.index, row.end_edge, row.time);
        ASSERT_EQ(edit.segments.size(), row.after.size());
        for (std::size_t i = 0; i < row.after.size(); ++i) {
            EXPECT_NEAR(edit.segments[i].start, row.after[i].start, 1e-9);
            EXPECT_NEAR(edit.segments[i].end, row.after[i].end, 1e-9);
        }
    }
    // Parts that the check clamps to nothing leave the whole video.
    VideoEdit outside;
    // Both parts clamp to zero length, one at 0 and one at 10.
    outside.segments = {{-5, -1, 1}, {11, 12, 2}};
    ASSERT_TRUE(outside.normalize(10, 0, 0));
    EXPECT_TRUE(outside.segments.empty());

    // Dropped at a time of the result: part 1 begins at 2 s of the result.
    runtime::TestApp app;
    VideoDocument doc("/a.mp4", 1, app);
    doc.facts = VideoFacts{.seconds = 20, .width = 640, .height = 360};
    VideoEdit start;
    start.segments = {{0, 4, 2}, {5, 15, 1}};
    doc.history.reset(start);
    // 6 s of the result is 4 s into part 1, which plays at speed 1 from source second 5, so its
    // end goes to 9.
    EXPECT_TRUE((VideoSteps{doc, app.now()}.part_edge(1, true, 6)));
    EXPECT_DOUBLE_EQ(doc.edit().segments[1].end, 9);
    EXPECT_EQ(doc.history.last_label(), "part edge");
    // The same drop asks for the end the part already has, so it reports no change.
    EXPECT_FALSE((VideoSteps{doc, app.now()}.part_edge(1, true, 6)));
}

}  // namespace
}  // namespace studio
