#include "browser/source_maps.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"

namespace browser::devtools {

namespace {

constexpr int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<std::uint32_t> place_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool found_in_workspace(const std::string& path, const std::vector<std::filesystem::path>& folders) {
    namespace fs = std::filesystem;
    fs::path p(path);
    for (const auto& part : p)
        if (part == "..") return false;
    std::error_code error;
    if (p.is_absolute()) {
        for (const fs::path& folder : folders) {
            auto f = p.begin();
            bool inside = true;
            for (const auto& part : folder) {
                if (part.empty()) continue;
                if (f == p.end() || *f != part) {
                    inside = false;
                    break;
                }
                ++f;
            }
            if (inside && fs::is_regular_file(p, error)) return true;
        }
        return false;
    }
    for (const fs::path& folder : folders)
        if (fs::is_regular_file(folder / p, error)) return true;
    return false;
}

}  // namespace

namespace {

// Base64 digits by byte; -1 for anything that is not one.
constexpr std::array<std::int8_t, 256> digit_table = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(base64_digit(static_cast<char>(c)));
    return table;
}();

}  // namespace

std::optional<std::vector<std::vector<MapSegment>>> decode_mappings(std::string_view text) {
    std::vector<std::vector<MapSegment>> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1);
    std::int64_t running[3] = {0, 0, 0};
    constexpr std::int64_t top = std::numeric_limits<std::uint32_t>::max();
    const char* at = text.data();
    const char* const text_end = text.data() + text.size();
    while (true) {
        const char* line_end = static_cast<const char*>(std::memchr(at, ';', static_cast<std::size_t>(text_end - at)));
        if (!line_end) line_end = text_end;
        std::vector<MapSegment>& line = lines.emplace_back();
        line.reserve(static_cast<std::size_t>(std::count(at, line_end, ',')) + 1);
        std::int64_t column = 0;
        while (at < line_end) {
            if (*at == ',') {
                ++at;
                continue;
            }
            std::int64_t numbers[4];
            std::size_t count = 0;
            while (at < line_end && *at != ',') {
                std::uint64_t value = 0;
                int shift = 0;
                for (int digits = 0;; ++digits) {
                    // A number cut short by the end of its segment.
                    if (at == line_end || *at == ',') return std::nullopt;
                    int digit = digit_table[static_cast<unsigned char>(*at++)];
                    if (digit < 0 || (digits == 6 && digit >= 32)) return std::nullopt;
                    value |= static_cast<std::uint64_t>(digit & 31) << shift;
                    shift += 5;
                    if (!(digit & 32)) break;
                }
                auto magnitude = static_cast<std::int64_t>(value >> 1);
                if (count < 4) numbers[count] = (value & 1) ? -magnitude : magnitude;
                ++count;
            }
            if (__builtin_add_overflow(column, numbers[0], &column)) return std::nullopt;
            if (count < 4) continue;
            for (int i = 0; i < 3; ++i)
                if (__builtin_add_overflow(running[i], numbers[i + 1], &running[i])) return std::nullopt;
            if (column >= 0 && column <= top && running[0] >= 0 && running[0] <= top && running[1] >= 0 &&
                running[1] <= top && running[2] >= 0 && running[2] <= top)
                line.push_back({static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(running[0]),
                                static_cast<std::uint32_t>(running[1]), static_cast<std::uint32_t>(running[2])});
        }
        auto by_column = [](const MapSegment& a, const MapSegment& b) {
            return a.generated_column < b.generated_column;
        };
        // Built scripts list their segments in order; only a stray line pays for the sort.
        if (!std::is_sorted(line.begin(), line.end(), by_column)) std::stable_sort(line.begin(), line.end(), by_column);
        if (line_end == text_end) break;
        at = line_end + 1;
    }
    return lines;
}

namespace {

// A map can be tens of megabytes, nearly all of it `mappings` and
// `sourcesContent`; building a JSON tree of it costs far more than decoding
// it. This reader checks the whole text is JSON but keeps only where the
// members it needs stand, and hands the small ones to the JSON library.
class MapScanner {
public:
    explicit MapScanner(std::string_view text) : m_text(text) {}

    struct Found {
        std::optional<std::string_view> version;
        std::optional<std::string_view> source_root;
        std::optional<std::string_view> sources;
        std::optional<std::string_view> mappings;
    };

