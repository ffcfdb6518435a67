#pragma once

// The Issues tab as drawn: the filter tabs, the search from nine issues up,
// one row an issue with its labels, the open issue with its conversation,
// comment box, menu and copy for an agent, and the button that opens the
// new-issue form in its dialog. The model
// (`pulls::IssuesView`) keeps the truth; this view keeps the text inputs,
// which write every edit into it.

#include <cstdint>
#include <string>

#include "gui/input.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "pulls/issues_view.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace pull_views {

// "Assign it to me" or "Take it off me", then "Refresh".
kit::PopupMenu issue_menu(bool assigned, runtime::WeakEntity<pulls::IssuesView> view, kit::PopupMenu menu);

// The open issue and its comments as Markdown on the clipboard, with a notice.
void copy_for_agent(gui::Window& window, runtime::App& app, const runtime::WeakEntity<pulls::IssuesView>& view);

struct IssuesPage {
    static runtime::Entity<IssuesPage> create(runtime::App& app, runtime::Entity<pulls::IssuesView> model);

    runtime::Entity<pulls::IssuesView> model;
    gui::TextInput search;
    gui::TextInput comment;
    runtime::Subscription model_observation;
    runtime::Subscription notices;
    repo_views::DrawnIn drawn;

    gui::Element render(gui::Window& window, runtime::Context<IssuesPage>& cx);
};

}  // namespace pull_views
