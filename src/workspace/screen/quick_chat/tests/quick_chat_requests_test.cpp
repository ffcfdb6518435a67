/*
 * Checks that requests raised elsewhere in the program land in the quick chat when they should,
 * and in the workspace's own chat otherwise. The fixture installs a host whose open callback puts
 * the quick chat's view on a test window, so show() runs the real opening code and the tests then
 * read the view back through the global QuickChatRecord. Activation is played by calling
 * activation_changed on the two windows, and the order of those calls decides where browser items
 * go. Teardown has its own order, since the host hands out a raw pointer to a window the fixture
 * owns.
 */
#include "workspace/screen/quick_chat/quick_chat_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "agent/hub/workspace_chats.h"
#include "agent/setup/installed.h"
#include "kit/icons.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "workspace/app_state.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/screen/browser_inbox.h"
#include "workspace/screen/quick_chat/quick_chat_window.h"
#include "workspace/screen/root_reactions.h"
#include "workspace/screen/screen_events.h"

namespace workspace::quick_chat {
namespace {

// A workspace window showing "alpha" beside the quick chat, which opens on
// a test window of its own.
class QuickChatRequests : public ops_testing::RootTest {
protected:
    // The workspace is opened and switched to here because screen_panel() looks its screen up with
    // at(), which throws when there is none.
    QuickChatRequests() {
        agent::installed_list().forget();
        kit::use_builtin_icons();
        // The host must be in place before show(). The callback captures this and returns a raw
        // pointer, while the window itself stays owned by quick.
        app.set_global(QuickChatHost{
            .open = [this](runtime::App&, const runtime::Entity<QuickChatWindow>& view) -> base::Result<gui::Window*> {
                quick = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF(440, 600));
                return &quick->window();
            }});
        a = folder_workspace("alpha");
        open_window();
        act([&](Workspace& ws, auto& cx) { switch_to_workspace(ws, a, w(), cx); });
        app.run_until_idle();
    }
    ~QuickChatRequests() override {
        // The quick chat is let go of before the window is destroyed, because the host gave out a
        // raw pointer to that window.
        drop_quick_chat(app);
        quick.reset();
        // The id was copied by show(), as the record it came from is already dropped at this
        // point. It is empty when a test never got that far.
        if (chats_id) agent::ChatHub::remove_workspace(app, *chats_id);
        agent::installed_list().forget();
    }

    // A failed ASSERT here leaves only this helper and not the test that called it. The draw comes
    // after the idle run so that the view is laid out with the opening work done.
    void show() {
        show_quick_chat(app);
        app.run_until_idle();
        ASSERT_TRUE(quick);
        quick->draw();
        chats_id = app.global<QuickChatRecord>().view.read(app).workspace_id;
    }
    const agent::ChatPanel& quick_panel() { return app.global<QuickChatRecord>().view.read(app).chat_panel.read(app); }
    const agent::ChatPanel& screen_panel() { return view().screens.at(a).read(app).chat_panel.read(app); }
    base::Result<std::string> send(std::vector<agent::ComposerAttachment> items, bool in_front) {
        // Starts as a failure, so a callback that never ran cannot pass for a successful send.
        base::Result<std::string> answer = base::fail("not run");
        act([&](Workspace& ws, auto& cx) {
            answer = send_browser_items(ws, std::move(items), in_front, false, w(), cx);
        });
        app.run_until_idle();
        return answer;
    }
    static agent::ComposerAttachment snippet(std::string label, std::string content) {
        return agent::ComposerAttachment{
            .attachment = agent::SnippetAttachment{.label = std::move(label), .content = std::move(content)},
            .image = false};
    }
    // Only snippets are listed, in composer order; an attachment of another type is skipped and
    // not counted.
    static std::vector<std::string> labels(const agent::ChatPanel& panel) {
        std::vector<std::string> out;
        for (const auto& item : panel.composer().attachments)
            if (const auto* s = std::get_if<agent::SnippetAttachment>(&item.attachment)) out.push_back(s->label);
        return out;
    }

