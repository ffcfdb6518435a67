#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/tool_kind.h"
#include "base/json.h"

// Which tool calls an agent may make without asking the user. Every answer is
// a plain yes or no: no never refuses a call, it only means that the user is
// asked. Each judgement looks only at what the agent sent and at what exists
// on disk at that moment; nothing is written.
namespace agent {

// The paths a tool call names in its raw input: the strings under "path",
// "file_path", "filePath", "abs_path", "absolute_path", "notebook_path",
// "directory" and "dir_path", in that order, then the strings of the array
// "paths". Empty strings are kept.
std::vector<std::string> tool_call_paths(const std::optional<base::Json>& raw_input);
// Those, then where a move or a copy goes: the strings under "destination",
// "new_path", "to" and "target_path".
std::vector<std::string> tool_call_targets(const std::optional<base::Json>& raw_input);

// Lexical resolution of `path` against `base`: "." is dropped, ".." removes
// the last component. None for a path that begins with "~" or climbs above
// the start.
std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& base, std::string_view path);

// Whether `path`, resolved against `base`, lies inside `folder` as written
// and also where it leads (`platform::really_holds`): a path that does not
// exist yet passes as long as the part of it that exists stays inside, and
// a folder with no real place holds nothing.
bool path_within_folder(const std::filesystem::path& folder, const std::filesystem::path& base, std::string_view path);

// Whether a folder argument (a working folder, a "cd" target) names `folder`
// itself: ".", the folder's own path or a path that leads back to it.
bool is_same_folder(const std::filesystem::path& folder, std::string_view dir);

// Whether any argument matches any listed option. A long option ("--name")
// also matches a longer name and an abbreviation of at least two characters;
// a short option ("-x") matches its letter among options written together;
// any other listed word matches arguments that begin with it.
bool has_listed_flag(std::span<const std::string> arguments, std::span<const std::string_view> options);

// Read-only work in `folder`: reading and searching inside it, and a small set
// of read-only programs run there.
bool judge_tool_command(ToolKind kind, const std::optional<base::Json>& raw_input, const std::filesystem::path& folder);

// File work (read, edit, delete, move) whose every path lies in `folder`;
// relative paths are resolved against `base`.
bool paths_within_folder(ToolKind kind, const std::optional<base::Json>& raw_input, const std::filesystem::path& folder,
                         const std::filesystem::path& base);

// The words of a command line split into the segments that "&&", ";" and "|"
// separate; none when the line uses anything a read-only command must not
// (globs, subshells, brace expansion, home folders, comments, background
// jobs, unterminated quotes).
std::optional<std::vector<std::vector<std::string>>> split_command_words(std::string_view command);

}  // namespace agent
