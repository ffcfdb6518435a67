#pragma once

// The Regex tool's engine: a pattern compiled by PCRE2 (look-around,
// back-references, named groups, as JavaScript and PCRE write them) with
// four switches, the matches of a text with their groups, and replacing
// every match by a template. Offsets are bytes of the UTF-8 text.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace utils {

struct UtilityRequest;

struct RegexFlags {
    bool ignore_case = false;
    bool multiline = false;
    bool dot_all = false;
    bool extended = false;
};

struct RegexGroup {
    // The group's name, or its number when it has none.
    std::string label;
    bool took_part = false;
    std::size_t start = 0;
    std::size_t end = 0;
};

struct RegexMatch {
    // Groups 1 to n, also those that took no part.
    std::vector<RegexGroup> groups;
    std::size_t start = 0;
    std::size_t end = 0;
};

inline constexpr std::size_t regex_match_cap = 1000;

struct RegexMatches {
    std::vector<RegexMatch> matches;
    // A match past the cap was found.
    bool truncated = false;
};

// A compiled pattern; moves, never copies.
class CompiledRegex {
public:
    struct Code;
    explicit CompiledRegex(std::shared_ptr<const Code> code);
    const Code& code() const { return *m_code; }
    // Group 0 first, a name or a number for each.
    const std::vector<std::string>& labels() const;

private:
    std::shared_ptr<const Code> m_code;
};

[[nodiscard]] base::Result<CompiledRegex> compile_regex(std::string_view pattern, const RegexFlags& flags);
// At most `regex_match_cap` matches, in text order.
[[nodiscard]] base::Result<RegexMatches> find_regex_matches(const CompiledRegex& regex, std::string_view text);
// Every match replaced: $0, $1, ${1}, $name, ${name} and $$ are expanded.
[[nodiscard]] base::Result<std::string> replace_regex_matches(const CompiledRegex& regex, std::string_view text,
                                                              std::string_view replacement);

// "Matches" (mode 0) or "Matches as JSON" (mode 1) of the pattern in the
// second text.
[[nodiscard]] base::Result<std::string> run_regex(const UtilityRequest& request);

}  // namespace utils
