/*
 * Checks how a decoded picture becomes an output frame: cut, scaled, and drawn over with the marks
 * showing at that moment. Most tests build a FrameComposer from an edit and a source size, pass
 * pictures with a time to render_output_frame and read single pixels back. The composer keeps its
 * drawn mark layer between calls, so the order of calls matters wherever a test counts drawn
 * layers. The remaining tests call the helpers for sizes, fading and sprite placement directly.
 */
#include "studio_video/compose.h"

#include <gtest/gtest.h>

namespace studio {
namespace {

// The left half is red and the right half blue, so one pixel of a result tells which side of the
// source it came from. At width 32 columns 0 to 15 are red and 16 to 31 blue.
Picture halves(std::uint32_t w, std::uint32_t h) {
    Picture p(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.at(x, y);
            px[0] = x < w / 2 ? 255 : 0;
            px[2] = x < w / 2 ? 0 : 255;
            px[3] = 255;
        }
    return p;
}

Overlay overlay(std::uint32_t id, MarkKind kind, double start, double end, float fade = 0) {
    Overlay o;
    o.id = id;
    o.kind = std::move(kind);
    o.start = start;
    o.end = end;
    o.fade = fade;
    return o;
}

TEST(VideoComposer, crops_then_scales) {
    VideoEdit edit;
    // The crop starts at column 16, where the blue half begins, so no red may reach the output.
    edit.crop = Rect{16, 0, 16, 18};
    FrameComposer composer{edit, 32, 18, std::nullopt, 0};
    const Picture out = render_output_frame(composer, halves(32, 18), 0, 8, 9);
    ASSERT_EQ(out.width, 8u);
    ASSERT_EQ(out.height, 9u);
    for (std::uint32_t x = 0; x < 8; ++x) {
        EXPECT_EQ(out.at(x, 4)[0], 0) << x;
        EXPECT_EQ(out.at(x, 4)[2], 255) << x;
    }
    // A frame decoded at half the source size is cut at half the place.
    FrameComposer half{edit, 64, 36, std::nullopt, 0};
    // The crop is in source pixels: columns 16 to 32 of 64 become 8 to 16 of the 32 decoded ones,
    // which is still the red half. A crop left unscaled would show blue.
    const Picture small = render_output_frame(half, halves(32, 18), 0, 8, 9);
    EXPECT_EQ(small.at(7, 4)[0], 255);
    EXPECT_FALSE(composer.cache);
}

TEST(VideoComposer, tells_which_frames_it_gives_back_unchanged) {
    const Overlay blur = overlay(1, MarkKind(MarkKind::Blur{4, 4, 12, 12, 10}), 1, 2, 0.5f);
    struct Row {
        const char* name;
        std::optional<Rect> crop;
        std::vector<Overlay> overlays;
        double t;
        std::uint32_t out_width, out_height;
        bool unchanged;
    };
    const Row rows[] = {
        {"no edit", std::nullopt, {}, 0, 32, 18, true},
        {"a crop of the whole frame", Rect{0, 0, 32, 18}, {}, 0, 32, 18, true},
        {"a crop", Rect{16, 0, 16, 18}, {}, 0, 16, 18, false},
        {"another size", std::nullopt, {}, 0, 16, 9, false},
        {"a mark showing", std::nullopt, {blur}, 1.5, 32, 18, false},
        {"a mark still to come", std::nullopt, {blur}, 0.5, 32, 18, true},
        {"a mark at the start of its fade", std::nullopt, {blur}, 1, 32, 18, true},
    };
    const Picture frame = halves(32, 18);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoEdit edit;
        edit.crop = row.crop;
        edit.overlays = row.overlays;
        FrameComposer composer{edit, 32, 18, std::nullopt, 0};
        const bool unchanged = leaves_frame_as_is(composer, 32, 18, row.t, row.out_width, row.out_height);
        EXPECT_EQ(unchanged, row.unchanged);
        if (unchanged) {
            // The forecast is held against the real result: where it says unchanged, composing
            // must give back the very same bytes.
            EXPECT_EQ(render_output_frame(composer, frame, row.t, 32, 18).pixels, frame.pixels);
        }
    }
}

TEST(VideoComposer, a_blur_mark_hides_a_marked_pixel_only_while_it_shows) {
    Picture frame(32, 18);
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
    frame.at(10, 9)[0] = frame.at(10, 9)[1] = frame.at(10, 9)[2] = 255;
    VideoEdit edit;
    // At 1.1 the opacity is 0.1 / 0.5 = 0.2. A blur mixed in at that share would leave the white
    // pixel at 204 or more, so a value under 128 shows it was hidden in full.
    edit.overlays.push_back(overlay(1, MarkKind(MarkKind::Blur{4, 4, 12, 12, 10}), 1, 2, 0.5f));
    FrameComposer composer{edit, 32, 18, std::nullopt, 0};
    EXPECT_EQ(render_output_frame(composer, frame, 0.5, 32, 18).at(10, 9)[0], 255);
    // Halfway into its fade a blur still hides at full strength.
    EXPECT_LT(render_output_frame(composer, frame, 1.1, 32, 18).at(10, 9)[0], 128);
}

TEST(VideoComposer, an_overlay_halfway_through_its_fade_is_drawn_at_half_alpha_and_kept) {
    Picture frame(32, 18);
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
    VideoEdit edit;
    // The highlight reaches past the frame on all four sides, so the pixel read in the middle is
    // far from its edges.
    edit.overlays.push_back(
        overlay(7, MarkKind(MarkKind::Highlight{-4, -4, 40, 26, Color{255, 255, 255, 255}}), 0, 2, 1.0f));
    FrameComposer composer{edit, 32, 18, std::nullopt, 0};
    EXPECT_FLOAT_EQ(fade_opacity(edit.overlays[0], 0.5), 0.5f);
    EXPECT_EQ(fade_level(edit.overlays[0], 0.5), 10);
    const Picture half = render_output_frame(composer, frame, 0.5, 32, 18);
    EXPECT_NEAR(half.at(16, 9)[0], 128, 4);
    EXPECT_EQ(composer.drawn_layers, 1u);
    (void)render_output_frame(composer, frame, 0.5, 32, 18);
    // The same time gives the same fade level, so the kept layer is used again and the count
    // stays; at 1.0 the level differs and a second layer is drawn.
    EXPECT_EQ(composer.drawn_layers, 1u);
    const Picture full = render_output_frame(composer, frame, 1.0, 32, 18);
    EXPECT_EQ(full.at(16, 9)[0], 255);
    EXPECT_EQ(composer.drawn_layers, 2u);
    // Outside every mark's span the result has no marks and the layer stays.
    EXPECT_EQ(render_output_frame(composer, frame, 3, 32, 18).at(16, 9)[0], 0);
    EXPECT_TRUE(composer.cache);
    EXPECT_FALSE(overlay_visible(edit.overlays[0], 0));
}

TEST(VideoComposer, still_frames_take_the_edits_size_within_the_longest_side) {
    // 1600 / 1921 * 1081 is about 900.4, which becomes 900.
    EXPECT_EQ(still_frame_size(1921, 1081, {}, 1600), std::pair(1600u, 900u));
    VideoEdit thin;
    thin.crop = Rect{0, 0, 1, 50};
    // A side of 1 is raised to 2, the smallest even size, while odd sides such as 101 and 75 go
    // down to 100 and 74.
    EXPECT_EQ(still_frame_size(100, 100, thin, 1600), std::pair(2u, 50u));
    VideoEdit sized;
    sized.resize = Size{101, 75};
    EXPECT_EQ(still_frame_size(1920, 1080, sized, 1600), std::pair(100u, 74u));
}

TEST(VideoComposer, faded_marks_scale_every_alpha_but_hiding_marks) {
    MarkKind::Rect rect;
    rect.color = Color{10, 20, 30, 200};
    rect.fill = Color{1, 2, 3, 100};
    const auto out = std::get<MarkKind::Rect>(faded(MarkKind(rect), 0.5f).shape);
    EXPECT_EQ(out.color.a, 100);
    EXPECT_EQ(out.fill->a, 50);
    EXPECT_EQ(std::get<MarkKind::Spotlight>(faded(MarkKind(MarkKind::Spotlight{0, 0, 1, 1, 55}), 2).shape).dim, 55);
}

TEST(MarkSprite, covers_the_mark_with_its_margin_inside_the_frame) {
    MarkKind::Rect rect;
    rect.x = 100, rect.y = 100, rect.width = 200, rect.height = 100, rect.stroke = 4;
    const Rect place = sprite_placement(MarkKind(rect), 1920, 1080);
    // The margin is 40 on each side: 100 - 40 = 60, 200 + 80 = 280 and 100 + 80 = 180. At scale
    // 0.5 the sprite is then 140 by 90.
    EXPECT_FLOAT_EQ(place.x, 60);
    EXPECT_FLOAT_EQ(place.width, 280);
    EXPECT_FLOAT_EQ(place.height, 180);
    auto sprite = mark_sprite(MarkKind(rect), 1920, 1080, 0.5f);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->image.width, 140u);
    EXPECT_EQ(sprite->image.height, 90u);
    // With the mark at 10 the margin would begin at -30, so it is cut at the frame's edge.
    rect.x = rect.y = 10;
    EXPECT_FLOAT_EQ(sprite_placement(MarkKind(rect), 1920, 1080).x, 0);
    EXPECT_FLOAT_EQ(sprite_placement(MarkKind(MarkKind::Spotlight{5, 5, 10, 10, 55}), 640, 360).width, 640);
}

}  // namespace
}  // namespace studio