    // Null until the host's callback has run for the first time.
    std::unique_ptr<gui::testing::TestWindow> quick;
    std::optional<std::int64_t> chats_id;
    std::int64_t a = 0;
};

TEST_F(QuickChatRequests, browser_items_go_to_the_quick_chat_while_it_is_the_window_the_user_left_last) {
    show();
    const auto page = snippet("Docs", browser_inbox::web_text_block("https://example.com", "Tab: Docs\n\nThe text"));
    // The page is sent twice in one batch of three items, and only two labels are expected below:
    // an item equal to one already there is not added again.
    auto answer = send({page, snippet("Issue", "body"), page}, false);
    ASSERT_TRUE(answer) << answer.error().with_causes();
    EXPECT_EQ(*answer, "the chat in \u201cChats\u201d");
    EXPECT_EQ(labels(quick_panel()), (std::vector<std::string>{"Docs", "Issue"}));
    // The captured page keeps its frame.
    EXPECT_EQ(std::get<agent::SnippetAttachment>(quick_panel().composer().attachments[0].attachment).content,
              std::get<agent::SnippetAttachment>(page.attachment).content);
    EXPECT_TRUE(screen_panel().composer().attachments.empty());

    // The user went on to the browser to send more: still the quick chat's.
    quick->window().activation_changed(true);
    // True and then false makes the quick chat the window that was active last, which is what the
    // choice rests on, though neither window is active when the items arrive.
    quick->window().activation_changed(false);
    ASSERT_TRUE(send({snippet("More", "body")}, false));
    EXPECT_EQ(labels(quick_panel()), (std::vector<std::string>{"Docs", "Issue", "More"}));

    // A workspace window came forward since: the workspace's chat.
    w().activation_changed(false);
    w().activation_changed(true);
    w().activation_changed(false);
    answer = send({snippet("Later", "body")}, false);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "a new chat in \u201calpha\u201d");
    EXPECT_EQ(labels(screen_panel()), (std::vector<std::string>{"Later"}));

    // Back in the quick chat, then hidden: the workspace's chat again.
    quick->window().activation_changed(true);
    // The quick chat was the last active window a moment ago; being hidden is enough to take it
    // out of the choice.
    hide_quick_chat(app);
    (void)send({snippet("Hidden", "body")}, false);
    ASSERT_FALSE(labels(screen_panel()).empty());
    EXPECT_EQ(labels(screen_panel()).back(), "Hidden");
    // Hiding keeps what the composer held, and neither "Later" nor "Hidden" slipped into it.
    EXPECT_EQ(labels(quick_panel()), (std::vector<std::string>{"Docs", "Issue", "More"}));
}

