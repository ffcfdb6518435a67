#pragma once

// The new-issue form as drawn in its dialog: the security warning with its
// advisory button while it applies, the title, the description, the people
// to assign as chips (a search box from nine people up) and the buttons.
// The model (`pulls::IssueForm`) keeps the truth; this view keeps the three
// inputs, which write every edit into it, and closes its dialog once the
// form is submitted, for the opener that creates the issue.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/input.h"
#include "gui/window.h"
#include "pulls/issue_form.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace pull_views {

struct IssueFormDialog {
    static runtime::Entity<IssueFormDialog> create(runtime::App& app, runtime::Entity<pulls::IssueForm> form);

    runtime::Entity<pulls::IssueForm> form;
    gui::TextInput title;
    gui::TextInput body;
    gui::TextInput filter;
    runtime::Subscription form_observation = {};
    runtime::Subscription form_events = {};
    std::optional<std::uint64_t> dialog = std::nullopt;
    repo_views::DrawnIn drawn = {};

    gui::Element render(gui::Window& window, runtime::Context<IssueFormDialog>& cx);
};

inline constexpr std::string_view issue_dialog_id = "issue-dialog";
// "New issue" from the issues list, "Open an issue" from a finding; the
// title box has the focus. What `Window::close_dialog` takes.
std::uint64_t open_issue_form_dialog(gui::Window& window, runtime::App& app, runtime::Entity<pulls::IssueForm> form,
                                     std::string title);

}  // namespace pull_views
