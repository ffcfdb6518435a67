#pragma once

// The merge-conflict resolver as drawn in the changes panel: the file's
// blocks one under another, each with our side, their side and an agent's
// merge in boxes side by side, the side chosen framed, and the controls that
// choose, ask an agent, save and go back. The model (`repo::ConflictView`)
// keeps the truth; its notices show in the window the page was drawn in last.

#include <string>
#include <string_view>

#include "gui/window.h"
#include "repo/conflict_view.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace repo_views {

// One side of a block under its header, its trailing white space dropped;
// a marked side has the highlight frame.
gui::Element render_conflict_side(std::string header, std::string_view text, bool marked, const runtime::App& app);

struct ConflictPage {
    static runtime::Entity<ConflictPage> create(runtime::App& app, runtime::Entity<repo::ConflictView> conflict);

    runtime::Entity<repo::ConflictView> conflict;
    DrawnIn drawn;
    runtime::Subscription conflict_observation;
    runtime::Subscription notices;

    gui::Element render(gui::Window& window, runtime::Context<ConflictPage>& cx);
};

}  // namespace repo_views
