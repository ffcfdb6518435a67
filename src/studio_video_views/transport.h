#pragma once

// The texts of the transport bar.

#include <cstddef>
#include <string>
#include <vector>

namespace studio {

// "1:15.500": whole minutes and the seconds with three decimals.
std::string result_time_text(double seconds);
// "Δ 1500 ms · 45 frames", whichever mark comes first.
std::string mark_distance_text(double a, double b, double frame_rate);
// The source frame on screen at the playhead, counted from 1.
std::size_t frame_number(const std::vector<double>& frame_times, double playhead);

}  // namespace studio
