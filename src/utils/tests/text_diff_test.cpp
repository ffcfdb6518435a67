/*
 * Checks the text tools through run_utility, which gives the answer a user reads, and through the
 * functions beneath it, where limits and switches can be set. For diffs, the patch is compared
 * character by character, the search is cut short by a limit or a stop, and the results are
 * applied with git to show that they lead from one text to the other. The counting, line-sorting
 * and time tools follow, with answers that depend on the machine or the present moment checked in
 * their fixed parts only.
 */
#include "utils/text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "utils/catalogue.h"
#include "utils/unix_time.h"

namespace utils {
namespace {

std::string run(std::string_view id, std::string text, std::string second = {}, std::size_t mode = 0) {
    auto out = run_utility(id, {.text = std::move(text), .second = std::move(second), .mode = mode});
    return out ? *out : "error: " + out.error().with_causes();
}

TEST(UnifiedDiff, hunks_headers_and_line_ends) {
    struct Case {
        std::string before;
        std::string after;
        bool ignore_spaces;
        std::string patch;
    };
    const std::string head = "--- before\n+++ after\n";
    // A missing last line feed alone gives no patch, but beside a real change it makes its line
    // count as changed, as in x\na against y\na\n. The two modes write the same insertion
    // differently: -0,0 +1 with a note on the missing line feed, or -1,0 +1,1 without one when
    // spaces are ignored. In that mode an unchanged line is shown as the second text has it, so "
    // b" appears as "b".
    const Case cases[] = {
        {"", "", false, ""},
        {"a", "a\n", false, ""},
        {"a\r\n", "a\n", false, head + "@@ -1 +1 @@\n-a\r\n+a\n"},
        {"a\r\n", "a\n", true, ""},
        {"", "x", false, head + "@@ -0,0 +1 @@\n+x\n\\ No newline at end of file\n"},
        {"", "x", true, head + "@@ -1,0 +1,1 @@\n+x\n"},
        {"a  b\n", " a b \n", true, ""},
        {"a  b\n", " a b \n", false, head + "@@ -1 +1 @@\n-a  b\n+ a b \n"},
        {"x\ty\n", "x y\n", true, ""},
        {"a\nb\nc\n", "a\nB\nc\n", false, head + "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        {"a\nb\nc\n", "a\nB\nc\n", true, head + "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        {"a\n  b\nc\n", "a\nb\nC\n", true, head + "@@ -1,3 +1,3 @@\n a\n b\n-c\n+C\n"},
        {"a\n", "", false, head + "@@ -1 +0,0 @@\n-a\n"},
        {"x\na", "y\na", false, head + "@@ -1,2 +1,2 @@\n-x\n+y\n a\n\\ No newline at end of file\n"},
        {"x\na", "y\na\n", false, head + "@@ -1,2 +1,2 @@\n-x\n-a\n\\ No newline at end of file\n+y\n+a\n"},
        // Only a line feed ends a line, as for the tools that apply patches.
        {"a\rb\n", "a\rc\n", false, head + "@@ -1 +1 @@\n-a\rb\n+a\rc\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unified_diff(c.before, c.after, 3, c.ignore_spaces), c.patch)
            << testing::PrintToString(c.before) << " / " << testing::PrintToString(c.after);
}

// Lines are counted from 1, so passing 0 for a position changes nothing.
std::string numbered(std::size_t count, std::size_t changed_a, std::size_t changed_b) {
    std::string text;
    for (std::size_t i = 1; i <= count; ++i)
        text += i == changed_a || i == changed_b ? "changed\n" : std::to_string(i) + "\n";
    return text;
}

TEST(UnifiedDiff, changes_close_together_share_a_hunk) {
    // Six unchanged lines between two changes: one hunk; seven: two.
    const std::string base = numbered(20, 0, 0);
    const std::string six = unified_diff(base, numbered(20, 5, 12), 3, false);
    EXPECT_EQ(six,
              "--- before\n+++ after\n@@ -2,14 +2,14 @@\n 2\n 3\n 4\n-5\n+changed\n 6\n 7\n 8\n 9\n 10\n 11\n"
              "-12\n+changed\n 13\n 14\n 15\n");
    const std::string seven = unified_diff(base, numbered(20, 5, 13), 3, false);
    EXPECT_NE(seven.find("@@ -2,7 +2,7 @@\n"), std::string::npos) << seven;
    EXPECT_NE(seven.find("@@ -10,7 +10,7 @@\n"), std::string::npos) << seven;
    // The whole-text context keeps every line in one hunk.
    const std::string whole = unified_diff(base, numbered(20, 5, 13), whole_text_context, false);
    EXPECT_NE(whole.find("@@ -1,20 +1,20 @@\n 1\n"), std::string::npos) << whole;
    EXPECT_TRUE(whole.ends_with(" 20\n"));
    EXPECT_EQ(unified_diff(base, base, whole_text_context, false), "");
}

TEST(UnifiedDiff, the_run_function_says_when_texts_are_the_same) {
    EXPECT_EQ(run("diff", "", ""), "They are the same.");
    // The sentence stands in for any empty patch, so it also answers texts that differ only in the
    // last line feed.
    EXPECT_EQ(run("diff", "a", "a\n"), "They are the same.");
    EXPECT_EQ(run("diff", "a", ""), "--- before\n+++ after\n@@ -1 +0,0 @@\n-a\n\\ No newline at end of file\n");
}

// Texts that differ everywhere would take the search time quadratic in
// their lines: it gives up within its limit, and a stop ends it at once.
TEST(UnifiedDiff, the_search_is_bounded_and_stops_when_asked) {
    std::string before;
    std::string after;
    for (int i = 0; i < 200'000; ++i) {
        before += "before " + std::to_string(i) + "\n";
        after += "after " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(run("diff", before, after),
              "error: These texts differ in too many places to compare here (200000 and 200000 lines): the "
              "comparison stopped after 50 million steps. Compare smaller parts of them.");
    // A limit that runs out still gives a patch here, although run_utility reports it as an error:
    // what was not paired counts as changed, so all 200000 lines are replaced in one hunk. Callers
    // must look at search to know that the patch is not the shortest.
    const LimitedDiff over = limited_diff(before, after, 3, false, {.work = 1000});
    EXPECT_EQ(over.search, DiffSearch::OverLimit);
    EXPECT_TRUE(over.patch.starts_with("--- before\n+++ after\n@@ -1,200000 +1,200000 @@\n-before 0\n"));

    std::stop_source stop;
    stop.request_stop();
    // The stop was asked for before the call, so the search has to notice a token that is already
    // set.
    auto stopped = run_utility("diff", {.text = before, .second = after, .mode = 0, .stop = stop.get_token()});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "The comparison was stopped before it ended.");
    // Nobody waits for a stopped comparison: it writes no patch.
    const LimitedDiff unwanted = limited_diff(before, after, 3, false, {.stop = stop.get_token()});
    EXPECT_EQ(unwanted.search, DiffSearch::Stopped);
    EXPECT_EQ(unwanted.patch, "");
    // Texts that differ little are compared in full whatever their length.
    std::string edited = before;
    edited.replace(edited.find("before 1000\n"), 12, "changed\n");
    EXPECT_EQ(limited_diff(before, edited, 0, false, {}).patch,
              "--- before\n+++ after\n@@ -1001 +1001 @@\n-before 1000\n+changed\n");
}

// The patch applies with git to the text it was made from and gives the
// other.
TEST(UnifiedDiff, the_patch_applies_with_git) {
    if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    struct Case {
        std::string before;
        std::string after;
    };
    // The pairs cover two separate hunks, a last line without a line feed on either side or both,
    // carriage returns, a text that becomes empty, and changes to the very first and last lines.
    const Case cases[] = {
        {numbered(40, 0, 0), numbered(40, 3, 30)},
        {"one\ntwo\nthree", "one\n2\nthree"},
        {"one\ntwo\nthree", "one\ntwo\n3\n"},
        {"a\nb\n", "a\nb\nc"},
        {"a\r\nb\r\n", "a\r\nc\r\n"},
        {"x\n", ""},
        {numbered(12, 0, 0), numbered(12, 1, 12)},
    };
    // A search cut short by its limit marks what it had not paired as
    // changed: a longer patch, but one that applies as well.
    for (const std::uint64_t work : {diff_work_limit, std::uint64_t{1}})
        for (const Case& c : cases) {
            // Each turn gets its own directory, as the repository and the patched text of the turn
            // before would spoil the next.
            qm_test::TempDir dir;
            const auto write = [&](const std::string& name, const std::string& text) {
                // The stream is a temporary that closes at the end of this statement, so the bytes
                // are in the file before git reads it.
                std::ofstream(dir.path() / name, std::ios::binary) << text;
            };
            write("text", c.before);
            // git reads the patch's names; the tool writes "before" and "after".
            std::string patch = limited_diff(c.before, c.after, 3, false, {.work = work}).patch;
            ASSERT_FALSE(patch.empty());
            // The inner find stops at the end of the first line and the outer one at the end of
            // the second, so exactly the two header lines are replaced, with names that lead git
            // to the file called text.
            patch.replace(0, patch.find('\n', patch.find('\n') + 1) + 1, "--- a/text\n+++ b/text\n");
            write("change.patch", patch);
            const std::string in = "cd '" + dir.path().string() + "' && ";
            // The commands are chained with &&, so the result is 0 only if each of them succeeds,
            // and a patch that fails the check is not applied.
            ASSERT_EQ(
                std::system((in + "git init -q . && git apply --check change.patch && git apply change.patch").c_str()),
                0)
                << patch;
            std::ifstream applied(dir.path() / "text", std::ios::binary);
            // The extra parentheses keep this from being read as the declaration of a function.
            const std::string result((std::istreambuf_iterator<char>(applied)), std::istreambuf_iterator<char>());
            EXPECT_EQ(result, c.after) << patch;
        }
}

TEST(TextToolsRun, counts_cases_and_sorted_lines) {
    // Characters are code points, so the thumb and its skin tone count as two and the total is 9.
    // Each of them takes 4 bytes in UTF-8 and 2 units in UTF-16, and the no-break space takes 2
    // bytes: 16 and 11 in all. The no-break space also parts words, which makes a and b two of the
    // four.
    EXPECT_EQ(run("text", "a\u00a0b\r\nc \U0001F44D\U0001F3FD", "", 1),
              "Characters: 9\nWords: 4\nLines: 2\nBytes (UTF-8): 16\nUTF-16 units (JavaScript length): 11\n"
              "Line 1, character 2: no-break space (U+00A0)\nLine 1, character 4: carriage return (U+000D)");
    EXPECT_EQ(run("text", "plain", "", 1),
              "Characters: 5\nWords: 1\nLines: 1\nBytes (UTF-8): 5\nUTF-16 units (JavaScript length): 5\n"
              "No hidden or look-alike characters.");
    // Lines are trimmed before they are compared, so " b" and "b" become one; the blank line goes,
    // while A and a both stay because their case differs.
    EXPECT_EQ(run("text", " b\na\n\nb\nA", "", 2), "A\na\nb");
    EXPECT_EQ(run("text", "", "", 2), "");
    const std::string cases = run("text", "XMLHttpRequest", "", 0);
    EXPECT_TRUE(cases.starts_with("camelCase: xmlHttpRequest\n")) << cases;
    EXPECT_EQ(std::ranges::count(cases, '\n'), 9);
    // The space, dash and quotes get their plain forms and the zero-width space is dropped, but
    // the ellipsis and the carriage return are kept.
    EXPECT_EQ(clean_copy("a\u00a0\u2014\u2019\u201c\u200b\u2026\r"), "a -'\"\u2026\r");
}

TEST(UnixTimeRun, every_form_of_the_instant_and_a_zone) {
    const std::string answer = run("time", "1.5", "Europe/Berlin");
    EXPECT_TRUE(answer.starts_with("Unix seconds: 1\nUnix milliseconds: 1500\nUTC: 1970-01-01T00:00:01.5Z\nLocal: "))
        << answer;
    // The local time before this and the distance after it depend on the machine and the present
    // moment, so neither is compared.
    EXPECT_NE(answer.find("\nEurope/Berlin: 1970-01-01 01:00:01 CET (+01:00)\nThat was "), std::string::npos) << answer;
    EXPECT_EQ(run("time", "0", "Mars/Olympus"), "error: unknown time zone `Mars/Olympus`");
    // Both parts are negative and add up to 2.5 seconds before 1970, hence 57.5 in the last minute
    // of 1969.
    EXPECT_EQ(format_iso_utc(-2, -500'000'000), "1969-12-31T23:59:57.5Z");
    // This instant is 1 January 2027, a Friday. An ISO week belongs to the year that holds its
    // Thursday, so the week is still the 53rd of 2026 while the day is already the first of the
    // new year.
    EXPECT_EQ(format_day_facts(1798761600, 0, find_zone("UTC")), "Friday, week 53 of 2026, day 1");
}

TEST(UnixTimeRun, distances_in_words) {
    struct Case {
        std::int64_t seconds;
        std::string_view words;
    };
    // Units are rounded down, so 3599 seconds are 59 minutes, and hours are added to days only
    // when there are some: 90'000 is 86'400 + 3600. Exactly 60 days give 1 month and exactly 730
    // days give 1 year, so a month counts as more than 30 days and a year as more than 365.
    const Case cases[] = {{60, "1 minute"},          {3599, "59 minutes"}, {3600, "1 hour"},
                          {86'399, "23 hours"},      {86'400, "1 day"},    {90'000, "1 day 1 hour"},
                          {93'600, "1 day 2 hours"}, {172'800, "2 days"},  {5'184'000, "1 month"},
                          {63'072'000, "1 year"}};
    for (const Case& c : cases) EXPECT_EQ(duration_words(c.seconds), c.words) << c.seconds;
    // The first argument is the instant and the second the present; a distance of 59 seconds is
    // still "now", and 60 is the first to be named.
    EXPECT_EQ(relative_time(1000, 1059), "now");
    EXPECT_EQ(relative_time(1060, 1000), "in 1 minute");
    EXPECT_EQ(relative_time(1000, 1000 + 7200), "2 hours ago");
}

}  // namespace
}  // namespace utils
