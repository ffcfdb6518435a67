#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/cdp_call.h"
#include "browser/cdp_connection.h"
#include "browser/error.h"
#include "runtime/test_app.h"

namespace browser {
namespace {

struct Written {
    std::vector<base::Json> messages;
};

CdpConnection recording_connection(std::shared_ptr<Written> written) {
    return CdpConnection([written](std::string text) -> base::Result<void> {
        written->messages.push_back(base::parse_json(text).value());
        return {};
    });
}

base::Json reply(std::uint64_t id, base::Json body) {
    body["id"] = id;
    return body;
}

TEST(CdpCall, numbers_commands_from_one_across_sessions_and_completes_them_by_id) {
    runtime::TestApp app;
    auto written = std::make_shared<Written>();
    CdpConnection root = recording_connection(written);
    CdpConnection tab = root.with_session("T7");

    auto first = app.spawn(cdp_call(app, root, "Browser.getVersion", base::Json()));
    auto second = app.spawn(cdp_call(app, tab, "Runtime.evaluate", base::Json{{"expression", "6*7"}}));
    app.run_until_idle();
    ASSERT_EQ(written->messages.size(), 2u);
    EXPECT_EQ(written->messages[0],
              (base::Json{{"id", 1}, {"method", "Browser.getVersion"}, {"params", base::Json::object()}}));
    EXPECT_EQ(
        written->messages[1],
        (base::Json{
            {"id", 2}, {"method", "Runtime.evaluate"}, {"params", {{"expression", "6*7"}}}, {"sessionId", "T7"}}));

    // Replies come back in any order and reach their own command.
    root.handle_message(reply(2, {{"result", {{"value", 42}}}}));
    root.handle_message(reply(1, {{"result", {{"product", "X"}}}}));
    app.run_until_idle();
    EXPECT_EQ(second.take().value().value(), (base::Json{{"value", 42}}));
    EXPECT_EQ(first.take().value().value(), (base::Json{{"product", "X"}}));
    EXPECT_EQ(root.waiting_commands(), 0u);
}

TEST(CdpCall, reads_each_kind_of_reply) {
    struct Case {
        const char* name;
        base::Json body;
        std::optional<base::Json> result;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"result", {{"result", {{"a", 1}}}}, base::Json{{"a", 1}}, ""},
        {"no result is null", base::Json::object(), base::Json(), ""},
        {"error message", {{"error", {{"code", -32000}, {"message", "No node found"}}}}, std::nullopt, "No node found"},
        {"error without message", {{"error", {{"code", 1}}}}, std::nullopt, "DevTools error"},
        {"error that is no object", {{"error", "bad"}}, std::nullopt, "DevTools error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::TestApp app;
        auto written = std::make_shared<Written>();
        CdpConnection connection = recording_connection(written);
        auto call = app.spawn(cdp_call(app, connection, "X.y", base::Json::object()));
        app.run_until_idle();
        connection.handle_message(reply(1, c.body));
        app.run_until_idle();
        base::Result<base::Json> outcome = call.take().value();
        if (c.result) {
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(*outcome, *c.result);
        } else {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error().message(), c.error);
            EXPECT_TRUE(outcome.error().is(BrowserErrorKind::DevTools));
        }
    }
}

TEST(CdpCall, fails_when_the_channel_closes_times_out_on_the_clock_and_refuses_after_close) {
    runtime::TestApp app;
    auto written = std::make_shared<Written>();
    CdpConnection connection = recording_connection(written);

    auto silent = app.spawn(cdp_call(app, connection, "Page.navigate", base::Json::object()));
    app.run_until_idle();
    app.advance_clock(std::chrono::seconds(59));
    EXPECT_TRUE(silent.is_pending());
    app.advance_clock(std::chrono::seconds(1));
    base::Result<base::Json> timed_out = silent.take().value();
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().message(), "the browser did not answer Page.navigate within 60 seconds");
    EXPECT_EQ(connection.waiting_commands(), 0u);
    // A reply that comes after the limit finds no one waiting.
    connection.handle_message(reply(1, {{"result", 1}}));

    auto waiting = app.spawn(cdp_call(app, connection, "Runtime.evaluate", base::Json::object()));
    app.run_until_idle();
    connection.close();
    app.run_until_idle();
    base::Result<base::Json> closed = waiting.take().value();
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().message(), "the browser closed");
    EXPECT_TRUE(closed.error().is(BrowserErrorKind::Closed));

    std::size_t before = written->messages.size();
    auto late = app.spawn(cdp_call(app, connection, "Runtime.evaluate", base::Json::object()));
    app.run_until_idle();
    EXPECT_EQ(late.take().value().error().message(), "the browser closed");
    EXPECT_EQ(written->messages.size(), before);
}

