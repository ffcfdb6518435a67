/*
 * Exercises unbounded, bounded and oneshot channels, sending from the test body or a second thread
 * and receiving in a spawned coroutine, by polling, or on a plain thread. Handles are closed by
 * assigning an empty value: a receiver drains what was sent and then gets an empty result, while a
 * send to a lost receiver reports Closed. A spawned receiver makes progress during the app's run
 * calls, so the tests pump the app before they check what it got.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/test_app.h"

using runtime::App;
using runtime::SendStatus;
using runtime::Task;
using runtime::TestApp;

TEST(Channels, the_receiver_gets_every_value_then_learns_that_the_senders_are_gone) {
    TestApp app;
    auto [tx, rx] = runtime::unbounded_channel<int>();
    std::vector<int> got;
    bool closed = false;
    auto task = app.spawn([&, rx = std::move(rx)](App&) mutable -> Task<void> {
        while (auto value = co_await rx.recv()) got.push_back(*value);
        closed = true;
    });
    app.run_until_idle();
    // The copy is a second sender. It dies with the thread while tx keeps the channel open, so
    // closed is still false after 50 values.
    auto tx2 = tx;
    std::thread other([tx2 = std::move(tx2)]() mutable {
        for (int i = 0; i < 50; ++i) tx2.send(i);
    });
    other.join();
    EXPECT_TRUE(app.run_until([&] { return got.size() == 50; }));
    EXPECT_FALSE(closed);
    tx.send(50);
    tx = {};
    app.run_until_idle();
    EXPECT_TRUE(closed);
    ASSERT_EQ(got.size(), 51u);
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(Channels, a_capacity_one_channel_refuses_a_second_value_without_waiting) {
    auto [tx, rx] = runtime::bounded_channel<std::string>(1);
    EXPECT_EQ(tx.try_send("first"), SendStatus::Sent);
    EXPECT_EQ(tx.try_send("second"), SendStatus::Full);
    EXPECT_EQ(rx.try_recv(), "first");
    EXPECT_EQ(tx.try_send("third"), SendStatus::Sent);
    rx = {};
    EXPECT_EQ(tx.try_send("fourth"), SendStatus::Closed);
    EXPECT_TRUE(tx.is_closed());
}

TEST(Channels, a_oneshot_receiver_learns_that_the_sender_went_without_sending) {
    TestApp app;
    for (bool send : {true, false}) {
        auto [tx, rx] = runtime::oneshot_channel<int>();
        // The outer optional says whether the task has finished, the inner one is what recv
        // returned.
        std::optional<std::optional<int>> result;
        auto task = app.spawn([&, rx = std::move(rx)](App&) mutable -> Task<void> { result = co_await rx.recv(); });
        app.run_until_idle();
        EXPECT_FALSE(result.has_value());
        if (send) {
            EXPECT_TRUE(tx.send(7));
        } else {
            tx = {};
        }
        app.run_until_idle();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, send ? std::optional<int>(7) : std::nullopt);
    }
}

TEST(Channels, a_thread_of_its_own_receives_blocking_until_the_senders_are_gone) {
    auto [tx, rx] = runtime::unbounded_channel<int>();
    std::vector<int> got;
    std::thread writer([&, rx = std::move(rx)]() mutable {
        while (auto value = rx.recv_blocking()) got.push_back(*value);
    });
    for (int i = 0; i < 10; ++i) tx.send(i);
    // Without this the writer would block for good and the join would not return.
    tx = {};
    writer.join();
    EXPECT_EQ(got.size(), 10u);
}

TEST(Channels, a_cancelled_receiving_task_is_not_resumed_by_a_later_send) {
    TestApp app;
    auto [tx, rx] = runtime::unbounded_channel<int>();
    bool got = false;
    auto task = app.spawn([&, rx = std::move(rx)](App&) mutable -> Task<void> {
        co_await rx.recv();
        got = true;
    });
    app.run_until_idle();
    // This also destroys the receiver the task's callable owns, hence Closed below.
    task = {};
    EXPECT_EQ(tx.try_send(1), SendStatus::Closed);
    app.run_until_idle();
    EXPECT_FALSE(got);
}
