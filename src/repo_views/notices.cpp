/*
 * Turns model notices, repository outcomes and errors into kit notifications, and remembers a
 * window without owning it. The show functions all end in one helper that builds the notification.
 * The event subscription and the remembered window go through weak handles, so a late result finds
 * a live window or is dropped.
 */
#include "repo_views/notices.h"

#include "kit/notification.h"

namespace repo_views {

namespace {

// Error leaves the switch and shares the last return, which also covers a value outside the enum.
gui::NotificationKind kind_of(repo::Notice::Kind kind) {
    switch (kind) {
        case repo::Notice::Kind::Success:
            return gui::NotificationKind::Success;
        case repo::Notice::Kind::Warning:
            return gui::NotificationKind::Warning;
        case repo::Notice::Kind::Error:
            break;
    }
    return gui::NotificationKind::Error;
}

void show(gui::Window& window, std::optional<std::string> title, std::string message, gui::NotificationKind kind) {
    // A failure goes after the usual while too: it says what failed in its
    // first words, and a notice left standing covers the tools under it.
    kit::notify(window, kit::Notification{.title = std::move(title), .message = std::move(message), .kind = kind});
}

}  // namespace

void show_notice(gui::Window& window, const repo::Notice& notice) {
    show(window, notice.title, notice.message, kind_of(notice.kind));
}

// Any kind other than Done takes the error branch, so a kind added later shows as a Git error
// until it gets its own.
void show_repo_event(gui::Window& window, const repo::RepoEvent& event) {
    if (event.kind == repo::RepoEvent::Kind::Done)
        show(window, std::nullopt, event.text, gui::NotificationKind::Success);
    else
        show(window, "Git", event.text, gui::NotificationKind::Error);
}

void show_error(gui::Window& window, const base::Error& error) {
    show(window, std::nullopt, error.with_causes(), gui::NotificationKind::Error);
}

runtime::Subscription show_repo_events(runtime::App& app, const gui::Window& window,
                                       const runtime::Entity<repo::Repo>& repo) {
    // The handle points to a window pointer, hence the two dereferences once it is locked.
    return app.subscribe<repo::RepoEvent>(repo, [target = window.weak_handle()](const repo::RepoEvent& event) {
        if (auto shown = target.lock()) show_repo_event(**shown, event);
    });
}

// Null before the first drawn_in and after the window has gone, so check it at each use. The lock
// ends on return, so the result does not keep the window alive and should not be stored.
gui::Window* DrawnIn::window() const {
    auto shown = m_window.lock();
    return shown ? *shown : nullptr;
}

}  // namespace repo_views
