#pragma once

// The "Finish your review" dialog over a `pulls::FinishView`: how it ends,
// the findings to post with the threshold that ticks them, the unsent line
// comments, the note to the author and the summary choices. The model keeps
// the state; this view keeps the note's input.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/input.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "pulls/finish_view.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace pull_views {

struct VerdictChoice {
    const char* key;
    const char* label;
    github::ReviewEvent verdict;
    const char* tip;
};
// Comment, Approve, Request changes, in that order.
const std::vector<VerdictChoice>& verdict_choices();

kit::PopupMenu finish_least_menu(runtime::WeakEntity<pulls::FinishView> view, kit::PopupMenu menu);

struct FinishDialog {
    static runtime::Entity<FinishDialog> create(runtime::App& app, runtime::Entity<pulls::FinishView> finish);

    runtime::Entity<pulls::FinishView> finish;
    gui::TextInput message;
    runtime::Subscription finish_observation;
    // A sent review closes the dialog it was finished in.
    runtime::Subscription finish_events = {};
    std::optional<std::uint64_t> dialog = std::nullopt;
    repo_views::DrawnIn drawn = {};

    gui::Element render(gui::Window& window, runtime::Context<FinishDialog>& cx);
};

inline constexpr std::string_view finish_dialog_id = "finish-dialog";
// Opens the dialog on the window; what `Window::close_dialog` takes.
std::uint64_t open_finish_dialog(gui::Window& window, runtime::App& app, runtime::Entity<pulls::FinishView> finish);

}  // namespace pull_views
