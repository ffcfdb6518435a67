#pragma once

// Small services that run no git: the guard on values bound for a git
// command line, whether a path lies in a repository, the local form of a
// path that git printed, and the owner of a temporary index file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace git {

// Refuses an empty value, one that starts with "-" (git would read an
// option) and one holding a control character (below U+0020, or U+007F to
// U+009F), with "not a valid <what> name: `<value>`".
[[nodiscard]] base::Result<void> check_name(std::string_view what, std::string_view value);

// A path as a line of input that git reads with C quotes undone (as
// "hash-object --stdin-paths" does): quoted in C style when it begins with a
// quote or holds a byte that would end or bend the line, as itself otherwise.
std::string stdin_path_line(std::string_view path);

// A whole object id as git writes it: 40 hex digits (SHA-1) or 64 (SHA-256).
bool is_object_id(std::string_view word);
// An id of zeros only, git's "no object", of either length.
bool is_null_object_id(std::string_view id);

// Whether the path or a folder above it holds an entry named ".git" (a
// folder, or the pointer file of a worktree or submodule).
bool in_repository(const std::filesystem::path& path);
// That folder: the top of the repository, where git's status paths start.
// Blocking: on a network drive a hung mount holds it up.
std::optional<std::filesystem::path> repository_top(const std::filesystem::path& path);

// A path that git printed while running in `folder`, on the local side.
std::filesystem::path local_path(const std::filesystem::path& folder, std::string_view printed);

// Owns a temporary index file: dropping it deletes the file and git's lock
// file beside it (the name with the extension "index.lock").
class TempIndexFile {
public:
    explicit TempIndexFile(std::filesystem::path path) : m_path(std::move(path)) {}
    TempIndexFile(TempIndexFile&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    TempIndexFile& operator=(TempIndexFile&&) = delete;
    TempIndexFile(const TempIndexFile&) = delete;
    ~TempIndexFile();

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace git
