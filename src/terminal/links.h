#pragma once

// Links in a terminal's output: a file path with an optional line number
// ("src/main.cpp:12:5") or a web address, found around a clicked column.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace terminal {

struct FileLink {
    std::string path;
    std::optional<std::uint32_t> line;
    friend bool operator==(const FileLink&, const FileLink&) = default;
};
struct UrlLink {
    std::string url;
    friend bool operator==(const UrlLink&, const UrlLink&) = default;
};
using Link = std::variant<FileLink, UrlLink>;

// `line_text` holds one character per column; `column` is the clicked one.
std::optional<Link> find_link(std::string_view line_text, std::size_t column);

// The same with the columns the link's word covers, for drawing it.
struct LinkSpan {
    Link link;
    std::size_t first = 0;
    std::size_t last = 0;
};
std::optional<LinkSpan> find_link_span(std::string_view line_text, std::size_t column);

}  // namespace terminal
