/*
 * Drives the quick chat window on a test window through clicks, keys, panel events and deliveries
 * from Chrome. Most checks compare two things that must agree: the chat the view shows and the
 * setting quick_chat.session, which the next start reads. Others follow the window's bounds into
 * quick_chat.bounds, or its hiding, showing and handing over to the main window. Settings that
 * should be restored are written before show(), since the view is made with them. Much of the work
 * is deferred, so a check placed before run_until_idle() tests what happens at once and one after
 * it tests what follows.
 */
#include "workspace/screen/quick_chat/quick_chat_window.h"

#include <gtest/gtest.h>

#include "agent/hub/workspace_chats.h"
#include "agent/setup/installed.h"
#include "kit/icons.h"
#include "store/paths.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "workspace/root/actions.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/root/windows.h"
#include "workspace/screen/browser_inbox.h"
#include "workspace/screen/chrome_hooks.h"
#include "workspace/screen/quick_chat/quick_chat_requests.h"

namespace workspace::quick_chat {
namespace {

// The host keeps the test window in quick, and each call to open replaces it. Tests use that to
// tell a window shown again from a new one.
class QuickChat : public workspace::testing::RootTest {
protected:
    QuickChat() {
        agent::installed_list().forget();
        kit::use_builtin_icons();
        init_workspace(app);
        // Set after init_workspace, so this callback is the one in force when a test opens the
        // quick chat.
        app.set_global(QuickChatHost{
            .open = [this](runtime::App&, const runtime::Entity<QuickChatWindow>& view) -> base::Result<gui::Window*> {
                quick = std::make_unique<gui::testing::TestWindow>(app, view, QSizeF(440, 600));
                return &quick->window();
            }});
    }
    ~QuickChat() override {
        // The view goes before its window, which it knows by the raw pointer the host returned,
        // and the workspace's chats go last.
        drop_quick_chat(app);
        quick.reset();
        if (chats_id) agent::ChatHub::remove_workspace(app, *chats_id);
        agent::installed_list().forget();
    }

    // A stored chat of the Chats workspace.
    std::int64_t stored_chat(std::string_view title) {
        auto chats = store::ensure_scratch_project(store(), store::workspaces_dir());
        EXPECT_TRUE(chats) << chats.error().with_causes();
        // Also set here, so that the destructor cleans up when a test stores a chat but never
        // reaches show().
        chats_id = chats->id;
        auto row = store::create_session(store(), chats->id, std::string(title), "claude");
        EXPECT_TRUE(row) << row.error().with_causes();
        // EXPECT does not leave the function, so a failed insert must be caught here before the
        // row is read; the test then goes on with 0.
        return row ? row->id : 0;
    }
    // Writes the setting directly, past the window. An id of 7 is stored as the text 7, and no
    // chat as the text null, which differs from a setting that was never written.
    void remember(std::optional<std::int64_t> id) { write("quick_chat.session", id ? std::to_string(*id) : "null"); }
    std::optional<std::string> remembered() { return stored("quick_chat.session"); }

    void show() {
        show_quick_chat(app);
        app.run_until_idle();
        ASSERT_TRUE(quick);
        quick->draw();
        chats_id = view().read(app).workspace_id;
    }
    runtime::Entity<QuickChatWindow> view() { return app.global<QuickChatRecord>().view; }
    std::optional<std::int64_t> shown_chat() { return view().read(app).chat_shown(app); }
    // The event is sent from within the chat panel, so it reaches the window through its own
    // subscription, and the idle run lets the handlers finish before the caller checks.
    void emit(agent::ChatPanelEvent event) {
        view().read(app).chat_panel.update(
            app, [&](agent::ChatPanel&, agent::ChatPanel::Cx& pcx) { pcx.emit(std::move(event)); });
        app.run_until_idle();
    }

