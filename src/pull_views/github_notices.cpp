/*
 * Shows failures under one fixed id and hands other kinds of notice to the repository views.
 */
#include "pull_views/github_notices.h"

#include "kit/notification.h"
#include "repo_views/notices.h"

namespace pull_views {

void show_github_notice(gui::Window& window, const repo::Notice& notice) {
    if (notice.kind != repo::Notice::Kind::Error) {
        repo_views::show_notice(window, notice);
        return;
    }
    // The shared id lets a new failure take the place of the last one.
    kit::notify(window, kit::Notification{.id = std::string(github_failure_notice),
                                          .title = notice.title,
                                          .message = notice.message,
                                          .kind = gui::NotificationKind::Error});
}

}  // namespace pull_views