    std::optional<Found> scan() {
        if (m_text.starts_with("\xEF\xBB\xBF")) m_at = 3;
        space();
        if (!take('{')) return std::nullopt;
        Found found;
        space();
        if (!take('}')) {
            while (true) {
                space();
                std::size_t key_start = m_at;
                if (!string()) return std::nullopt;
                std::string_view key = m_text.substr(key_start, m_at - key_start);
                space();
                if (!take(':')) return std::nullopt;
                space();
                std::size_t value_start = m_at;
                if (!value()) return std::nullopt;
                std::string_view raw = m_text.substr(value_start, m_at - value_start);
                // A later duplicate wins, as with the JSON library.
                if (key == "\"version\"")
                    found.version = raw;
                else if (key == "\"sourceRoot\"")
                    found.source_root = raw;
                else if (key == "\"sources\"")
                    found.sources = raw;
                else if (key == "\"mappings\"")
                    found.mappings = raw;
                else if (key.find('\\') != std::string_view::npos) {
                    // An escaped key may still spell one of the four.
                    auto decoded = base::parse_json(key);
                    if (!decoded) return std::nullopt;
                    const std::string& name = decoded->get_ref<const std::string&>();
                    if (name == "version")
                        found.version = raw;
                    else if (name == "sourceRoot")
                        found.source_root = raw;
                    else if (name == "sources")
                        found.sources = raw;
                    else if (name == "mappings")
                        found.mappings = raw;
                }
                space();
                if (take('}')) break;
                if (!take(',')) return std::nullopt;
            }
        }
        space();
        if (m_at != m_text.size()) return std::nullopt;
        return found;
    }

private:
    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    void space() {
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++m_at;
        }
    }
    static bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool string() {
        if (!take('"')) return false;
        std::size_t start = m_at;
        bool plain = true;
        while (true) {
            // The long runs of `mappings` and of sources' text are plain bytes.
            while (m_at < m_text.size()) {
                auto c = static_cast<unsigned char>(m_text[m_at]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c >= 0x80) plain = false;
                ++m_at;
            }
            if (m_at >= m_text.size()) return false;
            char c = m_text[m_at];
            if (c == '"') break;
            if (c != '\\') return false;
            if (m_at + 1 >= m_text.size()) return false;
            char e = m_text[m_at + 1];
            if (e == 'u') {
                if (m_at + 6 > m_text.size()) return false;
                for (std::size_t k = 2; k < 6; ++k)
                    if (!hex(m_text[m_at + k])) return false;
                // Surrogates must pair; the library decides that.
                plain = false;
                m_at += 6;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                m_at += 2;
            } else {
                return false;
            }
        }
        std::string_view inside = m_text.substr(start, m_at - start);
        ++m_at;
        if (plain) return true;
        if (!base::is_valid_utf8(inside)) return false;
        if (inside.find("\\u") == std::string_view::npos) return true;
        return base::parse_json(m_text.substr(start - 1, m_at - start + 1)).has_value();
    }

    bool number() {
        take('-');
        auto digit = [&] { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; };
        if (take('0')) {
        } else if (digit()) {
            while (digit()) ++m_at;
        } else {
            return false;
        }
        if (take('.')) {
            if (!digit()) return false;
            while (digit()) ++m_at;
        }
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digit()) return false;
            while (digit()) ++m_at;
        }
        return true;
    }

    bool word(std::string_view w) {
        if (m_text.substr(m_at, w.size()) != w) return false;
        m_at += w.size();
        return true;
    }

    // One whole value, however deep, without recursion.
    bool value() {
        std::vector<char> open;
        while (true) {
            space();
            if (m_at >= m_text.size()) return false;
            char c = m_text[m_at];
            bool opened = false;
            if (c == '{' || c == '[') {
                ++m_at;
                open.push_back(c);
                // As deep as the JSON library reads, the map itself counting one.
                if (open.size() + 1 > max_depth) return false;
                space();
                if (take(c == '{' ? '}' : ']')) {
                    open.pop_back();
                } else {
                    opened = true;
                    if (c == '{') {
                        if (!string()) return false;
                        space();
                        if (!take(':')) return false;
                    }
                }
            } else if (c == '"') {
                if (!string()) return false;
            } else if (c == 't') {
                if (!word("true")) return false;
            } else if (c == 'f') {
                if (!word("false")) return false;
            } else if (c == 'n') {
                if (!word("null")) return false;
            } else if (!number()) {
                return false;
            }
            if (opened) continue;
            // After a value: close what ended, or go on to the next member.
            while (true) {
                if (open.empty()) return true;
                space();
                char close = open.back() == '{' ? '}' : ']';
                if (take(close)) {
                    open.pop_back();
                    continue;
                }
                if (!take(',')) return false;
                if (open.back() == '{') {
                    space();
                    if (!string()) return false;
                    space();
                    if (!take(':')) return false;
                }
                break;
            }
        }
    }

    static constexpr std::size_t max_depth = 128;
    std::string_view m_text;
    std::size_t m_at = 0;
};

std::optional<std::string> json_text(std::string_view raw) {
    if (!raw.starts_with('"')) return std::nullopt;
    std::string_view inside = raw.substr(1, raw.size() - 2);
    if (inside.find('\\') == std::string_view::npos) return std::string(inside);
    auto decoded = base::parse_json(raw);
    if (!decoded || !decoded->is_string()) return std::nullopt;
    return decoded->get<std::string>();
}

}  // namespace

