#pragma once

// The timeline's geometry, worked out apart from its drawing: the bands of
// the track, the ruler's step and labels, the filmstrip's tiles, the rows
// of the timed marks, and which part edge a press lands on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "studio/video/edit.h"

namespace studio {

inline constexpr float ruler_height = 18;
inline constexpr float strip_top = 18;
inline constexpr float strip_height = 56;
inline constexpr float mark_rows_top = 78;
inline constexpr float mark_row_height = 18;
inline constexpr float mark_rows_visible = 54;
inline constexpr float track_height = 138;
// A press this many pixels from a part's edge takes the edge.
inline constexpr float edge_tolerance = 6;
inline constexpr std::size_t most_tiles = 64;
inline constexpr std::size_t most_ticks = 400;

// A timed mark on its row, spanning the hull of where it shows in the
// kept parts, in time of the result.
struct MarkRow {
    std::size_t row = 0;
    double start = 0;
    double end = 0;
    std::uint32_t id = 0;
};
// Sorted by start; each mark takes the first row free by its start. Marks
// that show in no kept part have no row.
std::vector<MarkRow> mark_rows(const VideoEdit& edit, double length);

struct RulerTick {
    double time = 0;
    float x = 0;
    std::string label;
};
// The first step that puts ticks at least 64 pixels apart.
double ruler_step(double pixels_per_second);
// "0.25" below a step of a second, else "1:05" or "1:05.250".
std::string ruler_label(double time, double step);
std::vector<RulerTick> ruler_ticks(double result_length, float width);

// The filmstrip's tile width for a picture of this aspect (width over
// height), or for 16:9 before the video is open.
float tile_width(std::optional<double> aspect);
// The result times the tiles stand for.
std::vector<double> tile_times(float tile, float width, double result_length);

// x of a time of the result on a track `width` wide.
inline float timeline_x(double time, double result_length, float width) {
    return static_cast<float>(time / std::max(result_length, 0.000001) * width);
}

// The part edge within `tolerance` seconds of the result time `at`, as the
// press in the filmstrip takes it: (part, end edge).
std::optional<std::pair<std::size_t, bool>> part_edge_at(const std::vector<Segment>& parts, double at,
                                                         double tolerance);
// The part whose span in the result holds `at`.
std::optional<std::size_t> part_at(const std::vector<Segment>& parts, double at);

// The bar's words: a text mark's first line, else the kind's name.
std::string mark_bar_label(const MarkKind& kind);

// How a mark's bar is painted over the timeline's `background`: its fill
// (the mark's colour, see-through unless selected), an edge that stands out
// from the background even when the mark's colour does not (white on the
// light theme, black on the dark one), and words black or white, whichever
// reads better on the fill as it shows.
struct MarkBarLook {
    QColor fill;
    QColor edge;
    QColor label;
};
MarkBarLook mark_bar_look(QColor mark, QColor background, bool selected);

}  // namespace studio
