/*
 * Loads the saved GitHub accounts, checks their tokens, and adds or removes accounts, keeping the
 * outcome in the fields of `AccountsPage`. Slow work runs in the background or on the store's
 * writer lane; a task spawned on the page awaits it, writes the result back through a weak handle
 * and notifies. A successful add or removal also raises a global counter, which tells other
 * screens to read the accounts again. The review choices go a shorter way: read from stored JSON
 * when the page is created, later changed in memory first and then saved.
 */
#include "pulls/accounts_page.h"

#include <fmt/format.h>

#include "base/error_text.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "github/client.h"
#include "pulls/reader_thread.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace pulls {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

namespace {

// A host that could not be reached is said in one sentence, the transfer
// library's words beneath it; any other failure is its whole chain.
std::string sentence_of(const base::Error& error) {
    return error.is(github::GitHubErrorKind::Unreachable) ? error.message() : error.with_causes();
}

// Empty for the other failures, because `sentence_of` already gives their whole chain and a detail
// would say it twice.
std::string detail_of(const base::Error& error) {
    if (!error.is(github::GitHubErrorKind::Unreachable)) return {};
    return base::causes_text(error);
}

}  // namespace

// Nullopt means the text is no valid setting, while a JSON null is valid and gives the defaults.
// Two shapes are read: an object with named flags, or an array of up to two booleans. What is
// absent keeps its default, so `{"auto_review":true}` gives both flags true and `[false]` gives
// both false.
std::optional<ReviewSettings> read_review_settings(std::string_view text) {
    auto parsed = base::parse_json(text, {.max_depth = 128, .refuse_duplicate_keys = true});
    if (!parsed) return std::nullopt;
    const base::Json& value = *parsed;
    ReviewSettings settings;
    if (value.is_null()) return settings;
    if (value.is_object()) {
        for (const auto& [key, flag] : value.items()) {
            // Other keys are skipped whatever they hold, but a known key with a non-boolean value
            // rejects the whole text.
            if (key != "announce" && key != "auto_review") continue;
            if (!flag.is_boolean()) return std::nullopt;
            (key == "announce" ? settings.announce : settings.auto_review) = flag.get<bool>();
        }
        return settings;
    }
    if (value.is_array()) {
        if (value.size() > 2) return std::nullopt;
        // Position picks the field: index 0 is announce, index 1 is auto_review. The size limit
        // above keeps a third element from overwriting auto_review.
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_boolean()) return std::nullopt;
            (i == 0 ? settings.announce : settings.auto_review) = value[i].get<bool>();
        }
        return settings;
    }
    return std::nullopt;
}

ReviewSettings load_review_settings(const store::StoreHandle& store) {
    auto text = store::get_setting(store, review_settings_key);
    if (!text) return {};
    return read_review_settings(*text).value_or(ReviewSettings{});
}

void save_review_settings(runtime::App& app, const store::StoreHandle& store, const ReviewSettings& settings) {
    base::Json value = base::Json::object();
    value["announce"] = settings.announce;
    value["auto_review"] = settings.auto_review;
    // The lambda holds its own copy of the JSON, since the write can run after this function has
    // returned.
    store::write_latest_in_background(
        app, store, std::string(review_settings_key), "saving the review settings",
        [value](const store::StoreHandle& s) { return store::set_setting(s, review_settings_key, value); });
}

std::string token_page(std::string_view typed_host, std::string_view typed_api_url) {
    std::string host(github::public_host);
    const std::string_view trimmed = base::trim_unicode_space(typed_host);
    if (!trimmed.empty())
        if (auto normal = github::normalize_host(trimmed)) host = *normal;
    // Percent-encodes the description for the query string: letters, digits and `-._~` pass as
    // they are, and a space would become `%20`. The loop variable is unsigned because
    // `std::isalnum` is undefined for negative values.
    std::string product;
    for (unsigned char c : std::string_view("Quillmarch")) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            product += static_cast<char>(c);
        else
            product += fmt::format("%{:02X}", c);
    }
    return fmt::format("{}://{}/settings/tokens/new?scopes=repo,read:org&description={}",
                       github::is_plain_http(typed_api_url) ? "http" : "https", host, product);
}

Entity<AccountsPage> AccountsPage::create(App& app, store::StoreHandle store,
                                          std::shared_ptr<github::HttpAgent> agent) {
    return app.new_entity<AccountsPage>([&](Context<AccountsPage>& cx) {
        AccountsPage page(std::move(store));
        // The agent must be set before `check_all`, which copies it into the job.
        page.agent = std::move(agent);
        page.review_settings = load_review_settings(page.store);
        page.check_all(cx);
        return page;
    });
}

