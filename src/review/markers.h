#pragma once

// The small text formats around agents' replies: the walkthrough and
// explanation between their marker comments, their titles and summaries,
// the stored form of a walkthrough, the "quillmarch-file:" link target and
// code references in backticks turned into links.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace review {

inline constexpr std::string_view walkthrough_open = "<!-- quillmarch-walkthrough -->";
inline constexpr std::string_view walkthrough_close = "<!-- /quillmarch-walkthrough -->";
inline constexpr std::string_view explanation_open = "<!-- quillmarch-explanation -->";
inline constexpr std::string_view explanation_close = "<!-- /quillmarch-explanation -->";
inline constexpr std::string_view file_link_prefix = "quillmarch-file:";

// After the last opening marker, found anywhere, up to the next closing one.
std::optional<std::string> extract_walkthrough(std::string_view reply);
// Between the last line that is the opening marker and the next closing line.
std::optional<std::string> extract_explanation(std::string_view reply);
std::string walkthrough_headline(std::string_view walkthrough);
std::string explanation_title(std::string_view text);
std::string in_short_summary(std::string_view text);

struct Walkthrough {
    std::string markdown = {};
    static std::string to_json(std::string_view markdown);
    // None on any reading error and when the markdown is blank.
    static std::optional<std::string> from_json(std::string_view json);
};

std::string file_link(std::string_view path, std::optional<std::uint64_t> line);
std::optional<std::pair<std::string, std::optional<std::uint64_t>>> parse_file_link(std::string_view target);

struct CodeRef {
    std::string path = {};
    std::optional<std::uint64_t> first_line = {};
    std::optional<std::uint64_t> last_line = {};
    friend bool operator==(const CodeRef&, const CodeRef&) = default;
};
std::optional<CodeRef> parse_code_ref(std::string_view span);

// Code spans naming a changed file link to it in the program; others link to
// the file on the host at the head commit when a base address is known.
std::string link_code_refs(std::string_view markdown, const std::vector<std::string>& changed_paths,
                           std::optional<std::string_view> base_url, std::string_view head_commit);

bool is_repo_path(std::string_view path);
bool is_marker_line(std::string_view line, std::string_view marker);
std::string strip_white_space(std::string_view text);
std::vector<std::string> trimmed_lines(std::string_view text);

}  // namespace review
