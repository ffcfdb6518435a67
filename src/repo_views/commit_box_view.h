#pragma once

// The commit box as the changes panel shows it: the message area, the
// Amend switch, the button that has an agent write the message, the commit
// button and the staged files with their unstage buttons. The box's model
// keeps the truth; this view keeps the text area, which it writes into the
// model on every edit and fills again whenever the model replaced the text
// (a loaded last message, an agent's reply, a commit that emptied it). The
// model's notices show in the window the box was drawn in last.

#include <cstddef>

#include "gui/input.h"
#include "gui/window.h"
#include "repo/commit_box.h"
#include "repo_views/notices.h"
#include "runtime/app.h"

namespace repo_views {

// At most this many staged paths are listed.
inline constexpr std::size_t staged_paths_shown = 200;

struct CommitBoxView {
    static runtime::Entity<CommitBoxView> create(runtime::App& app, runtime::Entity<repo::CommitBox> box);
    // The view of a new commit box of `repo`, without a writer.
    static runtime::Entity<CommitBoxView> create(runtime::App& app, const runtime::Entity<repo::Repo>& repo) {
        return create(app, repo::CommitBox::create(app, repo));
    }

    runtime::Entity<repo::CommitBox> box;
    // The message as the user edits it; its placeholder is "Commit message".
    gui::TextInput message;
    DrawnIn drawn;
    runtime::Subscription box_observation;
    runtime::Subscription notices;

    gui::Element render(gui::Window& window, runtime::Context<CommitBoxView>& cx);
};

}  // namespace repo_views
