/*
 * Holds what the test classes share: the application, the watcher, and a record of the events and
 * notifications of the repos they make. `SetUp` creates the watcher first, because `make_repo`
 * hands it to the new repo; `watcher_event` and `on_repo` then start work, which goes on when the
 * test drains the application.
 */
#pragma once

// A `Repo` over a real repository in a temporary folder, on the test
// application's fake clock, driven by a watcher that the test makes emit.

#include <string>
#include <vector>

#include "git/tests/git_fixture.h"
#include "repo/repo.h"
#include "runtime/test_app.h"

namespace repo_test {

struct FakeWatcher {};
struct FolderChanged {
    std::string what;
};

class RepoTest : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        watcher = app.new_entity<FakeWatcher>();
    }

    runtime::Entity<repo::Repo> make_repo(const std::filesystem::path& folder) {
        runtime::Entity<repo::Repo> made = repo::Repo::create<FolderChanged>(app, watcher, folder);
        // A further call assigns both subscriptions anew but keeps what was recorded, so a test
        // with two repos resets the count itself.
        events_subscription =
            app.subscribe<repo::RepoEvent>(made, [this](const repo::RepoEvent& e) { events.push_back(e); });
        notifications_subscription = app.observe(made, [this] { ++notifications; });
        return made;
    }

    void watcher_event(std::string what = "changed") {
        watcher.update(app, [&](FakeWatcher&, runtime::Context<FakeWatcher>& cx) { cx.emit(FolderChanged{what}); });
    }

    template <class F>
    void on_repo(const runtime::Entity<repo::Repo>& r, F&& fn) {
        r.update(app, [&](repo::Repo& state, runtime::Context<repo::Repo>& cx) { fn(state, cx); });
    }

    static repo::RepoEvent done(std::string text) { return {repo::RepoEvent::Kind::Done, std::move(text)}; }

    // Declared first and so destroyed last, after the handles and subscriptions below.
    runtime::TestApp app;
    runtime::Entity<FakeWatcher> watcher;
    std::vector<repo::RepoEvent> events;
    int notifications = 0;
    runtime::Subscription events_subscription;
    runtime::Subscription notifications_subscription;
};

}  // namespace repo_test
