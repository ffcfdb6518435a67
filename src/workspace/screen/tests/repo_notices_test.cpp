/*
 * Checks that a repository's outcomes appear as notifications in the window of the screen that
 * uses it. The fixture registers a window lookup, builds the screen and takes its repository;
 * outcome then emits an event as that repository would, and shown reads the notifications from the
 * drawn frame.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "workspace/root/windows.h"
#include "workspace/screen/tests/screen_fixture.h"

namespace workspace {
namespace {

// The screen's window as the window registry finds it by its root view.
class RepoToolNotices : public testing::ScreenFixture {
protected:
    RepoToolNotices() {
        // Finds this one window by its id and gives null for others. The root is given the same id
        // below, so the two must agree for a notice to find its window.
        app.set_global(WindowFrames{
            .open = {},
            .find = [this](std::uint64_t id) -> gui::Window* { return id == win().id() ? &win() : nullptr; },
            .active = {},
            .activate_application = {},
        });
        make_screen();
        root.update(app, [&](Workspace& w) { w.window_id = win().id(); });
        repo = act([&](WorkspaceScreen& sc, Cx& cx) { return sc.switch_folder(0, cx); });
        app.run_until_idle();
    }
    void outcome(repo::RepoEvent::Kind kind, std::string text) {
        repo.update(app, [&](repo::Repo&, runtime::Context<repo::Repo>& rcx) {
            rcx.emit(repo::RepoEvent{kind, std::move(text)});
        });
        app.run_until_idle();
        // shown reads the last frame, so a new one is drawn after the event has been handled.
        window->draw();
    }
    // Each shown notification as "title: message", or its message alone.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        const gui::Frame& frame = window->frame();
        for (const gui::FrameNode& node : frame.nodes) {
            const std::string& id = node.element->id;
            if (!id.starts_with("notification-") || !id.ends_with("-message")) continue;
            // Cuts the 8 characters of "-message" to find the matching title:
            // "notification-3-message" leads to "notification-3-title".
            const gui::FrameNode* title = frame.find(id.substr(0, id.size() - 8) + "-title");
            out.push_back(title ? frame.text_of(*title) + ": " + frame.text_of(node) : frame.text_of(node));
        }
        return out;
    }

    runtime::Entity<repo::Repo> repo;
};

TEST_F(RepoToolNotices, a_success_is_untitled_and_a_failure_is_a_git_error_in_the_screens_window) {
    outcome(repo::RepoEvent::Kind::Done, "Committed 1 file");
    outcome(repo::RepoEvent::Kind::Failed, "git push: rejected");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Committed 1 file", "Git: git push: rejected"}));
    // The picture is saved only when the variable is set, and the checks above do not depend on
    // it.
    if (const char* dir = std::getenv("QM_SCREEN_SHOTS"))
        window->screenshot().save(QString::fromStdString(std::string(dir) + "/repo-tool-notices.png"));
}

TEST_F(RepoToolNotices, an_outcome_after_the_root_view_went_is_dropped) {
    // The root handle is let go and the app settles before the event, so the outcome arrives with
    // no root view to lead to a window.
    root = {};
    app.run_until_idle();
    outcome(repo::RepoEvent::Kind::Failed, "git push: rejected");
    // Asks the window itself, so the result does not depend on what was drawn.
    EXPECT_EQ(win().notification_count(), 0u);
}

}  // namespace
}  // namespace workspace