TEST(CdpCall, a_write_that_fails_is_the_answer_and_leaves_no_slot) {
    runtime::TestApp app;
    CdpConnection connection([](std::string) -> base::Result<void> { return base::fail("The pipe is closed."); });
    auto call = app.spawn(cdp_call(app, connection, "X.y", base::Json::object()));
    app.run_until_idle();
    base::Result<base::Json> outcome = call.take().value();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "The pipe is closed.");
    EXPECT_EQ(connection.waiting_commands(), 0u);
}

TEST(CdpEvents, queue_objects_that_are_events_and_drop_the_rest) {
    runtime::TestApp app;
    CdpConnection connection([](std::string) -> base::Result<void> { return {}; });
    connection.handle_message(base::Json::array());
    connection.handle_message(base::Json{{"id", -1}, {"result", 1}});  // no reply, no method: dropped
    connection.handle_message(base::Json{{"method", 5}});
    connection.handle_message(base::Json{{"id", 99}, {"result", 1}});  // nobody waits
    connection.handle_message(
        base::Json{{"method", "Page.loadEventFired"}, {"sessionId", "S"}, {"params", {{"t", 1}}}});
    connection.handle_message(base::Json{{"method", "Page.frameNavigated"}});

    auto batch = app.block_on(connection.next_events()).value();
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(batch->events.size(), 2u);
    EXPECT_EQ(batch->events[0].method, "Page.loadEventFired");
    EXPECT_EQ(batch->events[0].session_id, "S");
    EXPECT_EQ(batch->events[0].params, (base::Json{{"t", 1}}));
    EXPECT_EQ(batch->events[1].session_id, std::nullopt);
    EXPECT_TRUE(batch->events[1].params.is_null());
    EXPECT_EQ(batch->dropped, 0u);
}

TEST(CdpEvents, a_full_queue_leaves_out_the_oldest_log_event_and_keeps_the_page_events) {
    runtime::TestApp app;
    CdpConnection connection([](std::string) -> base::Result<void> { return {}; });
    connection.handle_message(base::Json{{"method", "Page.frameNavigated"}});
    for (int i = 0; i < 5000; ++i) {
        connection.handle_message(base::Json{{"method", "Runtime.consoleAPICalled"}, {"params", {{"n", i}}}});
    }
    // 4,096 waiting: each later console event pushed out the oldest one.
    EXPECT_EQ(connection.dropped_events(), 5001u - 4096u);

    auto first = app.block_on(connection.next_events()).value();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->events.size(), 256u);
    EXPECT_EQ(first->events[0].method, "Page.frameNavigated");
    EXPECT_EQ(first->events[1].params["n"], 5000 - 4095);
    EXPECT_EQ(first->dropped, 905u);

    std::size_t taken = first->events.size();
    for (;;) {
        auto next = app.block_on(connection.next_events()).value();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->dropped, 0u);
        taken += next->events.size();
        if (taken == 4096) break;
    }

    // With nothing droppable waiting, the queue grows rather than lose a page event.
    for (int i = 0; i < 4097; ++i) connection.handle_message(base::Json{{"method", "Page.lifecycleEvent"}});
    EXPECT_EQ(connection.dropped_events(), 905u);
}

TEST(CdpEvents, a_waiting_take_wakes_for_an_event_from_another_thread_and_ends_at_close) {
    runtime::TestApp app;
    CdpConnection connection([](std::string) -> base::Result<void> { return {}; });
    auto take = app.spawn(connection.next_events());
    app.run_until_idle();
    EXPECT_TRUE(take.is_pending());
    std::thread reader([connection] { connection.handle_message(base::Json{{"method", "Inspector.detached"}}); });
    reader.join();
    ASSERT_TRUE(app.run_until([&] { return !take.is_pending(); }));
    EXPECT_EQ(take.take().value()->events.at(0).method, "Inspector.detached");

    auto after = app.spawn(connection.next_events());
    app.run_until_idle();
    connection.close();
    app.run_until_idle();
    EXPECT_EQ(after.take().value(), std::nullopt);
}

}  // namespace
}  // namespace browser
