#include <gtest/gtest.h>

#include "base/log.h"

namespace {

using base::log::Filter;
using base::log::Level;

TEST(LogFilter, LongestPrefixWins) {
    auto f = Filter::parse("warn,quillmarch=info,qm_=info,qm_store=trace");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->level_for("quillmarch"), Level::Info);
    EXPECT_EQ(f->level_for("qm_agent"), Level::Info);
    EXPECT_EQ(f->level_for("qm_store"), Level::Trace);
    EXPECT_EQ(f->level_for("rustls"), Level::Warn);
    EXPECT_TRUE(f->enabled(Level::Warn, "other"));
    EXPECT_FALSE(f->enabled(Level::Info, "other"));
}

TEST(LogFilter, RefusesInvalidFilters) {
    for (const char* text : {"", "loud", "qm_=noisy", "=info"}) EXPECT_FALSE(Filter::parse(text)) << text;
}

}  // namespace
