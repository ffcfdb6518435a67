#pragma once

// The GitHub view as drawn: the sidebar with the three inbox groups and the
// workspaces' repositories, and the main area with the selected group's
// pull requests or the selected repository's pull-request panel, which
// opens a pull request on its page.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "github_view/inbox.h"
#include "gui/input.h"
#include "gui/view.h"
#include "gui/window.h"
#include "pull_views/pulls_panel_view.h"
#include "runtime/app.h"

namespace github_view {

// The sidebar row of each group: its id key, label and icon.
struct GroupLook {
    std::string_view key;
    std::string_view label;
    std::string_view icon;
};
GroupLook group_look(InboxGroup group);

// The settings pages the view's buttons lead to.
enum class SettingsPage : std::uint8_t { GitHub, Storage };

struct GithubPage {
    // What the window does when the user asks for one of the settings pages.
    using OpenSettings = std::function<void(SettingsPage, gui::Window&, runtime::App&)>;
    static runtime::Entity<GithubPage> create(runtime::App& app, runtime::Entity<GithubView> model,
                                              OpenSettings open_settings = {});

    runtime::Entity<GithubView> model;
    OpenSettings open_settings;
    // The drawn panel of each opened repository, by its key's text.
    std::map<std::string, runtime::Entity<pull_views::PullsPanelView>> panels;
    runtime::Subscription model_observation;
    // The field over the model's filter text.
    gui::TextInput filter;
    // The input of a repository to add, shown while the model asks for it.
    gui::TextInput add_repo_input;

    gui::Element render(gui::Window& window, runtime::Context<GithubPage>& cx);
};

}  // namespace github_view
