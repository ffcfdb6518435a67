#pragma once

// A repository as every repository operation takes it. Its owner and name
// go into request paths unchanged, so `check_repo_name` is the one place
// where names from outside become one.

#include <string>
#include <string_view>

#include "base/error.h"

namespace github {

struct RepoRef {
    std::string owner;
    std::string name;
    friend bool operator==(const RepoRef&, const RepoRef&) = default;
};

[[nodiscard]] base::Result<RepoRef> check_repo_name(std::string_view owner, std::string_view name);

// "repos/{owner}/{name}/" followed by the rest.
std::string repo_path(const RepoRef& repo, std::string_view rest);

}  // namespace github
