/*
 * Draws a chat panel's history lists, its preparing view and its command-line view in a test
 * window, then checks what they show and which events a click emits. A test first puts chats in
 * the store or brings the panel into a state through act; draw then reloads the history, wraps the
 * view in a host and opens a window on it. The views are built directly, so they stay on screen
 * whatever the panel's own open or closed flags say. Chats have to be stored before draw, and a
 * test that draws twice releases the first window in between.
 */
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "agent/panel_views/tests/views_fixture.h"
#include "store/sessions.h"

namespace agent {
namespace {

using Cx = ChatPanel::Cx;

class HistoryViews : public ::testing::Test, public panel_views_test::ViewsFixture {
protected:
    // Chats last used one second apart, the newest last; their ids in that order.
    std::vector<std::int64_t> add_chats(int count, std::int64_t first_time = 1'000'000) {
        // Every call counts from first_time again, so chats from a second call can tie with
        // earlier ones: add_chats(10) and then add_chats(1) both use the time 1,000,000. With
        // add_chats(2, 5000) the times are 5000 and 6000.
        std::vector<std::int64_t> ids;
        for (int i = 0; i < count; ++i) {
            store::Session row = f.new_session(fmt::format("Chat {}", i));
            // EXPECT rather than ASSERT: a fatal gtest assertion returns without a value, which a
            // function returning a vector does not allow.
            EXPECT_TRUE(store::touch_session(f.store(), row.id, first_time + i * 1000));
            ids.push_back(row.id);
        }
        return ids;
    }
    void draw(std::function<gui::Element(gui::Window&)> build, QSizeF size = {480, 900}) {
        // A panel the test has already made, with its own setup or state, is kept; making one here
        // would lose that.
        if (!panel) make_panel();
        act([](ChatPanel& p, Cx& cx) { p.reload_history(cx); });
        view = panel_views_test::PanelHost::create(app, panel, std::move(build));
        // The new window is built before the assignment releases the old one, which is why tests
        // reset w before a second draw.
        w = std::make_unique<gui::testing::TestWindow>(app, view, size);
    }
    void draw_recent() {
        draw([this](gui::Window& window) { return recent_chats(window, panel); });
    }
    void draw_all(bool outside) {
        // The flag is captured by value because the host runs this builder after draw_all's
        // parameter is gone.
        draw([this, outside](gui::Window& window) { return all_chats(window, panel, outside); });
    }
    std::string row(std::int64_t id) { return fmt::format("history-row-{}", id); }
    runtime::Entity<panel_views_test::PanelHost> view;
};

TEST_F(HistoryViews, recent_chats_list_the_ten_newest_and_count_the_rest) {
    struct Case {
        int chats;
        std::optional<std::string> more;
    };
    // The cases share one store and add just the difference, 0, then 10, then 1 chat, so their
    // counts must rise.
    int made = 0;
    for (const Case& c : {Case{0, std::nullopt}, Case{10, std::nullopt}, Case{11, "1 more"}}) {
        add_chats(c.chats - made);
        made = c.chats;
        w.reset();
        draw_recent();
        const auto& listed = p().history();
        ASSERT_EQ(listed.size(), static_cast<std::size_t>(c.chats));
        // Rows are looked up in the panel's own order. With 11 chats the one at index 10 has no
        // row and is told as "1 more" instead.
        for (std::size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(w->exists(row(listed[i].id)), i < history_popover_rows) << c.chats << " chats, row " << i;
        EXPECT_EQ(w->exists("history-empty"), c.chats == 0);
        EXPECT_EQ(w->exists("history-more"), c.more.has_value());
        if (c.more) {
            EXPECT_EQ(w->text("history-more"), *c.more);
        }
        // The way to the full list is offered even when there are no chats.
        EXPECT_TRUE(w->exists("history-show-all"));
    }
}

TEST_F(HistoryViews, the_newest_come_first_and_equal_times_put_the_larger_id_first) {
    // The times are 5000 and 6000. The chat made next is also set to 6000, so only the id can
    // decide between it and ids[1].
    std::vector<std::int64_t> ids = add_chats(2, 5000);
    store::Session tie = f.new_session("Tie");
    ASSERT_TRUE(store::touch_session(f.store(), tie.id, 6000));
    draw_recent();
    const auto& listed = p().history();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, tie.id);
    EXPECT_EQ(listed[1].id, ids[1]);
    // The drawn positions are compared too, since the list could be in order while the rows are
    // not.
    EXPECT_LT(w->bounds(row(tie.id)).top(), w->bounds(row(ids[1])).top());
}

TEST_F(HistoryViews, rows_offer_their_actions_only_with_a_done_source) {
    std::vector<std::int64_t> ids = add_chats(2);
    draw_recent();
    EXPECT_FALSE(w->exists(fmt::format("history-buttons-{}", ids[0])));

    std::set<std::int64_t> done = {ids[0]};
    // The source is handed over when a panel is made, and draw keeps an existing panel, so the
    // first one is dropped here.
    panel = {};
    w.reset();
    make_panel([&](PanelSetup& setup) {
        setup.done_source = [&done](std::int64_t id, const runtime::App&) { return done.contains(id); };
    });
    // draw_recent shows the list without opening the popover, and the checks on history_open below
    // need it open.
    act([](ChatPanel& p, Cx& cx) { p.toggle_history(cx); });
    draw_recent();
    ASSERT_TRUE(p().history_open());
    // The button names what a click would do: a chat already done offers "Not done", the other
    // "Mark as done".
    const std::string undo = fmt::format("history-done-{}", ids[0]);
    EXPECT_EQ(w->tooltip_of(undo), "Not done");
    EXPECT_EQ(w->tooltip_of(fmt::format("history-done-{}", ids[1])), "Mark as done");
    EXPECT_TRUE(w->exists(fmt::format("history-delete-{}", ids[1])));

    w->hover(row(ids[0]));
    pictures("recent-chats");
    w->click(undo);
    auto actions = emitted<panel_event::ChatRow>();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action, ChatRowAction::Done);
    EXPECT_EQ(actions[0].row.id, ids[0]);
    EXPECT_TRUE(p().history_open());  // marking done leaves the popover open
    // The button lies in a row that opens its chat when clicked, so this shows that the click did
    // not count for the row as well.
    EXPECT_TRUE(emitted<panel_event::OpenChat>().empty());

