#pragma once

// What the branch picker's header and list show, worked out from the
// `Repo` and the picker at every drawing and never stored: the title and
// status line, the remote buttons, the create offer, the message at the end
// of the list and whether the remote section is open.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "repo/branch_picker.h"
#include "repo/repo.h"

namespace repo {

struct RemoteButton {
    std::string id;
    std::string icon;
    std::string label;
    // Shown as a badge when not 0.
    std::uint64_t count = 0;
    std::string tooltip;
    bool enabled = true;
    friend bool operator==(const RemoteButton&, const RemoteButton&) = default;
};

struct PickerHeader {
    std::string title;
    // The standing against the upstream, or the running operation's label.
    std::string status_line;
    bool busy = false;
    std::vector<RemoteButton> buttons;
    friend bool operator==(const PickerHeader&, const PickerHeader&) = default;
};

PickerHeader picker_header(const Repo& repo);

struct PickerListing {
    BranchGroups groups;
    // The valid new name offered for creation ("Create branch “{}” from {}").
    std::optional<std::string> create_offer;
    // The name rules' refusal of the query, shown instead of an offer.
    std::optional<std::string> error_row;
    std::optional<std::string> message;
    bool remote_expanded = false;
    // Whether the remote heading shows a chevron (the section could be collapsed).
    bool remote_chevron = false;
};

PickerListing picker_listing(const BranchPicker& picker, const Repo& repo);

// What the open new-branch form shows besides its input.
struct FormHint {
    enum class Tone : std::uint8_t { Muted, Warning };
    Tone tone = Tone::Muted;
    std::string text;
    friend bool operator==(const FormHint&, const FormHint&) = default;
};

struct NewBranchFormView {
    // "New branch from {}": the start point, else the current branch, else "this commit".
    std::string from;
    std::optional<FormHint> hint;
    bool can_create = false;
    friend bool operator==(const NewBranchFormView&, const NewBranchFormView&) = default;
};

// None while the form is closed.
std::optional<NewBranchFormView> new_branch_form_view(const BranchPicker& picker, const Repo& repo);

}  // namespace repo
