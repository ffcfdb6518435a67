/*
 * Admits an owner and a name only if both consist of a few ASCII characters, and builds request
 * paths from the result.
 */
#include "github/repo_ref.h"

#include <algorithm>

#include <fmt/format.h>

namespace github {
namespace {

// "." and ".." would pass the character test but mean directory steps in a path, so they are
// refused first.
bool is_name(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

}  // namespace

base::Result<RepoRef> check_repo_name(std::string_view owner, std::string_view name) {
    if (!is_name(owner) || !is_name(name))
        return base::fail(fmt::format("`{}/{}` is not a GitHub repository name", owner, name));
    return RepoRef{std::string(owner), std::string(name)};
}

std::string repo_path(const RepoRef& repo, std::string_view rest) {
    return fmt::format("repos/{}/{}/{}", repo.owner, repo.name, rest);
}

}  // namespace github
