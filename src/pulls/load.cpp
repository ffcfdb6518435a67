/*
 * Finds the repository a panel shows and reads its open pull requests and then, in a separate
 * step, the checks of the first ones. `load_pulls` must settle the repository first, since the
 * client for the other reads comes with its link. `read_checks` takes that link and the list, and
 * reports through a callback rather than a result.
 */
#include "pulls/load.h"

#include "github/accounts.h"
#include "github/pulls.h"
#include "pulls/copies.h"
#include "pulls/reader_thread.h"

namespace pulls {

namespace {

RepoOutcome find_repo(const PanelSource& source, const LoadServices& services) {
    if (const auto* local = std::get_if<LocalSource>(&source))
        return folder_repo(local->folder, services.store, services.agent);
    const auto& remote = std::get<RemoteSource>(source);
    return account_repo(services.store, remote.host, remote.owner, remote.name, services.agent);
}

}  // namespace

LoadResult load_pulls(const PanelSource& source, const LoadServices& services) {
    RepoOutcome found = find_repo(source, services);
    if (auto* problem = std::get_if<RepoError>(&found)) return std::move(*problem);
    RepoLink link = std::get<RepoLink>(std::move(found));
    const std::shared_ptr<const github::GitHubClient> client = link.client;
    const github::RepoRef repo = link.repo();

    // Started before the list is read, so the two requests overlap; the job holds its own share of
    // the client.
    ReaderThread user([client] { return github::current_user(*client); });
    base::Result<std::vector<github::PullRequest>> listed = github::list_pulls(*client, repo);

    std::optional<std::string> login;
    // A failed user read only leaves `login` empty; the list is still returned.
    if (auto me = user.join(); me && *me) login = std::move((*me)->login);

    if (std::holds_alternative<RemoteSource>(source) && listed && listed->size() <= sweep_limit) {
        std::vector<std::uint64_t> open;
        open.reserve(listed->size());
        for (const github::PullRequest& pull : *listed) open.push_back(pull.number);
        (void)sweep_review_copies(repo_key(link), open);
    }
    return LoadedList{std::move(link), std::move(login), std::move(listed)};
}

// `arrived` is called from several threads, possibly at once, so it must cope with calls that
// overlap.
void read_checks(const RepoLink& link, const std::vector<github::PullRequest>& pulls, const ChecksArrived& arrived) {
    const std::shared_ptr<const github::GitHubClient> client = link.client;
    const github::RepoRef repo = link.repo();
    // `arrived` is held by reference, which works only because the readers are all joined before
    // this function returns.
    auto read = [client, repo, &arrived](std::uint64_t number, std::string sha) {
        return [client, repo, &arrived, number, sha = std::move(sha)] {
            auto checks = github::commit_checks(*client, repo, sha);
            if (!checks) return false;
            arrived(number, std::move(*checks));
            return true;
        };
    };
    using Reader = ReaderThread<decltype(read(0, std::string()))>;
    // All are started before the first is joined.
    std::vector<Reader> readers;
    const std::size_t count = std::min(pulls.size(), checked_pulls);
    // Room for all, so that adding a reader never moves those already running.
    readers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) readers.emplace_back(read(pulls[i].number, pulls[i].head.sha));
    for (Reader& reader : readers) (void)reader.join();
}

}  // namespace pulls
