#pragma once

// The smaller agent jobs on one pull request besides its reviews: a
// walkthrough, which is stored as a round of its own so that its answer
// can be kept, a question about some lines of a changed file, and the
// review copy a chat needs to answer an author's reply. The slow part of
// each runs on a background thread on the pull request's review copy; its
// result is handed to the UI thread, where the caller's handler opens the
// chat or says why it could not.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "github/records.h"
#include "github_view/queue.h"
#include "github_view/review_start.h"
#include "pulls/repo_link.h"
#include "store/handle.h"

namespace github_view {

struct LinesQuestion {
    std::string path;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::string text;
};

// What a question's chat starts with; it writes no round.
struct PullQuestion {
    std::filesystem::path folder;
    std::string title;
    std::string note;
    std::string prompt;
};

// Blocking. The walkthrough's round is 0, so it is never the review a
// later one builds on.
[[nodiscard]] base::Result<ReviewStart> start_walkthrough(const store::StoreHandle& store, std::int64_t project_id,
                                                          const pulls::RepoLink& repo, const github::PullRequest& pull,
                                                          std::string_view agent);
// Blocking.
[[nodiscard]] base::Result<PullQuestion> ask_about_lines(const pulls::RepoLink& repo, const github::PullRequest& pull,
                                                         const LinesQuestion& question);
// Blocking: the review copy at the pull request's head.
[[nodiscard]] base::Result<std::filesystem::path> prepare_pull_chat(const pulls::RepoLink& repo, std::uint64_t number);

namespace queue {

template <class T>
using Finish = std::function<void(GithubView&, base::Result<T>, Cx&)>;

// Each hands its result to `finish` on the UI thread. The walkthrough's
// round belongs to the repository's review workspace; a workspace that
// cannot be made is its result too.
void walkthrough(GithubView& view, const pulls::RepoLink& repo, const github::PullRequest& pull,
                 Finish<ReviewStart> finish, Cx& cx);
void ask_about_lines(GithubView& view, const pulls::RepoLink& repo, const github::PullRequest& pull,
                     LinesQuestion question, Finish<PullQuestion> finish, Cx& cx);

}  // namespace queue

}  // namespace github_view
