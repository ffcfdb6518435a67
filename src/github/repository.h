#pragma once

// A repository's description, its branches and its files, changed on
// GitHub without a local copy.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "github/client.h"
#include "github/records.h"
#include "github/repo_ref.h"

namespace github {

struct Contents {
    std::string text;
    std::string sha;
};

[[nodiscard]] base::Result<Repository> get_repository(const GitHubClient& client, const RepoRef& repo);
[[nodiscard]] base::Result<std::string> branch_head(const GitHubClient& client, const RepoRef& repo,
                                                    std::string_view branch);
[[nodiscard]] base::Result<void> create_branch(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                               std::string_view branch, std::string_view sha);
// None when GitHub answers 404 (no such file, ref or repository).
[[nodiscard]] base::Result<std::optional<Contents>> get_contents(const GitHubClient& client, const RepoRef& repo,
                                                                 std::string_view path, std::string_view ref);
[[nodiscard]] base::Result<void> put_contents(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                              std::string_view path, std::string_view branch, std::string_view message,
                                              std::string_view content, const std::optional<std::string>& old_sha);

// The file of a contents reply: `content` without its white space, decoded
// strictly, as UTF-8 with invalid bytes replaced.
[[nodiscard]] base::Result<Contents> contents_of_reply(const base::Json& reply);

}  // namespace github
