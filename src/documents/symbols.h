#pragma once

// The symbol patterns: for six groups of file extensions an ordered list of
// regular expressions that find declarations line by line where no language
// server answers. Each list is compiled on its first lookup and then shared,
// read-only, by every thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents::symbols {

struct SymbolPattern {
    std::string_view kind;
    // The compiled pattern (the engine's own type, kept opaque here).
    void* regex = nullptr;
};

// The list of an extension (without its dot, compared exactly); the empty
// list for any other.
const std::vector<SymbolPattern>& patterns_for(std::string_view extension);

struct Symbol {
    std::string name;
    std::string kind;
    // From 1.
    std::uint32_t line = 0;
    friend bool operator==(const Symbol&, const Symbol&) = default;
};

// The first row of the list that matches one line (without its ending):
// its kind and the name it captured.
struct LineMatch {
    std::string_view kind;
    std::string name;
    friend bool operator==(const LineMatch&, const LineMatch&) = default;
};
std::optional<LineMatch> match_line(const std::vector<SymbolPattern>& patterns, std::string_view line);

// The declarations of a text in line order: comment lines give none, and
// names that are keywords ("if", "return", "function" ...) are dropped.
std::vector<Symbol> extract(std::string_view text, std::string_view extension);

// The extension of a file name: after its last dot, none when the only dot
// is the first character.
std::string_view extension_of(std::string_view file_name);

}  // namespace documents::symbols
