#pragma once

// A web link to selected lines of a file on its repository's host, at the
// commit checked out now.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace code_intel {

struct SelectedLines {
    std::uint32_t first = 1;
    std::uint32_t last = 1;
    friend bool operator==(const SelectedLines&, const SelectedLines&) = default;
};

// The lines (counted from 1) a selection of bytes [begin, end) takes in; a
// selection ending at the very start of a line leaves that line out. None
// when the selected text is only white space.
std::optional<SelectedLines> selected_lines(std::string_view text, std::size_t begin, std::size_t end);

// Space, "#", "%" and "?" escaped; every other character kept.
std::string url_path_escape(std::string_view text);

// "L3", or "L3-L5" ("L3-5" on GitLab hosts).
std::string line_anchor(std::string_view host, SelectedLines lines);

// The link for the file (relative to the root, "/" separated), from the
// root's main remote, its place in the repository and the commit of HEAD;
// none when any of them is missing. Runs git: a background job.
std::optional<std::string> line_link(const std::filesystem::path& root, std::string_view relative, SelectedLines lines);

}  // namespace code_intel
