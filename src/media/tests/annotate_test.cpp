/*
 * Burns marks of each kind into a plain grey frame and compares the result with known pixels.
 * burn_marks gives a new frame, frame_rgba turns that into RGBA bytes, and the helpers read those
 * either as a text picture, for small frames, or pixel by pixel, for large ones. Nothing is shared
 * between the tests. The expected pictures fix disc radius, step and digit shapes exactly, so a
 * change to the drawing code shows up here as a changed character or count.
 */
#include "media/annotate.h"

#include <gtest/gtest.h>

#include <string>

namespace media::annotate {
namespace {

// All four channels get the same 0x40, alpha too, so the frame reads alike in BGRA and RGBA and
// can't match a mark's colour.
SurfaceFrame grey(std::uint32_t w, std::uint32_t h) {
    return bgra_image(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x40));
}

// One character a pixel: "." untouched, "r" mark red, "w" label white.
std::string picture_text(const SurfaceFrame& f) {
    const RgbaBuffer rgba = frame_rgba(f);
    std::string out;
    for (std::uint32_t y = 0; y < rgba.height; ++y) {
        for (std::uint32_t x = 0; x < rgba.width; ++x) {
            const std::uint8_t* p = rgba.pixels.data() + (std::size_t(y) * rgba.width + x) * 4;
            const std::array<std::uint8_t, 4> px{p[0], p[1], p[2], p[3]};
            // Only an exact match in all four channels counts; a blended edge pixel would read as
            // untouched.
            out += px == mark_red ? 'r' : px == label_white ? 'w' : '.';
        }
        out += '\n';
    }
    return out;
}

std::size_t count(const std::string& text, char c) { return std::size_t(std::count(text.begin(), text.end(), c)); }

// x and y must lie within the picture, as nothing checks them here. Each call converts the whole
// frame again.
bool red_at(const SurfaceFrame& f, int x, int y) {
    const RgbaBuffer rgba = frame_rgba(f);
    const std::uint8_t* p = rgba.pixels.data() + (std::size_t(y) * rgba.width + std::size_t(x)) * 4;
    return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]} == mark_red;
}

TEST(BurnMarks, no_marks_copy_the_pixels_into_a_new_picture) {
    const SurfaceFrame in = grey(5, 4);
    const SurfaceFrame out = burn_marks(in, {});
    EXPECT_NE(out.id(), in.id());
    EXPECT_EQ(picture_text(out), picture_text(in));
    EXPECT_EQ(count(picture_text(out), '.'), 20u);
}

TEST(BurnMarks, a_click_box_is_one_dot_of_the_line_radius) {
    // Both corners are the same point. A disc of radius 1 covers the centre and its four
    // neighbours; the diagonal ones are 1.41 away and stay untouched.
    const std::vector<LiveMark> marks{mark::Box{{5, 5}, {5, 5}}};
    EXPECT_EQ(picture_text(burn_marks(grey(11, 11), marks)),
              "...........\n"
              "...........\n"
              "...........\n"
              "...........\n"
              ".....r.....\n"
              "....rrr....\n"
              ".....r.....\n"
              "...........\n"
              "...........\n"
              "...........\n"
              "...........\n");
}

TEST(BurnMarks, a_box_is_an_outline_whatever_way_it_was_dragged) {
    const std::vector<LiveMark> down{mark::Box{{2, 2}, {8, 6}}};
    const std::vector<LiveMark> up{mark::Box{{8, 6}, {2, 2}}};
    // Stepping by two thirds from x = 2 to x = 8 meets whole pixels at 2, 4, 6 and 8, which are
    // the single r's in the rows above and below each horizontal line.
    const std::string text = picture_text(burn_marks(grey(12, 10), down));
    EXPECT_EQ(text, picture_text(burn_marks(grey(12, 10), up)));
    // Discs of radius 1 every two thirds of a pixel: the rows beside a line
    // are touched only where a disc sits on a whole pixel.
    EXPECT_EQ(text,
              "............\n"
              "..r.r.r.r...\n"
              ".rrrrrrrrr..\n"
              "..r.r.r.r...\n"
              ".rrr...rrr..\n"
              "..r.r.r.r...\n"
              ".rrrrrrrrr..\n"
              "..r.r.r.r...\n"
              "............\n"
              "............\n");
}

TEST(BurnMarks, an_arrow_has_a_shaft_and_two_open_head_strokes) {
    const std::vector<LiveMark> marks{mark::Arrow{{100, 100}, {200, 100}}};
    const SurfaceFrame out = burn_marks(grey(600, 600), marks);
    // Column 150 is halfway along the shaft and 50 pixels from the tip, so the head strokes don't
    // add to the thickness seen here.
    for (int y : {99, 100, 101}) EXPECT_TRUE(red_at(out, 150, y)) << y;
    for (int y : {98, 102}) EXPECT_FALSE(red_at(out, 150, y)) << y;
    // Nine pixels back from the tip and five to each side: one point for each head stroke.
    EXPECT_TRUE(red_at(out, 191, 105));
    EXPECT_TRUE(red_at(out, 191, 95));
    EXPECT_FALSE(red_at(out, 150, 105));
}

