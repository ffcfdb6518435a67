#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "remote/drive_looks.h"

namespace {

using namespace std::chrono_literals;

// A look that a held mount keeps: the threads end without waiting for it,
// drop the looks queued behind it, and its thread still finishes whole once
// the look comes back.
TEST(DriveLookThreads, ending_leaves_a_held_look_to_finish_alone_and_drops_those_behind_it) {
    std::promise<void> started;
    std::promise<void> let_go;
    std::shared_future<void> go = let_go.get_future().share();
    std::promise<void> finished;
    auto behind_ran = std::make_shared<std::atomic<bool>>(false);
    auto threads = std::make_unique<remote::DriveLookThreads>();
    threads->post("/mnt/held", [&started, go, &finished] {
        started.set_value();
        go.wait();
        finished.set_value();
    });
    threads->post("/mnt/held", [behind_ran] { *behind_ran = true; });
    // Another drive's idle thread is ended and joined.
    std::promise<void> other;
    threads->post("/mnt/other", [&other] { other.set_value(); });
    other.get_future().wait();
    started.get_future().wait();

    threads.reset();
    let_go.set_value();
    EXPECT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(*behind_ran) << "a look queued behind the held one ran after the end";
}

}  // namespace
