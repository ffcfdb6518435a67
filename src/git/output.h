#pragma once

// Readers shared by the parsers of git's output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git {

// The non-empty pieces between NUL bytes.
std::vector<std::string> split_nul(std::string_view text);
// Every piece between NUL bytes, the last one too, empty ones kept.
std::vector<std::string_view> split_nul_all(std::string_view text);
std::string join_nul(const std::vector<std::string>& pieces);
// Unicode white space removed at both ends.
std::string trimmed(std::string_view text);
// A decimal number with at most one leading "+"; nothing on any other
// character, an empty number or an overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);
// A decimal number with one optional sign; 0 on anything else.
std::int64_t parse_i64_or_zero(std::string_view text);
// Lines split at "\n", a "\r" before it removed, a last line without "\n"
// counted, nothing after a final "\n".
std::vector<std::string_view> lines_of(std::string_view text);

}  // namespace git
