/*
 * Holds the state behind the GitHub view and moves it between background work and the UI thread. A
 * refresh searches the inbox in the background and hands the groups, review states and hints to
 * one apply step, which replaces what is shown and finds newly arrived review requests. Two timer
 * loops run beside it, one repeating the refresh and one checking watched pull requests; they hold
 * the view weakly and end once it is gone. Opening a pull request goes through its repository's
 * panel, made on first use and kept by the repository key's text. Changes to the saved
 * repositories are written first and shown after the write has succeeded.
 */
#include "github_view/inbox.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/notes/record_watches.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "github/client.h"
#include "github_view/folder_size.h"
#include "github_view/queue.h"
#include "github_view/repositories.h"
#include "gui/services.h"
#include "pulls/accounts_page.h"
#include "pulls/copies.h"
#include "pulls/pull_view.h"
#include "review/posting.h"
#include "store/reviews.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace github_view {

namespace {

// The returned view points into `holder`, so the holder must outlive its use, and a second call
// with the same holder invalidates the first result. Callers therefore parse one setting before
// they ask for the next.
std::optional<std::string_view> setting(const store::StoreHandle& store, std::string_view key,
                                        std::optional<std::string>& holder) {
    holder = store::get_setting(store, key);
    if (!holder) return std::nullopt;
    return std::string_view(*holder);
}

}  // namespace

// Surrounding space is trimmed, then the text must be exactly `true` or `false`. Anything else,
// such as `True` or `1`, counts as no value, so the caller's own default applies just as for a
// missing setting.
std::optional<bool> read_bool(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = base::trim_unicode_space(*text);
    if (trimmed == "true") return true;
    if (trimmed == "false") return false;
    return std::nullopt;
}

// Accepts two stored forms: a pair in the order drafts, bots, or an object with those keys.
// `[true,false]` shows drafts and hides bots. Missing, unparsable or wrongly shaped text gives the
// defaults of `Shown`, as does an object that repeats a key.
Shown read_shown(std::optional<std::string_view> text) {
    if (!text) return {};
    auto json = base::parse_json(*text, {.refuse_duplicate_keys = true});
    if (!json) return {};
    if (json->is_array()) {
        if (json->size() != 2 || !(*json)[0].is_boolean() || !(*json)[1].is_boolean()) return {};
        return {(*json)[0].get<bool>(), (*json)[1].get<bool>()};
    }
    if (!json->is_object()) return {};
    Shown shown;
    // Unknown keys are skipped and a missing key keeps its default, but a known key with a value
    // that is not a boolean discards the whole setting, including a key already read.
    for (const auto& [key, value] : json->items()) {
        if (key != "drafts" && key != "bots") continue;
        if (!value.is_boolean()) return {};
        (key == "drafts" ? shown.drafts : shown.bots) = value.get<bool>();
    }
    return shown;
}

std::string watch_label(const review::PullRef& pull) {
    return fmt::format("{}/{} #{}", pull.owner, pull.repo, pull.number);
}

// The result is empty when there is no news, which the watch loop takes as nothing to tell. A
// status other than the three named ones is worded as "Open", and an answer without a name is
// credited to "the author".
std::vector<std::string> watch_lines(const review::WatchNews& news) {
    std::vector<std::string> lines;
    if (news.pushed) lines.emplace_back("New commits: check the fixes");
    for (const review::WatchAnswer& answer : news.answers) {
        const std::string_view word = answer.status == "fixed"         ? "Fixed"
                                      : answer.status == "wont_fix"    ? "Won't fix"
                                      : answer.status == "not_problem" ? "Not a problem"
                                                                       : "Open";
        lines.push_back(fmt::format("{}: {} ({})", answer.label, word, answer.by.empty() ? "the author" : answer.by));
    }
    for (const review::UnclearReply& reply : news.unclear)
        lines.push_back(fmt::format("{} replied on {}", reply.author, reply.label));
    if (news.closed) lines.emplace_back("Merged or closed: no longer watched");
    return lines;
}

