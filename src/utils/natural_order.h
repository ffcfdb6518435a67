#pragma once

// The two orders the text tools sort lines in: "A to Z", natural order in
// which letters compare without regard to case and runs of ASCII digits as
// whole numbers of any length, and "By length", by characters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

enum class LineOrder : std::uint8_t { AToZ, ByLength, Keep };

struct NaturalRun {
    bool digits = false;
    std::string text;
    friend bool operator==(const NaturalRun&, const NaturalRun&) = default;
};

std::vector<NaturalRun> natural_runs(std::string_view text);
// Negative, zero or positive; zero only for byte-equal texts.
int natural_cmp(std::string_view a, std::string_view b);
inline bool natural_less(std::string_view a, std::string_view b) { return natural_cmp(a, b) < 0; }

// Stable and ascending; `Keep` leaves the lines as they are.
void order_lines(std::vector<std::string>& lines, LineOrder order);

}  // namespace utils
