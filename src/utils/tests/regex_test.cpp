/*
 * Exercises the regex utility at two levels: through run_utility, where the answer is one finished
 * string, and through compile_regex, find_regex_matches and replace_regex_matches, where starts
 * and flags can be read directly. A compiled pattern is made once and then handed to the finding
 * or the replacing function. Starts are counted in bytes of the UTF-8 text, not in characters. The
 * two paths differ in reach: finding stops at 1000 matches, while replacing goes on to the end of
 * the text.
 */
#include "utils/regex.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "utils/catalogue.h"

namespace utils {
namespace {

// Success and failure are folded into one string, so one table of cases can expect either; mode 0
// gives the plain listing and mode 1 the JSON.
std::string run(std::string pattern, std::string text, std::size_t mode = 0) {
    auto out = run_utility("regex", {.text = std::move(pattern), .second = std::move(text), .mode = mode});
    return out ? *out : "error: " + out.error().with_causes();
}

TEST(RegexRun, matches_with_their_groups_as_text_and_json) {
    struct Case {
        std::string pattern;
        std::string text;
        std::size_t mode;
        std::string answer;
    };
    // A group that took no part is left out, while one that matched nothing is shown empty:
    // (a)|(b) on "b" lists group 2 alone, but x() lists group 1 with empty quotes. The second é
    // starts at 2 because the first fills two bytes. Spaces around the pattern are trimmed, or "
    // a b  " could not match "a b".
    const Case cases[] = {
        {R"((?<year>\d{4})-(\d{2}))", "2024-05 and 1999-12", 0,
         "2 matches\n1. \u201c2024-05\u201d at 0\n   year: \u201c2024\u201d\n   2: \u201c05\u201d\n"
         "2. \u201c1999-12\u201d at 12\n   year: \u201c1999\u201d\n   2: \u201c12\u201d"},
        {"b", "abc", 0, "1 matches\n1. \u201cb\u201d at 1"},
        {"(a)|(b)", "b", 0, "1 matches\n1. \u201cb\u201d at 0\n   2: \u201cb\u201d"},
        {"(a)|(b)", "b", 1,
         "[\n  {\n    \"match\": \"b\",\n    \"start\": 0,\n    \"groups\": {\n      \"2\": \"b\"\n    }\n  }\n]"},
        {"x()", "x", 0, "1 matches\n1. \u201cx\u201d at 0\n   1: \u201c\u201d"},
        {"z", "abc", 0, "No matches."},
        {"z", "abc", 1, "[]"},
        {"é", "éé", 0, "2 matches\n1. \u201cé\u201d at 0\n2. \u201cé\u201d at 2"},
        {"  a b  ", "a b", 0, "1 matches\n1. \u201ca b\u201d at 0"},
        {"(a", "a", 0, "error: Not a valid pattern: missing closing parenthesis at offset 2"},
        {"(?<=a+)b", "aab", 0, "error: Not a valid pattern: lookbehind assertion is not fixed length at offset 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.pattern, c.text, c.mode), c.answer) << c.pattern;
}

TEST(RegexRun, the_1001st_match_is_dropped_and_the_count_says_so) {
    const std::string thousand(1000, 'a');
    EXPECT_TRUE(run("a", thousand).starts_with("1000 matches\n"));
    const std::string more(1500, 'a');
    const std::string answer = run("a", more);
    EXPECT_TRUE(answer.starts_with("1000+ matches\n"));
    // The heading and 1000 match lines are joined by 1000 line feeds with none at the end, so one
    // more listed match would make this 1001.
    EXPECT_EQ(std::ranges::count(answer, '\n'), 1000);
    auto regex = compile_regex("a", {});
    ASSERT_TRUE(regex);
    auto found = find_regex_matches(*regex, more);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->matches.size(), 1000u);
    EXPECT_TRUE(found->truncated);
}

TEST(RegexMatching, the_empty_pattern_matches_between_characters_only) {
    auto regex = compile_regex("", {});
    ASSERT_TRUE(regex);
    auto found = find_regex_matches(*regex, "h\u00e9llo");
    ASSERT_TRUE(found);
    std::vector<std::size_t> starts;
    for (const RegexMatch& m : found->matches) starts.push_back(m.start);
    // The é fills bytes 1 and 2, so there is no empty match at 2, inside the character; 6 is the
    // end of the text.
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 1, 3, 4, 5, 6}));
}

TEST(RegexMatching, switches_go_in_front_of_the_pattern) {
    const RegexFlags all{.ignore_case = true, .multiline = true, .dot_all = true, .extended = true};
    // Each switch is needed for the match: extended drops the pattern's spaces, multiline lets ^
    // and $ meet at line ends, dot_all lets the dot take the line feed, and ignore_case pairs a
    // and b with A and B.
    auto regex = compile_regex("^ a . b $", all);
    ASSERT_TRUE(regex);
    auto found = find_regex_matches(*regex, "x\nA\nB\n");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->matches.size(), 1u);
    EXPECT_EQ(found->matches[0].start, 2u);
    // The prefix counts in the offset the engine names.
    auto bad = compile_regex("(", {.ignore_case = true});
    ASSERT_FALSE(bad);
    // A lone ( fails at offset 1; the four characters of (?i) in front of it make that 5.
    EXPECT_EQ(bad.error().message(), "Not a valid pattern: missing closing parenthesis at offset 5");
}

TEST(RegexMatching, replacements_expand_groups_by_number_and_name) {
    struct Case {
        std::string pattern;
        std::string text;
        std::string replacement;
        std::string result;
    };
    // $$ writes one dollar sign. A group that took no part, a number the pattern lacks and an
    // unknown name each write nothing, so "an" becomes <a><n>. The empty pattern matches before,
    // between and after the letters.
    const Case cases[] = {
        {R"((\w+)-(\w+))", "ab-cd", "$2-$1", "cd-ab"},
        {R"((?<year>\d{4})-(\d{2}))", "on 2024-05.", "${year}/$2 ($0)", "on 2024/05 (2024-05)."},
        {"a", "banana", "$$", "b$n$n$"},
        {"a", "banana", "", "bnn"},
        {"a", "banana", "[x]", "b[x]n[x]n[x]"},
        {"(a)|(n)", "an", "<$1$2$9$nope>", "<a><n>"},
        {"", "ab", "-", "-a-b-"},
    };
    for (const Case& c : cases) {
        auto regex = compile_regex(c.pattern, {});
        ASSERT_TRUE(regex) << c.pattern;
        auto replaced = replace_regex_matches(*regex, c.text, c.replacement);
        ASSERT_TRUE(replaced) << c.pattern;
        EXPECT_EQ(*replaced, c.result) << c.pattern << " / " << c.replacement;
    }
    // Replacing has no cap.
    auto regex = compile_regex("a", {});
    auto replaced = replace_regex_matches(*regex, std::string(1500, 'a'), "b");
    EXPECT_EQ(*replaced, std::string(1500, 'b'));
}

TEST(RegexMatching, a_runaway_pattern_gives_up_quickly) {
    // The ways to split the run of a's double with each letter, and the final b makes them all
    // fail, so the match limit has to end the search.
    const std::string answer = run("(a+)+$", std::string(30, 'a') + "b");
    EXPECT_EQ(answer, "error: The pattern gave up: match limit exceeded");
    auto regex = compile_regex("(a+)+$", {});
    auto replaced = replace_regex_matches(*regex, std::string(30, 'a') + "b", "x");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message(), "The pattern gave up: match limit exceeded");
}

}  // namespace
}  // namespace utils