// Expects at least one pull request. One gets a notice with its own label, title and author;
// several share a notice that gives their number and joins their titles.
Notice review_request_notice(const std::vector<InboxPull>& fresh) {
    if (fresh.size() == 1) {
        const github::FoundPull& pull = fresh.front().pull;
        return {fmt::format("Review requested: {}/{} #{}", pull.owner, pull.name, pull.number),
                fmt::format("{} by {}", pull.title, pull.author.login)};
    }
    std::vector<std::string_view> titles;
    for (const InboxPull& entry : fresh) titles.push_back(entry.pull.title);
    return {fmt::format("{} pull requests ask for your review", fresh.size()),
            fmt::format("{}", fmt::join(titles, " \u00b7 "))};
}

// The texts are converted with their explicit sizes because a string view need not end in a zero
// byte. Without a desktop service the notice goes to the log instead.
void notify(runtime::App& app, std::string_view tag, std::string_view title, std::string_view message) {
    const auto& desktop = gui::services(app).desktop;
    if (!desktop) {
        QM_WARN("system notifications are not available here; not shown: {}: {}", title, message);
        return;
    }
    desktop->notify(QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size())),
                    QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                    QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
}

namespace {

struct WatchResult {
    review::PullRef pull;
    std::vector<std::string> lines;
};

// Runs in the background: every watched pull request's news, and the
// closed ones no longer watched.
std::vector<WatchResult> check_watched_pulls(const store::StoreHandle& store) {
    std::vector<WatchResult> results;
    for (const review::PullRef& pull : review::watched_pulls(store)) {
        // A failed check skips this pull request alone; it stays watched and the loop goes on with
        // the others.
        auto news = review::check_watched(store, pull);
        if (!news) {
            QM_INFO("checking the watched pull request {} failed: {}", watch_label(pull), news.error().with_causes());
            continue;
        }
        // A pull request still watched is checked again, and forgotten then.
        if (news->closed)
            if (auto forgot = review::set_watched(store, pull, false); !forgot)
                QM_INFO("forgetting the closed pull request {} failed: {}", watch_label(pull),
                        forgot.error().with_causes());
        // A closed pull request is reported too, even if forgetting it failed, so its "Merged or
        // closed" line still reaches the user.
        results.push_back({pull, watch_lines(*news)});
    }
    return results;
}

// The pull-request view open in the repository's panel reads its findings
// again.
void reload_findings(GithubView& view, const RepoKey& repo, runtime::Context<GithubView>& cx) {
    // The panel, its open pull request and that one's findings may each be absent, and then there
    // is nothing to reload. The match is by repository: whichever pull request is open in the
    // panel is reloaded, not necessarily the one with news.
    const auto* panel = view.panel_of(repo);
    if (!panel) return;
    const auto& open = panel->read(cx.app()).pull_view;
    if (!open) return;
    const auto& findings = open->read(cx.app()).findings;
    if (findings) findings->update(cx.app(), [](pulls::FindingsView& f, auto& fcx) { f.reload(fcx); });
}

// The view that sends the program's GitHub notifications.
struct NoticeOwner {
    // Weak, so that this global does not keep a closed view alive and another view can see that
    // the role is free.
    runtime::WeakEntity<GithubView> view;
};

// Waits a full period before the first refresh, since creation already starts one. A turn is
// skipped while a search is still running, so a slow search is not restarted by the timer, and
// also when no account is set up.
runtime::Task<void> refresh_tick(runtime::WeakEntity<GithubView> self, runtime::App& app) {
    for (;;) {
        co_await app.timer(refresh_period);
        const bool alive = self.update(app,
                                       [](GithubView& v, runtime::Context<GithubView>& cx) {
                                           if (!v.loading && !github::load_accounts(v.store).empty()) v.refresh(cx);
                                       })
                               .has_value();
        if (!alive) co_return;
    }
}

// The next wait begins after the results have been handed over, so two checks from the same loop
// do not overlap. `store` is taken by value because the coroutine needs its own copy across the
// waits.
runtime::Task<void> watch_tick(runtime::WeakEntity<GithubView> self, store::StoreHandle store, runtime::App& app) {
    for (;;) {
        co_await app.timer(watch_period);
        auto job = app.background().spawn([store] { return check_watched_pulls(store); });
        std::vector<WatchResult> results = co_await std::move(job);
        const bool alive =
            self.update(app,
                        [&](GithubView& v, runtime::Context<GithubView>& cx) {
                            // Asked once for the whole batch. Every view reloads its findings, but
                            // only the one that owns the notices sends them, so two open views do
                            // not announce the same news twice.
                            const bool sends = v.sends_notices(cx);
                            for (const WatchResult& result : results) {
                                if (result.lines.empty()) continue;
                                reload_findings(v, {result.pull.host, result.pull.owner, result.pull.repo}, cx);
                                if (!sends) continue;
                                const std::string label = watch_label(result.pull);
                                notify(cx.app(), "watch-" + label, label,
                                       fmt::format("{}", fmt::join(result.lines, " \u00b7 ")));
                            }
                        })
                .has_value();
        if (!alive) co_return;
    }
}

}  // namespace