std::optional<SourceMap> read_source_map(std::string_view text) {
    auto found = MapScanner(text).scan();
    if (!found) return std::nullopt;
    if (found->version != "3") return std::nullopt;
    std::string root;
    if (found->source_root) root = json_text(*found->source_root).value_or("");
    if (!found->sources || !found->sources->starts_with('[') || !found->mappings || !found->mappings->starts_with('"'))
        return std::nullopt;
    auto sources = base::parse_json(*found->sources);
    if (!sources || !sources->is_array()) return std::nullopt;
    SourceMap map;
    bool rooted = !root.empty();
    while (root.ends_with('/')) root.pop_back();
    map.sources.reserve(sources->size());
    for (const base::Json& source : *sources) {
        std::string entry = source.is_string() ? source.get<std::string>() : std::string();
        bool keep = !rooted || entry.find("://") != std::string::npos || entry.starts_with('/');
        map.sources.push_back(keep ? entry : fmt::format("{}/{}", root, entry));
    }
    std::string_view raw = *found->mappings;
    std::optional<std::vector<std::vector<MapSegment>>> lines;
    if (raw.substr(1, raw.size() - 2).find('\\') == std::string_view::npos) {
        lines = decode_mappings(raw.substr(1, raw.size() - 2));
    } else {
        auto decoded = json_text(raw);
        if (!decoded) return std::nullopt;
        lines = decode_mappings(*decoded);
    }
    if (!lines) return std::nullopt;
    map.lines = std::move(*lines);
    return map;
}

namespace {

struct FoundPlace {
    StackLocation place;
    std::size_t at = 0;
    std::size_t length = 0;
};

// The places with where each stands in the text, so that one pass can
// rewrite them all.
std::vector<FoundPlace> find_places(std::string_view text) {
    std::vector<FoundPlace> found;
    auto consider = [&](std::size_t at, std::string_view piece) {
        if (piece.size() < 7 ||
            !(piece.starts_with("http://") || piece.starts_with("https://") || piece.starts_with("file://")))
            return;
        auto last = piece.rfind(':');
        if (last == std::string_view::npos || last == 0) return;
        auto middle = piece.rfind(':', last - 1);
        if (middle == std::string_view::npos) return;
        auto line = place_number(piece.substr(middle + 1, last - middle - 1));
        auto column = place_number(piece.substr(last + 1));
        if (!line || !column) return;
        found.push_back({{std::string(piece.substr(0, middle)), *line, *column}, at, piece.size()});
    };
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        base::Utf8Char c = base::decode_utf8(text, at);
        std::size_t length = std::max<std::size_t>(c.length, 1);
        if (is_white_space(c.code_point) || c.code_point == '(' || c.code_point == ')') {
            consider(start, text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    consider(start, text.substr(start));
    return found;
}

}  // namespace

std::vector<StackLocation> stack_locations(std::string_view text) {
    std::vector<StackLocation> places;
    for (FoundPlace& found : find_places(text)) places.push_back(std::move(found.place));
    return places;
}

std::string normalize_source_path(std::string_view path) {
    std::string_view p = path;
    if (p.starts_with("webpack://")) {
        p.remove_prefix(10);
        if (auto slash = p.find('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
    } else if (p.starts_with("/@fs")) {
        return std::string(p.substr(4));
    } else if (auto scheme = p.find("://"); scheme != std::string_view::npos) {
        p.remove_prefix(scheme + 3);
        if (auto slash = p.find('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
    }
    while (p.starts_with("./")) p.remove_prefix(2);
    while (p.starts_with("../")) p.remove_prefix(3);
    while (p.starts_with('/')) p.remove_prefix(1);
    return std::string(p);
}

std::string map_places(std::string_view text, const SourceMaps& maps,
                       const std::vector<std::filesystem::path>& folders) {
    std::string working;
    working.reserve(text.size());
    std::size_t copied = 0;
    std::map<std::string, bool, std::less<>> in_workspace;
    for (const FoundPlace& found : find_places(text)) {
        const StackLocation& place = found.place;
        auto map = maps.find(place.url);
        if (map == maps.end()) continue;
        if (place.line < 1 || place.line > map->second.lines.size()) continue;
        const auto& line = map->second.lines[place.line - 1];
        if (line.empty()) continue;
        std::uint32_t c = place.column == 0 ? 0 : place.column - 1;
        auto after = std::upper_bound(line.begin(), line.end(), c,
                                      [](std::uint32_t col, const MapSegment& s) { return col < s.generated_column; });
        if (after == line.begin()) continue;
        const MapSegment& segment = *(after - 1);
        if (segment.source >= map->second.sources.size()) continue;
        std::string path = normalize_source_path(map->second.sources[segment.source]);
        auto known = in_workspace.find(path);
        if (known == in_workspace.end()) known = in_workspace.emplace(path, found_in_workspace(path, folders)).first;
        auto plus_one = [](std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; };
        working.append(text.substr(copied, found.at - copied));
        working += fmt::format("{}:{}:{}{}", path, plus_one(segment.source_line), plus_one(segment.source_column),
                               known->second ? "" : " (not in the workspace)");
        copied = found.at + found.length;
    }
    working.append(text.substr(copied));
    return working;
}

}  // namespace browser::devtools
