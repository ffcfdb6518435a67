#pragma once

// The pull-request tool of one repository, headless: its open pull requests
// as last loaded with their checks and the signed-in login, where loading
// stands (a problem screen, or the repository found), the list's filter and
// the header's tab, the new-pull-request form, and the opened pull
// request's model. Loads run in the background and only the newest one's
// result is applied. The panel starts no agent work: the opened pull
// request's requests leave it as `PullsEvent`s with the repository they
// concern. The drawing is `pull_views::PullsPanelView`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "github/records.h"
#include "pulls/issues_view.h"
#include "pulls/load.h"
#include "pulls/pull_action.h"
#include "pulls/pull_view.h"
#include "pulls/repo_link.h"
#include "repo/commit_box.h"
#include "repo/notice.h"
#include "repo/repo.h"
#include "runtime/app.h"

namespace pulls {

namespace panel_state {
struct Loading {};
struct Problem {
    RepoError error;
};
struct Ready {
    RepoLink link;
};
}  // namespace panel_state
using PanelState = std::variant<panel_state::Loading, panel_state::Problem, panel_state::Ready>;

enum class PullFilter : std::uint8_t { Open = 0, Mine = 1, ToReview = 2 };

namespace pulls_event {
// Agent work for the holder, with the repository it concerns.
struct Request {
    PullAction action;
    std::shared_ptr<const RepoLink> link;
};
// The holder opens the settings on their GitHub page.
struct OpenSettings {};
struct OpenChat {
    std::int64_t chat = 0;
};
}  // namespace pulls_event
using PullsEvent = std::variant<pulls_event::Request, pulls_event::OpenSettings, pulls_event::OpenChat>;

// The new-pull-request form; its texts are written by the drawing on
// every edit.
struct NewPullForm {
    std::string title;
    std::string body;
    std::string base;
    // "Opening…" or "Writing…" while an action of the form runs.
    std::optional<std::string> busy;
    bool draft = false;
    // Bumped when the model replaces a text, so the drawing fills its input again.
    std::uint64_t revision = 0;
    runtime::Task<void> base_task;
    runtime::Task<void> busy_task;
};

// The title proposed for a branch: every '_', '-' and '/' a space.
std::string proposed_title(std::string_view branch);
// The default branch's short name after its first '/', "main" when git knows none.
std::string default_base(const std::filesystem::path& folder);
// Pushes the branch when it has no upstream or commits its upstream lacks,
// then opens the pull request.
struct NewPullJob {
    std::filesystem::path folder;
    RepoLink link;
    std::string head;
    std::string base;
    std::string title;
    std::string body;
    bool has_upstream = false;
    std::uint32_t ahead = 0;
    bool draft = false;
};
[[nodiscard]] base::Result<github::PullRequest> create_pull_job(const NewPullJob& job);

// The prompt that asks for a pull request's description from the commits,
// the files and the diff against `base` (read with git in `folder`); a git
// failure is its error.
[[nodiscard]] base::Result<std::string> description_prompt(const std::filesystem::path& folder, std::string_view base);

// The pull requests a filter shows, in list order; logins compare exactly,
// and none counts as the empty text.
std::vector<const github::PullRequest*> filtered_pulls(const std::vector<github::PullRequest>& pulls, PullFilter filter,
                                                       const std::optional<std::string>& login);
bool review_requested(const github::PullRequest& pull, const std::optional<std::string>& login);
// The word of a check list for its badge: "none", "failure", "pending" or "success".
std::string checks_word(const std::vector<github::Check>& checks);

struct PullsPanel {
    PullsPanel(LoadServices with, PanelSource from) : source(std::move(from)), services(std::move(with)) {}
    // The first load is running when it is returned.
    static runtime::Entity<PullsPanel> create(runtime::App& app, LoadServices services, PanelSource source,
                                              std::optional<runtime::Entity<repo::Repo>> folder = std::nullopt);
    // A panel of the folder of `repo`.
    static runtime::Entity<PullsPanel> for_repo(runtime::App& app, LoadServices services,
                                                runtime::Entity<repo::Repo> repo);

    std::optional<std::uint64_t> pending_open;
    std::vector<github::PullRequest> pulls;
    PanelSource source;
    std::optional<runtime::Entity<repo::Repo>> folder;
    std::optional<std::string> login;
    PanelState state;
    std::optional<NewPullForm> form;
    runtime::Task<void> load_task;
    // The listed pull requests' checks, applied one by one as they arrive.
    runtime::Task<void> checks_task;
    std::optional<std::string> list_error;
    LoadServices services;
    ChecksMap checks;
    std::optional<runtime::Entity<PullView>> pull_view;
    runtime::Subscription pull_subscription;
    runtime::Subscription pull_notices;
    // A change of the saved accounts loads the panel again.
    runtime::Subscription accounts_watch;
    bool show_issues = false;
    // The agent that writes a new pull request's description; none hides the button.
    std::shared_ptr<const repo::MessageWriter> describe;
    // The Issues tab's model, made when the tab is first shown on a ready panel.
    std::optional<runtime::Entity<IssuesView>> issues_view;
    // Its requests (an issue handed to a task) leave as the panel's.
    runtime::Subscription issues_requests;
    bool loading = false;
    bool show_findings = false;
    PullFilter filter = PullFilter::Open;
    // How many loads were started, for the tests of overtaken loads.
    std::size_t loads_started = 0;

    bool is_local() const { return std::holds_alternative<LocalSource>(source); }
    const RepoLink* link() const;

    void reload(runtime::Context<PullsPanel>& cx);
    void apply_load(runtime::Context<PullsPanel>& cx, LoadResult result);

    void set_filter(runtime::Context<PullsPanel>& cx, PullFilter value);
    void set_show_issues(runtime::Context<PullsPanel>& cx, bool value);
    void open_settings(runtime::Context<PullsPanel>& cx);

    // Opens pull request `number`, or keeps it for the first ready draw.
    void open(runtime::Context<PullsPanel>& cx, std::uint64_t number);
    // Opens a number kept while the panel was not ready; the drawing calls it.
    void open_pending(runtime::Context<PullsPanel>& cx);
    void show_findings_of_open(runtime::Context<PullsPanel>& cx);
    void close_pull(runtime::Context<PullsPanel>& cx);

    // ----- The new-pull-request form (folder panels only)

    // The folder's current branch, none without one; the "New" button
    // shows only when no listed pull request comes from it.
    std::optional<std::string> current_branch(const runtime::App& app) const;
    bool can_open_new(const runtime::App& app) const;
    void open_form(runtime::Context<PullsPanel>& cx);
    void close_form(runtime::Context<PullsPanel>& cx);
    void set_draft(runtime::Context<PullsPanel>& cx, bool draft);
    void apply_default_base(runtime::Context<PullsPanel>& cx, std::string base);
    void create_pull(runtime::Context<PullsPanel>& cx);
    // Keeps the form as it is typed, under the folder, until the pull
    // request is opened; a form opened again on the same branch takes it back.
    void keep_form(const runtime::App& app) const;
    // Has an agent write the title and description from the branch's
    // commits and change summary against the base, under "Writing…".
    void write_description(runtime::Context<PullsPanel>& cx);

private:
    void read_checks(runtime::Context<PullsPanel>& cx);
    void on_pull_event(runtime::Context<PullsPanel>& cx, const PullViewEvent& event, const RepoLink& link);
};

}  // namespace pulls