    w->hover(row(ids[0]));
    w->click(fmt::format("history-rename-{}", ids[0]));
    // Unlike marking done, renaming closes the popover.
    EXPECT_FALSE(p().history_open());
    EXPECT_EQ(emitted<panel_event::ChatRow>().back().action, ChatRowAction::Rename);

    // The popover is closed by now, but the window still draws its rows, so a row can be clicked.
    // One OpenChat event in total also clears the rename click of having opened a chat.
    w->click(row(ids[1]));
    ASSERT_EQ(emitted<panel_event::OpenChat>().size(), 1u);
    EXPECT_EQ(emitted<panel_event::OpenChat>()[0].chat_id, ids[1]);
}

TEST_F(HistoryViews, all_chats_lists_the_300_last_used_and_points_to_search) {
    draw_all(true);
    EXPECT_EQ(w->text("all-chats-count"), "0");
    EXPECT_TRUE(w->exists("all-chats-empty"));

    // One chat over the limit: ids[1] is the 300th newest and the last with a row, ids[0] falls
    // out, and the count still tells 301.
    std::vector<std::int64_t> ids = add_chats(301);
    w.reset();
    draw_all(true);
    EXPECT_EQ(w->text("all-chats-count"), "301");
    EXPECT_TRUE(w->exists(row(ids[300])));
    EXPECT_TRUE(w->exists(row(ids[1])));
    EXPECT_FALSE(w->exists(row(ids[0])));  // the oldest
    EXPECT_EQ(w->text("all-chats-more"), "The 300 last used are listed. Search finds the others.");
    EXPECT_TRUE(w->exists("all-chats-outside"));
    EXPECT_TRUE(w->exists(fmt::format("history-date-{}", ids[300])));
    pictures("all-chats");
}

TEST_F(HistoryViews, started_elsewhere_needs_terminals_and_no_pending_start) {
    add_chats(1);
    draw_all(false);
    EXPECT_FALSE(w->exists("all-chats-outside"));
    w.reset();
    // Here the outside flag is true, so it is the pending start alone that hides the entry.
    act([](ChatPanel& p, Cx& cx) {
        p.set_pending_start(PendingStart{.text = "", .folder = "/w/clone", .starter = std::nullopt}, cx);
    });
    draw_all(true);
    EXPECT_FALSE(w->exists("all-chats-outside"));

    // The view is on screen already; this sets the panel's flag so that the close button has
    // something to clear.
    act([](ChatPanel& p, Cx& cx) { p.show_all_chats(cx); });
    w->click("all-chats-close");
    EXPECT_FALSE(p().show_all_chats_view());
}

// There are no hours: 3725 is 62 * 60 + 5 and gives "62m 05s". Seconds get two digits once minutes
// are shown.
TEST(PreparingView, tells_the_elapsed_time_in_seconds_then_minutes) {
    EXPECT_EQ(elapsed_label(0), "0s");
    EXPECT_EQ(elapsed_label(59), "59s");
    EXPECT_EQ(elapsed_label(60), "1m 00s");
    EXPECT_EQ(elapsed_label(3725), "62m 05s");
}

TEST_F(HistoryViews, the_preparing_view_follows_the_step_and_the_clock) {
    // Made by hand because begin_start needs a panel before draw would make one.
    make_panel();
    act([](ChatPanel& p, Cx& cx) { p.begin_start("Fix the footer", "Cloning acme/site", cx); });
    draw([this](gui::Window& window) { return preparing_view(window, panel); });
    EXPECT_EQ(w->text("chat-preparing-step"), "Cloning acme/site");
    pictures("preparing");
    EXPECT_EQ(w->text("chat-preparing-text"), "Fix the footer");
    EXPECT_EQ(w->text("chat-preparing-elapsed"), "0s");
    EXPECT_TRUE(w->text("chat-preparing-hint").starts_with("The repository is copied"));
    // The app's clock is moved, not real time: 61 seconds after the start the label reads "1m
    // 01s".
    w->advance(std::chrono::seconds(61));
    EXPECT_EQ(w->text("chat-preparing-elapsed"), "1m 01s");

    // A start without a prompt leaves out the text element altogether rather than showing an empty
    // one, and this step gets the general hint.
    act([](ChatPanel& p, Cx& cx) { p.begin_start(std::nullopt, "cloning later", cx); });
    w->draw();
    EXPECT_EQ(w->text("chat-preparing-hint"), "The agent starts by itself as soon as this is done.");
    EXPECT_FALSE(w->exists("chat-preparing-text"));
}

// A host that has no terminal for the chat, which the view treats differently from having no host
// at all.
struct NoTerminal final : TerminalHost {
    std::optional<gui::Element> terminal_for(std::int64_t, gui::Window&, runtime::App&) override {
        return std::nullopt;
    }
};

TEST_F(HistoryViews, a_chat_in_its_command_line_program_offers_to_start_it_again) {
    make_panel();
    act([](ChatPanel& p, Cx& cx) { p.enter_cli(CliRecord{7}, cx); });
    draw([this](gui::Window& window) { return cli_session(window, panel, {}); });
    EXPECT_FALSE(w->exists("cli-footer"));
    EXPECT_TRUE(w->text("cli-note").find("did not learn which of its sessions") != std::string::npos);

    NoTerminal host;
    w.reset();
    draw([this, &host](gui::Window& window) { return cli_session(window, panel, {.terminal_host = &host}); });
    EXPECT_EQ(w->text("cli-continue"), "Start again");
    // The click starts nothing in the view itself; it emits an event that asks for the command
    // line to be shown.
    w->click("cli-continue");
    ASSERT_EQ(emitted<panel_event::CommandLineView>().size(), 1u);
    EXPECT_TRUE(emitted<panel_event::CommandLineView>()[0].show);
}

TEST_F(HistoryViews, what_the_panel_passes_to_its_program_goes_out_as_text_for_it) {
    make_panel();
    // The panel has to be in its command-line state first, as that is what sends an attachment out
    // instead of keeping it in the composer.
    act([](ChatPanel& p, Cx& cx) { p.enter_cli(CliRecord{7}, cx); });
    act([](ChatPanel& p, Cx& cx) {
        p.add_attachment({SnippetAttachment{"log", "line one\n"}, false}, cx);
        (void)p.pass_to_cli(std::nullopt, "  run the tests  ", cx);
    });
    const auto passed = emitted<panel_event::PassToCli>();
    // One event for the attachment, its label and a colon on a line above the content, and one for
    // the prompt with its outer spaces trimmed.
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].text, "log:\nline one\n");
    EXPECT_EQ(passed[1].text, "run the tests");
    EXPECT_TRUE(p().composer().attachments.empty());
}

}  // namespace
}  // namespace agent
