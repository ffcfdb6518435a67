/*
 * Decides when the agent reviews of pull requests start and what their rows show. A requested key
 * starts at once or joins review_line; while its start is prepared it sits in starting, and
 * afterwards review_chats ties it to its chat. Nothing stores whether a review is running:
 * agent_status works it out from these three and the chat host, and running_count builds on that.
 * A finished start and a change in a watched chat both lead to fill_places, which starts waiting
 * keys. The view is changed in its own turns, while clones, network reads and most store work run
 * in background jobs whose results come back through hand_over.
 */
#include "github_view/queue.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "agent/notes/record_watches.h"
#include "agent/setup/installed.h"
#include "base/log.h"
#include "base/text.h"
#include "github/client.h"
#include "github/pulls.h"
#include "github_view/hand_over.h"
#include "github_view/inbox.h"
#include "github_view/review_notice.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "pulls/copies.h"
#include "pulls/pull_view.h"
#include "runtime/async_lock.h"
#include "store/reviews.h"
#include "store/writer_lane.h"

namespace github_view {

namespace {

// One lock for every queue start in the program; copies share it.
struct ReviewStartLock {
    runtime::AsyncLock lock;
};

runtime::AsyncLock review_start_lock(runtime::App& app) {
    // Made on first use, so nothing has to set it up before the first start.
    if (!app.has_global<ReviewStartLock>()) app.set_global(ReviewStartLock{});
    return app.global<ReviewStartLock>().lock;
}

RepoKey repo_of(const PullKey& key) { return {key.host, key.owner, key.name}; }

}  // namespace

void notify_in_window(runtime::App& app, NoticeKind kind, std::string_view title, std::string_view text) {
    if (auto* host = review_chat_host(app)) {
        host->notify(app, kind, title, text);
        return;
    }
    // Without a host the notice goes to the log: "Reviews" and "done" become "Reviews: done", and
    // an empty title drops the colon too.
    QM_WARN("{}{}{}", title, title.empty() ? "" : ": ", text);
}

ReviewChatHost* review_chat_host(const runtime::App& app) {
    const ReviewChats* chats = app.try_global<ReviewChats>();
    // Null both when no host was ever registered and when the registered one is empty, so callers
    // have to test the result each time.
    return chats ? chats->host.get() : nullptr;
}

const agent::SupportedAgent& queue_agent_of(const store::StoreHandle& store, const std::optional<std::string>& id) {
    if (id) {
        if (const agent::SupportedAgent* chosen = agent::supported_agent(*id)) return *chosen;
    }
    // Reached with no choice and also with an id that no longer names a supported agent, so a
    // stale choice does not stop a review.
    return agent::default_agent(store);
}

review::Template queue_template_of(const store::StoreHandle& store, const std::optional<std::string>& id) {
    if (id) {
        auto chosen = review::template_by_id(store, *id);
        // The kind is checked as well as the id: a template of another kind would not ask for a
        // review, so the default one is used instead.
        if (chosen && chosen->kind == review::TemplateKind::Review) return std::move(*chosen);
    }
    return review::review_template(store);
}

bool agent_found(const agent::SupportedAgent& row) {
    // The detected list answers without looking at the disk; before the
    // first detection the command is looked for here.
    if (const std::optional<agent::AgentRows> installed = agent::installed_agents())
        return std::ranges::find(*installed, &row) != installed->end();
    return agent::resolve_agent_command(row, agent::default_command_lookup()).has_value();
}

// Gathers the agents named by the previous review's findings and returns the first supported agent
// that is not among them and is installed. With no previous review, or when reading it fails, no
// name is ruled out and the first installed agent is returned. Null means none is left.
const agent::SupportedAgent* second_opinion_agent(const store::StoreHandle& store, const PullKey& key) {
    std::vector<std::string> names;
    auto previous =
        store::previous_review(store, {key.host, key.owner, key.name, static_cast<std::int64_t>(key.number)}, {});
    if (previous && *previous) {
        if (auto findings = store::findings_of_review(store, (*previous)->id)) {
            for (const store::PrFinding& finding : *findings) {
                // Splits "A, B" into its names: the first pass finds the separator at 1, keeps "A"
                // and drops three characters; the second finds none, keeps "B" and stops.
                std::string_view rest = finding.agents;
                for (;;) {
                    const auto at = rest.find(", ");
                    names.emplace_back(rest.substr(0, at));
                    if (at == std::string_view::npos) break;
                    rest.remove_prefix(at + 2);
                }
            }
        }
    }
    for (const agent::SupportedAgent& row : agent::supported_agents()) {
        if (std::ranges::find(names, row.name) != names.end()) continue;
        if (agent_found(row)) return &row;
    }
    return nullptr;
}

base::Result<store::Project> review_workspace(const store::StoreHandle& store, const RepoKey& repo) {
    const std::filesystem::path folder = pulls::repo_clone_dir(repo);
    // The folder has to exist before a project row points at it and a chat is opened there.
    QM_TRY(platform::make_folders(folder));
    // The caller opens a chat in the workspace at once, so its row is made
    // here; but never by waiting on the writer: a locked database refuses
    // it, and the caller says so where the review was asked for.
    auto project = store::write_at_once(store, [&](const store::StoreHandle& s) {
        return store::open_github_project(s, fmt::format("{}/{}", repo.owner, repo.name), folder);
    });
    if (!project) return base::fail(project.error().context("opening the review workspace"));
    return project;
}

// Takes the item by value, because the coroutine goes on after its caller has returned.
runtime::Task<base::Result<ReviewStart>> start_queued_review(runtime::App& app, QueuedStart item) {
    runtime::AsyncLock lock = review_start_lock(app);
    // Held until the job's result is back, so queue starts are prepared one at a time even when
    // several keys already count as starting. Waiting here suspends the coroutine and does not
    // block the UI thread.
    auto guard = co_await lock.lock();
    auto job = app.background().spawn([item = std::move(item)]() -> base::Result<ReviewStart> {
        auto outcome = pulls::account_repo(item.store, item.key.host, item.key.owner, item.key.name, item.http);
        if (auto* failed = std::get_if<pulls::RepoError>(&outcome)) return base::fail(failed->text());
        pulls::RepoLink repo = std::get<pulls::RepoLink>(std::move(outcome));
        // The queue knows just the key, so the pull request is read when its turn comes and the
        // review starts from its current state.
        auto pull = github::get_pull(*repo.client, repo.repo(), item.key.number);
        if (!pull) return base::fail(std::move(pull.error()));
        const agent::SupportedAgent& agent = queue_agent_of(item.store, item.agent_id);
        // The link is moved into the request, so the read of the pull request, which uses its
        // client, has to come before this.
        ReviewRequest request{item.project_id,  std::move(repo),
                              std::move(*pull), queue_template_of(item.store, item.template_id),
                              "full",           std::string(agent.name)};
        return start_review(item.store, request);
    });
    co_return co_await std::move(job);
}

namespace queue {

// Tells what the agent is doing for a key, or none when it is not at work. The order of the checks
// matters: a key can still have the chat of an earlier review, and waiting or starting again has
// to win over that.
std::optional<AgentStatus> agent_status(const GithubView& view, const runtime::App& app, const PullKey& key) {
    if (std::ranges::find(view.review_line, key) != view.review_line.end())
        return AgentStatus{AgentStatus::Kind::Pending, 0, "Waits its turn", false};
    if (auto found = view.starting.find(key); found != view.starting.end()) {
        const auto elapsed = app.now() - found->second.since;
        // A start time later than now counts as 0 seconds. Otherwise fractions are cut off, so
        // 12.9 s after a clone began the row ends in "12s".
        const auto seconds =
            elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        return AgentStatus{AgentStatus::Kind::Pending, 0, fmt::format("{} {}s", found->second.status, seconds), false};
    }
    auto bound = view.review_chats.find(key);
    if (bound == view.review_chats.end()) return std::nullopt;
    const ReviewChatHost* host = review_chat_host(app);
    // Without a host, or when it does not know the chat, the review counts as not running and
    // takes up no place.
    if (!host) return std::nullopt;
    auto state = host->chat_state(app, bound->second.project, bound->second.chat);
    if (!state) return std::nullopt;
    switch (state->kind) {
        case ChatState::Kind::Asking:
            return AgentStatus{AgentStatus::Kind::Chatting, bound->second.chat, "Asks you something", true};
        case ChatState::Kind::Working:
            return AgentStatus{AgentStatus::Kind::Chatting, bound->second.chat,
                               state->text.empty() ? std::string("Reading the change") : state->text, false};
        case ChatState::Kind::Stopped:
        case ChatState::Kind::Finished:
        case ChatState::Kind::Other:
            // A chat that has stopped or finished gives no status, which is what frees its place
            // for the next key in the line.
            break;
    }
    return std::nullopt;
}

// True while a start is being prepared or its chat is at work. The line is checked first because
// agent_status reports a waiting key too, and waiting is not under way.
bool under_way(const GithubView& view, const runtime::App& app, const PullKey& key) {
    if (std::ranges::find(view.review_line, key) != view.review_line.end()) return false;
    if (view.starting.contains(key)) return true;
    return agent_status(view, app, key).has_value();
}

// Counts the places in use: the keys being started plus the bound chats still at work. A key in
// both maps counts once, and a waiting key with an older chat not at all. With A starting, chats
// for A, B and C, B working and C in the line, the result is 2.
std::size_t running_count(const GithubView& view, const runtime::App& app) {
    std::size_t count = view.starting.size();
    for (const auto& [key, chat] : view.review_chats) {
        if (view.starting.contains(key) || std::ranges::find(view.review_line, key) != view.review_line.end()) continue;
        if (agent_status(view, app, key)) ++count;
    }
    return count;
}

// Looks in the repository's open panel first and then through the inbox groups, taking the first
// match. None is a normal answer, for example for a pull request that has left the inbox.
std::optional<std::string> pull_title(const GithubView& view, const runtime::App& app, const RepoKey& repo,
                                      std::uint64_t number) {
    if (const auto* panel = view.panel_of(repo)) {
        for (const github::PullRequest& pull : panel->read(app).pulls)
            if (pull.number == number) return pull.title;
    }
    for (const auto& [group, result] : view.inbox) {
        for (const InboxPull& entry : result.pulls) {
            const github::FoundPull& pull = entry.pull;
            // The number alone is not enough here, since a group mixes repositories and hosts.
            if (entry.host == repo.host && pull.number == number && !pull.owner.empty() && !pull.name.empty() &&
                pull.owner == repo.owner && pull.name == repo.name)
                return pull.title;
        }
    }
    return std::nullopt;
}

namespace {

// Redraws the view once a second so that the elapsed seconds in the rows move on. It ends when no
// start is left or when the view is gone, which shows as an update without a value.
runtime::Task<void> progress_tick(runtime::WeakEntity<GithubView> self, runtime::App& app) {
    for (;;) {
        co_await app.timer(std::chrono::seconds(1));
        bool busy = false;
        const bool alive = self.update(app,
                                       [&](GithubView& v, Cx& cx) {
                                           // Read inside the update, as the view can be reached
                                           // there alone. The redraw that follows also happens on
                                           // the last round.
                                           busy = !v.starting.empty();
                                           cx.notify();
                                       })
                               .has_value();
        if (!alive) co_return;
        if (busy) continue;
        // In the same turn as the check, so no entry slips in between. The
        // handle is this task's own: dropping it ends the task at its end.
        (void)self.update(app, [](GithubView& v) { v.progress_tick = {}; });
        co_return;
    }
}

}  // namespace

// Records a start, or removes it when the entry is none. Changes to the starting map go through
// here so that the ticker runs whenever there is a time to show.
void set_starting(GithubView& view, const PullKey& key, std::optional<StartingReview> entry, Cx& cx) {
    if (entry) {
        view.starting.insert_or_assign(key, std::move(*entry));
        // A key being started must not stay ticked, or the next review of the picked rows would
        // ask for it again.
        view.picked.erase(key);
        // At most one ticker runs. This relies on the ticker emptying the handle when it ends;
        // otherwise later starts would show a frozen time.
        if (view.progress_tick.is_empty())
            view.progress_tick = cx.spawn(
                [](runtime::WeakEntity<GithubView> self, runtime::App& app) { return progress_tick(self, app); });
    } else {
        // The ticker is left alone here: it notices the empty map on its next round and ends
        // itself.
        view.starting.erase(key);
    }
    cx.notify();
}

// Starts the review when a place is free and otherwise puts the key at the end of the line. A key
// that is already under way or waiting is left as it is.
void request_review(GithubView& view, const PullKey& key, Cx& cx) {
    if (under_way(view, cx.app(), key)) return;
    // Needed besides the check above, which is false for waiting keys; without it a second request
    // would put the key in the line twice.
    if (std::ranges::find(view.review_line, key) != view.review_line.end()) return;
    view.picked.erase(key);
    if (running_count(view, cx.app()) < reviews_at_once) {
        start_review_now(view, key, cx);
        return;
    }
    view.review_line.push_back(key);
    cx.notify();
}

void request_reviews(GithubView& view, const std::vector<PullKey>& keys, Cx& cx) {
    // A successful start is recorded before the call returns, so the next key sees one place fewer
    // and joins the line once the limit is reached.
    for (const PullKey& key : keys) request_review(view, key, cx);
}

namespace {

struct StartOutcome {
    PullKey key;
    std::uint64_t panel = 0;
    std::int64_t project = 0;
    std::string agent_id;
    // The queue's own starts word their failure as a notice of their own.
    bool from_queue = true;
    // Built with a placeholder failure, which hand_over_start replaces with the job's result
    // before finish_start reads it.
    base::Result<ReviewStart> result;
};

// Ends a start, whether it worked or not: clears its entry, then either reports the failure or
// sends the review to a CLI window or a chat and binds the key to it. Both ways end by filling the
// free places, so a failed start does not hold up the line.
void finish_start(GithubView& view, StartOutcome outcome, Cx& cx) {
    // Comes first because agent_status looks at the starting entries before the chats; an entry
    // left here would hide the chat bound below and keep its place.
    set_starting(view, outcome.key, std::nullopt, cx);
    if (!outcome.result) {
        const std::string message =
            outcome.from_queue
                ? fmt::format("Could not start the review of #{}: {}", outcome.key.number,
                              github::error_text(outcome.result.error()))
                : fmt::format("Could not start the review: {}", github::error_text(outcome.result.error()));
        // The chat waits on the start's progress until it hears the failure;
        // a queue start, begun away from any chat, tells it in a notice too.
        auto* host = review_chat_host(cx.app());
        const bool in_chat = host && host->show_error(cx.app(), outcome.panel, message);
        if (outcome.from_queue || !in_chat) notify_in_window(cx.app(), NoticeKind::Error, "Reviews", message);
    } else if (auto* host = review_chat_host(cx.app())) {
        const ReviewStart& start = *outcome.result;
        // A window offered by the host for this panel and agent takes the review; without one a
        // chat is started in the panel.
        if (const auto window = host->review_cli_window(cx.app(), outcome.panel, outcome.agent_id)) {
            // The program's answer is read back into the review through the
            // chat it is bound to; a program that took nothing binds nothing,
            // and its panel says why.
            if (auto chat = host->send_review_to_cli(cx.app(), *window, outcome.panel, start, outcome.agent_id)) {
                // The chat is bound in the view at once; the row beside it
                // follows on the writer lane, tried again while it is locked.
                store::write_in_background(cx.app(), view.store, "binding a review to its CLI session",
                                           [review = start.review_id, session = *chat](const store::StoreHandle& s) {
                                               return store::set_review_session(s, review, session);
                                           });
                bind_review_chat(view, outcome.key, outcome.project, *chat, cx);
            }
        } else {
            // Stored with the start, the chat is bound here; stored later
            // (the store's writer busy at the start), once its row exists.
            struct Binding {
                // True until start_review_chat has returned, which tells the callback whether it
                // is running inside that call or later.
                bool starting = true;
                std::optional<std::int64_t> at_once;
            };
            // Shared, since the callback can run after this function has returned.
            auto binding = std::make_shared<Binding>();
            host->start_review_chat(cx.app(), outcome.panel, start, outcome.agent_id,
                                    [binding, self = cx.weak_entity(), key = outcome.key, project = outcome.project](
                                        std::int64_t chat, runtime::App& app) {
                                        // Inside the call, the view is already being changed by
                                        // this function, so the chat's id is just noted and bound
                                        // after the call. Later, the callback has to reach the
                                        // view through its weak handle, and does nothing if the
                                        // view is gone.
                                        if (binding->starting) {
                                            binding->at_once = chat;
                                            return;
                                        }
                                        self.update_if_live(app, [&](GithubView& v, Cx& vcx) {
                                            bind_review_chat(v, key, project, chat, vcx);
                                        });
                                    });
            // Cleared before the noted id is looked at, so that a callback from here on does the
            // binding itself.
            binding->starting = false;
            if (binding->at_once) bind_review_chat(view, outcome.key, outcome.project, *binding->at_once, cx);
        }
        // The review's new round is shown wherever its pull request is.
        agent::ReviewRounds::changed(start.review_id, cx.app());
    }
    // Comes after the binding: a chat not bound yet would be missing from the count, and one
    // review too many could start.
    fill_places(view, cx);
}

struct Opened {
    store::Project project;
    std::uint64_t panel = 0;
};

// The review workspace and a chat panel in it, or none with the failure
// shown.
std::optional<Opened> open_for_review(GithubView& view, const RepoKey& repo, Cx& cx) {
    runtime::App& app = cx.app();
    ReviewChatHost* host = review_chat_host(app);
    // Checked before the workspace is made, so that no folder or row is created when no window
    // could show the review.
    if (!host) {
        notify_in_window(app, NoticeKind::Error, "Reviews",
                         "Agent reviews need a workspace window, and there is none.");
        return std::nullopt;
    }
    auto project = review_workspace(view.store, repo);
    if (!project) {
        notify_in_window(app, NoticeKind::Error, "", project.error().with_causes());
        return std::nullopt;
    }
    auto panel = host->open_review_chat(app, *project);
    if (!panel) {
        notify_in_window(app, NoticeKind::Error, "", panel.error().with_causes());
        return std::nullopt;
    }
    return Opened{std::move(*project), *panel};
}

std::string start_status(const RepoKey& repo, std::uint64_t number) {
    // An existing .git entry means the repository was cloned before and the pull request just has
    // to be checked out. This chooses the wording; the job does its own work.
    const bool cloned = platform::names_anything(pulls::repo_clone_dir(repo) / ".git");
    return cloned ? fmt::format("Checking out #{}", number) : fmt::format("Cloning {}/{}", repo.owner, repo.name);
}

void show_pending(runtime::App& app, std::uint64_t panel, std::string_view phrase, std::uint64_t number,
                  std::string_view title, const RepoKey& repo) {
    // The pending text is for display alone, so without a host it is skipped and the start goes
    // on.
    ReviewChatHost* host = review_chat_host(app);
    if (!host) return;
    const bool missing = !platform::names_anything(pulls::repo_clone_dir(repo) / ".git");
    const ReviewPending pending = review_pending(phrase, number, title, repo.owner, repo.name, missing);
    host->show_pending(app, panel, pending.title, pending.notice);
}

void hand_over_start(GithubView& view, StartOutcome outcome, runtime::Task<base::Result<ReviewStart>> job, Cx& cx) {
    // The outcome travels inside the handler, which is mutable because it fills in the result and
    // then moves the whole outcome on.
    hand_over(view, cx, cx.weak_entity(), std::move(job),
              [outcome = std::move(outcome)](GithubView& v, base::Result<ReviewStart> result, Cx& vcx) mutable {
                  outcome.result = std::move(result);
                  finish_start(v, std::move(outcome), vcx);
              });
}

// Worded to stand before the number and title, as in "Check the fixes for #7 Fix typo". Any kind
// not listed, "full" among them, reads "Review".
std::string_view kind_label(std::string_view kind) {
    if (kind == "followup") return "Check the fixes for";
    if (kind == "second") return "A second opinion on";
    if (kind == "double_check") return "Double-check the review of";
    return "Review";
}

}  // namespace

// Starts a queue review without looking at the limit; request_review and fill_places check it
// before they call. If the workspace or panel cannot be opened, the failure has been shown and
// nothing is recorded, so no place is taken.
void start_review_now(GithubView& view, const PullKey& key, Cx& cx) {
    runtime::App& app = cx.app();
    if (under_way(view, app, key)) return;
    const RepoKey repo = repo_of(key);
    auto opened = open_for_review(view, repo, cx);
    if (!opened) return;
    // With no title known the text would be "Review #7 " with a space at its end, which the trim
    // removes.
    std::string title(base::trim_unicode_space(
        fmt::format("Review #{} {}", key.number, pull_title(view, app, repo, key.number).value_or(""))));
    // Recorded before the job is spawned, so a count taken right after this call already includes
    // the key.
    set_starting(view, key,
                 StartingReview{opened->project.id, app.now(), std::move(title), start_status(repo, key.number)}, cx);
    show_pending(app, opened->panel, "Review", key.number, pull_title(view, app, repo, key.number).value_or(""), repo);

    // Finishing the start needs an agent's id even when the user chose none, so the default
    // agent's is filled in here.
    const std::string agent_id(queue_agent_of(view.store, view.queue_agent).id);
    QueuedStart item{key, view.queue_agent, view.queue_template, opened->project.id, view.store, view.agent};
    hand_over_start(view, StartOutcome{key, opened->panel, opened->project.id, agent_id, true, base::fail("")},
                    start_queued_review(app, std::move(item)), cx);
}

// Starts a review of the given kind for a pull request already read. It does not ask for a free
// place or take the queue's lock, but its entry counts like any other, so fewer queue reviews
// start while it runs.
void start_agent_review(GithubView& view, const pulls::RepoLink& repo, const github::PullRequest& pull,
                        const review::Template& chosen, std::string_view kind, Cx& cx) {
    runtime::App& app = cx.app();
    const PullKey key{repo.host(), repo.owner, repo.name, pull.number};
    const agent::SupportedAgent* agent = &agent::default_agent(view.store);
    // A second opinion has to come from an agent the earlier findings do not name, so the default
    // agent is replaced here; with none left, nothing starts.
    if (kind == "second") {
        agent = second_opinion_agent(view.store, key);
        if (!agent) {
            notify_in_window(app, NoticeKind::Warning, "",
                             "A second opinion needs another agent installed: every installed agent has reviewed this "
                             "pull request.");
            return;
        }
    }
    if (under_way(view, app, key)) {
        notify_in_window(
            app, NoticeKind::Information, "Reviews",
            fmt::format("A review of #{} is under way already. Its row in the queue says how far it is.", pull.number));
        return;
    }
    view.open_pull_of(key, false, cx);
    const RepoKey where = repo_of(key);
    auto opened = open_for_review(view, where, cx);
    if (!opened) return;
    set_starting(
        view, key,
        StartingReview{std::nullopt, app.now(), fmt::format("{} #{} {}", kind_label(kind), pull.number, pull.title),
                       start_status(where, pull.number)},
        cx);
    show_pending(app, opened->panel, kind_label(kind), pull.number, pull.title, where);
    // Copies the link, the pull request and the template, as the job can outlive the caller's
    // references.
    ReviewRequest request{opened->project.id, repo, pull, chosen, std::string(kind), std::string(agent->name)};
    auto job = app.background().spawn(
        [store = view.store, request = std::move(request)] { return start_review(store, request); });
    hand_over_start(view,
                    StartOutcome{key, opened->panel, opened->project.id, std::string(agent->id), false, base::fail("")},
                    std::move(job), cx);
}

// Starts the follow-up of a stored review from its id alone. The background job turns the row into
// a repository link and a freshly read pull request; back in the view, start_agent_review does the
// rest with the default review template.
void check_fixes(GithubView& view, std::int64_t review_id, Cx& cx) {
    struct Read {
        pulls::RepoLink repo;
        github::PullRequest pull;
    };
    auto job = cx.app().background().spawn([store = view.store, http = view.agent, review_id]() -> base::Result<Read> {
        auto row = store::get_review(store, review_id);
        if (!row) return base::fail(std::move(row.error()));
        // Two different failures: the check above is for a read that failed, this one for a read
        // that worked but found no row.
        if (!*row) return base::fail("review not found");
        auto outcome = pulls::account_repo(store, (*row)->host, (*row)->owner, (*row)->repo, http);
        if (auto* failed = std::get_if<pulls::RepoError>(&outcome)) return base::fail(failed->text());
        pulls::RepoLink repo = std::get<pulls::RepoLink>(std::move(outcome));
        auto pull = github::get_pull(*repo.client, repo.repo(), static_cast<std::uint64_t>((*row)->number));
        if (!pull) return base::fail(std::move(pull.error()));
        return Read{std::move(repo), std::move(*pull)};
    });
    hand_over(view, cx, cx.weak_entity(), std::move(job), [](GithubView& v, base::Result<Read> read, Cx& vcx) {
        if (!read) {
            notify_in_window(vcx.app(), NoticeKind::Error, "", github::error_text(read.error()));
            return;
        }
        start_agent_review(v, read->repo, read->pull, review::review_template(v.store), "followup", vcx);
    });
}

// Ties a key to its chat, replacing an earlier one, and makes sure the chat's workspace is
// watched. The watch keeps the line moving: when an agent finishes, the change reported by the
// host leads to fill_places.
void bind_review_chat(GithubView& view, const PullKey& key, std::int64_t project, std::int64_t chat, Cx& cx) {
    // One watch covers all chats of a workspace, so further reviews in the same repository add
    // none.
    if (auto* host = review_chat_host(cx.app()); host && !view.watched_workspaces.contains(project)) {
        auto observed = host->observe_chats(cx.app(), project, [self = cx.weak_entity()](runtime::App& app) {
            self.update_if_live(app, [](GithubView& v, Cx& vcx) {
                vcx.notify();
                fill_places(v, vcx);
            });
        });
        // Noted as watched only when the host accepted the watch, so the next binding in this
        // workspace tries again after a refusal.
        if (observed) {
            view.watched_workspaces.insert(project);
            view.subscriptions.push_back(std::move(*observed));
        }
    }
    view.review_chats.insert_or_assign(key, ReviewChat{project, chat});
    cx.notify();
}

// Starts waiting keys, oldest first, while places are free. The count is taken anew on each pass:
// with two places free and three keys waiting, two successful starts leave one in the line. A key
// whose start fails at once takes no place, and the next is tried; each pass removes a key, so the
// loop ends.
void fill_places(GithubView& view, Cx& cx) {
    while (running_count(view, cx.app()) < reviews_at_once && !view.review_line.empty()) {
        PullKey front = std::move(view.review_line.front());
        // Removed before it is started, because a key still in the line would be reported as
        // waiting rather than starting.
        view.review_line.pop_front();
        start_review_now(view, front, cx);
    }
}

void cancel_waiting(GithubView& view, const PullKey& key, Cx& cx) {
    // Affects waiting keys alone: a review that has begun goes on, and a key not in the line
    // changes nothing.
    std::erase(view.review_line, key);
    cx.notify();
}

void toggle_pick(GithubView& view, const PullKey& key, bool checked, Cx& cx) {
    if (checked)
        view.picked.insert(key);
    else
        view.picked.erase(key);
    cx.notify();
}

void pick_all(GithubView& view, bool checked, const std::vector<PullKey>& keys, Cx& cx) {
    // Ticking adds the given keys to those already picked, whereas unticking clears every pick,
    // also those outside the given keys.
    if (checked)
        view.picked.insert(keys.begin(), keys.end());
    else
        view.picked.clear();
    cx.notify();
}

void review_picked(GithubView& view, Cx& cx) {
    // The picks are taken out first, since request_review erases from the same set and would
    // otherwise disturb the loop over it.
    const std::set<PullKey> taken = std::exchange(view.picked, {});
    for (const PullKey& key : taken)
        if (!view.summaries.contains(key)) request_review(view, key, cx);
    cx.notify();
}

// Reads the groups as they were found, hidden drafts and bots included. A pull request in two
// groups gives its key twice.
std::vector<PullKey> inbox_keys(const GithubView& view) {
    std::vector<PullKey> keys;
    for (const auto& [group, result] : view.inbox)
        for (const InboxPull& entry : result.pulls)
            if (auto key = pull_key(entry)) keys.push_back(std::move(*key));
    return keys;
}

void refresh_summaries(GithubView& view, Cx& cx) {
    std::vector<PullKey> keys = inbox_keys(view);
    const std::set<PullKey> listed(keys.begin(), keys.end());
    // Drops the picks that have left the inbox, so that no review is requested for a row the user
    // can no longer see.
    std::erase_if(view.picked, [&](const PullKey& key) { return !listed.contains(key); });
    // Replacing the task drops a read still under way, so an older answer cannot overwrite this
    // one.
    view.summaries_task = cx.spawn([store = view.store, keys = std::move(keys)](
                                       runtime::WeakEntity<GithubView> self, runtime::App& app) -> runtime::Task<void> {
        auto job = app.background().spawn(
            [store, keys] { return std::pair(read_summaries(store, keys), read_unsent(store, keys)); });
        auto [read, unsent] = co_await std::move(job);
        self.update_if_live(app, [&](GithubView& v, Cx& vcx) {
            // Both results are stored in one turn, so a row never shows a new summary beside old
            // news about its unsent comments.
            v.summaries = std::move(read);
            v.unsent = std::move(unsent);
            vcx.notify();
        });
    });
}

void review_rounds_changed(GithubView& view, Cx& cx) {
    // The caller does not say which pull request changed, so each panel with one open reloads the
    // findings and walkthrough it has; views not made yet are left alone.
    for (const auto& [text, panel] : view.repo_panels) {
        const auto& open = panel.read(cx.app()).pull_view;
        if (!open) continue;
        const pulls::PullView& shown = open->read(cx.app());
        if (shown.findings) shown.findings->update(cx.app(), [](pulls::FindingsView& f, auto& fcx) { f.reload(fcx); });
        if (shown.walkthrough)
            shown.walkthrough->update(cx.app(), [](pulls::WalkthroughView& w, auto& wcx) { w.load(wcx, {}); });
    }
    refresh_summaries(view, cx);
}

// Turns a tab's pull requests into its sections: filter, sort, group, then order the sections. The
// rows point into the entries passed in and do not own them.
Sections sections(const GithubView& view, const runtime::App& app, InboxGroup tab,
                  std::vector<const InboxPull*> pulls) {
    const std::string query = filter_query(view.filter);
    if (!query.empty()) std::erase_if(pulls, [&](const InboxPull* entry) { return !matches_filter(query, *entry); });
    if (tab == InboxGroup::ReviewRequested && view.review_first) sort_for_review(pulls, view.hints);
    Sections out;
    for (const InboxPull* entry : pulls) {
        auto key = pull_key(*entry);
        // A pull request without a key can be neither at work nor picked, but it still gets a row.
        const bool at_work = key && agent_status(view, app, *key).has_value();
        const QueueSection look =
            section_of(tab, *entry, key, {view.hints, view.summaries, at_work, key && view.unsent.contains(*key)});
        auto section =
            std::ranges::find(out.sections, look.index, [](const Sections::Section& s) { return s.look.index; });
        // A section is made when its first row arrives, so none is ever empty.
        if (section == out.sections.end()) {
            out.sections.push_back({look, {}});
            section = std::prev(out.sections.end());
        }
        // Moves the key away, so this has to stay below its last use, the choice of the section.
        if (look.pickable && key) out.not_started.push_back(std::move(*key));
        section->rows.push_back(entry);
    }
    // Sections were added in the order of their first rows: rows with indexes 2, 0, 2 made section
    // 2 and then 0, and this puts 0 first. The rows inside each keep their order.
    std::ranges::stable_sort(out.sections, {}, [](const Sections::Section& s) { return s.look.index; });
    return out;
}

}  // namespace queue

}  // namespace github_view
