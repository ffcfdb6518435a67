// Codex's rate-limit windows, read from the end of its newest session file.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent/cli_sessions/codex_rate_limits.h"
#include "fixtures.h"
#include "runtime/test_app.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using testing::Home;

// One fixed instant stands in for the clock, so a reset time is past or future by plain
// comparison: 1767313000 is 1000 seconds ahead and 1767311999 one second behind.
constexpr std::int64_t now_s = 1'767'312'000;

base::Json json(std::string_view text) { return base::parse_json(text).value(); }

// A length of whole days is labelled in days, with 10080 and 43200 minutes named "week" and
// "month"; other lengths become hours, rounded up. So 90 minutes and even 61 give "2h", 2880 gives
// "2d", and 0 divides evenly into days and gives "0d".
TEST(RateWindows, LabelsFromTheWindowLength) {
    const std::pair<std::uint64_t, const char*> cases[] = {{300, "5h"},  {10080, "week"}, {43200, "month"},
                                                           {60, "1h"},   {90, "2h"},      {2880, "2d"},
                                                           {1440, "1d"}, {0, "0d"},       {61, "2h"}};
    for (const auto& [minutes, label] : cases) EXPECT_EQ(rate_window_label(minutes), label) << minutes;
}

TEST(RateWindows, UsedShareLevelAndReset) {
    struct Case {
        const char* window;
        std::optional<float> used;
        RateLevel level;
        std::optional<std::int64_t> resets_at;
    };
    // The percentage becomes a share held between 0 and 1: 130 gives 1.0 and Exhausted, -4 gives
    // 0. Warning begins at exactly 80, so 79.99 is still Normal. A reset time already past means
    // the window has started over, which clears both the 95 percent and the time. A reset written
    // as 1.7e9 is not an integer and is ignored rather than taken as past, so its 0.95 stays. A
    // percentage given as a string leaves the share unknown but keeps the window.
    const Case cases[] = {
        {R"({"window_minutes":300,"used_percent":85,"resets_at":1767313000})", 0.85f, RateLevel::Warning, 1767313000},
        {R"({"window_minutes":300,"used_percent":80})", 0.8f, RateLevel::Warning, std::nullopt},
        {R"({"window_minutes":300,"used_percent":79.99})", 0.7999f, RateLevel::Normal, std::nullopt},
        {R"({"window_minutes":300,"used_percent":130})", 1.0f, RateLevel::Exhausted, std::nullopt},
        {R"({"window_minutes":300,"used_percent":-4})", 0.0f, RateLevel::Normal, std::nullopt},
        {R"({"window_minutes":300,"used_percent":95,"resets_at":1767311999})", 0.0f, RateLevel::Normal, std::nullopt},
        {R"({"window_minutes":300,"used_percent":95,"resets_at":1.7e9})", 0.95f, RateLevel::Warning, std::nullopt},
        {R"({"window_minutes":300,"used_percent":"95"})", std::nullopt, RateLevel::Normal, std::nullopt},
    };
    for (const auto& c : cases) {
        // The doubled braces are fmt's escape for a literal brace; only the inner pair is filled,
        // with the case's window as "primary".
        auto windows = rate_window(json(fmt::format(R"({{"primary":{}}})", c.window)), now_s);
        ASSERT_EQ(windows.size(), 1u) << c.window;
        EXPECT_EQ(windows[0].used.has_value(), c.used.has_value()) << c.window;
        if (c.used && windows[0].used) {
            EXPECT_FLOAT_EQ(*windows[0].used, *c.used) << c.window;
        }
        EXPECT_EQ(windows[0].level, c.level) << c.window;
        EXPECT_EQ(windows[0].resets_at, c.resets_at) << c.window;
    }
    // A window needs a length that is a non-negative integer; with -5 or 1.5 it is dropped whole
    // instead of being shown without a label.
    EXPECT_TRUE(
        rate_window(json(R"({"primary":{"window_minutes":-5},"secondary":{"window_minutes":1.5}})"), now_s).empty());
    // The order of the result is fixed as primary, then secondary, whatever order the keys have in
    // the text.
    auto both = rate_window(json(R"({"secondary":{"window_minutes":10080},"primary":{"window_minutes":300}})"), now_s);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].label, "5h") << "primary first";
}