void AccountsPage::check_all(Context<AccountsPage>& cx) {
    accounts = github::load_accounts(store);
    // Dropping the old statuses removes those of accounts no longer saved; each loaded one then
    // shows as checking until its result arrives.
    statuses.clear();
    for (const auto& account : accounts) statuses[account.id] = account_status::Checking{};
    // The job works on copies of the list and the agent, so it touches no page state from another
    // thread.
    auto job = cx.background().spawn([accounts = accounts, agent = agent] {
        auto check = [agent](github::Account account) {
            return [account = std::move(account), agent]() -> base::Result<github::User> {
                github::GitHubClient client = QM_TRY(github::GitHubClient::for_account(account, agent));
                return github::current_user(
                    client, "GitHub rejected the saved token (401): remove this account and add it with a new token.");
            };
        };
        using Reader = ReaderThread<decltype(check(github::Account{}))>;
        // All readers are created before the first is joined; joining in the creating loop would
        // make the checks run one after another. The results then follow the order of the
        // accounts, however the checks finish.
        std::vector<std::pair<std::string, Reader>> readers;
        readers.reserve(accounts.size());
        for (const auto& account : accounts) readers.emplace_back(account.id, Reader(check(account)));
        std::vector<std::pair<std::string, AccountStatus>> results;
        for (auto& [id, reader] : readers) {
            // Failure has two layers: the outer result says whether the join itself worked, the
            // inner one is what the token check returned.
            auto joined = reader.join();
            if (!joined)
                results.emplace_back(id, account_status::Failed{"The check failed.", {}});
            else if (!*joined)
                results.emplace_back(id,
                                     account_status::Failed{sentence_of(joined->error()), detail_of(joined->error())});
            else
                results.emplace_back(id, account_status::Ok{});
        }
        return results;
    });
    check_task = cx.spawn([job = std::move(job)](WeakEntity<AccountsPage> weak, App& app) mutable -> Task<void> {
        auto results = co_await std::move(job);
        (void)weak.update(app, [&](AccountsPage& page, Context<AccountsPage>& pcx) {
            for (auto& [id, status] : results) page.statuses[id] = std::move(status);
            pcx.notify();
        });
    });
    cx.notify();
}

void note_accounts_changed(App& app) {
    const AccountsChanged* before = app.try_global<AccountsChanged>();
    app.set_global(AccountsChanged{before ? before->changes + 1 : 1});
}

void AccountsPage::add_account(Context<AccountsPage>& cx) {
    // One add runs at a time, and a token of nothing but whitespace starts none.
    if (adding || base::trim_unicode_space(token).empty()) return;
    adding = true;
    error.reset();
    error_detail.clear();
    cx.notify();
    // Stays unset when the field is blank, so `github::add_account` can tell "no address given"
    // from a typed one.
    std::optional<std::string> api;
    if (auto typed = base::trim_unicode_space(api_url); !typed.empty()) api = std::string(typed);
    const std::string typed_host(base::trim_unicode_space(host));
    // The form's values are copied here, so edits made while the add runs do not change what is
    // sent.
    auto job = cx.background().spawn(
        [store = store, agent = agent, host = typed_host.empty() ? std::string(github::public_host) : typed_host,
         token = token, api] { return github::add_account(store, host, token, api, agent); });
    add_task = cx.spawn([job = std::move(job)](WeakEntity<AccountsPage> weak, App& app) mutable -> Task<void> {
        base::Result<github::Account> added = co_await std::move(job);
        (void)weak.update(app, [&](AccountsPage& page, Context<AccountsPage>& pcx) {
            // Cleared on success and failure alike; otherwise the guard in `add_account` would
            // refuse every later attempt.
            page.adding = false;
            if (!added) {
                page.error = sentence_of(added.error());
                page.error_detail = detail_of(added.error());
            } else {
                page.notice = fmt::format("Connected to {} as {}.", added->host, added->login);
                page.accounts = github::load_accounts(page.store);
                page.statuses[added->id] = account_status::Ok{};
                // The form is emptied only on success, so after a failure the typed values are
                // still there to correct.
                page.host.clear();
                page.token.clear();
                page.api_url.clear();
                ++page.form_revision;
            }
            pcx.notify();
            if (added) note_accounts_changed(pcx.app());
        });
    });
}

void AccountsPage::remove_account(Context<AccountsPage>& cx, const std::string& id) {
    // The token and the list go on the writer lane together; the row stays
    // until both are gone, and a refusal is told above the list.
    auto removing = store::write_later(cx.app(), store,
                                       [id](const store::StoreHandle& s) { return github::remove_account(s, id); });
    remove_task =
        cx.spawn([removing = std::move(removing), id](WeakEntity<AccountsPage> weak, App& app) mutable -> Task<void> {
            const base::Result<void> removed = co_await std::move(removing);
            (void)weak.update(app, [&](AccountsPage& page, Context<AccountsPage>& pcx) {
                if (!removed) {
                    page.error = "Could not remove the account: " + removed.error().with_causes();
                    // The error above already carries the whole chain, and a detail left from an
                    // earlier failed add would otherwise stand beneath it.
                    page.error_detail.clear();
                } else {
                    page.statuses.erase(id);
                    page.notice.reset();
                }
                // Read again on both outcomes, so the list shows what the store holds and not what
                // the removal was expected to do.
                page.accounts = github::load_accounts(page.store);
                pcx.notify();
                if (removed) note_accounts_changed(pcx.app());
            });
        });
}

void AccountsPage::set_review_settings(Context<AccountsPage>& cx, ReviewSettings settings) {
    // The page holds the choice at once; the store follows on its lane.
    review_settings = settings;
    save_review_settings(cx.app(), store, settings);
    cx.notify();
}

}  // namespace pulls
