/*
 * Tests how the editor changes an edit over time: the two time axes, the timeline's gestures and
 * bars, the transport, the keys and the fields. Most tests build a fixture over a video of a given
 * length, act through the window or straight on the editor, and read back the edit, the undo steps
 * and the playhead. The player in the fixture writes down the calls it gets, so the order in which
 * the editor steers it can be compared. Window positions on the timeline are given as result
 * times, not source times.
 */
#include <gtest/gtest.h>

#include "kit/tests/kit_fixture.h"
#include "kit/theme.h"
#include "studio_video_views/mark_bar.h"
#include "studio_video_views/tests/editor_fixture.h"
#include "studio_video_views/timeline.h"
#include "studio_video_views/transport.h"
#include "theme/color.h"

namespace studio {
namespace {

using testing::VideoEditorFixture;
using Cx = VideoEditor::Cx;

// The parts last 4/2 = 2, 4/1 = 4 and 1/0.5 = 2 seconds in the result, 8 in total. Source time 7
// is 1 s into the second part, so it plays at 2 + 1 = 3, and 12.5 plays at 6 + 0.5/0.5 = 7.
TEST(ResultTime, source_and_result_times_meet_over_parts_at_each_speed) {
    VideoEdit edit;
    edit.segments = {{0, 4, 2}, {6, 10, 1}, {12, 13, 0.5f}};
    const double d = 20;
    EXPECT_DOUBLE_EQ(edit.result_length(d), 8);
    // Each time is inside a kept part, 3.9 just before an end and 6 and 12 right on a start, so
    // going there and back must return it.
    for (double u : {0.0, 1.0, 3.9, 6.0, 7.5, 12.0, 12.5}) {
        const auto t = edit.output_time(d, u);
        ASSERT_TRUE(t) << u;
        EXPECT_NEAR(edit.source_time(d, *t).second, u, 1e-9) << u;
    }
    EXPECT_DOUBLE_EQ(*edit.output_time(d, 7), 3);
    EXPECT_DOUBLE_EQ(edit.source_time(d, 3).second, 7);
    EXPECT_DOUBLE_EQ(*edit.output_time(d, 12.5), 7);
    // In a cut there is no time of the result; the playhead there counts
    // as the start of the next part.
    EXPECT_FALSE(edit.output_time(d, 5));
    EXPECT_DOUBLE_EQ(edit.output_position(d, 5), 2);
    EXPECT_DOUBLE_EQ(edit.output_position(d, 11), 6);
    // Result times outside the result are held to its ends: the first part's start and the last
    // part's end.
    EXPECT_DOUBLE_EQ(edit.source_time(d, -1).second, 0);
    EXPECT_DOUBLE_EQ(edit.source_time(d, 99).second, 13);
    // Without parts the two axes are one, and the very end maps to the end.
    const VideoEdit whole;
    EXPECT_DOUBLE_EQ(*whole.output_time(d, 7.25), 7.25);
    EXPECT_DOUBLE_EQ(*whole.output_time(d, 20), 20);
}

// Checks that a wish outside the video is held inside it before both the playhead and the player
// take it.
TEST(ResultTime, seeks_stay_inside_the_source_and_tell_the_player) {
    VideoEditorFixture f(10);
    f.seek(12);
    EXPECT_DOUBLE_EQ(f.playhead(), 10 - seek_end_margin);
    // The log has three decimals, so 9.9995 reads as 9.999.
    EXPECT_EQ(f.player->calls.back(), "seek 9.999");
    f.seek(-3);
    EXPECT_DOUBLE_EQ(f.playhead(), 0);
    f.set_parts({{0, 4, 2}, {6, 10, 1}});
    // The first part fills 2 s of the result, so result time 3 is 1 s into the second part, at 6 +
    // 1 = 7.
    f.run([](VideoEditor& e, Cx& cx) { e.seek_output(3, cx); });
    EXPECT_DOUBLE_EQ(f.playhead(), 7);
    f.seek(5);
    EXPECT_DOUBLE_EQ(f.ed().output_playhead(f.app), 2);
    // Source time 5 lies in the cut and shows as the next part's start, 2; the total is 4/2 + 4 =
    // 6.
    EXPECT_EQ(f.w().text("video-time"), "0:02.000 / 0:06.000");
}

// One row of the table: the parts before, what the user does, the parts expected after, and the
// label of the undo step it leaves.
struct GestureRow {
    const char* name;
    std::vector<Segment> parts;
    std::function<void(VideoEditorFixture&)> gesture;
    std::vector<Segment> after;
    // Empty: no step is made.
    std::string label;
};

// Runs the rows below, each in its own fixture, and checks the parts, the number of undo steps and
// the label. A drag must leave a single step however many moves it took, and a gesture that
// changes nothing must leave none.
TEST(TimelineGestures, each_makes_one_step_with_its_label) {
    const std::vector<Segment> two{{0, 5, 1}, {5, 10, 1}};
    const std::vector<Segment> gap{{0, 5, 1}, {6, 10, 1}};
    const auto edge_drag = [](double from, double to) {
        // Both times are of the result. A height of 40 is on the parts; 8, used further down, is
        // on the ruler above them.
        return [from, to](VideoEditorFixture& f) { f.drag(f.at_time(from, 40), f.at_time(to, 40)); };
    };
    const auto press_then = [](double at, const char* key) {
        return [at, key](VideoEditorFixture& f) {
            // The click picks the part and also gives the editor the keys; without it the key
            // would reach nothing.
            f.w().click_at(f.at_time(at, 40));
            f.settle();
            f.w().press(key);
            f.settle();
        };
    };
    const GestureRow rows[] = {
        {"split at the playhead",
         {},
         [](VideoEditorFixture& f) {
             f.seek(4);
             f.w().click("video-split");
         },
         {{0, 4, 1}, {4, 10, 1}},
         "split"},
        {"S splits too",
         two,
         [](VideoEditorFixture& f) {
             f.seek(7);
             f.w().click("video-back");  // the editor has the keys
             // The step back moved the playhead by a frame, so it is put at 7 again before the
             // split.
             f.seek(7);
             f.w().press("s");
         },
         {{0, 5, 1}, {5, 7, 1}, {7, 10, 1}},
         "split"},
        {"a split 0.03 s into a part changes nothing",
         {},
         [](VideoEditorFixture& f) {
             // The left piece would last just 0.03 s, so the split is refused and the edit stays
             // without parts.
             f.seek(0.03);
             f.w().click("video-split");
         },
         {},
         ""},
        {"the shared edge of touching parts moves both", two, edge_drag(5, 7), {{0, 7, 1}, {7, 10, 1}}, "part edge"},
        {"the edge stops short of the next part's end, which is then too short to keep",
         two,
         edge_drag(5, 9.99),
         {{0, 9.96, 1}},
         "part edge"},
        {"an end before a cut stops at the next part", gap, edge_drag(4.97, 6.5), {{0, 6, 1}, {6, 10, 1}}, "part edge"},
        {"right of a cut the next part's start moves",
         gap,
         edge_drag(5.03, 4.5),
         {{0, 5, 1}, {5.5, 10, 1}},
         "part edge"},
        {"the start of the result", two, edge_drag(0.03, 2), {{2, 5, 1}, {5, 10, 1}}, "part edge"},
        {"a part at speed 2 takes the result time at its speed",
         {{0, 4, 2}, {5, 15, 1}},
         [](VideoEditorFixture& f) {
             f.run([](VideoEditor& e, Cx& cx) {
                 // The drag's state is put in directly, with no pointer. Part 1 begins at 4/2 = 2
                 // in the result, so an end dragged to result time 6 lies 4 s into it, at source
                 // time 5 + 4 = 9.
                 e.drag.state = Drag::PartEdge{1, 6, true};
                 e.timeline_mouse_up(cx);
             });
         },
         {{0, 4, 2}, {5, 9, 1}},
         "part edge"},
        {"delete a part", two, press_then(7, "delete"), {{0, 5, 1}}, "delete part"},
        {"the last part cannot be deleted", {{2, 8, 1}}, press_then(3, "backspace"), {{2, 8, 1}}, ""},
        {"a speed",
         two,
         [](VideoEditorFixture& f) { f.run([](VideoEditor& e, Cx& cx) { e.part_speed(1, 2, cx); }); },
         {{0, 5, 1}, {5, 10, 2}},
         "speed"},
        {"the speed it has", two,
         [](VideoEditorFixture& f) { f.run([](VideoEditor& e, Cx& cx) { e.part_speed(0, 1, cx); }); }, two, ""},
    };
    for (const GestureRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row, so the step count starts at 0 and no selection or focus
        // carries over.
        VideoEditorFixture f(10);
        f.set_parts(row.parts);
        row.gesture(f);
        f.settle();
        EXPECT_EQ(f.edit().segments.size(), row.after.size());
        // Goes only as far as both lists reach: a wrong count has failed above already and must
        // not read past an end.
        for (std::size_t i = 0; i < std::min(row.after.size(), f.edit().segments.size()); ++i) {
            EXPECT_NEAR(f.edit().segments[i].start, row.after[i].start, 1e-6) << i;
            EXPECT_NEAR(f.edit().segments[i].end, row.after[i].end, 1e-6) << i;
            EXPECT_EQ(f.edit().segments[i].speed, row.after[i].speed) << i;
        }
        EXPECT_EQ(f.steps(), row.label.empty() ? 0u : 1u);
        if (!row.label.empty()) {
            EXPECT_EQ(f.last_label(), row.label);
        }
        // A drag left standing would go on taking pointer moves after the release.
        EXPECT_TRUE(f.ed().drag.none());
    }
}

// Presses on a part, drags up onto the ruler and releases, then clicks the ruler alone. The result
// lasts 4 + 4/2 = 6 seconds.
TEST(TimelineGestures, scrubbing_follows_the_pointer_and_a_press_picks_the_part) {
    VideoEditorFixture f(10);
    f.set_parts({{0, 4, 1}, {6, 10, 2}});
    // Result: 4 s, then 2 s at double speed.
    f.w().press_at(f.at_time(2, 40));
    f.settle();
    EXPECT_EQ(f.ed().selection, Selection(SelectedPart{0}));
    EXPECT_TRUE(f.ed().drag.as<Drag::Scrub>());
    // The pointer leaves the parts for the ruler, and the scrub goes on. Result time 5 is 1 s past
    // the second part's start, which at double speed is 6 + 2 = 8 in the source.
    f.w().move_pressed(f.at_time(5, 8));
    f.settle();
    EXPECT_NEAR(f.playhead(), 8, 1e-4);
    f.w().release_at(f.at_time(5, 8));
    f.settle();
    EXPECT_TRUE(f.ed().drag.none());
    // The ruler only scrubs.
    f.w().click_at(f.at_time(1, 8));
    f.settle();
    EXPECT_EQ(f.ed().selection, Selection(SelectedPart{0}));
    EXPECT_NEAR(f.playhead(), 1, 1e-4);
    // The part box shows a speed that is not 1.
    EXPECT_EQ(f.w().text("video-part-speed-1"), "2×");

    EXPECT_FALSE(f.w().exists("video-part-speed-0"));
    // Scrubbing and picking are no edits. This has to stand before the marks below, which do make
    // steps.
    EXPECT_EQ(f.steps(), 0u);
    // Fills the timeline with two mark bars and a measuring mark for the picture; nothing is
    // checked after this.
    f.run([](VideoEditor& e, Cx& cx) {
        e.add_mark(MarkKind::from_drag(0, {0, 0}, {50, 50}, new_mark_color), cx);
        e.seek_source(7, cx);
        e.toggle_mark_a(cx);
        e.add_mark(MarkKind::from_drag(8, {0, 0}, {50, 50}, new_mark_color), cx);
    });
    // The picture is written only when the variable names a folder, so an ordinary run leaves no
    // file.
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        f.w().screenshot().save(
            QString::fromStdString((std::filesystem::path(folder) / "video_timeline.png").string()));
}

// At 800 pixels for 10 s the labels are 1 s, or 80 pixels, apart; at 3000 pixels there is room for
// one each 0.25 s, 75 pixels apart. The end itself gets no label, so 10 s gives ten of them.
TEST(TimelineGeometry, ruler_steps_and_labels) {
    const auto labels = [](double length, float width) {
        std::vector<std::string> out;
        for (const RulerTick& t : ruler_ticks(length, width)) out.push_back(t.label);
        return out;
    };
    EXPECT_EQ(labels(10, 800), (std::vector<std::string>{"0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06", "0:07",
                                                         "0:08", "0:09"}));
    EXPECT_EQ(labels(10, 3000).at(1), "0.25");
    // Two hours on 1000 pixels take a step of 10 minutes: twelve labels from 0 to 110 minutes,
    // written in minutes and not in hours.
    const auto hours = labels(7200, 1000);
    EXPECT_EQ(hours.size(), 12u);
    EXPECT_EQ(hours.back(), "110:00");
    // A video without length still gets its one label at zero, and no endless run of steps.
    EXPECT_EQ(labels(0, 500), (std::vector<std::string>{"0.00"}));
    EXPECT_EQ(ruler_label(65.25, 5), "1:05.250");
}

// Rows are given in order of the marks, each taking the first row that is free. The fourth mark
// starts at 3, just when the first one ends; touching is no overlap, so it goes back to row 0.
TEST(TimelineGeometry, three_overlapping_marks_take_three_rows_and_a_later_one_the_first) {
    VideoEdit edit;
    const auto mark = [](std::uint32_t id, double start, double end) {
        Overlay o;
        o.id = id;
        o.start = start;
        o.end = end;
        return o;
    };
    edit.overlays = {mark(1, 0, 3), mark(2, 1, 4), mark(3, 2, 5), mark(4, 3, 6), mark(5, 11, 12)};
    // At speed 2 the bar's times are halved: the mark from 3 to 6 shows from 1.5 to 3 in the
    // result.
    edit.segments = {{0, 10, 2}};
    const std::vector<MarkRow> rows = mark_rows(edit, 12);
    ASSERT_EQ(rows.size(), 4u);  // the last mark shows in no kept part
    EXPECT_EQ(rows[0].row, 0u);
    EXPECT_EQ(rows[1].row, 1u);
    EXPECT_EQ(rows[2].row, 2u);
    EXPECT_EQ(rows[3].row, 0u);
    EXPECT_DOUBLE_EQ(rows[3].start, 1.5);
    EXPECT_DOUBLE_EQ(rows[3].end, 3);
}

// Drags a bar by its middle and then by its left edge. The mark is added at the playhead, 2, and
// lasts 3 s, so it starts out as 2 to 5.
TEST(TimelineGestures, a_mark_bar_dragged_keeps_its_length_and_its_edges_their_least_length) {
    VideoEditorFixture f(10);
    f.run([](VideoEditor& e, Cx& cx) {
        e.seek_source(2, cx);
        e.add_mark(MarkKind::from_drag(0, {10, 10}, {200, 200}, new_mark_color), cx);
    });
    ASSERT_EQ(f.edit().overlays.size(), 1u);
    EXPECT_EQ(f.last_label(), "add mark");
    EXPECT_EQ(f.ed().selection, Selection(SelectedMark{1}));
    const QRectF bar = f.w().bounds("video-mark-bar-1");
    // By its middle, 2 s on: the playhead inside the bar stays.
    const double before = f.playhead();
    // A fifth of the track's width is 2 s of this 10 s video, so the start moves from 2 to 4. The
    // looser bound there allows for the pointer's rounding, while the length must hold exactly.
    f.drag(bar.center(), bar.center() + QPointF(f.ed().timeline_bounds->width * 0.2, 0));
    EXPECT_DOUBLE_EQ(f.playhead(), before);
    EXPECT_NEAR(f.edit().overlays[0].start, 4, 0.02);
    EXPECT_NEAR(f.edit().overlays[0].end - f.edit().overlays[0].start, 3, 1e-9);
    EXPECT_EQ(f.last_label(), "mark time");
    // Its start dragged past its end leaves 0.1 s.
    const QRectF moved = f.w().bounds("video-mark-bar-1");
    // One pixel inside the left end takes the start edge and not the whole bar. The pointer goes
    // far past the end, at which the start stops 0.1 s short.
    f.drag({moved.left() + 1, moved.center().y()}, {moved.right() + 100, moved.center().y()});
    EXPECT_NEAR(f.edit().overlays[0].end - f.edit().overlays[0].start, 0.1, 1e-9);
}

// The colour's own opacity is ignored, so a translucent colour must be blended with what lies
// under it before it is passed here.
float luminance_of(const QColor& c) {
    return theme::relative_luminance(theme::Rgba{float(c.redF()), float(c.greenF()), float(c.blueF()), 1});
}

float contrast_of(const QColor& a, const QColor& b) { return theme::contrast_ratio(luminance_of(a), luminance_of(b)); }

// Goes through the swatch colours on the light and the dark theme and measures the bar as it is
// drawn. The border needs a contrast of 3 with the background and the words 4.5 with the fill, the
// usual least values for shapes and for normal text.
TEST(TimelineMarks, a_mark_bar_and_its_words_show_whatever_its_colour_on_either_theme) {
    VideoEditorFixture f(10);
    for (const bool dark : {false, true}) {
        kit::tests::install_themes(f.app, dark);
        const QColor background = kit::color(f.app, "background");
        for (const Color c : swatch_colors) {
            f.run([&](VideoEditor& e, Cx& cx) {
                e.add_mark(MarkKind::from_drag(0, {10, 10}, {200, 200}, c), cx);
                // Adding a mark selects it; the bar is to be judged as it looks unselected.
                e.select(NoSelection{}, cx);
            });
            f.settle();
            const std::uint32_t id = f.edit().overlays.back().id;
            const gui::FrameNode* bar = f.w().find(fmt::format("video-mark-bar-{}", id));
            ASSERT_NE(bar, nullptr);
            const gui::Style& style = bar->style();
            const std::string what =
                fmt::format("#{:02x}{:02x}{:02x} on the {} theme", c.r, c.g, c.b, dark ? "dark" : "light");
            ASSERT_TRUE(style.background && style.text.color) << what;
            const QColor fill = style.background->color;
            const float a = float(fill.alphaF());
            // The fill may be translucent, so the colour the eye meets is the fill over the
            // background: a channel of 200 at opacity 0.25 over 100 gives 50 + 75 = 125.
            const QColor shown(int(std::lround(fill.red() * a + background.red() * (1 - a))),
                               int(std::lround(fill.green() * a + background.green() * (1 - a))),
                               int(std::lround(fill.blue() * a + background.blue() * (1 - a))));
            EXPECT_GT(style.border_widths.left, 0) << what;
            EXPECT_GE(contrast_of(style.border_color, background), 3.0f) << what;
            EXPECT_GE(contrast_of(*style.text.color, shown), 4.5f) << what;
            if (c == Color{0xff, 0xff, 0xff, 255} && !dark) {
                // Still a bar to drag: a press on its middle takes it.
                const QRectF bounds = f.w().bounds(fmt::format("video-mark-bar-{}", id));
                f.drag(bounds.center(), bounds.center() + QPointF(f.ed().timeline_bounds->width * 0.1, 0));
                EXPECT_EQ(f.ed().selection, Selection(SelectedMark{id}));
                EXPECT_EQ(f.last_label(), "mark time");
            }
            // The mark is deleted before the next colour, so bars do not pile up in further rows.
            // `id` was copied above because the overlay itself goes away here.
            f.run([&](VideoEditor& e, Cx& cx) {
                e.select(SelectedMark{id}, cx);
                e.delete_selection(cx);
            });
        }
    }
}

// Covers the two measuring marks, stepping by frames and the jump keys over an edit with a cut
// from 2 to 3, where result and source times part.
TEST(Transport, marks_a_and_b_measure_the_result_and_steps_skip_the_cuts) {
    VideoEditorFixture f(10);
    f.set_parts({{0, 2, 1}, {3, 10, 1}});
    // Uneven on purpose, with one frame inside the cut at 2.5, which a step must pass over.
    f.set_frame_times({0, 1.0 / 30, 2.0 / 30, 0.1, 1.0, 1.99, 2.5, 3.0, 3.1});
    f.seek(2.5);  // in the cut: counts as result time 2
    f.w().click("video-mark-a");
    f.seek(3.5);
    f.w().click("video-mark-b");
    // The first mark counts as 2 and the second, at source time 3.5, as 2.5 in the result: half a
    // second, or 15 frames at 30 a second. The source times would give a whole second.
    EXPECT_EQ(f.w().text("video-mark-distance"), "\u0394 500 ms \u00b7 15 frames");
    EXPECT_TRUE(f.w().exists("video-ruler-A"));
    // Again at the same moment clears it.
    f.w().click("video-mark-b");
    EXPECT_FALSE(f.ed().mark_b);
    EXPECT_FALSE(f.w().exists("video-mark-distance"));
    // On from the last frame before the cut lands on the next part's
    // start, and back from there on the last frame before the cut.
    f.seek(1.99);
    f.w().click("video-forward");
    EXPECT_DOUBLE_EQ(f.playhead(), 3.0);
    // Frames are counted from 1 over the whole source, so 3.0, the eighth time in the list, is
    // frame 8 even though the one at 2.5 is cut.
    EXPECT_EQ(f.w().text("video-frame"), "frame 8");
    f.w().click("video-back");
    // One frame's length before the cut, 2 − 1/30, and not the listed time 1.99.
    EXPECT_NEAR(f.playhead(), 2 - 1.0 / 30, 1e-9);
    f.seek(0);
    // At the start there is nothing to step back to, and the playhead stays at 0.
    f.w().click("video-back");
    EXPECT_DOUBLE_EQ(f.playhead(), 0);
    EXPECT_EQ(f.w().text("video-frame"), "frame 1");
    // With Shift the arrow moves by a whole second.
    f.w().press("shift-right");
    f.settle();
    EXPECT_DOUBLE_EQ(f.playhead(), 1);
    f.w().press("end");
    f.w().press("home");
    f.settle();
    EXPECT_DOUBLE_EQ(f.playhead(), 0);
    // The order of the two marks does not matter: the distance from 2 back to 0.5 is given without
    // a sign.
    EXPECT_EQ(mark_distance_text(2, 0.5, 30), "\u0394 1500 ms \u00b7 45 frames");
    EXPECT_EQ(result_time_text(75.5), "1:15.500");
    // Half a microsecond short of the fourth frame's time still counts as that frame, so rounding
    // in a seek does not show the number before.
    EXPECT_EQ(frame_number({0, 0.1, 0.2, 0.3}, 0.3 - 0.0000005), 4u);
}

// Compares the player's calls in order. Place, sound and rate are set before `play`, so no moment
// of the cut, or of sound at a wrong speed, is played first.
TEST(Transport, play_starts_in_the_kept_parts_with_the_sound_rule) {
    VideoEditorFixture f(10);
    f.set_parts({{0, 4, 2}, {6, 10, 1}});
    f.player->at = 5;  // in the cut
    f.w().click("video-play");
    EXPECT_EQ(f.player->calls, (std::vector<std::string>{"seek 6.000", "sound", "rate 1", "play"}));
    EXPECT_EQ(f.w().tooltip_of("video-play"), "Pause (Space)");
    f.player->calls.clear();
    f.w().click("video-play");
    EXPECT_EQ(f.player->calls, (std::vector<std::string>{"pause"}));
    f.player->calls.clear();
    // The earlier seek is ended by hand on both sides, in the player and in the playhead's state.
    // While one is pending, the editor would go by its target and not by the position set next.
    f.player->seeking.reset();
    f.run([](VideoEditor& e, Cx&) { e.playback.seek_at.reset(); });
    // Only 0.03 s are left of the last part, which counts as its end. The first part runs at speed
    // 2, and any speed but 1 is muted.
    f.player->at = 9.97;  // at the end: from the first part again, muted at speed 2
    f.w().click("video-play");
    EXPECT_EQ(f.player->calls, (std::vector<std::string>{"seek 0.000", "mute", "rate 2", "play"}));
    // The sound switch flips the edit and the player follows.
    f.player->calls.clear();
    f.w().click("video-mute");
    EXPECT_TRUE(f.edit().mute);
    EXPECT_EQ(f.last_label(), "mute");
    // The player was muted for its speed already; it is told again because the edit's setting
    // changed, and the rate is left alone.
    EXPECT_EQ(f.player->calls, (std::vector<std::string>{"mute"}));
    EXPECT_EQ(f.w().tooltip_of("video-mute"), "Sound off in the result");
}

// The last argument leaves the fixture without a player. The button must then keep saying "Play",
// while a step still moves the playhead by 1/30 s, as that needs only the edit.
TEST(Transport, without_a_player_play_does_nothing_and_steps_still_move) {
    VideoEditorFixture f(10, {1040, 400}, false);
    f.w().click("video-play");
    EXPECT_EQ(f.w().tooltip_of("video-play"), "Play (Space)");
    f.w().click("video-forward");
    EXPECT_NEAR(f.playhead(), 1.0 / 30, 1e-9);
    EXPECT_TRUE(f.ed().player_failure());
}

// Takes the document's facts away, so no length is known. The transport must show zeros, and steps
// and presses on the timeline must do nothing.
TEST(Transport, before_the_video_is_open_it_stands_at_zero) {
    VideoEditorFixture f(10);
    f.doc.update(f.app, [](VideoDocument& d, runtime::Context<VideoDocument>& cx) {
        d.facts.reset();
        cx.notify();
    });
    f.settle();
    EXPECT_EQ(f.w().text("video-time"), "0:00.000 / 0:00.000");
    EXPECT_FALSE(f.w().exists("video-frame"));
    f.w().click("video-forward");
    EXPECT_DOUBLE_EQ(f.playhead(), 0);
    f.w().click_at(f.w().bounds("video-timeline-track").center());
    f.settle();
    EXPECT_TRUE(f.ed().drag.none());
    EXPECT_EQ(f.ed().selection, Selection(NoSelection{}));
}

// Shows which keys act, and when: none before the editor has the focus, letters in either case,
// and none as a plain letter when Ctrl is held.
TEST(EditorKeys, act_only_with_the_editors_focus_and_escape_steps_back) {
    VideoEditorFixture f(10);
    f.w().press("s");
    f.settle();
    EXPECT_EQ(f.steps(), 0u);  // nothing has the editor's focus yet
    // This click does two things the rest relies on: it gives the editor the keys, and it puts the
    // playhead at 5, where S can split.
    f.w().click_at(f.at_time(5, 8));
    f.settle();
    f.w().press("c");
    f.settle();
    EXPECT_EQ(f.ed().tool, EditorTool::Crop);
    f.w().press("escape");
    f.settle();
    EXPECT_EQ(f.ed().tool, EditorTool::Select);
    f.w().press("R");
    f.settle();
    EXPECT_EQ(f.ed().tool, EditorTool::Rectangle);
    f.w().press("shift-o");  // Shift alone is allowed
    f.settle();
    EXPECT_EQ(f.ed().tool, EditorTool::Ellipse);
    f.w().press("ctrl-s");
    f.settle();
    // Ctrl with S must not be taken for the plain S, which would have split here.
    EXPECT_EQ(f.steps(), 0u);
    f.w().press("s");
    f.settle();
    EXPECT_EQ(f.last_label(), "split");
    f.w().press("ctrl-z");
    f.settle();
    // Undoing the first split brings back an edit without any parts, not one part over the whole
    // length; redoing it gives the two halves.
    EXPECT_TRUE(f.edit().segments.empty());
    f.w().press("ctrl-shift-z");
    f.settle();
    EXPECT_EQ(f.edit().segments.size(), 2u);
}

// A text of nothing but spaces counts as empty. It may stay while it is selected, since its words
// may still be typed, and goes once the selection leaves it.
TEST(EditorSelection, leaving_an_empty_text_removes_it_and_rows_scroll_into_view) {
    VideoEditorFixture f(20);
    MarkKind text = MarkKind::from_drag(5, {10, 10}, {10, 10}, new_mark_color);
    std::get<MarkKind::Text>(text.shape).text = "   ";
    f.run([&](VideoEditor& e, Cx& cx) { e.add_mark(text, cx); });
    // Selecting the mark that is selected already is not leaving it, so it stays.
    f.run([](VideoEditor& e, Cx& cx) { e.select(SelectedMark{1}, cx); });
    EXPECT_EQ(f.edit().overlays.size(), 1u);
    f.run([](VideoEditor& e, Cx& cx) { e.select(NoSelection{}, cx); });
    EXPECT_TRUE(f.edit().overlays.empty());
    EXPECT_EQ(f.last_label(), "remove empty text");
    // Five overlapping marks: the fifth row's bottom is 90 pixels down.
    for (int i = 0; i < 5; ++i)
        f.run([](VideoEditor& e, Cx& cx) { e.add_mark(MarkKind::from_drag(0, {0, 0}, {50, 50}, new_mark_color), cx); });
    f.run([](VideoEditor& e, Cx& cx) { e.select(SelectedMark{5}, cx); });
    // The rows scroll only as far as needed: 90 − 36 = 54 pixels are in view, with the fifth row
    // at their lower edge. Picking the first row scrolls back to the top.
    EXPECT_DOUBLE_EQ(f.ed().mark_rows_scroll.offset().y(), 36);
    f.run([](VideoEditor& e, Cx& cx) { e.select(SelectedMark{1}, cx); });
    EXPECT_DOUBLE_EQ(f.ed().mark_rows_scroll.offset().y(), 0);
}

// Types into the size cap and into the text of a mark, and checks what reaches the document and
// when the fields are written back.
TEST(EditorFields, the_size_cap_and_the_mark_text_follow_what_is_typed) {
    VideoEditorFixture f(10);
    const std::pair<const char*, std::optional<std::uint32_t>> caps[] = {
        {"+25", 25}, {"25a", std::nullopt}, {"-5", std::nullopt}, {"500000", 100000}, {"0", std::nullopt}};
    for (const auto& [typed, cap] : caps) {
        // The field is emptied by keys first, as it still holds what the case before typed.
        f.w().click("size-cap");
        f.w().press("ctrl-a");
        f.w().press("backspace");
        f.w().type(typed);
        f.settle();
        // A leading plus is taken, a number too large is held to 100000, and letters, a minus or 0
        // mean no cap.
        EXPECT_EQ(f.doc.read(f.app).export_settings.max_mb, cap) << typed;
    }
    // Typing is never overwritten while the field has the keys; once it
    // has not, it shows the cap.
    EXPECT_EQ(f.ed().size_cap_input.text(), "0");
    // Clicking the timeline takes the keys from the field. There is no cap after "0", so the field
    // is then shown empty.
    f.w().click_at(f.at_time(5, 8));
    f.run([](VideoEditor& e, Cx& cx) { e.sync_controls(cx); });
    EXPECT_EQ(f.ed().size_cap_input.text(), "");
    // The cap belongs to the export settings and not to the edit, so none of the typing can be
    // undone as a step.
    EXPECT_EQ(f.steps(), 0u);

    MarkKind text = MarkKind::from_drag(5, {10, 10}, {10, 10}, new_mark_color);
    std::get<MarkKind::Text>(text.shape).text = "Hello";
    f.run([&](VideoEditor& e, Cx& cx) { e.add_mark(text, cx); });
    // Adding a mark selects it, and that fills the field with its text; the letters typed next go
    // on from its end.
    EXPECT_EQ(f.ed().text_input.text(), "Hello");
    f.w().click("mark-text");
    f.w().type(" there");
    f.settle();
    EXPECT_EQ(std::get<MarkKind::Text>(f.edit().overlays[0].kind.shape).text, "Hello there");
    EXPECT_EQ(f.last_label(), "text");
    EXPECT_EQ(f.steps(), 2u);  // the letters typed in a run are one step
}

// Turns the ways an export can end into the words and the kind of the notice. The sizes are in
// units of 1024: 900000 bytes are 878.9 KB, shown as 879, and 5242880 bytes are exactly 5 MB.
TEST(EditorSelection, an_ended_export_is_told_once) {
    const std::pair<ExportResult, ExportReport> cases[] = {
        {std::string("Stopped."), {"Export stopped.", gui::NotificationKind::Info}},
        {std::string("the disk is full"), {"Not exported: the disk is full", gui::NotificationKind::Error}},
        {ExportOutcome{.path = "/out/a.mp4", .requested = std::nullopt, .bytes = 900000},
         {"Saved a.mp4 (879 KB).", gui::NotificationKind::Success}},
        {ExportOutcome{.path = "/out/a-2.mp4", .requested = "/out/a.mp4", .bytes = 5242880},
         {"a.mp4 is open somewhere and could not be replaced: saved as a-2.mp4 (5.0 MB).",
          gui::NotificationKind::Warning}},
    };
    for (const auto& [result, want] : cases) {
        const ExportReport got = export_report(result);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.kind, want.kind);
    }
    VideoEditorFixture f(10);
    f.doc.update(f.app, [](VideoDocument& d, runtime::Context<VideoDocument>& cx) {
        // The notification makes the editor take the result out of the document, so a later one
        // finds nothing and the user is not told twice.
        d.work->last_export = ExportResult(std::string("Stopped."));
        cx.notify();
    });
    f.settle();
    EXPECT_FALSE(f.doc.read(f.app).work->last_export);
}

}  // namespace
}  // namespace studio
