/*
 * Checks how calls to a deck's render page are matched with the messages that page sends back. A
 * call starts with a token and two things to wait for: the page being ready, and the reply to that
 * token. Messages are fed in by hand through `on_message`, and `in_time` turns a wait into a
 * result that can fail by time or by the view going away. The last test covers the plain functions
 * that build scripts, addresses and bounds and read replies.
 */
#include "slides_views/render_calls.h"

#include <gtest/gtest.h>

#include "runtime/test_app.h"

namespace slides_views {
namespace {

TEST(RenderCalls, one_ready_releases_every_waiting_call_and_replies_find_their_call_by_token_and_key) {
    runtime::TestApp app;
    RenderCalls calls("d1", "w");
    RenderCalls::Call first = calls.start();
    RenderCalls::Call second = calls.start();
    // A token is the page's key followed by a count from 1, so the pages "w" and "h" of one deck
    // never share one.
    EXPECT_EQ(first.token, "w1");
    EXPECT_EQ(second.token, "w2");
    EXPECT_FALSE(first.ready.try_recv());
    calls.on_message({"d2", {{"render", "ready"}}});
    EXPECT_FALSE(first.ready.try_recv()) << "another deck's page";
    calls.on_message({"d1", {{"render", "ready"}, {"key", "h"}}});
    EXPECT_FALSE(first.ready.try_recv()) << "the other render page of the deck";
    calls.on_message({"d1", {{"render", "ready"}, {"key", "w"}}});
    EXPECT_TRUE(first.ready.try_recv());
    EXPECT_TRUE(second.ready.try_recv());
    RenderCalls::Call later = calls.start();
    EXPECT_TRUE(later.ready.try_recv()) << "a later call does not wait";

    // The token fits, but the message is ignored and leaves the call open, as the next one still
    // answers it.
    calls.on_message({"d1", {{"rendered", "w2"}, {"key", 5}}});
    EXPECT_FALSE(second.reply.try_recv()) << "a key that is not text";
    calls.on_message({"d1", {{"rendered", "w2"}, {"measured", 1}}});
    auto reply = second.reply.try_recv();
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<base::Json>(*reply)["measured"], 1) << "a body without a key is every view's";
    calls.on_message({"d1", {{"rendered", "w2"}, {"measured", 2}}});
    EXPECT_FALSE(second.reply.try_recv()) << "a second reply of one token is dropped";
}

TEST(RenderCalls, a_view_let_go_ends_its_waits_and_a_silent_page_runs_out_of_time) {
    runtime::TestApp app;
    // Held in an optional so that the test can destroy it while its waits are pending.
    auto calls = std::make_optional<RenderCalls>("d1", "h");
    RenderCalls::Call call = calls->start();
    auto ready = in_time(std::move(call.ready), std::move(call.ready_timer), page_did_not_open, app);
    auto reply = in_time(std::move(call.reply), std::move(call.reply_timer), slide_not_drawn_in_time, app);
    calls.reset();
    auto gone = app.block_on(std::move(reply));
    ASSERT_TRUE(gone && !*gone);
    EXPECT_EQ(gone->error().message(), page_went_away);

    RenderCalls waiting("d1", "h");
    RenderCalls::Call silent = waiting.start();
    auto late = in_time(std::move(silent.ready), std::move(silent.ready_timer), page_did_not_open, app);
    // Lets the wait start before the clock moves; the time is the test app's own, so nothing
    // really sleeps.
    app.run_until_idle();
    app.advance_clock(render_limit);
    auto timed_out = app.block_on(std::move(late));
    ASSERT_TRUE(timed_out && !*timed_out);
    EXPECT_EQ(timed_out->error().message(), page_did_not_open);
}

TEST(RenderPage, scripts_addresses_rectangles_and_bounds) {
    // The quote inside the file name has to be escaped, or it would end the script's string early.
    EXPECT_EQ(render_script("show", std::string("slides/in\"tro.html"), "w3"),
              "window.deckRender.show(\"slides/in\\\"tro.html\", \"w3\")");
    EXPECT_EQ(render_script("measure", std::nullopt, "h1"), "window.deckRender.measure(\"h1\")");
    EXPECT_EQ(render_address("http://127.0.0.1:4100/", "w"), "http://127.0.0.1:4100/?render=w&app=1");
    // Only the second entry survives: the first holds text, the last is no list, and the fifth
    // number of the second is ignored.
    const auto rects = reply_rects(*base::parse_json(R"({"rects": [[0, 0, "a", 4], [1, 2.5, 3, 4, 9], 7]})"));
    EXPECT_EQ(rects, (std::vector<webview::Bounds>{{1, 2.5f, 3, 4}}));
    EXPECT_TRUE(reply_rects(*base::parse_json(R"({"rects": []})")).empty());
    // At scale 1.5 the size is 1920 / 1.5 = 1280 by 720, and x is -(1280 + 400) = -1680, wholly
    // left of the origin. A scale below 1 counts as 1, so 0.75 keeps 1920 by 1080.
    EXPECT_EQ(render_bounds(1920, 1080, 1.5f), (webview::Bounds{-1680, 0, 1280, 720 + render_mark_height}));
    EXPECT_EQ(render_bounds(1920, 1080, 0.75f), (webview::Bounds{-2320, 0, 1920, 1080 + render_mark_height}));
    EXPECT_EQ(reply_mark(*base::parse_json(R"({"mark": [1, 2, 255]})")), QColor(1, 2, 255));
    // No mark, too few parts, a part above 255 and a fraction are each refused.
    for (const char* reply : {R"({})", R"({"mark": [1, 2]})", R"({"mark": [1, 2, 256]})", R"({"mark": [1, 2, 3.5]})"})
        EXPECT_FALSE(reply_mark(*base::parse_json(reply))) << reply;
}

}  // namespace
}  // namespace slides_views
