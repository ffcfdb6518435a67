/*
 * Turns the state of the repository and the branch picker into plain values to show: the header
 * with its buttons, the filtered branch listing, and the new branch form. The three functions
 * change neither model and start no work, so their results hold only for the state they were
 * given. The listing and the form both pass typed text through `branch_name_from_text`, which
 * yields either a usable name or the reason it is refused.
 */
#include "repo/picker_header.h"

#include <fmt/format.h>

#include "base/text.h"

namespace repo {

namespace {

std::string_view commits(std::uint64_t count) { return count == 1 ? "commit" : "commits"; }

}  // namespace

PickerHeader picker_header(const Repo& repo) {
    // Stands in while no status has been read, so the code below can use one reference in both
    // cases.
    static const git::RepoStatus none;
    const git::RepoStatus& status = repo.status ? *repo.status : none;
    PickerHeader header;
    header.title = status.head ? *status.head : "Detached at " + status.oid.value_or("");
    header.busy = repo.busy.has_value();
    std::uint64_t ahead = status.ahead;
    std::uint64_t behind = status.behind;
    // A running operation hides the push and pull counts. Otherwise the order matters: the case
    // with both counts must come before those that test only one. With 2 ahead and 1 behind, the
    // line starts "2 to push, 1 to pull".
    if (header.busy) {
        header.status_line = *repo.busy;
    } else if (!status.upstream) {
        header.status_line = "Only on this computer";
    } else if (ahead > 0 && behind > 0) {
        header.status_line = fmt::format("{} to push, {} to pull \u00b7 {}", ahead, behind, *status.upstream);
    } else if (ahead > 0) {
        header.status_line = fmt::format("{} {} to push to {}", ahead, commits(ahead), *status.upstream);
    } else if (behind > 0) {
        header.status_line = fmt::format("{} {} to pull from {}", behind, commits(behind), *status.upstream);
    } else {
        header.status_line = fmt::format("Up to date with {}", *status.upstream);
    }
    // While an operation runs the buttons stay in place but are disabled.
    bool enabled = !header.busy;
    header.buttons.push_back(
        {"git-fetch", "icons/refresh-cw.svg", "Fetch", 0, "Fetch: see what is new on the remotes", enabled});
    // Without an upstream there is nothing to pull from, so a single button labelled Publish takes
    // the place of both, under the same id as Push.
    if (status.upstream) {
        const std::string& upstream = *status.upstream;
        header.buttons.push_back({"git-pull", "icons/arrow-down.svg", "Pull", behind,
                                  behind > 0 ? fmt::format("Pull {} {} from {}", behind, commits(behind), upstream)
                                             : fmt::format("Pull from {}", upstream),
                                  enabled});
        header.buttons.push_back({"git-push", "icons/arrow-up.svg", "Push", ahead,
                                  ahead > 0 ? fmt::format("Push {} {} to {}", ahead, commits(ahead), upstream)
                                            : fmt::format("Push to {}", upstream),
                                  enabled});
    } else {
        header.buttons.push_back(
            {"git-push", "icons/cloud-upload.svg", "Publish", 0, "Publish: put this branch on the remote", enabled});
    }
    return header;
}

PickerListing picker_listing(const BranchPicker& picker, const Repo& repo) {
    std::string query(base::trim_unicode_space(picker.filter));
    PickerListing listing;
    listing.groups = BranchPicker::group_branches(picker.branches, query);
    // Taken after filtering, so it is also true when branches exist but none match the query.
    bool nothing_listed = listing.groups.local.empty() && listing.groups.remote.empty();
    BranchNameCheck candidate = branch_name_from_text(query);
    if (candidate.valid()) {
        bool exists = false;
        // Remote branches count here too, by their full listed name, unlike in the form, where
        // only a local branch makes a name taken.
        for (const git::BranchInfo& branch : picker.branches) exists = exists || branch.name == candidate.text;
        if (!exists && !picker.new_branch_form) listing.create_offer = candidate.text;
    } else if (candidate.kind == BranchNameCheck::Kind::Invalid && !picker.new_branch_form && nothing_listed) {
        listing.error_row = candidate.text;
    }
    std::optional<std::string> current = repo.status ? repo.status->head : std::nullopt;
    // Checked in order: branches not read yet, none to list, then no match. An offer to create or
    // an error row already answers the query, so no message is added. Without a current branch the
    // comparison with `query` is false.
    if (nothing_listed) {
        if (!picker.last_read)
            listing.message = "Reading the branches\u2026";
        else if (query.empty())
            listing.message = "No other branches yet.";
        else if (!listing.create_offer && !listing.error_row)
            listing.message = query == current ? fmt::format("You are on {}.", query) : "No branch matches.";
    }
    // The remote group is forced open by a query or by a lack of local branches. The chevron shows
    // only when neither holds, as only then does `show_remote` decide.
    listing.remote_expanded = picker.show_remote || !query.empty() || listing.groups.local.empty();
    listing.remote_chevron = !listing.groups.local.empty() && query.empty();
    return listing;
}

std::optional<NewBranchFormView> new_branch_form_view(const BranchPicker& picker, const Repo& repo) {
    if (!picker.new_branch_form) return std::nullopt;
    const NewBranchForm& form = *picker.new_branch_form;
    NewBranchFormView view;
    std::optional<std::string> current = repo.status ? repo.status->head : std::nullopt;
    // The chosen start point wins, then the current branch; a detached HEAD has no name to show.
    view.from = form.start_point.value_or(current.value_or("this commit"));
    BranchNameCheck check = branch_name_from_text(form.name);
    bool taken = false;
    if (check.valid())
        for (const git::BranchInfo& branch : picker.branches)
            taken = taken || (!branch.is_remote && branch.name == check.text);
    // The first hint that applies wins. An earlier failure shows only while the name is the one
    // that failed, so editing it removes the warning.
    if (check.kind == BranchNameCheck::Kind::Invalid)
        view.hint = FormHint{FormHint::Tone::Warning, check.text};
    else if (taken)
        view.hint =
            FormHint{FormHint::Tone::Warning, fmt::format("There is a branch \u201c{}\u201d already.", check.text)};
    else if (form.failure && form.name == form.failed_name)
        view.hint = FormHint{FormHint::Tone::Warning, *form.failure};
    else if (check.valid() && check.text != base::trim_unicode_space(form.name))
        view.hint = FormHint{FormHint::Tone::Muted, fmt::format("It will be called {}.", check.text)};
    // An earlier failure does not block another try with the same name; a running operation or
    // creation does.
    view.can_create = check.valid() && !taken && !repo.busy && !picker.creating;
    return view;
}

}  // namespace repo
