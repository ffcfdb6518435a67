/*
 * Checks where a chat lands when it is opened from outside the main window's own views, by a quick
 * chat or by a search hit. Chats are first made in the store, then the request is sent, and the
 * window's state shows which workspace is current, which view is in front and which chat its
 * screen has active. A counter of activations tells whether the window was asked to come forward.
 */
#include "workspace/operations/view_requests.h"

#include <gtest/gtest.h>

#include "store/sessions.h"
#include "workspace/operations/tests/root_fixture.h"

namespace workspace {
namespace {

using ops_testing::RootTest;

class QuickChatRequests : public RootTest {
protected:
    // No value when the workspace has no screen yet, so a chat that was never opened fails the
    // comparison instead of ending the test.
    std::optional<std::int64_t> shown_chat(std::int64_t workspace) {
        auto it = view().screens.find(workspace);
        if (it == view().screens.end()) return std::nullopt;
        return it->second.read(app).active_session();
    }
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value; a failed
    // creation is recorded and 0 is returned.
    std::int64_t chat_in(std::int64_t workspace) {
        auto made = store::create_session(store(), workspace, "Quick", "claude");
        EXPECT_TRUE(made) << made.error().with_causes();
        return made ? made->id : 0;
    }
};

TEST_F(QuickChatRequests, the_chat_goes_to_the_workspace_in_front_else_to_the_chats_workspace) {
    const std::int64_t folder = folder_workspace("app");
    open_window();
    // The board is in front and no workspace is current: the Chats workspace takes it.
    ASSERT_TRUE(view().scratch_id);
    const std::int64_t quick = chat_in(*view().scratch_id);
    // The request names no workspace, so the target is chosen from the window's state. The first
    // argument is false here, and no activation follows; the later call with true counts one.
    auto answer = open_from_quick_chat(false, QuickChatRequest{.chat_id = quick, .workspace_id = std::nullopt}, app);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(view().current, view().scratch_id);
    EXPECT_EQ(view().front.kind, FrontView::Kind::Workspace);
    EXPECT_EQ(shown_chat(*view().scratch_id), quick);
    EXPECT_EQ(activations, 0);  // not asked to come forward

    act([&](Workspace& w, auto& cx) { switch_to_workspace(w, folder, this->w(), cx); });
    // Another view covers the workspace while the folder stays current. The request must go to
    // that folder and bring its view back to the front.
    show_front_view_of_main(FrontView::bridge());
    const std::int64_t moved = chat_in(folder);
    answer = open_from_quick_chat(true, QuickChatRequest{.chat_id = moved, .workspace_id = std::nullopt}, app);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(view().current, folder);
    EXPECT_EQ(view().front.kind, FrontView::Kind::Workspace);
    EXPECT_EQ(shown_chat(folder), moved);
    EXPECT_EQ(activations, 1);
}

TEST_F(QuickChatRequests, with_no_window_the_request_is_dropped) {
    // The result itself is empty here, unlike the calls above, which hold a true value. Chat 7 is
    // never created, as there is no window to show it in.
    EXPECT_FALSE(open_from_quick_chat(true, QuickChatRequest{.chat_id = 7, .workspace_id = std::nullopt}, app));
    EXPECT_EQ(activations, 0);
}

TEST_F(RootTest, a_chat_search_hit_opens_after_the_update_and_a_gone_window_takes_it_to_the_main_one) {
    const std::int64_t folder = folder_workspace("app");
    auto hit = store::create_session(store(), folder, "Found", "claude");
    ASSERT_TRUE(hit);
    open_window();
    // The offset gives an id that is not the open window's, so the hit has to fall back to the
    // main window.
    open_hit_in_window({.workspace_id = folder, .chat_id = hit->id}, window_id + 1000, app);
    EXPECT_NE(view().current, folder);  // not inside the caller's update
    // Runs the work that was put off; only after this may the workspace and its active chat have
    // changed.
    app.run_until_idle();
    EXPECT_EQ(view().current, folder);
    EXPECT_EQ(view().screens.at(folder).read(app).active_session(), hit->id);
}

}  // namespace
}  // namespace workspace
