/*
 * Keeps the saved GitHub accounts in one setting and their tokens in the credential store, and
 * turns a host name into a client that can ask that host's API. Adding an account normalizes the
 * typed host, asks the API whose token it is, and then stores the token and the changed list.
 * Adding and removing hold one mutex from reading the list to writing it, while plain lookups take
 * no lock. A lookup runs from host to account, from the account's id to its token, and from both
 * to the client.
 */
#include "github/accounts.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/text.h"
#include "store/credentials.h"
#include "store/settings.h"

namespace github {
namespace {

// Account changes read, change and write the list: one at a time, so that
// neither loses the other's result.
std::mutex& changes_lock() {
    static std::mutex lock;
    return lock;
}

std::string token_name(const Account& account) { return "github:" + account.id; }

// Accepts two shapes for one account: an array of id, host, login and an optional API address, or
// an object with those keys. A null address counts as absent in both, and any other wrong type
// refuses the element.
std::optional<Account> read_account(const base::Json& element) {
    Account account;
    if (element.is_array()) {
        if (element.size() < 3 || element.size() > 4) return std::nullopt;
        for (std::size_t i = 0; i < 3; ++i)
            if (!element[i].is_string()) return std::nullopt;
        account.id = element[0].get<std::string>();
        account.host = element[1].get<std::string>();
        account.login = element[2].get<std::string>();
        if (element.size() == 4) {
            if (element[3].is_string())
                account.api_url = element[3].get<std::string>();
            else if (!element[3].is_null())
                return std::nullopt;
        }
        return account;
    }
    if (!element.is_object()) return std::nullopt;
    // Presence is tracked apart from the values, because an empty string is accepted and would
    // otherwise look the same as a missing key.
    bool id = false, host = false, login = false;
    // Keys other than the four known ones are passed over without an error.
    for (const auto& [key, value] : element.items()) {
        if (key == "id" || key == "host" || key == "login") {
            if (!value.is_string()) return std::nullopt;
            (key == "id" ? account.id : key == "host" ? account.host : account.login) = value.get<std::string>();
            (key == "id" ? id : key == "host" ? host : login) = true;
        } else if (key == "api_url") {
            if (value.is_string())
                account.api_url = value.get<std::string>();
            else if (!value.is_null())
                return std::nullopt;
        }
    }
    if (!id || !host || !login) return std::nullopt;
    return account;
}

// Capital letters are missing here because normalize_host lowers the text before it tests it. The
// colon is let through for a port.
bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

}  // namespace

// One element that cannot be read makes the whole result empty, so a caller gets the complete list
// or none of it.
std::optional<std::vector<Account>> read_accounts(std::string_view text) {
    base::JsonReadOptions options;
    options.refuse_duplicate_keys = true;
    auto parsed = base::parse_json(text, options);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<Account> accounts;
    for (const auto& element : *parsed) {
        auto account = read_account(element);
        if (!account) return std::nullopt;
        accounts.push_back(std::move(*account));
    }
    return accounts;
}

// Writes the object shape only; the array shape is read but not produced here.
base::Json accounts_json(const std::vector<Account>& accounts) {
    base::Json list = base::Json::array();
    for (const auto& a : accounts) {
        base::Json item = base::Json::object();
        item["id"] = a.id;
        item["host"] = a.host;
        item["login"] = a.login;
        // An absent address is written as null, which read_account turns back into an absent one.
        item["api_url"] = a.api_url ? base::Json(*a.api_url) : base::Json(nullptr);
        list.push_back(std::move(item));
    }
    return list;
}

std::vector<Account> load_accounts(const store::StoreHandle& store) {
    auto text = store::get_setting(store, accounts_setting);
    if (!text) return {};
    return read_accounts(*text).value_or(std::vector<Account>{});
}

base::Result<void> save_accounts(const store::StoreHandle& store, const std::vector<Account>& accounts) {
    return store::set_setting(store, accounts_setting, accounts_json(accounts));
}

base::Result<std::string> normalize_host(std::string_view typed) {
    std::string_view text = base::trim_unicode_space(typed);
    while (text.starts_with("https://")) text.remove_prefix(8);
    while (text.starts_with("http://")) text.remove_prefix(7);
    // Without a slash, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('/'));
    const std::string host = base::ascii_lower(text);
    if (host.empty() || host.front() == '-' || host.front() == '.' ||
        !std::all_of(host.begin(), host.end(), is_host_char))
        return base::fail(fmt::format("`{}` is not a host name", typed));
    return host;
}

// Joins host and login into one id: "git.example.com:8443" and "Ann" give
// "git-example-com-8443-ann". The token is filed under this id, so a change to the scheme would
// part saved accounts from their tokens.
std::string account_id(std::string_view host, std::string_view login) {
    std::string id;
    for (const char c : host) id += (c == '.' || c == ':') ? '-' : c;
    id += '-';
    id += base::ascii_lower(login);
    return id;
}

std::string api_base_url(const Account& account) {
    // A blank address counts as none, the same test add_account makes, so the address checked
    // there is the one used later.
    if (account.api_url && !base::is_blank(*account.api_url)) {
        std::string_view url = base::trim_unicode_space(*account.api_url);
        while (url.ends_with('/')) url.remove_suffix(1);
        return std::string(url);
    }
    if (account.host == public_host) return std::string(public_api_base);
    return fmt::format("https://{}/api/v3", account.host);
}

bool is_plain_http(std::string_view api_url) {
    const std::string_view url = base::trim_unicode_space(api_url);
    return url.size() >= 7 && base::ascii_iequals(url.substr(0, 7), "http://");
}

// Goes through api_base_url, so an account without an address of its own gets https.
std::string web_base_url(const Account& account) {
    return fmt::format("{}://{}", is_plain_http(api_base_url(account)) ? "http" : "https", account.host);
}

// The empty text selects the general sentence of reply_error for a 401.
base::Result<User> current_user(const GitHubClient& client) { return current_user(client, {}); }

base::Result<User> current_user(const GitHubClient& client, std::string_view rejected) {
    HttpReply reply = QM_TRY(client.get("user", accept_github));
    // This test must come before reply_error, which would replace a 401 with its own sentence.
    if (reply.status == 401 && !rejected.empty()) return base::fail(GitHubErrorKind::Status, std::string(rejected));
    reply = QM_TRY(reply_error(std::move(reply)));
    return read_reply<User>(reply);
}

base::Result<Account> add_account(const store::StoreHandle& store, std::string_view typed_host,
                                  std::string_view typed_token, const std::optional<std::string>& api_url,
                                  std::shared_ptr<HttpAgent> agent) {
    const std::string host = QM_TRY(normalize_host(typed_host));
    // A pasted token often brings a line break or space along, and it later goes into a request
    // header as it stands.
    const std::string token(base::trim_unicode_space(typed_token));
    if (token.empty()) return base::fail("Paste a personal access token.");
    // Makes the same choice as api_base_url, which needs an Account; none can be built before
    // GitHub has named the login.
    std::string base;
    if (api_url && !base::is_blank(*api_url))
        base = *api_url;
    else if (host == public_host)
        base = std::string(public_api_base);
    else
        base = fmt::format("https://{}/api/v3", host);
    const GitHubClient client(base, token, std::move(agent));
    // The form that adds an account holds the token just above its message.
    constexpr std::string_view rejected = "GitHub rejected the token (401): check the token above.";
    auto user = current_user(client, rejected);
    if (!user) {
        // A token turned down, or never tried, needs no second sentence.
        if (user.error().is(GitHubErrorKind::Unreachable) || user.error().message() == rejected)
            return base::fail(user.error());
        return base::fail(base::Error("The token did not work").with_cause(user.error()));
    }

    // The login comes from GitHub's reply, so the id depends on the token's owner and not on
    // anything typed.
    Account account{account_id(host, user->login), host, user->login, api_url};
    // Taken only after the request to GitHub, so that a slow reply does not hold up other account
    // changes.
    std::lock_guard guard(changes_lock());
    // The token goes first: if it cannot be saved, the list stays as it was and names no account
    // without a token.
    QM_TRY(store::save_credential(token_name(account), token));
    std::vector<Account> accounts = load_accounts(store);
    // Drops the host's earlier entry whatever its login, which keeps the list at one account a
    // host.
    std::erase_if(accounts, [&](const Account& a) { return a.host == account.host; });
    accounts.push_back(account);
    QM_TRY(save_accounts(store, accounts));
    return account;
}

base::Result<void> remove_account(const store::StoreHandle& store, std::string_view id) {
    std::lock_guard guard(changes_lock());
    std::vector<Account> accounts = load_accounts(store);
    auto found = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == id; });
    // Deleting the token first means that a failure leaves the account listed, and the removal can
    // be tried again. An unknown id touches no token, and the list is saved unchanged.
    if (found != accounts.end()) QM_TRY(store::delete_credential(token_name(*found)));
    std::erase_if(accounts, [&](const Account& a) { return a.id == id; });
    return save_accounts(store, accounts);
}

