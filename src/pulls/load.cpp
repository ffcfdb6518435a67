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

    ReaderThread user([client] { return github::current_user(*client); });
    base::Result<std::vector<github::PullRequest>> listed = github::list_pulls(*client, repo);

    ChecksMap checks;
    if (listed) {
        auto read_checks = [client, repo](std::string sha) {
            return [client, repo, sha = std::move(sha)] { return github::commit_checks(*client, repo, sha); };
        };
        using Reader = ReaderThread<decltype(read_checks(std::string()))>;
        // All are started before the first is joined.
        std::vector<std::pair<std::uint64_t, Reader>> readers;
        const std::size_t count = std::min(listed->size(), checked_pulls);
        readers.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            readers.emplace_back((*listed)[i].number, Reader(read_checks((*listed)[i].head.sha)));
        for (auto& [number, reader] : readers) {
            auto result = reader.join();
            if (result && *result) checks[number] = std::move(**result);
        }
    }

    std::optional<std::string> login;
    if (auto me = user.join(); me && *me) login = std::move((*me)->login);

    if (std::holds_alternative<RemoteSource>(source) && listed && listed->size() <= sweep_limit) {
        std::vector<std::uint64_t> open;
        open.reserve(listed->size());
        for (const github::PullRequest& pull : *listed) open.push_back(pull.number);
        (void)sweep_review_copies(repo_key(link), open);
    }
    return LoadedList{std::move(link), std::move(login), std::move(listed), std::move(checks)};
}

}  // namespace pulls
