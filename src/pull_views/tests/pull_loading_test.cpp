/*
 * Opens pull request 2 from the list while its read is still pending, then again with a read that
 * fails, and checks both pages keep a header and a button back to the list.
 */
#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "pull_views/pulls_panel_view.h"
#include "pulls/tests/pulls_fixture.h"
#include "repo_views/tests/views_fixture.h"

namespace {

using pull_views::PullsPanelView;
using pulls::PullsPanel;
using pulls_test::FakeGitHub;

class PullLoadingTest : public pulls_test::PullsTestOn<repo_views_test::ViewsTest> {
protected:
    void SetUp() override {
        PullsTestOn::SetUp();
        services.install(app);
        {
            std::lock_guard guard(lock);
            served = {{.number = 2, .title = "Teach the cat to fetch"}};
        }
        panel = PullsPanel::create(app, {db}, pulls::RemoteSource{"127.0.0.1", "octo", "cat"});
        view = PullsPanelView::create(app, panel);
        w = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF{560, 400});
        settle();
        ASSERT_TRUE(w->exists("pull-2"));
    }
    // The first draw can queue work of its own, so a second round runs it and draws what came of
    // it.
    void settle() {
        app.run_until_idle();
        w->draw();
        app.run_until_idle();
        w->draw();
    }

    gui::testing::FakeServices services;
    runtime::Entity<PullsPanel> panel;
    runtime::Entity<PullsPanelView> view;
    // Declared last, so it is destroyed first, before the view and panel it draws.
    std::unique_ptr<gui::testing::TestWindow> w;
};

TEST_F(PullLoadingTest, a_pull_request_still_loading_or_failed_has_its_header_and_the_way_back) {
    // The reads stay queued: the page is drawn while the pull request is on its way.
    const QPointF at = w->bounds("pull-2").center();
    w->window().dispatch_mouse_down(gui::MouseDownEvent{at, gui::MouseButton::Left, {}, 1});
    w->window().dispatch_mouse_up(gui::MouseUpEvent{at, gui::MouseButton::Left, {}, 1});
    // Running foreground work alone leaves the read unfinished; settle() here would let it end and
    // the loading page would be gone.
    app.run_foreground_until_idle();
    w->window().draw_frame();
    EXPECT_TRUE(w->exists("pull-loading"));
    EXPECT_EQ(w->text("pull-title"), "#2");
    repo_views_test::pictures(*w, "pull-loading");
    w->click("pull-back");
    settle();
    EXPECT_TRUE(w->exists("pulls-list")) << "back before the read ended";

    // Set only now, so the second opening of the same pull request meets the 502.
    gh.on("GET", "/api/v3/repos/octo/cat/pulls/2", FakeGitHub::error(502, "Bad gateway"));
    w->click("pull-2");
    settle();
    EXPECT_TRUE(w->exists("pull-load-error"));
    EXPECT_TRUE(w->exists("pull-retry"));
    w->click("pull-back");
    settle();
    EXPECT_TRUE(w->exists("pulls-list")) << "back from a failed read";
}

}  // namespace
