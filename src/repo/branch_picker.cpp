/*
 * Keeps the state behind a list of branches: the branches last read, the filter, the form for a
 * new branch and the one expanded row. Changes are not made here but asked of the shared Repo,
 * whose RepoEvent later tells how they ended; creating and switching mark which answer is awaited.
 * A change in the Repo only marks the list unread, and read_if_due then fetches it in the
 * background. Methods that change what is shown call notify.
 */
#include "repo/branch_picker.h"

#include <unordered_set>

#include "base/text.h"
#include "repo/lower_case.h"

namespace repo {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

runtime::Entity<BranchPicker> BranchPicker::create(App& app, Entity<Repo> repo) {
    return app.new_entity<BranchPicker>([&](Context<BranchPicker>& cx) {
        BranchPicker picker;
        picker.repo_observation = cx.observe(repo, [](BranchPicker& self, Context<BranchPicker>& cx) {
            self.mark_unread();
            cx.notify();
        });
        picker.repo_events =
            cx.subscribe<RepoEvent>(repo, [](BranchPicker& self, const RepoEvent& event, Context<BranchPicker>& cx) {
                self.creation_answered(cx, event);
                self.switch_answered(cx, event);
            });
        // Moved last, because both registrations above still need the handle.
        picker.repo = std::move(repo);
        return picker;
    });
}

std::optional<std::string> BranchPicker::current_branch(const App& app) const {
    const Repo& state = repo.read(app);
    if (!state.status) return std::nullopt;
    return state.status->head;
}

bool BranchPicker::repo_busy(const App& app) const { return repo.read(app).busy.has_value(); }

// A read that is under way may have listed the branches before the change. It is let finish, but
// read_again keeps it from counting as fresh, so the next read_if_due reads once more.
void BranchPicker::mark_unread() {
    last_read.reset();
    if (read_task.is_pending()) read_again = true;
}

bool BranchPicker::local_branch_named(std::string_view name) const {
    for (const git::BranchInfo& branch : branches)
        if (!branch.is_remote && branch.name == name) return true;
    return false;
}

// Starts one read at a time, and none within branch_read_interval of the last one unless
// mark_unread cleared its time.
void BranchPicker::read_if_due(Context<BranchPicker>& cx) {
    if (read_task.is_pending()) return;
    if (last_read) {
        runtime::Instant now = cx.now();
        // A clock that reads earlier than the last read cannot say how long ago it was.
        if (now < *last_read || now - *last_read < branch_read_interval) return;
    }
    // The folder is copied in, so the background job needs neither the picker nor the repository.
    // The result returns through a weak handle, as the picker may be gone by then.
    read_task = cx.spawn([folder = repo.read(cx.app()).path](WeakEntity<BranchPicker> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([folder] { return git::list_branches(folder); });
        base::Result<std::vector<git::BranchInfo>> read = co_await std::move(job);
        (void)weak.update(app, [&](BranchPicker& picker, Context<BranchPicker>& cx) {
            picker.read_task = {};
            if (picker.read_again)
                picker.last_read.reset();
            else
                picker.last_read = cx.now();
            picker.read_again = false;
            // A failed read shows as an empty list and still counts as a read, so it is tried
            // again after the interval and not at once.
            picker.branches = read ? std::move(*read) : std::vector<git::BranchInfo>();
            cx.notify();
        });
    });
}

// Only a move into the filter makes the list due again. If it counted while the filter already has
// the focus, repeated calls would defeat the interval.
void BranchPicker::focus_filter(Context<BranchPicker>&, bool filter_has_focus) {
    if (new_branch_form || row_mode.kind == RowMode::Kind::Renaming || filter_has_focus) return;
    mark_unread();
}

void BranchPicker::on_filter_enter(Context<BranchPicker>& cx) {
    std::string query(base::trim_unicode_space(filter));
    if (query.empty() || repo_busy(cx.app())) return;
    BranchGroups groups = group_branches(branches, query);
    std::size_t listed = groups.local.size() + groups.remote.size();
    BranchNameCheck candidate = branch_name_from_text(query);
    const git::BranchInfo* match = nullptr;
    for (const git::BranchInfo& branch : branches) {
        // The name is compared as typed and as it would be created, so "my fix" finds a local
        // my-fix instead of trying to create it again.
        if (branch.name == query || (candidate.valid() && !branch.is_remote && branch.name == candidate.text)) {
            match = &branch;
            break;
        }
    }
    if (match && match->is_head) return;
    // No exact name, but a single row left: Enter takes that row. With only login listed, "log"
    // switches to login; with login and logout listed it creates log.
    if (!match && listed == 1) match = groups.local.empty() ? &groups.remote.front() : &groups.local.front();
    if (match) {
        git::BranchInfo chosen = *match;
        filter.clear();
        switch_to(cx, chosen);
        cx.notify();
        return;
    }
    if (candidate.valid()) create_branch(cx, std::move(candidate.text), std::nullopt);
}

void BranchPicker::open_new_branch_form(Context<BranchPicker>& cx, std::optional<std::string> start_point,
                                        std::string proposed_name) {
    new_branch_form = NewBranchForm{.start_point = std::move(start_point), .name = std::move(proposed_name)};
    row_mode = RowMode{};
    cx.notify();
}

void BranchPicker::close_new_branch_form(Context<BranchPicker>& cx) {
    new_branch_form.reset();
    cx.notify();
}

void BranchPicker::create_from_form(Context<BranchPicker>& cx) {
    if (!new_branch_form) return;
    BranchNameCheck check = branch_name_from_text(new_branch_form->name);
    // The form stays open here; creation_answered closes it on success and leaves it, with the
    // reason, on failure.
    if (!check.valid() || local_branch_named(check.text) || repo_busy(cx.app())) return;
    std::optional<std::string> start = new_branch_form->start_point;
    create_branch(cx, std::move(check.text), std::move(start));
}

void BranchPicker::create_branch(Context<BranchPicker>& cx, std::string name, std::optional<std::string> start_point) {
    // With a busy repository the running operation's answer would be taken for this creation's, so
    // nothing is started.
    if (repo_busy(cx.app())) return;
    // Set before the repository is asked, so that an answer given at once still finds it.
    creating = name;
    repo.update(cx.app(), [&](Repo& state, Context<Repo>& rcx) {
        state.create_branch(rcx, std::move(name), std::move(start_point));
    });
    cx.notify();
}

void BranchPicker::creation_answered(Context<BranchPicker>& cx, const RepoEvent& event) {
    // The repository runs one operation at a time, so the first answer
    // after the creation started is its own.
    if (!creating) return;
    const std::string name = *std::exchange(creating, std::nullopt);
    if (event.kind == RepoEvent::Kind::Done) {
        new_branch_form.reset();
        expanded_branch.reset();
        filter.clear();
    } else if (new_branch_form) {
        new_branch_form->failure = event.text;
        new_branch_form->failed_name = new_branch_form->name;
    }
    cx.notify();
}

void BranchPicker::switch_answered(Context<BranchPicker>& cx, const RepoEvent& event) {
    // As with a creation, the first answer after the switch started is its own.
    if (!switching) return;
    std::string name = *std::exchange(switching, std::nullopt);
    // A failed switch only clears the mark; no BranchSwitched goes out.
    if (event.kind == RepoEvent::Kind::Done) cx.emit(BranchSwitched{std::move(name)});
}

void BranchPicker::switch_to(Context<BranchPicker>& cx, const git::BranchInfo& branch) {
    if (repo_busy(cx.app())) return;
    switching = branch.name;
    repo.update(cx.app(),
                [&](Repo& state, Context<Repo>& rcx) { state.switch_branch(rcx, branch.name, branch.is_remote); });
}

void BranchPicker::run_remote_operation(Context<BranchPicker>& cx, RemoteOperation operation) {
    repo.update(cx.app(), [&](Repo& state, Context<Repo>& rcx) { state.sync(rcx, operation, state.has_upstream()); });
}

void BranchPicker::toggle_remote(Context<BranchPicker>& cx) {
    show_remote = !show_remote;
    cx.notify();
}

void BranchPicker::toggle_row(Context<BranchPicker>& cx, const std::string& name) {
    // A toggle also drops a rename or a delete question in progress, even when another row opens.
    row_mode = RowMode{};
    if (expanded_branch == name)
        expanded_branch.reset();
    else
        expanded_branch = name;
    cx.notify();
}

void BranchPicker::start_rename(Context<BranchPicker>& cx, const std::string& name) {
    expanded_branch = name;
    row_mode = RowMode{.kind = RowMode::Kind::Renaming, .rename_text = name};
    cx.notify();
}

void BranchPicker::back_to_actions(Context<BranchPicker>& cx) {
    row_mode = RowMode{};
    cx.notify();
}

// Gives the name a rename would use, or none where it would be refused. confirm_rename leaves its
// checks to this, and may read expanded_branch because a name is given only when a row is
// expanded.
std::optional<std::string> BranchPicker::rename_target(const App& app) const {
    if (!expanded_branch || row_mode.kind != RowMode::Kind::Renaming) return std::nullopt;
    BranchNameCheck check = branch_name_from_text(row_mode.rename_text);
    if (!check.valid() || check.text == *expanded_branch || local_branch_named(check.text) || repo_busy(app))
        return std::nullopt;
    return std::move(check.text);
}

void BranchPicker::confirm_rename(Context<BranchPicker>& cx) {
    std::optional<std::string> new_name = rename_target(cx.app());
    if (!new_name) return;
    std::string old_name = *expanded_branch;
    row_mode = RowMode{};
    expanded_branch.reset();
    repo.update(cx.app(), [&](Repo& state, Context<Repo>& rcx) {
        state.rename_branch(rcx, std::move(old_name), std::move(*new_name));
    });
    cx.notify();
}

void BranchPicker::merge(Context<BranchPicker>& cx, const std::string& name) {
    expanded_branch.reset();
    std::string into = current_branch(cx.app()).value_or("this commit");
    repo.update(cx.app(), [&](Repo& state, Context<Repo>& rcx) { state.merge_branch(rcx, name, std::move(into)); });
    cx.notify();
}

// A merged branch is deleted at once, without force. For another the row opens with the question,
// and nothing is deleted until delete_branch is called.
void BranchPicker::check_then_delete(Context<BranchPicker>& cx, const std::string& name) {
    delete_check =
        cx.spawn([folder = repo.read(cx.app()).path, name](WeakEntity<BranchPicker> weak, App& app) -> Task<void> {
            auto job = app.background().spawn([folder, name] { return git::is_merged(folder, name); });
            bool merged = co_await std::move(job);
            (void)weak.update(app, [&](BranchPicker& picker, Context<BranchPicker>& cx) {
                // This task's own handle goes with the slot; it ends at its next suspension.
                picker.delete_check = {};
                if (merged) {
                    picker.delete_branch(cx, name, false);
                    return;
                }
                picker.expanded_branch = name;
                picker.row_mode = RowMode{.kind = RowMode::Kind::ConfirmDelete, .rename_text = {}};
                cx.notify();
            });
        });
}

void BranchPicker::delete_branch(Context<BranchPicker>& cx, std::string name, bool force) {
    expanded_branch.reset();
    row_mode = RowMode{};
    repo.update(cx.app(), [&](Repo& state, Context<Repo>& rcx) { state.delete_branch(rcx, std::move(name), force); });
    cx.notify();
}

BranchGroups BranchPicker::group_branches(const std::vector<git::BranchInfo>& branches, std::string_view query) {
    std::string needle = lower_case(query);
    // Names that hide a remote branch: the local ones and their upstreams. The current branch is
    // included, so its remote twin does not appear although it is not listed itself.
    std::unordered_set<std::string> taken;
    for (const git::BranchInfo& branch : branches) {
        if (branch.is_remote) continue;
        taken.insert(branch.name);
        if (branch.upstream) taken.insert(*branch.upstream);
    }
    // An empty query is found in every name, so it lists all that is not hidden.
    auto matches = [&](const std::string& name) { return lower_case(name).find(needle) != std::string::npos; };
    BranchGroups groups;
    for (const git::BranchInfo& branch : branches) {
        if (!branch.is_remote) {
            if (!branch.is_head && matches(branch.name)) groups.local.push_back(branch);
            continue;
        }
        // Only the first part, the remote's name, is cut: origin/feature/x becomes feature/x. With
        // a local feature/x it is left out, whatever that branch's upstream is.
        std::size_t slash = branch.name.find('/');
        std::string short_name = slash == std::string::npos ? branch.name : branch.name.substr(slash + 1);
        if (taken.contains(branch.name) || taken.contains(short_name)) continue;
        if (matches(branch.name)) groups.remote.push_back(branch);
    }
    return groups;
}

}  // namespace repo
