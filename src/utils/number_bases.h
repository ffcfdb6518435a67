#pragma once

// One integer typed in binary, octal, decimal or hexadecimal, with a sign
// and digit separators, shown in every base with its bit patterns.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace utils {

// At most 2^127 - 1 in magnitude, negative numbers too.
using NumberValue = __int128;

struct NumberRow {
    std::string label;
    std::string value;
    friend bool operator==(const NumberRow&, const NumberRow&) = default;
};

[[nodiscard]] base::Result<NumberValue> parse_number(std::string_view text);
std::vector<NumberRow> number_rows(NumberValue value);
// "1,234,567", "-12".
std::string format_decimal(NumberValue value);
// The separator before every position n characters from the end.
std::string group_digits(std::string_view text, std::size_t n, std::string_view separator);

struct UtilityRequest;
[[nodiscard]] base::Result<std::string> run_number_bases(const UtilityRequest& request);

}  // namespace utils
