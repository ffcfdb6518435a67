#include "workspace/screen/chat_tabs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "store/sessions.h"
#include "theme/themes.h"
#include "ui/tip.h"
#include "workspace/screen/screen_construction.h"
#include "workspace/screen/tests/screen_fixture.h"

namespace workspace {
namespace {

// The screen drawn in a window of its own, as its root view draws it.
class ChatTabStrip : public testing::ScreenFixture {
protected:
    ChatTabStrip() {
        // The chat's services read the login environment; a plain shell prints it at once.
        ::setenv("SHELL", "/bin/sh", 1);
        kit::use_builtin_icons();
        theme::Themes::init(app);
        make_screen();
    }
    ~ChatTabStrip() override {
        follow.reset();
        view.reset();
    }
    void show(QSizeF size = {1000, 600}) {
        view.emplace(app, screen, size);
        follow.emplace(view->window(), [this](const runtime::App&) {
            return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
        });
        view->draw();
    }
    // Pictures to look at, when asked for.
    void screenshot(const std::string& name) {
        if (const char* dir = std::getenv("QM_SCREEN_SHOTS"))
            view->screenshot().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
    void draw() {
        app.run_until_idle();
        view->draw();
    }
    static std::string tab(std::int64_t id) { return "chat-tab-" + std::to_string(id); }
    static std::string close(std::int64_t id) { return "chat-tab-close-" + std::to_string(id); }
    void right_click(const std::string& id) { right_click_at(view->bounds(id).center()); }
    void right_click_at(QPointF at) {
        view->window().dispatch_mouse_move({at, std::nullopt, {}});
        view->window().dispatch_mouse_down({at, gui::MouseButton::Right, {}, 1});
        view->window().dispatch_mouse_up({at, gui::MouseButton::Right, {}, 1});
        view->draw();
    }

    std::optional<gui::testing::TestWindow> view;
    bool dark = true;
    std::optional<kit::WindowTheme> follow;
};

TEST_F(ChatTabStrip, shows_the_chats_oldest_first_and_a_new_chat_only_while_one_is_written) {
    show();
    // No chats, a new chat in front: the pseudo-tab alone.
    ASSERT_TRUE(view->exists("chat-tabs"));
    EXPECT_TRUE(view->exists("chat-tab-new"));
    EXPECT_EQ(view->text("chat-tabs"), "New chat");

    const auto a = chat("Fix the build"), b = chat("Write the notes");
    {
        auto conn = store().lock_conn();
        ASSERT_TRUE(conn->execute("UPDATE sessions SET cwd = ?2 WHERE id = ?1", b, "/work/notes"));
    }
    open(a);
    draw();
    EXPECT_FALSE(view->exists("chat-tab-new"));
    ASSERT_TRUE(view->exists(tab(a)) && view->exists(tab(b)));
    EXPECT_LT(view->bounds(tab(a)).left(), view->bounds(tab(b)).left());
    EXPECT_TRUE(view->get(tab(a)).element->selected);
    EXPECT_FALSE(view->get(tab(b)).element->selected);
    // A chat without a working folder has three parts in its tooltip.
    EXPECT_EQ(view->tooltip_of(tab(a)), "Fix the build \u00b7 Waits for a look \u00b7 Claude Code");
    EXPECT_EQ(view->tooltip_of(tab(b)),
              ui::wrap_tip_text("Write the notes \u00b7 Waits for a look \u00b7 Claude Code \u00b7 in /work/notes"));
    EXPECT_EQ(view->tooltip_of(close(a)), "Close the tab. The chat stays in Past chats");
    // The close button keeps its place but shows only under the pointer.
    EXPECT_FALSE(view->visible(close(b)));
    view->hover(tab(b));
    EXPECT_TRUE(view->visible(close(b)));
    screenshot("chat-tabs-dark");
    dark = false;
    follow.reset();
    follow.emplace(view->window(), [this](const runtime::App&) {
        return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
    });
    view->draw();
    screenshot("chat-tabs-light");

    const std::pair<agent::ChatState, std::string_view> labels[] = {
        {agent::ChatState::Asking, "Needs you"},
        {agent::ChatState::Working, "Working"},
        {agent::ChatState::Failed, "Stopped with an error"},
        {agent::ChatState::Unseen, "Finished, not looked at"},
        {agent::ChatState::Idle, "Waits for a look"},
    };
    for (const auto& [state, label] : labels) EXPECT_EQ(chat_state_label(state), label);

    // Going to a new chat brings the pseudo-tab back at the end.
    act([](WorkspaceScreen& sc, Cx& cx) { sc.start_new_chat(cx); });
    draw();
    ASSERT_TRUE(view->exists("chat-tab-new"));
    EXPECT_GT(view->bounds("chat-tab-new").left(), view->bounds(tab(b)).left());
    EXPECT_EQ(s().last_scrolled_tab, std::nullopt);
}

TEST_F(ChatTabStrip, a_long_title_is_cut_inside_its_tab_and_a_short_one_is_whole) {
    const auto a = chat("Fix the build"),
               b = chat("Find out why the nightly release build fails on the second machine and mend it");
    open(a);
    show();
    EXPECT_FALSE(view->frame().is_cut(view->get(tab(a))));
    EXPECT_TRUE(view->frame().is_cut(view->get(tab(b))));
    EXPECT_NEAR(view->size_in_rem(tab(b)).width(), 13.75, 0.01);
    EXPECT_LT(view->size_in_rem(tab(a)).width(), 13.75);
}

TEST_F(ChatTabStrip, a_click_brings_the_chat_forward_and_the_close_button_only_closes_its_tab) {
    const auto a = chat("A"), b = chat("B"), c = chat("C");
    open(a);
    show();
    view->click(tab(b));
    draw();
    EXPECT_EQ(s().session_id, b);

    // Closing a tab behind leaves the chat in front alone.
    view->hover(tab(a));
    view->click(close(a));
    draw();
    EXPECT_EQ(s().session_id, b);
    EXPECT_FALSE(view->exists(tab(a)));
    EXPECT_TRUE(s().closed_tabs.contains(a));

    // Closing the tab in front brings the one to its right forward.
    view->hover(tab(b));
    view->click(close(b));
    draw();
    EXPECT_EQ(s().session_id, c);
    EXPECT_TRUE(view->exists(tab(c)));
    EXPECT_FALSE(view->exists(tab(b)));

    // A closed chat's tab comes back while it is in front.
    open(a);
    draw();
    EXPECT_TRUE(view->exists(tab(a)));
    EXPECT_TRUE(view->get(tab(a)).element->selected);
}

TEST_F(ChatTabStrip, the_menu_closes_the_other_tabs_and_offers_nothing_to_close_beside_a_single_tab) {
    const auto a = chat("A"), b = chat("B");
    open(a);
    show();
    // The strip beside its tabs has no menu.
    const QRectF strip = view->bounds("chat-tabs");
    const QPointF beside{strip.right() - 4, strip.center().y()};
    ASSERT_GT(beside.x(), view->bounds(tab(b)).right());
    right_click_at(beside);
    EXPECT_FALSE(view->exists("popup-menu"));

    right_click(tab(b));
    ASSERT_TRUE(view->visible("popup-menu-item-1"));
    EXPECT_EQ(view->text("popup-menu-item-1"), "Close other tabs");
    EXPECT_TRUE(view->enabled("popup-menu-item-1"));
    view->click("popup-menu-item-1");
    draw();
    // The tab kept is the chat brought forward.
    EXPECT_EQ(s().session_id, b);
    EXPECT_FALSE(view->exists(tab(a)));

    right_click(tab(b));
    ASSERT_TRUE(view->visible("popup-menu-item-1"));
    EXPECT_FALSE(view->enabled("popup-menu-item-1"));
}

TEST_F(ChatTabStrip, the_chat_in_front_is_scrolled_into_view_once_each_time_it_comes_forward) {
    std::int64_t first = 0, last = 0;
    for (int i = 0; i < 12; ++i) {
        last = chat("Chat number " + std::to_string(i));
        if (i == 0) first = last;
    }
    open(last);
    show({420, 600});
    const auto last_in_view = [&] {
        return view->bounds(tab(last)).right() <= view->bounds("chat-tabs").right() + 0.5 &&
               view->bounds(tab(last)).left() >= view->bounds("chat-tabs").left() - 0.5;
    };
    EXPECT_GT(s().tab_scroll.offset().x(), 0.0);
    EXPECT_TRUE(last_in_view());
    EXPECT_EQ(s().last_scrolled_tab,
              (std::pair<std::int64_t, std::size_t>{last, std::string("Chat number 11").size()}));

    // The user scrolls back; drawing again does not undo it.
    act([](WorkspaceScreen& sc, Cx& cx) {
        sc.tab_scroll.set_offset({0, 0});
        cx.notify();
    });
    draw();
    EXPECT_EQ(s().tab_scroll.offset().x(), 0.0);
    EXPECT_FALSE(last_in_view());

    // Another chat, then the last one again: in view once more.
    open(first);
    draw();
    open(last);
    draw();
    EXPECT_TRUE(last_in_view());
}

TEST_F(ChatTabStrip, draws_nothing_once_the_window_root_view_is_gone) {
    chat("A");
    root = {};
    app.run_until_idle();
    std::optional<gui::Element> strip =
        act([&](WorkspaceScreen& sc, Cx& cx) { return render_chat_tabs(sc, win(), cx); });
    EXPECT_FALSE(strip);
}

// The chat panel the screen makes for itself.
class ScreenPanel : public testing::ScreenFixture {};

TEST_F(ScreenPanel, its_past_chats_carry_the_done_mark_the_window_keeps) {
    const auto a = chat("A");
    root.update(app, [&](Workspace& w) { w.workspaces = {project}; });
    screen = app.new_entity<WorkspaceScreen>(
        [&](Cx& cx) { return build_screen(project, store(), win(), root.downgrade(), cx); });
    auto row = store::get_session(store(), a);
    ASSERT_TRUE(row && *row);
    const auto done = [&] { return s().chat_panel.read(app).history_row(**row, app).done; };
    // A second screen of the same window, closed while its panel lives on.
    auto closed = app.new_entity<WorkspaceScreen>(
        [&](Cx& cx) { return build_screen(project, store(), win(), root.downgrade(), cx); });
    const auto closed_panel = closed.read(app).chat_panel;
    // A mark to show means the rows offer their actions.
    EXPECT_EQ(done(), false);
    root.update(app, [&](Workspace& w) { w.settled.insert(a); });
    EXPECT_EQ(done(), true);
    EXPECT_EQ(closed_panel.read(app).history_row(**row, app).done, true);
    closed = {};
    app.run_foreground_until_idle();
    EXPECT_EQ(closed_panel.read(app).history_row(**row, app).done, false);
    EXPECT_EQ(done(), true);
    root = {};
    EXPECT_EQ(done(), false);
}

}  // namespace
}  // namespace workspace