TEST(BurnMarks, a_pin_is_a_red_disc_under_its_white_number) {
    const std::vector<LiveMark> marks{mark::NumberedPin{{50, 50}, 1}};
    const SurfaceFrame out = burn_marks(grey(600, 600), marks);
    const std::string text = picture_text(out);
    // 197 is the number of whole pixels within a radius of 8. Red and white add up to it only if
    // the label lies wholly inside the disc.
    EXPECT_EQ(count(text, 'r') + count(text, 'w'), 197u);
    EXPECT_EQ(count(text, 'w'), 32u);
    const RgbaBuffer rgba = frame_rgba(out);
    auto white = [&](int x, int y) {
        const std::uint8_t* p = rgba.pixels.data() + (std::size_t(y) * 600 + std::size_t(x)) * 4;
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]} == label_white;
    };
    // The digit is made of eight cells of 2 x 2 pixels, listed by their top left corners. They
    // make up all 32 white pixels counted above, so there is no white elsewhere.
    for (auto [x, y] : {std::pair{49, 45}, {47, 47}, {49, 47}, {49, 49}, {49, 51}, {47, 53}, {49, 53}, {51, 53}})
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) EXPECT_TRUE(white(x + dx, y + dy)) << x << "," << y;
}

TEST(BurnMarks, pin_twelve_on_a_tiny_picture_is_cut_at_its_edges) {
    // Two digits of three cells and a gap of one make 14 pixels, so centred on x = 8 the label
    // starts at 1. In the last row its foot at x = 1 is white though the disc begins only at x = 2
    // there: the label isn't clipped to the disc.
    const std::vector<LiveMark> marks{mark::NumberedPin{{8, 5}, 12}};
    // The label starts at (1, 0) in cells of 2 pixels; the disc reaches the
    // left edge and is cut at the top and bottom.
    EXPECT_EQ(picture_text(burn_marks(grey(16, 10), marks)),
              "..rwwrrrrwwwwww.\n"
              "..rwwrrrrwwwwww.\n"
              ".wwwwrrrrrrrrwwr\n"
              ".wwwwrrrrrrrrwwr\n"
              ".rrwwrrrrwwwwwwr\n"
              "rrrwwrrrrwwwwwwr\n"
              ".rrwwrrrrwwrrrrr\n"
              ".rrwwrrrrwwrrrrr\n"
              ".wwwwwwrrwwwwwwr\n"
              ".wwwwwwrrwwwwww.\n");
}

TEST(BurnMarks, freehand_joins_its_points_and_a_single_point_burns_nothing) {
    // One point has no segment to draw, unlike a box without extent, which leaves a dot.
    const std::vector<LiveMark> one{mark::Freehand{{{3, 3}}}};
    EXPECT_EQ(count(picture_text(burn_marks(grey(8, 8), one)), 'r'), 0u);
    const std::vector<LiveMark> stroke{mark::Freehand{{{1, 1}, {6, 1}, {6, 6}}}};
    const SurfaceFrame out = burn_marks(grey(8, 8), stroke);
    EXPECT_TRUE(red_at(out, 3, 1));
    EXPECT_TRUE(red_at(out, 6, 4));
    // This pixel would be red if the stroke were closed with a line from its last point back to
    // its first.
    EXPECT_FALSE(red_at(out, 3, 4));
}

TEST(BurnMarks, sizes_follow_the_picture_up_to_a_limit) {
    // A line's discs of radius s / 2 lie off whole pixels, so a column
    // between them is a little thinner than 2s.
    auto thickness = [](std::uint32_t w, std::uint32_t h) {
        const std::vector<LiveMark> marks{mark::Arrow{{10, float(h) / 2}, {float(w) - 10, float(h) / 2}}};
        const RgbaBuffer rgba = frame_rgba(burn_marks(grey(w, h), marks));
        int n = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* p = rgba.pixels.data() + (std::size_t(y) * w + w / 4) * 4;
            n += std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]} == mark_red;
        }
        return n;
    };
    // Column 125 is 172.5 steps of two thirds from the start at 10, so it falls between two discs
    // and the rows beside the line are just out of reach.
    EXPECT_EQ(thickness(500, 400), 1);
    // The size follows the longer side: this picture is only 40 high, yet its line is thicker than
    // in the 500 x 400 one.
    EXPECT_EQ(thickness(2400, 40), 7);
    EXPECT_EQ(thickness(5000, 40), thickness(2400, 40));
}

}  // namespace
}  // namespace media::annotate