runtime::Entity<GithubView> GithubView::create(runtime::App& app, store::StoreHandle store, Options options) {
    return app.new_entity<GithubView>([&](runtime::Context<GithubView>& cx) {
        GithubView v(store);
        v.agent = std::move(options.agent);
        v.workspaces = std::move(options.workspaces);
        std::optional<std::string> text;
        // `text` is the shared holder for the three settings read here. Each statement finishes
        // with its view before the next one overwrites the holder.
        const Shown shown = read_shown(setting(store, shown_setting, text));
        v.show_drafts = shown.drafts;
        v.show_bots = shown.bots;
        v.review_first = read_bool(setting(store, review_first_setting, text)).value_or(false);
        // The setting stores whether the chat is hidden, so the value is inverted: a missing or
        // unreadable setting shows the chat.
        v.chat_shown = !read_bool(setting(store, chat_hidden_setting, text)).value_or(false);
        v.accounts = github::load_accounts(store);
        v.subscriptions.push_back(cx.template subscribe<agent::RecordChanged>(
            agent::ReviewRounds::global(cx.app()),
            [](GithubView& view, const agent::RecordChanged&, runtime::Context<GithubView>& vcx) {
                queue::review_rounds_changed(view, vcx);
            }));
        // An account added or removed in any window shows here at once.
        v.subscriptions.push_back(
            cx.app().observe_global<pulls::AccountsChanged>([weak = cx.weak_entity()](runtime::App& app) {
                (void)weak.update(app, [](GithubView& view, runtime::Context<GithubView>& vcx) { view.refresh(vcx); });
            }));
        (void)v.sends_notices(cx);
        // Started here because the refresh loop below waits first; without it the inbox would stay
        // empty for a whole period.
        v.refresh(cx);
        v.tasks.push_back(cx.spawn([store](runtime::WeakEntity<GithubView> self, runtime::App& app) {
            return watch_tick(std::move(self), store, app);
        }));
        v.tasks.push_back(cx.spawn([](runtime::WeakEntity<GithubView> self, runtime::App& app) {
            return refresh_tick(std::move(self), app);
        }));
        return v;
    });
}

// Reloads the accounts and starts a new search, with `loading` set until `apply` clears it. What
// was shown before stays in place meanwhile.
void GithubView::refresh(runtime::Context<GithubView>& cx) {
    const runtime::Instant now = cx.app().now();
    // Adding up the clone folders walks the disk, so it happens on the first refresh and then at
    // most once per period, however often the inbox is refreshed. A clock reading not later than
    // the last measurement counts as not due. The time is noted before the work starts, so a
    // refresh during the measurement does not begin another.
    if (!clones_measured_at || (now > *clones_measured_at && now - *clones_measured_at > clones_measure_period)) {
        clones_measured_at = now;
        size_task = cx.spawn([](runtime::WeakEntity<GithubView> self, runtime::App& app) -> runtime::Task<void> {
            auto job = app.background().spawn([] {
                std::uint64_t total = 0;
                for (const auto& folder : pulls::github_copies_dirs()) total += folder_size(folder);
                return total;
            });
            const std::uint64_t total = co_await std::move(job);
            self.update_if_live(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
                v.clones_size = total;
                vcx.notify();
            });
        });
    }
    accounts = github::load_accounts(store);
    loading = true;
    cx.notify();
    InboxSearchInput input{accounts, workspaces, store, agent};
    // Held in a single slot, so a newer refresh replaces the task of an older search instead of
    // leaving both to report.
    search_task = cx.spawn([input = std::move(input)](runtime::WeakEntity<GithubView> self,
                                                      runtime::App& app) mutable -> runtime::Task<void> {
        auto job = app.background().spawn([input = std::move(input)]() mutable {
            // Copied before `input` is moved into the search, because the hints are read from the
            // store afterwards.
            store::StoreHandle store = input.store;
            InboxSearchResult result = search_inbox(std::move(input));
            std::map<PullKey, ReviewHints> hints = hints_of(store, result.groups);
            return std::pair(std::move(result), std::move(hints));
        });
        auto [result, hints] = co_await std::move(job);
        (void)self.update(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
            v.apply(std::move(result), vcx, std::move(hints));
        });
    });
}

