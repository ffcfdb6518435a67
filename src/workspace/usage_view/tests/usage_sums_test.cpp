/*
 * Feeds hand-made usage records with fixed dates into the sums and the summary of one agent, and
 * fixed values into the functions that turn numbers into text. The records' dates are calendar
 * days, so the sums need no clock: "today" is a field of the data and decides which days a range
 * covers. Only the tests of local days and of reset times depend on the time zone, which they set
 * for the whole process.
 */
#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "workspace/chrome/agent_limits.h"
#include "workspace/usage_view/usage_sums.h"
#include "workspace/usage_view/usage_texts.h"

namespace workspace {
namespace {

using namespace std::chrono;

UsageDate date(int y, unsigned m, unsigned d) { return UsageDate{year(y), month(m), day(d)}; }

// Records share the session "s" unless told otherwise. Each call makes a new string for it, so a
// count of sessions is right only if it compares the texts and not the pointers.
UsageRecord record(std::string agent, UsageDate on, std::uint64_t input, std::string session = "s",
                   UsageWorkspace place = UsageNotRecorded{}) {
    UsageRecord r;
    r.agent_id = std::move(agent);
    r.day = on;
    r.input_tokens = input;
    r.workspace = std::move(place);
    r.session = std::make_shared<const std::string>(std::move(session));
    return r;
}

TEST(UsageRanges, FirstDaysOfEachRange) {
    struct Case {
        UsageRange range;
        UsageDate today;
        UsageDate first;
    };
    // Ranges of days include today, so 7 days go back by 6: from 15 to 9 March. The 12 months
    // begin on the first day of the month eleven back. From 31 January 2025 that is February 2024,
    // which has no day 31, so the day has to become 1. The range from 1 March 2024 passes over 29
    // February.
    const Case cases[] = {
        {UsageRange::Last7Days, date(2025, 3, 15), date(2025, 3, 9)},
        {UsageRange::Last30Days, date(2025, 3, 15), date(2025, 2, 14)},
        {UsageRange::Last90Days, date(2025, 3, 15), date(2024, 12, 16)},
        {UsageRange::Last12Months, date(2025, 3, 15), date(2024, 4, 1)},
        {UsageRange::Last30Days, date(2024, 3, 1), date(2024, 2, 1)},
        {UsageRange::Last12Months, date(2025, 1, 31), date(2024, 2, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(usage_range_start(c.range, c.today), c.first) << range_label(c.range);
    EXPECT_EQ(week_start(date(2025, 3, 16)), date(2025, 3, 16)) << "a Sunday is its own week's start";
    // A Wednesday goes back three days to the same Sunday.
    EXPECT_EQ(week_start(date(2025, 3, 19)), date(2025, 3, 16));
}

TEST(UsageRanges, LocalDaysAcrossTheChangeToSummerTime) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 30 March 2025 has 23 hours in Berlin: 00:30 (UTC+1) and 23:30 (UTC+2)
    // are the same day, 00:10 the next.
    EXPECT_EQ(local_date(1743291000000), date(2025, 3, 30));
    EXPECT_EQ(local_date(1743370200000), date(2025, 3, 30));
    EXPECT_EQ(local_date(1743372600000), date(2025, 3, 31));
    // The two starts are 82,800 seconds apart, 23 hours. Adding a fixed 24 hours to the first
    // would give 01:00 on the 31st.
    EXPECT_EQ(local_day_start_ms(date(2025, 3, 30)), 1743289200000);
    EXPECT_EQ(local_day_start_ms(date(2025, 3, 31)), 1743372000000);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(UsageSums, BucketsCoverThePeriodAndCountEachDayOnce) {
    UsageData data;
    data.today = date(2025, 3, 31);  // Berlin changed to summer time on the 30th
    data.records = {record("claude", date(2025, 3, 30), 100), record("codex", date(2025, 3, 30), 50, "t"),
                    record("claude", date(2025, 3, 31), 7), record("claude", date(2025, 3, 24), 1000),
                    record("other", date(2025, 3, 31), 5)};
    // The seven days are 25 to 31 March, so the 1000 tokens of the 24th must show up nowhere.
    const UsageSums week = sum_usage(data, UsageRange::Last7Days, UsageGrouping::ByAgent);
    ASSERT_EQ(week.buckets.size(), 7u);
    EXPECT_EQ(week.buckets.front().start, date(2025, 3, 25));
    EXPECT_EQ(week.buckets[5].start, date(2025, 3, 30));
    // The place in `tokens` stands for the agent: 0 is Claude and 1 is Codex.
    EXPECT_EQ(week.buckets[5].tokens[0], 100u);
    EXPECT_EQ(week.buckets[5].tokens[1], 50u);
    EXPECT_EQ(week.buckets[6].sum(), 7u) << "an agent outside the chart counts in no bucket";
    // The agent without a place in the chart still counts here and has its own row: 100 + 50 + 7 +
    // 5. The chart's buckets together give only 157.
    EXPECT_EQ(week.tokens(), 162u);
    // "s" and "t": the session "s" is used on two days and by two agents and still counts once.
    EXPECT_EQ(week.sessions, 2u);
    ASSERT_EQ(week.rows.size(), 3u);
    EXPECT_EQ(std::get<AgentKey>(week.rows[0].key).id, "claude");

    EXPECT_EQ(sum_usage(data, UsageRange::Last30Days, UsageGrouping::ByAgent).buckets.size(), 30u);
    // 90 days are put together by week. 1 January is a Wednesday, so the first bucket is a short
    // one up to Saturday, and 13 buckets starting on Sundays follow, the last on 30 March.
    const UsageSums quarter = sum_usage(data, UsageRange::Last90Days, UsageGrouping::ByAgent);
    EXPECT_EQ(quarter.buckets.front().start, date(2025, 1, 1)) << "the first week starts on the first day";
    EXPECT_EQ(quarter.buckets[1].start, date(2025, 1, 5));
    EXPECT_EQ(quarter.buckets.size(), 14u);

    data.today = date(2026, 1, 5);
    data.records = {record("claude", date(2025, 2, 3), 10), record("claude", date(2026, 1, 2), 20)};
    // Here a bucket is a calendar month. The range crosses the new year, so January 2026 must come
    // last and not be mixed up with the start of 2025.
    const UsageSums year = sum_usage(data, UsageRange::Last12Months, UsageGrouping::ByModel);
    ASSERT_EQ(year.buckets.size(), 12u);
    EXPECT_EQ(year.buckets.front().start, date(2025, 2, 1));
    EXPECT_EQ(year.buckets.back().start, date(2026, 1, 1));
    EXPECT_EQ(year.buckets.front().tokens[0], 10u);
    EXPECT_EQ(year.buckets.back().tokens[0], 20u);
}

TEST(UsageSums, RowOrdersTokensThenCostThenKey) {
    UsageData data;
    data.today = date(2025, 3, 31);
    data.records = {record("claude", data.today, 10, "a", UsageFolder{"/f"}),
                    record("claude", data.today, 10, "b", UsageInWorkspace{7}),
                    record("claude", data.today, 10, "c", UsageInWorkspace{3}),
                    record("claude", data.today, 10, "d", UsageTemporary{}),
                    record("claude", data.today, 20, "e", UsageNotRecorded{})};
    // Four records have 10 tokens each. This cost lifts the temporary folder above the other
    // three, which are then ordered by their key alone.
    data.records[3].cost = 0.5;
    const UsageSums sums = sum_usage(data, UsageRange::Last7Days, UsageGrouping::ByWorkspace);
    std::vector<std::string> order;
    for (const UsageRow& row : sums.rows) order.push_back(usage_key_text(row.key));
    // The 20 tokens come first although that record has no cost. Among equal keys of one kind the
    // smaller workspace number leads, and workspaces stand before folders.
    EXPECT_EQ(order, (std::vector<std::string>{"Place(Unknown)", "Place(Temporary)", "Place(Workspace(3))",
                                               "Place(Workspace(7))", "Place(Folder(\"/f\"))"}));

    // Such a row has no tokens and no cost, so a comparison of two of them is decided by the key.
    const auto row = [](UsageKey key) {
        UsageRow made;
        made.key = std::move(key);
        return made;
    };
    UsageRow claude = row(AgentKey{"claude"});
    UsageRow codex = row(AgentKey{"codex"});
    EXPECT_TRUE(row_before(claude, codex));
    UsageRow opus = row(ModelKey{"claude", "claude-opus-4"});
    UsageRow prefix = row(ModelKey{"claude", "claude"});
    // With the same agent the model names decide, and a name that is the beginning of another goes
    // first.
    EXPECT_TRUE(row_before(prefix, opus));
    codex.cost = -0.0;
    EXPECT_TRUE(row_before(claude, codex)) << "0 before -0 in the total order of doubles";
}

// A session file may claim any count: the sums hold at the largest rather
// than wrap, so the header, the rows, the chart and the models agree.
TEST(UsageSums, CountsNoAgentCanHaveHoldAtTheLargestEverywhere) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    UsageData data;
    data.today = date(2025, 3, 31);
    // Plain 64-bit addition would turn the two largest counts and the 3 output tokens into 1.
    data.records = {record("claude", data.today, most), record("claude", data.today, most, "t")};
    data.records[1].output_tokens = 3;
    const UsageSums sums = sum_usage(data, UsageRange::Last7Days, UsageGrouping::ByAgent);
    EXPECT_EQ(sums.tokens(), most);
    ASSERT_EQ(sums.rows.size(), 1u);
    EXPECT_EQ(sums.rows[0].tokens(), most);
    EXPECT_EQ(sums.rows[0].per_agent[0], most);
    EXPECT_EQ(sums.buckets.back().sum(), most);
    // The summary of one agent is asked for separately because it has to hold at the same limit as
    // the sums.
    const AgentUsageSummary summary = agent_usage_summary(data, "claude", UsageRange::Last7Days);
    ASSERT_EQ(summary.models.size(), 1u);
    EXPECT_EQ(summary.models[0].tokens(), most);
}

TEST(AgentSummary, ModelsBusiestDayAndActiveDays) {
    UsageData data;
    data.today = date(2025, 3, 31);
    // The record of the 31st has no tokens, so it makes neither an active day nor a model.
    // "Claude" with a capital is another agent: its 99 tokens would otherwise make the 31st the
    // busiest day.
    data.records = {record("claude", date(2025, 3, 29), 5), record("claude", date(2025, 3, 30), 5),
                    record("claude", date(2025, 3, 31), 0), record("Claude", date(2025, 3, 31), 99)};
    // The names run against the order of the days, so the order of the result cannot come from the
    // order of the records.
    data.records[0].model = "b";
    data.records[1].model = "a";
    const AgentUsageSummary summary = agent_usage_summary(data, "claude", UsageRange::Last7Days);
    ASSERT_EQ(summary.models.size(), 2u);
    EXPECT_EQ(summary.models[0].model, "a") << "equal totals keep the names' order";
    ASSERT_TRUE(summary.busiest);
    EXPECT_EQ(summary.busiest->day, date(2025, 3, 29)) << "the earlier of two equal days";
    EXPECT_EQ(summary.active_days, 2u);
    // Without a record there is no busiest day, rather than one with 0 tokens.
    EXPECT_FALSE(agent_usage_summary(data, "codex", UsageRange::Last7Days).busiest);
}

TEST(UsageTexts, CountsDollarsSharesWindowsAndResets) {
    const std::pair<std::uint64_t, const char*> counts[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {999999, "999,999"}, {1000000, "1,000,000"}};
    for (const auto& [n, text] : counts) EXPECT_EQ(group_thousands(n), text);
    // Cents are shown below 100 dollars, and the amount before rounding decides: 99.999 keeps its
    // cents and becomes "$100.00", while 100 has none. Halves go up, so 100.5 gives 101.
    const std::pair<double, const char*> dollars[] = {{99.999, "$100.00"}, {100, "$100"},      {100.5, "$101"},
                                                      {1234.5, "$1,235"},  {99.994, "$99.99"}, {0, "$0.00"}};
    for (const auto& [x, text] : dollars) EXPECT_EQ(format_dollars(x), text) << x;
    // A dash stands for no share at all, which also covers a whole of 0 and so a division by zero.
    // One of 1000 is more than nothing, so it reads "<1%" and not "0%".
    const std::tuple<std::uint64_t, std::uint64_t, const char*> shares[] = {
        {0, 100, "\u2013"}, {5, 0, "\u2013"}, {1, 1000, "<1%"}, {10, 1000, "1%"}, {1, 3, "33%"}, {2, 3, "67%"}};
    for (const auto& [part, whole, text] : shares) EXPECT_EQ(usage_share_text(part, whole), text);
    // Whole words match only in lower case, so "Week" stays as it is. In "7d opus" only the first
    // word is a window and the rest is kept. A "d" without a number still gets the ending, with
    // nothing before it.
    const std::pair<const char*, const char*> windows[] = {{"week", "Weekly"},         {"Week", "Week"},
                                                           {"month", "Monthly"},       {"d", "-day window"},
                                                           {"five_hour", "five_hour"}, {"7d opus", "7-day window opus"},
                                                           {"5h", "5-hour window"}};
    for (const auto& [name, label] : windows) EXPECT_EQ(limit_window_label(name), label);
    EXPECT_EQ(percent_text(0.004f), "0%");
    // The value is a fraction of 1 and is not held at 100%, so use above a limit stays visible.
    EXPECT_EQ(percent_text(1.3f), "130%");
    EXPECT_EQ(home_relative_path("/home/ann/.claude/projects", std::filesystem::path("/home/ann")),
              "~/.claude/projects");
    EXPECT_EQ(home_relative_path("/home/ann", std::filesystem::path("/home/ann")), "~/");
    EXPECT_EQ(reported_cost_text(3.5, "EUR"), "3.50 EUR");
    // An amount without a currency is shown as dollars.
    EXPECT_EQ(reported_cost_text(3.5, std::nullopt), "$3.50");

    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::int64_t now = 1'767'225'600;  // Thu 1 Jan 2026 00:00 UTC
    // Below an hour the minutes are rounded up, so 59 seconds are "1m" and 3599 seconds "60m".
    // From an hour on they are rounded down: 86399 seconds are "23h 59m". A full day switches to
    // the date, which is why the time zone is set above. The last value is too far ahead and reads
    // like a missing one.
    const std::pair<std::optional<std::int64_t>, const char*> resets[] = {
        {std::nullopt, "Reset time not reported"},
        {now, "Resets now"},
        {now + 59, "Resets in 1m"},
        {now + 3599, "Resets in 60m"},
        {now + 3600, "Resets in 1h 0m"},
        {now + 86399, "Resets in 23h 59m"},
        {now + 86400, "Resets Fri 2 Jan"},
        {std::int64_t{253402207201}, "Reset time not reported"},
    };
    for (const auto& [at, text] : resets) EXPECT_EQ(reset_text(at, now), text);
    // The dash in "%-d" leaves out the padding, so the day is "1" and not "01".
    EXPECT_EQ(format_date(date(2026, 1, 1), "%-d %b %Y | %a %-d %b"), "1 Jan 2026 | Thu 1 Jan");
}

}  // namespace
}  // namespace workspace
