/*
 * Checks the functions that work out what the branch picker shows: `picker_header` gives the
 * title, status line and remote buttons, `picker_listing` the messages, errors and the offer to
 * create a branch, and `new_branch_form_view` the hint and start of a new branch. Their input is a
 * `Repo` and a `BranchPicker` filled by plain assignment, so neither git nor a refresh takes part.
 * Each test walks a table of cases and then goes on changing the same objects, so its last checks
 * depend on fields set earlier.
 */
#include <gtest/gtest.h>

#include "repo/picker_header.h"
#include "runtime/test_app.h"

namespace {

using repo::BranchPicker;
using repo::picker_header;
using repo::Repo;

// Builds a status with main checked out. The oid matters once a test clears `head`, because the
// title then falls back to it.
git::RepoStatus on(std::optional<std::string> upstream, std::uint32_t ahead, std::uint32_t behind) {
    git::RepoStatus status;
    status.head = "main";
    status.oid = "abc1234";
    status.upstream = std::move(upstream);
    status.ahead = ahead;
    status.behind = behind;
    return status;
}

TEST(PickerHeader, the_status_line_and_buttons_follow_the_upstream_counts) {
    Repo repo("/r");
    // The cases cover each mix of zero and non-zero counts. One count alone is spelled out, with
    // `commit` or `commits`; with both, as for 3 ahead and 2 behind, the line shortens to `3 to
    // push, 2 to pull`. A tooltip mentions a number only when its count is not zero.
    struct Case {
        git::RepoStatus status;
        std::string line;
        std::string pull_tooltip;
        std::string push_tooltip;
        std::uint64_t pull_count, push_count;
    } cases[] = {
        {on("origin/main", 1, 0), "1 commit to push to origin/main", "Pull from origin/main",
         "Push 1 commit to origin/main", 0, 1},
        {on("origin/main", 0, 2), "2 commits to pull from origin/main", "Pull 2 commits from origin/main",
         "Push to origin/main", 2, 0},
        {on("origin/main", 3, 2), "3 to push, 2 to pull \u00b7 origin/main", "Pull 2 commits from origin/main",
         "Push 3 commits to origin/main", 2, 3},
        {on("origin/main", 0, 0), "Up to date with origin/main", "Pull from origin/main", "Push to origin/main", 0, 0},
    };
    for (const Case& c : cases) {
        repo.status = c.status;
        repo::PickerHeader header = picker_header(repo);
        EXPECT_EQ(header.title, "main");
        EXPECT_EQ(header.status_line, c.line);
        // The checks go by position: with an upstream, Pull is at 1 and Push at 2. The ASSERT
        // stops the test before a shorter list is indexed out of range.
        ASSERT_EQ(header.buttons.size(), 3u);
        EXPECT_EQ(header.buttons[1].tooltip, c.pull_tooltip);
        EXPECT_EQ(header.buttons[1].count, c.pull_count);
        EXPECT_EQ(header.buttons[2].label, "Push");
        EXPECT_EQ(header.buttons[2].tooltip, c.push_tooltip);
        EXPECT_EQ(header.buttons[2].count, c.push_count);
    }

    // With no upstream the Pull button is left out, so the push button moves from position 2 to 1
    // and turns into `Publish`. With no head the title names the commit.
    repo.status = on(std::nullopt, 0, 0);
    repo.status->head.reset();
    repo::PickerHeader detached = picker_header(repo);
    EXPECT_EQ(detached.title, "Detached at abc1234");
    EXPECT_EQ(detached.status_line, "Only on this computer");
    ASSERT_EQ(detached.buttons.size(), 2u) << "no Pull without an upstream";
    EXPECT_EQ(detached.buttons[1], (repo::RemoteButton{"git-push", "icons/cloud-upload.svg", "Publish", 0,
                                                       "Publish: put this branch on the remote", true}));

    // Without a status there is neither a branch nor an oid for the title. The busy text takes the
    // place of the status line, and every button is disabled.
    repo.status.reset();
    repo.busy = "Fetching";
    repo::PickerHeader busy = picker_header(repo);
    EXPECT_EQ(busy.title, "Detached at ");
    EXPECT_EQ(busy.status_line, "Fetching");
    for (const auto& button : busy.buttons) EXPECT_FALSE(button.enabled) << button.id;
}

// Names of remote branches include the remote, as in `origin/feature`. The counts, times and texts
// stay empty because these tests do not look at them.
git::BranchInfo branch(std::string name, bool is_remote = false, bool head = false) {
    return {.name = std::move(name),
            .subject = {},
            .upstream = {},
            .ahead = 0,
            .behind = 0,
            .committed_at = 0,
            .is_remote = is_remote,
            .is_head = head};
}

TEST(PickerListing, offers_errors_and_messages_follow_the_query) {
    runtime::TestApp app;
    BranchPicker picker;
    Repo repo("/r");
    repo.status = on(std::nullopt, 0, 0);

    // An empty `last_read` means that the branches were not read yet, which is told apart from a
    // finished read that found none. Setting it is enough to change the message.
    EXPECT_EQ(repo::picker_listing(picker, repo).message, "Reading the branches\u2026");
    picker.last_read = app.now();
    EXPECT_EQ(repo::picker_listing(picker, repo).message, "No other branches yet.");

    picker.branches = {branch("main", false, true), branch("fix/x"), branch("origin/feature", true)};
    // The filter is trimmed, so ` main ` finds the current branch, but case counts: `MAIN` is
    // offered as a new name. `fix/` gives no error although a name cannot end with a slash,
    // because it is the beginning of the existing `fix/x`; `zzz/` begins no branch and gets the
    // error. Any filter text opens the remote section and hides its chevron, while an empty one
    // leaves it closed.
    struct Case {
        std::string filter;
        std::optional<std::string> offer, error, message;
        bool expanded, chevron;
    } cases[] = {
        {"", std::nullopt, std::nullopt, std::nullopt, false, true},
        {" main ", std::nullopt, std::nullopt, "You are on main.", true, false},
        {"MAIN", "MAIN", std::nullopt, std::nullopt, true, false},
        {"fix", "fix", std::nullopt, std::nullopt, true, false},
        {"a:b", std::nullopt, "A branch name cannot contain ~ ^ : ? * [ or \\", std::nullopt, true, false},
        {"fix/", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"fix/x", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"zzz/", std::nullopt, "A branch name, or a part of it before a /, cannot end with / . or .lock", std::nullopt,
         true, false},
    };
    for (const Case& c : cases) {
        picker.filter = c.filter;
        repo::PickerListing listing = repo::picker_listing(picker, repo);
        EXPECT_EQ(listing.create_offer, c.offer) << c.filter;
        EXPECT_EQ(listing.error_row, c.error) << c.filter;
        EXPECT_EQ(listing.message, c.message) << c.filter;
        EXPECT_EQ(listing.remote_expanded, c.expanded) << c.filter;
        EXPECT_EQ(listing.remote_chevron, c.chevron) << c.filter;
    }
    picker.filter = "";
    // Without `fix/x` the only local branch is the one checked out. The same empty filter that
    // left the remote section closed in the table now opens it, with no chevron to close it.
    picker.branches = {branch("main", false, true), branch("origin/feature", true)};
    EXPECT_TRUE(repo::picker_listing(picker, repo).remote_expanded) << "no other local branch: always open";
    EXPECT_FALSE(repo::picker_listing(picker, repo).remote_chevron);
}

TEST(NewBranchFormView, names_its_start_and_says_why_a_name_cannot_be_created) {
    BranchPicker picker;
    Repo repo("/r");
    // The form counts as closed while `new_branch_form` is empty; there is then no view at all.
    EXPECT_EQ(repo::new_branch_form_view(picker, repo), std::nullopt) << "closed";
    picker.branches = {branch("main", false, true), branch("fix/x"), branch("origin/topic", true)};
    using Tone = repo::FormHint::Tone;
    // An empty or blank name cannot be created but gets no hint. Outer spaces are trimmed
    // silently, while inner ones become dashes, which the hint announces: `fix login` turns into
    // `fix-login`. Only local branches make a name taken, so `origin/topic` passes although a
    // remote branch is called that, and `fix/x` is refused.
    struct Case {
        std::string name;
        std::optional<repo::FormHint> hint;
        bool can_create;
    } cases[] = {
        {"", std::nullopt, false},
        {"  ", std::nullopt, false},
        {"topic", std::nullopt, true},
        {"  topic ", std::nullopt, true},
        {"origin/topic", std::nullopt, true},
        {"fix login", repo::FormHint{Tone::Muted, "It will be called fix-login."}, true},
        {"fix/x", repo::FormHint{Tone::Warning, "There is a branch \u201cfix/x\u201d already."}, false},
        {"a..b",
         repo::FormHint{Tone::Warning, "A branch name cannot contain \u201c..\u201d, \u201c@{\u201d or \u201c//\u201d"},
         false},
    };
    picker.new_branch_form = repo::NewBranchForm{};
    for (const Case& c : cases) {
        picker.new_branch_form->name = c.name;
        auto view = repo::new_branch_form_view(picker, repo);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->hint, c.hint) << c.name;
        EXPECT_EQ(view->can_create, c.can_create) << c.name;
    }
    // The start shown is the chosen `start_point`, or else the current branch, or else `this
    // commit`. The next checks fill these in one by one, from the last choice to the first.
    EXPECT_EQ(repo::new_branch_form_view(picker, repo)->from, "this commit") << "no status read yet";
    repo.status = on(std::nullopt, 0, 0);
    EXPECT_EQ(repo::new_branch_form_view(picker, repo)->from, "main");
    picker.new_branch_form->start_point = "fix/x";
    picker.new_branch_form->name = "topic";
    EXPECT_EQ(repo::new_branch_form_view(picker, repo)->from, "fix/x");
    // The name `topic` was accepted in the table, so it is the running operation alone that blocks
    // it here.
    repo.busy = "Fetching";
    EXPECT_FALSE(repo::new_branch_form_view(picker, repo)->can_create) << "nothing is created while an operation runs";
}

}  // namespace
