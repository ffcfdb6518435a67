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

// The decoded `mappings`: the text is kept with a mark every few segments
// of each line, so a lookup decodes a handful of segments instead of a
// million being unpacked and stored when a map is read.
class MappingIndex {
public:
    // Fails on a broken Base64 VLQ anywhere in the text.
    static std::optional<MappingIndex> build(std::string text);

    std::size_t line_count() const { return m_line_marks.empty() ? 0 : m_line_marks.size() - 1; }
    // The last segment of generated line `line` (from 0) at or before `column`.
    std::optional<MapSegment> segment_at(std::uint32_t line, std::uint32_t column) const;
    // Every segment of a line, sorted by generated column.
    std::vector<MapSegment> line(std::uint32_t line) const;

    // A usable segment and where the text goes on after it: decoding
    // resumes there with the segment's values as the running state.
    struct Mark {
        std::size_t offset = 0;
        MapSegment segment;
    };

private:
    std::string m_text;
    std::vector<Mark> m_marks;
    // Per line, its first mark; one more entry ends the last line.
    std::vector<std::uint32_t> m_line_marks;
    // The few lines whose segments were out of order, decoded and sorted.
    std::map<std::uint32_t, std::vector<MapSegment>> m_sorted_lines;
};

struct SourceMap {
    // Joined with the map's sourceRoot.
    std::vector<std::string> sources;
    MappingIndex mappings;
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
