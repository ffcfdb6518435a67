#pragma once

// The user's saved GitHub accounts, at most one a host, kept in the setting
// `github.accounts`; each token lies in the keyring under "github:<id>"
// (the store adds "Quillmarch:"), never in the setting.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "github/client.h"
#include "github/records.h"
#include "github/repo_ref.h"
#include "store/handle.h"

namespace github {

inline constexpr std::string_view public_host = "github.com";
inline constexpr std::string_view public_api_base = "https://api.github.com";
inline constexpr std::string_view accounts_setting = "github.accounts";

struct Account {
    std::string id;
    std::string host;
    std::string login;
    std::optional<std::string> api_url;
    friend bool operator==(const Account&, const Account&) = default;
};

// Never fails: a missing or unreadable setting is the empty list.
std::vector<Account> load_accounts(const store::StoreHandle& store);
[[nodiscard]] base::Result<void> save_accounts(const store::StoreHandle& store, const std::vector<Account>& accounts);
// The stored text of a list, and its reading (none for any fault).
base::Json accounts_json(const std::vector<Account>& accounts);
std::optional<std::vector<Account>> read_accounts(std::string_view text);

[[nodiscard]] base::Result<std::string> normalize_host(std::string_view typed);
std::string account_id(std::string_view host, std::string_view login);
std::string api_base_url(const Account& account);
// "https://{host}", or "http://{host}" when the account's API is on plain
// http: the web pages are served as the API is.
std::string web_base_url(const Account& account);
// Whether an API address the user typed is on plain http.
bool is_plain_http(std::string_view api_url);

// Checks the token against GitHub first; the agent is the shared one unless
// a test gives its own.
[[nodiscard]] base::Result<Account> add_account(const store::StoreHandle& store, std::string_view host,
                                                std::string_view token, const std::optional<std::string>& api_url,
                                                std::shared_ptr<HttpAgent> agent = shared_agent());
[[nodiscard]] base::Result<void> remove_account(const store::StoreHandle& store, std::string_view id);
// The account for a host as a remote names it ("name" or "name:port"):
// the same name and port, else, when one side gives no port, the only
// account of that name (an ssh remote says nothing of the web port).
std::optional<Account> account_matching(const std::vector<Account>& accounts, std::string_view host);
std::optional<Account> account_for_host(const store::StoreHandle& store, std::string_view host);
[[nodiscard]] base::Result<std::string> account_token(const Account& account);

[[nodiscard]] base::Result<User> current_user(const GitHubClient& client);
// The same, with `rejected` as the whole message when GitHub turns the token
// down (401): the screen asking knows what the user can do about it there.
[[nodiscard]] base::Result<User> current_user(const GitHubClient& client, std::string_view rejected);

// A repository with the client of the account saved for its host. Every
// screen that talks to a repository's GitHub finds its client here, so a
// host without an account reads the same everywhere.
struct RepoClient {
    Account account;
    GitHubClient client;
    RepoRef repo;
};
// Fails with "No GitHub account for {host} (Settings → GitHub)." (the host
// as given), the name check's error, or the client's (a missing token).
[[nodiscard]] base::Result<RepoClient> client_for_repo(const store::StoreHandle& store, std::string_view host,
                                                       std::string_view owner, std::string_view name,
                                                       std::shared_ptr<HttpAgent> agent = shared_agent());

}  // namespace github
