#pragma once

// The GitHub view's model, headless: the saved accounts, the inbox groups
// the background search fills, the workspaces' repositories, the sidebar's
// selection and the display choices kept in the settings. It refreshes
// itself every 300 s and checks the watched pull requests every 180 s, each
// wait starting after the previous turn was applied, and announces new
// review requests and watch news as system notifications.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "github_view/inbox_search.h"
#include "github_view/queue.h"
#include "pulls/pulls_panel.h"
#include "review/judgements.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace github_view {

inline constexpr std::string_view shown_setting = "github.inbox.shown";
inline constexpr std::string_view review_first_setting = "github.inbox.review_first";
inline constexpr std::string_view chat_hidden_setting = "github.chat.hidden";

inline constexpr runtime::Duration refresh_period = std::chrono::seconds(300);
inline constexpr runtime::Duration watch_period = std::chrono::seconds(180);
// The review clones are measured at most this often.
inline constexpr runtime::Duration clones_measure_period = std::chrono::seconds(600);

struct InboxSelection {
    InboxGroup group = InboxGroup::ReviewRequested;
    friend bool operator==(const InboxSelection&, const InboxSelection&) = default;
};
struct RepoSelection {
    RepoKey key;
    friend bool operator==(const RepoSelection&, const RepoSelection&) = default;
};
// Never empty: a new view selects the review requests.
using GithubSelection = std::variant<InboxSelection, RepoSelection>;

struct Shown {
    bool drafts = false;
    bool bots = false;
    friend bool operator==(const Shown&, const Shown&) = default;
};
// An object with "drafts" and "bots" (missing ones false, others skipped)
// or an array [drafts, bots]; a key given twice, a value that is no
// boolean or text that is not JSON make both false.
Shown read_shown(std::optional<std::string_view> text);
// True, false or none for anything else.
std::optional<bool> read_bool(std::optional<std::string_view> text);

// One line of watch news for each change; empty for nothing new.
std::vector<std::string> watch_lines(const review::WatchNews& news);
std::string watch_label(const review::PullRef& pull);

// The notice of new review requests: its title and message.
struct Notice {
    std::string title;
    std::string message;
};
Notice review_request_notice(const std::vector<InboxPull>& fresh);

// Asks the platform to show a notification; without the service the line
// goes to the log instead.
void notify(runtime::App& app, std::string_view tag, std::string_view title, std::string_view message);

struct GithubView {
    struct Options {
        std::vector<WorkspaceFolders> workspaces;
        std::shared_ptr<github::HttpAgent> agent = github::shared_agent();
    };
    explicit GithubView(store::StoreHandle handle) : store(std::move(handle)) {}
    // Reads the settings and accounts, starts the first refresh and both ticks.
    static runtime::Entity<GithubView> create(runtime::App& app, store::StoreHandle store, Options options);

    store::StoreHandle store;
    std::shared_ptr<github::HttpAgent> agent;
    std::vector<github::Account> accounts;
    std::vector<WorkspaceFolders> workspaces;
    std::vector<WorkspaceRepo> workspace_repos;
    std::map<InboxGroup, InboxGroupResult> inbox;
    std::map<PullKey, PullReviewInfo> review_states;
    GithubSelection selection = InboxSelection{};
    bool show_drafts = false;
    bool show_bots = false;
    bool review_first = false;
    bool chat_shown = true;
    // Follows the window's sidebar: the view's own list goes with it.
    bool sidebar_shown = true;
    bool loading = false;
    std::optional<runtime::Instant> refreshed_at;
    std::optional<std::set<PullKey>> review_requests_seen;
    // One pull-request panel per opened repository, by its key's text.
    std::map<std::string, runtime::Entity<pulls::PullsPanel>> repo_panels;
    runtime::Task<void> search_task;
    // The size of the review clones, once measured.
    std::optional<std::uint64_t> clones_size;
    std::optional<runtime::Instant> clones_measured_at;
    runtime::Task<void> size_task;
    // The two ticks; dropping the view ends them.
    std::vector<runtime::Task<void>> tasks;

