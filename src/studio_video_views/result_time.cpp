/*
 * Turns source times into result times by walking the kept parts in order and adding up each one's
 * length divided by its speed.
 */
#include "studio_video_views/result_time.h"

#include <algorithm>

namespace studio {

double part_begins_at(const std::vector<Segment>& parts, std::size_t index) {
    double before = 0;
    for (std::size_t i = 0; i < std::min(index, parts.size()); ++i)
        before += (parts[i].end - parts[i].start) / parts[i].speed;
    return before;
}

std::optional<double> output_time(const VideoEdit& edit, double length, double source) {
    double before = 0;
    for (const Segment& s : edit.kept_parts(length)) {
        // Parts are half open, so the very end of the video would match none: in a 10 s video
        // whose last part is 6 to 10, source time 10 gets through only here.
        const bool at_end = source >= length && s.end == source;
        if ((s.start <= source && source < s.end) || at_end) return (source - s.start) / s.speed + before;
        before += (s.end - s.start) / s.speed;
    }
    return std::nullopt;
}

double output_position(const VideoEdit& edit, double length, double source) {
    if (const auto t = output_time(edit, length, source)) return *t;
    double before = 0;
    for (const Segment& s : edit.kept_parts(length))
        if (s.start < source) before += (s.end - s.start) / s.speed;
    return before;
}

}  // namespace studio
