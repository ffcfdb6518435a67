#pragma once

// Symbol definitions found by regular expressions, one table of patterns per
// language group, with Unicode classes for \w and \s.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace code_intel {

struct IndexedSymbol {
    std::string name;
    // The pattern that found it ("fn", "class" ...).
    std::string kind;
    // Relative to the root, "/" separated; shared by a file's symbols.
    std::shared_ptr<const std::string> path;
    // Counted from 1.
    std::uint32_t line = 0;
};

namespace symbols {

// Whether the extension (lower case, as the file names it) selects patterns.
bool has_patterns(std::string_view extension);
// The symbols of a text in line order; none for an extension without
// patterns. Safe on many threads at once.
std::vector<IndexedSymbol> extract(std::shared_ptr<const std::string> path, std::string_view extension,
                                   std::string_view text);
// The extension rule symbol extraction uses: the text after the last
// component's last "." when that dot is not its first character; upper
// case kept, so that "X.RS" selects nothing.
std::string extension_of(std::string_view path);

}  // namespace symbols
}  // namespace code_intel