    // ----- The review queue (queue.h)

    std::map<PullKey, ReviewHints> hints;
    std::map<PullKey, ReviewSummary> summaries;
    // Read with the summaries: the pull requests with comments not sent yet.
    std::set<PullKey> unsent;
    // The waiting line, oldest first.
    std::deque<PullKey> review_line;
    std::map<PullKey, StartingReview> starting;
    std::map<PullKey, ReviewChat> review_chats;
    std::set<std::int64_t> watched_workspaces;
    std::vector<runtime::Subscription> subscriptions;
    // The ticked rows, in key order.
    std::set<PullKey> picked;
    std::optional<std::string> queue_agent;
    std::optional<std::string> queue_template;
    // The queue page's filter text, for every tab.
    std::string filter;
    runtime::Task<void> summaries_task;
    runtime::Task<void> progress_tick;
    // The hand-overs of started reviews; dropping the view cancels them.
    std::vector<runtime::Task<void>> pending_tasks;

    // Opens the pull request in its repository's panel, on its findings
    // when asked.
    void open_pull_of(const PullKey& key, bool show_findings, runtime::Context<GithubView>& cx);
    // The pull request of a review row on its findings; a missing row or a
    // failed read does nothing.
    void open_review(std::int64_t review_id, runtime::Context<GithubView>& cx);
    // ----- The Repositories section (repositories.h)

    // The one-line input of a repository to add is shown.
    bool adding_repo = false;
    void open_add_repo(runtime::Context<GithubView>& cx);
    void close_add_repo(runtime::Context<GithubView>& cx);
    // Reads the typed text and checks the repository on GitHub; once it
    // answers the repository is saved, the input closes and it is shown.
    void add_repo(std::string_view text, runtime::Context<GithubView>& cx);
    void finish_add_repo(base::Result<RepoKey> result, runtime::Context<GithubView>& cx);
    // Takes an added repository off the saved list.
    void remove_repo(const RepoKey& key, runtime::Context<GithubView>& cx);

    // Whether this view sends the system notifications: with a view in
    // each window, only one of them does, the first made while it lives.
    bool sends_notices(runtime::Context<GithubView>& cx) const;

    // Drops the finished ones first.
    void keep_task(runtime::Task<void> task);
    // Flips the order of the first tab and saves it.
    void toggle_review_first(runtime::Context<GithubView>& cx);

    // Starts a search in the background; its result replaces the groups.
    void refresh(runtime::Context<GithubView>& cx);
    void apply(InboxSearchResult result, runtime::Context<GithubView>& cx,
               std::map<PullKey, ReviewHints> fresh_hints = {});
    void select(GithubSelection chosen, runtime::Context<GithubView>& cx);
    // Selects the repository, making its panel when it has none.
    void show_repo(const RepoKey& key, runtime::Context<GithubView>& cx);
    // The sidebar's row: the repository's list, so a pull request open there
    // goes back to it when the repository is already in front.
    void choose_repo(const RepoKey& key, runtime::Context<GithubView>& cx);
    // Shows the pull request in its repository's panel.
    void open_pull(const InboxPull& entry, runtime::Context<GithubView>& cx);
    const runtime::Entity<pulls::PullsPanel>* panel_of(const RepoKey& key) const;
    // Stores both choices and writes {"drafts":D,"bots":B}.
    void set_shown(Shown shown, runtime::Context<GithubView>& cx);
    // The pull requests a group shows; review requests without drafts or
    // bots unless the user shows them.
    // They point into `inbox`, so they last until the next result.
    std::vector<const InboxPull*> inbox_pulls(InboxGroup group) const;
    // The number its sidebar row shows.
    std::size_t group_count(InboxGroup group) const;
    std::optional<std::string> group_error(InboxGroup group) const;
};

}  // namespace github_view