TEST_F(QuickChatRequests, the_panel_requests_reach_the_quick_chats_panel) {
    show();
    // The stored chat has to belong to the quick chat's own workspace, because open_stored_chat
    // passes over a row with another project id.
    auto chats = store::ensure_scratch_project(store(), store::workspaces_dir());
    ASSERT_TRUE(chats) << chats.error().with_causes();
    auto row = store::create_session(store(), chats->id, "Stored", "claude");
    ASSERT_TRUE(row) << row.error().with_causes();

    struct Case {
        const char* name;
        std::function<void(const panel_requests::Panel&)> request;
        std::function<void(const agent::ChatPanel&)> check;
    };
    // The cases run in this order on one and the same panel, so each starts from what the one
    // before left. The second expects the first one's request text after its own, and moving a
    // case changes what the next must find.
    const std::vector<Case> cases = {
        {"review notes wait in an idle chat's composer",
         [&](const auto& p) { panel_requests::send_review_notes(p, "- rename it", {}, app); },
         [&](const agent::ChatPanel& panel) {
             EXPECT_EQ(panel.composer().text(), review_notes_request);
             EXPECT_EQ(labels(panel), (std::vector<std::string>{std::string(review_notes_label)}));
         }},
        {"a failing test starts a fresh chat with its text",
         [&](const auto& p) { panel_requests::start_with_text(p, {.label = "Test", .text = "Fix the test"}, app); },
         [&](const agent::ChatPanel& panel) {
             // The chat was never used, so it is the fresh one; what its
             // composer held stays after the handed text.
             EXPECT_EQ(panel.composer().text(), "Fix the test\n\n" + std::string(review_notes_request));
         }},
        {"a stored chat opens",
         [&](const auto&) {
             // One of another workspace is not the quick chat's.
             auto elsewhere = *row;
             // Only the project id differs from the stored row, so the refusal can come from
             // nothing else.
             elsewhere.project_id = a;
             open_stored_chat(app, elsewhere);
             EXPECT_EQ(app.global<QuickChatRecord>().view.read(app).chat_shown(app), std::nullopt);
             open_stored_chat(app, *row);
         },
         [&](const agent::ChatPanel&) {
             EXPECT_EQ(app.global<QuickChatRecord>().view.read(app).chat_shown(app), row->id);
             // The next start shows it again.
             EXPECT_EQ(stored("quick_chat.session"), std::to_string(row->id));
         }},
        {"a review that could not start says so",
         [&](const auto& p) { panel_requests::report_review_start(p, "no agent is set up", app); },
         [&](const agent::ChatPanel& panel) {
             EXPECT_EQ(panel.notice(), "Could not start the review: no agent is set up");
         }},
        {"the agent's own program opening replaces the message",
         [&](const auto& p) {
             // An error is put up first, so that the empty notice checked below shows it was
             // cleared and not merely never set.
             panel_requests::report_review_start(p, "an error before", app);
             panel_requests::show_cli_opening(p, "Codex", app);
         },
         [&](const agent::ChatPanel& panel) {
             EXPECT_EQ(panel.preparing_step(), "Opening Codex's CLI\u2026");
             EXPECT_EQ(panel.notice(), std::nullopt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is asked for anew in each case, the way a caller would, and the check then
        // reads the quick chat's own panel to see that it is the same one.
        c.request(chat_panel(app));
        app.run_until_idle();
        c.check(quick_panel());
        // The workspace's own chat is left alone.
        EXPECT_TRUE(screen_panel().composer().text().empty());
        EXPECT_EQ(screen_panel().notice(), std::nullopt);
    }
    // The last case left the "Opening" step showing. A report without an error ends that step and
    // writes no notice.
    panel_requests::report_review_start(chat_panel(app), std::nullopt, app);
    EXPECT_EQ(quick_panel().preparing_step(), std::nullopt);
    EXPECT_EQ(quick_panel().notice(), std::nullopt);
}

TEST_F(QuickChatRequests, the_quick_chat_window_is_among_the_windows_until_it_is_let_go) {
    // Looks for the address of the test window. That window outlives drop_quick_chat in this
    // fixture, so a false after the drop comes from the list and not from a missing window.
    const auto listed = [&] {
        auto windows = AppState::global(app).open_windows();
        return quick && std::ranges::find(windows, &quick->window()) != windows.end();
    };
    // Counts are compared with this one because the fixture's workspace window may be listed
    // already.
    const std::size_t before = AppState::global(app).open_windows().size();
    show();
    EXPECT_TRUE(listed());
    EXPECT_EQ(AppState::global(app).open_windows().size(), before + 1);
    // Hidden it still takes what is pushed, so that it is right when shown again.
    hide_quick_chat(app);
    EXPECT_TRUE(listed());
    show();
    // Showing again after hiding must not list the window twice: still one more than before, not
    // two.
    EXPECT_EQ(AppState::global(app).open_windows().size(), before + 1);
    drop_quick_chat(app);
    EXPECT_FALSE(listed());
    EXPECT_EQ(AppState::global(app).open_windows().size(), before);
}

}  // namespace
}  // namespace workspace::quick_chat
