#pragma once

// Where the timed marks show in the result and the lanes their strips take
// under the timeline, so that marks showing at once never cover each other.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "studio/video/edit.h"

namespace studio {

struct MarkLane {
    std::size_t lane = 0;
    // Seconds of the result.
    double start = 0;
    double end = 0;
    std::uint32_t id = 0;
    friend bool operator==(const MarkLane&, const MarkLane&) = default;
};

// The span of the result in which the mark shows: from the first kept
// moment of it to the last. None for a mark that lies wholly in cuts.
std::optional<std::pair<double, double>> overlay_span(const Overlay& overlay, const std::vector<Segment>& parts);

// Every mark with a span, in the order of its start, each on the first lane
// that is free by then.
std::vector<MarkLane> mark_lanes(const VideoEdit& edit, double duration);

}  // namespace studio
