/*
 * Turns a pull request action or an issue's title into a git worktree for an agent to work in. For
 * a pull request, pr_task_request gathers what is asked, and make_pr_task finds a checkout,
 * fetches the head, adds a worktree under a free name and writes the prompt. For an issue,
 * make_issue_task settles on a folder, bringing the clone up to date when it is the one used, and
 * leaves the rest to create_task_worktree. Both look for the repository with find_repo_checkout,
 * which prefers the listed folders to the clone.
 */
#include "workspace/operations/pr_tasks.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "base/text.h"
#include "git/branches.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "pulls/agent_settings.h"
#include "pulls/clones.h"
#include "pulls/copies.h"
#include "review/posting.h"
#include "store/paths.h"
#include "workspace/operations/task_worktrees.h"
#include "workspace/root/agent_folders.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

// Hosts, owners and repository names are compared without regard to ASCII case, so "Acme" and
// "acme" are one account.
bool same_ascii(std::string_view a, std::string_view b) { return base::ascii_lower(a) == base::ascii_lower(b); }

// The first try has no counter: for number 42, k = 1 gives "pr-42-fix" and k = 2 gives
// "pr-42-fix-2".
std::string task_name(std::uint64_t number, int k) {
    return k == 1 ? fmt::format("pr-{}-fix", number) : fmt::format("pr-{}-fix-{}", number, k);
}

struct Names {
    std::string branch;
    fs::path path;
};

// Finds the first counter for which both the folder and the branch are free, so the two always
// carry the same name. With the stem "app" and number 42 the first try is the branch
// "task/pr-42-fix" and the folder "app-pr-42-fix". Nothing is reserved here; add_worktree makes
// both later.
base::Result<Names> free_names(const fs::path& checkout, std::uint64_t number, const fs::path& tasks_folder) {
    const std::string stem = folder_stem(checkout);
    for (int k = 1; k <= 99; ++k) {
        const std::string name = task_name(number, k);
        Names names{.branch = "task/" + name, .path = tasks_folder / (stem + "-" + name)};
        // A name that cannot be looked at counts as taken.
        const auto there = platform::path_facts(names.path, platform::Links::Refused);
        if (there || !there.error().is(platform::PlatformErrorKind::NotFound)) continue;
        // With --verify, rev-parse succeeds only when the ref resolves, so an answer means the
        // branch is taken.
        if (git::git_output(checkout, {"rev-parse", "--verify", "--quiet", "refs/heads/" + names.branch})) continue;
        return names;
    }
    return base::fail("too many tasks for this pull request");
}

// The head's own repository, when the label names another account than the
// base repository's owner: a fork.
std::optional<std::string_view> fork_owner(std::string_view head_label, std::string_view owner) {
    // For the owner "acme", "other:fix" gives "other", while "Acme:fix" and a label without a
    // colon give none. The result points into `head_label`, which has to outlive it.
    const std::size_t colon = head_label.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view head_owner = head_label.substr(0, colon);
    if (same_ascii(head_owner, owner)) return std::nullopt;
    return head_owner;
}

struct Prompt {
    std::string headline;
    std::string body;
};

// The headline names the work and ends with the push advice; the body holds the details for the
// agent. Findings and checks are already in the request, while comments are read only now, so that
// kind is the one that can fail.
base::Result<Prompt> prompt_for(const PrTaskRequest& request, const std::string& advice) {
    const github::PullRequest& pull = request.pull;
    if (const auto* fix = std::get_if<pr_fix::Findings>(&request.kind)) {
        std::vector<std::string> labels;
        for (const store::PrFinding& finding : fix->findings) labels.push_back(finding.label);
        return Prompt{
            fmt::format("Fix {} of #{} \u201c{}\u201d. {}", fmt::join(labels, ", "), pull.number, pull.title, advice),
            review::fix_prompt(fix->findings)};
    }
    if (const auto* check = std::get_if<pr_fix::Check>(&request.kind)) {
        return Prompt{fmt::format("Make the check \u201c{}\u201d of #{} \u201c{}\u201d pass. {}", check->name,
                                  pull.number, pull.title, advice),
                      review::fix_check_prompt(pull.number, check->name, check->annotations, check->report)};
    }
    const auto& asked = std::get<pr_fix::Comments>(request.kind);
    // A request without a reader fails with a message like any other failed read, since calling an
    // empty function would throw.
    auto comments = asked.read ? asked.read() : base::fail("The review comments cannot be read here.");
    if (!comments) return std::unexpected(std::move(comments).error());
    if (comments->empty()) return base::fail(fmt::format("No comments to address on #{}.", pull.number));
    return Prompt{fmt::format("Address the {} review comments on #{} \u201c{}\u201d. {}", comments->size(), pull.number,
                              pull.title, advice),
                  review::comments_fix_prompt(pull.number, *comments)};
}

