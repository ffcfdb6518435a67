/*
 * Collects what the inbox shows, in one blocking pass that fills a single InboxSearchResult.
 * search_inbox takes the accounts one after another; within an account the group searches run at
 * once on threads that write to slots of their own, and the shared result is touched again after
 * they have joined. Sorting waits until the accounts are merged, since each one appends to the
 * same groups. The workspaces' repositories are listed last. A failure never ends the pass: it
 * becomes a group's message or a skipped folder.
 */
#include "github_view/inbox_search.h"

#include <algorithm>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "git/branches.h"
#include "github/client.h"
#include "github/repo_ref.h"

namespace github_view {

std::string repo_key_text(const RepoKey& key) { return fmt::format("{}/{}/{}", key.host, key.owner, key.name); }

std::optional<RepoKey> parse_repo_key(std::string_view text) {
    // Counting first means both searches for a slash below succeed. For "github.com/a/b" they give
    // 10 and 12, so the owner is "a" and the name "b".
    if (std::ranges::count(text, '/') != 2) return std::nullopt;
    const auto first = text.find('/');
    const auto second = text.find('/', first + 1);
    auto host = github::normalize_host(text.substr(0, first));
    if (!host) return std::nullopt;
    auto repo = github::check_repo_name(text.substr(first + 1, second - first - 1), text.substr(second + 1));
    if (!repo) return std::nullopt;
    // Built from the checked parts rather than the given text, so the key's text can differ from
    // what was passed in.
    return RepoKey{std::move(*host), std::move(repo->owner), std::move(repo->name)};
}

std::optional<PullKey> pull_key(const InboxPull& entry) {
    if (entry.pull.owner.empty() || entry.pull.name.empty()) return std::nullopt;
    return PullKey{entry.host, entry.pull.owner, entry.pull.name, entry.pull.number};
}

namespace {

using Outcome = base::Result<std::vector<github::FoundPull>>;

void set_error(InboxSearchResult& result, InboxGroup group, std::string message) {
    result.groups[group].error = std::move(message);
}

std::optional<PullReviewInfo> review_info(const github::FoundPull& pull) {
    if (!pull.details) return std::nullopt;
    const auto& mine = pull.details->my_review;
    // A review made at commit A with the head now at B gives true. No review of the user's own, or
    // one without a commit, gives false.
    return PullReviewInfo{pull.updated_at, mine && !mine->commit.empty() && mine->commit != pull.details->head_sha};
}

void search_account(InboxSearchResult& result, const InboxSearchInput& input, const github::Account& account) {
    auto client = github::GitHubClient::for_account(account, input.agent);
    if (!client) {
        // Without a client no search can run, so each group gets the same message.
        for (InboxGroup group : inbox_groups) set_error(result, group, github::error_text(client.error()));
        return;
    }
    // Sized before the threads start, so the slots never move while they are written. An empty
    // slot means the search threw; a filled one can still hold a failure.
    std::vector<std::optional<Outcome>> outcomes(std::size(inbox_groups));
    {
        // A jthread joins when destroyed, so the end of this block is the wait. The slots and the
        // client are declared outside it and outlive the threads.
        std::vector<std::jthread> searches;
        for (std::size_t i = 0; i < std::size(inbox_groups); ++i) {
            // The index is copied because the loop goes on changing it. An exception leaving the
            // thread's function would end the program, hence the catch inside.
            searches.emplace_back([&, i] {
                try {
                    outcomes[i] = github::search_pulls(*client, inbox_groups[i], account.login);
                } catch (const std::exception& failure) {
                    // The group says the search failed; the log keeps why.
                    QM_WARN("searching {} for the inbox stopped: {}", account.host, failure.what());
                    outcomes[i].reset();
                }
            });
        }
    }  // joined in group order
    for (std::size_t i = 0; i < std::size(inbox_groups); ++i) {
        const InboxGroup group = inbox_groups[i];
        if (!outcomes[i]) {
            set_error(result, group, fmt::format("{}: searching GitHub failed", account.host));
            continue;
        }
        if (!*outcomes[i]) {
            set_error(result, group, fmt::format("{}: {}", account.host, github::error_text(outcomes[i]->error())));
            continue;
        }
        // Creates the group even when nothing was found. An error left by an earlier account stays
        // beside the pull requests added here.
        InboxGroupResult& target = result.groups[group];
        for (github::FoundPull& pull : **outcomes[i]) {
            InboxPull entry{account.host, std::move(pull)};
            // The key and review state are taken before the entry is moved away. A pull request
            // without a key is still listed, just without a state.
            if (auto key = pull_key(entry)) {
                if (auto info = review_info(entry.pull)) result.review_states[*key] = std::move(*info);
            }
            target.pulls.push_back(std::move(entry));
        }
    }
}

void list_workspace_repos(InboxSearchResult& result, const InboxSearchInput& input) {
    for (const WorkspaceFolders& workspace : input.workspaces) {
        for (const auto& folder : workspace.folders) {
            auto remote = git::main_remote(folder);
            if (!remote) continue;
            const auto account = github::account_matching(input.accounts, remote->host);
            if (!account) continue;
            // The account's spelling of the host is used, as in the inbox entries, so keys from
            // both sources compare equal.
            const std::string& host = account->host;
            if (parse_repo_key(fmt::format("{}/{}/{}", host, remote->owner, remote->repo)))
                result.repos.push_back({RepoKey{host, remote->owner, remote->repo}, workspace.name});
        }
    }
}

}  // namespace

InboxSearchResult search_inbox(InboxSearchInput input) {
    InboxSearchResult result;
    for (const github::Account& account : input.accounts) search_account(result, input, account);
    for (auto& [group, found] : result.groups) {
        // The times are compared as text, which orders GitHub's ISO timestamps correctly:
        // "2024-05-02T..." comes before "2024-05-01T...". Equal times keep the order of the
        // accounts.
        std::ranges::stable_sort(found.pulls, std::greater<>{},
                                 [](const InboxPull& entry) -> const std::string& { return entry.pull.updated_at; });
    }
    list_workspace_repos(result, input);
    return result;
}

}  // namespace github_view