TEST(RateWindows, FoundInsideObjectsButNotArrays) {
    EXPECT_NE(find_rate_limits(json(R"({"payload":{"info":{"rate_limits":{"primary":{}}}}})")), nullptr);
    EXPECT_EQ(find_rate_limits(json(R"({"payload":[{"rate_limits":{}}]})")), nullptr);
    // A null "rate_limits" does not count as found, and the search goes on into the sibling "x".
    // The pointer leads into the parsed temporary, which lives only to the end of this statement,
    // so it is used here and not stored.
    EXPECT_EQ(find_rate_limits(json(R"({"rate_limits":null,"x":{"rate_limits":{"a":1}}})"))->dump(), R"({"a":1})");
}

// Builds one complete session line, line feed included, so that calls can be joined into a file.
// The argument is pasted in as raw JSON.
std::string limits_line(std::string_view primary) {
    return fmt::format(
        R"({{"timestamp":"2026-01-02T00:00:00Z","type":"event_msg","payload":{{"type":"token_count","rate_limits":{{"primary":{}}}}}}})"
        "\n",
        primary);
}

// The reader picks one file first and then looks for the last line in it that holds a window. In
// b.jsonl the two lines after the 50 percent one have limits without a window, or no limits at
// all, and neither may hide the earlier reading.
TEST(CodexRateLimits, TheLastLineWithAWindowInTheNewestFile) {
    Home home;
    fs::path sessions = home.path() / ".codex/sessions";
    home.write(".codex/sessions/2025/12/31/old.jsonl", limits_line(R"({"window_minutes":300,"used_percent":1})"));
    home.write(".codex/sessions/2026/01/01/a.jsonl", limits_line(R"({"window_minutes":300,"used_percent":2})"), 2000);
    home.write(".codex/sessions/2026/01/01/b.jsonl",
               limits_line(R"({"window_minutes":300,"used_percent":50})") +
                   R"({"type":"event_msg","payload":{"rate_limits":{"credits":1}}})"
                   "\n"
                   R"({"type":"event_msg","payload":{"note":"no limits"}})"
                   "\n",
               3000);
    home.mkdir(".codex/sessions/2026/02");  // an empty month falls back to the one before
    EXPECT_EQ(newest_session_file(sessions, 3), sessions / "2026/01/01/b.jsonl");
    auto windows = read_codex_rate_limits(sessions, now_s);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FLOAT_EQ(*windows[0].used, 0.5f);

    // Only the last 512 KiB are read.
    home.write(".codex/sessions/2026/02/01/c.jsonl",
               limits_line(R"({"window_minutes":300,"used_percent":9})") + std::string(600'000, ' ') + "\n");
    // The 600,000 spaces exceed the 524,288 bytes read, so the 9 percent line lies outside the
    // part looked at. The result is empty: the reader does not go back to b.jsonl once c.jsonl is
    // the newest file.
    EXPECT_TRUE(read_codex_rate_limits(sessions, now_s).empty());
    EXPECT_TRUE(read_codex_rate_limits(home.path() / "missing", now_s).empty());
}

TEST(CodexRateLimits, TheTaskReadsEveryMinuteAndHandsOverNonEmptyReadings) {
    Home home;
    fs::path sessions = home.path() / ".codex/sessions";
    home.write(".codex/sessions/2026/01/01/a.jsonl", limits_line(R"({"window_minutes":300,"used_percent":10})"));
    runtime::TestApp app;
    std::vector<std::vector<RateWindow>> stored;
    // The task is given no folder and finds the sessions under the test's home itself. "stored" is
    // declared before the task, so it outlives the callback that refers to it.
    auto task = start_codex_rate_limits(app, [&](runtime::App&, std::vector<RateWindow> w) { stored.push_back(w); });
    app.run_until_idle();
    // The first reading comes at once, before the clock has moved.
    ASSERT_EQ(stored.size(), 1u);
    home.write(".codex/sessions/2026/01/01/a.jsonl", limits_line(R"({"window_minutes":300,"used_percent":20})"));
    app.advance_clock(std::chrono::seconds(59));
    app.run_until_idle();
    // After 59 seconds the rewritten file is not yet seen; the next second completes the minute
    // and brings the 20 percent.
    EXPECT_EQ(stored.size(), 1u);
    app.advance_clock(std::chrono::seconds(1));
    app.run_until_idle();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_FLOAT_EQ(*stored[1][0].used, 0.2f);
    // Only the year's folder goes, the sessions folder stays, so the task has a place to look but
    // nothing to read.
    fs::remove_all(sessions / "2026");
    app.advance_clock(std::chrono::seconds(60));
    app.run_until_idle();
    EXPECT_EQ(stored.size(), 2u) << "an empty reading is not handed over";
}

TEST(RateLimitsTable, ReadingsReplaceAnAgentsWindowsAndReportsAddToThem) {
    runtime::TestApp app;
    EXPECT_TRUE(rate_limits_snapshot(app).empty()) << "the table was never made";
    int told = 0;
    replace_rate_windows(app, "Codex", {});
    EXPECT_FALSE(app.has_global<RateLimits>()) << "an empty reading changes nothing";
    app.set_global(RateLimits{});
    // The observer is added after the global is set, so "told" counts the changes made from here
    // on and not the creation of the table.
    auto watching = app.observe_global<RateLimits>([&](runtime::App&) { ++told; });
    const RateWindow week{"week", 0.5f, std::nullopt, RateLevel::Normal};
    const RateWindow hours{"5h", 0.1f, 1'700'000'000, RateLevel::Normal};
    const RateWindow later_hours{"5h", 0.9f, 1'700'000'000, RateLevel::Warning};
    // Two windows share the label "5h", and only the later one is kept. The result is also put in
    // order, shorter window first, which is why the same two windows in the next call compare
    // equal and notify nobody.
    replace_rate_windows(app, "Codex", {week, hours, later_hours});
    app.run_until_idle();
    EXPECT_EQ(told, 1);
    replace_rate_windows(app, "Codex", {later_hours, week});
    app.run_until_idle();
    EXPECT_EQ(told, 1) << "the same windows again change nothing";
    record_rate_window(app, "Claude Code", hours);
    // Replacing drops Codex's "5h" window, as the new reading lacks it, and leaves Claude Code's
    // alone. With the record before it that makes two more notifications, from 1 to 3.
    replace_rate_windows(app, "Codex", {week});
    app.run_until_idle();
    EXPECT_EQ(told, 3);
    using Snapshot = std::vector<std::pair<std::string, std::vector<RateWindow>>>;
    // Agents come out sorted by name, although Codex was stored first.
    EXPECT_EQ(rate_limits_snapshot(app), (Snapshot{{"Claude Code", {hours}}, {"Codex", {week}}}));
    // A single report joins the "week" window already there and is placed before it.
    record_rate_window(app, "Codex", later_hours);
    EXPECT_EQ(rate_limits_snapshot(app), (Snapshot{{"Claude Code", {hours}}, {"Codex", {later_hours, week}}}));
}

TEST(CodexRateLimits, TheTaskEndsAtOnceWithoutASessionsFolder) {
    Home home;
    runtime::TestApp app;
    // Each call starts a new task and tells whether it finished without the clock moving; a task
    // that waits for its next reading is not ready. The empty callback will do, since no session
    // file exists here and nothing is handed over.
    const auto ended_at_once = [&] {
        runtime::Task<void> task = start_codex_rate_limits(app, {});
        app.run_until_idle();
        return task.is_ready();
    };
    EXPECT_TRUE(ended_at_once());
    home.process["CODEX_HOME"] = "";
    home.mkdir(".codex/sessions");
    EXPECT_FALSE(ended_at_once()) << "an empty CODEX_HOME counts as unset";
    // A CODEX_HOME that is set decides alone: the sessions folder under the home still exists, yet
    // the task ends.
    home.process["CODEX_HOME"] = (home.path() / "elsewhere").string();
    EXPECT_TRUE(ended_at_once());
}

}  // namespace
}  // namespace agent