// Takes over a search result on the UI thread. The order matters: groups that failed borrow from
// the old `inbox` and `hints` before those are replaced, and new review requests are looked for in
// the new inbox.
void GithubView::apply(InboxSearchResult result, runtime::Context<GithubView>& cx,
                       std::map<PullKey, ReviewHints> fresh_hints) {
    workspace_repos = std::move(result.repos);
    // A group GitHub could not read at all keeps what it showed last, under
    // its error, rather than claiming nothing waits.
    for (auto& [group, fresh] : result.groups) {
        // Only a group with an error and no pull requests falls back to the old list. One that was
        // read in part, with an error but some entries, is shown as it came.
        if (!fresh.error || !fresh.pulls.empty()) continue;
        const auto last = inbox.find(group);
        if (last == inbox.end()) continue;
        fresh.pulls = std::move(last->second.pulls);
        // The fresh hints were worked out from the search result, which lacks these kept entries,
        // so their old hints are carried over. A fresh hint for the same pull request wins.
        for (const InboxPull& entry : fresh.pulls) {
            const auto key = pull_key(entry);
            if (!key || fresh_hints.contains(*key)) continue;
            if (const auto known = hints.find(*key); known != hints.end()) fresh_hints.emplace(*key, known->second);
        }
    }
    inbox = std::move(result.groups);
    review_states = std::move(result.review_states);
    hints = std::move(fresh_hints);
    loading = false;
    queue::refresh_summaries(*this, cx);
    refreshed_at = cx.app().clock().now();

    // The list is already filtered by the drafts and bots switches, so a hidden request is not
    // recorded as seen. A hidden draft that is later marked ready therefore counts as new at the
    // next refresh. The pointers lead into `inbox`, so entries to keep are copied.
    const std::vector<const InboxPull*> requested = inbox_pulls(InboxGroup::ReviewRequested);
    std::set<PullKey> keys;
    std::vector<InboxPull> fresh;
    for (const InboxPull* entry : requested) {
        auto key = pull_key(*entry);
        if (!key) continue;
        if (review_requests_seen && !review_requests_seen->contains(*key)) fresh.push_back(*entry);
        keys.insert(std::move(*key));
    }
    // On the first result there is nothing to compare with, so requests already waiting at the
    // start are recorded without a notice or an automatic review.
    const bool first = !review_requests_seen;
    // The set is replaced, not added to. With 5 and 6 seen and 6 and 8 found now, 8 is new and 5
    // is dropped; should 5 be requested again later, it counts as new once more.
    review_requests_seen = std::move(keys);
    if (!first && !fresh.empty()) {
        const pulls::ReviewSettings settings = pulls::load_review_settings(store);
        if (settings.announce && sends_notices(cx)) {
            const Notice notice = review_request_notice(fresh);
            notify(cx.app(), "review-requests", notice.title, notice.message);
        }
        if (settings.auto_review) {
            // Pull requests that already have an entry in `summaries` are left out, so an
            // automatic review is not asked for again.
            std::vector<PullKey> unreviewed;
            for (const InboxPull& entry : fresh)
                if (auto key = pull_key(entry); key && !summaries.contains(*key)) unreviewed.push_back(std::move(*key));
            // After this update, so that the queue starts them as an update of its own.
            cx.defer([self = cx.weak_entity(), unreviewed = std::move(unreviewed)](runtime::App& app) {
                self.update_if_live(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
                    queue::request_reviews(v, unreviewed, vcx);
                });
            });
        }
    }
    cx.notify();
}

