/*
 * Tests the splitting of snippets by itself, then the whole dialog in a test window driven by
 * keys, clicks and a clock moved by hand. The fixture stores one chat in each of two workspaces
 * and opens the window on the second. The word "build" is in both chats, so the number of rows
 * shows whether a search was scoped or widened.
 */
#include "workspace/chat_search/chat_search.h"

#include <gtest/gtest.h>

#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "kit/overlay_keys.h"
#include "store/sessions.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace::chat_search {
namespace {

using namespace std::chrono_literals;

TEST(ChatSearchSnippet, marks_the_matched_runs_and_shows_line_breaks_as_blanks) {
    // The literal is broken after \x01 because a hex escape takes in every hex digit that follows,
    // and the "fa" of "fail" would become part of it.
    const std::vector<SnippetRun> runs = snippet_runs(
        "\u2026the \x01"
        "fail\ning\x02 build\x02 \r\nnow");
    // The second \x02 closes nothing and leaves its run whole. The blank before "\r\n" and one for
    // each of its two characters make the three before "now".
    const std::vector<SnippetRun> expected = {{"\u2026the ", false}, {"fail ing", true}, {" build   now", false}};
    EXPECT_EQ(runs, expected);
}

class ChatSearchWindow : public testing::RootTest {
protected:
    ChatSearchWindow() {
        a = folder_workspace("a").id;
        b = folder_workspace("b").id;
        alpha = chat(a, "Alpha", "{\"text\":\"the build is Failing again\"}");
        beta = chat(b, "Beta", "{\"text\":\"the build passed\"}");
        // The program's own keys of the text inputs and overlays come first.
        app.set_global(gui::Keymap{});
        app.update_global<gui::Keymap>([](gui::Keymap& keymap) {
            keymap.add_bindings(gui::default_key_bindings());
            keymap.add_bindings(kit::overlay_key_bindings());
        });
        init_workspace(app);
        auto entry = open_workspace_window(app, b);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
    }
    std::int64_t chat(std::int64_t workspace, const std::string& title, const std::string& body) {
        auto session = store::create_session(store(), workspace, title, "claude");
        EXPECT_TRUE(session);
        auto ids = store::add_messages(store(), session->id, {{"user", body}});
        EXPECT_TRUE(ids);
        message_of[session->id] = ids->front();
        return session->id;
    }
    gui::testing::TestWindow& w() { return test_window(id); }
    // Moving the clock by the full pause lets the waiting search run, and the draw then shows its
    // result.
    void type_and_wait(std::string_view text) {
        w().type(text);
        w().advance(search_pause);
        w().draw();
    }
    // Rows are numbered from 0 without gaps, so the first missing id is the count.
    std::size_t hit_count() {
        std::size_t n = 0;
        while (w().exists("chat-search-hit-" + std::to_string(n))) ++n;
        return n;
    }

    std::int64_t a = 0, b = 0, alpha = 0, beta = 0;
    std::map<std::int64_t, std::int64_t> message_of;
    std::uint64_t id = 0;
};

TEST_F(ChatSearchWindow, searches_the_workspace_in_front_until_widened_then_opens_the_hit_at_its_message) {
    w().press("ctrl-shift-k");
    ASSERT_TRUE(w().exists("chat-search"));
    EXPECT_EQ(hit_count(), 0u);
    EXPECT_FALSE(w().exists("chat-search-none"));

    // Keys less than the pause apart make one search, for the final text.
    w().type("buil");
    // 60 ms is half the pause, so the search for "buil" is still waiting when the "d" replaces it.
    w().advance(60ms);
    EXPECT_EQ(hit_count(), 0u);
    type_and_wait("d");
    EXPECT_EQ(hit_count(), 1u);
    EXPECT_NE(w().text("chat-search-hit-0").find("Beta"), std::string::npos);

    w().click("chat-search-everywhere");
    w().advance(search_pause);
    EXPECT_EQ(hit_count(), 2u);

    w().click("chat-search-query-input");
    type_and_wait(" zzz");
    EXPECT_TRUE(w().exists("chat-search-none"));
    EXPECT_EQ(w().text("chat-search-none"), "No messages match.");

    // Four backspaces take " zzz" off again. The query becomes "build fail", which only Alpha's
    // message, with its "Failing", matches.
    for (int i = 0; i < 4; ++i) w().press("backspace");
    type_and_wait(" fail");
    ASSERT_EQ(hit_count(), 1u);
    w().click("chat-search-hit-0");
    app.run_until_idle();
    w().draw();
    EXPECT_FALSE(w().exists("chat-search"));
    EXPECT_EQ(root_of(id).current, a);
    const auto& panel = root_of(id).screens.at(a).read(app).chat_panel.read(app);
    // The panel may still be opening the chat or may already show it, and either will do; 0 stands
    // for neither.
    EXPECT_EQ(panel.opening_chat().value_or(panel.thread() ? panel.chat(app).session()->id : 0), alpha);
}

TEST_F(ChatSearchWindow, over_the_board_every_workspace_is_searched_and_blank_text_never_reads_the_store) {
    show_front_view_of_main(FrontView::bridge());
    w().press("ctrl-shift-k");
    ASSERT_TRUE(w().exists("chat-search"));
    // With the board in front there is no workspace to scope to, so the button is absent.
    EXPECT_FALSE(w().exists("chat-search-everywhere"));
    type_and_wait("   ");
    EXPECT_FALSE(w().exists("chat-search-none"));
    // The three blanks are still in the input, so this also shows that leading blanks do not spoil
    // a query.
    type_and_wait("build");
    EXPECT_EQ(hit_count(), 2u);
}

}  // namespace
}  // namespace workspace::chat_search
