#pragma once

// The two time axes of an edited video: seconds of the source, and seconds
// of the result, which plays only the kept parts, each at its speed.

#include <optional>
#include <vector>

#include "studio/video/edit.h"

namespace studio {

// The time of the result at which a source time plays, or none in a cut.
// The video's very end maps to the result's end.
std::optional<double> output_time(const VideoEdit& edit, double length, double source);
// The same, except that a time in a cut counts as the start of the part
// that follows it in the result.
double output_position(const VideoEdit& edit, double length, double source);
// Where part `index` begins in the result.
double part_begins_at(const std::vector<Segment>& parts, std::size_t index);

// Seeks land at most this far before the source's end, where a frame
// still shows.
inline constexpr double seek_end_margin = 0.0005;

}  // namespace studio
