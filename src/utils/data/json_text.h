#pragma once

// JSON text read into the value model and written back. The reader names
// its faults the way the tools have always shown them ("expected `,` or
// `]`", "trailing characters") and points at the character where it met
// them; the writers lay numbers out in their shortest form that reads back
// the same (1.0, 1e16, 1.5e-7).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace utils {

// Lists and objects may nest this deep; one more level is refused.
inline constexpr int json_depth_limit = 127;

// A fault of the reader: its message without a position, and the line and
// column (both from 1, the column in characters) of the character it met.
struct JsonFault {
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// One JSON value with white space around it and nothing else. Integers
// without a sign are unsigned, negative ones signed; an integer too large
// for 64 bits and every number with a fraction or an exponent is a double.
// A key written twice keeps its first place and its last value. The fault
// keeps its parts apart for a caller that shows the place on its own.
[[nodiscard]] std::expected<base::Json, JsonFault> read_json_placed(std::string_view text);

// The same, its fault one sentence: "Not valid JSON at line 1, column 3:
// invalid number."
[[nodiscard]] base::Result<base::Json> read_json(std::string_view text);

// The shortest text that reads back to the same double: plain decimal from
// 0.00001 up to below 1e16 in magnitude, whole numbers with ".0", otherwise
// digits, "e" and the exponent ("1e16", "1.5e-7"). Not finite: "null".
[[nodiscard]] std::string double_text(double value);

// Reads a decimal floating-point text whole ("1.5", "-2e3", ".5"); too
// large gives an infinity, too small zero, as a reader of floats does.
[[nodiscard]] std::optional<double> read_double(std::string_view text);

// `indent` is repeated once per level ("  ", "    " or "\t").
[[nodiscard]] std::string write_json_indented(const base::Json& value, std::string_view indent);
[[nodiscard]] std::string write_json_compact(const base::Json& value);

// Puts a member into an object read or built in order: a new key goes last,
// a known one keeps its place and takes the value.
void set_member(base::Json& object, std::string key, base::Json value);

}  // namespace utils
