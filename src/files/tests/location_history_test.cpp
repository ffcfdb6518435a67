/*
 * Checks a back-and-forward history kept as two stacks of places. A step takes the newest place
 * off one stack, passes over those whose file the caller's predicate rejects, and puts the place
 * being left on the other stack. The caller hands in the current place at each step, and recording
 * a new place empties the forward stack.
 */
#include "files/location_history.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using files::Location;
using files::LocationHistory;

const auto every_file = [](const std::string&) { return true; };

TEST(LocationHistory, back_and_forward_trade_the_current_place) {
    LocationHistory history;
    history.record({"a.rs", 5});
    // Now in b.rs at line 7.
    auto back = history.step(true, Location{"b.rs", 7}, every_file);
    EXPECT_EQ(back, (Location{"a.rs", 5}));
    auto forward = history.step(false, Location{"a.rs", 5}, every_file);
    EXPECT_EQ(forward, (Location{"b.rs", 7}));
    EXPECT_EQ(history.back(), (std::vector<Location>{{"a.rs", 5}}));
    EXPECT_TRUE(history.forward().empty());
    // A step that finds nothing must not push b.rs on the back stack, or the next step back would
    // return it instead of a.rs.
    EXPECT_EQ(history.step(false, Location{"b.rs", 7}, every_file), std::nullopt);

    // With no file in front, a step pushes nothing on the other stack.
    EXPECT_EQ(history.step(true, std::nullopt, every_file), (Location{"a.rs", 5}));
    EXPECT_TRUE(history.forward().empty());
}

TEST(LocationHistory, recording_keeps_one_of_a_repeat_and_the_latest_hundred_and_forgets_the_way_forward) {
    LocationHistory history;
    history.record({"a.rs", 5});
    history.record({"a.rs", 5});
    history.record({"b.rs", 1});
    history.record({"a.rs", 5});
    // Only a repeat of the newest entry is merged: of a, a, b, a three stay, the last a because b
    // lies between.
    EXPECT_EQ(history.back().size(), 3u);

    (void)history.step(true, Location{"c.rs", 0}, every_file);
    ASSERT_EQ(history.forward().size(), 1u);
    history.record({"d.rs", 2});
    EXPECT_TRUE(history.forward().empty());

    // Nothing is recorded while a step opens its place.
    history.set_navigating(true);
    history.record({"e.rs", 3});
    history.set_navigating(false);
    EXPECT_EQ(history.back().back(), (Location{"d.rs", 2}));

    LocationHistory long_one;
    for (std::uint32_t i = 0; i < 150; ++i) long_one.record({"f.rs", i});
    ASSERT_EQ(long_one.back().size(), LocationHistory::limit);
    EXPECT_EQ(long_one.back().front().line, 50u);
}

TEST(LocationHistory, places_of_files_gone_are_dropped_on_the_way) {
    LocationHistory history;
    history.record({"old.rs", 1});
    history.record({"gone.rs", 2});
    const std::set<std::string> existing = {"old.rs", "now.rs"};
    auto exists = [&](const std::string& p) { return existing.contains(p); };
    // gone.rs is the newest entry but fails the predicate, so it is discarded and the same step
    // goes on to old.rs.
    EXPECT_EQ(history.step(true, Location{"now.rs", 0}, exists), (Location{"old.rs", 1}));
    EXPECT_TRUE(history.back().empty());

    LocationHistory all_gone;
    all_gone.record({"gone.rs", 2});
    EXPECT_EQ(all_gone.step(true, Location{"now.rs", 0}, exists), std::nullopt);
    EXPECT_TRUE(all_gone.back().empty());
    // now.rs is not pushed here, since no place was found to leave it for.
    EXPECT_TRUE(all_gone.forward().empty());
}

}  // namespace
