#pragma once

// One pull request as drawn: "Loading #n…", the load's error with "Try
// again", or the page: its header (back, title, state, branches, the agent
// buttons, the commit list and the running action), the Conversation tab
// (the description and the conversation in time order, reviews, line
// comments with their reply box, the comment box), the checks with their
// buttons and the merge box. The Files tab is a seam the files issue fills.
// The model (`pulls::PullView`) keeps the truth; this view keeps the two
// text inputs, which write every edit into it.

#include "gui/input.h"
#include "gui/window.h"
#include "pulls/pull_view.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace pull_views {

struct PullPage {
    static runtime::Entity<PullPage> create(runtime::App& app, runtime::Entity<pulls::PullView> model);

    runtime::Entity<pulls::PullView> model;
    gui::TextInput comment;
    gui::TextInput reply;
    repo_views::DrawnIn drawn;
    runtime::Subscription model_observation;
    runtime::Subscription notices;

    gui::Element render(gui::Window& window, runtime::Context<PullPage>& cx);
};

// What the merge box says of a pull request as loaded.
std::string merge_state_text(const pulls::LoadedPull& loaded);
// Whether its checks fail or still run, which the confirm button names.
bool checks_hold_back(const pulls::LoadedPull& loaded);

}  // namespace pull_views