void GithubView::select(GithubSelection chosen, runtime::Context<GithubView>& cx) {
    // Must be worked out before `selection` is overwritten. Going from one inbox group to another
    // does not count and reads no summaries again.
    const bool to_inbox =
        std::holds_alternative<InboxSelection>(chosen) && !std::holds_alternative<InboxSelection>(selection);
    selection = std::move(chosen);
    // Back from a pull request, whose comments not sent yet may have changed.
    if (to_inbox) queue::refresh_summaries(*this, cx);
    cx.notify();
}

// The panel is made on the first visit and kept, so coming back finds it as it was left.
// Afterwards `panel_of` finds a panel for this key, which `open_pull_of` relies on.
void GithubView::show_repo(const RepoKey& key, runtime::Context<GithubView>& cx) {
    const std::string text = repo_key_text(key);
    if (!repo_panels.contains(text)) {
        repo_panels.emplace(text, pulls::PullsPanel::create(cx.app(), {store, agent},
                                                            pulls::RemoteSource{key.host, key.owner, key.name}));
    }
    select(RepoSelection{key}, cx);
}

// Choosing the repository that is already selected closes its open pull request and so returns to
// the list. Choosing another one leaves its panel as it was, with any pull request still open.
void GithubView::choose_repo(const RepoKey& key, runtime::Context<GithubView>& cx) {
    const auto* chosen = std::get_if<RepoSelection>(&selection);
    if (chosen && chosen->key == key)
        if (const auto* panel = panel_of(key); panel && panel->read(cx.app()).pull_view)
            panel->update(cx.app(), [](pulls::PullsPanel& p, auto& pcx) { p.close_pull(pcx); });
    show_repo(key, cx);
}

void GithubView::open_pull(const InboxPull& entry, runtime::Context<GithubView>& cx) {
    if (auto key = pull_key(entry)) open_pull_of(*key, false, cx);
}

// `show_repo` has to run first: it puts the panel into the map, without which `at` would throw.
// The findings are asked for after `open`, as they belong to the pull request just opened.
void GithubView::open_pull_of(const PullKey& key, bool show_findings, runtime::Context<GithubView>& cx) {
    const RepoKey repo{key.host, key.owner, key.name};
    show_repo(repo, cx);
    repo_panels.at(repo_key_text(repo)).update(cx.app(), [&](pulls::PullsPanel& panel, auto& pcx) {
        panel.open(pcx, key.number);
        if (show_findings) panel.show_findings_of_open(pcx);
        pcx.notify();
    });
}

// Does nothing if the review cannot be read or does not exist. A negative number is refused before
// the cast to unsigned, where -1 would become 18446744073709551615.
void GithubView::open_review(std::int64_t review_id, runtime::Context<GithubView>& cx) {
    auto row = store::get_review(store, review_id);
    if (!row || !*row) return;
    const store::PrReview& review = **row;
    if (review.number < 0) return;
    open_pull_of({review.host, review.owner, review.repo, static_cast<std::uint64_t>(review.number)}, true, cx);
}

// Null until `show_repo` has made the panel. The pointer leads into `repo_panels`, so use it at
// once rather than keep it.
const runtime::Entity<pulls::PullsPanel>* GithubView::panel_of(const RepoKey& key) const {
    auto found = repo_panels.find(repo_key_text(key));
    return found == repo_panels.end() ? nullptr : &found->second;
}

// The switches take effect at once, since `inbox_pulls` filters the entries already loaded and no
// new search is needed. The choice is stored as an object, one of the two forms `read_shown`
// accepts.
void GithubView::set_shown(Shown shown, runtime::Context<GithubView>& cx) {
    show_drafts = shown.drafts;
    show_bots = shown.bots;
    base::Json value = base::Json::object();
    value["drafts"] = shown.drafts;
    value["bots"] = shown.bots;
    store::write_in_background(
        cx.app(), store, "keeping which pull requests are shown",
        [value](const store::StoreHandle& s) { return store::set_setting(s, shown_setting, value); });
    cx.notify();
}

