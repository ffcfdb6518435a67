#pragma once

// What a chat shows of a tool call's result: the output text cut to limits
// that depend on the kind of tool, a command's terminal output kept as a
// bounded tail with its exit code, the pictures saved as files and the file
// diffs. However much a tool prints, a chat stays light.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli_sessions/file_diff.h"
#include "agent/protocol/tool_call.h"

namespace agent {

// The fields of a chat's tool-call entry that its content and metadata set.
struct ToolOutput {
    // The agent's tool call id.
    std::string id;
    // The kind as saved: "read", "edit", "delete", "move", "search",
    // "execute", "think", "fetch" or "other".
    std::string kind = "other";
    std::string output;
    // The raw terminal output received so far, at most
    // `terminal_keep_limit` bytes after each append.
    std::string terminal_text;
    // Lines cut from the front of `terminal_text` since it was last emptied.
    std::uint64_t dropped_lines = 0;
    std::optional<std::int32_t> exit_code;
    std::vector<std::string> images;
    std::vector<FileDiff> diffs;
    friend bool operator==(const ToolOutput&, const ToolOutput&) = default;
};

inline constexpr std::size_t terminal_keep_limit = 128000;
inline constexpr std::size_t terminal_keep_after_cut = 64000;
inline constexpr std::size_t saved_pictures_per_call = 8;

// Where the pictures of tool calls are saved: "captures" in the data folder.
std::filesystem::path tool_captures_folder();

// Sets `output` from the content (an empty content leaves terminal output
// alone), then saves the pictures and rebuilds the diffs.
void apply_tool_content(ToolOutput& entry, const std::vector<acp::ToolCallContent>& content,
                        const std::filesystem::path& captures);
// Terminal output and exit code from a call's "_meta"; values of the wrong
// shape are passed over.
void apply_tool_meta(ToolOutput& entry, const acp::Meta& meta);
void append_terminal_output(ToolOutput& entry, std::string_view data);
// The first pictures of the content as files under `captures` (a file
// already there is kept, so a call seen again keeps its pictures), and the
// diffs of the content.
void save_tool_images(ToolOutput& entry, const std::vector<acp::ToolCallContent>& content,
                      const std::filesystem::path& captures);

// Without escape sequences, and each line as its last carriage return left it.
std::string strip_terminal_codes(std::string_view text);
// The last lines of a terminal text, a few first lines when nothing was
// dropped before, and a marker counting the lines left out.
std::string tail_terminal_text(std::string_view text, std::uint64_t dropped);
// At most `max_lines` lines (none: no line limit) and `max_bytes` bytes,
// with a marker counting the non-empty lines cut off.
std::string cut_tool_text(std::string_view text, std::optional<std::size_t> max_lines, std::size_t max_bytes);

// "image/png", "image/jpeg", "image/gif" or "image/webp" by the first bytes.
std::optional<std::string_view> sniff_image_mime(std::string_view bytes);
// The characters of a tool call id that are safe in a file name, at most 48.
std::string safe_tool_id(std::string_view id);

}  // namespace agent
