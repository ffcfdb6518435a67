#pragma once

// The texts of the tasks made to fix a pull request or an issue: the task's
// title, and for an issue the first message of the task's chat and the
// summary shown beside it.

#include <cstdint>
#include <string>
#include <string_view>

namespace workspace {

// "PR 42 fix"
std::string pull_request_task_title(std::uint64_t number);
// "issue 7"
std::string issue_task_title(std::uint64_t number);
// The request to the agent, with the issue's own words fenced off as a
// report rather than instructions.
std::string issue_task_prompt(std::uint64_t number, std::string_view text);
// "Fix issue #7 “title”. A pull request for it that says `Fixes #7` closes ..."
std::string issue_task_summary(std::uint64_t number, std::string_view title);

}  // namespace workspace
