/*
 * Checks the video editor on a real two-second clip of 1280 × 720, from drawing a mark to writing
 * an export. Tests act as a user does, by gestures given in pixels of the video's frame and clicks
 * on element ids, or call the editor directly where the window offers no short way. They then
 * compare the edit, the undo history, the window's texts and the files on disk. Opening, copying,
 * saving and exporting finish later, so those tests wait with `run_until` before they look. Within
 * a test the steps build on each other: a step often starts from the mark, crop or dialog the one
 * before it left.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "documents/viewers/media_player.h"
#include "studio_video_views/tests/canvas_fixture.h"
#include "test_support/environment.h"

namespace studio {
namespace {

using testing::CanvasFixture;
using Cx = VideoEditor::Cx;

// Needs at least one mark. The reference points into the current edit, so ask again after each
// gesture instead of keeping it.
const Overlay& newest(CanvasFixture& f) { return f.edit().overlays.back(); }

TEST(VideoCanvasEditing, every_tool_adds_its_mark_at_the_playhead_for_the_default_length) {
    QM_NEED_CLIP();
    CanvasFixture f;
    ASSERT_TRUE(f.ed().view);
    struct Case {
        EditorTool tool;
        // The number of the mark's alternative in `kind`, also used to look up its name for the
        // failure message.
        std::size_t kind;
        // Placed by a single click; the others are drawn by a drag.
        bool click;
    };
    const Case cases[] = {
        {EditorTool::Rectangle, 0, false},
        {EditorTool::Ellipse, 1, false},
        {EditorTool::Arrow, 2, false},
        {EditorTool::Step, 6, true},
        {EditorTool::Highlight, 7, false},
        {EditorTool::Blur, 8, false},
        {EditorTool::Pixelate, 9, false},
        {EditorTool::Spotlight, 10, false},
        // Last: leaving a text mark that is still empty removes it.
        {EditorTool::Text, 5, true},
    };
    // Each mark gets a row of its own, 60 pixels below the last. Drags are 50 high, so 10 pixels
    // stay free between rows, and the ninth row at 520 is still inside the frame.
    float y = 40;
    for (const Case& c : cases) {
        f.tool(c.tool);
        // Counted after the tool change, because changing tools can itself remove a mark.
        const std::size_t before = f.edit().overlays.size();
        if (c.click)
            f.click({100, y});
        else
            f.drag({100, y}, {300, y + 50});
        // Stops the test on failure, as `newest` would otherwise read the back of a list that may
        // be empty.
        ASSERT_EQ(f.edit().overlays.size(), before + 1) << mark_tags[c.kind];
        const Overlay& o = newest(f);
        EXPECT_EQ(o.kind.number(), c.kind);
        EXPECT_DOUBLE_EQ(o.start, 0) << "from the playhead";
        EXPECT_DOUBLE_EQ(o.end, 2) << "three seconds, cut to the video's two";
        EXPECT_EQ(selected_mark(f.ed().selection), o.id) << "the new mark is selected";
        EXPECT_EQ(f.doc.read(f.app).history.last_label(), "add mark");
        y += 60;
    }
    // A text mark gets a box that contrasts with its letters, and the tool
    // goes back to moving.
    const auto& text = std::get<MarkKind::Text>(newest(f).kind.shape);
    EXPECT_EQ(text.background, (Color{255, 255, 255, 230})) << "red letters get a light box";
    EXPECT_EQ(f.ed().tool, EditorTool::Select);
}

TEST(VideoCanvasEditing, marks_move_and_resize_by_each_handle_and_the_crop_is_dragged) {
    QM_NEED_CLIP();
    CanvasFixture f;
    f.tool(EditorTool::Rectangle);
    f.drag({200, 200}, {400, 300});
    const std::uint32_t id = newest(f).id;
    f.tool(EditorTool::Select);
    f.run([id](VideoEditor& e, Cx& cx) { e.select(SelectedMark{id}, cx); });
    // The corners have the even numbers; the odd ones lie on the sides.
    for (Handle h : {0, 2, 4, 6}) EXPECT_TRUE(f.w().exists(fmt::format("video-handle-{}", h))) << int(h);

    struct Case {
        const char* name;
        Point from;
        Point to;
        Rect expected;
        const char* label;
    };
    // Each case starts from the box the one before left, so their order matters. The move adds
    // (20, 30) to a box at (200, 200). A corner drag keeps the opposite corner: taking the
    // top-left from (220, 230) to (100, 100) leaves the bottom-right at (500, 400), which makes
    // the box 400 by 300.
    const Case cases[] = {
        {"the body moves the mark", {300, 200}, {320, 230}, {220, 230, 200, 100}, "move"},
        {"the bottom-right corner", {420, 330}, {500, 400}, {220, 230, 280, 170}, "resize mark"},
        {"the top-left corner", {220, 230}, {100, 100}, {100, 100, 400, 300}, "resize mark"},
        {"the top-right corner", {500, 100}, {600, 50}, {100, 50, 500, 350}, "resize mark"},
        {"the bottom-left corner", {100, 400}, {150, 380}, {150, 50, 450, 330}, "resize mark"},
    };
    for (const Case& c : cases) {
        const std::size_t steps = f.steps();
        f.drag(c.from, c.to);
        const Rect box = newest(f).kind.bounds();
        // Half a pixel of tolerance, as the points go through window coordinates and back.
        EXPECT_NEAR(box.x, c.expected.x, 0.5) << c.name;
        EXPECT_NEAR(box.y, c.expected.y, 0.5) << c.name;
        EXPECT_NEAR(box.width, c.expected.width, 0.5) << c.name;
        EXPECT_NEAR(box.height, c.expected.height, 0.5) << c.name;
        // A whole drag is one undo step.
        EXPECT_EQ(f.steps(), steps + 1) << c.name;
        EXPECT_EQ(f.doc.read(f.app).history.last_label(), c.label) << c.name;
    }

    f.tool(EditorTool::Crop);
    EXPECT_EQ(f.ed().view->region, (Rect{0, 0, 1280, 720})) << "the crop tool shows the whole frame";
    // Without a crop the box is the whole frame: a press beside it draws
    // a new one, a press on a corner drags that corner.
    f.drag({-40, -40}, {-25, 20});
    // The drag runs from -40 to -25, which is 15 pixels across and wholly left of the frame.
    EXPECT_FALSE(f.edit().crop) << "a box under 16 pixels wide sets no crop";
    f.drag({1280, 720}, {740, 460});
    ASSERT_TRUE(f.edit().crop);
    // The top-left corner stays at (0, 0), so the dragged corner's position is the new size.
    EXPECT_NEAR(f.edit().crop->width, 740, 0.5);
    EXPECT_NEAR(f.edit().crop->height, 460, 0.5);
    for (Handle h = 0; h < 8; ++h) EXPECT_TRUE(f.w().exists(fmt::format("video-handle-{}", h)));
    // Moved against the frame's edge, it stops there and keeps its size.
    f.drag({400, 300}, {2000, 300});
    // The drag asks for 1600 pixels to the right, but the crop can go no further than 1280 - 740 =
    // 540.
    EXPECT_NEAR(f.edit().crop->x, 540, 0.5);
    EXPECT_NEAR(f.edit().crop->width, 740, 0.5);
    f.tool(EditorTool::Select);
    EXPECT_EQ(f.ed().view->region, *f.edit().crop) << "the canvas shows the crop";
}

TEST(VideoCanvasEditing, the_pointer_reach_is_the_same_on_screen_at_two_zooms) {
    QM_NEED_CLIP();
    // The window's size sets how large the frame is drawn, so the two give two scales.
    for (const QSizeF size : {QSizeF(1280, 860), QSizeF(2400, 1400)}) {
        CanvasFixture f(size);
        f.tool(EditorTool::Rectangle);
        f.drag({200, 200}, {600, 500});
        const auto& rect = std::get<MarkKind::Rect>(newest(f).kind.shape);
        f.tool(EditorTool::Select);
        f.run([](VideoEditor& e, Cx& cx) { e.select(NoSelection{}, cx); });
        const float scale = f.ed().view->scale;
        // Screen points left of the box's edge, past its stroke.
        const float edge = 200 - rect.stroke;
        // The offset is taken off after the change to window coordinates, so it means the same
        // distance on screen at both scales. Height 350 is midway between 200 and 500, far from
        // the corners.
        auto press = [&](float screen_points) {
            const QPointF p = f.at({edge, 350});
            f.w().press_at({p.x() - screen_points, p.y()});
            f.w().release_at({p.x() - screen_points, p.y()});
            f.settle();
            return selected_mark(f.ed().selection).has_value();
        };
        EXPECT_TRUE(press(7)) << "7 screen points at scale " << scale;
        // Cleared again, or a selection left by the first press could pass for a hit of the
        // second. The reach therefore ends somewhere between 7 and 10 points.
        f.run([](VideoEditor& e, Cx& cx) { e.select(NoSelection{}, cx); });
        EXPECT_FALSE(press(10)) << "10 screen points at scale " << scale;
        // A drawing of 5 screen points adds nothing.
        f.tool(EditorTool::Rectangle);
        const std::size_t count = f.edit().overlays.size();
        // To the right of the box, which ends at 600, so the press starts a new drawing on empty
        // ground.
        const QPointF a = f.at({900, 100});
        f.w().press_at(a);
        f.w().move_pressed({a.x() + 5, a.y()});
        f.w().release_at({a.x() + 5, a.y()});
        f.settle();
        EXPECT_EQ(f.edit().overlays.size(), count) << scale;
    }
}

TEST(VideoEditorChrome, the_rail_the_bar_and_the_information_line) {
    QM_NEED_CLIP();
    CanvasFixture f;
    int buttons = 0;
    // Tries 15 ids and counts those that exist; the numbers have gaps where a tool has no button
    // here.
    for (std::size_t i = 0; i < 15; ++i) buttons += f.w().exists(fmt::format("video-tool-{}", i));
    EXPECT_EQ(buttons, 12);
    EXPECT_EQ(f.w().tooltip_of("video-tool-2"), "Crop (C)");
    EXPECT_EQ(f.w().tooltip_of("video-tool-3"), "Resize");
    // The source stands left of the arrow and the result right of it. They agree while nothing is
    // edited.
    EXPECT_EQ(f.w().text("video-info"),
              "1280 \u00d7 720 \u00b7 30 fps \u00b7 0:02.000 \u00b7 read with the FFmpeg libraries   \u2192   1280 "
              "\u00d7 720 \u00b7 0:02.000");
    EXPECT_TRUE(f.w().exists("video-help"));

    f.w().click("video-tool-2");
    EXPECT_EQ(f.ed().tool, EditorTool::Crop);
    // With no crop set yet, the size shown is the whole frame's, and there is nothing to clear.
    EXPECT_EQ(f.w().text("video-crop-size"), "1280 \u00d7 720");
    EXPECT_FALSE(f.w().exists("video-crop-clear"));
    f.w().click("video-aspect-3");
    ASSERT_TRUE(f.edit().crop);
    // The largest square in 1280 × 720 has the frame's height as its side.
    EXPECT_EQ(f.w().text("video-crop-size"), "720 \u00d7 720");
    EXPECT_TRUE(f.w().exists("video-crop-clear"));
    EXPECT_EQ(f.w().exists("video-handle-1"), false) << "a locked ratio offers corners only";
    f.w().click("video-crop-done");
    EXPECT_EQ(f.ed().tool, EditorTool::Select);

    f.w().click("video-tool-3");
    f.w().click("video-size-2");
    // The size follows the square crop made above, not the shape of the source.
    EXPECT_EQ(f.edit().resize, (Size{720, 720}));
    EXPECT_EQ(f.w().text("video-result-size"), "720 \u00d7 720");

    f.w().click("video-tool-8");
    EXPECT_EQ(f.w().text("video-tool-hint"), "Click where the text goes; it shows for 3 seconds from here.");
    EXPECT_TRUE(f.w().exists("studio-swatch-0"));
    f.w().click("studio-swatch-4");
    EXPECT_EQ(f.ed().color, (Color{0x0a, 0x84, 0xff, 255}));

    f.tool(EditorTool::Select);
    // Parts are counted from 0 in the selection and from 1 in the title.
    f.run([](VideoEditor& e, Cx& cx) { e.select(SelectedPart{0}, cx); });
    EXPECT_EQ(f.w().text("video-part-title"), "Part 1 of 1");
    EXPECT_FALSE(f.w().enabled("video-delete-part")) << "the only part cannot be cut";
    // A speed other than normal is what brings up the note about silence.
    f.w().click("video-speed-2");
    EXPECT_EQ(f.w().text("video-part-note"), "Silent when sped up or slowed down.");
}

TEST(VideoEditorChrome, the_selected_mark_has_its_controls) {
    QM_NEED_CLIP();
    CanvasFixture f;
    f.tool(EditorTool::Spotlight);
    f.drag({200, 200}, {400, 300});
    f.tool(EditorTool::Select);
    // The new mark is still selected after the change of tool, which is why its controls show
    // without a click on it.
    EXPECT_EQ(f.w().text("video-mark-span"), "0:00.000 \u2192 0:02.000");
    EXPECT_FALSE(f.w().exists("studio-swatch-0")) << "a spotlight has no colour";
    EXPECT_TRUE(f.w().text("video-knob").ends_with("%"));
    f.w().click("video-mark-fade");
    EXPECT_FLOAT_EQ(newest(f).fade, 0.3f);
    f.w().click("video-delete-mark");
    // The list is empty from here on, so `newest` may not be called again.
    EXPECT_TRUE(f.edit().overlays.empty());
}

// The text mark has the most controls; in a window a little narrower than
// they are side by side, every one of them must still be on the bar.
TEST(VideoEditorChrome, a_marks_controls_stay_on_a_narrow_bar) {
    QM_NEED_CLIP();
    CanvasFixture f({960, 860});
    f.tool(EditorTool::Text);
    f.click({300, 250});
    ASSERT_TRUE(f.w().exists("video-mark-fade"));
    // Taken once, after the text mark has brought its controls up. `contains` asks for the whole
    // rectangle, so a control that is cut off at the edge fails too.
    const QRectF bar = f.w().bounds("video-options");
    for (const char* id :
         {"video-mark-span", "video-mark-from-here", "video-mark-to-here", "video-mark-fade", "video-delete-mark"})
        EXPECT_TRUE(bar.contains(f.w().bounds(id))) << id << " lies outside the bar";
}

TEST(VideoEditorHeader, undo_redo_and_an_export_with_its_stop) {
    QM_NEED_CLIP();
    CanvasFixture f;
    EXPECT_FALSE(f.w().enabled("video-undo"));
    EXPECT_FALSE(f.w().enabled("video-redo"));
    EXPECT_TRUE(f.w().enabled("video-more"));
    EXPECT_EQ(f.w().tooltip_of("video-undo"), "Undo (Ctrl+Z)");
    f.tool(EditorTool::Rectangle);
    f.drag({200, 200}, {400, 300});
    EXPECT_TRUE(f.w().enabled("video-undo"));
    f.w().click("video-undo");
    // The drawing was the only step, so one undo empties the undo side and fills the redo side.
    EXPECT_FALSE(f.w().enabled("video-undo"));
    EXPECT_TRUE(f.w().enabled("video-redo"));

    const auto out = f.doc.read(f.app).path.parent_path() / "out.mp4";
    // Started directly, without the dialog or the question where to save, so that the test is
    // about the header alone.
    auto run = start_export(f.doc, out, f.doc.read(f.app).export_settings, f.app);
    ASSERT_TRUE(run) << run.error().message();
    f.settle();
    EXPECT_FALSE(f.w().exists("video-export"));
    ASSERT_TRUE(f.w().exists("video-export-progress"));
    EXPECT_TRUE(f.w().text("video-export-percent").ends_with("%"));
    f.w().click("video-export-cancel");
    // The click only asks the run to stop. The file may be looked for once the run is gone from
    // the document, not before.
    ASSERT_TRUE(f.app.run_until([&] { return !f.work().export_run; }));
    f.settle();
    EXPECT_TRUE(f.w().exists("video-export")) << "the export button is back once the run ended";
    EXPECT_FALSE(std::filesystem::exists(out)) << "a stopped export leaves no file";
}

TEST(VideoEditorHeader, the_export_dialog_reads_the_plan) {
    QM_NEED_CLIP();
    CanvasFixture f;
    f.w().click("video-export");
    ASSERT_TRUE(f.w().exists("video-export-summary"));
    // Only the beginning is compared, as the estimate after "about" depends on the encoder's plan.
    EXPECT_TRUE(
        f.w().text("video-export-summary").starts_with("1280 \u00d7 720 \u00b7 30 fps \u00b7 0:02.000 \u00b7 about "));
    EXPECT_EQ(f.w().text("video-export-sound-note"), "With sound.");
    EXPECT_TRUE(f.w().exists("video-export-sound"));
    // The format is changed on the document while the dialog is open, which shows that the dialog
    // follows the document.
    f.doc.update(f.app, [&](VideoDocument& d, runtime::Context<VideoDocument>& cx) {
        set_video_export_format(d, VideoFormat::Gif, cx);
    });
    f.settle();
    EXPECT_EQ(f.w().text("video-export-sound-note"), "No sound in a GIF.");
    EXPECT_FALSE(f.w().exists("video-export-sound"));
    EXPECT_TRUE(f.w().exists("video-gif-width"));
    EXPECT_EQ(f.w().text("video-fps-0"), "12/s");
    f.w().click("video-gif-width-0");
    EXPECT_EQ(f.doc.read(f.app).export_settings.gif_width, 480u);
    // The height follows from the width: 720 × 480 / 1280 = 270. A GIF's line is compared whole,
    // as it ends without an estimate.
    EXPECT_EQ(f.w().text("video-export-summary"), "480 \u00d7 270 \u00b7 12 fps \u00b7 0:02.000");
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

TEST(VideoFrameOut, a_frame_is_copied_and_saved_and_an_export_asks_where) {
    QM_NEED_CLIP();
    CanvasFixture f;
    // These methods need the window and the editor's context, which a call from outside has only
    // within `update`. It does not draw afterwards.
    auto in_window = [&](auto&& fn) {
        f.editor_entity->update(f.app, [&](VideoEditor& e, VideoEditor::Cx& cx) { fn(e, f.w().window(), cx); });
    };
    in_window([](VideoEditor& e, gui::Window& w, VideoEditor::Cx& cx) { e.copy_frame(w, cx); });
    ASSERT_TRUE(f.app.run_until([&] { return f.services.clipboard->image.has_value(); }));
    // The size of the video's frame, not of the smaller picture on the canvas.
    EXPECT_EQ(f.services.clipboard->image->size(), QSize(1280, 720));

    in_window([](VideoEditor& e, gui::Window& w, VideoEditor::Cx& cx) { e.save_frame(w, cx); });
    ASSERT_EQ(f.services.paths->requests.size(), 1u);
    // A reference into the open request, so it is read before the answer below takes that request
    // off the list.
    const auto& asked = f.services.paths->requests.front().options;
    // The video's name and the playhead in seconds, to two decimals.
    EXPECT_EQ(asked.save_name, "clip-0.00s.png");
    EXPECT_EQ(asked.start_folder.toStdString(), f.doc.read(f.app).path.parent_path().string());
    const auto saved = f.doc.read(f.app).path.parent_path() / "still.png";
    f.services.paths->answer(std::vector<QString>{QString::fromStdString(saved.string())});
    ASSERT_TRUE(f.app.run_until([&] { return std::filesystem::exists(saved); }));

    in_window([](VideoEditor& e, gui::Window& w, VideoEditor::Cx& cx) { e.export_to_file(w, cx); });
    // One again, not two: the answered request is gone.
    ASSERT_EQ(f.services.paths->requests.size(), 1u);
    EXPECT_EQ(f.services.paths->requests.front().options.save_name, "clip-edited.mp4");
    // Cancelled: nothing starts.
    f.services.paths->answer(std::nullopt);
    EXPECT_FALSE(f.work().export_run);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dialog's "replace it?" answered Yes: a frame is never written over
// the video being edited, and a name chosen without its extension never
// replaces the file the extension makes of it, which nobody was asked about.
TEST(VideoFrameOut, no_door_writes_over_an_open_video_or_a_file_nobody_was_asked_about) {
    QM_NEED_CLIP();
    CanvasFixture f;
    auto in_window = [&](auto&& fn) {
        f.editor_entity->update(f.app, [&](VideoEditor& e, VideoEditor::Cx& cx) { fn(e, f.w().window(), cx); });
    };
    // The text of the last error shown, or nothing. It draws first, because `run_until` calls it
    // again and again and each look needs a fresh frame. Ids that end in "-message" are skipped,
    // as those are the texts inside an error and not the error itself.
    const auto failure = [&]() -> std::optional<std::string> {
        f.w().draw();
        std::optional<std::string> last;
        for (const gui::FrameNode& node : f.w().frame().nodes)
            if (node.element->id.starts_with("studio-error-") && !node.element->id.ends_with("-message") &&
                f.w().exists(node.element->id + "-message"))
                last = f.w().text(node.element->id + "-message");
        return last;
    };
    const std::filesystem::path video = f.doc.read(f.app).path;
    // Read before anything is saved, to be compared byte by byte afterwards.
    const std::string original = bytes_of(video);
    in_window([](VideoEditor& e, gui::Window& w, VideoEditor::Cx& cx) { e.save_frame(w, cx); });
    ASSERT_EQ(f.services.paths->requests.size(), 1u);
    EXPECT_EQ(f.services.paths->requests.front().options.default_suffix, "png");
    // Answers with the path of the video that is being edited.
    f.services.paths->answer(std::vector<QString>{QString::fromStdString(video.string())});
    ASSERT_TRUE(f.app.run_until([&] { return failure().has_value(); }));
    EXPECT_EQ(*failure(),
              "Not saved: clip.mp4 is open in Studio, and what is open there is never written over; "
              "export into a new file");
    EXPECT_EQ(bytes_of(video), original);

    const std::filesystem::path kept = video.parent_path() / "keep.mp4";
    {
        // The inner block closes the stream, so the bytes are on disk before the export looks at
        // the file.
        std::ofstream out(kept, std::ios::binary);
        out << "kept";
    }
    in_window([](VideoEditor& e, gui::Window& w, VideoEditor::Cx& cx) { e.export_to_file(w, cx); });
    ASSERT_EQ(f.services.paths->requests.size(), 1u);
    EXPECT_EQ(f.services.paths->requests.front().options.default_suffix, "mp4");
    // Without its extension: the export would add ".mp4" and so arrive at the file made above.
    f.services.paths->answer(std::vector<QString>{QString::fromStdString((video.parent_path() / "keep").string())});
    const std::string refused =
        "keep.mp4 exists already, and the name chosen had no extension; choose keep.mp4 itself to replace it";
    // The first error may still be on screen, so any error is not enough; the wait is for one that
    // ends with this text.
    ASSERT_TRUE(f.app.run_until([&] { return failure().value_or("").ends_with(refused); })) << failure().value_or("");
    EXPECT_EQ(bytes_of(kept), "kept");
    // The file lies beside the clip, so it is taken away again.
    std::filesystem::remove(kept);
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

// What a studio window holds for a video: the header above the editor.
TEST(VideoWindow, the_root_holds_the_header_above_the_editor) {
    QM_NEED_CLIP();
    // Set before the app and the root exist, so that opening the clip already finds it.
    qm_test::change_environment(documents::media_engine_environment());
    runtime::TestApp app;
    gui::testing::FakeServices services;
    testing::install_editor_setup(app, services);
    auto root = make_video_editor_root(*testing::test_clip(), std::nullopt, app);
    gui::testing::TestWindow w(app, root, {1280, 860});
    // Each try draws, because the canvas comes into the window only with a draw after the video
    // has opened.
    ASSERT_TRUE(app.run_until([&] {
        w.draw();
        return w.exists("video-canvas");
    }));
    EXPECT_TRUE(w.exists("video-window"));
    EXPECT_TRUE(w.exists("video-export"));
    EXPECT_LT(w.bounds("video-export").bottom(), w.bounds("video-canvas").top());
    // Making the root also enters the document, exactly once, in the app's list of open ones.
    EXPECT_EQ(app.global<StudioDocs>().entries.size(), 1u);
}

}  // namespace
}  // namespace studio