void GithubView::open_add_repo(runtime::Context<GithubView>& cx) {
    adding_repo = true;
    cx.notify();
}

void GithubView::close_add_repo(runtime::Context<GithubView>& cx) {
    adding_repo = false;
    cx.notify();
}

// Text that names no repository leaves the input open with a warning. Otherwise the repository is
// checked in the background, and `finish_add_repo` receives the outcome if the view is still
// there.
void GithubView::add_repo(std::string_view text, runtime::Context<GithubView>& cx) {
    auto key = read_new_repo(text, accounts);
    if (!key) {
        notify_in_window(cx.app(), NoticeKind::Warning, "", "Type owner/name, or the repository's URL.");
        return;
    }
    auto job = cx.app().background().spawn(
        [store = store, http = agent, key = std::move(*key)] { return check_new_repo(store, key, http); });
    keep_task(cx.spawn([job = std::move(job)](runtime::WeakEntity<GithubView> self,
                                              runtime::App& app) mutable -> runtime::Task<void> {
        base::Result<RepoKey> checked = co_await std::move(job);
        self.update_if_live(
            app, [&](GithubView& v, runtime::Context<GithubView>& vcx) { v.finish_add_repo(std::move(checked), vcx); });
    }));
}

namespace {

// On the writer lane: the saved list read and written in one job, so that
// two changes asked one after the other never lose each other.
base::Result<void> change_saved_repos(const store::StoreHandle& store, const std::string& text, bool add) {
    std::vector<std::string> saved = store::get_json_setting(store, repositories_setting);
    const bool listed = std::ranges::find(saved, text) != saved.end();
    // Nothing is written when the list is already as wanted: adding a listed repository or
    // removing an unlisted one counts as success. This also keeps an entry from being added twice.
    if (add == listed) return {};
    if (add)
        saved.push_back(text);
    else
        std::erase(saved, text);
    return set_json_setting(store, repositories_setting, saved);
}

runtime::Task<base::Result<void>> save_repo_change(runtime::App& app, const store::StoreHandle& store,
                                                   const RepoKey& key, bool add) {
    return store::write_later(app, store, [text = repo_key_text(key), add](const store::StoreHandle& s) {
        return change_saved_repos(s, text, add);
    });
}

}  // namespace

void GithubView::finish_add_repo(base::Result<RepoKey> result, runtime::Context<GithubView>& cx) {
    if (!result) {
        notify_in_window(cx.app(), NoticeKind::Error, "Could not add the repository",
                         github::error_text(result.error()));
        return;
    }
    // The save is started before `*result` is moved into the task below, as it still needs the
    // key.
    auto saving = save_repo_change(cx.app(), store, *result, true);
    keep_task(cx.spawn([saving = std::move(saving), key = std::move(*result)](
                           runtime::WeakEntity<GithubView> self, runtime::App& app) mutable -> runtime::Task<void> {
        const base::Result<void> written = co_await std::move(saving);
        // Unsaved, the repository would be gone at the next start: the input
        // stays open with what was typed, and nothing is shown as added.
        if (!written) {
            notify_in_window(app, NoticeKind::Error, "Could not add the repository",
                             "The list of repositories could not be saved: " + written.error().with_causes());
            co_return;
        }
        self.update_if_live(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
            v.adding_repo = false;
            v.show_repo(key, vcx);
        });
    }));
}

// The selection changes only once the shorter list is saved; after a failed write the user sees an
// error and the view stays as it is.
void GithubView::remove_repo(const RepoKey& key, runtime::Context<GithubView>& cx) {
    auto saving = save_repo_change(cx.app(), store, key, false);
    keep_task(cx.spawn([saving = std::move(saving), key](runtime::WeakEntity<GithubView> self,
                                                         runtime::App& app) mutable -> runtime::Task<void> {
        const base::Result<void> written = co_await std::move(saving);
        if (!written) {
            notify_in_window(app, NoticeKind::Error, "Could not remove the repository",
                             "The list of repositories could not be saved: " + written.error().with_causes());
            co_return;
        }
        self.update_if_live(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
            // The view leaves the repository only if it is the selected one and no workspace
            // brings it in. A repository that also belongs to a workspace stays selected.
            const auto* chosen = std::get_if<RepoSelection>(&v.selection);
            if (chosen && chosen->key == key &&
                std::ranges::none_of(v.workspace_repos, [&](const WorkspaceRepo& repo) { return repo.key == key; }))
                v.selection = InboxSelection{InboxGroup::ReviewRequested};
            vcx.notify();
        });
    }));
}

