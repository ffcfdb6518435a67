/*
 * Checks that noting a, b and then a again leaves b, a: the repeated id moves to the end instead
 * of appearing twice.
 */
#include <gtest/gtest.h>

#include "files_views/tab_recency.h"

namespace workspace {
namespace {

TEST(TabRecency, keeps_each_document_once_latest_last) {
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
