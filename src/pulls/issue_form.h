#pragma once

// The new-issue form, headless: the title, the description and the people
// the issue is assigned to, who can be assigned read once from GitHub when
// the form is made and, for a security finding, whether the repository is
// public, in which case the form warns that an issue would tell everyone
// and offers a private advisory. Submitting only emits what was written;
// the view that opened the form creates the issue and answers the form,
// which keeps everything written until the issue is made. The drawing is
// `pull_views::IssueFormDialog`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "github/client.h"
#include "github/records.h"
#include "github/repo_ref.h"
#include "pulls/repo_link.h"
#include "runtime/app.h"
#include "store/kept_typing.h"

namespace pulls {

// From this many people up the picker has a search box.
inline constexpr std::size_t assignee_search_from = 9;
// Without a query the picker shows this many, or every chosen one when more.
inline constexpr std::size_t assignees_shown = 8;

struct AssigneePicks {
    bool search = false;
    // The logins to draw as chips, in order.
    std::vector<std::string> shown;
    // How many were left out for want of a query.
    std::size_t hidden = 0;
};

// The chosen ones first, then the signed-in user, then everyone else by
// name. `logins` in GitHub's order; `query` as typed (trimmed and
// lower-cased here).
AssigneePicks pick_assignees(const std::vector<std::string>& logins, const std::set<std::string>& chosen,
                             std::string_view me, std::string_view query);

// "{repository}/security/advisories/new", the repository's web address
// (`RepoLink::web_url`) first.
std::string advisory_address(std::string_view repository);

struct IssueFormEvent {
    // Trimmed; never empty.
    std::string title;
    // Trimmed; may be empty.
    std::string body;
    // In byte order.
    std::vector<std::string> assignees;
};

// Emitted once the opener has the issue made; the dialog closes on it.
struct IssueFormDone {};

struct AssignableState {
    enum class Stage : std::uint8_t { Reading, Read, Failed };
    Stage stage = Stage::Reading;
    // GitHub's order; one page, so at most 100.
    std::vector<std::string> logins;
    // The failed read's message with its causes.
    std::string failure;
};

struct PeopleRead {
    base::Result<std::vector<github::User>> people;
    // Only asked for with an advisory; a repository that cannot be read
    // counts as public, since a needless warning costs less than a leak.
    bool is_public = false;
};
// Blocks: who can be assigned and, when asked, whether the repository is public.
PeopleRead read_people(const github::GitHubClient& client, const github::RepoRef& repo, bool ask_visibility);

struct IssueForm {
    explicit IssueForm(RepoLink with) : link(std::move(with)) {}
    // The read of the people runs when it is returned. `advisory` is kept
    // only once the repository turned out public (or unreadable).
    static runtime::Entity<IssueForm> create(runtime::App& app, RepoLink link, std::string title, std::string body,
                                             std::optional<std::string> advisory = std::nullopt);

    RepoLink link;
    AssignableState assignable;
    // The signed-in account's login.
    std::string me;
    // Present while the security warning applies.
    std::optional<std::string> advisory;
    // The three boxes' texts, written by the drawing on every edit.
    std::string title;
    std::string body;
    std::string filter;
    // Byte order, so "Amy" comes before "bob" and "Zed" before "amy".
    std::set<std::string> chosen;
    // From a submit until the opener answers it, so that one form opens one issue.
    bool sending = false;
    // Why the last submit did not open the issue; the form keeps what was written.
    std::optional<std::string> failure;
    runtime::Task<void> people_task;
    // Where the title and description are kept as they are typed, so that
    // a quit loses neither; none for a form that keeps nothing.
    std::optional<store::TypedKeep> keeping;

    // From now on the title and description are kept there; what was kept
    // before fills the boxes the form was made with empty.
    void keep_typing(runtime::Context<IssueForm>& cx, store::TypedKeep keep);
    // A box's edit: `field` is `title`, `body` or `filter`.
    void set_text(runtime::Context<IssueForm>& cx, std::string IssueForm::*field, std::string text);

    bool can_submit() const;
    // The chips to draw; only meaningful once the people are read.
    AssigneePicks picks() const;
    void toggle_assignee(runtime::Context<IssueForm>& cx, const std::string& login);
    // Emits `IssueFormEvent`; a blank title, or a submit still unanswered,
    // does nothing.
    void submit(runtime::Context<IssueForm>& cx);
    // The opener's answers to a submit: the issue is made (`IssueFormDone`
    // is emitted), or it is not, and the form says why.
    void submit_succeeded(runtime::Context<IssueForm>& cx);
    void submit_failed(runtime::Context<IssueForm>& cx, std::string why);
    void apply_people(runtime::Context<IssueForm>& cx, PeopleRead read, std::optional<std::string> given);
};

}  // namespace pulls
