#pragma once

// What the repository views tell the user, as notifications of the kit in
// the window that shows them: the model's notices, the outcome of a
// repository operation, and the failure of an agent's answer.

#include <memory>

#include "base/error.h"
#include "gui/window.h"
#include "repo/notice.h"
#include "repo/repo.h"
#include "runtime/app.h"

namespace repo_views {

void show_notice(gui::Window& window, const repo::Notice& notice);
// A success without a title, or an error titled "Git" with the error and
// its causes.
void show_repo_event(gui::Window& window, const repo::RepoEvent& event);
// An error without a title whose message is the error with its causes.
void show_error(gui::Window& window, const base::Error& error);

// Shows every outcome of `repo`'s operations in `window` while both exist.
[[nodiscard]] runtime::Subscription show_repo_events(runtime::App& app, const gui::Window& window,
                                                     const runtime::Entity<repo::Repo>& repo);

// The window a view was drawn in last: where a result that arrives later is
// shown, or nowhere once that window has closed.
class DrawnIn {
public:
    void drawn_in(const gui::Window& window) { m_window = window.weak_handle(); }
    gui::Window* window() const;

private:
    std::weak_ptr<gui::Window*> m_window;
};

}  // namespace repo_views
