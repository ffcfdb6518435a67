#pragma once

// Finding line feeds at memory speed: 32 bytes a step with AVX2 where the
// processor has it, eight bytes a step otherwise.

#include <cstddef>
#include <string_view>

namespace editing::large {

struct LineFeedScan {
    std::size_t count = 0;     // line feeds counted, at most the number asked for
    std::size_t position = 0;  // where the last one asked for stands, or the data's size
};

// Counts the line feeds of `data` until the `wanted`th one (1-based); stops
// there and says where it is.
LineFeedScan scan_line_feeds(std::string_view data, std::size_t wanted);

std::size_t count_line_feeds(std::string_view data);

// The loop for processors without AVX2, which tests run on every machine.
LineFeedScan scan_line_feeds_portable(std::string_view data, std::size_t wanted);

// Turns A to Z into a to z, eight bytes a step; other bytes stay.
void ascii_lower_in_place(char* data, std::size_t size);

}  // namespace editing::large
