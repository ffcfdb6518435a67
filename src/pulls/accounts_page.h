#pragma once

// The GitHub accounts page's model: the saved accounts with the state of
// each token's check (all checked at once, one thread an account), adding
// an account (its token checked first) and removing one, and the user's
// two choices for review requests (`ReviewSettings` under "github.reviews").
// Headless: the drawing is `pull_views::AccountsView`.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "github/accounts.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace pulls {

struct ReviewSettings {
    bool announce = true;
    bool auto_review = false;
    friend bool operator==(const ReviewSettings&, const ReviewSettings&) = default;
};
inline constexpr std::string_view review_settings_key = "github.reviews";
// Never fails: an unreadable value is the defaults.
ReviewSettings load_review_settings(const store::StoreHandle& store);
std::optional<ReviewSettings> read_review_settings(std::string_view text);
// On the store's writer lane; a refusal is logged and tried again.
void save_review_settings(runtime::App& app, const store::StoreHandle& store, const ReviewSettings& settings);

namespace account_status {
struct Checking {};
struct Ok {};
struct Failed {
    // One sentence; the lower layers' words, when there are any, as its detail.
    std::string message;
    std::string detail;
};
}  // namespace account_status
using AccountStatus = std::variant<account_status::Checking, account_status::Ok, account_status::Failed>;

// The saved accounts changed (one added or removed): every screen that
// found its repository through them, in any window, reads them again. A
// global that counts the changes, made by the first one.
struct AccountsChanged {
    std::uint64_t changes = 0;
};
void note_accounts_changed(runtime::App& app);

// The new-token page of the host typed (the public host when it is empty
// or no host name), with the scopes repo and read:org; over http when the
// API address typed is.
std::string token_page(std::string_view typed_host, std::string_view typed_api_url = {});

struct AccountsPage {
    explicit AccountsPage(store::StoreHandle handle) : store(std::move(handle)) {}
    // Every account's check is running when it is returned.
    static runtime::Entity<AccountsPage> create(runtime::App& app, store::StoreHandle store,
                                                std::shared_ptr<github::HttpAgent> agent = github::shared_agent());

    store::StoreHandle store;
    std::shared_ptr<github::HttpAgent> agent;
    std::vector<github::Account> accounts;
    std::unordered_map<std::string, AccountStatus> statuses;
    // The two choices for review requests as the user last set them.
    ReviewSettings review_settings;
    std::optional<std::string> notice;
    std::optional<std::string> error;
    // The words under the error's sentence (what the transfer library said).
    std::string error_detail;
    // The form's texts, written by the drawing on every edit.
    std::string host;
    std::string token;
    std::string api_url;
    // Bumped when the model empties the form, so the drawing does too.
    std::uint64_t form_revision = 0;
    bool adding = false;
    runtime::Task<void> check_task;
    runtime::Task<void> add_task;
    runtime::Task<void> remove_task;

    void check_all(runtime::Context<AccountsPage>& cx);
    void add_account(runtime::Context<AccountsPage>& cx);
    void remove_account(runtime::Context<AccountsPage>& cx, const std::string& id);
    void set_review_settings(runtime::Context<AccountsPage>& cx, ReviewSettings settings);
};

}  // namespace pulls
