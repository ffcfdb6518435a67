#pragma once

// The issues of one repository, headless: the list of the selected filter
// (one page of the newest updated, pull requests left out), narrowed by the
// search text, one open issue with its conversation, commenting on it,
// assigning it to the signed-in user or taking it off them, and opening a
// new one. GitHub work runs off the UI thread, one operation at a time
// under its busy label, and only the newest load is applied. The drawing is
// `pull_views`.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "github/issues.h"
#include "github/records.h"
#include "pulls/issue_form.h"
#include "pulls/pull_action.h"
#include "pulls/repo_link.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace pulls {

// The issues whose title, "#{number}" or a label's name holds the query
// (trimmed; ASCII letters in any case), in list order.
std::vector<const github::Issue*> matching_issues(const std::vector<github::Issue>& issues, std::string_view query);
// "No open issues here." and the other two empty texts.
std::string empty_issues_text(github::IssueFilter filter);
bool assigned_to(const github::Issue& issue, std::string_view login);

struct OpenIssue {
    github::Issue issue;
    std::vector<github::IssueComment> comments;
    bool comments_loaded = false;
};

struct IssuesView {
    IssuesView(store::StoreHandle handle, RepoLink with) : store(std::move(handle)), link(std::move(with)) {}
    // The first load is running when it is returned, and the comments left
    // unsent on the repository's issues are back.
    static runtime::Entity<IssuesView> create(runtime::App& app, store::StoreHandle store, RepoLink link);

    store::StoreHandle store;
    RepoLink link;
    std::vector<github::Issue> issues;
    github::IssueFilter filter = github::IssueFilter::Open;
    bool loading = false;
    bool loaded = false;
    std::optional<std::string> error;
    // The search field's text, written by the drawing on every edit.
    std::string search;
    std::optional<OpenIssue> open;
    // The open issue's comment box, written by the drawing on every edit
    // through `set_comment_text`.
    std::string comment_text;
    // Comments begun on issues not open now, by number: each comes back to
    // its box when its issue opens again. With the box's text they are kept
    // in the store, as a pull request's line comments are, so that a quit or
    // a crash loses none.
    std::map<std::uint64_t, std::string> unsent_comments;
    // The running operation's label ("Assigning", "Commenting" ...).
    std::optional<std::string> busy;
    // The new-issue form last opened, with the subscription to its submit;
    // opening another replaces both, so only one form is ever answered.
    std::optional<runtime::Entity<IssueForm>> form;
    runtime::Subscription form_events;
    runtime::Task<void> load_task;
    runtime::Task<void> issue_task;
    runtime::Task<void> action_task;
    // The creation of an issue, beside the other actions.
    runtime::Task<void> create_task;

    void reload(runtime::Context<IssuesView>& cx);
    void set_filter(runtime::Context<IssuesView>& cx, github::IssueFilter value);
    void open_issue(runtime::Context<IssuesView>& cx, github::Issue issue);
    void close_issue(runtime::Context<IssuesView>& cx);
    // Reads the open issue and its conversation again.
    void reload_issue(runtime::Context<IssuesView>& cx);
    // Assigns the open issue to the signed-in user, or takes it off them.
    void assign_to_me(runtime::Context<IssuesView>& cx);
    // The comment box's edit, kept in the store at once.
    void set_comment_text(runtime::Context<IssuesView>& cx, std::string text);
    void send_comment(runtime::Context<IssuesView>& cx);
    // Hands the open issue with its conversation to a task, as a `PullAction`.
    void fix_in_task(runtime::Context<IssuesView>& cx);
    // An empty form for a new issue, for the caller to show in a dialog; the
    // form last submitted instead while GitHub has not taken it.
    runtime::Entity<IssueForm> open_issue_form(runtime::Context<IssuesView>& cx);
    // The form's submit: opens the issue on GitHub, then releases the form,
    // lists again and tells the new issue; it opens only over the list, so
    // that an issue the user is on (and typing in) stays. A failure is
    // answered to the form.
    void create_issue(runtime::Context<IssuesView>& cx, const IssueFormEvent& event);

private:
    // Puts the open issue's comment aside under its number, and empties the box.
    void keep_comment();
    // Writes the unsent comments with the box's text; a refused write is logged.
    void store_unsent() const;
    void run(runtime::Context<IssuesView>& cx, std::string label,
             std::function<base::Result<std::string>(const RepoLink&)> work, bool reload_list,
             std::function<void(IssuesView&)> succeeded = {});
};

}  // namespace pulls
