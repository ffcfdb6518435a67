/*
 * Turns the requests of a repository's pull-request panel and chat panel into chats, queue jobs or
 * tasks. Work that touches the network or the disk runs in background jobs, which carry copies of
 * what they need. Their ends hold the chat panel weakly, so one released meanwhile gets nothing.
 * Walkthroughs, line questions, claim checks and templates that are not reviews all end in
 * `start_prepared`, which picks between the agent's own program and the structured chat. Full
 * reviews and fix checks go to the view's queue instead, and other pull actions become tasks.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "agent/notes/record_watches.h"
#include "agent/setup/installed.h"
#include "base/log.h"
#include "github/client.h"
#include "github/pulls.h"
#include "github_view/hand_over.h"
#include "github_view/pull_agents.h"
#include "kit/notification.h"
#include "pulls/clones.h"
#include "pulls/copies.h"
#include "review/prompts.h"
#include "review/templates.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "workspace/app/terminal_cli_form.h"
#include "workspace/github/github_screen.h"
#include "workspace/github/pull_chats.h"
#include "workspace/root/windows.h"
#include "workspace/screen/file_hosts.h"
#include "workspace/screen/pulls_page.h"

// What the view's pull-request panels and its chat panels ask for: request
// chats prepared off the UI thread and started in the repository's panel
// (or typed into the agent's own program there), agent reviews handed to
// the queue, follow-ups of a review, and chats started from a template.

namespace workspace {

namespace {

using Cx = PullChats::Cx;
using github_view::GithubView;

// Runs `fn` inside the panel's own update, because changing a panel needs its context. The
// callers' lambdas capture locals by reference and move from them, which relies on `fn` being
// called before this returns and once only.
void in_panel(const runtime::Entity<agent::ChatPanel>& panel, runtime::App& app,
              const std::function<void(agent::ChatPanel&, agent::ChatPanel::Cx&)>& fn) {
    panel.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { fn(p, pcx); });
}

// The failure of a preparation in the panel that waits for it; a panel
// gone meanwhile hears nothing.
void show_failure(const runtime::WeakEntity<agent::ChatPanel>& panel, runtime::App& app, const base::Error& error) {
    panel.update_if_live(
        app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.show_error(github::error_text(error), pcx); });
}

// What a template chat needs from the host before a checkout is made. The link travels with the
// pull request because `template_chat` uses it again to prepare the copy.
struct ReadPull {
    pulls::RepoLink link;
    github::PullRequest pull;
};

// Finds the account's link to the repository first, then asks its client for the pull request, so
// a repository that cannot be reached fails before any pull request is requested. Either failure
// comes back as an error whose text the waiting panel shows. It waits for the host's answer, so it
// is called from a background job.
base::Result<ReadPull> read_pull(const store::StoreHandle& store, const RepoKey& repo, std::uint64_t number,
                                 const std::shared_ptr<github::HttpAgent>& http) {
    auto outcome = pulls::account_repo(store, repo.host, repo.owner, repo.name, http);
    if (auto* failed = std::get_if<pulls::RepoError>(&outcome)) return base::fail(failed->text());
    // The outcome holds either an error or a link; the error was ruled out above, so this
    // `std::get` cannot throw.
    pulls::RepoLink link = std::get<pulls::RepoLink>(std::move(outcome));
    github::PullRequest pull = QM_TRY(github::get_pull(*link.client, link.repo(), number));
    return ReadPull{std::move(link), std::move(pull)};
}

// A chat a pull request's job made ready in its checkout, with the review
// round its answer fills when it is one.
struct PreparedChat {
    // The folder the agent works in, which is the pull request's own checkout and not the
    // repository's clone.
    std::filesystem::path folder;
    std::string title;
    // The short text given to the panel beside the full prompt. The agent's own program is not
    // sent it: that road passes only the title and the prompt.
    std::string shown;
    std::string prompt;
    // Set only for a review round. `start_prepared` looks at it before `harvest`, so if both were
    // set the round would win.
    std::optional<std::int64_t> review_id = std::nullopt;
    // What the chat's answer is read for when it is no review round: the
    // claim's verdict on its finding.
    std::optional<agent::Harvest> harvest = std::nullopt;
};

// Makes the checkout and then builds the prompt from the pull request's facts, so a failed
// checkout ends the job before a prompt exists. It runs in the background, after
// `start_with_template` has found that the template is not a review.
base::Result<PreparedChat> template_chat(const ReadPull& read, const review::Template& chosen) {
    const pulls::ReviewCopy copy = QM_TRY(pulls::prepare_review_copy(read.link, read.pull.number));
    // The head commit is the one the checkout reports, since the branch may have moved after the
    // pull request was read. The commit from the host's answer stands in only when the copy
    // reports none.
    const review::PullRequestFacts facts{.number = read.pull.number,
                                         .title = read.pull.title,
                                         .description = read.pull.body.value_or(std::string()),
                                         .author = read.pull.user.login,
                                         .owner = read.link.owner,
                                         .repository = read.link.name,
                                         .base_branch = read.pull.base.ref,
                                         .head_branch = read.pull.head.ref,
                                         .head_commit = copy.head.empty() ? read.pull.head.sha : copy.head};
    // For a template named "Explain" and pull request 12 titled "Fix crash", the title is "Explain
    // #12: Fix crash" and the shown text is "Explain (#12 “Fix crash”).".
    return PreparedChat{
        .folder = copy.path,
        .title = fmt::format("{} #{}: {}", chosen.name, read.pull.number, read.pull.title),
        .shown = fmt::format("{} (#{} \u201c{}\u201d).", chosen.name, read.pull.number, read.pull.title),
        .prompt = review::pull_request_task_prompt(facts, chosen.instructions)};
}

// The values are listed by position, so they must follow the field order of `PreparedChat`:
// folder, title, shown, prompt, review. The start's `note` becomes the shown text, and `harvest`
// keeps its empty default.
PreparedChat prepared_of(github_view::ReviewStart made) {
    return {std::move(made.folder), std::move(made.title), std::move(made.note), std::move(made.prompt),
            made.review_id};
}

// A question belongs to no review round and its answer is not harvested, so `start_prepared`
// starts its chat without a job link.
PreparedChat prepared_of(github_view::PullQuestion made) {
    return {std::move(made.folder), std::move(made.title), std::move(made.note), std::move(made.prompt), std::nullopt};
}

// Where every job that makes a chat ready in a pull request's checkout
// ends: its failure in the panel that waits, else the agent's own program
// when the repository's form says the agent opens there, else the
// structured chat. A review round is announced on either road, so that the
// views of its pull request show it.
void start_prepared(const runtime::WeakEntity<PullChats>& chats, const RepoKey& repo,
                    const runtime::WeakEntity<agent::ChatPanel>& panel, base::Result<PreparedChat> made,
                    runtime::App& app) {
    if (!made) {
        show_failure(panel, app, made.error());
        return;
    }
    // A panel released during the preparation ends it here: no chat is started and no review round
    // is announced.
    const runtime::Entity<agent::ChatPanel> live = panel.upgrade();
    if (!live) return;
    // The agent is chosen now and not when the request was made, so a change of the panel's
    // default during the preparation counts.
    const agent::SupportedAgent& agent = live.read(app).default_for_new_chat();
    std::shared_ptr<CliForm> form;
    // The form is asked for only while the chats' owner lives. Without the owner, or when the form
    // does not want this agent's program, `form` stays null and the structured chat is used.
    if (const auto held = chats.upgrade()) form = held.read(app).cli_form_for(repo, agent.id, app);
    if (form) {
        // The parts are passed without being moved from, since the review id in `made` is still
        // needed below. The session that comes back is what ties the review round to the chat.
        base::Result<store::Session> sent =
            send_to_pull_request_cli(*form, agent, made->folder, made->title, made->prompt, app);
        // The panel is told only whether the start worked, so the session is dropped from the
        // result and the error kept.
        const base::Result<void> started = sent ? base::Result<void>{} : std::unexpected(sent.error());
        live.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { report_cli_start(p, started, pcx); });
        // Binding needs the id of the session just made, so it can only follow a successful send.
        if (sent && made->review_id) bind_review_to_cli(app, live.read(app).store(), *made->review_id, sent->id);
    } else {
        // Stays empty for a question or a plain template chat, whose answers fill nothing.
        std::optional<agent::JobLink> job;
        if (made->review_id)
            job = agent::ReviewRoundJob{*made->review_id};
        else if (made->harvest)
            job = *made->harvest;
        live.update(app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
            p.start_job_chat(std::move(job), &agent, std::move(made->folder), std::move(made->title),
                             std::move(made->shown), std::move(made->prompt), pcx);
        });
    }
    // Reading the review id is still valid after the moves above, because they took only the
    // folder and the texts. The announcement comes last, when the round already has its chat.
    if (made->review_id) agent::ReviewRounds::changed(*made->review_id, app);
}

// The end of a walkthrough's or a question's preparation, in the panel
// that waits for it.
template <class Made>
github_view::queue::Finish<Made> finish_in_pull_chat(runtime::WeakEntity<PullChats> chats, RepoKey repo,
                                                     runtime::WeakEntity<agent::ChatPanel> panel) {
    // The queue's result type differs by job, so a failure is wrapped anew as a failed
    // `PreparedChat`, and a success goes through the `prepared_of` overload for `Made`. The
    // handles are weak, so a waiting job keeps neither the chats nor the panel alive.
    return [chats = std::move(chats), repo = std::move(repo), panel = std::move(panel)](
               GithubView&, base::Result<Made> made, github_view::queue::Cx& cx) {
        if (!made) {
            start_prepared(chats, repo, panel, std::unexpected(std::move(made).error()), cx.app());
            return;
        }
        start_prepared(chats, repo, panel, prepared_of(std::move(*made)), cx.app());
    };
}

// Copies the loaded pull requests into the form the chat panel lists, in the order the panel holds
// them. Only what is already loaded is used; nothing is requested from the host. A head "fix"
// aimed at "main" reads "fix → main", and a missing description becomes an empty text.
std::vector<agent::ChatPullRequest> open_pulls_of(const pulls::PullsPanel& panel) {
    std::vector<agent::ChatPullRequest> listed;
    for (const github::PullRequest& pull : panel.pulls) {
        if (pull.state != "open") continue;
        listed.push_back({.title = pull.title,
                          .author = pull.user.login,
                          .branches = fmt::format("{} \u2192 {}", pull.head.ref, pull.base.ref),
                          .detail = {},
                          .description = pull.body.value_or(std::string()),
                          .number = pull.number});
    }
    return listed;
}

// The id of the stored chat in front. A chat in the agent's own program comes first, then the
// structured thread's row. Empty when there is no thread or the thread has no stored row yet.
std::optional<std::int64_t> shown_chat_id(const agent::ChatPanel& panel, const runtime::App& app) {
    if (panel.cli() && panel.cli()->chat_id) return panel.cli()->chat_id;
    if (!panel.thread()) return std::nullopt;
    if (const auto& row = panel.chat(app).session()) return row->id;
    return std::nullopt;
}

// Opens the path in a file window if it lies in the review copies, and otherwise does nothing.
// Callers have to resolve relative paths beforehand, since no chat is known here. A failed opening
// is logged and not shown.
void open_chat_file(const std::filesystem::path& path, runtime::App& app) {
    // Only the review copies are the chats' to show.
    if (!pulls::is_in_review_copies(path)) return;
    // The start installs the file windows; the wiring test asks them.
    const auto* hosts = app.try_global<FileHosts>();
    if (!hosts || !hosts->open_file_window) return;
    if (base::Result<void> opened = hosts->open_file_window(path, app); !opened)
        QM_LOG_TO("qm_workspace::github_view", ::base::log::Level::Warn, "opening a file from a GitHub chat failed: {}",
                  opened.error().with_causes());
}

}  // namespace

// Brings the pull request to the front, opens its chat and marks it as getting ready, then returns
// the panel for the job's end to report to. Empty when the chat's project cannot be had; the user
// has been told by then, so callers just return.
std::optional<runtime::Entity<agent::ChatPanel>> PullChats::pull_chat_panel(const RepoKey& repo, std::uint64_t number,
                                                                            Cx& cx) {
    m_view.update(cx.app(), [&](GithubView& v, runtime::Context<GithubView>& vcx) {
        v.open_pull_of({repo.host, repo.owner, repo.name, number}, false, vcx);
    });
    auto project = chat_project(repo);
    if (!project) {
        notify_error(project.error().with_causes(), cx);
        return std::nullopt;
    }
    // Opening the chat comes before the pending notice, because it puts a stored or a fresh thread
    // in the panel and the notice belongs to that one.
    open_pull_chat(repo, number, cx);
    // Finds the panel `open_pull_chat` has just used; a second one is not made, since the panels
    // are kept by repository.
    runtime::Entity<agent::ChatPanel> panel = chat_panel_for(repo, *project, cx);
    in_panel(panel, cx.app(), [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
        p.show_pending(std::nullopt, getting_ready_notice(number), pcx);
    });
    return panel;
}

// Sorts a pull-request action by where its work happens: reviews go to the queue, claim checks to
// `ask_claim`, walkthroughs and line questions to a prepared chat, the rest to a task. The column
// is shown for the first four but not for a task, whose work is not in this view.
void PullChats::on_agent_request(const pulls::RepoLink& link, const pulls::PullAction& action, Cx& cx) {
    runtime::App& app = cx.app();
    const RepoKey repo = pulls::repo_key(link);
    // The queue gets the review template as stored at this moment, so later edits to it do not
    // reach this request.
    if (const auto* asked = std::get_if<pulls::pull_action::Review>(&action)) {
        show_column(cx);
        m_view.update(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
            github_view::queue::start_agent_review(v, link, asked->pull, review::review_template(m_store), asked->kind,
                                                   vcx);
        });
        return;
    }
    if (const auto* asked = std::get_if<pulls::pull_action::CheckFinding>(&action)) {
        show_column(cx);
        ask_claim(link, asked->finding, cx);
        return;
    }
    const bool walkthrough = std::holds_alternative<pulls::pull_action::Walkthrough>(action);
    const auto* question = std::get_if<pulls::pull_action::AskAgent>(&action);
    if (!walkthrough && !question) {
        // The rest are fixes, each of which runs in a task.
        (void)hand_to_task(window_id, m_store, link, action, app);
        return;
    }
    show_column(cx);
    // Refers into `action`, so it lives only as long as the caller's action does. It is read
    // within this call, and the finish callbacks hold the repository and the panel but not this
    // reference.
    const github::PullRequest& pull =
        walkthrough ? std::get<pulls::pull_action::Walkthrough>(action).pull : question->pull;
    auto panel = pull_chat_panel(repo, pull.number, cx);
    if (!panel) return;
    // The view holds the preparation, so a view released meanwhile starts
    // nothing; the panel that waits is told how it went.
    m_view.update(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
        // Both jobs end in the same finish and differ only in what the queue makes: a walkthrough
        // brings a `ReviewStart`, which has a review id, a question a `PullQuestion`, which has
        // none.
        if (walkthrough) {
            github_view::queue::walkthrough(
                v, link, pull,
                finish_in_pull_chat<github_view::ReviewStart>(cx.weak_entity(), repo, panel->downgrade()), vcx);
        } else {
            github_view::queue::ask_about_lines(
                v, link, pull, {question->path, question->first, question->last, question->prompt},
                finish_in_pull_chat<github_view::PullQuestion>(cx.weak_entity(), repo, panel->downgrade()), vcx);
        }
    });
}

// Asks an agent whether the author's reply to a finding holds. The finding leads to its review and
// the review to the pull request's number. The texts are built from the rows as they are now,
// before the checkout starts, so a later change to the finding does not alter the question.
void PullChats::ask_claim(const pulls::RepoLink& link, std::uint64_t finding_id, Cx& cx) {
    auto finding = store::get_finding(m_store, static_cast<std::int64_t>(finding_id));
    // A failed read and a missing row are treated alike: the request is dropped without a message.
    if (!finding || !*finding) return;
    auto review = store::get_review(m_store, (*finding)->review_id);
    // The stored number is signed. Without this check, -1 would turn into 18446744073709551615 in
    // the cast below and name a pull request that cannot exist.
    if (!review || !*review || (*review)->number < 0) return;
    const auto number = static_cast<std::uint64_t>((*review)->number);
    ClaimTexts texts = claim_texts(**finding, number);
    const RepoKey repo = pulls::repo_key(link);
    auto panel = pull_chat_panel(repo, number, cx);
    if (!panel) return;
    // The same fallback and reply format as in `claim_texts`, so that the prompt and the text
    // shown in the chat name the same author and quote the same words.
    const std::string author = (*finding)->status_by.empty() ? std::string("The author") : (*finding)->status_by;
    const std::string reply = fmt::format("{}: {}", finding_status_label((*finding)->status), (*finding)->reason);
    std::string prompt = review::claim_prompt(**finding, author, reply);
    m_view.update(cx.app(), [&](GithubView& v, runtime::Context<GithubView>& vcx) {
        // Only the checkout's folder is still missing, so the job takes just a copy of the link
        // and the number.
        auto job =
            vcx.app().background().spawn([link, number] { return github_view::prepare_pull_chat(link, number); });
        // The callback is `mutable` because it moves the texts and the prompt out of its captures,
        // so it can deliver them only once.
        github_view::hand_over(
            v, vcx, vcx.weak_entity(), std::move(job),
            [chats = cx.weak_entity(), repo, panel = panel->downgrade(), texts = std::move(texts),
             prompt = std::move(prompt),
             finding_id](GithubView&, base::Result<std::filesystem::path> folder, github_view::queue::Cx& hcx) mutable {
                if (!folder) {
                    start_prepared(chats, repo, panel, std::unexpected(std::move(folder).error()), hcx.app());
                    return;
                }
                // No review id but a harvest, which makes `start_prepared` link the chat to this
                // finding, so that its answer is read as the verdict on the claim.
                start_prepared(chats, repo, panel,
                               PreparedChat{std::move(*folder), std::move(texts.title), std::move(texts.shown),
                                            std::move(prompt), std::nullopt,
                                            agent::Harvest{agent::HarvestKind::ClaimAnswer,
                                                           static_cast<std::int64_t>(finding_id)}},
                               hcx.app());
            });
    });
}

// Handles what a repository's chat panel asks of its surroundings. The subscription made in
// `chat_panel_for` supplies `repo`, so the event itself need not say which panel sent it.
void PullChats::on_chat_event(const RepoKey& repo, const agent::ChatPanelEvent& event, Cx& cx) {
    runtime::App& app = cx.app();
    auto panel = panel_of(repo);
    if (!panel) return;
    if (std::holds_alternative<agent::panel_event::Changed>(event)) {
        cx.notify();
    } else if (const auto* open = std::get_if<agent::panel_event::OpenChat>(&event)) {
        // Stays empty when the event names no chat, or when the named one is missing or cannot be
        // read. In each of these cases the panel gets a fresh thread.
        std::optional<store::Session> row;
        if (open->chat_id)
            if (auto read = store::get_session(m_store, *open->chat_id); read && *read) row = std::move(**read);
        in_panel(*panel, app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
            if (row)
                p.open_stored(std::move(*row), pcx);
            else
                p.fresh_thread(pcx);
        });
    } else if (const auto* file = std::get_if<agent::panel_event::OpenFile>(&event)) {
        // An agent may name a file relative to its working folder. With a chat folder ending in
        // "pr-12", "src/a.cpp" becomes ".../pr-12/src/a.cpp". Without a stored chat or folder the
        // path stays relative and goes on to the review-copies check as it is.
        std::filesystem::path path = file->path;
        if (const auto chat = shown_chat_id(panel->read(app), app); chat && path.is_relative())
            if (auto row = store::get_session(m_store, *chat); row && *row && (*row)->cwd)
                path = std::filesystem::path(*(*row)->cwd) / path;
        open_chat_file(path, app);
    } else if (std::holds_alternative<agent::panel_event::RunWithSeveralAgents>(event)) {
        if (gui::Window* window = find_window(app, window_id))
            kit::notify(*window, kit::Notification{.id = "run-with-several-agents",
                                                   .message = "Run with several agents from a workspace.",
                                                   .kind = gui::NotificationKind::Info});
    } else if (const auto* again = std::get_if<agent::panel_event::OpenReview>(&event)) {
        // A pull request's review card asks again after the author's
        // changes: the fixes are checked.
        m_view.update(app, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
            github_view::queue::check_fixes(v, again->review_id, vcx);
        });
    } else if (const auto* findings = std::get_if<agent::panel_event::OpenReviewFindings>(&event)) {
        m_view.update(
            app, [&](GithubView& v, runtime::Context<GithubView>& vcx) { v.open_review(findings->review_id, vcx); });
    } else if (std::holds_alternative<agent::panel_event::PullRequestsWanted>(event)) {
        const auto* pulls_panel = m_view.read(app).panel_of(repo);
        if (!pulls_panel) return;
        // The list is built in full before the chat panel's update begins, so the update needs
        // only the finished values and not the other panel.
        std::vector<agent::ChatPullRequest> listed = open_pulls_of(pulls_panel->read(app));
        in_panel(*panel, app,
                 [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.set_pull_requests(std::move(listed), pcx); });
    } else if (const auto* starter = std::get_if<agent::panel_event::Starter>(&event)) {
        // The empty chat's starters are the review templates, by id.
        start_with_template(repo, starter->text, cx);
    } else if (const auto* notice = std::get_if<agent::panel_event::WindowNotice>(&event)) {
        if (gui::Window* window = find_window(app, window_id))
            kit::notify(*window, kit::Notification{.message = notice->notice.text,
                                                   .kind = notice->notice.kind == agent::PanelNotice::Kind::Error
                                                               ? gui::NotificationKind::Error
                                                               : gui::NotificationKind::Info});
    }
}

// Starts the chosen template on the pull request whose chat is open. It first reads the pull
// request and then, unless the template is a review, makes the checkout and the prompt. Both are
// background jobs, and the coroutine between them runs with the app at hand, so it can update
// panels.
void PullChats::start_with_template(const RepoKey& repo, std::string_view template_id, Cx& cx) {
    runtime::App& app = cx.app();
    // Empty when no pull request's chat is open for the repository, for instance after going back
    // to its list. There is then nothing to run the template on.
    const std::optional<std::uint64_t> number = chat_pull(repo);
    if (!number) return;
    std::optional<review::Template> chosen = review::template_by_id(m_store, template_id);
    if (!chosen) return;
    auto panel = panel_of(repo);
    if (!panel) return;
    in_panel(*panel, app, [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) {
        p.show_pending(std::nullopt, clone_notice(repo, *number, review_clone_exists(repo)), pcx);
    });
    // The view's HTTP agent is read here, before the job starts, because entities are read through
    // the app, which the job does not have.
    auto job = app.background().spawn([store = m_store, repo, number = *number, http = m_view.read(app).agent] {
        return read_pull(store, repo, number, http);
    });
    // The task is kept by this object, and the coroutine gets it back as a weak handle, since the
    // object may be released while the host answers.
    keep_task(cx.spawn([job = std::move(job), panel = panel->downgrade(), repo, chosen = std::move(*chosen)](
                           runtime::WeakEntity<PullChats> self, runtime::App& a) mutable -> runtime::Task<void> {
        base::Result<ReadPull> read = co_await std::move(job);
        auto alive = self.upgrade();
        if (!alive) co_return;
        if (!read) {
            show_failure(panel, a, read.error());
            co_return;
        }
        // A review is run by the queue, which makes its own preparation. The notice set above is
        // cleared first, as no chat will be started from here to replace it.
        if (chosen.kind == review::TemplateKind::Review) {
            panel.update_if_live(a, [](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.clear_pending(pcx); });
            const runtime::Entity<GithubView> view = alive.read(a).view();
            view.update(a, [&](GithubView& v, runtime::Context<GithubView>& vcx) {
                github_view::queue::start_agent_review(v, read->link, read->pull, chosen, "full", vcx);
            });
            co_return;
        }
        // The checkout can take long, so it is not begun for a repository that has no chat panel.
        if (!alive.read(a).panel_of(repo)) co_return;
        auto prompt_job = a.background().spawn(
            [read = std::move(*read), chosen = std::move(chosen)] { return template_chat(read, chosen); });
        base::Result<PreparedChat> made = co_await std::move(prompt_job);
        start_prepared(self, repo, panel, std::move(made), a);
    }));
}

}  // namespace workspace