    std::unique_ptr<gui::testing::TestWindow> quick;
    std::optional<std::int64_t> chats_id;
};

TEST_F(QuickChat, draws_its_title_bar_over_the_chat_and_cuts_the_title_before_moving_the_buttons) {
    show();
    EXPECT_EQ(quick->text("quick-chat-title"), "Quick chat");
    EXPECT_EQ(quick->tooltip_of("quick-chat-new"), "New chat");
    EXPECT_EQ(quick->tooltip_of("quick-chat-open"), "Open in Quillmarch");
    EXPECT_TRUE(quick->exists("composer-input"));
    EXPECT_GE(quick->bounds("quick-chat-area").top(), quick->bounds("quick-chat-title-bar").bottom());
    const float title_width = quick->bounds("quick-chat-title").width();

    // At 90 pixels the title and both buttons no longer fit side by side. The buttons must stay
    // inside the window, so the title has to give way.
    quick->resize({90, 400});
    const QRectF open = quick->bounds("quick-chat-open");
    EXPECT_LE(open.right(), 90.0);
    EXPECT_LT(quick->bounds("quick-chat-title").width(), title_width);
    // The title is cut where the first button starts and does not run under it.
    EXPECT_LE(quick->bounds("quick-chat-title").right(), quick->bounds("quick-chat-new").left());
    EXPECT_NEAR(open.center().y(), quick->bounds("quick-chat-title-bar").center().y(), 1.0);
}

TEST_F(QuickChat, a_new_chat_by_button_or_key_forgets_the_remembered_chat_until_the_next_start) {
    // Stored and remembered before show(), because the setting is read when the view is made.
    const std::int64_t kept = stored_chat("Kept");
    remember(kept);
    show();
    EXPECT_EQ(shown_chat(), kept);

    quick->click("quick-chat-new");
    EXPECT_EQ(shown_chat(), std::nullopt);
    EXPECT_EQ(remembered(), "null");

    // The key bound in the window's context works wherever the focus is in it.
    emit(agent::panel_event::OpenChat{kept});
    EXPECT_EQ(shown_chat(), kept);
    EXPECT_EQ(remembered(), std::to_string(kept));
    // Puts the focus in the text field, the place most likely to take a key for itself; ctrl-n
    // must still reach the window's binding from there.
    quick->click("composer-input");
    quick->press("ctrl-n");
    EXPECT_EQ(shown_chat(), std::nullopt);
    EXPECT_EQ(remembered(), "null");

    // The next start reads the key: an empty quick chat.
    auto again = QuickChatWindow::create(app, store());
    ASSERT_TRUE(again) << again.error().with_causes();
    EXPECT_EQ(again->read(app).chat_shown(app), std::nullopt);
}

TEST_F(QuickChat, the_panel_events_keep_the_setting_in_step_with_the_chat_shown) {
    show();
    // Stored after the window is already up, so opening it has to read the store and not a list
    // taken at the start.
    const std::int64_t first = stored_chat("First");
    emit(agent::panel_event::OpenChat{first});
    EXPECT_EQ(shown_chat(), first);
    EXPECT_EQ(remembered(), std::to_string(first));

    // A chat the store no longer has: no chat, yet the id asked for is saved.
    emit(agent::panel_event::OpenChat{first + 100});
    EXPECT_EQ(shown_chat(), std::nullopt);
    EXPECT_EQ(remembered(), std::to_string(first + 100));

    // Changed writes the chat that is really shown. None is, so the missing id saved just before
    // gives way to null.
    emit(agent::panel_event::Changed{});
    EXPECT_EQ(remembered(), "null");
    emit(agent::panel_event::OpenChat{first});
    // With a chat shown, the same event leaves its id in the setting.
    emit(agent::panel_event::Changed{});
    EXPECT_EQ(remembered(), std::to_string(first));

    // Opening no chat does the same as the new chat button: nothing shown and null saved.
    emit(agent::panel_event::OpenChat{std::nullopt});
    EXPECT_EQ(shown_chat(), std::nullopt);
    EXPECT_EQ(remembered(), "null");
}

TEST_F(QuickChat, shown_again_after_its_chat_was_deleted_elsewhere_it_starts_a_new_one) {
    const std::int64_t gone = stored_chat("Gone");
    remember(gone);
    show();
    EXPECT_EQ(shown_chat(), gone);
    hide_quick_chat(app);
    // Deleted straight in the store while the window is hidden, so no event tells the view. It
    // still holds the old id until it is shown again.
    ASSERT_TRUE(store::delete_session(store(), gone));
    show();
    EXPECT_EQ(shown_chat(), std::nullopt);
    EXPECT_EQ(remembered(), "null");
    EXPECT_EQ(view().read(app).chat_panel.read(app).focus(), agent::PanelFocus::Composer);
}

TEST_F(QuickChat, closing_hides_after_the_key_and_a_second_close_does_nothing) {
    const std::int64_t kept = stored_chat("Kept");
    remember(kept);
    show();
    // The close is put off until the key has been handled, so the window still counts as shown
    // until the idle run below.
    quick->window().dispatch_action(::quick_chat::CloseQuickChat{});
    EXPECT_TRUE(quick_chat_shown(app));  // not inside the key's own handling
    app.run_until_idle();
    EXPECT_FALSE(quick_chat_shown(app));
    quick->window().dispatch_action(::quick_chat::CloseQuickChat{});
    app.run_until_idle();
    EXPECT_FALSE(quick_chat_shown(app));

    // The app-wide toggle brings back the same chat in the same window.
    gui::Window* before = &quick->window();
    // The host would put a new test window in quick if it were asked to open again, so the same
    // address below means the old window came back.
    toggle_quick_chat(app);
    EXPECT_TRUE(quick_chat_shown(app));
    EXPECT_EQ(&quick->window(), before);
    EXPECT_EQ(shown_chat(), kept);
    toggle_quick_chat(app);
    EXPECT_FALSE(quick_chat_shown(app));
}

TEST_F(QuickChat, open_in_the_main_window_shows_the_chat_there_and_hides_the_quick_chat) {
    const std::int64_t kept = stored_chat("Kept");
    // A folder workspace in front of the main window: the chat still opens
    // in its own Chats workspace.
    const store::Project folder = folder_workspace("app");
    auto entry = open_workspace_window(app, folder.id);
    ASSERT_TRUE(entry);
    // Makes this window the one that opening in the main window goes to.
    remember_main_window(app, *entry);
    ASSERT_TRUE(update_in_window(app, entry->window_id, [&](Workspace& w, gui::Window& win, auto& cx) {
        switch_to_workspace(w, folder.id, win, cx);
    }));
    app.run_until_idle();

    show();
    emit(agent::panel_event::OpenChat{kept});
    // OpenChat has just saved the id. Clearing it by hand means the value checked after the click
    // can only have been written by that click.
    remember(std::nullopt);
    quick->click("quick-chat-open");
    // Checked before the idle run: the id is saved at once, ahead of the deferred work of opening
    // the chat and hiding this window.
    EXPECT_EQ(remembered(), std::to_string(kept));
    app.run_until_idle();
    EXPECT_FALSE(quick_chat_shown(app));
    const Workspace& root = root_of(entry->window_id);
    EXPECT_EQ(root.current, chats_id);
    EXPECT_EQ(root.front, FrontView::workspace());
    EXPECT_EQ(root.screens.at(*chats_id).read(app).active_session(), kept);
    // The fixture's destructor removes only the Chats workspace, so the folder's chats are removed
    // here.
    agent::ChatHub::remove_workspace(app, folder.id);
}

TEST_F(QuickChat, without_a_window_to_open_the_main_one_the_quick_chat_stays) {
    const std::int64_t kept = stored_chat("Kept");
    remember(kept);
    show();
    // Turned on after show(), so only the attempt to open the main window is refused.
    refuse_windows = true;
    quick->click("quick-chat-open");
    app.run_until_idle();
    EXPECT_TRUE(quick_chat_shown(app));
    EXPECT_EQ(shown_chat(), kept);
}

TEST(QuickChatBounds, saved_bounds_are_kept_only_where_their_top_strip_shows) {
    const QRectF screen(0, 0, 1920, 1080);
    // The fallback is the default size in the middle of the screen: (1920 - 440) / 2 = 740 and
    // (1080 - 560) / 2 = 260.
    const Saved centred{740, 260, 440, 560};
    // Each text goes through reading and choosing together. A size below the minimum grows to 320
    // by 240. A left edge of -440 with a width of 440 ends at 0 and shows nothing, while -439
    // leaves one pixel and is kept. A top of -40 hides the strip, so the window is centred
    // although most of it would show. Text that is broken, incomplete or followed by something
    // else counts as nothing saved.
    struct Case {
        const char* stored;
        Saved expected;
    } cases[] = {
        {R"({"x":100,"y":100,"width":100,"height":50})", Saved{100, 100, 320, 240}},
        {R"([120.5,80,440,560])", Saved{120.5f, 80, 440, 560}},
        {R"({"x":3000,"y":100,"width":440,"height":560})", centred},
        // Touching the display's edge is not showing on it.
        {R"({"x":-440,"y":100,"width":440,"height":560})", centred},
        {R"({"x":-439,"y":100,"width":440,"height":560,"extra":1})", Saved{-439, 100, 440, 560}},
        {R"({"x":10,"y":-40,"width":440,"height":560})", centred},
        {"null", centred},
        {"not json", centred},
        {R"({"x":1,"y":2,"width":440})", centred},
        {R"([1,2,3])", centred},
        {R"({"x":1,"y":2,"width":440,"height":560} x)", centred},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_bounds(read_saved_bounds(c.stored), {screen}, screen), c.expected) << c.stored;
    // Numbers are written with a decimal point even when whole, so 120 becomes 120.0.
    EXPECT_EQ(saved_bounds_json(Saved{120, 80, 440, 560.5f}), R"({"x":120.0,"y":80.0,"width":440.0,"height":560.5})");
}

TEST_F(QuickChat, a_drag_saves_its_bounds_once_it_pauses_and_a_close_saves_them_at_once) {
    show();
    // Twenty moves, 100 milliseconds apart, take two seconds in all. Nothing may be saved in
    // between, as each move starts the wait again.
    for (int step = 0; step < 20; ++step) {
        view().update(app, [&](QuickChatWindow& v, QuickChatWindow::Cx& cx) {
            v.bounds_changed(Saved{float(step), 10, 440, 560}, cx);
        });
        quick->advance(std::chrono::milliseconds(100));
        EXPECT_FALSE(stored("quick_chat.bounds")) << step;
    }
    // Only the last move is written: step 19 gives x 19.0.
    quick->advance(bounds_save_pause);
    EXPECT_EQ(stored("quick_chat.bounds"), R"({"x":19.0,"y":10.0,"width":440.0,"height":560.0})");

    // This time no pause follows. Hiding must write the waiting bounds itself, or the last move
    // would be lost.
    view().update(app, [&](QuickChatWindow& v, QuickChatWindow::Cx& cx) {
        v.bounds_changed(Saved{50, 60, 500, 600}, cx);
    });
    hide_quick_chat(app);
    app.run_until_idle();
    EXPECT_EQ(stored("quick_chat.bounds"), R"({"x":50.0,"y":60.0,"width":500.0,"height":600.0})");
}

TEST_F(QuickChat, what_chrome_sends_to_the_quick_chat_opens_it_with_the_items_in_its_composer) {
    browser::SendRequest request{
        .title = "Docs",
        .source_url = "",
        .items = {browser::SendText{"Page: Docs", "Read me."},
                  browser::SendPictures{.files = {browser::SendFile{"Area", "/tmp/chrome-1-0-1.png"}}}},
        .bring_forward = true,
        .destination = browser::SendDestination::Quick};
    // There was no show() before, so the delivery itself has to open the window.
    auto where = deliver_from_chrome(std::move(request), app);
    ASSERT_TRUE(where) << where.error().with_causes();
    EXPECT_EQ(*where, "quick chat");
    ASSERT_TRUE(quick_chat_shown(app));
    const auto& items = view().read(app).chat_panel.read(app).composer().attachments;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::get<agent::SnippetAttachment>(items[0].attachment).content,
              browser_inbox::web_text_block("", "Read me."));
    // The frame that marks the text as coming from a web page is there even when the address is
    // empty.
    EXPECT_NE(std::get<agent::SnippetAttachment>(items[0].attachment).content.find("From a web page"),
              std::string::npos);
    EXPECT_EQ(std::get<agent::FileAttachment>(items[1].attachment).path, "/tmp/chrome-1-0-1.png");