// The answer follows the order of the stored review, not that of `labels`, and a label the review
// does not hold is left out. A failed read and a missing review both give an empty list.
std::vector<store::PrFinding> findings_named(const store::StoreHandle& store, const review::PullRef& pull,
                                             const std::vector<std::string>& labels) {
    std::vector<store::PrFinding> named;
    auto found = store::previous_review(store, review::store_key(pull), std::nullopt);
    // Two different cases: the lookup failed, or it worked and there is no earlier review.
    if (!found || !*found) return named;
    auto findings = store::findings_of_review(store, (*found)->id);
    if (!findings) return named;
    for (store::PrFinding& finding : *findings)
        if (std::ranges::find(labels, finding.label) != labels.end()) named.push_back(std::move(finding));
    return named;
}

}  // namespace

std::optional<PrTaskRequest> pr_task_request(const store::StoreHandle& store, const pulls::RepoLink& link,
                                             const pulls::PullAction& action) {
    namespace act = pulls::pull_action;
    // `candidates` is not set here; make_pr_task searches those folders before it falls back to
    // the clone.
    PrTaskRequest request{.host = link.host(), .owner = link.owner, .name = link.name, .remote = link.remote};
    const auto pull_ref = [&](const github::PullRequest& pull) {
        return review::PullRef{link.host(), link.owner, link.name, pull.number};
    };
    if (const auto* fix = std::get_if<act::FixFindings>(&action)) {
        request.pull = fix->pull;
        request.kind = pr_fix::Findings{findings_named(store, pull_ref(fix->pull), fix->findings)};
    } else if (const auto* address = std::get_if<act::AddressReviews>(&action)) {
        request.pull = address->pull;
        // Reading is put off until prompt_for asks for it. The store handle and the pull's key are
        // captured by value, so the reader does not depend on `action` still being there.
        request.kind = pr_fix::Comments{
            [store, pull = pull_ref(address->pull)] { return review::conversation_to_fix(store, pull); }};
    } else if (const auto* check = std::get_if<act::FixCheck>(&action)) {
        request.pull = check->pull;
        pr_fix::Check fix{.name = check->check, .annotations = {}, .report = check->output};
        for (const auto& [where, message] : check->annotations) fix.annotations.push_back({where, message});
        request.kind = std::move(fix);
    } else {
        // Any other kind of action does not lead to a task.
        return std::nullopt;
    }
    return request;
}

std::optional<Checkout> find_repo_checkout(std::string_view host, std::string_view owner, std::string_view name,
                                           const FolderSnapshot& candidates) {
    for (const auto& [folder, workspace_name] : candidates) {
        // A folder without a main remote is passed over; among several checkouts of the repository
        // the first in the list wins.
        const auto remote = git::main_remote(folder);
        if (!remote) continue;
        if (same_ascii(remote->host, host) && same_ascii(remote->owner, owner) && same_ascii(remote->repo, name))
            return Checkout{folder, workspace_name};
    }
    const fs::path clone = pulls::repo_clone_dir({std::string(host), std::string(owner), std::string(name)});
    // The clone's path is worked out from the names alone, so this check tells whether a clone was
    // really made there.
    if (!platform::names_anything(clone / ".git")) return std::nullopt;
    return Checkout{clone, std::string(name)};
}

std::string push_advice(std::string_view head_label, std::string_view owner, std::string_view remote,
                        std::string_view head_branch) {
    if (const auto fork = fork_owner(head_label, owner))
        return fmt::format("Its branch is on {}'s fork: push there ({}) if they let maintainers edit.", *fork,
                           head_branch);
    // HEAD:branch is spelled out because the task's own branch has another name: with the remote
    // "origin" and the head branch "typo", the local "task/pr-42-fix" is pushed as "typo".
    return fmt::format("Push with `git push {} HEAD:{}` when done.", remote, head_branch);
}

