#pragma once

#include <string_view>

namespace files {

// Whether `pattern` matches `text` in the ignore-file pattern language:
// `?`, `*` and character classes (`[a-z]`, `[!x]`, `[^x]`, `[[:alpha:]]`)
// never match "/" when `slashes` is Slashes::Separate; `**` between slashes
// (or at either end) matches any number of folders; a backslash makes the
// next byte literal. Matching is byte for byte and case-sensitive.
enum class Slashes { Separate, Ordinary };
bool glob_matches(std::string_view pattern, std::string_view text, Slashes slashes);

// The length of the leading part of `pattern` that holds no special byte.
std::size_t glob_literal_prefix(std::string_view pattern);

}  // namespace files
