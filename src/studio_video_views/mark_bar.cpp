#include "studio_video_views/mark_bar.h"

#include <algorithm>
#include <cmath>

namespace studio {

std::optional<std::pair<double, double>> overlay_span(const Overlay& overlay, const std::vector<Segment>& parts) {
    std::optional<double> first, last;
    double at = 0;
    for (const Segment& part : parts) {
        const double from = std::max(overlay.start, part.start), to = std::min(overlay.end, part.end);
        if (to > from) {
            const double a = at + (from - part.start) / part.speed, b = at + (to - part.start) / part.speed;
            // A value that is no number would poison the minimum and maximum.
            if (!std::isnan(a)) first = first ? std::min(*first, a) : a;
            if (!std::isnan(b)) last = last ? std::max(*last, b) : b;
        }
        at += (part.end - part.start) / part.speed;
    }
    if (!first || !last) return std::nullopt;
    return std::pair{*first, *last};
}

std::vector<MarkLane> mark_lanes(const VideoEdit& edit, double duration) {
    const std::vector<Segment> parts = edit.kept_parts(duration);
    std::vector<MarkLane> spans;
    for (const Overlay& overlay : edit.overlays)
        if (const auto span = overlay_span(overlay, parts))
            spans.push_back({.start = span->first, .end = span->second, .id = overlay.id});
    std::stable_sort(spans.begin(), spans.end(),
                     [](const MarkLane& a, const MarkLane& b) { return std::strong_order(a.start, b.start) < 0; });
    std::vector<double> lane_ends;
    for (MarkLane& span : spans) {
        std::size_t lane = 0;
        while (lane < lane_ends.size() && lane_ends[lane] > span.start) ++lane;
        if (lane == lane_ends.size()) lane_ends.push_back(span.end);
        lane_ends[lane] = span.end;
        span.lane = lane;
    }
    return spans;
}

}  // namespace studio
