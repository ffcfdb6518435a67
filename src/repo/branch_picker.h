#pragma once

// The branch picker's model: the branch list read in the background at most
// every 10 seconds while it is shown (and again after every change of the
// `Repo`), the filter that splits it into local and remote-only branches,
// the new-branch form, the open row with its rename form or delete question,
// and the operations that hand the repository work to the `Repo`. The texts
// of the inputs are held here as plain text; the widgets bind to them.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "git/branches.h"
#include "repo/branch_name.h"
#include "repo/repo.h"
#include "runtime/app.h"

namespace repo {

// A finished read of the branches is not repeated for this long.
inline constexpr std::chrono::seconds branch_read_interval{10};

struct NewBranchForm {
    // The branch or commit the new branch starts from; none: HEAD.
    std::optional<std::string> start_point;
    std::string name;
    // Why git did not create the branch last time, for the name it was given.
    std::optional<std::string> failure = {};
    std::string failed_name = {};
};

struct RowMode {
    enum class Kind { Actions, Renaming, ConfirmDelete };
    Kind kind = Kind::Actions;
    // The rename form's text.
    std::string rename_text;
};

struct BranchGroups {
    std::vector<git::BranchInfo> local;
    std::vector<git::BranchInfo> remote;
};

// A switch the picker started is done: the picker has served its turn.
struct BranchSwitched {
    std::string name;
    friend bool operator==(const BranchSwitched&, const BranchSwitched&) = default;
};

struct BranchPicker {
    static runtime::Entity<BranchPicker> create(runtime::App& app, runtime::Entity<Repo> repo);

    runtime::Entity<Repo> repo;
    // Local branches before remote ones, each group newest first.
    std::vector<git::BranchInfo> branches;
    std::optional<std::string> expanded_branch;
    std::optional<NewBranchForm> new_branch_form;
    std::optional<runtime::Instant> last_read;
    runtime::Task<void> read_task;
    // The branches changed while a read ran, which may have read them before:
    // the read that ends does not count as a fresh one.
    bool read_again = false;
    // The find field's text.
    std::string filter;
    bool show_remote = false;
    RowMode row_mode;
    runtime::Task<void> delete_check;
    runtime::Subscription repo_observation;
    runtime::Subscription repo_events;
    // The branch being created: the form and the find field keep their
    // text until git has made it.
    std::optional<std::string> creating;
    // The branch being switched to, until git has answered.
    std::optional<std::string> switching;

    // The current branch's name, when the status is known and HEAD is on a branch.
    std::optional<std::string> current_branch(const runtime::App& app) const;
    bool repo_busy(const runtime::App& app) const;

    // Starts a read of the branch list unless one runs or the last one is
    // younger than the interval; the drawing calls it first.
    void read_if_due(runtime::Context<BranchPicker>& cx);
    // The picker is brought up: unless a form is open, or the find field has
    // the focus already, the next drawing reads the branches again.
    void focus_filter(runtime::Context<BranchPicker>& cx, bool filter_has_focus);

    // Enter in the find field: switch to the branch the text names or
    // matches alone, or create the branch the text names.
    void on_filter_enter(runtime::Context<BranchPicker>& cx);
    void open_new_branch_form(runtime::Context<BranchPicker>& cx, std::optional<std::string> start_point,
                              std::string proposed_name);
    void close_new_branch_form(runtime::Context<BranchPicker>& cx);
    void create_from_form(runtime::Context<BranchPicker>& cx);
    void create_branch(runtime::Context<BranchPicker>& cx, std::string name, std::optional<std::string> start_point);
    void creation_answered(runtime::Context<BranchPicker>& cx, const RepoEvent& event);
    // Emits `BranchSwitched` once a switch it started is done.
    void switch_answered(runtime::Context<BranchPicker>& cx, const RepoEvent& event);
    void switch_to(runtime::Context<BranchPicker>& cx, const git::BranchInfo& branch);
    void run_remote_operation(runtime::Context<BranchPicker>& cx, RemoteOperation operation);
    void toggle_remote(runtime::Context<BranchPicker>& cx);

    // The "more" button of a row: opens it, or closes it when it is the open one.
    void toggle_row(runtime::Context<BranchPicker>& cx, const std::string& name);
    void start_rename(runtime::Context<BranchPicker>& cx, const std::string& name);
    // "Cancel" of the rename form and "Keep it" of the delete question.
    void back_to_actions(runtime::Context<BranchPicker>& cx);
    // The name a rename would give, or none while the rename cannot start.
    std::optional<std::string> rename_target(const runtime::App& app) const;
    void confirm_rename(runtime::Context<BranchPicker>& cx);
    void merge(runtime::Context<BranchPicker>& cx, const std::string& name);
    // Deletes at once when the branch is merged into HEAD; asks otherwise.
    void check_then_delete(runtime::Context<BranchPicker>& cx, const std::string& name);
    void delete_branch(runtime::Context<BranchPicker>& cx, std::string name, bool force);

    // The local branches but the current one, and the remote branches that
    // no local branch has or tracks, matching the query in any case.
    static BranchGroups group_branches(const std::vector<git::BranchInfo>& branches, std::string_view query);

private:
    bool local_branch_named(std::string_view name) const;
    // The next drawing reads the branches again, however recent the last read.
    void mark_unread();
};

}  // namespace repo
