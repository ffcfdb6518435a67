#pragma once

// Script places in error texts, mapped back through source maps to the files
// the scripts were built from. Plain functions; the maps are fetched by the
// page itself, so its cookies apply.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser::devtools {

struct MapSegment {
    std::uint32_t generated_column = 0;
    std::uint32_t source = 0;
    std::uint32_t source_line = 0;
    std::uint32_t source_column = 0;
    friend bool operator==(const MapSegment&, const MapSegment&) = default;
};

struct SourceMap {
    // Joined with the map's sourceRoot.
    std::vector<std::string> sources;
    // One list per generated line, sorted by generated column.
    std::vector<std::vector<MapSegment>> lines;
};

struct StackLocation {
    std::string url;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const StackLocation&, const StackLocation&) = default;
};

using SourceMaps = std::map<std::string, SourceMap, std::less<>>;

std::optional<SourceMap> read_source_map(std::string_view text);
std::optional<std::vector<std::vector<MapSegment>>> decode_mappings(std::string_view text);
std::vector<StackLocation> stack_locations(std::string_view text);
std::string map_places(std::string_view text, const SourceMaps& maps,
                       const std::vector<std::filesystem::path>& folders);
// A source path as the workspace would hold it: bundler prefixes, schemes
// and hosts, and leading "./", "../" and "/" removed.
std::string normalize_source_path(std::string_view path);

}  // namespace browser::devtools