// Asking can also claim: if no view owns the notices, or the owner has been released, the asking
// view becomes the owner and gets true. With views A and B, A asks first and owns them; B gets
// false until A is released, and then the next view to ask takes over.
bool GithubView::sends_notices(runtime::Context<GithubView>& cx) const {
    runtime::App& app = cx.app();
    const NoticeOwner* owner = app.try_global<NoticeOwner>();
    if (!owner || owner->view.is_released()) {
        app.set_global(NoticeOwner{cx.weak_entity()});
        return true;
    }
    return owner->view.entity_id() == cx.weak_entity().entity_id();
}

// Finished tasks are dropped whenever a new one arrives, so the list does not grow with each
// action. Several tasks can be held side by side, unlike the single slot for the search.
void GithubView::keep_task(runtime::Task<void> task) {
    std::erase_if(pending_tasks, [](const runtime::Task<void>& held) { return !held.is_pending(); });
    pending_tasks.push_back(std::move(task));
}

void GithubView::toggle_review_first(runtime::Context<GithubView>& cx) {
    review_first = !review_first;
    // The job captures the new value rather than the view, so it does not touch the view's state
    // from the background.
    store::write_in_background(cx.app(), store, "saving the inbox order",
                               [first = review_first](const store::StoreHandle& s) {
                                   return store::set_setting(s, review_first_setting, base::Json(first));
                               });
    cx.notify();
}

// The pointers lead into `inbox` and are valid until the next `apply` replaces it. Drafts and bots
// are filtered for review requests alone; the other groups come back whole.
std::vector<const InboxPull*> GithubView::inbox_pulls(InboxGroup group) const {
    auto found = inbox.find(group);
    if (found == inbox.end()) return {};
    std::vector<const InboxPull*> taken;
    taken.reserve(found->second.pulls.size());
    for (const InboxPull& entry : found->second.pulls) {
        if (group == InboxGroup::ReviewRequested) {
            if (!show_drafts && entry.pull.draft) continue;
            if (!show_bots && is_bot(entry.pull)) continue;
        }
        taken.push_back(&entry);
    }
    return taken;
}

// The number means something different per group: all shown review requests, reviewed pull
// requests with new commits, and the user's own that need work. It can thus be smaller than the
// list, even zero beside a full one.
std::size_t GithubView::group_count(InboxGroup group) const {
    const std::vector<const InboxPull*> shown = inbox_pulls(group);
    switch (group) {
        case InboxGroup::ReviewRequested:
            return shown.size();
        case InboxGroup::Reviewed:
            return static_cast<std::size_t>(std::ranges::count_if(shown, [&](const InboxPull* entry) {
                auto key = pull_key(*entry);
                if (!key) return false;
                auto state = review_states.find(*key);
                return state != review_states.end() && state->second.new_commits;
            }));
        case InboxGroup::Authored:
            // Drafts and entries without details are not counted. One with both failing checks and
            // a conflict counts once, since any single reason is enough.
            return static_cast<std::size_t>(std::ranges::count_if(shown, [](const InboxPull* entry) {
                const auto& details = entry->pull.details;
                if (entry->pull.draft || !details) return false;
                return details->review_decision == github::ReviewDecision::ChangesRequested ||
                       details->checks == github::ChecksState::Failing ||
                       details->mergeable == github::Mergeable::Conflicting;
            }));
    }
    return 0;
}

// No value means either that the group has no result yet or that its last search had no error. An
// error can stand beside pull requests, which may be kept from an earlier search.
std::optional<std::string> GithubView::group_error(InboxGroup group) const {
    auto found = inbox.find(group);
    if (found == inbox.end()) return std::nullopt;
    return found->second.error;
}

}  // namespace github_view
