#pragma once

// Reads a PNG file's chunk names, to check what an encoder wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace media::testing {

inline std::vector<std::string> png_chunks(const std::vector<std::uint8_t>& png) {
    std::vector<std::string> names;
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length = std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 |
                                     std::uint32_t(png[at + 2]) << 8 | std::uint32_t(png[at + 3]);
        names.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        at += 12 + length;
    }
    return names;
}

}  // namespace media::testing
