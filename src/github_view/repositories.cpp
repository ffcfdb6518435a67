/*
 * Merges the saved repository texts with the repositories found in workspaces, and carries a typed
 * repository from text to checked key. read_new_repo works on the text and the given accounts
 * alone, check_new_repo then blocks while GitHub is asked about the key, and set_json_setting can
 * store the resulting list of texts. No state is held here between calls: repository_rows reads
 * the setting afresh each time, so a changed list shows at the next call.
 */
#include "github_view/repositories.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/json.h"
#include "base/text.h"
#include "git/branches.h"
#include "github/repository.h"
#include "pulls/repo_link.h"
#include "store/settings.h"

namespace github_view {

namespace {

struct KeyOrder {
    bool operator()(const RepoKey& a, const RepoKey& b) const {
        return std::tie(a.host, a.owner, a.name) < std::tie(b.host, b.owner, b.name);
    }
};

}  // namespace

std::vector<RepoRow> repository_rows(const store::StoreHandle& store, const std::vector<WorkspaceRepo>& found) {
    const std::vector<std::string> saved = store::get_json_setting(store, repositories_setting);
    std::map<RepoKey, RepoRow, KeyOrder> rows;
    for (const std::string& text : saved) {
        auto key = parse_repo_key(text);
        if (!key) continue;
        // Texts that parse to the same key share one row, and a later text does not clear `added`:
        // one exact spelling among them is enough.
        RepoRow& row = rows.try_emplace(*key, RepoRow{*key, {}, false}).first->second;
        if (text == repo_key_text(*key)) row.added = true;
    }
    // A repository that is already saved keeps its row and its `added` flag and gains the
    // workspace's name. Two folders holding the same repository give one row with two names.
    for (const WorkspaceRepo& repo : found)
        rows.try_emplace(repo.key, RepoRow{repo.key, {}, false}).first->second.workspaces.push_back(repo.workspace);
    std::vector<RepoRow> out;
    out.reserve(rows.size());
    for (auto& [key, row] : rows) out.push_back(std::move(row));
    return out;
}

std::optional<RepoKey> read_new_repo(std::string_view typed, const std::vector<github::Account>& accounts) {
    const std::string_view text = base::trim_unicode_space(typed);
    std::string host, owner, name;
    if (auto remote = git::parse_remote_url(text)) {
        host = remote->host;
        owner = remote->owner;
        name = remote->repo;
    } else {
        // "octo/cat.git.git" comes down to "octo/cat" and splits at the first slash. Any further
        // slash stays in the name, for parse_repo_key to judge.
        std::string_view rest = text;
        while (rest.ends_with(".git")) rest.remove_suffix(4);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        owner = std::string(rest.substr(0, slash));
        name = std::string(rest.substr(slash + 1));
        auto account = std::ranges::find(accounts, public_github_host, &github::Account::host);
        if (account == accounts.end()) {
            if (accounts.empty()) return std::nullopt;
            account = accounts.begin();
        }
        host = account->host;
    }
    return parse_repo_key(base::ascii_lower(host) + "/" + owner + "/" + name);
}

base::Result<RepoKey> check_new_repo(const store::StoreHandle& store, RepoKey key,
                                     std::shared_ptr<github::HttpAgent> agent) {
    auto outcome = pulls::account_repo(store, key.host, key.owner, key.name, std::move(agent));
    if (auto* failed = std::get_if<pulls::RepoError>(&outcome)) return base::fail(failed->text());
    const auto& link = std::get<pulls::RepoLink>(outcome);
    // Having an account for the host is not enough: GitHub must also answer for this repository
    // before the key is handed back.
    if (auto answered = github::get_repository(*link.client, link.repo()); !answered)
        return base::fail(std::move(answered.error()));
    return key;
}

base::Result<void> set_json_setting(const store::StoreHandle& store, std::string_view key,
                                    const std::vector<std::string>& texts) {
    base::Json list = base::Json::array();
    for (const std::string& text : texts) list.push_back(text);
    return store::set_setting(store, key, list);
}

}  // namespace github_view