// The order matters: whatever can fail before add_worktree leaves no worktree behind, and each
// failure after it must call undo_worktree before returning, or the folder and the branch would
// stay and use up a name.
base::Result<PrTask> make_pr_task(const PrTaskRequest& request, const fs::path& tasks_folder) {
    const std::uint64_t number = request.pull.number;
    auto checkout = find_repo_checkout(request.host, request.owner, request.name, request.candidates);
    if (!checkout)
        return base::fail("Open the repository in a workspace (or review the pull request first) to fix it in a task.");
    // The fetched head is where the new branch starts, and it is recorded as both base and start
    // of the task.
    const std::string head = QM_TRY(pulls::fetch_pr_head(checkout->folder, request.remote, number));
    const Names names = QM_TRY(free_names(checkout->folder, number, tasks_folder));

    WorktreeConfig config;
    // For a checkout that is_copy_path recognises, the configuration stays at its defaults and the
    // folder's own is not read. Reading it before the worktree is added means a bad configuration
    // needs no undoing.
    if (!store::is_copy_path(checkout->folder)) config = QM_TRY(read_project_config(checkout->folder));
    QM_TRY(platform::make_folders(tasks_folder));
    QM_TRY(git::add_worktree(checkout->folder, names.path, names.branch, head));
    // The extras and the removal of agent settings below both work through this handle rather than
    // through the bare path.
    auto made = hold_agent_folder_now(names.path);
    if (!made) {
        undo_worktree(checkout->folder, names.path, names.branch);
        return std::unexpected(std::move(made).error());
    }
    auto extras = apply_worktree_files(config, checkout->folder, *made);
    if (!extras) {
        undo_worktree(checkout->folder, names.path, names.branch);
        return std::unexpected(std::move(extras).error());
    }

    // A fork's own agent settings would steer the agent that works here.
    std::vector<std::string> taken_out;
    // Done after the extras, so the search sees the folder as they left it, and before the task is
    // returned, so no agent starts with the settings in place.
    if (fork_owner(request.pull.head.label, request.owner))
        taken_out = pulls::take_out_agent_settings(*made, pulls::find_agent_settings(names.path));

    const std::string advice =
        push_advice(request.pull.head.label, request.owner, request.remote, request.pull.head.ref);
    // That a pull request has no comments to address shows only here, with the worktree already
    // made, hence the undo.
    auto prompt = prompt_for(request, advice);
    if (!prompt) {
        undo_worktree(checkout->folder, names.path, names.branch);
        return std::unexpected(std::move(prompt).error());
    }
    // The headline names what was removed, so that the missing files can be explained.
    if (!taken_out.empty())
        prompt->headline += fmt::format(
            " (The pull request's agent settings are taken out of this task so they cannot act on the agent: {}.)",
            fmt::join(taken_out, ", "));
    // Copied first, because the fields below are filled in order and `.checkout` moves the
    // folder's path away before `.root` is reached.
    const fs::path root = checkout->folder;
    return PrTask{.checkout = std::move(*checkout),
                  .made = {.path = names.path,
                           .branch = names.branch,
                           .base = head,
                           .start = head,
                           .extras = std::move(extras->applied),
                           .root = root,
                           .left_out = std::move(extras->left_out)},
                  .headline = std::move(prompt->headline),
                  .body = std::move(prompt->body)};
}

// A checkout from a workspace is used as it stands, without a fetch here; the clone is brought up
// to date first.
base::Result<MadeTask> make_issue_task(const FolderSnapshot& candidates, const pulls::RepoLink& repository,
                                       const std::string& title, const fs::path& tasks_folder) {
    const auto checkout = find_repo_checkout(repository.host(), repository.owner, repository.name, candidates);
    const fs::path clone = pulls::repo_clone_dir(pulls::repo_key(repository));
    // find_repo_checkout can answer with the clone itself, so the path is compared; the clone has
    // to go through the refresh below even when it was found.
    if (checkout && !store::same_path(checkout->folder, clone))
        return create_task_worktree(checkout->folder, title, tasks_folder);
    // Reached when the clone was found and also when there was no checkout at all.
    const fs::path folder = QM_TRY(pulls::refresh_clone(repository));
    // A fetch leaves the clone's own branch where it was.
    if (auto moved = git::git_output(folder, {"merge", "--ff-only", "--quiet", "@{upstream}"}, git::long_git_limit);
        !moved)
        QM_WARN("the review clone stays at its own branch: {}", moved.error().with_causes());
    // A fast-forward that failed is only logged, and the task is made from the clone as it is.
    return create_task_worktree(folder, title, tasks_folder);
}

}  // namespace workspace