// With only "git.example.com:8443" saved, "git.example.com" finds it, but "git.example.com:22"
// does not, since both sides give a port and the ports differ.
std::optional<Account> account_matching(const std::vector<Account>& accounts, std::string_view host) {
    const std::string lowered = base::ascii_lower(host);
    const auto split = [](std::string_view text) {
        const auto colon = text.find(':');
        return std::pair(text.substr(0, colon),
                         colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1));
    };
    // Both views point into `lowered`, which must outlive them.
    const auto [name, port] = split(lowered);
    const Account* only = nullptr;
    std::size_t named = 0;
    for (const Account& account : accounts) {
        // An exact match wins at once, even when looser candidates were counted before it.
        if (account.host == lowered) return account;
        const auto [account_name, account_port] = split(account.host);
        if (account_name != name || (!port.empty() && !account_port.empty())) continue;
        only = &account;
        ++named;
    }
    // Two or more loose candidates are ambiguous, so none of them is picked.
    if (named == 1) return *only;
    return std::nullopt;
}

std::optional<Account> account_for_host(const store::StoreHandle& store, std::string_view host) {
    return account_matching(load_accounts(store), host);
}

base::Result<std::string> account_token(const Account& account) {
    std::optional<std::string> token = QM_TRY(store::read_credential(token_name(account)));
    // A missing token is told apart from a failed read, whose own error was already passed on
    // above.
    if (!token)
        return base::fail(fmt::format("No token saved for {}. Add it again in Settings \u2192 GitHub.", account.host));
    return std::move(*token);
}

base::Result<GitHubClient> GitHubClient::for_account(const Account& account, std::shared_ptr<HttpAgent> agent) {
    std::string token = QM_TRY(account_token(account));
    return GitHubClient(api_base_url(account), std::move(token), std::move(agent));
}

base::Result<RepoClient> client_for_repo(const store::StoreHandle& store, std::string_view host, std::string_view owner,
                                         std::string_view name, std::shared_ptr<HttpAgent> agent) {
    std::optional<Account> account = account_for_host(store, host);
    if (!account) return base::fail(fmt::format("No GitHub account for {} (Settings \u2192 GitHub).", host));
    // The repository name is checked before the token is read, so a bad name costs no access to
    // the credential store.
    RepoRef repo = QM_TRY(check_repo_name(owner, name));
    GitHubClient client = QM_TRY(GitHubClient::for_account(*account, std::move(agent)));
    // The account is moved only here, after for_account has read its id and address.
    return RepoClient{std::move(*account), std::move(client), std::move(repo)};
}

}  // namespace github
