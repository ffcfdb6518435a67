#pragma once

// The review queue at work: first reviews that the queue starts, at most
// three at a time with the rest in a first-in first-out waiting line, the
// table of reviews being started with the once-a-second progress tick, the
// chat each started review runs in, the ticked rows and the summaries of
// the latest finished reviews. Everything lives in the GitHub view and is
// lost with it; the reviews themselves stay in the store.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "base/error.h"
#include "github_view/queue_model.h"
#include "github_view/review_start.h"
#include "review/templates.h"
#include "runtime/app.h"
#include "store/projects.h"

namespace github_view {

struct GithubView;

inline constexpr std::size_t reviews_at_once = 3;

struct StartingReview {
    std::optional<std::int64_t> project;
    runtime::Instant since{};
    std::string title;
    std::string status;
};

struct ReviewChat {
    std::int64_t project = 0;
    std::int64_t chat = 0;
};

// What a review's chat is doing, as the queue reads it.
struct ChatState {
    enum class Kind : std::uint8_t { Asking, Working, Stopped, Finished, Other };
    Kind kind = Kind::Other;
    std::string text;
};

enum class NoticeKind : std::uint8_t { Information, Warning, Error };

// The chats and windows behind the queue, which the window layer provides:
// the GitHub view itself has none. Absent, the queue starts nothing and
// says so.
class ReviewChatHost {
public:
    virtual ~ReviewChatHost() = default;
    // Opens (or brings forward) the window of the review workspace with a
    // new chat panel for one review; the number names that panel below.
    [[nodiscard]] virtual base::Result<std::uint64_t> open_review_chat(runtime::App& app,
                                                                       const store::Project& project) = 0;
    // Starts the review's chat in that panel with the agent of `agent_id`;
    // `stored` hears the chat's id once the store holds its row, which may
    // be after the start (the store's writer busy then), and never when no
    // chat started (the panel is gone).
    virtual void start_review_chat(runtime::App& app, std::uint64_t panel, const ReviewStart& start,
                                   std::string_view agent_id,
                                   std::function<void(std::int64_t chat, runtime::App&)> stored) = 0;
    // The window in which the review goes to its agent's own program: the
    // window of the panel's review workspace while it still shows that
    // workspace and the agent opens there; none sends it to the structured
    // chat.
    virtual std::optional<std::uint64_t> review_cli_window(runtime::App&, std::uint64_t /*panel*/,
                                                           std::string_view /*agent_id*/) {
        return std::nullopt;
    }
    // Types the review's prompt, behind the read-only note, into the
    // program of that window's chat panel, which then shows the program or
    // why it did not take the prompt; the program's chat.
    [[nodiscard]] virtual base::Result<std::int64_t> send_review_to_cli(runtime::App&, std::uint64_t /*window*/,
                                                                        std::uint64_t /*panel*/,
                                                                        const ReviewStart& /*start*/,
                                                                        std::string_view /*agent_id*/) {
        return base::fail("Agents' own programs are not available here.");
    }
    // The panel of a start that failed shows why; false when it is gone.
    virtual bool show_error(runtime::App& app, std::uint64_t panel, std::string_view text) = 0;
    // The panel shows the start getting ready under a title; a host without
    // panels of its own shows nothing.
    virtual void show_pending(runtime::App&, std::uint64_t /*panel*/, std::string_view /*title*/,
                              std::string_view /*notice*/) {}
    // None for a chat or project the host does not know.
    virtual std::optional<ChatState> chat_state(const runtime::App& app, std::int64_t project,
                                                std::int64_t chat) const = 0;
    // Calls `changed` after every change of the project's chats; none when
    // the project has no chats to watch.
    virtual std::optional<runtime::Subscription> observe_chats(runtime::App& app, std::int64_t project,
                                                               std::function<void(runtime::App&)> changed) = 0;
    // Brings the chat forward in the window.
    virtual void show_chat(runtime::App& app, std::int64_t chat) = 0;
    // A notification in the view's window.
    virtual void notify(runtime::App& app, NoticeKind kind, std::string_view title, std::string_view text) = 0;
};

// The app-wide slot of the host; copies share it.
struct ReviewChats {
    std::shared_ptr<ReviewChatHost> host;
};
ReviewChatHost* review_chat_host(const runtime::App& app);
// A notification in the host's window; without a host, a warning in the log.
void notify_in_window(runtime::App& app, NoticeKind kind, std::string_view title, std::string_view text);

// What the queue's background start is given.
struct QueuedStart {
    PullKey key;
    std::optional<std::string> agent_id;
    std::optional<std::string> template_id;
    std::int64_t project_id = 0;
    store::StoreHandle store;
    std::shared_ptr<github::HttpAgent> http;
};

// Under the program-wide review-start lock, so that the queue prepares one
// review at a time: the repository, the pull request, the agent and the
// template, then the preparation of a full review.
runtime::Task<base::Result<ReviewStart>> start_queued_review(runtime::App& app, QueuedStart item);
// The agent a queue start uses: the chosen one, else the default one.
const agent::SupportedAgent& queue_agent_of(const store::StoreHandle& store, const std::optional<std::string>& id);
// The chosen template when it exists and reviews, else the default one.
review::Template queue_template_of(const store::StoreHandle& store, const std::optional<std::string>& id);

// The agent's command can be found on this machine.
bool agent_found(const agent::SupportedAgent& row);
// The first agent found, in table order, that none of the findings of the
// pull request's latest finished review name; none when every one has.
const agent::SupportedAgent* second_opinion_agent(const store::StoreHandle& store, const PullKey& key);

// The folder of the repository's review copy exists, and its workspace.
[[nodiscard]] base::Result<store::Project> review_workspace(const store::StoreHandle& store, const RepoKey& repo);

namespace queue {

using Cx = runtime::Context<GithubView>;

std::optional<AgentStatus> agent_status(const GithubView& view, const runtime::App& app, const PullKey& key);
bool under_way(const GithubView& view, const runtime::App& app, const PullKey& key);
std::size_t running_count(const GithubView& view, const runtime::App& app);
std::optional<std::string> pull_title(const GithubView& view, const runtime::App& app, const RepoKey& repo,
                                      std::uint64_t number);

void set_starting(GithubView& view, const PullKey& key, std::optional<StartingReview> entry, Cx& cx);
void request_review(GithubView& view, const PullKey& key, Cx& cx);
void request_reviews(GithubView& view, const std::vector<PullKey>& keys, Cx& cx);
void start_review_now(GithubView& view, const PullKey& key, Cx& cx);
// A review of a chosen kind ("full", "followup", "second", "double_check")
// of a pull request read from GitHub: guarded, shown in its repository's
// panel, prepared in the background without the queue's lock.
void start_agent_review(GithubView& view, const pulls::RepoLink& repo, const github::PullRequest& pull,
                        const review::Template& chosen, std::string_view kind, Cx& cx);
// The follow-up of a finished review, read back from its row and GitHub.
void check_fixes(GithubView& view, std::int64_t review_id, Cx& cx);
void bind_review_chat(GithubView& view, const PullKey& key, std::int64_t project, std::int64_t chat, Cx& cx);
void cancel_waiting(GithubView& view, const PullKey& key, Cx& cx);
void toggle_pick(GithubView& view, const PullKey& key, bool checked, Cx& cx);
// Ticked: every key is picked; unticked: nothing is, on the page or not.
void pick_all(GithubView& view, bool checked, const std::vector<PullKey>& keys, Cx& cx);
// The batch bar's start: every ticked key in key order, those without a
// finished review requested.
void review_picked(GithubView& view, Cx& cx);
// Starts from the front of the line while places are free.
void fill_places(GithubView& view, Cx& cx);
// Unticks what the searches no longer list and reads the summaries again.
void refresh_summaries(GithubView& view, Cx& cx);
// Open pull-request views read their findings again, and the summaries.
void review_rounds_changed(GithubView& view, Cx& cx);
// Every listed key, tab by tab.
std::vector<PullKey> inbox_keys(const GithubView& view);

// The sections of one tab as drawn, and the keys of its "Not started" rows.
struct Sections {
    struct Section {
        QueueSection look;
        std::vector<const InboxPull*> rows;
    };
    std::vector<Section> sections;
    std::vector<PullKey> not_started;
};
Sections sections(const GithubView& view, const runtime::App& app, InboxGroup tab, std::vector<const InboxPull*> pulls);

}  // namespace queue

}  // namespace github_view
