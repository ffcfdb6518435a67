#pragma once

// The pull-request tool as drawn: the problem screens, the header's two tabs
// with the repository's web link, the list's toolbar with the filter pills,
// the new-pull-request form, the last listing error and one row a pull
// request; the opened pull request's page fills the panel instead. The
// model (`pulls::PullsPanel`) keeps the truth; this view keeps the form's
// inputs and the page it made for the open pull request. The model's
// notices show in the window the view was drawn in last.

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/input.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "pull_views/issues_page.h"
#include "pull_views/pull_page.h"
#include "pulls/pulls_panel.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace pull_views {

// The merged colour, the same in every theme.
QColor merged_color();

struct PullsPanelView {
    static runtime::Entity<PullsPanelView> create(runtime::App& app, runtime::Entity<pulls::PullsPanel> panel);

    runtime::Entity<pulls::PullsPanel> panel;
    gui::TextInput title;
    gui::TextInput body;
    gui::TextInput base;
    // The form revision the inputs were last filled from.
    std::uint64_t form_revision = 0;
    // The page of the open pull request, made for the model's view.
    std::optional<runtime::Entity<PullPage>> page;
    // The list's rows: the indices in the model's pulls that the filter shows.
    gui::ListState list;
    std::vector<std::size_t> shown;
    repo_views::DrawnIn drawn;
    runtime::Subscription panel_observation;
    runtime::Subscription notices;
    // The Issues tab's drawing, made with the panel's issues model.
    std::optional<runtime::Entity<IssuesPage>> issues_page = std::nullopt;

    gui::Element render(gui::Window& window, runtime::Context<PullsPanelView>& cx);
    // Builds the rows again when the filtered list changed.
    void follow_list(const runtime::App& app);
};

}  // namespace pull_views