    // Open already, it comes forward only when asked.
    for (bool forward : {false, true}) {
        // The user went to another program's window.
        quick->window().activation_changed(false);
        // The quick chat's window only learns that it is no longer active; this call adds that
        // some other window is.
        other_window_activated(app);
        // The text differs between the two rounds, so the second item is not taken for a copy of
        // the first and dropped.
        auto again = deliver_from_chrome(browser::SendRequest{.title = "",
                                                              .source_url = "",
                                                              .items = {browser::SendText{"More", forward ? "B" : "A"}},
                                                              .bring_forward = forward,
                                                              .destination = browser::SendDestination::Quick},
                                         app);
        ASSERT_TRUE(again) << again.error().with_causes();
        EXPECT_EQ(in_front(app), forward);
    }
    // Two items from the first delivery and one from each round: an item is added whether or not
    // the window comes forward.
    EXPECT_EQ(view().read(app).chat_panel.read(app).composer().attachments.size(), 4u);
}

TEST_F(QuickChat, the_toggle_brings_a_window_behind_forward_and_hides_the_active_one) {
    show();
    // Another program is in front.
    quick->window().activation_changed(false);
    // The window is shown but not active, and the toggle goes by the latter: it brings the window
    // forward and does not hide it.
    toggle_quick_chat(app);
    EXPECT_TRUE(quick_chat_shown(app)) << "a window behind comes forward, not a second one";
    // The test window gets no activation from a desktop, so it is reported by hand before the
    // second toggle.
    quick->window().activation_changed(true);
    toggle_quick_chat(app);
    EXPECT_FALSE(quick_chat_shown(app));
}

}  // namespace
}  // namespace workspace::quick_chat
