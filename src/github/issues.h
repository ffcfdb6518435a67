#pragma once

// The issues of a repository, and the two text helpers that go with
// them: an issue with its conversation as Markdown for an agent, and the
// issue numbers a pull request's description closes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "github/client.h"
#include "github/records.h"
#include "github/repo_ref.h"

namespace github {

enum class IssueFilter { Open, AssignedToMe, Closed };

struct IssueExtras {
    std::vector<std::string> labels;
    std::vector<std::string> assignees;
};

[[nodiscard]] base::Result<std::vector<Issue>> list_issues(const GitHubClient& client, const RepoRef& repo,
                                                           IssueFilter filter, std::string_view login);
[[nodiscard]] base::Result<Issue> get_issue(const GitHubClient& client, const RepoRef& repo, std::uint64_t number);
// A refused issue is sent again without its labels, then without its
// assignees, so that it is opened all the same.
[[nodiscard]] base::Result<Issue> create_issue(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                               std::string_view title, std::string_view description,
                                               const IssueExtras& extras);
[[nodiscard]] base::Result<Issue> update_issue(const WritePass& pass, const GitHubClient& client, const RepoRef& repo,
                                               std::uint64_t number, const std::vector<std::string>& assignees);
[[nodiscard]] base::Result<std::vector<User>> assignable_users(const GitHubClient& client, const RepoRef& repo);

base::Json new_issue_body(std::string_view title, std::string_view description, const IssueExtras& extras);
std::string list_issues_path(const RepoRef& repo, IssueFilter filter, std::string_view login);

std::string issue_markdown(const Issue& issue, const std::vector<IssueComment>& comments);
std::vector<std::uint64_t> closing_issue_numbers(std::string_view text);

}  // namespace github
