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

namespace {

TEST(LogLine, TimeLevelTargetAndMessage) {
    using namespace std::chrono;
    auto at = sys_days{year{2026} / May / 4} + 9h + 30min + 12s + microseconds(123456);
    EXPECT_EQ(base::log::format_line(Level::Info, "qm_store::migrations", "applied", at),
              "2026-05-04T09:30:12.123456Z  INFO qm_store::migrations: applied\n");
    EXPECT_EQ(base::log::format_line(Level::Error, "quillmarch", "x", at), "2026-05-04T09:30:12.123456Z ERROR quillmarch: x\n");
}

TEST(LogLine, FileWriterGetsPlainLinesThatPassTheFilter) {
    std::vector<std::string> lines;
    base::log::Config config;
    config.filter = "warn,qm_=info";
    config.environment_override = false;
    config.to_stderr = false;
    config.file_writer = [&](std::string_view line) { lines.emplace_back(line); };
    ASSERT_TRUE(base::log::init(config));
    QM_LOG(Level::Info, "written");
    base::log::write(Level::Debug, "qm_x", "not filtered here; the macro filters");
    if (base::log::enabled(Level::Info, "other")) base::log::write(Level::Info, "other", "dropped");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" INFO qm_base_tests: written\n")) << lines[0];
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
    ASSERT_TRUE(base::log::init({}));
}

}  // namespace
