#pragma once

// Symbol definitions found by regular expressions, one table of patterns per
// language group, with Unicode classes for \w and \s.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/display_paths.h"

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
// The symbols of the workspace's files named by display paths, in their
// order: at most the first 4,000 paths are looked at, files over 262,144
// bytes or not UTF-8 are skipped. Reads the files each time.
inline constexpr std::size_t files_looked_at = 4'000;
inline constexpr std::uintmax_t file_bytes = 262'144;
std::vector<IndexedSymbol> symbols_of_files(const std::vector<files::WorkspaceRoot>& roots,
                                            const std::vector<std::string>& display_paths);

// The extension rule symbol extraction uses: the text after the last
// component's last "." when that dot is not its first character; upper
// case kept, so that "X.RS" selects nothing.
std::string extension_of(std::string_view path);

}  // namespace symbols
}  // namespace code_intel
