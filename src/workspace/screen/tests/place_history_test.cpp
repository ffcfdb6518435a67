/*
 * Checks the back and forward lists of visited places, and the separate recency order of
 * documents. A step takes a place from one list and puts the current one on the other.
 */
#include <gtest/gtest.h>

#include "workspace/screen/place_history.h"

namespace workspace {
namespace {

const auto any = [](const Place&) { return true; };

TEST(PlaceHistory, records_each_new_place_once_keeps_the_latest_hundred_and_forgets_forward_on_a_new_one) {
    PlaceHistory history;
    history.record({"a.rs", 5});
    // Repeats the latest place, so it is dropped. The same place after b.rs is recorded again,
    // which gives three entries.
    history.record({"a.rs", 5});
    history.record({"b.rs", 1});
    history.record({"a.rs", 5});
    EXPECT_EQ(history.back_places(), (std::vector<Place>{{"a.rs", 5}, {"b.rs", 1}, {"a.rs", 5}}));

    // Going back takes the last entry, a.rs at 5, and leaves two behind.
    EXPECT_EQ(history.step(true, Place{"c.rs", 9}, any), (Place{"a.rs", 5}));
    EXPECT_EQ(history.forward_places(), (std::vector<Place>{{"c.rs", 9}}));
    // The jump the step makes is not a place of its own.
    history.navigating = true;
    history.record({"c.rs", 9});
    history.navigating = false;
    EXPECT_EQ(history.back_places().size(), 2u);
    // A new place ends the old way forward, so c.rs is forgotten.
    history.record({"d.rs", 0});
    EXPECT_TRUE(history.forward_places().empty());

    PlaceHistory full;
    for (std::uint32_t i = 0; i < 150; ++i) full.record({"x.rs", i});
    ASSERT_EQ(full.back_places().size(), PlaceHistory::limit);
    EXPECT_EQ(full.back_places().front().line, 50u);
}

TEST(PlaceHistory, a_step_drops_places_that_are_gone_and_keeps_no_place_for_nowhere) {
    PlaceHistory history;
    history.record({"kept.rs", 1});
    history.record({"gone.rs", 2});
    const auto exists = [](const Place& p) { return p.path != "gone.rs"; };
    // gone.rs is the latest but fails the check, so the step passes over it to kept.rs.
    EXPECT_EQ(history.step(true, std::nullopt, exists), (Place{"kept.rs", 1}));
    EXPECT_TRUE(history.back_places().empty());
    // No tab was in front: nothing to come forward to.
    EXPECT_TRUE(history.forward_places().empty());
    // With nowhere to go back to, the current place is not moved to the forward list either.
    EXPECT_EQ(history.step(true, Place{"here.rs", 0}, exists), std::nullopt);
    EXPECT_TRUE(history.forward_places().empty());
}

TEST(PlaceHistory, the_recency_order_keeps_each_document_once_latest_last) {
    std::vector<runtime::EntityId> recency;
    const auto a = runtime::EntityId{1};
    const auto b = runtime::EntityId{2};
    note_recent(recency, a);
    note_recent(recency, b);
    note_recent(recency, a);
    EXPECT_EQ(recency, (std::vector<runtime::EntityId>{b, a}));
}

}  // namespace
}  // namespace workspace
