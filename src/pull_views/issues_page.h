#pragma once

// The Issues tab as drawn: the filter tabs, the search from nine issues up,
// one row an issue with its labels, the open issue with its conversation,
// comment box and menu, and the new-issue form. The model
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

// A label's colour from GitHub's "rrggbb" text: its low 24 bits, or none
// when it does not read as one unsigned 32-bit hexadecimal number.
std::optional<QColor> label_color(std::string_view text);

// "Assign it to me" or "Take it off me", then "Refresh".
kit::PopupMenu issue_menu(bool assigned, runtime::WeakEntity<pulls::IssuesView> view, kit::PopupMenu menu);

struct IssuesPage {
    static runtime::Entity<IssuesPage> create(runtime::App& app, runtime::Entity<pulls::IssuesView> model);

    runtime::Entity<pulls::IssuesView> model;
    gui::TextInput search;
    gui::TextInput comment;
    gui::TextInput form_title;
    gui::TextInput form_body;
    gui::TextInput form_people;
    runtime::Subscription model_observation;
    runtime::Subscription notices;
    repo_views::DrawnIn drawn;

    gui::Element render(gui::Window& window, runtime::Context<IssuesPage>& cx);
};

}  // namespace pull_views
