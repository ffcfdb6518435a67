#pragma once

// The stash page of the changes panel: a list of rows drawn on demand from
// the stash view's model (the header that makes a stash, one row a stash
// with its Apply, Pop and Drop buttons, and under the open stash its diff,
// cut into items in the background so that only what shows is drawn). The model keeps the rows and tells which of them
// changed; the page hands that on to its list state, so the heights measured outside the change and the scroll position
// stay. Controls that start a repository operation are held back while one runs.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/input.h"
#include "gui/list/list_state.h"
#include "gui/window.h"
#include "kit/diff/patch_sections.h"
#include "repo/stash_view.h"
#include "runtime/app.h"

namespace repo_views {

struct StashPage {
    static runtime::Entity<StashPage> create(runtime::App& app, runtime::Entity<repo::StashView> stash);
    // The page of a new stash view of `repo`, which starts reading the list.
    static runtime::Entity<StashPage> create(runtime::App& app, const runtime::Entity<repo::Repo>& repo) {
        return create(app, repo::StashView::create(app, repo));
    }

    runtime::Entity<repo::StashView> stash;
    // The description of the next stash: "Describe the stash (optional)".
    gui::TextInput description;
    gui::ListState list;
    runtime::Subscription splices;
    runtime::Subscription stash_observation;
    runtime::Subscription repo_observation;
    // The open stash's diff cut into the items drawn under it, and the
    // model's generation of the diff they were cut from.
    std::shared_ptr<const std::vector<kit::PatchSection>> sections;
    std::uint64_t sections_of = 0;
    runtime::Task<void> sections_task;

    gui::Element render(gui::Window& window, runtime::Context<StashPage>& cx);
    void cut_open_diff(runtime::Context<StashPage>& cx);
};

// One row of the page, as the list draws it.
gui::Element render_stash_row(gui::Window& window, runtime::App& app, const runtime::Entity<StashPage>& page,
                              std::size_t row);

}  // namespace repo_views
