/*
 * Pins down the editor's tables and texts: tools and their keys, the info line, choices, mark
 * lanes, export summaries and file names. The tests build small probes and edits in memory, so no
 * video is opened. The info line and the export texts both depend on the kept parts, their speeds
 * and the frame size, and the expected strings follow from those. Wording and spacing are compared
 * exactly in many places, so a change of text has to be made here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "studio_video/render_video.h"
#include "studio_video_views/export_dialog.h"
#include "studio_video_views/frame_out.h"
#include "studio_video_views/layout.h"
#include "studio_video_views/side_controls.h"
#include "studio_video_views/timeline.h"

namespace studio {
namespace {

// A probe with the native backend; tests that need another backend replace it afterwards.
VideoProbe probe_of(std::uint32_t w, std::uint32_t h, double duration, double fps, bool sound = true) {
    return VideoProbe{.backend = NativeBackend{},
                      .duration = duration,
                      .width = w,
                      .height = h,
                      .frame_rate = fps,
                      .has_sound = sound};
}

Overlay timed(std::uint32_t id, double start, double end) {
    return Overlay{.id = id, .start = start, .end = end, .kind = MarkKind(MarkKind::Rect{})};
}

TEST(VideoTools, the_rail_has_twelve_tools_three_separators_and_its_keys) {
    std::set<int> tools;
    std::vector<std::size_t> separators;
    // An entry without a tool is a separator. The cast to void gives both arms of the conditional
    // the same type, as push_back returns nothing.
    for (std::size_t i = 0; i < video_tools.size(); ++i)
        video_tools[i].tool ? (void)tools.insert(int(*video_tools[i].tool)) : separators.push_back(i);
    EXPECT_EQ(separators, (std::vector<std::size_t>{1, 4, 11}));
    // These are the enum's numeric values, so reordering EditorTool breaks this line. 3 and 4 are
    // the ones left out.
    EXPECT_EQ(tools, (std::set<int>{0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13})) << "no line or pen tool";
    // The key follows in brackets where the tool has one. Resize has none, and the brackets after
    // Spotlight hold an explanation instead.
    EXPECT_EQ(video_tool_tooltip(video_tools[2]), "Crop (C)");
    EXPECT_EQ(video_tool_tooltip(video_tools[3]), "Resize");
    EXPECT_EQ(video_tool_tooltip(video_tools[14]), "Spotlight (dim the rest)");

    struct Case {
        std::string_view key;
        std::optional<EditorTool> tool;
    };
    using T = EditorTool;
    // Letters match in either case, as "C" shows. An empty key or a key with a longer name gives
    // no tool.
    const Case cases[] = {{"v", T::Select},
                          {"C", T::Crop},
                          {"a", T::Arrow},
                          {"r", T::Rectangle},
                          {"o", T::Ellipse},
                          {"t", T::Text},
                          {"n", T::Step},
                          {"h", T::Highlight},
                          {"b", T::Blur},
                          {"x", T::Pixelate},
                          // Spotlight, Resize, Line and Pen have no letter here.
                          {"s", std::nullopt},
                          {"l", std::nullopt},
                          {"p", std::nullopt},
                          {"", std::nullopt},
                          {"enter", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(video_tool_for_key(c.key), c.tool) << c.key;
}

TEST(VideoInfoLine, reads_the_facts_and_the_result) {
    // Minutes are not padded, seconds have two digits and milliseconds three: 65.25 is 1 minute
    // and 5.250 seconds. Negative times read as zero.
    EXPECT_EQ(clock_text(65.25), "1:05.250");
    EXPECT_EQ(clock_text(0), "0:00.000");
    EXPECT_EQ(clock_text(-3), "0:00.000");
    EXPECT_EQ(clock_text(600), "10:00.000");

    const VideoProbe probe = probe_of(1920, 1080, 65.25, 29.97);
    // 29.97 is shown rounded to 30. With an empty edit the result after the arrow repeats the
    // source's size and length.
    EXPECT_EQ(info_line_text(probe, VideoEdit{}),
              "1920 \u00d7 1080 \u00b7 30 fps \u00b7 1:05.250 \u00b7 read with the FFmpeg libraries   \u2192   "
              "1920 \u00d7 1080 \u00b7 1:05.250");
    VideoEdit edit;
    // The length counts speed: 10 s at double speed is 5 s, plus 10 s at normal speed, makes 15 s.
    edit.segments = {{0, 10, 2}, {20, 30, 1}};
    edit.resize = Size{1280, 720};
    EXPECT_TRUE(info_line_text(probe, edit).ends_with("1280 \u00d7 720 \u00b7 0:15.000"));
    VideoProbe by_tool = probe;
    by_tool.backend = FfmpegBackend{};
    // The search is case-sensitive and includes the space after the name, so the text for the
    // FFmpeg libraries cannot match.
    EXPECT_NE(info_line_text(by_tool, VideoEdit{}).find("read with ffmpeg "), std::string::npos);

    struct Case {
        Rect crop;
        Size result;
    };
    // Sides are rounded down to even numbers: 641 by 361 becomes 640 by 360. The crop at -50 lies
    // wholly outside the frame yet keeps its size, 5 rounded to 4, so it is moved inside and not
    // cut off at the edge.
    const Case crops[] = {{{0, 0, 641, 361}, {640, 360}}, {{10, 10, 3, 3}, {2, 2}}, {{-50, 0, 5, 5}, {4, 4}}};
    for (const Case& c : crops) {
        VideoEdit cropped;
        cropped.crop = c.crop;
        EXPECT_EQ(result_frame_size(probe, cropped), c.result) << c.crop.width;
    }
}

TEST(VideoChoices, labels_and_the_current_choice) {
    EXPECT_EQ(speed_label(0.5f), "0.5\u00d7");
    EXPECT_EQ(speed_label(16), "16\u00d7");
    // The ratio passed is 1 in all four calls; the flag alone decides whether the first choice or
    // the one at index 3 is current.
    EXPECT_TRUE(crop_choice_current(crop_choices[0], false, 1));
    EXPECT_FALSE(crop_choice_current(crop_choices[3], false, 1));
    EXPECT_TRUE(crop_choice_current(crop_choices[3], true, 1));
    EXPECT_FALSE(crop_choice_current(crop_choices[0], true, 1));
    // A size matches whichever way round it is, so an upright 720 by 1280 selects the same choice
    // as 1280 by 720.
    EXPECT_TRUE(size_choice_current(size_choices[2], true, {1280, 720}));
    EXPECT_TRUE(size_choice_current(size_choices[2], true, {720, 1280}));
    EXPECT_TRUE(size_choice_current(size_choices[0], false, {1920, 1080}));
    EXPECT_FALSE(size_choice_current(size_choices[1], false, {1920, 1080})) << "only Original without a size";
    EXPECT_EQ(mark_tool_hint(EditorTool::Blur), mark_tool_hint(EditorTool::Pixelate));
    EXPECT_EQ(mark_tool_hint(EditorTool::Text), "Click where the text goes; it shows for 3 seconds from here.");
    EXPECT_TRUE(mark_tool_hint(EditorTool::Select).empty());
}

TEST(MarkLanes, overlapping_marks_take_lanes_and_free_lanes_are_reused) {
    VideoEdit edit;
    // The first three overlap in pairs and need a lane each. The fourth starts at 7, after all of
    // them have ended, and takes the lowest free lane.
    edit.overlays = {timed(1, 0, 4), timed(2, 1, 5), timed(3, 2, 6), timed(4, 7, 9)};
    const auto lanes = mark_rows(edit, 10);
    ASSERT_EQ(lanes.size(), 4u);
    EXPECT_EQ(lanes[0].row, 0u);
    EXPECT_EQ(lanes[1].row, 1u);
    EXPECT_EQ(lanes[2].row, 2u);
    EXPECT_EQ(lanes[3].row, 0u) << "a mark after the others reuses the first lane";

    // A mark that ends where the next starts leaves its lane free.
    edit.overlays = {timed(1, 0, 4), timed(2, 2, 6), timed(3, 4, 8)};
    EXPECT_EQ(mark_rows(edit, 10)[2].row, 0u);

    // Sorted by their start in the result, not in the edit.
    edit.overlays = {timed(7, 6, 8), timed(8, 1, 2)};
    EXPECT_EQ(mark_rows(edit, 10)[0].id, 8u);

    // Spans follow the kept parts and their speeds; a mark wholly in a cut
    // has no lane.
    edit.segments = {{0, 8, 1}, {10, 20, 2}};
    // Source times become result times. The second mark covers 5 to 8 in the first part, then 10
    // to 12 at double speed, which lasts 1 s, so it ends at 8 + 1 = 9. The first mark lies in the
    // cut between 8 and 10.
    edit.overlays = {timed(1, 8.5, 9.5), timed(2, 5, 12)};
    const auto kept = mark_rows(edit, 20);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, 2u);
    EXPECT_DOUBLE_EQ(kept[0].start, 5);
    EXPECT_DOUBLE_EQ(kept[0].end, 9);
}

TEST(VideoExportTexts, summary_estimate_and_sound) {
    const VideoProbe probe = probe_of(1280, 720, 60, 30);
    VideoEdit edit;
    VideoExport mp4;
    const VideoPlan plan = plan_video_output(probe, edit, mp4);
    const std::uint64_t bytes = estimated_bytes(plan);
    // Seconds times bits per second, with 128,000 added to the video's rate, times 0.125 to get
    // bytes, plus 2 per cent. The cast drops the fraction, so the function must round the same
    // way.
    EXPECT_EQ(bytes, std::uint64_t(60 * (double(plan.bit_rate) + 128'000) * 0.125 * 1.02));
    EXPECT_EQ(export_summary_text(plan, VideoFormat::Mp4),
              // Ten and more of a unit without decimals, as the Files tool writes sizes.
              fmt::format("1280 \u00d7 720 \u00b7 30 fps \u00b7 1:00.000 \u00b7 about {} MB",
                          static_cast<long long>(std::nearbyint(double(bytes) / 1048576))));
    EXPECT_EQ(export_sound_text(probe, edit, plan, VideoFormat::Mp4), "With sound.");

    VideoExport gif;
    gif.format = VideoFormat::Gif;
    const VideoPlan gif_plan = plan_video_output(probe, edit, gif);
    // At 720 wide the height would be 405, which is lowered to the even 404. A GIF gets no size
    // estimate in its summary.
    EXPECT_EQ(export_summary_text(gif_plan, VideoFormat::Gif), "720 \u00d7 404 \u00b7 12 fps \u00b7 1:00.000");
    EXPECT_EQ(export_sound_text(probe, edit, gif_plan, VideoFormat::Gif), "No sound in a GIF.");

    VideoPlan tiny = plan;
    // Only the copied plan's length is shortened, which brings the estimate below a mebibyte.
    tiny.duration = 0.01;
    EXPECT_TRUE(export_summary_text(tiny, VideoFormat::Webm).ends_with(" KB")) << "under a mebibyte in KB";

    VideoEdit sped;
    // The first part plays at normal speed and keeps its sound; the second, at double speed, has
    // none. The text therefore names the exception.
    sped.segments = {{0, 30, 1}, {30, 60, 2}};
    EXPECT_EQ(export_sound_text(probe, sped, plan_video_output(probe, sped, mp4), VideoFormat::Mp4),
              "With sound, except the parts sped up or slowed down.");
    VideoEdit muted;
    muted.mute = true;
    EXPECT_EQ(export_sound_text(probe, muted, plan_video_output(probe, muted, mp4), VideoFormat::Mp4), "No sound.");
    // A source without sound reads the same as a muted edit, though this edit mutes nothing.
    const VideoProbe silent = probe_of(1280, 720, 60, 30, false);
    EXPECT_EQ(export_sound_text(silent, edit, plan_video_output(silent, edit, mp4), VideoFormat::Mp4), "No sound.");

    EXPECT_EQ(video_format_menu_label(VideoFormat::Mp4), "MP4  \u00b7  Plays everywhere");
    // A GIF is offered with both flags off. The last flag alone is enough for HEVC but not for
    // WebM.
    EXPECT_TRUE(video_format_offered(VideoFormat::Gif, false, false));
    EXPECT_FALSE(video_format_offered(VideoFormat::Webm, false, true));
    EXPECT_TRUE(video_format_offered(VideoFormat::Hevc, false, true));
    EXPECT_FALSE(video_format_offered(VideoFormat::Hevc, false, false));
    // A typed cap that no button holds selects none of them.
    for (const ExportOption& o : size_cap_options) EXPECT_FALSE(option_matches(o, 30));
    // The first option in each list stands for no value set.
    EXPECT_TRUE(option_matches(gif_fps_options[0], std::nullopt));
    EXPECT_TRUE(option_matches(video_fps_options[0], std::nullopt));
}

TEST(VideoFileNames, frames_and_exports_beside_the_video) {
    // The time in the name has two decimals, even when they are zero.
    EXPECT_EQ(frame_file_name("/v/clip.mp4", 12.5), "clip-12.50s.png");
    EXPECT_EQ(frame_file_name("/v/a.mp4", 0), "a-0.00s.png");
    EXPECT_EQ(export_file_name("/v/clip.mov", VideoFormat::Gif), "clip-edited.gif");
    // Only the last extension is dropped, and HEVC is written to an .mp4 file. A name that begins
    // with its only dot counts as having no extension, so .hidden is kept whole. An empty path
    // falls back to "video".
    EXPECT_EQ(export_file_name("/v/clip.tar.mp4", VideoFormat::Hevc), "clip.tar-edited.mp4");
    EXPECT_EQ(export_file_name("/v/.hidden", VideoFormat::Webm), ".hidden-edited.webm");
    EXPECT_EQ(export_file_name("", VideoFormat::Mp4), "video-edited.mp4");
    EXPECT_EQ(with_export_extension("/o/out", VideoFormat::Mp4), "/o/out.mp4");
    // An extension already typed is kept even when it differs from the format's; one is added only
    // where there is none. A bare ".mp4" is a name and not an extension, so it still gets one.
    EXPECT_EQ(with_export_extension("/o/out.mov", VideoFormat::Mp4), "/o/out.mov");
    EXPECT_EQ(with_export_extension("/o/.mp4", VideoFormat::Mp4), "/o/.mp4.mp4");
}

}  // namespace
}  // namespace studio
